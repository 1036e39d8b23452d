#pragma once
// The text file every asset reader and writer goes through: opened once, in one
// direction, read whole or written whole.

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace oska {

// Bytes read from a file into a block of their own. The block is not cleared
// before the read fills it, and a large one is backed by huge pages where the
// system allows, so reading a big file touches each page once.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_data ? m_data : "", m_size}; }

private:
    friend class File;
    // Room for at least `capacity` bytes, keeping the first `m_size`.
    void reserve(std::size_t capacity);
    void release() noexcept;

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    bool m_aligned = false;  // allocated on a huge-page boundary
};

class File {
public:
    enum Mode { Read, Write };

    // Reading opens regular files only: anything else (a folder, a pipe, a
    // device) is refused with an error line and the file is not open.
    File(const char* path, Mode mode);
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return m_stream.is_open() && !m_stream.fail(); }
    // Why the file did not open (an errno value), or 0: when it opened, and
    // when it was refused (and logged) for not being a regular file.
    int openError() const { return m_openError; }
    // The whole content; empty when the file did not open.
    std::string readAll();
    // The same content as readAll, in a block of its own (see FileBytes).
    FileBytes readBytes();
    const std::string& path() const { return m_path; }

    template <typename T>
    File& operator<<(const T& value) {
        m_stream << value;
        return *this;
    }
    // Flushes and reports whether everything written reached the file.
    bool flush();
    std::fstream& stream() { return m_stream; }

private:
    // The file's size as measured now (0 when unknown), the stream back at
    // its start.
    std::size_t measuredSize();

    std::string m_path;
    std::fstream m_stream;
    int m_openError = 0;
};

// True when the path names something that exists (files and directories).
bool fileExists(const char* path);

// Whether text ends with suffix; a length below 1 means "measure it".
bool endsWith(const char* text, const char* suffix, int suffixLength = -1, int textLength = -1);

// Writes the whole text to path through a temporary file (path + ".tmp")
// that is flushed to disk, with its folder, and then renamed over the target,
// so a failed or interrupted write never leaves a truncated file. A temporary
// left behind by an interrupted save is cleared first. False on failure,
// with errno saying why.
bool writeFileAtomically(const char* path, const std::string& text);

}  // namespace oska

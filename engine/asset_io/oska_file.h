#pragma once
// The text file every asset reader and writer goes through: opened once, in one
// direction, read whole or written whole.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace oska {

class JobSystem;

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
    // Writing goes through writeFileAtomically: opening saves the file empty,
    // what is written collects in memory and is saved whole by flush and
    // when the file is destroyed.
    File(const char* path, Mode mode);
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Reading: the file opened. Writing: the last save succeeded.
    bool isOpen() const { return m_mode == Write ? m_saved : m_stream.is_open() && !m_stream.fail(); }
    // Why the file did not open for reading (an errno value), or 0: when it
    // opened, and when it was refused (and logged) for not being a regular file.
    int openError() const { return m_openError; }
    // The whole content; empty when the file did not open.
    std::string readAll();
    // The same content as readAll, in a block of its own (see FileBytes).
    FileBytes readBytes();
    // The same, a large file read in parts at the same time on the job
    // system's threads (the pages of the block are made and filled on several
    // cores at once). A file that changes size while it is read is read again
    // the one-thread way.
    FileBytes readBytes(JobSystem* jobs);
    const std::string& path() const { return m_path; }

    template <typename T>
    File& operator<<(const T& value) {
        if (m_mode == Write) {
            m_written << value;
            m_unsaved = true;
        }
        return *this;
    }
    // Saves what was written and reports whether the file holds all of it.
    bool flush();

private:
    // The file's size as measured now (0 when unknown), the stream back at
    // its start.
    std::size_t measuredSize();

    std::string m_path;
    Mode m_mode;
    std::fstream m_stream;        // reading
    std::ostringstream m_written;  // writing: the whole text so far
    bool m_saved = false;
    bool m_unsaved = false;
    int m_openError = 0;
};

// True when the path names something that exists (files and directories).
bool fileExists(const char* path);

// Whether text ends with suffix; a length below 1 means "measure it".
bool endsWith(const char* text, const char* suffix, int suffixLength = -1, int textLength = -1);

// The one way the engine and the editor write a file: the whole text goes to
// a temporary file of this save alone (in the target's folder), is flushed to
// disk with its folder, and is then renamed over the target, so a failed,
// interrupted or concurrent save never leaves a damaged file: whoever reads
// the path finds the old text or a whole new one. A symbolic link is
// followed and the file it leads to replaced (the link stays a link); the
// file replaced keeps its mode bits. A file whose mode bits do not let this
// process write it (the super-user included: no write bit at all) is not
// replaced; that is logged. Temporaries left by saves killed midway are
// cleared. False on failure, with errno telling why.
bool writeFileAtomically(const char* path, const std::string& text);

}  // namespace oska

#pragma once
// The text file every asset reader and writer goes through: opened once, in one
// direction, read whole or written whole.

#include <fstream>
#include <string>

namespace oska {

class File {
public:
    enum Mode { Read, Write };

    // Reading opens regular files only: anything else (a folder, a pipe, a
    // device) is refused with an error line and the file is not open.
    File(const char* path, Mode mode);
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return m_stream.is_open() && !m_stream.fail(); }
    // The whole content; empty when the file did not open.
    std::string readAll();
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
    std::string m_path;
    std::fstream m_stream;
};

// True when the path names something that exists (files and directories).
bool fileExists(const char* path);

// Whether text ends with suffix; a length below 1 means "measure it".
bool endsWith(const char* text, const char* suffix, int suffixLength = -1, int textLength = -1);

// Writes the whole text to path through a temporary file (path + ".tmp")
// that is flushed to disk, with its folder, and then renamed over the target,
// so a failed or interrupted write never leaves a truncated file. A temporary
// left behind by an interrupted save is cleared first. False on failure.
bool writeFileAtomically(const char* path, const std::string& text);

}  // namespace oska

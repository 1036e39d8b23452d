#pragma once
// The text file every asset reader and writer goes through: opened once, in one
// direction, read whole or written whole.

#include <fstream>
#include <string>

namespace oska {

class File {
public:
    enum Mode { Read, Write };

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

// Writes the whole text to path through a temporary file renamed over the
// target, so a failed write never leaves a truncated file. False on failure.
bool writeFileAtomically(const char* path, const std::string& text);

}  // namespace oska

#pragma once
// A fresh temporary directory that is the benchmark's working directory while
// it lives: the files a row writes go there, and the directory goes with it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace oska::bench {

class ScratchDirectory {
public:
    ScratchDirectory() : m_previous(std::filesystem::current_path().string()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "oska-bench-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) {
            m_path = made;
            std::filesystem::current_path(m_path);
        }
    }
    ~ScratchDirectory() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    // Empty when no directory could be made (the working directory is then
    // the one the program started in).
    const std::string& path() const { return m_path; }

private:
    std::string m_previous;
    std::string m_path;
};

// Writes a file below the working directory, making its folders.
inline void writeScratchFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

}  // namespace oska::bench

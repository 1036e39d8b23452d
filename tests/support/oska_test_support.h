#pragma once
// Helpers shared by the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace oska::test {

// Collects what the log hands to listeners while it lives.
class LogCapture {
public:
    struct Entry {
        std::uint32_t level;
        std::uint32_t depth;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    const std::vector<Entry>& entries() const;
    bool contains(const std::string& needle) const;
    void clear();
};

// Records the assertion handler's calls while it lives; the code carries on.
class AssertCapture {
public:
    struct Entry {
        std::string path;
        int line;
        std::string message;
    };
    AssertCapture();
    ~AssertCapture();
    const std::vector<Entry>& entries() const;
};

// A fresh temporary directory that becomes the working directory while the
// object lives; removed afterwards.
class TempWorkingDirectory {
public:
    TempWorkingDirectory();
    ~TempWorkingDirectory();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_previous;
};

void writeTextFile(const std::string& path, const std::string& text);

// Writes assets/scripts/oska_init.lua (relative to the working directory): a
// minimal init script whose makeEnvironmentFile runs each script in its own
// environment over the globals. `extra` is appended to it.
void writeInitScript(const std::string& extra = "");
std::string readTextFile(const std::string& path);

}  // namespace oska::test

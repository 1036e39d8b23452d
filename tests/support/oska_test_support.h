#pragma once
// Helpers shared by the tests.

#include <chrono>
#include <cstdint>
#include <functional>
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
    // The texts of the error lines, in order.
    std::vector<std::string> errorLines() const;
    void clear();
};

// The texts of the log's error and warning lines, in order.
std::vector<std::string> mistakeLines(const LogCapture& log);
// How many of the lines hold every one of the pieces.
std::size_t linesWith(const std::vector<std::string>& lines, const std::vector<std::string>& pieces);
// The first `most` lines, each on a line of its own, and how many more there
// are: for a failure's message.
std::string joinedLines(const std::vector<std::string>& lines, std::size_t most = 12);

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
    // The working directory it was made in (given back when it goes).
    const std::string& previous() const { return m_previous; }

private:
    std::string m_path;
    std::string m_previous;
};

// How long a test waits at most for something other threads or processes do
// (texture decoding, an audio thread, the display server). Generous: the
// machine may be fully loaded; only a condition that never comes runs into it.
constexpr std::chrono::seconds kGenerousWait{120};

// Waits for `done`: checks it, then runs `advance` (a step, an update, an
// event poll) and lets other threads run, until it holds or `limit` has
// passed. True when it held. Never a fixed wait: it returns as soon as the
// condition holds.
bool waitUntil(const std::function<bool()>& done, const std::function<void()>& advance = {},
               std::chrono::milliseconds limit = kGenerousWait);

void writeTextFile(const std::string& path, const std::string& text);

// Writes assets/scripts/oska_init.lua (relative to the working directory): a
// minimal init script whose makeEnvironmentFile runs each script in its own
// environment over the globals. `extra` is appended to it.
void writeInitScript(const std::string& extra = "");
std::string readTextFile(const std::string& path);

}  // namespace oska::test

/*
 * Backs the tests' helpers: log and assertion captures, a temporary working directory, a polling
 * wait and small file helpers. The capture callbacks are plain functions with no object to write
 * to, so they append to function-local static lists, one for log lines and one for assertions.
 * Constructing a capture empties its list before installing the callback, and destroying it only
 * uninstalls the callback. Objects of one capture type therefore share their entries, and a new
 * one wipes what an earlier one recorded.
 */
#include "support/oska_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "engine/data_structures/oska_log.h"

namespace oska::test {

namespace {
std::vector<LogCapture::Entry>& logEntries() {
    static std::vector<LogCapture::Entry> e;
    return e;
}
void captureListener(std::uint32_t level, std::uint32_t depth, void*, const char* text) {
    logEntries().push_back({level, depth, text ? text : ""});
}
std::vector<AssertCapture::Entry>& assertEntries() {
    static std::vector<AssertCapture::Entry> e;
    return e;
}
void captureAssert(const char* path, int line, const char* message) {
    assertEntries().push_back({path ? path : "", line, message ? message : ""});
}
}  // namespace

LogCapture::LogCapture() {
    logEntries().clear();
    addLogListener(captureListener);
}
LogCapture::~LogCapture() { removeLogListener(captureListener); }
const std::vector<LogCapture::Entry>& LogCapture::entries() const { return logEntries(); }
bool LogCapture::contains(const std::string& needle) const {
    for (const auto& e : logEntries()) {
        if (e.text.find(needle) != std::string::npos) return true;
    }
    return false;
}
std::vector<std::string> LogCapture::errorLines() const {
    std::vector<std::string> lines;
    for (const auto& e : logEntries())
        if (e.level == LOG_ERROR) lines.push_back(e.text);
    return lines;
}
void LogCapture::clear() { logEntries().clear(); }

std::vector<std::string> mistakeLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries())
        if (e.level == LOG_ERROR || e.level == LOG_WARNING) lines.push_back(e.text);
    return lines;
}

// Pieces may occur in any order or overlap: for "a b" and "a", the pieces "a" and "b" give 1. With
// no pieces every line counts.
std::size_t linesWith(const std::vector<std::string>& lines, const std::vector<std::string>& pieces) {
    std::size_t n = 0;
    for (const std::string& line : lines) {
        bool all = true;
        for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
        n += all;
    }
    return n;
}

std::string joinedLines(const std::vector<std::string>& lines, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += "\n  " + lines[i];
    // Sizes are unsigned, so the check keeps the subtraction from wrapping; 15 lines with a limit
    // of 12 report 3 more.
    if (lines.size() > most) text += "\n  ... and " + std::to_string(lines.size() - most) + " more lines";
    return text;
}

AssertCapture::AssertCapture() {
    assertEntries().clear();
    setAssertHandler(captureAssert);
}
AssertCapture::~AssertCapture() { setAssertHandler(nullptr); }
const std::vector<AssertCapture::Entry>& AssertCapture::entries() const { return assertEntries(); }

TempWorkingDirectory::TempWorkingDirectory() {
    m_previous = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "oska-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, hence the mutable string. On failure the path stays
    // empty, the working directory is unchanged and the destructor removes nothing.
    char* made = ::mkdtemp(pattern.data());
    m_path = made ? made : "";
    if (!m_path.empty()) std::filesystem::current_path(m_path);
}

TempWorkingDirectory::~TempWorkingDirectory() {
    std::error_code ec;
    // Leaves the directory before deleting it; the error code keeps filesystem errors from
    // throwing out of the destructor.
    std::filesystem::current_path(m_previous, ec);
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

bool waitUntil(const std::function<bool()>& done, const std::function<void()>& advance,
               std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so even a zero limit gets one check, and
    // success during the last pass still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        if (advance) advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void writeInitScript(const std::string& extra) {
    // Reads fall through to _G while a script's new globals stay in env; "t" accepts source text
    // only. The extra text runs last, so it can use or replace oska's functions.
    writeTextFile("assets/scripts/oska_init.lua", R"(
oska = {}
function oska.makeEnvironmentFile(path)
    local env = setmetatable({}, { __index = _G })
    local chunk, err = loadfile(path, "t", env)
    if not chunk then error(err) end
    chunk()
    return env
end
)" + extra);
}

// A file that cannot be opened reads as an empty string.
std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace oska::test

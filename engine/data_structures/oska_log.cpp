/*
 * Formats log lines, prints them to stdout and hands the same text to registered listeners. One
 * LogState holds the level filter, nesting depth, listeners and optional arena that these
 * functions share. log and logFromSignature shorten the function name and go through emit to
 * write; logContentLine escapes its text and calls write itself. dbg_push raises the depth that
 * later lines are indented by, and dbg_pop must lower it by as many levels. Assertions arrive
 * through assertHandler, whose default logs an error and then stops in a debugger if one is
 * attached.
 */
#include "engine/data_structures/oska_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "engine/memory/oska_allocator.h"

namespace oska {

// setAssertHandler turns null into the default, so OSKA_ASSERT calls this pointer without a check.
// The initial value is a function address, set before any dynamic initialiser runs, so assertions
// in static constructors already work.
AssertHandler assertHandler = defaultAssertHandler;

namespace {

struct LogState {
    std::uint32_t minimumLevel = 0;
    int depth = 0;
    int indentStep = 4;
    void* user = nullptr;
    std::vector<LogListener> listeners;
    LinearAllocator* arena = nullptr;
    std::thread::id arenaThread;
};

LogState& state() {
    // Built on first use, so a static object elsewhere can log or register a listener before main.
    static LogState s;
    return s;
}

// Console output from several threads comes out one whole line at a time.
std::mutex& consoleMutex() {
    static std::mutex m;
    return m;
}

// Both tables are indexed by level 0 to 2. LOG_PUSH and LOG_POP have no entry, which is why
// readers test level < 3 first.
const char* const kTags[] = {"v:", "w:", "e:"};
const char* const kColours[] = {"\x1b[32m", "\x1b[94m", "\x1b[91m"};

const char* tagFor(std::uint32_t level) { return level < 3 ? kTags[level] : ""; }

bool consoleIsTerminal() {
    // Asked once and kept: redirecting stdout later does not change whether lines are coloured.
    static const bool terminal = isatty(STDOUT_FILENO) != 0;
    return terminal;
}

// Expands into a stack buffer first and allocates only when the text does not fit. A null format
// or a formatting error gives an empty string. The caller still owns args and must call va_end on
// it.
std::string vformat(const char* format, va_list args) {
    if (!format) return {};
    va_list copy;
    // vsnprintf uses up the list it reads. The first pass reads the copy, so args is still unread
    // if a second pass is needed.
    va_copy(copy, args);
    char stackBuffer[512];
    const int n = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminator, so 511 characters fit in the 512-byte buffer while 512
    // characters take the second pass.
    if (static_cast<std::size_t>(n) < sizeof(stackBuffer)) return std::string(stackBuffer, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another NUL.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// Declared apart from its definition because GCC does not accept the attribute after the
// declarator of a definition. The attribute makes the compiler check arguments against the format.
std::string prefixed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string prefixed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

// Text that listeners receive: in the per-step arena on its own thread, else in
// a buffer of this thread's that lives until the next line.
const char* listenerText(const std::string& text) {
    LogState& s = state();
    if (s.arena && s.arenaThread == std::this_thread::get_id()) {
        // The copy is not given back here; it lasts until the arena is reset. When the arena is
        // full, the text falls through to the thread's buffer.
        if (auto* p = static_cast<char*>(s.arena->allocate(text.size() + 1, 1))) {
            std::memcpy(p, text.c_str(), text.size() + 1);
            return p;
        }
    }
    thread_local std::string buffer;
    // The next line logged on this thread replaces the text, so a listener that wants to keep it
    // must copy it.
    buffer = text;
    return buffer.c_str();
}

void notifyListeners(std::uint32_t level, std::uint32_t depth, const char* text) {
    LogState& s = state();
    // Walks the live vector: a listener must not add or remove listeners during its call, as that
    // would invalidate the iteration.
    for (LogListener listener : s.listeners) listener(level, depth, s.user, text);
}

// Writes the whole line (its newline included) to the console and the
// listeners.
void write(std::uint32_t level, const std::string& text) {
    LogState& s = state();
    {
        // The lock ends before listeners run. The mutex is not recursive, so a listener that logs
        // would otherwise block on its own thread's lock.
        std::lock_guard<std::mutex> lock(consoleMutex());
        if (consoleIsTerminal() && level < 3) {
            std::fputs(kColours[level], stdout);
            std::fputs(text.c_str(), stdout);
            std::fputs("\x1b[0m", stdout);
        } else {
            std::fputs(text.c_str(), stdout);
        }
        // stdout is buffered when it is a file or pipe; flushing gets the line out even if the
        // program stops right afterwards.
        std::fflush(stdout);
    }
    // Testing for listeners first avoids spending arena space on text nobody receives.
    if (!s.listeners.empty()) notifyListeners(level, static_cast<std::uint32_t>(s.depth), listenerText(text));
}

std::string locationPrefix(std::uint32_t level, const char* shownName, int line) {
    const LogState& s = state();
    return prefixed("%*c%s[%s[%i]]: ", s.indentStep * s.depth, ' ', tagFor(level), shownName, line);
}

void emit(std::uint32_t level, const char* shownName, int line, const char* format, va_list args) {
    if (level < state().minimumLevel) return;
    write(level, locationPrefix(level, shownName, line) + vformat(format, args) + "\n");
}

// The length of the UTF-8 sequence that starts the text when it is a whole,
// shortest-form sequence of a printable character (no C1 control, no
// surrogate, nothing past U+10FFFF); 0 otherwise.
std::size_t printableUtf8(std::string_view text) {
    // text must not be empty, since byte(0) is read before any size check; printableLogText passes
    // at least one byte.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t point = 0;
    // Leads 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 lie past U+10FFFF.
    // For the bytes c3 a9, the lead leaves 3, and the loop below makes (3 << 6) | 0x29 = 0xe9.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        point = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        point = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80u) return 0;
        point = (point << 6) | (byte(i) & 0x3fu);
    }
    // Indexed by sequence length, giving the smallest code point that needs that many bytes. The
    // bytes e0 80 80 decode to 0, below 0x800, so they are refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
    if (point >= 0x80 && point <= 0x9f) return 0;
    // The line and paragraph separators end a line for some readers.
    if (point == 0x2028 || point == 0x2029) return 0;
    return length;
}

// "bool oska::Engine::initialize(int)" -> "oska::Engine::initialize".
std::string nameFromSignature(const char* signature) {
    std::string sig = signature ? signature : "";
    // Cut the parameter list: the first '(' at template depth 0.
    int depth = 0;
    // Stays npos when there is no parameter list, and the text is then not cut.
    std::size_t open = std::string::npos;
    for (std::size_t i = 0; i < sig.size(); ++i) {
        const char c = sig[i];
        // Counting angle brackets hides the parentheses and spaces of template arguments.
        // "std::map<int, int> ns::f(int)" is cut to "std::map<int, int> ns::f", then to "ns::f",
        // because the space after the comma lies at depth 1.
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (c == '(' && depth == 0) {
            // "operator()" keeps its own parentheses.
            if (i >= 8 && sig.compare(i - 8, 8, "operator") == 0 && i + 1 < sig.size() && sig[i + 1] == ')') {
                // Together with the loop's own increment this steps over "()", so the next '(' is
                // the one that opens the parameters: "void A::operator()(int)" gives
                // "A::operator()".
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    if (open != std::string::npos) sig.resize(open);
    // Drop the return type: the name starts after the last space at depth 0.
    depth = 0;
    // Stays 0 for a constructor, which has no return type, so the whole name is kept.
    std::size_t start = 0;
    for (std::size_t i = 0; i < sig.size(); ++i) {
        const char c = sig[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (c == ' ' && depth == 0) start = i + 1;
    }
    return sig.substr(start);
}

bool debuggerAttached() {
    // Linux reports the tracing process here, with 0 for none. If the file cannot be opened, the
    // loop does not run and the answer is false.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // 10 is the length of "TracerPid:"; strtol skips the whitespace before the number.
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
        }
    }
    return false;
}

}  // namespace

void shownFunctionName(const char* function, char* out, std::size_t outSize) {
    if (!out || outSize == 0) return;
    const char* name = function ? function : "";
    // Collect the non-empty parts between colons.
    std::vector<std::pair<const char*, std::size_t>> parts;
    const char* p = name;
    // A run of colons of any length separates parts, so "a::b::c" becomes "b->c". The parts point
    // into name and are copied only when joined.
    while (*p) {
        while (*p == ':') ++p;
        const char* begin = p;
        while (*p && *p != ':') ++p;
        if (p > begin) parts.emplace_back(begin, static_cast<std::size_t>(p - begin));
    }
    std::string shown;
    if (parts.size() < 2) {
        // A lone name such as "main", or an empty one, is shown unchanged.
        shown = name;
    } else {
        const auto& a = parts[parts.size() - 2];
        const auto& b = parts[parts.size() - 1];
        shown.assign(a.first, a.second);
        shown += "->";
        shown.append(b.first, b.second);
    }
    // Cuts the name to outSize - 1 characters and always terminates it.
    std::snprintf(out, outSize, "%s", shown.c_str());
}

void log(std::uint32_t level, const char* function, int line, const char* format, ...) {
    // emit tests the level too; testing here spares a filtered line the work on its name.
    if (level < state().minimumLevel) return;
    char shown[256];
    shownFunctionName(function, shown, sizeof(shown));
    va_list args;
    va_start(args, format);
    emit(level, shown, line, format, args);
    va_end(args);
}

void logFromSignature(std::uint32_t level, const char* signature, int line, const char* format, ...) {
    if (level < state().minimumLevel) return;
    const std::string name = nameFromSignature(signature);
    char shown[256];
    shownFunctionName(name.c_str(), shown, sizeof(shown));
    va_list args;
    va_start(args, format);
    emit(level, shown, line, format, args);
    va_end(args);
}

void logNoLocation(std::uint32_t level, const char* format, ...) {
    LogState& s = state();
    if (level < s.minimumLevel) return;
    va_list args;
    va_start(args, format);
    // At depth 1 a warning reads as four spaces, "w:" and the message.
    const std::string text = prefixed("%*c%s", s.indentStep * s.depth, ' ', tagFor(level)) + vformat(format, args) + "\n";
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(consoleMutex());
        // Printed directly rather than through write, so these lines carry no colour codes.
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!s.listeners.empty()) notifyListeners(level, static_cast<std::uint32_t>(s.depth), listenerText(text));
}

std::string printableLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A valid sequence is copied whole. Otherwise only its first byte is escaped and
            // scanning resumes at the next, so the bytes c3 28 come out as "\xc3(".
            if (const std::size_t length = printableUtf8(text.substr(i))) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            }
        }
        ++i;
    }
    return out;
}

void logContentLine(std::uint32_t level, const char* function, int line, std::string_view text) {
    LogState& s = state();
    if (level < s.minimumLevel) return;
    if (!function) {
        // write prints with fputs, which stops at a NUL. Escaping has already turned each NUL into
        // visible text, so the line comes out whole.
        write(level, prefixed("%*c%s", s.indentStep * s.depth, ' ', tagFor(level)) + printableLogText(text) + "\n");
        return;
    }
    char shown[256];
    shownFunctionName(function, shown, sizeof(shown));
    write(level, locationPrefix(level, shown, line) + printableLogText(text) + "\n");
}

void setLogLevel(std::uint32_t level) { state().minimumLevel = level; }
void setLogUserData(void* user) { state().user = user; }
void addLogListener(LogListener listener) {
    // Refusing null here lets notifyListeners and dbg_pop call each entry unchecked.
    if (listener) state().listeners.push_back(listener);
}
void removeLogListener(LogListener listener) {
    auto& l = state().listeners;
    for (auto it = l.begin(); it != l.end(); ++it) {
        if (*it == listener) {
            // Takes out the first match only: a listener added twice needs removing twice.
            l.erase(it);
            return;
        }
    }
}
int logDepth() { return state().depth; }

// The assertion handler is kept outside LogState and stays as it was set.
void resetLogState() {
    LogState& s = state();
    s.minimumLevel = 0;
    s.depth = 0;
    s.user = nullptr;
    s.listeners.clear();
    s.arena = nullptr;
}

void setLogArena(LinearAllocator* arena) {
    // Only the pointer is kept, so pass null before the arena is destroyed. Call this on the
    // thread that will log into it, because that thread's id is recorded.
    state().arena = arena;
    state().arenaThread = std::this_thread::get_id();
}

void setAssertHandler(AssertHandler handler) { assertHandler = handler ? handler : defaultAssertHandler; }

void defaultAssertHandler(const char* path, int line, const char* message) {
    log(LOG_ERROR, "oska::defaultAssertHandler", __LINE__, "ASSERT\n\t[%s\n\t\t|%i\n\t\t|%s\n\t]", path ? path : "",
        line, message ? message : "");
    // Without a debugger, SIGTRAP would end the process by default, so it is raised only when one
    // is attached.
    if (debuggerAttached()) std::raise(SIGTRAP);
}

const char* sourcePath(const char* file) {
    if (!file) return file;
#ifdef OSKA_SOURCE_DIR
    const std::size_t n = std::strlen(OSKA_SOURCE_DIR);
    // The result points into file, so it lives as long as file does. A directory given without its
    // trailing slash leaves that slash at the front.
    if (std::strncmp(file, OSKA_SOURCE_DIR, n) == 0) return file + n;
#endif
    // Compiled from a build folder inside the tree (or through a compiler
    // cache that makes paths relative): drop the leading "../" and "./".
    while (true) {
        // Repeats until neither prefix is left: "../../engine/a.cpp" becomes "engine/a.cpp".
        if (std::strncmp(file, "../", 3) == 0) file += 3;
        else if (std::strncmp(file, "./", 2) == 0) file += 2;
        else return file;
    }
}

}  // namespace oska

void dbg_push(const char* format, ...) {
    using namespace oska;
    LogState& s = state();
    // A null format indents the following lines without printing a heading or telling listeners.
    if (format) {
        va_list args;
        va_start(args, format);
        const std::string text = prefixed("%*c", s.indentStep * s.depth, ' ') + vformat(format, args) + ":\n";
        va_end(args);
        {
            std::lock_guard<std::mutex> lock(consoleMutex());
            std::fflush(stdout);
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
        }
        // The text is a local string, valid only during the call. Headings are sent whatever the
        // minimum level is.
        notifyListeners(LOG_PUSH, static_cast<std::uint32_t>(s.depth), text.c_str());
    }
    // Raised last, so the heading itself stands at the outer depth.
    ++s.depth;
}

void dbg_pop(std::uint32_t count) {
    using namespace oska;
    LogState& s = state();
    for (LogListener listener : s.listeners) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // Reports the depth that the matching push reported: popping 2 from depth 3 sends 2,
            // then 1. The member is lowered only after all listeners have been told.
            listener(LOG_POP, static_cast<std::uint32_t>(s.depth - static_cast<int>(i) - 1), s.user, "ON_POP");
        }
    }
    s.depth -= static_cast<int>(count);
}

// "Lua" has no colons, so the location reads "[Lua[-1]]: ".
void oska::logScriptLine(std::uint32_t level, const char* text) { logContentLine(level, "Lua", -1, text ? text : ""); }

#pragma once
// Logging, nesting and the replaceable assertion handler.
//
// A log line reads: indent (4 spaces per nesting level, at least one
// character), the level tag ("v:", "w:", "e:"), then "[Scope->function[line]]: "
// and the message. On a terminal the line is coloured by level. Every line is
// also handed to the registered listeners.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oska {

enum LogLevel : std::uint32_t {
    LOG_VERBOSE = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2,
    LOG_PUSH = 3,  // given to listeners by dbg_push
    LOG_POP = 4,   // given to listeners by dbg_pop
};

using LogListener = void (*)(std::uint32_t level, std::uint32_t depth, void* user, const char* text);
using AssertHandler = void (*)(const char* path, int line, const char* message);

void log(std::uint32_t level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void logNoLocation(std::uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text that comes from content (a name, a value, a script's message, a
// file's line) as a log line shows it: bytes that would end or rewrite the
// line (NUL, a line feed, a carriage return, a tab, escape codes and every
// other control character, C1 controls written in UTF-8) and bytes that are
// no UTF-8 are escaped ("\x00", "\n", "\r", "\t", "\x1b"); printable
// text, UTF-8 letters included, stays as it is.
std::string printableLogText(std::string_view text);
// Logs the text as one line, through printableLogText: never a format, and
// whole whatever bytes it holds. Without a function (null) the line shows no
// location, as logNoLocation's do.
void logContentLine(std::uint32_t level, const char* function, int line, std::string_view text);

// Like log(), with the function name taken from a compiler signature
// ("bool oska::Engine::initialize()" shows as Engine->initialize).
void logFromSignature(std::uint32_t level, const char* signature, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The name as a log line shows it: the last two '::' parts joined by "->".
// Exposed for tests.
void shownFunctionName(const char* function, char* out, std::size_t outSize);

void setLogLevel(std::uint32_t level);
void setLogUserData(void* user);
void addLogListener(LogListener listener);
// Removes a listener again (used by tests and windows that go away).
void removeLogListener(LogListener listener);
int logDepth();
// Puts the module back as it is at program start (depth, listeners, level).
void resetLogState();

// The assertion handler every engine assertion calls. After it returns, the
// asserting code carries on.
extern AssertHandler assertHandler;
void setAssertHandler(AssertHandler handler);
void defaultAssertHandler(const char* path, int line, const char* message);
// Path relative to the source tree, as assertions report it.
const char* sourcePath(const char* file);

}  // namespace oska

void dbg_push(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbg_pop(std::uint32_t count);

namespace oska {
// The line a script's dbg_verbose, dbg_warn or dbg_error writes: the text as
// it is (never a format, shown through printableLogText), tagged "Lua" with
// line -1, as a script has no
// function or line of this program to show. C++ code logs through log() or
// the OSKA_ macros, which name the function and the line that failed.
void logScriptLine(std::uint32_t level, const char* text);
}  // namespace oska

#define OSKA_LOG(level, ...) ::oska::logFromSignature((level), __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
#define OSKA_VERBOSE(...) OSKA_LOG(::oska::LOG_VERBOSE, __VA_ARGS__)
#define OSKA_WARN(...) OSKA_LOG(::oska::LOG_WARNING, __VA_ARGS__)
#define OSKA_ERROR(...) OSKA_LOG(::oska::LOG_ERROR, __VA_ARGS__)

// Calls the assertion handler when the condition does not hold; evaluates to
// the condition so callers can refuse the operation afterwards:
//   if (!OSKA_ASSERT(p != nullptr, "...")) return false;
#define OSKA_ASSERT(condition, message)                                                    \
    ([&]() -> bool {                                                                       \
        if (condition) return true;                                                        \
        ::oska::assertHandler(::oska::sourcePath(__FILE__), __LINE__, (message));          \
        return false;                                                                      \
    }())

namespace oska {
class LinearAllocator;
// The arena that holds the text given to listeners (the engine's per-step
// arena), used only on the thread that set it; other threads and a missing
// arena use a buffer of their own.
void setLogArena(LinearAllocator* arena);
}  // namespace oska

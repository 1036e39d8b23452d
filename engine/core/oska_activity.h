#pragma once
// What the main thread is doing, kept where any thread (or a signal handler)
// can read it at any moment: the stop watchdog names it when the program
// does not end in time after SIGTERM or SIGINT (oska_stop_signals.h).
//
// Scopes nest, each one short line: the frame loop's phases, the system
// being updated, the shutdown's steps, the script hook running. Opening a
// scope with a fixed name costs one store; a formatted one copies its text.
// Only the main thread opens scopes.
//
//     ActivityScope scope("shutting down: the area");
//     ActivityScope hook(ActivityScope::FORMAT, "the script [%s] %s", path, hook);

#include <cstddef>

namespace oska {

class ActivityScope {
public:
    // `name` must live as long as the program (a literal, a system's name).
    explicit ActivityScope(const char* name);
    // printf-style text, copied (cut at kActivityTextSize - 1 characters).
    enum Format { FORMAT };
    ActivityScope(Format, const char* format, ...) __attribute__((format(printf, 3, 4)));
    ~ActivityScope();
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;
};

// Nested scopes beyond this many are counted but not described.
constexpr int kActivityDepth = 12;
constexpr std::size_t kActivityTextSize = 160;

// The open scopes, outermost first, joined by " > " into out (always ended
// with a NUL, cut to size); "nothing recorded" when none is open. Lock-free
// and async-signal-safe: a scope that changes meanwhile may come out
// garbled, never out of bounds.
void describeActivity(char* out, std::size_t size);

}  // namespace oska

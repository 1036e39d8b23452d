#pragma once
// Ending the program from outside: SIGTERM and SIGINT ask the frame loop to
// stop, as Shift+Escape does, so that the program shuts down cleanly; a
// watchdog makes sure it ends even when the main thread is stuck.

namespace oska {

// Installs the handlers for SIGTERM and SIGINT; a handler only records the
// signal for the frame loop to take. It is installed for one delivery: a
// second signal of the same kind, while the first is still being served,
// ends the program at once the usual way. SDL is told not to install handlers
// of its own. Call again to re-arm. False (logged) when a handler could not be
// installed.
bool installStopSignalHandlers();

// The stop signal received since the last call (SIGTERM or SIGINT), or 0;
// taking it clears it.
int takeStopSignal();

// The last stop signal received since the handlers were installed, or 0.
// Taking the signal does not clear it: the program is ending from then on
// (scripts that keep running are stopped, see lua::State).
int receivedStopSignal();

// How long the program has to shut down cleanly after a stop signal.
constexpr double kStopWatchdogSeconds = 4.0;

// The environment variable that gives a run another time, in seconds: a
// sanitizer build on a loaded test machine shuts down far slower than a
// player's program, and its tests of a clean stop give it room. At most
// kStopWatchdogMostSeconds.
constexpr const char* kStopWatchdogVariable = "OSKA_STOP_WATCHDOG_SECONDS";
constexpr double kStopWatchdogMostSeconds = 3600.0;

// The watchdog's time that `value` (the variable's text, null when it is not
// set) gives: the number of seconds it holds, above 0 and at most
// kStopWatchdogMostSeconds. Unset or empty, kStopWatchdogSeconds; anything
// else is said in one warning line and kStopWatchdogSeconds kept.
double stopWatchdogSeconds(const char* value);

// Makes sure a stop signal ends the program. A watchdog thread (started by
// the first call; later calls only change the time) waits for SIGTERM or
// SIGINT; once one has come, the clean shutdown has `seconds` to finish
// (stopFinished). Past that the watchdog logs what the main thread was doing
// (oska_activity.h) and ends the program as the signal's default action does,
// so that a shell sees 128 + the signal: a script stuck where it cannot be
// stopped (a finaliser, a long call into Lua's C library) or a hung driver
// cannot keep the program running. False (logged) when the thread could not
// be started.
bool startStopWatchdog(double seconds);

// The clean shutdown after a stop signal is over: the watchdog stands down.
// Installing the handlers again stands it down too (the signal is forgotten).
void stopFinished();

// Whether the watchdog is counting down to ending the program now.
bool stopWatchdogCounting();

// "SIGTERM", "SIGINT", or "signal" for any other number.
const char* stopSignalName(int signal);

}  // namespace oska

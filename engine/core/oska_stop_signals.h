#pragma once
// Ending the program from outside: SIGTERM and SIGINT ask the frame loop to
// stop, as Shift+Escape does, so that the program shuts down cleanly.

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

// "SIGTERM", "SIGINT", or "signal" for any other number.
const char* stopSignalName(int signal);

}  // namespace oska

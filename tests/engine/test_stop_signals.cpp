#include <gtest/gtest.h>

#include <csignal>

#include <SDL2/SDL_hints.h>
#include <signal.h>

#include "engine/core/oska_stop_signals.h"

using namespace oska;

namespace {

// Puts back whatever handled the two signals before the test, with no signal
// left recorded (installing the handlers clears them).
struct SavedHandlers {
    SavedHandlers() {
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGINT, nullptr, &interrupt);
    }
    ~SavedHandlers() {
        installStopSignalHandlers();
        takeStopSignal();
        sigaction(SIGTERM, &term, nullptr);
        sigaction(SIGINT, &interrupt, nullptr);
    }
    struct sigaction term {};
    struct sigaction interrupt {};
};

}  // namespace

TEST(StopSignals, ASignalIsRecordedForTheLoopAndTakenOnce) {
    SavedHandlers saved;
    ASSERT_TRUE(installStopSignalHandlers());
    EXPECT_EQ(takeStopSignal(), 0);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignalName(signal));
        ASSERT_TRUE(installStopSignalHandlers());
        ASSERT_EQ(std::raise(signal), 0);  // the handler has run when raise returns
        EXPECT_EQ(takeStopSignal(), signal);
        EXPECT_EQ(takeStopSignal(), 0) << "taken once";
        EXPECT_EQ(receivedStopSignal(), signal) << "taken, it is still the signal the program ends on";
        // Served once: a second signal while the program winds down ends it.
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    ASSERT_TRUE(installStopSignalHandlers());
    EXPECT_EQ(receivedStopSignal(), 0) << "installing the handlers starts anew";
    EXPECT_STREQ(stopSignalName(SIGTERM), "SIGTERM");
    EXPECT_STREQ(stopSignalName(SIGINT), "SIGINT");
}

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL_hints.h>
#include <signal.h>
#include <unistd.h>

#include "engine/core/oska_activity.h"
#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_test_support.h"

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

// The watchdog's time a run may set in the environment: a number of seconds
// above 0 and at most the limit; unset or empty, the players' time; anything
// else is said once and the players' time kept.
TEST(StopSignals, TheWatchdogsTimeFromTheEnvironment) {
    struct Case {
        const char* value;
        double seconds;
        bool said;
    };
    const Case cases[] = {
        {nullptr, kStopWatchdogSeconds, false},
        {"", kStopWatchdogSeconds, false},
        {"120", 120.0, false},
        {"0.5", 0.5, false},
        {"3600", kStopWatchdogMostSeconds, false},
        {"2e1", 20.0, false},
        {"0", kStopWatchdogSeconds, true},
        {"-3", kStopWatchdogSeconds, true},
        {"3601", kStopWatchdogSeconds, true},
        {"1e999", kStopWatchdogSeconds, true},
        {"ten", kStopWatchdogSeconds, true},
        {"12s", kStopWatchdogSeconds, true},
        {" 12", kStopWatchdogSeconds, true},
        {"nan", kStopWatchdogSeconds, true},
        {"inf", kStopWatchdogSeconds, true},
        {"0x10", kStopWatchdogSeconds, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("[") + c.value + "]" : std::string("unset"));
        test::LogCapture captured;
        EXPECT_EQ(stopWatchdogSeconds(c.value), c.seconds);
        if (!c.said) {
            EXPECT_TRUE(captured.entries().empty());
            continue;
        }
        ASSERT_EQ(captured.entries().size(), 1u);
        EXPECT_EQ(captured.entries()[0].level, LOG_WARNING);
        EXPECT_TRUE(captured.contains(std::string("[OSKA_STOP_WATCHDOG_SECONDS=") + c.value +
                                      "] is not a time in seconds above 0 and at most 3600; the stop watchdog "
                                      "keeps its 4 s."));
    }
}

// The watchdog's cases run in a child process of their own (a death test):
// the watchdog thread lives as long as its process, and ending the process is
// what it is for. The log goes to the console, which the child points at
// what the test reads.
namespace {

// Short where the watchdog is to fire; where it is to be stood down in time,
// as long as a test waits at all, so that a loaded machine's pause between
// the signal and the stand-down cannot let it fire.
constexpr double kWatchdogSeconds = 0.2;
constexpr double kGenerousWatchdogSeconds = std::chrono::duration<double>(test::kGenerousWait).count();

void startWatchedChild(double seconds) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    installStopSignalHandlers();
    startStopWatchdog(seconds);
}

}  // namespace

// A program stuck after a stop signal (here: it never gets back to its loop)
// is ended as the signal would end it, after a line naming what the main
// thread was doing.
TEST(StopSignals, AStopThatDoesNotFinishEndsTheProgramAsTheSignalDoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignalName(signal));
        const std::string name = stopSignalName(signal);
        EXPECT_EXIT(
            {
                startWatchedChild(kWatchdogSeconds);
                ActivityScope outer("a test that never stops");
                ActivityScope inner(ActivityScope::FORMAT, "step %d", 7);
                raise(signal);
                test::waitUntil([] { return false; });
                _exit(0);  // the watchdog never ended it
            },
            ::testing::KilledBySignal(signal),
            "The program did not end within 0.2 s of \\[" + name +
                "\\]; the main thread was busy with: a test that never stops > step 7\\. Ending it as \\[" + name +
                "\\] does\\.");
    }
}

// A shutdown that finishes in time is left alone, and so is one the handlers'
// new installation has put aside.
TEST(StopSignals, AStopThatFinishesIsLeftAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*standDown)();
    };
    const Case cases[] = {
        {"finished", [] { stopFinished(); }},
        {"handlers installed again", [] { installStopSignalHandlers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                startWatchedChild(kGenerousWatchdogSeconds);
                raise(SIGTERM);
                if (!test::waitUntil([] { return stopWatchdogCounting(); })) _exit(3);
                c.standDown();
                if (!test::waitUntil([] { return !stopWatchdogCounting(); })) _exit(4);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// What the watchdog says the main thread was doing: the open scopes,
// outermost first.
TEST(StopSignals, TheActivityNamesTheOpenScopesOutermostFirst) {
    const auto described = [](std::size_t size = 1024) {
        std::string text(size, '?');
        describeActivity(text.data(), size);
        return std::string(text.c_str());
    };
    EXPECT_EQ(described(), "nothing recorded");
    {
        ActivityScope frame("a frame");
        {
            ActivityScope hook(ActivityScope::FORMAT, "the script [%s] %s", "assets/scripts/a.lua", "onUpdate");
            EXPECT_EQ(described(), "a frame > the script [assets/scripts/a.lua] onUpdate");
        }
        ActivityScope render("rendering");
        EXPECT_EQ(described(), "a frame > rendering");
        EXPECT_EQ(described(8), "a frame") << "cut to the buffer";
        const std::string longText(kActivityTextSize * 2, 'x');
        ActivityScope cut(ActivityScope::FORMAT, "%s", longText.c_str());
        EXPECT_EQ(described(), "a frame > rendering > " + std::string(kActivityTextSize - 1, 'x'));
    }
    EXPECT_EQ(described(), "nothing recorded");
    // Deeper than kept: the scopes beyond are counted, not described.
    std::vector<std::unique_ptr<ActivityScope>> scopes;
    std::string expected;
    for (int i = 0; i < kActivityDepth + 2; ++i) {
        scopes.push_back(std::make_unique<ActivityScope>(ActivityScope::FORMAT, "%d", i));
        if (i < kActivityDepth) expected += (i ? " > " : "") + std::to_string(i);
    }
    EXPECT_EQ(described(), expected + " > ...");
    while (!scopes.empty()) scopes.pop_back();
    EXPECT_EQ(described(), "nothing recorded");
}

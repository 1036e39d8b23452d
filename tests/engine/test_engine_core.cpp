/*
 * Runs whole engines through construction, start-up, event delivery and fixed steps, and checks
 * the frame loop's helper functions on their own. Events are appended to an engine's queue and
 * reach listeners when it is flushed, directly or through drainEvents() and fixedUpdate(). The
 * constructor makes an engine the one getEngine() returns, so tests that create several depend on
 * the order in which they are dropped. Listeners are plain functions with a user pointer, through
 * which the tests collect what was delivered. The helpers for step scheduling, clock conversion,
 * the command line and monitor choice need no engine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/oska_engine.h"
#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_log.h"
#include "engine/input/oska_input.h"
#include "engine/oska_engine_init.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {
// Passed to the constructor in place of its memory source, to act out a failed allocation.
void* noBlock(std::size_t) { return nullptr; }
// Writable arrays, because argv is made of char* and a string literal does not convert to that.
char arg0[] = "oska";
char arg1[] = "-l";
// Ends in a null entry as the argv of main() does; the count of 2 given to the engine leaves it
// out.
char* testArgv[] = {arg0, arg1, nullptr};
}  // namespace

TEST(Engine, ConstructionCarvesTheBlock) {
    // initialize() is not called in this test, so the memory, the modes and the current-engine
    // place all come from the constructor.
    Engine engine(2, testArgv);
    ASSERT_TRUE(engine.hasMemory());
    EXPECT_EQ(getEngine(), &engine);
    EXPECT_EQ(engine.rootAllocator().size(), kEngineMemorySize);
    // Three arenas of 25,000,000 bytes plus their 16-byte headers, and the
    // event queue's buffer, come from the root.
    EXPECT_LT(engine.rootAllocator().remaining(), kEngineMemorySize - 3 * kEngineArenaSize);
    EXPECT_EQ(engine.generalAllocator().size(), kEngineArenaSize);
    EXPECT_EQ(engine.stepAllocator().size(), kEngineArenaSize);
    EXPECT_EQ(engine.frameAllocator().size(), kEngineArenaSize);
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
    EXPECT_EQ(engine.getPendingMode(), MODE_PLAYING);
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.0f);
    EXPECT_TRUE(engine.isRunning());
}

TEST(Engine, InitializeLogsStartUp) {
    // Created before the engine, so nothing logged from construction onwards is missed.
    test::LogCapture capture;
    Engine engine(2, testArgv);
    ASSERT_TRUE(engine.initialize());
    EXPECT_TRUE(capture.contains("Starting up oska engine version [2.0.5]:\n"));
    // The function name and the bracketed number are part of the matched text, so a change to
    // either in the log output breaks this check.
    EXPECT_TRUE(capture.contains("    v:[Engine->initialize[169]]: Args[1] = \"-l\"\n"));
    EXPECT_TRUE(capture.contains("    v:[Engine->initialize[172]]: Engine Memory: [100000000] bytes\n"));
    // Back at 0, so start-up leaves no level of log nesting open.
    EXPECT_EQ(logDepth(), 0);
}

TEST(Engine, MissingBlockFailsInitialisationWithoutCrashing) {
    // Has to exist before the engine, since the assert is raised during construction.
    test::AssertCapture asserts;
    Engine engine(0, nullptr, noBlock);
    EXPECT_FALSE(engine.hasMemory());
    ASSERT_FALSE(asserts.entries().empty());
    EXPECT_EQ(asserts.entries()[0].message, "Could not allocate memory for the engine.");
    EXPECT_FALSE(engine.initialize());
    // Without a block the arenas still accept calls and answer with null.
    EXPECT_EQ(engine.generalAllocator().allocate(8, 8), nullptr);
    // Shutting down must also work after initialize() has failed.
    engine.shutdown();
}

TEST(Engine, GetEngineWithoutOneAsserts) {
    {
        // Made and dropped at once, so the current place has been filled and emptied again before
        // the check.
        Engine engine(0, nullptr);
    }
    // Opened after the engine is gone, so the single entry expected below can only come from
    // getEngine().
    test::AssertCapture asserts;
    EXPECT_EQ(getEngine(), nullptr);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "The engine was not initialized for some reason!");
}

// An engine made and dropped while another lives (a benchmark's beside the
// one its other rows share) hands the current place back, whichever of the
// two is dropped first.
TEST(Engine, DroppingTheCurrentEngineMakesTheOneBeforeItCurrent) {
    // Held by pointer so that the second half of the test can drop it before the newer engine.
    auto outer = std::make_unique<Engine>(0, nullptr);
    {
        Engine inner(0, nullptr);
        EXPECT_EQ(getEngine(), &inner);
    }
    EXPECT_EQ(getEngine(), outer.get());

    auto inner = std::make_unique<Engine>(0, nullptr);
    outer.reset();  // the older one goes first: the newer stays current
    EXPECT_EQ(getEngine(), inner.get());
    inner.reset();
    // With both engines gone getEngine() asserts again, and the capture takes that assert.
    test::AssertCapture asserts;
    EXPECT_EQ(getEngine(), nullptr);
}

TEST(Engine, ShiftEscapeStopsAndEscapeAloneDoesNot) {
    Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    Event escape(EVENT_KEY_PRESS);
    // The modifiers come first and the key code second; the two events differ in the modifiers
    // alone.
    escape.key = KeyEvent{0, 256};
    engine.eventQueue().append(escape);
    engine.drainEvents();
    EXPECT_TRUE(engine.isRunning());
    escape.key = KeyEvent{MOD_SHIFT, 256};
    engine.eventQueue().append(escape);
    EXPECT_TRUE(engine.isRunning());  // queued until the next delivery
    engine.drainEvents();
    EXPECT_FALSE(engine.isRunning());
}

TEST(Engine, PendingModeTakesEffectAtNextStep) {
    Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    // Only records the request. The mode itself changes inside fixedUpdate(), so code running
    // between steps still sees the old one.
    engine.setPendingMode(MODE_PAUSED);
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
    engine.fixedUpdate(kFixedStepSeconds);
    EXPECT_EQ(engine.getMode(), MODE_PAUSED);
}

TEST(EventQueue, DeliversInOrderAndKeepsLateEventsForNextFlush) {
    Engine engine(0, nullptr);
    EventQueue& queue = engine.eventQueue();
    // Carries the queue along with the results, because a lambda without captures can reach them
    // only through the user pointer.
    struct Seen {
        EventQueue* queue;
        std::vector<int> keys;
    } seen{&queue, {}};
    queue.addListener(&seen, [](void* user, const Event& e) {
        auto* s = static_cast<Seen*>(user);
        s->keys.push_back(e.key.key);
        // Key 0 is the first event delivered, so the late event is queued while the other 255 are
        // still being handed out. Delivering it in the same flush would make 257 keys.
        if (e.key.key == 0) {
            Event late(EVENT_KEY_PRESS);
            late.key = KeyEvent{0, 999};
            s->queue->append(late);
        }
    });
    // 256 events fill the queue exactly, and each append must succeed.
    for (int i = 0; i < 256; ++i) {
        Event e(EVENT_KEY_PRESS);
        e.key = KeyEvent{0, i};
        EXPECT_TRUE(queue.append(e));
    }
    Event extra(EVENT_KEY_PRESS);
    extra.key = KeyEvent{0, 1000};
    EXPECT_FALSE(queue.append(extra));  // full: dropped, nothing overwritten
    queue.flush();
    ASSERT_EQ(seen.keys.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(seen.keys[static_cast<std::size_t>(i)], i);
    seen.keys.clear();
    queue.flush();
    // Holds 999 alone: the late event waited for this flush, and the refused 1000 left no trace.
    EXPECT_EQ(seen.keys, std::vector<int>{999});
}

// A key or button that changes twice among the queued events splits the
// delivery there; what is held back stays ahead of events queued later.
TEST(EventQueue, DeliveryUntilRepeatSplitsAPressFromItsRelease) {
    Engine engine(0, nullptr);
    EventQueue& queue = engine.eventQueue();
    // Writes each event as its type number, with the key code after a colon for key events, so
    // that a whole delivery can be compared as a list of strings.
    struct Seen {
        EventQueue* queue;
        std::vector<std::string> events;
    } seen{&queue, {}};
    queue.addListener(&seen, [](void* user, const Event& e) {
        auto* s = static_cast<Seen*>(user);
        std::string name = std::to_string(e.type);
        if (e.type == EVENT_KEY_PRESS || e.type == EVENT_KEY_RELEASE) name += ":" + std::to_string(e.key.key);
        s->events.push_back(name);
        // A listener queues an event while the delivery runs: it goes last.
        if (e.type == EVENT_MOUSE_MOVE) s->queue->append(Event(EVENT_FOCUS));
    });
    auto key = [&](std::uint8_t type, int code) {
        Event e(type);
        e.key = KeyEvent{0, code};
        queue.append(e);
    };
    // Press and release name the same button, which makes the second one a repeat.
    auto button = [&](std::uint8_t type) {
        Event e(type);
        e.mouse = MouseEvent{0, 1, 2, 1, 0};
        queue.append(e);
    };
    key(EVENT_KEY_PRESS, 65);
    queue.append(Event(EVENT_MOUSE_MOVE));
    key(EVENT_KEY_RELEASE, 65);
    key(EVENT_KEY_PRESS, 66);
    button(EVENT_MOUSE_PRESS);
    button(EVENT_MOUSE_RELEASE);
    key(EVENT_KEY_RELEASE, 66);
    // The release of 65 ends the first delivery, as that key already changed in it. The mouse
    // release ends the second in the same way. The focus event queued during the first delivery
    // comes out last, behind everything that was waiting.
    const std::vector<std::vector<std::string>> expected = {
        {"7:65", "12"}, {"9:65", "7:66", "11"}, {"13", "9:66", "18"}};
    for (const auto& delivery : expected) {
        seen.events.clear();
        queue.flushUntilRepeat();
        EXPECT_EQ(seen.events, delivery);
    }
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.heldBack(), 0u);

    // The held part alone: events queued after it wait.
    key(EVENT_KEY_PRESS, 65);
    key(EVENT_KEY_RELEASE, 65);
    seen.events.clear();
    queue.flushUntilRepeat();
    EXPECT_EQ(queue.heldBack(), 1u);
    queue.append(Event(EVENT_FOCUS));
    // Passing the held count limits delivery to the one held release, so the focus event appended
    // after it stays queued.
    queue.flushUntilRepeat(queue.heldBack());
    // The list was not cleared between the two deliveries, so it shows the press from the first
    // and the release from the second.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"7:65", "9:65"}));
    EXPECT_EQ(queue.count(), 1u);
}

// A tap shorter than a frame: the frame's first step sees the key down, the
// next one sees it up; new events wait behind the held release.
TEST(Engine, ATapInsideOneFrameIsSeenDownByOneStepAndUpByTheNext) {
    Engine engine(0, nullptr);
    ASSERT_TRUE(engine.initialize());
    std::vector<bool> downAtStep;
    // Samples the key at each update event, which gives one entry per fixed step.
    engine.eventQueue().addListener(&downAtStep, [](void* user, const Event& e) {
        if (e.type == EVENT_UPDATE) static_cast<std::vector<bool>*>(user)->push_back(Input::isKeyDown(257));
    });
    Event e(EVENT_KEY_PRESS);
    e.key = KeyEvent{0, 257};
    engine.eventQueue().append(e);
    // append() copies the event, so the same object can be changed and queued again as the
    // release.
    e.type = EVENT_KEY_RELEASE;
    engine.eventQueue().append(e);
    // Delivers the press and stops at the release, which would change the same key a second time.
    engine.drainEvents();
    engine.eventQueue().append(Event(EVENT_FOCUS));
    engine.drainEvents();  // waits for a step
    // The release and the focus event: draining again before a step has run must not let the
    // release through.
    EXPECT_EQ(engine.eventQueue().count(), 2u);
    AssetHandle<Area> area = engine.assets().createArea("a");
    engine.setArea(area.get());
    // This step still sees the key down. The release is delivered after that and before the next
    // step looks, while the focus event stays behind it.
    engine.fixedUpdate(kFixedStepSeconds);
    engine.fixedUpdate(kFixedStepSeconds);
    EXPECT_EQ(downAtStep, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine.eventQueue().count(), 1u);
    engine.drainEvents();
    EXPECT_EQ(engine.eventQueue().count(), 0u);
    // The engine was given a bare pointer, and the area handle is destroyed before the engine, so
    // the area is taken away first.
    engine.setArea(nullptr);
}

TEST(FrameLoop, FixedStepSchedule) {
    struct Case {
        std::int64_t elapsed;
        int steps;
        std::int64_t left;
    };
    // A step is 16 ms and at most four run at once. 40 ms gives two steps and keeps 8 ms, while
    // 100 ms gives four and drops the remaining 36 ms, so a long stall does not carry over into
    // later frames.
    const Case cases[] = {
        {15'999'999, 0, 15'999'999},
        {16'000'000, 1, 0},
        {48'000'000, 3, 0},
        {64'000'000, 4, 0},
        {100'000'000, 4, 0},
        {40'000'000, 2, 8'000'000},
    };
    for (const Case& c : cases) {
        // A copy, because scheduleFixedSteps() takes the time it uses out of its argument.
        std::int64_t accumulated = c.elapsed;
        EXPECT_EQ(scheduleFixedSteps(accumulated), c.steps) << c.elapsed;
        EXPECT_EQ(accumulated, c.left) << c.elapsed;
    }
}

// In the large case, 3e12 counts times 1e9 is 3e21, far beyond a 64-bit integer, so multiplying
// before dividing would overflow. The one extra count at 3 MHz is 333.3 ns, cut to 333.
TEST(FrameLoop, ClockConversionKeepsPrecision) {
    EXPECT_EQ(counterToNanoseconds(10'000'000, 10'000'000), 1'000'000'000);
    EXPECT_EQ(counterToNanoseconds(15, 10), 1'500'000'000);
    // A large counter with an odd frequency: no overflow, no rounding drift.
    EXPECT_EQ(counterToNanoseconds(3'000'000'000'000ll + 1, 3'000'000), 1'000'000'000'000'000ll + 333);
    const std::int64_t a = clockNanoseconds();
    const std::int64_t b = clockNanoseconds();
    // Equal readings are allowed, since two calls in a row may land on the same clock tick.
    EXPECT_LE(a, b);
}

TEST(FrameLoop, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool editor;
        std::vector<std::string> areas;
    };
    // Options match exactly, so "-lx" and "-L" name no area. The editor word counts wherever it
    // stands, and after "-l" it is taken as an area name as well.
    const Case cases[] = {
        {{"oska"}, false, {}},
        {{"oska", "-l", "A", "-l", "B"}, false, {"A", "B"}},
        {{"oska", "-lx", "A", "-L", "B"}, false, {}},
        {{"oska", "-l", "editor-on-startup"}, true, {"editor-on-startup"}},
        {{"oska", "editor-on-startup", "-l"}, true, {}},  // a trailing "-l" names nothing
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into the strings of the case, which outlive argv. No null entry
        // follows the last one, so the parser has to go by the count.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.openEditor, c.editor) << c.args.size();
        EXPECT_EQ(line.areas, c.areas) << c.args.size();
    }
}

TEST(FrameLoop, MonitorChoice) {
    // Rectangles are x, y, width and height, and the third repeats the second. A window spanning x
    // 1800 to 2200 has 120 columns on the first monitor and 280 on the second; one spanning 1720
    // to 2120 has 200 on each.
    const ScreenRect monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    // Mostly on the second monitor.
    EXPECT_EQ(chooseMonitor({1800, 100, 400, 300}, monitors, 3), 1);
    // Equal overlap: the first listed wins.
    EXPECT_EQ(chooseMonitor({1720, 0, 400, 300}, monitors, 2), 0);
    // Same rectangle twice: the first of the two.
    EXPECT_EQ(chooseMonitor({2000, 0, 100, 100}, monitors, 3), 1);
    // Over no monitor at all.
    EXPECT_EQ(chooseMonitor({-500, -500, 100, 100}, monitors, 3), -1);
    // A count of 0 must give -1 without reading the array.
    EXPECT_EQ(chooseMonitor({0, 0, 100, 100}, monitors, 0), -1);
}

TEST(EventQueue, GamepadNamesAreCopied) {
    Engine engine(0, nullptr);
    std::vector<std::string> names;
    engine.eventQueue().addListener(&names, [](void* user, const Event& e) {
        static_cast<std::vector<std::string>*>(user)->push_back(e.gamepad.name);
    });
    {
        std::string transient = "Pad One";
        Event e(EVENT_GAMEPAD_CONNECTED);
        // The name is left null here; appendWithName() supplies it from its second argument.
        e.gamepad = GamepadEvent{nullptr, 0};
        engine.eventQueue().appendWithName(e, transient.c_str());
        transient.assign("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");  // the caller's text changes
        Event d(EVENT_GAMEPAD_DISCONNECTED);
        d.gamepad = GamepadEvent{nullptr, 0};
        // The second name must not overwrite the first, which is still waiting in the queue.
        engine.eventQueue().appendWithName(d, "No Controller Connected");
    }
    // Runs after the block, when the caller's string has been destroyed, so the names can only
    // come from storage that the queue keeps.
    engine.eventQueue().flush();
    EXPECT_EQ(names, (std::vector<std::string>{"Pad One", "No Controller Connected"}));
}

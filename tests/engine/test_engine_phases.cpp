/*
 * Steps an Engine through its phases and checks which callbacks run, in what order and with what
 * arguments. Two recording systems and one game state append to a single shared list, which the
 * tests empty, fill by changing the area, mode or time scale and stepping, and then compare. The
 * fixture adds the systems before initializing, pushes the state, and steps once so that the push
 * takes effect before a test begins. Later tests use the same engine for globals, system lookup,
 * queued deletion and the area's count of played steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Lives outside the fixture because the recorders write to it even from their destructors, when an
// engine shuts down. Entries can therefore outlast a test, and the fixture clears the list first.
std::vector<std::string> g_calls;

// N gives each recorder its own type, since the engine looks systems up by type.
template <int N>
class Recorder : public System {
public:
    const char* getName() const override { return N == 1 ? "First" : "Second"; }
    void onInitialize(Engine&) override { record("init"); }
    void onFrameBegin(Engine&, Area&) override { record("begin"); }
    // std::to_string prints six decimals, so a step of 0.008 is recorded as "update 0.008000".
    void onFrameUpdate(Engine&, Area&, float dt) override { record("update " + std::to_string(dt)); }
    void onFrameEnd(Engine&, Area&) override { record("end"); }
    void onEvent(Engine&, Area&, const Event& e) override { record("event " + std::to_string(e.type)); }
    void onDeInitialize(Engine&) override { record("deinit"); }
    void onEditorUpdate(Engine&, Area&) override { record("editor"); }
    ~Recorder() override { record("destroy"); }
    void record(const std::string& what) { g_calls.push_back(std::string(getName()) + " " + what); }
};

class Drawing : public GameState {
public:
    void enter(Engine&) override {}
    void start(Engine&) override {}
    void stop(Engine&) override {}
    void exit(Engine&) override {}
    bool onEvent(const Event&) override { return true; }
    void drawUI() override { g_calls.push_back("drawUI"); }
};

// The area takes its memory from the engine's allocator, so engine must stay declared before area:
// it is then built first and destroyed last.
struct Phases : ::testing::Test {
    Phases() : engine(0, nullptr), area(&engine.generalAllocator()) {
        g_calls.clear();
        engine.addSystem<Recorder<1>>();
        second = engine.addSystem<Recorder<2>>();
        engine.initialize();
        engine.pushState<Drawing>();
        engine.fixedUpdate(0.016f);  // no area yet: states still change
        g_calls.clear();
    }
    // The area member is destroyed before the engine, so the engine lets go of it here.
    ~Phases() override { engine.setArea(nullptr); }
    Engine engine;
    Area area;
    // Owned by the engine; shutdown destroys the system, and this pointer must not be used after
    // it.
    Recorder<2>* second;
};

}  // namespace

TEST_F(Phases, InitialisationLogsEverySystem) {
    test::LogCapture capture;
    Engine other(0, nullptr);
    other.addSystem<Recorder<1>>();
    other.addSystem<Recorder<2>>();
    ASSERT_TRUE(other.initialize());
    EXPECT_TRUE(capture.contains("ECS System(s) Initialization [2]:"));
    EXPECT_TRUE(capture.contains("[1/2] First Initialization:"));
    EXPECT_TRUE(capture.contains("[2/2] Second Initialization:"));
    EXPECT_TRUE(capture.contains("Pushing the Base Engine Game State:"));
    EXPECT_NE(other.getSystem<Recorder<2>>(), nullptr);
}

TEST_F(Phases, NothingRunsWithoutAnArea) {
    engine.fixedUpdate(0.016f);
    EXPECT_TRUE(g_calls.empty());
    engine.eventQueue().append(Event(EVENT_KEY_PRESS));
    engine.drainEvents();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Phases, PlayingPausedAndEditorModes) {
    engine.setArea(&area);
    // Setting an area sends event 22 to the systems at once, without waiting for a step.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First event 22", "Second event 22"}));
    g_calls.clear();
    engine.setTimeScale(0.5f);
    engine.fixedUpdate(0.016f);
    // Each phase goes through both systems before the next one starts. The update gets the scaled
    // time: 0.016 * 0.5 = 0.008.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First begin", "Second begin", "First event 0", "Second event 0",
                                                 "First update 0.008000", "Second update 0.008000", "drawUI",
                                                 "First end", "Second end"}));

    g_calls.clear();
    engine.setPendingMode(MODE_PAUSED);
    engine.fixedUpdate(0.016f);
    // A pause keeps every phase and only turns the update's time into zero.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First begin", "Second begin", "First event 0", "Second event 0",
                                                 "First update 0.000000", "Second update 0.000000", "drawUI",
                                                 "First end", "Second end"}));

    g_calls.clear();
    engine.setPendingMode(MODE_EDITOR);
    engine.fixedUpdate(0.016f);
    // Editor mode drops begin, update and end; events and the state's drawing go on, with the
    // editor update between them.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First event 0", "Second event 0", "First editor", "Second editor",
                                                 "drawUI"}));
}

TEST_F(Phases, DisabledSystemGetsEventsButNoPhases) {
    engine.setArea(&area);
    second->enabled = false;
    g_calls.clear();
    engine.fixedUpdate(0.016f);
    // Searches for a part of each entry, so an update is caught whatever time it carries.
    for (const std::string& call : g_calls) {
        EXPECT_EQ(call.find("Second begin"), std::string::npos);
        EXPECT_EQ(call.find("Second update"), std::string::npos);
        EXPECT_EQ(call.find("Second end"), std::string::npos);
    }
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "Second event 0"), g_calls.end());
    g_calls.clear();
    engine.shutdown();
    // A disabled system is still shut down, and both systems are deinitialized before the first is
    // destroyed.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"First deinit", "Second deinit", "First destroy", "Second destroy"}));
}

// Only a change to another, non-null area sends the event.
TEST_F(Phases, SetAreaTwiceOrNullDispatchesNothing) {
    engine.setArea(&area);
    g_calls.clear();
    engine.setArea(&area);
    EXPECT_TRUE(g_calls.empty());
    engine.setArea(nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(engine.getArea(), nullptr);
}

TEST_F(Phases, GlobalsAndMissingSystems) {
    engine.globalFloat("PlayerSpawnX") = 3.5f;
    EXPECT_FLOAT_EQ(engine.globalFloat("PlayerSpawnX"), 3.5f);
    engine.findGlobal("PlayerSpawnX")->value = std::string("text");
    // A global that holds another type reads as zero; the text is not converted.
    EXPECT_FLOAT_EQ(engine.globalFloat("PlayerSpawnX"), 0.0f);
    EXPECT_TRUE(engine.removeGlobal("PlayerSpawnX"));
    EXPECT_FALSE(engine.removeGlobal("PlayerSpawnX"));

    struct Missing : System {
        const char* getName() const override { return "Missing"; }
    };
    test::AssertCapture asserts;
    EXPECT_EQ(engine.getSystem<Missing>(), nullptr);
    // Stops the test here if nothing was captured, since the next line indexes the first entry.
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "The requested system T was not added to the Engine.");
}

TEST_F(Phases, QueuedEntitiesAreFreedAtTheNextStep) {
    engine.setArea(&area);
    Entity* e = area.createEntity("E");
    e->deleteSelf();
    // Deleting only queues the entity, so it stays listed until the step frees it.
    EXPECT_EQ(area.activeEntities.head(), e);
    engine.fixedUpdate(0.016f);
    EXPECT_EQ(area.activeEntities.head(), nullptr);
}

// The area counts the steps in which the game ran on it; editor mode, and a
// pause the editor holds like editor mode, leave it as its file made it. A
// load starts the count again; a new name for the area does not.
TEST_F(Phases, TheAreaCountsTheStepsThatRanTheGameOnIt) {
    test::TempWorkingDirectory dir;
    test::writeTextFile("level.area.json", R"({"entities": [{"name": "E"}]})");
    ASSERT_TRUE(area.load("level.area.json"));
    engine.setArea(&area);
    struct Case {
        const char* what;
        EngineMode mode;
        bool pausedLikeEditor;
        std::uint64_t counted;
    };
    // The cases share one area, so the count carries over and each case checks only its own
    // increase.
    const Case cases[] = {
        {"editor mode", MODE_EDITOR, false, 0},
        {"paused like editor mode", MODE_PAUSED, true, 0},
        {"playing", MODE_PLAYING, false, 3},
        {"paused", MODE_PAUSED, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = area.playedSteps();
        engine.setPendingMode(c.mode);
        engine.setPausedLikeEditor(c.pausedLikeEditor);
        for (int i = 0; i < 3; ++i) engine.fixedUpdate(0.016f);
        EXPECT_EQ(area.playedSteps() - before, c.counted);
    }
    engine.setPausedLikeEditor(false);
    area.setPath("elsewhere.area.json");
    // 0 + 0 + 3 + 3 steps from the cases above; the new path changes neither the count nor the
    // path loaded from.
    EXPECT_EQ(area.playedSteps(), 6u);
    EXPECT_EQ(area.loadedPath(), "level.area.json");

    area.setUnsavedEdits(true);
    ASSERT_TRUE(area.load("level.area.json"));
    EXPECT_EQ(area.playedSteps(), 0u);
    EXPECT_FALSE(area.unsavedEdits());
    EXPECT_EQ(area.path(), "level.area.json");

    // A file that does not read changes none of it.
    area.setUnsavedEdits(true);
    engine.setPendingMode(MODE_PLAYING);
    // One played step makes the count 1, so a failed load that reset it to 0 would show.
    engine.fixedUpdate(0.016f);
    EXPECT_FALSE(area.load("missing.area.json"));
    EXPECT_EQ(area.playedSteps(), 1u);
    EXPECT_TRUE(area.unsavedEdits());
    EXPECT_EQ(area.loadedPath(), "level.area.json");
}

// The hooks a program hands the engine: when start-up runs its registrations,
// how the editor opens, and what the engine does when a hook is missing.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_module.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/input/oska_input.h"
#include "engine/scripting/oska_behavior_system.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// What the hooks saw; function pointers carry no state of their own.
struct Seen {
    // Names in the order the calls came, from the registration hook and from the editor state's
    // enter and exit.
    std::vector<std::string> calls;
    std::size_t systemsAtRegistration = 0;
    bool startUpLoggedBeforeRegistration = false;
    std::vector<std::int32_t> stackSizesAtStepStart;
    int editorsMade = 0;
    // Set by a test to have makeEditor return null.
    bool editorMakesNothing = false;
    int readouts = 0;
    int stopRequests = 0;
    // The answer holdOrLetStop gives: true keeps the engine running.
    bool holdStop = false;
};
Seen g_seen;
// Points at the fixture's log while a test runs and is null otherwise, so a hook can look at what
// has been logged up to its call.
test::LogCapture* g_log = nullptr;

class ProgramBehaviour final : public Behavior {
public:
    explicit ProgramBehaviour(Entity* owner) : Behavior(owner) {}
    const char* getName() const override { return "Program Behaviour"; }
};

// Does nothing but note its enter and exit, which shows when a queued push or pop is really
// applied.
class NullState : public GameState {
public:
    void enter(Engine&) override { g_seen.calls.push_back("editor.enter"); }
    void start(Engine&) override {}
    void stop(Engine&) override {}
    void exit(Engine&) override { g_seen.calls.push_back("editor.exit"); }
    bool onEvent(const Event&) override { return true; }
};

// The system count and the log are looked at here, inside the hook, because once the game is built
// start-up has gone past this point and they would no longer tell the order.
void recordRegistration(Engine& engine) {
    g_seen.calls.push_back("register");
    g_seen.systemsAtRegistration = engine.systems().size();
    g_seen.startUpLoggedBeforeRegistration = g_log && g_log->contains("Starting up oska engine version");
    // A program registers its behaviours into the system the engine just added.
    engine.getSystem<BehaviorSystem>()->registerFactory<ProgramBehaviour>("Program Behaviour");
    // The last two arguments stand the other way round in findBinding: this one is looked up as
    // (0, 81, 3).
    Input::bindButton(0, 3, 81);
}

// The call is counted before the null case, so an attempt that makes no editor counts too.
GameState* makeEditor(Engine& engine) {
    ++g_seen.editorsMade;
    if (g_seen.editorMakesNothing) return nullptr;
    return engine.generalAllocator().create<NullState>();
}

void recordStepStart(Engine& engine) { g_seen.stackSizesAtStepStart.push_back(engine.stackSize()); }

bool holdOrLetStop(Engine&) {
    ++g_seen.stopRequests;
    return g_seen.holdStop;
}

// Only counts how often it is asked; the two vectors are left as they came.
bool countReadout(glm::vec2&, glm::vec2&) {
    ++g_seen.readouts;
    return false;
}

// The hooks for leaving and stopping are not set here; the tests about them add their own to the
// returned module.
GameModule recordingModule() {
    GameModule module;
    module.registerContent = recordRegistration;
    module.createEditorState = makeEditor;
    module.beginStep = recordStepStart;
    module.cursorReadout = countReadout;
    return module;
}

struct GameModuleTest : ::testing::Test {
    // Runs before the test body builds its game. That order matters, since building the game
    // already calls the registration hook, which writes g_seen and reads g_log.
    GameModuleTest() {
        g_seen = Seen{};
        g_log = &log;
    }
    // g_log points at a member about to go, so it is cleared first. Input is used through static
    // calls, and the reset keeps one test's bindings from the next, which may expect none.
    ~GameModuleTest() override {
        g_log = nullptr;
        Input::reset();
    }
    // One step handles the key, but the state change it queues lands at the following step, so
    // callers step again before they look at the stack.
    void pressGrave(test::HeadlessGame& game) {
        game.pressKey(96);
        game.step();
    }
    test::LogCapture log;
};

}  // namespace

TEST_F(GameModuleTest, RegistrationsRunOnceAfterTheSystemsAndBeforeInitialisation) {
    test::HeadlessGame game(recordingModule());
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"register"});
    // Fifteen systems were there when the hook ran, yet the start-up line was not logged. With the
    // last system's initialisation line in the log by now, this places the hook between the two.
    EXPECT_EQ(g_seen.systemsAtRegistration, 15u);
    EXPECT_FALSE(g_seen.startUpLoggedBeforeRegistration);
    EXPECT_TRUE(log.contains("[15/15] HDRControlSys Initialization:"));

    BehaviorSystem* behaviors = game.engine().getSystem<BehaviorSystem>();
    EXPECT_TRUE(behaviors->hasFactory("Program Behaviour"));
    EXPECT_TRUE(behaviors->hasFactory("Lua Behavior"));
    // The program's own factory and the engine's "Lua Behavior".
    EXPECT_EQ(behaviors->factories().countEntries(), 2u);
    EXPECT_NE(Input::findBinding(0, 81, 3), nullptr);
}

TEST_F(GameModuleTest, WithoutAModuleTheEngineRunsAloneAndHasNoEditor) {
    test::HeadlessGame game(GameModule{});
    EXPECT_EQ(game.engine().systems().size(), 15u);
    BehaviorSystem* behaviors = game.engine().getSystem<BehaviorSystem>();
    EXPECT_EQ(behaviors->factories().countEntries(), 1u);  // only the engine's own "Lua Behavior"
    EXPECT_EQ(Input::findBinding(0, 87, 1), nullptr);      // no key bindings either
    game.createArea();
    game.step();
    // Taken after a step, so that the states queued by initialisation are already counted.
    const std::int32_t states = game.engine().stackSize();
    pressGrave(game);
    game.step();
    EXPECT_FALSE(game.engine().isEditorOpen());
    EXPECT_EQ(game.engine().stackSize(), states);
    EXPECT_EQ(game.engine().getMode(), MODE_PLAYING);
}

TEST_F(GameModuleTest, TheEditorComesFromTheModuleAndGoesBackOnTheSecondToggle) {
    test::HeadlessGame game(recordingModule());
    game.step();
    const std::int32_t states = game.engine().stackSize();
    pressGrave(game);
    // The hook runs and the editor counts as open in the step that handles the key, before its
    // state is on the stack.
    EXPECT_EQ(g_seen.editorsMade, 1);
    EXPECT_TRUE(game.engine().isEditorOpen());
    game.step();  // the queued push applies at the next step
    EXPECT_EQ(game.engine().stackSize(), states + 1);
    EXPECT_EQ(game.engine().numStates(), states);  // the editor is not counted
    pressGrave(game);
    game.step();
    EXPECT_FALSE(game.engine().isEditorOpen());
    EXPECT_EQ(game.engine().stackSize(), states);
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"register", "editor.enter", "editor.exit"}));
    // Still one: closing the editor does not call the hook again.
    EXPECT_EQ(g_seen.editorsMade, 1);
}

TEST_F(GameModuleTest, AnEditorHookThatMakesNothingLeavesTheEditorClosed) {
    test::HeadlessGame game(recordingModule());
    // Set after the fixture's constructor, which resets g_seen, and before the toggle that reads
    // it.
    g_seen.editorMakesNothing = true;
    game.step();
    const std::int32_t states = game.engine().stackSize();
    game.engine().toggleEditor();
    EXPECT_EQ(g_seen.editorsMade, 1);
    EXPECT_FALSE(game.engine().isEditorOpen());
    // A step in which a queued push would land; the unchanged stack size shows that none was
    // queued.
    game.step();
    EXPECT_EQ(game.engine().stackSize(), states);
}

TEST_F(GameModuleTest, EveryFixedStepStartsWithTheHookBeforeStateChangesApply) {
    test::HeadlessGame game(recordingModule());
    // The base engine state was queued by initialisation: the first step's
    // hook runs before it lands on the stack.
    game.step(3);
    // Step one sees 0 states, then the queued base state lands, so steps two and three see 1.
    EXPECT_EQ(g_seen.stackSizesAtStepStart, (std::vector<std::int32_t>{0, 1, 1}));
}

TEST_F(GameModuleTest, TheTextRendererAsksForTheCursorReadoutOncePerStepWithAnArea) {
    test::HeadlessGame game(recordingModule());
    game.step(2);
    EXPECT_EQ(g_seen.readouts, 0);  // no area: the systems do not update
    game.createArea();
    game.step(3);
    EXPECT_EQ(g_seen.readouts, 3);
}

// A game state's request to leave the area shown runs at once unless the
// program holds it, and then runs only when the program says so; the
// program says whether a held request still waits.
TEST_F(GameModuleTest, ALeaveRequestIsTheModulesToHold) {
    // Static because the hooks are plain function pointers: a lambda without captures can name a
    // static but not a local.
    static oska::LeaveRequest held;
    struct Case {
        const char* what;
        bool (*hook)(Engine&, oska::LeaveRequest&);
        bool ranNow;
    };
    const Case cases[] = {
        {"no hook", nullptr, true},
        {"a hook that lets it go", [](Engine&, oska::LeaveRequest&) { return false; }, true},
        {"a hook that holds it", [](Engine&, oska::LeaveRequest& r) {
             // Moving the request out leaves its callback waiting in held until the program runs
             // it.
             held = std::move(r);
             return true;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameModule module = recordingModule();
        module.holdLeave = c.hook;
        // A request waits for as long as held.leave has a callback in it; in the first two cases
        // nothing was moved there, so the answer is false.
        module.requestWaits = [](const Engine&) { return static_cast<bool>(held.leave); };
        test::HeadlessGame game(module);
        int left = 0;
        oska::LeaveRequest request;
        request.doing = "Restarting the level";
        request.leave = [&left] { ++left; };
        EXPECT_EQ(game.engine().requestLeave(std::move(request)), c.ranNow);
        EXPECT_EQ(left, c.ranNow ? 1 : 0);
        EXPECT_EQ(game.engine().requestWaits(), !c.ranNow);
        if (c.ranNow) continue;
        EXPECT_STREQ(held.doing, "Restarting the level");
        // The exchange empties held.leave before the callback runs, so requestWaits turns false
        // and nothing stays behind in the static.
        std::exchange(held.leave, nullptr)();
        EXPECT_EQ(left, 1);
        EXPECT_FALSE(game.engine().requestWaits());
    }
}

// Shift+Escape and a quit confirmed in a menu are requests the program may
// hold to ask first; a signal's stop is never held.
TEST_F(GameModuleTest, AStopRequestIsTheModulesToHoldAndAStopIsNot) {
    struct Case {
        const char* what;
        bool hook;
        bool hold;
        bool running;
    };
    const Case cases[] = {
        {"no hook", false, false, false},
        {"a hook that lets it stop", true, false, false},
        {"a hook that holds it", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is built once per test, not per case, so the count must start again here or
        // it would add up over the cases.
        g_seen.stopRequests = 0;
        g_seen.holdStop = c.hold;
        GameModule module = recordingModule();
        if (c.hook) module.holdStop = holdOrLetStop;
        test::HeadlessGame game(module);
        game.step();
        game.pressKey(256, MOD_SHIFT);
        game.step();
        EXPECT_EQ(game.engine().isRunning(), c.running);
        EXPECT_EQ(g_seen.stopRequests, c.hook ? 1 : 0);
        // Asks the hook a second time, even when the first request has already stopped the engine,
        // hence the final count of 2 in both cases with a hook.
        game.engine().requestStop();
        EXPECT_EQ(game.engine().isRunning(), c.running);
        // Goes past the hook: the engine stops in the held case as well, and the count does not
        // rise.
        game.engine().stop();
        EXPECT_FALSE(game.engine().isRunning());
        EXPECT_EQ(g_seen.stopRequests, c.hook ? 2 : 0);
    }
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/oska_engine.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

std::vector<std::string> g_calls;

class Recording : public GameState {
public:
    explicit Recording(std::string name, bool pass = true) : m_name(std::move(name)), m_pass(pass) {}
    ~Recording() override { g_calls.push_back(m_name + ".destroy"); }
    void enter(Engine&) override { g_calls.push_back(m_name + ".enter"); }
    void start(Engine&) override { g_calls.push_back(m_name + ".start"); }
    void stop(Engine&) override { g_calls.push_back(m_name + ".stop"); }
    void exit(Engine&) override { g_calls.push_back(m_name + ".exit"); }
    bool onEvent(const Event& e) override {
        g_calls.push_back(m_name + ".event" + std::to_string(e.type));
        if (popSelf) getEngine()->popState(index);
        return m_pass;
    }
    bool popSelf = false;

private:
    std::string m_name;
    bool m_pass;
};

// Stands in for a program's editor: asks for editor mode while it is open and
// puts the mode of before back when it closes.
class StandInEditor : public GameState {
public:
    void enter(Engine& engine) override {
        m_saved = engine.getMode();
        engine.setPendingMode(MODE_EDITOR);
    }
    void exit(Engine& engine) override { engine.setPendingMode(m_saved); }
    void start(Engine&) override {}
    void stop(Engine&) override {}
    bool onEvent(const Event&) override { return true; }

private:
    EngineMode m_saved = MODE_PLAYING;
};

GameState* createStandInEditor(Engine& engine) { return engine.generalAllocator().create<StandInEditor>(); }

struct GameStates : ::testing::Test {
    GameStates() : engine(0, nullptr) {
        engine.initialize();
        engine.applyStateChanges();  // the base engine state
        g_calls.clear();
    }
    void step() { engine.fixedUpdate(0.016f); }
    void send(std::uint8_t type) {
        engine.eventQueue().append(Event(type));
        engine.drainEvents();
    }
    Engine engine;
};

}  // namespace

TEST_F(GameStates, BaseStateIsAtTheBottomAndEndsTheWalk) {
    ASSERT_EQ(engine.stackSize(), 1);
    engine.pushStateAt<Recording>(0, "below");
    engine.pushState<Recording>("top");
    step();
    EXPECT_EQ(engine.stackSize(), 3);
    EXPECT_EQ(engine.getState(0)->index, 0);
    EXPECT_EQ(engine.getState(-1)->index, 2);
    g_calls.clear();
    send(EVENT_WINDOW_CLOSE);
    // "top" passes the event on; the base state ends the walk before "below".
    EXPECT_EQ(g_calls, (std::vector<std::string>{"top.event16"}));
}

TEST_F(GameStates, PushThenPopInOneStep) {
    engine.pushState<Recording>("A");
    engine.pushState<Recording>("B");
    step();
    g_calls.clear();
    engine.pushState<Recording>("C");
    engine.popState(-1);  // resolved when applied: C is the top by then
    step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"C.enter", "C.start", "C.stop", "C.exit", "C.destroy"}));
    g_calls.clear();
    engine.popState(-1);
    engine.pushState<Recording>("D");
    step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B.stop", "B.exit", "B.destroy", "D.enter", "D.start"}));
}

TEST_F(GameStates, TwoPopsRemoveTopFirstAndExtraPopsAreRefused) {
    engine.pushState<Recording>("A");
    engine.pushState<Recording>("B");
    step();
    g_calls.clear();
    engine.popState(-1);
    engine.popState(-1);
    step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B.stop", "B.exit", "B.destroy", "A.stop", "A.exit", "A.destroy"}));
    EXPECT_EQ(engine.stackSize(), 1);

    test::AssertCapture asserts;
    engine.popState(-1);
    engine.popState(-1);  // both queued against the base state
    step();
    EXPECT_EQ(engine.stackSize(), 0);
    EXPECT_EQ(asserts.entries().size(), 1u);  // the second pop names no state
    engine.popState(-1);
    ASSERT_EQ(asserts.entries().size(), 2u);
    EXPECT_EQ(asserts.entries()[1].message, "Engine::popState called with no gamestate in the stack.");
}

// A pop of the state itself finds it where it stands when the queue
// applies; one that has left the stack by then (popped by index before, or
// named twice) is not looked for again, and nothing else is popped.
TEST_F(GameStates, APopOfTheStateItselfFindsItOrDoesNothing) {
    auto* a = engine.pushState<Recording>("A");
    auto* b = engine.pushState<Recording>("B");
    engine.pushState<Recording>("C");
    step();
    g_calls.clear();
    test::AssertCapture asserts;
    engine.popState(static_cast<GameState*>(b));
    engine.popState(-1);  // C
    engine.popState(static_cast<GameState*>(b));
    step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B.stop", "B.exit", "B.destroy", "C.stop", "C.exit", "C.destroy"}));
    EXPECT_EQ(engine.stackSize(), 2);
    EXPECT_EQ(engine.getState(1), a);
    EXPECT_EQ(a->index, 1);
    EXPECT_TRUE(asserts.entries().empty());
}

TEST_F(GameStates, SelfPoppingStateKeepsReceivingTheFramesEvents) {
    auto* a = engine.pushState<Recording>("A");
    step();
    a->popSelf = true;
    g_calls.clear();
    // Two keys: one key's press and release would be delivered a step apart.
    Event press(EVENT_KEY_PRESS);
    press.key = KeyEvent{0, 65};
    Event release(EVENT_KEY_RELEASE);
    release.key = KeyEvent{0, 66};
    engine.eventQueue().append(press);
    engine.eventQueue().append(release);
    engine.drainEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.event7", "A.event9"}));
    EXPECT_EQ(engine.stackSize(), 2);
    a->popSelf = false;
    g_calls.clear();
    test::AssertCapture asserts;
    step();  // the first queued pop removes A; the second names no state any more
    EXPECT_EQ(engine.stackSize(), 1);
    EXPECT_EQ(asserts.entries().size(), 1u);
}

TEST_F(GameStates, StateReturningFalseHidesTheEventBelow) {
    engine.pushState<Recording>("low");
    engine.pushState<Recording>("high", false);
    step();
    g_calls.clear();
    send(EVENT_FOCUS);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"high.event18"}));
}

TEST_F(GameStates, RestartCallsStopThenStartAtOnce) {
    engine.pushState<Recording>("A");
    step();
    g_calls.clear();
    engine.restartState(-1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.stop", "A.start"}));
}

TEST_F(GameStates, EditorToggleAndModes) {
    GameModule module;
    module.createEditorState = createStandInEditor;
    engine.setGameModule(module);
    Event grave(EVENT_KEY_PRESS);
    grave.key = KeyEvent{0, 96};
    engine.eventQueue().append(grave);
    engine.drainEvents();
    EXPECT_TRUE(engine.isEditorOpen());  // flips at once
    EXPECT_EQ(engine.stackSize(), 1);
    step();  // editor state pushed; its enter asks for editor mode
    EXPECT_EQ(engine.stackSize(), 2);
    EXPECT_EQ(engine.numStates(), 1);
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
    step();
    EXPECT_EQ(engine.getMode(), MODE_EDITOR);
    engine.toggleEditor();
    EXPECT_FALSE(engine.isEditorOpen());
    step();
    step();
    EXPECT_EQ(engine.getMode(), MODE_PLAYING);
    EXPECT_EQ(engine.stackSize(), 1);
}

// A menu that paused the engine gives back the mode it found: at once while
// the mode is still its own, otherwise, with the editor open over it, as the
// mode the editor returns to.
TEST_F(GameStates, AModeGivenBackGoesToTheEditorWhenItHoldsTheEngine) {
    static int afterEditor = -1;
    GameModule module;
    module.createEditorState = createStandInEditor;
    module.modeAfterEditor = [](Engine&, std::int32_t mode) { afterEditor = mode; };
    engine.setGameModule(module);
    struct Case {
        const char* what;
        bool editorOpen;
        EngineMode pending;
        EngineMode expectedPending;
        int expectedAfterEditor;
    };
    const Case cases[] = {
        {"editor closed, still paused", false, MODE_PAUSED, MODE_PLAYING, -1},
        {"editor closed, another mode since", false, MODE_EDITOR, MODE_PLAYING, -1},
        {"editor open, still paused (a trial run's menu)", true, MODE_PAUSED, MODE_PLAYING, -1},
        {"editor open in its own mode", true, MODE_EDITOR, MODE_EDITOR, MODE_PLAYING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        afterEditor = -1;
        if (engine.isEditorOpen() != c.editorOpen) engine.toggleEditor();
        step();
        engine.setPendingMode(c.pending);
        engine.giveBackMode(MODE_PAUSED, MODE_PLAYING);
        EXPECT_EQ(engine.getPendingMode(), c.expectedPending);
        EXPECT_EQ(afterEditor, c.expectedAfterEditor);
    }
}

TEST_F(GameStates, ShutdownStopsEveryStateBottomFirst) {
    engine.pushState<Recording>("A");
    step();
    engine.pushState<Recording>("never");
    g_calls.clear();
    engine.shutdown();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.stop", "A.exit", "A.destroy", "never.destroy"}));
}

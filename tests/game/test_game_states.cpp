// The game's states driven headless through the UI with injected keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/ecs/oska_entity.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_combat_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_unsaved.h"
#include "game/ks_game_states.h"
#include "tests/game/oska_editor_test_fixture.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

class StatesTest : public ::testing::Test {
protected:
    StatesTest() {
        game::resetGameSettings();
        ui::resetHover();
    }
    ~StatesTest() override {
        game::resetGameSettings();
        game::setSwapIntervalFunction(nullptr);
    }

    Engine& engine() { return game.engine(); }

    template <typename T>
    T* stateAt(int index) {
        return dynamic_cast<T*>(engine().getState(index));
    }
    GameState* top() { return engine().getState(engine().stackSize() - 1); }
    // Back to the engine's base state alone, the editor closed, for the next
    // case of a table.
    void startOver() {
        if (engine().isEditorOpen()) {
            engine().toggleEditor();
            game.step();
        }
        for (int i = engine().stackSize() - 1; i >= 1; --i) engine().popState(i);
        game.step();
        ui::resetHover();
    }

    void tap(int key) { game.tapKey(key); }
    // Focuses the n-th focusable item from the first (focus starts empty:
    // the first press focuses the first item) and activates it; the button
    // reports the click one step later and its stack change applies at the
    // step after that.
    void choose(int n) {
        ui::resetHover();
        for (int i = 0; i <= n; ++i) tap(GLFW_KEY_S);
        tap(GLFW_KEY_ENTER);
        game.step(2);
    }
    // Focuses the first item, follows the keys and activates what has focus.
    void activate(std::initializer_list<int> keys) {
        ui::resetHover();
        tap(GLFW_KEY_S);
        for (int key : keys) tap(key);
        tap(GLFW_KEY_ENTER);
        game.step(2);
    }
    // Steps until no texture is left to decode (decoding runs on workers, as
    // slowly as the machine lets them), then two more steps.
    void settle() {
        EXPECT_TRUE(test::waitUntil([&] { return engine().assets().getPendingTextureCount() == 0; },
                                    [&] { game.step(); }))
            << "textures still decoding";
        game.step(2);
    }
    // Pushes the window-close state and a first state and lets them start.
    template <typename T, typename... Args>
    T* begin(Args&&... args) {
        engine().pushState<game::WindowCloseState>();
        T* state = engine().pushState<T>(std::forward<Args>(args)...);
        game.step();
        return state;
    }

    test::HeadlessGame game;
};

}  // namespace

// ---- curves ---------------------------------------------------------------------------------

TEST(EasedCurve, SegmentsHoldOverwriteAndRepeat) {
    auto value = std::make_shared<float>(-1.0f);
    game::EasedCurve curve(value);
    curve.add(0.0f, 0.0f, EaseType::LINEAR, 5.0f, 5.0f).add(1.0f, 2.0f, EaseType::LINEAR, 0.0f, 10.0f);
    struct Row {
        float time, expected;
    };
    const Row rows[] = {{0.0f, 5.0f}, {0.5f, 5.0f}, {1.0f, 0.0f}, {2.0f, 5.0f}, {3.0f, 10.0f}, {7.0f, 10.0f}};
    for (const Row& r : rows) {
        curve.evaluate(r.time);
        EXPECT_FLOAT_EQ(*value, r.expected) << "at " << r.time;
    }
    // Between two steps a segment ends: the value stays where it was last computed.
    curve.evaluate(2.9f);
    const float last = *value;
    curve.evaluate(3.1f);
    EXPECT_FLOAT_EQ(*value, last);

    // Later segments win; a period repeats the curve.
    game::EasedCurve pulse(value);
    pulse.add(0.0f, 1.0f, EaseType::LINEAR, 1.0f, 2.0f).add(1.0f, 1.0f, EaseType::LINEAR, 2.0f, 1.0f);
    pulse.period = 2.0f;
    pulse.evaluate(1.0f);
    EXPECT_FLOAT_EQ(*value, 2.0f);
    pulse.evaluate(4.5f);
    EXPECT_FLOAT_EQ(*value, 1.5f);
}

TEST(EasedCurve, StaggeredSlidesStartOneAfterAnother) {
    game::SharedFloat slots[3];
    game::CurveList list;
    game::addStaggeredSlideCurves(EaseType::LINEAR, 0.5f, 1.0f, -4.0f, 0.0f, slots, 3, list);
    for (auto& s : slots) EXPECT_FLOAT_EQ(*s, -4.0f);
    list.advance(1.0f);
    EXPECT_FLOAT_EQ(*slots[0], 0.0f);
    EXPECT_FLOAT_EQ(*slots[1], -2.0f);
    EXPECT_FLOAT_EQ(*slots[2], -4.0f);
}

// ---- splash and title ---------------------------------------------------------------------------

TEST_F(StatesTest, SplashRunsItsPhasesThenGivesWayToTheTitle) {
    game::SplashState* splash = begin<game::SplashState>();
    ASSERT_EQ(top(), splash);
    EXPECT_FALSE(splash->logoGone());
    game.step(190);  // a little over 3 s: the logo goes, the second phase runs
    EXPECT_TRUE(splash->logoGone());
    EXPECT_LT(splash->secondPhaseTime(), 3.0f);
    EXPECT_NEAR(splash->fade(), 0.0f, 0.01f);
    // Other keys do not skip.
    tap(GLFW_KEY_K);
    ASSERT_EQ(top(), splash);
    game.step(320);
    ASSERT_NE(stateAt<game::TitleState>(2), nullptr);
    EXPECT_EQ(engine().stackSize(), 3);
}

TEST_F(StatesTest, SplashIsSkippedBySpaceEscapeEnterOrAClickButFrozenOutsidePlay) {
    const int keys[] = {GLFW_KEY_SPACE, GLFW_KEY_ESCAPE, GLFW_KEY_ENTER};
    for (int key : keys) {
        test::HeadlessGame local;
        local.engine().pushState<game::SplashState>();
        local.step();
        local.pressKey(key);
        local.step(2);
        EXPECT_NE(dynamic_cast<game::TitleState*>(local.engine().getState(1)), nullptr) << key;
    }
    {
        test::HeadlessGame local;
        local.engine().pushState<game::SplashState>();
        local.step();
        Event click(EVENT_MOUSE_PRESS);
        click.mouse = MouseEvent{0, 10, 10, 0, 1};
        local.send(click);
        local.step(2);
        EXPECT_NE(dynamic_cast<game::TitleState*>(local.engine().getState(1)), nullptr);
    }
    // Outside play (the editor open) the splash neither counts down nor skips.
    // (The step that applies the mode may still count one frame down.)
    game::SplashState* splash = begin<game::SplashState>();
    engine().setPendingMode(MODE_EDITOR);
    game.step();
    ASSERT_EQ(engine().getMode(), MODE_EDITOR);
    const float left = splash->totalTime();
    EXPECT_GT(left, 7.9f);
    game.pressKey(GLFW_KEY_SPACE);
    game.step(600);
    EXPECT_EQ(top(), splash);
    EXPECT_FLOAT_EQ(splash->totalTime(), left);
}

TEST_F(StatesTest, TitleErasesTheCheckpointAndStartGameReplacesItWithLoading) {
    engine().globalFloat("PlayerSpawnX") = 3.0f;
    engine().globalFloat("PlayerSpawnY") = 4.0f;
    game::TitleState* title = begin<game::TitleState>();
    EXPECT_EQ(engine().findGlobal("PlayerSpawnX"), nullptr);
    EXPECT_EQ(engine().findGlobal("PlayerSpawnY"), nullptr);
    EXPECT_FLOAT_EQ(*game::TitleState::buttonX(0), -4.0f);  // off screen before 0.6 s
    game.step(100);
    EXPECT_NEAR(*game::TitleState::buttonX(3), 0.4f, 0.01f);
    ASSERT_EQ(top(), title);

    choose(0);  // START GAME
    auto* loading = stateAt<game::LoadingState>(2);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->areaPath(), game::kMainLevelPath);
    EXPECT_EQ(engine().stackSize(), 3);
}

TEST_F(StatesTest, TitleOptionsAndCreditsStackAboveAndPopBack) {
    game::TitleState* title = begin<game::TitleState>();
    choose(1);  // OPTIONS
    ASSERT_NE(stateAt<game::OptionsState>(3), nullptr);
    choose(4);  // BACK (after the four tabs)
    EXPECT_EQ(top(), title);

    choose(2);  // CREDITS
    auto* credits = stateAt<game::CreditsState>(3);
    ASSERT_NE(credits, nullptr);
    // The credits scroll and stop near -58.2.
    game.step(4000);
    EXPECT_NEAR(credits->scroll(), -58.15f, 0.06f);
    const float stopped = credits->scroll();
    game.step(10);
    EXPECT_FLOAT_EQ(credits->scroll(), stopped);
    choose(0);  // the full-screen button
    EXPECT_EQ(top(), title);
}

// One Escape (button 7 of the keyboard pads) does one thing: it closes the
// screen above the title without also asking to quit; on the bare title it
// asks to quit.
TEST_F(StatesTest, EscapeClosesTheScreenAboveTheTitleAndNothingElse) {
    game::TitleState* title = begin<game::TitleState>();
    game.step(100);
    struct Row {
        int button;
        const char* screen;
    };
    for (const Row& r : {Row{2, "credits"}, Row{1, "options"}}) {
        SCOPED_TRACE(r.screen);
        choose(r.button);
        ASSERT_EQ(engine().stackSize(), 4);
        ASSERT_NE(top(), title);
        game.step(30);
        tap(GLFW_KEY_ESCAPE);
        game.step(2);
        EXPECT_EQ(top(), title);
        EXPECT_EQ(engine().stackSize(), 3);
        EXPECT_TRUE(game::quitDialogAllowed());
    }
    tap(GLFW_KEY_ESCAPE);
    game.step();
    EXPECT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    EXPECT_EQ(engine().stackSize(), 4);
}

// ---- quit -------------------------------------------------------------------------------------

TEST_F(StatesTest, QuitPushesTheDialogAndYesStopsTheEngine) {
    begin<game::TitleState>();
    choose(3);  // QUIT
    auto* dialog = stateAt<game::ConfirmQuitState>(3);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->index, engine().numStates() - 1);
    EXPECT_EQ(engine().getPendingMode(), MODE_PAUSED);
    EXPECT_FALSE(game::quitDialogAllowed());
    choose(0);  // Yes
    EXPECT_FALSE(engine().isRunning());
}

// Yes is a request to quit: over a level that holds edits made in the editor
// and not saved, the editor opens and asks first; the program ends only on
// its answer.
TEST_F(StatesTest, QuitYesOverUnsavedEditsLetsTheEditorAskFirst) {
    begin<game::TitleState>();
    ASSERT_NE(engine().getArea(), nullptr);
    engine().getArea()->setUnsavedEdits(true);
    static int asked = 0;
    static editor::AnswerFn pending;
    asked = 0;
    editor::editorServices().caution = [](const char*, const char*, const char*, editor::AnswerFn answer) {
        ++asked;
        pending = std::move(answer);
    };
    choose(3);  // QUIT
    ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    choose(0);  // Yes
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(engine().isRunning());
    EXPECT_TRUE(engine().isEditorOpen());
    std::exchange(pending, nullptr)(true);
    EXPECT_FALSE(engine().isRunning());
    engine().toggleEditor();
    game.step(2);
    editor::resetEditorServices();
}

TEST_F(StatesTest, NoPopsTheDialogRestoresTheModeAndAllowsAnotherDialog) {
    game::TitleState* title = begin<game::TitleState>();
    // Two close requests in one frame open one dialog.
    game.send(Event(EVENT_WINDOW_CLOSE));
    game.send(Event(EVENT_WINDOW_CLOSE));
    game.step();
    ASSERT_EQ(engine().stackSize(), 4);
    ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    game.send(Event(EVENT_WINDOW_CLOSE));
    game.step();
    EXPECT_EQ(engine().stackSize(), 4);

    choose(1);  // No
    EXPECT_EQ(top(), title);
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_EQ(engine().getPendingMode(), MODE_PLAYING);
    EXPECT_TRUE(engine().isRunning());
    EXPECT_TRUE(game::quitDialogAllowed());

    // Button 7 (bound to Escape for the keyboard pads) also declines.
    game.send(Event(EVENT_WINDOW_CLOSE));
    game.step();
    ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    tap(GLFW_KEY_ESCAPE);
    game.step();
    EXPECT_EQ(top(), title);
}

// One quit question at a time: once the editor holds the quit to ask about
// unsaved edits, the game's own "ARE YOU SURE YOU WANT TO QUIT?" is gone
// (not left under the editor with Yes focused), whichever way the editor's
// question is answered, and Shift+Escape on the title (Escape is also the
// keyboard pads' button 7) raises the editor's question alone.
TEST_F(StatesTest, OneQuitQuestionAtATime) {
    auto gameQuestions = [this] {
        int n = 0;
        for (int i = 0; i < engine().stackSize(); ++i) n += stateAt<game::ConfirmQuitState>(i) != nullptr;
        return n;
    };
    auto shiftEscape = [this] {
        game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        game.step();
        game.releaseKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        game.step(3);
    };
    struct Case {
        const char* what;
        std::function<void()> ask;
        bool quit;
    };
    const Case cases[] = {
        {"QUIT, then Yes; Cancel", [this] { choose(3); choose(0); }, false},
        {"Shift+Escape on the title; Cancel", shiftEscape, false},
        {"QUIT, then Shift+Escape over its question; Cancel", [&] { choose(3); shiftEscape(); }, false},
        // Last: the program ends.
        {"QUIT, then Yes; Quit Without Saving", [this] { choose(3); choose(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        test::ScriptedCautions cautions;
        begin<game::TitleState>();
        ASSERT_NE(engine().getArea(), nullptr);
        engine().getArea()->setUnsavedEdits(true);
        c.ask();
        EXPECT_EQ(test::ScriptedCautions::asked, 1);
        EXPECT_EQ(test::ScriptedCautions::title, "Unsaved Edits");
        EXPECT_TRUE(engine().isEditorOpen());
        game.step(2);
        EXPECT_EQ(gameQuestions(), 0) << "the game's question gave way to the editor's";
        ASSERT_TRUE(test::ScriptedCautions::unanswered);
        std::exchange(test::ScriptedCautions::unanswered, nullptr)(c.quit);
        game.step(2);
        EXPECT_EQ(engine().isRunning(), !c.quit);
        EXPECT_EQ(gameQuestions(), 0);
        if (c.quit) continue;
        EXPECT_TRUE(game::quitDialogAllowed());
        EXPECT_EQ(engine().getMode(), MODE_EDITOR) << "the editor, opened to ask, holds the title";
        engine().toggleEditor();
        game.step(2);
        EXPECT_EQ(engine().getMode(), MODE_PLAYING);
    }
}

// A question about quitting that was never answered goes with the editor: a
// request to quit after the editor closed asks again, and so does one on the
// next engine of the process after an engine shut down with it open.
TEST_F(StatesTest, AQuitQuestionLeftUnansweredGoesWithTheEditor) {
    test::ScriptedCautions cautions;
    begin<game::TitleState>();
    engine().getArea()->setUnsavedEdits(true);
    engine().requestStop();
    game.step(2);
    ASSERT_EQ(test::ScriptedCautions::asked, 1);
    ASSERT_TRUE(engine().isEditorOpen());
    test::ScriptedCautions::unanswered = nullptr;  // dropped unanswered
    engine().toggleEditor();
    game.step(2);
    engine().requestStop();
    EXPECT_EQ(test::ScriptedCautions::asked, 2);
    EXPECT_TRUE(engine().isRunning());
    game.step(2);
}

TEST(QuitQuestionAcrossEngines, AnEngineShutDownWhileItsQuestionWaitedLeavesNoneWaiting) {
    test::ScriptedCautions cautions;
    for (int engines = 1; engines <= 2; ++engines) {
        SCOPED_TRACE(engines);
        test::HeadlessGame game;
        Area& area = game.createArea();
        area.setUnsavedEdits(true);
        game.engine().requestStop();
        game.step(2);
        EXPECT_EQ(test::ScriptedCautions::asked, engines);
        EXPECT_TRUE(game.engine().isEditorOpen());
        EXPECT_TRUE(game.engine().isRunning());
        test::ScriptedCautions::unanswered = nullptr;
    }
}

// ---- leaving a level with edits not saved ---------------------------------------------------------------

namespace {
// An entity the level's file does not have: gone once the level is read
// again or replaced.
constexpr const char* kUnsavedMarker = "Unsaved Marker";
}  // namespace

// Every way out of a level or screen through the game's own menus, while
// the area shown holds edits the editor has not saved, asks first in the
// editor's "Unsaved Edits" box, naming the file; the editor opens to ask.
// Cancel keeps the area as it is, with its edits, and leaves no question of
// the game's behind; the answer that drops the edits goes on out (and the
// editor, opened only to ask, closes again). Without unsaved edits nothing
// is asked.
TEST_F(StatesTest, EveryWayOutOfALevelAsksFirstWhileItHoldsUnsavedEdits) {
    auto levelUnderThePause = [this] {
        auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
        settle();
        engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
        game.step(40);
        return main->area();
    };
    struct Way {
        const char* what;
        std::function<Area*()> open;
        std::function<void()> take;
        const char* label;
    };
    const Way ways[] = {
        {"the pause menu's RESTART LEVEL, then Yes", levelUnderThePause, [this] { choose(1); choose(0); },
         "Restart Without Saving"},
        {"the pause menu's EXIT TO MAIN MENU, then Yes", levelUnderThePause, [this] { choose(5); choose(0); },
         "Leave Without Saving"},
        {"the options' TELEPORT TO WIN", [&] {
             Area* area = levelUnderThePause();
             area->createEntity("Player One");
             area->createEntity("Player Two");
             return area;
         }, [this] {
             // After Cancel the options are still open.
             if (!dynamic_cast<game::OptionsState*>(top())) choose(2);  // OPTIONS
             activate({GLFW_KEY_D, GLFW_KEY_S, GLFW_KEY_S});  // TELEPORT TO WIN
         }, "Leave Without Saving"},
        {"the death screen's RESTART", [this] {
             begin<game::DeathState>(std::string("assets/areas/test/RenderTest.area.json"));
             return engine().getArea();
         }, [this] { choose(0); }, "Restart Without Saving"},
        {"the death screen's MAIN MENU, then Yes", [this] {
             begin<game::DeathState>(std::string("assets/areas/test/RenderTest.area.json"));
             return engine().getArea();
         }, [this] { choose(1); choose(0); }, "Leave Without Saving"},
        {"the win screen's PLAY AGAIN", [this] {
             begin<game::WinState>();
             return engine().getArea();
         }, [this] { choose(0); }, "Restart Without Saving"},
        {"the win screen's MAIN MENU", [this] {
             begin<game::WinState>();
             return engine().getArea();
         }, [this] { choose(1); }, "Leave Without Saving"},
        {"the title's START GAME", [this] {
             begin<game::TitleState>();
             return engine().getArea();
         }, [this] { choose(0); }, "Leave Without Saving"},
    };
    auto confirmations = [this] {
        int n = 0;
        for (int i = 0; i < engine().stackSize(); ++i)
            n += dynamic_cast<game::ConfirmDialogState*>(engine().getState(i)) != nullptr;
        return n;
    };
    auto markerShown = [this] { return engine().getArea() && engine().getArea()->findEntity(kUnsavedMarker); };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(edited ? "with an unsaved edit" : "without one");
            startOver();
            test::ScriptedCautions cautions;
            Area* area = way.open();
            ASSERT_NE(area, nullptr);
            area->createEntity(kUnsavedMarker);
            area->setUnsavedEdits(edited);
            const std::string file = "[" + area->path() + "]";
            way.take();
            game.step(2);
            if (!edited) {
                EXPECT_EQ(test::ScriptedCautions::asked, 0);
                EXPECT_FALSE(markerShown()) << "the way out was taken at once";
                continue;
            }
            ASSERT_EQ(test::ScriptedCautions::asked, 1);
            EXPECT_EQ(test::ScriptedCautions::title, "Unsaved Edits");
            EXPECT_EQ(test::ScriptedCautions::label, way.label);
            EXPECT_NE(test::ScriptedCautions::text.find(file), std::string::npos) << test::ScriptedCautions::text;
            EXPECT_TRUE(engine().isEditorOpen()) << "the editor opened to ask";
            EXPECT_TRUE(markerShown()) << "nothing is left before the answer";
            EXPECT_EQ(confirmations(), 0) << "the game's own question went";

            // Cancel (Enter, Escape): the area stays as it is, edits and all.
            std::exchange(test::ScriptedCautions::unanswered, nullptr)(false);
            game.step(3);
            EXPECT_EQ(engine().getArea(), area);
            EXPECT_TRUE(markerShown());
            EXPECT_TRUE(area->unsavedEdits());
            EXPECT_EQ(confirmations(), 0);
            EXPECT_TRUE(engine().isEditorOpen()) << "the edits can be saved now";

            // Closed again, the editor is asked again on the next try; the
            // answer that drops the edits goes on out.
            engine().toggleEditor();
            game.step(2);
            way.take();
            game.step(2);
            ASSERT_EQ(test::ScriptedCautions::asked, 2);
            ASSERT_TRUE(test::ScriptedCautions::unanswered);
            std::exchange(test::ScriptedCautions::unanswered, nullptr)(true);
            game.step(3);
            EXPECT_FALSE(markerShown()) << "the way out was taken";
            EXPECT_FALSE(engine().isEditorOpen()) << "opened only to ask, the editor closed again";
            EXPECT_EQ(confirmations(), 0);
        }
    }
}

// ---- loading, main game and pause ------------------------------------------------------------------

TEST_F(StatesTest, LoadingPutsTheLevelBelowItselfThenLeavesAndPlayBegins) {
    auto* loading = begin<game::LoadingState>(std::string("assets/areas/_engine/DeathScreen.area.json"));
    ASSERT_EQ(engine().stackSize(), 3);
    const std::string first = loading->label();
    game.step();
    EXPECT_NE(first, loading->label());
    game.step(3);
    EXPECT_EQ(std::string(loading->label()).rfind("LOADING", 0), 0u);
    EXPECT_FALSE(loading->mainGameRequested());

    // The 0.6 s wipe runs, then the level is pushed below the loading screen;
    // the loading screen leaves once every texture has been decoded, which
    // may be within the same steps (the decoding runs on the job system), so
    // it is looked at only while it is still on top.
    int steps = 4;
    while (!stateAt<game::MainGameState>(2) && steps < 400) {
        ASSERT_EQ(top(), loading) << "after " << steps << " steps";
        if (steps < 36) {
            EXPECT_FALSE(loading->mainGameRequested()) << "after " << steps << " steps";
        }
        game.step();
        ++steps;
    }
    ASSERT_NE(stateAt<game::MainGameState>(2), nullptr);
    EXPECT_GE(steps, 37);  // not before the wipe has run
    if (top() != loading) {
        EXPECT_EQ(engine().assets().getPendingTextureCount(), 0u);
    }
    EXPECT_EQ(game::MainGameState::currentIndex(), 2);
    settle();
    // Nothing pending: the loading screen is gone and play has begun.
    auto* main = stateAt<game::MainGameState>(2);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_TRUE(main->levelStarted());
    EXPECT_EQ(engine().getMode(), MODE_PLAYING);
}

TEST_F(StatesTest, PauseOpensOnlyWhilePlayingAndResumeReturnsToPlay) {
    auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    ASSERT_EQ(engine().getMode(), MODE_PLAYING);

    // Losing focus while playing pauses.
    Event focus(EVENT_FOCUS);
    focus.window = WindowStateEvent{false, false};
    game.send(focus);
    game.step();
    auto* pause = stateAt<game::PauseState>(3);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->controller(), 0);
    EXPECT_EQ(engine().getPendingMode(), MODE_PAUSED);
    game.step();
    EXPECT_EQ(engine().getMode(), MODE_PAUSED);

    // While paused, focus loss and button 7 open no second pause.
    game.send(focus);
    game.step();
    EXPECT_EQ(engine().stackSize(), 4);

    game.step(40);
    choose(0);  // RESUME GAME
    EXPECT_EQ(top(), main);
    EXPECT_EQ(engine().getPendingMode(), MODE_PLAYING);

    // Button 7 of controller 0 (Escape on the keyboard pad) pauses too and,
    // after the fade, closes the pause again.
    game.step();
    tap(GLFW_KEY_ESCAPE);
    ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    game.step(5);
    tap(GLFW_KEY_ESCAPE);
    game.step(20);
    EXPECT_EQ(top(), main);
    game.step();
    EXPECT_EQ(engine().getMode(), MODE_PLAYING);
}

// The pause menu's focus starts afresh: a button still focused from the
// screen before (the title's START GAME, whose Down neighbour is named
// OPTIONS, as a button of the pause is) does not steer the first key, so
// Down then Enter resume the game.
TEST_F(StatesTest, ThePauseMenusFocusStartsAfresh) {
    begin<game::TitleState>();
    game.step(100);
    tap(GLFW_KEY_S);  // START GAME
    ASSERT_NE(ui::context().focusedId, 0u);
    engine().popState(2);
    auto* main = engine().pushState<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
    game.step(40);
    tap(GLFW_KEY_ENTER);
    game.step(20);
    EXPECT_EQ(top(), main) << "the first button, RESUME GAME, closed the pause";
}

// Every menu a player opens has its first button focused, however it was
// reached: the first Enter, with no key before it, chooses that button. (The
// options' first button is the shown tab: one S there shows AUDIO.) A menu
// shown again as a screen above it closes has the button it was opened from
// focused instead.
TEST_F(StatesTest, EveryMenuOpensWithItsFirstButtonFocused) {
    auto level = [this] {
        auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
        settle();
        return main;
    };
    auto pause = [this, level] {
        level();
        tap(GLFW_KEY_ESCAPE);  // button 7 of the keyboard pads
        game.step(5);
        ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    };
    auto waitForDeathScreen = [this] {
        ASSERT_TRUE(test::waitUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }, [&] { game.step(); }));
        game.step(5);
    };
    auto loadingShown = [this] { return stateAt<game::LoadingState>(2) != nullptr; };
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<void()> enter;  // the first Enter, or S and Enter
        std::function<bool()> chosen;
    };
    const Case cases[] = {
        {"the title: START GAME", [this] { begin<game::TitleState>(); game.step(5); }, {}, loadingShown},
        {"the title again after its options: OPTIONS, the button it came from", [this] {
             begin<game::TitleState>();
             choose(1);  // OPTIONS
             tap(GLFW_KEY_ESCAPE);
             game.step(3);
             ASSERT_NE(stateAt<game::TitleState>(2), nullptr);
         }, {}, [this] { return stateAt<game::OptionsState>(3) != nullptr; }},
        {"the options over the title: the GENERAL tab", [this] {
             begin<game::TitleState>();
             choose(1);  // OPTIONS
         }, [this] {
             tap(GLFW_KEY_S);
             tap(GLFW_KEY_ENTER);
             game.step(2);
         }, [this] {
             auto* options = stateAt<game::OptionsState>(3);
             return options && options->tab == game::OptionsState::AUDIO;
         }},
        {"the pause menu opened by Escape: RESUME GAME", pause, {},
         [this] { return engine().stackSize() == 3 && stateAt<game::MainGameState>(2); }},
        {"the pause menu opened as the window loses the focus: RESUME GAME", [this, level] {
             level();
             Event focus(EVENT_FOCUS);
             focus.window.focused = 0;
             game.send(focus);
             game.step(5);
             ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
         }, {}, [this] { return engine().stackSize() == 3 && stateAt<game::MainGameState>(2); }},
        {"the restart question over the pause: Yes", [this, pause] {
             pause();
             choose(1);  // RESTART LEVEL
             ASSERT_NE(stateAt<game::ConfirmRestartState>(4), nullptr);
         }, {}, [this] { return engine().stackSize() == 3 && stateAt<game::MainGameState>(2); }},
        {"the death screen after the players died: RESTART", [this, level, waitForDeathScreen] {
             auto* main = level();
             main->area()->findEntity("Player One")->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
             waitForDeathScreen();
         }, {}, loadingShown},
        {"the death screen through TELEPORT TO LOSE: RESTART", [this, pause, waitForDeathScreen] {
             pause();
             choose(2);  // OPTIONS
             activate({GLFW_KEY_D, GLFW_KEY_S});  // TELEPORT TO LOSE
             waitForDeathScreen();
         }, {}, loadingShown},
        {"the win screen: PLAY AGAIN", [this] { begin<game::WinState>(); game.step(5); }, {}, loadingShown},
        {"the quit question: Yes (last: the program ends)", [this] {
             begin<game::TitleState>();
             game.step(5);
             tap(GLFW_KEY_ESCAPE);
             game.step(2);
             ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
         }, {}, [this] { return !engine().isRunning(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        c.open();
        if (c.enter) {
            c.enter();
        } else {
            tap(GLFW_KEY_ENTER);
            game.step(2);
        }
        EXPECT_TRUE(c.chosen());
    }
}

// A screen or question opened from a menu gives the focus back to the button
// it was opened from when it closes, so the next Enter opens it again; from
// the title and from the pause menu, closed by Escape or answered No.
TEST_F(StatesTest, ClosingAScreenPutsTheFocusBackOnTheButtonItCameFrom) {
    auto title = [this] {
        begin<game::TitleState>();
        game.step(100);
    };
    auto pause = [this] {
        begin<game::MainGameState>(std::string(game::kMainLevelPath));
        settle();
        tap(GLFW_KEY_ESCAPE);
        game.step(40);
        ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    };
    auto escape = [this] {
        tap(GLFW_KEY_ESCAPE);
        game.step(3);
    };
    auto no = [this] {
        tap(GLFW_KEY_S);
        tap(GLFW_KEY_ENTER);
        game.step(3);
    };
    const auto id = [](const char* caption) { return ui::combineIds(0, ui::hashName(caption)); };
    struct Case {
        const char* what;
        std::function<void()> open;  // the menu
        int button;                  // the button chosen on it
        const char* caption;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"the title's OPTIONS, Escape", title, 1, "OPTIONS", escape},
        {"the title's CREDITS, Escape", title, 2, "CREDITS", escape},
        {"the pause's RESTART LEVEL, No", pause, 1, "RESTART LEVEL", no},
        {"the pause's OPTIONS, Escape", pause, 2, "OPTIONS", escape},
        {"the pause's CONTROLS, Escape", pause, 4, "CONTROLS", escape},
        {"the pause's EXIT TO MAIN MENU, No", pause, 5, "EXIT TO MAIN MENU", no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        c.open();
        const int menuDepth = engine().stackSize();
        choose(c.button);
        game.step(5);
        ASSERT_EQ(engine().stackSize(), menuDepth + 1) << "the screen opened";
        c.close();
        ASSERT_EQ(engine().stackSize(), menuDepth) << "the screen closed";
        game.step(3);
        EXPECT_EQ(ui::context().focusedId, id(c.caption)) << "the focus is not on " << c.caption;
        // The next Enter opens the same screen again.
        tap(GLFW_KEY_ENTER);
        game.step(3);
        EXPECT_EQ(engine().stackSize(), menuDepth + 1);
    }
}

// The level opened with the editor open, as "editor-on-startup -l" opens it:
// the mode stays the designer's, and the level starts when the designer plays
// it in the editor or closes the editor.
class LevelUnderTheEditor : public StatesTest {
protected:
    // The level's state, then the editor on top, as the program queues them.
    game::MainGameState* openUnderTheEditor() {
        engine().pushState<game::WindowCloseState>();
        auto* main = engine().pushState<game::MainGameState>(std::string(game::kMainLevelPath));
        engine().toggleEditor();
        game.step();
        settle();
        game.step();
        EXPECT_TRUE(engine().isEditorOpen());
        EXPECT_EQ(engine().getMode(), MODE_EDITOR);
        EXPECT_FALSE(main->levelStarted());
        return main;
    }
    void TearDown() override {
        if (engine().isEditorOpen()) {
            engine().toggleEditor();
            game.step(2);
        }
    }
};

TEST_F(LevelUnderTheEditor, StartsWhenTheDesignerPlaysIt) {
    game::MainGameState* main = openUnderTheEditor();
    engine().setPendingMode(MODE_PLAYING);
    game.step(3);
    EXPECT_TRUE(main->levelStarted());
    EXPECT_EQ(engine().getMode(), MODE_PLAYING);
}

TEST_F(LevelUnderTheEditor, StartsWhenTheEditorCloses) {
    game::MainGameState* main = openUnderTheEditor();
    engine().toggleEditor();
    game.step(3);
    EXPECT_TRUE(main->levelStarted());
    EXPECT_EQ(engine().getMode(), MODE_PLAYING);
}

// A pause menu opened during a trial run (the level played with the editor
// open) goes when the run stops: editor mode (Ctrl+1) shows the level as it
// was before the run, with no menu of the run drawn over it, and the mode
// stays the designer's. A pause menu the editor was opened over stays.
TEST_F(LevelUnderTheEditor, APauseMenuOpenedInATrialRunGoesWhenTheRunStops) {
    game::MainGameState* main = openUnderTheEditor();
    engine().setPendingMode(MODE_PLAYING);
    game.step(3);
    ASSERT_TRUE(main->levelStarted());
    tap(GLFW_KEY_ESCAPE);  // button 7 of the keyboard pads
    ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    game.step(40);
    engine().setPendingMode(MODE_EDITOR);  // Ctrl+1
    game.step(3);
    EXPECT_EQ(engine().numStates(), 3) << "the pause menu went";
    EXPECT_EQ(engine().getMode(), MODE_EDITOR);
    game.step(3);
    EXPECT_EQ(engine().getMode(), MODE_EDITOR);

    // Opened with the editor closed, the pause stays under the editor.
    engine().toggleEditor();
    game.step(3);
    ASSERT_EQ(engine().getMode(), MODE_PLAYING);
    tap(GLFW_KEY_ESCAPE);
    ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    engine().toggleEditor();
    game.step(3);
    EXPECT_NE(stateAt<game::PauseState>(3), nullptr);
}

// The picture's look (the HDR settings the Game View shows the level through)
// is part of what a trial run leaves as it found it: back in editor mode the
// level looks as it did before the run, whatever the run reached.
TEST_F(LevelUnderTheEditor, ATrialRunLeavesTheLookAsItFoundIt) {
    auto* hdr = engine().getSystem<HDRControlSystem>();
    ASSERT_NE(hdr, nullptr);
    auto toTheWinGate = [this] {
        Area* area = engine().getArea();
        Entity* gate = area ? area->findEntity("Win Gate") : nullptr;
        ASSERT_NE(gate, nullptr);
        for (const char* name : {"Player One", "Player Two"}) {
            Entity* player = area->findEntity(name);
            ASSERT_NE(player, nullptr);
            player->transform().setPosition(gate->transform().worldPosition());
        }
    };
    struct Case {
        const char* what;
        std::function<void()> reach;
    };
    const Case cases[] = {
        {"stopped while the level plays", [this] { game.step(60); }},
        {"stopped as the players touch the Win Gate", [&] {
             toTheWinGate();
             ASSERT_TRUE(test::waitUntil([&] { return hdr->transitionTo == WHITE; }, [&] { game.step(); }));
             game.step(30);
         }},
        {"stopped on the win screen", [&] {
             toTheWinGate();
             ASSERT_TRUE(test::waitUntil([&] { return stateAt<game::WinState>(2) != nullptr; }, [&] { game.step(); }));
             game.step(10);
         }},
        {"stopped on the death screen", [this] {
             Entity* one = engine().getArea()->findEntity("Player One");
             ASSERT_NE(one, nullptr);
             one->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
             ASSERT_TRUE(test::waitUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }, [&] { game.step(); }));
             game.step(10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        // As "editor-on-startup -l" opens it: through the loading screen,
        // whose look (the menus', warped) the level keeps until it plays.
        engine().pushState<game::WindowCloseState>();
        engine().pushState<game::LoadingState>(std::string(game::kMainLevelPath));
        engine().toggleEditor();
        ASSERT_TRUE(test::waitUntil(
            [&] { return stateAt<game::MainGameState>(2) && !stateAt<game::LoadingState>(3) &&
                         engine().assets().getPendingTextureCount() == 0; },
            [&] { game.step(); }));
        game.step(3);
        ASSERT_EQ(engine().getMode(), MODE_EDITOR);
        const HDRConfiguration before = hdr->live();
        ASSERT_GT(before.screenWarpScale, 0.0f);
        engine().setPendingMode(MODE_PLAYING);
        game.step(3);
        c.reach();
        engine().setPendingMode(MODE_EDITOR);  // Ctrl+1
        game.step(3);
        ASSERT_EQ(engine().getMode(), MODE_EDITOR);
        const HDRConfiguration& after = hdr->live();
        EXPECT_EQ(after.postBloomMethod, before.postBloomMethod);
        EXPECT_EQ(after.displayMethod, before.displayMethod);
        EXPECT_FLOAT_EQ(after.screenWarpScale, before.screenWarpScale);
        EXPECT_FLOAT_EQ(after.screenEdgeSharpness, before.screenEdgeSharpness);
        EXPECT_FLOAT_EQ(after.consoleIntensity, before.consoleIntensity);
        EXPECT_FLOAT_EQ(after.exposure, before.exposure);
        EXPECT_FLOAT_EQ(after.ambient, before.ambient);
        EXPECT_FLOAT_EQ(after.manualMin, before.manualMin);
        EXPECT_FLOAT_EQ(after.manualMax, before.manualMax);
        EXPECT_FLOAT_EQ(after.bloomMin, before.bloomMin);
        EXPECT_FLOAT_EQ(after.bloomScale, before.bloomScale);
        EXPECT_EQ(after.colorMod, before.colorMod);
        game.step(30);
        EXPECT_FLOAT_EQ(hdr->live().manualMax, before.manualMax) << "the look stays while the level is edited";
    }
}

// A trial run is on while its level is what the game shows: once the run has
// left the level for the win screen or the death screen, nothing of it is
// kept there (the Game View's frame and notice go with it), and the level
// played again from the death screen is the run's again.
TEST_F(LevelUnderTheEditor, ATrialRunIsOnOnlyWhileItsLevelIsShown) {
    const auto toTheWinGate = [this] {
        Area* area = engine().getArea();
        Entity* gate = area->findEntity("Win Gate");
        ASSERT_NE(gate, nullptr);
        for (const char* name : {"Player One", "Player Two"})
            area->findEntity(name)->transform().setPosition(gate->transform().worldPosition());
        ASSERT_TRUE(test::waitUntil([&] { return stateAt<game::WinState>(2) != nullptr; }, [&] { game.step(); }));
    };
    const auto toTheDeathScreen = [this] {
        engine().getArea()->findEntity("Player One")->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
        ASSERT_TRUE(test::waitUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }, [&] { game.step(); }));
    };
    const struct {
        const char* what;
        std::function<void()> leave;
    } cases[] = {{"the win screen", toTheWinGate}, {"the death screen", toTheDeathScreen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        openUnderTheEditor();
        engine().setPendingMode(MODE_PLAYING);
        game.step(3);
        ASSERT_TRUE(editor::trialRunOn(engine()));
        c.leave();
        game.step(3);
        EXPECT_EQ(engine().getMode(), MODE_PLAYING);
        EXPECT_FALSE(editor::trialRunOn(engine())) << "the level was left";
    }
    // From the death screen, RESTART plays the level again: the run's level.
    choose(0);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* main = stateAt<game::MainGameState>(2);
            return main && main->levelStarted() && !stateAt<game::LoadingState>(3);
        },
        [&] { game.step(); }));
    game.step(3);
    EXPECT_TRUE(editor::trialRunOn(engine()));
}

// Cancel on a question asked before the level's unsaved edits go changes
// nothing: the editor, opened to ask, is in editor mode, as it is whenever it
// opens; open already, it keeps its mode and its trial run (or none). The key
// that asked (Shift+Escape is also the keyboard pads' button 7) opens or
// closes no pause menu, an edit made after the answer counts as unsaved
// outside a trial run, and the editor closed again gives the game back the
// mode it had. A death in a trial run, declined, is not asked about again
// while the run plays on.
TEST_F(LevelUnderTheEditor, CancelOnAQuestionStartsNothingAndKeepsTheMode) {
    enum class Editor { Closed, Editing, TrialRun };
    const auto shiftEscape = [this] {
        game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        game.step();
        game.releaseKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
        game.step();
    };
    const auto pauseMenu = [this] {
        tap(GLFW_KEY_ESCAPE);  // button 7 of the keyboard pads
        game.step(40);
        ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    };
    const auto die = [this] {
        Entity* one = engine().getArea()->findEntity("Player One");
        ASSERT_NE(one, nullptr);
        one->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
    };
    struct Case {
        const char* what;
        Editor editor;
        std::function<void()> ask;
        EngineMode modeAfter;  // the mode right after Cancel
        bool pauseAfter;       // a pause menu is open after Cancel
        bool asksAgainInPlay = false;
    };
    const Case cases[] = {
        {"editor closed, level playing: Shift+Escape", Editor::Closed, shiftEscape, MODE_EDITOR, false},
        {"editor closed, level playing: the window's close, then Yes", Editor::Closed,
         [this] {
             game.send(Event(EVENT_WINDOW_CLOSE));
             game.step(2);
             choose(0);
         },
         MODE_EDITOR, false},
        {"editor closed, pause menu open: Shift+Escape", Editor::Closed,
         [&] {
             pauseMenu();
             shiftEscape();
         },
         MODE_EDITOR, true},
        {"editor closed: QUIT GAME, then Yes", Editor::Closed,
         [&] {
             pauseMenu();
             choose(6);
             choose(0);
         },
         MODE_EDITOR, true},
        {"editor closed: RESTART LEVEL, then Yes", Editor::Closed,
         [&] {
             pauseMenu();
             choose(1);
             choose(0);
         },
         MODE_EDITOR, true},
        {"editor closed: EXIT TO MAIN MENU, then Yes", Editor::Closed,
         [&] {
             pauseMenu();
             choose(5);
             choose(0);
         },
         MODE_EDITOR, true},
        {"editor closed: the players die", Editor::Closed, die, MODE_EDITOR, false, true},
        {"editor in editor mode: Shift+Escape", Editor::Editing, shiftEscape, MODE_EDITOR, false},
        {"trial run: Shift+Escape", Editor::TrialRun, shiftEscape, MODE_PLAYING, false},
        {"trial run: RESTART LEVEL, then Yes", Editor::TrialRun,
         [&] {
             pauseMenu();
             choose(1);
             choose(0);
         },
         MODE_PAUSED, true},
        {"trial run: the players die", Editor::TrialRun, die, MODE_PLAYING, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        game::MainGameState* main = openUnderTheEditor();
        Area* area = engine().getArea();
        ASSERT_NE(area, nullptr);
        // An edit in the editor, as a delete would make.
        area->createEntity(kUnsavedMarker);
        editor::noteLevelEdit();
        ASSERT_TRUE(area->unsavedEdits());
        if (c.editor == Editor::Closed) {
            engine().toggleEditor();
            game.step(3);
            ASSERT_TRUE(main->levelStarted());
            ASSERT_EQ(engine().getMode(), MODE_PLAYING);
        } else if (c.editor == Editor::TrialRun) {
            engine().setPendingMode(MODE_PLAYING);
            game.step(3);
            ASSERT_TRUE(editor::trialRunOn(engine()));
        }
        test::ScriptedCautions cautions;
        c.ask();
        ASSERT_TRUE(test::waitUntil([] { return test::ScriptedCautions::asked > 0; }, [&] { game.step(); }))
            << "nothing was asked";
        ASSERT_TRUE(test::ScriptedCautions::unanswered);
        std::exchange(test::ScriptedCautions::unanswered, nullptr)(false);
        game.step(10);

        EXPECT_EQ(test::ScriptedCautions::asked, 1) << "asked again";
        EXPECT_TRUE(engine().isEditorOpen());
        EXPECT_EQ(engine().getMode(), c.modeAfter);
        EXPECT_EQ(editor::trialRunOn(engine()), c.editor == Editor::TrialRun) << "a trial run started or stopped";
        EXPECT_EQ(stateAt<game::PauseState>(3) != nullptr, c.pauseAfter);
        EXPECT_EQ(engine().getArea(), area);
        EXPECT_NE(area->findEntity(kUnsavedMarker), nullptr);
        EXPECT_TRUE(area->unsavedEdits());
        if (c.editor != Editor::TrialRun) {
            area->setUnsavedEdits(false);
            editor::noteLevelEdit();
            EXPECT_TRUE(area->unsavedEdits()) << "an edit after the answer counts";
        }
        if (c.editor == Editor::Closed) {
            engine().toggleEditor();
            game.step(2);
            EXPECT_EQ(engine().getMode(), c.pauseAfter ? MODE_PAUSED : MODE_PLAYING)
                << "the game has the mode it had before the question";
        } else if (c.asksAgainInPlay) {
            engine().setPendingMode(MODE_PAUSED);  // Ctrl+2
            game.step(2);
            engine().setPendingMode(MODE_PLAYING);  // Ctrl+3
        }
        if (c.asksAgainInPlay) {
            // The players are still dead: as play goes on after a change of
            // mode, the death's way out asks again.
            game.step(3);
            EXPECT_EQ(test::ScriptedCautions::asked, 2);
            if (test::ScriptedCautions::unanswered) std::exchange(test::ScriptedCautions::unanswered, nullptr)(false);
        }
        area->setUnsavedEdits(false);
    }
}

// An engine shut down with the editor open over its level frees that level's
// area: the editor keeps no pointer to it for the next engine, whose first
// steps with the editor asked for report the edited area's load errors.
TEST(EditorAcrossEngines, KeepsNoAreaOfAnEngineThatShutDown) {
    {
        test::HeadlessGame game;
        game.engine().pushState<game::MainGameState>(std::string(game::kMainLevelPath));
        game.engine().toggleEditor();
        game.step(3);
        ASSERT_TRUE(game.engine().isEditorOpen());
        ASSERT_NE(editor::getEditor().editedArea, nullptr);
    }
    EXPECT_EQ(editor::getEditor().editedArea, nullptr);
}

// While the editor holds the level in editor mode, Escape is the editor's
// (it closes the editor's dialogs): the game opens no pause menu over the
// level and the mode stays as it is.
TEST_F(StatesTest, NoPauseOpensWhileTheLevelIsHeldInEditorMode) {
    begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    engine().setPendingMode(MODE_EDITOR);
    game.step();
    const auto stack = engine().stackSize();
    tap(GLFW_KEY_ESCAPE);
    game.step(2);
    EXPECT_EQ(engine().stackSize(), stack);
    EXPECT_EQ(stateAt<game::PauseState>(3), nullptr);
    EXPECT_EQ(engine().getMode(), MODE_EDITOR);
}

TEST_F(StatesTest, PauseMenuRoutesToDialogsAndScreens) {
    struct Row {
        int button;
        bool (*isExpected)(GameState*);
    };
    const Row rows[] = {
        {1, [](GameState* s) { return dynamic_cast<game::ConfirmRestartState*>(s) != nullptr; }},
        {2, [](GameState* s) { return dynamic_cast<game::OptionsState*>(s) != nullptr; }},
        {3, [](GameState* s) { return dynamic_cast<game::CreditsState*>(s) != nullptr; }},
        {4, [](GameState* s) { return dynamic_cast<game::ControlsState*>(s) != nullptr; }},
        {5, [](GameState* s) { return dynamic_cast<game::ConfirmMainMenuState*>(s) != nullptr; }},
        {6, [](GameState* s) { return dynamic_cast<game::ConfirmQuitState*>(s) != nullptr; }},
    };
    begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
    game.step(40);
    auto* pause = stateAt<game::PauseState>(3);
    ASSERT_NE(pause, nullptr);
    for (const Row& r : rows) {
        choose(r.button);
        ASSERT_EQ(engine().stackSize(), 5) << r.button;
        EXPECT_TRUE(r.isExpected(top())) << r.button;
        // Escape declines, closes or goes back, and does nothing more: the
        // pause below stays open.
        tap(GLFW_KEY_ESCAPE);
        game.step(20);
        EXPECT_EQ(top(), pause) << r.button;
        EXPECT_EQ(engine().stackSize(), 4) << r.button;
    }
}

TEST_F(StatesTest, MainMenuConfirmationOverThePauseReplacesTheLevelWithTheTitle) {
    begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
    game.step(40);
    auto* pause = stateAt<game::PauseState>(3);
    ASSERT_NE(pause, nullptr);
    pause->setResumeMusicOnStop(true);  // as when the level music was playing
    choose(5);  // EXIT TO MAIN MENU
    ASSERT_NE(stateAt<game::ConfirmMainMenuState>(4), nullptr);
    // Declining keeps the level music's resume flag: RESUME GAME brings it back.
    choose(1);
    ASSERT_EQ(stateAt<game::PauseState>(3), pause);
    EXPECT_TRUE(pause->resumeMusicOnStop());
    EXPECT_EQ(engine().stackSize(), 4);
    choose(5);
    choose(0);  // Yes
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_NE(stateAt<game::TitleState>(2), nullptr);
    EXPECT_EQ(game::MainGameState::currentIndex(), -1);
}

TEST_F(StatesTest, RestartConfirmationRestartsTheLevelInPlaceAndClosesThePause) {
    auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    engine().globalFloat("PlayerSpawnX") = 7.0f;
    engine().globalFloat("PlayerSpawnY") = 2.0f;
    Entity* one = main->area()->createEntity("Player One");
    main->beginDeathFade();
    engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
    game.step(40);
    choose(1);
    choose(0);  // Yes
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_EQ(top(), main);
    // The restart cleared the fade (the level is not left covered).
    EXPECT_FALSE(main->deathFadeRunning());
    (void)one;
    settle();
    EXPECT_EQ(engine().getMode(), MODE_PLAYING);
}

// A pause on its way out (Escape pressed) takes no more choices: Enter on a
// focused button as it fades opens nothing over the level, and play goes on.
// (A screen pushed there would stand straight over the level, with the game
// playing under it, and the restart question would take the state below the
// level for the level.)
TEST_F(StatesTest, AClosingPauseTakesNoChoice) {
    auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    for (int button = 0; button < 7; ++button) {
        SCOPED_TRACE(button);
        engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
        game.step(40);
        ui::resetHover();
        for (int i = 0; i <= button; ++i) tap(GLFW_KEY_S);
        tap(GLFW_KEY_ESCAPE);
        tap(GLFW_KEY_ENTER);
        game.step(30);
        EXPECT_EQ(top(), main);
        EXPECT_EQ(engine().stackSize(), 3);
        EXPECT_EQ(engine().getMode(), MODE_PLAYING);
        for (int i = engine().stackSize() - 1; i > 2; --i) engine().popState(i);
        game.step(2);
    }
}

// The restart question finds the level below it whatever stands between:
// opened straight over the level, Yes restarts the level and closes the
// question, and nothing under the level is touched.
TEST_F(StatesTest, TheRestartQuestionRestartsTheLevelBelowItWithNoPauseBetween) {
    auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
    settle();
    auto* window = stateAt<game::WindowCloseState>(1);
    ASSERT_NE(window, nullptr);
    main->beginDeathFade();
    engine().pushStateAt<game::ConfirmRestartState>(3);
    game.step(3);
    choose(0);  // Yes
    game.step(2);
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_EQ(stateAt<game::WindowCloseState>(1), window);
    EXPECT_EQ(top(), main);
    EXPECT_FALSE(main->deathFadeRunning()) << "the level started again";
}

// Escape starts the pause's closing fade; a button chosen before the fade is
// over must not open a screen that the pause then leaves standing on the
// level alone: RESTART LEVEL's question, answered Yes there, took the level
// away with it and left nothing on screen and no way on.
TEST_F(StatesTest, AChoiceMadeWhileThePauseClosesNeverLeavesTheScreenEmpty) {
    struct Row {
        int stepsAfterEscape;
        int button;
    };
    // RESTART LEVEL and EXIT TO MAIN MENU, chosen at once or late in the fade.
    const Row rows[] = {{0, 1}, {8, 1}, {12, 1}, {0, 5}, {12, 5}};
    for (const Row& r : rows) {
        auto* main = begin<game::MainGameState>(std::string(game::kMainLevelPath));
        settle();
        tap(GLFW_KEY_ESCAPE);
        game.step(40);
        ASSERT_NE(stateAt<game::PauseState>(3), nullptr) << r.button;
        ui::resetHover();
        for (int i = 0; i <= r.button; ++i) tap(GLFW_KEY_S);
        tap(GLFW_KEY_ESCAPE);  // the pause starts closing
        game.step(r.stepsAfterEscape);
        tap(GLFW_KEY_ENTER);  // the focused button, as the pause fades
        game.step(30);        // the fade is over
        tap(GLFW_KEY_ENTER);  // Yes, to a question if one is open
        game.step(30);
        GameState* shown = top();
        const bool level = dynamic_cast<game::MainGameState*>(shown) == main;
        const bool title = dynamic_cast<game::TitleState*>(shown) != nullptr;
        const bool menu = dynamic_cast<game::PauseState*>(shown) != nullptr ||
                          dynamic_cast<game::ConfirmRestartState*>(shown) != nullptr ||
                          dynamic_cast<game::ConfirmMainMenuState*>(shown) != nullptr;
        EXPECT_TRUE(level || title || menu)
            << "button " << r.button << ", " << r.stepsAfterEscape << " steps after Escape: the screen shown is "
            << (shown ? typeid(*shown).name() : "none") << " with " << engine().stackSize() << " states";
        startOver();
    }
}

TEST_F(StatesTest, SpawnGlobalsPlaceThePlayerAndTheCamera) {
    Area& area = game.createArea();
    Entity* player = area.createEntity("Player One");
    player->transform().setPosition(glm::vec3(1.0f, 1.0f, -5.0f));
    game::MainGameState::placePlayerAtSpawn(engine(), area, "Player One");
    EXPECT_FLOAT_EQ(player->transform().localPosition().x, 1.0f);  // no globals: unchanged
    engine().globalFloat("PlayerSpawnX") = 10.0f;
    engine().globalFloat("PlayerSpawnY") = 5.0f;
    game::MainGameState::placePlayerAtSpawn(engine(), area, "Player One");
    EXPECT_EQ(player->transform().localPosition(), glm::vec3(10.0f, 5.0f, -5.0f));
    EXPECT_FLOAT_EQ(area.camera.position().x, -10.0f);
    EXPECT_FLOAT_EQ(area.camera.position().y, -5.0f);
}

TEST_F(StatesTest, MainMenuFromTheDeathScreenWithTheEditorOpenReplacesOnlyTheScreen) {
    begin<game::DeathState>(std::string(game::kMainLevelPath));
    engine().toggleEditor();
    game.step();
    ASSERT_EQ(engine().stackSize(), 4);  // base, window close, death, editor
    engine().pushStateAt<game::ConfirmMainMenuState>(3);
    game.step();
    ASSERT_NE(stateAt<game::ConfirmMainMenuState>(3), nullptr);
    choose(0);  // Yes
    EXPECT_NE(stateAt<game::WindowCloseState>(1), nullptr);
    EXPECT_NE(stateAt<game::TitleState>(2), nullptr);
    EXPECT_EQ(engine().numStates(), 3);
    engine().toggleEditor();
    game.step();
}

TEST_F(StatesTest, ControllerButtonSevenOnTheTitleAsksToQuitAndKeepsTheConnectedFlags) {
    begin<game::TitleState>();
    const bool before0 = Input::isGamepadConnected(0);
    const bool before1 = Input::isGamepadConnected(1);
    tap(GLFW_KEY_ESCAPE);  // button 7 of the keyboard pads
    EXPECT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    EXPECT_EQ(Input::isGamepadConnected(0), before0);
    EXPECT_EQ(Input::isGamepadConnected(1), before1);
}

// ---- death and win ------------------------------------------------------------------------------------

TEST_F(StatesTest, DeathScreenRestartsTheLevelItCameFrom) {
    begin<game::DeathState>(std::string("assets/areas/test/level.area.json"));
    Area* area = engine().getArea();
    ASSERT_NE(area, nullptr);
    area->camera.setPosition(glm::vec3(3.0f, 3.0f, 0.0f));
    game.step();
    EXPECT_EQ(area->camera.position(), glm::vec3(0.0f));
    choose(0);  // RESTART
    auto* loading = stateAt<game::LoadingState>(2);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->areaPath(), "assets/areas/test/level.area.json");
}

TEST_F(StatesTest, WinScreenForgetsTheCheckpointAndPlayAgainStartsTheMainLevel) {
    engine().globalFloat("PlayerSpawnX") = 1.0f;
    auto* win = begin<game::WinState>();
    EXPECT_EQ(engine().findGlobal("PlayerSpawnX"), nullptr);
    game.step(125);  // 2 s: the menu has risen, the title pulses
    EXPECT_NEAR(win->buttonsY(), 3.3f, 0.01f);
    EXPECT_GE(win->titleAlpha(), 1.0f);
    EXPECT_LE(win->titleAlpha(), 1.1f);
    choose(0);  // PLAY AGAIN
    auto* loading = stateAt<game::LoadingState>(2);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->areaPath(), game::kMainLevelPath);
}

// The win screen's MAIN MENU (and the death screen's, after its question)
// fades the title in from the picture as it was, not from the white (or the
// black) the screen left began with: from the first step of the title the
// picture is no whiter (nor darker) than when the button was chosen.
TEST_F(StatesTest, TheTitleAfterTheWinOrDeathScreenFadesInFromThePictureAsItWas) {
    auto* hdr = engine().findSystem<HDRControlSystem>();
    ASSERT_NE(hdr, nullptr);
    for (const bool won : {true, false}) {
        SCOPED_TRACE(won ? "the win screen" : "the death screen");
        if (won) {
            begin<game::WinState>();
        } else {
            begin<game::DeathState>(std::string(game::kMainLevelPath));
        }
        game.step(125);  // the screen's own fade-in is over
        const HDRConfiguration shown = hdr->live();
        if (won) {
            choose(1);  // MAIN MENU
        } else {
            choose(1);  // MAIN MENU, then Yes
            ASSERT_NE(dynamic_cast<game::ConfirmMainMenuState*>(top()), nullptr);
            choose(0);
        }
        ASSERT_TRUE(test::waitUntil([&] { return dynamic_cast<game::TitleState*>(top()) != nullptr; },
                                    [&] { game.step(); }));
        for (int i = 0; i < 63; ++i) {
            SCOPED_TRACE("step " + std::to_string(i) + " of the title");
            // White is a high ambient, black a colour modulation near 0.
            ASSERT_LE(hdr->live().ambient, shown.ambient + 0.01f);
            ASSERT_GE(hdr->live().colorMod.r, std::min(shown.colorMod.r, 1.0f) - 0.01f);
            game.step();
        }
        startOver();
    }
}

// ---- options ----------------------------------------------------------------------------------------

TEST_F(StatesTest, OptionsTogglesWriteTheirSettings) {
    int lastInterval = -1;
    game::setSwapIntervalFunction([&](int interval) { lastInterval = interval; });
    begin<game::TitleState>();
    auto* options = engine().pushStateAt<game::OptionsState>(3);
    game.step();
    options->tab = game::OptionsState::GRAPHICS;
    game.step();
    const int S = GLFW_KEY_S, D = GLFW_KEY_D, A = GLFW_KEY_A;
    // Right from the tabs leads to the tab's first button.
    activate({D});  // TOGGLE VSYNC
    EXPECT_FALSE(game::vsyncEnabled);
    EXPECT_EQ(lastInterval, 0);
    activate({D, S, S});  // Bloom LOW flips the bloom setting
    EXPECT_TRUE(game::bloomLowQuality(engine()));
    activate({D, S, S, D});  // so does HI
    EXPECT_FALSE(game::bloomLowQuality(engine()));
    activate({D, S, S, S});  // Chromatic aberration TOGGLE
    EXPECT_FALSE(game::chromaticAberrationEnabled(engine()));
    activate({D, S, S, S, S, A});  // Particles LOW
    EXPECT_EQ(particleBudget, kLowParticleBudget);
    EXPECT_FALSE(engine().getSystem<ParticleRendererSystem>()->highQuality);
    activate({D, S, S, S, S, D});  // Particles HI
    EXPECT_EQ(particleBudget, kDefaultParticleBudget);
    EXPECT_TRUE(engine().getSystem<ParticleRendererSystem>()->highQuality);
    activate({D, S, S, S, S});  // Particles MED
    EXPECT_EQ(particleBudget, kDefaultParticleBudget);
    EXPECT_FALSE(engine().getSystem<ParticleRendererSystem>()->highQuality);
    activate({D, S, S, S, S, A, S});  // Shake OFF
    auto* camera = engine().getSystem<CameraMovementSystem>();
    EXPECT_FLOAT_EQ(camera->shakeScale, 0.0f);
    activate({D, S, S, S, S, S, D});  // Shake SHOOK
    EXPECT_FLOAT_EQ(camera->shakeScale, camera->strongShakeScale);
    Camera::autoResolution() = false;
    activate({D, S});  // RESET TO DEFAULT: presentation and vsync back
    EXPECT_TRUE(game::vsyncEnabled);
    EXPECT_EQ(lastInterval, 1);
    EXPECT_TRUE(game::chromaticAberrationEnabled(engine()));
    EXPECT_EQ(particleBudget, kDefaultParticleBudget);
    EXPECT_TRUE(engine().getSystem<ParticleRendererSystem>()->highQuality);
    EXPECT_FLOAT_EQ(camera->shakeScale, 1.0f);
    EXPECT_TRUE(Camera::autoResolution());

    // Audio: mute and unmute the music, remembering the volume.
    auto* audio = engine().getSystem<AudioSystem>();
    audio->setMusicVolume(60);
    options->tab = game::OptionsState::AUDIO;
    game.step();
    // Right from the tab leads to the music slider, the sound-effect slider
    // is below it, then the mute buttons.
    activate({D, S, S});  // TOGGLE MUTE MUSIC
    EXPECT_EQ(audio->getMusicVolume(), 0u);
    audio->setSfxVolume(40);
    activate({D, S, S, S});  // TOGGLE MUTE SOUND EFFECTS
    EXPECT_EQ(audio->getSfxVolume(), 0u);
    activate({D, S, S});
    EXPECT_EQ(audio->getMusicVolume(), 60u);
    activate({D, S, S, S});
    EXPECT_EQ(audio->getSfxVolume(), 40u);
}

TEST(ScreenShakeLevel, MapsMultipliersToLevels) {
    test::HeadlessGame game;
    auto* camera = game.engine().getSystem<CameraMovementSystem>();
    camera->shakeScale = 2.5f;
    EXPECT_EQ(game::getScreenShakeLevel(), 1);
    EXPECT_FLOAT_EQ(camera->shakeScale, 1.0f);
    game::setScreenShakeLevel(2);
    EXPECT_EQ(game::getScreenShakeLevel(), 2);
    game::setScreenShakeLevel(0);
    EXPECT_EQ(game::getScreenShakeLevel(), 0);
}

namespace {
// Reports controller 0 as present, with nothing pressed.
class OnePad : public JoystickSource {
public:
    bool present(int joystick) override { return joystick == 0; }
    int axes(int, float*, int) override { return 0; }
    int buttons(int, std::uint8_t*, int) override { return 0; }
    void windowSize(int& width, int& height) override {
        width = 1280;
        height = 720;
    }
};

// The label texts one step of the states queues.
std::vector<std::string> labelsOfOneStep(Engine& engine) {
    engine.beginFrame();
    engine.updateFrame(0.016f);
    std::vector<std::string> labels;
    for (const ui::DrawCommand& c : ui::context().drawList) {
        if ((c.kind == ui::DRAW_LABEL || c.kind == ui::DRAW_BOXED_LABEL) && c.text.text)
            labels.emplace_back(c.text.text, c.text.length);
    }
    engine.endFrame();
    return labels;
}

bool contains(const std::vector<std::string>& labels, const char* text) {
    return std::find(labels.begin(), labels.end(), text) != labels.end();
}
}  // namespace

TEST_F(StatesTest, ControlsShowKeyboardHelpOnlyForPlayersWithoutAController) {
    game.createArea();
    engine().pushState<game::ControlsState>();
    game.step();
    std::vector<std::string> labels = labelsOfOneStep(engine());
    EXPECT_TRUE(contains(labels, game::ControlsState::kPlayerOneHelp));
    EXPECT_TRUE(contains(labels, game::ControlsState::kPlayerTwoHelp));
    // The keyboard help as a player reads it.
    EXPECT_TRUE(contains(labels,
                         "Player Two:\nArrowKeys Movement\nUP Arrow Jump\nM Shoot\nN Stun\nB Dash\nV Use/Interact"));

    OnePad pad;
    Input::setJoystickSource(&pad);
    labels = labelsOfOneStep(engine());
    Input::setJoystickSource(nullptr);
    EXPECT_FALSE(contains(labels, game::ControlsState::kPlayerOneHelp));
    EXPECT_TRUE(contains(labels, game::ControlsState::kPlayerTwoHelp));
}

// The two players' keyboard help stands as far from the right side (its
// widest line, "ArrowKeys Movement") as Player One's from the left.
TEST_F(StatesTest, ControlsHelpOfPlayerTwoKeepsTheMarginOfPlayerOne) {
    game.createArea();
    engine().pushState<game::ControlsState>();
    game.step();
    engine().beginFrame();
    engine().updateFrame(0.016f);
    float left = -1.0f, right = -1.0f;
    for (const ui::DrawCommand& c : ui::context().drawList) {
        if (c.kind != ui::DRAW_LABEL || !c.text.text || !c.text.font.isLoaded()) continue;
        const std::string text(c.text.text, c.text.length);
        if (text == game::ControlsState::kPlayerOneHelp) left = c.text.position.x;
        if (text == game::ControlsState::kPlayerTwoHelp)
            right = 16.0f - (c.text.position.x + c.text.font.get()->textWidth("ArrowKeys Movement", c.text.size));
    }
    engine().endFrame();
    ASSERT_GT(left, 0.0f) << "no help of Player One drawn with a font";
    ASSERT_GE(right, 0.0f) << "the help of Player Two runs off the view";
    EXPECT_NEAR(right, left, 0.02f);
}

TEST_F(StatesTest, OptionsOfferTeleportsOnlyInGameAndTeleportToWinLeavesTheWinScreen) {
    begin<game::TitleState>();
    engine().pushStateAt<game::OptionsState>(3);
    game.step();
    EXPECT_TRUE(contains(labelsOfOneStep(engine()),
                         "Teleporting to the Win, Lose,\nand End of Level only available\nwhile in game."));
    engine().popState(3);
    game.step();

    // The level with both players, paused, the options above.
    engine().popState(2);
    engine().pushStateAt<game::MainGameState>(2, std::string(game::kMainLevelPath));
    game.step();
    settle();
    auto* level = stateAt<game::MainGameState>(2);
    ASSERT_NE(level, nullptr);
    level->area()->createEntity("Player One");
    level->area()->createEntity("Player Two");
    engine().pushStateAt<game::PauseState>(3, game::Sound(), 0);
    game.step(40);
    choose(2);  // OPTIONS
    ASSERT_NE(stateAt<game::OptionsState>(4), nullptr);
    activate({GLFW_KEY_D, GLFW_KEY_S, GLFW_KEY_S});  // TELEPORT TO WIN
    EXPECT_EQ(engine().stackSize(), 3);
    EXPECT_NE(stateAt<game::WinState>(2), nullptr);
}

// ---- an area opened over a screen -----------------------------------------------------------------

namespace {

const char* g_openedPath = nullptr;
void answerOpenDialog(const editor::FileDialogRequest&, editor::FileChosenFn onChosen) { onChosen(g_openedPath); }

}  // namespace

// The editor opens the main level into the area a screen shows (Ctrl+O),
// then plays it (Ctrl+3): the opened level takes the screen's place, stopped
// until it is played, and it is the level that plays however long it runs:
// the screen's own flow (the splash running out into the title) never takes
// over. The screen's entities, freed by the open, are never touched again.
TEST(ScreensUnderTheEditor, GiveWayToALevelOpenedOverThem) {
    enum Screen { SPLASH, TITLE, DEATH, WIN };
    struct Case {
        const char* name;
        Screen screen;
    };
    const Case cases[] = {{"splash", SPLASH}, {"title", TITLE}, {"death", DEATH}, {"win", WIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::resetEditorRecord();
        test::HeadlessGame g;
        Engine& engine = g.engine();
        engine.pushState<game::WindowCloseState>();
        switch (c.screen) {
            case SPLASH: engine.pushState<game::SplashState>(); break;
            case TITLE: engine.pushState<game::TitleState>(); break;
            case DEATH: engine.pushState<game::DeathState>(std::string(game::kMainLevelPath)); break;
            case WIN: engine.pushState<game::WinState>(); break;
        }
        g.step(30);
        ASSERT_NE(engine.getArea(), nullptr);
        // A checkpoint of an earlier run.
        engine.globalFloat("PlayerSpawnX") = 40.0f;
        engine.globalFloat("PlayerSpawnY") = 2.0f;
        engine.toggleEditor();
        g.step();

        editor::editorServices().openFile = answerOpenDialog;
        g_openedPath = game::kMainLevelPath;
        editor::actionOpenArea(editor::getEditor(), engine);
        g.step();
        auto* level = dynamic_cast<game::MainGameState*>(engine.getState(2));
        ASSERT_NE(level, nullptr) << "the opened level takes the screen's place";
        EXPECT_EQ(level->areaPath(), game::kMainLevelPath);
        ASSERT_NE(level->area(), nullptr);
        EXPECT_EQ(engine.getArea(), level->area());
        EXPECT_EQ(editor::getEditor().editedArea, level->area()) << "the editor edits the level that plays";
        EXPECT_EQ(engine.findGlobal("PlayerSpawnX"), nullptr) << "the opened level starts at its own spawn";
        g.step(20);
        EXPECT_FALSE(level->levelStarted()) << "stopped until the designer plays it";

        engine.setPendingMode(MODE_PLAYING);
        // Play begins once the level's textures are decoded.
        EXPECT_TRUE(test::waitUntil([&] { return level->levelStarted(); }, [&] { g.step(); }));
        // Past the splash's whole run (8 s), the pointer moving over the view.
        for (int i = 0; i < 560; ++i) {
            Event move(EVENT_MOUSE_MOVE);
            move.mouse = MouseEvent{0, 100 + i, 200, 0, 0};
            g.send(move);
            g.step();
        }
        EXPECT_EQ(engine.getState(2), level) << "the level is still the one below the editor";
        EXPECT_EQ(engine.getMode(), MODE_PLAYING);
        ASSERT_NE(engine.getArea(), nullptr);
        EXPECT_EQ(engine.getArea(), level->area());
        EXPECT_EQ(engine.getArea()->path(), game::kMainLevelPath);
        EXPECT_NE(engine.getArea()->findEntity("Player One"), nullptr);
        EXPECT_EQ(engine.stackSize(), 4) << "no screen came back above the level";
        engine.toggleEditor();
        g.step(2);
        editor::resetEditorServices();
        test::resetEditorRecord();
    }
}

// The level states follow a file the editor opens into their area: the
// loading screen goes on to load that level (also when it has queued the
// level already), and a running level restarts into it.
TEST(LevelsUnderTheEditor, FollowAFileOpenedIntoTheirArea) {
    const char* const kOther = "assets/areas/test/RenderTest.area.json";
    for (const bool loading : {true, false}) {
        SCOPED_TRACE(loading ? "loading screen" : "running level");
        test::resetEditorRecord();
        test::HeadlessGame g;
        Engine& engine = g.engine();
        engine.pushState<game::WindowCloseState>();
        if (loading)
            engine.pushState<game::LoadingState>(std::string(kOther));
        else
            engine.pushState<game::MainGameState>(std::string(kOther));
        engine.toggleEditor();
        g.step(2);
        ASSERT_NE(engine.getArea(), nullptr);

        editor::editorServices().openFile = answerOpenDialog;
        g_openedPath = game::kMainLevelPath;
        editor::actionOpenArea(editor::getEditor(), engine);
        game::MainGameState* level = nullptr;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                level = dynamic_cast<game::MainGameState*>(engine.getState(2));
                return level && engine.stackSize() == 4 && engine.getArea() == level->area();
            },
            [&] { g.step(); }));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->areaPath(), game::kMainLevelPath);
        ASSERT_NE(engine.getArea(), nullptr);
        EXPECT_EQ(engine.getArea()->path(), game::kMainLevelPath);

        engine.restartState(2);
        ASSERT_NE(engine.getArea(), nullptr);
        EXPECT_EQ(engine.getArea()->path(), game::kMainLevelPath);
        EXPECT_NE(engine.getArea()->findEntity("Player One"), nullptr);
        engine.toggleEditor();
        g.step(2);
        editor::resetEditorServices();
        test::resetEditorRecord();
    }
}

// A level saved under another name in the editor is that file from then on:
// a restart of the running level reads it.
TEST(LevelsUnderTheEditor, FollowTheFileTheLevelWasSavedTo) {
    const char* const kOther = "assets/areas/test/RenderTest.area.json";
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("oska-saved-as-" + std::to_string(::getpid()) + ".area.json")).string();
    test::resetEditorRecord();
    test::HeadlessGame g;
    Engine& engine = g.engine();
    engine.pushState<game::WindowCloseState>();
    engine.pushState<game::MainGameState>(std::string(kOther));
    engine.toggleEditor();
    g.step(2);
    auto* level = dynamic_cast<game::MainGameState*>(engine.getState(2));
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(engine.getArea(), level->area());

    editor::editorServices().saveFile = answerOpenDialog;
    // The level ran a step before the editor held it: its played state is saved.
    editor::editorServices().caution = [](const char*, const char*, const char*, editor::AnswerFn save) {
        save(true);
    };
    g_openedPath = copy.c_str();
    editor::actionSaveArea(editor::getEditor(), engine);
    ASSERT_EQ(engine.getArea()->path(), copy);
    // The copy changes on disk: the restart reads it, not the level it came from.
    test::writeTextFile(copy, R"({"entities": [{"name": "Only In The Copy"}]})");

    engine.restartState(2);
    ASSERT_NE(engine.getArea(), nullptr);
    EXPECT_EQ(engine.getArea()->path(), copy);
    EXPECT_NE(engine.getArea()->findEntity("Only In The Copy"), nullptr);
    EXPECT_EQ(level->areaPath(), copy);
    engine.toggleEditor();
    g.step(2);
    editor::resetEditorServices();
    test::resetEditorRecord();
    std::filesystem::remove(copy);
}

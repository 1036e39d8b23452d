// The editor's text fields and dialogs have the keyboard before the game
// behind them: a file name typed into the Open dialog over the title, a
// search typed into the Scene window while the level plays. The editor is
// drawn by the engine's own GUI layer in a 1920 x 1080 window at the frame
// rate of a software renderer; keys arrive between frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_dialogs.h"
#include "game/ks_game_states.h"
#include "support/oska_fake_pads.h"
#include "support/oska_headless_game.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// No pad is plugged in: the keyboard drives both players.
class NoPads : public FakePads {
public:
    bool present(int) override { return false; }
};

class GuiOverTheGame : public ::testing::Test {
protected:
    void SetUp() override {
        resetEditorRecord();
        game::resetGameSettings();
        ui::resetHover();
        Input::setJoystickSource(&pads);
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{1920, 1080};
        game.send(size);
    }
    void TearDown() override {
        if (engine().isEditorOpen()) {
            engine().toggleEditor();
            frames(2);
        }
        resetEditorRecord();
        Input::setJoystickSource(nullptr);
        game::resetGameSettings();
    }

    Engine& engine() { return game.engine(); }
    editor::Editor& ed() { return editor::getEditor(); }

    // One frame at 5 fps: the events sent since the last one, four fixed
    // steps, then the GUI drawn and rendered as the engine's render does it
    // (without the GL work).
    void frame() {
        engine().setFrameTime(200.0f);
        game.step(4);
        Event draw(EVENT_DRAW_GUI);
        draw.engine = &engine();
        engine().eventQueue().dispatch(draw);
        ImGuiBackend::render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void openEditor() {
        engine().toggleEditor();
        frames(3);
        ASSERT_TRUE(engine().isEditorOpen());
    }

    void key(std::uint8_t type, int code, int mods = 0) {
        Event e(type);
        e.key = KeyEvent{mods, code};
        game.send(e);
    }
    // A key typed as the window system reports it: the press, the character
    // (for a letter), the release, one frame for each key.
    void type(const std::string& text) {
        for (char c : text) {
            const int code = c >= 'a' && c <= 'z' ? c - 'a' + GLFW_KEY_A : c;
            key(EVENT_KEY_PRESS, code);
            Event typed(EVENT_CHARACTER);
            typed.character = CharacterEvent{0, static_cast<std::uint32_t>(c)};
            game.send(typed);
            key(EVENT_KEY_RELEASE, code);
            frame();
        }
    }
    void tap(int code, int mods = 0) {
        key(EVENT_KEY_PRESS, code, mods);
        key(EVENT_KEY_RELEASE, code, mods);
        frames(2);
    }
    void mouse(std::uint8_t type, ImVec2 at) {
        Event e(type);
        e.mouse = MouseEvent{0, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_MOVE ? 0 : 1),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_PRESS ? 1 : 0)};
        game.send(e);
    }

    // The text the front-most open popup rendered in the last frame.
    static std::string popupText() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.Size == 0 || !g.OpenPopupStack.back().Window) return "";
        std::string text;
        for (const auto& line : EditorGui::renderedLines(g.OpenPopupStack.back().Window)) text += line.text + "\n";
        return text;
    }

    // Points the mouse down the left of the window until the GUI reports the
    // item of that label hovered; its place, or nowhere.
    ImVec2 findItem(const char* windowTitle, const char* label) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowTitle);
        if (!window) return ImVec2(-100.0f, -100.0f);
        const ImGuiID id = window->GetID(label);
        for (float y = window->Pos.y + 4.0f; y < window->Pos.y + window->Size.y; y += 6.0f) {
            const ImVec2 at(window->Pos.x + 30.0f, y);
            mouse(EVENT_MOUSE_MOVE, at);
            frame();
            if (ImGui::GetCurrentContext()->HoveredId == id) return at;
        }
        return ImVec2(-100.0f, -100.0f);
    }

    NoPads pads;
    HeadlessGame game;
};

// Over the title, Ctrl+O opens the editor's Open dialog; "ss" typed into its
// name field and Enter pressed would move the title's focus twice (from START
// GAME to CREDITS) and open it. The dialog takes them all (it answers that
// "ss" is not there), and Escape closes the dialog without asking to quit the
// game.
TEST_F(GuiOverTheGame, AFileNameTypedIntoTheOpenDialogIsNotTheTitles) {
    engine().pushState<game::WindowCloseState>();
    game::TitleState* title = engine().pushState<game::TitleState>();
    frames(40);  // the buttons have slid in
    openEditor();
    const std::int32_t stack = engine().stackSize();
    ASSERT_EQ(engine().getState(-2), title);
    ui::resetHover();
    frames(1);
    const std::uint64_t focused = ui::context().focusedId;
    ASSERT_NE(focused, 0u) << "START GAME";

    key(EVENT_KEY_PRESS, GLFW_KEY_LEFT_CONTROL, MOD_CONTROL);
    key(EVENT_KEY_PRESS, GLFW_KEY_O, MOD_CONTROL);
    key(EVENT_KEY_RELEASE, GLFW_KEY_O, MOD_CONTROL);
    key(EVENT_KEY_RELEASE, GLFW_KEY_LEFT_CONTROL, 0);
    frames(3);
    ASSERT_TRUE(editor::isDialogOpen());

    type("ss");
    EXPECT_EQ(ui::context().focusedId, focused) << "the title's focus stays where it was";
    tap(GLFW_KEY_ENTER);
    frames(2);
    EXPECT_NE(popupText().find("\"ss\"wasnotfoundinthisfolder."), std::string::npos) << popupText();
    EXPECT_EQ(engine().stackSize(), stack) << "no screen opened over the title";

    tap(GLFW_KEY_ESCAPE);
    frames(2);
    EXPECT_FALSE(editor::isDialogOpen());
    EXPECT_EQ(engine().stackSize(), stack) << "no screen opened over the title";
    EXPECT_EQ(engine().getState(-2), title);
    EXPECT_EQ(ui::context().focusedId, focused);
}

// While the level plays under the editor, a click in the Scene window's
// search field and D held there fill the field; Player One stands still.
TEST_F(GuiOverTheGame, DHeldInTheSceneSearchFieldDoesNotWalkPlayerOne) {
    game.loadArea("tests/data/areas/player_movement.area.json");
    editor::setEditedSpace(ed(), game.area());
    Entity* one = game.area()->findEntity("Player One");
    ASSERT_NE(one, nullptr);
    openEditor();
    tap(GLFW_KEY_3, MOD_CONTROL);  // play
    frames(10);                    // the players land
    ASSERT_EQ(engine().getMode(), MODE_PLAYING);

    // D walks Player One while nothing of the GUI has the keyboard.
    const float before = one->transform().worldPosition().x;
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    frames(3);
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(10);  // stands still again
    const float walked = one->transform().worldPosition().x;
    ASSERT_GT(walked, before + 0.5f) << "D walks Player One";

    const ImVec2 field = findItem(ed().windows[editor::WINDOW_SCENE].title, "search");
    ASSERT_GE(field.x, 0.0f) << "the Scene window shows its search field";
    mouse(EVENT_MOUSE_PRESS, field);
    mouse(EVENT_MOUSE_RELEASE, field);
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    Event typed(EVENT_CHARACTER);
    typed.character = CharacterEvent{0, 'd'};
    game.send(typed);
    frame();
    for (int i = 0; i < 10; ++i) {
        key(EVENT_KEY_REPEAT, GLFW_KEY_D);
        game.send(typed);
        frame();
        EXPECT_FALSE(Input::isKeyDown(GLFW_KEY_D)) << "frame " << i;
    }
    const ImGuiContext& gui = *ImGui::GetCurrentContext();
    EXPECT_EQ(gui.ActiveId, gui.InputTextState.ID) << "the search field has the keyboard";
    EXPECT_NEAR(one->transform().worldPosition().x, walked, 1e-4f) << "Player One stands still";

    // The field is emptied again and let go: D, still held, walks nobody.
    for (int i = 0; i < 11; ++i) tap(GLFW_KEY_BACKSPACE);
    tap(GLFW_KEY_ESCAPE);
    frames(3);
    EXPECT_NE(gui.ActiveId, gui.InputTextState.ID);
    EXPECT_NEAR(one->transform().worldPosition().x, walked, 1e-4f);
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(2);
}

// While the search field has the keyboard, the grave accent that toggles
// the editor is typed into the field and the editor stays open; Shift+Escape
// still quits.
TEST_F(GuiOverTheGame, EngineKeysWhileTheSearchFieldHasTheKeyboard) {
    editor::setEditedSpace(ed(), &game.createArea());
    openEditor();
    const ImVec2 field = findItem(ed().windows[editor::WINDOW_SCENE].title, "search");
    ASSERT_GE(field.x, 0.0f) << "the Scene window shows its search field";
    mouse(EVENT_MOUSE_PRESS, field);
    mouse(EVENT_MOUSE_RELEASE, field);
    frames(2);
    const ImGuiContext& gui = *ImGui::GetCurrentContext();
    ASSERT_EQ(gui.ActiveId, gui.InputTextState.ID) << "the search field has the keyboard";

    type("`");
    frames(2);
    EXPECT_TRUE(engine().isEditorOpen());
    EXPECT_EQ(gui.ActiveId, gui.InputTextState.ID) << "the field keeps the keyboard";
    tap(GLFW_KEY_BACKSPACE);
    EXPECT_TRUE(engine().isRunning());

    key(EVENT_KEY_PRESS, GLFW_KEY_LEFT_SHIFT, MOD_SHIFT);
    key(EVENT_KEY_PRESS, GLFW_KEY_ESCAPE, MOD_SHIFT);
    frames(2);
    EXPECT_FALSE(engine().isRunning());
    key(EVENT_KEY_RELEASE, GLFW_KEY_ESCAPE, MOD_SHIFT);
    key(EVENT_KEY_RELEASE, GLFW_KEY_LEFT_SHIFT, 0);
    frames(2);
}

}  // namespace
}  // namespace oska::test

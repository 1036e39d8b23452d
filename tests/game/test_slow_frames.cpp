// Input at the frame rate of a software renderer: five frames a second, each
// frame's events arriving together. A tap or click shorter than a frame, and a
// double click, must still reach the editor's fields and the game's menus.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

class SlowFrames : public ::testing::Test {
protected:
    SlowFrames() {
        ui::resetHover();
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{1600, 900};
        game.send(size);
        area = &game.createArea();
    }

    // One frame at 5 fps: the frame's events, four fixed steps of 16 ms, then
    // the GUI drawn by `gui` and rendered.
    void frame(const std::function<void()>& gui = {}) {
        game.engine().setFrameTime(200.0f);
        game.step(4);
        if (gui) gui();
        ImGuiBackend::render();
    }
    void key(std::uint8_t type, int code) {
        Event e(type);
        e.key = KeyEvent{0, code};
        game.send(e);
    }
    void tap(int code) {
        key(EVENT_KEY_PRESS, code);
        key(EVENT_KEY_RELEASE, code);
    }
    void type(const std::string& text) {
        for (char c : text) {
            Event e(EVENT_CHARACTER);
            e.character = CharacterEvent{0, static_cast<std::uint32_t>(c)};
            game.send(e);
        }
    }
    void mouse(std::uint8_t type, glm::vec2 at, std::uint8_t held) {
        Event e(type);
        e.mouse = MouseEvent{0, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_MOVE ? 0 : 1), held};
        game.send(e);
    }
    void click(glm::vec2 at) {
        mouse(EVENT_MOUSE_PRESS, at, 1);
        mouse(EVENT_MOUSE_RELEASE, at, 0);
    }

    test::HeadlessGame game;
    Area* area = nullptr;
};

}  // namespace

// The editor's way into a number: a double click on a drag field turns it into
// a text field, the typed number replaces the value and a tap of Enter
// commits it. Every step of it arrives inside one frame.
TEST_F(SlowFrames, ADoubleClickTypingAndATapOfEnterCommitANumberField) {
    float value = 1.0f;
    bool active = false;
    bool committed = false;
    glm::vec2 centre{0.0f};
    auto field = [&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
        ImGui::Begin("Fields");
        editor::inspect("speed", &value);
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        // A quarter in from the left: on the field, not on its label.
        centre = glm::vec2(a.x + (b.x - a.x) * 0.25f, (a.y + b.y) * 0.5f);
        active = ImGui::IsItemActive();
        committed = committed || ImGui::IsItemDeactivatedAfterEdit();
        ImGui::End();
    };
    frame(field);
    mouse(EVENT_MOUSE_MOVE, centre, 0);
    frame(field);

    click(centre);
    click(centre);
    for (int i = 0; i < 5; ++i) frame(field);
    EXPECT_TRUE(active) << "the double click made a text field of it";
    EXPECT_FLOAT_EQ(value, 1.0f) << "a double click does not drag";

    type("2.5");
    frame(field);
    frame(field);
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_TRUE(active);

    tap(GLFW_KEY_ENTER);
    for (int i = 0; i < 3; ++i) frame(field);
    EXPECT_FALSE(active) << "Enter ends the text field";
    EXPECT_TRUE(committed);
    EXPECT_FLOAT_EQ(value, 2.5f);
}

// A click on a tab of the game's options menu, pressed and released inside
// one frame, chooses the tab.
TEST_F(SlowFrames, AClickInsideOneFrameChoosesAnOptionsTab) {
    auto* options = game.engine().pushState<game::OptionsState>();
    frame();
    ASSERT_EQ(options->tab, game::OptionsState::GENERAL);

    // Where the GRAPHICS tab is drawn: its label's box, in view units.
    glm::vec2 view{-1.0f};
    game.engine().beginFrame();
    game.engine().updateFrame(0.016f);
    for (const ui::DrawCommand& c : ui::context().drawList) {
        if (c.kind == ui::DRAW_BOXED_LABEL && c.text.text && std::string(c.text.text, c.text.length) == "GRAPHICS")
            view = glm::vec2((c.rect.x0 + c.rect.x1) * 0.5f, (c.rect.y0 + c.rect.y1) * 0.5f);
    }
    game.engine().endFrame();
    ASSERT_GE(view.x, 0.0f) << "no GRAPHICS tab drawn";
    // The window is 1600 x 900: a view unit is 100 pixels.
    const glm::vec2 pixel = view * 100.0f;
    ASSERT_NEAR(area->camera.screenToView(pixel.x, pixel.y).x, view.x, 0.02f);
    ASSERT_NEAR(area->camera.screenToView(pixel.x, pixel.y).y, view.y, 0.02f);

    mouse(EVENT_MOUSE_MOVE, pixel, 0);
    frame();
    click(pixel);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(options->tab, game::OptionsState::GRAPHICS);
}

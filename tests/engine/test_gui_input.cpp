// The GUI has the keyboard and the mouse before the game: a text field being
// edited, a modal popup, a click on a GUI window. The engine's own GUI layer
// (headless, no GL) draws a window over the top left of the game in frames
// between the steps, as the engine's render does; what the game receives is
// watched in a game state, a behaviour and input.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "support/oska_headless_game.h"

namespace oska::test {
namespace {

// What the game received, each line "who what", e.g. "state press D".
std::vector<std::string> g_seen;

std::string describe(const Event& e) {
    auto keyName = [&](const char* verb) {
        const int k = e.key.key;
        if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return std::string(verb) + " " + static_cast<char>(k);
        if (k == GLFW_KEY_ENTER) return std::string(verb) + " Enter";
        if (k == GLFW_KEY_ESCAPE) return std::string(verb) + " Escape";
        return std::string(verb) + " " + std::to_string(k);
    };
    switch (e.type) {
        case EVENT_KEY_PRESS: return keyName("press");
        case EVENT_KEY_REPEAT: return keyName("repeat");
        case EVENT_KEY_RELEASE: return keyName("release");
        case EVENT_CHARACTER: return "char " + std::string(1, static_cast<char>(e.character.codepoint));
        case EVENT_MOUSE_PRESS: return "click";
        case EVENT_MOUSE_RELEASE: return "unclick";
        case EVENT_SCROLL: return "scroll";
        default: return "";
    }
}

void record(const char* who, const Event& e) {
    const std::string what = describe(e);
    if (!what.empty()) g_seen.push_back(std::string(who) + " " + what);
}

// A behaviour with every key hook and the event hook.
class Watcher : public Behavior {
public:
    explicit Watcher(Entity* owner) : Behavior(owner) { setFlags(KEY_DOWN | KEY_HELD | KEY_UP | EVENT_HOOK); }
    const char* getName() const override { return "Watcher"; }
    void onKeyDown(const KeyEvent& k) override { record("behaviour", keyEvent(EVENT_KEY_PRESS, k)); }
    void onKeyHeld(const KeyEvent& k) override { record("behaviour", keyEvent(EVENT_KEY_REPEAT, k)); }
    void onKeyUp(const KeyEvent& k) override { record("behaviour", keyEvent(EVENT_KEY_RELEASE, k)); }
    void onEvent(const Event& e) override { record("behaviour", e); }

private:
    static Event keyEvent(std::uint8_t type, const KeyEvent& k) {
        Event e(type);
        e.key = k;
        return e;
    }
};

// A game state that passes everything on to the game UI below it.
class Watching : public GameState {
public:
    void enter(Engine&) override {}
    void exit(Engine&) override {}
    void start(Engine&) override {}
    void stop(Engine&) override {}
    bool onEvent(const Event& e) override {
        record("state", e);
        return true;
    }
};

class GuiInput : public ::testing::Test {
protected:
    static inline const ImVec2 kWindowPos{0.0f, 0.0f};
    static inline const ImVec2 kWindowSize{300.0f, 200.0f};
    static inline const ImVec2 kOnTheGame{600.0f, 400.0f};

    void SetUp() override {
        g_seen.clear();
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{800, 600};
        game.send(size);
        game.createArea().createEntity("Watched")->add<Watcher>();
        game.engine().pushState<Watching>();
        frames(2);
        g_seen.clear();
    }
    void TearDown() override {
        ui::context().mouseDown = false;
        g_seen.clear();
    }

    // One frame: the events sent since the last one and a fixed step, then
    // the GUI drawn and rendered (without the GL work).
    void frame() {
        game.step();
        ImGui::SetNextWindowPos(kWindowPos);
        ImGui::SetNextWindowSize(kWindowSize);
        ImGui::Begin("Tools", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        ImGui::InputText("name", m_text, sizeof(m_text));
        m_fieldActive = ImGui::IsItemActive();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        m_field = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        if (m_askQuestion && !ImGui::IsPopupOpen("Question")) ImGui::OpenPopup("Question");
        m_askQuestion = false;
        if (ImGui::BeginPopupModal("Question", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text("Go on?");
            if (ImGui::IsKeyPressed(GLFW_KEY_ENTER, false)) {
                ++m_answers;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        m_questionShown = ImGui::IsPopupOpen("Question");
        ImGui::End();
        ImGuiBackend::render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    void key(std::uint8_t type, int code) {
        Event e(type);
        e.key = KeyEvent{0, code};
        game.send(e);
    }
    void typed(char c) {
        Event e(EVENT_CHARACTER);
        e.character = CharacterEvent{0, static_cast<std::uint32_t>(c)};
        game.send(e);
    }
    void mouse(std::uint8_t type, ImVec2 at) {
        Event e(type);
        e.mouse = MouseEvent{0, static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_MOVE ? 0 : 1),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_PRESS ? 1 : 0)};
        game.send(e);
    }
    // A click shorter than a frame: the move, press and release arrive together.
    void clickAt(ImVec2 at) {
        mouse(EVENT_MOUSE_MOVE, at);
        mouse(EVENT_MOUSE_PRESS, at);
        mouse(EVENT_MOUSE_RELEASE, at);
    }
    void focusField() {
        clickAt(m_field);
        frames(3);
        ASSERT_TRUE(m_fieldActive) << "the click gives the field the keyboard";
    }

    HeadlessGame game;
    char m_text[64] = {};
    bool m_fieldActive = false;
    ImVec2 m_field{-100.0f, -100.0f};
    bool m_askQuestion = false;
    bool m_questionShown = false;
    int m_answers = 0;
};

using Lines = std::vector<std::string>;

// D held down while a text field has the keyboard: the field fills with d's
// and the game sees nothing, neither the key down nor any key event.
TEST_F(GuiInput, AKeyHeldInAFocusedTextFieldIsNotTheGames) {
    focusField();
    g_seen.clear();
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    typed('d');
    frame();
    for (int i = 0; i < 3; ++i) {
        key(EVENT_KEY_REPEAT, GLFW_KEY_D);
        typed('d');
        frame();
        EXPECT_FALSE(Input::isKeyDown(GLFW_KEY_D)) << "repeat " << i;
    }
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(2);
    EXPECT_STREQ(m_text, "dddd") << "the field took the keys";
    EXPECT_TRUE(m_fieldActive);
    EXPECT_EQ(g_seen, Lines{});
}

// The click that gives a field the keyboard and a key typed right after it
// arrive in one frame: the field is not active yet when the key arrives, but
// the key is the field's all the same.
TEST_F(GuiInput, AKeyTypedRightAfterTheClickThatFocusesAFieldIsTheFields) {
    clickAt(m_field);
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    typed('d');
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(3);
    EXPECT_TRUE(m_fieldActive);
    EXPECT_STREQ(m_text, "d");
    EXPECT_EQ(g_seen, Lines{});
}

// D is down in the game when a click gives a text field the keyboard: the
// game sees D released at once, and nothing of it afterwards.
TEST_F(GuiInput, AKeyHeldWhenAFieldTakesTheKeyboardIsReleasedForTheGame) {
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    frames(2);
    ASSERT_TRUE(Input::isKeyDown(GLFW_KEY_D));
    EXPECT_EQ(g_seen, (Lines{"state press D", "behaviour press D"}));
    g_seen.clear();

    focusField();
    EXPECT_FALSE(Input::isKeyDown(GLFW_KEY_D)) << "no key stays down in the game";
    EXPECT_EQ(g_seen, (Lines{"state release D", "behaviour release D"}));
    g_seen.clear();
    key(EVENT_KEY_REPEAT, GLFW_KEY_D);
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(2);
    EXPECT_EQ(g_seen, Lines{});
}

// A key pressed while a field has the keyboard, still held when Escape
// makes the field let go: the game never sees it down, its repeats or its
// release; a new press is the game's again.
TEST_F(GuiInput, AKeyPressedInAFieldDoesNotFireInTheGameWhenTheFieldLetsGo) {
    focusField();
    g_seen.clear();
    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    frames(2);
    key(EVENT_KEY_PRESS, GLFW_KEY_ESCAPE);
    frames(2);
    ASSERT_FALSE(m_fieldActive) << "Escape ends the editing";
    key(EVENT_KEY_RELEASE, GLFW_KEY_ESCAPE);
    key(EVENT_KEY_REPEAT, GLFW_KEY_D);
    frames(2);
    EXPECT_FALSE(Input::isKeyDown(GLFW_KEY_D));
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(2);
    EXPECT_EQ(g_seen, Lines{});

    key(EVENT_KEY_PRESS, GLFW_KEY_D);
    frames(2);
    EXPECT_TRUE(Input::isKeyDown(GLFW_KEY_D));
    EXPECT_EQ(g_seen, (Lines{"state press D", "behaviour press D"}));
    key(EVENT_KEY_RELEASE, GLFW_KEY_D);
    frames(2);
}

// Enter answers an open modal popup; the game gets no Enter, neither the
// press nor the release that comes after the popup has gone.
TEST_F(GuiInput, EnterThatAnswersAModalPopupIsNotTheGames) {
    m_askQuestion = true;
    frames(2);
    ASSERT_TRUE(m_questionShown);
    key(EVENT_KEY_PRESS, GLFW_KEY_ENTER);
    frames(2);
    EXPECT_EQ(m_answers, 1);
    EXPECT_FALSE(m_questionShown);
    EXPECT_FALSE(Input::isKeyDown(GLFW_KEY_ENTER));
    key(EVENT_KEY_RELEASE, GLFW_KEY_ENTER);
    frames(2);
    EXPECT_EQ(g_seen, Lines{});
}

// A click or a scroll on the GUI window is the GUI's: no game state, no game
// UI, no behaviour gets it. On the game beside the window it is the game's.
TEST_F(GuiInput, AClickOnAGuiWindowIsNotTheGames) {
    const ImVec2 onWindow(kWindowPos.x + kWindowSize.x * 0.5f, kWindowPos.y + kWindowSize.y - 10.0f);
    mouse(EVENT_MOUSE_MOVE, onWindow);
    mouse(EVENT_MOUSE_PRESS, onWindow);
    frames(2);
    EXPECT_FALSE(ui::context().mouseDown) << "the game UI has no button down";
    mouse(EVENT_MOUSE_RELEASE, onWindow);
    Event scroll(EVENT_SCROLL);
    scroll.scroll = ScrollEvent{0.0, 1.0};
    game.send(scroll);
    frames(2);
    EXPECT_EQ(g_seen, Lines{});

    mouse(EVENT_MOUSE_MOVE, kOnTheGame);
    mouse(EVENT_MOUSE_PRESS, kOnTheGame);
    frames(2);
    EXPECT_TRUE(ui::context().mouseDown);
    mouse(EVENT_MOUSE_RELEASE, kOnTheGame);
    game.send(scroll);
    frames(2);
    EXPECT_EQ(g_seen, (Lines{"state click", "behaviour click", "state unclick", "behaviour unclick", "state scroll",
                             "behaviour scroll"}));
}

}  // namespace
}  // namespace oska::test

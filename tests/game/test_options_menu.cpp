// The options page as a player drives it, headless: every control of the
// graphics page by every arrow key and Enter, the resolution list by keys and
// by the pointer, the volume sliders by keys, and the pointer and the keys
// sharing one focus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "engine/audio/oska_audio_system.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/oska_engine_init.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

std::uint64_t rootId(const char* name) { return ui::combineIds(0, ui::hashName(name)); }
std::uint64_t scopedId(std::uint64_t scope, const char* name) { return ui::combineIds(scope, ui::hashName(name)); }
std::uint64_t scopedId(const char* scope, const char* name) {
    return scopedId(ui::combineIds(0, ui::hashName(scope)), name);
}

// The controls of the options page, by the names a player reads.
struct Control {
    const char* name;
    std::uint64_t id;
};

const std::vector<Control>& controls() {
    static const std::vector<Control> kControls = {
        {"GENERAL", rootId("GENERAL")},
        {"AUDIO", rootId("AUDIO")},
        {"GRAPHICS", rootId("GRAPHICS")},
        {"CHEATS", rootId("CHEATS")},
        {"BACK", rootId("BACK")},
        {"TOGGLE VSYNC", rootId("TOGGLE VSYNC")},
        {"RESET TO DEFAULT", rootId("RESET TO DEFAULT")},
        {"Bloom LOW", scopedId("Bloom SettingsID", "LOW")},
        {"Bloom HI", scopedId("Bloom SettingsID", "HI")},
        {"Aberration TOGGLE", scopedId("Chromatic Aberration SettingsID", "TOGGLE")},
        {"Particles LOW", scopedId("Particles Quality SettingsID", "LOW")},
        {"Particles MED", scopedId("Particles Quality SettingsID", "MED")},
        {"Particles HI", scopedId("Particles Quality SettingsID", "HI")},
        {"Shake OFF", rootId("OFF")},
        {"Shake MID", rootId("MID ")},
        {"Shake SHOOK", rootId("SHOOK")},
        {"AUTO", rootId("AUTO")},
        {"RESOLUTION", rootId("RESOLUTION")},
        {"Music Volume Slider", rootId("Music Volume Slider")},
        {"SFX Volume Slider", rootId("SFX Volume Slider")},
        {"TOGGLE MUTE MUSIC", rootId("TOGGLE MUTE MUSIC")},
        {"TOGGLE MUTE SOUND EFFECTS", rootId("TOGGLE MUTE SOUND EFFECTS")},
        {"TOGGLE FULLSCREEN", rootId("TOGGLE FULLSCREEN")},
    };
    return kControls;
}

std::uint64_t idOf(const std::string& name) {
    for (const Control& c : controls()) {
        if (name == c.name) return c.id;
    }
    ADD_FAILURE() << "no control named " << name;
    return 0;
}

std::string nameOf(std::uint64_t id) {
    if (id == 0) return "nothing";
    for (const Control& c : controls()) {
        if (c.id == id) return c.name;
    }
    const std::uint64_t list = rootId("RESOLUTION");
    for (const char* entry : {"1280 x 720", "1920 x 1080", "3840 x 2160"}) {
        if (scopedId(ui::combineIds(0, list), entry) == id) return std::string("entry ") + entry;
    }
    return "an unknown item";
}


class OptionsPage : public ::testing::Test {
protected:
    OptionsPage() {
        game::resetGameSettings();
        game::setSwapIntervalFunction([](int) {});
        ui::context().idStack.assign(1, 0);
        ui::context().openDropDownId = 0;
        ui::resetHover();
        Camera::autoResolution() = true;
        Camera::setResolutionType(0);
        // 1600 x 900 pixels: a view unit is 100 pixels.
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{1600, 900};
        game.send(size);
        game.createArea();
        options = game.engine().pushState<game::OptionsState>();
        game.step();
        showTab(game::OptionsState::GRAPHICS);
    }
    ~OptionsPage() override {
        game::resetGameSettings();
        game::setSwapIntervalFunction(nullptr);
        Camera::autoResolution() = true;
        Camera::setResolutionType(0);
        ui::context().idStack.assign(1, 0);
        ui::context().openDropDownId = 0;
    }

    void showTab(std::int32_t tab) {
        options->tab = tab;
        game.step(2);
    }
    bool optionsOpen() { return game.engine().getState(game.engine().stackSize() - 1) == options; }
    std::uint64_t focused() const { return ui::context().focusedId; }
    // The focus is on a control drawn in the last step.
    bool focusOnAControl() const {
        const auto& list = ui::context().focusList;
        return focused() != 0 && std::find(list.begin(), list.end(), focused()) != list.end();
    }
    // Puts the focus on the control, as the keys left it.
    void focus(std::uint64_t id) {
        ui::context().focusedId = id;
        game.step(2);
    }
    void tap(int key) {
        game.tapKey(key);
        game.step(2);  // a click is reported one step later, its effect the step after
    }

    // The boxes of the labels with the caption drawn in one step, in order.
    std::vector<Rect2f> boxesOf(const std::string& caption) {
        Engine& engine = game.engine();
        engine.beginFrame();
        engine.updateFrame(0.016f);
        std::vector<Rect2f> boxes;
        for (const ui::DrawCommand& c : ui::context().drawList) {
            if (c.kind == ui::DRAW_BOXED_LABEL && c.text.text && std::string(c.text.text, c.text.length) == caption)
                boxes.push_back(c.rect);
        }
        engine.endFrame();
        return boxes;
    }
    std::vector<std::string> labels() {
        Engine& engine = game.engine();
        engine.beginFrame();
        engine.updateFrame(0.016f);
        std::vector<std::string> out;
        for (const ui::DrawCommand& c : ui::context().drawList) {
            if ((c.kind == ui::DRAW_LABEL || c.kind == ui::DRAW_BOXED_LABEL) && c.text.text)
                out.emplace_back(c.text.text, c.text.length);
        }
        engine.endFrame();
        return out;
    }
    // What one step draws on the row of the control whose caption is given
    // (its button, its caption and whatever stands beside it), as text: the
    // kind, colour and text of each thing drawn whose middle lies within the
    // caption's height, right of the caption's start.
    std::string row(const std::string& caption) {
        const std::vector<Rect2f> boxes = boxesOf(caption);
        if (boxes.size() != 1u) return "no single " + caption;
        const Rect2f box = boxes[0];
        Engine& engine = game.engine();
        engine.beginFrame();
        engine.updateFrame(0.016f);
        std::string out;
        char line[160];
        for (const ui::DrawCommand& c : ui::context().drawList) {
            const bool label = c.kind == ui::DRAW_LABEL || c.kind == ui::DRAW_BOXED_LABEL;
            glm::vec2 at = middle(c.rect);
            if (c.kind == ui::DRAW_LABEL) at = glm::vec2(c.text.position.x, c.text.position.y);
            if (at.y < box.y0 || at.y > box.y1 || at.x < box.x0 - 0.5f) continue;
            const Color k = label ? c.text.color : c.colors[0];
            std::snprintf(line, sizeof line, "%d (%.2f %.2f %.2f %.2f) %s\n", static_cast<int>(c.kind), k.r, k.g, k.b,
                          k.a, label ? std::string(c.text.text, c.text.length).c_str() : "");
            out += line;
        }
        engine.endFrame();
        return out;
    }
    static glm::vec2 middle(const Rect2f& r) { return glm::vec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f); }

    void mouse(std::uint8_t type, glm::vec2 view) {
        Event e(type);
        e.mouse = MouseEvent{0, static_cast<std::int32_t>(view.x * 100.0f), static_cast<std::int32_t>(view.y * 100.0f),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_MOVE ? 0 : 1),
                             static_cast<std::uint8_t>(type == EVENT_MOUSE_PRESS ? 1 : 0)};
        game.send(e);
    }
    void moveTo(glm::vec2 view) {
        mouse(EVENT_MOUSE_MOVE, view);
        game.step(2);
    }
    void clickAt(glm::vec2 view) {
        moveTo(view);
        mouse(EVENT_MOUSE_PRESS, view);
        game.step();
        mouse(EVENT_MOUSE_RELEASE, view);
        game.step(3);
    }
    bool listOpen() const { return ui::context().openDropDownId == rootId("RESOLUTION"); }

    test::HeadlessGame game;
    game::OptionsState* options = nullptr;
};

// Where each arrow key leads from each control of the graphics page and the
// tab buttons beside it (up, down, right, left); an empty name keeps the
// focus where it is.
struct Links {
    const char* from;
    const char* to[4];
};
const Links kGraphicsLinks[] = {
    {"GENERAL", {"", "AUDIO", "TOGGLE VSYNC", ""}},
    {"AUDIO", {"GENERAL", "GRAPHICS", "TOGGLE VSYNC", ""}},
    {"GRAPHICS", {"AUDIO", "CHEATS", "TOGGLE VSYNC", ""}},
    {"CHEATS", {"GRAPHICS", "BACK", "TOGGLE VSYNC", ""}},
    {"BACK", {"CHEATS", "", "", ""}},
    {"TOGGLE VSYNC", {"", "RESET TO DEFAULT", "", "GRAPHICS"}},
    {"RESET TO DEFAULT", {"TOGGLE VSYNC", "Bloom LOW", "", "GRAPHICS"}},
    {"Bloom LOW", {"RESET TO DEFAULT", "Aberration TOGGLE", "Bloom HI", "GRAPHICS"}},
    {"Bloom HI", {"RESET TO DEFAULT", "Aberration TOGGLE", "", "Bloom LOW"}},
    {"Aberration TOGGLE", {"Bloom LOW", "Particles MED", "", "GRAPHICS"}},
    {"Particles LOW", {"Aberration TOGGLE", "Shake OFF", "Particles MED", "GRAPHICS"}},
    {"Particles MED", {"Aberration TOGGLE", "Shake MID", "Particles HI", "Particles LOW"}},
    {"Particles HI", {"Aberration TOGGLE", "Shake SHOOK", "", "Particles MED"}},
    {"Shake OFF", {"Particles LOW", "AUTO", "Shake MID", "GRAPHICS"}},
    {"Shake MID", {"Particles MED", "RESOLUTION", "Shake SHOOK", "Shake OFF"}},
    {"Shake SHOOK", {"Particles HI", "RESOLUTION", "", "Shake MID"}},
    {"AUTO", {"Shake OFF", "", "RESOLUTION", "GRAPHICS"}},
    {"RESOLUTION", {"Shake SHOOK", "", "", "AUTO"}},
};

}  // namespace

// No control holds the keyboard: from every control of the graphics page,
// each arrow goes where the page's links say (or stays where there is no
// neighbour), and after Enter the focus is on a control.
TEST_F(OptionsPage, EveryArrowAndEnterFromEveryGraphicsControlLeavesTheFocusOnAControl) {
    static const int kArrows[4] = {GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_RIGHT, GLFW_KEY_LEFT};
    static const char* const kArrowNames[4] = {"Up", "Down", "Right", "Left"};
    for (const Links& row : kGraphicsLinks) {
        for (int k = 0; k < 5; ++k) {
            const bool enter = k == 4;
            SCOPED_TRACE(std::string(row.from) + ", " + (enter ? "Enter" : kArrowNames[k]));
            if (enter && std::string(row.from) == "BACK") continue;  // closes the page: below
            // Each case from the page as it opens (a case before may have
            // left the list open).
            ui::context().idStack.assign(1, 0);
            ui::context().openDropDownId = 0;
            showTab(game::OptionsState::GRAPHICS);
            focus(idOf(row.from));
            ASSERT_EQ(nameOf(focused()), row.from);
            tap(enter ? GLFW_KEY_ENTER : kArrows[k]);
            game.step(3);
            ASSERT_TRUE(optionsOpen());
            EXPECT_TRUE(focusOnAControl()) << "the focus is on " << nameOf(focused());
            if (!enter) {
                const std::string to = *row.to[k] ? row.to[k] : row.from;
                EXPECT_EQ(nameOf(focused()), to);
            }
        }
    }
    focus(idOf("BACK"));
    tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(optionsOpen()) << "BACK closes the page";
}

// The resolution list by keys: Enter opens it and it stays open, the arrows
// move through its entries, Enter chooses one (automatic resolution off,
// that resolution set) and the focus goes back to the list's button.
TEST_F(OptionsPage, TheResolutionListOpensByKeysAndItsEntryIsChosen) {
    ASSERT_EQ(Camera::resolutionType(), 0);
    focus(idOf("RESOLUTION"));
    tap(GLFW_KEY_ENTER);
    game.step(10);
    ASSERT_TRUE(listOpen()) << "the list stays open";
    const std::vector<std::string> shown = labels();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "1920 x 1080"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "3840 x 2160"), shown.end());
    EXPECT_EQ(nameOf(focused()), "entry 1920 x 1080") << "the focus goes into the list";

    tap(GLFW_KEY_DOWN);
    EXPECT_EQ(nameOf(focused()), "entry 3840 x 2160");
    tap(GLFW_KEY_DOWN);
    EXPECT_EQ(nameOf(focused()), "entry 3840 x 2160") << "the last entry has nothing below";
    tap(GLFW_KEY_UP);
    EXPECT_EQ(nameOf(focused()), "entry 1920 x 1080");
    EXPECT_TRUE(listOpen());
    EXPECT_EQ(Camera::resolutionType(), 0) << "moving through the list changes nothing";

    tap(GLFW_KEY_ENTER);
    game.step(2);
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(Camera::resolutionType(), 1);
    EXPECT_FALSE(Camera::autoResolution());
    EXPECT_EQ(nameOf(focused()), "RESOLUTION");
    EXPECT_TRUE(focusOnAControl());

    // Up from the list's first entry is its button, Down from the button
    // the first entry again; Enter on the button closes the list.
    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(listOpen());
    EXPECT_EQ(nameOf(focused()), "entry 1280 x 720");
    tap(GLFW_KEY_UP);
    EXPECT_EQ(nameOf(focused()), "RESOLUTION");
    EXPECT_TRUE(listOpen());
    tap(GLFW_KEY_DOWN);
    EXPECT_EQ(nameOf(focused()), "entry 1280 x 720");
    tap(GLFW_KEY_UP);
    tap(GLFW_KEY_ENTER);
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(Camera::resolutionType(), 1);
}

// Escape closes the open list without a change and leaves the page open; the
// next Escape closes the page.
TEST_F(OptionsPage, EscapeClosesTheResolutionListOnlyThenThePage) {
    focus(idOf("RESOLUTION"));
    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(listOpen());
    tap(GLFW_KEY_DOWN);
    tap(GLFW_KEY_ESCAPE);
    game.step(3);
    EXPECT_FALSE(listOpen());
    EXPECT_TRUE(optionsOpen());
    EXPECT_EQ(Camera::resolutionType(), 0);
    EXPECT_TRUE(Camera::autoResolution());
    EXPECT_EQ(nameOf(focused()), "RESOLUTION");
    tap(GLFW_KEY_ESCAPE);
    game.step(3);
    EXPECT_FALSE(optionsOpen());
}

// The resolution list by the pointer: a click opens it and it stays open, a
// click on an entry chooses it, a click elsewhere closes it without a change
// (and chooses nothing there).
TEST_F(OptionsPage, TheResolutionListOpensByAClickAndAClickChoosesOrCloses) {
    std::vector<Rect2f> header = boxesOf("1280 x 720");
    ASSERT_EQ(header.size(), 1u);
    clickAt(middle(header[0]));
    game.step(10);
    ASSERT_TRUE(listOpen()) << "the list stays open";
    std::vector<Rect2f> entry = boxesOf("3840 x 2160");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_GT(entry[0].y0, header[0].y0) << "the list is below its button";
    clickAt(middle(entry[0]));
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(Camera::resolutionType(), 2);
    EXPECT_FALSE(Camera::autoResolution());

    header = boxesOf("3840 x 2160");
    ASSERT_EQ(header.size(), 1u);
    clickAt(middle(header[0]));
    ASSERT_TRUE(listOpen());
    // Elsewhere: on the page, away from every control; then on another
    // control, which the click does not press.
    clickAt(glm::vec2(14.5f, 8.6f));
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(Camera::resolutionType(), 2);
    clickAt(middle(header[0]));
    ASSERT_TRUE(listOpen());
    const bool vsync = game::vsyncEnabled;
    const std::vector<Rect2f> vsyncBox = boxesOf("TOGGLE VSYNC");
    ASSERT_EQ(vsyncBox.size(), 1u);
    // Pressed there without a move first (a pointer that jumps): a move
    // onto the control would have closed the list already (below).
    mouse(EVENT_MOUSE_PRESS, middle(vsyncBox[0]));
    game.step();
    mouse(EVENT_MOUSE_RELEASE, middle(vsyncBox[0]));
    game.step(3);
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(game::vsyncEnabled, vsync) << "the click that closed the list pressed nothing";
    EXPECT_EQ(Camera::resolutionType(), 2);
    EXPECT_TRUE(optionsOpen());
}

// The volume sliders answer the keys: reached from the tab and from the mute
// buttons, Left and Right change the volume in tenths, shown beside them.
TEST_F(OptionsPage, VolumeSlidersAreReachedAndMovedByKeys) {
    AudioSystem* audio = game.engine().getSystem<AudioSystem>();
    ASSERT_NE(audio, nullptr);
    audio->setMusicVolume(50);
    audio->setSfxVolume(50);
    showTab(game::OptionsState::AUDIO);
    focus(idOf("AUDIO"));
    tap(GLFW_KEY_RIGHT);
    ASSERT_EQ(nameOf(focused()), "Music Volume Slider");

    tap(GLFW_KEY_RIGHT);
    EXPECT_EQ(audio->getMusicVolume(), 60u);
    std::vector<std::string> shown = labels();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "60"), shown.end()) << "the value is shown";
    tap(GLFW_KEY_LEFT);
    tap(GLFW_KEY_LEFT);
    EXPECT_EQ(audio->getMusicVolume(), 40u);
    EXPECT_EQ(nameOf(focused()), "Music Volume Slider") << "Left and Right move the slider, not the focus";
    for (int i = 0; i < 8; ++i) tap(GLFW_KEY_RIGHT);
    EXPECT_EQ(audio->getMusicVolume(), 100u) << "held at the end";
    EXPECT_EQ(audio->getSfxVolume(), 50u);

    tap(GLFW_KEY_DOWN);
    ASSERT_EQ(nameOf(focused()), "SFX Volume Slider");
    tap(GLFW_KEY_LEFT);
    EXPECT_EQ(audio->getSfxVolume(), 40u);
    for (int i = 0; i < 6; ++i) tap(GLFW_KEY_LEFT);
    EXPECT_EQ(audio->getSfxVolume(), 0u);
    shown = labels();
    EXPECT_NE(std::find(shown.begin(), shown.end(), " 0"), shown.end());

    tap(GLFW_KEY_DOWN);
    EXPECT_EQ(nameOf(focused()), "TOGGLE MUTE MUSIC");
    tap(GLFW_KEY_UP);
    EXPECT_EQ(nameOf(focused()), "SFX Volume Slider");
    tap(GLFW_KEY_UP);
    EXPECT_EQ(nameOf(focused()), "Music Volume Slider");
    EXPECT_EQ(audio->getMusicVolume(), 100u);
}

// The pointer and the keys share one place: the pointer moved onto a control
// focuses it, and the next arrow moves from there; moved over nothing it
// keeps the focus where the keys left it, and a click over nothing chooses
// nothing.
TEST_F(OptionsPage, ThePointerAndTheKeysShareOneFocus) {
    focus(idOf("Bloom LOW"));
    moveTo(glm::vec2(14.5f, 8.6f));
    EXPECT_EQ(nameOf(focused()), "Bloom LOW");
    tap(GLFW_KEY_DOWN);
    EXPECT_EQ(nameOf(focused()), "Aberration TOGGLE");

    const std::vector<Rect2f> hi = boxesOf("HI");
    ASSERT_EQ(hi.size(), 2u);  // bloom's, then the particles'
    moveTo(middle(hi[1]));
    EXPECT_EQ(nameOf(focused()), "Particles HI");
    tap(GLFW_KEY_LEFT);
    EXPECT_EQ(nameOf(focused()), "Particles MED");

    const bool aberration = game::chromaticAberrationEnabled(game.engine());
    focus(idOf("Aberration TOGGLE"));
    clickAt(glm::vec2(14.5f, 8.6f));
    EXPECT_EQ(game::chromaticAberrationEnabled(game.engine()), aberration);
    EXPECT_EQ(nameOf(focused()), "Aberration TOGGLE");
    tap(GLFW_KEY_ENTER);
    EXPECT_NE(game::chromaticAberrationEnabled(game.engine()), aberration);
}

// On the title: Down to OPTIONS, the pointer moved aside, then Up and Down
// and Enter open the options, not the game.
TEST(TitleKeysAfterThePointer, TheNextArrowMovesFromWhereTheKeysWere) {
    game::resetGameSettings();
    ui::context().idStack.assign(1, 0);
    test::HeadlessGame game;
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{1600, 900};
    game.send(size);
    game.engine().pushState<game::WindowCloseState>();
    game.engine().pushState<game::TitleState>();
    game.step();
    EXPECT_TRUE(test::waitUntil([&] { return game.engine().assets().getPendingTextureCount() == 0; },
                                [&] { game.step(); }));
    ui::resetHover();
    game.step(60);
    ASSERT_EQ(ui::context().focusedId, rootId("START GAME"));
    game.tapKey(GLFW_KEY_DOWN);
    game.tapKey(GLFW_KEY_DOWN);
    ASSERT_EQ(ui::context().focusedId, rootId("CREDITS"));
    Event move(EVENT_MOUSE_MOVE);
    move.mouse = MouseEvent{0, 1550, 40, 0, 0};  // the top-right corner: no button
    game.send(move);
    game.step(2);
    EXPECT_EQ(ui::context().focusedId, rootId("CREDITS"));
    game.tapKey(GLFW_KEY_UP);
    EXPECT_EQ(ui::context().focusedId, rootId("OPTIONS"));
    game.tapKey(GLFW_KEY_ENTER);
    game.step(3);
    Engine& engine = game.engine();
    EXPECT_NE(dynamic_cast<game::OptionsState*>(engine.getState(engine.stackSize() - 1)), nullptr);
    game::resetGameSettings();
}

namespace {

bool rowHolds(const std::string& row, const std::string& text) { return row.find(" " + text + "\n") != std::string::npos; }

}  // namespace

// RESET TO DEFAULT puts every option of the graphics page back, the
// swap interval included: vsync switched off comes on again.
TEST_F(OptionsPage, ResetToDefaultPutsEveryGraphicsOptionBackVsyncIncluded) {
    int lastInterval = -1;
    game::setSwapIntervalFunction([&](int interval) { lastInterval = interval; });
    Engine& engine = game.engine();
    for (const char* name : {"TOGGLE VSYNC", "Bloom LOW", "Aberration TOGGLE", "Particles LOW", "Shake SHOOK"}) {
        focus(idOf(name));
        tap(GLFW_KEY_ENTER);
    }
    ASSERT_FALSE(game::vsyncEnabled);
    ASSERT_EQ(lastInterval, 0);
    ASSERT_TRUE(game::bloomLowQuality(engine));
    Camera::autoResolution() = false;
    Camera::setResolutionType(2);

    focus(idOf("RESET TO DEFAULT"));
    tap(GLFW_KEY_ENTER);
    EXPECT_TRUE(game::vsyncEnabled);
    EXPECT_EQ(lastInterval, 1) << "frames wait for the display again";
    EXPECT_FALSE(game::bloomLowQuality(engine));
    EXPECT_TRUE(game::chromaticAberrationEnabled(engine));
    EXPECT_EQ(particleBudget, kDefaultParticleBudget);
    EXPECT_TRUE(engine.getSystem<ParticleRendererSystem>()->highQuality);
    EXPECT_FLOAT_EQ(engine.getSystem<CameraMovementSystem>()->shakeScale, 1.0f);
    EXPECT_TRUE(Camera::autoResolution());
}

// Choosing the choice already chosen keeps it, in every row of choices; the
// other choice of the row changes it.
TEST_F(OptionsPage, ChoosingTheChoiceAlreadyChosenKeepsIt) {
    Engine& engine = game.engine();
    auto* camera = engine.getSystem<CameraMovementSystem>();
    auto* particles = engine.getSystem<ParticleRendererSystem>();
    struct Case {
        const char* choice;
        std::function<bool()> chosen;
    };
    const Case cases[] = {
        {"Bloom LOW", [&] { return game::bloomLowQuality(engine); }},
        {"Bloom HI", [&] { return !game::bloomLowQuality(engine); }},
        {"Particles LOW", [&] { return particleBudget == kLowParticleBudget && !particles->highQuality; }},
        {"Particles MED", [&] { return particleBudget == kDefaultParticleBudget && !particles->highQuality; }},
        {"Particles HI", [&] { return particleBudget == kDefaultParticleBudget && particles->highQuality; }},
        {"Shake OFF", [&] { return camera->shakeScale == 0.0f; }},
        {"Shake MID", [&] { return camera->shakeScale == 1.0f; }},
        {"Shake SHOOK", [&] { return camera->shakeScale == camera->strongShakeScale; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        focus(idOf(c.choice));
        for (int press = 1; press <= 3; ++press) {
            tap(GLFW_KEY_ENTER);
            EXPECT_TRUE(c.chosen()) << "after press " << press;
        }
    }
}

// A switch shows whether it is on whether or not it has the focus: what is
// drawn on its row differs between on and off also while it is focused.
// TOGGLE FULLSCREEN shows its state (off: the test has no window).
TEST_F(OptionsPage, EverySwitchShowsWhetherItIsOnAlsoWhileFocused) {
    Engine& engine = game.engine();
    AudioSystem* audio = engine.getSystem<AudioSystem>();
    ASSERT_NE(audio, nullptr);
    audio->setMusicVolume(50);
    audio->setSfxVolume(50);
    struct Switch {
        std::int32_t tab;
        const char* control;
        const char* caption;
        std::function<bool()> on;
    };
    const Switch switches[] = {
        {game::OptionsState::GRAPHICS, "TOGGLE VSYNC", "TOGGLE VSYNC", [] { return game::vsyncEnabled; }},
        {game::OptionsState::GRAPHICS, "Aberration TOGGLE", "TOGGLE",
         [&] { return game::chromaticAberrationEnabled(engine); }},
        {game::OptionsState::AUDIO, "TOGGLE MUTE MUSIC", "TOGGLE MUTE MUSIC",
         [&] { return audio->getMusicVolume() == 0; }},
        {game::OptionsState::AUDIO, "TOGGLE MUTE SOUND EFFECTS", "TOGGLE MUTE SOUND EFFECTS",
         [&] { return audio->getSfxVolume() == 0; }},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.control);
        showTab(s.tab);
        focus(idOf(s.control));
        const bool first = s.on();
        const std::string focusedFirst = row(s.caption);
        tap(GLFW_KEY_ENTER);
        ASSERT_NE(s.on(), first);
        ASSERT_EQ(nameOf(focused()), s.control);
        const std::string focusedSecond = row(s.caption);
        EXPECT_NE(focusedFirst, focusedSecond) << "focused, on and off look the same:\n" << focusedFirst;
        EXPECT_TRUE(rowHolds(focusedFirst, first ? "ON" : "OFF")) << focusedFirst;
        EXPECT_TRUE(rowHolds(focusedSecond, first ? "OFF" : "ON")) << focusedSecond;
        focus(idOf("BACK"));
        EXPECT_TRUE(rowHolds(row(s.caption), first ? "OFF" : "ON")) << "and not focused";
        focus(idOf(s.control));
        tap(GLFW_KEY_ENTER);
        ASSERT_EQ(s.on(), first);
    }
    showTab(game::OptionsState::GENERAL);
    ASSERT_FALSE(isFullscreen());
    const std::string fullscreen = row("TOGGLE FULLSCREEN");
    EXPECT_TRUE(rowHolds(fullscreen, "OFF")) << fullscreen;
    focus(idOf("TOGGLE FULLSCREEN"));
    EXPECT_TRUE(rowHolds(row("TOGGLE FULLSCREEN"), "OFF"));
}

// With the resolution list open, the pointer moved onto another control of
// the page closes the list and focuses that control; moved over the list's
// entries or over nothing it leaves the list open.
TEST_F(OptionsPage, ThePointerMovedOntoAnotherControlClosesTheResolutionList) {
    const std::vector<Rect2f> header = boxesOf("1280 x 720");
    ASSERT_EQ(header.size(), 1u);
    clickAt(middle(header[0]));
    ASSERT_TRUE(listOpen());
    const std::vector<Rect2f> entry = boxesOf("3840 x 2160");
    ASSERT_EQ(entry.size(), 1u);
    moveTo(middle(entry[0]));
    EXPECT_TRUE(listOpen()) << "over the list's own entry";
    moveTo(glm::vec2(14.5f, 8.6f));
    EXPECT_TRUE(listOpen()) << "over nothing";
    const bool vsync = game::vsyncEnabled;
    const std::vector<Rect2f> vsyncBox = boxesOf("TOGGLE VSYNC");
    ASSERT_EQ(vsyncBox.size(), 1u);
    moveTo(middle(vsyncBox[0]));
    EXPECT_FALSE(listOpen()) << "the list stayed open over another control";
    EXPECT_EQ(nameOf(focused()), "TOGGLE VSYNC");
    EXPECT_EQ(game::vsyncEnabled, vsync) << "moving presses nothing";
    EXPECT_EQ(Camera::resolutionType(), 0);
    EXPECT_TRUE(Camera::autoResolution());
}

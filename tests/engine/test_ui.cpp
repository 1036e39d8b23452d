// The game UI driven headless: synthetic key, mouse and gamepad input, a
// small font whose metrics are known, and the passes the drawing context
// records (no GL).

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_input.h"
#include "support/oska_test_support.h"

using namespace oska;
using oska::test::AssertCapture;
using oska::test::LogCapture;

namespace {

class FakePads : public JoystickSource {
public:
    bool present(int j) override { return j >= 0 && j < 2 && isPresent[j]; }
    int axes(int, float* out, int capacity) override {
        for (int i = 0; i < capacity && i < 6; ++i) out[i] = 0.0f;
        return 6;
    }
    int buttons(int j, std::uint8_t* out, int capacity) override {
        for (int i = 0; i < capacity && i < 14; ++i) out[i] = padButtons[j][i];
        return 14;
    }
    void windowSize(int& w, int& h) override {
        w = 1600;
        h = 900;
    }
    bool isPresent[2] = {};
    std::uint8_t padButtons[2][14] = {};
};

// Glyphs: every printable byte advances 0.1 per unit of size; lines are 0.2
// high per unit of size. The labels' size is TEXT_SIZE_NORMAL (1.5), so a
// character is 0.15 wide and a line 0.3 high.
constexpr float kAdvance = 0.1f;
constexpr float kLine = 0.2f;

class UiTest : public ::testing::Test {
protected:
    UiTest() : engine(0, nullptr), area(&engine.generalAllocator()), graphics(&engine) {
        Input::reset();
        Input::setJoystickSource(&pads);
        text = engine.addSystem<TextSystem>();
        fontEntry.setPayload(8, new BitmapFont());
        font = AssetHandle<BitmapFont>(&fontEntry);
        font->material = engine.assets().createMaterial("ui test font page", COLORED, ALPHA_BLENDING);
        font->lineHeight = kLine;
        font->spaceAdvance = kAdvance;
        for (int ch = 33; ch < 127; ++ch) {
            font->glyphs[ch].xAdvance = kAdvance;
            font->glyphs[ch].sizeX = kAdvance;
            font->glyphs[ch].sizeY = kLine;
        }
        text->setDefaultFont(font);
        Graphics::setTextPrinter(text);
        engine.setArea(&area);
        area.camera.setWindowSize(1600, 900);  // 100 pixels per view unit
        graphics.createMaterials();

        ui::Context& c = ui::context();
        c.drawList.clear();
        c.items.clear();
        c.focusList.clear();
        c.idStack.assign(1, 0);
        c.focusedId = 0;
        c.openDropDownId = 0;
        c.layer = 0;
        for (bool& latch : c.navigationLatches) latch = false;
        c.enterLatch = false;
        c.pointerFromGamepad = false;
        ui::registerBindings(engine.assets(), nullptr);
        ui::setSoundObserver([this](ui::MenuSound s) { sounds.push_back(s); });
        gfx::beginFrame();
    }
    ~UiTest() override {
        ui::setSoundObserver(nullptr);
        ui::shutdown();
        gfx::beginFrame();
        Graphics::setTextPrinter(nullptr);
        Input::setJoystickSource(nullptr);
        Input::reset();
        graphics.releaseMaterials();
        font.release();
        engine.shutdown();
    }

    // One fixed step: the focus list emptied, the widgets pushed, the end of
    // step run. The passes of the step stay readable until the next step.
    void step(const std::function<void()>& draw) {
        gfx::beginFrame();
        ui::beginFrame();
        if (draw) draw();
        ui::update(graphics);
    }
    void key(int code, bool press) {
        Event e(press ? EVENT_KEY_PRESS : EVENT_KEY_RELEASE);
        e.key = KeyEvent{0, code};
        Input::update(e, engine.eventQueue());
    }
    void pollPads() { Input::update(Event(EVENT_UPDATE), engine.eventQueue()); }
    void mouse(std::uint8_t type, float x, float y, bool fromPad = false) {
        Event e(type);
        e.mouse = MouseEvent{static_cast<std::uint8_t>(fromPad ? 1 : 0), static_cast<std::int32_t>(x * 100.0f),
                             static_cast<std::int32_t>(y * 100.0f), 0, 0};
        Input::update(e, engine.eventQueue());
        ui::onEvent(e);
    }
    void moveTo(float x, float y) { mouse(EVENT_MOUSE_MOVE, x, y); }
    void press() { mouse(EVENT_MOUSE_PRESS, ui::context().pointer.x, ui::context().pointer.y); }
    void release() { mouse(EVENT_MOUSE_RELEASE, ui::context().pointer.x, ui::context().pointer.y); }
    int count(ui::MenuSound s) const {
        int n = 0;
        for (ui::MenuSound x : sounds) n += x == s;
        return n;
    }

    // A vertical menu of three buttons, each 2 x 0.5 (plus padding), whose
    // neighbours are set as game code sets them; the results of the pushes
    // are kept.
    struct Menu {
        std::uint64_t ids[3] = {};
        bool clicked[3] = {};
    };
    void pushMenu(Menu& m, const char* const* names = nullptr) {
        static const char* const kNames[3] = {"Play", "Options", "Quit"};
        if (!names) names = kNames;
        ui::setCursor(1.0f, 1.0f, 0.0f);
        for (int i = 0; i < 3; ++i) m.clicked[i] = ui::pushButton(names[i], 2.0f, 0.5f, m.ids[i], ALIGN_CENTER_LEFT);
        for (int i = 0; i < 3; ++i) {
            std::uint64_t* n = ui::itemState(m.ids[i]);
            ASSERT_NE(n, nullptr);
            n[ui::DIRECTION_UP] = m.ids[(i + 2) % 3];
            n[ui::DIRECTION_DOWN] = m.ids[(i + 1) % 3];
            n[ui::DIRECTION_RIGHT] = m.ids[i];
            n[ui::DIRECTION_LEFT] = m.ids[i];
        }
    }

    Engine engine;
    Area area;
    Graphics graphics;
    FakePads pads;
    TextSystem* text = nullptr;
    AssetEntry fontEntry{"ui test font", "ui test font", nullptr};
    AssetHandle<BitmapFont> font;
    std::vector<ui::MenuSound> sounds;
};

// Button rectangle for the menu's button i: x 1 .. 1 + 2 + 0.36, height 0.5 + 0.1, 0.04 apart.
Rect2f menuButton(int i) {
    const float y = 1.0f + static_cast<float>(i) * (0.6f + 0.04f);
    return Rect2f(1.0f, y, 3.36f, y + 0.6f);
}

}  // namespace

// ---- ids ------------------------------------------------------------------------------------------

TEST_F(UiTest, IdsHashNamesAndCombineWithTheScope) {
    EXPECT_EQ(ui::hashName("a"), 97u);
    EXPECT_EQ(ui::hashName("ab"), 97u * 31u + 98u);
    EXPECT_EQ(ui::hashName(""), 0u);
    // Bytes count as signed: 0xff is -1.
    EXPECT_EQ(ui::hashName("\xff"), ~std::uint64_t{0});
    EXPECT_EQ(ui::hashName("abc", 2), ui::hashName("ab"));
    EXPECT_EQ(ui::combineIds(0, 5), 5u + 0x9E3779B97F4A7C15ull);
    const std::uint64_t s = 0x1234;
    EXPECT_EQ(ui::combineIds(s, 7), s ^ (7u + 0x9E3779B97F4A7C15ull + (s << 6) + (s >> 2)));

    const std::uint64_t root = ui::idOf("Play");
    EXPECT_EQ(root, ui::combineIds(0, ui::hashName("Play")));
    static const char scope[] = "pause menu";
    ui::pushID(scope);
    const std::uint64_t scoped = ui::idOf("Play");
    EXPECT_NE(scoped, root);
    ui::popID();
    ui::pushID(scope);  // the same literal gives the same scope
    EXPECT_EQ(ui::idOf("Play"), scoped);
    ui::popID();
    EXPECT_EQ(ui::idOf("Play"), root);

    // The root is never popped.
    LogCapture log;
    ui::popID();
    EXPECT_EQ(ui::context().idStack.size(), 1u);
    EXPECT_EQ(ui::idOf("Play"), root);
    EXPECT_TRUE(log.contains("popID"));

    EXPECT_NE(ui::blockingId(), 0u);
    EXPECT_EQ(ui::itemState(0), nullptr);
    EXPECT_EQ(ui::itemState(root), nullptr);  // never pushed
}

// ---- style -----------------------------------------------------------------------------------------

TEST_F(UiTest, StyleStacksPushSetGetPopAndReset) {
    for (int v = 0; v < ui::GUI_STYLE_VAR_MAX; ++v) EXPECT_EQ(ui::styleDepth(ui::GuiStyleVar(v)), 1u) << v;
    EXPECT_FLOAT_EQ(ui::getFloat(ui::UI_ELEMENT_MARGIN), 0.04f);
    EXPECT_FLOAT_EQ(ui::getFloat(ui::TEXT_SIZE_NORMAL), 1.5f);
    EXPECT_EQ(ui::getColor(ui::TEXT_COLOR), Color(1, 1, 1, 1.15f));
    EXPECT_EQ(ui::getVec2(ui::BUTTON_PADDING), glm::vec2(0.18f, 0.05f));
    EXPECT_EQ(ui::getButtonType(ui::BUTTON_TYPE), ui::STANDARD);
    EXPECT_EQ(ui::getVec2(ui::SLIDER_DRAGGER_SIZE), glm::vec2(0.1f, 0.37f));
    EXPECT_EQ(ui::getColor(ui::TITLE_GLOW), Color(1, 1.145f, 1.21f, 1));
    EXPECT_EQ(ui::context().styleStacks[ui::SCROLLBAR_PADDING].back().kind(), 0u);
    EXPECT_EQ(ui::context().styleStacks[ui::SCROLLBAR_BUTTON_SIZE].back().kind(), 0u);

    // The wrong kind throws.
    EXPECT_THROW(ui::getFloat(ui::TEXT_COLOR), std::bad_cast);
    EXPECT_THROW(ui::getColor(ui::UI_ELEMENT_MARGIN), std::bad_cast);
    EXPECT_THROW(ui::getVec2(ui::SCROLLBAR_PADDING), std::bad_cast);

    {
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 3.0f);
        ui::ScopedPop undo(ui::TEXT_SIZE_NORMAL);
        EXPECT_FLOAT_EQ(ui::getFloat(ui::TEXT_SIZE_NORMAL), 3.0f);
        // set replaces the top whatever its kind
        ui::setColor(ui::TEXT_SIZE_NORMAL, Color(0, 0, 0, 1));
        EXPECT_THROW(ui::getFloat(ui::TEXT_SIZE_NORMAL), std::bad_cast);
        EXPECT_EQ(ui::styleDepth(ui::TEXT_SIZE_NORMAL), 2u);
    }
    EXPECT_FLOAT_EQ(ui::getFloat(ui::TEXT_SIZE_NORMAL), 1.5f);

    ui::pushColor(ui::TEXT_COLOR, Color(1, 0, 0, 1));
    ui::pushColor(ui::TEXT_COLOR, Color(0, 1, 0, 1));
    ui::setButtonType(ui::BUTTON_TYPE, ui::SPECIAL0);
    ui::pushVec2(ui::BUTTON_PADDING, glm::vec2(1, 2));
    ui::resetStyle();
    for (int v = 0; v < ui::GUI_STYLE_VAR_MAX; ++v) EXPECT_EQ(ui::styleDepth(ui::GuiStyleVar(v)), 1u) << v;
    EXPECT_EQ(ui::getColor(ui::TEXT_COLOR), Color(1, 1, 1, 1.15f));
    EXPECT_EQ(ui::getButtonType(ui::BUTTON_TYPE), ui::STANDARD);

    // The default entry is never popped, and out-of-range variables are
    // refused after the assertion.
    LogCapture log;
    AssertCapture asserts;
    ui::pop(ui::TEXT_COLOR);
    EXPECT_EQ(ui::styleDepth(ui::TEXT_COLOR), 1u);
    EXPECT_TRUE(log.contains("last entry"));
    ui::pushFloat(ui::GUI_STYLE_VAR_MAX, 1.0f);
    ui::pop(ui::GuiStyleVar(-1));
    EXPECT_THROW(ui::getFloat(ui::GuiStyleVar(99)), std::bad_cast);
    EXPECT_EQ(asserts.entries().size(), 3u);
}

// ---- focus by keys and gamepad ------------------------------------------------------------------

TEST_F(UiTest, KeysMoveTheFocusOncePerPress) {
    Menu m;
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, 0u);

    key(GLFW_KEY_S, true);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);  // nothing focused: the first widget
    EXPECT_TRUE(ui::itemIsHovered(m.ids[0]));
    EXPECT_EQ(count(ui::MENU_SELECTION), 1);
    step([&] { pushMenu(m); });
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);  // held: no repeat
    EXPECT_EQ(count(ui::MENU_SELECTION), 1);

    key(GLFW_KEY_S, false);
    step([&] { pushMenu(m); });
    key(GLFW_KEY_DOWN, true);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[1]);
    key(GLFW_KEY_DOWN, false);
    key(GLFW_KEY_W, true);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
    key(GLFW_KEY_W, false);
    key(GLFW_KEY_UP, true);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[2]);  // wraps through the neighbours
    key(GLFW_KEY_UP, false);
    key(GLFW_KEY_D, true);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[2]);  // right is the item itself
    key(GLFW_KEY_D, false);
    EXPECT_EQ(count(ui::MENU_SELECTION), 4);

    // A neighbour that was not pushed this step sends the focus to the first
    // widget of the step.
    ui::itemState(m.ids[2])[ui::DIRECTION_DOWN] = ui::idOf("gone");
    key(GLFW_KEY_S, true);
    step([&] { pushMenu(m); ui::itemState(m.ids[2])[ui::DIRECTION_DOWN] = ui::idOf("gone"); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
    key(GLFW_KEY_S, false);

    // No focusable widget this step: a press changes nothing.
    key(GLFW_KEY_S, true);
    step(nullptr);
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
    key(GLFW_KEY_S, false);
}

// A menu that opens starts its focus afresh (resetHover): its first widget
// takes the focus at its first step, so that the first Enter chooses it. An
// Enter held down from before the menu chooses nothing; a key pressed in
// that step moves from nothing, as before; a pointer that moves onto a
// button first focuses that button.
TEST_F(UiTest, AMenuThatOpensFocusesItsFirstWidget) {
    {
        SCOPED_TRACE("nothing before the first step");
        Menu m;
        ui::resetHover();
        EXPECT_EQ(ui::context().focusedId, 0u);
        step(nullptr);  // a step that pushes nothing leaves it for the menu
        step([&] { pushMenu(m); });
        EXPECT_EQ(ui::context().focusedId, m.ids[0]);
        key(GLFW_KEY_ENTER, true);
        step([&] { pushMenu(m); });
        key(GLFW_KEY_ENTER, false);
        step([&] { pushMenu(m); });
        EXPECT_TRUE(m.clicked[0]) << "the first Enter chose the first widget";
    }
    {
        SCOPED_TRACE("Enter held down from before the menu");
        Menu m;
        key(GLFW_KEY_ENTER, true);
        step(nullptr);
        ui::resetHover();
        step([&] { pushMenu(m); });
        step([&] { pushMenu(m); });
        EXPECT_EQ(ui::context().focusedId, m.ids[0]);
        for (bool c : m.clicked) EXPECT_FALSE(c);
        EXPECT_FALSE(ui::context().items[m.ids[0]].clicked);
        key(GLFW_KEY_ENTER, false);
        step([&] { pushMenu(m); });
    }
    {
        SCOPED_TRACE("S pressed in the first step");
        Menu m;
        ui::resetHover();
        key(GLFW_KEY_S, true);
        step([&] { pushMenu(m); });
        key(GLFW_KEY_S, false);
        EXPECT_EQ(ui::context().focusedId, m.ids[0]);
        step([&] { pushMenu(m); });
        key(GLFW_KEY_S, true);
        step([&] { pushMenu(m); });
        key(GLFW_KEY_S, false);
        EXPECT_EQ(ui::context().focusedId, m.ids[1]);
    }
    {
        SCOPED_TRACE("the pointer moved first");
        Menu m;
        ui::resetHover();
        const Rect2f b2 = menuButton(2);
        moveTo(b2.x0 + 0.5f, b2.y0 + 0.3f);
        step([&] { pushMenu(m); });
        EXPECT_EQ(ui::context().focusedId, m.ids[2]);
        EXPECT_TRUE(ui::itemIsHovered(m.ids[2]));
    }
}

// Enter pressed while nothing of the focused menu is pushed any more (the
// menu closed; play goes on under it) chooses nothing: the menu's button,
// pushed again when the menu opens later, is not chosen by that old press,
// also where the menu keeps the focus it had.
TEST_F(UiTest, EnterWithTheFocusedMenuGoneChoosesNothingLater) {
    Menu m;
    ui::resetHover();
    step([&] { pushMenu(m); });
    ASSERT_EQ(ui::context().focusedId, m.ids[0]);
    step(nullptr);  // the menu has closed: play
    key(GLFW_KEY_ENTER, true);
    step(nullptr);
    key(GLFW_KEY_ENTER, false);
    step(nullptr);
    EXPECT_FALSE(ui::context().items[m.ids[0]].clicked) << "a button not pushed was chosen";
    for (const bool afresh : {false, true}) {
        SCOPED_TRACE(afresh ? "the menu opens afresh" : "the menu comes back with its focus");
        if (afresh) ui::resetHover();
        step([&] { pushMenu(m); });
        step([&] { pushMenu(m); });
        for (bool c : m.clicked) EXPECT_FALSE(c) << "an Enter of play chose a button of the menu";
    }
}

TEST_F(UiTest, GamepadDpadMovesTheFocusOfPresentPadsOnly) {
    Menu m;
    step([&] { pushMenu(m); });
    // A pad that is not present does nothing.
    pads.padButtons[1][12] = 1;
    pollPads();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, 0u);

    pads.isPresent[1] = true;
    pollPads();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
    pollPads();  // still held: pressed only at the first poll
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);

    pads.padButtons[1][12] = 0;
    pollPads();
    pads.padButtons[1][12] = 1;  // d-pad down again
    pollPads();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[1]);
    pads.padButtons[1][12] = 0;
    pads.padButtons[1][10] = 1;  // d-pad up
    pollPads();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
}

// ---- activation --------------------------------------------------------------------------------------

TEST_F(UiTest, EnterOnTheFocusedButtonClicksOnce) {
    Menu m;
    key(GLFW_KEY_S, true);
    step([&] { pushMenu(m); });
    key(GLFW_KEY_S, false);
    ASSERT_EQ(ui::context().focusedId, m.ids[0]);

    key(GLFW_KEY_ENTER, true);
    step([&] { pushMenu(m); });
    // Active in this update, and with the mouse up clicked in the same one.
    EXPECT_FALSE(m.clicked[0]);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 1);
    EXPECT_EQ(ui::context().activeId, 0u);
    EXPECT_TRUE(ui::context().items[m.ids[0]].clicked);

    step([&] { pushMenu(m); });
    EXPECT_TRUE(m.clicked[0]);  // reported by the next push, once
    EXPECT_FALSE(m.clicked[1]);
    step([&] { pushMenu(m); });
    EXPECT_FALSE(m.clicked[0]);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 1);  // Enter is still held: no repeat
    key(GLFW_KEY_ENTER, false);
}

TEST_F(UiTest, MouseClicksOnlyWhenReleasedOverTheButton) {
    Menu m;
    const Rect2f b1 = menuButton(1);
    moveTo(b1.x0 + 0.5f, b1.y0 + 0.3f);
    step([&] { pushMenu(m); });
    EXPECT_TRUE(ui::itemIsHovered(m.ids[1]));
    EXPECT_EQ(count(ui::MENU_SELECTION), 1);

    // Press, leave the button, release: no click.
    press();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().activeId, m.ids[1]);
    moveTo(8.0f, 8.0f);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().activeId, 0u);
    release();
    step([&] { pushMenu(m); });
    step([&] { pushMenu(m); });
    for (bool c : m.clicked) EXPECT_FALSE(c);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 0);

    // Press and release over it: one click, reported by the following push.
    moveTo(b1.x1 - 0.01f, b1.y1 - 0.01f);
    step([&] { pushMenu(m); });
    press();
    step([&] { pushMenu(m); });
    release();
    step([&] { pushMenu(m); });
    EXPECT_FALSE(m.clicked[1]);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 1);
    step([&] { pushMenu(m); });
    EXPECT_TRUE(m.clicked[1]);
    EXPECT_FALSE(m.clicked[0]);
    EXPECT_FALSE(m.clicked[2]);
    step([&] { pushMenu(m); });
    EXPECT_FALSE(m.clicked[1]);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 1);
}

// The pointer and the keys share one focus: moved onto a button the pointer
// focuses it, and the next key moves from there; moved over nothing it
// keeps the focus where the keys left it, and a click there chooses nothing.
TEST_F(UiTest, ThePointerFocusesTheButtonItMovesOntoAndKeepsTheFocusOverNothing) {
    Menu m;
    key(GLFW_KEY_S, true);
    step([&] { pushMenu(m); });
    key(GLFW_KEY_S, false);
    ASSERT_EQ(ui::context().focusedId, m.ids[0]);

    const Rect2f b2 = menuButton(2);
    moveTo(b2.x0 + 1.0f, b2.y0 + 0.1f);
    EXPECT_FALSE(ui::context().pointerFromGamepad);
    EXPECT_FLOAT_EQ(ui::context().pointer.x, b2.x0 + 1.0f);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[2]);
    EXPECT_TRUE(ui::itemIsHovered(m.ids[2]));
    key(GLFW_KEY_UP, true);
    step([&] { pushMenu(m); });
    key(GLFW_KEY_UP, false);
    EXPECT_EQ(ui::context().focusedId, m.ids[1]) << "the key moves from where the pointer put the focus";

    // Over nothing: the focus stays, the next key moves from it, and a click
    // there presses nothing.
    moveTo(8.0f, 8.0f);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().focusedId, m.ids[1]);
    EXPECT_TRUE(ui::itemIsHovered(m.ids[1]));
    press();
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().activeId, 0u);
    release();
    step([&] { pushMenu(m); });
    step([&] { pushMenu(m); });
    for (bool c : m.clicked) EXPECT_FALSE(c);
    EXPECT_EQ(count(ui::MENU_CONFIRM), 0);
    key(GLFW_KEY_DOWN, true);
    step([&] { pushMenu(m); });
    key(GLFW_KEY_DOWN, false);
    EXPECT_EQ(ui::context().focusedId, m.ids[2]);

    // A pointer emulated by a gamepad keeps the hold when it leaves, and its
    // press (the pad's A) chooses the focused button wherever it points.
    moveTo(b2.x0 + 1.0f, b2.y0 + 0.1f);
    step([&] { pushMenu(m); });
    press();
    step([&] { pushMenu(m); });
    mouse(EVENT_MOUSE_MOVE, 8.0f, 8.0f, true);
    EXPECT_TRUE(ui::context().pointerFromGamepad);
    step([&] { pushMenu(m); });
    EXPECT_EQ(ui::context().activeId, m.ids[2]);
    release();
    step([&] { pushMenu(m); });
    ui::context().focusedId = m.ids[0];
    mouse(EVENT_MOUSE_PRESS, 8.0f, 8.0f, true);
    step([&] { pushMenu(m); });
    mouse(EVENT_MOUSE_RELEASE, 8.0f, 8.0f, true);
    step([&] { pushMenu(m); });
    step([&] { pushMenu(m); });
    EXPECT_TRUE(m.clicked[0]) << "the pad's press chose the focused button";
}

// The game draws its pointer only once the mouse has moved: before, it
// would stand in the window's corner.
TEST_F(UiTest, ThePointerIsDrawnOnlyOnceTheMouseMoves) {
    Menu m;
    step([&] { pushMenu(m); });
    EXPECT_EQ(gfx::renderPasses().size(), 1u) << "the menu's pass alone";
    moveTo(8.0f, 8.0f);
    step([&] { pushMenu(m); });
    EXPECT_EQ(gfx::renderPasses().size(), 3u) << "the menu, the pointer's outline and fill";
}

TEST_F(UiTest, LayersAndBlockingRectanglesDecideTheHover) {
    std::uint64_t top = 0, low = 0, later = 0;
    moveTo(2.0f, 2.0f);
    // A button on a higher layer keeps the hover from a later one on a lower
    // layer; on the same layer the later one wins.
    auto overlap = [&](int lowLayer) {
        ui::setLayer(1);
        ui::setCursor(1.5f, 1.5f, 0.0f);
        ui::pushButton("top", 2.0f, 1.0f, top, 0);
        ui::setLayer(lowLayer);
        ui::setCursor(1.0f, 1.0f, 0.0f);
        ui::pushButton("low", 2.0f, 2.0f, low, 0);
    };
    step([&] { overlap(0); });
    EXPECT_TRUE(ui::itemIsHovered(top));
    EXPECT_EQ(ui::context().focusedId, top);  // the pointer moved onto it
    // From here the pointer rests: with nothing focused the hover alone
    // decides.
    ui::context().focusedId = 0;
    step([&] { overlap(1); });
    EXPECT_TRUE(ui::itemIsHovered(low));

    // A blocking rectangle takes the hover from earlier widgets whatever
    // their layer, and later widgets of a lower layer cannot take it.
    auto dialog = [&](int laterLayer) {
        ui::setLayer(3);
        ui::setCursor(1.0f, 1.0f, 0.0f);
        ui::pushButton("low", 2.0f, 2.0f, low, 0);
        ui::setLayer(2);
        ui::setCursor(0.0f, 0.0f, 0.0f);
        ui::pushBlocking(16.0f, 9.0f, Color(0, 0, 0, 0.5f));
        ui::setLayer(laterLayer);
        ui::setCursor(1.8f, 1.8f, 0.0f);
        ui::pushButton("later", 1.0f, 1.0f, later, 0);
    };
    sounds.clear();
    step([&] { dialog(1); });
    EXPECT_TRUE(ui::itemIsHovered(ui::blockingId()));
    EXPECT_EQ(count(ui::MENU_SELECTION), 1);  // an ordinary hovered item for the update
    step([&] { dialog(2); });
    EXPECT_TRUE(ui::itemIsHovered(later));

    // Pressing and releasing over the blocking rectangle confirms and sets
    // its (unread) click.
    sounds.clear();
    step([&] { dialog(1); });
    press();
    step([&] { dialog(1); });
    release();
    step([&] { dialog(1); });
    EXPECT_EQ(count(ui::MENU_CONFIRM), 1);
    EXPECT_TRUE(ui::context().items[ui::blockingId()].clicked);
}

TEST_F(UiTest, SameNameButtonsShareOneRecord) {
    bool first = false, second = false;
    std::uint64_t a = 0, b = 0;
    auto draw = [&] {
        ui::setCursor(0.0f, 0.0f, 0.0f);
        first = ui::pushButton("Again", 2.0f, 0.5f, a, 0);
        second = ui::pushButton("Again", 2.0f, 0.5f, b, 0);
    };
    key(GLFW_KEY_S, true);
    step(draw);
    key(GLFW_KEY_S, false);
    key(GLFW_KEY_ENTER, true);
    step(draw);
    key(GLFW_KEY_ENTER, false);
    step(draw);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(ui::context().focusList.size(), 2u);
}

TEST_F(UiTest, OpeningASecondDropDownClosesTheFirst) {
    bool openA = false, openB = false, item = false;
    std::uint64_t idA = 0, idB = 0, itemId = 0;
    float yAfterA = 0.0f;
    auto draw = [&] {
        ui::setCursor(1.0f, 1.0f, 0.0f);
        openA = ui::pushDropDown("resolution", 3.0f, "1920x1080", idA, 0);
        yAfterA = ui::cursor().y;
        if (openA) {
            item = ui::pushDropDownItem("1280x720", 3.0f, itemId, 0);
            ui::popID();
        }
        ui::setCursor(8.0f, 1.0f, 0.0f);
        openB = ui::pushDropDown("quality", 3.0f, "High", idB, 0);
        if (openB) ui::popID();
    };
    auto clickAt = [&](float x, float y) {
        moveTo(x, y);
        step(draw);
        press();
        step(draw);
        release();
        step(draw);
        step(draw);  // the header's push toggles
        step(draw);  // seen by every push of the step
    };
    clickAt(1.5f, 1.1f);
    EXPECT_TRUE(openA);
    EXPECT_FALSE(openB);
    EXPECT_EQ(ui::context().openDropDownId, idA);
    // The header: 3 wide, one line (0.3) high, padded; the cursor is taken
    // back by the margin while open.
    EXPECT_NEAR(yAfterA, 1.0f + 0.3f + 0.1f + 0.04f - 0.04f, 1e-5f);
    EXPECT_EQ(ui::context().idStack.size(), 1u);

    // The pointer onto the other drop-down closes the first; its click
    // opens the second.
    clickAt(8.5f, 1.1f);
    EXPECT_FALSE(openA);
    EXPECT_TRUE(openB);
    EXPECT_EQ(ui::context().openDropDownId, idB);

    // An item's click closes its drop-down.
    clickAt(1.5f, 1.1f);
    ASSERT_TRUE(openA);
    EXPECT_EQ(itemId, ui::combineIds(ui::combineIds(0, idA), ui::hashName("1280x720")));
    clickAt(1.5f, 1.7f);
    EXPECT_FALSE(openA);
    EXPECT_EQ(ui::context().openDropDownId, 0u);
}

// ---- slider -----------------------------------------------------------------------------------------

TEST_F(UiTest, SliderFollowsThePointerWhileHeldAndClamps) {
    float value = 10.0f;
    bool changed = false;
    std::uint64_t id = 0;
    auto draw = [&] {
        ui::setCursor(1.0f, 1.0f, 0.0f);
        changed = ui::pushHorizontalSlider("volume", 4.1f, value, 0.0f, 100.0f, id);
    };
    // Row height max(0.07, 0.37); travel 4.1 - 0.1 = 4.
    moveTo(2.0f, 1.2f);
    step(draw);
    EXPECT_FALSE(changed);
    const auto& list = ui::context().drawList;
    EXPECT_TRUE(list.empty());
    press();
    step(draw);
    EXPECT_FALSE(changed);  // active only from this update on
    EXPECT_EQ(ui::context().activeId, id);
    step(draw);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(value, 25.0f);  // (2 - 1) / 4 x 100
    // Dragged past the right end and out of the track: stays active, max.
    moveTo(9.0f, 3.0f);
    step(draw);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(value, 100.0f);
    step(draw);
    EXPECT_FALSE(changed);
    release();

    // The recorded pieces: background, track, dragger, value text.
    value = 49.6f;
    moveTo(0.0f, 0.0f);
    gfx::beginFrame();
    ui::beginFrame();
    draw();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].rect, Rect2f(1.0f, 1.0f, 5.1f, 1.37f));
    // The pointer moved onto it: focused, drawn as a focused button.
    EXPECT_EQ(list[0].colors[0], ui::getColor(ui::BUTTON_HOVER));
    EXPECT_NEAR(list[1].rect.y0, 1.0f + 0.15f, 1e-6f);
    EXPECT_NEAR(list[1].rect.y1, 1.0f + 0.15f + 0.07f, 1e-6f);
    EXPECT_NEAR(list[2].rect.x0, 1.0f + 0.496f * 4.0f, 1e-5f);
    EXPECT_NEAR(list[2].rect.x1 - list[2].rect.x0, 0.1f, 1e-6f);
    EXPECT_EQ(list[3].kind, ui::DRAW_BOXED_LABEL);
    EXPECT_STREQ(list[3].text.text, "50");
    EXPECT_EQ(list[3].text.alignment, ALIGN_CENTER_LEFT);
    EXPECT_NEAR(list[3].rect.x0, 5.1f + 0.18f, 1e-5f);
    EXPECT_NEAR(list[3].rect.x1, 5.1f + 0.18f + 4.1f, 1e-5f);
    EXPECT_NEAR(ui::cursor().y, 1.0f + 0.37f + 0.04f, 1e-6f);
    ui::update(graphics);
}

TEST_F(UiTest, SliderWithoutTravelKeepsItsValue) {
    struct Case {
        float w, min, max;
    };
    for (const Case& k : {Case{4.0f, 5.0f, 5.0f}, Case{0.1f, 0.0f, 10.0f}, Case{0.05f, 0.0f, 10.0f}}) {
        float value = 5.0f;
        bool changed = true;
        auto draw = [&] {
            ui::setCursor(1.0f, 1.0f, 0.0f);
            changed = ui::pushHorizontalSlider("degenerate", k.w, value, k.min, k.max);
        };
        moveTo(1.02f, 1.1f);
        step(draw);
        press();
        step(draw);
        moveTo(3.0f, 1.1f);
        step(draw);
        step(draw);
        release();
        EXPECT_FALSE(changed) << k.w;
        EXPECT_EQ(value, 5.0f) << k.w;
        step(draw);
    }
}

// ---- layout ---------------------------------------------------------------------------------------------

TEST_F(UiTest, WidgetsAdvanceTheCursor) {
    const float m = 0.04f;
    const float line = kLine * 1.5f;
    const float unit = kAdvance * 1.5f;
    struct Case {
        const char* what;
        std::function<void()> push;
        glm::vec3 expected;
    };
    std::uint64_t id = 0;
    const Case cases[] = {
        {"label", [] { ui::pushLabel("two\nlines"); }, {1, 2 + 2 * line + m, 0.5f}},
        {"boxed label", [] { ui::pushLabel("x", Rect2f(0, 0, 5, 1), ALIGN_CENTER_CENTER); }, {1, 2 + line, 0.5f}},
        {"clipped label", [] { ui::pushClippedLabel("x", Rect2f(0, 0, 5, 1), Rect2f(0, 0, 1, 1), 0); },
         {1, 2 + line, 0.5f}},
        {"short label with width", [] { EXPECT_FLOAT_EQ(ui::pushLabelW("abc"), 4.0f); }, {1 + 4 + m, 2, 0.5f}},
        {"long label with width",
         [&] { EXPECT_FLOAT_EQ(ui::pushLabelW("abcdefghijklmnopqrstuvwxyzabcd\nq"), 30 * unit); },
         {1 + 30 * unit + m, 2, 0.5f}},
        {"button", [&] { ui::pushButton("b", 1.0f, 0.5f, id, 0); }, {1, 2 + 0.5f + 0.1f + m, 0.5f}},
        {"button of default height",
         [&] { ui::pushButton("b", 1.0f, 0.0f, 0); },
         {1, 2 + ui::fontSizeToUnits(1.5f) + 0.1f + m, 0.5f}},
        {"text button", [&] { ui::pushButton("abcd", 0); }, {1, 2 + line + 0.1f + m, 0.5f}},
        {"rect", [] { ui::pushRect(3.0f, 0.7f, Color()); }, {1, 2 + 0.7f + m, 0.5f}},
        {"triangle", [] { ui::pushTri({0, 0.5f}, {1, -0.25f}, {0.5f, 0.2f}, Color()); }, {1, 2 + 0.75f + m, 0.5f}},
        {"horizontal gradient", [] { ui::pushHorizontalGradient(2, 0.3f, Color(), Color()); }, {1, 2 + 0.3f + m, 0.5f}},
        {"vertical gradient", [] { ui::pushVerticalGradient(2, 0.6f, Color(), Color()); }, {1, 2 + 0.6f + m, 0.5f}},
        {"blocking", [] { ui::pushBlocking(2, 0.6f, Color()); }, {1, 2 + 0.6f + m, 0.5f}},
        {"texture dimensions", [] { ui::setTextureDimensions(2, 3); }, {1, 2, 0.5f}},
    };
    for (const Case& c : cases) {
        ui::setCursor(1.0f, 2.0f, 0.5f);
        c.push();
        EXPECT_NEAR(ui::cursor().x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(ui::cursor().y, c.expected.y, 1e-5f) << c.what;
        EXPECT_EQ(ui::cursor().z, 0.5f) << c.what;
    }
    ui::setCursorX(3);
    ui::setCursorY(4);
    ui::setCursorZ(5);
    ui::cursorTranslate(1, 1, 1);
    EXPECT_EQ(ui::cursor(), glm::vec3(4, 5, 6));
    ui::context().drawList.clear();
}

TEST_F(UiTest, ButtonRectangleColourAndLabel) {
    const auto& list = ui::context().drawList;
    ui::setCursor(1.0f, 1.0f, 0.25f);
    ui::pushButton("ok", 0.5f, 0.2f, ALIGN_CENTER_CENTER);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, ui::DRAW_BUTTON);
    EXPECT_EQ(list[0].rect, Rect2f(1.0f, 1.0f, 1.0f + 0.5f + 0.36f, 1.0f + 0.2f + 0.1f));
    EXPECT_EQ(list[0].buttonType, ui::STANDARD);
    EXPECT_EQ(list[0].colors[0], ui::getColor(ui::BUTTON_NORMAL));
    EXPECT_EQ(list[1].kind, ui::DRAW_BOXED_LABEL);
    EXPECT_NEAR(list[1].rect.x0, 1.18f, 1e-6f);
    EXPECT_NEAR(list[1].rect.y0, 1.05f, 1e-6f);
    EXPECT_NEAR(list[1].rect.x1, 1.68f, 1e-6f);
    EXPECT_NEAR(list[1].rect.y1, 1.25f, 1e-6f);
    EXPECT_EQ(list[1].text.alignment, ALIGN_CENTER_CENTER);
    EXPECT_EQ(list[1].text.position, glm::vec3(1.0f, 1.0f, 0.25f));
    EXPECT_EQ(list[1].text.color, ui::getColor(ui::TEXT_COLOR));
    EXPECT_FLOAT_EQ(list[1].text.size, 1.5f);

    // Minimum size, padding larger than half the button (the box stays
    // ordered), button type from the style.
    ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(2.0f, 0.0f));
    ui::pushVec2(ui::BUTTON_PADDING, glm::vec2(1.5f, 0.0f));
    ui::pushButtonType(ui::BUTTON_TYPE, ui::SPECIAL0);
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushButton("wide", 1.0f, 0.5f, 0);
    ui::pop(ui::BUTTON_TYPE);
    ui::pop(ui::BUTTON_PADDING);
    ui::pop(ui::BUTTON_MINIMUM_SIZE);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].rect, Rect2f(0.0f, 0.0f, 5.0f, 0.5f));
    EXPECT_EQ(list[2].buttonType, ui::SPECIAL0);
    EXPECT_EQ(list[3].rect, Rect2f(1.5f, 0.0f, 3.5f, 0.5f));

    // Hovered (by the last update): hover colours, the hover text colour
    // pushed for the label only; active: the down colour.
    ui::context().drawList.clear();
    ui::context().pointer = glm::vec2(1.1f, 1.1f);  // the hover test keeps the hold
    ui::context().lastHoveredId = ui::idOf("ok");
    ui::setCursor(1.0f, 1.0f, 0.0f);
    ui::pushButton("ok", 0.5f, 0.2f, 0);
    EXPECT_EQ(list[0].colors[0], ui::getColor(ui::BUTTON_HOVER));
    EXPECT_EQ(list[1].text.color, ui::getColor(ui::BUTTON_HOVER_TEXT));
    EXPECT_EQ(ui::styleDepth(ui::TEXT_COLOR), 1u);
    ui::context().activeId = ui::idOf("ok");
    ui::setCursor(1.0f, 1.0f, 0.0f);
    ui::pushButton("ok", 0.5f, 0.2f, 0);
    EXPECT_EQ(list[2].colors[0], ui::getColor(ui::BUTTON_DOWN));
    ui::context().activeId = 0;
    ui::context().lastHoveredId = 0;
    ui::context().drawList.clear();
}

TEST_F(UiTest, TexturedRectanglesKeepTheTextureAspect) {
    AssetHandle<RenderMaterial2> none;
    ui::setCursor(1.0f, 1.0f, 0.0f);
    EXPECT_EQ(ui::pushRect(2.0f, none), 0.0f);
    AssetHandle<RenderMaterial2> bare = engine.assets().createMaterial("ui bare", TEXTURED, ALPHA_BLENDING);
    EXPECT_EQ(ui::pushRect(2.0f, bare), 0.0f);  // no texture
    EXPECT_TRUE(ui::context().drawList.empty());
    EXPECT_EQ(ui::cursor(), glm::vec3(1, 1, 0));

    AssetEntry textureEntry{"ui texture", "ui texture", nullptr};
    textureEntry.setPayload(2, new Texture2D(0u, 200u, 50u));
    AssetHandle<RenderMaterial2> material = engine.assets().createMaterial("ui image", TEXTURED, ALPHA_BLENDING);
    material->diffuse = AssetHandle<Texture2D>(&textureEntry);
    EXPECT_FLOAT_EQ(ui::pushRect(2.0f, material), 0.5f);
    ASSERT_EQ(ui::context().drawList.size(), 1u);
    EXPECT_EQ(ui::context().drawList[0].kind, ui::DRAW_TEXTURED_RECT);
    EXPECT_EQ(ui::context().drawList[0].rect, Rect2f(1, 1, 3, 1.5f));
    EXPECT_EQ(ui::context().drawList[0].material, material);
    EXPECT_NEAR(ui::cursor().y, 1.54f, 1e-6f);

    // Drawing releases the command's handle.
    const auto before = material.entry()->count();
    step(nullptr);
    ASSERT_EQ(gfx::renderPasses().size(), 1u);
    const auto& command = gfx::renderPasses()[0].commands.at(0);
    ASSERT_EQ(command.kind, gfx::CMD_QUAD_LIST);
    const Vertex& corner = gfx::stagingVertices()[command.quadList.firstStaging + 2];
    EXPECT_EQ(corner.position.x, 3.0f);
    EXPECT_EQ(corner.position.y, 1.5f);
    EXPECT_EQ(corner.color, glm::vec4(1.0f));
    step(nullptr);  // the pen lets go of the material at the next begin
    gfx::beginFrame();
    EXPECT_EQ(material.entry()->count(), before - 1);
    material->diffuse.release();
}

// ---- drawing ---------------------------------------------------------------------------------------------

TEST_F(UiTest, ButtonShapesAreTheirRectanglesAndTriangles) {
    const Rect2f r(1.0f, 2.0f, 3.0f, 3.0f);
    const float n = 2.6f;
    const ui::ButtonShape rect = ui::buttonShape(r, ui::RECTANGULAR);
    ASSERT_EQ(rect.rectCount, 1);
    EXPECT_EQ(rect.triangleCount, 0);
    EXPECT_EQ(rect.rects[0], r);

    const ui::ButtonShape standard = ui::buttonShape(r, ui::STANDARD);
    ASSERT_EQ(standard.rectCount, 2);
    ASSERT_EQ(standard.triangleCount, 1);
    auto nearRect = [](const Rect2f& a, const Rect2f& b) {
        EXPECT_NEAR(a.x0, b.x0, 1e-5f);
        EXPECT_NEAR(a.y0, b.y0, 1e-5f);
        EXPECT_NEAR(a.x1, b.x1, 1e-5f);
        EXPECT_NEAR(a.y1, b.y1, 1e-5f);
    };
    auto nearTri = [](const glm::vec2* t, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        const glm::vec2 e[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(t[k].x, e[k].x, 1e-5f);
            EXPECT_NEAR(t[k].y, e[k].y, 1e-5f);
        }
    };
    nearRect(standard.rects[0], r);
    nearRect(standard.rects[1], Rect2f(3.0f, 2.0f, 3.23f, n));
    nearTri(standard.triangles[0], {3.0f, n}, {3.23f, n}, {3.0f, 3.0f});

    const ui::ButtonShape special = ui::buttonShape(r, ui::SPECIAL0);
    ASSERT_EQ(special.rectCount, 5);
    ASSERT_EQ(special.triangleCount, 6);
    nearRect(special.rects[0], Rect2f(0.77f, 2.0f, 1.0f, n));
    nearRect(special.rects[1], Rect2f(3.0f, 2.0f, 3.23f, n));
    nearRect(special.rects[2], Rect2f(0.565f, 2.0f, 0.7f, n));
    nearRect(special.rects[3], Rect2f(3.3f, 2.0f, 3.435f, n));
    nearRect(special.rects[4], r);
    nearTri(special.triangles[0], {0.77f, n}, {1.0f, n}, {1.0f, 3.0f});
    nearTri(special.triangles[1], {3.0f, n}, {3.23f, n}, {3.0f, 3.0f});
    nearTri(special.triangles[2], {0.565f, n}, {0.7f, n}, {0.93f, 3.0f});
    nearTri(special.triangles[3], {0.565f, n}, {0.93f, 3.0f}, {0.82f, 3.0f});
    nearTri(special.triangles[4], {3.3f, n}, {3.435f, n}, {3.07f, 3.0f});
    nearTri(special.triangles[5], {3.435f, n}, {3.18f, 3.0f}, {3.07f, 3.0f});

    EXPECT_EQ(ui::buttonShape(r, ui::ButtonType(7)).rectCount, 0);
}

TEST_F(UiTest, UpdateDrawsTheStepsCommandsInViewUnits) {
    moveTo(12.0f, 7.0f);
    step([] {
        ui::setCursor(1.0f, 1.0f, 0.0f);
        ui::pushRect(2.0f, 1.0f, Color(1, 0, 0, 1));
        ui::pushHorizontalGradient(2.0f, 1.0f, Color(1, 0, 0, 1), Color(0, 0, 1, 1));
        ui::pushTri({0, 0}, {1, 0}, {0, 1}, Color(0, 1, 0, 1));
        ui::pushButtonType(ui::BUTTON_TYPE, ui::RECTANGULAR);
        ui::pushButton("go", 1.0f, 0.5f, 0);
        ui::pop(ui::BUTTON_TYPE);
        ui::pushClippedLabel("clipped", Rect2f(10, 1, 14, 2), Rect2f(10, 1, 11, 2), ALIGN_TOP_LEFT);
        ui::pushLabel("hi");
    });
    const auto& passes = gfx::renderPasses();
    // The clipped label's scissored pass, the main pass, the pointer's
    // outline and fill.
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0].flags, 0x24u);
    EXPECT_EQ(passes[0].scissor, Rect2f(10, 1, 11, 2));
    ASSERT_EQ(passes[0].commands.size(), 1u);
    EXPECT_EQ(passes[0].commands[0].kind, gfx::CMD_QUAD_LIST);
    EXPECT_EQ(passes[0].commands[0].quadList.vertexCount, 7u * 4u);
    EXPECT_EQ(passes[0].projection, gfx::defaultPassProjection());

    const auto& main = passes[1].commands;
    EXPECT_EQ(passes[1].flags, 0x4u);
    ASSERT_EQ(main.size(), 6u);  // rect, gradient, triangle, button, button label, label
    EXPECT_EQ(main[0].kind, gfx::CMD_QUAD);
    EXPECT_EQ(main[0].quad.positions[2][0], 3.0f);
    EXPECT_EQ(main[0].quad.positions[2][1], 2.0f);
    EXPECT_EQ(main[0].quad.colors[0][0], 1.0f);
    EXPECT_EQ(main[1].kind, gfx::CMD_QUAD);
    EXPECT_EQ(main[1].quad.colors[1][2], 1.0f);  // right corners blue
    EXPECT_EQ(main[1].quad.colors[0][0], 1.0f);  // left corners red
    EXPECT_EQ(main[2].kind, gfx::CMD_TRIANGLE);
    EXPECT_FLOAT_EQ(main[2].triangle.positions[1][0], 2.0f);
    EXPECT_FLOAT_EQ(main[2].triangle.positions[2][1], 4.08f);
    EXPECT_EQ(main[2].triangle.colors[0][1], 1.0f);
    EXPECT_EQ(main[3].kind, gfx::CMD_QUAD);  // the rectangular button
    EXPECT_FLOAT_EQ(main[3].quad.positions[0][1], 4.12f);
    EXPECT_EQ(main[4].kind, gfx::CMD_QUAD_LIST);  // "go"
    EXPECT_EQ(main[4].quadList.vertexCount, 8u);
    EXPECT_EQ(main[5].kind, gfx::CMD_QUAD_LIST);  // "hi"
    EXPECT_TRUE(ui::context().drawList.empty());

    // The pointer where the input has it.
    EXPECT_FALSE(passes[2].commands.empty());
    EXPECT_EQ(passes[2].materials.size(), 1u);
    float minX = 100.0f, maxX = -100.0f;
    for (const auto& c : passes[3].commands) {
        if (c.kind != gfx::CMD_TRIANGLE) continue;
        for (int k = 0; k < 3; ++k) {
            minX = std::min(minX, c.triangle.positions[k][0]);
            maxX = std::max(maxX, c.triangle.positions[k][0]);
        }
    }
    EXPECT_NEAR(minX, 12.0f - 0.25f, 0.01f);
    EXPECT_NEAR(maxX, 12.0f + 0.25f, 0.01f);

    // Without a button there is no pointer; without the colour material
    // nothing is drawn, and the list is still emptied.
    step([] { ui::pushRect(1.0f, 1.0f, Color()); });
    EXPECT_EQ(gfx::renderPasses().size(), 1u);
    graphics.releaseMaterials();
    step([] { ui::pushRect(1.0f, 1.0f, Color()); });
    EXPECT_TRUE(gfx::renderPasses().empty());
    EXPECT_TRUE(ui::context().drawList.empty());
}

TEST_F(UiTest, CopiedLabelTextOutlivesItsSource) {
    std::string temporary = "HP 42";
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushLabel(ui::copyForStep(temporary.c_str()));
    temporary.assign("overwritten");
    EXPECT_STREQ(ui::context().drawList[0].text.text, "HP 42");
    step(nullptr);
    ASSERT_FALSE(gfx::renderPasses().empty());
    EXPECT_EQ(gfx::renderPasses()[0].commands.at(0).quadList.vertexCount, 5u * 4u);
}

TEST_F(UiTest, ValidateHoverKeepsOnlyAFocusOfThisStep) {
    Menu m;
    step([&] { pushMenu(m); });
    ui::context().focusedId = m.ids[2];
    ui::validateHover();  // still in the step's list
    EXPECT_EQ(ui::context().focusedId, m.ids[2]);
    ui::context().focusedId = ui::idOf("elsewhere");
    ui::validateHover();
    EXPECT_EQ(ui::context().focusedId, m.ids[0]);
    ui::resetHover();
    EXPECT_EQ(ui::context().focusedId, 0u);
    ui::beginFrame();
    ui::context().focusedId = m.ids[1];
    ui::validateHover();  // nothing pushed yet this step
    EXPECT_EQ(ui::context().focusedId, 0u);

    // Mouse events outside an area leave the pointer where it was.
    engine.setArea(nullptr);
    const glm::vec2 before = ui::context().pointer;
    moveTo(7.0f, 7.0f);
    EXPECT_EQ(ui::context().pointer, before);
}

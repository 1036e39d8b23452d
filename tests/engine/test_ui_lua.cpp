// The UI's Lua tables driven from Lua chunks: what the calls record in the UI
// state, and the errors bad calls raise.

#include <gtest/gtest.h>

#include <string>

#include "engine/animation/oska_variant.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_ui.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Drives the UI's Lua tables from chunks run in a real engine's script state, then checks what the
// calls left in the shared UI context: draw list, id stack, cursor and style stacks. Tests inject
// C++ values as Lua globals, run a chunk, and compare the recorded draw commands with what the C++
// side of the UI gives. The context is reached through a free function and is not owned by the
// fixture, so it is put back to a known state before and after each test.
class UiLua : public ::testing::Test {
protected:
    // The engine must be initialized before the globals are set, because they go into its script
    // environment. The id stack is reset to a single 0 rather than emptied, and the tests read a
    // size of 1 as "every push was popped".
    UiLua() {
        test::writeInitScript();
        engine.initialize();
        ui::Context& c = ui::context();
        c.drawList.clear();
        c.items.clear();
        c.idStack.assign(1, 0);
        c.lastHoveredId = 0;
        c.cursor = glm::vec3(0.0f);
        ui::resetStyle();
        setGlobal("red", Color(1.0f, 0.0f, 0.0f, 1.0f));
        setGlobal("blue", Color(0.0f, 0.0f, 1.0f, 1.0f));
        setGlobal("box", Rect2f(1.0f, 1.0f, 3.0f, 2.0f));
        setGlobal("clip", Rect2f(0.0f, 0.0f, 2.0f, 2.0f));
        setGlobal("p1", glm::vec2(0.0f, 0.0f));
        setGlobal("p2", glm::vec2(1.0f, 0.0f));
        setGlobal("p3", glm::vec2(0.0f, 1.0f));
    }
    // This body runs before the members are destroyed, so the engine and its Lua state are still
    // there for the final collection.
    ~UiLua() override {
        ui::context().drawList.clear();
        ui::context().items.clear();
        ui::context().idStack.assign(1, 0);
        ui::resetStyle();
        env().collectGarbage();
    }

    ScriptEnvironment& env() { return *engine.scriptEnvironment(); }
    lua_State* L() { return env().state(); }

    // Pushes one value and lets lua_setglobal pop it, so the Lua stack keeps its height.
    template <typename T>
    void setGlobal(const char* name, const T& value) {
        lua::pushOwned<T>(L(), value);
        lua_setglobal(L(), name);
    }
    // Gives an empty string when the chunk succeeds and the error text when it raises, so tests
    // compare with "" or search the message.
    std::string run(const std::string& code) { return test::runLua(L(), code); }
    std::string eval(const std::string& expression) { return test::evalLua(L(), expression); }

    const std::vector<ui::DrawCommand>& list() { return ui::context().drawList; }

    // Declared before the engine, so the directory is set up first and outlives it.
    test::TempWorkingDirectory dir;
    Engine engine{0, nullptr};
};

}  // namespace

TEST_F(UiLua, TablesHoldTheirNamesAndValues) {
    // Checking each pair found and then the count proves the tables equal both ways: an extra name
    // fails the lookup or the count, a missing one the count. Combined alignments are sums, such
    // as 9 = 1 + 8 and 36 = 4 + 32; the centred rows add 16, which has no name of its own here.
    // The two extra entries in style are its nested tables ButtonType and GuiStyleVar.
    EXPECT_EQ(run(R"(
        local expected = {
            ALIGN_X_LEFT = 1, ALIGN_X_CENTER = 2, ALIGN_X_RIGHT = 4, ALIGN_Y_TOP = 8, ALIGN_Y_BOTTOM = 32,
            ALIGN_TOP_LEFT = 9, ALIGN_CENTER_LEFT = 17, ALIGN_BOTTOM_LEFT = 33, ALIGN_TOP_CENTER = 10,
            ALIGN_CENTER_CENTER = 18, ALIGN_BOTTOM_CENTER = 34, ALIGN_TOP_RIGHT = 12, ALIGN_CENTER_RIGHT = 20,
            ALIGN_BOTTOM_RIGHT = 36 }
        local n = 0
        for k, v in pairs(TextAlignment) do
            n = n + 1
            assert(expected[k] == v and math.type(v) == "integer", k)
        end
        assert(n == 14, "TextAlignment has " .. n)

        local uiNames = { "setLayer", "itemIsHovered", "cursor", "setCursor", "setCursorX", "setCursorY",
            "setCursorZ", "cursorTranslate", "pushID", "popID", "setTextureDimensions", "pushButton", "pushLabel",
            "pushClippedLabel", "pushLabelW", "pushHorizontalSlider", "pushBlocking", "pushTri", "pushRect",
            "pushHorizontalGradient", "pushVerticalGradient" }
        n = 0
        for _ in pairs(ui) do n = n + 1 end
        assert(n == #uiNames, "ui has " .. n)
        for _, name in ipairs(uiNames) do assert(type(ui[name]) == "function", name) end

        local styleNames = { "pushButtonType", "getButtonType", "setButtonType", "pushFloat", "getFloat",
            "setFloat", "pushVec2", "getVec2", "setVec2", "pushColor", "getColor", "setColor", "pop" }
        n = 0
        for _ in pairs(style) do n = n + 1 end
        assert(n == #styleNames + 2, "style has " .. n)
        for _, name in ipairs(styleNames) do assert(type(style[name]) == "function", name) end

        assert(style.ButtonType.RECTANGULAR == 0 and style.ButtonType.STANDARD == 1 and style.ButtonType.SPECIAL0 == 2)
        local vars = { "UI_ELEMENT_MARGIN", "UI_LABEL_MIN_WIDTH", "TEXT_SIZE_NORMAL", "TEXT_COLOR", "BUTTON_NORMAL",
            "BUTTON_HOVER", "BUTTON_DOWN", "BUTTON_PADDING", "BUTTON_MINIMUM_SIZE", "BUTTON_HOVER_TEXT", "BUTTON_TYPE",
            "SCROLLBAR_BACKGROUND", "SCROLLBAR_PADDING", "SCROLLBAR_BUTTON_SIZE", "SLIDER_THICKNESS",
            "SLIDER_DRAGGER_SIZE", "SLIDER_BACKGROUND_COLOR", "SLIDER_DRAGGER_COLOR", "DIALOG_FOCUS_BACKGROUND",
            "DIALOG_BACKGROUND0", "DIALOG_BACKGROUND1", "TITLE_GLOW", "GUI_STYLE_VAR_MAX" }
        n = 0
        for _ in pairs(style.GuiStyleVar) do n = n + 1 end
        assert(n == 23)
        for i, name in ipairs(vars) do assert(style.GuiStyleVar[name] == i - 1, name) end

        local v = TimelineValue.new()
        local w = v
        assert(w == v)
    )"),
              "");
}

TEST_F(UiLua, OverloadsPickTheFormOfTheCall) {
    const std::uint8_t cc = ALIGN_CENTER_CENTER;
    EXPECT_EQ(run(R"(
        ui.pushButton("Go", TextAlignment.ALIGN_CENTER_CENTER)
        ui.pushButton("Sized", 2, 0.5, TextAlignment.ALIGN_CENTER_LEFT)
        ui.pushLabel("plain")
        ui.pushLabel("boxed", box, TextAlignment.ALIGN_CENTER_CENTER)
        ui.pushClippedLabel("clipped", box, clip, TextAlignment.ALIGN_TOP_LEFT)
    )"),
              "");
    ASSERT_EQ(list().size(), 7u);  // buttons: a body and a label each
    EXPECT_EQ(list()[0].kind, ui::DRAW_BUTTON);
    // Each button's label follows its body, so the two buttons fill indices 0 to 3 and the plain
    // label lands at 4.
    EXPECT_STREQ(list()[1].text.text, "Go");
    EXPECT_EQ(list()[1].text.alignment, cc);
    EXPECT_EQ(list()[2].kind, ui::DRAW_BUTTON);
    const glm::vec2 padding = ui::getVec2(ui::BUTTON_PADDING);
    // The size passed in excludes the padding, which is added on both sides. Reading the padding
    // from the style keeps the check independent of its default.
    EXPECT_FLOAT_EQ(list()[2].rect.x1 - list()[2].rect.x0, 2.0f + 2.0f * padding.x);
    EXPECT_EQ(list()[4].kind, ui::DRAW_LABEL);
    EXPECT_STREQ(list()[4].text.text, "plain");
    EXPECT_EQ(list()[5].kind, ui::DRAW_BOXED_LABEL);
    EXPECT_EQ(list()[5].rect, Rect2f(1.0f, 1.0f, 3.0f, 2.0f));
    EXPECT_EQ(list()[5].text.alignment, cc);
    EXPECT_EQ(list()[6].kind, ui::DRAW_CLIPPED_LABEL);
    EXPECT_EQ(list()[6].clip, Rect2f(0.0f, 0.0f, 2.0f, 2.0f));

    // Starts the second batch at index 0 again.
    ui::context().drawList.clear();
    setGlobal("material", engine.assets().createMaterial("ui lua test material", COLORED, ALPHA_BLENDING));
    EXPECT_EQ(run(R"(
        ui.setCursor(0, 0, 0)
        ui.pushRect(1, 2, red)
        ui.pushRect(1, 2, material)
        height = ui.pushRect(1, material)   -- no texture: nothing, height 0
        ui.pushTri(p1, p2, p3, blue)
        ui.pushHorizontalGradient(1, 1, red, blue)
        ui.pushVerticalGradient(1, 1, blue, red)
        ui.pushBlocking(4, 4, red)
    )"),
              "");
    // A lower bound, since the number of commands pushBlocking adds is not pinned down. The
    // textureless pushRect adds none, which is why the triangle sits at index 2.
    ASSERT_GE(list().size(), 5u);
    EXPECT_EQ(list()[0].kind, ui::DRAW_RECT);
    EXPECT_EQ(list()[0].colors[0], Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(list()[1].kind, ui::DRAW_TEXTURED_RECT);
    // The text "0.0" also shows that the height arrives as a Lua float; an integer would print as
    // "0".
    EXPECT_EQ(eval("height"), "0.0");
    EXPECT_EQ(list()[2].kind, ui::DRAW_TRIANGLE);
    // Taking the difference of two corners cancels the cursor offset, leaving p2 - p1 = (1, 0).
    EXPECT_EQ(list()[2].points[1] - list()[2].points[0], glm::vec2(1.0f, 0.0f));  // placed at the cursor
    EXPECT_EQ(list()[3].kind, ui::DRAW_HORIZONTAL_GRADIENT);
    EXPECT_EQ(list()[4].kind, ui::DRAW_VERTICAL_GRADIENT);
    EXPECT_EQ(list()[4].colors[0], Color(0.0f, 0.0f, 1.0f, 1.0f));
    ui::context().drawList.clear();
    // Drops the global's hold on the material, so a later collection can take the Lua value.
    lua_pushnil(L());
    lua_setglobal(L(), "material");

    // pushID: an integer, or a light userdata's address.
    static int anchor = 0;
    lua_pushlightuserdata(L(), &anchor);
    lua_setglobal(L(), "light");
    // The expected ids come from the C++ overloads, each pushed on the bare root and popped again.
    // The Lua pushes below start from that same root, so the results are comparable even if an id
    // depends on what lies under it.
    ui::pushID(std::uint64_t{77});
    const std::uint64_t byInteger = ui::context().idStack.back();
    ui::popID();
    ui::pushID(static_cast<const void*>(&anchor));
    const std::uint64_t byPointer = ui::context().idStack.back();
    ui::popID();
    EXPECT_EQ(run("ui.pushID(77)"), "");
    EXPECT_EQ(ui::context().idStack.back(), byInteger);
    EXPECT_EQ(run("ui.popID() ui.pushID(light)"), "");
    EXPECT_EQ(ui::context().idStack.back(), byPointer);
    EXPECT_EQ(run("ui.popID()"), "");
    EXPECT_EQ(ui::context().idStack.size(), 1u);
}

TEST_F(UiLua, ArgumentsThatDoNotConvertRaiseAndPushNothing) {
    const struct {
        const char* code;
    } cases[] = {
        {"ui.pushRect('wide', 1, red)"}, {"ui.pushRect(1, 1, box)"},        {"ui.pushButton(3, 18)"},
        {"ui.pushLabel('x', box)"},      {"ui.pushTri(p1, p2, red, blue)"}, {"ui.pushID('name')"},
        {"ui.pushBlocking(1, 1)"},
    };
    // Each call has one argument of the wrong type or one too few. Even the number 3 is refused as
    // a button's text, though Lua itself readily turns numbers into strings. The list is not
    // cleared between cases, so anything pushed by mistake would also fail the later ones.
    for (const auto& c : cases) {
        EXPECT_NE(run(c.code).find(lua::kNoMatchingCall), std::string::npos) << c.code;
        EXPECT_TRUE(list().empty()) << c.code;
    }
    // The refused pushID('name') must not have left an entry behind.
    EXPECT_EQ(ui::context().idStack.size(), 1u);
}

TEST_F(UiLua, ButtonReportsItsClickOnce) {
    const char* push = "clicked = ui.pushButton('Go', TextAlignment.ALIGN_CENTER_CENTER)";
    EXPECT_EQ(run(push), "");
    EXPECT_EQ(eval("clicked"), "false");
    // The first push reported false; with the flag set, the second reports true and uses the click
    // up, so the third is false again.
    ui::context().items[ui::idOf("Go")].clicked = true;  // what update() sets after a click
    EXPECT_EQ(run(push), "");
    EXPECT_EQ(eval("clicked"), "true");
    EXPECT_EQ(run(push), "");
    EXPECT_EQ(eval("clicked"), "false");

    // Ids cross as 64-bit integers, the unsigned ones as their two's complement.
    const std::uint64_t id = ui::idOf("Go");
    ui::context().lastHoveredId = id;
    // An id of 2^63 or more becomes a negative Lua integer, for example 2^64 - 1 becomes -1, and
    // must still match when it comes back.
    lua_pushinteger(L(), static_cast<lua_Integer>(id));
    lua_setglobal(L(), "goId");
    EXPECT_EQ(eval("ui.itemIsHovered(goId)"), "true");
    EXPECT_EQ(eval("ui.itemIsHovered(goId + 1)"), "false");
}

TEST_F(UiLua, IdleSliderGivesBackItsValue) {
    EXPECT_EQ(run("changed, value = ui.pushHorizontalSlider('volume', 2, 0.25, 0, 1)"), "");
    EXPECT_EQ(eval("changed"), "false");
    EXPECT_EQ(eval("value"), "0.25");
    // select('#') counts the results, so this pins exactly two: the changed flag and the value.
    EXPECT_EQ(eval("select('#', ui.pushHorizontalSlider('volume', 2, 0.25, 0, 1))"), "2");
}

TEST_F(UiLua, StyleStacksFromLua) {
    // Saved before the push, to show that the pop uncovers the earlier value rather than some
    // default.
    const float size = ui::getFloat(ui::TEXT_SIZE_NORMAL);
    EXPECT_EQ(run("style.pushFloat(style.GuiStyleVar.TEXT_SIZE_NORMAL, 3.5)"), "");
    EXPECT_EQ(eval("style.getFloat(style.GuiStyleVar.TEXT_SIZE_NORMAL)"), "3.5");
    EXPECT_EQ(run("style.pop(style.GuiStyleVar.TEXT_SIZE_NORMAL)"), "");
    EXPECT_FLOAT_EQ(ui::getFloat(ui::TEXT_SIZE_NORMAL), size);

    // Copies out, not references into the stack.
    const Color text = ui::getColor(ui::TEXT_COLOR);
    EXPECT_EQ(run("local c = style.getColor(style.GuiStyleVar.TEXT_COLOR) c.r = 0.125"), "");
    EXPECT_EQ(ui::getColor(ui::TEXT_COLOR), text);
    // Replaces the current value without a matching pop; the fixture's resetStyle undoes it.
    EXPECT_EQ(run("style.setColor(style.GuiStyleVar.TEXT_COLOR, red)"), "");
    EXPECT_EQ(ui::getColor(ui::TEXT_COLOR), Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(run("style.pushVec2(style.GuiStyleVar.BUTTON_PADDING, p2)"), "");
    EXPECT_EQ(eval("style.getVec2(style.GuiStyleVar.BUTTON_PADDING).x"), "1.0");
    EXPECT_EQ(run("style.pushButtonType(style.GuiStyleVar.BUTTON_TYPE, style.ButtonType.SPECIAL0)"), "");
    EXPECT_EQ(eval("style.getButtonType(style.GuiStyleVar.BUTTON_TYPE)"), "2");
    EXPECT_EQ(ui::getButtonType(ui::BUTTON_TYPE), ui::SPECIAL0);

    // The wrong kind raises the cast's error; nothing changes.
    EXPECT_NE(run("style.getColor(style.GuiStyleVar.UI_ELEMENT_MARGIN)").find("bad_cast"), std::string::npos);
    EXPECT_NE(run("style.getFloat(style.GuiStyleVar.TEXT_COLOR)").find("bad_cast"), std::string::npos);

    // Variables without a stack are refused before they index one.
    const std::size_t depth = ui::styleDepth(ui::TEXT_SIZE_NORMAL);
    // GUI_STYLE_VAR_MAX is 22, one past the last variable at 21, so the first and last cases test
    // the exact upper edge and -1 the lower one.
    for (const char* code : {"style.pop(style.GuiStyleVar.GUI_STYLE_VAR_MAX)", "style.getFloat(99)",
                             "style.pushFloat(-1, 2)", "style.setColor(22, red)"}) {
        EXPECT_NE(run(code).find("out of range"), std::string::npos) << code;
    }
    // Here the variable is valid and the value is not: the button types the table names are 0, 1
    // and 2.
    EXPECT_NE(run("style.pushButtonType(style.GuiStyleVar.BUTTON_TYPE, 7)").find("unknown button type"),
              std::string::npos);
    // Neither the refused pushes nor the refused pop may alter a stack, so the depth and the
    // SPECIAL0 pushed earlier both stand.
    EXPECT_EQ(ui::styleDepth(ui::TEXT_SIZE_NORMAL), depth);
    EXPECT_EQ(ui::getButtonType(ui::BUTTON_TYPE), ui::SPECIAL0);
}

TEST_F(UiLua, CursorIsTheUiCursorItself) {
    // Unlike style.getColor, ui.cursor() hands out a reference, so c.x = 3 moves the real cursor
    // from (1, 2) to (3, 2). The translate then makes it (4, 3), and setCursorY(7) leaves (4, 7).
    EXPECT_EQ(run(R"(
        ui.setCursor(1, 2, 0.5)
        local c = ui.cursor()
        assert(c.x == 1 and c.y == 2 and c.z == 0.5)
        c.x = 3
        ui.pushRect(1, 1, red)
        ui.cursorTranslate(1, 1, 0)
        ui.setCursorY(7)
    )"),
              "");
    ASSERT_EQ(list().size(), 1u);
    // The rectangle keeps the position the cursor had when it was pushed; the later moves do not
    // shift it.
    EXPECT_FLOAT_EQ(list()[0].rect.x0, 3.0f);
    EXPECT_FLOAT_EQ(list()[0].rect.y0, 2.0f);
    EXPECT_FLOAT_EQ(ui::cursor().x, 4.0f);
    EXPECT_FLOAT_EQ(ui::cursor().y, 7.0f);
}

TEST_F(UiLua, TemporaryLabelTextSurvivesCollection) {
    // The concatenated strings have no other reference once the calls return, so the first
    // collection may free them, and the filler strings then give their memory a chance to be
    // reused. A command that only pointed at Lua's text could show junk here.
    EXPECT_EQ(run(R"(
        local hp = 42
        ui.pushLabel("HP " .. hp)
        ui.pushButton("Item " .. hp, TextAlignment.ALIGN_CENTER_CENTER)
        collectgarbage()
        local filler = {}
        for i = 1, 1000 do filler[i] = "junk" .. i end
        collectgarbage()
    )"),
              "");
    ASSERT_EQ(list().size(), 3u);
    EXPECT_STREQ(list()[0].text.text, "HP 42");
    // Index 1 is the button's body, so its label is at 2.
    EXPECT_STREQ(list()[2].text.text, "Item 42");
}

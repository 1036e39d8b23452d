/*
 * Checks the Lua `editor` table by running chunks inside real ImGui frames and reading back what
 * they leave behind. A test calls frame() with a chunk, a mouse position and a button state. The
 * widget drawn last leaves its rectangle in itemMin and itemMax, which the next frames use to aim
 * the mouse. Results travel through Lua globals, read as text by global(), or show up in the
 * engine's own objects. The GUI is immediate, so a click or a drag takes several frames that run
 * the same chunk.
 */
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/graphics/oska_parallax_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/editor/oska_editor_lua.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// The editor table in the game's script environment, called inside frames of
// a GUI context of its own.
class EditorLua : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        ASSERT_NE(game.engine().scriptEnvironment(), nullptr);
        editor::bindLua(scripts());
        // The context current before the test is remembered here and put back in TearDown, because
        // ImGui keeps its current context in a global.
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        // With no ini name ImGui neither loads nor saves window settings, so one run cannot affect
        // the layout of the next.
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame requires. The pixels
        // themselves are not used, since nothing is rendered to a screen.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        // The GUI context goes before the engine does, and the earlier context is current again by
        // the time the base fixture tears down.
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
        EditorFixture::TearDown();
    }

    ScriptEnvironment& scripts() { return *game.engine().scriptEnvironment(); }

    // Runs the chunk inside one frame's window; the last item's rectangle is
    // kept. False when the chunk raised an error.
    bool frame(const std::string& code, ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        // Input is set before NewFrame because ImGui works out hovering, presses and mouse
        // movement there. The default position (-1, -1) lies outside the window, so no widget is
        // hovered.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(400.0f, 400.0f));
        ImGui::Begin("Lua Inspector");
        // A Lua error comes back as false, so End and Render still run and the next frame can
        // begin normally.
        const bool ran = scripts().runString(code, "=test");
        // Read before End, while the chunk's last widget is still ImGui's last item.
        itemMin = ImGui::GetItemRectMin();
        itemMax = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::Render();
        return ran;
    }
    ImVec2 itemCentre() const { return ImVec2((itemMin.x + itemMax.x) * 0.5f, (itemMin.y + itemMax.y) * 0.5f); }

    std::string global(const char* name) {
        lua_State* L = scripts().state();
        lua_getglobal(L, name);
        // luaL_tolstring pushes its text above the value, hence the two slots popped below. The
        // text is copied first, since Lua may collect it once popped. A missing global reads as
        // "nil".
        const char* text = luaL_tolstring(L, -1, nullptr);
        std::string result = text ? text : "";
        lua_pop(L, 2);
        return result;
    }

    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    ImVec2 itemMin, itemMax;
};

TEST_F(EditorLua, TheTableReplacesTheGlobalAndHoldsTheFiveEntries) {
    // A plain number takes the name first, so the entries can be found only if the second bindLua
    // call replaces it.
    ASSERT_TRUE(scripts().runString("editor = 5"));
    editor::bindLua(scripts());
    ASSERT_TRUE(scripts().runString(
        "kinds = type(editor.inspectMultiline) .. type(editor.inspect_bf) .. type(editor.button) .. "
        "type(editor.inspectFlt) .. type(editor.inspect)"));
    EXPECT_EQ(global("kinds"), "functionfunctionfunctionfunctionfunction");
}

TEST_F(EditorLua, ButtonIsTrueOnTheReleaseFrameAndTakesASize) {
    const std::string code = "pressed = editor.button('Go')";
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("pressed"), "false");
    // The first frame only lays the button out; its centre is then the target for hover, press,
    // release and one idle frame, in that order.
    const ImVec2 over = itemCentre();
    ASSERT_TRUE(frame(code, over, false));
    ASSERT_TRUE(frame(code, over, true));
    EXPECT_EQ(global("pressed"), "false") << "not while held";
    ASSERT_TRUE(frame(code, over, false));
    EXPECT_EQ(global("pressed"), "true");
    ASSERT_TRUE(frame(code, over, false));
    EXPECT_EQ(global("pressed"), "false");

    // The size is a Vec2 in pixels, so the button's rectangle must measure exactly 120 by 30.
    ASSERT_TRUE(frame("local s = Vec2.new(); s.x = 120; s.y = 30; pressed = editor.button('Sized', s)"));
    EXPECT_FLOAT_EQ(itemMax.x - itemMin.x, 120.0f);
    EXPECT_FLOAT_EQ(itemMax.y - itemMin.y, 30.0f);
}

TEST_F(EditorLua, InspectFltGivesTheValueBackUntouchedAndTheDraggedValueWhileDragging) {
    // The literal 2.0 is passed in afresh on each frame, so an edit does not add up across frames.
    // The new value is visible just in a frame that reports a change.
    const std::string code = "changed, value = editor.inspectFlt('speed', 2.0)";
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("changed"), "false");
    // Drawing the field without touching it must not mark the level as edited.
    EXPECT_FALSE(area->unsavedEdits());
    EXPECT_EQ(global("value"), "2.0");

    const ImVec2 start = itemCentre();
    ASSERT_TRUE(frame(code, start, false));
    ASSERT_TRUE(frame(code, start, true));
    bool sawChange = false;
    // Moves right by up to 80 pixels in steps of 20 and stops at the first reported change,
    // because a later frame could overwrite `value` with 2.0 again.
    for (int i = 1; i <= 4 && !sawChange; ++i) {
        ASSERT_TRUE(frame(code, ImVec2(start.x + 20.0f * static_cast<float>(i), start.y), true));
        if (global("changed") == "true") {
            sawChange = true;
            EXPECT_GT(std::stod(global("value")), 2.0);
        }
    }
    EXPECT_TRUE(sawChange);
    EXPECT_TRUE(area->unsavedEdits()) << "a script's field is saved with the level";
}

TEST_F(EditorLua, InspectDispatchesByTypeAndRefusesOthers) {
    // tostring uses just the first result, the changed flag, so six untouched values give six
    // times "false". The last call sets all 28 low flag bits, ImGui's callback flags among them,
    // and must still run without an error.
    ASSERT_TRUE(frame(
        "local v = Vec2.new(); v.x = 1\n"
        "results = tostring(editor.inspect('flag', true)) .. tostring(editor.inspect('count', 3)) .. "
        "tostring(editor.inspect('ratio', 0.5)) .. tostring(editor.inspect('name', 'abc')) .. "
        "tostring(editor.inspect('v', v)) .. tostring(editor.inspect('c', Color.new()))\n"
        "bits = tostring(editor.inspect_bf('family', 5))\n"
        "multi_changed, multi_text = editor.inspectMultiline('notes', 'a\\nb', 0)\n"
        "editor.inspectMultiline('callbacks', 'x', 0xFFFFFFF)"));
    EXPECT_EQ(global("results"), "falsefalsefalsefalsefalsefalse");
    EXPECT_EQ(global("bits"), "false");
    EXPECT_EQ(global("multi_changed"), "false");
    EXPECT_EQ(global("multi_text"), "a\nb");

    // In order: a table, a function, a missing value, a label that is not a string, a missing
    // label, and text where a number is needed.
    for (const char* bad : {"editor.inspect('t', {})", "editor.inspect('f', print)", "editor.inspect('only label')",
                            "editor.inspect(1, true)", "editor.button()", "editor.inspectFlt('x', 'text')"}) {
        EXPECT_FALSE(frame(bad)) << bad;
    }
}

TEST_F(EditorLua, AnEntityAndItsTransformAreAccepted) {
    Entity* entity = make("Target", 1.0f, 2.0f);
    lua::pushEntity(scripts().state(), entity);
    lua_setglobal(scripts().state(), "target");
    ASSERT_TRUE(frame("a = editor.inspect('entity', target); b = editor.inspect('transform', target:transform())"));
    EXPECT_EQ(global("a"), "false");
    EXPECT_EQ(global("b"), "false");
}

TEST_F(EditorLua, InspectTakesComponentMembersOfTheFieldTypes) {
    Entity* entity = make("Emitter");
    lua::pushEntity(scripts().state(), entity);
    lua_setglobal(scripts().state(), "target");
    ASSERT_TRUE(frame(
        "target:addParticleEmitter(); target:addParallax()\n"
        "local p = target:getParticleEmitter()\n"
        "results = tostring(editor.inspect('gradient', p.multi_color)) .. "
        "tostring(editor.inspect('mask', p.entity_mask)) .. tostring(editor.inspect('motion', p.motion)) .. "
        "tostring(editor.inspect('area', Rect2f.new())) .. tostring(editor.inspect('v3', Vec3.new())) .. "
        "tostring(editor.inspect('v4', Vec4.new()))"));
    EXPECT_EQ(global("results"), "falsefalsefalsefalsefalsefalse");
    // A record outside the set is refused with the binding layer's error.
    EXPECT_FALSE(frame("editor.inspect('emitter', target:getParticleEmitter())"));
    EXPECT_FALSE(frame("editor.inspect('parallax', target:getParallax())"));
}

TEST_F(EditorLua, InspectOfARectDragsItsPositionAndKeepsItsSize) {
    Entity* entity = make("Backdrop");
    lua::pushEntity(scripts().state(), entity);
    lua_setglobal(scripts().state(), "target");
    ASSERT_TRUE(frame("target:addParallax(); area = target:getParallax().bounds"));
    ParallaxComponent* parallax = entity->getComponent<ParallaxComponent>();
    ASSERT_NE(parallax, nullptr);
    parallax->bounds = Rect2f(0.0f, 0.0f, 2.0f, 1.0f);
    const std::string code = "changed = editor.inspect('area', area)";
    ASSERT_TRUE(frame(code));
    // Four pixels in from the left edge lands on the first number of the row, the rectangle's x0.
    const ImVec2 start(itemMin.x + 4.0f, (itemMin.y + itemMax.y) * 0.5f);
    ASSERT_TRUE(frame(code, start, false));
    ASSERT_TRUE(frame(code, start, true));
    bool sawChange = false;
    // Unlike the inspectFlt test this loop does not stop early: the result depends on the full 40
    // pixels, and 40 * 0.005 = 0.2.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(frame(code, ImVec2(start.x + 10.0f * static_cast<float>(i), start.y), true));
        sawChange |= global("changed") == "true";
    }
    ASSERT_TRUE(frame(code, ImVec2(start.x + 40.0f, start.y), false));
    EXPECT_TRUE(sawChange);
    EXPECT_NEAR(parallax->bounds.x0, 0.2f, 1e-3f) << "speed 0.005 over 40 pixels";
    // The right edge has to move along with x0, from 2.0 to 2.2, or the width would shrink.
    EXPECT_NEAR(parallax->bounds.width(), 2.0f, 1e-5f);
}

}  // namespace
}  // namespace oska::test

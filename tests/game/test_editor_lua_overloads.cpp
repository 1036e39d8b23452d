// The Lua `editor` table driven with synthetic input: every value type its
// `inspect` takes draws its field widget, and an edit reaches the value (in
// place for values handed to Lua by reference, as a returned copy for plain
// Lua values); the collision bit tree, the multi-line text field, the AI
// action-list inspectors, and Lua errors for arguments of the wrong kind.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_lua.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Drives one chunk through frames of the "Fields" window. The mouse position and button are kept
// between frames, so a helper sets them and then calls frame(). Widgets are reached in two ways:
// by pixel position, counted in rows from firstField(), or by ImGui id through idOf() and press().
class EditorLuaOverloads : public EditorFixture, protected GuiFrames {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        ASSERT_NE(game.engine().scriptEnvironment(), nullptr);
        editor::bindLua(scripts());
        openGui();
        ImGuiIO& io = ImGui::GetIO();
        // Maps Enter to key index 1, the slot that type() sets in KeysDown.
        io.KeyMap[ImGuiKey_Enter] = 1;
        // One empty frame runs first, since a test may work out firstField() before it has run a
        // chunk of its own.
        frame("");
    }
    void TearDown() override {
        // The GUI is closed while the engine from the base fixture still exists.
        closeGui();
        EditorFixture::TearDown();
    }

    ScriptEnvironment& scripts() { return *game.engine().scriptEnvironment(); }
    lua_State* L() { return scripts().state(); }

    // Runs the chunk as the first thing in one frame's window; false when it
    // raised an error. Tree nodes listed in toOpen are opened first.
    bool frame(const std::string& code) {
        beginFrame();
        for (const auto& path : toOpen) {
            pushPath(path);
            // ImGui keeps a tree node's open state in the window's storage under the node's id,
            // and 1 means open. Writing it before the chunk runs opens the node even in the first
            // frame that draws it.
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(path.back().c_str()), 1);
            popPath(path);
        }
        // An error in the chunk comes back as false, so endFrame still closes the frame.
        const bool ran = scripts().runString(code, "=test");
        // The last item's data and the item width belong to the current window, so they are read
        // before endFrame.
        lastItemId = ImGui::GetItemID();
        itemMin = ImGui::GetItemRectMin();
        itemMax = ImGui::GetItemRectMax();
        itemWidth = ImGui::CalcItemWidth();
        endFrame();
        return ran;
    }
    ImGuiID idOf(const IdPath& path) {
        ImGuiID id = 0;
        // Ids are hashed from the window and the pushed scopes, so the same window name gives the
        // ids the chunk's widgets have. This runs a whole frame without those widgets. ImGui lets
        // go of an active item that is not drawn, so don't call it in the middle of a drag or
        // while typing.
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        pushPath(path);
        id = ImGui::GetID(path.back().c_str());
        popPath(path);
        ImGui::End();
        ImGui::Render();
        return id;
    }
    // Runs the chunk in frames: pressed at `at`, moved right 10 pixels per
    // frame for `steps` frames, released.
    void drag(ImVec2 at, int steps, const std::string& code) {
        // Hovers for one frame before pressing, so the field is already under the mouse when the
        // button goes down. Four steps make 40 pixels, the distance behind the expected values in
        // the tests. The ASSERT macros leave just this helper when they fail, and the calling test
        // goes on.
        mouse = at;
        down = false;
        ASSERT_TRUE(frame(code));
        down = true;
        ASSERT_TRUE(frame(code));
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + 10.0f * static_cast<float>(i), at.y);
            ASSERT_TRUE(frame(code));
        }
        down = false;
        ASSERT_TRUE(frame(code));
        // One more frame with the mouse away, so the field is drawn at rest with its final value
        // before the test checks it.
        mouse = kAway;
        ASSERT_TRUE(frame(code));
    }
    void click(ImVec2 at, const std::string& code) {
        mouse = at;
        down = false;
        ASSERT_TRUE(frame(code));
        down = true;
        ASSERT_TRUE(frame(code));
        down = false;
        ASSERT_TRUE(frame(code));
        // Takes effect in the next frame that runs. A text field that was clicked keeps its focus,
        // which type() depends on.
        mouse = kAway;
    }
    // Activates the item as a click would.
    void press(const IdPath& path, const std::string& code) {
        // The item is drawn once before it is activated by id.
        ASSERT_TRUE(frame(code));
        // idOf() runs its frame before ActivateItem is called, so the request is still pending for
        // the next frame that runs the chunk.
        ImGui::ActivateItem(idOf(path));
        ASSERT_TRUE(frame(code));
        // The activation may report a change in one frame and none in the next, which is why the
        // chunks collect the flag in `any`.
        ASSERT_TRUE(frame(code));
    }
    // Types the characters into the focused field, then Enter when asked.
    void type(const std::string& text, bool enter, const std::string& code) {
        // One character per frame, so the chunk sees the text grow step by step.
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            ASSERT_TRUE(frame(code));
        }
        if (!enter) return;
        // Enter is held for one frame and released in the next, so that a later call counts as a
        // new key press. Empty text with enter set sends Enter alone.
        ImGui::GetIO().KeysDown[1] = true;
        ASSERT_TRUE(frame(code));
        ImGui::GetIO().KeysDown[1] = false;
        ASSERT_TRUE(frame(code));
    }
    // Opens the combo at the first row and picks entry n.
    void pickComboEntry(int n, const std::string& code) {
        click(firstField(), code);
        // The popup gets a further frame to be laid out before its position is read.
        ASSERT_TRUE(frame(code));
        // ImGui gives this window name to a combo popup that is not nested in another popup.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(popup && popup->Active) << "the combo opened";
        // The entries start at CursorStartPos, one text line with spacing apart. Entry n is hit at
        // n line heights plus half a font size, the middle of its text, so n = 1 is the second
        // entry.
        const ImVec2 first = popup->DC.CursorStartPos;
        click(ImVec2(first.x + 10.0f, first.y + ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(n) +
                                          ImGui::GetFontSize() * 0.5f),
              code);
    }
    // A point just inside the left edge of the first row, halfway down a widget of normal frame
    // height.
    ImVec2 firstField() const { return ImVec2(start.x + 4.0f, start.y + ImGui::GetFrameHeight() * 0.5f); }

    // The global refers to the caller's variable, so an edit made from Lua lands in that variable.
    // The variable has to stay alive for as long as a chunk uses the name.
    template <typename T>
    void setReference(const char* name, T* value) {
        lua::pushReference(L(), value);
        lua_setglobal(L(), name);
    }
    std::string global(const char* name) {
        lua_getglobal(L(), name);
        // The converted text lies above the value on the stack, so two slots are popped once it is
        // copied.
        const char* text = luaL_tolstring(L(), -1, nullptr);
        std::string result = text ? text : "";
        lua_pop(L(), 2);
        return result;
    }
    double number(const char* name) {
        lua_getglobal(L(), name);
        // A value that is not a number, such as a missing global, reads as 0.
        const double n = lua_tonumber(L(), -1);
        lua_pop(L(), 1);
        return n;
    }

    // Applied by each frame() call until it is cleared. A path's last part is the node's own
    // label, and the parts before it are the id scopes around it.
    std::vector<IdPath> toOpen;
    ImGuiID lastItemId = 0;
    ImVec2 itemMin, itemMax;
    float itemWidth = 0.0f;
};

// In-place edits: the chunk inspects the global `v` (a reference box) and
// keeps in `any` whether a frame reported a change.
constexpr const char* kInPlace = "local c = editor.inspect('v', v); assert(type(c) == 'boolean'); any = any or c";

// One table covers the types: a case puts its value into the Lua global `v`, performs one gesture,
// and then checks the C++ variable itself, which proves that Lua held a reference and not a copy.
TEST_F(EditorLuaOverloads, EveryReferencedValueTypeIsEditedInPlace) {
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    float f = 0.0f;
    double d = 0.0;
    bool flag = false;
    std::string text;
    glm::vec2 v2(0.0f);
    glm::vec3 v3(0.0f);
    glm::vec4 v4(0.0f);
    // The width is 3 here, and the case below expects it to stay 3 after x0 has moved.
    Rect2f rect(1.0f, 2.0f, 4.0f, 6.0f);
    Color colour(0.0f, 0.0f, 0.0f, 1.0f);
    ParallaxBG layer;
    layer.bounds = Rect2f(0.0f, 0.0f, 1.0f, 1.0f);
    Entity* moved = make("Moved", 1.0f, 2.0f);
    EntityRef ref;
    // The reference, like the link and the material below, starts out filled so that its "clear"
    // button has something to remove.
    ref.setPath("Somewhere");
    PrefabLink link{"assets/prefabs/drone.prefab.json"};
    JsonValue json;
    json.setObject();
    json["n"] = 1.0;
    AssetHandle<RenderMaterial2> material =
        game.engine().assets().createMaterial("lua inspected material", TEXTURED, ALPHA_BLENDING);
    ASSERT_NE(material.entry(), nullptr);

    // Drag moves 40 pixels to the right, Press activates a widget by its id path, Type clicks and
    // enters "ab", and Click hits a row by its position.
    enum Act { Drag, Press, Type, Click };
    struct Case {
        const char* name;
        std::function<void()> bind;
        Act act;
        IdPath target;  // for Press; tree nodes to open for Drag and Type
        int row;        // the row dragged or clicked, counted from the top
        // Looks at the bound C++ variable after the gesture, with a small tolerance for
        // floating-point values.
        std::function<bool()> edited;
        // False for the JSON case alone: its edit reaches the value, but inspect does not return
        // true for it.
        bool reportsChange;
    };
    // The drag results follow from 40 pixels times the field's speed. At 0.01 a float goes from 0
    // to 0.4 and the JSON number from 1 to 1.4; at 0.05 the integers reach 2 and the transform's x
    // goes from 1 to 3; at 0.005 the rectangle's x0 goes from 1 to 1.2.
    const std::vector<Case> cases = {
        {"uint8", [&] { setReference("v", &u8); }, Drag, {}, 0, [&] { return u8 == 2; }, true},
        {"uint32", [&] { setReference("v", &u32); }, Drag, {}, 0, [&] { return u32 == 2; }, true},
        {"float", [&] { setReference("v", &f); }, Drag, {}, 0, [&] { return std::abs(f - 0.4f) < 1e-4f; }, true},
        {"double", [&] { setReference("v", &d); }, Drag, {}, 0, [&] { return std::abs(d - 0.4) < 1e-4; }, true},
        {"bool", [&] { setReference("v", &flag); }, Press, {"v"}, 0, [&] { return flag; }, true},
        {"string", [&] { setReference("v", &text); }, Type, {}, 0, [&] { return text == "ab"; }, true},
        {"vec2", [&] { setReference("v", &v2); }, Drag, {}, 0, [&] { return std::abs(v2.x - 0.4f) < 1e-4f; }, true},
        {"vec3", [&] { setReference("v", &v3); }, Drag, {}, 0, [&] { return std::abs(v3.x - 2.0f) < 1e-4f; }, true},
        {"vec4", [&] { setReference("v", &v4); }, Drag, {}, 0, [&] { return std::abs(v4.x - 2.0f) < 1e-4f; }, true},
        {"rect",
         [&] { setReference("v", &rect); },
         Drag,
         {},
         0,
         [&] { return std::abs(rect.x0 - 1.2f) < 1e-4f && std::abs(rect.width() - 3.0f) < 1e-4f; },
         true},
        {"colour", [&] { setReference("v", &colour); }, Drag, {}, 0, [&] { return colour.r > 0.0f; }, true},
        {"parallax layer",
         [&] { setReference("v", &layer); },
         Drag,
         {},
         0,
         [&] { return std::abs(layer.bounds.x0 - 0.2f) < 1e-4f; },
         true},
        {"transform",
         [&] {
             // The transform is fetched through its entity in Lua, so this case also covers the
             // handle that a script would get.
             lua::pushEntity(L(), moved);
             lua_setglobal(L(), "e");
             scripts().runString("v = e:transform()");
         },
         Drag,
         {"v"},
         1,
         [&] { return std::abs(moved->transform().localPosition().x - 3.0f) < 1e-4f; },
         true},
        {"entity",
         [&] {
             lua::pushEntity(L(), moved);
             lua_setglobal(L(), "v");
         },
         Click,
         {},
         1,
         [&] { return !moved->isActive(); },
         true},
        {"entity reference",
         [&] { setReference("v", &ref); },
         Press,
         {"v", "clear"},
         0,
         [&] { return !ref.hasPath(); },
         true},
        {"prefab name",
         [&] { setReference("v", &link); },
         Press,
         {"v", "clear"},
         0,
         [&] { return link.prefab_path.empty(); },
         true},
        {"material",
         [&] { setReference("v", &material); },
         Press,
         {"v", "clear"},
         0,
         [&] { return material.entry() == nullptr; },
         true},
        {"json",
         [&] { setReference("v", &json); },
         Drag,
         {"v", "v"},
         1,
         [&] { return std::abs(json.find("n")->getNumber() - 1.4) < 1e-4; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.bind();
        toOpen.clear();
        // For a Press the path names the widget to activate, not a tree node, so it must not be
        // opened here.
        if (c.act != Press && !c.target.empty()) toOpen.push_back(c.target);
        // The flag is reset for each case, since kInPlace can only turn it on.
        ASSERT_TRUE(scripts().runString("any = false"));
        // A frame without input comes first: drawing a value alone must not report a change.
        ASSERT_TRUE(frame(kInPlace));
        EXPECT_EQ(global("any"), "false") << "untouched";
        // Rows below the first may sit in a tree node: 40 pixels in reaches them.
        const float step = ImGui::GetFrameHeightWithSpacing();
        // Row 0 is the first field itself. Row 1 lies one frame height with spacing lower and is
        // aimed 40 pixels further right.
        const ImVec2 at(firstField().x + (c.row > 0 ? 40.0f : 0.0f), firstField().y + step * static_cast<float>(c.row));
        switch (c.act) {
            case Drag:
                drag(at, 4, kInPlace);
                break;
            case Click:
                click(at, kInPlace);
                break;
            case Press:
                press(c.target, kInPlace);
                break;
            case Type:
                // The click gives the text field the focus, without which the typed characters
                // would go nowhere.
                click(at, kInPlace);
                type("ab", true, kInPlace);
                break;
        }
        EXPECT_TRUE(c.edited());
        EXPECT_EQ(global("any"), c.reportsChange ? "true" : "false");
    }
    toOpen.clear();
}

TEST_F(EditorLuaOverloads, TransformKeepsTheScaleRatioWhenUniformAndShowsDegrees) {
    Entity* entity = make("Scaled");
    // Unequal scales let the test tell a kept ratio from equal values: x is half of y.
    entity->transform().setScale(glm::vec3(1.0f, 2.0f, 1.0f));
    lua::pushEntity(L(), entity);
    lua_setglobal(L(), "e");
    const std::string code = "local c = editor.inspect('t', e:transform()); any = any or c";
    ASSERT_TRUE(scripts().runString("any = false"));
    toOpen = {{"t"}};
    ASSERT_TRUE(frame(code));
    // Rows: the node, position, "Scale Uniformly", scale, rotation, origin.
    press({"t", "Scale Uniformly"}, code);
    const float step = ImGui::GetFrameHeightWithSpacing();
    const float width = itemWidth;
    // The fields inside the open node start one indent to the right of the window's content.
    const float fieldLeft = start.x + ImGui::GetStyle().IndentSpacing;
    const auto rowOf = [&](int n) { return firstField().y + step * static_cast<float>(n); };
    // The middle third of the scale row is y: 2 → 4 by 40 pixels at 0.05.
    drag(ImVec2(fieldLeft + width * 0.5f, rowOf(3)), 4, code);
    // y doubles from 2 to 4, so x must double from 1 to 2, while z stays at 1.
    EXPECT_NEAR(entity->transform().localScale().y, 4.0f, 1e-4f);
    EXPECT_NEAR(entity->transform().localScale().x, 2.0f, 1e-4f) << "x keeps its ratio to y";
    EXPECT_NEAR(entity->transform().localScale().z, 1.0f, 1e-4f);
    EXPECT_EQ(global("any"), "true");
    press({"t", "Scale Uniformly"}, code);  // off again for the other tests

    // Rotation is shown in degrees: 40 pixels on x add 2 degrees.
    drag(ImVec2(fieldLeft + 4.0f, rowOf(4)), 4, code);
    // The drag speed is 0.05 degrees per pixel and the transform stores radians, so 2 degrees
    // arrive as about 0.0349.
    EXPECT_NEAR(entity->transform().localRotation().x, 2.0f / 57.295776f, 1e-4f);
    toOpen.clear();
}

TEST_F(EditorLuaOverloads, AnEntityIsRenamedWhenItsNameFieldIsLeft) {
    Entity* entity = make("Old");
    // Takes the name that typing "x" after "Old" will produce, so the rename below runs into a
    // name already in use.
    make("Oldx");
    lua::pushEntity(L(), entity);
    lua_setglobal(L(), "e");
    // A second entity drawn after it keeps its own name meanwhile.
    Entity* other = make("Other");
    lua::pushEntity(L(), other);
    lua_setglobal(L(), "other");
    const std::string code = "editor.inspect('e', e); editor.inspect('other', other)";
    ASSERT_TRUE(frame(code));
    // Clicks 200 pixels in, well past the short name, so the cursor lands behind "Old" and the
    // typed letter is appended.
    click(ImVec2(firstField().x + 200.0f, firstField().y), code);
    type("x", false, code);
    EXPECT_EQ(entity->name(), "Old") << "not while typing";
    // Sends Enter alone, which ends the editing and lets the new name through.
    type("", true, code);
    EXPECT_NE(entity->name(), "Old");
    EXPECT_NE(entity->name(), "Oldx") << "unique among its siblings";
    // rfind with position 0 only tests the start: the name must begin with "Oldx" and carry
    // something more that makes it unique.
    EXPECT_EQ(entity->name().rfind("Oldx", 0), 0u);
    EXPECT_EQ(other->name(), "Other");
}

TEST_F(EditorLuaOverloads, EnumerationsAreCombosOfTheirNames) {
    // The values start at 0, so that picking entry 1 is a real change for each type.
    BlendMode blend = BlendMode(0);
    CameraTargetFramingPriority framing = CameraTargetFramingPriority(0);
    ColliderType collider = ColliderType(0);
    ColorEffects effect = ColorEffects(0);
    CombatEntityType combat = CombatEntityType(0);
    HDRDisplayMethod display = HDRDisplayMethod(0);
    HDRPostBloomMethod bloom = HDRPostBloomMethod(0);
    HDRconfigurations configuration = HDRconfigurations(0);
    ParticleEmitterMotion motion = ParticleEmitterMotion(0);
    ParticleEmitterSpawnShape shape = ParticleEmitterSpawnShape(0);
    StandardShader shader = StandardShader(0);
    struct Case {
        const char* name;
        std::function<void()> bind;
        std::function<int()> value;
    };
    const std::vector<Case> cases = {
        {"BlendMode", [&] { setReference("v", &blend); }, [&] { return int(blend); }},
        {"CameraTargetFramingPriority", [&] { setReference("v", &framing); }, [&] { return int(framing); }},
        {"ColliderType", [&] { setReference("v", &collider); }, [&] { return int(collider); }},
        {"ColorEffects", [&] { setReference("v", &effect); }, [&] { return int(effect); }},
        {"CombatEntityType", [&] { setReference("v", &combat); }, [&] { return int(combat); }},
        {"HDRDisplayMethod", [&] { setReference("v", &display); }, [&] { return int(display); }},
        {"HDRPostBloomMethod", [&] { setReference("v", &bloom); }, [&] { return int(bloom); }},
        {"HDRconfigurations", [&] { setReference("v", &configuration); }, [&] { return int(configuration); }},
        {"ParticleEmitterMotion", [&] { setReference("v", &motion); }, [&] { return int(motion); }},
        {"ParticleEmitterSpawnShape", [&] { setReference("v", &shape); }, [&] { return int(shape); }},
        {"StandardShader", [&] { setReference("v", &shader); }, [&] { return int(shader); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.bind();
        ASSERT_TRUE(scripts().runString("any = false"));
        // Entry 1 must set the value 1, which ties the order of the names in a combo to the
        // numbers of its enumeration.
        pickComboEntry(1, kInPlace);
        EXPECT_EQ(c.value(), 1);
        EXPECT_EQ(global("any"), "true");
    }
}

TEST_F(EditorLuaOverloads, AssetHandlesGradientsAndPrefabTemplatesDraw) {
    AssetHandle<Texture2D> texture;
    AssetHandle<AudioStream> sound;
    AssetHandle<SpriteSheet> sheet;
    ColorInterpolation gradient;
    setReference("texture", &texture);
    setReference("sound", &sound);
    setReference("sheet", &sheet);
    setReference("gradient", &gradient);
    // The gradient is drawn last on purpose, because the checks below look at the frame's last
    // item.
    const std::string code =
        "results = tostring(editor.inspect('texture', texture)) .. "
        "tostring(editor.inspect('sound', sound)) .. tostring(editor.inspect('sheet', sheet)) .. "
        "tostring(editor.inspect('gradient', gradient))";
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("results"), "falsefalsefalsefalse");
    EXPECT_EQ(lastItemId, idOf({"gradient", "create node"}));
    // The empty gradient's "create node" button adds a key from Lua too.
    ASSERT_TRUE(frame(code));
    // Activated by id after a normal frame, since the idOf() call above ran a frame without the
    // widgets.
    ImGui::ActivateItem(idOf({"gradient", "create node"}));
    ASSERT_TRUE(frame(code));
    ASSERT_TRUE(frame(code));
    // Only an empty gradient ends with that button, so a different last item shows that the key
    // was added.
    EXPECT_NE(lastItemId, idOf({"gradient", "create node"})) << "the gradient has a key now";

    // A prefab template opens the inspector of its first instance.
    Prefab prefab;
    prefab.name = "Template Source";
    Entity* instance = make("Instance");
    instance->setPrefab(prefab);
    // setPrefab must have registered the entity with the prefab, because the template's inspector
    // works on the first instance.
    ASSERT_EQ(prefab.instances().size(), 1u);
    setReference("prefab", &prefab);
    toOpen = {{"template", "edit"}};
    ASSERT_TRUE(frame("result = editor.inspect('template', prefab)"));
    EXPECT_EQ(global("result"), "false");
    // The instance's "is active" checkbox is reachable: toggle it.
    ImGui::NewFrame();
    ImGui::Begin("Fields");
    ImGui::PushID("template");
    ImGui::PushID("edit");
    // The instance's scope is its pointer, which idOf() cannot express since its paths hold
    // strings. The id is therefore built by hand, in the same window and with the same scopes.
    ImGui::PushID(instance);
    const ImGuiID activeBox = ImGui::GetID("is active");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    ImGui::Render();
    const bool wasActive = instance->isActive();
    ASSERT_TRUE(frame("result = editor.inspect('template', prefab)"));
    // The request waits for the next frame. The second frame after it draws the checkbox with its
    // new state.
    ImGui::ActivateItem(activeBox);
    ASSERT_TRUE(frame("result = editor.inspect('template', prefab)"));
    ASSERT_TRUE(frame("result = editor.inspect('template', prefab)"));
    EXPECT_NE(instance->isActive(), wasActive);
    EXPECT_EQ(global("result"), "false") << "a template reports no change";
    toOpen.clear();
}

TEST_F(EditorLuaOverloads, PlainLuaValuesComeBackEdited) {
    // A float drags at 0.01 per pixel, an integer at 0.05.
    const std::string floats = "changed, x = editor.inspect('v', x); any = any or changed";
    // The chunk writes the result back into `x`, so each frame starts from the last one's value
    // and the drag adds up: 0.5 + 40 * 0.01 = 0.9.
    ASSERT_TRUE(scripts().runString("x = 0.5; any = false"));
    ASSERT_TRUE(frame(floats));
    EXPECT_EQ(global("changed"), "false");
    EXPECT_DOUBLE_EQ(number("x"), 0.5);
    drag(firstField(), 4, floats);
    EXPECT_NEAR(number("x"), 0.9, 1e-4);
    EXPECT_EQ(global("any"), "true");

    ASSERT_TRUE(scripts().runString("x = 3; any = false"));
    drag(firstField(), 4, floats);
    // 3 + 40 * 0.05 = 5, and the text "5" rather than "5.0" shows that the value is still a Lua
    // integer.
    EXPECT_EQ(global("x"), "5");
    EXPECT_EQ(global("any"), "true");

    // An integer outside the unsigned range comes back unchanged when untouched.
    ASSERT_TRUE(scripts().runString("x = -5"));
    ASSERT_TRUE(frame(floats));
    EXPECT_EQ(global("x"), "-5");
    EXPECT_EQ(global("changed"), "false");

    const std::string flags = "changed, b = editor.inspect('flag', b); any = any or changed";
    ASSERT_TRUE(scripts().runString("b = false; any = false"));
    press({"flag"}, flags);
    EXPECT_EQ(global("b"), "true");
    EXPECT_EQ(global("any"), "true");

    const std::string texts = "changed, s = editor.inspect('name', s); any = any or changed";
    ASSERT_TRUE(scripts().runString("s = ''; any = false"));
    ASSERT_TRUE(frame(texts));
    // The field returns its text on each frame, and storing it in `s` keeps the typed letters from
    // being lost.
    click(firstField(), texts);
    type("hi", true, texts);
    EXPECT_EQ(global("s"), "hi");
    EXPECT_EQ(global("any"), "true");
}

TEST_F(EditorLuaOverloads, BitTreeNamesTheFamiliesAndGivesTheBitsBack) {
    toOpen = {{"family"}};
    const std::string code = "changed, bits = editor.inspect_bf('family', bits); any = any or changed";
    // Starts with bit 0 set, the bit that DRONE_FAMILY stands for in this tree, as its removal
    // below shows.
    ASSERT_TRUE(scripts().runString("bits = 1; any = false"));
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("changed"), "false");
    EXPECT_EQ(global("bits"), "1");
    EXPECT_EQ(lastItemId, idOf({"family", "#30", "UNKNOWN_BIT"})) << "the last unknown bit is 30";
    press({"family", "PLAYER_FAMILY"}, code);
    // Pressing the player's box adds bit 3: 1 + 8 = 9.
    EXPECT_EQ(global("bits"), "9");
    EXPECT_EQ(global("any"), "true");
    press({"family", "#12", "UNKNOWN_BIT"}, code);
    // An unknown bit is found under a scope made of its number, here bit 12, which adds 4096 to
    // give 4105.
    EXPECT_EQ(global("bits"), std::to_string(9 + 4096));
    press({"family", "DRONE_FAMILY"}, code);
    // Pressing a box that is already set takes its bit away: 4105 - 1 = 4104, with the other two
    // bits left alone.
    EXPECT_EQ(global("bits"), std::to_string(8 + 4096));

    // A mask handed out by reference is edited in place.
    std::uint32_t mask = 0;
    setReference("mask", &mask);
    const std::string inPlace = "changed = editor.inspect_bf('family', mask)";
    press({"family", "PLATFORM_NON_ONE_WAY_FAMILY"}, inPlace);
    // The box stands for bit 11, so the mask becomes 2048 in the C++ variable without a returned
    // copy.
    EXPECT_EQ(mask, 1u << 11);
    toOpen.clear();
}

TEST_F(EditorLuaOverloads, MultilineTextComesBackWithItsNewLines) {
    // The text is fed back through the global, as for the single-line field, so typing carries on
    // from frame to frame.
    const std::string code = "changed, text = editor.inspectMultiline('notes', text, 0); any = any or changed";
    ASSERT_TRUE(scripts().runString("text = ''; any = false"));
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("text"), "");
    click(firstField(), code);
    type("a", true, code);  // Enter starts a new line here
    type("b", false, code);
    // No Enter follows the "b", so the text has to come back while the field is still being
    // edited.
    EXPECT_EQ(global("text"), "a\nb");
    EXPECT_EQ(global("any"), "true");
}

// An action that draws one field from its inspect hook.
class Tunable final : public oska::AIAction {
public:
    Tunable() : oska::AIAction("Tunable") {}
    void update(oska::AIActionList&, float) override {}
    void inspect() override {
        // Counts the calls, so the test can tell a closed node, whose hook is not called, from an
        // open one.
        ++inspected;
        editor::inspect("strength", &strength, 0.01f);
    }
    float strength = 1.0f;
    int inspected = 0;
};

TEST_F(EditorLuaOverloads, ActionListsShowTheirListsAndActionsByName) {
    AIActionManager manager;
    AIActionList& movement = manager.addList("Movement");
    AIActionList& attack = manager.addList("Attack");
    game::TimerData timerData(2.0f);
    movement.add<game::Timer>(&timerData);
    Tunable* first = attack.add<Tunable>();
    Tunable* second = attack.add<Tunable>();
    EXPECT_EQ(manager.listName(0), "Movement");
    EXPECT_EQ(manager.listName(1), "Attack");
    // Asking for an index past the last list gives an empty name.
    EXPECT_EQ(manager.listName(2), "");
    EXPECT_EQ(manager.indexOf(attack), 1u);
    setReference("ai", &manager);
    // The template argument is spelled out so that the references carry the base types. For the
    // action below it would otherwise be deduced as Tunable instead of AIAction.
    lua::pushReference<AIActionList>(L(), &attack);
    lua_setglobal(L(), "attack");
    lua::pushReference<AIAction>(L(), first);
    lua_setglobal(L(), "first");

    const std::string code = "result = editor.inspect('actions', ai)";
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(global("result"), "false");
    EXPECT_EQ(lastItemId, idOf({"actions"})) << "closed: the manager's node only";
    EXPECT_EQ(first->inspected, 0);

    // Each list and each action is a node of its own: the two actions of one
    // name are apart, and each draws its hook's fields.
    ImGuiID attackNode = 0, firstNode = 0, secondNode = 0, strengthField = 0;
    // A frame without the chunk, run only to work out ids. Lists and actions are scoped by their
    // addresses, so two actions that share a name still get different nodes.
    ImGui::NewFrame();
    ImGui::Begin("Fields");
    ImGui::PushID("actions");
    attackNode = ImGui::GetID(&attack);
    ImGui::PushID(&attack);
    firstNode = ImGui::GetID(first);
    secondNode = ImGui::GetID(second);
    ImGui::PushID(second);
    strengthField = ImGui::GetID("strength");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    ImGui::Render();
    EXPECT_NE(firstNode, secondNode);
    // The open state is written straight into the window's storage, because toOpen takes paths of
    // strings and these nodes have pointer ids. It stays set, so one write is enough.
    ImGuiStorage& storage = ImGui::FindWindowByName("Fields")->StateStorage;
    storage.SetInt(idOf({"actions"}), 1);
    storage.SetInt(attackNode, 1);
    // Only the second action is opened. The first stays closed, so its hook must not run and its
    // strength must not change.
    storage.SetInt(secondNode, 1);
    ASSERT_TRUE(frame(code));
    EXPECT_EQ(first->inspected, 0);
    EXPECT_EQ(second->inspected, 1);
    EXPECT_EQ(lastItemId, strengthField) << "the open action's hook drew its field last";
    // The hook's field edits the action.
    drag(ImVec2(itemMin.x + 4.0f, (itemMin.y + itemMax.y) * 0.5f), 4, code);
    // 40 pixels at the hook's speed of 0.01 take the strength from 1.0 to 1.4.
    EXPECT_NEAR(second->strength, 1.4f, 1e-4f);
    EXPECT_FLOAT_EQ(first->strength, 1.0f);

    // The list and the single-action forms, reached from Lua as well.
    ASSERT_TRUE(frame("a = editor.inspect('list', attack); b = editor.inspect('one', first)"));
    EXPECT_EQ(global("a"), "false");
    EXPECT_EQ(global("b"), "false");
}

TEST_F(EditorLuaOverloads, ArgumentsOfTheWrongKindRaiseLuaErrors) {
    AIActionManager manager;
    // Gives the chunks an object of an unrelated type, to be refused where a bit mask or a label
    // is expected.
    setReference("ai", &manager);
    // The list covers values of types that inspect does not take, missing or surplus arguments,
    // labels that are not strings, and wrong types for flags, numbers and sizes.
    for (const char* bad : {
             "editor.inspect('t', {})",
             "editor.inspect('f', print)",
             "editor.inspect('n', nil)",
             "editor.inspect('only label')",
             "editor.inspect('v', true, 3)",
             "editor.inspect(1, true)",
             "editor.inspect(nil, 1)",
             "editor.inspect_bf('b', 'text')",
             "editor.inspect_bf('b', ai)",
             "editor.inspect_bf('b')",
             "editor.inspect_bf(ai, 1)",
             "editor.inspectMultiline('m', 5, 0)",
             "editor.inspectMultiline('m', 'x')",
             "editor.inspectMultiline('m', 'x', 'flags')",
             "editor.inspectFlt('x', 'text')",
             "editor.button()",
             "editor.button('b', 3)",
         }) {
        EXPECT_FALSE(frame(bad)) << bad;
    }
    // A value whose owner went away is an error, not a crash.
    Entity* doomed = make("Doomed");
    lua::pushEntity(L(), doomed);
    lua_setglobal(L(), "doomed");
    // Keeps two handles to the same entity, the entity itself and its transform, so both can be
    // tried once it is gone.
    ASSERT_TRUE(scripts().runString("t = doomed:transform()"));
    area->destroyEntity(doomed);
    closeGui();  // the step draws the engine's own GUI frame
    // The destroyed entity is let go during this step, so the handles are tested after it.
    flush();
    openGui();
    EXPECT_FALSE(frame("editor.inspect('t', t)"));
    EXPECT_FALSE(frame("editor.inspect('e', doomed)"));
    // The table still works afterwards.
    EXPECT_TRUE(frame("ok = editor.inspect('fine', 1.5)"));
}

}  // namespace
}  // namespace oska::test

namespace oska::test {
namespace {

// Its member is described below by a getter that returns a copy, so there is no address through
// which a widget could write.
struct Knob {
    float level = 1.0f;
    float getLevel() const { return level; }
};

// The warning for a member that cannot be reached by reference names
// inspectT, the function the caller called.
TEST_F(EditorLuaOverloads, AnUnreachableReflectedMemberIsReportedByInspectT) {
    Knob knob;
    const auto table = std::make_tuple(makeMember<Knob, float>("level").withValueGetter(&Knob::getLevel));
    // Must exist before the inspectT call, so that the warning is captured.
    LogCapture log;
    bool changed = false;
    // inspectT runs within a frame, as it would when drawing reachable members.
    beginFrame();
    editor::inspectT(&knob, table, changed);
    endFrame();
    EXPECT_FALSE(changed);
    // Stays false when the warning is missing altogether, so the test fails then as well as when
    // the warning names another function.
    bool named = false;
    for (const auto& entry : log.entries()) {
        if (entry.text.find("property [level] could not be inspected") != std::string::npos)
            named = entry.text.find("inspectT") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace oska::test

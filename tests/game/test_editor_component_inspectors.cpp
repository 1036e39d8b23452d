/*
 * Drives the editor's component inspectors in headless ImGui frames: a test wraps an inspector
 * call in a closure, and frame() draws that closure inside one fixed window. Input passes through
 * the shared mouse and down members, which frame() copies into ImGui before the frame starts, so a
 * gesture is a series of member changes with a frame after each. An item is addressed by the ID
 * hashed from its label path and found on screen by moving the mouse until ImGui reports it
 * hovered; the component, the undo stack or the logged text then tells the outcome. Trees around
 * an item must be listed in toOpen before it is searched for, because a closed node draws no
 * children. Staged polygons and editor services outlive a test, so the fixture resets them on both
 * sides.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "support/oska_gui_frames.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

// The component inspectors drawn in headless frames of a tall window (the
// emitter's section is long), with mouse and keyboard input between frames.
class ComponentInspectors : public EditorFixture, protected GuiFrames {
protected:
    using Widget = std::function<void()>;

    // The base fixture comes first because ed() is used right after it, and openGui() must precede
    // the first access to ImGui's IO. Resetting the editor's staged polygons and services here as
    // well as in TearDown() keeps a test independent of whatever ran before it.
    void SetUp() override {
        EditorFixture::SetUp();
        editor::clearStagedPolygons();
        editor::resetEditorServices();
        ed().editColliders = false;
        openGui();
        // The display is 800 by 2650 pixels, larger than the 700 by 2600 window that frame()
        // draws, so the whole window can be reached by the mouse without scrolling.
        ImGui::GetIO().DisplaySize = ImVec2(800.0f, kHeight + 50.0f);
        // An empty frame creates the window and fills start, which locate() needs as the origin of
        // its search.
        frame([] {});
    }
    // The GUI is closed before the base fixture takes down the world that the drawn widgets
    // referred to. The editor-wide state is cleared in between, so no staged edit is left for an
    // entity that is about to go.
    void TearDown() override {
        closeGui();
        editor::clearStagedPolygons();
        editor::resetEditorServices();
        ed().editColliders = false;
        // The error_code overload of remove_all() does not throw on a file system error, so a
        // folder that cannot be removed does not keep the base TearDown() from running. An empty
        // folder name means the test never asked for one.
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
        EditorFixture::TearDown();
    }

    // Drags a material payload naming `name` from a source button onto the
    // sprite's material field; whether the inspector reported a change.
    bool dropMaterialName(Entity& e, SpriteComponent* sprite, const std::string& name) {
        // The source lies near the right edge of the 700 pixel window, away from the left part
        // where locate() searches for fields.
        const ImVec2 source(650.0f, 60.0f);
        bool changed = false;
        const Widget widget = [&] {
            // The results are accumulated with |= because a change is reported by a single frame's
            // call, while the gesture draws the widget in more than a dozen frames.
            changed |= editor::inspect(e, sprite);
            // The button is 20 pixels square, so starting it 10 pixels up and left puts its centre
            // on source: it covers 640 to 660 across and 50 to 70 down.
            ImGui::SetCursorScreenPos(ImVec2(source.x - 10.0f, source.y - 10.0f));
            ImGui::Button("source", ImVec2(20.0f, 20.0f));
            if (ImGui::BeginDragDropSource()) {
                // The size counts the terminating zero, so the receiver can read the payload as a
                // C string. ImGui copies the bytes, so name need not outlive the call.
                ImGui::SetDragDropPayload(editor::DropPayload[editor::DROP_PAYLOAD_MATERIAL], name.c_str(),
                                          name.size() + 1);
                ImGui::EndDragDropSource();
            }
        };
        ImVec2 field;
        // The ID is found with the drag source drawn as well, so the layout during the search is
        // the one the drag will meet.
        if (!locate(idOf({"material", "material"}), widget, &field)) {
            ADD_FAILURE() << "no material field";
            return false;
        }
        // Whatever was reported while searching is dropped; the return value speaks for the drag
        // alone.
        changed = false;
        mouse = source;
        // The mouse rests on the button for one frame before it goes down, so ImGui sees the
        // button hovered first and takes the press as a click on it.
        frame(widget);
        down = true;
        frame(widget);
        // Several moves are needed: the first ones exceed the drag threshold and start the
        // payload, the later ones let the target see it hovering. At i = 8 the factor is 8/8, so
        // the last move ends exactly on the field.
        for (int i = 1; i <= 8; ++i) {
            mouse = ImVec2(source.x + (field.x - source.x) * i / 8.0f, source.y + (field.y - source.y) * i / 8.0f);
            frame(widget);
        }
        // The target accepts the payload in the frame in which the button is seen released, with
        // the mouse still over the field.
        down = false;
        frame(widget);
        mouse = kAway;
        frame(widget);
        return changed;
    }

    // Height of the inspector window and lower limit of the search in locate(). A section that
    // grew past it would have fields that cannot be hovered.
    static constexpr float kHeight = 2600.0f;

    // Draws one frame. The input is copied before NewFrame(), which is where ImGui reads it, so a
    // change of mouse or down takes effect in the next call and not before. The window has a fixed
    // place and size, so a position found in one frame still holds in later ones as long as the
    // rows above it do not change.
    void frame(const Widget& widget) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, kHeight));
        ImGui::Begin("Fields", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        // The cursor is read before the widget draws, so start is the top left corner of the
        // content, whatever the window padding is.
        start = ImGui::GetCursorScreenPos();
        // The open flags are written into the window's storage before the widget runs, so a marked
        // node draws its children in this same frame. Repeating it per frame also reopens a node
        // that a stray click closed.
        for (const auto& path : toOpen) openTree(path);
        widget();
        ImGui::End();
        ImGui::Render();
    }
    // The text one frame draws, every tree node and header opened.
    std::string logged(const Widget& widget) {
        std::string text;
        frame([&] {
            // While logging with this depth, ImGui opens tree nodes up to 16 levels below the
            // current one by itself. Nodes that opt out of this behaviour still have to be listed
            // in toOpen.
            ImGui::LogToBuffer(16);
            widget();
            // The text is copied before LogFinish(), which empties the buffer.
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }
    // The text one frame draws with only the trees marked open.
    std::string shown(const Widget& widget) {
        std::string text;
        frame([&] {
            // With depth 0 logging opens no node, so a label missing from the text is one the user
            // would not see either.
            ImGui::LogToBuffer(0);
            widget();
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }
    // Writes the open flag straight into ImGui's storage instead of clicking the node. It must run
    // between Begin() and End() of the window that holds the node, since both the ID and the
    // storage belong to the current window. The nodes on the way need not be open, but they must
    // be listed too before the inner one is drawn.
    static void openTree(const IdPath& path) {
        pushPath(path);
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(path.back().c_str()), 1);
        popPath(path);
    }
    // IDs are seeded with the window's own, so the hash has to be taken inside a frame. That frame
    // draws no widget, which makes an item that was active lose its activity: take the ID before a
    // gesture begins, not in the middle of it. The item itself need not exist yet.
    ImGuiID idOf(const IdPath& path) {
        ImGuiID id = 0;
        frame([&] {
            pushPath(path);
            id = ImGui::GetID(path.back().c_str());
            popPath(path);
        });
        return id;
    }
    // Activates the item as a click would.
    void press(ImGuiID id, const Widget& widget) {
        // The activation is queued and taken up in the next frame, so the first frame performs the
        // press and the second draws what came of it. No mouse position is needed, but the item
        // has to be drawn, which means its tree must be open.
        ImGui::ActivateItem(id);
        frame(widget);
        frame(widget);
    }
    // Moves the mouse down the window's left part (at a few indentations)
    // until the item is hovered.
    bool locate(ImGuiID id, const Widget& widget, ImVec2* at) {
        // A button still held down would turn the search into a drag across the fields.
        down = false;
        // Steps of 3 pixels are finer than a row of text, so no row is skipped. A try costs a
        // frame, up to about 860 heights with three offsets each. On failure the mouse is parked
        // and *at is left alone.
        for (float y = start.y + 1.0f; y < kHeight - 10.0f; y += 3.0f) {
            for (float x : {20.0f, 50.0f, 80.0f}) {
                if (hoverAt(ImVec2(start.x + x, y), id, widget, at)) return true;
            }
        }
        mouse = kAway;
        return false;
    }
    // Moves the mouse along the row of `from` until the item is hovered.
    bool locateInRow(ImGuiID id, ImVec2 from, const Widget& widget, ImVec2* at) {
        // Stops 10 pixels short of the window's right edge. Used for items further right than the
        // three offsets of locate(), such as a swatch behind the colour channels.
        for (float x = from.x; x < 690.0f; x += 4.0f)
            if (hoverAt(ImVec2(x, from.y), id, widget, at)) return true;
        mouse = kAway;
        return false;
    }
    // Draws one frame with the mouse on the point and compares the item that ended up hovered. On
    // a hit the point is stored and a second frame with the mouse parked clears the hover, so the
    // caller starts from a neutral state. On a miss the mouse stays where it is, and the searching
    // caller moves it on.
    bool hoverAt(ImVec2 point, ImGuiID id, const Widget& widget, ImVec2* at) {
        mouse = point;
        frame(widget);
        if (ImGui::GetCurrentContext()->HoveredId != id) return false;
        *at = mouse;
        mouse = kAway;
        frame(widget);
        return true;
    }
    // Presses at `at`, moves right by `steps` × `pixels`, one step per frame, then releases.
    void drag(ImVec2 at, int steps, const Widget& widget, float pixels = 10.0f) {
        // One frame of plain hovering comes first, so that the press which follows lands on an
        // item ImGui already knows to be under the mouse.
        mouse = at;
        down = false;
        frame(widget);
        down = true;
        frame(widget);
        // Negative pixels drag to the left. ImGui ignores moves until the mouse is about 3 pixels
        // from the press: steps of 10 pass that at once, so 4 steps count as 40 pixels, while with
        // steps of 2 the first is lost and 20 steps count as 38.
        for (int i = 1; i <= steps; ++i) {
            mouse = ImVec2(at.x + pixels * static_cast<float>(i), at.y);
            frame(widget);
        }
        // The release gets its own frame at the last position, where the item sees its edit end.
        // The parked frame afterwards is the first one without an active item.
        down = false;
        frame(widget);
        mouse = kAway;
        frame(widget);
    }
    // Hover, press and release each take one frame, because ImGui compares the button state
    // between frames: a press and release within one frame would not be seen. The last frame parks
    // the mouse so that nothing stays hovered.
    void click(ImVec2 at, const Widget& widget) {
        mouse = at;
        down = false;
        frame(widget);
        down = true;
        frame(widget);
        down = false;
        frame(widget);
        mouse = kAway;
        frame(widget);
    }
    // Clicks entry n, counted from 0, of the combo that was opened just before. The popup is drawn
    // a frame after the click, hence the extra frame. A failed ASSERT here leaves this helper but
    // not the test that called it.
    void pickComboEntry(int n, const Widget& widget) {
        frame(widget);
        // ImGui names combo popups by their nesting depth, so the first level has this name
        // whichever combo opened it.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(popup && popup->Active);
        const ImVec2 first = popup->DC.CursorStartPos;
        // Aims at the middle of the entry's text. With a 13 pixel font and 4 pixels of spacing,
        // entry 1 would be hit 17 + 6.5 = 23.5 pixels below the first entry's top.
        click(ImVec2(first.x + 10.0f, first.y + ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(n) +
                                          ImGui::GetFontSize() * 0.5f),
              widget);
    }
    // Finds the labels one after the other in the text.
    static void expectInOrder(const std::string& text, const std::vector<std::string>& labels) {
        std::size_t at = 0;
        for (const std::string& label : labels) {
            const std::size_t found = text.find(label, at);
            ASSERT_NE(found, std::string::npos) << "\"" << label << "\" missing or out of order in:\n" << text;
            at = found + label.size();
        }
    }
    // Creates the folder on the first call and returns the same one for the rest of the test;
    // TearDown() removes it. The process ID in the name keeps test processes running side by side
    // out of each other's files.
    std::string tempFolder() {
        if (folder.empty()) {
            folder = (fs::temp_directory_path() / ("oska_pfx_" + std::to_string(::getpid()))).string();
            fs::create_directories(folder);
        }
        return folder;
    }

    // Paths of the trees that frame() holds open, counted from the window's root. A nested tree
    // needs its parents listed as well, as in {"vertices"} followed by {"vertices", "#0",
    // "Element"}.
    std::vector<IdPath> toOpen;
    // Stays empty until tempFolder() is called, which is how TearDown() knows whether there is
    // anything to remove.
    std::string folder;
};

// Returns the whole file as text, or an empty string when it cannot be opened.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- labels ------------------------------------------------------------------------

TEST_F(ComponentInspectors, EachInspectorDrawsItsLabelsInOrder) {
    Entity* e = make("Inspected");
    auto* body = e->addComponent<RigidBodyComponent>();
    auto* collider = e->addComponent<ColliderComponent>();
    auto* combat = e->addComponent<CombatComponent>();
    auto* sprite = e->addComponent<SpriteComponent>();
    auto* text = e->addComponent<TextComponent>();
    auto* animation = e->addComponent<AnimationComponent>();
    auto* parallax = e->addComponent<ParallaxComponent>();
    auto* audio = e->addComponent<AudioComponent>();
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    auto* light = e->addComponent<LightComponent>();
    auto* target = e->addComponent<CameraTargetComponent>();
    Camera camera;

    expectInOrder(
        logged([&] { editor::inspect(*e, body); }),
        {"position", "velocity", "acceleration", "angularVelocity", "torque", "static_friction", "dynamic_friction",
         "restitution", "collide family", "DRONE_FAMILY", "collide against", "flags", "does rotate", "has gravity"});

    // A circle stops after its radius.
    std::string circle = logged([&] { editor::inspect(*e, collider); });
    // The chosen value stands before "type" in the list because ImGui draws a combo's preview
    // ahead of its label.
    expectInOrder(circle, {"CIRCLE", "type", "is trigger", "mass", "edit collider mode", "radius"});
    EXPECT_EQ(circle.find("num vertices"), std::string::npos);
    collider->type = ColliderType::Polygon;
    // The box supplies four vertices, which is why the list below is expected to run from
    // Element[0] to Element[3].
    ASSERT_TRUE(collider->setBox(1.0f, 2.0f));
    ed().editColliders = true;
    const std::string polygon = logged([&] { editor::inspect(*e, collider); });
    expectInOrder(polygon, {"POLYGON", "type", "is trigger", "mass", "edit collider mode", "num vertices", "vertices",
                            "Element[0]", "Element[3]", "size"});
    EXPECT_EQ(polygon.find("radius"), std::string::npos);
    EXPECT_EQ(polygon.find("commit changes?"), std::string::npos) << "nothing staged yet";

    expectInOrder(logged([&] { editor::inspect(*e, combat); }),
                  {"display name", "ENEMY", "type", "max health", "min health", "current_health", "armor",
                   "attack amount", "attack speed", "min damage taken"});

    // With the flag set and no mask entity named, both "entity mask" and "mask layers" are drawn,
    // so this one pass covers the full list.
    sprite->flags = SpriteComponent::MASKED;
    expectInOrder(
        logged([&] { editor::inspect(*e, sprite); }),
        {"transform", "position", "Scale Uniformly", "scale", "rotation", "origin", "material", "texture uvs", "color",
         "features", "flip x", "flip y", "masked", "entity mask", "mask layers", "ignored lights mask"});
    // "entity mask" only while masked; "mask layers" only while no entity mask is set.
    sprite->flags = 0;
    // The flag is off and a mask entity is named, so the conditions of both rows fail together and
    // one draw can check both absences.
    sprite->entity_mask = EntityRef("Somewhere");
    const std::string unmasked = logged([&] { editor::inspect(*e, sprite); });
    EXPECT_EQ(unmasked.find("entity mask"), std::string::npos);
    EXPECT_EQ(unmasked.find("mask layers"), std::string::npos);

    text->alignment = 0;
    const std::string textShown = logged([&] { editor::inspect(*e, text); });
    expectInOrder(textShown, {"transform", "font size", "text", "color", "align x", "align y"});
    EXPECT_EQ(textShown.find("alignment rect"), std::string::npos);
    // 0x09 is 0x01, left, plus 0x08, top. With an alignment set, the rectangle that the text is
    // aligned in appears too.
    text->alignment = 0x09;
    expectInOrder(logged([&] { editor::inspect(*e, text); }),
                  {"ALIGN_X_LEFT", "align x", "ALIGN_Y_TOP", "align y", "alignment rect"});

    const std::string anim = logged([&] { editor::inspect(*e, animation); });
    expectInOrder(anim, {"time left for frame (", "sprite sheet", "is active", "current frame", "speed", "repeat"});
    EXPECT_EQ(anim.find("current animation"), std::string::npos) << "no sheet loaded";

    expectInOrder(logged([&] { editor::inspect(*e, parallax); }), {"bounds"});

    // The effect gives the list an entry to draw; its name has to show up between "sound" and
    // "sfx".
    audio->addEffect("jump");
    expectInOrder(logged([&] { editor::inspect(*e, audio); }), {"is playing", "name", "sound", "jump", "sfx"});

    // A camera is no component, so this overload takes a label in place of the entity and draws
    // the fields under a node of that name.
    expectInOrder(logged([&] { editor::inspect("Camera", &camera); }),
                  {"Camera", "position", "background_color", "zoom", "z scale", "rotation angle", "rotation vector",
                   "perspective", "resolution"});

    // These sections are opened by hand instead of relying on the log to open them, so the rows
    // inside them are part of the text.
    toOpen = {{"Animation Properties"}, {"Masked Properties"}, {"physical properties"}};
    // The circle goes with the inner and outer radius in the list, the two flags with the rows on
    // collisions and on the colour after them.
    emitter->spawnShape = ParticleEmitterSpawnShape::CIRCLE;
    emitter->phys_particles = true;
    emitter->set_clr_after_phys = true;
    emitter->flags = 1;
    expectInOrder(logged([&] { editor::inspect(*e, emitter); }), {"instantly populate",
                                                                  "not spawning",
                                                                  "transform",
                                                                  "is active",
                                                                  "CHANGE",
                                                                  "color fx",
                                                                  "CIRCLE",
                                                                  "spawn shape",
                                                                  "inner radius",
                                                                  "outer radius",
                                                                  "motion",
                                                                  "Animation Properties",
                                                                  "is animated",
                                                                  "Masked Properties",
                                                                  "is masked",
                                                                  "entity mask",
                                                                  "mask layers",
                                                                  "initially rotate with direction",
                                                                  "continually rotate with direction",
                                                                  "linear drag",
                                                                  "angular drag",
                                                                  "physical particles",
                                                                  "set color after physical",
                                                                  "color after physical",
                                                                  "physical properties",
                                                                  "post-collision linear drag",
                                                                  "post-collision angular drag",
                                                                  "cull by non-phys bounds",
                                                                  "inverse friction",
                                                                  "restitution",
                                                                  "rotation velocity relationship",
                                                                  "rotation velocity grip",
                                                                  "min velocity",
                                                                  "bounces",
                                                                  "stick to surface",
                                                                  "collide against",
                                                                  "material",
                                                                  "direction",
                                                                  "inherited velocity",
                                                                  "acceleration",
                                                                  "random influence",
                                                                  "start size",
                                                                  "end size",
                                                                  "start color",
                                                                  "end color",
                                                                  "max particles",
                                                                  "spawn speed",
                                                                  "min lifetime",
                                                                  "max lifetime",
                                                                  "spawn angle range (min, max)",
                                                                  "rotation speed range (min, max)",
                                                                  "Restart Emitter",
                                                                  "Export Particle Fx",
                                                                  "Import Particle Fx"});
    // The second pass takes the other branches: the spiral's own fields replace the radii, and the
    // gradient editor replaces the start and end colour. A spawn speed of 0.5 with instant
    // population lies under the floor of 1.0 that the notice names.
    emitter->spawnShape = ParticleEmitterSpawnShape::ANIMATED_SPIRAL;
    emitter->effect = ColorEffects::MULTICHANGE;
    emitter->populate_instantly = true;
    emitter->spawnSpeed = 0.5f;
    const std::string spiral = logged([&] { editor::inspect(*e, emitter); });
    expectInOrder(spiral, {"instantly populate", "Instant population floors spawn speed at 1.0f", "spawn shape", "a",
                           "b", "initial theta", "particle to theta scale", "invert x", "motion",
                           "create node" /* the gradient editor draws no label */, "max particles"});
    EXPECT_EQ(spiral.find("start color"), std::string::npos);

    toOpen.clear();
    // "active" is listed twice, once for the flicker and once for the interpolation. As the search
    // continues behind each match, both rows have to be there.
    expectInOrder(logged([&] { editor::inspect(*e, light); }), {"is active",
                                                                "recalculate transform",
                                                                "use single color",
                                                                "color",
                                                                "initialize color interp from color",
                                                                "fraction occluded",
                                                                "shape",
                                                                "transform",
                                                                "cone arc",
                                                                "shadow edge hardness (inner, total)",
                                                                "falloff",
                                                                "angular falloff",
                                                                "linear falloff",
                                                                "linear falloff exponent",
                                                                "time-based fx",
                                                                "flicker",
                                                                "active",
                                                                "Max [Off, On] Time",
                                                                "Min [Off, On] Time",
                                                                "on / off interpolation",
                                                                "active",
                                                                "speed",
                                                                "ignored sprites mask",
                                                                "debug view",
                                                                "draw extents",
                                                                "Sprites Drawn:"});
    // Without the single colour the light takes its colour from the interpolation, whose playback
    // rows then appear ahead of "fraction occluded".
    light->single_color = false;
    expectInOrder(logged([&] { editor::inspect(*e, light); }),
                  {"use single color", "timescale", "current time", "repeat interp", "playing", "fraction occluded"});

    const std::string primary = logged([&] { editor::inspect(*e, target); });
    expectInOrder(primary, {"transform", "PRIMARY", "priority", "use frame rect", "can pull +x", "can pull -x",
                            "can pull +y", "can pull -y", "is arena"});
    EXPECT_EQ(primary.find("weight "), std::string::npos);
    target->framingPriority = CameraTargetFramingPriority::SECONDARY;
    // "use frame rect" itself ends in "frame rect", so finding the shorter label behind it proves
    // that the rectangle's own row is drawn.
    target->useRect = true;
    expectInOrder(logged([&] { editor::inspect(*e, target); }),
                  {"priority", "weight ", "innerAttractorRadius ", "outerAttractorRadius ", "use frame rect",
                   "frame rect", "can pull +x"});
}

// Checks that the Scene window embeds the same camera inspector and hands it the area's camera.
// The usual helpers work on the "Fields" window, so the IDs and open flags are set up by hand for
// the Scene window here.
TEST_F(ComponentInspectors, TheSceneWindowEditsTheAreaCameraWithTheCameraInspector) {
    ASSERT_EQ(game.engine().getArea(), area);
    editor::openWindow(ed().windows, editor::WINDOW_SCENE);
    // Floating, so that the Scene window comes in front of the fixture's
    // "Fields" window (a tiled pane stays behind every other window).
    editor::tiledLayout() = false;
    // The layout switch is shared by the whole editor. Restoring it in a destructor covers the
    // early returns of the ASSERT lines below as well.
    struct Tiled {
        ~Tiled() { editor::tiledLayout() = true; }
    } tiledAgain;
    const Widget scene = [&] { editor::windowScene(ed(), game.engine()); };
    // A new window needs a few frames until its place and size have settled, and both are used for
    // the search below.
    for (int i = 0; i < 3; ++i) frame(scene);
    ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[editor::WINDOW_SCENE].title);
    ASSERT_NE(window, nullptr);
    // The camera node of the window, opened, and its "zoom" field.
    const ImGuiID cameraNode = ImHashStr("Camera", 0, window->ID);
    const ImGuiID zoom = ImHashStr("zoom", 0, cameraNode);
    // openTree() would write to the storage of the current window, and outside a frame that is not
    // this one.
    window->StateStorage.SetInt(cameraNode, 1);
    frame(scene);
    ImVec2 at;
    bool found = false;
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y && !found; y += 3.0f)
        found = hoverAt(ImVec2(window->Pos.x + 40.0f, y), zoom, scene, &at);
    ASSERT_TRUE(found) << "the Camera node holds the camera inspector's zoom";
    // 300 pixels at 0.05 a pixel ask for 15 more, far beyond the limit of 6, so the end value does
    // not depend on the zoom at the start.
    drag(at, 30, scene, 10.0f);
    EXPECT_FLOAT_EQ(area->camera.zoom().x, 6.0f) << "through setZoom, which clamps";
}

// ---- edits through the setters -------------------------------------------------------

TEST_F(ComponentInspectors, DroppingAMaterialOnTheSpriteChangesItsMaterial) {
    Entity* e = make("Sprite");
    auto* sprite = e->addComponent<SpriteComponent>();
    AssetHandle<RenderMaterial2> material =
        game.engine().assets().createMaterial("dropped material", TEXTURED, ALPHA_BLENDING);
    ASSERT_NE(material.entry(), nullptr);
    // The drop has to be reported by inspect() as well as carried out; the helper passes that
    // report on.
    EXPECT_TRUE(dropMaterialName(*e, sprite, "dropped material"));
    EXPECT_EQ(sprite->material, material);
    ASSERT_EQ(editor::getUndoStack().size(), 1u) << "the drop is one step";
    editor::undo();
    // The sprite had no material before the drop, so undo has to restore the empty handle rather
    // than leave the last one.
    EXPECT_EQ(sprite->material.entry(), nullptr);
    editor::redo();
    EXPECT_EQ(sprite->material, material);
}

// A material payload naming another kind of asset is refused: the field is
// left empty and the drop is logged under the field's label.
TEST_F(ComponentInspectors, DroppingANameOfAnotherKindLeavesTheMaterialEmpty) {
    Entity* e = make("Sprite");
    auto* sprite = e->addComponent<SpriteComponent>();
    AssetHandle<Texture2D> texture = game.engine().assets().createTexture("dropped texture", true);
    ASSERT_TRUE(texture.isLoaded());
    LogCapture log;
    // The payload is of the material type, so the field takes the drop and has to find out from
    // the named asset itself that the kind is wrong. The return value is not part of the check.
    dropMaterialName(*e, sprite, "dropped texture");
    EXPECT_EQ(sprite->material.entry(), nullptr);
    EXPECT_TRUE(log.contains("[editor drop] field \"material\": the asset [dropped texture] is a texture, not a "
                             "material; the field is left empty."));
    // The refused drop must leave the texture as it was: still loaded, and still an entry of its
    // own type.
    EXPECT_TRUE(texture.isLoaded());
    EXPECT_EQ(texture.entry()->type, AssetType::TEXTURE);
}

TEST_F(ComponentInspectors, ColliderTypeSwitchGoesThroughItsSetters) {
    Entity* e = make("Box");
    auto* collider = e->addComponent<ColliderComponent>();
    collider->setRadius(0.5f);
    const Widget widget = [&] { editor::inspect(*e, collider); };
    ImVec2 combo;
    ASSERT_TRUE(locate(idOf({"type"}), widget, &combo));
    click(combo, widget);
    // The entry's index is its place in the popup, so a change in the order of the collider types
    // breaks this call and the one for the circle.
    pickComboEntry(0, widget);  // POLYGON
    ASSERT_EQ(collider->type, ColliderType::Polygon);
    ASSERT_EQ(collider->vertexCount, 4u);
    // The circle of radius 0.5 becomes a box with sides of 0.5, so its area is 0.25, and the mass
    // has to be that area times the density.
    EXPECT_NEAR(collider->bounds.x1 - collider->bounds.x0, 0.5f, 1e-3f);
    EXPECT_NEAR(collider->bounds.y1 - collider->bounds.y0, 0.5f, 1e-3f);
    EXPECT_NEAR(collider->mass, 0.25f * collider->density, 1e-4f) << "the mass follows the new shape";

    // The type row stands above everything that depends on the shape, so the position found for
    // the circle still holds for the polygon.
    click(combo, widget);
    pickComboEntry(1, widget);  // CIRCLE
    EXPECT_EQ(collider->type, ColliderType::Circle);
    EXPECT_FLOAT_EQ(collider->circle_radius, 0.5f);
}

// Dragged down past nothing, a circle's radius stops at a tiny positive size:
// the collider refuses a radius that is not positive, and a drag must neither
// turn the circle inside out nor fill the log with refusals.
TEST_F(ComponentInspectors, ARadiusDraggedBelowZeroStopsAboveIt) {
    Entity* e = make("Ball");
    auto* collider = e->addComponent<ColliderComponent>();
    collider->setRadius(0.5f);
    const Widget widget = [&] { editor::inspect(*e, collider); };
    ImVec2 field;
    ASSERT_TRUE(locate(idOf({"radius"}), widget, &field));
    // The capture starts after the search, so the lines checked below come from the drag.
    LogCapture log;
    drag(field, 30, widget, -10.0f);  // 300 pixels left: 1.5 units at 0.005 a pixel
    // The drag asks for 0.5 - 1.5 = -1. A radius between 0 and 0.001 therefore shows the floor at
    // work, and the positive mass shows that the collider took the floored value.
    EXPECT_GT(collider->circle_radius, 0.0f);
    EXPECT_LT(collider->circle_radius, 0.001f);
    EXPECT_GT(collider->mass, 0.0f);
    for (const auto& line : log.entries()) EXPECT_NE(line.level, LOG_ERROR) << line.text;
}

// Follows one polygon through the staging: a first removal, a second one that makes the commit
// fail, and an added point that lets it succeed. The collider has to keep its box, its vertex
// count and its mass until the commit that is accepted.
TEST_F(ComponentInspectors, PolygonEditsAreStagedUntilCommittedAndARefusalKeepsThem) {
    Entity* e = make("Box");
    auto* collider = e->addComponent<ColliderComponent>();
    collider->type = ColliderType::Polygon;
    ASSERT_TRUE(collider->setBox(2.0f, 2.0f));
    const std::vector<glm::vec2> box = collider->polygon_vertices;
    const float boxMass = collider->mass;
    const Widget widget = [&] { editor::inspect(*e, collider); };
    // The buttons of an element are drawn inside two nested nodes, and both have to be open for
    // press() to reach them.
    toOpen = {{"vertices"}, {"vertices", "#0", "Element"}};
    // The IDs depend on the label path alone, so they stay valid while the list shrinks and grows.
    const ImGuiID removeFirst = idOf({"vertices", "#0", "Element", "Remove"});
    const ImGuiID commit = idOf({"commit changes?"});

    // Removing one vertex stages a triangle; the collider keeps its box.
    press(removeFirst, widget);
    const editor::StagedPolygon* staged = editor::stagedPolygon(*e);
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(staged->vertices.size(), 3u);
    EXPECT_EQ(staged->count, 3u);
    EXPECT_EQ(collider->polygon_vertices, box);
    EXPECT_EQ(collider->vertexCount, 4u);
    EXPECT_FLOAT_EQ(collider->mass, boxMass);
    EXPECT_NE(shown(widget).find("commit changes?"), std::string::npos);

    // A second removal leaves two points: the commit is refused, the collider
    // is unchanged, and the staged list and the button stay, with the reason.
    // One of the two opposite corners goes, so that the two left and the
    // point added later make a triangle (the box is centred on its centroid).
    int opposite = 0;
    // The box is centred on the origin, so opposite corners add up to zero. If (1,-1), (1,1) and
    // (-1,1) are left, indices 0 and 2 cancel; that pair is met at i = 1, where a is index 2, so
    // opposite becomes 2. Removing the corner between them instead would leave two points in line
    // with the centre.
    for (int i = 0; i < 3; ++i) {
        const glm::vec2 a = staged->vertices[(i + 1) % 3], b = staged->vertices[(i + 2) % 3];
        if (glm::length(a + b) < 1e-4f) opposite = (i + 1) % 3;
    }
    toOpen.push_back({"vertices", "#" + std::to_string(opposite), "Element"});
    press(idOf({"vertices", "#" + std::to_string(opposite), "Element", "Remove"}), widget);
    press(commit, widget);
    // The staged entry is looked up again after the presses instead of relying on the earlier
    // pointer.
    staged = editor::stagedPolygon(*e);
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(staged->vertices.size(), 2u);
    // A refused commit keeps its reason with the staged list, which is what lets the section draw
    // it in the following frames.
    EXPECT_FALSE(staged->refusal.empty());
    EXPECT_EQ(collider->polygon_vertices, box);
    std::string text = shown(widget);
    EXPECT_NE(text.find("commit changes?"), std::string::npos);
    EXPECT_NE(text.find("refused"), std::string::npos);
    EXPECT_NE(text.find("Element[1]"), std::string::npos);
    EXPECT_EQ(text.find("Element[2]"), std::string::npos) << "the field shows the staged list";

    // Adding a point back makes a valid triangle: the commit reaches setPolygon.
    press(idOf({"vertices", "#0", "Element", "Add After"}), widget);
    ASSERT_NE(editor::stagedPolygon(*e), nullptr);
    // Copied, not referenced, because the staged entry is gone after the commit that follows.
    const std::vector<glm::vec2> triangle = editor::stagedPolygon(*e)->vertices;
    ASSERT_EQ(triangle.size(), 3u);
    press(commit, widget);
    // A missing entry is the sign of an accepted commit: from here on the section shows the
    // collider's own vertices again.
    EXPECT_EQ(editor::stagedPolygon(*e), nullptr);
    EXPECT_EQ(collider->vertexCount, 3u);
    EXPECT_EQ(collider->polygon_vertices.size(), 3u);
    EXPECT_NE(collider->mass, boxMass);
    EXPECT_EQ(shown(widget).find("commit changes?"), std::string::npos) << "the button goes after the commit";
}

// A staged polygon edit belongs to its entity, wherever the entity's
// collider stands in its pool. Freeing another collider moves the pool's
// last one into its place: the edit stays with the entity whose collider
// moved, and never shows on the collider that moved into the place of the
// edited one (here the same box, as two copies of one prefab have).
TEST_F(ComponentInspectors, AStagedPolygonEditStaysWithItsEntity) {
    // EXPECT is used inside because the lambda returns a value, and a failing ASSERT can only
    // leave a function that returns nothing.
    const auto boxed = [&](const char* name) {
        Entity* e = make(name);
        auto* collider = e->addComponent<ColliderComponent>();
        collider->type = ColliderType::Polygon;
        EXPECT_TRUE(collider->setBox(2.0f, 2.0f));
        return e;
    };
    // The order of creation gives the colliders their places in the pool: "Edited" comes before
    // "Other", and "Last" takes the end.
    Entity* edited = boxed("Edited");
    Entity* other = boxed("Other");
    Entity* last = boxed("Last");
    toOpen = {{"vertices"}, {"vertices", "#0", "Element"}};
    const ImGuiID removeFirst = idOf({"vertices", "#0", "Element", "Remove"});

    // "Last" is staged a triangle, "Edited" two points.
    Entity* inspected = last;
    // Captured by reference, so assigning inspected switches the entity being drawn. The collider
    // is looked up afresh in each frame, because a pointer kept from the start could refer to
    // another entity's collider once the pool has moved one.
    const Widget widget = [&] { editor::inspect(*inspected, inspected->getComponent<ColliderComponent>()); };
    press(removeFirst, widget);
    ASSERT_NE(editor::stagedPolygon(*last), nullptr);
    // Two removals here against one for "Last" give the edits different sizes, 2 and 3 points, so
    // a mix-up of the two shows in the count. The button's ID does not depend on the entity and
    // serves for both.
    inspected = edited;
    press(removeFirst, widget);
    press(removeFirst, widget);
    ASSERT_NE(editor::stagedPolygon(*edited), nullptr);
    ASSERT_EQ(editor::stagedPolygon(*edited)->vertices.size(), 2u);

    // "Edited" is deleted and freed: "Last"'s collider fills its place.
    edited->deleteSelf();
    // The deletion is carried out here; only after this step has a collider moved in the pool.
    flush();
    EXPECT_EQ(editor::stagedPolygon(*other), nullptr);
    ASSERT_NE(editor::stagedPolygon(*last), nullptr) << "the edit moved with the collider";
    EXPECT_EQ(editor::stagedPolygon(*last)->vertices.size(), 3u) << "its own edit, not the deleted entity's";
    // The commit is made without drawing the section. It has to find "Last"'s collider at its new
    // place, and "Other" with its identical box has to stay untouched.
    EXPECT_TRUE(editor::commitStagedPolygon(*last));
    EXPECT_EQ(last->getComponent<ColliderComponent>()->vertexCount, 3u);
    EXPECT_EQ(other->getComponent<ColliderComponent>()->vertexCount, 4u);
}

TEST_F(ComponentInspectors, VertexCountClampsAndSizeReplacesThePolygonByABox) {
    Entity* e = make("Box");
    auto* collider = e->addComponent<ColliderComponent>();
    collider->type = ColliderType::Polygon;
    ASSERT_TRUE(collider->setBox(2.0f, 1.0f));
    ed().editColliders = true;
    const Widget widget = [&] { editor::inspect(*e, collider); };
    ImVec2 count;
    ASSERT_TRUE(locate(idOf({"num vertices"}), widget, &count));
    // 200 pixels to the left from a count of 4 would end far below zero; the count stops at 3, the
    // fewest points a polygon can have.
    drag(count, 20, widget, -10.0f);  // far below 3
    ASSERT_NE(editor::stagedPolygon(*e), nullptr);
    EXPECT_EQ(editor::stagedPolygon(*e)->count, 3u);
    // 2400 pixels take the mouse well outside the window. The field keeps following because it
    // stays active until the release.
    drag(count, 60, widget, 40.0f);  // far above 64
    EXPECT_EQ(editor::stagedPolygon(*e)->count, 64u);
    EXPECT_EQ(collider->vertexCount, 4u) << "nothing committed";

    // "size" shows the rotated box and replaces the polygon at once.
    ImVec2 size;
    // "#0" is the first number of the pair, the width. Its label is empty, hence the empty last
    // element of the path.
    ASSERT_TRUE(locate(idOf({"size", "#0", ""}), widget, &size));
    drag(size, 4, widget);  // +0.4 in width
    // The box is applied at once and the 64 staged points are thrown away with it, so a later
    // commit cannot bring them back over the new size.
    EXPECT_EQ(editor::stagedPolygon(*e), nullptr);
    EXPECT_NEAR(collider->bounds.x1 - collider->bounds.x0, 2.4f, 1e-3f);
    // Dragging the width must leave the height at 1, although both are handed over together as a
    // new box.
    EXPECT_NEAR(collider->bounds.y1 - collider->bounds.y0, 1.0f, 1e-3f);
}

TEST_F(ComponentInspectors, RigidBodyPositionMovesTheEntityAndKeepsItsDepth) {
    Entity* e = make("Body", 1.0f, 2.0f, 3.0f);
    auto* body = e->addComponent<RigidBodyComponent>();
    // The body starts at the entity's own place, so the offset measured afterwards comes from the
    // drag alone.
    body->position = glm::vec2(1.0f, 2.0f);
    const Widget widget = [&] { editor::inspect(*e, body); };
    ImVec2 x;
    ASSERT_TRUE(locate(idOf({"position", "#0", ""}), widget, &x));
    // 40 pixels at 0.01 a pixel are 0.4, which takes x from 1 to 1.4.
    drag(x, 4, widget);
    EXPECT_NEAR(body->position.x, 1.4f, 1e-4f);
    EXPECT_NEAR(e->transform().localPosition().x, 1.4f, 1e-4f);
    EXPECT_FLOAT_EQ(e->transform().localPosition().y, 2.0f);
    // The body knows only two coordinates. The entity's z has to be carried over, or moving the
    // body would flatten it to another depth.
    EXPECT_FLOAT_EQ(e->transform().localPosition().z, 3.0f);
}

TEST_F(ComponentInspectors, LightRadiusEditReachesTheLightAndMarksItsShapeDirty) {
    Entity* e = make("Lamp");
    auto* light = e->addComponent<LightComponent>();
    light->transform.setScale(glm::vec3(12.0f, 2.0f, 0.0f));
    // Both marks are cleared first, so finding them set afterwards can only come from the edit. A
    // light whose shape changed without them would keep its old outline.
    light->bounds_dirty = false;
    light->geometry_dirty = false;
    const Widget widget = [&] { editor::inspect(*e, light); };
    toOpen = {{"shape"}, {"shape", "transform"}};
    ImVec2 radius;
    ASSERT_TRUE(locate(idOf({"shape", "transform", "scale", "#0", ""}), widget, &radius));
    // 40 pixels at 0.05 a pixel are 2, so the radius goes from 12 to 14.
    drag(radius, 4, widget);
    EXPECT_NEAR(light->transform.localScale().x, 14.0f, 1e-3f);
    EXPECT_TRUE(light->bounds_dirty);
    EXPECT_TRUE(light->geometry_dirty);

    // The cone arc goes through setConeArc, clamped at 2 pi.
    ImVec2 arc;
    ASSERT_TRUE(locate(idOf({"shape", "cone arc"}), widget, &arc));
    // 800 pixels are enough to run into the upper limit from wherever the arc started, and the
    // result is compared exactly with that limit.
    drag(arc, 40, widget, 20.0f);
    EXPECT_FLOAT_EQ(light->cone_angle, LightComponent::kMaxConeArc);
}

TEST_F(ComponentInspectors, EmitterRateEditAndConsistencyEveryFrame) {
    Entity* e = make("Emitter");
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    emitter->spawnSpeed = 1.0f;
    const Widget widget = [&] { editor::inspect(*e, emitter); };
    ImVec2 rate;
    ASSERT_TRUE(locate(idOf({"spawn speed"}), widget, &rate));
    // The rate moves slowly: 40 pixels add 0.004, which is 0.0001 a pixel.
    drag(rate, 4, widget);
    EXPECT_NEAR(emitter->spawnSpeed, 1.004f, 1e-5f);

    // Values set from outside are brought in line in the next frame.
    emitter->spawnShape = ParticleEmitterSpawnShape::CIRCLE;
    emitter->width = 3.0f;
    emitter->height = 2.0f;
    emitter->min_lifetime = 5.0f;
    emitter->max_lifetime = 2.0f;
    emitter->angle_off_range = glm::vec2(1.0f, 0.0f);
    // A single frame without input is enough, so the section applies its rules while drawing and
    // not when a field is edited.
    frame(widget);
    // The rules pull in different directions. The inner radius 3 comes down to the outer 2 and the
    // minimum lifetime 5 down to the maximum 2, but in the angle range (1, 0) the first value
    // stands and the second is raised to it.
    EXPECT_FLOAT_EQ(emitter->width, 2.0f);
    EXPECT_FLOAT_EQ(emitter->min_lifetime, 2.0f);
    EXPECT_EQ(emitter->angle_off_range, glm::vec2(1.0f, 1.0f));
}

// ---- sprite colour undo ----------------------------------------------------------------

TEST_F(ComponentInspectors, ASixtyFrameColourDragPushesOneUndoStepWithTheOldColour) {
    Entity* e = make("Tinted");
    auto* sprite = e->addComponent<SpriteComponent>();
    const Color before(0.25f, 0.5f, 0.75f, 1.0f);
    sprite->color = before;
    const Widget widget = [&] { editor::inspect(*e, sprite); };
    ImVec2 red;
    ASSERT_TRUE(locate(idOf({"color", "##X"}), widget, &red));
    ASSERT_TRUE(editor::getUndoStack().empty());

    // Pressing without moving changes nothing and records nothing.
    click(red, widget);
    EXPECT_TRUE(editor::getUndoStack().empty());

    // Sixty steps of one pixel change the colour in dozens of frames. The history may grow by one
    // step for the whole drag, not by one a frame.
    drag(red, 60, widget, 1.0f);
    const Color after = sprite->color;
    EXPECT_GT(after.r, before.r);
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    auto* action = dynamic_cast<editor::SetValueAction*>(editor::getUndoStack().back().get());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->kind, editor::FIELD_CHANGE);
    // The old value has to be the colour from before the press. One taken in the last frame would
    // make undo go back a single pixel.
    EXPECT_EQ(action->oldValue, before);
    EXPECT_EQ(action->newValue, after);

    editor::undo();
    EXPECT_EQ(sprite->color, before);
    editor::redo();
    EXPECT_EQ(sprite->color, after);

    // Without the sprite undo does nothing; a destroyed entity is forgotten.
    e->removeComponent<SpriteComponent>();
    editor::undo();
    EXPECT_FALSE(e->hasComponent<SpriteComponent>());
    editor::redo();
    area->destroyEntity(e);
    flush();
    // There is nothing left to compare; the check is that undo returns without reaching for the
    // freed entity.
    editor::undo();  // the action forgot the entity: nothing happens
}

TEST_F(ComponentInspectors, OpeningAndClosingTheColourPickerRecordsNothing) {
    Entity* e = make("Tinted");
    auto* sprite = e->addComponent<SpriteComponent>();
    const Widget widget = [&] { editor::inspectSpriteColor(*e, "color", &sprite->color); };
    frame(widget);
    ImVec2 red, swatch;
    ASSERT_TRUE(locate(idOf({"color", "##X"}), widget, &red));
    // The swatch shares its row with the channels, so the search starts at the red field and goes
    // right.
    ASSERT_TRUE(locateInRow(idOf({"color", "##ColorButton"}), red, widget, &swatch));
    click(swatch, widget);
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << "the picker is open";
    // A click outside closes the popup. The point is near the lower right corner, where neither
    // the picker nor a field is drawn.
    click(ImVec2(680.0f, kHeight - 20.0f), widget);  // outside the picker: it closes
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
    // The second round makes sure that closing the picker did not leave an edit half open, which
    // would be recorded the next time.
    click(swatch, widget);
    click(ImVec2(680.0f, kHeight - 20.0f), widget);
    EXPECT_TRUE(editor::getUndoStack().empty());
}

// ---- undo of section edits ------------------------------------------------------------

// Each edit made in a section is one undo step when it ends, whatever the
// number of frames it took; undo and redo put the component's values back
// through its setters.
TEST_F(ComponentInspectors, EachFinishedSectionEditIsOneUndoStep) {
    Entity* e = make("Edited", 1.0f, 2.0f, 3.0f);
    auto* light = e->addComponent<LightComponent>();
    light->transform.setScale(glm::vec3(12.0f, 2.0f, 0.0f));
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    emitter->spawnSpeed = 1.0f;
    auto* body = e->addComponent<RigidBodyComponent>();
    body->position = glm::vec2(1.0f, 2.0f);
    auto* collider = e->addComponent<ColliderComponent>();
    collider->setRadius(0.5f);
    // The mass is derived from the shape, so it is remembered here to show that undo restores it
    // along with the type.
    const float circleMass = collider->mass;

    const Widget lightSection = [&] { editor::inspect(*e, light); };
    const Widget emitterSection = [&] { editor::inspect(*e, emitter); };
    const Widget bodySection = [&] { editor::inspect(*e, body); };
    const Widget colliderSection = [&] { editor::inspect(*e, collider); };
    // Drags the field right by steps × pixels.
    const auto dragField = [&](const IdPath& field, const Widget& widget, int steps, float pixels) {
        ImVec2 at;
        ASSERT_TRUE(locate(idOf(field), widget, &at));
        drag(at, steps, widget, pixels);
    };

    // edit makes the change by mouse. expectEdited runs twice, after the edit and again after the
    // redo, so it must not depend on anything that happens in between. expectUndone runs once,
    // after the undo.
    struct Case {
        const char* name;
        Widget widget;
        std::function<void()> edit;
        std::function<void()> expectEdited;
        std::function<void()> expectUndone;
    };
    const std::vector<Case> cases = {
        {"light radius", lightSection,
         [&] {
             toOpen = {{"shape"}, {"shape", "transform"}};
             // Small steps spread the edit over many frames. The first 2 pixels fall under the
             // drag threshold, so 38 count, and at 0.05 a pixel the radius ends near 13.9.
             dragField({"shape", "transform", "scale", "#0", ""}, lightSection, 20, 2.0f);
             // Cleared after the edit, so that finding the mark again in expectUndone is the work
             // of the undo.
             light->bounds_dirty = false;
         },
         [&] { EXPECT_GT(light->transform.localScale().x, 12.5f); },
         [&] {
             EXPECT_FLOAT_EQ(light->transform.localScale().x, 12.0f);
             EXPECT_TRUE(light->bounds_dirty) << "a light that is not recalculated takes the restored shape";
         }},
        {"emitter rate", emitterSection,
         [&] {
             // The light's trees are of no use to the other sections, and the cases after this one
             // need none either.
             toOpen.clear();
             dragField({"spawn speed"}, emitterSection, 30, 2.0f);
         },
         [&] { EXPECT_GT(emitter->spawnSpeed, 1.004f); }, [&] { EXPECT_FLOAT_EQ(emitter->spawnSpeed, 1.0f); }},
        {"body position", bodySection,
         [&] {
             dragField({"position", "#0", ""}, bodySection, 4, 10.0f);
         },
         [&] { EXPECT_NEAR(e->transform().localPosition().x, 1.4f, 1e-4f); },
         [&] {
             EXPECT_FLOAT_EQ(body->position.x, 1.0f);
             EXPECT_FLOAT_EQ(e->transform().localPosition().x, 1.0f) << "the entity goes back with its body";
             EXPECT_FLOAT_EQ(e->transform().localPosition().z, 3.0f);
         }},
        {"collider shape", colliderSection,
         [&] {
             ImVec2 combo;
             ASSERT_TRUE(locate(idOf({"type"}), colliderSection, &combo));
             click(combo, colliderSection);
             pickComboEntry(0, colliderSection);
         },
         [&] {
             EXPECT_EQ(collider->type, ColliderType::Polygon);
             EXPECT_EQ(collider->vertexCount, 4u);
         },
         [&] {
             EXPECT_EQ(collider->type, ColliderType::Circle);
             EXPECT_FLOAT_EQ(collider->circle_radius, 0.5f);
             EXPECT_FLOAT_EQ(collider->mass, circleMass);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The history starts empty for each case, so the count of one below speaks for this edit
        // alone.
        editor::clearUndoRedo();
        frame(c.widget);
        c.edit();
        // An edit is recorded when it has ended. These idle frames give the section the chance to
        // notice that, and to record a second step by mistake if it were to.
        for (int i = 0; i < 3; ++i) frame(c.widget);
        c.expectEdited();
        ASSERT_EQ(editor::getUndoStack().size(), 1u);
        EXPECT_EQ(editor::getUndoStack().back()->kind, editor::FIELD_CHANGE);
        editor::undo();
        c.expectUndone();
        editor::redo();
        c.expectEdited();
        // Drawn once more after undo and redo have changed the values behind the section's back:
        // it must not take the restored values for a new edit.
        frame(c.widget);
        EXPECT_EQ(editor::getUndoStack().size(), 1u) << "undo and redo record nothing";
    }
}

TEST_F(ComponentInspectors, StagedPolygonEditsRecordOnlyTheCommitAndRulesRecordNothing) {
    Entity* e = make("Box");
    auto* collider = e->addComponent<ColliderComponent>();
    collider->type = ColliderType::Polygon;
    ASSERT_TRUE(collider->setBox(2.0f, 2.0f));
    const std::vector<glm::vec2> box = collider->polygon_vertices;
    const Widget widget = [&] { editor::inspect(*e, collider); };
    toOpen = {{"vertices"}, {"vertices", "#0", "Element"}};
    // The removal changes the staged list and not the component, so there is nothing yet that undo
    // could restore.
    press(idOf({"vertices", "#0", "Element", "Remove"}), widget);
    EXPECT_TRUE(editor::getUndoStack().empty()) << "staged edits change nothing yet";
    press(idOf({"commit changes?"}), widget);
    frame(widget);  // the pressed button is gone: its activity ends in the next frame
    ASSERT_EQ(collider->vertexCount, 3u);
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    editor::undo();
    EXPECT_EQ(collider->vertexCount, 4u);
    EXPECT_EQ(collider->polygon_vertices, box);
    // The normals belong to the vertices. Four of them after the undo show that the shape went
    // back through the setter and not as a bare list of points.
    EXPECT_EQ(collider->polygon_normals.size(), 4u);
    editor::redo();
    EXPECT_EQ(collider->vertexCount, 3u);

    // Values set from elsewhere that a section brings in line are no edit.
    editor::clearUndoRedo();
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    emitter->min_lifetime = 5.0f;
    emitter->max_lifetime = 2.0f;
    // The first frame brings the lifetimes in line; the second would be the one to record the
    // difference if the section took its own correction for an edit.
    frame([&] { editor::inspect(*e, emitter); });
    frame([&] { editor::inspect(*e, emitter); });
    EXPECT_FLOAT_EQ(emitter->min_lifetime, 2.0f);
    EXPECT_TRUE(editor::getUndoStack().empty());

    // A step whose component or entity has gone does nothing.
    press(idOf({"Import Particle Fx"}), [&] { editor::inspect(*e, emitter); });  // the dialog is cancelled
    editor::clearUndoRedo();
    auto* light = e->addComponent<LightComponent>();
    press(idOf({"is active"}), [&] { editor::inspect(*e, light); });
    EXPECT_FALSE(light->light_on);
    ASSERT_EQ(editor::getUndoStack().size(), 1u);
    // The history holds one step for a light that is gone. Undo and redo have to leave the entity
    // without a light, and after the entity is freed undo must not touch it at all.
    e->removeComponent<LightComponent>();
    editor::undo();
    EXPECT_FALSE(e->hasComponent<LightComponent>());
    editor::redo();
    area->destroyEntity(e);
    flush();
    editor::undo();
}

// ---- particle effect files ----------------------------------------------------------

TEST_F(ComponentInspectors, ExportThenImportReproducesEveryKey) {
    AssetHandle<RenderMaterial2> material =
        game.engine().assets().createMaterial("fx material", TEXTURED, ALPHA_BLENDING);
    // Neither emitter belongs to an entity; exporting and importing work on the bare component.
    ParticleEmitterComponent source;
    source.isPlaying = false;
    source.isAnimated = true;
    source.currentAnimation = "";
    source.animationScale = 2.5f;
    source.transform.setPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    source.transform.setScale(glm::vec3(2.0f, 3.0f, 1.0f));
    source.material = material;
    source.direction = {0.5f, -1.0f};
    source.inherited_velocity = {0.25f, 0.75f};
    source.random_influence = {0.1f, 0.2f};
    source.start_size = {0.3f, 0.4f};
    source.end_size = {0.5f, 0.6f};
    source.max_particles = 321;
    source.spawnSpeed = 12.5f;
    source.min_lifetime = 0.5f;
    source.max_lifetime = 4.0f;
    source.angle_off_range = {-1.0f, 1.0f};
    source.angle_off_speed_range = {-2.0f, 2.0f};
    source.not_spawning = true;
    source.rotate_with_direction = false;
    source.d_rotate_with_dir_init = false;
    source.populate_instantly = true;
    source.set_clr_after_phys = true;
    source.clr_after_phys = Color(0.1f, 0.2f, 0.3f, 0.4f);
    source.width = 1.5f;
    source.height = 2.5f;
    source.spiral_theta_initial = 0.7f;
    source.spiral_thetascale = 0.9f;
    source.spiral_invert_x = true;
    source.acceleration = {0.0f, -9.8f};
    source.spawnShape = ParticleEmitterSpawnShape::ANIMATED_SPIRAL;
    source.motion = ParticleEmitterMotion::VORTEX;
    source.effect = ColorEffects::MULTICHANGE;
    source.start_color = Color(2.0f, 0.5f, 0.25f, 1.0f);
    source.end_color = Color(0.0f, 1.0f, 0.0f, 0.5f);
    source.multi_color.addKey(Color(1.0f, 0.0f, 0.0f, 1.0f), 0.0f, false);
    // The blue of 4.0 lies above 1, as does the red of the start colour. Such bright values have
    // to survive the file without being clamped.
    source.multi_color.addKey(Color(0.0f, 0.0f, 4.0f, 1.0f), 0.75f, false);
    source.phys_particles = true;
    source.collide_mask = 0x85;
    source.do_not_cull_phys = false;
    // The four drags differ from one another, so a read that mixed them up would change what the
    // copy writes.
    source.v_drag = 0.1f;
    source.a_drag = 0.2f;
    source.pv_drag = 0.3f;
    source.pa_drag = 0.4f;
    source.stick_to_surface = false;
    source.inv_fric = 0.5f;
    source.restitution = 0.6f;
    source.ang_velocity_relation = 1.7f;
    source.ang_grip = 3.0f;
    source.min_v = 0.002f;
    source.max_bounces = 4;
    source.flags = 1;
    source.mask_layers = {"Default", "Foreground"};
    // The test creates no entity of this name. The reference is saved as a path and has to come
    // back without being resolved.
    source.entity_mask = EntityRef("Root/Mask");

    const std::string path = tempFolder() + "/sparks";
    std::string error;
    ASSERT_TRUE(editor::exportParticleFx(source, path, &error)) << error;
    EXPECT_FALSE(fs::exists(path)) << "the extension is added";
    const std::string written = readText(path + ".pfx");
    // A single line is part of the format, so this also fails if the writer switches to indented
    // output.
    EXPECT_EQ(written.find('\n'), std::string::npos) << "single-line JSON";
    // Looks through the whole folder, since a leftover could carry another name than the exported
    // file.
    for (const auto& entry : fs::directory_iterator(tempFolder()))
        EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary was left: " << entry.path();

    // A path already ending in .pfx gets no second extension.
    ASSERT_TRUE(editor::exportParticleFx(source, path + ".pfx", &error));
    EXPECT_FALSE(fs::exists(path + ".pfx.pfx"));
    EXPECT_EQ(editor::withParticleFxExtension("a.pfx"), "a.pfx");
    EXPECT_EQ(editor::withParticleFxExtension("a"), "a.pfx");

    ParticleEmitterComponent imported;
    ASSERT_TRUE(editor::importParticleFx(imported, path + ".pfx", &error)) << error;

    // Every key of the table is written, and the imported emitter writes the same object.
    JsonValue first;
    // One object comes from the text on disk, the other from the imported emitter in memory.
    // Agreement between them covers writing and reading in one comparison.
    ASSERT_TRUE(JsonValue::parse(first, written));
    ASSERT_TRUE(first.isObject());
    JsonValue second;
    writeJsonMembers(imported, second);
    const std::set<std::string> keys = {"isPlaying",
                                        "isAnimated",
                                        "spriteSheet",
                                        "currentAnimation",
                                        "animationScale",
                                        "transform",
                                        "material",
                                        "direction",
                                        "inherited_velocity",
                                        "random_influence",
                                        "start_size",
                                        "end_size",
                                        "max_particles",
                                        "spawnSpeed",
                                        "min_lifetime",
                                        "max_lifetime",
                                        "angle_off_range",
                                        "angle_off_speed_range",
                                        "not_spawning",
                                        "rotate_with_direction",
                                        "d_rotate_with_dir_init",
                                        "populate_instantly",
                                        "set_clr_after_phys",
                                        "clr_after_phys",
                                        "width",
                                        "height",
                                        "spiral_theta_initial",
                                        "spiral_thetascale",
                                        "spiral_invert_x",
                                        "acceleration",
                                        "spawnShape",
                                        "motion",
                                        "effect",
                                        "start_color",
                                        "end_color",
                                        "multi_color",
                                        "phys_particles",
                                        "collide_mask",
                                        "v_drag",
                                        "a_drag",
                                        "pv_drag",
                                        "pa_drag",
                                        "inv_fric",
                                        "restitution",
                                        "ang_velocity_relation",
                                        "ang_grip",
                                        "min_v",
                                        "max_bounces",
                                        "stick_to_surface",
                                        "do_not_cull_phys",
                                        "flags",
                                        "mask_layers",
                                        "entity_mask"};
    std::set<std::string> tableKeys;
    // Collects the names from the same member table that reading and writing go through, so it is
    // the table itself that is held against the list.
    visitMembers<ParticleEmitterComponent>([&](const auto& member) { tableKeys.insert(member.name); });
    EXPECT_EQ(tableKeys, keys);
    // Looking up the expected keys would not reveal an additional one; the count does.
    std::size_t writtenKeys = 0;
    for (const auto& member : first.getObject()) {
        (void)member;
        ++writtenKeys;
    }
    EXPECT_EQ(writtenKeys, keys.size()) << "exactly the table's keys";
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_NE(first.find(key), nullptr);
        ASSERT_NE(second.find(key), nullptr);
        // The values are compared as text, which covers numbers, arrays and objects alike without
        // a tolerance.
        EXPECT_EQ(JsonValue::toString(*first.find(key), false), JsonValue::toString(*second.find(key), false));
    }
    // The file holds the material's name. The import has to find the existing asset by it and end
    // up with the same handle, not a new material.
    EXPECT_EQ(imported.material, material);
    EXPECT_EQ(imported.entity_mask.path(), "Root/Mask");
    EXPECT_EQ(imported.mask_layers, source.mask_layers);
    EXPECT_EQ(imported.spawnShape, ParticleEmitterSpawnShape::ANIMATED_SPIRAL);
    ASSERT_EQ(imported.multi_color.colors.size(), 2u);
    EXPECT_EQ(imported.multi_color.colors[1].c, Color(0.0f, 0.0f, 4.0f, 1.0f));
    EXPECT_FLOAT_EQ(imported.multi_color.colors[1].t, 0.75f);
    EXPECT_FLOAT_EQ(imported.transform.localPosition().z, 3.0f);
    // Enum values are stored by name and not by number, so the file keeps its meaning when the
    // enum is reordered.
    ASSERT_TRUE(first.find("spawnShape")->isString());
    EXPECT_EQ(first.find("spawnShape")->asString(), "ANIMATED_SPIRAL");
    EXPECT_EQ(first.find("material")->asString(), "fx material");
}

TEST_F(ComponentInspectors, ImportKeepsMembersOfAbsentKeysAndRefusesWhatIsNoObject) {
    const std::string dir = tempFolder();
    const auto writeFile = [&](const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the import opens it.
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    ParticleEmitterComponent emitter;
    emitter.spawnSpeed = 7.0f;
    std::string error;
    // A known key is taken over, an unknown one is skipped without an error, and the spawn speed
    // that the file does not mention keeps its 7.
    EXPECT_TRUE(
        editor::importParticleFx(emitter, writeFile("part.pfx", R"({"max_particles": 9, "unknown": 1})"), &error));
    EXPECT_EQ(emitter.max_particles, 9u);
    EXPECT_FLOAT_EQ(emitter.spawnSpeed, 7.0f);

    // An array, text that is no JSON and a bare number: the last shows that valid JSON is refused
    // too when it is not an object.
    for (const char* text : {"[1, 2]", "not json at all", "3"}) {
        SCOPED_TRACE(text);
        // Emptied for each round, so that the message found afterwards belongs to this text.
        error.clear();
        EXPECT_FALSE(editor::importParticleFx(emitter, writeFile("bad.pfx", text), &error));
        EXPECT_FALSE(error.empty());
        // The emitter still has the 9 from the first import, so a refused file changes nothing of
        // it.
        EXPECT_EQ(emitter.max_particles, 9u);
    }
    EXPECT_FALSE(editor::importParticleFx(emitter, dir + "/missing.pfx", &error));
}

// The path that scriptedDialog() hands over when it answers. The script lives in globals because
// the function captures nothing; each test sets what it relies on before the first press.
std::string g_chosenPath;
// False plays the user who cancels: the callback is then not called at all.
bool g_dialogAnswer = true;
// Counts the openings of the dialog, so a test can tell a button that did nothing from a dialog
// that was cancelled.
int g_dialogCalls = 0;
// Stands in for both the open and the save dialog. It answers at once, inside the call, so the
// import or export has run by the time press() returns.
void scriptedDialog(const editor::FileDialogRequest&, editor::FileChosenFn onChosen) {
    ++g_dialogCalls;
    if (g_dialogAnswer) onChosen(g_chosenPath);
}

TEST_F(ComponentInspectors, AFailedExportReportsAndWritesNothing) {
    Entity* e = make("Emitter");
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    const std::string missing = tempFolder() + "/no/such/folder/sparks";
    std::string error;
    EXPECT_FALSE(editor::exportParticleFx(*emitter, missing, &error));
    // The message names the path with its extension added, which is the file the export really
    // tried to write.
    EXPECT_NE(error.find("Error writing file [" + missing + ".pfx]"), std::string::npos) << error;
    // The missing folders are not created on the way to the failure.
    EXPECT_FALSE(fs::exists(tempFolder() + "/no"));
    EXPECT_FALSE(editor::exportParticleFx(*emitter, "", &error)) << "no file chosen";

    // An existing file is left whole when the write fails (it is read-only).
    const std::string kept = tempFolder() + "/kept.pfx";
    std::ofstream(kept) << "old";
    // The folder stays writable, so the refusal has to come from the file's own permissions. An
    // export that simply replaced the file by a new one would get past them.
    std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    EXPECT_FALSE(editor::exportParticleFx(*emitter, kept, &error));
    EXPECT_NE(error.find("Error writing file [" + kept + "]"), std::string::npos) << error;
    // The write permission comes back before the content is checked, and the folder can be removed
    // normally afterwards.
    std::filesystem::permissions(kept, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(readText(kept), "old");

    // Through the button: the dialog's path fails, the section says why.
    editor::editorServices().saveFile = scriptedDialog;
    g_chosenPath = missing;
    g_dialogAnswer = true;
    g_dialogCalls = 0;
    const Widget widget = [&] { editor::inspect(*e, emitter); };
    // The press runs the whole chain: the button opens the dialog, the dialog calls back with the
    // path, and the export fails and leaves its message for the section.
    press(idOf({"Export Particle Fx"}), widget);
    EXPECT_EQ(g_dialogCalls, 1);
    EXPECT_NE(editor::particleFxError().find("Error writing file"), std::string::npos);
    // The message is kept between frames and drawn as part of the section, so the user sees it
    // after the press.
    EXPECT_NE(shown(widget).find("Error writing file"), std::string::npos);

    // A successful export clears the report.
    g_chosenPath = tempFolder() + "/good";
    press(idOf({"Export Particle Fx"}), widget);
    EXPECT_TRUE(fs::exists(tempFolder() + "/good.pfx"));
    EXPECT_TRUE(editor::particleFxError().empty());
}

TEST_F(ComponentInspectors, ImportRestartsTheEmitterEvenWhenCancelled) {
    Entity* e = make("Emitter");
    auto* emitter = e->addComponent<ParticleEmitterComponent>();
    // Five live particles make the restart visible: only a restart would empty the list and set
    // the count back to zero here.
    emitter->particles.resize(5);
    emitter->aliveCount = 5.0f;
    editor::editorServices().openFile = scriptedDialog;
    g_dialogAnswer = false;
    g_dialogCalls = 0;
    const Widget widget = [&] { editor::inspect(*e, emitter); };
    // With the cancelling script no file is read, so the emptied list below comes from the button
    // alone.
    press(idOf({"Import Particle Fx"}), widget);
    EXPECT_EQ(g_dialogCalls, 1);
    EXPECT_TRUE(emitter->particles.empty());
    EXPECT_FLOAT_EQ(emitter->aliveCount, 0.0f);
}

// ---- rules --------------------------------------------------------------------------

TEST_F(ComponentInspectors, RuleTables) {
    // Aspect: 256 × 128 with (2, 5, 1) gives (2, 1, 1); a texture still decoding changes nothing.
    EXPECT_EQ(editor::scaleToTextureAspect({2.0f, 5.0f, 1.0f}, 256, 128), glm::vec3(2.0f, 1.0f, 1.0f));
    EXPECT_EQ(editor::scaleToTextureAspect({2.0f, 5.0f, 1.0f}, 0, 0), glm::vec3(2.0f, 5.0f, 1.0f));

    struct Align {
        std::uint8_t alignment, flag, expected;
    };
    // The low three bits hold the horizontal choice and the next three the vertical one. Choosing
    // clears its own group and sets the flag: 0x09 with 2 loses 0x01 and keeps 0x08, which gives
    // 0x0A; 0x3F with 1 keeps 0x38 and gives 0x39.
    for (const Align& c : {Align{0x09, 2, 0x0A}, Align{0x00, 32, 0x20}, Align{0x0C, 16, 0x14}, Align{0x3F, 1, 0x39}})
        EXPECT_EQ(editor::chooseTextAlignment(c.alignment, c.flag), c.expected)
            << int(c.alignment) << " " << int(c.flag);
    EXPECT_STREQ(editor::textAlignmentPreview(0, true), "");
    // The second argument picks the horizontal group. When several bits of a group are set the
    // highest one names it: 0x07 reads as right and 0x03 as centre.
    EXPECT_STREQ(editor::textAlignmentPreview(0x07, true), "ALIGN_X_RIGHT");
    EXPECT_STREQ(editor::textAlignmentPreview(0x03, true), "ALIGN_X_CENTER");
    EXPECT_STREQ(editor::textAlignmentPreview(0x18, false), "ALIGN_Y_CENTER");
    EXPECT_STREQ(editor::textAlignmentPreview(0x38, false), "ALIGN_Y_BOTTOM");

    // Flicker: maximum (0.2, 0.5), minimum (0.3, 0.1) become (0.3, 0.5) and (0.3, 0.1).
    glm::vec2 max(0.2f, 0.5f), min(0.3f, 0.1f);
    editor::applyFlickerTimers(max, min, &max, &min);
    EXPECT_EQ(max, glm::vec2(0.3f, 0.5f));
    EXPECT_EQ(min, glm::vec2(0.3f, 0.1f));
    // -1 comes out as 0.3, the value both variables held before the call. -2 stops at 0, and 0.9
    // comes down to 0.5 because the minimum may not exceed the maximum.
    editor::applyFlickerTimers(glm::vec2(-1.0f, 0.5f), glm::vec2(-2.0f, 0.9f), &max, &min);
    EXPECT_EQ(max, glm::vec2(0.3f, 0.5f));
    EXPECT_EQ(min, glm::vec2(0.0f, 0.5f));

    // Radii: inner 8, outer 12; 15 into inner makes both 15; 5 into outer makes both 5.
    CameraTargetComponent target;
    target.innerAttractorRad = 8.0f;
    target.outerAttractorRad = 12.0f;
    editor::setInnerAttractorRadius(target, 15.0f);
    EXPECT_FLOAT_EQ(target.innerAttractorRad, 15.0f);
    EXPECT_FLOAT_EQ(target.outerAttractorRad, 15.0f);
    // The radius that is set wins and pushes the other along: outer 5 pulls inner down from 15,
    // just as inner 15 pushed outer up from 12 before.
    editor::setOuterAttractorRadius(target, 5.0f);
    EXPECT_FLOAT_EQ(target.innerAttractorRad, 5.0f);
    EXPECT_FLOAT_EQ(target.outerAttractorRad, 5.0f);
    editor::setInnerAttractorRadius(target, -3.0f);
    EXPECT_FLOAT_EQ(target.innerAttractorRad, 0.0f);

    // Falloff plot: smoothstep of 1 - (i / 100)^k.
    EXPECT_FLOAT_EQ(editor::lightFalloffSample(0, 1.0f), 1.0f);
    // With exponent 1, t is 0.5 and 3t² - 2t³ gives 0.5. With exponent 2, t is 1 - 0.25 = 0.75,
    // which gives 1.6875 - 0.84375 = 0.84375.
    EXPECT_FLOAT_EQ(editor::lightFalloffSample(50, 1.0f), 0.5f);
    EXPECT_NEAR(editor::lightFalloffSample(50, 2.0f), 0.84375f, 1e-5f);

    // One key at 0.5 with the light's colour, unselected.
    LightComponent light;
    light.color = Color(0.9f, 0.8f, 0.7f, 1.0f);
    // Two keys are there beforehand, so the single key found afterwards shows that the old ones
    // were dropped and not added to.
    light.interpColor.addKey(Color(), 0.1f, true);
    light.interpColor.addKey(Color(), 0.9f, false);
    editor::initializeColorInterpFromColor(light);
    EXPECT_FALSE(light.single_color);
    ASSERT_EQ(light.interpColor.colors.size(), 1u);
    EXPECT_FLOAT_EQ(light.interpColor.colors[0].t, 0.5f);
    EXPECT_EQ(light.interpColor.colors[0].c, light.color);
    EXPECT_EQ(light.interpColor.selected, 0);

    // Emitter: rectangle sizes clamp at 0, ranges keep their order.
    ParticleEmitterComponent emitter;
    emitter.spawnShape = ParticleEmitterSpawnShape::RECTANGLE;
    // For a rectangle the width is an ordinary size: -1 rises to 0 and the height of 2 sets no
    // limit, unlike the circle's inner radius.
    emitter.width = -1.0f;
    emitter.height = 2.0f;
    emitter.angle_off_speed_range = glm::vec2(3.0f, -3.0f);
    editor::applyEmitterConsistency(emitter);
    EXPECT_FLOAT_EQ(emitter.width, 0.0f);
    EXPECT_FLOAT_EQ(emitter.height, 2.0f);
    EXPECT_EQ(emitter.angle_off_speed_range, glm::vec2(3.0f, 3.0f));
}

TEST_F(ComponentInspectors, AnimationSpeedZeroAndCameraZoomClamps) {
    Entity* e = make("Animated");
    auto* animation = e->addComponent<AnimationComponent>();
    animation->speed = 0.1f;
    animation->frameTimer = 0.5f;
    const Widget widget = [&] { editor::inspect(*e, animation); };
    ImVec2 speed;
    ASSERT_TRUE(locate(idOf({"speed"}), widget, &speed));
    // The first 3 pixels only pass the drag threshold: 0.1 - 2 × 0.05 = 0.
    drag(speed, 4, widget, -1.0f);
    // Pixels three and four count, at 0.05 each, and take the speed to 0. It is stored as 0.00001
    // instead, so it stays positive, and the half second on the frame timer is cleared with it.
    EXPECT_FLOAT_EQ(animation->speed, 1e-5f);
    EXPECT_FLOAT_EQ(animation->frameTimer, 0.0f);

    Camera camera;
    const Widget cameraWidget = [&] { editor::inspect("Camera", &camera); };
    toOpen = {{"Camera"}};
    ImVec2 zoom;
    ASSERT_TRUE(locate(idOf({"Camera", "zoom"}), cameraWidget, &zoom));
    drag(zoom, 30, cameraWidget, 10.0f);  // +15
    // One field edits both directions, so x and y have to reach the limit together.
    EXPECT_FLOAT_EQ(camera.zoom().x, 6.0f);
    EXPECT_FLOAT_EQ(camera.zoom().y, 6.0f);
    ImVec2 zScale;
    ASSERT_TRUE(locate(idOf({"Camera", "z scale"}), cameraWidget, &zScale));
    drag(zScale, 30, cameraWidget, -10.0f);
    EXPECT_FLOAT_EQ(camera.zScale(), 0.001f);
    // The z scale has its own lower limit of 0.001, and dragging it must leave the zoom where the
    // previous drag put it.
    EXPECT_FLOAT_EQ(camera.zoom().x, 6.0f);
}

// The Scene window's camera fields are the level's camera, the one a save
// writes: an edit of what a save writes (position, background colour, zoom,
// z scale) is an unsaved edit of the level and is in the next save; one of
// what is not saved (the rotation) is not. When the view was moved to look
// around first, the fields show the level's camera and an edit brings the
// view back onto it.
TEST_F(ComponentInspectors, SceneCameraFieldsEditTheLevelsCamera) {
    const Widget widget = [&] { editor::inspectLevelCamera(*area); };
    toOpen = {{"Camera"}};
    // Writes the whole area and returns a copy of its camera object, since the document it comes
    // from ends with the lambda. Comparing two such copies tells whether an edit would reach a
    // saved level.
    auto cameraSaved = [&] {
        JsonValue written;
        area->write(written);
        return *written.find("camera");
    };
    // saved says whether the field belongs to what a save writes. Both checks of a round are held
    // against it.
    const struct {
        const char* name;
        IdPath field;
        bool saved;
    } fields[] = {
        {"position x", {"Camera", "position", "#0", ""}, true},
        {"background colour red", {"Camera", "background_color", "##X"}, true},
        {"zoom", {"Camera", "zoom"}, true},
        {"z scale", {"Camera", "z scale"}, true},
        {"rotation angle", {"Camera", "rotation angle"}, false},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        // Every round starts from the same camera with the view back on it. The unsaved mark is
        // cleared last, so that none of this setting up counts as an edit.
        area->camera.setPosition(glm::vec3(-8.0f, -1.0f, 0.0f));
        area->camera.setZoom(glm::vec3(0.579f, 0.579f, 1.0f));
        area->camera.clearColor() = Color(0.4f, 0.4f, 0.6f, 1.0f);
        area->stopLookingAround();
        area->setUnsavedEdits(false);
        const JsonValue before = cameraSaved();
        ImVec2 at;
        ASSERT_TRUE(locate(idOf(f.field), widget, &at));
        drag(at, 4, widget, -10.0f);
        // The mark and the saved content have to agree: a change that is written but not marked
        // could be lost on closing, and a mark without a change would ask for a needless save.
        EXPECT_EQ(area->unsavedEdits(), f.saved);
        EXPECT_EQ(!(cameraSaved() == before), f.saved) << JsonValue::toString(cameraSaved(), false);
    }

    // Looking around, then an edit: the view is back on the level's camera,
    // with the edit.
    area->camera.setPosition(glm::vec3(-8.0f, -1.0f, 0.0f));
    area->camera.setZoom(glm::vec3(0.579f, 0.579f, 1.0f));
    // Cleared before the view is moved, so the mark found at the end also shows that it was set by
    // then; the next two calls take the view away from the level's camera.
    area->setUnsavedEdits(false);
    editor::moveView(*area, glm::vec3(-13.0f, 2.85f, 0.0f));
    editor::zoomView(*area, glm::vec3(1.5f, 1.5f, 1.0f));
    ImVec2 zoom;
    ASSERT_TRUE(locate(idOf({"Camera", "zoom"}), widget, &zoom));
    // 8 pixels at 0.05 a pixel take off 0.4. From the level's 0.579 that leaves about 0.179,
    // inside the bounds checked below; from the view's 1.5 it would leave 1.1 and fail.
    drag(zoom, 1, widget, -8.0f);
    EXPECT_TRUE(area->unsavedEdits());
    EXPECT_FALSE(area->lookingAround());
    // Editing the zoom brings back the level's position too, so the place the user looked at does
    // not slip into the level with the edit.
    EXPECT_EQ(area->camera.position(), glm::vec3(-8.0f, -1.0f, 0.0f));
    // The level's zoom made smaller, not the view's 1.5.
    EXPECT_LT(area->camera.zoom().x, 0.579f);
    EXPECT_GT(area->camera.zoom().x, 0.05f);
}

}  // namespace
}  // namespace oska::test

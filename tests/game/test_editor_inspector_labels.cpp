// The Inspector at its place in the tiled layout of a 1920 x 1080 screen,
// drawn at the program's GUI font with every section and node open: every
// field's label shows whole.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/physics/oska_collider_component.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_inspector_window.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_scene_window.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class InspectorLabels : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        editor::tiledLayout() = true;
        ed().windows[editor::WINDOW_INSPECTOR].open = ed().windows[editor::WINDOW_INSPECTOR].openRequest = true;
    }
    void TearDown() override {
        ed().clearSelection();
        EditorFixture::TearDown();
    }

    // Draws the Inspector over the entity with every section, tree node and
    // list open until the scroll bar and the label columns have settled;
    // returns how far the widest line of items reaches past the window's
    // content region (0 or less when everything fits).
    float overflowWith(Entity* entity) {
        ed().clearSelection();
        ed().select(entity);
        const auto draw = [&] { return gui.capture({[&] { editor::windowInspector(ed()); }}, 64); };
        draw();
        ImGuiWindow* window = ImGui::FindWindowByName(ed().windows[editor::WINDOW_INSPECTOR].title);
        EXPECT_NE(window, nullptr);
        if (!window) return 0.0f;
        EXPECT_GT(window->Size.x, 300.0f) << "the Inspector at its default width";
        EXPECT_LT(window->Size.x, 400.0f) << "the Inspector at its default width";
        // Inside the window: the selection's index, the entity's node, the
        // entity's own scope.
        const int first = 0;
        openSections(window->StateStorage,
                     within(within(ImHashData(&first, sizeof(first), window->ID), entity), entity), *entity);
        draw();
        const std::string text = draw();
        expectEverySectionDrawn(text, *entity);
        const float past = window->DC.CursorMaxPos.x - window->WorkRect.Max.x;
        if (past > 0.0f)
            for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(window))
                if (line.right > window->WorkRect.Max.x)
                    ADD_FAILURE() << entity->name() << ": [" << line.text << "] is cut";
        return past;
    }

    static ImGuiID within(ImGuiID seed, const void* pointer) { return ImHashData(&pointer, sizeof(pointer), seed); }
    static ImGuiID within(ImGuiID seed, const char* name) { return ImHashStr(name, 0, seed); }

    // Opens the collapsing sections of the entity's inspector, whose own ID
    // scope is `scope`, and those of its children's.
    static void openSections(ImGuiStorage& storage, ImGuiID scope, const Entity& entity) {
        for (const char* title : editor::componentSectionTitles()) {
            const ImGuiID section = within(scope, title);
            storage.SetInt(within(section, title), 1);
            for (const char* inner : {"Animation Properties", "Masked Properties", "physical properties"})
                storage.SetInt(within(section, inner), 1);
        }
        for (const auto& bucket : entity.behaviors())
            if (bucket.value) storage.SetInt(within(within(scope, bucket.value), bucket.value->getName()), 1);
        storage.SetInt(within(scope, "Prefab"), 1);
        storage.SetInt(within(scope, "Children"), 1);
        for (const Entity* child : entity.children())
            if (child) openSections(storage, within(within(scope, child), child), *child);
    }

    // Every section ends with its remove button: each one drawn shows that
    // the section was open.
    static void expectEverySectionDrawn(const std::string& text, const Entity& entity) {
        for (const char* title : editor::componentSectionTitles()) {
            if (text.find(std::string("### ") + title + " ###") == std::string::npos) continue;
            EXPECT_NE(text.find(std::string("Remove ") + title), std::string::npos) << entity.name() << " / " << title;
        }
        for (const auto& bucket : entity.behaviors()) {
            if (!bucket.value) continue;
            EXPECT_NE(text.find(editor::removeBehaviorLabel(bucket.value->getName())), std::string::npos)
                << entity.name() << " / " << bucket.value->getName();
        }
    }

    EditorGui gui{ImVec2(1920.0f, 1080.0f), EditorGui::Font::Program};
};

// Each component kind alone on an entity, then each behaviour: the section's
// fields, lists and nodes all open.
TEST_F(InspectorLabels, EveryComponentAndBehaviourSectionShowsItsLabelsWhole) {
    for (const char* title : editor::componentSectionTitles()) {
        Entity* entity = make(std::string("with ") + title);
        ASSERT_TRUE(editor::addComponentByTitle(*entity, title)) << title;
        EXPECT_LE(overflowWith(entity), 0.0f) << title;
    }
    // The fields some settings show.
    Entity* particles = make("animated physical particles");
    auto* emitter = particles->addComponent<ParticleEmitterComponent>();
    emitter->isAnimated = true;
    emitter->phys_particles = true;
    emitter->set_clr_after_phys = true;
    emitter->flags |= 0x1u;  // masked
    emitter->effect = ColorEffects::MULTICHANGE;
    EXPECT_LE(overflowWith(particles), 0.0f) << particles->name();
    Entity* gradient = make("light with a gradient");
    gradient->addComponent<LightComponent>()->single_color = false;
    EXPECT_LE(overflowWith(gradient), 0.0f) << gradient->name();
    Entity* secondary = make("secondary camera target");
    auto* target = secondary->addComponent<CameraTargetComponent>();
    target->framingPriority = CameraTargetFramingPriority::SECONDARY;
    target->useRect = true;
    EXPECT_LE(overflowWith(secondary), 0.0f) << secondary->name();
    ed().editColliders = true;
    Entity* box = make("collider in edit mode");
    box->addComponent<ColliderComponent>();
    EXPECT_LE(overflowWith(box), 0.0f) << box->name();
    ed().editColliders = false;

    for (const std::string& name : editor::behaviorFactoryNames()) {
        Entity* entity = make("with " + name);
        ASSERT_TRUE(editor::addBehaviorByName(*entity, name)) << name;
        EXPECT_LE(overflowWith(entity), 0.0f) << name;
    }
}

// The main level's entities as they are set up, children included: assets,
// prefabs, sprite sheets and behaviours with their designer's values.
TEST_F(InspectorLabels, EveryEntityOfTheMainLevelShowsItsLabelsWhole) {
    Area& level = game.loadArea("assets/areas/NewMainLevel.area.json");
    editor::setEditedSpace(ed(), &level);
    const std::vector<Entity*> roots = editor::hierarchyRoots(level);
    ASSERT_GT(roots.size(), 20u);
    for (Entity* entity : roots) EXPECT_LE(overflowWith(entity), 0.0f) << entity->name();
}

}  // namespace
}  // namespace oska::test

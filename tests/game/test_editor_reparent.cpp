// Re-parenting in the Scene window's list: an entity dropped on another
// becomes its child, one dropped on the list's empty area a root, and either
// way it stays where it stands in the world (its world position exactly, its
// rotation and scale as drawn). Each re-parenting is one undo step, which
// puts the entity back under its old parent at its old index with its old
// local values; redo does it again.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/mat3x3.hpp>
#include <unistd.h>

#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_placement.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_state.h"
#include "game/ks_game_states.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using EditorReparent = EditorFixture;

// A placement as a designer sets it in the Inspector.
struct Placement {
    glm::vec3 position{0.0f};
    float turn = 0.0f;  // degrees about z
    glm::vec3 scale{1.0f};
    glm::vec3 origin{0.0f};
};

void place(Entity& e, const Placement& p) {
    e.transform().setOrigin(p.origin);
    e.transform().setPosition(p.position);
    e.transform().setRotationDegf(p.turn);
    e.transform().setScale(p.scale);
}

// How far apart two matrices' linear parts are (largest element).
float linearGap(const glm::mat4& a, const glm::mat4& b) {
    float gap = 0.0f;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) gap = std::max(gap, std::fabs(a[c][r] - b[c][r]));
    return gap;
}

float gap(const glm::vec3& a, const glm::vec3& b) { return glm::length(a - b); }

std::vector<Entity*> liveChildren(const Entity* parent) {
    std::vector<Entity*> out;
    for (Entity* c : parent->children())
        if (!c->isDeleted()) out.push_back(c);
    return out;
}

// The entity's place: its parent and its index among the parent's live
// children, or among the roots the Scene window lists.
struct TreePlace {
    Entity* parent = nullptr;
    std::size_t index = 0;
    bool operator==(const TreePlace&) const = default;
};

TreePlace treePlaceOf(Entity* e) {
    const std::vector<Entity*> siblings = e->parent() ? liveChildren(e->parent()) : editor::hierarchyRoots(e->area());
    return {e->parent(), static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), e) - siblings.begin())};
}

TEST_F(EditorReparent, ADropKeepsTheEntityWhereItStandsAndUndoPutsItBack) {
    struct Case {
        const char* what;
        std::optional<Placement> oldParent;  // none: the entity starts as a root
        Placement entity;                    // local to the old parent
        std::optional<Placement> newParent;  // none: dropped on the empty area
        // Its world matrix is kept whole (no origin swung by a change of the
        // parent's turn or scale).
        bool wholeMatrix;
    };
    const Case cases[] = {
        {"a root under a moved parent", {}, {{8.0f, 4.5f, 0.0f}}, Placement{{8.0f, 12.5f, -3.0f}}, true},
        {"a root under a turned parent", {}, {{8.0f, 4.5f, 0.0f}}, Placement{{2.0f, 1.0f, 0.0f}, 40.0f}, true},
        {"a root under a scaled parent", {}, {{8.0f, 4.5f, -1.0f}}, Placement{{2.0f, 1.0f, -2.0f}, 0.0f, {2.0f, 2.0f, 1.0f}},
         true},
        {"a root under a parent scaled more across than up", {}, {{-3.0f, 2.0f, 0.0f}},
         Placement{{1.0f, 1.0f, 0.0f}, 0.0f, {4.0f, 0.5f, 1.0f}}, true},
        {"a turned, scaled root with an origin under a moved, turned and scaled parent", {},
         {{5.0f, -1.0f, 0.0f}, 25.0f, {0.5f, 2.0f, 1.0f}, {0.5f, 0.5f, 0.0f}},
         Placement{{3.0f, -2.0f, 0.0f}, 63.0f, {1.5f, 1.5f, 1.0f}}, false},
        {"a mirrored root under a turned parent", {}, {{1.0f, 2.0f, 0.0f}, 10.0f, {-1.0f, 1.0f, 1.0f}},
         Placement{{0.0f, 0.0f, 0.0f}, 120.0f}, true},
        {"a root turned past a full turn under a turned parent", {}, {{1.0f, 2.0f, 0.0f}, 400.0f},
         Placement{{0.0f, 0.0f, 0.0f}, 30.0f}, true},
        {"a child of a turned, scaled parent made a root",
         Placement{{6.0f, 2.0f, -1.0f}, 30.0f, {2.0f, 2.0f, 1.0f}}, {{1.0f, 0.5f, 0.5f}, 15.0f}, {}, true},
        {"a child with an origin moved to a parent turned the same way",
         Placement{{6.0f, 2.0f, 0.0f}, -50.0f}, {{1.0f, 0.5f, 0.0f}, 5.0f, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.0f}},
         Placement{{-4.0f, 3.0f, 0.0f}, -50.0f, {1.0f, 1.0f, 1.0f}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor::clearUndoRedo();
        area->setUnsavedEdits(false);
        Entity* oldParent = nullptr;
        if (c.oldParent) {
            oldParent = make("Old Parent");
            place(*oldParent, *c.oldParent);
            oldParent->addChild("Before");
        }
        Entity* e = make("Dropped");
        if (oldParent) oldParent->addChild(e);
        place(*e, c.entity);
        if (oldParent) oldParent->addChild("After");
        e->addComponent<SpriteComponent>();
        Entity* newParent = nullptr;
        if (c.newParent) {
            newParent = make("New Parent");
            place(*newParent, *c.newParent);
            newParent->addChild("Sibling");
        }
        make("Made Last");

        const TreePlace from = treePlaceOf(e);
        const editor::LocalValues localBefore = editor::LocalValues::of(e->transform());
        const glm::vec3 world = e->transform().worldPosition();
        const glm::mat4 drawn = e->transform().worldMatrix();
        const glm::mat3 oldParentAxes = oldParent ? glm::mat3(oldParent->transform().worldMatrix()) : glm::mat3(1.0f);
        const glm::mat3 newParentAxes = newParent ? glm::mat3(newParent->transform().worldMatrix()) : glm::mat3(1.0f);
        const glm::mat4 sprite = e->getComponent<SpriteComponent>()->transform.worldMatrix();
        const float turn = e->transform().worldRotation().z;
        const glm::vec3 scale = e->transform().worldScale();

        const auto expectInPlace = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(e->parent(), newParent);
            EXPECT_LT(gap(e->transform().worldPosition(), world), 1e-4f) << "the world position is kept";
            EXPECT_LT(linearGap(e->transform().worldMatrix(), drawn), 1e-5f) << "rotation and scale as drawn";
            EXPECT_NEAR(e->transform().worldRotation().z, turn, 1e-5f);
            EXPECT_LT(gap(e->transform().worldScale(), scale), 1e-5f);
            // The origin, the pivot in the parent's units, swings with the
            // parent's axes around the kept position.
            const glm::vec3 swing = (newParentAxes - oldParentAxes) * c.entity.origin;
            EXPECT_EQ(c.wholeMatrix, glm::length(swing) < 1e-6f);
            EXPECT_LT(gap(glm::vec3(e->transform().worldMatrix()[3]), glm::vec3(drawn[3]) + swing), 1e-4f);
            if (c.wholeMatrix) {
                const glm::mat4 nowSprite = e->getComponent<SpriteComponent>()->transform.worldMatrix();
                EXPECT_LT(linearGap(nowSprite, sprite), 1e-5f);
                EXPECT_LT(gap(glm::vec3(nowSprite[3]), glm::vec3(sprite[3])), 1e-4f) << "the sprite is drawn where it was";
            }
        };

        ASSERT_TRUE(editor::reparentWithUndo(e, newParent));
        expectInPlace("dropped");
        const editor::LocalValues localAfter = editor::LocalValues::of(e->transform());
        if (newParent) {
            EXPECT_EQ(liveChildren(newParent).back(), e) << "after the parent's children";
        }
        EXPECT_EQ(e->name(), "Dropped");
        ASSERT_EQ(editor::getUndoStack().size(), 1u) << "one step";
        EXPECT_TRUE(area->unsavedEdits());

        editor::undo();
        EXPECT_TRUE(treePlaceOf(e) == from) << "back under its old parent, at its index";
        EXPECT_TRUE(editor::LocalValues::of(e->transform()) == localBefore) << "with its old local values";
        EXPECT_LT(gap(e->transform().worldPosition(), world), 1e-4f);

        editor::redo();
        expectInPlace("redone");
        EXPECT_TRUE(editor::LocalValues::of(e->transform()) == localAfter);

        for (Entity* root : editor::hierarchyRoots(*area)) root->deleteSelf();
        flush();
    }
}

// Under a parent scaled unevenly, a turned entity is drawn sheared: no turn
// and scale of its own draw it exactly. Its world position is kept exactly,
// and its turn and scale are the nearest there are: no other turn, with the
// best scale for it, comes closer to what it drew.
TEST_F(EditorReparent, UnderAShearItKeepsItsPositionAndTheNearestTurnAndScale) {
    Entity* parent = make("Stretched");
    place(*parent, {{1.0f, 2.0f, 0.0f}, 20.0f, {3.0f, 0.5f, 1.0f}});
    for (const float turn : {45.0f, 100.0f, -30.0f}) {
        SCOPED_TRACE(turn);
        Entity* e = make("Turned");
        place(*e, {{4.0f, -1.0f, 0.0f}, turn, {1.0f, 2.0f, 1.0f}});
        const glm::vec3 world = e->transform().worldPosition();
        // What it drew, in the parent's axes.
        const glm::mat3 wanted = glm::mat3(glm::inverse(parent->transform().worldMatrix())) *
                                 glm::mat3(e->transform().worldMatrix());
        ASSERT_TRUE(editor::reparentWithUndo(e, parent));
        EXPECT_LT(gap(e->transform().worldPosition(), world), 1e-4f);

        const auto misfit = [&](float angle, glm::vec2 s) {
            const glm::vec2 u(std::cos(angle), std::sin(angle)), v(-u.y, u.x);
            const glm::vec2 c0 = u * s.x, c1 = v * s.y;
            return std::hypot(std::hypot(wanted[0][0] - c0.x, wanted[0][1] - c0.y),
                              std::hypot(wanted[1][0] - c1.x, wanted[1][1] - c1.y));
        };
        const glm::vec3 r = e->transform().localRotation();
        const glm::vec3 s = e->transform().localScale();
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
        const float ours = misfit(r.z, {s.x, s.y});
        for (float angle = 0.0f; angle < glm::two_pi<float>(); angle += 0.002f) {
            const glm::vec2 u(std::cos(angle), std::sin(angle)), v(-u.y, u.x);
            const glm::vec2 best(glm::dot(glm::vec2(wanted[0][0], wanted[0][1]), u),
                                 glm::dot(glm::vec2(wanted[1][0], wanted[1][1]), v));
            ASSERT_LE(ours, misfit(angle, best) + 1e-4f) << "a turn of " << angle << " comes closer";
        }
        EXPECT_GT(s.x, 0.0f);
        EXPECT_GT(s.y, 0.0f);
        editor::undo();
        EXPECT_EQ(e->parent(), nullptr);
        EXPECT_EQ(e->transform().localRotation(), glm::vec3(0.0f, 0.0f, turn * Transform::kDegreesToRadians));
        e->deleteSelf();
        flush();
    }
}

// Children keep their order: undo puts the entity back at its index among
// its siblings (those on their way out not counted), and among the roots.
// A name its new siblings hold is numbered among them, and comes back with
// undo. Drops that change nothing are refused and record nothing.
TEST_F(EditorReparent, IndexAndNameComeBackAndPointlessDropsAreRefused) {
    Entity* shelf = make("Shelf");
    for (const char* name : {"Jar", "Gone", "Box", "Tin"}) shelf->addChild(name);
    Entity* cart = make("Cart");
    cart->addChild("Box");
    Entity* lamp = make("Lamp");
    make("Post");
    shelf->findChild("Gone")->deleteSelf();  // waiting to be freed
    Entity* box = shelf->findChild("Box");

    ASSERT_TRUE(editor::reparentWithUndo(box, cart));
    EXPECT_EQ(box->name(), "Box (1)") << "numbered among its new siblings";
    EXPECT_EQ(EntityRef::pathOf(box), "Cart/Box (1)");
    editor::undo();
    EXPECT_EQ(box->parent(), shelf);
    EXPECT_EQ(box->name(), "Box");
    EXPECT_EQ(liveChildren(shelf), (std::vector<Entity*>{shelf->findChild("Jar"), box, shelf->findChild("Tin")}));
    editor::redo();
    EXPECT_EQ(EntityRef::pathOf(box), "Cart/Box (1)");
    editor::undo();

    // A root goes back to its place among the roots.
    const std::vector<Entity*> roots = editor::hierarchyRoots(*area);
    ASSERT_TRUE(editor::reparentWithUndo(lamp, cart));
    EXPECT_EQ(editor::hierarchyRoots(*area).size(), roots.size() - 1);
    editor::undo();
    EXPECT_EQ(editor::hierarchyRoots(*area), roots);

    // Nothing to do: no change, no step.
    const std::size_t steps = editor::getUndoStack().size();
    const glm::vec3 at = box->transform().localPosition();
    EXPECT_FALSE(editor::reparentWithUndo(shelf, shelf)) << "on itself";
    EXPECT_FALSE(editor::reparentWithUndo(shelf, box)) << "on its own child";
    Entity* lid = box->addChild("Lid");
    EXPECT_FALSE(editor::reparentWithUndo(shelf, lid)) << "on a descendant";
    EXPECT_FALSE(editor::reparentWithUndo(box, shelf)) << "on its parent";
    EXPECT_FALSE(editor::reparentWithUndo(lamp, nullptr)) << "a root on the empty area";
    EXPECT_FALSE(editor::reparentWithUndo(nullptr, shelf));
    EXPECT_EQ(editor::getUndoStack().size(), steps);
    EXPECT_EQ(box->parent(), shelf);
    EXPECT_EQ(lamp->parent(), nullptr);
    EXPECT_EQ(box->transform().localPosition(), at);

    // A parent scaled to nothing cannot hold anything where it stands.
    Entity* flat = make("Flat");
    flat->transform().setScale(glm::vec3(0.0f, 1.0f, 1.0f));
    EXPECT_FALSE(editor::reparentWithUndo(lamp, flat));
    EXPECT_EQ(lamp->parent(), nullptr);
    EXPECT_NE(editor::statusText().find("Flat"), std::string::npos) << editor::statusText();
    EXPECT_EQ(editor::getUndoStack().size(), steps);
}

// On the main level as it ships: a prefab instance dropped on a moved
// parent stays where it stands, in the editor and in the saved file read
// back; undo, then a save, gives the committed file byte for byte.
TEST_F(EditorReparent, APrefabInstanceStaysInPlaceThroughASaveAndUndoGivesTheFileBack) {
    area = &game.loadFreshArea(game::kMainLevelPath);
    editor::setEditedSpace(ed(), area);
    game.engine().setPendingMode(MODE_EDITOR);
    game.step();
    const std::string file =
        (std::filesystem::temp_directory_path() / ("oska-reparent-" + std::to_string(::getpid()) + ".area.json"))
            .string();
    const auto saved = [&] {
        EXPECT_TRUE(area->save(file));
        return readTextFile(file);
    };
    ASSERT_TRUE(saved() == readTextFile(game::kMainLevelPath)) << "as it ships";

    Entity* pickup = area->findEntity("HealthPickup");
    Entity* ledge = area->findEntity("Ledge 2");
    ASSERT_TRUE(pickup && ledge);
    ASSERT_TRUE(pickup->isPrefabInstance());
    const glm::vec3 world = pickup->transform().worldPosition();
    ASSERT_TRUE(editor::reparentWithUndo(pickup, ledge));
    EXPECT_LT(gap(pickup->transform().worldPosition(), world), 1e-4f);
    EXPECT_NE(pickup->transform().localPosition(), world) << "the ledge is not at the origin";

    saved();
    Area& reread = game.loadFreshArea(file);
    Entity* back = reread.findEntity("Ledge 2") ? reread.findEntity("Ledge 2")->findChild("HealthPickup") : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isPrefabInstance());
    EXPECT_LT(gap(back->transform().worldPosition(), world), 1e-4f) << "read back where it stood";

    area = &game.loadFreshArea(game::kMainLevelPath);
    editor::setEditedSpace(ed(), area);
    game.step();
    pickup = area->findEntity("HealthPickup");
    ASSERT_TRUE(editor::reparentWithUndo(pickup, area->findEntity("Ledge 2")));
    game.step();
    editor::undo();
    game.step();
    EXPECT_TRUE(saved() == readTextFile(game::kMainLevelPath)) << "undone, the level saves as it shipped";
    std::filesystem::remove(file);
}

// The Scene window's list: a node dragged onto another becomes its child in
// place, as one step; dragged onto the list's empty area it becomes a root
// in place, as another.
TEST_F(EditorReparent, TheSceneListReparentsByDragAndDrop) {
    EditorGui gui;
    const std::function<void()> draw = [&] { editor::drawEditor(game.engine()); };
    // Roots are listed oldest first: the dragged one is drawn above its
    // target, as a node dragged down the list is.
    Entity* dropped = make("Dropped", 8.0f, 4.5f);
    Entity* parent = make("Parent", 8.0f, 12.5f);
    parent->transform().setRotationDegf(30.0f);
    gui.frame(draw);
    gui.frame(draw);  // the layout settles once the menu bar has a height
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && std::strstr(w->Name, "Entity List Drop Area")) list = w;
    ASSERT_NE(list, nullptr);
    const float rowHeight = g.FontSize + g.Style.ItemSpacing.y;
    const ImVec2 first(list->DC.CursorStartPos.x + 40.0f, list->DC.CursorStartPos.y + g.FontSize * 0.5f);
    const auto row = [&](int n) { return ImVec2(first.x, first.y + rowHeight * static_cast<float>(n)); };
    const auto dragFromTo = [&](ImVec2 from, ImVec2 to) {
        gui.mouse = from;
        gui.down = false;
        gui.frame(draw);
        gui.down = true;
        gui.frame(draw);
        for (int i = 1; i <= 4; ++i) {
            gui.mouse = ImVec2(from.x + (to.x - from.x) * static_cast<float>(i) / 4.0f,
                               from.y + (to.y - from.y) * static_cast<float>(i) / 4.0f);
            gui.frame(draw);
        }
        gui.down = false;
        gui.frame(draw);
        gui.mouse = EditorGui::GuiAway();
        gui.frame(draw);
    };

    ASSERT_FALSE(area->unsavedEdits());
    dragFromTo(row(0), row(1));
    EXPECT_EQ(dropped->parent(), parent);
    EXPECT_LT(gap(dropped->transform().worldPosition(), glm::vec3(8.0f, 4.5f, 0.0f)), 1e-4f) << "where it stood";
    EXPECT_EQ(editor::getUndoStack().size(), 1u) << "one step: the drop selects nothing";
    EXPECT_FALSE(ed().isSelected(parent));
    EXPECT_TRUE(area->unsavedEdits());

    // The parent's arrow opens it (a click there selects it, one more step):
    // the child is listed under it, and goes to the empty area.
    gui.click(ImVec2(list->DC.CursorStartPos.x + g.FontSize * 0.5f, first.y), draw);
    const std::size_t steps = editor::getUndoStack().size();
    dragFromTo(row(1), row(8));
    EXPECT_EQ(dropped->parent(), nullptr);
    EXPECT_LT(gap(dropped->transform().localPosition(), glm::vec3(8.0f, 4.5f, 0.0f)), 1e-4f);
    EXPECT_EQ(dropped->transform().localRotation().z, 0.0f);
    EXPECT_EQ(editor::getUndoStack().size(), steps + 1);

    editor::undo();
    EXPECT_EQ(dropped->parent(), parent);
    while (editor::getUndoStack().size() > 1) editor::undo();
    editor::undo();
    EXPECT_EQ(dropped->parent(), nullptr);
    EXPECT_EQ(dropped->transform().localPosition(), glm::vec3(8.0f, 4.5f, 0.0f));
}

}  // namespace
}  // namespace oska::test

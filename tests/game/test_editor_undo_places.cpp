// An undone delete puts every entity back where it stood: roots in their
// place in the area's active or inactive list (the order a save writes them
// in), children in theirs among their siblings, and each component in its
// place in its pool (the order systems update and draw in: sprites at equal
// depth draw in pool order). A delete, its undo and a save give the file the
// delete started from, byte for byte; on the main level as it ships and on a
// small area of parents, children and switched-off entities.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/ecs/oska_entity_ref.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_selection.h"
#include "game/ks_game_states.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// Whether the entity is saved with the level (its root is serializable):
// entities the game makes for itself (a player's shield) are made again
// when their maker comes back, and are left out of the comparisons.
bool saved(const Entity* e) {
    while (e->parent()) e = e->parent();
    return e->isSerializable();
}

// How a level stands, in every order a designer can see or save.
struct Standing {
    std::string saved;                        // the text a save writes
    std::vector<std::string> lists;           // paths, active list front first, then the inactive list
    std::vector<std::string> sprites;         // owners of the active sprites in pool (draw) order
    std::vector<std::vector<std::string>> pools;  // owners of every pool, active storage then inactive
};

template <typename T>
std::vector<std::string> poolOwners(Area& area, bool active) {
    std::unordered_map<ComponentHandle, std::string> owners;
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (const Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted() && saved(e) && e->isActive() == active && e->hasComponent<T>())
                owners[e->componentHandle<T>()] = EntityRef::pathOf(e);
    std::vector<std::string> order;
    // Components of entities waiting to be freed are left out.
    for (const auto& element : (active ? area.activeComponents : area.inactiveComponents).pool<T>())
        if (const auto found = owners.find(element.handle); found != owners.end()) order.push_back(found->second);
    return order;
}

Standing standingOf(Area& area) {
    Standing s;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("oska-undo-places-" + std::to_string(::getpid()) + ".area.json"))
                                 .string();
    EXPECT_TRUE(area.save(file));
    s.saved = readTextFile(file);
    std::filesystem::remove(file);
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities}) {
        for (const Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted() && saved(e)) s.lists.push_back(EntityRef::pathOf(e));
        s.lists.push_back("--");
    }
    s.sprites = poolOwners<SpriteComponent>(area, true);
    for (const bool active : {true, false})
        forEachComponentKind([&]<typename T>() { s.pools.push_back(poolOwners<T>(area, active)); });
    return s;
}

// The first place two orders part, for a short message.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const std::string e = i < expected.size() ? expected[i] : "(nothing)";
        const std::string a = i < actual.size() ? actual[i] : "(nothing)";
        if (e != a) return "at " + std::to_string(i) + ": expected " + e + ", found " + a;
    }
    return "(the same)";
}

void expectSameStanding(const Standing& expected, const Standing& actual) {
    EXPECT_TRUE(expected.saved == actual.saved) << "the saved file differs";
    EXPECT_EQ(expected.lists, actual.lists) << "list order " << firstDifference(expected.lists, actual.lists);
    EXPECT_EQ(expected.sprites, actual.sprites) << "draw order " << firstDifference(expected.sprites, actual.sprites);
    ASSERT_EQ(expected.pools.size(), actual.pools.size());
    for (std::size_t k = 0; k < expected.pools.size(); ++k)
        EXPECT_EQ(expected.pools[k], actual.pools[k])
            << "pool " << k << " " << firstDifference(expected.pools[k], actual.pools[k]);
}

// The live entity at the path, or null.
Entity* entityAt(Area& area, const std::string& path) {
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted() && EntityRef::pathOf(e) == path) return e;
    return nullptr;
}

// What is deleted: entities named by path, or every root as Ctrl+A selects
// them (an empty list).
struct DeleteCase {
    const char* what;
    std::vector<std::string> paths;
};

std::vector<Entity*> doomedBy(Area& area, const DeleteCase& c) {
    std::vector<Entity*> doomed;
    if (c.paths.empty()) {
        editor::selectAllRootsWithUndo();
        for (const editor::SelectionItem& item : editor::getEditor().selection.items) doomed.push_back(item.entity());
        return doomed;
    }
    for (const std::string& path : c.paths) {
        doomed.push_back(entityAt(area, path));
        EXPECT_NE(doomed.back(), nullptr) << path;
    }
    return doomed;
}

class EditorUndoPlaces : public EditorFixture {
protected:
    // The main level read again and open in the editor, with nothing to undo.
    Area& freshMainLevel() {
        resetEditorRecord();
        area = &game.loadFreshArea(game::kMainLevelPath);
        editor::setEditedSpace(ed(), area);
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
        return *area;
    }

    // Delete, undo, redo and undo again, with the deleted entities freed
    // before each undo or not: the level stands as it did before the delete
    // after each undo, and as it did after the delete after the redo.
    // `fresh` gives the level as it starts, with nothing to undo.
    void deleteAndUndo(const std::vector<DeleteCase>& cases, const std::function<Area&()>& fresh) {
        for (const DeleteCase& c : cases) {
            for (const bool freedFirst : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (freedFirst ? ", undone after they are freed" : ", undone at once"));
                Area& level = fresh();
                const Standing before = standingOf(level);
                const std::vector<Entity*> doomed = doomedBy(level, c);
                if (doomed.empty() || std::find(doomed.begin(), doomed.end(), nullptr) != doomed.end()) continue;
                if (c.paths.size() == 1) {
                    editor::deleteEntity(doomed.front());  // "Remove Entity"
                } else {
                    editor::deleteEntities(doomed);  // the Delete key
                }
                // (Written before the next step, a deleted child would still
                // be in its parent's object: they are compared once freed.)
                Standing deleted;
                if (freedFirst) {
                    game.step();
                    deleted = standingOf(level);
                    ASSERT_NE(deleted.saved, before.saved);
                }

                editor::undo();
                expectSameStanding(before, standingOf(level));
                game.step();
                expectSameStanding(before, standingOf(level));

                editor::redo();
                game.step();
                const Standing again = standingOf(level);
                if (freedFirst) {
                    // Freeing moves the last component of a pool into the
                    // hole: the pools after a delete are not compared.
                    EXPECT_TRUE(deleted.saved == again.saved) << "redo deletes the same entities";
                    EXPECT_EQ(deleted.lists, again.lists) << firstDifference(deleted.lists, again.lists);
                } else {
                    EXPECT_NE(again.saved, before.saved) << "redo deletes them again";
                }
                for (const std::string& path : c.paths) EXPECT_EQ(entityAt(level, path), nullptr) << path;

                editor::undo();
                game.step();
                expectSameStanding(before, standingOf(level));
            }
        }
    }
};

// A small level: roots with sprites at one depth, a parent whose children
// carry sprites, children named like other parents' children, and entities
// switched off, a root and a child.
void buildSmallLevel(Area& area) {
    const auto withSprite = [](Entity* e) {
        e->addComponent<SpriteComponent>();
        return e;
    };
    withSprite(area.createEntity("Sky"));
    Entity* crate = withSprite(area.createEntity("Crate"));
    for (const char* name : {"Lid", "Eye", "Leg", "Hinge"}) withSprite(crate->addChild(name));
    crate->children()[3]->setActive(false);
    crate->addComponent<TextComponent>();
    for (const char* name : {"Drone", "Drone (1)"}) {
        Entity* drone = withSprite(area.createEntity(name));
        withSprite(drone->addChild("Eye"));
        drone->addChild("Tail");
    }
    // Its eyes numbered: a name made unique against the whole area would be
    // "Eye (3)".
    Entity* spider = area.createEntity("Spider");
    for (int i = 0; i < 3; ++i) withSprite(spider->addChild("Eye"));
    withSprite(area.createEntity("Wall"));
    withSprite(area.createEntity("Lamp"))->setActive(false);
    withSprite(area.createEntity("Floor"));
    withSprite(area.createEntity("Post"));
}

TEST_F(EditorUndoPlaces, OnASmallLevelEverythingComesBackToItsPlace) {
    const std::vector<DeleteCase> cases = {
        {"one root", {"Wall"}},
        {"the newest root", {"Post"}},
        {"a parent with its children", {"Crate"}},
        {"a child alone", {"Crate/Eye"}},
        {"two children of one parent, the later one first", {"Crate/Leg", "Crate/Lid"}},
        {"a child and its parent, the child first", {"Drone/Eye", "Drone"}},
        {"a switched-off root and a root", {"Lamp", "Sky"}},
        {"every root, as Ctrl+A selects them", {}},
    };
    deleteAndUndo(cases, [&]() -> Area& {
        editor::clearUndoRedo();
        ed().clearSelection();
        for (const EntityList* list : {&area->activeEntities, &area->inactiveEntities})
            for (Entity* e = list->head(); e; e = e->next())
                if (!e->parent()) e->deleteSelf();
        flush();
        buildSmallLevel(*area);
        flush();
        return *area;
    });
}

TEST_F(EditorUndoPlaces, OnTheMainLevelEverythingComesBackToItsPlace) {
    const std::vector<DeleteCase> cases = {
        {"HealthPickup", {"HealthPickup"}},
        {"a drone with its children", {"Drone_Angled"}},
        // (A child a prefab gives is not deleted: a read makes it again.)
        {"a drone's eye", {"Gatling Drone/Eye"}},
        {"a player's mask", {"Player Two/mask"}},
        {"the far background and a ground", {"Background Far", "Ground Yard"}},
        {"every root, as Ctrl+A selects them", {}},
    };
    const auto fresh = [&]() -> Area& {
        Area& level = freshMainLevel();
        // As it ships, the level saves byte for byte.
        EXPECT_TRUE(standingOf(level).saved == readTextFile(game::kMainLevelPath));
        return level;
    };
    // Each case on a fresh level.
    for (const DeleteCase& c : cases) deleteAndUndo({c}, fresh);
}

// Entities made after a delete by what records no step (a script, the
// game; a paste read in by code) may be given the memory the deleted one had. Undoing the delete brings the deleted entity
// back to its place and leaves the newcomers where they were made: last
// among the roots, their components behind the others in their pools, last
// in the saved file, as if the delete had never been.
TEST_F(EditorUndoPlaces, EntitiesMadeAfterADeleteKeepTheirPlacesWhenTheDeleteIsUndone) {
    struct MadeCase {
        const char* what;
        std::function<Entity*(Area&, const std::string& copied)> make;
    };
    const MadeCase cases[] = {
        {"New Entity", [](Area& level, const std::string&) { return level.createEntity("New Entity"); }},
        {"a paste of what was deleted",
         [](Area& level, const std::string& copied) { return editor::pasteEntitiesFromText(&level, copied.c_str()); }},
    };
    constexpr int kMade = 3;
    // The last roots a save writes, newest last.
    const auto lastSavedRoots = [](Area& level) {
        std::vector<Entity*> roots;
        for (Entity* root : editor::hierarchyRoots(level))
            if (root->isSerializable()) roots.push_back(root);
        return std::vector<Entity*>(roots.end() - std::min<std::ptrdiff_t>(kMade, std::ssize(roots)), roots.end());
    };
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Area& level = freshMainLevel();
        Entity* doomed = entityAt(level, "HealthPickup");
        const std::string copied = editor::copyEntitiesToText({doomed});
        editor::deleteEntity(doomed);
        game.step();  // the deleted entity is freed
        std::vector<Entity*> made;
        for (int i = 0; i < kMade; ++i) {
            made.push_back(c.make(level, copied));
            ASSERT_NE(made.back(), nullptr);
        }
        game.step();
        editor::undo();
        game.step();
        const Standing undone = standingOf(level);
        EXPECT_EQ(lastSavedRoots(level), made) << "the made entities stay last among the roots";

        // Redo deletes the pickup again, and undo brings it back once more.
        editor::redo();
        game.step();
        EXPECT_EQ(entityAt(level, "HealthPickup"), nullptr);
        editor::undo();
        game.step();
        expectSameStanding(undone, standingOf(level));

        // What the level holds when the entities are made and nothing deleted.
        Area& untouched = freshMainLevel();
        for (int i = 0; i < kMade; ++i) ASSERT_NE(c.make(untouched, copied), nullptr);
        game.step();
        expectSameStanding(standingOf(untouched), undone);
    }
}

// A child brought back when its name was taken meanwhile among its siblings
// is numbered among them, as a new child of that name would be ("Eye (1)",
// not "Eye (3)" after the spider's eyes).
TEST_F(EditorUndoPlaces, AChildWhoseNameWasTakenIsNumberedAmongItsSiblings) {
    buildSmallLevel(*area);
    flush();
    Entity* crate = entityAt(*area, "Crate");
    ASSERT_NE(crate, nullptr);
    editor::deleteEntity(entityAt(*area, "Crate/Eye"));
    flush();
    Entity* newcomer = crate->addChild("Eye");
    ASSERT_EQ(newcomer->name(), "Eye");
    editor::undo();
    std::vector<std::string> names;
    for (const Entity* child : crate->children()) names.push_back(child->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Lid", "Eye (1)", "Leg", "Hinge", "Eye"}));
    EXPECT_EQ(entityAt(*area, "Drone/Eye")->name(), "Eye");
}

// A delete redone after its siblings moved takes the place the child has
// then: the undo after it puts the child back there.
TEST_F(EditorUndoPlaces, ARedoneDeleteTakesThePlaceTheChildHasThen) {
    buildSmallLevel(*area);
    flush();
    Entity* crate = entityAt(*area, "Crate");
    ASSERT_NE(crate, nullptr);
    editor::deleteEntity(entityAt(*area, "Crate/Leg"));
    flush();
    editor::undo();
    // Re-parented in the Scene hierarchy (not a step): the lid goes to the
    // end of the children.
    crate->addChild(entityAt(*area, "Crate/Lid"));
    const auto childNames = [&] {
        std::vector<std::string> names;
        for (const Entity* child : crate->children())
            if (!child->isDeleted()) names.push_back(child->name());
        return names;
    };
    ASSERT_EQ(childNames(), (std::vector<std::string>{"Eye", "Leg", "Hinge", "Lid"}));
    editor::redo();
    flush();
    editor::undo();
    EXPECT_EQ(childNames(), (std::vector<std::string>{"Eye", "Leg", "Hinge", "Lid"}));
}

// A prefab placed and taken back by undo comes again at its place on redo,
// behind the entities made after it.
TEST_F(EditorUndoPlaces, ARedonePrefabPlacingComesBackToItsPlace) {
    buildSmallLevel(*area);
    Entity* instance =
        editor::instantiatePrefabWithUndo(*area, "assets/prefabs/Level/HealthPickup.prefab.json", {2.0f, 3.0f});
    ASSERT_NE(instance, nullptr);
    area->createEntity("Made Later")->addComponent<SpriteComponent>();
    flush();
    const Standing placed = standingOf(*area);
    editor::undo();
    flush();
    editor::redo();
    flush();
    expectSameStanding(placed, standingOf(*area));
}

}  // namespace
}  // namespace oska::test

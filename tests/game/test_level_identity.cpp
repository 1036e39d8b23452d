// The level as shown is the level as saved and read. On the main level as it
// ships, in the editor: a save and a read give back every name, parent and
// place; a reference keeps its entity through renames, re-parentings, a
// delete and its undo, and after a save and a read; a path's first name is a
// root's; undo puts a deleted child back under its own parent; a re-parenting
// onto a switched-off parent shows what a read gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/behaviors/ks_door_button.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_states.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class LevelIdentity : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        file = (std::filesystem::temp_directory_path() / ("oska-identity-" + std::to_string(::getpid()) + ".area.json"))
                   .string();
    }
    void TearDown() override {
        std::filesystem::remove(file);
        EditorFixture::TearDown();
    }

    Area& openMainLevel() {
        area = &game.loadFreshArea(game::kMainLevelPath);
        editor::setEditedSpace(ed(), area);
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
        return *area;
    }
    // Saves the edited level and reads the file into a fresh area, which the
    // editor then edits.
    Area& saveAndRead() {
        EXPECT_TRUE(area->save(file));
        area = &game.loadFreshArea(file);
        editor::setEditedSpace(ed(), area);
        game.step();
        return *area;
    }

    // Every entity of the level that is saved, as "path #index (off)",
    // children in their order; roots by name, sorted.
    static std::vector<std::string> tree(const Area& level) {
        std::vector<std::string> roots, lines;
        for (const EntityList* list : {&level.activeEntities, &level.inactiveEntities})
            for (const Entity* e = list->head(); e; e = e->next())
                if (!e->parent() && !e->isDeleted() && e->isSerializable()) roots.push_back(e->name());
        std::sort(roots.begin(), roots.end());
        for (const std::string& name : roots) {
            const Entity* root = nullptr;
            for (const EntityList* list : {&level.activeEntities, &level.inactiveEntities})
                for (const Entity* e = list->head(); e && !root; e = e->next())
                    if (!e->parent() && !e->isDeleted() && e->name() == name) root = e;
            describe(*root, 0, lines);
        }
        return lines;
    }
    static void describe(const Entity& e, std::size_t index, std::vector<std::string>& out) {
        out.push_back(EntityRef::pathOf(&e) + " #" + std::to_string(index) + (e.isActive() ? "" : " (off)"));
        std::size_t i = 0;
        for (const Entity* child : e.children())
            if (!child->isDeleted()) describe(*child, i++, out);
    }

    game::DoorButton& button() {
        Entity* e = area->findEntity("Door Button");
        EXPECT_NE(e, nullptr);
        return *e->get<game::DoorButton>();
    }
    Entity* door() { return button().door().get(*area); }

    std::string file;
};

// A remembered path lookup follows the roots' order: two saved roots of one
// name (as a read holds them before it numbers the later one) answer the
// first, and a root put back at an earlier place (an undo) is the one a
// fresh lookup and a remembered one find.
TEST_F(LevelIdentity, ARememberedPathLookupFollowsTheRootsOrder) {
    Entity* spacer = make("Spacer");
    Entity* first = make("Box");
    Entity* second = make("Crate");
    second->setNameAsWritten("Box");
    ASSERT_EQ(area->entityAtPath("Box"), first);
    const std::uint64_t place = spacer->rootKey();
    area->destroyEntity(spacer);
    ASSERT_TRUE(area->placeRoot(*second, place));
    ASSERT_EQ(EntityRef::findPath(*area, "Box"), second);
    EXPECT_EQ(area->entityAtPath("Box"), second);
}

// Dragged onto a ledge, saved and read back (in this process and in a new
// one alike: a read of the file): no entity is renamed or moved.
TEST_F(LevelIdentity, ASaveAndAReadRenameNothing) {
    Area& level = openMainLevel();
    Entity* pickup = level.findEntity("HealthPickup (1)");
    Entity* ledge = level.findEntity("Ledge 3");
    ASSERT_TRUE(pickup && ledge);
    ASSERT_TRUE(editor::reparentWithUndo(pickup, ledge));
    const std::vector<std::string> shown = tree(level);
    ASSERT_NE(std::find(shown.begin(), shown.end(), "Ledge 3/HealthPickup (1) #0"), shown.end());
    ASSERT_NE(std::find(shown.begin(), shown.end(), "HealthPickup #0"), shown.end());

    Area& read = saveAndRead();
    EXPECT_EQ(tree(read), shown);
    const std::string first = readTextFile(file);
    ASSERT_TRUE(read.save(file));
    EXPECT_TRUE(readTextFile(file) == first) << "a second save writes the same";
}

// The door a button opens: renamed around, moved under a parent that is
// renamed, deleted and brought back; a sprite's mask likewise. While the
// program runs and after a save and a read, the reference holds it.
TEST_F(LevelIdentity, AReferenceHoldsItsEntityThroughRenamesMovesAndUndo) {
    Area& level = openMainLevel();
    Entity* theDoor = door();
    ASSERT_NE(theDoor, nullptr);
    Entity* decal = level.createEntity("Decal");
    decal->addComponent<SpriteComponent>()->entity_mask.set(theDoor);

    Entity* house = level.createEntity("Gate House");
    ASSERT_TRUE(editor::reparentWithUndo(theDoor, house));
    ASSERT_TRUE(editor::renameWithUndo(*theDoor, "Front Door"));
    // The parent renamed last: the path saved is where the door stands now.
    ASSERT_TRUE(editor::renameWithUndo(*house, "Gatehouse"));
    EXPECT_EQ(door(), theDoor);
    EXPECT_EQ(decal->getComponent<SpriteComponent>()->entity_mask.get(level), theDoor);

    // Deleted, the button opens nothing; the undo brings the door back to it.
    editor::deleteEntity(theDoor);
    game.step();
    EXPECT_EQ(door(), nullptr);
    editor::undo();
    game.step();
    Entity* back = level.findEntity("Gatehouse") ? level.findEntity("Gatehouse")->findChild("Front Door") : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(door(), back);
    EXPECT_EQ(decal->getComponent<SpriteComponent>()->entity_mask.get(level), back);

    Area& read = saveAndRead();
    const std::string saved = readTextFile(file);
    EXPECT_NE(saved.find("\"ref_path\" : \"Gatehouse/Front Door\""), std::string::npos)
        << "the button's and the decal's paths are saved from where the door stands";
    EXPECT_EQ(saved.find("Gate House/"), std::string::npos) << "no path is saved with the parent's old name";
    Entity* readDoor = read.findEntity("Gatehouse") ? read.findEntity("Gatehouse")->findChild("Front Door") : nullptr;
    ASSERT_NE(readDoor, nullptr);
    EXPECT_EQ(door(), readDoor);
    Entity* readDecal = read.findEntity("Decal");
    ASSERT_NE(readDecal, nullptr);
    EXPECT_EQ(readDecal->getComponent<SpriteComponent>()->entity_mask.get(read), readDoor);
}

// A child named like the door, made after it: the button still opens the
// root "Door", in the editor and after a save and a read.
TEST_F(LevelIdentity, APathsFirstNameIsARootsName) {
    Area& level = openMainLevel();
    Entity* theDoor = door();
    ASSERT_NE(theDoor, nullptr);
    Entity* sign = level.createEntity("Shop Sign");
    sign->addChild("Door");
    EXPECT_EQ(door(), theDoor);
    saveAndRead();
    ASSERT_NE(door(), nullptr);
    EXPECT_EQ(EntityRef::pathOf(door()), "Door");
}

// Undo puts a deleted child back under its own parent: one switched off,
// and one whose name a newer entity's child also has.
TEST_F(LevelIdentity, UndoPutsADeletedChildBackUnderItsOwnParent) {
    Area& level = openMainLevel();
    Entity* crate = level.createEntity("Crate");
    Entity* lid = crate->addChild("Lid");
    crate->setActive(false);
    Entity* drone = level.createEntity("Drone");
    Entity* eye = drone->addChild("Eye");
    level.createEntity("Turret")->addChild("Drone");

    editor::deleteEntity(lid);
    editor::deleteEntity(eye);
    game.step();
    editor::undo();
    editor::undo();
    game.step();
    ASSERT_EQ(crate->children().size(), 1u) << "the lid came back elsewhere";
    EXPECT_EQ(crate->children()[0]->name(), "Lid");
    EXPECT_FALSE(crate->children()[0]->isActive());
    ASSERT_EQ(drone->children().size(), 1u) << "the eye came back elsewhere";
    EXPECT_EQ(drone->children()[0]->name(), "Eye");
}

// Dropped onto a switched-off entity, an entity is switched off with it, as a
// save and a read give it; undo switches it on again.
TEST_F(LevelIdentity, ReparentingOntoASwitchedOffParentShowsWhatAReadGives) {
    Area& level = openMainLevel();
    Entity* crate = level.createEntity("Crate");
    crate->setActive(false);
    Entity* moon = level.findEntity("Moon");
    ASSERT_NE(moon, nullptr);
    ASSERT_TRUE(moon->isActive());
    ASSERT_TRUE(editor::reparentWithUndo(moon, crate));
    EXPECT_FALSE(moon->isActive());
    const std::vector<std::string> shown = tree(level);
    EXPECT_EQ(tree(saveAndRead()), shown);

    area = &openMainLevel();
    crate = area->createEntity("Crate");
    crate->setActive(false);
    moon = area->findEntity("Moon");
    ASSERT_TRUE(editor::reparentWithUndo(moon, crate));
    editor::undo();
    EXPECT_EQ(moon->parent(), nullptr);
    EXPECT_TRUE(moon->isActive());
}

}  // namespace
}  // namespace oska::test

// What the editor shows of references and of what stands under prefab
// instances is what a save and a read give back: on the main level as it
// ships and on small levels. A reference keeps its entity's identity through
// every undo and redo (an Inspector edit's too); one whose entity is gone
// names nothing in the editor, in a trial run and after a save and a read;
// a path that named nothing names what stands there, as a read would; and a
// path read from a file never names an entity the game made while it ran.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>
#include <typeindex>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/behaviors/ks_door_button.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_scene_window.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/ks_game_states.h"
#include "support/oska_fake_pads.h"
#include "support/oska_pointer.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

// One file a process: the tests may run side by side.
const std::string kSaved = ::testing::TempDir() + "agreement-" + std::to_string(::getpid()) + ".area.json";

class EditorFileAgreement : public ::testing::Test {
protected:
    // The editor open, as a designer has it: playing from it is a trial run.
    void SetUp() override { openEditorOverFreshArea(game); }
    void TearDown() override { closeEditorAfterTest(game); }

    // The area opened in the editor, stopped.
    Area& open(const std::string& path) {
        resetEditorRecord();
        area = &game.loadFreshArea(path);
        editor::setEditedSpace(editor::getEditor(), area);
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
        return *area;
    }
    Area& mainLevel() { return open(game::kMainLevelPath); }

    std::string save() {
        EXPECT_TRUE(area->save(kSaved));
        return readTextFile(kSaved);
    }
    // Saved, then read again as the level edited.
    Area& saveAndRead() {
        save();
        return open(kSaved);
    }
    Entity* at(const std::string& path) { return EntityRef::findPath(*area, path); }
    game::DoorButton& button() {
        Entity* owner = at("Door Button");
        EXPECT_NE(owner, nullptr);
        return *owner->get<game::DoorButton>();
    }
    void trialRun(int steps) {
        editor::actionPlayMode(editor::getEditor(), game.engine());
        game.step();
        EXPECT_TRUE(editor::trialRunOn(game.engine()));
        game.step(steps);
        editor::actionEditorMode(editor::getEditor(), game.engine());
        game.step();
    }

    HeadlessGame game;
    Area* area = nullptr;
};

// An entity put under a prefab instance on the main level, or dropped on
// one with its own child, is where it stood after a save and a read, and a
// second save is the first byte for byte.
TEST_F(EditorFileAgreement, WhatIsPutUnderAnInstanceIsKeptByTheFile) {
    mainLevel();
    Entity* pickup = at("HealthPickup (1)");
    Entity* other = at("HealthPickup (5)");
    Entity* player = at("Player One");
    ASSERT_TRUE(pickup && other && player);
    ASSERT_TRUE(pickup->isPrefabInstance());
    ASSERT_TRUE(editor::reparentWithUndo(other, pickup));
    ASSERT_TRUE(editor::reparentWithUndo(player, other));
    Entity* added = editor::newChildWithUndo(at("HealthStation"));
    ASSERT_NE(added, nullptr);
    const std::string addedPath = EntityRef::pathOf(added);

    const std::string first = save();
    open(kSaved);
    EXPECT_NE(at("HealthPickup (1)/HealthPickup (5)"), nullptr) << first.size();
    EXPECT_NE(at("HealthPickup (1)/HealthPickup (5)/Player One"), nullptr);
    EXPECT_NE(at(addedPath), nullptr) << addedPath;
    EXPECT_EQ(save(), first);
}

// A trial run on the unchanged main level ends without an error line: the
// copy it puts back holds its references' identities, which are no mistake.
TEST_F(EditorFileAgreement, ATrialRunsEndSaysNothingOfTheCopysOwnKeys) {
    mainLevel();
    LogCapture log;
    trialRun(30);
    const std::vector<std::string> lines = mistakeLines(log);
    EXPECT_EQ(linesWith(lines, {"ref_serial"}), 0u) << joinedLines(lines);
    EXPECT_EQ(linesWith(lines, {"there is no field"}), 0u) << joinedLines(lines);
}

// A pad's press in a trial run's last step reaches the editor only after the
// run has stopped (the pads are read a step behind their events): it is the
// players' press still, and selects nothing; its release gives the pointer
// back to the editor.
TEST_F(EditorFileAgreement, APadPressAsTheRunStopsIsThePlayersUntilLetGo) {
    mainLevel();
    FakePads pads;
    Input::setJoystickSource(&pads);
    struct Unplug {
        ~Unplug() { Input::setJoystickSource(nullptr); }
    } unplug;
    editor::getEditor().clearSelection();
    editor::actionPlayMode(editor::getEditor(), game.engine());
    game.step(5);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    for (int pad = 0; pad < 2; ++pad) pads.buttonValues[pad][0] = 1;
    game.step();
    editor::actionEditorMode(editor::getEditor(), game.engine());
    game.step(3);
    ASSERT_FALSE(editor::trialRunOn(game.engine()));
    EXPECT_TRUE(editor::playersOwnPointer(game.engine())) << "the press held from the run reached the editor";
    EXPECT_EQ(editor::getEditor().selectionCount(), 0u);
    for (int pad = 0; pad < 2; ++pad) pads.buttonValues[pad][0] = 0;
    EXPECT_TRUE(waitUntil([&] { return !editor::playersOwnPointer(game.engine()); }, [&] { game.step(); }))
        << "after its release the pointer is the editor's again";
    EXPECT_EQ(editor::getEditor().selectionCount(), 0u);
}

// Whatever a pad's pointer button does around the step a trial run stops
// (pressed in the run, or in its last step, which the editor reads a poll
// behind; let go at once or later; on either pad), no press or release of
// it reaches the editor after the run: nothing is selected, no selection is
// recorded, and the redo list from before the run is still there. Let go,
// the pointer is the editor's again.
TEST_F(EditorFileAgreement, NoPadPressOfTheRunReachesTheEditorAfterIt) {
    struct Case {
        const char* what;
        int pad;
        int pressedAt;   // steps from the stop (0: the first editor step reads it)
        int releasedAt;  // steps from the stop
    };
    const Case cases[] = {
        {"pressed in the run, let go after", 0, -3, 4},
        {"pressed on the last step, let go after", 1, -1, 4},
        {"pressed on the last step, let go as it stops", 0, -1, 0},
        {"pressed on the last step, let go on the next", 1, -1, 1},
        {"read as it stops, let go after", 0, 0, 4},
        {"read as it stops, let go on the next", 1, 0, 1},
        {"read the step after it stops, let go after", 0, 1, 5},
    };
    mainLevel();
    FakePads pads;
    Input::setJoystickSource(&pads);
    struct Unplug {
        ~Unplug() { Input::setJoystickSource(nullptr); }
    } unplug;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One edit undone: the redo list holds it.
        editor::renameWithUndo(*at("Door"), "Door X");
        editor::undo();
        ASSERT_TRUE(editor::canRedo());
        const std::size_t undos = editor::getUndoStack().size();
        // Selected: a click or a box on nothing would empty the selection.
        editor::getEditor().clearSelection();
        editor::getEditor().select(at("Door"));
        editor::actionPlayMode(editor::getEditor(), game.engine());
        game.step(5);
        ASSERT_TRUE(editor::trialRunOn(game.engine()));
        for (int step = -4; step < 12; ++step) {
            if (step == 0) editor::actionEditorMode(editor::getEditor(), game.engine());
            pads.buttonValues[c.pad][0] = step >= c.pressedAt && step < c.releasedAt ? 1 : 0;
            game.step();
            // Down after the run, the pointer's button is the players'.
            if (step >= 0 && Input::isPointerDown())
                EXPECT_TRUE(editor::playersOwnPointer(game.engine())) << "step " << step;
        }
        ASSERT_FALSE(editor::trialRunOn(game.engine()));
        ASSERT_EQ(editor::getEditor().selectionCount(), 1u);
        EXPECT_EQ(editor::getEditor().selection.items.front().entity(), at("Door"));
        EXPECT_TRUE(editor::canRedo()) << "a selection was recorded after the run";
        EXPECT_EQ(editor::getUndoStack().size(), undos);
        EXPECT_EQ(editor::getEditor().selection.mode, editor::IDLE);
        EXPECT_FALSE(editor::playersOwnPointer(game.engine()));
        EXPECT_FALSE(Input::isPointerDown());
        editor::clearUndoRedo();
    }
    // A press after all that is the editor's.
    pads.buttonValues[0][0] = 1;
    game.step(2);
    game.step();
    EXPECT_NE(editor::getEditor().selection.mode, editor::IDLE);
    pads.buttonValues[0][0] = 0;
    game.step(2);
    game.step();
    EXPECT_EQ(editor::getEditor().selection.mode, editor::IDLE);
}

// A root the designer keeps out of the file ("is serializable" switched off
// in the Inspector) is the designer's all the same: a trial run gives it
// back under its identity and name, still selected and still out of the
// file, and the step that switched it off still undoes.
TEST_F(EditorFileAgreement, ARootKeptOutOfTheFileComesBackAfterATrialRun) {
    mainLevel();
    Entity* made = editor::newEntityAtViewCentre(*area);
    ASSERT_NE(made, nullptr);
    editor::renameWithUndo(*made, "Door");
    const EntityHandle key(made);
    const std::string name = made->name();
    editor::switchSerializable(*made, false);
    ASSERT_FALSE(made->isSerializable());
    // Off, it takes back a saved root's name as the undo of a tick gives it.
    made->setNameAsWritten("Door");
    const std::string text = save();
    editor::getEditor().clearSelection();
    editor::getEditor().select(made);
    trialRun(20);
    Entity* back = key.get();
    ASSERT_NE(back, nullptr) << "the trial run lost the root kept out of the file";
    EXPECT_FALSE(back->isDeleted());
    EXPECT_FALSE(back->isSerializable());
    EXPECT_EQ(back->name(), "Door");
    EXPECT_EQ(back->parent(), nullptr);
    ASSERT_EQ(editor::getEditor().selectionCount(), 1u);
    EXPECT_EQ(editor::getEditor().selection.items.front().entity(), back);
    EXPECT_EQ(save(), text) << "the root kept out of the file was saved";
    // The step that made it still takes it away.
    ASSERT_TRUE(editor::canUndo());
    while (editor::canUndo()) editor::undo();
    game.step();
    EXPECT_EQ(key.get(), nullptr);
}

// A key held as a trial run stops is the players' until it is let go: Shift
// held from the run does not make the editor's click a toggle.
TEST_F(EditorFileAgreement, AKeyHeldFromTheRunIsNoModifierOfTheEditors) {
    mainLevel();
    Entity* door = at("Door");
    ASSERT_NE(door, nullptr);
    editor::getEditor().clearSelection();
    editor::actionPlayMode(editor::getEditor(), game.engine());
    game.step(5);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    door = nullptr;  // the run stands for it with another entity
    game.pressKey(GLFW_KEY_LEFT_SHIFT);
    game.step();
    editor::actionEditorMode(editor::getEditor(), game.engine());
    game.step(3);
    ASSERT_FALSE(editor::trialRunOn(game.engine()));
    ASSERT_TRUE(Input::isKeyDown(GLFW_KEY_LEFT_SHIFT));
    door = at("Door");
    ASSERT_NE(door, nullptr);
    area->camera.setWindowSize(1600, 900);
    const glm::vec3 p = door->transform().worldPosition();
    const MouseEvent m = pointerAt(area->camera, glm::vec2(p.x, p.y));
    for (int click = 0; click < 2; ++click) {
        editor::selectionMouseDown(m, false);
        editor::selectionMouseUp(m, false);
        EXPECT_EQ(editor::getEditor().selectionCount(), 1u) << "click " << click << " toggled";
    }
    game.releaseKey(GLFW_KEY_LEFT_SHIFT);
    game.step();
    game.pressKey(GLFW_KEY_LEFT_SHIFT);
    game.step();
    editor::selectionMouseDown(m, false);
    editor::selectionMouseUp(m, false);
    EXPECT_EQ(editor::getEditor().selectionCount(), 0u) << "Shift pressed in the editor toggles";
    game.releaseKey(GLFW_KEY_LEFT_SHIFT);
    game.step();
}

// Undo and redo of an Inspector edit of a behaviour and of a component put
// back references by identity: renamed since, the entity is still the one
// named; deleted and brought back, it is named again.
TEST_F(EditorFileAgreement, InspectorEditsKeepReferencesByIdentityThroughUndo) {
    mainLevel();
    Entity* door = at("Door");
    Entity* gate = area->createEntity("Gate");
    game::DoorButton& doorButton = button();
    ASSERT_EQ(doorButton.door().get(*area), door);

    // The door field: "Gate" dropped on it.
    const std::type_index type(typeid(game::DoorButton));
    JsonValue before, after;
    {
        const KeptReferences kept;
        before.setObject();
        doorButton.save(&before);
        doorButton.door().set(gate);
        after.setObject();
        doorButton.save(&after);
    }
    editor::pushAction<editor::BehaviorEditAction>(at("Door Button"), type, before, after);
    editor::renameWithUndo(*gate, "Portal");
    editor::undo();
    editor::undo();
    EXPECT_EQ(doorButton.door().get(*area), door);
    editor::redo();
    editor::redo();
    EXPECT_EQ(doorButton.door().get(*area), gate);
    EXPECT_EQ(doorButton.door().path(), "Portal");

    // A sprite's mask, through the component's own states.
    Entity* lamp = area->createEntity("Lamp");
    SpriteComponent* sprite = lamp->addComponent<SpriteComponent>();
    sprite->entity_mask.set(door);
    const EntityHandle doorKey(door);
    JsonValue masked, flipped;
    editor::detail::snapshotMembers(*sprite, masked);
    editor::deleteEntity(door);
    game.step();
    Entity* namesake = area->createEntity("Door");
    sprite = lamp->getComponent<SpriteComponent>();
    sprite->setFlipX(!sprite->hasFlag(SpriteComponent::FLIP_X));
    editor::detail::snapshotMembers(*sprite, flipped);
    editor::pushAction<editor::ComponentEditAction>(lamp, &editor::detail::applyMembers<SpriteComponent>, masked,
                                                    flipped);
    editor::undo();
    EXPECT_EQ(lamp->getComponent<SpriteComponent>()->entity_mask.get(*area), nullptr)
        << "the mask's entity is gone: never its namesake";
    editor::undo();  // the delete
    Entity* back = doorKey.get();
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, namesake);
    EXPECT_EQ(back->name(), "Door (1)") << "the name was taken meanwhile";
    EXPECT_EQ(lamp->getComponent<SpriteComponent>()->entity_mask.get(*area), back);
}

// The door a button opens, deleted, with a new "Door" made: the button
// opens nothing in the editor, in a trial run, and after a save and a read.
TEST_F(EditorFileAgreement, AReferenceToADeletedEntityNamesNothingEverywhere) {
    mainLevel();
    editor::deleteEntity(at("Door"));
    game.step();
    Entity* made = area->createEntity("Door");
    ASSERT_EQ(made->name(), "Door");
    EXPECT_EQ(button().door().get(*area), nullptr);
    EXPECT_EQ(button().door().path(), "");

    editor::actionPlayMode(editor::getEditor(), game.engine());
    game.step(5);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    EXPECT_EQ(button().door().get(*area), nullptr) << "in a trial run";
    editor::actionEditorMode(editor::getEditor(), game.engine());
    game.step();

    saveAndRead();
    EXPECT_EQ(button().door().get(*area), nullptr) << "after a save and a read";
}

// A path that named nothing when read names what stands at that path, as a
// save and a read would, and undoing what made it stand there undoes that.
TEST_F(EditorFileAgreement, APathThatNamedNothingNamesWhatAReadWouldFind) {
    mainLevel();
    // Saved with the button's path naming an entity the file lacks.
    button().door().setPath("Gate");
    save();
    {
        LogCapture log;
        open(kSaved);
        EXPECT_EQ(linesWith(mistakeLines(log), {"\"Gate\"", "names no entity"}), 1u);
    }
    const std::string opening = save();
    EXPECT_EQ(button().door().get(*area), nullptr);

    Entity* gate = editor::newEntityAtViewCentre(*area);
    ASSERT_NE(gate, nullptr);
    editor::renameWithUndo(*gate, "Gate");
    EXPECT_EQ(button().door().get(*area), gate) << "as a read of a save would find it";
    editor::undo();
    EXPECT_EQ(button().door().get(*area), nullptr) << "renamed back: nothing stands at \"Gate\"";
    editor::deleteEntity(gate);
    game.step();
    EXPECT_EQ(save(), opening) << "the path is kept as it was read";
}

// An entity of the level renamed like one the game makes while it runs
// (the player's shield) is what the button opens after a save and a read,
// in play as in the editor.
TEST_F(EditorFileAgreement, APathNeverNamesAnEntityTheGameMade) {
    mainLevel();
    Entity* door = at("Door");
    editor::renameWithUndo(*door, "Player Shield");
    ASSERT_EQ(door->name(), "Player Shield");
    saveAndRead();
    Entity* named = button().door().get(*area);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(named->isSerializable()) << "the level's entity, not the game's shield";
    EXPECT_EQ(named->parent(), nullptr);
    editor::actionPlayMode(editor::getEditor(), game.engine());
    game.step(3);
    named = button().door().get(*area);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(named->isSerializable()) << "in play too";
}

// A reference that names nothing is looked up again only once an entity of
// one of its path's names appears or goes: a thousand other entities made
// and freed cost it no look.
TEST_F(EditorFileAgreement, ALostReferenceLooksAgainOnlyForItsOwnNames) {
    mainLevel();
    EntityRef lost("Nowhere/Else");
    EXPECT_EQ(lost.get(*area), nullptr);
    const std::uint64_t looked = EntityRef::entitiesLookedAt();
    for (int i = 0; i < 1000; ++i) {
        area->createEntity("Bullet")->setSerializable(false);
        EXPECT_EQ(lost.get(*area), nullptr);
    }
    EXPECT_EQ(EntityRef::entitiesLookedAt(), looked);
    Entity* nowhere = area->createEntity("Nowhere");
    Entity* below = nowhere->addChild("Else");
    EXPECT_EQ(lost.get(*area), below);
}

}  // namespace
}  // namespace oska::test

// What a prefab gives an instance is the prefab's in the editor as in the
// file: a child it gives is not deleted (the file could not keep it gone),
// "break prefab" is one undo step after which everything is kept, and what
// the Inspector says of the given parts of an instance's children holds
// after a trial run and an undone delete.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_unsaved.h"
#include "game/ks_game_states.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

const std::string kSaved = ::testing::TempDir() + "given-" + std::to_string(::getpid()) + ".area.json";
constexpr const char* kStation = "assets/prefabs/Level/HealthStation.prefab.json";
constexpr const char* kDrone = "assets/prefabs/Enemies/Drone_Angled.prefab.json";

// The text one frame of the entity's Inspector draws, every section open.
std::string inspectorText(Entity& entity) {
    EditorGui gui;
    return gui.capture({[&] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 700.0f));
        ImGui::Begin("Inspector");
        editor::inspect("entity", &entity);
        ImGui::End();
    }});
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class GivenParts : public ::testing::Test {
protected:
    void SetUp() override { openEditorOverFreshArea(game); }
    void TearDown() override { closeEditorAfterTest(game); }

    Area& open(const std::string& path) {
        resetEditorRecord();
        area = &game.loadFreshArea(path);
        editor::setEditedSpace(editor::getEditor(), area);
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
        return *area;
    }
    // An empty level, opened.
    Area& emptyLevel() {
        writeTextFile(kSaved, R"({"entities": []})");
        return open(kSaved);
    }
    std::string save() {
        EXPECT_TRUE(area->save(kSaved));
        return readTextFile(kSaved);
    }
    Entity* at(const std::string& path) { return EntityRef::findPath(*area, path); }
    Entity* place(const char* prefab, float x) {
        return editor::instantiatePrefabWithUndo(*area, prefab, glm::vec2(x, 0.0f));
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

// The Delete key, "Remove Entity" and a script in the editor leave a child
// the prefab gives where it is and say why with the words a move out gets;
// the other given children keep their saved names, transforms and switches
// through a save and a read, and a second save is the first byte for byte.
TEST_F(GivenParts, AChildThePrefabGivesIsNotDeletedAndTheFileKeepsTheOthers) {
    emptyLevel();
    Entity* station = place(kStation, 3.0f);
    ASSERT_NE(station, nullptr);
    Entity* glow = at(station->name() + "/Glow");
    Entity* prompt = at(station->name() + "/Prompt");
    ASSERT_TRUE(glow && prompt);
    ASSERT_TRUE(editor::renameWithUndo(*glow, "Glow moved"));
    glow->transform().setPosition(glm::vec3(7.0f, 0.0f, 0.0f));
    glow->setActive(false);

    const auto refused = [&](const char* how) {
        SCOPED_TRACE(how);
        EXPECT_FALSE(prompt->isDeleted());
        EXPECT_EQ(prompt->parent(), station);
        EXPECT_TRUE(has(editor::statusText(), "\"Prompt\" was not deleted: it is part of the prefab instance \"" +
                                                  station->name() + "\""))
            << editor::statusText();
        EXPECT_TRUE(has(editor::statusText(), "\"break prefab\"")) << editor::statusText();
        editor::showStatus("");
    };
    editor::deleteEntity(prompt);
    refused("Remove Entity");
    editor::deleteEntities({prompt});
    refused("the Delete key");
    // With an entity of its own beside it, that one goes and the child stays.
    Entity* own = editor::newChildWithUndo(station);
    ASSERT_NE(own, nullptr);
    editor::deleteEntities({prompt, own});
    refused("the Delete key with another entity");
    EXPECT_TRUE(own->isDeleted());
    // A script run while the level is edited.
    ScriptEnvironment& scripts = *game.engine().scriptEnvironment();
    lua::pushEntity(scripts.state(), station);
    lua_setglobal(scripts.state(), "station");
    lua::pushEntity(scripts.state(), prompt);
    lua_setglobal(scripts.state(), "prompt");
    for (const char* code : {"station:removeChild(prompt)", "station:removeChildByName('Prompt')",
                             "station:removeAllChildren()", "prompt:deleteSelf()", "prompt:orphan()"}) {
        SCOPED_TRACE(code);
        LogCapture log;
        ASSERT_TRUE(scripts.runString(code, "=test"));
        EXPECT_FALSE(prompt->isDeleted());
        EXPECT_EQ(prompt->parent(), station);
        EXPECT_TRUE(log.contains("\" was not ")) << joinedLines(mistakeLines(log));
        EXPECT_TRUE(log.contains("it is part of the prefab instance \"" + station->name() + "\""));
    }
    EXPECT_FALSE(glow->isDeleted()) << "removeAllChildren keeps every child the prefab gives";
    game.step();

    const std::string first = save();
    open(kSaved);
    station = at("HealthStation");
    ASSERT_NE(station, nullptr);
    glow = at("HealthStation/Glow moved");
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(glow->transform().localPosition().x, 7.0f);
    EXPECT_FALSE(glow->isActive());
    EXPECT_NE(at("HealthStation/Prompt"), nullptr);
    EXPECT_EQ(save(), first);
}

// "break prefab" (from the instance or from a child its prefab gives) is one
// undo step: undo makes it the prefab's instance again, with its children
// linked to what the prefab gives, and redo breaks it again. After it every
// value is the entity's own and kept by a save and a read, byte for byte.
TEST_F(GivenParts, BreakPrefabIsOneStepAndKeepsEverythingAfterIt) {
    emptyLevel();
    Entity* drone = place(kDrone, 2.0f);
    ASSERT_NE(drone, nullptr);
    Prefab* prefab = game.engine().assets().findPrefab(kDrone);
    Entity* eye = at(drone->name() + "/Eye");
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(editor::givenValuesRefused(*drone));
    const std::size_t steps = editor::getUndoStack().size();

    ASSERT_TRUE(editor::breakPrefabWithUndo(*eye));
    EXPECT_EQ(editor::getUndoStack().size(), steps + 1);
    EXPECT_FALSE(drone->isPrefabInstance());
    EXPECT_FALSE(eye->isPrefabInstance());
    EXPECT_FALSE(editor::givenValuesRefused(*eye));
    EXPECT_TRUE(editor::hasUnsavedEdits(*area));

    editor::undo();
    EXPECT_TRUE(drone->isPrefabInstance());
    EXPECT_EQ(drone->prefabInstanceOf(), prefab);
    EXPECT_TRUE(eye->isGivenByPrefab());
    ASSERT_FALSE(prefab->children.empty());
    EXPECT_EQ(eye->prefabInstanceOf(), &prefab->children[0]);
    EXPECT_TRUE(editor::givenValuesRefused(*eye));
    EXPECT_FALSE(has(inspectorText(*eye), editor::kComponentNotKeptNote));

    editor::redo();
    EXPECT_FALSE(drone->isPrefabInstance());
    // Now the entity's own: an edit of what the prefab gave is kept.
    drone->getComponent<CombatComponent>()->max_health = 99.0f;
    eye->removeComponent<LightComponent>();
    const std::string first = save();
    open(kSaved);
    drone = at("Drone_Angled");
    ASSERT_NE(drone, nullptr);
    EXPECT_FALSE(drone->isPrefabInstance());
    EXPECT_FLOAT_EQ(drone->getComponent<CombatComponent>()->max_health, 99.0f);
    ASSERT_NE(at("Drone_Angled/Eye"), nullptr);
    EXPECT_FALSE(at("Drone_Angled/Eye")->hasComponent<LightComponent>());
    EXPECT_EQ(save(), first);
}

// The components and behaviours a prefab gives the children of its
// instances are said to be kept (they are: a read makes them again) after a
// trial run and after a delete of the instance is undone, as before.
TEST_F(GivenParts, WhatTheInspectorSaysOfGivenChildrenHoldsAfterARunAndAnUndo) {
    open(game::kMainLevelPath);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Entity* glow = at("HealthStation/Glow");
        ASSERT_NE(glow, nullptr);
        ASSERT_TRUE(glow->isGivenByPrefab());
        EXPECT_NE(glow->prefabInstanceOf(), nullptr);
        const std::string text = inspectorText(*glow);
        EXPECT_FALSE(has(text, "Not kept on reload")) << text;
        EXPECT_TRUE(has(text, "Given by the prefab [HealthStation]")) << text;
    };
    check("as opened");
    trialRun(5);
    check("after a trial run");
    Entity* station = at("HealthStation");
    ASSERT_NE(station, nullptr);
    editor::deleteEntity(station);
    game.step();
    editor::undo();
    check("after an undone delete");
}

}  // namespace
}  // namespace oska::test

// What a prefab gives an instance is the prefab's in the editor as in the
// file: a child it gives is not deleted (the file could not keep it gone),
// "break prefab" is one undo step after which everything is kept, and what
// the Inspector says of the given parts of an instance's children holds
// after a trial run and an undone delete.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/editor/oska_editor.h"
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

// The first line where the texts differ, both ways.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) break;
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    const auto lineAt = [start](const std::string& text) { return text.substr(start, text.find('\n', start) - start); };
    return "line " + std::to_string(line) + ": \"" + lineAt(a) + "\" became \"" + lineAt(b) + "\"";
}

// The Inspector over an entity in a GUI context of its own, every section
// open, in a window tall enough that nothing is clipped; its items are
// reached as the keyboard reaches them, one by one in their order.
class KeyboardInspector {
public:
    KeyboardInspector() { ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter; }
    // How many items the keyboard reaches.
    int items(Entity& e) {
        frame(e, [] {
            GImGui->NavId = 0;
            ImGui::SetKeyboardFocusHere(kCountAll);
        });
        return kCountAll + 1 - GImGui->NavTabbingCounter;
    }
    // Item `index` reached: a field takes "7" and Enter, anything else is
    // pressed and the first row of a popup it opens is clicked.
    void act(Entity& e, int index) {
        frame(e, [index] {
            GImGui->NavId = 0;
            ImGui::SetKeyboardFocusHere(index);
        });
        ImGuiID id = 0;
        for (int i = 0; i < 4; ++i) {
            frame(e);
            id = GImGui->NavId;
            if (id && ImGui::GetActiveID() == id) break;
        }
        if (!id) return;
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(id); state && ImGui::GetActiveID() == id) {
            state->SelectAll();
            ImGui::GetIO().AddInputCharacter('7');
            frame(e);
            ImGui::GetIO().KeysDown[kEnter] = true;
            frame(e);
            ImGui::GetIO().KeysDown[kEnter] = false;
            frame(e);
        } else {
            GImGui->NavNextActivateId = id;
            GImGui->NavNextActivateFlags = ImGuiActivateFlags_None;
            for (int i = 0; i < 3; ++i) frame(e);
            if (GImGui->OpenPopupStack.Size > 0) {
                const ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
                if (popup) click(e, ImVec2(popup->DC.CursorStartPos.x + 10.0f, popup->DC.CursorStartPos.y + 4.0f));
            }
        }
        click(e, ImVec2(1200.0f, 10.0f));
    }

private:
    static constexpr int kCountAll = 1000000;
    static constexpr int kEnter = 1;
    static constexpr int kOpenDepth = 16;
    static constexpr float kHeight = 30000.0f;

    void frame(Entity& e, const std::function<void()>& before = {}) {
        m_gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(700.0f, kHeight));
            ImGui::Begin("Inspector", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
            // While logged, every tree node is open.
            ImGui::LogToBuffer(kOpenDepth);
            ImGuiStorage* storage = ImGui::GetStateStorage();
            ImGui::PushID(&e);
            storage->SetInt(ImGui::GetID("Prefab"), 1);
            for (const char* title : editor::componentSectionTitles()) {
                ImGui::PushID(title);
                storage->SetInt(ImGui::GetID(title), 1);
                ImGui::PopID();
            }
            for (const auto& bucket : e.behaviors()) {
                if (!bucket.value) continue;
                ImGui::PushID(bucket.value);
                const char* title = bucket.value->getName();
                storage->SetInt(ImGui::GetID(title ? title : ""), 1);
                ImGui::PopID();
            }
            ImGui::PopID();
            if (before) before();
            editor::inspect("entity", &e);
            ImGui::LogFinish();
            ImGui::End();
        });
    }
    void click(Entity& e, ImVec2 at) {
        m_gui.mouse = at;
        frame(e);
        m_gui.down = true;
        frame(e);
        m_gui.down = false;
        frame(e);
        m_gui.mouse = ImVec2(-FLT_MAX, -FLT_MAX);
        frame(e);
    }

    EditorGui m_gui{ImVec2(1280.0f, kHeight)};
};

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

// Every item of the Inspector over an instance and over a child its prefab
// gives, reached by the keyboard (every field typed, every box, list and
// combo pressed and a row chosen, Add Component, Add Behavior and Add Lua
// Script included), leaves what the prefab gives as it was: the level saves
// the same, no step is recorded, and the status line names the ways on.
// What the file keeps of them (the items above the prefab's section) is
// left out.
TEST_F(GivenParts, NoInspectorItemChangesWhatThePrefabGives) {
    emptyLevel();
    // What the file keeps: the name, "is active" and the transform's items.
    constexpr int kSerializableItem = 2;
    constexpr int kKeptItems = 17;
    for (const char* prefab : {"assets/prefabs/Level/Checkpoint.prefab.json", "assets/prefabs/Level/Turret.prefab.json",
                               kDrone}) {
        SCOPED_TRACE(prefab);
        Entity* instance = place(prefab, 1.0f);
        ASSERT_NE(instance, nullptr);
        std::vector<Entity*> parts{instance};
        for (Entity* child : instance->children())
            if (child->isGivenByPrefab()) parts.push_back(child);
        for (Entity* part : parts) {
            SCOPED_TRACE(part->name());
            KeyboardInspector inspector;
            const int items = inspector.items(*part);
            std::string before = save();
            int refusals = 0;
            for (int index = kSerializableItem; index < items; index = index == kSerializableItem ? kKeptItems : index + 1) {
                // Whether an instance is saved is its own.
                if (index == kSerializableItem && part == instance) continue;
                const std::size_t steps = editor::getUndoStack().size();
                editor::showStatus("");
                inspector.act(*part, index);
                editor::getEditor().windows[editor::WINDOW_PREFAB_MASTERS].open = false;
                // "break prefab" is the way on: undone here.
                if (!instance->isPrefabInstance()) {
                    editor::undo();
                    ASSERT_TRUE(instance->isPrefabInstance());
                    continue;
                }
                const std::string after = save();
                EXPECT_EQ(editor::getUndoStack().size(), steps) << "item " << index << " recorded a step";
                if (has(editor::statusText(), "\"break prefab\" makes \"" + instance->name() + "\"")) ++refusals;
                // Nor what its section shows beside the values.
                if (const LightComponent* light = part->getComponent<LightComponent>())
                    EXPECT_FALSE(light->draw_extents) << "item " << index << " drew the light's extents";
                if (after != before) {
                    ADD_FAILURE() << "item " << index << " of " << items << " changed the level: "
                                  << firstDifference(before, after);
                    before = after;
                }
            }
            EXPECT_GT(refusals, 0) << "no refusal said why and the ways on";
        }
    }
}

// A child the game switches on and off as it runs (a station's "Prompt"):
// its switch is not taken in the editor, and says why, so that what the
// Inspector shows of it is what a save and a read give.
TEST_F(GivenParts, TheSwitchOfAChildTheGameDrivesAgreesWithTheRead) {
    emptyLevel();
    Entity* station = place(kStation, 3.0f);
    ASSERT_NE(station, nullptr);
    Entity* prompt = at(station->name() + "/Prompt");
    ASSERT_NE(prompt, nullptr);
    const bool was = prompt->isActive();
    editor::setActiveWithUndo(*prompt, !was);
    EXPECT_TRUE(has(editor::statusText(), "\"Prompt\" was not switched")) << editor::statusText();
    game.step();
    const bool shown = prompt->isActive();
    const std::string first = save();
    open(kSaved);
    prompt = at("HealthStation/Prompt");
    ASSERT_NE(prompt, nullptr);
    game.step();
    EXPECT_EQ(prompt->isActive(), shown) << "switched " << (was ? "off" : "on");
    EXPECT_EQ(save(), first);
}

}  // namespace
}  // namespace oska::test

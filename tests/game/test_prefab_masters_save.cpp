// "Save Changes?" in Prefab Masters on a prefab whose instances stand in
// different places: what each instance holds for itself stays with it, the
// prefab file gets the prefab's own values plus the designer's edit, and the
// edit reaches every instance.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <imgui.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/physics/oska_combat_component.h"
#include "game/editor/oska_editor_entity_inspector.h"
#include "game/editor/oska_editor_play.h"
#include "game/editor/oska_editor_prefab_masters.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_unsaved.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDrone = "assets/prefabs/Enemies/Drone_Angled.prefab.json";
constexpr const char* kBehavior = "Angled Drone";
constexpr const char* kLevel = "assets/areas/Drones.area.json";

struct Placed {
    const char* name;
    glm::vec3 position;
};
// Where the main level has its angled drones.
const Placed kPlaces[] = {{"Drone_Angled", {60.0f, -1.0f, -1.0f}},
                          {"Drone_Angled (1)", {120.0f, -1.5f, -1.0f}},
                          {"Drone_Angled (2)", {616.0f, 0.5f, -1.0f}},
                          {"Drone_Angled (3)", {624.0f, 0.0f, -1.0f}}};

std::string readText(const std::string& path) {
    File file(path.c_str(), File::Read);
    return file.readAll();
}

void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(writeFileAtomically(path.c_str(), text)) << path;
}

// The drones as a level file stores them: instances at their places.
std::string levelText() {
    std::string text = R"({"entities": [)";
    bool first = true;
    for (const Placed& p : kPlaces) {
        if (!first) text += ",";
        first = false;
        text += R"({"name": ")" + std::string(p.name) + R"(", "prefab_link": {"prefab_path": ")" + kDrone +
                R"("}, "is active": true, "is serializable": true, "is instance": true,
                  "transform": {"position": {"x": )" +
                std::to_string(p.position.x) + R"(, "y": )" + std::to_string(p.position.y) + R"(, "z": )" +
                std::to_string(p.position.z) + "}}}";
    }
    return text + "]}";
}

// The behaviour's data as the entity saves it.
JsonValue behaviorData(const Entity& drone) {
    JsonValue written;
    Entity::write(drone, written);
    const JsonValue* behaviors = written.find("behaviors");
    const JsonValue* data = behaviors ? behaviors->find(kBehavior) : nullptr;
    return data ? *data : JsonValue();
}

glm::vec2 spawnOf(const Entity& drone) {
    const JsonValue data = behaviorData(drone);
    const JsonValue* points = data.find("way points");
    const JsonValue* spawn = points ? points->find("spawn_pos") : nullptr;
    const JsonValue* x = spawn ? spawn->find("x") : nullptr;
    const JsonValue* y = spawn ? spawn->find("y") : nullptr;
    if (!x || !y) return glm::vec2(-9999.0f);
    return glm::vec2(static_cast<float>(x->getNumber()), static_cast<float>(y->getNumber()));
}

double alertRangeOf(const Entity& drone) {
    const JsonValue data = behaviorData(drone);
    const JsonValue* range = data.find("m_AlertRange");
    return range && range->isNumber() ? range->getNumber() : -1.0;
}

class PrefabMastersSave : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        dir = std::make_unique<TempWorkingDirectory>();
        // The game's assets as the prefab names them, and a copy of its
        // prefabs and a level of its own, so that nothing is written into
        // the tree.
        const fs::path shipped = fs::path(dir->previous()) / "assets";
        fs::create_directory("assets");
        for (const auto& entry : fs::directory_iterator(shipped)) {
            const std::string name = entry.path().filename().string();
            if (name == "prefabs" || name == "areas") continue;
            fs::create_directory_symlink(entry.path(), fs::path("assets") / name);
        }
        fs::copy(shipped / "prefabs", "assets/prefabs", fs::copy_options::recursive);
        fs::create_directory("assets/areas");
        shippedPrefab = readText(kDrone);
        writeText(kLevel, levelText());
        area = &game.loadArea(kLevel);
        editor::setEditedSpace(ed(), area);
        game.engine().setPendingMode(MODE_EDITOR);
        game.step();
    }
    void TearDown() override {
        EditorFixture::TearDown();
        game.engine().assets().clearPrefabs();
        dir.reset();
    }

    std::vector<Entity*> drones() const {
        std::vector<Entity*> out;
        for (const Placed& p : kPlaces) {
            Entity* found = nullptr;
            for (Entity* e = area->activeEntities.head(); e; e = e->next())
                if (!e->isDeleted() && e->name() == p.name) found = e;
            out.push_back(found);
        }
        return out;
    }

    std::unique_ptr<TempWorkingDirectory> dir;
    std::string shippedPrefab;
};

TEST_F(PrefabMastersSave, EachInstanceKeepsItsOwnPlaceAndTheEditOfTheSelectedOneReachesThemAll) {
    std::vector<Entity*> all = drones();
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_NE(all[i], nullptr) << kPlaces[i].name;
        ASSERT_EQ(spawnOf(*all[i]), glm::vec2(kPlaces[i].position)) << "each drone spawns where it stands";
    }
    ASSERT_EQ(shippedPrefab.find("spawn_pos"), std::string::npos);
    // One drone has a value of its own that no edit touches.
    all[1]->getComponent<CombatComponent>()->max_health = 55.0f;
    // The designer edits "Drone_Angled (2)", selected: a Light added and a
    // behaviour field changed.
    Entity* edited = all[2];
    ed().select(edited);
    LightComponent* light = edited->addComponent<LightComponent>();
    ASSERT_NE(light, nullptr);
    light->color = Color(0.2f, 0.9f, 0.3f, 1.0f);
    light->cone_angle = 1.25f;
    JsonValue data = behaviorData(*edited);
    data["m_AlertRange"] = 11.0;
    for (const auto& bucket : edited->behaviors()) bucket.value->load(&data, false);
    ASSERT_EQ(alertRangeOf(*edited), 11.0);
    EXPECT_EQ(editor::prefabMasterInstance(*game.engine().assets().findPrefab(kDrone), area), edited)
        << "the selected instance is the one edited";

    editor::requestSavePrefabChanges(ed(), game.engine(), kDrone);
    EXPECT_NE(editor::prefabSaveMessage(kDrone).find("Saved"), std::string::npos)
        << editor::prefabSaveMessage(kDrone);

    // Every drone: where it stood, spawning there, with the edit.
    const auto checkDrones = [&](const char* when) {
        all = drones();
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::string(kPlaces[i].name) + " " + when);
            ASSERT_NE(all[i], nullptr);
            EXPECT_EQ(all[i]->transform().localPosition(), kPlaces[i].position);
            EXPECT_EQ(spawnOf(*all[i]), glm::vec2(kPlaces[i].position));
            const LightComponent* got = all[i]->getComponent<LightComponent>();
            ASSERT_NE(got, nullptr) << "the added Light";
            EXPECT_EQ(got->color, Color(0.2f, 0.9f, 0.3f, 1.0f));
            EXPECT_FLOAT_EQ(got->cone_angle, 1.25f);
            EXPECT_EQ(alertRangeOf(*all[i]), 11.0);
        }
    };
    checkDrones("after the prefab save");
    EXPECT_EQ(all[1]->getComponent<CombatComponent>()->max_health, 55.0f) << "its own value stays";
    EXPECT_EQ(all[0]->getComponent<CombatComponent>()->max_health, 40.0f);
    EXPECT_TRUE(editor::hasUnsavedEdits(*area)) << "the level's instances changed";

    // The prefab file: the prefab's own values and the edit; no instance's place.
    const std::string written = readText(kDrone);
    EXPECT_EQ(written.find("spawn_pos"), std::string::npos) << written;
    JsonValue file;
    ASSERT_TRUE(JsonValue::parse(file, written));
    EXPECT_EQ(file["name"].getString(), "Drone_Angled");
    EXPECT_EQ(file["transform"]["position"]["x"].getNumber(), 0.0);
    ASSERT_NE(file["components"].find("Light"), nullptr);
    EXPECT_NEAR(file["components"]["Light"]["cone_angle"].getNumber(), 1.25, 1e-6);
    EXPECT_EQ(file["components"]["Combat"]["max_health"].getNumber(), 40.0);
    EXPECT_EQ(file["behavior_data"][kBehavior]["m_AlertRange"].getNumber(), 11.0);
    EXPECT_EQ(file["behavior_data"][kBehavior]["m_AttackRange"].getNumber(), 9.0);

    // The level saved and opened again, the prefab read from its file anew.
    std::string reason;
    ASSERT_TRUE(area->save(kLevel, &reason)) << reason;
    JsonValue level;
    ASSERT_TRUE(JsonValue::parse(level, readText(kLevel)));
    for (JsonValue saved : level["entities"].getArray()) {
        SCOPED_TRACE(saved["name"].getString());
        JsonValue& spawn = saved["behaviors"][kBehavior]["way points"]["spawn_pos"];
        JsonValue& position = saved["transform"]["position"];
        EXPECT_EQ(spawn["x"].getNumber(), position["x"].getNumber());
        EXPECT_EQ(spawn["y"].getNumber(), position["y"].getNumber());
    }
    editor::setEditedSpace(ed(), nullptr);
    game.engine().assets().clearPrefabs();
    area = &game.loadFreshArea(kLevel);
    game.step();
    checkDrones("after the level was opened again");
}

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

Entity* childNamed(const Entity& entity, const std::string& name) {
    for (Entity* child : entity.children())
        if (!child->isDeleted() && child->name() == name) return child;
    return nullptr;
}

// After "Save Changes?" every instance's children stand for what the prefab
// now gives, a child the edit added among them: they are its child
// templates' instances, the Inspector says their given parts are kept (a
// read makes them again), and a save, a read and a save give the same bytes
// with each child once.
TEST_F(PrefabMastersSave, EveryInstancesChildrenStayLinkedToWhatThePrefabGives) {
    std::vector<Entity*> all = drones();
    Entity* edited = all[2];
    ASSERT_NE(edited, nullptr);
    ed().select(edited);
    Entity* eye = childNamed(*edited, "Eye");
    ASSERT_NE(eye, nullptr);
    eye->getComponent<LightComponent>()->color = Color(0.1f, 0.2f, 0.9f, 1.0f);
    Entity* added = editor::newChildWithUndo(edited);
    ASSERT_NE(added, nullptr);
    added->setName("Antenna");
    ASSERT_FALSE(added->isGivenByPrefab());
    editor::requestSavePrefabChanges(ed(), game.engine(), kDrone);
    ASSERT_NE(editor::prefabSaveMessage(kDrone).find("Saved"), std::string::npos)
        << editor::prefabSaveMessage(kDrone);

    const auto check = [&](const char* when) {
        Prefab* prefab = game.engine().assets().findPrefab(kDrone);
        ASSERT_EQ(prefab->children.size(), 3u);
        all = drones();
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(std::string(kPlaces[i].name) + " " + when);
            ASSERT_NE(all[i], nullptr);
            Entity* eye = childNamed(*all[i], "Eye");
            Entity* antenna = childNamed(*all[i], "Antenna");
            ASSERT_TRUE(eye && antenna);
            EXPECT_EQ(eye->prefabInstanceOf(), &prefab->children[0]);
            EXPECT_TRUE(antenna->isGivenByPrefab());
            EXPECT_EQ(antenna->prefabInstanceOf(), &prefab->children[2]);
            EXPECT_EQ(eye->getComponent<LightComponent>()->color, Color(0.1f, 0.2f, 0.9f, 1.0f));
            const std::string text = inspectorText(*eye);
            EXPECT_EQ(text.find("Not kept on reload"), std::string::npos) << text;
            std::size_t antennas = 0;
            for (const Entity* child : all[i]->children()) antennas += child->name().starts_with("Antenna");
            EXPECT_EQ(antennas, 1u);
        }
    };
    check("after the prefab save");

    std::string reason;
    ASSERT_TRUE(area->save(kLevel, &reason)) << reason;
    const std::string first = readText(kLevel);
    editor::setEditedSpace(ed(), nullptr);
    game.engine().assets().clearPrefabs();
    area = &game.loadFreshArea(kLevel);
    editor::setEditedSpace(ed(), area);
    game.step();
    check("after the level was opened again");
    ASSERT_TRUE(area->save(kLevel, &reason)) << reason;
    EXPECT_EQ(readText(kLevel), first);
}

// A number anywhere in the JSON value equal to `number`.
bool holdsNumber(const JsonValue& value, double number) {
    if (value.isNumber()) return value.getNumber() == number;
    if (value.isArray()) {
        for (const JsonValue& item : value.getArray())
            if (holdsNumber(item, number)) return true;
    }
    if (value.isObject()) {
        for (const auto& member : value.getObject())
            if (holdsNumber(member.value, number)) return true;
    }
    return false;
}

// A component added to an instance, or changed there, takes values from
// where the instance stands as the game runs (a Text's alignment rectangle
// starts where the text is drawn): none of them goes into the prefab file,
// whether the component is new to the prefab or the prefab had it, and every
// instance keeps its own; the values the designer set (the text, the
// rectangle's size) go.
TEST_F(PrefabMastersSave, NothingAnInstanceTakesFromItsPlaceGoesIntoThePrefab) {
    std::vector<Entity*> all = drones();
    Entity* edited = all[2];
    ASSERT_NE(edited, nullptr);
    ed().select(edited);
    TextComponent* text = edited->addComponent<TextComponent>();
    ASSERT_NE(text, nullptr);
    text->text = "Watch out";
    text->alignment = 18;  // centred
    text->alignment_rect = Rect2f(0.0f, 0.0f, 3.0f, 1.25f);
    // Drawn in editor mode: the rectangle now starts where the drone stands.
    game.step(2);
    ASSERT_FLOAT_EQ(text->alignment_rect.x0, kPlaces[2].position.x) << "the text system placed the rectangle";
    ASSERT_FLOAT_EQ(text->alignment_rect.y0, kPlaces[2].position.y);

    struct Step {
        const char* what;
        std::function<void()> edit;
        const char* text;
    };
    const Step steps[] = {
        {"the Text added", [] {}, "Watch out"},
        {"the Text the prefab now has, changed", [&] {
             edited->getComponent<TextComponent>()->text = "Keep clear";
             game.step(2);
         }, "Keep clear"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.edit();
        editor::requestSavePrefabChanges(ed(), game.engine(), kDrone);
        ASSERT_NE(editor::prefabSaveMessage(kDrone).find("Saved"), std::string::npos)
            << editor::prefabSaveMessage(kDrone);
        JsonValue file;
        ASSERT_TRUE(JsonValue::parse(file, readText(kDrone)));
        JsonValue* saved = file["components"].find("Text");
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ((*saved)["text"].getString(), s.text);
        JsonValue* rect = saved->find("alignment_rect");
        ASSERT_NE(rect, nullptr);
        EXPECT_FLOAT_EQ(static_cast<float>((*rect)["width"].getNumber()), 3.0f);
        EXPECT_FLOAT_EQ(static_cast<float>((*rect)["height"].getNumber()), 1.25f);
        for (const Placed& p : kPlaces)
            EXPECT_FALSE(holdsNumber(file, p.position.x)) << p.name << "'s place is in the file";
        // Each instance, drawn, has the text where it stands.
        game.step(2);
        all = drones();
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(kPlaces[i].name);
            const TextComponent* got = all[i]->getComponent<TextComponent>();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->text, s.text);
            EXPECT_FLOAT_EQ(got->alignment_rect.x0, kPlaces[i].position.x);
            EXPECT_FLOAT_EQ(got->alignment_rect.width(), 3.0f);
        }
    }
}

// Once the game has run on the level, the instances hold what it changed (a
// light's current colour, a boss's patrol) beside any edit: the save is
// refused, and nothing is written or changed.
TEST_F(PrefabMastersSave, APlayedLevelGivesThePrefabNothingOfThePlay) {
    game.engine().setPendingMode(MODE_PLAYING);
    game.step(240);
    game.engine().setPendingMode(MODE_EDITOR);
    game.step(2);
    std::vector<Entity*> all = drones();
    ASSERT_NE(all[2], nullptr);
    ed().select(all[2]);
    ASSERT_NE(all[2]->addComponent<LightComponent>(), nullptr);
    std::vector<glm::vec3> places;
    for (Entity* drone : all) places.push_back(drone->transform().localPosition());

    editor::requestSavePrefabChanges(ed(), game.engine(), kDrone);
    EXPECT_NE(editor::prefabSaveMessage(kDrone).find("Not saved: the level has been played"), std::string::npos)
        << editor::prefabSaveMessage(kDrone);
    EXPECT_TRUE(readText(kDrone) == shippedPrefab) << "the prefab file was written";
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->transform().localPosition(), places[i]) << kPlaces[i].name;
        EXPECT_EQ(all[i]->hasComponent<LightComponent>(), i == 2) << kPlaces[i].name;
    }
}

// During a trial run the instances hold what the run changes: the save is
// refused in the same way.
TEST_F(PrefabMastersSave, ATrialRunGivesThePrefabNothingOfTheRun) {
    game.engine().toggleEditor();
    game.step(2);
    ASSERT_EQ(ed().editedArea, area);
    game.engine().setPendingMode(MODE_PLAYING);
    game.step(30);
    ASSERT_TRUE(editor::trialRunOn(game.engine()));
    Entity* edited = drones()[2];
    ASSERT_NE(edited, nullptr);
    ed().select(edited);
    ASSERT_NE(edited->addComponent<LightComponent>(), nullptr);

    editor::requestSavePrefabChanges(ed(), game.engine(), kDrone);
    EXPECT_NE(editor::prefabSaveMessage(kDrone).find("Not saved: a trial run is on"), std::string::npos)
        << editor::prefabSaveMessage(kDrone);
    EXPECT_TRUE(readText(kDrone) == shippedPrefab) << "the prefab file was written";
    EXPECT_FALSE(drones()[0]->hasComponent<LightComponent>());
    game.engine().setPendingMode(MODE_EDITOR);
    game.step(2);
    game.engine().toggleEditor();
    game.step(2);
}

}  // namespace
}  // namespace oska::test

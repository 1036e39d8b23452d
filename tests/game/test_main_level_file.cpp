// The main level as a file: a save after a load writes what was read (the
// committed file is kept in its saved form), the editor opens, edits and
// saves it without loss, and every gameplay behaviour the game registers is
// used by the level or by a prefab it reaches.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_event.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_angled_drone.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/ks_bullet_spawner.h"
#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor_selection.h"
#include "game/editor/oska_editor_shortcuts.h"
#include "game/editor/oska_editor_state.h"
#include "game/ks_game_module.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"
#include "support/oska_pointer.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

namespace fs = std::filesystem;

const std::string kLevel = game::kMainLevelPath;

// A file of this process in the temporary folder.
std::string tempFile(const std::string& stem) {
    return (fs::temp_directory_path() / ("oska_main_level_" + std::to_string(::getpid()) + "_" + stem + ".area.json"))
        .string();
}

// Files written here are removed when the test ends.
struct TempFiles {
    std::vector<std::string> paths;
    std::string add(const std::string& stem) { return paths.emplace_back(tempFile(stem)); }
    ~TempFiles() {
        std::error_code ignored;
        for (const std::string& p : paths) fs::remove(p, ignored);
    }
};

#define REQUIRE_LEVEL() ASSERT_TRUE(fs::exists(kLevel)) << "The main level [" << kLevel << "] is missing."

// The first line where two texts differ, with its number and the last name
// written before it, for the message.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            const std::size_t endA = a.find('\n', i), endB = b.find('\n', i);
            const std::size_t name = a.rfind("\"name\"", i);
            const std::string where = name == std::string::npos
                                          ? std::string()
                                          : " (after " + a.substr(name, a.find('\n', name) - name) + ")";
            return "line " + std::to_string(line) + where + ":\n  " + a.substr(start, endA - start) + "\n  " +
                   b.substr(start, endB - start);
        }
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return a.size() == b.size() ? std::string("none") : "one ends at line " + std::to_string(line);
}

// ---- save and load ------------------------------------------------------------------------

TEST(MainLevelFile, SavesWhatItLoadedAndTheCommittedFileIsInSavedForm) {
    REQUIRE_LEVEL();
    TempFiles files;
    const std::string first = files.add("first");
    const std::string second = files.add("second");

    HeadlessGame game;
    {
        Area& level = game.loadArea(kLevel);
        ASSERT_NE(level.findEntity("Player One"), nullptr);
        ASSERT_TRUE(level.save(first));
    }
    {
        Area& again = game.loadArea(first);
        ASSERT_TRUE(again.save(second));
    }
    const std::string committed = readTextFile(kLevel);
    const std::string a = readTextFile(first);
    const std::string b = readTextFile(second);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "a load of the saved level saves differently; first difference at " << firstDifference(a, b);
    EXPECT_TRUE(committed == a) << "the committed level is not in its saved form; first difference at "
                                << firstDifference(committed, a);
}

// ---- the editor ---------------------------------------------------------------------------

// The file dialogs answer at once with the path the test sets.
std::string g_dialogPath;
void answerWithPath(const editor::FileDialogRequest&, editor::FileChosenFn chosen) { chosen(g_dialogPath); }
void noConfirm(const char*, const char*, editor::AnswerFn answer) { answer(false); }
std::vector<std::string> g_errors;
void recordError(const char*, const char* text) { g_errors.emplace_back(text); }
const char* noClipboard() { return nullptr; }
void ignoreClipboard(const char*) {}

class MainLevelEditor : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        g_errors.clear();
        editor::editorServices() = {noConfirm,   answerWithPath,  answerWithPath,
                                    noClipboard, ignoreClipboard, recordError};
        ed().shortcuts.clear();
        editor::registerShortcuts(ed());
    }
    void TearDown() override {
        editor::resetEditorServices();
        EditorFixture::TearDown();
    }
    void press(int key, int mods) {
        Event event(EVENT_KEY_PRESS);
        event.key = KeyEvent{mods, key};
        editor::routeEvent(event, false, false);
    }
    // The window pixel over world point p (the camera is not rotated).
    MouseEvent at(glm::vec2 p) { return test::pointerAt(area->camera, p); }
};

TEST_F(MainLevelEditor, OpenDragUndoAndSaveGiveTheCommittedFileBack) {
    REQUIRE_LEVEL();
    TempFiles files;

    g_dialogPath = kLevel;
    press(GLFW_KEY_O, MOD_CONTROL);
    Entity* player = area->findEntity("Player One");
    ASSERT_NE(player, nullptr) << "the editor did not open the level";
    ASSERT_EQ(game.engine().getArea(), area);

    // A drag of the player by the pointer, as the game view does it, then undone.
    area->camera.setWindowSize(1600, 900);
    const glm::vec3 before = player->transform().localPosition();
    ed().clearSelection();
    ed().select(player);
    // Just above and left of its position: the press's cursor box starts there.
    const glm::vec2 from(before.x - 0.02f, before.y - 0.02f);
    editor::selectionMouseDown(at(from), false);
    ASSERT_EQ(ed().selection.mode, editor::MOVE);
    editor::selectionMouseMove(at(from + glm::vec2(1.37f, -0.61f)), false);
    editor::selectionMouseMove(at(from + glm::vec2(2.91f, 0.33f)), false);
    editor::selectionMouseUp(at(from + glm::vec2(2.91f, 0.33f)), false);
    ASSERT_NE(player->transform().localPosition(), before) << "the drag did not move the player";
    press(GLFW_KEY_Z, MOD_CONTROL);
    EXPECT_EQ(player->transform().localPosition(), before) << "undo does not put the player back exactly";

    g_dialogPath = files.add("editor");
    press(GLFW_KEY_S, MOD_CONTROL);
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    const std::string committed = readTextFile(kLevel);
    const std::string saved = readTextFile(g_dialogPath);
    ASSERT_FALSE(saved.empty()) << "the editor wrote nothing";
    EXPECT_TRUE(committed == saved) << "the editor's save differs from the committed level; first difference at "
                                    << firstDifference(committed, saved);
}

// ---- behaviour coverage -------------------------------------------------------------------

// What behaviours bring along in their code rather than in data: the prefabs
// they make from fixed paths, and the behaviours they attach to what they
// make (the stun shot's movement takes its growth from the shooter, the
// shield's absorber starts switched off).
struct NamedByCode {
    std::vector<std::string> prefabs;
    std::vector<std::string> behaviours;
};
const std::map<std::string, NamedByCode> kNamedByCode = {
    {"Melee_behavior", {{game::Melee::kHitBoxPrefab}, {}}},
    {"ShieldBehavior", {{game::Shield::kShieldPrefab}, {"DamagedAbsorbed"}}},
    {"Player Shoot", {{"assets/prefabs/Players/Player_Basic_Bullet_Red_Impact.prefab.json"}, {}}},
    {"Player Shoot Stun", {{"assets/prefabs/Players/Player_Stun_Bullet.prefab.json"}, {"Bullet Stun Movement"}}},
    {"Bullet Stun Movement", {{"assets/prefabs/Particles/Drone_Stun_Sparks.prefab.json"}, {}}},
    {"Boss Drone", {{game::BossDrone::kDebrisPrefab}, {}}},
    {"Angled Drone", {{game::AngledBullet::kReplacementPrefab}, {}}},
    {"Shoot Juke Drone", {{game::BulletSpawner::kSplitBulletPrefab}, {}}},
};

// What a level or prefab file names: behaviour keys (of "behaviors" and
// "behavior_data" objects at any depth) and prefab paths (any string that
// ends in ".prefab.json").
void collectNames(const JsonValue& value, std::set<std::string>& behaviours, std::set<std::string>& prefabs) {
    static const std::string kSuffix = ".prefab.json";
    if (value.isString()) {
        const std::string& s = value.getString();
        if (s.size() > kSuffix.size() && s.compare(s.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
            prefabs.insert(s);
    } else if (value.isArray()) {
        for (const JsonValue& element : value.getArray()) collectNames(element, behaviours, prefabs);
    } else if (value.isObject()) {
        for (const auto& member : value.getObject()) {
            if ((member.key == "behaviors" || member.key == "behavior_data") && member.value.isObject())
                for (const auto& behaviour : member.value.getObject()) behaviours.insert(behaviour.key);
            collectNames(member.value, behaviours, prefabs);
        }
    }
}

TEST(MainLevelFile, EveryRegisteredGameplayBehaviourIsUsedByTheLevelOrItsPrefabs) {
    REQUIRE_LEVEL();
    HeadlessGame game;
    BehaviorSystem* behaviors = game.engine().findSystem<BehaviorSystem>();
    ASSERT_NE(behaviors, nullptr);

    // The level, then every prefab it reaches, each file once.
    std::set<std::string> keys, seen, missing;
    std::vector<std::string> queue{kLevel};
    while (!queue.empty()) {
        const std::string path = queue.back();
        queue.pop_back();
        if (!seen.insert(path).second) continue;
        if (!fs::exists(path)) {
            missing.insert(path);
            continue;
        }
        JsonValue root;
        JsonValue::parse(root, readTextFile(path), path);
        std::set<std::string> found, prefabs;
        collectNames(root, found, prefabs);
        for (std::size_t added = 1; added != 0;) {
            added = 0;
            for (const std::string& name : std::set<std::string>(found)) {
                const auto it = kNamedByCode.find(name);
                if (it == kNamedByCode.end()) continue;
                prefabs.insert(it->second.prefabs.begin(), it->second.prefabs.end());
                for (const std::string& b : it->second.behaviours) added += found.insert(b).second ? 1 : 0;
            }
        }
        keys.insert(found.begin(), found.end());
        for (const std::string& p : prefabs) queue.push_back(p);
    }
    EXPECT_TRUE(missing.empty()) << "referenced prefabs that do not exist: " << ::testing::PrintToString(missing);

    // Each key counts for the behaviour it makes (aliases included).
    Area& scratch = game.createArea("behaviour names");
    std::set<std::string> used, unknown;
    for (const std::string& key : keys) {
        Entity* probe = scratch.createEntity("probe");
        ASSERT_NE(probe, nullptr);
        JsonValue data;
        data.setObject();
        behaviors->createBehavior(key, *probe, data, false);
        bool made = false;
        for (auto& entry : probe->behaviors()) {
            used.insert(behaviors->displayNameOf(*entry.value));
            made = true;
        }
        if (!made) unknown.insert(key);
        probe->deleteSelf();
        scratch.flushDestroyed();
    }
    EXPECT_TRUE(unknown.empty()) << "behaviour names that make no behaviour: " << ::testing::PrintToString(unknown);

    // The game's own registrations (the engine adds its Lua behaviour besides).
    BehaviorSystem registry;
    game::registerGameBehaviors(registry);
    ASSERT_TRUE(registry.hasFactory("Boss Drone"));
    std::vector<std::string> unused;
    for (const auto& entry : registry.factories()) {
        if (entry.key == "RaycastTestBehavior") continue;  // a developer's test behaviour
        if (!used.count(entry.key)) unused.push_back(entry.key);
    }
    std::sort(unused.begin(), unused.end());
    EXPECT_TRUE(unused.empty()) << "registered behaviours the level and its prefabs do not use (" << unused.size()
                                << "): " << ::testing::PrintToString(unused);
}

}  // namespace
}  // namespace oska::test

// The game's own content through the engine: every prefab under
// assets/prefabs/ and every area under assets/areas/ loads in the headless
// engine with each behaviour it names resolved by the game's behaviour
// registry, and each drone prefab, placed near a player, attacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/ks_boss_drone.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/ks_health.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_collision_families.h"
#include "game/ks_looked_up_names.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMainLevel = "assets/areas/NewMainLevel.area.json";

// Every file below the folder (relative to the working directory, which is the
// top of the tree) whose name ends with the ending, sorted.
std::vector<std::string> filesUnder(const char* folder, const std::string& ending) {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().generic_string();
        if (e.is_regular_file() && name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t behaviourCount(const Entity& entity) {
    std::size_t n = 0;
    for (const auto& bucket : entity.behaviors())
        if (bucket.value) ++n;
    return n;
}

std::vector<std::string> errorsIn(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& entry : log.entries()) {
        if (entry.level < LOG_ERROR) continue;
        // The headless engine has no audio device: sounds register without
        // their samples.
        if (entry.text.find("audio device is not initialised") != std::string::npos) continue;
        out.push_back(entry.text);
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
}

struct Game : test::HeadlessGame {
    // Every behaviour runs every step, wherever it is.
    Game() { engine().getSystem<BehaviorSystem>()->distanceThrottling = false; }
};

// Whether the registry makes a behaviour of that name (a display name or an
// alias) from the data, on a scratch entity.
bool behaviourResolves(Game& game, Area& scratch, const std::string& name, const JsonValue& data) {
    Entity* e = scratch.createEntity("scratch");
    if (!e) return false;
    JsonValue copy = data;
    createStoredBehavior(*game.engine().getSystem<BehaviorSystem>(), name, *e, copy, false);
    const bool made = behaviourCount(*e) > 0;
    e->deleteSelf();
    return made;
}

// Each behaviour key of every entity object in the JSON, with where it is.
void collectBehaviourNames(const JsonValue& entity, const std::string& jsonPath, const char* key,
                           std::vector<std::pair<std::string, const JsonValue*>>& out) {
    if (!entity.isObject()) return;
    if (const JsonValue* behaviours = entity.find(key); behaviours && behaviours->isObject())
        for (const auto& entry : behaviours->getObject())
            out.emplace_back(jsonPath + "/" + key + "/" + entry.key, &entry.value);
    if (const JsonValue* children = entity.find("children"); children && children->isArray()) {
        const auto& list = children->getArray();
        for (std::size_t i = 0; i < list.size(); ++i)
            collectBehaviourNames(list[i], jsonPath + "/children/" + std::to_string(i), key, out);
    }
}

std::string lastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Every behaviour a file names must resolve; returns the ones that do not.
std::vector<std::string> unresolvedBehaviours(Game& game, const std::string& file, bool prefab) {
    const JsonValue root = game.engine().assets().loadJson(file);
    std::vector<std::pair<std::string, const JsonValue*>> names;
    if (prefab) {
        collectBehaviourNames(root, "", "behavior_data", names);
    } else if (const JsonValue* entities = root.find("entities"); entities && entities->isArray()) {
        const auto& list = entities->getArray();
        for (std::size_t i = 0; i < list.size(); ++i)
            collectBehaviourNames(list[i], "/entities/" + std::to_string(i), "behaviors", names);
    }
    Area& scratch = game.createArea("behaviour names of " + file);
    std::vector<std::string> missing;
    for (const auto& [where, data] : names)
        if (!behaviourResolves(game, scratch, lastSegment(where), *data))
            missing.push_back(file + " " + where + ": behaviour \"" + lastSegment(where) + "\" is not registered");
    scratch.clearEntities();
    return missing;
}

// The instance against its prefab, node by node: as many children and, on
// each, one behaviour per stored entry.
void expectMatchesPrefab(const Entity& entity, const Prefab& prefab, const std::string& where) {
    std::size_t stored = 0;
    for (auto it = prefab.behavior_data.begin(); it != prefab.behavior_data.end(); ++it) ++stored;
    EXPECT_EQ(behaviourCount(entity), stored) << where << ": behaviours missing";
    ASSERT_EQ(entity.children().size(), prefab.children.size()) << where;
    for (std::size_t i = 0; i < prefab.children.size(); ++i)
        expectMatchesPrefab(*entity.children()[i], prefab.children[i], where + "/children/" + std::to_string(i));
}

}  // namespace

TEST(GameContent, EveryPrefabLoadsAndInstantiatesWithItsBehaviours) {
    const std::vector<std::string> prefabs = filesUnder("assets/prefabs", ".prefab.json");
    ASSERT_FALSE(prefabs.empty());
    for (const std::string& path : prefabs) {
        SCOPED_TRACE(path);
        Game game;
        Area& area = game.createArea();
        test::LogCapture log;
        Prefab* prefab = game.engine().assets().findPrefab(path);
        ASSERT_NE(prefab, nullptr);
        EXPECT_EQ(prefab->path, path) << "not read from its file";
        Entity* entity = game.engine().assets().instantiatePrefab(area, path);
        ASSERT_NE(entity, nullptr);
        EXPECT_TRUE(entity->isActive());
        expectMatchesPrefab(*entity, *prefab, path);
        game.step();
        const std::vector<std::string> errors = errorsIn(log);
        EXPECT_TRUE(errors.empty()) << path << " logged errors:" << joined(errors);
    }
}

TEST(GameContent, EveryAreaLoadsThroughTheEngine) {
    const std::vector<std::string> areas = filesUnder("assets/areas", ".area.json");
    ASSERT_FALSE(areas.empty());
    for (const std::string& path : areas) {
        SCOPED_TRACE(path);
        Game game;
        test::LogCapture log;
        Area& area = game.loadArea(path);
        game.step();
        const std::vector<std::string> errors = errorsIn(log);
        EXPECT_TRUE(errors.empty()) << path << " logged errors:" << joined(errors);
        (void)area;
    }
}

// Every name the game finds an entity by is held where the game looks for it
// in the shipped content: the players and their children in the main level,
// the screens' entities in their own areas. The Inspector's note on each
// comes from the same table.
TEST(GameContent, EveryNameTheGameLooksUpIsWhereItIsLookedFor) {
    ASSERT_FALSE(game::lookedUpNames().empty());
    for (const game::LookedUpName& entry : game::lookedUpNames()) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(std::string(entry.usedFor).empty());
        Game headless;
        Area& area = headless.loadArea(entry.areaFile ? entry.areaFile : "assets/areas/NewMainLevel.area.json");
        std::vector<Entity*> found;
        if (entry.parentIs) {
            // Known by what drives its parent: some entity of the level, a
            // prefab instance's child included, is that child.
            Entity* child = nullptr;
            for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
                for (Entity* e = list->head(); e && !child; e = e->next())
                    if (e->name() == entry.name && e->parent() && entry.parentIs(*e->parent())) child = e;
            found.push_back(child);
        } else if (!entry.parents[0]) {
            found.push_back(area.findEntity(entry.name));
        }
        for (const char* parent : entry.parents) {
            if (!parent) continue;
            Entity* holder = area.findEntity(parent);
            ASSERT_NE(holder, nullptr) << parent;
            found.push_back(holder->findChild(entry.name));
        }
        for (Entity* entity : found) {
            ASSERT_NE(entity, nullptr);
            EXPECT_EQ(game::lookedUpNameOf(*entity), &entry);
            EXPECT_TRUE(game::lookedUpNameFound(entry, *entity));
        }
    }
}

// Names and aliases both count; a name the registry does not know is
// reported with its file and the path inside the JSON.
TEST(GameContent, EveryBehaviourNameResolves) {
    Game game;
    std::vector<std::string> missing;
    for (const std::string& path : filesUnder("assets/prefabs", ".prefab.json"))
        for (const std::string& m : unresolvedBehaviours(game, path, true)) missing.push_back(m);
    for (const std::string& path : filesUnder("assets/areas", ".area.json"))
        for (const std::string& m : unresolvedBehaviours(game, path, false)) missing.push_back(m);
    EXPECT_TRUE(missing.empty()) << joined(missing);
}

TEST(GameContent, BehaviourCheckReportsUnknownNames) {
    Game game;
    test::TempWorkingDirectory dir;
    test::writeTextFile("p.prefab.json", R"({"name": "P", "behavior_data": {"Bullet Stun": {}},
        "children": [{"name": "C", "behavior_data": {"No Such Behaviour": {}}}]})");
    const std::vector<std::string> missing = unresolvedBehaviours(game, "p.prefab.json", true);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0],
              "p.prefab.json /children/0/behavior_data/No Such Behaviour: behaviour \"No Such Behaviour\" is not "
              "registered");
}

TEST(GameContent, MainLevelLoadsWithBothPlayers) {
    ASSERT_TRUE(fs::is_regular_file(kMainLevel)) << kMainLevel << " is missing";
    Game game;
    test::LogCapture log;
    Area& area = game.loadArea(kMainLevel);
    EXPECT_NE(area.findEntity("Player One"), nullptr);
    EXPECT_NE(area.findEntity("Player Two"), nullptr);
    EXPECT_TRUE(unresolvedBehaviours(game, kMainLevel, false).empty());
}

// ---- drones in action ----------------------------------------------------------

namespace {

enum class Expect { Fires, Approaches };

struct DroneCase {
    const char* prefab;
    glm::vec2 player;  // Player One, relative to the drone at the origin (y down)
    Expect expect;
};

std::size_t liveBullets(const Area& area) {
    std::size_t n = 0;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && e->name().rfind("Bullet_", 0) == 0) ++n;
    return n;
}

Entity* placePlayer(Area& area, const char* name, glm::vec2 at, std::uint32_t family) {
    Entity* player = area.createEntity(name);
    player->transform().setPosition(glm::vec3(at, 0.0f));
    if (RigidBodyComponent* body = player->addComponent<RigidBodyComponent>()) {
        body->collide_family = family;
        body->collide_against = 0;
        body->flags = 0;
    }
    if (ColliderComponent* collider = player->addComponent<ColliderComponent>(ColliderType::Polygon)) {
        // A player-sized box around the position, as the players have; it
        // stays where it is put.
        collider->setPolygon({{-0.4f, -0.8f}, {0.4f, -0.8f}, {0.4f, 0.8f}, {-0.4f, 0.8f}});
        collider->computeMass(0.0f);
    }
    if (CombatComponent* combat = player->addComponent<CombatComponent>()) {
        combat->type = CombatEntityType::PLAYER;
        combat->max_health = 100000.0f;
        combat->changeHealth(combat->max_health, 0.0f);
    }
    return player;
}

}  // namespace

TEST(GameContent, EveryDronePrefabAttacksAPlayerInRange) {
    const DroneCase cases[] = {
        {"assets/prefabs/Enemies/Drone_Angled.prefab.json", {3.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_BurstFire.prefab.json", {3.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Shotgun.prefab.json", {3.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Gatling.prefab.json", {3.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Spawner.prefab.json", {0.0f, 4.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Bomber.prefab.json", {1.0f, 4.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_ShootJuke.prefab.json", {3.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Boss.prefab.json", {5.0f, 0.0f}, Expect::Fires},
        {"assets/prefabs/Enemies/Drone_Suicide.prefab.json", {5.0f, 0.0f}, Expect::Approaches},
    };
    // 60 s of game time: far more than any drone's wind-up.
    constexpr int kStepLimit = 3750;
    for (const DroneCase& c : cases) {
        SCOPED_TRACE(c.prefab);
        Game game;
        Area& area = game.createArea();
        // The plain player family: the spawner's look-out ray takes only a
        // body of exactly that family for a player.
        Entity* one = placePlayer(area, "Player One", c.player, game::PLAYER_FAMILY);
        placePlayer(area, "Player Two", {400.0f, -400.0f}, game::PLAYER_FAMILY);
        Entity* drone = game.engine().assets().instantiatePrefab(area, c.prefab);
        ASSERT_NE(drone, nullptr);
        ASSERT_GT(behaviourCount(*drone), 0u);
        const std::string name = drone->name();

        const glm::vec2 target(one->transform().localPosition());
        const float startDistance = glm::length(glm::vec2(drone->transform().localPosition()) - target);
        bool done = false;
        int steps = 0;
        for (; steps < kStepLimit && !done; ++steps) {
            game.step();
            if (c.expect == Expect::Fires) {
                done = liveBullets(area) > 0;
            } else {
                // Closing in, or already blown up next to the player.
                Entity* self = area.findEntity(name);
                done = !self || self->isDeleted() ||
                       glm::length(glm::vec2(self->transform().localPosition()) - target) < startDistance - 1.5f;
            }
        }
        EXPECT_TRUE(done) << (c.expect == Expect::Fires ? "no bullet" : "no approach") << " after " << steps
                          << " steps";
    }
}

// ---- the fixed prefabs with the code that uses them ---------------------------------

namespace {

// A static block of ground at x0..x0+w, y0..y0+h, drawn with the impact
// layer as the level's ground is.
Entity* placeGround(Area& area, glm::vec2 at, glm::vec2 size) {
    Entity* ground = area.createEntity("Ground");
    ground->transform().setPosition(glm::vec3(at, 0.0f));
    if (RigidBodyComponent* body = ground->addComponent<RigidBodyComponent>()) {
        body->collide_family = game::PLATFORM_FAMILY | game::PLATFORM_NON_ONE_WAY_FAMILY;
        body->collide_against = 0;
        body->flags = 0;
    }
    if (ColliderComponent* collider = ground->addComponent<ColliderComponent>(ColliderType::Polygon)) {
        collider->setPolygon({{0.0f, 0.0f}, {size.x, 0.0f}, {size.x, size.y}, {0.0f, size.y}});
        collider->computeMass(0.0f);
    }
    if (SpriteComponent* sprite = ground->addComponent<SpriteComponent>()) {
        sprite->transform.setScale(glm::vec3(size, 1.0f));
        sprite->mask_layers = {"Default", "IMP_Ground"};
    }
    return ground;
}

template <typename F>
bool stepUntil(test::HeadlessGame& game, int limit, F done) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        game.step();
    }
    return done();
}

}  // namespace

// Player Two's bullet flies, hits the ground and leaves its impact decal on
// the ground, masked by the ground's impact layer.
TEST(GameContent, RedBulletLeavesAMaskedDecalOnTheGround) {
    Game game;
    Area& area = game.createArea();
    Entity* ground = placeGround(area, {3.0f, -2.0f}, {2.0f, 4.0f});
    Entity* bullet = game::spawnPrefabBullet(area, "assets/prefabs/Players/Player_Basic_Bullet_Red_Impact.prefab.json",
                                             {0.0f, 0.0f}, {1.0f, 0.0f}, 2.0f, 20.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    ASSERT_NE(bullet->get<game::BulletMovement>(), nullptr);
    ASSERT_TRUE(stepUntil(game, 600, [&] { return !ground->children().empty(); })) << "no decal";
    Entity* decal = ground->children().front();
    SpriteComponent* sprite = decal->getComponent<SpriteComponent>();
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->hasFlag(SpriteComponent::MASKED));
    EXPECT_NE(std::find(sprite->mask_layers.begin(), sprite->mask_layers.end(), "IMP_Ground"),
              sprite->mask_layers.end());
}

// The stun shot stretches while it flies: its collider's front edge
// (vertices 0 and 3) moves out, and its sprite grows with it.
TEST(GameContent, StunBulletGrowsWhileItFlies) {
    Game game;
    Area& area = game.createArea();
    Entity* bullet = game::spawnBullet(area, "assets/prefabs/Players/Player_Stun_Bullet.prefab.json", {0.0f, 0.0f},
                                       {1.0f, 0.0f}, 5.0f, 1.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    ASSERT_NE(bullet->add<game::BulletStunMovement>(1.05f, 3.0f), nullptr);
    auto extent = [&](bool alongY) {
        const ColliderComponent* collider = bullet->getComponent<ColliderComponent>();
        float lo = 1e9f, hi = -1e9f;
        for (const glm::vec2& v : collider->polygon_vertices) {
            lo = std::min(lo, alongY ? v.y : v.x);
            hi = std::max(hi, alongY ? v.y : v.x);
        }
        return hi - lo;
    };
    const ColliderComponent* collider = bullet->getComponent<ColliderComponent>();
    ASSERT_NE(collider, nullptr);
    ASSERT_EQ(collider->type, ColliderType::Polygon);
    ASSERT_EQ(collider->polygon_vertices.size(), 4u);
    const float lengthBefore = extent(false), widthBefore = extent(true);
    const float scaleBefore = bullet->getComponent<SpriteComponent>()->transform.localScale().y;
    for (int i = 0; i < 20; ++i) game.step();
    EXPECT_GT(extent(true), widthBefore + 0.1f);
    EXPECT_FLOAT_EQ(extent(false), lengthBefore);
    EXPECT_GT(bullet->getComponent<SpriteComponent>()->transform.localScale().y, scaleBefore + 0.1f);
}

// The boss's debris: several pieces that fall under gravity.
TEST(GameContent, BossDebrisPiecesFall) {
    Game game;
    Area& area = game.createArea();
    Entity* debris = game.engine().assets().instantiatePrefab(area, game::BossDrone::kDebrisPrefab);
    ASSERT_NE(debris, nullptr);
    ASSERT_GE(debris->children().size(), 3u);
    std::vector<float> startY;
    for (Entity* piece : debris->children()) {
        EXPECT_TRUE(piece->isActive());
        ASSERT_NE(piece->getComponent<SpriteComponent>(), nullptr);
        startY.push_back(piece->transform().worldPosition().y);
    }
    for (int i = 0; i < 30; ++i) game.step();
    for (std::size_t i = 0; i < startY.size(); ++i)
        EXPECT_GT(debris->children()[i]->transform().worldPosition().y, startY[i] + 0.1f) << "piece " << i;
}

// A player walking into the checkpoint sets the spawn point above it; into
// the win zone, starts the win.
TEST(GameContent, CheckpointAndWinZoneReactToAPlayer) {
    Game game;
    Area& area = game.createArea();
    game.engine().removeGlobal("PlayerSpawnX");
    game.engine().removeGlobal("PlayerSpawnY");
    Entity* checkpoint = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Level/Checkpoint.prefab.json");
    ASSERT_NE(checkpoint, nullptr);
    checkpoint->transform().setPosition({10.0f, 0.0f, checkpoint->transform().localPosition().z});
    ASSERT_NE(checkpoint->getComponent<AudioComponent>(), nullptr);
    EXPECT_NE(checkpoint->getComponent<AudioComponent>()->findEffect("checkpoint_activate"), nullptr);
    placePlayer(area, "Player One", {10.0f, 0.0f}, game::PLAYER_FAMILY | game::PLAYER_ZIVI_FAMILY);
    ASSERT_TRUE(stepUntil(game, 300, [&] { return game.engine().findGlobal("PlayerSpawnX") != nullptr; }))
        << "the checkpoint never saw the player";
    EXPECT_FLOAT_EQ(game.engine().globalFloat("PlayerSpawnX"), 10.0f);
    EXPECT_FLOAT_EQ(game.engine().globalFloat("PlayerSpawnY"), -1.5f);
    game.engine().removeGlobal("PlayerSpawnX");
    game.engine().removeGlobal("PlayerSpawnY");

    Entity* win = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Level/WinZone.prefab.json");
    ASSERT_NE(win, nullptr);
    game::WinOnTouch* onTouch = win->get<game::WinOnTouch>();
    ASSERT_NE(onTouch, nullptr);
    EXPECT_FALSE(onTouch->flags() & FRAME_HOOKS);
    win->transform().setPosition({40.0f, 0.0f, 0.0f});
    placePlayer(area, "Player Two", {40.0f, 0.0f}, game::PLAYER_FAMILY | game::PLAYER_RIDIZEV_FAMILY);
    EXPECT_TRUE(stepUntil(game, 300, [&] { return (onTouch->flags() & FRAME_HOOKS) != 0; }))
        << "the win zone never saw the player";
}

// The stun shot stuns a drone it meets and gives it one "sparks" child from
// the sparks prefab, with its particle emitter.
TEST(GameContent, StunShotGivesADroneItsSparks) {
    Game game;
    Area& area = game.createArea();
    placePlayer(area, "Player One", {400.0f, 400.0f}, game::PLAYER_FAMILY);
    Entity* drone = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Enemies/Drone_Angled.prefab.json");
    ASSERT_NE(drone, nullptr);
    Entity* bullet = game::spawnBullet(area, "assets/prefabs/Players/Player_Stun_Bullet.prefab.json", {-3.0f, 0.0f},
                                       {1.0f, 0.0f}, 5.0f, 6.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    bullet->add<game::BulletStunMovement>(1.05f, 3.0f);
    ASSERT_TRUE(stepUntil(game, 600, [&] { return drone->findChild("sparks") != nullptr; })) << "no sparks";
    Entity* sparks = drone->findChild("sparks");
    EXPECT_NE(sparks->getComponent<ParticleEmitterComponent>(), nullptr);
    std::size_t count = 0;
    for (Entity* child : drone->children()) count += child->name() == "sparks" ? 1 : 0;
    EXPECT_EQ(count, 1u);
    // The eye stays the drone's first child.
    EXPECT_EQ(drone->findChildByIndex(0)->name(), "Eye");
}

// The turret prefab fires its basic bullet at a player within its distance.
TEST(GameContent, TurretFiresAtAPlayerInRange) {
    Game game;
    Area& area = game.createArea();
    placePlayer(area, "Player One", {-6.0f, 0.0f}, game::PLAYER_FAMILY);
    Entity* turret = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Level/Turret.prefab.json");
    ASSERT_NE(turret, nullptr);
    EXPECT_TRUE(stepUntil(game, 600, [&] { return liveBullets(area) > 0; })) << "no bullet";
}

// A drone placed in a level as an instance of its prefab patrols around
// where it is placed: the prefab's route is relative to the instance.
TEST(GameContent, DroneInstancePatrolsAroundWhereItIsPlaced) {
    const fs::path file =
        fs::temp_directory_path() / ("oska_drone_instance_" + std::to_string(::getpid()) + ".area.json");
    test::writeTextFile(file.string(), R"({"entities": [
        {"name": "Drone_Angled", "prefab_link": {"prefab_path": "assets/prefabs/Enemies/Drone_Angled.prefab.json"},
         "is instance": true, "transform": {"position": {"x": 100, "y": 5, "z": 0}}}]})");
    Game game;
    Area& area = game.loadArea(file.string());
    fs::remove(file);
    Entity* drone = area.findEntity("Drone_Angled");
    ASSERT_NE(drone, nullptr);
    ASSERT_TRUE(drone->isPrefabInstance());
    ASSERT_NE(drone->findChildByIndex(0), nullptr);
    float minX = 1e9f, maxX = -1e9f;
    for (int i = 0; i < 600; ++i) {
        game.step();
        const glm::vec3& p = drone->transform().localPosition();
        ASSERT_NEAR(p.y, 5.0f, 1.0f) << "step " << i;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    EXPECT_GT(minX, 97.0f);
    EXPECT_LT(maxX, 103.0f);
    EXPECT_GT(maxX - minX, 0.5f) << "the drone does not patrol";
}

// The health pickup heals a grounded player and goes; at the station an
// idle player brings up the prompt, its second child.
TEST(GameContent, HealthPickupAndStationServeAPlayer) {
    Game game;
    Area& area = game.createArea();
    Entity* one = placePlayer(area, "Player One", {0.0f, 0.0f}, game::PLAYER_FAMILY);
    game::PlayerMovement* movement = one->add<game::PlayerMovement>(0);
    ASSERT_NE(movement, nullptr);
    movement->moveState = game::PlayerMovement::Idle;
    CombatComponent* combat = one->getComponent<CombatComponent>();
    combat->max_health = 100.0f;
    combat->health = combat->targetHealth = 50.0f;
    auto contact = [&](Entity& self) {
        CollisionEvent event;
        event.self = self.getComponent<RigidBodyComponent>();
        event.other = one->getComponent<RigidBodyComponent>();
        event.contact.normal = {0.0f, -1.0f};
        event.contact.contactCount = 1;
        return event;
    };

    Entity* pickup = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Level/HealthPickup.prefab.json");
    ASSERT_NE(pickup, nullptr);
    game::HealthPickupBehavior* heal = pickup->get<game::HealthPickupBehavior>();
    ASSERT_NE(heal, nullptr);
    ASSERT_NE(pickup->getComponent<RigidBodyComponent>(), nullptr);
    heal->onCollisionEnter(contact(*pickup));
    EXPECT_FLOAT_EQ(combat->targetHealth, 70.0f);
    EXPECT_TRUE(pickup->isDeleted());

    Entity* station = game.engine().assets().instantiatePrefab(area, "assets/prefabs/Level/HealthStation.prefab.json");
    ASSERT_NE(station, nullptr);
    game::HealthStationBehavior* s = station->get<game::HealthStationBehavior>();
    ASSERT_NE(s, nullptr);
    Entity* prompt = station->findChildByIndex(1);
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->isActive());
    for (int i = 0; i < 8; ++i) {
        s->onCollisionStay(contact(*station));
        s->onUpdate(0.1f);
    }
    EXPECT_TRUE(prompt->isActive());
    ASSERT_NE(prompt->getComponent<SpriteComponent>(), nullptr);
    EXPECT_GT(prompt->getComponent<SpriteComponent>()->color.a, 0.1f);
}

// The shield behaviour makes its bubble from the shield prefab (a sprite it
// hides, a circle trigger); the melee hit box is an invisible trigger box of
// the player-bullet family.
TEST(GameContent, ShieldAndMeleePrefabsGiveWhatTheirUsersNeed) {
    Game game;
    Area& area = game.createArea();
    Entity* one = placePlayer(area, "Player One", {0.0f, 0.0f}, game::PLAYER_FAMILY | game::PLAYER_ZIVI_FAMILY);
    test::LogCapture log;
    game::Shield* shield = one->add<game::Shield>();
    ASSERT_NE(shield, nullptr);
    ASSERT_NE(shield->shieldEntity.get(), nullptr) << joined(errorsIn(log));
    Entity* bubble = shield->shieldEntity.get();
    ASSERT_NE(bubble->getComponent<SpriteComponent>(), nullptr);
    EXPECT_FLOAT_EQ(bubble->getComponent<SpriteComponent>()->color.a, 0.0f);
    const ColliderComponent* collider = bubble->getComponent<ColliderComponent>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->type, ColliderType::Circle);
    EXPECT_TRUE(collider->is_trigger);

    Entity* hit = game::spawnBullet(area, game::Melee::kHitBoxPrefab, {1.0f, 0.0f}, {1.0f, 0.0f}, 0.1f, 0.0f, one);
    ASSERT_NE(hit, nullptr);
    const RigidBodyComponent* body = hit->getComponent<RigidBodyComponent>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->collide_family, game::PLAYER_BULLET_FAMILY);
    EXPECT_NE(body->collide_against & game::DRONE_FAMILY, 0u);
    ASSERT_NE(hit->getComponent<ColliderComponent>(), nullptr);
    EXPECT_TRUE(hit->getComponent<ColliderComponent>()->is_trigger);
}

// The arena starter: walls around its square while a drone and both players
// are inside, gone once the drones are.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/behaviors/ks_arena_starter.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;
using game::ArenaStarterBehavior;

namespace {

constexpr const char* kArea = "tests/data/areas/arena_lock.area.json";

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

std::vector<Entity*> named(const Area& area, const std::string& name) {
    std::vector<Entity*> found;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (!e->isDeleted() && e->name().rfind(name, 0) == 0) found.push_back(e);
    return found;
}

std::size_t warningsAbout(const test::LogCapture& logs, const std::string& text) {
    std::size_t n = 0;
    for (const auto& entry : logs.entries())
        if (entry.text.find(text) != std::string::npos) ++n;
    return n;
}

struct ArenaArea : ::testing::Test {
    void moveTo(const char* name, glm::vec2 at) { area.findEntity(name)->transform().setPosition(glm::vec3(at, 0.0f)); }
    // A standing shotgun drone (never dead until told) with a drone body.
    game::ShotgunDrone* drone(glm::vec2 at) {
        Entity* e = area.createEntity("Drone");
        e->transform().setPosition(glm::vec3(at, 0.0f));
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = 1;
        body->flags = 0;
        e->addComponent<CombatComponent>();
        game::ShotgunDrone* d = e->add<game::ShotgunDrone>();
        d->m_WayPoints.points = {at};
        return d;
    }
    // Steps until the arena's lock state is the one asked for; the steps taken.
    int stepUntilLocked(bool locked) {
        for (int i = 1; i <= 200; ++i) {
            game.step();
            if (arena->isLocked() == locked) return i;
        }
        return -1;
    }

    test::HeadlessGame game;
    Area& area = game.loadArea(kArea);
    ArenaStarterBehavior* arena = area.findEntity("Arena")->get<ArenaStarterBehavior>();
    CameraMovementSystem* camera = game.engine().getSystem<CameraMovementSystem>();
};

}  // namespace

// Both players and a drone inside: four walls in the lock step, built around
// the square (centre (8, 4.5), radius 5, thickness 0.5), each a platform with
// the block material; the camera weight follows smoothstep of the blend,
// which reaches 1 after 3 s. The drone dies: the walls go in that step and the
// weight falls back over 3 s.
TEST_F(ArenaArea, LocksWithADroneAndBothPlayersAndOpensWhenTheDroneDies) {
    ASSERT_NE(arena, nullptr);
    game::ShotgunDrone* d = drone({9.0f, 5.0f});
    moveTo("Player One", {4.0f, 4.0f});
    game.step(5);
    EXPECT_FALSE(arena->isLocked());  // one player is not enough
    EXPECT_EQ(arena->enemyCount(), 1u);
    EXPECT_EQ(arena->playerCount(), 1u);
    EXPECT_TRUE(named(area, "Platform").empty());

    moveTo("Player Two", {12.0f, 6.0f});
    ASSERT_GT(stepUntilLocked(true), 0);
    EXPECT_EQ(arena->playerCount(), 2u);
    const std::vector<Entity*> walls = named(area, "Platform");
    ASSERT_EQ(walls.size(), 4u);
    ASSERT_EQ(arena->walls().size(), 4u);
    const glm::vec2 sizes[4] = {{0.5f, 10.0f}, {0.5f, 10.0f}, {10.0f, 0.5f}, {10.0f, 0.5f}};
    const glm::vec2 positions[4] = {{3.0f, 4.5f}, {13.0f, 4.5f}, {8.0f, -0.5f}, {8.0f, 9.5f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Entity* wall = arena->walls()[i];
        EXPECT_FALSE(wall->isSerializable());
        EXPECT_EQ(glm::vec2(wall->transform().localPosition()), positions[i]);
        EXPECT_FLOAT_EQ(wall->transform().localPosition().z, -10.0f);
        const ColliderComponent* collider = wall->getComponent<ColliderComponent>();
        ASSERT_NE(collider, nullptr);
        ASSERT_EQ(collider->vertexCount, 4u);
        glm::vec2 low(1e9f), high(-1e9f);
        for (const glm::vec2& v : collider->polygon_vertices) {
            low = glm::min(low, v);
            high = glm::max(high, v);
        }
        EXPECT_NEAR(high.x - low.x, sizes[i].x, 1e-4f);
        EXPECT_NEAR(high.y - low.y, sizes[i].y, 1e-4f);
        EXPECT_FLOAT_EQ(collider->invMass, 0.0f);
        const SpriteComponent* sprite = wall->getComponent<SpriteComponent>();
        ASSERT_NE(sprite, nullptr);
        EXPECT_TRUE(sprite->material == arena->blockMaterial());
        EXPECT_EQ(glm::vec2(sprite->transform.localScale()), sizes[i]);
        EXPECT_FLOAT_EQ(sprite->transform.localPosition().z, -40.0f);
        if (i < 2)
            EXPECT_FLOAT_EQ(sprite->uvs.y1 - sprite->uvs.y0, sizes[i].y * 0.125f);
        else
            EXPECT_FLOAT_EQ(sprite->uvs.x1 - sprite->uvs.x0, sizes[i].x * 0.125f);
    }

    // The weight rises along smoothstep of the blend over 3 s.
    int rising = 1;
    while (arena->blend() < 1.0f && rising < 400) {
        EXPECT_NEAR(camera->onlyUseArenaTargets, smoothstep(arena->blend()), 1e-5f);
        game.step();
        ++rising;
    }
    EXPECT_NEAR(rising * 0.016f, 3.0f, 0.05f);
    EXPECT_FLOAT_EQ(camera->onlyUseArenaTargets, 1.0f);

    // The drone dies and deletes itself: the walls go in the same step.
    CombatComponent* combat = d->owner()->getComponent<CombatComponent>();
    combat->health = combat->targetHealth = combat->min_health;
    ASSERT_GT(stepUntilLocked(false), 0);
    EXPECT_EQ(area.findEntity("Drone"), nullptr);
    EXPECT_TRUE(arena->walls().empty());
    game.step();
    EXPECT_TRUE(named(area, "Platform").empty());
    int falling = 0;
    while (arena->blend() > 0.0f && falling < 400) {
        EXPECT_NEAR(camera->onlyUseArenaTargets, smoothstep(arena->blend()), 1e-5f);
        game.step();
        ++falling;
    }
    EXPECT_NEAR(falling * 0.016f, 3.0f, 0.05f);
    EXPECT_FLOAT_EQ(camera->onlyUseArenaTargets, 0.0f);
}

// The arena sound is set up from the data (volume 10) and played once per
// wall: four voices start in the lock step.
TEST_F(ArenaArea, PlaysTheArenaSoundOncePerWall) {
    AudioComponent* audio = area.findEntity("Arena")->getComponent<AudioComponent>();
    ASSERT_NE(audio, nullptr);
    AssetHandle<AudioStream>* sound = audio->findEffect("arenasound");
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->isLoaded());
    EXPECT_FLOAT_EQ(sound->get()->volume, 0.1f);
    AudioSystem* system = game.engine().getSystem<AudioSystem>();
    drone({9.0f, 5.0f});
    moveTo("Player One", {4.0f, 4.0f});
    moveTo("Player Two", {12.0f, 6.0f});
    for (int i = 0; i < 200 && !arena->isLocked(); ++i) {
        const int before = system->statistics().channelsInUse;
        game.step();
        if (arena->isLocked()) {
            EXPECT_EQ(system->statistics().channelsInUse - before, 4);
        }
    }
    EXPECT_TRUE(arena->isLocked());
}

// An arena made in code has no sound set up: each wall's play request meets
// the audio component's warning, four in the lock step.
TEST_F(ArenaArea, WithoutDataTheSoundIsNotSetUp) {
    Entity* owner = area.createEntity("Code Arena");
    owner->transform().setPosition({40.0f, 40.0f, 0.0f});
    owner->addComponent<AudioComponent>();
    ArenaStarterBehavior* made = owner->add<ArenaStarterBehavior>();
    EXPECT_FLOAT_EQ(made->radius(), 5.0f);
    EXPECT_FLOAT_EQ(made->blockThickness(), 0.5f);
    drone({41.0f, 41.0f});
    moveTo("Player One", {39.0f, 39.0f});
    moveTo("Player Two", {45.0f, 45.0f});  // exactly on the corner: inside
    test::LogCapture logs;
    made->onUpdate(0.0f);  // paused: nothing counted, nothing built
    EXPECT_EQ(made->enemyCount(), 0u);
    EXPECT_FALSE(made->isLocked());
    game.step();  // the bodies take their entities' positions
    if (!made->isLocked()) made->onUpdate(0.016f);
    ASSERT_TRUE(made->isLocked());
    EXPECT_EQ(made->walls().size(), 4u);
    EXPECT_EQ(warningsAbout(logs, "Unable to play effect \"arenasound\""), 4u);
}

// A level saved while the arena is locked holds the arena but none of its
// walls; loading it back gives an open arena with the same settings.
TEST_F(ArenaArea, WallsAreNeverSaved) {
    drone({9.0f, 5.0f});
    moveTo("Player One", {4.0f, 4.0f});
    moveTo("Player Two", {12.0f, 6.0f});
    ASSERT_GT(stepUntilLocked(true), 0);
    ASSERT_EQ(named(area, "Platform").size(), 4u);

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("oska_arena_walls_" + std::to_string(::getpid()) + ".area.json");
    ASSERT_TRUE(area.save(file.string()));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    JsonValue saved;
    ASSERT_TRUE(JsonValue::parse(saved, text.str()));
    std::filesystem::remove(file);
    std::vector<std::string> names;
    for (const JsonValue& e : saved["entities"].getArray()) names.push_back(e.find("name")->getString());
    EXPECT_NE(std::find(names.begin(), names.end(), "Arena"), names.end());
    for (const std::string& name : names) EXPECT_EQ(name.rfind("Platform", 0), std::string::npos) << name;
}

// Data without "block thickness" (or with a non-number there) builds walls
// 0.5 thick, as an arena made in code does; without "radius" the square's
// half size is 3.
TEST_F(ArenaArea, MissingThicknessGivesHalfUnitWalls) {
    for (const char* text : {R"({})", R"({"block thickness": "thick"})"}) {
        SCOPED_TRACE(text);
        Entity* owner = area.createEntity("Data Arena");
        owner->transform().setPosition({40.0f, 40.0f, 0.0f});
        ArenaStarterBehavior* made = owner->add<ArenaStarterBehavior>();
        JsonValue data;
        ASSERT_TRUE(JsonValue::parse(data, text));
        made->load(&data, false);
        EXPECT_FLOAT_EQ(made->blockThickness(), 0.5f);
        EXPECT_FLOAT_EQ(made->radius(), 3.0f);
        EXPECT_NE(owner->getComponent<AudioComponent>(), nullptr);
        EXPECT_NE(owner->getComponent<AudioComponent>()->findEffect("arenasound"), nullptr);

        Entity* d = drone({41.0f, 41.0f})->owner();
        moveTo("Player One", {39.0f, 39.0f});
        moveTo("Player Two", {43.0f, 43.0f});
        game.step();
        if (!made->isLocked()) made->onUpdate(0.016f);
        ASSERT_TRUE(made->isLocked());
        for (Entity* wall : made->walls()) {
            const ColliderComponent* collider = wall->getComponent<ColliderComponent>();
            ASSERT_NE(collider, nullptr);
            EXPECT_EQ(collider->vertexCount, 4u);
            EXPECT_NEAR(std::min(collider->bounds.width(), collider->bounds.height()), 0.5f, 1e-3f);
        }
        d->deleteSelf();
        owner->deleteSelf();
        for (Entity* wall : made->walls()) wall->deleteSelf();
        moveTo("Player One", {30.0f, 4.0f});
        moveTo("Player Two", {30.0f, 6.0f});
        game.step();
    }
}

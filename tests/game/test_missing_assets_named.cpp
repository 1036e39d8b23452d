// A field naming an asset that is not there (a material, a sound, a sprite
// sheet, an effect or prefab file, the entity a door button opens) is said
// in one line where it was written: the file, the field, the entity and the
// name as written, what is missing and what follows. Pasted into 500
// entities of a level, or into a prefab those 500 entities are instances of,
// it is said once, and playing on for 300 steps says nothing more about it.
// Before, a sprite whose material named nothing was simply not drawn, an
// Audio handle or an animation's sheet naming nothing stayed empty, and an
// effect or a prefab a behaviour named was only found missing (if at all)
// when it was first used, without the field or the entity. A name of another
// kind (a sprite's material naming a sound) keeps the line that refuses it,
// in a level and in a prefab alike.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_collision_families.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

constexpr int kSteps = 300;
constexpr int kMany = 500;
// Prefab instances spawned in play, beside those the level holds.
constexpr int kSpawned = 20;

constexpr const char* kHumSound = "assets/audio/sfx_json/hum.audiosfx.json";

// One mistake as a content author makes it: the entity's components and
// behaviours (JSON objects; "{}" for none), the field path the line gives
// below the entity, what the line says after the entity, and the name as
// written, which no other line holds.
struct Row {
    const char* mistake;
    std::string components;
    std::string behaviours;
    std::string field;
    std::vector<std::string> says;
    std::string name;
    // Whether the same mistake in a prefab is read where it is written (a
    // door button's door is not taken from a prefab by its copies).
    bool inPrefab = true;
};

// What follows a handle's name that names nothing: the field is left empty,
// and saved so.
constexpr const char* kNothingDrawn = R"(the field is left empty (saved as "<null>"), so nothing is drawn with it.)";
constexpr const char* kNoAnimation = R"(the field is left empty (saved as "<null>"), so no animation plays from it.)";
constexpr const char* kSilent = R"(the field is left empty (saved as "<null>"), so the sound stays silent.)";

std::string missingFile(const std::string& kind, const std::string& name, const std::string& outcome) {
    return "the name [" + name + "] names no " + kind + ": the file is missing; " + outcome;
}
std::string namesNo(const std::string& kind, const std::string& name, const std::string& outcome) {
    return "the name [" + name + "] names no " + kind + "; " + outcome;
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"a Sprite's material naming a missing file",
         R"({"Sprite": {"material": "assets/materials/gone.material.json"}})",
         "{}",
         "Sprite/material",
         {missingFile("material", "assets/materials/gone.material.json", kNothingDrawn)},
         "gone.material.json"},
        {"a Sprite's material naming no asset",
         R"({"Sprite": {"material": "Stone Wall"}})",
         "{}",
         "Sprite/material",
         {namesNo("material", "Stone Wall", kNothingDrawn)},
         "Stone Wall"},
        {"a Sprite's material naming a sound file",
         std::string(R"({"Sprite": {"material": ")") + kHumSound + R"("}})",
         "{}",
         "Sprite/material",
         {std::string("the asset [") + kHumSound + "] is a sound, not a material; the field is left empty."},
         "hum.audiosfx.json"},
        {"a Sprite's material naming a sound by its name",
         R"({"Sprite": {"material": "hum"}})",
         "{}",
         "Sprite/material",
         {"the asset [hum] is a sound, not a material; the field is left empty."},
         "[hum]"},
        {"a Sprite's material naming a sound's samples",
         R"({"Sprite": {"material": "assets/audio/sfx/hum.wav"}})",
         "{}",
         "Sprite/material",
         {namesNo("material", "assets/audio/sfx/hum.wav", kNothingDrawn)},
         "hum.wav"},
        {"an Audio handle naming no sound",
         R"({"Audio": {"handles": {"hum": {"name": "gone_hum", "isLooping": true}}}})",
         "{}",
         "Audio/handles/hum",
         {namesNo("sound", "gone_hum", kSilent)},
         "gone_hum"},
        {"an Audio handle naming a sound by its file, not by its name",
         std::string(R"({"Audio": {"handles": {"hum": ")") + kHumSound + R"("}}})",
         "{}",
         "Audio/handles/hum",
         {std::string("the name [") + kHumSound + "] names no sound: that file is registered as [hum]; " + kSilent},
         "hum.audiosfx.json"},
        {"an Animation's sprite sheet naming no sheet",
         R"({"Animation": {"spritesheet": "gone_walk", "current animation": "run"}})",
         "{}",
         "Animation/spritesheet",
         {namesNo("sprite sheet", "gone_walk", kNoAnimation)},
         "gone_walk"},
        {"an Animation's sprite sheet naming a missing file",
         R"({"Animation": {"spritesheet": "assets/animations/gone.spritesheet.json"}})",
         "{}",
         "Animation/spritesheet",
         {missingFile("sprite sheet", "assets/animations/gone.spritesheet.json", kNoAnimation)},
         "gone.spritesheet.json"},
        {"a ParticleEmitter's material naming no asset",
         R"({"ParticleEmitter": {"material": "Sparkle"}})",
         "{}",
         "ParticleEmitter/material",
         {namesNo("material", "Sparkle", kNothingDrawn)},
         "Sparkle"},
        {"a Door Button naming no entity",
         "{}",
         R"({"Door Button": {"m_DoorRef": {"ref_path": "Nowhere Door"}}})",
         "Door Button/m_DoorRef/ref_path",
         {"the path \"Nowhere Door\" names no entity of the level", "the reference holds nothing"},
         "Nowhere Door",
         false},
        {"an effect on contact that does not exist",
         "{}",
         R"({"Particles On Contact": {"Effect": "assets/particle_fx/gone.pfx"}})",
         "Particles On Contact/Effect",
         {missingFile("particle effect", "assets/particle_fx/gone.pfx", "the name is kept, and no effect is shown.")},
         "gone.pfx"},
        {"a bullet's impact decal that does not exist",
         "{}",
         R"({"Bullet Movement": {"ImpactDecal": {"prefab_path": "assets/prefabs/gone_decal.prefab.json"}}})",
         "Bullet Movement/ImpactDecal",
         {missingFile("prefab", "assets/prefabs/gone_decal.prefab.json",
                      "the name is kept, and nothing is spawned from it.")},
         "gone_decal.prefab.json"},
        {"a turret's bullet that does not exist",
         "{}",
         R"({"Turret": {"m_BulletData": {"bullet_prefab": {"prefab_path": "assets/prefabs/gone_shot.prefab.json"}}}})",
         "Turret/m_BulletData/bullet_prefab",
         {missingFile("prefab", "assets/prefabs/gone_shot.prefab.json",
                      "the name is kept, and nothing is spawned from it.")},
         "gone_shot.prefab.json"},
        {"a sound near the entity that does not exist",
         "{}",
         R"({"AudioToEntity": {"sound name": "gone_drone"}})",
         "AudioToEntity/sound name",
         {namesNo("sound", "gone_drone", "the name is kept, and no sound plays.")},
         "gone_drone"},
        {"a surface's footstep that does not exist",
         "{}",
         R"({"PlatformMaterial": {"footstepName": "gone_step", "landingName": "hum"}})",
         "PlatformMaterial/footstepName",
         {namesNo("sound", "gone_step", "the name is kept, and no sound plays.")},
         "gone_step"},
        {"an arena's wall material that does not exist",
         "{}",
         R"({"ArenaStarterBehavior": {"block material": "assets/materials/gone_wall.material.json"}})",
         "ArenaStarterBehavior/block material",
         {missingFile("material", "assets/materials/gone_wall.material.json",
                      "the walls keep the material they have.")},
         "gone_wall.material.json"},
    };
    return table;
}

struct MissingAssetsNamed : test::LevelWorldFixture {
    void SetUp() override {
        LevelWorldFixture::SetUp();
        // A sound, registered as the folder scan registers it: by the name
        // its description gives.
        test::writeTextFile(kHumSound, R"({"name": "hum", "path": "hum.wav"})");
        assets().addAsset(AssetType::AUDIO, "hum", kHumSound);
    }

    // Writes and reads the level of `entities` entity objects.
    void loadLevel(const std::string& path, const std::function<std::string(int)>& entity) {
        std::string text = R"({"entities": [)";
        for (int i = 1; i <= kMany; ++i) text += (i > 1 ? ", " : "") + entity(i);
        text += "]}";
        test::writeTextFile(path, text);
        ASSERT_TRUE(area->load(path)) << area->loadError();
    }

    // Plays the level; `during` is done at every step (beside the step).
    void play(const std::function<void()>& during = {}) {
        engine.setArea(area.get());
        for (int step = 0; step < kSteps; ++step) {
            if (during) during();
            engine.fixedUpdate(1.0f / 60.0f);
        }
    }

    void endLevel() {
        engine.setArea(nullptr);
        area->clearEntities();
        area->flushDestroyed();
    }
};

std::string named(int i, const Row& row) {
    return R"({"name": "Thing )" + std::to_string(i) + R"(", "components": )" + row.components + R"(, "behaviors": )" +
           row.behaviours + "}";
}

std::string lineStart(const std::string& file, const Row& row, const std::string& entity) {
    return "[" + file + "] field \"" + row.field + "\" of the entity [" + entity + "]: ";
}

}  // namespace

TEST_F(MissingAssetsNamed, EachIsSaidOnceWhereItIsWrittenHoweverManyEntitiesAndStepsMeetIt) {
    int index = 0;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.mistake);
        const std::string path = "assets/areas/missing" + std::to_string(index++) + ".area.json";
        test::LogCapture log;
        loadLevel(path, [&](int i) { return named(i, row); });
        play();
        std::vector<std::string> lines = test::mistakeLines(log);
        std::vector<std::string> pieces = {lineStart(path, row, "Thing 1") + row.says.front()};
        pieces.insert(pieces.end(), row.says.begin() + 1, row.says.end());
        EXPECT_EQ(test::linesWith(lines, pieces), 1u) << test::joinedLines(lines);
        EXPECT_EQ(test::linesWith(lines, {row.name}), 1u) << "no second line" << test::joinedLines(lines);

        // The level ends: one more line counts the other entities.
        log.clear();
        endLevel();
        lines = test::mistakeLines(log);
        EXPECT_EQ(test::linesWith(lines, {"[" + path + "] field \"" + row.field +
                                        "\": the mistake said for the entity "
                                        "[Thing 1]",
                                    "was met by " + std::to_string(kMany - 1) + " other entities as well."}),
                  1u)
            << test::joinedLines(lines);
    }
}

TEST_F(MissingAssetsNamed, EachIsSaidOnceForAPrefabHoweverManyInstancesAndSpawns) {
    int index = 0;
    for (const Row& row : rows()) {
        if (!row.inPrefab) continue;
        SCOPED_TRACE(row.mistake);
        const std::string prefab = "assets/prefabs/missing" + std::to_string(index) + ".prefab.json";
        const std::string path = "assets/areas/instances" + std::to_string(index++) + ".area.json";
        test::writeTextFile(prefab, R"({"name": "Thing", "flags": 1, "components": )" + row.components +
                                        R"(, "behavior_data": )" + row.behaviours + "}");
        test::LogCapture log;
        loadLevel(path, [&](int i) {
            return R"({"name": "Thing )" + std::to_string(i) + R"(", "is instance": true, "prefab_link":
                {"prefab_path": ")" +
                   prefab + R"("}})";
        });
        ASSERT_NE(area->findEntity("Thing 500"), nullptr) << "every instance is read";
        int spawned = 0;
        play([&] {
            if (spawned < kSpawned && assets().instantiatePrefab(*area, prefab)) ++spawned;
        });
        EXPECT_EQ(spawned, kSpawned);
        const std::vector<std::string> lines = test::mistakeLines(log);
        std::vector<std::string> pieces = {lineStart(prefab, row, "Thing") + row.says.front()};
        pieces.insert(pieces.end(), row.says.begin() + 1, row.says.end());
        EXPECT_EQ(test::linesWith(lines, pieces), 1u) << test::joinedLines(lines);
        EXPECT_EQ(test::linesWith(lines, {row.name}), 1u) << "no second line" << test::joinedLines(lines);
        endLevel();
    }
}

// What is no mistake says nothing: the empty name, and "<null>", which is
// how a field that holds nothing is written.
TEST_F(MissingAssetsNamed, AnEmptyNameAndTheNameOfNothingAreNoMistake) {
    const std::string level = "assets/areas/empty_names.area.json";
    test::writeTextFile(level, R"({"entities": [
        {"name": "A", "components": {"Sprite": {"material": ""}, "Animation": {"spritesheet": ""},
                                     "Audio": {"handles": {"hum": {"name": "", "isLooping": false}}}}},
        {"name": "B", "components": {"Sprite": {"material": "<null>"}, "Animation": {"spritesheet": "<null>"},
                                     "Audio": {"handles": {"hum": {"name": "<null>", "isLooping": false}}}},
         "behaviors": {"AudioToEntity": {"sound name": ""}, "Particles On Contact": {"Effect": ""}}}]})");
    test::LogCapture log;
    ASSERT_TRUE(area->load(level)) << area->loadError();
    engine.setArea(area.get());
    for (int step = 0; step < 5; ++step) engine.fixedUpdate(1.0f / 60.0f);
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
}

// Each level names its own mistake: the same missing name in a second
// level is said again, for that level's file.
TEST_F(MissingAssetsNamed, TheSameMissingNameInAnotherLevelIsSaidForThatLevel) {
    const Row* found = nullptr;
    for (const Row& row : rows()) {
        if (row.field == "Particles On Contact/Effect") found = &row;
    }
    ASSERT_NE(found, nullptr);
    const Row& effect = *found;
    test::LogCapture log;
    for (const char* path : {"assets/areas/first.area.json", "assets/areas/second.area.json"}) {
        loadLevel(path, [&](int i) { return named(i, effect); });
        play();
        endLevel();
    }
    const std::vector<std::string> lines = test::mistakeLines(log);
    for (const char* path : {"assets/areas/first.area.json", "assets/areas/second.area.json"}) {
        EXPECT_EQ(test::linesWith(lines, {lineStart(path, effect, "Thing 1") + effect.says.front()}), 1u)
            << path << test::joinedLines(lines);
    }
}

// An effect or a prefab said missing where a field names it is not said again
// each time it is used: a contact that would show the effect, a bullet whose
// decal would be placed, a shot of the missing bullet. Once the file is
// there it is used, without a word. Before, each contact warned that the
// effect did not exist, and the first shot and decal said the prefab was
// missing again, without the field or the entity.
TEST_F(MissingAssetsNamed, UsingWhatWasSaidMissingSaysNothingMoreAndFindsItOnceItIsThere) {
    constexpr const char* kEffect = "assets/particle_fx/later.pfx";
    constexpr const char* kDecal = "assets/prefabs/later_decal.prefab.json";
    constexpr const char* kShot = "assets/prefabs/later_shot.prefab.json";
    constexpr int kUses = 10;
    const std::string level = "assets/areas/used.area.json";
    std::string entities = std::string(R"({"name": "Sparker", "behaviors": {"Particles On Contact": {"Effect": ")") +
                           kEffect + R"("}}}, {"name": "Gun", "behaviors": {"Turret": {"m_BulletData":
                           {"bullet_prefab": {"prefab_path": ")" +
                           kShot + R"("}}}}})";
    for (int i = 1; i <= kUses; ++i) {
        entities += R"(, {"name": "Bullet )" + std::to_string(i) + R"(", "components": {"RigidBody": {}},
            "behaviors": {"Bullet Movement": {"ImpactDecal": {"prefab_path": ")" +
                    kDecal + R"("}}}})";
    }
    test::writeTextFile(level, R"({"entities": [)" + entities + "]}");
    test::LogCapture log;
    ASSERT_TRUE(area->load(level)) << area->loadError();
    engine.setArea(area.get());
    for (const char* name : {kEffect, kDecal, kShot}) {
        EXPECT_EQ(test::linesWith(test::mistakeLines(log), {name, "the file is missing"}), 1u) << test::joinedLines(test::mistakeLines(log));
    }

    Entity* sparker = area->findEntity("Sparker");
    ASSERT_NE(sparker, nullptr);
    ASSERT_NE(sparker->addComponent<RigidBodyComponent>(), nullptr);
    Entity* drone = area->createEntity("Drone");
    drone->addComponent<RigidBodyComponent>()->collide_family = game::DRONE_FAMILY;
    Entity* wall = area->createEntity("Wall");
    wall->addComponent<RigidBodyComponent>();
    // Bodies are looked up at each contact: adding components may move them.
    auto contact = [](Entity& self, Entity& other) {
        CollisionEvent event;
        event.self = self.getComponent<RigidBodyComponent>();
        event.other = other.getComponent<RigidBodyComponent>();
        event.contact.normal = {1.0f, 0.0f};
        event.contact.contactCount = 1;
        return event;
    };
    auto use = [&](int round) {
        for (int i = 0; i < kUses; ++i) {
            sparker->get<game::ParticlesOnContact>()->onCollisionEnter(contact(*sparker, *drone));
            game::spawnPrefabBullet(*area, kShot, {0.0f, 0.0f}, {1.0f, 0.0f}, 1.0f, 5.0f, nullptr);
        }
        for (int i = 1; i <= kUses; ++i) {
            Entity* bullet = area->findEntity("Bullet " + std::to_string(i) + (round ? " (later)" : ""));
            if (!bullet) continue;
            bullet->get<game::BulletMovement>()->onCollisionEnter(contact(*bullet, *wall));
        }
        for (int step = 0; step < 5; ++step) engine.fixedUpdate(1.0f / 60.0f);
    };
    log.clear();
    use(0);
    for (const char* name : {kEffect, kDecal, kShot}) {
        EXPECT_EQ(test::linesWith(test::mistakeLines(log), {name}), 0u) << test::joinedLines(test::mistakeLines(log));
    }
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));

    // The files are written: what names them finds them.
    test::writeTextFile(kEffect, "{}");
    test::writeTextFile(kDecal, R"({"name": "Decal", "flags": 1})");
    test::writeTextFile(kShot, R"({"name": "Shot", "flags": 1})");
    for (int i = 1; i <= kUses; ++i) {
        Entity* bullet = area->createEntity("Bullet " + std::to_string(i) + " (later)");
        bullet->addComponent<RigidBodyComponent>();
        game::BulletMovement* movement = bullet->add<game::BulletMovement>(glm::vec2(1.0f, 0.0f), 5.0f);
        movement->setUseImpactDecal(true);
        movement->setImpactDecal(kDecal);
    }
    log.clear();
    EXPECT_NE(game::spawnPrefabBullet(*area, kShot, {0.0f, 0.0f}, {1.0f, 0.0f}, 1.0f, 5.0f, nullptr), nullptr);
    use(1);
    EXPECT_TRUE(test::mistakeLines(log).empty()) << test::joinedLines(test::mistakeLines(log));
    EXPECT_NE(area->findEntity("Shot"), nullptr);
}

// What the lines say of a save holds: a behaviour's name that names nothing
// is kept and written back as it was written; a handle left empty is written
// as "<null>".
TEST_F(MissingAssetsNamed, ASaveWritesBackTheNamesKeptAndNullForTheFieldsLeftEmpty) {
    const std::string level = "assets/areas/saved.area.json";
    test::writeTextFile(level, R"({"entities": [{"name": "Thing",
        "components": {"Sprite": {"material": "Stone Wall"}},
        "behaviors": {"AudioToEntity": {"sound name": "gone_drone"},
                      "Particles On Contact": {"Effect": "assets/particle_fx/gone.pfx"},
                      "Bullet Movement": {"ImpactDecal": {"prefab_path": "assets/prefabs/gone_decal.prefab.json"}}}}]})");
    ASSERT_TRUE(area->load(level)) << area->loadError();
    Entity* thing = area->findEntity("Thing");
    ASSERT_NE(thing, nullptr);
    JsonValue saved;
    Entity::write(*thing, saved);
    EXPECT_EQ(saved["components"]["Sprite"]["material"].asString(), "<null>");
    EXPECT_EQ(saved["behaviors"]["AudioToEntity"]["sound name"].asString(), "gone_drone");
    EXPECT_EQ(saved["behaviors"]["Particles On Contact"]["Effect"].asString(), "assets/particle_fx/gone.pfx");
    EXPECT_EQ(saved["behaviors"]["Bullet Movement"]["ImpactDecal"]["prefab_path"].asString(),
              "assets/prefabs/gone_decal.prefab.json");
}

// Behaviour fields that name an asset (a sound, a material, a particle
// effect, a bullet or decal prefab) refuse a name of another kind when they
// are read, as component fields do: one error line names the file, the field
// and both kinds, and the field is left empty, so nothing of the wrong kind
// plays or spawns later and nothing more is logged in play. Before, a sound
// naming a material was refused each time it was played, without its file or
// field; an arena's material naming a texture was reported under the
// behaviour's name and the default material kept; an effect or a bullet
// prefab naming a material was taken as it was and spawned a default effect
// or nothing at all, without a word.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/ks_angled_drone.h"
#include "game/ai/ks_bomber_drone.h"
#include "game/ai/ks_boss_drone.h"
#include "game/ai/ks_burst_fire_drone.h"
#include "game/ai/ks_gatling_drone.h"
#include "game/ai/ks_shoot_juke_drone.h"
#include "game/ai/ks_shotgun_drone.h"
#include "game/ai/ks_spawner_drone.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_platforms.h"
#include "game/behaviors/ks_turret.h"
#include "game/behaviors/ks_utilities.h"
#include "game/ks_collision_families.h"
#include "support/oska_world_fixture.h"

using namespace oska;

namespace {

constexpr const char* kStone = "assets/materials/stone.material.json";
constexpr const char* kHero = "assets/graphics/hero.png";
constexpr const char* kScript = "assets/scripts/tool.lua";
// Files read by their path, known by their ending; none is registered.
constexpr const char* kLevel = "assets/areas/level.area.json";
constexpr const char* kBullet = "assets/prefabs/bullet.prefab.json";
constexpr const char* kSpark = "assets/particle_fx/spark.pfx";

struct Named {
    std::string name;
    std::string kind;  // as the refusal names it
};

// One name of every kind a behaviour field can be given.
const std::vector<Named>& allNames() {
    static const std::vector<Named> names = {
        {kStone, "material"},    {kHero, "texture"}, {"walk", "sprite sheet"}, {"boom", "sound"},
        {kScript, "Lua script"}, {kLevel, "area"},   {kBullet, "prefab"},      {kSpark, "particle effect"},
    };
    return names;
}

struct BehaviourAssetKinds : test::InitializedWorldFixture {
    void SetUp() override {
        test::writeInitScript();
        test::writeTextFile(kScript, "function onUpdate(owner, inst, dt) end\n");
        test::writeTextFile(kBullet, R"({"name": "Bullet"})");
        test::writeTextFile(kSpark, "{}");
        InitializedWorldFixture::SetUp();
        registerMaterial(kStone);
        // The arena's own material: a refused name must not fall back to it.
        registerMaterial(game::ArenaStarterBehavior::kDefaultMaterial);
        texture = assets().createTexture(kHero, true);
        registerSpriteSheet("walk", R"({"run": [{"frame_index": 0, "frame_time": 0.1}]})");
        registerSound("boom");
        sound = assets().getAudioSfx("boom", false);
        script = assets().loadScript(kScript);
        area = std::make_unique<Area>(&engine.generalAllocator());
    }
    void TearDown() override {
        area->clearEntities();
        area.reset();
        InitializedWorldFixture::TearDown();
    }

    AssetHandle<Texture2D> texture;
    AssetHandle<AudioStream> sound;
    AssetHandle<LuaRef> script;
    std::unique_ptr<Area> area;
};

// The refusal lines in the log.
std::vector<std::string> refusals(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR && e.text.find("; the field is left empty.") != std::string::npos)
            lines.push_back(e.text);
    }
    return lines;
}

std::string withName(const char* text, const std::string& name) {
    std::string out = text;
    const std::size_t at = out.find("%s");
    return at == std::string::npos ? out : out.replace(at, 2, name);
}

std::string shootData(const char* key) {
    return std::string(R"({")") + key + R"(": {"bullet_prefab": {"prefab_path": "%s"}, "speed": 2}})";
}

// A behaviour field naming an asset: the behaviour's data ("%s" is the
// name), the field path below the entity, the kind it wants, a name of that
// kind, and the name the field holds after the load ("" when empty).
struct FieldCase {
    const char* behaviour;
    std::string data;
    std::string field;
    std::string wanted;
    std::string rightName;
    std::function<std::string(Entity&)> held;
};

template <typename B>
B& the(Entity& e) {
    B* b = e.get<B>();
    if (!b) throw std::runtime_error("behaviour missing");
    return *b;
}

const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"PlatformMaterial", R"({"footstepName": "%s", "landingName": "boom"})", "PlatformMaterial/footstepName",
         "sound", "boom", [](Entity& e) { return the<game::PlatformMaterial>(e).footstepName(); }},
        {"PlatformMaterial", R"({"footstepName": "boom", "landingName": "%s"})", "PlatformMaterial/landingName",
         "sound", "boom", [](Entity& e) { return the<game::PlatformMaterial>(e).landingName(); }},
        {"AudioToEntity", R"({"sound name": "%s"})", "AudioToEntity/sound name", "sound", "boom",
         [](Entity& e) { return the<game::AudioToEntity>(e).soundName(); }},
        {"ArenaStarterBehavior", R"({"block material": "%s"})", "ArenaStarterBehavior/block material", "material",
         kStone,
         [](Entity& e) {
             const AssetEntry* entry = the<game::ArenaStarterBehavior>(e).blockMaterial().entry();
             return entry ? entry->name : std::string();
         }},
        {"Particles On Contact", R"({"Effect": "%s"})", "Particles On Contact/Effect", "particle effect", kSpark,
         [](Entity& e) { return the<game::ParticlesOnContact>(e).effect(); }},
        {"Bullet Movement", R"({"ImpactDecal": {"prefab_path": "%s"}})", "Bullet Movement/ImpactDecal", "prefab",
         kBullet, [](Entity& e) { return the<game::BulletMovement>(e).impactDecal().prefab_path; }},
        {"Turret", shootData("m_BulletData"), "Turret/m_BulletData/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::Turret>(e).bulletData().bullet_prefab.prefab_path; }},
        {"Angled Drone", shootData("bullet"), "Angled Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::AngledDrone>(e).m_Bullet.bullet_prefab.prefab_path; }},
        {"Bomber Drone", shootData("m_BulletData"), "Bomber Drone/m_BulletData/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::BomberDrone>(e).m_BulletData.bullet_prefab.prefab_path; }},
        {"Boss Drone", shootData("bullet"), "Boss Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::BossDrone>(e).bullet().bullet_prefab.prefab_path; }},
        {"Burst Fire Drone", shootData("bullet"), "Burst Fire Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::BurstFireDrone>(e).m_BulletData.bullet_prefab.prefab_path; }},
        // The gatling drone keeps its bullet under an older key.
        {"Gatling Drone", shootData("m_MovementWayPoints"), "Gatling Drone/m_MovementWayPoints/bullet_prefab", "prefab",
         kBullet, [](Entity& e) { return the<game::GatlingDrone>(e).m_Bullet.bullet_prefab.prefab_path; }},
        {"Shoot Juke Drone", shootData("bullet"), "Shoot Juke Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::ShootJukeDrone>(e).m_Bullet.bullet_prefab.prefab_path; }},
        {"Shotgun Drone", shootData("bullet"), "Shotgun Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::ShotgunDrone>(e).m_Bullet.bullet_prefab.prefab_path; }},
        {"Spawner Drone", shootData("bullet"), "Spawner Drone/bullet/bullet_prefab", "prefab", kBullet,
         [](Entity& e) { return the<game::SpawnerDrone>(e).m_Bullet.bullet_prefab.prefab_path; }},
    };
    return cases;
}

std::string withArticle(const std::string& kind) { return (kind.find_first_of("aeiou") == 0 ? "an " : "a ") + kind; }

std::string expectedLine(const std::string& file, const FieldCase& c, const Named& named) {
    return "[" + file + "] field \"" + c.field + "\" of the entity [Thing]: the asset [" + named.name + "] is " +
           withArticle(named.kind) + ", not " + withArticle(c.wanted) + "; the field is left empty.";
}

// Where the behaviour is read from: an area file or a prefab file, written
// with the entity "Thing" carrying the behaviour's data; returns the entity
// read.
struct Source {
    const char* what;
    std::function<Entity*(BehaviourAssetKinds&, const std::string& path, const std::string& behaviours)> load;
    const char* ending;
};

const std::vector<Source>& sources() {
    static const std::vector<Source> list = {
        {"area",
         [](BehaviourAssetKinds& f, const std::string& path, const std::string& behaviours) {
             test::writeTextFile(path, R"({"entities": [{"name": "Thing", "behaviors": )" + behaviours + "}]}");
             f.area->load(path);
             return f.area->findEntity("Thing");
         },
         ".area.json"},
        {"prefab",
         [](BehaviourAssetKinds& f, const std::string& path, const std::string& behaviours) {
             test::writeTextFile(path, R"({"name": "Thing", "flags": 1, "behavior_data": )" + behaviours + "}");
             return f.assets().instantiatePrefab(*f.area, path);
         },
         ".prefab.json"},
    };
    return list;
}

// Loads the case's behaviour with the name in the field from every source
// and hands each entity read and the log of its load to check.
void loadEverywhere(BehaviourAssetKinds& f, const FieldCase& c, const std::string& name,
                    const std::function<void(Entity&, const std::string& file, const test::LogCapture&)>& check) {
    static int index = 0;
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.what);
        const std::string folder = std::string(source.what) == "area" ? "assets/areas/" : "assets/prefabs/";
        const std::string path = folder + "kinds" + std::to_string(index++) + source.ending;
        const std::string behaviours = "{\"" + std::string(c.behaviour) + "\": " + withName(c.data.c_str(), name) + "}";
        test::LogCapture log;
        Entity* thing = source.load(f, path, behaviours);
        ASSERT_NE(thing, nullptr);
        check(*thing, path, log);
        f.area->clearEntities();
        f.area->flushDestroyed();
    }
}

}  // namespace

TEST_F(BehaviourAssetKinds, ANameOfAnotherKindIsRefusedAtLoadAndTheFieldLeftEmpty) {
    for (const FieldCase& c : fieldCases()) {
        for (const Named& named : allNames()) {
            if (named.kind == c.wanted) continue;
            SCOPED_TRACE(c.field + " naming the " + named.kind + " " + named.name);
            loadEverywhere(*this, c, named.name,
                           [&](Entity& thing, const std::string& file, const test::LogCapture& log) {
                               const std::vector<std::string> lines = refusals(log);
                               ASSERT_EQ(lines.size(), 1u);
                               EXPECT_NE(lines[0].find(expectedLine(file, c, named)), std::string::npos) << lines[0];
                               EXPECT_EQ(c.held(thing), "");
                           });
        }
    }
}

TEST_F(BehaviourAssetKinds, ANameOfTheWantedKindLoadsWithoutAWord) {
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.field);
        loadEverywhere(*this, c, c.rightName, [&](Entity& thing, const std::string&, const test::LogCapture& log) {
            EXPECT_TRUE(refusals(log).empty());
            EXPECT_EQ(c.held(thing), c.rightName);
        });
    }
}

// A prefab or an effect is a file read by its path, known by its ending: a
// name without it is refused, saying which ending is wanted. A sound is
// looked up by the name it is registered under: a name of no known kind is a
// sound that is missing, not one of the wrong kind, and is kept.
TEST_F(BehaviourAssetKinds, FilesReadByPathMustCarryTheirEnding) {
    const std::vector<std::pair<std::string, std::string>> endings = {{"prefab", ".prefab.json"},
                                                                      {"particle effect", ".pfx"}};
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.field);
        for (const std::string name : {"bullet", "assets/prefabs/bullet.json"}) {
            loadEverywhere(*this, c, name, [&](Entity& thing, const std::string& file, const test::LogCapture& log) {
                const std::vector<std::string> lines = refusals(log);
                for (const auto& [kind, ending] : endings) {
                    if (kind != c.wanted) continue;
                    ASSERT_EQ(lines.size(), 1u);
                    EXPECT_NE(lines[0].find("[" + file + "] field \"" + c.field + "\" of the entity [Thing]: the asset [" + name +
                                            "] is not " + withArticle(kind) + ": its name does not end in \"" + ending +
                                            "\"; the field is left empty."),
                              std::string::npos)
                        << lines[0];
                    EXPECT_EQ(c.held(thing), "");
                    return;
                }
                EXPECT_TRUE(lines.empty());
                if (c.wanted == "sound") {
                    EXPECT_EQ(c.held(thing), name);
                }
            });
        }
    }
}

// A surface whose footstep named a material said so on every landing, with
// neither file nor field, and the player's footsteps then warned at every
// step that they had nothing to play. Refused at load, the surface has no
// footstep of its own: a landing keeps the player's, and logs nothing.
TEST_F(BehaviourAssetKinds, ARefusedSurfaceSoundLeavesThePlayersOwnAndLogsNothingInPlay) {
    registerSound("step");
    const AssetHandle<AudioStream> step = assets().getAudioSfx("step", false);
    const std::string path = "assets/areas/surface.area.json";
    test::writeTextFile(path, std::string(R"({"entities": [{"name": "Floor", "behaviors": {"PlatformMaterial":
        {"footstepName": ")") + kStone +
                                  R"(", "landingName": "boom"}}}]})");
    test::LogCapture loading;
    area->load(path);
    EXPECT_EQ(refusals(loading).size(), 1u);

    Entity* floor = area->findEntity("Floor");
    ASSERT_NE(floor, nullptr);
    Entity* player = area->createEntity("Player One");
    AudioComponent* audio = player->addComponent<AudioComponent>();
    audio->handles.findOrInsert("footstep") = step;
    CollisionEvent landing;
    landing.self = floor->addComponent<RigidBodyComponent>();
    landing.other = player->addComponent<RigidBodyComponent>();
    landing.other->collide_family = game::PLAYER_FAMILY;
    landing.contact.normal = {0.0f, -1.0f};
    landing.contact.contactCount = 1;

    test::LogCapture playing;
    floor->get<game::PlatformMaterial>()->onCollisionEnter(landing);
    EXPECT_TRUE(playing.entries().empty());
    // The player's footsteps play a loaded sound, not an empty one that
    // warns at each step.
    EXPECT_EQ(audio->findEffect("footstep")->entry(), step.entry());
    EXPECT_TRUE(audio->findEffect("footstep")->isLoaded());
    EXPECT_EQ(audio->findEffect("land")->entry(), sound.entry());
}

// A prefab is read once, but its behaviours are made again for every
// instance a level holds and every one spawned in play: a mistake in it is
// said once for the file, naming it (a child template's too), however many
// instances and spawns follow. Before, the line came again with each
// instance and each spawn (a bullet's decal, once a shot), and a child's
// behaviour named no file.
TEST_F(BehaviourAssetKinds, AMistakeInAPrefabIsSaidOnceHoweverManyInstances) {
    const std::string prefab = "assets/prefabs/shot.prefab.json";
    test::writeTextFile(prefab, std::string(R"({"name": "Shot", "flags": 1,
        "components": {"Sprite": {"material": ")") + kBullet + R"("},
                       "Collider": {"type": "Circle", "circle_radius": -1}},
        "behavior_data": {"Bullet Movement": {"ImpactDecal": {"prefab_path": ")" + kStone + R"("}}},
        "children": [{"name": "Hum", "flags": 1, "behavior_data": {"AudioToEntity": {"sound name": ")" +
                                    kHero + R"("}}}]})");
    const std::string level = "assets/areas/shots.area.json";
    std::string entities;
    for (int i = 0; i < 3; ++i) {
        if (i) entities += ", ";
        const std::string name = i == 0 ? "Shot" : "Shot (" + std::to_string(i) + ")";
        entities += R"({"name": ")" + name + R"(", "is instance": true, "prefab_link": {"prefab_path": ")" + prefab +
                    R"("}})";
    }
    test::writeTextFile(level, R"({"entities": [)" + entities + "]}");

    const std::string file = "[" + prefab + "] field ";
    const std::vector<std::string> expected = {
        file + "\"Sprite/material\" of the entity [Shot]: the asset [" + kBullet + "] is a prefab, not a material;",
        file + "\"Collider/circle_radius\" of the entity [Shot]: a radius of -1 is not positive; it is ignored.",
        file + "\"Bullet Movement/ImpactDecal\" of the entity [Shot]: the asset [" + kStone +
            "] is a material, not a prefab;",
        file + "\"AudioToEntity/sound name\" of the entity [Shot/Hum]: the asset [" + kHero +
            "] is a texture, not a sound;",
    };
    test::LogCapture log;
    area->load(level);
    ASSERT_NE(area->findEntity("Shot (2)"), nullptr) << "three instances";
    for (int i = 0; i < 5; ++i) ASSERT_NE(assets().instantiatePrefab(*area, prefab), nullptr);

    std::vector<std::string> errors;
    for (const auto& e : log.entries()) {
        if (e.level == LOG_ERROR) errors.push_back(e.text);
    }
    std::string all;
    for (const std::string& line : errors) all += line + "\n";
    EXPECT_EQ(errors.size(), expected.size()) << all;
    for (const std::string& line : expected) {
        int seen = 0;
        for (const std::string& error : errors) seen += error.find(line) != std::string::npos;
        EXPECT_EQ(seen, 1) << line << "\n" << all;
    }
}

// What the drones share: the first-alert rule, the sound set-up, the death
// test and the death sequence.

#include <gtest/gtest.h>

#include <glm/vec3.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/utility/ks_drone_common.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own game, area and log.
// The constructor empties the shake and effect lists, which lets the tests compare their sizes
// with exact numbers instead of with a count taken beforehand.
struct DroneCommon : ::testing::Test {
    DroneCommon() {
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        camera().clearShakes();
        particles().worldEffects.clear();
        particles().screenEffects.clear();
    }

    CameraMovementSystem& camera() { return *game.engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game.engine().getSystem<ParticleRendererSystem>(); }
    // The entity is created without a parent, so the position given here is also its position in
    // the area. z is fixed at 0.
    Entity* at(const char* name, glm::vec2 position) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({position, 0.0f});
        return e;
    }
    // Counts log entries, not occurrences: an entry that holds the text twice still adds one.
    int logged(const std::string& text) const {
        int n = 0;
        for (const auto& e : log.entries())
            if (e.text.find(text) != std::string::npos) ++n;
        return n;
    }

    // The order of these members matters. area is initialised from game, so game has to be
    // declared first. log is built last and therefore destroyed first, while the game still
    // exists.
    test::HeadlessGame game;
    Area& area = game.createArea();
    test::LogCapture log;
};

}  // namespace

// Alert range 2 inside attack range 5: the attack range holds until a player
// first comes inside the alert range, then it is the alert range for good.
TEST_F(DroneCommon, FirstAlertCollapsesTheRangesOnce) {
    Entity* drone = at("Drone", {10.0f, 0.0f});
    float attackRange = 5.0f;
    bool firstAlert = true;

    // Nobody in the area: nothing changes.
    game::applyFirstAlert(*drone, 2.0f, attackRange, firstAlert);
    // Exact comparison is fine here and below, because the range is either left alone or set to
    // the alert range, never computed.
    EXPECT_EQ(attackRange, 5.0f);
    EXPECT_TRUE(firstAlert);

    Entity* one = at("Player One", {0.0f, 0.0f});
    // The rows run in order on the same attackRange and firstAlert, so each one starts from what
    // the row before left. With the drone at x = 10 the distances are 10, 4, 2, 10 and 4. The
    // third equals the alert range of 2 and counts as inside. The last is within the old range of
    // 5 but no longer changes anything.
    struct Step {
        const char* what;
        float x;  // Player One's x; the drone is at x = 10
        float attackRange;
        bool firstAlert;
    } steps[] = {
        {"far away", 0.0f, 5.0f, true},
        {"inside the attack range only", 6.0f, 5.0f, true},
        {"on the edge of the alert range", 12.0f, 2.0f, false},
        {"gone again", 0.0f, 2.0f, false},
        {"inside the old attack range", 14.0f, 2.0f, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        one->transform().setPosition({s.x, 0.0f, 0.0f});
        game::applyFirstAlert(*drone, 2.0f, attackRange, firstAlert);
        EXPECT_EQ(attackRange, s.attackRange);
        EXPECT_EQ(firstAlert, s.firstAlert);
    }
}

// The rule looks at the nearer player, from the drone's own position; a
// cleared flag keeps the ranges whatever happens.
TEST_F(DroneCommon, FirstAlertUsesTheNearerPlayer) {
    // The drone stands away from the origin on purpose. A distance measured from the origin would
    // find Player One at 0 and raise the alert at once. Measured from the drone, Player One is 20
    // away and Player Two 4, which is outside the alert range of 3.
    Entity* drone = at("Drone", {0.0f, 20.0f});
    at("Player One", {0.0f, 0.0f});
    Entity* two = at("Player Two", {0.0f, 24.0f});
    float attackRange = 6.0f;
    bool firstAlert = true;
    game::applyFirstAlert(*drone, 3.0f, attackRange, firstAlert);
    EXPECT_EQ(attackRange, 6.0f);
    EXPECT_TRUE(firstAlert);

    // Player Two is now 2.5 away, inside 3, while Player One is still at 20, so only the nearer
    // player can cause the change.
    two->transform().setPosition({0.0f, 22.5f, 0.0f});
    game::applyFirstAlert(*drone, 3.0f, attackRange, firstAlert);
    EXPECT_EQ(attackRange, 3.0f);
    EXPECT_FALSE(firstAlert);

    // Player Two is still inside the alert range, so the cleared flag is the only thing that keeps
    // this range at 6.
    float untouched = 6.0f;
    bool cleared = false;
    game::applyFirstAlert(*drone, 3.0f, untouched, cleared);
    EXPECT_EQ(untouched, 6.0f);
    EXPECT_FALSE(cleared);
}

TEST_F(DroneCommon, SoundSetUpMapsTheDroneEffects) {
    // The variation lives on the shared sound assets: start them at 0.
    const char* sounds[] = {"dronefastlaser", "droneexplosion", "suicidebeep"};
    for (const char* sound : sounds) {
        AssetHandle<AudioStream> handle = game.engine().assets().getAudioSfx(sound, false);
        // The handle is dereferenced on the next line, so a sound that failed to load has to end
        // the test here.
        ASSERT_TRUE(handle.isLoaded()) << sound;
        handle->randomPitch = handle->randomVolume = 0;
    }

    struct Case {
        const char* what;
        bool withBeep;
        bool hadAudio;
    } cases[] = {
        {"a plain drone", false, false}, {"the suicide drone", true, false}, {"audio already there", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* drone = area.createEntity("Drone");
        // Stays null unless the case adds the component itself. The pointer comparison below then
        // shows that the set-up reuses that component, and "hum" shows that it keeps the effects
        // already there.
        AudioComponent* existing = nullptr;
        if (c.hadAudio) {
            existing = drone->addComponent<AudioComponent>();
            existing->addEffect("hum");
        }
        game::setupDroneSounds(*drone, c.withBeep);
        AudioComponent* audio = drone->getComponent<AudioComponent>();
        ASSERT_NE(audio, nullptr);
        if (existing) {
            EXPECT_EQ(audio, existing);
            EXPECT_NE(audio->findEffect("hum"), nullptr);
        }
        const std::pair<const char*, const char*> mapped[] = {{"laser", "dronefastlaser"},
                                                              {"explosion", "droneexplosion"}};
        for (const auto& [effect, sound] : mapped) {
            ASSERT_NE(audio->findEffect(effect), nullptr) << effect;
            EXPECT_STREQ(audio->findEffect(effect)->name(), sound);
            // The first dereference gives the asset handle, the arrow then reaches the shared
            // stream. The value started at 0, so 10 comes from the set-up.
            EXPECT_EQ((*audio->findEffect(effect))->randomPitch, 10) << effect;
            EXPECT_EQ((*audio->findEffect(effect))->randomVolume, 10) << effect;
        }
        if (c.withBeep) {
            ASSERT_NE(audio->findEffect("beep"), nullptr);
            EXPECT_STREQ(audio->findEffect("beep")->name(), "suicidebeep");
            // No variation on the beep.
            EXPECT_EQ((*audio->findEffect("beep"))->randomPitch, 0);
        } else {
            EXPECT_EQ(audio->findEffect("beep"), nullptr);
        }
        // Takes this case's drone away before the next case creates another with the same name.
        area.clearEntities();
    }
}

TEST_F(DroneCommon, DeadOnlyWithACombatComponentAtItsMinimum) {
    Entity* drone = area.createEntity("Drone");
    // No combat component has been added yet, and that alone must not count as dead.
    EXPECT_FALSE(game::isDroneDead(*drone));
    CombatComponent* combat = drone->addComponent<CombatComponent>();
    combat->initialize(drone);
    // The limit is min_health, not zero, and health below it is dead too. The last row allows for
    // rounding: 10.000001f is the next float above 10 and still counts as dead, while 10.5 does
    // not.
    struct Case {
        float min, health;
        bool dead;
    } cases[] = {{0.0f, 100.0f, false}, {0.0f, 0.5f, false},  {0.0f, 0.0f, true},       {0.0f, -3.0f, true},
                 {10.0f, 10.5f, false}, {10.0f, 10.0f, true}, {10.0f, 10.000001f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.min << " health " << c.health);
        combat->min_health = c.min;
        combat->health = c.health;
        EXPECT_EQ(game::isDroneDead(*drone), c.dead);
    }
}

// The whole sequence on one call: two effects at the drone's local position,
// the shake, the sound, and the entity goes.
TEST_F(DroneCommon, ExplodeDroneRunsTheDeathSequence) {
    // The parent tells local and world position apart: the drone is at (4, 5, 6) within a holder
    // at (100, 100), so effects placed by world position would fail the check below.
    Entity* holder = at("Holder", {100.0f, 100.0f});
    Entity* drone = area.createEntity("Drone");
    holder->addChild(drone);
    drone->transform().setPosition({4.0f, 5.0f, 6.0f});
    game::setupDroneSounds(*drone);
    // An empty sound makes the play show up in the log by name.
    *drone->getComponent<AudioComponent>()->findEffect("explosion") = AssetHandle<AudioStream>();
    // Emptied so that the two paths counted below can only have been put there by this call.
    particles().effectCache.clear();

    game::explodeDrone(*drone, "BasicDroneFireball.pfx", "BasicDroneShrapnel.pfx");

    EXPECT_TRUE(drone->isDeleted());
    ASSERT_EQ(particles().worldEffects.size(), 2u);
    for (const ParticleEffectInstance& effect : particles().worldEffects) {
        EXPECT_EQ(effect.position, glm::vec3(4.0f, 5.0f, 6.0f));
        EXPECT_FLOAT_EQ(effect.duration, 0.5f);
        EXPECT_FLOAT_EQ(effect.delay, 0.0f);
        EXPECT_TRUE(effect.finishParticles);
    }
    EXPECT_EQ(particles().effectCache.count("assets/particle_fx/drone_detonation/BasicDroneFireball.pfx"), 1u);
    EXPECT_EQ(particles().effectCache.count("assets/particle_fx/drone_detonation/BasicDroneShrapnel.pfx"), 1u);
    // Both effect files were found. A missing one is logged with these words, as the next test
    // shows.
    EXPECT_EQ(logged("does not exist"), 0);
    ASSERT_EQ(camera().shakes.size(), 1u);
    EXPECT_FLOAT_EQ(camera().shakes.front().duration, 1.0f);
    EXPECT_FLOAT_EQ(camera().shakes.front().magnitude, 0.1f);
    EXPECT_EQ(camera().shakes.front().falloffPower, 6);
    EXPECT_EQ(logged("Unable to play effect \"explosion\""), 1);

    // The area frees it on a later step; the game goes on.
    game.step(3);
    // Looked up by name, because the drone pointer may no longer be used once the area has freed
    // the entity.
    EXPECT_EQ(area.findEntity("Drone"), nullptr);
    EXPECT_NE(area.findEntity("Holder"), nullptr);
}

// The files are looked up under the detonation folder, fireball first.
TEST_F(DroneCommon, ExplodeDroneNamesTheEffectFiles) {
    // The made-up names make each lookup fail and log its full path. Entries are collected in log
    // order, so missing[0] is the file that was tried first.
    Entity* drone = at("Drone", {0.0f, 0.0f});
    game::explodeDrone(*drone, "NoSuchFireball.pfx", "NoSuchShrapnel.pfx");
    std::vector<std::string> missing;
    for (const auto& e : log.entries())
        if (e.text.find("does not exist") != std::string::npos) missing.push_back(e.text);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_NE(missing[0].find("[assets/particle_fx/drone_detonation/NoSuchFireball.pfx]"), std::string::npos);
    EXPECT_NE(missing[1].find("[assets/particle_fx/drone_detonation/NoSuchShrapnel.pfx]"), std::string::npos);
}

// No audio component: no sound, and everything else still happens.
TEST_F(DroneCommon, ExplodeDroneWithoutAudio) {
    Entity* drone = at("Drone", {1.0f, 2.0f});
    drone->addComponent<CombatComponent>()->initialize(drone);
    game::explodeDrone(*drone, "BombDroneFireball.pfx", "BombDroneShrapnel.pfx");
    // The death sequence must not add the component just to play its sound.
    EXPECT_EQ(drone->getComponent<AudioComponent>(), nullptr);
    EXPECT_TRUE(drone->isDeleted());
    EXPECT_EQ(particles().worldEffects.size(), 2u);
    EXPECT_EQ(camera().shakes.size(), 1u);
    EXPECT_EQ(logged("Unable to play effect"), 0);
    game.step(3);
    EXPECT_EQ(area.findEntity("Drone"), nullptr);
}

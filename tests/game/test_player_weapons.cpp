// Player Two's gun, stun gun and stun bullet, driven through fake controllers
// in the players' test area (tests/data/areas/player_movement.area.json):
// Player Two reads controller 1 and stands on flat ground facing right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_fake_pads.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

namespace {

using game::AnimState;
using game::PlayerMovement;
using game::PlayerShootStun;
using game::Shoot;
using oska::Entity;
using oska::Input;

// Drives the weapons by writing stick and trigger axes and stepping a headless game, then reads
// the outcome from the behaviors, the log, the particle list and the physics body. Where an
// animation frame or a speed must be exact, the tests set it by hand and call onUpdate directly,
// so that no other system changes it in between. Shot count, air time and joystick source outlive
// a single test, so the player fixture resets them around each one. A second fixture builds stun
// bullets in a newly created area, and the last test carries the three behaviors through JSON and
// back.
constexpr const char* kArea = "tests/data/areas/player_movement.area.json";
// Seconds per direct onUpdate or stepEffects call. The gun's default cooldown of 0.2 spans 0.2 /
// 0.016 = 12.5 such steps, which explains its firing rhythm below.
constexpr float kDt = 0.016f;
constexpr int kPad = 1;  // Player Two's controller
constexpr int kAimX = 2;
constexpr int kAimY = 3;
constexpr int kStunTrigger = 4;
constexpr int kShootTrigger = 5;

using Pads = oska::test::FakePads;

class PlayerWeaponsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared values are reset before the area loads, so that air time or spent shots left
        // by an earlier test do not reach the new player.
        PlayerMovement::resetSharedValues();
        game::resetPlayerValues();
        Input::setJoystickSource(&pads);
        game.loadArea(kArea);
        two = game.area()->findEntity("Player Two");
        ASSERT_NE(two, nullptr);
        movement = two->get<PlayerMovement>();
        ASSERT_NE(movement, nullptr);
        shoot = two->add<Shoot>();
        stun = two->add<PlayerShootStun>();
        ASSERT_NE(shoot, nullptr);
        ASSERT_NE(stun, nullptr);
        // The gun finds its camera target by this child name. Without the child it logs a warning
        // during the update, which would add noise to the log.
        two->addChild(std::string("ctrg"));
        // Empty sounds are reported by name when played: that is how the
        // tests hear them.
        oska::AudioComponent* audio = two->getComponent<oska::AudioComponent>();
        ASSERT_NE(audio, nullptr);
        for (const char* effect :
             {"footstep", "jump", "doublejump", "land", "dash", "ouch", "ridizevsmg", "ridizevstun", "noammo"}) {
            // An effect that the component does not have is skipped instead of failing the set-up.
            if (auto* sound = audio->findEffect(effect)) *sound = oska::AssetHandle<oska::AudioStream>();
        }
        // The first 11 steps run whatever onGround() says, because a player who has not begun to
        // fall can also show no air time and no speed. The limit of 400 ends the wait if the
        // player does not land, and the assertion below then keeps the test body from running.
        for (int i = 0; i < 400 && !(i > 10 && onGround()); ++i) game.step();
        ASSERT_TRUE(onGround());
        // Drops what loading and landing have logged, so that the counts in the tests start from
        // zero.
        log.clear();
    }
    void TearDown() override {
        // Input holds a pointer to this fixture's pads, so it must let go of them before they are
        // destroyed with the fixture.
        Input::setJoystickSource(nullptr);
        PlayerMovement::resetSharedValues();
        game::resetPlayerValues();
    }

    // Counts plays since the last log.clear() by the message that the emptied sounds leave. The
    // quotes are part of the search text, so "jump" does not also match "doublejump".
    int timesPlayed(const char* effect) const {
        const std::string needle = std::string("Unable to play effect \"") + effect + "\"";
        int n = 0;
        for (const auto& e : log.entries())
            if (e.text.find(needle) != std::string::npos) ++n;
        return n;
    }
    // Counts matching entries, not matches: an entry that holds the text twice still adds one.
    int timesLogged(const std::string& text) const {
        int n = 0;
        for (const auto& e : log.entries())
            if (e.text.find(text) != std::string::npos) ++n;
        return n;
    }
    // Both signs are needed. At the top of a jump the vertical speed alone would pass, and the
    // margin of 0.5 spares the test from demanding perfect rest.
    bool onGround() { return PlayerMovement::airTime[0] == 0.0f && std::fabs(body()->velocity.y) < 0.5f; }
    oska::RigidBodyComponent* body() { return two->getComponent<oska::RigidBodyComponent>(); }
    oska::AnimationComponent* animation() { return two->getComponent<oska::AnimationComponent>(); }
    float& axis(int a) { return pads.axisValues[kPad][a]; }
    void aimStick(float sx, float sy) {
        axis(kAimX) = sx;
        axis(kAimY) = sy;
    }
    // Looks at the animation that is really playing, not at the state the gun has asked for. The
    // two differ for a while after the trigger is pulled, and "Stun" is not one of the gun's six.
    bool shootingAnimation() {
        const std::string& name = animation()->current_animation;
        return name == "GunRun" || name == "StandshotUp" || name == "GunRunUp" || name == "StandShot" ||
               name == "GunRun45" || name == "StandShot45";
    }

    oska::test::HeadlessGame game;
    Pads pads;
    oska::test::LogCapture log;
    // Plain pointers to the player and its behaviors, filled in SetUp. The fixture does not own
    // them and must not delete them.
    Entity* two = nullptr;
    PlayerMovement* movement = nullptr;
    Shoot* shoot = nullptr;
    PlayerShootStun* stun = nullptr;
};

// ---- the gun ------------------------------------------------------------------------------

TEST(PlayerShootTables, AimAngleChoosesTheSectorAndTheShootingState) {
    struct Case {
        float angle;
        Shoot::Sector sector;
        AnimState walking;
        AnimState standing;
    };
    // Angles are in radians from straight up, and the sign does not matter. The rows lie close on
    // either side of 22.5 degrees (0.3927) and 67.5 degrees (1.1781): 0.39 is still Up and 0.40
    // Diagonal, 1.17 still Diagonal and 1.19 Horizontal. The last row, 135 degrees, shows that
    // aiming below the horizon also counts as Horizontal.
    const Case cases[] = {
        {0.0f, Shoot::Up, AnimState::GunRunUp, AnimState::StandshotUp},
        {-0.39f, Shoot::Up, AnimState::GunRunUp, AnimState::StandshotUp},
        {0.40f, Shoot::Diagonal, AnimState::GunRun45, AnimState::StandShot45},
        {-1.17f, Shoot::Diagonal, AnimState::GunRun45, AnimState::StandShot45},
        {1.19f, Shoot::Horizontal, AnimState::GunRun, AnimState::Attack},
        {-2.3561945f, Shoot::Horizontal, AnimState::GunRun, AnimState::Attack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(Shoot::sectorOf(c.angle), c.sector);
        EXPECT_EQ(Shoot::shotStateOf(c.sector, true), c.walking);
        EXPECT_EQ(Shoot::shotStateOf(c.sector, false), c.standing);
    }
    // Index 3 x (facing right + 2 x moving) + sector.
    EXPECT_FLOAT_EQ(Shoot::muzzleOffset(0).x, -0.895f);
    // Index 5 is 3 x 1 + 2: standing, facing right, sector value 2. Index 11 is 3 x 3 + 2, the
    // same sector while moving, and 9 is moving right with sector value 0. y points down, so
    // -1.032 lies above the origin.
    EXPECT_FLOAT_EQ(Shoot::muzzleOffset(5).y, -1.032f);
    EXPECT_FLOAT_EQ(Shoot::muzzleOffset(11).x, 0.061f);
    EXPECT_FLOAT_EQ(Shoot::lightOffset(9).x, 0.720f);
}

// One step per row is enough, because aim, sector, wanted state and facing are worked out in the
// same update that reads the stick. The player stands still here; while running, a backwards aim
// is refused instead of turning the player.
TEST_F(PlayerWeaponsTest, RightStickAimsTurnsThePlayerAndPicksTheShootingState) {
    struct Case {
        const char* what;
        bool facingRight;
        float sx, sy;
        glm::vec2 aim;
        Shoot::Sector sector;
        AnimState state;
        bool facingAfter;
        bool idle;
    };
    const float d = 0.7071068f;
    // Length of the stick vector (-0.5, -1), about 1.118. The last row expects this length to
    // survive when the aim is forced onto the diagonal, giving about (-0.79, 0.79).
    const float m = std::sqrt(0.5f * 0.5f + 1.0f);
    // Stick up is positive but aim y points down, so y changes sign. A stick at rest aims where
    // the player faces. Downward aims go no steeper than 45 degrees: straight down becomes (0.707,
    // 0.707) when facing right, which is 135 degrees from up and therefore Horizontal.
    const Case cases[] = {
        {"at rest, facing left", false, 0.0f, 0.0f, {-1.0f, 0.0f}, Shoot::Horizontal, AnimState::Attack, false, true},
        {"at rest, facing right", true, 0.0f, 0.0f, {1.0f, 0.0f}, Shoot::Horizontal, AnimState::Attack, true, true},
        {"straight up", true, 0.0f, 1.0f, {1e-5f, -1.0f}, Shoot::Up, AnimState::StandshotUp, true, false},
        {"up and right", false, d, d, {d, -d}, Shoot::Diagonal, AnimState::StandShot45, true, false},
        {"left, a little up", true, -1.0f, 0.2f, {-1.0f, -0.2f}, Shoot::Horizontal, AnimState::Attack, false, false},
        {"straight down", true, 0.0f, -1.0f, {d, d}, Shoot::Horizontal, AnimState::Attack, true, false},
        {"down and left", true, -0.5f, -1.0f, {-d * m, d * m}, Shoot::Horizontal, AnimState::Attack, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row sets its own facing first, since the row before may have turned the player.
        movement->setFacingRight(c.facingRight);
        aimStick(c.sx, c.sy);
        game.step();
        EXPECT_TRUE(shoot->aimedThisStep);
        EXPECT_NEAR(shoot->aim.x, c.aim.x, 1e-5f);
        EXPECT_NEAR(shoot->aim.y, c.aim.y, 1e-5f);
        EXPECT_EQ(shoot->sector, c.sector);
        EXPECT_EQ(shoot->shotState, static_cast<std::int32_t>(c.state));
        EXPECT_EQ(movement->isFacingRight(), c.facingAfter);
        EXPECT_EQ(shoot->stickIdle, c.idle);
        // A NaN would already fail the comparisons above; this names the cause when a stick at
        // rest or straight up upsets the angle calculation.
        EXPECT_FALSE(std::isnan(shoot->aim.x) || std::isnan(shoot->aim.y));
    }
}

// The pull sets fireState and loads the timer with the cooldown, but the bullet has to wait for
// the timer. With steps of 0.016 a timer of 0.2 is still at 0.008 after 12 of them and falls below
// zero in the 13th, so the shot comes in the 14th update.
TEST_F(PlayerWeaponsTest, HeldTriggerFiresOncePerFourteenStepsAndTheFirstPullOnlyStartsTheCooldown) {
    ASSERT_FALSE(shootingAnimation());
    ASSERT_FLOAT_EQ(shoot->cooldown, 0.2f);
    axis(kShootTrigger) = 1.0f;
    game.step();
    // The shooting animation was only asked for: no bullet, but the cooldown runs.
    EXPECT_EQ(timesPlayed("ridizevsmg"), 0);
    EXPECT_EQ(shoot->fireState, 1);
    EXPECT_NEAR(shoot->fireTimer, 0.2f, 1e-4f);

    std::vector<int> shotSteps;
    for (int stepNo = 2; stepNo <= 60; ++stepNo) {
        // The step of a shot is found by comparing the sound count before and after it, since the
        // bullets themselves are not looked up.
        const int before = timesPlayed("ridizevsmg");
        game.step();
        if (timesPlayed("ridizevsmg") > before) shotSteps.push_back(stepNo);
    }
    // The shots fall on steps 15, 29, 43 and 57. A fifth would come on step 71, beyond the 60 that
    // are run.
    ASSERT_EQ(shotSteps.size(), 4u);
    EXPECT_EQ(shotSteps[0], 15);  // the 14th update after the pull
    for (std::size_t i = 1; i < shotSteps.size(); ++i) EXPECT_EQ(shotSteps[i] - shotSteps[i - 1], 14);
    EXPECT_TRUE(shootingAnimation());

    // Releasing stops the shots.
    axis(kShootTrigger) = -1.0f;
    const int shots = timesPlayed("ridizevsmg");
    game.step(1);
    // Thirty steps are more than two firing intervals of 14, so a gun that kept firing would be
    // heard.
    for (int i = 0; i < 30; ++i) game.step();
    EXPECT_EQ(timesPlayed("ridizevsmg"), shots);
}

// Running right while aiming left leaves the aim unset for the step, keeps the facing and does not
// even start the cooldown: fireState stays 0 although the trigger is held throughout.
TEST_F(PlayerWeaponsTest, NoShotsBackwardsWhileRunning) {
    axis(0) = 1.0f;  // run right
    for (int i = 0; i < 5; ++i) game.step();
    ASSERT_GT(body()->velocity.x, 1.0f);
    ASSERT_TRUE(movement->isFacingRight());
    aimStick(-1.0f, 0.0f);
    axis(kShootTrigger) = 1.0f;
    for (int i = 0; i < 30; ++i) {
        game.step();
        EXPECT_FALSE(shoot->aimedThisStep);
        EXPECT_TRUE(movement->isFacingRight());
    }
    EXPECT_EQ(timesPlayed("ridizevsmg"), 0);
    EXPECT_EQ(shoot->fireState, 0);

    // Aiming forwards while running shoots.
    aimStick(1.0f, 0.0f);
    // The trigger is still held, so the first accepted aim acts like a new pull. Its shot is due
    // about 15 steps later, within these 20.
    for (int i = 0; i < 20; ++i) game.step();
    EXPECT_GE(timesPlayed("ridizevsmg"), 1);
}

// The gun only looks for a BeamWeapon on the same entity once the shooting animation plays, so the
// test first waits for that. It counts the warnings while the beam is absent, then adds one and
// checks what the gun writes into it.
TEST_F(PlayerWeaponsTest, BeamModeFiresTheBeamFromTheMuzzleEveryUpdateTheTriggerIsHeld) {
    const std::string warning = "Entity Player Two lacks BeamWeapon behavior expected by player_shoot_behavior";
    shoot->beamMode = true;
    aimStick(1.0f, 0.0f);
    axis(kShootTrigger) = 1.0f;
    for (int i = 0; i < 40 && !shootingAnimation(); ++i) game.step();
    ASSERT_TRUE(shootingAnimation());
    const int before = timesLogged(warning);
    for (int i = 0; i < 5; ++i) game.step();
    EXPECT_EQ(timesLogged(warning) - before, 5);  // once per update
    EXPECT_EQ(timesPlayed("ridizevsmg"), 0);      // no bullets in beam mode

    game::BeamWeapon* beam = two->add<game::BeamWeapon>();
    ASSERT_NE(beam, nullptr);
    // The z of 0.5 is a marker: the gun must replace x and y with the muzzle position and leave
    // the depth as it was.
    beam->setOffset(glm::vec3(0.0f, 0.0f, 0.5f));
    log.clear();
    game.step();
    EXPECT_EQ(timesLogged(warning), 0);
    EXPECT_GT(beam->fireTime(), 0.0f);
    // Standing, facing right, horizontal: muzzle (0.846, -0.392); the beam
    // leans by a fifth of the muzzle's offset from the aim base point.
    EXPECT_FLOAT_EQ(beam->offset().x, 0.846f);
    EXPECT_FLOAT_EQ(beam->offset().y, -0.392f);
    EXPECT_FLOAT_EQ(beam->offset().z, 0.5f);
    // The aim (1, 0) plus a fifth of the muzzle's distance from the base point (0, -0.196) gives
    // (1.1692, -0.0392). Normalised, that is about (0.9994, -0.0335).
    const glm::vec2 d(1.0f + 0.846f * 0.2f, (-0.392f + 0.196f) * 0.2f);
    EXPECT_NEAR(beam->direction().x, d.x / std::sqrt(d.x * d.x + d.y * d.y), 1e-4f);
    EXPECT_NEAR(beam->direction().y, d.y / std::sqrt(d.x * d.x + d.y * d.y), 1e-4f);

    // Released: no more firing.
    axis(kShootTrigger) = -1.0f;
    // The fire time left by the last held update needs some steps to run out before it can be
    // checked.
    for (int i = 0; i < 10; ++i) game.step();
    EXPECT_LE(beam->fireTime(), 0.0f);
}

TEST_F(PlayerWeaponsTest, CameraTargetLeansTowardsTheAim) {
    Entity* target = two->findChild("ctrg");
    ASSERT_NE(target, nullptr);
    // Starting from zero makes the first step's share of the way visible by itself: 0.15 in x and
    // -0.00441 in y.
    target->transform().setPosition(glm::vec3(0.0f));
    aimStick(1.0f, 0.0f);
    game.step();
    // t = aim x 5 + B = (5, -0.196); 3 % of it per step, y by three quarters.
    EXPECT_NEAR(target->transform().localPosition().x, 0.03f * 5.0f, 1e-5f);
    EXPECT_NEAR(target->transform().localPosition().y, 0.03f * 0.75f * -0.196f, 1e-5f);
    // Paused steps (the loading screen, the pause menu) leave the lean where it is.
    const glm::vec3 leant = target->transform().localPosition();
    game.engine().setPendingMode(oska::MODE_PAUSED);
    game.step(5);
    EXPECT_EQ(target->transform().localPosition(), leant);
    game.engine().setPendingMode(oska::MODE_PLAYING);
    game.step();
    EXPECT_GT(target->transform().localPosition().x, leant.x);
    // The target pointer must not be used after this line, as its entity has been removed.
    two->removeChildByName("ctrg");
    log.clear();
    game.step();
    EXPECT_EQ(timesLogged("Entity Player Two lacks cam target child expected by player_shoot_behavior"), 1);
}

TEST_F(PlayerWeaponsTest, AShotFlashesTheMuzzleEjectsAShellAndRestartsTheMuzzleLight) {
    oska::LightComponent* light = two->addComponent<oska::LightComponent>();
    ASSERT_NE(light, nullptr);
    // A late time and a stopped state are set beforehand, so that the two light checks at the end
    // can only pass if the shot restarts the interpolation.
    light->interpTime = 3.0f;
    light->interpPlaying = false;
    oska::ParticleRendererSystem* particles = game.engine().getSystem<oska::ParticleRendererSystem>();
    ASSERT_NE(particles, nullptr);
    axis(kShootTrigger) = 1.0f;
    for (int i = 0; i < 40 && timesPlayed("ridizevsmg") == 0; ++i) {
        // Emptied before every step, so that after the loop the list holds just what the firing
        // step has spawned.
        particles->worldEffects.clear();
        game.step();
    }
    ASSERT_EQ(timesPlayed("ridizevsmg"), 1);
    // Standing, facing right, horizontal: muzzle (0.846, -0.392), light (0.731, 0.056).
    const glm::vec2 muzzle = glm::vec2(body()->position) + glm::vec2(0.846f, -0.392f);
    const oska::ParticleEffectInstance* flash = nullptr;
    const oska::ParticleEffectInstance* shell = nullptr;
    for (const oska::ParticleEffectInstance& effect : particles->worldEffects) {
        // The two effects are told apart by depth, as the list does not name them. The pointers
        // lead into the list itself and stay good because no further step runs in this test.
        if (effect.position.z == -52.0f)
            shell = &effect;
        else
            flash = &effect;
    }
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(shell, nullptr);
    EXPECT_NEAR(flash->position.x, muzzle.x, 0.2f);  // the body moved by at most one step since
    EXPECT_NEAR(flash->position.y, muzzle.y, 0.2f);
    EXPECT_FLOAT_EQ(flash->emitter.transform.localRotation().z, -1.59872f);
    EXPECT_FALSE(flash->finishParticles);
    // The angle comes to pi/2 - 3 pi/4 = -pi/4, a tilt of 45 degrees.
    EXPECT_FLOAT_EQ(shell->emitter.transform.localRotation().z, 3.14159265f / 2.0f - 3.0f * 3.14159265f / 4.0f);
    EXPECT_TRUE(shell->finishParticles);
    EXPECT_FLOAT_EQ(light->transform.localPosition().x, 0.731f);
    EXPECT_FLOAT_EQ(light->transform.localPosition().y, 0.056f);
    EXPECT_TRUE(light->interpPlaying);
    EXPECT_LT(light->interpTime, 1.0f);
}

// ---- the stun gun ---------------------------------------------------------------------------

TEST_F(PlayerWeaponsTest, StunShotsAreClampedToTheMaximum) {
    // The count is a shared value that other code may raise, so the stun gun cuts it down to
    // maxShots in its update: 5 becomes 3 with the default limit, then 1 once the limit is
    // lowered.
    game::stunShots = 5;
    game.step();
    EXPECT_EQ(game::stunShots, 3);
    stun->maxShots = 1;
    game.step();
    EXPECT_EQ(game::stunShots, 1);
}

// An empty gun answers the pull, not the held trigger: 20 held steps give one sound. The gun also
// stays in state 0 and does not ask for the "Stun" animation.
TEST_F(PlayerWeaponsTest, WithoutShotsEveryPullPlaysNoAmmoOnce) {
    game::stunShots = 0;
    axis(kStunTrigger) = 1.0f;
    for (int i = 0; i < 20; ++i) game.step();
    EXPECT_EQ(timesPlayed("noammo"), 1);
    EXPECT_EQ(stun->state, 0);
    EXPECT_NE(animation()->current_animation, "Stun");
    // One step with the trigger released is enough for the next press to count as a new pull.
    axis(kStunTrigger) = -1.0f;
    game.step();
    axis(kStunTrigger) = 1.0f;
    for (int i = 0; i < 5; ++i) game.step();
    EXPECT_EQ(timesPlayed("noammo"), 2);
    EXPECT_EQ(timesPlayed("ridizevstun"), 0);
}

// The pull only opens a firing period. The shot is tied to the animation, and when the period ends
// both once-per-period flags are cleared for the next one.
TEST_F(PlayerWeaponsTest, StunGunSpendsOneShotOnFrameThreeOfTheStunAnimation) {
    axis(kStunTrigger) = 1.0f;
    game.step();
    EXPECT_EQ(stun->state, 1);
    EXPECT_TRUE(game::stunGunFiring == false);  // read at the start of the update
    int shotStep = -1;
    std::uint32_t frameAtShot = 99;
    // The limit of 120 keeps the test from hanging if the period does not end. stunGunFiring is
    // still true in the last pass, because it reflects the state before that update changed it.
    for (int i = 0; i < 120 && stun->state == 1; ++i) {
        // A drop in the shared count marks the shot. 99 and -1 are starting values that no real
        // shot can leave behind.
        const int shots = game::stunShots;
        game.step();
        EXPECT_TRUE(game::stunGunFiring);
        if (game::stunShots != shots) {
            EXPECT_EQ(shotStep, -1) << "a second shot in one firing period";
            shotStep = i;
            frameAtShot = animation()->currentFrame;
            EXPECT_EQ(animation()->current_animation, "Stun");
        }
    }
    EXPECT_NE(shotStep, -1);
    EXPECT_EQ(frameAtShot, 3u);
    EXPECT_EQ(game::stunShots, 2);
    EXPECT_EQ(timesPlayed("ridizevstun"), 1);
    EXPECT_EQ(stun->state, 0);
    EXPECT_FALSE(stun->shotFired);
    EXPECT_FALSE(stun->kickTrailSpawned);
}

// onUpdate is called by itself, so neither physics nor the animation moves on between the calls
// and the same frame can be offered twice.
TEST_F(PlayerWeaponsTest, StunShotStopsTheRunAndFiresOncePerPeriod) {
    // Firing, the "Stun" animation on its shot frame, the player running.
    stun->state = 1;
    stun->timer = 0.5f;
    stun->aim = glm::vec2(1.0f, 0.0f);
    animation()->current_animation = "Stun";
    animation()->currentFrame = 3;
    body()->velocity = glm::vec2(9.0f, 0.0f);
    stun->onUpdate(kDt);
    EXPECT_EQ(game::stunShots, 2);
    EXPECT_FLOAT_EQ(body()->velocity.x, 0.0f);
    EXPECT_TRUE(stun->shotFired);
    // Frame 3 again within the same period fires nothing.
    body()->velocity.x = 9.0f;
    // The speed of 9 survives this time, which shows that stopping the run belongs to the shot and
    // not to the whole firing period.
    stun->onUpdate(kDt);
    EXPECT_EQ(game::stunShots, 2);
    EXPECT_FLOAT_EQ(body()->velocity.x, 9.0f);
    // Frame 1 spawns the kick trail once, other animations fire nothing.
    animation()->currentFrame = 1;
    stun->onUpdate(kDt);
    EXPECT_TRUE(stun->kickTrailSpawned);
    animation()->current_animation = "StandShot";
    animation()->currentFrame = 3;
    stun->timer = 1.0f;
    // With the flag cleared and frame 3 showing, the name of the animation is the one thing left
    // that can hold back the shot.
    stun->shotFired = false;
    stun->onUpdate(kDt);
    EXPECT_EQ(game::stunShots, 2);
}

// The trail takes the full horizontal speed but a quarter of the vertical one: (2, 4) adds (2, 1)
// to the effect's own inherited velocity. Facing left puts it 0.418 to the right, behind the
// player, and mirrors the spiral.
TEST_F(PlayerWeaponsTest, TheKickTrailKeepsThePlayersSpeedAtTheKick) {
    oska::ParticleRendererSystem* particles = game.engine().getSystem<oska::ParticleRendererSystem>();
    ASSERT_NE(particles, nullptr);
    particles->worldEffects.clear();
    movement->setFacingRight(false);
    stun->state = 1;
    stun->timer = 0.5f;
    animation()->current_animation = "Stun";
    animation()->currentFrame = 1;
    body()->velocity = glm::vec2(2.0f, 4.0f);
    stun->onUpdate(kDt);
    // The second update is still on frame 1; the flag set by the first must prevent a second
    // trail.
    stun->onUpdate(kDt);  // once per shot
    ASSERT_EQ(particles->worldEffects.size(), 1u);
    oska::ParticleEffectInstance& trail = particles->worldEffects.front();
    const glm::vec3 world = two->transform().worldPosition();
    EXPECT_FLOAT_EQ(trail.position.x, world.x + 0.418f);
    EXPECT_FLOAT_EQ(trail.position.y, world.y + 0.094f);
    EXPECT_TRUE(trail.emitter.spiral_invert_x);
    EXPECT_TRUE(trail.finishParticles);
    // The effect's own value is read from the cache, so the expectation follows the particle file
    // if that is edited.
    const glm::vec2 base =
        particles->effectCache.at("assets/particle_fx/Ridizev_Stun_Kick_Trail.pfx").inherited_velocity;
    EXPECT_EQ(trail.emitter.inherited_velocity, base + glm::vec2(2.0f, 1.0f));
    EXPECT_EQ(game::stunShots, 3);  // the kick spends nothing
}

// The kick trail moves on with the player's speed at the kick: each particle
// is born where the trail has got to and flies on at that speed, so the whole
// trail keeps up with the effect instead of stretching back to where it began.
TEST_F(PlayerWeaponsTest, TheKickTrailsParticlesFollowTheMovingEffect) {
    oska::ParticleRendererSystem* particles = game.engine().getSystem<oska::ParticleRendererSystem>();
    ASSERT_NE(particles, nullptr);
    particles->worldEffects.clear();
    // A fixed seed gives the same particles in every run, which the distance limit below relies
    // on.
    oska::seedParticleRandom(5);
    stun->state = 1;
    stun->timer = 0.5f;
    animation()->current_animation = "Stun";
    animation()->currentFrame = 1;
    body()->velocity = glm::vec2(10.0f, 4.0f);
    stun->onUpdate(kDt);
    ASSERT_EQ(particles->worldEffects.size(), 1u);
    oska::ParticleEffectInstance& trail = particles->worldEffects.front();
    const glm::vec3 start = trail.position;
    const glm::vec2 v(10.0f, 1.0f);

    constexpr int kSteps = 7;
    // Only the effects are stepped, so the player and the animation cannot add another trail. The
    // reference to the trail is used again after the size check has shown that it is still in the
    // list.
    for (int i = 0; i < kSteps; ++i) particles->stepEffects(particles->worldEffects, kDt);
    ASSERT_EQ(particles->worldEffects.size(), 1u);
    // Seven steps of 0.016 make 0.112 seconds, so at (10, 1) the trail moves by (1.12, 0.112). A
    // particle left at the start would be over 1.1 away, far outside the 0.2 allowed below.
    const glm::vec2 moved = glm::vec2(start) + v * (kSteps * kDt);
    EXPECT_NEAR(trail.position.x, moved.x, 1e-4f);
    EXPECT_NEAR(trail.position.y, moved.y, 1e-4f);
    int alive = 0;
    for (const oska::Particle& particle : trail.emitter.particles) {
        // The particle list can also hold spent entries, which have no place in the trail.
        if (particle.life <= 0.0f) continue;
        ++alive;
        EXPECT_LT(glm::distance(glm::vec2(particle.position), moved), 0.2f);
    }
    EXPECT_GE(alive, kSteps);
}

// With the stick at rest the aim is a unit vector along the facing; otherwise it is the raw stick
// with y reversed. Exact comparison works because 0.5 has no rounding error as a float.
TEST_F(PlayerWeaponsTest, StunAimFollowsTheRightStickOrTheFacing) {
    movement->setFacingRight(false);
    game.step();
    EXPECT_EQ(stun->aim, glm::vec2(-1.0f, 0.0f));
    aimStick(0.5f, 0.5f);
    game.step();
    EXPECT_EQ(stun->aim, glm::vec2(0.5f, -0.5f));  // not normalised, y down
}

// ---- the stun bullet ------------------------------------------------------------------------

class StunBulletTest : public ::testing::Test {
protected:
    // Builds the parts that the growth code works on. The vertices matter for polygons alone; a
    // circle keeps the collider's default radius.
    Entity* makeBullet(oska::ColliderType shape, std::vector<glm::vec2> vertices) {
        Entity* e = area.createEntity("Stun Bullet");
        e->addComponent<oska::RigidBodyComponent>();
        oska::ColliderComponent* collider = e->addComponent<oska::ColliderComponent>(shape);
        if (shape == oska::ColliderType::Polygon && !vertices.empty()) collider->setPolygon(vertices);
        e->addComponent<oska::SpriteComponent>();
        return e;
    }
    static float scaleY(Entity* e) { return e->getComponent<oska::SpriteComponent>()->transform.localScale().y; }

    oska::test::HeadlessGame game;
    // Initialised from game, so it has to stay declared after it.
    oska::Area& area = game.createArea();
};

TEST_F(StunBulletTest, GrowsItsSpriteAndTheFrontOfItsPolygonUntilTheGrowthAmount) {
    Entity* bullet =
        makeBullet(oska::ColliderType::Polygon, {{-1.0f, -0.25f}, {1.0f, -0.25f}, {1.0f, 0.25f}, {-1.0f, 0.25f}});
    oska::ColliderComponent* collider = bullet->getComponent<oska::ColliderComponent>();
    ASSERT_EQ(collider->polygon_vertices.size(), 4u);
    // Read back from the collider, not copied from the list above, so that vertex 0 and vertex 1
    // are those the growth code sees.
    const std::vector<glm::vec2> before = collider->polygon_vertices;
    auto* stunShot = bullet->add<game::BulletStunMovement>(2.0f, 1.5f);
    ASSERT_NE(stunShot, nullptr);
    ASSERT_FLOAT_EQ(scaleY(bullet), 1.0f);

    // The polygon stretches along the edge from vertex 1 to vertex 0: its
    // extent that way grows by half the step's growth (0.1 of 0.2).
    const glm::vec2 d = glm::normalize(before[0] - before[1]);
    // Width of the polygon along d: the distance between the outermost projections. It does not
    // depend on where the collider is or on which vertices have moved.
    auto extent = [&d](const std::vector<glm::vec2>& vertices) {
        float lo = 1e9f, hi = -1e9f;
        for (const glm::vec2& v : vertices) {
            lo = std::min(lo, glm::dot(v, d));
            hi = std::max(hi, glm::dot(v, d));
        }
        return hi - lo;
    };
    stunShot->onUpdate(0.1f);
    // Growth speed 2 over 0.1 seconds adds 0.2 to the scale. With the vertices in the order given,
    // d is (-1, 0) and the width goes from 2.0 to 2.1.
    EXPECT_NEAR(scaleY(bullet), 1.2f, 1e-5f);
    ASSERT_EQ(collider->polygon_vertices.size(), 4u);
    EXPECT_NEAR(extent(collider->polygon_vertices), extent(before) + 0.1f, 1e-4f);

    // Growth stops once the y scale reaches the amount (overshooting by at
    // most one step).
    for (int i = 0; i < 20; ++i) stunShot->onUpdate(0.1f);
    EXPECT_GE(scaleY(bullet), 1.5f);
    // The scale runs 1.2, 1.4, 1.6 and stops there. A last step begins below 1.5 and adds 0.2, so
    // the result stays under 1.7; the extra 1e-4 allows for rounding.
    EXPECT_LT(scaleY(bullet), 1.5f + 0.2f + 1e-4f);
    const float stopped = scaleY(bullet);
    stunShot->onUpdate(0.1f);
    EXPECT_FLOAT_EQ(scaleY(bullet), stopped);
}

// Each refused bullet is given a speed and an amount that would take it to 1.5 in this single
// update, so an unchanged scale means that the shape was turned down.
TEST_F(StunBulletTest, OnlyAPolygonWithFourVerticesGrows) {
    Entity* round = makeBullet(oska::ColliderType::Circle, {});
    auto* roundShot = round->add<game::BulletStunMovement>(1.0f, 5.0f);
    roundShot->onUpdate(0.5f);
    EXPECT_FLOAT_EQ(scaleY(round), 1.0f);
    EXPECT_FLOAT_EQ(round->getComponent<oska::ColliderComponent>()->circle_radius, 0.2f);

    Entity* triangle = makeBullet(oska::ColliderType::Polygon, {{0.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}});
    const std::vector<glm::vec2> before = triangle->getComponent<oska::ColliderComponent>()->polygon_vertices;
    auto* triangleShot = triangle->add<game::BulletStunMovement>(1.0f, 5.0f);
    triangleShot->onUpdate(0.5f);
    EXPECT_FLOAT_EQ(scaleY(triangle), 1.0f);
    EXPECT_EQ(triangle->getComponent<oska::ColliderComponent>()->polygon_vertices, before);

    // Without a sprite nothing grows either.
    Entity* bare = area.createEntity("bare");
    bare->addComponent<oska::RigidBodyComponent>();
    bare->addComponent<oska::ColliderComponent>(oska::ColliderType::Polygon);
    // There is nothing to compare here: the update just has to return without touching the absent
    // sprite.
    bare->add<game::BulletStunMovement>(1.0f, 5.0f)->onUpdate(0.5f);
}

// The handler is called directly with a hand-made event seen from the bullet's side. Two different
// families give the same result, and only the bullet is marked deleted, not what it hit.
TEST_F(StunBulletTest, AnyContactConsumesTheBullet) {
    for (std::uint32_t family : {0x1u, 0x4u}) {
        SCOPED_TRACE(family);
        Entity* bullet =
            makeBullet(oska::ColliderType::Polygon, {{-1.0f, -0.25f}, {1.0f, -0.25f}, {1.0f, 0.25f}, {-1.0f, 0.25f}});
        auto* stunShot = bullet->add<game::BulletStunMovement>(1.0f, 5.0f);
        Entity* other = area.createEntity("Other");
        oska::RigidBodyComponent* otherBody = other->addComponent<oska::RigidBodyComponent>();
        otherBody->collide_family = family;
        oska::CollisionEvent event;
        event.self = bullet->getComponent<oska::RigidBodyComponent>();
        event.other = otherBody;
        stunShot->onCollisionEnter(event);
        EXPECT_TRUE(bullet->isDeleted());
        EXPECT_FALSE(other->isDeleted());
    }
}

// ---- data -------------------------------------------------------------------------------------

TEST_F(StunBulletTest, WeaponsKeepTheirDataThroughSaveAndLoadAndTakeDefaultsForMissingKeys) {
    // For one behavior: make adds it with unusual values, checkChanged looks at the copy after
    // save and load, and checkDefaults at one built from empty data. An ASSERT inside these
    // functions leaves just that function, so the loop goes on with the next step.
    struct DataCase {
        const char* name;
        std::function<void(Entity&)> make;
        std::function<void(Entity&)> checkChanged;
        std::function<void(Entity&)> checkDefaults;
    };
    const DataCase cases[] = {
        {"Player Shoot",
         [](Entity& e) {
             // The values differ from the defaults on purpose: a key lost on the way would fall
             // back to its default and be noticed.
             auto* s = e.add<Shoot>(12.5f, 4.5f, 0.35f);
             s->fullRotation = true;
             s->beamMode = true;
         },
         [](Entity& e) {
             const Shoot* s = e.get<Shoot>();
             ASSERT_NE(s, nullptr);
             EXPECT_FLOAT_EQ(s->velocity, 12.5f);
             EXPECT_FLOAT_EQ(s->lifeTime, 4.5f);
             EXPECT_FLOAT_EQ(s->cooldown, 0.35f);
             EXPECT_TRUE(s->fullRotation);
             EXPECT_TRUE(s->beamMode);
             EXPECT_EQ(s->flags(), 1027);
         },
         [](Entity& e) {
             const Shoot* s = e.get<Shoot>();
             ASSERT_NE(s, nullptr);
             EXPECT_FLOAT_EQ(s->velocity, 10.0f);
             EXPECT_FLOAT_EQ(s->lifeTime, 3.0f);
             EXPECT_FLOAT_EQ(s->cooldown, 0.2f);
             EXPECT_FALSE(s->fullRotation);
             EXPECT_FALSE(s->beamMode);
         }},
        {"Player Shoot Stun",
         [](Entity& e) {
             auto* s = e.add<PlayerShootStun>(4.5f, 7.5f, 1.25f);
             s->growthSpeed = 2.5f;
             s->growthAmount = 6.5f;
             s->maxShots = 7;
         },
         [](Entity& e) {
             const PlayerShootStun* s = e.get<PlayerShootStun>();
             ASSERT_NE(s, nullptr);
             EXPECT_FLOAT_EQ(s->velocity, 4.5f);
             EXPECT_FLOAT_EQ(s->lifeTime, 7.5f);
             EXPECT_FLOAT_EQ(s->cooldown, 1.25f);
             EXPECT_FLOAT_EQ(s->growthSpeed, 2.5f);
             EXPECT_FLOAT_EQ(s->growthAmount, 6.5f);
             EXPECT_EQ(s->maxShots, 7);
             EXPECT_EQ(s->flags(), 1025);
         },
         [](Entity& e) {
             const PlayerShootStun* s = e.get<PlayerShootStun>();
             ASSERT_NE(s, nullptr);
             EXPECT_FLOAT_EQ(s->velocity, 3.0f);
             EXPECT_FLOAT_EQ(s->lifeTime, 10.0f);
             EXPECT_FLOAT_EQ(s->cooldown, 0.9f);
             EXPECT_FLOAT_EQ(s->growthSpeed, 1.01f);
             EXPECT_FLOAT_EQ(s->growthAmount, 5.0f);
             EXPECT_EQ(s->maxShots, 3);
         }},
        {"Bullet Stun Movement", [](Entity& e) { e.add<game::BulletStunMovement>(2.25f, 4.75f); },
         [](Entity& e) {
             const auto* s = e.get<game::BulletStunMovement>();
             ASSERT_NE(s, nullptr);
             EXPECT_FLOAT_EQ(s->Growth_Speed, 2.25f);
             EXPECT_FLOAT_EQ(s->Growth_Amount, 4.75f);
             EXPECT_EQ(s->flags(), 0x11);
         },
         [](Entity& e) {
             // The data defaults differ from the factory's values.
             const auto* s = e.get<game::BulletStunMovement>();
             ASSERT_NE(s, nullptr);
             // Missing keys must give 1.05 and 3, so a change to one set of defaults does not
             // carry over to the other.
             EXPECT_FLOAT_EQ(s->Growth_Speed, 1.05f);
             EXPECT_FLOAT_EQ(s->Growth_Amount, 3.0f);
         }},
    };
    oska::BehaviorSystem& behaviors = *game.engine().getSystem<oska::BehaviorSystem>();
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* original = area.createEntity(std::string("Original ") + c.name);
        c.make(*original);
        oska::JsonValue saved;
        Entity::write(*original, saved);
        // Saved behaviors are looked up by name, so the names in the table must match those the
        // behaviors are saved under.
        ASSERT_NE(saved["behaviors"].find(c.name), nullptr);
        Entity* copy = area.createEntity(std::string("Copy ") + c.name);
        Entity::read(*copy, saved);
        c.checkChanged(*copy);

        oska::JsonValue empty;
        // Makes it an object without keys, so that every value has to come from the defaults.
        empty.setObject();
        Entity* fromData = area.createEntity(std::string("Defaults ") + c.name);
        behaviors.createBehavior(c.name, *fromData, empty, false);
        c.checkDefaults(*fromData);
    }
}

}  // namespace

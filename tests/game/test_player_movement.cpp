// The players' movement in a small flat area (tests/data/areas): solid ground
// with its top at y = 10, a wall at x 8..9, a one-way platform above Player
// Two, driven by two fake controllers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_fake_pads.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

namespace {

using game::AnimState;
using game::PlayerMovement;
using oska::Entity;
using oska::Input;

constexpr const char* kArea = "tests/data/areas/player_movement.area.json";
constexpr float kDt = 0.016f;
constexpr int kOne = 1;  // index of Player One in the per-player arrays
constexpr int kTwo = 0;

using Pads = oska::test::FakePads;

class PlayerMovementTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerMovement::resetSharedValues();
        Input::setJoystickSource(&pads);
        game.loadArea(kArea);
        one = game.area()->findEntity("Player One");
        two = game.area()->findEntity("Player Two");
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        m1 = one->get<PlayerMovement>();
        m2 = two->get<PlayerMovement>();
        ASSERT_NE(m1, nullptr);
        ASSERT_NE(m2, nullptr);
        silence(one);
        silence(two);
        settle();
    }
    void TearDown() override {
        Input::setJoystickSource(nullptr);
        PlayerMovement::resetSharedValues();
    }

    // Empties the players' sounds: every effect they play is then reported
    // by name in the log, which is how the tests hear them.
    static void silence(Entity* player) {
        oska::AudioComponent* audio = player->getComponent<oska::AudioComponent>();
        ASSERT_NE(audio, nullptr);
        for (const char* effect : {"footstep", "jump", "doublejump", "land", "dash", "ouch"}) {
            if (auto* sound = audio->findEffect(effect)) *sound = oska::AssetHandle<oska::AudioStream>();
        }
    }
    static std::string played(const char* effect) { return std::string("Unable to play effect \"") + effect + "\""; }
    int timesPlayed(const char* effect) const {
        int n = 0;
        for (const auto& e : log.entries())
            if (e.text.find(played(effect)) != std::string::npos) ++n;
        return n;
    }

    // Steps until both players stand on the ground, at rest.
    void settle() {
        for (int i = 0; i < 400; ++i) {
            game.step();
            if (i > 10 && PlayerMovement::airTime[kOne] == 0.0f && PlayerMovement::airTime[kTwo] == 0.0f &&
                std::fabs(body(one)->velocity.y) < 0.5f)
                return;
        }
        FAIL() << "the players never came to rest on the ground";
    }

    static oska::RigidBodyComponent* body(Entity* e) { return e->getComponent<oska::RigidBodyComponent>(); }
    static float x(Entity* e) { return e->transform().localPosition().x; }
    static float y(Entity* e) { return e->transform().localPosition().y; }
    void place(Entity* e, float px, float py) {
        e->transform().setPosition(glm::vec3(px, py, 0.0f));
        body(e)->velocity = glm::vec2(0.0f);
    }

    void stick(int player, float sx, float sy = 0.0f) {
        pads.axisValues[player][0] = sx;
        pads.axisValues[player][1] = sy;
    }
    void button(int player, int b, bool down) { pads.buttonValues[player][b] = down ? 1 : 0; }
    // One step with the button pressed in it, released afterwards.
    void tap(int player, int b) {
        button(player, b, true);
        game.step();
        button(player, b, false);
    }

    oska::test::HeadlessGame game;
    Pads pads;
    oska::test::LogCapture log;
    Entity* one = nullptr;
    Entity* two = nullptr;
    PlayerMovement* m1 = nullptr;
    PlayerMovement* m2 = nullptr;
};

TEST_F(PlayerMovementTest, TheAreaLoadsBothCharacters) {
    EXPECT_TRUE(m1->is_zivi);
    EXPECT_FALSE(m2->is_zivi);
    EXPECT_EQ(m1->controller, 0);
    EXPECT_EQ(m2->controller, 1);
    EXPECT_EQ(m1->moveState, PlayerMovement::Idle);
    EXPECT_NEAR(y(one), 9.2f, 0.05f);
    EXPECT_EQ(m1->animator.current(), static_cast<int>(AnimState::Stand));
    // The trail child was made, the "mask" child found.
    ASSERT_NE(m1->trailEntity(), nullptr);
    EXPECT_EQ(m1->trailEntity()->name(), "Jump Trail");
    EXPECT_NE(m1->trailEntity()->getComponent<oska::ParticleEmitterComponent>(), nullptr);
    ASSERT_NE(m1->mask(), nullptr);
    EXPECT_EQ(m1->mask()->name(), "mask");
    // The trail only shows in the air.
    EXPECT_TRUE(m1->trailEntity()->getComponent<oska::ParticleEmitterComponent>()->not_spawning);
    // The dash trail emitter was added by the first update.
    EXPECT_NE(one->getComponent<oska::ParticleEmitterComponent>(), nullptr);
}

TEST_F(PlayerMovementTest, RunsWithTheStickAndTurnsAtTheFacingThreshold) {
    stick(0, 1.0f);
    game.step();
    EXPECT_EQ(m1->moveState, PlayerMovement::Walking);
    EXPECT_FLOAT_EQ(body(one)->velocity.x, 9.0f);  // the full speed at once
    EXPECT_TRUE(m1->isFacingRight());
    EXPECT_EQ(m1->animator.current(), static_cast<int>(AnimState::Run));
    const float start = x(one);
    game.step(10);
    EXPECT_NEAR(x(one) - start, 10 * 9.0f * kDt, 0.05f);
    EXPECT_FLOAT_EQ(body(one)->velocity.x, 9.0f);

    // The stick is added to the velocity once per step: reversing takes two.
    stick(0, -1.0f);
    game.step();
    EXPECT_FLOAT_EQ(body(one)->velocity.x, 0.0f);
    game.step();
    EXPECT_FALSE(m1->isFacingRight());
    EXPECT_TRUE(one->getComponent<oska::SpriteComponent>()->flags & oska::SpriteComponent::FLIP_X);
    EXPECT_TRUE(m1->mask()->getComponent<oska::SpriteComponent>()->flags & oska::SpriteComponent::FLIP_X);
    EXPECT_FLOAT_EQ(one->getComponent<oska::ParticleEmitterComponent>()->start_size.x, -2.0f);
    EXPECT_FLOAT_EQ(body(one)->velocity.x, -9.0f);

    // Inside the dead zone the player stops walking and slows down quickly.
    stick(0, 0.1f);
    game.step();
    EXPECT_EQ(m1->moveState, PlayerMovement::Idle);
    game.step(3);
    EXPECT_LT(std::fabs(body(one)->velocity.x), 0.1f);

    // The facing threshold is 0.2 whatever the dead zone: a stick of 0.15
    // beyond a dead zone of 0.1 walks right and faces left.
    PlayerMovement::deadZone = 0.1f;
    stick(0, 0.15f);
    game.step(2);
    EXPECT_EQ(m1->moveState, PlayerMovement::Walking);
    EXPECT_GT(body(one)->velocity.x, 0.0f);
    EXPECT_FALSE(m1->isFacingRight());
}

TEST_F(PlayerMovementTest, FootstepsSoundEveryIntervalWhileRunning) {
    stick(0, -1.0f);  // towards the open side
    game.step(1);
    log.clear();
    game.step(64);  // a little over one second
    EXPECT_EQ(timesPlayed("footstep"), 2);
    EXPECT_EQ(timesPlayed("doublejump"), 0);
}

// Counts the steps with thrust and the highest point while the jump button is
// held for holdSteps steps (then released), until the player is down again.
struct JumpTrace {
    int thrustSteps = 0;
    float apex = 1e9f;
    bool landed = false;
};

TEST_F(PlayerMovementTest, AHeldJumpThrustsForTheJumpDurationAndReleasingCutsIt) {
    const auto jump = [&](int holdSteps) {
        JumpTrace t;
        const float ground = y(one);
        button(0, 0, true);
        for (int i = 0; i < 200; ++i) {
            if (i == holdSteps) button(0, 0, false);
            game.step();
            if (PlayerMovement::jumpedThisFrame[kOne]) {
                ++t.thrustSteps;
                EXPECT_EQ(body(one)->collide_against & PlayerMovement::kPlatformFamily, 0u);
            }
            t.apex = std::min(t.apex, y(one));
            if (i > holdSteps && i > 5 && std::fabs(y(one) - ground) < 0.05f && PlayerMovement::airTime[kOne] == 0.0f) {
                t.landed = true;
                break;
            }
        }
        button(0, 0, false);
        game.step(5);
        return std::make_pair(t, ground);
    };

    log.clear();
    const auto [held, ground] = jump(40);
    // 0.3 s of thrust at 16 ms steps.
    EXPECT_EQ(held.thrustSteps, 19);
    EXPECT_TRUE(held.landed);
    EXPECT_EQ(timesPlayed("jump"), 1);
    EXPECT_EQ(timesPlayed("land"), 1);
    EXPECT_EQ(timesPlayed("doublejump"), 0);
    // The platform bit is back once the player came down.
    EXPECT_NE(body(one)->collide_against & PlayerMovement::kPlatformFamily, 0u);

    const auto [cut, ground2] = jump(6);
    EXPECT_EQ(cut.thrustSteps, 6);
    EXPECT_FLOAT_EQ(m1->jumpTimer, 0.0f);
    EXPECT_TRUE(cut.landed);
    // Rising at 6 for 0.3 s and then coasting against gravity 25 climbs 2.52.
    EXPECT_NEAR(ground - held.apex, 0.3f * 6.0f + 36.0f / 50.0f, 0.15f);
    EXPECT_LT(ground2 - cut.apex, ground - held.apex - 1.0f);
}

TEST_F(PlayerMovementTest, TheCoyoteJumpIsFreeAndOneAirJumpFollows) {
    // Off the ground as if walking off a ledge.
    place(one, 0.0f, 2.0f);
    for (int i = 0; i < 20 && PlayerMovement::airTime[kOne] == 0.0f; ++i) game.step();
    ASSERT_GT(PlayerMovement::airTime[kOne], 0.0f);
    ASSERT_LT(PlayerMovement::airTime[kOne], 0.1f);
    log.clear();

    // Within 0.1 s of leaving the ground: the jump costs nothing.
    tap(0, 0);
    EXPECT_TRUE(PlayerMovement::jumpedThisFrame[kOne]);
    EXPECT_EQ(m1->jumpsLeft, 1);
    EXPECT_EQ(timesPlayed("doublejump"), 0);

    // Later: the one air jump.
    game.step(10);
    ASSERT_GT(PlayerMovement::airTime[kOne], 0.1f);
    tap(0, 0);
    EXPECT_TRUE(PlayerMovement::jumpedThisFrame[kOne]);
    EXPECT_FLOAT_EQ(body(one)->velocity.y, -6.0f + 25.0f * kDt);
    EXPECT_EQ(m1->jumpsLeft, 0);
    EXPECT_EQ(timesPlayed("doublejump"), 1);

    // A third press does nothing.
    game.step(3);
    tap(0, 0);
    EXPECT_FALSE(PlayerMovement::jumpedThisFrame[kOne]);
    EXPECT_EQ(m1->jumpsLeft, 0);
    EXPECT_EQ(timesPlayed("doublejump"), 1);

    // Landing gives the air jump back.
    for (int i = 0; i < 200 && PlayerMovement::airTime[kOne] != 0.0f; ++i) game.step();
    EXPECT_EQ(m1->jumpsLeft, 1);
}

TEST_F(PlayerMovementTest, DashesOnlyWhileWalkingAndIgnoresDamageMeanwhile) {
    // Standing still: no dash.
    tap(0, 2);
    EXPECT_EQ(m1->moveState, PlayerMovement::Idle);

    log.clear();
    stick(0, -1.0f);
    game.step();
    ASSERT_EQ(m1->moveState, PlayerMovement::Walking);
    const float start = x(one);
    tap(0, 4);
    EXPECT_EQ(m1->moveState, PlayerMovement::Dashing);
    EXPECT_EQ(timesPlayed("dash"), 1);
    EXPECT_EQ(m1->jumpsLeft, 0);
    EXPECT_FLOAT_EQ(m1->dashTimeLeft, 0.2f);
    game.step();
    EXPECT_FLOAT_EQ(body(one)->velocity.x, -25.0f);
    EXPECT_EQ(one->getComponent<oska::CombatComponent>()->state, 2);

    int steps = 1;
    while (m1->moveState == PlayerMovement::Dashing && steps < 100) {
        game.step();
        ++steps;
    }
    // Ran out of time: 0.2 s at 25.
    EXPECT_EQ(steps, 13);
    EXPECT_LT(m1->dashTimeLeft, 0.0f);
    EXPECT_NEAR(start - x(one), 0.2f * 25.0f, 0.6f);
    EXPECT_EQ(one->getComponent<oska::CombatComponent>()->state, 0);
    EXPECT_NEAR(m1->dashCooldownTimer, 5.0f - kDt, 1e-4f);
    EXPECT_FALSE(m1->dashReady);
}

TEST_F(PlayerMovementTest, ADashStopsAtAWallAndCoolsDown) {
    place(one, 5.0f, y(one));
    game.step();
    stick(0, 1.0f);
    game.step();
    tap(0, 2);
    ASSERT_EQ(m1->moveState, PlayerMovement::Dashing);
    int steps = 0;
    while (m1->moveState == PlayerMovement::Dashing && steps < 100) {
        game.step();
        ++steps;
    }
    // The ray reached the wall before the time ran out.
    EXPECT_LT(steps, 12);
    EXPECT_FLOAT_EQ(m1->dashTimeLeft, 0.0f);
    EXPECT_LT(x(one), 8.0f);
    EXPECT_GT(x(one), 7.0f);
    EXPECT_FALSE(m1->dashReady);

    // No second dash during the cooldown.
    stick(0, -1.0f);
    game.step();
    tap(0, 2);
    EXPECT_EQ(m1->moveState, PlayerMovement::Walking);

    // Ready again after 5 s.
    stick(0, 0.0f);
    int waited = 0;
    while (!m1->dashReady && waited < 1000) {
        game.step();
        ++waited;
    }
    EXPECT_NEAR(waited * kDt, 5.0f, 0.1f);
    stick(0, -1.0f);
    game.step();
    tap(0, 2);
    EXPECT_EQ(m1->moveState, PlayerMovement::Dashing);
}

TEST_F(PlayerMovementTest, WithNoCooldownTheDashIsReadyInTheUpdateItEnds) {
    m1->setDashCooldown(0.0f);
    stick(0, -1.0f);
    game.step();
    tap(0, 2);
    ASSERT_EQ(m1->moveState, PlayerMovement::Dashing);
    while (m1->moveState == PlayerMovement::Dashing) game.step();
    EXPECT_TRUE(m1->dashReady);
}

TEST_F(PlayerMovementTest, ADashWithTheStickReleasedStaysFinite) {
    // Released and dash pressed in the same step: the direction is zero.
    stick(0, -1.0f);
    game.step();
    stick(0, 0.0f);
    tap(0, 2);
    ASSERT_EQ(m1->moveState, PlayerMovement::Dashing);
    game.step(20);
    EXPECT_TRUE(std::isfinite(x(one)));
    EXPECT_TRUE(std::isfinite(y(one)));
    EXPECT_EQ(m1->moveState, PlayerMovement::Idle);
}

TEST_F(PlayerMovementTest, AJumpPassesUpThroughAOneWayPlatformAndLandsOnIt) {
    // Player Two stands below the platform (top at y 7.85).
    ASSERT_NEAR(x(two), -6.0f, 0.05f);
    button(1, 0, true);
    float apex = y(two);
    for (int i = 0; i < 150; ++i) {
        game.step();
        apex = std::min(apex, y(two));
    }
    button(1, 0, false);
    game.step(30);
    EXPECT_LT(apex + 0.8f, 7.85f);             // its feet rose above the platform
    EXPECT_NEAR(y(two), 7.85f - 0.8f, 0.05f);  // and came to rest on it
    EXPECT_NE(body(two)->collide_against & PlayerMovement::kPlatformFamily, 0u);
    EXPECT_EQ(m2->animator.current(), static_cast<int>(AnimState::Stand));
}

TEST_F(PlayerMovementTest, TheTetherDampsOnlyWalkingAwayFromThePartner) {
    place(two, -30.0f, y(two));
    game.step();
    // Walking away: 24 / 30 x 0.04 of the walking speed.
    stick(0, 1.0f);
    game.step(2);
    EXPECT_NEAR(body(one)->velocity.x, 9.0f * 24.0f / (x(one) - x(two)) * 0.04f, 1e-3f);
    // Walking towards the partner: not damped.
    stick(0, -1.0f);
    game.step(2);
    EXPECT_FLOAT_EQ(body(one)->velocity.x, -9.0f);
    // The partner standing still is not damped either.
    EXPECT_FLOAT_EQ(body(two)->velocity.x, 0.0f);

    // Dashing away ends the dash.
    place(one, 0.0f, y(one));
    stick(0, 1.0f);
    game.step();
    tap(0, 2);
    EXPECT_EQ(m1->moveState, PlayerMovement::Idle);
    EXPECT_FLOAT_EQ(m1->dashCooldownTimer, 5.0f);
    EXPECT_EQ(one->getComponent<oska::CombatComponent>()->state, 0);
}

TEST_F(PlayerMovementTest, WithoutAPartnerThereIsNoTether) {
    log.clear();
    two->deleteSelf();
    place(one, 40.0f, y(one));  // beyond the wall, far from where the partner was
    game.step();
    stick(0, 1.0f);
    game.step(3);
    EXPECT_FLOAT_EQ(body(one)->velocity.x, 9.0f);
    EXPECT_TRUE(log.contains("Player One has no partner in its area"));
    game.step(3);
    int reports = 0;
    for (const auto& e : log.entries())
        if (e.text.find("no partner") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1);
}

TEST_F(PlayerMovementTest, RegistersTheHudRecordsAndLowersTheHealthFactor) {
    oska::Engine& engine = game.engine();
    engine.getSystem<oska::ScreenUISystem>()->enabled = false;  // keeps the slots after the step
    m2->setHealth(40.0f);
    game.step();
    EXPECT_EQ(oska::ScreenUISystem::playerHud(0), one->getComponent<oska::CombatComponent>());
    EXPECT_EQ(oska::ScreenUISystem::playerHud(1), two->getComponent<oska::CombatComponent>());
    EXPECT_FLOAT_EQ(engine.getSystem<oska::HDRControlSystem>()->consoleFactor, 0.4f);
    EXPECT_FLOAT_EQ(m2->getHealth(), 40.0f);

    // The HUD's own update empties the slots again.
    engine.getSystem<oska::ScreenUISystem>()->enabled = true;
    game.step();
    EXPECT_EQ(oska::ScreenUISystem::playerHud(0), nullptr);
}

TEST_F(PlayerMovementTest, DamageFlinchesShakesAndSounds) {
    oska::CameraMovementSystem* camera = game.engine().getSystem<oska::CameraMovementSystem>();
    camera->clearShakes();
    log.clear();
    one->getComponent<oska::CombatComponent>()->takeDamage(10.0f, 0.0f);
    EXPECT_EQ(timesPlayed("ouch"), 1);
    ASSERT_EQ(camera->shakes.size(), 1u);
    EXPECT_EQ(m1->animator.pendingState(), static_cast<int>(AnimState::Flinch));
    game.step();
    EXPECT_EQ(m1->animator.current(), static_cast<int>(AnimState::Flinch));

    // Healing is no hurt.
    one->getComponent<oska::CombatComponent>()->changeHealth(5.0f, 0.0f);
    EXPECT_EQ(timesPlayed("ouch"), 1);
}

TEST_F(PlayerMovementTest, LandingSpawnsTheLandingEffect) {
    oska::ParticleRendererSystem* particles = game.engine().getSystem<oska::ParticleRendererSystem>();
    place(one, 0.0f, 6.0f);
    particles->worldEffects.clear();
    for (int i = 0; i < 200 && particles->worldEffects.empty(); ++i) game.step();
    ASSERT_FALSE(particles->worldEffects.empty());
    // Below the player's feet, at the ground.
    EXPECT_NEAR(particles->worldEffects.back().position.y, 10.0f, 0.3f);
    EXPECT_NEAR(particles->worldEffects.back().position.x, x(one), 0.05f);
}

// ---- data ------------------------------------------------------------------------------------

class PlayerMovementData : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerMovement::resetSharedValues();
        area = &game.createArea();
        one = area->createEntity("Player One");
        one->addComponent<oska::AudioComponent>();
        movement = one->add<PlayerMovement>(3);
    }
    void TearDown() override { PlayerMovement::resetSharedValues(); }

    oska::test::HeadlessGame game;
    oska::Area* area = nullptr;
    Entity* one = nullptr;
    PlayerMovement* movement = nullptr;
};

TEST_F(PlayerMovementData, ConstructorValuesJsonDefaultsAndRoundTrip) {
    struct Row {
        const char* key;
        double constructed;  // after construction in code
        double byDefault;    // after reading {}
        double stored;       // written and read back
        float (*read)(const PlayerMovement&);
        void (*write)(PlayerMovement&, double);
    };
    const Row rows[] = {
        {"is_zivi", 1, 0, 1, [](const PlayerMovement& m) { return m.is_zivi ? 1.0f : 0.0f; },
         [](PlayerMovement& m, double v) { m.is_zivi = v != 0; }},
        {"controller", 3, 0, 2, [](const PlayerMovement& m) { return float(m.controller); },
         [](PlayerMovement& m, double v) { m.controller = int(v); }},
        {"m_MovementSpeed", 9, 9, 11.5, [](const PlayerMovement& m) { return m.m_MovementSpeed; },
         [](PlayerMovement& m, double v) { m.m_MovementSpeed = float(v); }},
        {"deadzone", 0.2, 0.2, 0.35, [](const PlayerMovement&) { return PlayerMovement::deadZone; },
         [](PlayerMovement&, double v) { PlayerMovement::deadZone = float(v); }},
        {"jump", 6, 6, 7.5, [](const PlayerMovement&) { return PlayerMovement::jumpSpeed; },
         [](PlayerMovement&, double v) { PlayerMovement::jumpSpeed = float(v); }},
        {"distance", 24, 24, 30, [](const PlayerMovement&) { return PlayerMovement::tetherDistance; },
         [](PlayerMovement&, double v) { PlayerMovement::tetherDistance = float(v); }},
        {"hit_radius", 0.6, 0.6, 0.9, [](const PlayerMovement&) { return PlayerMovement::hitRadius; },
         [](PlayerMovement&, double v) { PlayerMovement::hitRadius = float(v); }},
        {"jump_duration", 0.3, 0.3, 0.45, [](const PlayerMovement&) { return PlayerMovement::jumpDuration; },
         [](PlayerMovement&, double v) { PlayerMovement::jumpDuration = float(v); }},
        {"inv_flash_time", 0.05, 0.05, 0.125, [](const PlayerMovement&) { return PlayerMovement::invFlashTime; },
         [](PlayerMovement&, double v) { PlayerMovement::invFlashTime = float(v); }},
        {"dash_cooldown", 5, 5, 2.5, [](const PlayerMovement& m) { return m.dash_cooldown; },
         [](PlayerMovement& m, double v) { m.dash_cooldown = float(v); }},
        {"dash_distance", 0.2, 0.2, 0.5, [](const PlayerMovement& m) { return m.dash_distance; },
         [](PlayerMovement& m, double v) { m.dash_distance = float(v); }},
        {"dash_speed", 25, 25, 40, [](const PlayerMovement& m) { return m.dash_speed; },
         [](PlayerMovement& m, double v) { m.dash_speed = float(v); }},
    };

    for (const Row& r : rows) EXPECT_FLOAT_EQ(r.read(*movement), float(r.constructed)) << r.key << " constructed";
    // Frame hooks, key down, collision enter, stay and exit, health changes, never throttled.
    EXPECT_EQ(movement->flags(), 1267);
    EXPECT_EQ(movement->moveState, PlayerMovement::Idle);
    EXPECT_TRUE(movement->dashReady);
    EXPECT_EQ(movement->jumpsLeft, 1);
    EXPECT_FLOAT_EQ(movement->footstepTimer, 0.5f);
    EXPECT_FLOAT_EQ(movement->footstepInterval, 0.5f);

    // Every key but "m_MovementSpeed" falls back to its default when absent.
    for (const Row& r : rows) r.write(*movement, r.stored);
    oska::JsonValue empty;
    empty.setObject();
    movement->deserialize(empty);
    for (const Row& r : rows) {
        const double expected = std::string(r.key) == "m_MovementSpeed" ? r.stored : r.byDefault;
        EXPECT_FLOAT_EQ(r.read(*movement), float(expected)) << r.key << " from {}";
    }

    // Written and read back.
    for (const Row& r : rows) r.write(*movement, r.stored);
    oska::JsonValue saved;
    movement->serialize(saved);
    ASSERT_NE(saved.find("num_jumps"), nullptr);
    EXPECT_EQ(saved.find("num_jumps")->getNumber(), 1.0);
    ASSERT_TRUE(saved.find("is_zivi") && saved.find("is_zivi")->isBool());
    for (const Row& r : rows) r.write(*movement, r.byDefault + 1);
    movement->deserialize(saved);
    for (const Row& r : rows) EXPECT_FLOAT_EQ(r.read(*movement), float(r.stored)) << r.key << " round trip";
}

TEST_F(PlayerMovementData, KeysOfTheWrongKindReadAsTheirDefaults) {
    oska::JsonValue data;
    data["is_zivi"] = 1.0;
    data["controller"] = 2.9;
    data["m_MovementSpeed"] = "fast";
    data["jump"] = "high";
    data["dash_speed"] = true;
    movement->deserialize(data);
    EXPECT_FALSE(movement->is_zivi);
    EXPECT_EQ(movement->controller, 2);                // truncated
    EXPECT_FLOAT_EQ(movement->m_MovementSpeed, 9.0f);  // another kind is named and kept, as when absent
    EXPECT_FLOAT_EQ(PlayerMovement::jumpSpeed, 6.0f);
    EXPECT_FLOAT_EQ(movement->dash_speed, 25.0f);
}

TEST_F(PlayerMovementData, TheTuningOfThePlayerReadLastHoldsForBoth) {
    Entity* two = area->createEntity("Player Two");
    PlayerMovement* other = two->add<PlayerMovement>(1);
    oska::JsonValue first;
    first["deadzone"] = 0.4;
    first["jump"] = 8.0;
    movement->deserialize(first);
    oska::JsonValue second;
    second["deadzone"] = 0.1;
    other->deserialize(second);
    EXPECT_FLOAT_EQ(PlayerMovement::deadZone, 0.1f);
    EXPECT_FLOAT_EQ(PlayerMovement::jumpSpeed, 6.0f);  // absent from the second data
}

TEST_F(PlayerMovementData, DataDecidesPlayerOneButTheCharacterFollowsTheName) {
    oska::JsonValue empty;
    empty.setObject();
    movement->deserialize(empty);
    EXPECT_FALSE(movement->is_zivi);
    // Still the melee character's animator and pain sound.
    EXPECT_STREQ(movement->animator.stateAt(7).animation, "Melee");
    oska::AudioComponent* audio = one->getComponent<oska::AudioComponent>();
    ASSERT_NE(audio->findEffect("ouch"), nullptr);
    const std::pair<const char*, const char*> sounds[] = {
        {"footstep", "footstep"}, {"jump", "ridizevjump"}, {"doublejump", "ridizevdoublejump"},
        {"land", "land"},         {"dash", "dash"},        {"ouch", "gutzpain"},
    };
    for (const auto& [effect, sound] : sounds) {
        ASSERT_NE(audio->findEffect(effect), nullptr) << effect;
        EXPECT_STREQ(audio->findEffect(effect)->name(), sound) << effect;
    }
    // The shooter has its own pain sound.
    Entity* two = area->createEntity("Player Two");
    oska::AudioComponent* twoAudio = two->addComponent<oska::AudioComponent>();
    two->add<PlayerMovement>(1);
    ASSERT_NE(twoAudio->findEffect("ouch"), nullptr);
    EXPECT_STREQ(twoAudio->findEffect("ouch")->name(), "ridizevpain");

    // A combat component was added, as a player.
    ASSERT_NE(one->getComponent<oska::CombatComponent>(), nullptr);
    EXPECT_EQ(one->getComponent<oska::CombatComponent>()->type, oska::CombatEntityType::PLAYER);
    // Without a sprite the player faces neither way.
    EXPECT_FALSE(movement->isFacingRight());
    EXPECT_EQ(movement->getMaxJumps(), 1);
    movement->setMaxJumps(3);
    EXPECT_EQ(movement->getMaxJumps(), 3);
}

TEST_F(PlayerMovementTest, WhileInvulnerableTheSpriteBlinks) {
    oska::SpriteComponent* sprite = one->getComponent<oska::SpriteComponent>();
    m1->invulnerabilityTimer = 0.5f;
    bool seenFaded = false, seenShown = false;
    for (int i = 0; i < 20; ++i) {
        game.step();
        seenFaded |= sprite->color.a == 0.1f;
        seenShown |= sprite->color.a == 1.0f;
    }
    EXPECT_TRUE(seenFaded);
    EXPECT_TRUE(seenShown);
    game.step(30);
    EXPECT_LE(m1->invulnerabilityTimer, 0.0f);
    EXPECT_FLOAT_EQ(sprite->color.a, 1.0f);
}

TEST_F(PlayerMovementData, AnEntityWithoutComponentsStepsWithoutHarm) {
    oska::test::LogCapture log;
    Entity* bare = area->createEntity("Nobody");
    PlayerMovement* m = bare->add<PlayerMovement>(0);
    game.step(5);
    EXPECT_EQ(m->moveState, PlayerMovement::Idle);
    EXPECT_FLOAT_EQ(m->getHealth(), 100.0f);  // the combat component it was given
    // Each missing part is said once for the level, whichever player meets
    // it first ("Player One" lacks the same parts), and the other is counted.
    game.engine().mistakes().sayCounts();
    for (const char* report : {"has no sprite", "has no \"mask\" child"}) {
        int reports = 0;
        int counts = 0;
        for (const auto& e : log.entries()) {
            if (e.text.find(report) == std::string::npos) continue;
            if (e.level == oska::LOG_WARNING && e.text.find("Nobody") != std::string::npos) ++reports;
            if (e.text.find("[Player One] (" + std::string(report) + ") was met by 1 other entity as well") !=
                std::string::npos)
                ++counts;
        }
        EXPECT_EQ(reports, 0) << report;
        EXPECT_EQ(counts, 1) << report;
    }
}

}  // namespace

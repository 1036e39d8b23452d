// Player One's melee and shield, on Player One of the small movement area
// (tests/data/areas) driven by a fake controller, with test prefabs for the
// hit box and the shield.

#include <unistd.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "support/oska_gui_frames.h"
#include "support/oska_fake_pads.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

namespace {

using game::AnimState;
using game::Melee;
using game::PlayerMovement;
using game::Shield;
using oska::Entity;
using oska::Input;

// Every test that needs a level loads this area, and the fixtures look up "Player One" in it by
// name, so renaming that entity breaks them all.
constexpr const char* kArea = "tests/data/areas/player_movement.area.json";
constexpr const char* kHitBox = "tests/data/prefabs/melee_hit_box.prefab.json";
constexpr const char* kShield = "tests/data/prefabs/player_shield.prefab.json";
constexpr int kRightTrigger = 5;
constexpr int kLeftTrigger = 4;
// Must not begin with "Test Melee Hit Box", the prefix collectNew() searches for; otherwise a hit
// box already recorded would be recorded again on the next step.
constexpr const char* kCounted = "counted hit box";

using Pads = oska::test::FakePads;

// The movement, melee, shield and player values are static, so they outlive a test. Resetting them
// before and after each test keeps stun shots, HUD values and prefab paths from leaking into the
// next one.
void resetGlobals() {
    PlayerMovement::resetSharedValues();
    Melee::resetSharedValues();
    Shield::resetSharedValues();
    game::resetPlayerValues();
}

// Shared fixture: loads the area, finds Player One and lets it land before a test begins. It adds
// neither weapon itself; the derived fixtures or the test do that, so the prefab paths set here
// are already in place when the behaviours are added.
class PlayerOneWeapons : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlobals();
        // Set after resetGlobals(), so the reset cannot undo them, and before a Shield is added,
        // because the shield entity is created from its prefab as part of add().
        Melee::hitBoxPrefab = kHitBox;
        Shield::shieldPrefab = kShield;
        Input::setJoystickSource(&pads);
        game.loadArea(kArea);
        one = game.area()->findEntity("Player One");
        ASSERT_NE(one, nullptr);
        movement = one->get<PlayerMovement>();
        ASSERT_NE(movement, nullptr);
        // The camera target the melee steers.
        ctrg = one->addChild(std::string("ctrg"));
        // Comes last so that tests start from a standing player; leftover falling speed would
        // shift hit box offsets and the velocities handed on to them.
        settle();
    }
    void TearDown() override {
        // The input system holds a plain pointer to pads, a member of this fixture. It has to be
        // cleared here, before the fixture and its pads are destroyed.
        Input::setJoystickSource(nullptr);
        resetGlobals();
    }

    // Empties the player's sounds: every effect played is then reported by
    // name in the log, which is how the tests hear them.
    void silence() {
        oska::AudioComponent* audio = one->getComponent<oska::AudioComponent>();
        ASSERT_NE(audio, nullptr);
        for (const char* effect : {"batonhit", "shieldup", "shielddown", "shielddeny", "footstep", "land", "jump"}) {
            // findEffect() may give null for a name the player does not have, and such a name is
            // skipped.
            if (auto* sound = audio->findEffect(effect)) *sound = oska::AssetHandle<oska::AudioStream>();
        }
    }
    // Counts log lines that name the effect, so it works only after silence() and counts from the
    // last log.clear(). The closing quote in the searched text makes the whole effect name match,
    // not just its beginning.
    int timesPlayed(const char* effect) const {
        const std::string text = std::string("Unable to play effect \"") + effect + "\"";
        int n = 0;
        for (const auto& e : log.entries())
            if (e.text.find(text) != std::string::npos) ++n;
        return n;
    }
    void settle() {
        for (int i = 0; i < 400; ++i) {
            game.step();
            // The first eleven steps (i from 0 to 10) cannot end the wait: at the start of a fall
            // the air time and the vertical speed may both still be near zero and look like rest.
            // After that, both conditions must hold in the same step.
            if (i > 10 && PlayerMovement::airTime[1] == 0.0f && std::fabs(body(one)->velocity.y) < 0.5f) return;
        }
        FAIL() << "Player One never came to rest on the ground";
    }
    // Writes the raw axis of pad 0: 1 is fully pulled, -1 fully released. The game sees the change
    // at the next step, so callers step after each change that should be noticed.
    void trigger(int axis, bool pulled) { pads.axisValues[0][axis] = pulled ? 1.0f : -1.0f; }

    static oska::RigidBodyComponent* body(Entity* e) { return e->getComponent<oska::RigidBodyComponent>(); }
    oska::AnimationComponent* animation() { return one->getComponent<oska::AnimationComponent>(); }

    // Looks through both the active and the inactive list, since a lowered shield sits in the
    // inactive one. Entities already marked deleted are left out even while they are still linked
    // in a list.
    std::size_t countNamed(const std::string& prefix) const {
        std::size_t n = 0;
        // rfind() with start position 0 can match only at the very beginning of the name, which
        // makes it a prefix test.
        for (const Entity* e = game.area()->activeEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->name().rfind(prefix, 0) == 0) ++n;
        for (const Entity* e = game.area()->inactiveEntities.head(); e; e = e->next())
            if (!e->isDeleted() && e->name().rfind(prefix, 0) == 0) ++n;
        return n;
    }

    oska::test::HeadlessGame game;
    Pads pads;
    oska::test::LogCapture log;
    Entity* one = nullptr;
    Entity* ctrg = nullptr;
    PlayerMovement* movement = nullptr;
};

// ---- melee --------------------------------------------------------------------------------

class MeleeTest : public PlayerOneWeapons {
protected:
    // Runs the shared setup first, because the melee needs the player found there, then empties
    // the sounds so that "batonhit" can be counted through the log.
    void SetUp() override {
        PlayerOneWeapons::SetUp();
        melee = one->add<Melee>();
        ASSERT_NE(melee, nullptr);
        silence();
    }

    // Snapshot of a hit box taken in the step it appears. Values are copied because the entity
    // lives for a fraction of a second and may be gone when the test compares them.
    struct Hit {
        std::uint32_t frame;
        glm::vec3 offset;  // from the player
        float lifetime;
        bool finite;
        float alpha;
        bool sparks;
    };
    // Steps until count hit boxes have appeared (or the limit), recording
    // each new one in the step it appears; marks it so it is not seen twice.
    std::vector<Hit> collectHits(std::size_t count, int limit = 200) {
        std::vector<Hit> hits;
        for (int i = 0; i < limit && hits.size() < count; ++i) {
            game.step();
            collectNew(hits);
        }
        return hits;
    }
    // Records the player's current animation frame and the offset from the player's position right
    // after the step. A missing TimedDestruction or sprite is stored as -1, which fails the later
    // checks on lifetime and alpha. The hit box must have a rigid body, as its velocity is read
    // without a null check.
    void collectNew(std::vector<Hit>& hits) {
        for (Entity* e = game.area()->activeEntities.head(); e; e = e->next()) {
            if (e->isDeleted() || e->name().rfind("Test Melee Hit Box", 0) != 0) continue;
            const glm::vec3 p = e->transform().localPosition();
            const game::TimedDestruction* timed = e->get<game::TimedDestruction>();
            const game::ParticlesOnContact* sparks = e->get<game::ParticlesOnContact>();
            const oska::SpriteComponent* sprite = e->getComponent<oska::SpriteComponent>();
            hits.push_back({animation()->currentFrame, p - one->transform().localPosition(),
                            timed ? timed->lifetime() : -1.0f,
                            std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(body(e)->velocity.x) &&
                                std::isfinite(body(e)->velocity.y),
                            sprite ? sprite->color.a : -1.0f, sparks && sparks->hasCallback()});
            // Changing the name is the marker: the prefix test above no longer matches, so the
            // next call passes over this entity while it lives out its time.
            e->setName(kCounted);
        }
    }

    Melee* melee = nullptr;
};

TEST_F(MeleeTest, FramesTwoThreeAndFourEachReleaseOneHitBoxMirroredByFacing) {
    struct Case {
        bool facingRight;
        float mirror;
    };
    for (const Case c : {Case{true, 1.0f}, Case{false, -1.0f}}) {
        SCOPED_TRACE(c.facingRight ? "facing right" : "facing left");
        // Facing is set directly instead of with the stick, so the player does not move and the
        // hit boxes keep the offsets listed below.
        movement->setFacingRight(c.facingRight);
        melee->attackTimer = -1.0f;  // no cooldown left from the round before
        log.clear();
        trigger(kRightTrigger, true);
        game.step();
        // The pull lasts a single step, which is enough to start the swing. Released from here on,
        // the trigger cannot start a second attack when the cooldown ends.
        trigger(kRightTrigger, false);
        EXPECT_EQ(movement->animator.current(), static_cast<int>(AnimState::Attack));
        ASSERT_EQ(animation()->current_animation, "Melee");

        // The player stands still while it swings: the hit boxes have no
        // direction and stay where they appear.
        std::vector<Hit> hits = collectHits(3);
        ASSERT_EQ(hits.size(), 3u);
        // Offsets for frames 2, 3 and 4 when facing right. Facing left flips x alone: frame 3 goes
        // from (1.2, -0.1) to (-1.2, -0.1).
        const glm::vec2 offsets[] = {{0.9f, -0.6f}, {1.2f, -0.1f}, {1.2f, 0.45f}};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Hit i belongs to animation frame i + 2, so the three hits must come from frames 2, 3
            // and 4 in that order.
            EXPECT_EQ(hits[i].frame, i + 2);
            EXPECT_TRUE(hits[i].finite);
            EXPECT_NEAR(hits[i].offset.x, offsets[i].x * c.mirror, 0.05f);
            EXPECT_NEAR(hits[i].offset.y, offsets[i].y, 0.05f);
            // It lives until the animation frame it belongs to ends.
            EXPECT_GT(hits[i].lifetime, 0.0f);
            // The upper bound is 0.05 s with a little room for rounding; at 0.016 s a step, a hit
            // box lasts about three steps.
            EXPECT_LE(hits[i].lifetime, 0.05f + 1e-5f);
            EXPECT_FLOAT_EQ(hits[i].alpha, 0.0f);
            EXPECT_TRUE(hits[i].sparks);
        }
        // Nothing more until the frame index leaves 4.
        while (animation()->currentFrame == 4) {
            game.step();
            collectNew(hits);
        }
        EXPECT_EQ(hits.size(), 3u);
        EXPECT_EQ(timesPlayed("batonhit"), 1);
        // Let the animation go back to standing before the next round.
        for (int i = 0; i < 200 && movement->animator.current() == static_cast<int>(AnimState::Attack); ++i)
            game.step();
        ASSERT_NE(movement->animator.current(), static_cast<int>(AnimState::Attack));
        // No animation frame has index -1, so the frame remembered from this round cannot be
        // mistaken for one of the next round's.
        Melee::lastMeleeFrame = -1;
    }
}

// The frame-2 swing effect travels with the player's motion; the sparks of a
// hit box's contact with a drone turn by the frame's angle, mirrored by facing.
TEST_F(MeleeTest, SwingEffectFollowsTheMotionAndSparksTurnByFacing) {
    struct Case {
        float stick;
        float mirror;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{-1.0f, -1.0f}}) {
        SCOPED_TRACE(c.stick);
        pads.axisValues[0][0] = c.stick;
        // Lets the player pick up speed before the swing; the hit box velocity checked below is
        // expected to be near 9 in the direction of the stick.
        game.step(3);
        melee->attackTimer = -1.0f;
        Melee::lastMeleeFrame = -1;
        trigger(kRightTrigger, true);
        game.step();
        trigger(kRightTrigger, false);
        ASSERT_EQ(animation()->current_animation, "Melee");

        Entity* hitBox = nullptr;
        // Stops in the first step that shows a hit box. No further step runs until the checks on
        // it are done, since it lives at most 0.05 s and the pointer would not outlast it.
        for (int i = 0; i < 100 && !hitBox; ++i) {
            game.step();
            for (Entity* e = game.area()->activeEntities.head(); e; e = e->next())
                if (!e->isDeleted() && e->name().rfind("Test Melee Hit Box", 0) == 0) hitBox = e;
        }
        ASSERT_NE(hitBox, nullptr);
        ASSERT_EQ(animation()->currentFrame, 2u);
        oska::ParticleRendererSystem* system = game.engine().getSystem<oska::ParticleRendererSystem>();
        ASSERT_FALSE(system->worldEffects.empty());
        // The newest effect is taken to be the swing that came with the hit box. All checks on
        // this reference come before the contact below, which appends another effect to the same
        // container.
        oska::ParticleEffectInstance& swing = system->worldEffects.back();
        ASSERT_TRUE(static_cast<bool>(swing.onStep));
        if (c.mirror < 0.0f) {
            EXPECT_TRUE(swing.emitter.spiral_invert_x);
        }
        EXPECT_GT(swing.emitter.inherited_velocity.x * c.mirror, 0.0f);
        // The hit box flies with the player's velocity (y scaled by 0.25).
        const game::BulletMovement* flight = hitBox->get<game::BulletMovement>();
        ASSERT_NE(flight, nullptr);
        const glm::vec2 velocity = flight->direction() * flight->speed();
        EXPECT_NEAR(velocity.x, 9.0f * c.stick, 0.5f);
        const glm::vec3 before = swing.position;
        // Calls the effect's step function by hand with half a second, so the expected shift is
        // half the hit box velocity: at a speed of 9 to the right, x grows by 4.5. This ties the
        // effect to the same velocity as the hit box.
        swing.onStep(swing.emitter, 0.5f);
        EXPECT_NEAR(swing.position.x - before.x, 0.5f * velocity.x, 1e-4f);
        EXPECT_NEAR(swing.position.y - before.y, 0.5f * velocity.y, 1e-4f);

        // A drone touches the hit box at (1, 2).
        Entity* drone = game.area()->createEntity("Drone");
        drone->addComponent<oska::RigidBodyComponent>()->collide_family = 0x1;
        // The contact is built by hand and given straight to the handler, so the result does not
        // depend on physics bringing the two bodies together.
        oska::CollisionEvent event;
        event.self = hitBox->getComponent<oska::RigidBodyComponent>();
        event.other = drone->getComponent<oska::RigidBodyComponent>();
        event.contact.contactCount = 1;
        event.contact.contacts[0] = {1.0f, 2.0f};
        const std::size_t effects = system->worldEffects.size();
        hitBox->get<game::ParticlesOnContact>()->onCollisionEnter(event);
        ASSERT_EQ(system->worldEffects.size(), effects + 1);
        const oska::ParticleEffectInstance& sparks = system->worldEffects.back();
        // The sparks take x and y from the contact point, not from the hit box position, and are
        // placed at z = 1.
        EXPECT_EQ(sparks.position, glm::vec3(1.0f, 2.0f, 1.0f));
        EXPECT_NEAR(sparks.emitter.transform.localRotation().z, 2.3667016f * c.mirror, 1e-5f);
        drone->deleteSelf();
        pads.axisValues[0][0] = 0.0f;
        // Waits for the swing to end, so that the round facing the other way starts with a fresh
        // attack.
        for (int i = 0; i < 200 && movement->animator.current() == static_cast<int>(AnimState::Attack); ++i)
            game.step();
    }
}

// Plays the animation directly, with no trigger pull, to show that hit boxes follow from the
// current animation and its frame and not from the attack input. "Run" goes through 40 steps and
// must release none.
TEST_F(MeleeTest, AMeleeAnimationStartedElsewhereStillHits) {
    animation()->play("Melee", true, true);
    std::vector<Hit> hits = collectHits(3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].frame, 2u);
    EXPECT_EQ(hits[2].frame, 4u);
    // Another animation releases nothing.
    animation()->play("Run", true, true);
    hits.clear();
    for (int i = 0; i < 40; ++i) {
        game.step();
        collectNew(hits);
    }
    EXPECT_TRUE(hits.empty());
}

TEST_F(MeleeTest, TheTriggerStartsAnAttackOncePerCooldown) {
    // A pull while the timer is still above 0 does nothing until it drops
    // below 0; holding the trigger then attacks every 0.7 s.
    melee->attackTimer = 0.1f;
    trigger(kRightTrigger, true);
    std::vector<int> restarts;
    float previous = melee->attackTimer;
    for (int i = 1; i <= 120; ++i) {
        game.step();
        // The timer counts down on ordinary steps, so a rise from one step to the next means an
        // attack has reset it.
        if (melee->attackTimer > previous) {
            // One step's worth is taken off the previous value to get what the timer had fallen to
            // before the reset; it must already be below 0.
            EXPECT_LT(previous - 0.016f, 0.0f);
            EXPECT_NEAR(melee->attackTimer, 0.7f, 1e-5f);
            restarts.push_back(i);
        }
        previous = melee->attackTimer;
    }
    // Attacks come at steps 7, 51 and 95; the next would be at 139, past the 120 steps run. The
    // gap is 44 because 0.7 / 0.016 is 43.75, and the timer has to go below 0.
    ASSERT_EQ(restarts.size(), 3u);
    EXPECT_EQ(restarts[0], 7);  // 0.1 - 7 x 0.016 < 0
    EXPECT_EQ(restarts[1] - restarts[0], 44);
    EXPECT_EQ(restarts[2] - restarts[1], 44);
}

TEST_F(MeleeTest, TheCameraTargetEasesAheadOfThePlayer) {
    movement->setFacingRight(false);
    ctrg->transform().setPosition(glm::vec3(0.0f));
    game.step();
    EXPECT_NEAR(ctrg->transform().localPosition().x, -0.075f, 1e-4f);
    EXPECT_NEAR(ctrg->transform().localPosition().y, 0.0f, 1e-6f);
    game.step();
    // Each step keeps 97 percent of the offset and adds 0.075 towards the facing side: 0, then
    // -0.075, then -0.14775. Repeated, this levels off at 0.075 / 0.03 = 2.5 units ahead of the
    // player.
    EXPECT_NEAR(ctrg->transform().localPosition().x, -0.075f * 0.97f - 0.075f, 1e-4f);
    // Paused steps (the loading screen, the pause menu) leave it where it is.
    const glm::vec3 leant = ctrg->transform().localPosition();
    game.engine().setPendingMode(oska::MODE_PAUSED);
    game.step(5);
    EXPECT_EQ(ctrg->transform().localPosition(), leant);
    game.engine().setPendingMode(oska::MODE_PLAYING);
    game.step();
    // The offset is still far from its limit of -2.5, so a single playing step must move it
    // further left.
    EXPECT_LT(ctrg->transform().localPosition().x, leant.x);

    // Without the child: one warning, not one every step.
    ctrg->deleteSelf();
    log.clear();
    game.step(3);
    int warnings = 0;
    for (const auto& e : log.entries())
        if (e.text.find("Entity Player One lacks cam target child expected by player_mele_behavior") !=
            std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
}

// ---- shield -------------------------------------------------------------------------------

class ShieldTest : public PlayerOneWeapons {
protected:
    // The second assertion runs before any step, which pins down that adding the behaviour creates
    // the shield entity at once.
    void SetUp() override {
        PlayerOneWeapons::SetUp();
        shield = one->add<Shield>();
        ASSERT_NE(shield, nullptr);
        ASSERT_NE(shield->shieldEntity.get(), nullptr);
        silence();
    }
    // Reads the handle on each call instead of caching a pointer, because the entity can be
    // deleted during a test and the handle then gives null.
    Entity* shieldEntity() const { return shield->shieldEntity.get(); }
    game::DamagedAbsorbed* absorber() const { return shieldEntity()->get<game::DamagedAbsorbed>(); }
    // Sets the axis and runs one step, so the press is already handled on return. That step counts
    // towards the timers in the tests below.
    void pull() {
        trigger(kLeftTrigger, true);
        game.step();
    }
    void release() {
        trigger(kLeftTrigger, false);
        game.step();
    }

    Shield* shield = nullptr;
};

TEST_F(ShieldTest, TheShieldEntityIsMadeInactiveAndIsNeverSaved) {
    // The shield is kept ready but out of play: inactive, transparent and not absorbing. It is not
    // saved because the behaviour makes its own on creation, and a saved copy would come back as a
    // second shield.
    EXPECT_FALSE(shieldEntity()->isActive());
    EXPECT_FALSE(shieldEntity()->isSerializable());
    ASSERT_NE(absorber(), nullptr);
    EXPECT_FALSE(absorber()->isActive());
    EXPECT_FLOAT_EQ(shieldEntity()->getComponent<oska::SpriteComponent>()->color.a, 0.0f);
    EXPECT_EQ(shield->flags(), oska::FRAME_HOOKS | oska::NO_THROTTLE);
    EXPECT_FLOAT_EQ(shield->cooldown, 3.0f);
    EXPECT_FLOAT_EQ(shield->upTime, 3.0f);
    EXPECT_FLOAT_EQ(shield->radius, 0.0f);
    EXPECT_FLOAT_EQ(shield->damageThreshold, 15.0f);
}

TEST_F(ShieldTest, GoesUpCoolsDownAndIsReadyAgain) {
    // Short times keep the test to a few steps; the timing checks below are worked out from these
    // two values.
    shield->upTime = 0.1f;
    shield->cooldown = 0.2f;
    pull();
    EXPECT_EQ(shield->state, Shield::Up);
    // The step that raises the shield sets the timer but does not yet count it down, so it reads
    // the full 0.1.
    EXPECT_FLOAT_EQ(shield->timer, 0.1f);
    EXPECT_EQ(timesPlayed("shieldup"), 1);
    EXPECT_EQ(movement->animator.current(), static_cast<int>(AnimState::Special));
    // Letting go of the trigger does not lower the shield; it stays up until its timer runs out.
    // This step is the first of the seven that use up the 0.1 s.
    release();
    EXPECT_TRUE(shieldEntity()->isActive());
    EXPECT_TRUE(absorber()->isActive());
    EXPECT_EQ(body(shieldEntity())->collide_family, 0x100u);
    // The shield follows the player (placed before the step's physics moved it).
    EXPECT_NEAR(shieldEntity()->transform().localPosition().x, one->transform().localPosition().x, 0.05f);
    EXPECT_NEAR(shieldEntity()->transform().localPosition().y, one->transform().localPosition().y, 0.05f);

    int steps = 0;
    while (shield->state == Shield::Up && steps < 100) {
        game.step();
        ++steps;
    }
    ASSERT_EQ(shield->state, Shield::CoolingDown);
    EXPECT_EQ(steps, 6);  // 0.1 s less 7 steps of 0.016 s is below 0
    EXPECT_EQ(timesPlayed("shielddown"), 1);
    EXPECT_FLOAT_EQ(shield->timer, 0.2f);
    // The absorber, the collision family and the HUD values are looked at one step after the
    // change to CoolingDown, not in the same step.
    game.step();
    EXPECT_FALSE(absorber()->isActive());
    EXPECT_EQ(body(shieldEntity())->collide_family, 0u);
    EXPECT_FLOAT_EQ(game::shieldHudTimer, shield->timer);
    EXPECT_FLOAT_EQ(game::shieldHudCooldown, 0.2f);

    // The count carries on from the loop above, so both loops share the limit of 100. The cooldown
    // needs about 13 steps, as 0.2 / 0.016 is 12.5.
    while (shield->state == Shield::CoolingDown && steps < 100) {
        game.step();
        ++steps;
    }
    EXPECT_EQ(shield->state, Shield::Ready);
    EXPECT_FLOAT_EQ(shield->timer, 0.0f);
    // Faded out and put away.
    for (int i = 0; i < 20; ++i) game.step();
    EXPECT_FALSE(shieldEntity()->isActive());
    EXPECT_FLOAT_EQ(shieldEntity()->getComponent<oska::SpriteComponent>()->color.a, 0.0f);
    // Ready again: the HUD timer takes the last published cooldown.
    pull();
    EXPECT_EQ(shield->state, Shield::Up);
    EXPECT_FLOAT_EQ(game::shieldHudTimer, 0.2f);
}

TEST_F(ShieldTest, DeniesOncePerPullDuringTheCooldown) {
    // With no up time, the timer starts at 0 and drops below it on the next step, so the shield
    // starts cooling down at once. The 5 s cooldown is over 300 steps, far more than this test
    // runs.
    shield->upTime = 0.0f;
    shield->cooldown = 5.0f;
    pull();
    release();  // timer below 0: cooling down from here on
    ASSERT_EQ(shield->state, Shield::CoolingDown);
    EXPECT_EQ(timesPlayed("shielddeny"), 0);
    pull();
    EXPECT_EQ(timesPlayed("shielddeny"), 1);
    // A held trigger must not repeat the refusal sound; it takes a release and a new pull to hear
    // it again.
    for (int i = 0; i < 5; ++i) game.step();  // held
    EXPECT_EQ(timesPlayed("shielddeny"), 1);
    release();
    pull();
    EXPECT_EQ(timesPlayed("shielddeny"), 2);
    EXPECT_EQ(shield->state, Shield::CoolingDown);
    EXPECT_EQ(timesPlayed("shieldup"), 1);
}

TEST_F(ShieldTest, AbsorbedDamageEarnsOneStunShotPerUpdate) {
    EXPECT_EQ(game::stunShots, 3);
    absorber()->setAbsorbedAmount(40.0f);
    struct Row {
        int shots;
        float left;
        float published;
    };
    // Each update compares the absorbed amount with the threshold of 15 and trades at most one
    // portion for a shot: 40 leaves 25, then 10, which is too little for another. The published
    // value is the amount before the subtraction, so it runs one step behind what is left.
    for (const Row row : {Row{4, 25.0f, 40.0f}, Row{5, 10.0f, 25.0f}, Row{5, 10.0f, 10.0f}}) {
        game.step();
        EXPECT_EQ(game::stunShots, row.shots);
        EXPECT_FLOAT_EQ(absorber()->absorbedAmount(), row.left);
        EXPECT_FLOAT_EQ(game::shieldAbsorbed, row.published);
        EXPECT_FLOAT_EQ(game::shieldDamageThreshold, 15.0f);
    }
}

// The timer is written even though the shield cannot go up, so a nonzero timer alone does not mean
// that the shield is up; the state has to be checked.
TEST_F(ShieldTest, WithoutARigidBodyTheShieldStaysDownButTheTimerIsSet) {
    shield->upTime = 2.0f;
    one->removeComponent<oska::RigidBodyComponent>();
    pull();
    EXPECT_EQ(shield->state, Shield::Ready);
    EXPECT_FLOAT_EQ(shield->timer, 2.0f);
    EXPECT_EQ(timesPlayed("shieldup"), 0);
}

TEST_F(ShieldTest, DataDefaultsDifferFromTheConstructorAndRoundTrip) {
    oska::JsonValue empty;
    ASSERT_TRUE(oska::JsonValue::parse(empty, "{}"));
    // Loading fills in a default for each missing key, and two of them differ from a newly built
    // Shield: cooldown 10 instead of 3, radius 2 instead of 0.
    shield->load(&empty, false);
    EXPECT_FLOAT_EQ(shield->upTime, 3.0f);
    EXPECT_FLOAT_EQ(shield->cooldown, 10.0f);
    EXPECT_FLOAT_EQ(shield->radius, 2.0f);
    EXPECT_FLOAT_EQ(shield->damageThreshold, 15.0f);
    // The collider and sprite sizes are checked after a step has run with the loaded radius.
    game.step();
    EXPECT_FLOAT_EQ(shieldEntity()->getComponent<oska::ColliderComponent>()->circle_radius, 2.0f);
    EXPECT_EQ(shieldEntity()->getComponent<oska::SpriteComponent>()->transform.localScale(),
              glm::vec3(5.0f, 5.0f, 1.0f));

    // None of these values equals a constructor or load default, so the copy can only match if
    // every field was really written and read back.
    shield->upTime = 1.5f;
    shield->cooldown = 4.25f;
    shield->radius = 0.75f;
    shield->damageThreshold = 30.0f;
    oska::JsonValue saved;
    ASSERT_TRUE(oska::JsonValue::parse(saved, "{}"));
    shield->save(&saved);
    for (const char* key : {"Up_Time", "Cooldown_Time", "Radius", "Damage Threshold"}) {
        ASSERT_NE(saved.find(key), nullptr) << key;
        EXPECT_TRUE(saved.find(key)->isNumber()) << key;
    }
    Entity* other = game.area()->createEntity("Other");
    Shield* copy = other->add<Shield>();
    copy->load(&saved, false);
    EXPECT_FLOAT_EQ(copy->upTime, 1.5f);
    EXPECT_FLOAT_EQ(copy->cooldown, 4.25f);
    EXPECT_FLOAT_EQ(copy->radius, 0.75f);
    EXPECT_FLOAT_EQ(copy->damageThreshold, 30.0f);
}

// The behaviour outlives its entity here. It must notice the null handle, ignore the trigger and
// leave the stun shots alone, without logging an error.
TEST_F(ShieldTest, InertOnceTheShieldEntityIsDeleted) {
    shieldEntity()->deleteSelf();
    game.step();
    EXPECT_EQ(shield->shieldEntity.get(), nullptr);
    // Images that started loading with the level report their uploads (this
    // harness has no atlas) whenever their decodes finish: let them all land
    // before listening for the shield's own errors.
    ASSERT_TRUE(oska::test::waitUntil([&] { return game.engine().assets().getPendingTextureCount() == 0; },
                                      [&] { game.step(); }));
    log.clear();
    const int shots = game::stunShots;
    pull();
    release();
    EXPECT_EQ(shield->state, Shield::Ready);
    EXPECT_EQ(timesPlayed("shieldup"), 0);
    EXPECT_EQ(game::stunShots, shots);
    for (const auto& e : log.entries()) EXPECT_NE(e.level, static_cast<std::uint32_t>(oska::LOG_ERROR)) << e.text;
    // Removing the behaviour afterwards is fine too.
    one->removeBehavior(shield);
    game.step();
}

TEST_F(ShieldTest, RemovingTheBehaviourDeletesTheShieldEntity) {
    ASSERT_EQ(countNamed("Test Shield"), 1u);
    one->removeBehavior(shield);
    game.step();
    EXPECT_EQ(countNamed("Test Shield"), 0u);
}

// The editor shows the four fields, one per row in this order; dragging a row
// to the right raises its value by 0.01 per pixel.
TEST_F(ShieldTest, InspectorRowsEditUpTimeCooldownRadiusAndThreshold) {
    oska::test::GuiFrames gui;
    gui.openGui();
    // Draws one complete GUI frame with the given mouse state. Dragging needs several such frames,
    // as the GUI works out hover, press and movement from one frame to the next.
    auto frame = [&](ImVec2 mouse, bool down) {
        gui.mouse = mouse;
        gui.down = down;
        gui.beginFrame("Shield");
        shield->onInspect();
        gui.endFrame();
    };
    frame(oska::test::GuiFrames::kAway, false);

    float* fields[] = {&shield->upTime, &shield->cooldown, &shield->radius, &shield->damageThreshold};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // Read again for each row because earlier rows have already changed their fields; the
        // comparison then shows that a drag touches its own field and no other.
        const float before[] = {shield->upTime, shield->cooldown, shield->radius, shield->damageThreshold};
        const ImVec2 at = gui.row(row);
        // The mouse first rests on the row unpressed, then presses without moving, then drags in
        // four moves of 10 pixels. That makes 40 pixels at 0.01 each, the 0.4 expected below.
        frame(at, false);
        frame(at, true);
        for (int i = 1; i <= 4; ++i) frame(ImVec2(at.x + 10.0f * static_cast<float>(i), at.y), true);
        frame(ImVec2(at.x + 40.0f, at.y), false);
        frame(oska::test::GuiFrames::kAway, false);
        for (int field = 0; field < 4; ++field) {
            if (field == row)
                EXPECT_NEAR(*fields[field] - before[field], 0.4f, 1e-3f);
            else
                EXPECT_FLOAT_EQ(*fields[field], before[field]) << field;
        }
    }
    gui.closeGui();
}

TEST(ShieldWithoutPrefab, LogsAndStaysIdle) {
    // Puts the globals back however the test ends.
    struct Restore {
        ~Restore() {
            Input::setJoystickSource(nullptr);
            resetGlobals();
        }
    };
    resetGlobals();
    Shield::shieldPrefab = "tests/data/prefabs/no_such_shield.prefab.json";
    Pads pads;
    // Locals are destroyed in reverse order: the game and the log go first, then this guard clears
    // the joystick source, and pads goes last. Declaring it before pads would leave the input
    // system pointing at a destroyed object.
    Restore restore;
    Input::setJoystickSource(&pads);
    oska::test::LogCapture log;
    oska::test::HeadlessGame game;
    game.loadArea(kArea);
    Entity* one = game.area()->findEntity("Player One");
    ASSERT_NE(one, nullptr);
    game.step();
    // Entities in both lists are counted before and after the add, so a half-made shield left
    // behind would show up even if it were inactive.
    std::size_t before = 0;
    for (const Entity* e = game.area()->activeEntities.head(); e; e = e->next()) ++before;
    for (const Entity* e = game.area()->inactiveEntities.head(); e; e = e->next()) ++before;
    Shield* shield = one->add<Shield>();
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->shieldEntity.get(), nullptr);
    EXPECT_TRUE(log.contains("prefab tests/data/prefabs/no_such_shield.prefab.json could not be made"));
    std::size_t after = 0;
    for (const Entity* e = game.area()->activeEntities.head(); e; e = e->next()) ++after;
    for (const Entity* e = game.area()->inactiveEntities.head(); e; e = e->next()) ++after;
    EXPECT_EQ(after, before);
    pads.axisValues[0][kLeftTrigger] = 1.0f;
    game.step(3);
    EXPECT_EQ(shield->state, Shield::Ready);
}

// ---- both, through an area file -------------------------------------------------------------

TEST_F(PlayerOneWeapons, MeleeAndShieldSurviveSavingAndLoadingTheArea) {
    one->add<Melee>();
    Shield* shield = one->add<Shield>();
    ASSERT_NE(shield->shieldEntity.get(), nullptr);
    shield->upTime = 1.25f;
    shield->cooldown = 6.5f;
    shield->radius = 1.5f;
    shield->damageThreshold = 22.0f;
    game.step();

    // The process id keeps test processes running at the same time from writing to the same file.
    const std::string path = ::testing::TempDir() + "player_one_weapons_" + std::to_string(::getpid()) + ".area.json";
    ASSERT_TRUE(game.area()->save(path));
    log.clear();
    game.loadArea(path);
    game.step();
    std::remove(path.c_str());
    EXPECT_FALSE(log.contains("Could not create behavior"));

    // Looked up again because one and shield belong to the area that was just replaced and must
    // not be used after the load.
    Entity* loaded = game.area()->findEntity("Player One");
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->get<Melee>(), nullptr);
    Shield* copy = loaded->get<Shield>();
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->upTime, 1.25f);
    EXPECT_FLOAT_EQ(copy->cooldown, 6.5f);
    EXPECT_FLOAT_EQ(copy->radius, 1.5f);
    EXPECT_FLOAT_EQ(copy->damageThreshold, 22.0f);
    // Only the loaded shield's own entity: the old one was not saved.
    ASSERT_NE(copy->shieldEntity.get(), nullptr);
    EXPECT_EQ(countNamed("Test Shield"), 1u);
}

}  // namespace

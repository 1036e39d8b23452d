#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "game/behaviors/ks_player_values.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::AttackOnContact;
using game::DamagedAbsorbed;
using game::DamageOverTime;
using game::DamageToPlayer;
using game::EnemyShield;
using game::ExplodeOnDeath;

namespace {

constexpr std::uint32_t kDroneFamily = game::DRONE_FAMILY;
constexpr std::uint32_t kEnemyBulletFamily = game::ENEMY_BULLET_FAMILY;
constexpr std::uint32_t kPlayerFamily = game::PLAYER_FAMILY;
constexpr std::uint32_t kPlayerRidizevFamily = game::PLAYER_RIDIZEV_FAMILY;

constexpr const char* kMuzzleFlash = "assets/particle_fx/Muzzle_FlashVFX_YellowRed.pfx";
constexpr const char* kShieldAbsorb = "assets/particle_fx/Shield_Absorb.pfx";

struct DamageBehaviours : ::testing::Test {
    DamageBehaviours() {
        // Every behaviour runs every step, wherever it is.
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        camera().clearShakes();
        particles().worldEffects.clear();
        particles().screenEffects.clear();
    }

    CameraMovementSystem& camera() { return *game.engine().getSystem<CameraMovementSystem>(); }
    ParticleRendererSystem& particles() { return *game.engine().getSystem<ParticleRendererSystem>(); }

    // A body of the given family with a combat component.
    Entity* fighter(const char* name, std::uint32_t family, glm::vec2 at = {0.0f, 0.0f}) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(0.4f);
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_family = family;
        e->addComponent<CombatComponent>();
        return e;
    }
    // A static trigger box centred on `at` that reports contacts with players.
    Entity* hazard(const char* name, glm::vec2 at, glm::vec2 size) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(size.x, size.y);
        c->computeMass(0.0f);
        c->is_trigger = true;
        RigidBodyComponent* body = e->addComponent<RigidBodyComponent>();
        body->collide_against = kPlayerFamily;
        body->flags = 0;
        return e;
    }
    static CollisionEvent contactWith(Entity& self, Entity& other, glm::vec2 point = {0.0f, 0.0f},
                                      std::uint32_t count = 1) {
        CollisionEvent event;
        event.self = self.addComponent<RigidBodyComponent>();
        event.other = other.addComponent<RigidBodyComponent>();
        event.contact.normal = {0.0f, -1.0f};
        event.contact.contactCount = count;
        event.contact.contacts[0] = point;
        return event;
    }
    static float health(Entity* e) { return e->getComponent<CombatComponent>()->targetHealth; }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

// Once per collision enter, only for player bodies with combat; the hazard's
// own combat plays no part.
TEST_F(DamageBehaviours, DamageToPlayerHurtsPlayersOncePerContact) {
    Entity* spikes = area.createEntity("Spikes");
    DamageToPlayer* damage = spikes->add<DamageToPlayer>(5.0f, 2.0f);
    EXPECT_EQ(damage->flags(), COLLISION_ENTER);
    Entity* player = fighter("Player", kPlayerFamily | kPlayerRidizevFamily);
    Entity* drone = fighter("Drone", kDroneFamily);

    damage->onCollisionEnter(contactWith(*spikes, *player));
    EXPECT_FLOAT_EQ(health(player), 95.0f);
    // Spread over the invulnerable duration.
    ASSERT_EQ(player->getComponent<CombatComponent>()->healthChanges.size(), 1u);
    EXPECT_FLOAT_EQ(player->getComponent<CombatComponent>()->healthChanges[0].seconds, 2.0f);
    damage->onCollisionEnter(contactWith(*spikes, *drone));
    EXPECT_FLOAT_EQ(health(drone), 100.0f);

    // Through the physics step: a player standing in the hazard is hurt at
    // the enter only.
    Entity* pit = hazard("Pit", {10.0f, 0.0f}, {2.0f, 2.0f});
    pit->add<DamageToPlayer>(4.0f, 0.0f);
    Entity* walker = fighter("Walker", kPlayerFamily, {10.0f, 0.0f});
    game.step(30);
    EXPECT_FLOAT_EQ(health(walker), 96.0f);
}

// Each player has a timer: the first contact step hurts, then every time the
// reset has run off again while the contact lasts.
TEST_F(DamageBehaviours, DamageOverTimeHurtsEachPlayerOnItsOwnTimer) {
    Entity* lava = hazard("Lava", {0.0f, 0.0f}, {2.0f, 2.0f});
    lava->addComponent<CombatComponent>()->attack_amt = 10.0f;
    DamageOverTime* dot = lava->add<DamageOverTime>();
    dot->setReset(0.25f);
    EXPECT_EQ(dot->flags(), FRAME_HOOKS | COLLISION_STAY);

    Entity* one = fighter("Player One", kPlayerFamily | kPlayerRidizevFamily, {0.0f, 0.0f});
    Entity* two = fighter("Player Two", kPlayerFamily, {20.0f, 0.0f});

    std::vector<int> hitsOne, hitsTwo;
    float lastOne = health(one), lastTwo = health(two);
    for (int step = 1; step <= 63; ++step) {
        if (step == 10) two->transform().setPosition({0.5f, 0.0f, 0.0f});
        game.step();
        if (health(one) != lastOne) hitsOne.push_back(step);
        if (health(two) != lastTwo) hitsTwo.push_back(step);
        lastOne = health(one);
        lastTwo = health(two);
    }
    // 0.25 s is 15.6 steps of 16 ms: every 16th step, four times a second.
    ASSERT_EQ(hitsOne.size(), 4u);
    for (std::size_t i = 1; i < hitsOne.size(); ++i) EXPECT_EQ(hitsOne[i] - hitsOne[i - 1], 16);
    EXPECT_FLOAT_EQ(health(one), 60.0f);
    // Player Two came in later and is timed from its own first contact.
    ASSERT_GE(hitsTwo.size(), 3u);
    EXPECT_GT(hitsTwo[0], 10);
    EXPECT_NE((hitsTwo[0] - hitsOne[0]) % 16, 0);
    for (std::size_t i = 1; i < hitsTwo.size(); ++i) EXPECT_EQ(hitsTwo[i] - hitsTwo[i - 1], 16);

    // Without its own combat the hazard still resets the timer but hurts nobody;
    // bodies that are no players are ignored.
    Entity* mist = area.createEntity("Mist");
    DamageOverTime* harmless = mist->add<DamageOverTime>();
    harmless->setReset(0.5f);
    Entity* three = fighter("Player Three", kPlayerFamily);
    harmless->onCollisionStay(contactWith(*mist, *three));
    EXPECT_FLOAT_EQ(health(three), 100.0f);
    EXPECT_FLOAT_EQ(harmless->otherPlayerTimer(), 0.5f);
    EXPECT_FLOAT_EQ(harmless->ridizevTimer(), 0.0f);
    Entity* drone = fighter("Drone", kDroneFamily);
    lava->get<DamageOverTime>()->onCollisionStay(contactWith(*lava, *drone));
    EXPECT_FLOAT_EQ(health(drone), 100.0f);
}

// The shield, while active, counts the attack of every enemy bullet it stops
// and shows three effects at the contact point.
TEST_F(DamageBehaviours, DamagedAbsorbedCountsEnemyBulletsWhileActive) {
    Entity* shield = area.createEntity("Shield");
    shield->addComponent<RigidBodyComponent>();
    DamagedAbsorbed* absorbed = shield->add<DamagedAbsorbed>();
    EXPECT_EQ(absorbed->flags(), COLLISION_ENTER);

    Entity* bullet = area.createEntity("Enemy Bullet");
    bullet->addComponent<RigidBodyComponent>()->collide_family = kEnemyBulletFamily;
    bullet->getComponent<RigidBodyComponent>()->position = {2.0f, 1.0f};
    bullet->addComponent<CombatComponent>()->attack_amt = 20.0f;
    bullet->add<AttackOnContact>(bullet);

    // Inactive: nothing at all.
    absorbed->onCollisionEnter(contactWith(*shield, *bullet, {1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(absorbed->absorbedAmount(), 0.0f);
    EXPECT_TRUE(particles().worldEffects.empty());

    absorbed->setActive(true);
    // A single contact point is in the first slot; the second is not filled.
    CollisionEvent event = contactWith(*shield, *bullet, {1.0f, 2.0f}, 1);
    event.contact.contacts[1] = {-9.0f, -9.0f};
    absorbed->onCollisionEnter(event);
    EXPECT_FLOAT_EQ(absorbed->absorbedAmount(), 20.0f);
    ASSERT_EQ(particles().worldEffects.size(), 2u);
    ASSERT_EQ(particles().screenEffects.size(), 1u);
    const ParticleEffectInstance& flash = particles().worldEffects.front();
    const ParticleEffectInstance& absorb = particles().worldEffects.back();
    EXPECT_EQ(flash.position, glm::vec3(1.0f, 2.0f, 0.8f));
    EXPECT_FLOAT_EQ(flash.duration, 0.099f);
    EXPECT_FALSE(flash.finishParticles);
    // The flash turns by the angle between the normal and the way to the
    // bullet.
    EXPECT_NEAR(flash.emitter.transform.worldRotation().z, 0.78539816f, 1e-5f);
    EXPECT_EQ(absorb.position, glm::vec3(1.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(absorb.duration, 0.8f);
    EXPECT_TRUE(absorb.finishParticles);
    EXPECT_FLOAT_EQ(particles().screenEffects.front().duration, 2.0f);

    // An enemy bullet that deals nothing still shows the effects; other
    // families are ignored.
    Entity* dud = area.createEntity("Dud");
    dud->addComponent<RigidBodyComponent>()->collide_family = kEnemyBulletFamily;
    absorbed->onCollisionEnter(contactWith(*shield, *dud));
    EXPECT_FLOAT_EQ(absorbed->absorbedAmount(), 20.0f);
    EXPECT_EQ(particles().worldEffects.size(), 4u);
    Entity* friendly = area.createEntity("Friendly");
    friendly->addComponent<RigidBodyComponent>()->collide_family = kDroneFamily;
    absorbed->onCollisionEnter(contactWith(*shield, *friendly));
    EXPECT_EQ(particles().worldEffects.size(), 4u);
    EXPECT_EQ(particles().screenEffects.size(), 2u);
}

// The absorbed hit shows on the screen as sparks that fly from the contact
// into the HUD's stun box for the current shot count, reaching it as the
// effect's two seconds run out.
TEST_F(DamageBehaviours, TheAbsorbedHitSlidesIntoTheStunBox) {
    game::resetPlayerValues();
    game::stunShots = 1;
    const glm::vec2 box = ScreenUISystem::stunSlotPosition();
    EXPECT_NEAR(box.x, 13.29f + 0.76f, 1e-5f);

    Entity* shield = area.createEntity("Shield");
    shield->addComponent<RigidBodyComponent>();
    DamagedAbsorbed* absorbed = shield->add<DamagedAbsorbed>();
    absorbed->setActive(true);
    Entity* bullet = area.createEntity("Enemy Bullet");
    bullet->addComponent<RigidBodyComponent>()->collide_family = kEnemyBulletFamily;
    const glm::vec2 contact = area.camera.viewToWorld(1.0f, 7.5f);
    const glm::vec2 v = area.camera.worldToView(contact.x, contact.y);
    ASSERT_GT(glm::distance(v, box), 10.0f);
    seedParticleRandom(11);
    absorbed->onCollisionEnter(contactWith(*shield, *bullet, contact));
    ASSERT_EQ(particles().screenEffects.size(), 1u);
    const ParticleEffectInstance& effect = particles().screenEffects.front();
    ASSERT_TRUE(static_cast<bool>(effect.onStep));

    // Where the sparks are: the centre of the living ones.
    auto sparksCentre = [&] {
        glm::vec2 sum(0.0f);
        int alive = 0;
        for (const Particle& particle : effect.emitter.particles) {
            if (particle.life <= 0.0f) continue;
            sum += glm::vec2(particle.position);
            ++alive;
        }
        EXPECT_GT(alive, 0);
        return alive ? sum / static_cast<float>(alive) : glm::vec2(-100.0f);
    };
    // Screen effects step at 1/60 s whatever the game's step. Without a
    // window nothing draws them, so they are stepped here as the system steps
    // them: 2 s are 120 steps.
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) particles().stepEffects(particles().screenEffects, 1.0f / 60.0f);
    };
    step(1);
    EXPECT_NEAR(glm::distance(glm::vec2(effect.position), box + (v - box) * (2.0f / 3.8f)), 0.0f, 1e-3f);
    EXPECT_LT(glm::distance(sparksCentre(), glm::vec2(effect.position)), 1.0f);
    const float startDistance = glm::distance(sparksCentre(), box);
    EXPECT_GT(startDistance, 5.0f);

    step(114);
    ASSERT_EQ(particles().screenEffects.size(), 1u);
    EXPECT_LT(glm::distance(glm::vec2(effect.position), box), 0.1f * glm::distance(v, box));
    // The sparks fly out up to two units around where they are born.
    EXPECT_LT(glm::distance(sparksCentre(), box), 2.0f);
    // Its last sparks live out in the box.
    step(8);
    ASSERT_EQ(particles().screenEffects.size(), 1u);
    EXPECT_TRUE(effect.emitter.not_spawning);
    EXPECT_EQ(glm::vec2(effect.position), box);
    game::resetPlayerValues();
}

TEST_F(DamageBehaviours, EnemyShieldShowsItsSpriteWhileArmoured) {
    Entity* drone = area.createEntity("Drone");
    drone->addChild("Body");
    Entity* shieldChild = drone->addChild("Shield");
    SpriteComponent* sprite = shieldChild->addComponent<SpriteComponent>();
    CombatComponent* combat = drone->addComponent<CombatComponent>();
    EnemyShield* shield = drone->add<EnemyShield>();
    EXPECT_EQ(shield->flags(), FRAME_HOOKS);

    struct Case {
        float armor;
        float alpha;
    };
    for (const Case& c : {Case{0.5f, 1.0f}, Case{0.0f, 0.0f}, Case{-1.0f, 0.0f}, Case{3.0f, 1.0f}}) {
        SCOPED_TRACE(c.armor);
        combat->armor = c.armor;
        game.step();
        EXPECT_EQ(sprite->color.a, c.alpha);
    }
    // Missing pieces: nothing changes.
    sprite->color.a = 0.25f;
    drone->removeComponent<CombatComponent>();
    game.step();
    EXPECT_EQ(sprite->color.a, 0.25f);
}

// A lethal change explodes the entity once: effects, a shake, the sound, and
// the entity goes.
TEST_F(DamageBehaviours, ExplodeOnDeathBlowsUpOnce) {
    Entity* drone = area.createEntity("Drone");
    drone->transform().setPosition({4.0f, 5.0f, 6.0f});
    CombatComponent* combat = drone->addComponent<CombatComponent>();
    combat->initialize(drone);
    ExplodeOnDeath* explode = drone->add<ExplodeOnDeath>();
    EXPECT_EQ(explode->flags(), HEALTH_CHANGED);
    AudioComponent* audio = drone->getComponent<AudioComponent>();
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(audio->handles.findValue("explosion"), nullptr);

    // Not lethal: nothing but the printout.
    explode->onHealthChanged(10.0f, -9.5f, 0.0f);
    EXPECT_TRUE(explode->isArmed());
    EXPECT_FALSE(drone->isDeleted());
    EXPECT_TRUE(camera().shakes.empty());
    EXPECT_TRUE(particles().worldEffects.empty());

    // Through the combat component: 100 - 100 reaches zero.
    combat->takeDamage(100.0f, 0.0f);
    EXPECT_FALSE(explode->isArmed());
    EXPECT_TRUE(drone->isDeleted());
    ASSERT_EQ(camera().shakes.size(), 1u);
    EXPECT_FLOAT_EQ(camera().shakes.front().duration, 1.0f);
    EXPECT_FLOAT_EQ(camera().shakes.front().magnitude, 0.1f);
    ASSERT_EQ(particles().worldEffects.size(), 2u);
    for (const ParticleEffectInstance& effect : particles().worldEffects) {
        EXPECT_EQ(effect.position, glm::vec3(4.0f, 5.0f, 6.0f));
        EXPECT_FLOAT_EQ(effect.duration, 0.5f);
        EXPECT_TRUE(effect.finishParticles);
    }

    // Disarmed: a second lethal change does nothing more.
    explode->onHealthChanged(10.0f, -10.0f, 0.0f);
    EXPECT_EQ(camera().shakes.size(), 1u);
    EXPECT_EQ(particles().worldEffects.size(), 2u);
}

// With a blast radius the explosion attacks, with the exploding entity's
// attack, every other combat entity within the radius (players and drones
// alike, an invulnerable one excepted); without one it hurts nobody.
TEST_F(DamageBehaviours, ExplodeOnDeathBlastHurtsWhatIsWithinItsRadius) {
    for (const float radius : {0.0f, 3.0f}) {
        SCOPED_TRACE(radius);
        Entity* barrel = fighter("Barrel", 16u, {10.0f, 0.0f});
        barrel->getComponent<CombatComponent>()->attack_amt = 15.0f;
        ExplodeOnDeath* explode = barrel->add<ExplodeOnDeath>();
        explode->setBlastRadius(radius);
        Entity* near = fighter("Near", kPlayerFamily, {12.0f, 1.0f});
        Entity* edge = fighter("Edge", kDroneFamily, {10.0f, -3.0f});
        Entity* far = fighter("Far", kPlayerFamily, {13.5f, 0.0f});
        Entity* dashing = fighter("Dashing", kPlayerFamily, {9.0f, 0.0f});
        dashing->getComponent<CombatComponent>()->state = 2;
        barrel->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
        EXPECT_TRUE(barrel->isDeleted());
        const float hit = radius > 0.0f ? 15.0f : 0.0f;
        EXPECT_FLOAT_EQ(near->getComponent<CombatComponent>()->targetHealth, 100.0f - hit);
        EXPECT_FLOAT_EQ(edge->getComponent<CombatComponent>()->targetHealth, 100.0f - hit);
        EXPECT_FLOAT_EQ(far->getComponent<CombatComponent>()->targetHealth, 100.0f);
        EXPECT_FLOAT_EQ(dashing->getComponent<CombatComponent>()->targetHealth, 100.0f);
        area.clearEntities();
    }
}

// Made from data with an effect file, the behaviour spawns that effect where
// a drone touches it, and nothing for other bodies.
TEST_F(DamageBehaviours, ParticlesOnContactFromDataSpawnsItsEffectAtDroneContacts) {
    Entity* wall = area.createEntity("Wall");
    wall->addComponent<RigidBodyComponent>()->position = {5.0f, 5.0f};
    JsonValue data;
    data.setObject();
    data["Effect"].setString("assets/particle_fx/SparksVFX.pfx");
    game.engine().getSystem<BehaviorSystem>()->createBehavior("Particles On Contact", *wall, data, false);
    auto* sparks = wall->get<game::ParticlesOnContact>();
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->effect(), "assets/particle_fx/SparksVFX.pfx");
    Entity* drone = fighter("Drone", kDroneFamily);
    Entity* player = fighter("Player", kPlayerFamily);
    sparks->onCollisionEnter(contactWith(*wall, *player, {1.0f, 2.0f}));
    EXPECT_TRUE(particles().worldEffects.empty());
    sparks->onCollisionEnter(contactWith(*wall, *drone, {1.0f, 2.0f}));
    ASSERT_EQ(particles().worldEffects.size(), 1u);
    EXPECT_EQ(particles().worldEffects.front().position, glm::vec3(1.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(particles().worldEffects.front().duration, game::ParticlesOnContact::kEffectDuration);
}

// Drone contacts call the callback with the contact point (the first slot
// whenever the contact has a point, less penetration x normal), z 0.
TEST_F(DamageBehaviours, ParticlesOnContactReportsDroneContacts) {
    Entity* fist = area.createEntity("Fist");
    fist->addComponent<RigidBodyComponent>()->position = {5.0f, 5.0f};
    std::vector<glm::vec3> points;
    auto* sparks = fist->add<game::ParticlesOnContact>([&](const glm::vec3& p) { points.push_back(p); });
    EXPECT_EQ(sparks->flags(), COLLISION_ENTER);
    Entity* drone = fighter("Drone", kDroneFamily);
    Entity* player = fighter("Player", kPlayerFamily);

    struct Case {
        std::uint32_t count;
        glm::vec3 expected;
    };
    for (const Case& c : {Case{1, {1.0f, 2.5f, 0.0f}}, Case{2, {1.0f, 2.5f, 0.0f}}, Case{0, {5.0f, 5.5f, 0.0f}}}) {
        SCOPED_TRACE(c.count);
        points.clear();
        CollisionEvent event = contactWith(*fist, *drone, {1.0f, 2.0f}, c.count);
        event.contact.contacts[1] = {-8.0f, -8.0f};
        event.contact.penetration = 0.5f;
        sparks->onCollisionEnter(event);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0], c.expected);
    }
    points.clear();
    sparks->onCollisionEnter(contactWith(*fist, *player));
    EXPECT_TRUE(points.empty());

    // Made by name there is no callback: drone contacts do nothing.
    Entity* named = area.createEntity("Named");
    JsonValue empty;
    empty.setObject();
    game.engine().getSystem<BehaviorSystem>()->createBehavior("Particles On Contact", *named, empty, false);
    ASSERT_NE(named->get<game::ParticlesOnContact>(), nullptr);
    EXPECT_FALSE(named->get<game::ParticlesOnContact>()->hasCallback());
    named->get<game::ParticlesOnContact>()->onCollisionEnter(contactWith(*named, *drone));
}

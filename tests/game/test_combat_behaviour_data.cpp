/*
 * Checks that the combat behaviours keep their settings when saved to JSON and created again by
 * name. The first test is a table: each case gives the registered name, a function that adds and
 * sets up the behaviour on one entity, and a function that compares that entity with the reloaded
 * one. The shared fixture carries out the save and load between the two functions. The second test
 * covers what happens when the keys are absent, and the key names themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/ks_bullets.h"
#include "game/behaviors/ks_damage.h"
#include "support/oska_behaviour_data.h"
#include "support/oska_headless_game.h"

using namespace oska;

using test::the;
using DataCase = test::BehaviourDataCase;
using CombatBehaviourData = test::BehaviourDataTest;

// Every behaviour with data survives a save and a load with its fields
// unchanged, including those whose own name differs from the name they are
// registered under.
TEST_F(CombatBehaviourData, SaveAndLoadKeepEveryField) {
    // The values differ from the defaults, because a field that was never saved would come back as
    // its default and go unnoticed if the two were equal. The lifetime, for example, is 0.625 here
    // and 2 by default.
    const DataCase cases[] = {
        {"Bullet Movement",
         [](Entity& e) -> Behavior* {
             auto* b = e.add<game::BulletMovement>(glm::vec2(0.0f, -2.0f), 7.5f);
             // The decal is written only when it is in use, so it is switched on here to get its
             // path into the saved data.
             b->setUseImpactDecal(true);
             b->setImpactDecal("tests/data/prefabs/impact_decal.prefab.json");
             return b;
         },
         [](Entity& a, Entity& b) {
             // Only the speed and the decal are compared; the direction given above is not part of
             // this check.
             EXPECT_EQ(the<game::BulletMovement>(b).speed(), the<game::BulletMovement>(a).speed());
             EXPECT_TRUE(the<game::BulletMovement>(b).usesImpactDecal());
             EXPECT_EQ(the<game::BulletMovement>(b).impactDecal().prefab_path,
                       "tests/data/prefabs/impact_decal.prefab.json");
         }},
        {"Timed Destruction", [](Entity& e) -> Behavior* { return e.add<game::TimedDestruction>(0.625f); },
         [](Entity& a, Entity& b) {
             EXPECT_EQ(the<game::TimedDestruction>(b).lifetime(), the<game::TimedDestruction>(a).lifetime());
         }},
        {"Damage To Player", [](Entity& e) -> Behavior* { return e.add<game::DamageToPlayer>(12.5f, 0.75f); },
         [](Entity& a, Entity& b) {
             // The two numbers differ, so fields swapped between saving and loading would be
             // caught.
             EXPECT_EQ(the<game::DamageToPlayer>(b).damage(), the<game::DamageToPlayer>(a).damage());
             EXPECT_EQ(the<game::DamageToPlayer>(b).invulnerableDuration(),
                       the<game::DamageToPlayer>(a).invulnerableDuration());
         }},
        {"Damage Over Time",
         [](Entity& e) -> Behavior* {
             auto* b = e.add<game::DamageOverTime>();
             // 0.375 is neither the constructor's 0 nor the 3 used when the key is absent, so it
             // can only come from the saved data.
             b->setReset(0.375f);
             return b;
         },
         [](Entity& a, Entity& b) {
             EXPECT_EQ(the<game::DamageOverTime>(b).reset(), the<game::DamageOverTime>(a).reset());
         }},
        {"DamagedAbsorbed", [](Entity& e) -> Behavior* { return e.add<game::DamagedAbsorbed>(); },
         [](Entity&, Entity& b) {
             // This case sets no fields; what counts is that the reloaded behaviour starts
             // inactive with nothing absorbed.
             EXPECT_FALSE(the<game::DamagedAbsorbed>(b).isActive());
             EXPECT_EQ(the<game::DamagedAbsorbed>(b).absorbedAmount(), 0.0f);
         }},
        {"Enemy Shield", [](Entity& e) -> Behavior* { return e.add<game::EnemyShield>(); },
         [](Entity&, Entity& b) { EXPECT_EQ(the<game::EnemyShield>(b).flags(), FRAME_HOOKS); }},
        {"Particles On Contact",
         [](Entity& e) -> Behavior* {
             auto* b = e.add<game::ParticlesOnContact>();
             b->setEffect("assets/particle_fx/SparksVFX.pfx");
             return b;
         },
         [](Entity&, Entity& b) {
             // The flags say which hooks the behaviour receives. Loaded without them it would hold
             // the right effect and never be called on contact.
             EXPECT_EQ(the<game::ParticlesOnContact>(b).flags(), COLLISION_ENTER);
             EXPECT_EQ(the<game::ParticlesOnContact>(b).effect(), "assets/particle_fx/SparksVFX.pfx");
         }},
        {"Explode On Death",
         [](Entity& e) -> Behavior* {
             auto* b = e.add<game::ExplodeOnDeath>();
             b->setBlastRadius(2.75f);
             return b;
         },
         [](Entity&, Entity& b) {
             EXPECT_TRUE(the<game::ExplodeOnDeath>(b).isArmed());
             EXPECT_EQ(the<game::ExplodeOnDeath>(b).blastRadius(), 2.75f);
         }},
        {"Beam Weapon",
         [](Entity& e) -> Behavior* {
             auto* b = e.add<game::BeamWeapon>();
             b->setDirection({-1.0f, 0.0f});
             b->setOffset({0.25f, -0.5f, 1.5f});
             b->setRange(7.25f);
             b->setWidth(0.125f);
             // The red of 2 lies above 1, so a colour clamped on the way through the data would
             // fail the comparison.
             b->setColor(Color(2.0f, 0.5f, 0.25f, 0.75f));
             // 1 + 8 + 2048 is 2057, which needs twelve bits; a mask cut to its low byte would
             // come back as 9.
             b->setCollide(1u | 8u | 2048u);
             // 0.3 and 0.45 have no exact binary form, so the exact comparison below also checks
             // that no float precision is lost in the data.
             b->setShakeDuration(0.3f);
             b->setShakeMagnitude(0.45f);
             b->setForceFire(true);
             return b;
         },
         [](Entity& a, Entity& b) {
             const game::BeamWeapon& x = the<game::BeamWeapon>(a);
             const game::BeamWeapon& y = the<game::BeamWeapon>(b);
             EXPECT_EQ(y.direction(), x.direction());
             EXPECT_EQ(y.offset(), x.offset());
             EXPECT_EQ(y.range(), x.range());
             EXPECT_EQ(y.width(), x.width());
             EXPECT_EQ(y.color(), x.color());
             EXPECT_EQ(y.collide(), x.collide());
             EXPECT_EQ(y.shakeDuration(), x.shakeDuration());
             EXPECT_EQ(y.shakeMagnitude(), x.shakeMagnitude());
             EXPECT_EQ(y.forceFire(), x.forceFire());
             // Compared with a fixed 0, not with the original.
             EXPECT_EQ(y.getUpdateFrequency(), 0);
         }},
    };

    for (const DataCase& c : cases) expectRoundTrip(c);
}

// Made by name from an empty object a behaviour takes its data defaults,
// which differ from what its constructor gives.
TEST_F(CombatBehaviourData, DataDefaultsDifferFromTheConstructors) {
    JsonValue empty;
    empty.setObject();
    Entity* fromData = area.createEntity("From Data");
    behaviors().createBehavior("Damage To Player", *fromData, empty, false);
    behaviors().createBehavior("Damage Over Time", *fromData, empty, false);
    ASSERT_NE(fromData->get<game::DamageToPlayer>(), nullptr);
    ASSERT_NE(fromData->get<game::DamageOverTime>(), nullptr);
    // Damage 1 and duration 3 come from the data side; the same behaviour added in code below
    // starts with 0.1 and 1. Changing one set must not change the other.
    EXPECT_FLOAT_EQ(fromData->get<game::DamageToPlayer>()->damage(), 1.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::DamageToPlayer>()->invulnerableDuration(), 3.0f);
    EXPECT_FLOAT_EQ(fromData->get<game::DamageOverTime>()->reset(), 3.0f);

    Entity* inCode = area.createEntity("In Code");
    EXPECT_FLOAT_EQ(inCode->add<game::DamageToPlayer>()->damage(), 0.1f);
    EXPECT_FLOAT_EQ(inCode->get<game::DamageToPlayer>()->invulnerableDuration(), 1.0f);
    EXPECT_FLOAT_EQ(inCode->add<game::DamageOverTime>()->reset(), 0.0f);

    // The keys the data uses.
    JsonValue saved;
    // Both behaviours save into one value, so the second must add its key without clearing those
    // of the first.
    inCode->get<game::DamageToPlayer>()->save(&saved);
    inCode->get<game::DamageOverTime>()->save(&saved);
    EXPECT_NE(saved.find("Damage"), nullptr);
    // The key has to keep exactly this spelling, or data saved under it would be treated as absent
    // and load as 3.
    EXPECT_NE(saved.find("Invulnable Duration"), nullptr);
    EXPECT_NE(saved.find("m_Reset"), nullptr);
}

// Each hazard of the main level hurts a player who meets it, in the level as
// it is stored: the shock strip, the barbed wire, the turret, the explosive
// barrel, the boss's beams and the suicide drone. The players are put where
// the hazard reaches them (this is not a playthrough) and nothing else is
// near.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_beam.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"

namespace oska::test {
namespace {

class MainLevelHazards : public ::testing::Test {
protected:
    MainLevelHazards() {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
        // The camera stays where the level starts: every behaviour runs every
        // step, wherever it is, as it does near the camera.
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        area = &game.loadArea(game::kMainLevelPath);
        one = area->findEntity("Player One");
        two = area->findEntity("Player Two");
    }
    ~MainLevelHazards() override { game::PlayerMovement::resetSharedValues(); }

    static CombatComponent& combat(Entity* e) { return *e->getComponent<CombatComponent>(); }
    static float health(Entity* e) { return combat(e).targetHealth; }

    // The entity's top edge, from its collider.
    float topOf(const char* name) {
        Entity* e = area->findEntity(name);
        EXPECT_NE(e, nullptr) << name;
        if (!e) return 0.0f;
        return e->transform().worldPosition().y + e->getComponent<ColliderComponent>()->bounds.y0;
    }
    // Puts the player standing on a surface whose top is at y, at x.
    void standAt(Entity* player, float x, float top) {
        const float below = player->getComponent<ColliderComponent>()->bounds.y1;
        player->transform().setPosition(glm::vec3(x, top - below - 0.02f, player->transform().localPosition().z));
        if (RigidBodyComponent* body = player->getComponent<RigidBodyComponent>()) body->velocity = glm::vec2(0.0f);
    }
    // The top of the ground strip under x.
    float floorAt(float x) {
        for (Entity* e = area->activeEntities.head(); e; e = e->next()) {
            if (e->name().rfind("Ground ", 0) != 0) continue;
            const ColliderComponent* c = e->getComponent<ColliderComponent>();
            const float at = e->transform().worldPosition().x;
            if (c && at + c->bounds.x0 <= x && x <= at + c->bounds.x1) return topOf(e->name().c_str());
        }
        ADD_FAILURE() << "no ground under x " << x;
        return 0.0f;
    }
    // Player Two out of the way, far from every hazard but within the tether.
    void parkPlayerTwo(float x) { standAt(two, x, floorAt(x)); }

    // Steps until the condition holds; false when the limit ran out.
    bool stepUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            game.step();
        }
        return done();
    }

    HeadlessGame game;
    Area* area = nullptr;
    Entity* one = nullptr;
    Entity* two = nullptr;
};

// Standing on the strip hurts at once and then every reset seconds, each
// player on its own timer.
TEST_F(MainLevelHazards, ShockStripHurtsWhoeverStandsOnIt) {
    Entity* strip = area->findEntity("Shock Strip");
    ASSERT_NE(strip, nullptr);
    const float x = strip->transform().worldPosition().x;
    standAt(one, x - 1.5f, floorAt(x - 1.5f));
    standAt(two, x + 1.5f, floorAt(x + 1.5f));
    game.step(60);  // about a second
    EXPECT_LE(health(one), combat(one).max_health - 20.0f) << "Player One on the strip for a second";
    EXPECT_LE(health(two), combat(two).max_health - 20.0f) << "Player Two on the strip for a second";
}

// Walking into the wire hurts once.
TEST_F(MainLevelHazards, BarbedWireHurtsWhoWalksIntoIt) {
    Entity* wire = area->findEntity("Barbed Wire");
    ASSERT_NE(wire, nullptr);
    const glm::vec2 at(wire->transform().worldPosition());
    standAt(one, at.x, floorAt(at.x) - 1.5f);  // drops onto it
    parkPlayerTwo(at.x - 12.0f);
    const float before = health(one);
    EXPECT_TRUE(stepUntil([&] { return health(one) < before; }, 120)) << "the wire never hurt";
}

// A player on the floor in front of the turret is shot within a few of its
// periods, and the bullet carries the turret's attack.
TEST_F(MainLevelHazards, TurretShootsPlayersInFrontOfIt) {
    Entity* turret = area->findEntity("Turret");
    ASSERT_NE(turret, nullptr);
    ASSERT_NE(turret->getComponent<CombatComponent>(), nullptr) << "its bullets carry no attack";
    const float x = turret->transform().worldPosition().x;
    standAt(one, x - 6.0f, floorAt(x - 6.0f));
    standAt(two, x - 8.0f, floorAt(x - 8.0f));
    const float before = health(one) + health(two);
    EXPECT_TRUE(stepUntil([&] { return health(one) + health(two) <= before - combat(turret).attack_amt; }, 400))
        << "nobody was hit in front of the turret";
}

// Blowing the barrel up hurts a player standing beside it.
TEST_F(MainLevelHazards, ExplosiveBarrelHurtsWhoStandsBesideIt) {
    Entity* barrel = area->findEntity("Explosive Barrel");
    ASSERT_NE(barrel, nullptr);
    const glm::vec2 at(barrel->transform().worldPosition());
    standAt(one, at.x - 1.5f, topOf("Ledge 3"));
    parkPlayerTwo(at.x - 14.0f);
    game.step(10);
    const float before = health(one);
    const float blast = combat(barrel).attack_amt;
    combat(barrel).takeDamage(combat(barrel).max_health, 0.0f);
    game.step(2);
    EXPECT_EQ(area->findEntity("Explosive Barrel"), nullptr) << "the barrel did not explode";
    EXPECT_FLOAT_EQ(health(one), before - blast);
    EXPECT_FLOAT_EQ(health(two), combat(two).max_health) << "far from the blast";
}

// Once the boss is below two thirds of its health its beams fire sideways
// from it; with the boss unturned one points straight down, where the
// boss's bullet spreads never go, and burns a player under it.
TEST_F(MainLevelHazards, BossBeamsBurnAPlayerUnderTheBoss) {
    Entity* boss = area->findEntity("Drone_Boss");
    ASSERT_NE(boss, nullptr);
    Entity* beam = boss->findChild("bm2");
    ASSERT_NE(beam, nullptr);
    const float floor = floorAt(boss->transform().worldPosition().x);
    const auto underBoss = [&] { standAt(one, boss->transform().worldPosition().x, floor); };
    underBoss();
    parkPlayerTwo(boss->transform().worldPosition().x - 14.0f);
    game.step(30);
    const float before = health(one);
    EXPECT_FLOAT_EQ(before, combat(one).max_health) << "hurt before phase two";
    combat(boss).takeDamage(combat(boss).max_health * 0.4f, 0.0f);
    bool burnt = false;
    for (int i = 0; i < 60; ++i) {
        underBoss();
        game.step();
        burnt = burnt || beam->get<game::BeamWeapon>()->currentLength() < beam->get<game::BeamWeapon>()->range();
    }
    EXPECT_TRUE(burnt) << "the downward beam never met the player";
    EXPECT_LE(health(one), before - 10.0f) << "a second under the beam";
}

// The suicide drone chases a player who comes near and blows up on them.
TEST_F(MainLevelHazards, SuicideDroneBlowsUpOnAPlayer) {
    Entity* drone = area->findEntity("Drone_Suicide");
    ASSERT_NE(drone, nullptr);
    const float x = drone->transform().worldPosition().x;
    standAt(one, x - 4.0f, floorAt(x - 4.0f));
    parkPlayerTwo(x - 16.0f);
    const float before = health(one);
    EXPECT_TRUE(stepUntil([&] { return health(one) <= before - 15.0f; }, 1500)) << "the drone never blew up on them";
}

}  // namespace
}  // namespace oska::test

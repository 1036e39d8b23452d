/*
 * Spawns bullets from prefab files into an area and checks which behaviours, lifetime, velocity
 * and attack they end up with. The spawners share one shape: prefab path, position and settings go
 * in, and an entity or null comes out. A test then reads the bullet's behaviours directly, or
 * advances the game with step() and looks at what moved or disappeared. Removal of entities waits
 * for a step or a flush, so entity counts are taken around those calls. The last test builds its
 * own area on a restricted allocator to make spawning fail halfway.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_bullet_spawning.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;
using game::AttackOnContact;
using game::BulletMovement;
using game::HomingBullet;
using game::TimedDestruction;

namespace {

// The expected numbers below come from these files. The plain prefab sits at z -7 and has no
// movement or lifetime; the one with behaviours sits at z -3 and has a movement and a lifetime of
// 7; the armed one brings a combat component with attack 42 and type ENEMY. Editing a prefab means
// editing the tests that use it.
constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr const char* kWithBehaviors = "tests/data/prefabs/bullet_with_behaviors.prefab.json";
constexpr const char* kArmed = "tests/data/prefabs/bullet_armed.prefab.json";
constexpr const char* kMissing = "tests/data/prefabs/no_such_bullet.prefab.json";

// Buckets may be empty, so the number of buckets is not the number of behaviours; only those
// holding a value count.
std::size_t countBehaviors(const Entity& e) {
    std::size_t n = 0;
    for (const auto& bucket : e.behaviors())
        if (bucket.value) ++n;
    return n;
}

// Walks both lists, so a half-made bullet left behind in the inactive list shows up as well as an
// active one.
std::size_t countEntities(const Area& area) {
    std::size_t n = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
    for (const Entity* e = area.inactiveEntities.head(); e; e = e->next()) ++n;
    return n;
}

// isfinite refuses infinities as well as NaN, so a division by a zero length is noticed whichever
// of the two it produces.
bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// GoogleTest builds a new fixture for each test, so no entity carries over from one to the next.
// The game must stay declared before the area, because members are initialised in that order and
// the area comes from the game.
struct BulletSpawning : ::testing::Test {
    test::HeadlessGame game;
    Area& area = game.createArea();

    // Makes an entity whose combat component holds the given attack, which is the amount the
    // spawners copy onto a bullet.
    Entity* shooter(float attack) {
        Entity* e = area.createEntity("Shooter");
        e->transform().setPosition(glm::vec3(0.0f, 0.0f, 40.0f));
        e->addComponent<CombatComponent>()->attack_amt = attack;
        return e;
    }
};

}  // namespace

TEST_F(BulletSpawning, SpawnBulletDecidesTheBehavioursAndKeepsThePrefabZ) {
    for (const char* prefab : {kPlain, kWithBehaviors}) {
        SCOPED_TRACE(prefab);
        // Wrapping one side in std::string compares the text; two bare const char pointers would
        // compare addresses.
        const float prefabZ = std::string(prefab) == kPlain ? -7.0f : -3.0f;
        Entity* bullet = game::spawnBullet(area, prefab, {2.0f, -5.0f}, {3.0f, 4.0f}, 1.5f, 8.0f, nullptr);
        // A failed ASSERT leaves the whole test, which keeps the lines after it from following a
        // null pointer.
        ASSERT_NE(bullet, nullptr);
        EXPECT_TRUE(bullet->isActive());
        EXPECT_EQ(bullet->transform().localPosition(), glm::vec3(2.0f, -5.0f, prefabZ));
        // Only what the spawner adds: the prefab's own behaviours are gone.
        EXPECT_EQ(countBehaviors(*bullet), 2u);
        ASSERT_NE(bullet->get<TimedDestruction>(), nullptr);
        // For the second prefab this also shows replacement: its own lifetime is 7, yet 1.5 is
        // what remains.
        EXPECT_FLOAT_EQ(bullet->get<TimedDestruction>()->lifetime(), 1.5f);
        BulletMovement* movement = bullet->get<BulletMovement>();
        ASSERT_NE(movement, nullptr);
        // The direction (3, 4) has length 5 and is stored normalised as (3/5, 4/5); the speed of 8
        // is kept separately. The division may round, hence the tolerance.
        EXPECT_NEAR(movement->direction().x, 0.6f, 1e-6f);
        EXPECT_NEAR(movement->direction().y, 0.8f, 1e-6f);
        EXPECT_FLOAT_EQ(movement->speed(), 8.0f);
        // Without a shooter the bullet deals nothing.
        EXPECT_FALSE(bullet->hasComponent<CombatComponent>());
        EXPECT_EQ(bullet->get<AttackOnContact>(), nullptr);
    }

    // The bullet flies along its direction and goes when its lifetime is over.
    Entity* bullet = game::spawnBullet(area, kPlain, {0.0f, 0.0f}, {0.0f, 2.0f}, 0.05f, 5.0f, nullptr);
    // (0, 2) normalises to (0, 1), and times the speed 5 that gives the velocity (0, 5) read after
    // one step.
    game.step();
    EXPECT_EQ(bullet->getComponent<RigidBodyComponent>()->velocity, glm::vec2(0.0f, 5.0f));
    // The count is taken after the first step, with the two bullets from the loop still flying on
    // lifetimes of 1.5. Only the one with 0.05 runs out in the next four steps, so exactly one
    // entity goes. Its pointer must not be used after that.
    const std::size_t before = countEntities(area);
    game.step(4);
    EXPECT_EQ(countEntities(area), before - 1);
}

TEST_F(BulletSpawning, SpawnPrefabBulletKeepsThePrefabsBehaviours) {
    Entity* bullet = game::spawnPrefabBullet(area, kWithBehaviors, {4.0f, 1.0f}, {0.0f, -3.0f}, 0.5f, 11.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    EXPECT_EQ(bullet->transform().localPosition(), glm::vec3(4.0f, 1.0f, -3.0f));
    // The same two behaviours the prefab came with: the spawner adjusts them and adds no second
    // copy.
    EXPECT_EQ(countBehaviors(*bullet), 2u);
    // The prefab's own lifetime stays; its movement takes direction and speed.
    EXPECT_FLOAT_EQ(bullet->get<TimedDestruction>()->lifetime(), 7.0f);
    EXPECT_EQ(bullet->get<BulletMovement>()->direction(), glm::vec2(0.0f, -1.0f));
    EXPECT_FLOAT_EQ(bullet->get<BulletMovement>()->speed(), 11.0f);

    // A prefab without a movement gets none, and a lifetime when it has none.
    Entity* still = game::spawnPrefabBullet(area, kPlain, {0.0f, 0.0f}, {1.0f, 0.0f}, 0.5f, 11.0f, nullptr);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->get<BulletMovement>(), nullptr);
    EXPECT_FLOAT_EQ(still->get<TimedDestruction>()->lifetime(), 0.5f);
}

TEST_F(BulletSpawning, HomingBulletsStartWithTheGivenVelocityAndFollowTheirTarget) {
    Entity* target = area.createEntity("Target");
    // This shooter just stands in the area and is not passed to the spawner. The bullet must come
    // out without a combat component all the same, so an armed entity nearby is not picked up.
    Entity* armedShooter = shooter(30.0f);
    (void)armedShooter;
    Entity* bullet =
        game::spawnBulletWithVelocity(area, kWithBehaviors, {1.0f, 2.0f}, {3.0f, 4.0f}, target, 2.0f, 2.0f, 0.7f, 0.3f);
    ASSERT_NE(bullet, nullptr);
    // The direction is used as given.
    EXPECT_EQ(bullet->getComponent<RigidBodyComponent>()->velocity, glm::vec2(6.0f, 8.0f));
    // The two are the lifetime and the homing behaviour; the prefab's own movement has been
    // removed, so nothing competes for the velocity.
    EXPECT_EQ(countBehaviors(*bullet), 2u);
    EXPECT_FLOAT_EQ(bullet->get<TimedDestruction>()->lifetime(), 2.0f);
    EXPECT_EQ(bullet->get<BulletMovement>(), nullptr);
    EXPECT_FALSE(bullet->hasComponent<CombatComponent>());
    HomingBullet* homing = bullet->get<HomingBullet>();
    ASSERT_NE(homing, nullptr);
    EXPECT_EQ(homing->target(), target);
    EXPECT_FLOAT_EQ(homing->maxSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(homing->maxForce(), 0.7f);
    EXPECT_FLOAT_EQ(homing->arriveRadius(), 0.3f);
    EXPECT_EQ(homing->flags(), FRAME_HOOKS | COLLISION_ENTER);

    // When the target goes, the bullet forgets it and switches its hooks off.
    target->deleteSelf();
    // The step lets the deletion take effect. The bullet itself has a lifetime of 2 and is still
    // there, so the homing pointer stays usable.
    game.step();
    EXPECT_EQ(homing->target(), nullptr);
    EXPECT_EQ(homing->flags(), 0);

    // Without a target nothing is hooked from the start.
    Entity* blind = game::spawnBulletWithVelocity(area, kPlain, {0, 0}, {1, 0}, nullptr, 2.0f, 2.0f, 0.7f, 0.3f);
    EXPECT_EQ(blind->get<HomingBullet>()->flags(), 0);
}

TEST_F(BulletSpawning, TheShootersAttackAtTheMomentOfSpawning) {
    Entity* gunner = shooter(20.0f);
    Entity* bullet = game::spawnBullet(area, kPlain, {0, 0}, {1, 0}, 1.0f, 5.0f, gunner);
    Entity* prefabBullet = game::spawnPrefabBullet(area, kWithBehaviors, {0, 0}, {1, 0}, 1.0f, 5.0f, gunner);
    for (Entity* b : {bullet, prefabBullet}) {
        ASSERT_NE(b, nullptr);
        CombatComponent* combat = b->getComponent<CombatComponent>();
        ASSERT_NE(combat, nullptr);
        EXPECT_FLOAT_EQ(combat->attack_amt, 20.0f);
        // The bullet gets a combat component of its own with the type NEUTRAL; the attack amount
        // is what it takes from the gunner.
        EXPECT_EQ(combat->type, CombatEntityType::NEUTRAL);
        ASSERT_NE(b->get<AttackOnContact>(), nullptr);
        // The attacker is the bullet, not the gunner, so a hit does not depend on the gunner still
        // existing or keeping its attack.
        EXPECT_EQ(b->get<AttackOnContact>()->attacker(), b);
    }
    // Later changes of the shooter leave bullets in flight alone.
    gunner->getComponent<CombatComponent>()->attack_amt = 99.0f;
    EXPECT_FLOAT_EQ(bullet->getComponent<CombatComponent>()->attack_amt, 20.0f);

    // A combat component the prefab gives is kept as it is.
    Entity* armed = game::spawnBullet(area, kArmed, {0, 0}, {1, 0}, 1.0f, 5.0f, gunner);
    ASSERT_NE(armed, nullptr);
    // The prefab's 42 wins over the gunner's 20, and the contact behaviour is present as well, so
    // the bullet still deals damage.
    EXPECT_FLOAT_EQ(armed->getComponent<CombatComponent>()->attack_amt, 42.0f);
    EXPECT_EQ(armed->getComponent<CombatComponent>()->type, CombatEntityType::ENEMY);
    EXPECT_NE(armed->get<AttackOnContact>(), nullptr);

    // A shooter without combat arms nothing.
    Entity* unarmed = area.createEntity("Unarmed");
    Entity* harmless = game::spawnBullet(area, kPlain, {0, 0}, {1, 0}, 1.0f, 5.0f, unarmed);
    EXPECT_FALSE(harmless->hasComponent<CombatComponent>());
    EXPECT_EQ(harmless->get<AttackOnContact>(), nullptr);
}

TEST_F(BulletSpawning, AttackOnContactDealsTheBulletsAttack) {
    auto* camera = game.engine().getSystem<CameraMovementSystem>();
    ASSERT_NE(camera, nullptr);
    // The checks below compare the total number of shakes, so the list has to start empty.
    camera->clearShakes();
    Entity* bullet = game::spawnBullet(area, kPlain, {0, 0}, {1, 0}, 1.0f, 5.0f, shooter(20.0f));
    Entity* drone = area.createEntity("Drone");
    drone->addComponent<CombatComponent>();
    Entity* crate = area.createEntity("Crate");

    // The event is filled in by hand and given straight to the handler, so no physics step or real
    // overlap is needed. Both bodies must exist first, since the handler gets the two entities
    // through them.
    CollisionEvent event;
    event.self = bullet->getComponent<RigidBodyComponent>();
    event.other = drone->addComponent<RigidBodyComponent>();
    bullet->get<AttackOnContact>()->onCollisionEnter(event);
    // A hit of 20 leaves 80, so this depends on a new combat component starting with a health of
    // 100.
    EXPECT_FLOAT_EQ(drone->getComponent<CombatComponent>()->targetHealth, 80.0f);
    EXPECT_EQ(camera->shakes.size(), 1u);

    // Something without combat takes nothing and shakes nothing.
    event.other = crate->addComponent<RigidBodyComponent>();
    bullet->get<AttackOnContact>()->onCollisionEnter(event);
    // The count stays at the 1 from the drone's hit; a second shake would make it 2.
    EXPECT_EQ(camera->shakes.size(), 1u);
}

// A zero direction gives a bullet that stands still, never a NaN velocity or
// position.
TEST_F(BulletSpawning, AZeroDirectionGivesAStationaryBullet) {
    Entity* bullet = game::spawnBullet(area, kPlain, {1.0f, 1.0f}, {0.0f, 0.0f}, 1.0f, 12.0f, nullptr);
    Entity* prefabBullet =
        game::spawnPrefabBullet(area, kWithBehaviors, {2.0f, 2.0f}, {0.0f, 0.0f}, 1.0f, 12.0f, nullptr);
    ASSERT_NE(bullet, nullptr);
    ASSERT_NE(prefabBullet, nullptr);
    // Normalising (0, 0) plainly would divide by its length of 0, so the zero vector has to be
    // kept as it is. With the speed of 12 it still gives a velocity of 0.
    EXPECT_EQ(bullet->get<BulletMovement>()->direction(), glm::vec2(0.0f));
    EXPECT_EQ(prefabBullet->get<BulletMovement>()->direction(), glm::vec2(0.0f));
    // Several steps give a bad velocity time to reach the positions. The transform and the rigid
    // body each hold one, so both are checked.
    game.step(3);
    for (Entity* b : {bullet, prefabBullet}) {
        EXPECT_EQ(b->getComponent<RigidBodyComponent>()->velocity, glm::vec2(0.0f));
        EXPECT_TRUE(finite(b->transform().localPosition()));
        EXPECT_TRUE(finite(b->getComponent<RigidBodyComponent>()->position));
    }
}

// A prefab name without a file makes no bullet and leaves no entity behind;
// the missing file is reported once.
TEST_F(BulletSpawning, AMissingPrefabMakesNothing) {
    test::LogCapture log;
    test::AssertCapture asserts;
    const std::size_t before = countEntities(area);
    // Three rounds with four spawners make twelve failed attempts on the same path, against the
    // single report expected at the end.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(game::spawnBullet(area, kMissing, {0, 0}, {1, 0}, 1.0f, 5.0f, nullptr), nullptr);
        EXPECT_EQ(game::spawnPrefabBullet(area, kMissing, {0, 0}, {1, 0}, 1.0f, 5.0f, nullptr), nullptr);
        EXPECT_EQ(game::spawnBulletWithVelocity(area, kMissing, {0, 0}, {1, 0}, nullptr, 1.0f, 5.0f, 1.0f, 1.0f),
                  nullptr);
        EXPECT_EQ(game::createBulletEntity(area, kMissing, {0, 0}, 1.0f), nullptr);
    }
    EXPECT_EQ(game::spawnBullet(area, "", {0, 0}, {1, 0}, 1.0f, 5.0f, nullptr), nullptr);
    EXPECT_EQ(countEntities(area), before);
    // Counted again after a step, in case an entity only appears or disappears when the area is
    // updated.
    game.step();
    EXPECT_EQ(countEntities(area), before);

    int reports = 0;
    // Each comparison adds 0 or 1, so this counts the log entries that name exactly this path.
    for (const auto& entry : log.entries())
        reports += entry.text.find(std::string("File does not exist. [") + kMissing + "]") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(asserts.entries().empty());
}

// The bullet behaviours' data: absent keys give the data defaults, which
// differ from the constructors' values; the lifetime is written back.
TEST_F(BulletSpawning, BulletBehaviourDataRoundTrips) {
    auto* behaviors = game.engine().getSystem<BehaviorSystem>();
    Entity* fromData = area.createEntity("From Data");
    // The value is turned into an object without keys, so every field read from it is absent.
    JsonValue empty;
    empty.setObject();
    behaviors->createBehavior("Bullet Movement", *fromData, empty, false);
    behaviors->createBehavior("Timed Destruction", *fromData, empty, false);
    ASSERT_NE(fromData->get<BulletMovement>(), nullptr);
    EXPECT_FLOAT_EQ(fromData->get<BulletMovement>()->speed(), 9.0f);
    EXPECT_FLOAT_EQ(fromData->get<TimedDestruction>()->lifetime(), 2.0f);

    Entity* inCode = area.createEntity("In Code");
    auto* timed = inCode->add<TimedDestruction>(0.75f);
    auto* movement = inCode->add<BulletMovement>(glm::vec2(1.0f, 0.0f), 6.5f);
    JsonValue saved;
    timed->save(&saved);
    // 0.75 and 6.5 are exact in binary, so the narrowing to float loses nothing.
    EXPECT_FLOAT_EQ(static_cast<float>(saved["Lifetime"].getNumber()), 0.75f);
    JsonValue savedMovement;
    movement->save(&savedMovement);
    EXPECT_FLOAT_EQ(static_cast<float>(savedMovement["Speed"].getNumber()), 6.5f);
    // A movement without a decal writes no such key, and the reloaded one below reads its absence
    // as not using a decal.
    EXPECT_EQ(savedMovement.find("ImpactDecal"), nullptr);

    Entity* reloaded = area.createEntity("Reloaded");
    behaviors->createBehavior("Timed Destruction", *reloaded, saved, false);
    behaviors->createBehavior("Bullet Movement", *reloaded, savedMovement, false);
    EXPECT_FLOAT_EQ(reloaded->get<TimedDestruction>()->lifetime(), 0.75f);
    EXPECT_FLOAT_EQ(reloaded->get<BulletMovement>()->speed(), 6.5f);
    EXPECT_FALSE(reloaded->get<BulletMovement>()->usesImpactDecal());

    // A lifetime of 0 goes at the first update.
    inCode->get<TimedDestruction>()->setLifetime(0.0f);
    game.step();
    EXPECT_TRUE(inCode->isDeleted() || area.findEntity("In Code") == nullptr);
}

namespace {

// Hands out entities only: every other block (a behaviour) is refused.
class EntitiesOnlyAllocator final : public Allocator {
public:
    // Decides by size alone, so it depends on no behaviour being exactly as large as an Entity.
    void* allocate(std::uint64_t size, std::uint64_t) override {
        return size == sizeof(Entity) ? std::malloc(size) : nullptr;
    }
    void deallocate(void* pointer) override { std::free(pointer); }
};

}  // namespace

// A bullet that cannot be given its lifetime or its movement (no memory for
// behaviours) is not fired: none of the spawners returns it, each says so,
// and nothing of it stays in the area.
TEST_F(BulletSpawning, ABulletWithoutRoomForItsBehavioursIsNotFired) {
    // Declared before the area so that it is destroyed after it: the area still returns its blocks
    // through this allocator while it is torn down.
    EntitiesOnlyAllocator entitiesOnly;
    Area full(&entitiesOnly);
    // This local hides the fixture's shooter() and has no combat component. It is the one entity
    // that must remain after each round.
    Entity* shooter = full.createEntity("Shooter");
    ASSERT_NE(shooter, nullptr);
    const glm::vec2 at(1.0f, 2.0f), direction(1.0f, 0.0f);
    const std::function<Entity*()> spawners[] = {
        [&] { return game::createBulletEntity(full, kPlain, at, 1.0f); },
        [&] { return game::spawnBullet(full, kPlain, at, direction, 1.0f, 5.0f, shooter); },
        [&] { return game::spawnBulletWithVelocity(full, kPlain, at, direction, shooter, 1.0f, 5.0f, 1.0f, 1.0f); },
        [&] { return game::spawnPrefabBullet(full, kWithBehaviors, at, direction, 1.0f, 5.0f, shooter); },
    };
    for (const auto& spawn : spawners) {
        // A new capture for each spawner, so a message logged by an earlier one cannot satisfy the
        // check.
        test::LogCapture log;
        EXPECT_EQ(spawn(), nullptr);
        EXPECT_TRUE(log.contains("could not be given its behaviours"));
        // This area is not stepped by the game, so the destroyed bullet is cleared out by hand
        // before counting.
        full.flushDestroyed();
        EXPECT_EQ(countEntities(full), 1u);  // the shooter alone
    }
}

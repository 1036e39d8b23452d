// The AI records' JSON readers and writers (absent key, absent field, wrong
// kind, round trips) and the shooting actions in a headless area.

#include <gtest/gtest.h>

#include <cstddef>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/behaviors/ks_bullets.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Prefab fired by the shooting tests, both plain and homing. Its own z of -7 is what the spawn
// position check in the first of them relies on.
constexpr const char* kPlain = "tests/data/prefabs/bullet_plain.prefab.json";
constexpr float kDt = 0.016f;

// A text that does not parse is recorded as a failure but does not stop the test, because a
// function returning a value cannot use ASSERT_TRUE. The caller then goes on with whatever value
// holds.
JsonValue parse(const std::string& text) {
    JsonValue value;
    EXPECT_TRUE(JsonValue::parse(value, text)) << text;
    return value;
}

// Counts both lists, so an entity is included whether or not it is active. Tests compare the count
// just before and just after an update to see how many entities it created.
std::size_t countEntities(const Area& area) {
    std::size_t n = 0;
    for (const Entity* e = area.activeEntities.head(); e; e = e->next()) ++n;
    for (const Entity* e = area.inactiveEntities.head(); e; e = e->next()) ++n;
    return n;
}

// Recognizes a bullet by its movement component, plain or homing, so shooters and targets are left
// out. Inactive entities are not looked at, unlike in countEntities.
std::vector<Entity*> bulletsOf(const Area& area) {
    std::vector<Entity*> out;
    for (Entity* e = area.activeEntities.head(); e; e = e->next())
        if (e->get<game::BulletMovement>() || e->get<game::HomingBullet>()) out.push_back(e);
    return out;
}

// GoogleTest builds a new fixture for each test, so entities do not carry over from one to the
// next. area is initialized from game and must stay declared after it.
struct Records : ::testing::Test {
    test::HeadlessGame game;
    Area& area = game.createArea();
};

// A patrol record with values that differ from every default.
void setOdd(game::PatrolWayPointsData& d) {
    // points is left at its constructed value, which lets the readers' tests see whether a read
    // rebuilt it.
    d.rel_points = {{2.0f, 3.0f}};
    d.max_speed = 7.0f;
    d.max_force = 8.0f;
    d.arrive_radius = 9.0f;
    d.spawn_pos = {4.0f, 5.0f};
}

// Also takes a ShootHomingData, but sets just the fields of the base; max_force and arrive_radius
// are up to the caller. direction is not set either.
void setOdd(game::ShootData& d) {
    d.bullet_prefab.prefab_path = "odd.prefab.json";
    d.speed = 7.0f;
    d.life_time = 8.0f;
    d.spawn_offset = {4.0f, 5.0f};
}

}  // namespace

// ---- PatrolWayPointsData ------------------------------------------------------------------

TEST_F(Records, PatrolReaderWithoutOwner) {
    struct Case {
        const char* json;
        std::vector<glm::vec2> rel;
        float speed, force, radius;
    };
    // The two possible outcomes for the list: odd means the read left the record alone, def means
    // it put the default in. An absent or non-object key gives the first, a bad or absent field
    // inside an object the second.
    const std::vector<glm::vec2> odd{{2.0f, 3.0f}};
    const std::vector<glm::vec2> def{{-1.0f, 0.0f}, {1.0f, 0.0f}};
    // In the last case the list keeps its length of three: the element "no" is not dropped but
    // read as (0, 0), just as {"y": 4} is read as (0, 4).
    const Case cases[] = {
        // Absent key: unchanged.
        {R"({"other": {"max_speed": 3}})", odd, 7.0f, 8.0f, 9.0f},
        // A member that is not an object is named and changes nothing, as an
        // absent one.
        {R"({"way points": 12})", odd, 7.0f, 8.0f, 9.0f},
        {R"({"way points": {}})", def, 1.0f, 0.1f, 0.3f},
        // Values of another kind are named and read as absent: the defaults.
        {R"({"way points": {"max_speed": "fast", "max_force": true, "arrive_radius": null, "rel_points": 5}})",
         def,
         1.0f,
         0.1f,
         0.3f},
        // List elements: the reflected vec2 form, missing parts start at 0.
        {R"({"way points": {"rel_points": [{"x": 1, "y": -2}, {"y": 4}, "no"], "max_speed": 2.5}})",
         {{1.0f, -2.0f}, {0.0f, 4.0f}, {0.0f, 0.0f}},
         2.5f,
         0.1f,
         0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new record for each case, so the values from one read cannot pass for unchanged ones
        // in the next.
        game::PatrolWayPointsData d;
        setOdd(d);
        d.read("way points", parse(c.json));
        EXPECT_EQ(d.rel_points, c.rel);
        EXPECT_FLOAT_EQ(d.max_speed, c.speed);
        EXPECT_FLOAT_EQ(d.max_force, c.force);
        EXPECT_FLOAT_EQ(d.arrive_radius, c.radius);
        // Without an owner the spawn position and the points stay.
        EXPECT_EQ(d.spawn_pos, glm::vec2(4.0f, 5.0f));
        EXPECT_EQ(d.points, (std::vector<glm::vec2>{{-1.0f, 0.0f}, {1.0f, 0.0f}}));
    }
}

TEST_F(Records, PatrolReaderWithOwnerMovesItAndCommits) {
    struct Case {
        const char* json;
        glm::vec2 spawn;
    };
    // Three sources for the spawn position can be told apart by value: the JSON gives (6, -1), the
    // owner stands at (10, 20), and setOdd left (4, 5) in the record. An absent or non-object
    // spawn_pos takes the owner's position, but an object with unusable parts keeps the record's
    // own.
    const Case cases[] = {
        {R"({"p": {"spawn_pos": {"x": 6, "y": -1}, "rel_points": [{"x": 1, "y": 0}]}})", {6.0f, -1.0f}},
        // Absent: the owner's current local position.
        {R"({"p": {"rel_points": [{"x": 1, "y": 0}]}})", {10.0f, 20.0f}},
        // Not an object: named, and read as absent.
        {R"({"p": {"spawn_pos": "here", "rel_points": [{"x": 1, "y": 0}]}})", {10.0f, 20.0f}},
        // "x" not a number is named and stays, as absent "y" does.
        {R"({"p": {"spawn_pos": {"x": "a"}, "rel_points": [{"x": 1, "y": 0}]}})", {4.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Entity* e = area.createEntity("Walker");
        e->transform().setPosition(glm::vec3(10.0f, 20.0f, 3.0f));
        game::PatrolWayPointsData d(e);
        setOdd(d);
        d.read("p", parse(c.json));
        EXPECT_EQ(d.spawn_pos, c.spawn);
        // The owner is moved to the spawn position in x and y and keeps its z of 3.
        EXPECT_EQ(e->transform().localPosition(), glm::vec3(c.spawn, 3.0f));
        // The read also commits: the world point is the spawn position plus (1, 0), so (6, -1)
        // gives (7, -1).
        EXPECT_EQ(d.points, (std::vector<glm::vec2>{c.spawn + glm::vec2(1.0f, 0.0f)}));
        e->deleteSelf();
    }
    // Absent key: nothing moves; the patrol is around where the owner stands.
    Entity* e = area.createEntity("Still");
    e->transform().setPosition(glm::vec3(10.0f, 20.0f, 3.0f));
    game::PatrolWayPointsData d(e);
    // Even with the key absent the read takes spawn_pos from the owner and rebuilds the points
    // from the default relative ones: (-1, 0) + (10, 20) = (9, 20).
    d.read("p", parse(R"({"q": {}})"));
    EXPECT_EQ(e->transform().localPosition(), glm::vec3(10.0f, 20.0f, 3.0f));
    EXPECT_EQ(d.spawn_pos, glm::vec2(10.0f, 20.0f));
    EXPECT_EQ(d.points, (std::vector<glm::vec2>{{9.0f, 20.0f}, {11.0f, 20.0f}}));
}

TEST_F(Records, PatrolWriteReadRoundTrip) {
    game::PatrolWayPointsData d;
    setOdd(d);
    d.rel_points = {{2.0f, 3.0f}, {-0.5f, 0.25f}};
    // World points are derived data. This value is missing from the expected JSON below, which
    // shows that they are not written.
    d.points = {{100.0f, 100.0f}};
    // The key already holds a number, which the write must replace with an object while leaving
    // its sibling "keep" in place.
    JsonValue parent = parse(R"({"way points": 3, "keep": true})");
    d.write("way points", parent);
    const JsonValue expected = parse(R"({"rel_points": [{"x": 2, "y": 3}, {"x": -0.5, "y": 0.25}],
        "max_speed": 7, "max_force": 8, "arrive_radius": 9, "spawn_pos": {"x": 4, "y": 5}})");
    ASSERT_NE(parent.find("way points"), nullptr);
    EXPECT_EQ(*parent.find("way points"), expected) << JsonValue::toString(parent, true);
    EXPECT_NE(parent.find("keep"), nullptr);

    Entity* e = area.createEntity("Walker");
    // This record has an owner, so its read rebuilds the points from what was stored: (2, 3) + (4,
    // 5) = (6, 8) and (-0.5, 0.25) + (4, 5) = (3.5, 5.25). These fractions are exact in binary, so
    // plain equality works.
    game::PatrolWayPointsData back(e);
    back.read("way points", parent);
    EXPECT_EQ(back.rel_points, d.rel_points);
    EXPECT_FLOAT_EQ(back.max_speed, 7.0f);
    EXPECT_FLOAT_EQ(back.max_force, 8.0f);
    EXPECT_FLOAT_EQ(back.arrive_radius, 9.0f);
    EXPECT_EQ(back.spawn_pos, glm::vec2(4.0f, 5.0f));
    EXPECT_EQ(back.points, (std::vector<glm::vec2>{{6.0f, 8.0f}, {3.5f, 5.25f}}));
}

// ---- TimerData --------------------------------------------------------------------------

TEST_F(Records, TimerReaderAndRoundTrip) {
    struct Case {
        const char* json;
        float time;
    };
    const Case cases[] = {
        {R"({"other": {"time": 2}})", 5.0f},    // absent key: unchanged
        {R"({"timer": 2})", 5.0f},              // not an object: named, unchanged as when absent
        {R"({"timer": {}})", 1.0f},             // absent field: the default
        {R"({"timer": {"time": "2"}})", 1.0f},  // another kind: named, the default
        {R"({"timer": {"time": 0.25}})", 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The start value 5 differs from the default 1, which separates "unchanged" from "reset to
        // the default". The flags are not part of the JSON and have to come through each read as
        // 3.
        game::TimerData d(5.0f, 3);
        d.read("timer", parse(c.json));
        EXPECT_FLOAT_EQ(d.time, c.time);
        EXPECT_EQ(d.flags, 3);
    }
    game::TimerData d(2.5f, 1);
    // Starts out as an empty value; write turns it into an object holding the key.
    JsonValue parent;
    d.write("timer", parent);
    EXPECT_EQ(parent, parse(R"({"timer": {"time": 2.5}})"));
    game::TimerData back(9.0f, 0);
    back.read("timer", parent);
    EXPECT_FLOAT_EQ(back.time, 2.5f);
    // The written record had flags 1. The reader keeps its own 0, since only the time is stored.
    EXPECT_EQ(back.flags, 0);
}

// ---- ShootData and ShootHomingData --------------------------------------------------------

TEST_F(Records, ShootDataReader) {
    struct Case {
        const char* json;
        std::string prefab;
        float speed, life;
        glm::vec2 offset;
    };
    // A spawn_offset that is no object becomes (0, 0), but an object lacking a part keeps the
    // record's value for it: {"x": 1.5} read over (4, 5) gives (1.5, 5). An absent life_time reads
    // as 0.1.
    const Case cases[] = {
        {R"({"other": {}})", "odd.prefab.json", 7.0f, 8.0f, {4.0f, 5.0f}},  // absent key
        {R"({"bullet": 4})", "odd.prefab.json", 7.0f, 8.0f, {4.0f, 5.0f}},  // a number: named, as absent
        {R"({"bullet": {}})", "", 1.0f, 0.1f, {0.0f, 0.0f}},
        // A string offset and a string speed are named and take their defaults.
        {R"({"bullet": {"spawn_offset": "up", "speed": "fast", "life_time": 2}})", "", 1.0f, 2.0f, {0.0f, 0.0f}},
        {R"({"bullet": {"spawn_offset": {"x": 1.5}, "speed": 3, "bullet_prefab": {"prefab_path": "b.prefab.json"}}})",
         "b.prefab.json",
         3.0f,
         0.1f,
         {1.5f, 5.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        game::ShootData d;
        setOdd(d);
        // The direction is run-time state, set by code and not by the JSON, so the read must leave
        // it alone.
        d.direction = {0.0f, 1.0f};
        d.read("bullet", parse(c.json));
        EXPECT_EQ(d.bullet_prefab.prefab_path, c.prefab);
        EXPECT_FLOAT_EQ(d.speed, c.speed);
        EXPECT_FLOAT_EQ(d.life_time, c.life);
        EXPECT_EQ(d.spawn_offset, c.offset);
        EXPECT_EQ(d.direction, glm::vec2(0.0f, 1.0f));
    }
}

TEST_F(Records, ShootHomingDataReader) {
    struct Case {
        const char* json;
        float speed, force, radius;
    };
    // In the last case the base field speed is read from the same object as the homing fields. The
    // string max_force falls back to 0.1 without disturbing the valid fields next to it.
    const Case cases[] = {
        {R"({"x": {}})", 7.0f, 5.0f, 6.0f},
        {R"({"homing": "no"})", 7.0f, 5.0f, 6.0f},  // named, as absent
        {R"({"homing": {"max_force": "big", "arrive_radius": 2, "speed": 4}})", 4.0f, 0.1f, 2.0f},
    };
    Entity* target = area.createEntity("Target");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        game::ShootHomingData d(nullptr, target);
        setOdd(d);
        d.max_force = 5.0f;
        d.arrive_radius = 6.0f;
        d.read("homing", parse(c.json));
        EXPECT_FLOAT_EQ(d.speed, c.speed);
        EXPECT_FLOAT_EQ(d.max_force, c.force);
        EXPECT_FLOAT_EQ(d.arrive_radius, c.radius);
        // The target has no JSON field, so the one given to the constructor survives each read.
        EXPECT_EQ(d.target.get(), target);
    }
}

TEST_F(Records, ShootWriteReadRoundTrips) {
    game::ShootData d;
    setOdd(d);
    d.direction = {1.0f, 0.0f};
    JsonValue parent;
    d.write("bullet", parent);
    EXPECT_EQ(parent, parse(R"({"bullet": {"bullet_prefab": {"prefab_path": "odd.prefab.json"}, "speed": 7,
        "life_time": 8, "spawn_offset": {"x": 4, "y": 5}}})"))
        << JsonValue::toString(parent, true);
    game::ShootData back;
    back.read("bullet", parent);
    EXPECT_EQ(back.bullet_prefab.prefab_path, "odd.prefab.json");
    EXPECT_FLOAT_EQ(back.speed, 7.0f);
    EXPECT_FLOAT_EQ(back.life_time, 8.0f);
    EXPECT_EQ(back.spawn_offset, glm::vec2(4.0f, 5.0f));
    // The written record pointed along (1, 0). The direction is not stored, so a newly read record
    // still has the zero one.
    EXPECT_EQ(back.direction, glm::vec2(0.0f));

    game::ShootHomingData h;
    setOdd(h);
    h.max_force = 0.75f;
    h.arrive_radius = 0.875f;
    JsonValue homingParent;
    h.write("homing", homingParent);
    // The base fields are written flat beside max_force and arrive_radius, without the "basic"
    // level that the inspector shows.
    EXPECT_EQ(homingParent, parse(R"({"homing": {"max_force": 0.75, "arrive_radius": 0.875,
        "bullet_prefab": {"prefab_path": "odd.prefab.json"}, "speed": 7, "life_time": 8,
        "spawn_offset": {"x": 4, "y": 5}}})"))
        << JsonValue::toString(homingParent, true);
    game::ShootHomingData hb;
    hb.read("homing", homingParent);
    EXPECT_FLOAT_EQ(hb.max_force, 0.75f);
    EXPECT_FLOAT_EQ(hb.arrive_radius, 0.875f);
    EXPECT_EQ(hb.bullet_prefab.prefab_path, "odd.prefab.json");
    EXPECT_FLOAT_EQ(hb.speed, 7.0f);
    EXPECT_FLOAT_EQ(hb.life_time, 8.0f);
    EXPECT_EQ(hb.spawn_offset, glm::vec2(4.0f, 5.0f));
}

// ---- shooting actions ---------------------------------------------------------------------

TEST_F(Records, ShootBasicFiresOnEveryStepWithoutATimer) {
    Entity* shooter = area.createEntity("Shooter");
    shooter->transform().setPosition(glm::vec3(2.0f, 3.0f, 1.0f));
    shooter->addComponent<CombatComponent>()->attack_amt = 12.0f;
    game::ShootData data(shooter);
    data.bullet_prefab.prefab_path = kPlain;
    data.spawn_offset = {0.5f, -1.0f};
    data.setDirection({0.0f, 2.0f});
    // The bullets must outlive the ten steps below, because the count after the loop expects all
    // ten to be still active.
    data.life_time = 5.0f;
    data.speed = 4.0f;
    // The action is given a pointer to the record, so data is declared before the manager and is
    // destroyed after it.
    AIActionManager manager;
    manager.addList("shoot").add<game::ShootBasic>(&data);
    for (int i = 1; i <= 10; ++i) {
        // Counted anew in each round and compared before game.step(), so what the step itself does
        // to the entities cannot blur the result.
        const std::size_t before = countEntities(area);
        manager.update(kDt);
        EXPECT_EQ(countEntities(area), before + 1) << "step " << i;
        game.step();
    }
    EXPECT_EQ(bulletsOf(area).size(), 10u);
    // Spawned at the local position plus the offset, keeping the prefab's z
    // (the bullets of earlier steps have flown on).
    Entity* fresh = nullptr;
    const std::size_t count = countEntities(area);
    // No game.step() follows this update, so the new bullet is still exactly where it was spawned
    // and can be picked out by position: (2, 3) + (0.5, -1) = (2.5, 2), with z from the prefab.
    manager.update(kDt);
    ASSERT_EQ(countEntities(area), count + 1);
    for (Entity* b : bulletsOf(area))
        if (b->transform().localPosition() == glm::vec3(2.5f, 2.0f, -7.0f)) fresh = b;
    ASSERT_NE(fresh, nullptr);
    // The direction was set as (0, 2) and arrives at the bullet with length 1, so its length does
    // not add to the speed.
    EXPECT_EQ(fresh->get<game::BulletMovement>()->direction(), glm::vec2(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(fresh->get<game::BulletMovement>()->speed(), 4.0f);
    EXPECT_FLOAT_EQ(fresh->get<game::TimedDestruction>()->lifetime(), 5.0f);
    // The shooter's attack travels with the bullet.
    EXPECT_NE(fresh->get<game::AttackOnContact>(), nullptr);
}

TEST_F(Records, ShootBasicPlaysLaserOnlyWithAnAudioComponent) {
    Entity* shooter = area.createEntity("Shooter");
    game::ShootData data(shooter);
    data.bullet_prefab.prefab_path = kPlain;
    AIActionManager manager;
    manager.addList("shoot").add<game::ShootBasic>(&data);
    {
        // The capture lives in a block of its own so that it ends before the second one below
        // begins.
        test::LogCapture log;
        manager.update(kDt);
        EXPECT_FALSE(log.contains("laser"));
    }
    // The effect has no sound here, so the component reports the attempt.
    shooter->addComponent<AudioComponent>()->addEffect("laser");
    test::LogCapture log;
    const std::size_t before = countEntities(area);
    manager.update(kDt);
    EXPECT_TRUE(log.contains("Unable to play effect \"laser\""));
    // Failing to play the effect does not hold back the bullet.
    EXPECT_EQ(countEntities(area), before + 1);

    // A missing prefab leaves nothing behind, and the action carries on.
    data.bullet_prefab.prefab_path = "tests/data/prefabs/no_such_bullet.prefab.json";
    const std::size_t count = countEntities(area);
    manager.update(kDt);
    manager.update(kDt);
    EXPECT_EQ(countEntities(area), count);
    // The action is still in its list after two failed shots, so it would try again on the next
    // update.
    EXPECT_EQ(manager.getList(0).size(), 1u);
}

TEST_F(Records, ShootHomingNeedsATarget) {
    Entity* shooter = area.createEntity("Shooter");
    shooter->transform().setPosition(glm::vec3(1.0f, 1.0f, 0.0f));
    game::ShootHomingData data(shooter, nullptr);
    data.bullet_prefab.prefab_path = kPlain;
    data.setDirection({1.0f, 0.0f});
    data.speed = 3.0f;
    data.max_force = 0.4f;
    data.arrive_radius = 0.6f;
    data.spawn_offset = {0.0f, 1.0f};
    AIActionManager manager;
    manager.addList("shoot").add<game::ShootHoming>(&data);
    // Without a target, five updates must create nothing at all, not even a plain bullet.
    const std::size_t before = countEntities(area);
    for (int i = 0; i < 5; ++i) {
        manager.update(kDt);
        game.step();
    }
    EXPECT_EQ(countEntities(area), before);

    Entity* target = area.createEntity("Target");
    data.setDirectionAndTarget({0.0f, -1.0f}, target);
    // Counted after the target was created, so that the target is not taken for a bullet.
    const std::size_t withTarget = countEntities(area);
    manager.update(kDt);
    ASSERT_EQ(countEntities(area), withTarget + 1);
    const std::vector<Entity*> bullets = bulletsOf(area);
    // Exactly one bullet also confirms that the five updates without a target left none behind.
    ASSERT_EQ(bullets.size(), 1u);
    game::HomingBullet* homing = bullets[0]->get<game::HomingBullet>();
    ASSERT_NE(homing, nullptr);
    EXPECT_EQ(homing->target(), target);
    // The record's speed becomes the homing bullet's maximum speed; the force and the radius are
    // passed on as they are.
    EXPECT_FLOAT_EQ(homing->maxSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(homing->maxForce(), 0.4f);
    EXPECT_FLOAT_EQ(homing->arriveRadius(), 0.6f);
    const glm::vec3 at = bullets[0]->transform().localPosition();
    // The shooter's (1, 1) plus the offset (0, 1). The game has not stepped since the shot, so the
    // bullet has not yet moved; z is left out of the comparison.
    EXPECT_EQ(glm::vec2(at.x, at.y), glm::vec2(1.0f, 2.0f));
}

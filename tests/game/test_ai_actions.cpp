// The game's AI action types run in action lists: timers and their firing
// arithmetic, persistent timers, BlockIf, JumpToList, ActionEvent and the
// patrol, plus moveTowards and the detached-record guards.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "support/oska_headless_game.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

constexpr float kDt = 0.016f;

// What a timer's callback saw: the update number of every call (from 1 after
// entry) with the remaining time it was given.
struct CallbackLog {
    int update = 0;
    std::vector<int> fired;        // updates on which the callback got 0.0
    std::vector<float> remaining;  // every value given, in order
};

bool logCallback(void* user, float remaining, game::TimerData*) {
    auto* log = static_cast<CallbackLog*>(user);
    log->remaining.push_back(remaining);
    if (remaining == 0.0f) log->fired.push_back(log->update);
    return true;
}

// An ActionEvent that records the updates on which it ran and counts its enters.
struct Probe {
    const CallbackLog* clock = nullptr;
    std::vector<int> ran;
    int enters = 0;
    game::ActionEventData data;
    explicit Probe(const CallbackLog* clock) : clock(clock) {
        data.onEnter = [this](AIAction&) { ++enters; };
        data.onUpdate = [this](AIAction&, AIActionList&, float) { ran.push_back(this->clock->update); };
    }
};

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
}

}  // namespace

// ---- timers -------------------------------------------------------------------------------

TEST(AITimer, FiresOnTheUpdateAfterRunningOutForEveryFlagCombination) {
    constexpr int kUpdates = 600;
    struct Case {
        int flags;
        std::vector<int> fired;
        std::vector<int> behindRuns;  // updates on which the action behind it (same lane) ran
        bool detached;
    };
    const std::vector<Case> cases = {
        {0, {189}, range(1, kUpdates), true},
        {1, {189}, range(189, kUpdates), true},
        {2, {189, 377, 565}, range(1, kUpdates), false},
        {3, {189, 377, 565}, {189, 377, 565}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        CallbackLog log;
        game::TimerData data(3.0f, c.flags);
        data.user = &log;
        data.callback = logCallback;
        AIActionManager manager;
        AIActionList& list = manager.addList("main");
        game::Timer* timer = list.add<game::Timer>(&data);
        EXPECT_EQ(data.action, timer);
        Probe behind(&log);
        list.add<game::ActionEvent>(&behind.data);
        // Another lane is never held back.
        Probe otherLane(&log);
        list.add<game::ActionEvent>(&otherLane.data)->lanes = 2;
        for (int i = 1; i <= kUpdates; ++i) {
            log.update = i;
            manager.update(kDt);
        }
        EXPECT_EQ(log.fired, c.fired);
        EXPECT_EQ(behind.ran, c.behindRuns);
        EXPECT_EQ(otherLane.ran, range(1, kUpdates));
        // Held back on the entering pass, the action behind gets no onEnter.
        EXPECT_EQ(behind.enters, (c.flags & game::TimerData::BLOCK) ? 0 : 1);
        if (c.detached) {
            // Finished on its firing update: removed, its record free again.
            EXPECT_EQ(data.action, nullptr);
            EXPECT_EQ(list.size(), 2u);
            EXPECT_EQ(log.remaining.size(), 189u);
        } else {
            EXPECT_EQ(data.action, timer);
            EXPECT_EQ(list.size(), 3u);
            EXPECT_EQ(log.remaining.size(), static_cast<std::size_t>(kUpdates));
        }
        // The callback sees the full period on the first update.
        ASSERT_FALSE(log.remaining.empty());
        EXPECT_FLOAT_EQ(log.remaining.front(), 3.0f);
    }
}

TEST(AITimer, DoneAndProgressFollowTheAttachedTimer) {
    game::TimerData data(3.0f, game::TimerData::RESTART);
    AIActionManager manager;
    AIActionList& list = manager.addList("main");
    game::Timer* timer = list.add<game::Timer>(&data);
    EXPECT_FALSE(data.isDone());
    EXPECT_FLOAT_EQ(data.progress(), 0.0f);
    for (int i = 0; i < 94; ++i) manager.update(kDt);
    EXPECT_NEAR(data.progress(), 94 * kDt / 3.0f, 1e-4f);
    for (int i = 0; i < 94; ++i) manager.update(kDt);
    // Ran out after 188 updates: done, progress clamped to 1.
    EXPECT_TRUE(data.isDone());
    EXPECT_FLOAT_EQ(data.progress(), 1.0f);
    timer->remaining = 5.0f;  // more than the period: clamped at 0
    EXPECT_FLOAT_EQ(data.progress(), 0.0f);
    data.time = 0.0f;
    EXPECT_FLOAT_EQ(data.progress(), 1.0f);
}

TEST(AITimer, DetachedRecordReportsAndAnswersNotDone) {
    test::AssertCapture asserts;
    game::TimerData data(3.0f, 0);
    EXPECT_FALSE(data.isDone());
    EXPECT_FLOAT_EQ(data.progress(), 0.0f);
    ASSERT_EQ(asserts.entries().size(), 2u);
    for (const auto& entry : asserts.entries()) {
        EXPECT_EQ(entry.message, "A TimerData must be attached to a Timer Action");
        EXPECT_NE(entry.path.find("game/ai/utility/ks_timers"), std::string::npos) << entry.path;
    }

    // A timer that finished leaves its record detached again: a zero period
    // fires and finishes on the first update.
    game::TimerData instant(0.0f, 0);
    AIActionManager manager;
    AIActionList& list = manager.addList("main");
    list.add<game::Timer>(&instant);
    EXPECT_FLOAT_EQ(instant.progress(), 1.0f);
    manager.update(kDt);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(instant.action, nullptr);
    EXPECT_FALSE(instant.isDone());
    EXPECT_FLOAT_EQ(instant.progress(), 0.0f);
    EXPECT_EQ(asserts.entries().size(), 4u);
}

TEST(AITimer, SecondTimerOnOneRecordReportsAndTakesItOver) {
    test::AssertCapture asserts;
    game::TimerData data(1.0f, 0);
    AIActionManager manager;
    AIActionList& list = manager.addList("main");
    game::Timer* first = list.add<game::Timer>(&data);
    EXPECT_TRUE(asserts.entries().empty());
    EXPECT_EQ(data.action, first);
    game::Timer* second = list.add<game::Timer>(&data);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "A TimerData must not be reused for multiple Timer Actions.");
    EXPECT_EQ(data.action, second);
    // A copy is attached to nothing.
    const game::TimerData copy = data;
    EXPECT_EQ(copy.action, nullptr);
    EXPECT_FLOAT_EQ(copy.time, 1.0f);
}

TEST(AITimer, PersistentTimerKeepsFiringAndRearmsOnEnter) {
    CallbackLog log;
    game::TimerData data(0.05f, 0);  // runs out after 4 updates of 16 ms
    data.user = &log;
    data.callback = logCallback;
    AIActionManager manager;
    AIActionList& main = manager.addList("main");
    manager.addList("other");
    game::PersistentTimer* timer = main.add<game::PersistentTimer>(&data);
    Probe behind(&log);
    main.add<game::ActionEvent>(&behind.data);
    for (int i = 1; i <= 20; ++i) {
        log.update = i;
        manager.update(kDt);
    }
    // Fires on the fifth update and on every update after it; never removed.
    EXPECT_EQ(log.fired, range(5, 20));
    EXPECT_EQ(main.size(), 2u);
    EXPECT_EQ(data.action, timer);
    EXPECT_FALSE(timer->isFinished());
    EXPECT_EQ(behind.ran, range(1, 20));

    // Entering the list again re-arms it.
    manager.setActiveList("other");
    manager.update(kDt);
    manager.setActiveList("main");
    log = CallbackLog();
    for (int i = 1; i <= 6; ++i) {
        log.update = i;
        manager.update(kDt);
    }
    ASSERT_EQ(log.remaining.size(), 6u);
    EXPECT_FLOAT_EQ(log.remaining.front(), 0.05f);
    EXPECT_EQ(log.fired, range(5, 6));
}

TEST(AITimer, PersistentTimerBlocksWhileRunning) {
    CallbackLog log;
    game::TimerData data(0.05f, game::TimerData::BLOCK | game::TimerData::RESTART);
    AIActionManager manager;
    AIActionList& main = manager.addList("main");
    main.add<game::PersistentTimer>(&data);
    Probe behind(&log);
    main.add<game::ActionEvent>(&behind.data);
    for (int i = 1; i <= 20; ++i) {
        log.update = i;
        manager.update(kDt);
    }
    // First firing on update 5, then every 4 updates.
    EXPECT_EQ(behind.ran, (std::vector<int>{5, 9, 13, 17}));
    // The action behind was skipped on the entering pass: no onEnter for it.
    EXPECT_EQ(behind.enters, 0);
}

// ---- BlockIf, JumpToList, ActionEvent -----------------------------------------------------

TEST(AIActions, BlockIfBlocksExactlyWhileThePredicateHolds) {
    CallbackLog clock;
    bool block = true;
    game::BlockIfPredicate predicate = [&](AIAction&, AIActionList&, float) { return block; };
    AIActionManager manager;
    AIActionList& list = manager.addList("main");
    game::BlockIf* blockIf = list.add<game::BlockIf>(&predicate);
    Probe behind(&clock);
    list.add<game::ActionEvent>(&behind.data);
    for (int i = 1; i <= 6; ++i) {
        clock.update = i;
        block = i <= 2 || i == 5;
        manager.update(kDt);
    }
    EXPECT_EQ(behind.ran, (std::vector<int>{3, 4, 6}));

    // An empty predicate, or none at all, never blocks.
    block = true;
    manager.update(kDt);
    EXPECT_TRUE(blockIf->isBlocking());
    predicate = nullptr;
    manager.update(kDt);
    EXPECT_FALSE(blockIf->isBlocking());
    blockIf->predicate = nullptr;
    blockIf->setBlocking(true);
    manager.update(kDt);
    EXPECT_FALSE(blockIf->isBlocking());
    EXPECT_FALSE(blockIf->isFinished());
}

TEST(AIActions, JumpToListSwitchesFromTheNextUpdate) {
    CallbackLog clock;
    std::string target = "second";
    AIActionManager manager;
    AIActionList& first = manager.addList("first");
    AIActionList& second = manager.addList("second");
    first.add<game::JumpToList>(&target);
    Probe rest(&clock);
    first.add<game::ActionEvent>(&rest.data);
    Probe other(&clock);
    second.add<game::ActionEvent>(&other.data);
    clock.update = 1;
    manager.update(kDt);
    // The rest of the pass still ran.
    EXPECT_EQ(rest.ran, std::vector<int>{1});
    EXPECT_TRUE(other.ran.empty());
    EXPECT_EQ(manager.activeListIndex(), 1u);
    clock.update = 2;
    manager.update(kDt);
    EXPECT_EQ(other.ran, std::vector<int>{2});

    // An empty or unknown name changes nothing.
    for (const char* name : {"", "nowhere"}) {
        SCOPED_TRACE(name);
        std::string jump = name;
        AIActionManager m;
        AIActionList& a = m.addList("a");
        m.addList("b");
        a.add<game::JumpToList>(&jump);
        m.update(kDt);
        m.update(kDt);
        EXPECT_EQ(m.activeListIndex(), 0u);
        EXPECT_EQ(a.size(), 1u);
    }
}

TEST(AIActions, ActionEventCallsWhatIsSetAndOnlyThat) {
    std::vector<std::string> calls;
    game::ActionEventData data;
    data.onEnter = [&](AIAction&) { calls.push_back("enter"); };
    data.onUpdate = [&](AIAction& action, AIActionList&, float dt) {
        calls.push_back("update " + std::to_string(dt));
        if (calls.size() > 3) action.finish();
    };
    data.onExit = [&](AIAction&) { calls.push_back("exit"); };
    AIActionManager manager;
    AIActionList& list = manager.addList("main");
    list.add<game::ActionEvent>(&data);
    manager.update(0.5f);
    manager.update(0.5f);
    manager.update(0.5f);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"enter", "update 0.500000", "update 0.500000", "update 0.500000", "exit"}));
    EXPECT_TRUE(list.empty());

    // Without callbacks it does nothing and never finishes.
    game::ActionEventData empty;
    list.add<game::ActionEvent>(&empty);
    manager.update(0.5f);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.head->flags & (AIAction::FINISHED | AIAction::BLOCKING), 0);
}

TEST(AIActions, ListSwitchedToDuringItsEnteringPassStartsWithoutOnEnter) {
    CallbackLog clock;
    test::HeadlessGame game;
    Area& area = game.createArea();
    Entity* walker = area.createEntity("Walker");
    game::PatrolWayPointsData patrolData(walker);
    game::TimerData timerData(1.0f, 0);
    std::string back = "patrol";
    AIActionManager manager;
    AIActionList& patrol = manager.addList("patrol");
    AIActionList& detour = manager.addList("detour");
    game::Timer* timer = patrol.add<game::Timer>(&timerData);
    timer->lanes = 2;
    auto* walk = patrol.add<game::PatrolWayPoints>(&patrolData);
    Probe probe(&clock);
    patrol.add<game::ActionEvent>(&probe.data);
    detour.add<game::JumpToList>(&back);

    for (int i = 0; i < 10; ++i) manager.update(kDt);
    EXPECT_EQ(probe.enters, 1);
    walk->index = 1;
    const float remaining = timer->remaining;
    EXPECT_NEAR(remaining, 1.0f - 10 * kDt, 1e-5f);

    // "detour" is entered and jumps straight back in the same pass.
    manager.setActiveList("detour");
    manager.update(kDt);
    manager.update(kDt);
    EXPECT_EQ(probe.enters, 1);
    EXPECT_EQ(walk->index, 1u);
    EXPECT_FLOAT_EQ(timer->remaining, remaining - kDt);

    // Entered the ordinary way, the same list re-arms and restarts.
    manager.setActiveList("patrol");
    manager.update(kDt);  // the active list did not change: no entering pass
    EXPECT_EQ(probe.enters, 1);
    manager.setActiveList("detour");
    detour.clear();
    manager.update(kDt);
    manager.setActiveList("patrol");
    manager.update(kDt);
    EXPECT_EQ(probe.enters, 2);
    EXPECT_FLOAT_EQ(timer->remaining, 1.0f - kDt);
    EXPECT_EQ(walk->index, 0u);
}

// ---- moveTowards and the patrol -------------------------------------------------------------

TEST(AIActions, MoveTowardsStopsAtTheTarget) {
    struct Case {
        glm::vec2 from, to;
        float max;
        glm::vec2 expected;
    };
    const Case cases[] = {
        {{0, 0}, {3, 4}, 2.0f, {1.2f, 1.6f}},
        {{0, 0}, {3, 4}, 5.0f, {3, 4}},  // exactly the distance: the target
        {{0, 0}, {3, 4}, 9.0f, {3, 4}},  // farther than the distance
        {{2, 2}, {2, 2}, 1.0f, {2, 2}},  // already there
        {{2, 2}, {2, 2}, 0.0f, {2, 2}},
        {{0, 0}, {5e-6f, 0}, 0.0f, {5e-6f, 0}},  // too close to normalise: the target
        {{1, -1}, {1, 3}, 0.5f, {1, -0.5f}},
        {{1, -1}, {1, 3}, 0.0f, {1, -1}},
    };
    for (const Case& c : cases) {
        const glm::vec2 r = game::moveTowards(c.from, c.to, c.max);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    }
}

namespace {

struct Patrol : ::testing::Test {
    test::HeadlessGame game;
    Area& area = game.createArea();
    AIActionManager manager;
    AIActionList& list = manager.addList("main");

    Entity* walker(glm::vec2 at) {
        Entity* e = area.createEntity("Walker");
        e->transform().setPosition(glm::vec3(at, 4.0f));
        return e;
    }
    // A walker with a circle collider of density 0.5 and a rigid body.
    Entity* body(glm::vec2 at) {
        Entity* e = walker(at);
        ColliderComponent* c = e->addComponent<ColliderComponent>();
        c->computeMass(0.5f);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->flags = 0;
        b->setColliderLink(e->getComponent<ColliderComponent>());
        return e;
    }
    static glm::vec2 xy(Entity* e) {
        const glm::vec3 p = e->transform().worldPosition();
        return {p.x, p.y};
    }
};

}  // namespace

TEST_F(Patrol, NeverCommittedRecordDrivesTowardTheDefaultWorldPoints) {
    Entity* e = walker({0.0f, 0.0f});
    game::PatrolWayPointsData data(e);
    data.max_speed = 2.0f;
    auto* patrol = list.add<game::PatrolWayPoints>(&data);
    manager.update(0.1f);
    EXPECT_NEAR(xy(e).x, -0.2f, 1e-6f);
    EXPECT_NEAR(xy(e).y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(e->transform().worldPosition().z, 4.0f);
    manager.update(0.1f);
    EXPECT_NEAR(xy(e).x, -0.4f, 1e-5f);
    EXPECT_EQ(patrol->index, 0u);
    // 0.6 from (-1, 0): reached without moving, then (1, 0) is next.
    manager.update(0.1f);
    EXPECT_NEAR(xy(e).x, -0.4f, 1e-5f);
    EXPECT_EQ(patrol->index, 1u);
    manager.update(0.1f);
    EXPECT_NEAR(xy(e).x, -0.2f, 1e-5f);
}

TEST_F(Patrol, ArrivalIsBelowASquaredDistanceOfHalf) {
    struct Case {
        glm::vec2 offset;
        bool reached;
    };
    // 0.7² ≈ 0.49 counts as reached; 0.5² + 0.5² = 0.5 does not.
    const Case cases[] = {{{0.7f, 0.0f}, true}, {{0.0f, -0.7f}, true}, {{0.5f, 0.5f}, false}, {{0.0f, 0.75f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset.x) + "," + std::to_string(c.offset.y));
        for (bool withBody : {false, true}) {
            SCOPED_TRACE(withBody ? "rigid body" : "transform");
            Entity* e = withBody ? body({1.0f, 1.0f}) : walker({1.0f, 1.0f});
            game::PatrolWayPointsData data(e);
            data.points = {glm::vec2(1.0f, 1.0f) + c.offset, {10.0f, 10.0f}};
            AIActionManager m;
            auto* patrol = m.addList("main").add<game::PatrolWayPoints>(&data);
            m.update(kDt);
            EXPECT_EQ(patrol->index, c.reached ? 1u : 0u);
            if (withBody) {
                const glm::vec2 force = e->getComponent<RigidBodyComponent>()->force;
                EXPECT_EQ(force == glm::vec2(0.0f), c.reached);
            } else {
                EXPECT_EQ(xy(e) == glm::vec2(1.0f, 1.0f), c.reached);
            }
            e->deleteSelf();
        }
    }
}

TEST_F(Patrol, RigidBodySteeringClampAndSlowDown) {
    struct Case {
        float maxSpeed, maxForce, arriveRadius;
        glm::vec2 velocity;
        glm::vec2 steer;  // expected acceleration
    };
    // The target lies 3 units to the right.
    const Case cases[] = {
        {2.0f, 0.0f, 0.3f, {0, 0}, {2.0f, 0.0f}},   // max_force 0: never clamped
        {2.0f, 0.1f, 0.3f, {0, 0}, {0.1f, 0.0f}},   // clamped to max_force
        {2.0f, 0.0f, 0.0f, {0, 0}, {2.0f, 0.0f}},   // arrive_radius 0: no slow-down
        {2.0f, 0.0f, 5.0f, {0, 0}, {1.2f, 0.0f}},   // inside the radius: 3 × 2 / 5
        {2.0f, 0.0f, 0.3f, {0, 1}, {2.0f, -1.0f}},  // the velocity is steered away
        {2.0f, 3.0f, 0.3f, {-2, 0}, {3.0f, 0.0f}},  // |(4, 0)| clamped to 3
        {2.0f, 5.0f, 0.3f, {-2, 0}, {4.0f, 0.0f}},  // within the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxForce) + " / " + std::to_string(c.arriveRadius));
        Entity* e = body({0.0f, 0.0f});
        RigidBodyComponent* b = e->getComponent<RigidBodyComponent>();
        ColliderComponent* collider = e->getComponent<ColliderComponent>();
        ASSERT_EQ(b->colliderLink(), collider);
        collider->computeMass(2.0f);
        const float mass = collider->mass;
        b->velocity = c.velocity;
        b->force = glm::vec2(0.0f);
        game::PatrolWayPointsData data(e);
        data.points = {{3.0f, 0.0f}};
        data.max_speed = c.maxSpeed;
        data.max_force = c.maxForce;
        data.arrive_radius = c.arriveRadius;
        AIActionManager m;
        m.addList("main").add<game::PatrolWayPoints>(&data);
        m.update(kDt);
        // The force uses the mass before the density goes back to 0.5.
        EXPECT_NEAR(b->force.x, c.steer.x * mass, 1e-4f);
        EXPECT_NEAR(b->force.y, c.steer.y * mass, 1e-4f);
        EXPECT_FLOAT_EQ(collider->density, 0.5f);
        // The body is steered, not moved.
        EXPECT_EQ(xy(e), glm::vec2(0.0f));
        e->deleteSelf();
    }
}

TEST_F(Patrol, NothingToDriveToResetsTheIndex) {
    Entity* e = walker({0.0f, 0.0f});
    game::PatrolWayPointsData data(e);
    data.points = {{5.0f, 0.0f}, {6.0f, 0.0f}, {7.0f, 0.0f}};
    auto* patrol = list.add<game::PatrolWayPoints>(&data);
    manager.update(kDt);
    patrol->index = 2;
    data.points.resize(2);  // the list was shortened
    manager.update(kDt);
    EXPECT_EQ(patrol->index, 0u);
    const glm::vec2 at = xy(e);
    data.points.clear();
    manager.update(kDt);
    EXPECT_EQ(xy(e), at);
    data.points = {{5.0f, 0.0f}};
    data.owner = nullptr;
    patrol->index = 1;
    manager.update(kDt);
    EXPECT_EQ(patrol->index, 0u);
    EXPECT_EQ(xy(e), at);
}

TEST_F(Patrol, CommitBuildsWorldPointsFromTheSpawnPosition) {
    Entity* e = walker({2.0f, 3.0f});
    game::PatrolWayPointsData data(e);
    data.rel_points = {{1.0f, 0.0f}, {0.0f, -2.0f}, {-1.0f, 1.0f}};
    data.commit();
    EXPECT_EQ(data.spawn_pos, glm::vec2(2.0f, 3.0f));
    EXPECT_EQ(data.points, (std::vector<glm::vec2>{{3.0f, 3.0f}, {2.0f, 1.0f}, {1.0f, 4.0f}}));
    // Without an owner nothing changes.
    game::PatrolWayPointsData orphan;
    orphan.rel_points = {{4.0f, 4.0f}};
    orphan.commit();
    EXPECT_EQ(orphan.points, (std::vector<glm::vec2>{{-1.0f, 0.0f}, {1.0f, 0.0f}}));
    EXPECT_EQ(orphan.spawn_pos, glm::vec2(0.0f));
}

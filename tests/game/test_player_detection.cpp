// How enemies find the players: the range test and its ordering, the raycast
// variant, the line-of-sight test and the range overlays.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/scripting/oska_behavior_system.h"
#include "game/ai/utility/ks_player_detection.h"
#include "game/ks_collision_families.h"
#include "support/oska_headless_game.h"

using namespace oska;
using game::DetectPlayerResult;
using game::detail::DetectPlayerResultDetail;

namespace {

struct PlayerDetection : ::testing::Test {
    Entity* player(const char* name, glm::vec2 at) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0.0f});
        return e;
    }
    static void expectAbsent(const DetectPlayerResultDetail& d) {
        EXPECT_EQ(d.player.get(), nullptr);
        EXPECT_EQ(d.distanceSq, FLT_MAX);
        EXPECT_EQ(d.state, 0);
        EXPECT_EQ(d.offset, glm::vec2(0.0f, 0.0f));
    }

    test::HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace

// Alert range 2 inside attack range 3, queried from (1, 1): the inner circle
// gives 1, the ring 2, outside 0; both circles' edges count as inside.
TEST_F(PlayerDetection, DistanceGivesTheState) {
    Entity* one = player("Player One", {0.0f, 0.0f});
    const glm::vec2 from(1.0f, 1.0f);
    struct Case {
        glm::vec2 offset;
        int state;
    } cases[] = {
        {{2.5f, 0.0f}, 2},   {{0.0f, -1.5f}, 1}, {{-3.5f, 0.0f}, 0},
        {{0.0f, 0.0f}, 1},   {{0.0f, 3.0f}, 2},  // exactly on the attack circle
        {{3.001f, 0.0f}, 0},                     // just outside it
        {{-2.0f, 0.0f}, 1},                      // exactly on the alert circle
        {{1.8f, -1.8f}, 2},                      // d = 6.48
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset (" << c.offset.x << ", " << c.offset.y << ")");
        one->transform().setPosition({from + c.offset, 0.0f});
        const DetectPlayerResult r = game::detectClosestPlayer(area, from, 2.0f, 3.0f);
        EXPECT_EQ(r.details[0].player.get(), one);
        EXPECT_EQ(r.details[0].state, c.state);
        EXPECT_FLOAT_EQ(r.details[0].offset.x, c.offset.x);
        EXPECT_FLOAT_EQ(r.details[0].offset.y, c.offset.y);
        EXPECT_FLOAT_EQ(r.details[0].distanceSq, c.offset.x * c.offset.x + c.offset.y * c.offset.y);
        expectAbsent(r.details[1]);
    }

    // An alert range at least as large as the attack range: state 2 never
    // occurs, the attack range is the limit.
    struct Swapped {
        float distance;
        int state;
    } swapped[] = {{1.5f, 1}, {2.0f, 1}, {2.5f, 0}, {3.5f, 0}};
    for (const Swapped& c : swapped) {
        SCOPED_TRACE(c.distance);
        one->transform().setPosition({from.x + c.distance, from.y, 0.0f});
        EXPECT_EQ(game::detectClosestPlayer(area, from, 3.0f, 2.0f).details[0].state, c.state);
    }
}

// The lower-level call fills exactly one detail and leaves a missing player's
// offset as the caller had it.
TEST_F(PlayerDetection, DetectPlayerByName) {
    player("Player One", {3.0f, 4.0f});
    DetectPlayerResultDetail d;
    game::detail::detectPlayer(area, "Player One", {0.0f, 0.0f}, 4.0f, 36.0f, d);
    EXPECT_EQ(d.player.get(), area.findEntity("Player One"));
    EXPECT_EQ(d.offset, glm::vec2(3.0f, 4.0f));
    EXPECT_FLOAT_EQ(d.distanceSq, 25.0f);
    EXPECT_EQ(d.state, 2);

    DetectPlayerResultDetail missing;
    missing.offset = {7.0f, 7.0f};
    missing.state = 2;
    game::detail::detectPlayer(area, "Player Two", {0.0f, 0.0f}, 4.0f, 36.0f, missing);
    EXPECT_EQ(missing.player.get(), nullptr);
    EXPECT_EQ(missing.distanceSq, FLT_MAX);
    EXPECT_EQ(missing.state, 0);
    EXPECT_EQ(missing.offset, glm::vec2(7.0f, 7.0f));
}

// The player side is the player's local position, whatever its parent.
TEST_F(PlayerDetection, PlayersAreMeasuredAtTheirLocalPosition) {
    Entity* holder = area.createEntity("Holder");
    holder->transform().setPosition({100.0f, 0.0f, 0.0f});
    Entity* one = player("Player One", {1.0f, 0.0f});
    holder->addChild(one);
    one->transform().setPosition({1.0f, 0.0f, 0.0f});
    const DetectPlayerResult r = game::detectClosestPlayer(area, {0.0f, 0.0f}, 2.0f, 3.0f);
    ASSERT_EQ(r.details[0].player.get(), one);
    EXPECT_EQ(r.details[0].offset, glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(r.details[0].state, 1);
}

TEST_F(PlayerDetection, NearerPlayerFirst) {
    const glm::vec2 from(0.0f, 0.0f);
    {
        SCOPED_TRACE("Player Two nearer");
        Entity* one = player("Player One", {2.0f, 0.0f});
        Entity* two = player("Player Two", {0.0f, -1.0f});
        const DetectPlayerResult r = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        EXPECT_EQ(r.details[0].player.get(), two);
        EXPECT_EQ(r.details[0].state, 1);
        EXPECT_EQ(r.details[0].offset, glm::vec2(0.0f, -1.0f));
        EXPECT_EQ(r.details[1].player.get(), one);
        EXPECT_EQ(r.details[1].state, 2);
        EXPECT_FLOAT_EQ(r.details[1].distanceSq, 4.0f);

        SCOPED_TRACE("a tie keeps Player One first");
        two->transform().setPosition({0.0f, 2.0f, 0.0f});
        const DetectPlayerResult tie = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        EXPECT_EQ(tie.details[0].player.get(), one);
        EXPECT_EQ(tie.details[1].player.get(), two);

        SCOPED_TRACE("out of range still sorts by distance");
        one->transform().setPosition({50.0f, 0.0f, 0.0f});
        two->transform().setPosition({40.0f, 0.0f, 0.0f});
        const DetectPlayerResult far = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        EXPECT_EQ(far.details[0].player.get(), two);
        EXPECT_EQ(far.details[0].state, 0);
        EXPECT_EQ(far.details[1].player.get(), one);
        area.clearEntities();
    }
    {
        SCOPED_TRACE("only Player Two");
        Entity* two = player("Player Two", {30.0f, 0.0f});
        const DetectPlayerResult r = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        EXPECT_EQ(r.details[0].player.get(), two);
        EXPECT_EQ(r.details[0].state, 0);
        EXPECT_FLOAT_EQ(r.details[0].distanceSq, 900.0f);
        expectAbsent(r.details[1]);

        SCOPED_TRACE("Player One inactive counts as absent");
        Entity* one = player("Player One", {0.5f, 0.0f});
        one->setActive(false);
        const DetectPlayerResult inactive = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        EXPECT_EQ(inactive.details[0].player.get(), two);
        expectAbsent(inactive.details[1]);
        area.clearEntities();
    }
    {
        SCOPED_TRACE("nobody");
        player("Player Three", {0.5f, 0.0f});
        const DetectPlayerResult r = game::detectClosestPlayer(area, from, 1.5f, 3.0f);
        expectAbsent(r.details[0]);
        expectAbsent(r.details[1]);
    }
}

TEST_F(PlayerDetection, RangeOverlaysAreCirclesAroundTheEntity) {
    Entity* drone = area.createEntity("Drone");
    drone->transform().setPosition({5.0f, -2.0f, 0.0f});
    DebugDraw::clear();
    game::drawDetectionRanges(*drone, 4.0f, 9.0f);
    ASSERT_FALSE(DebugDraw::lines().empty());
    // Inner circle first in yellow, then the outer one in white, both half
    // transparent; every chord's ends lie on their circle.
    int yellow = 0, white = 0;
    bool yellowDone = false;
    for (const DebugDraw::Line& line : DebugDraw::lines()) {
        const bool isYellow = line.color.r == 1.0f && line.color.g == 1.0f && line.color.b == 0.0f;
        const bool isWhite = line.color.r == 1.0f && line.color.g == 1.0f && line.color.b == 1.0f;
        ASSERT_TRUE(isYellow || isWhite);
        EXPECT_FLOAT_EQ(line.color.a, 0.5f);
        const float radius = isYellow ? 4.0f : 9.0f;
        for (glm::vec2 p : {line.start, line.end}) EXPECT_NEAR(glm::length(p - glm::vec2(5.0f, -2.0f)), radius, 1e-3f);
        if (isYellow) {
            EXPECT_FALSE(yellowDone) << "the alert circle comes first";
            ++yellow;
        } else {
            yellowDone = true;
            ++white;
        }
    }
    EXPECT_GT(yellow, 0);
    EXPECT_GT(white, yellow);

    DebugDraw::clear();
    game::drawEntityCircle(*drone, 2.0f, Color(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_FALSE(DebugDraw::lines().empty());
    for (const DebugDraw::Line& line : DebugDraw::lines()) {
        EXPECT_EQ(line.color.g, 1.0f);
        EXPECT_EQ(line.color.r, 0.0f);
        EXPECT_NEAR(glm::length(line.start - glm::vec2(5.0f, -2.0f)), 2.0f, 1e-3f);
    }
    DebugDraw::clear();
}

// ---- rays in a small area --------------------------------------------------------------------
//
// The area has horizontal lanes, one every 4 units of y, each looked along +x
// from x = 0; targets are 1 wide and 2 high, platforms 0.5 wide.

namespace {

constexpr const char* kLanesArea = "tests/data/areas/detection_sight_lanes.area.json";

struct DetectionRays : ::testing::Test {
    DetectionRays() {
        game.engine().getSystem<BehaviorSystem>()->distanceThrottling = false;
        // One step lets the bodies take their owners' places.
        game.step();
    }
    Entity* named(const char* name) {
        Entity* e = area.findEntity(name);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }

    test::HeadlessGame game;
    Area& area = game.loadArea(kLanesArea);
};

}  // namespace

TEST_F(DetectionRays, LineOfSight) {
    struct Case {
        const char* what;
        float lane;
        bool clear;
    } cases[] = {
        {"a solid platform in between", 0.0f, false},
        {"nothing in between", 4.0f, true},
        // A one-way platform is a platform to the eye: family 4 is in the
        // sight mask and lacks the player bit.
        {"a one-way platform in between", 8.0f, false},
        {"the player first, a one-way platform behind", 12.0f, true},
        {"a drone in between is not in the mask", 16.0f, true},
        {"a player whose family has more bits", 20.0f, true},
        {"a platform and no player", 24.0f, false},
        {"nothing at all", 28.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(game::isLineOfSightClear(area, {0.0f, c.lane}, {1.0f, 0.0f}, 10.0f), c.clear);
        // The direction need not be a unit vector.
        EXPECT_EQ(game::isLineOfSightClear(area, {0.0f, c.lane}, {6.0f, 0.0f}, 10.0f), c.clear);
    }
    // The ray stops at the distance: a platform beyond it is not in the way.
    EXPECT_TRUE(game::isLineOfSightClear(area, {0.0f, 24.0f}, {1.0f, 0.0f}, 5.0f));
    // Looking back from beyond the lane's player: the one-way platform behind
    // it is now the first thing hit.
    EXPECT_FALSE(game::isLineOfSightClear(area, {10.0f, 12.0f}, {-1.0f, 0.0f}, 10.0f));
    // A zero direction looks nowhere: nothing is in between.
    EXPECT_TRUE(game::isLineOfSightClear(area, {0.0f, 0.0f}, {0.0f, 0.0f}, 10.0f));
}

TEST_F(DetectionRays, RaycastReportsABodyHoldingEveryTargetBit) {
    constexpr std::uint32_t kPlayer = game::PLAYER_FAMILY;
    constexpr std::uint32_t kPlatform = game::PLATFORM_FAMILY;
    struct Case {
        const char* what;
        float lane;
        float rangeA, rangeB;
        const char* player;  // expected first detail's player, or null
        float distance;
        int state;
    } cases[] = {
        {"a player inside rangeB", 4.0f, 4.0f, 8.0f, "Target In The Open", 5.5f, 2},
        {"a player beyond rangeB", 4.0f, 8.0f, 5.0f, "Target In The Open", 5.5f, 1},
        {"a player exactly at rangeB", 4.0f, 8.0f, 5.5f, "Target In The Open", 5.5f, 1},
        {"a platform in front", 0.0f, 4.0f, 8.0f, nullptr, 2.75f, 0},
        {"the target bit among others", 20.0f, 4.0f, 8.0f, "Shared Bit Target", 5.5f, 2},
        {"too short to reach", 4.0f, 5.0f, 3.0f, nullptr, 5.0f, 0},
        {"nothing on the lane", 28.0f, 7.0f, 2.0f, nullptr, 7.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DetectPlayerResult r =
            game::detectByRaycast(area, {0.0f, c.lane}, {3.0f, 0.0f}, c.rangeA, c.rangeB, kPlayer, kPlatform);
        const DetectPlayerResultDetail& first = r.details[0];
        EXPECT_EQ(first.player.get(), c.player ? named(c.player) : nullptr);
        EXPECT_EQ(first.state, c.state);
        // A plain distance in the squared-distance field, in both details.
        EXPECT_NEAR(first.distanceSq, c.distance, 1e-4f);
        EXPECT_NEAR(r.details[1].distanceSq, c.distance, 1e-4f);
        EXPECT_EQ(r.details[1].player.get(), nullptr);
        EXPECT_EQ(r.details[1].state, 0);
        if (c.player) {
            EXPECT_NEAR(first.offset.x, c.distance, 1e-4f);
            EXPECT_NEAR(first.offset.y, 0.0f, 1e-4f);
        } else {
            EXPECT_EQ(first.offset, glm::vec2(0.0f, 0.0f));
        }
    }

    // The mask decides what can stop the ray: without the extra platform bit
    // the platform lane's player is reached.
    const DetectPlayerResult through = game::detectByRaycast(area, {0.0f, 0.0f}, {1.0f, 0.0f}, 8.0f, 8.0f, kPlayer, 0);
    EXPECT_EQ(through.details[0].player.get(), named("Target Behind Solid"));
    EXPECT_NEAR(through.details[0].distanceSq, 5.5f, 1e-4f);

    // The composite family is found when it is the target itself.
    const DetectPlayerResult composite =
        game::detectByRaycast(area, {0.0f, 20.0f}, {1.0f, 0.0f}, 8.0f, 8.0f, kPlayer | game::PLAYER_RIDIZEV_FAMILY, 0);
    EXPECT_EQ(composite.details[0].player.get(), named("Shared Bit Target"));
    EXPECT_EQ(composite.details[0].state, 2);
    // A target bit the body lacks: Player One's family does not find Player Two.
    const DetectPlayerResult other =
        game::detectByRaycast(area, {0.0f, 20.0f}, {1.0f, 0.0f}, 8.0f, 8.0f, kPlayer | game::PLAYER_ZIVI_FAMILY, 0);
    EXPECT_EQ(other.details[0].player.get(), nullptr);
    EXPECT_EQ(other.details[0].state, 0);
}

// A zero direction casts nothing: the result of a ray that hit nothing.
TEST_F(DetectionRays, RaycastWithoutDirectionFindsNothing) {
    const DetectPlayerResult r =
        game::detectByRaycast(area, {5.5f, 4.0f}, {0.0f, 0.0f}, 3.0f, 6.0f, game::PLAYER_FAMILY, 0);
    for (const DetectPlayerResultDetail& d : r.details) {
        EXPECT_EQ(d.player.get(), nullptr);
        EXPECT_EQ(d.state, 0);
        EXPECT_EQ(d.offset, glm::vec2(0.0f, 0.0f));
        EXPECT_FLOAT_EQ(d.distanceSq, 6.0f);
    }
}

// A circle's radius must be a positive finite number: a negative one weighs
// like its positive twin but gives bounds nothing touches (the body falls
// through the floor), a zero one weighs nothing (a falling body hangs in the
// air). Every way a radius reaches a collider — the setter, an area file, a
// script — refuses the others with one error line and keeps the radius it had.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "support/oska_headless_game.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kStartRadius = 1.0f;

// How a radius reaches the collider.
enum class Way { Setter, AreaFile, Script };
constexpr Way kWays[] = {Way::Setter, Way::AreaFile, Way::Script};
const char* wayName(Way way) {
    switch (way) {
        case Way::Setter: return "setRadius";
        case Way::AreaFile: return "area file";
        case Way::Script: return "script";
    }
    return "?";
}

struct RadiusCase {
    const char* what;
    float radius;
    const char* json;  // as an area file writes it; null when JSON cannot
    const char* lua;   // as a script writes it
    bool taken;
};
const RadiusCase kCases[] = {
    {"half a unit", 0.5f, "0.5", "0.5", true},
    {"minus one", -1.0f, "-1", "-1", false},
    {"zero", 0.0f, "0", "0", false},
    {"minus zero", -0.0f, "-0.0", "-0.0", false},
    {"NaN", kNaN, nullptr, "0/0", false},
    {"infinity", kInf, "1e999", "math.huge", false},
    {"minus infinity", -kInf, "-1e999", "-math.huge", false},
};

int radiusErrors(const test::LogCapture& log) {
    int n = 0;
    for (const auto& e : log.entries()) {
        n += e.level == LOG_ERROR && e.text.find("ColliderComponent->setRadius") != std::string::npos;
    }
    return n;
}

std::string allLines(const test::LogCapture& log) {
    std::string out;
    for (const auto& e : log.entries()) out += e.text;
    return out;
}

struct ColliderRadius : ::testing::Test {
    ColliderRadius() : area(game.createArea()) {}
    ~ColliderRadius() override { area.clearEntities(); }

    // "Down" is the way the project's gravity pulls.
    float down() { return game.engine().projectSettings().gravity > 0 ? 1.0f : -1.0f; }

    Entity* ball(glm::vec2 at, float radius) {
        Entity* e = area.createEntity("Ball");
        e->transform().setPosition({at, 0});
        e->addComponent<ColliderComponent>(ColliderType::Circle)->setRadius(radius);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = 1;
        b->collide_against = 1;
        b->setUseGravity(true);
        return e;
    }
    // An immovable floor one unit thick whose top is at y = 0.
    Entity* floor() {
        Entity* e = area.createEntity("Floor");
        e->transform().setPosition({0, 0.5f * down(), 0});
        ColliderComponent* c = e->addComponent<ColliderComponent>(ColliderType::Polygon);
        c->setBox(20, 1);
        c->computeMass(0.0f);
        RigidBodyComponent* b = e->addComponent<RigidBodyComponent>();
        b->collide_family = 1;
        b->collide_against = 1;
        b->flags = 0;
        return e;
    }

    void setRadius(Entity* e, Way way, const RadiusCase& c) {
        ColliderComponent& collider = *e->getComponent<ColliderComponent>();
        switch (way) {
            case Way::Setter: collider.setRadius(c.radius); break;
            case Way::AreaFile: {
                JsonValue json;
                ASSERT_TRUE(JsonValue::parse(json, std::string("{\"circle_radius\": ") + c.json + "}"));
                readJsonMembers(collider, json);
                break;
            }
            case Way::Script: {
                lua_State* L = game.engine().scriptEnvironment()->state();
                lua::pushEntity(L, e);
                lua_setglobal(L, "ball");
                EXPECT_EQ(test::runLua(L, std::string("ball:getCollider().circle_radius = ") + c.lua), "");
                break;
            }
        }
    }

    test::HeadlessGame game;
    Area& area;
};

}  // namespace

TEST_F(ColliderRadius, OnlyAPositiveFiniteRadiusIsTaken) {
    for (Way way : kWays) {
        for (const RadiusCase& c : kCases) {
            if (way == Way::AreaFile && !c.json) continue;
            SCOPED_TRACE(std::string(wayName(way)) + ", " + c.what);
            Entity* e = ball({0, 0}, kStartRadius);
            const ColliderComponent& collider = *e->getComponent<ColliderComponent>();
            const float mass = collider.mass;
            const Rect2f bounds = collider.bounds;
            test::LogCapture log;
            setRadius(e, way, c);
            if (c.taken) {
                EXPECT_EQ(collider.circle_radius, c.radius);
                EXPECT_EQ(radiusErrors(log), 0) << allLines(log);
                // Scripts store the number alone; the other ways weigh the new circle.
                if (way != Way::Script) {
                    EXPECT_NEAR(collider.mass, 3.1415927f * c.radius * c.radius, 1e-5f);
                }
            } else {
                EXPECT_EQ(collider.circle_radius, kStartRadius);
                EXPECT_EQ(collider.mass, mass);
                EXPECT_EQ(collider.bounds.x0, bounds.x0);
                EXPECT_EQ(collider.bounds.x1, bounds.x1);
                EXPECT_EQ(radiusErrors(log), 1) << allLines(log);
            }
            area.destroyEntity(e);
        }
    }
}

// The fault itself: a ball given a bad radius, whichever way, still weighs
// something and still lands and rests on a floor one unit thick.
TEST_F(ColliderRadius, ABallWhoseRadiusWasRefusedStillRestsOnTheFloor) {
    floor();
    const float radius = 0.5f;
    for (Way way : kWays) {
        for (const RadiusCase& c : kCases) {
            if (c.taken || (way == Way::AreaFile && !c.json)) continue;
            SCOPED_TRACE(std::string(wayName(way)) + ", " + c.what);
            Entity* e = ball({0, -3.0f * down()}, radius);
            setRadius(e, way, c);
            const ColliderComponent& collider = *e->getComponent<ColliderComponent>();
            EXPECT_GT(collider.mass, 0.0f);
            EXPECT_GT(collider.invMass, 0.0f);
            // Three units of fall and the bounces: about two seconds of game time.
            game.step(250);
            const float y = e->transform().worldPosition().y;
            EXPECT_NEAR(y, -radius * down(), 0.05f) << "the ball is not on the floor";
            game.step(30);
            EXPECT_NEAR(e->transform().worldPosition().y, y, 0.01f) << "the ball is not resting";
            area.destroyEntity(e);
            game.step();
        }
    }
}

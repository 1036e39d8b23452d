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
    {"too small to weigh", 1e-40f, "1e-40", "1e-40", false},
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
            // Each case is a mistake of its own: the cases share one script
            // line, where a second value would be counted, not said.
            game.engine().mistakes().clear();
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

// A bad radius in a level or prefab file is named where a designer can find
// it: the file, the entity (a child under its parent) and the value as it
// was written. Text such as "nan", a number too large for a radius and one
// too small to be told from 0 are named as they are, not taken for 0 or an
// infinity. Each is said once, and the collider
// keeps the radius it had. In a prefab it is said once for the file, however
// many instances are made.
TEST_F(ColliderRadius, ABadRadiusInAFileIsNamedWithTheFileTheEntityAndTheValue) {
    struct Case {
        const char* json;
        const char* says;
    };
    const Case cases[] = {
        {"-1", "a radius of -1 is not positive"},
        {"0", "a radius of 0 is not positive"},
        {"-0.0", "a radius of -0 is not positive"},
        {"\"nan\"", "a radius of \"nan\" is text, not a number"},
        {"\"inf\"", "a radius of \"inf\" is text, not a number"},
        {"\"-nan\"", "a radius of \"-nan\" is text, not a number"},
        {"\"2\"", "a radius of \"2\" is text, not a number"},
        {"1e999", "a radius of infinity is not a finite number"},
        {"-1e999", "a radius of minus infinity is not a finite number"},
        {"1e300", "a radius of 1e300 is too large"},
        {"-1e300", "a radius of -1e300 is not positive"},
        {"1e-50", "a radius of 1e-50 is too small"},
        {"-1e-50", "a radius of -1e-50 is not positive"},
        {"1e-40", "a radius of 1e-40 is too small"},
        {"true", "a radius of true is not a number"},
        {"null", "a radius of null is not a number"},
        {"[1]", "a radius of an array is not a number"},
        {"{\"r\": 1}", "a radius of an object is not a number"},
    };
    test::TempWorkingDirectory dir;
    const float kDefault = ColliderComponent().circle_radius;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string collider = std::string(R"({"Collider": {"type": "Circle", "circle_radius": )") + c.json + "}}";
        const std::string ending = std::string(": ") + c.says + "; it is ignored.";

        // A root entity and a child in an area: one line, naming the first
        // entity (a child by its path); the other is counted.
        for (const bool childFirst : {false, true}) {
            const std::string areaPath = "assets/areas/radius" + std::to_string(index++) + ".area.json";
            const std::string root = R"({"name": "Ball", "components": )" + collider + "}";
            const std::string holder =
                R"({"name": "Holder", "children": [{"name": "Inner", "components": )" + collider + "}]}";
            test::writeTextFile(areaPath, R"({"entities": [)" + (childFirst ? holder + ", " + root
                                                                              : root + ", " + holder) + "]}");
            test::LogCapture log;
            ASSERT_TRUE(area.load(areaPath));
            ASSERT_EQ(radiusErrors(log), 1) << allLines(log);
            const std::string first = childFirst ? "Holder/Inner" : "Ball";
            EXPECT_TRUE(log.contains("[" + areaPath + "] field \"Collider/circle_radius\" of the entity [" + first +
                                     "]" + ending))
                << allLines(log);
            log.clear();
            game.engine().mistakes().sayCounts();
            EXPECT_TRUE(log.contains("[" + areaPath + "] field \"Collider/circle_radius\": the mistake said for the "
                                     "entity [" + first + "]"))
                << allLines(log);
            EXPECT_TRUE(log.contains("was met by 1 other entity as well.")) << allLines(log);
            Entity* ball = area.findEntity("Ball");
            ASSERT_NE(ball, nullptr);
            EXPECT_EQ(ball->getComponent<ColliderComponent>()->circle_radius, kDefault);
            area.clearEntities();
            area.flushDestroyed();
        }

        // A prefab made three times.
        const std::string prefabPath = "assets/prefabs/radius" + std::to_string(index++) + ".prefab.json";
        test::writeTextFile(prefabPath, R"({"name": "Shot", "flags": 1, "components": )" + collider + "}");
        test::LogCapture log;
        for (int i = 0; i < 3; ++i) {
            Entity* shot = game.engine().assets().instantiatePrefab(area, prefabPath);
            ASSERT_NE(shot, nullptr);
            EXPECT_EQ(shot->getComponent<ColliderComponent>()->circle_radius, kDefault);
        }
        EXPECT_EQ(radiusErrors(log), 1) << allLines(log);
        EXPECT_TRUE(log.contains("[" + prefabPath + "] field \"Collider/circle_radius\" of the entity [Shot]" + ending))
            << allLines(log);
        area.clearEntities();
        area.flushDestroyed();
    }
}

// Without a file, from code or a script, a non-finite radius is named as
// NaN or an infinity.
TEST_F(ColliderRadius, ANonFiniteRadiusIsNamedAsSuch) {
    const std::pair<float, const char*> cases[] = {
        {kNaN, "A radius of NaN is not a finite number; it is ignored."},
        {-kNaN, "A radius of NaN is not a finite number; it is ignored."},
        {kInf, "A radius of infinity is not a finite number; it is ignored."},
        {-kInf, "A radius of minus infinity is not a finite number; it is ignored."},
        {-1.0f, "A radius of -1 is not positive; it is ignored."},
    };
    for (const auto& [radius, says] : cases) {
        SCOPED_TRACE(says);
        Entity* e = ball({0, 0}, kStartRadius);
        test::LogCapture log;
        e->getComponent<ColliderComponent>()->setRadius(radius);
        EXPECT_EQ(radiusErrors(log), 1);
        EXPECT_TRUE(log.contains(says)) << allLines(log);
        area.destroyEntity(e);
    }
}

// A script giving the radius something that is no number is named with what
// it gave, as any number field names it, never as "a radius of 0" (what Lua
// would read it as); the radius stays as it was. A text NUL byte is shown
// escaped, not cut.
TEST_F(ColliderRadius, AScriptsRadiusOfAnotherKindIsNamedAsGiven) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("big")", "the value \"big\" is text, not a number; it is ignored."},
        {R"("2")", "the value \"2\" is text, not a number; it is ignored."},
        {R"("b\0ig\r")", "the value \"b\\x00ig\\x0d\" is text, not a number; it is ignored."},
        {"{}", "a table is not a number; it is ignored."},
        {"nil", "the value nil is not a number; it is ignored."},
        {"true", "the value true is not a number; it is ignored."},
        {"print", "a function is not a number; it is ignored."},
    };
    lua_State* L = game.engine().scriptEnvironment()->state();
    for (const auto& [given, says] : cases) {
        SCOPED_TRACE(given);
        Entity* e = ball({0, 0}, kStartRadius);
        lua::pushEntity(L, e);
        lua_setglobal(L, "ball");
        game.engine().mistakes().clear();
        test::LogCapture log;
        EXPECT_EQ(test::runLua(L, std::string("ball:getCollider().circle_radius = ") + given), "");
        EXPECT_EQ(radiusErrors(log), 1) << allLines(log);
        EXPECT_TRUE(log.contains(std::string("of the entity [Ball]: ") + says)) << allLines(log);
        EXPECT_FALSE(log.contains("a radius of 0")) << allLines(log);
        EXPECT_EQ(e->getComponent<ColliderComponent>()->circle_radius, kStartRadius);
        area.destroyEntity(e);
        area.flushDestroyed();
    }
}

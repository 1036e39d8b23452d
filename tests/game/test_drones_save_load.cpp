// Every drone keeps every field it saves: a drone loaded from data whose every
// number and switch differs from its defaults writes that same data back.

#include <gtest/gtest.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "support/oska_headless_game.h"

namespace {

// Every number moved by a whole step (integer fields stay integers), every
// switch flipped, every string kept.
void perturb(oska::JsonValue& value, double& step) {
    if (value.isNumber()) {
        // Stored as floats: keep the value one a float holds exactly.
        value.getNumber() = static_cast<float>(value.getNumber() + step);
        step += 1.0;
    } else if (value.isBool()) {
        value.getBool() = !value.getBool();
    } else if (value.isObject()) {
        for (auto& member : value.getObject()) perturb(member.value, step);
    } else if (value.isArray()) {
        for (auto& element : value.getArray()) perturb(element, step);
    }
}

const char* const kDrones[] = {"Angled Drone",     "Bomber Drone",  "Boss Drone",       "Burst Fire Drone",
                               "Gatling Drone",    "Shotgun Drone", "Shoot Juke Drone", "Spawner Drone",
                               "Suicide Drone"};

}  // namespace

TEST(DronesSaveAndLoad, EveryDroneWritesBackEveryValueItRead) {
    oska::test::HeadlessGame game;
    oska::Area& area = game.createArea();
    oska::BehaviorSystem& behaviors = *game.engine().getSystem<oska::BehaviorSystem>();
    for (const char* name : kDrones) {
        SCOPED_TRACE(name);
        oska::Entity* first = area.createEntity(std::string(name) + " a");
        oska::JsonValue none;
        behaviors.createBehavior(name, *first, none, false);
        oska::Behavior* made = nullptr;
        for (const auto& bucket : first->behaviors())
            if (bucket.value) made = bucket.value;
        ASSERT_NE(made, nullptr);
        ASSERT_STREQ(made->getName(), name);

        oska::JsonValue defaults;
        made->serialize(defaults);
        ASSERT_TRUE(defaults.isObject());
        oska::JsonValue changed = defaults;
        double step = 1.0;
        perturb(changed, step);

        oska::Entity* second = area.createEntity(std::string(name) + " b");
        oska::JsonValue input = changed;
        behaviors.createBehavior(name, *second, input, false);
        oska::Behavior* loaded = nullptr;
        for (const auto& bucket : second->behaviors())
            if (bucket.value) loaded = bucket.value;
        ASSERT_NE(loaded, nullptr);
        oska::JsonValue written;
        loaded->serialize(written);
        EXPECT_EQ(oska::JsonValue::toString(written, true), oska::JsonValue::toString(changed, true));
    }
}

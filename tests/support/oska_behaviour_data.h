#pragma once
// Save-and-load tables for behaviours: each case gives a behaviour values
// that differ from every default, and compares a reloaded copy with the
// original.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/scripting/oska_behavior_system.h"
#include "support/oska_headless_game.h"

namespace oska::test {

struct BehaviourDataCase {
    const char* name;  // the name the behaviour is registered under
    std::function<Behavior*(Entity&)> make;
    std::function<void(Entity& original, Entity& copy)> check;
};

// The behaviour of that type on a reloaded entity; a missing one ends the
// case with an exception.
template <typename T>
T& the(Entity& e) {
    T* behavior = e.get<T>();
    if (!behavior) throw std::runtime_error("behaviour missing after the reload");
    return *behavior;
}

struct BehaviourDataTest : ::testing::Test {
    BehaviorSystem& behaviors() { return *game.engine().getSystem<BehaviorSystem>(); }

    // Writes the case's entity, reads it into a new one and checks the copy;
    // a behaviour whose own name differs from its registered name is also
    // read back from data keyed by its own name.
    void expectRoundTrip(const BehaviourDataCase& c) {
        SCOPED_TRACE(c.name);
        Entity* original = area.createEntity(std::string("Original ") + c.name);
        Behavior* made = c.make(*original);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(behaviors().displayNameOf(*made), c.name);

        JsonValue saved;
        Entity::write(*original, saved);
        ASSERT_NE(saved["behaviors"].find(c.name), nullptr);

        Entity* copy = area.createEntity(std::string("Copy ") + c.name);
        Entity::read(*copy, saved);
        c.check(*original, *copy);

        if (std::string(made->getName()) != c.name) {
            JsonValue renamed;
            renamed.setObject();
            renamed["behaviors"][made->getName()] = saved["behaviors"][c.name];
            Entity* old = area.createEntity(std::string("Old ") + c.name);
            Entity::read(*old, renamed);
            c.check(*original, *old);
        }
    }

    HeadlessGame game;
    Area& area = game.createArea();
};

}  // namespace oska::test

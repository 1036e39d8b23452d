#pragma once
// Drives the behaviours of the active area: frame hooks on the steps each is
// due, distance throttling, key and event delivery, and the factories that
// create behaviours by display name.

#include <cstdint>
#include <glm/vec2.hpp>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "engine/core/oska_system.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_collision_event.h"

namespace oska {

using BehaviorFactory = bool (*)(Entity& owner, JsonValue& data, bool fromCopy);

class BehaviorSystem final : public System {
public:
    const char* getName() const override { return "Behavior System"; }
    void onInitialize(Engine& engine) override;
    void onFrameBegin(Engine& engine, Area& area) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onFrameEnd(Engine& engine, Area& area) override;
    void onEvent(Engine& engine, Area& area, const Event& event) override;
    void onEditorUpdate(Engine& engine, Area& area) override;

    // The factory of class T: get or add the behaviour, then load it from data
    // when data is an object.
    template <typename T>
    static bool create(Entity& owner, JsonValue& data, bool fromCopy) {
        T* behavior = owner.add<T>();
        if (!behavior) return false;
        if (!data.isObject()) return false;
        behavior->load(&data, fromCopy);
        return true;
    }

    // The first registration of a name stays.
    void registerFactory(const char* displayName, BehaviorFactory factory);
    template <typename T>
    void registerFactory(const char* displayName) {
        registerFactory(displayName, &BehaviorSystem::create<T>);
        m_displayNames.emplace(std::type_index(typeid(T)), displayName);
    }
    void createBehavior(const std::string& name, Entity& owner, JsonValue& data, bool fromCopy);
    bool hasFactory(const std::string& name) const { return m_factories.findValue(name) != nullptr; }
    const HashTable<std::string, BehaviorFactory, 128>& factories() const { return m_factories; }
    // The name a behaviour is registered under (its class's display name), or
    // its getName text for a class registered under no name.
    const char* displayNameOf(const Behavior& behavior) const;
    // Accepts a name that a behaviour reports of itself where it differs from
    // its display name, so files keyed either way load.
    void addAlias(const char* alias, const char* displayName);
    // The display name that data stored under `name` loads as: the name
    // itself when it is registered, the display name it is an alias of, or
    // empty for a name no factory answers to.
    std::string registeredName(const std::string& name) const;

    // The physics step's collision reports: each dispatches the event with
    // its hook flag (COLLISION_ENTER, COLLISION_STAY, COLLISION_EXIT).
    static void notifyCollisionEnter(const CollisionEvent& event);
    static void notifyCollisionStay(const CollisionEvent& event);
    static void notifyCollisionExit(const CollisionEvent& event);

    bool isDueThisFrame(const Behavior& behavior) const;
    std::uint64_t tick() const { return m_tick; }
    bool distanceThrottling = true;
    glm::vec2 viewCentre{0.0f, 0.0f};

private:
    struct Snapshot {
        Behavior** items = nullptr;
        std::size_t count = 0;
        std::uint64_t removals = 0;
    };
    Snapshot snapshotBehaviors(Engine& engine, Area& area);
    // False for a behaviour destroyed since the snapshot was taken.
    bool stillListed(const Snapshot& snapshot, Area& area, Behavior* behavior);
    void throttle(Area& area, const Snapshot& snapshot);

    HashTable<std::string, BehaviorFactory, 128> m_factories;
    std::unordered_map<std::type_index, const char*> m_displayNames;
    HashTable<std::string, std::string, 32> m_aliases;
    std::uint64_t m_tick = 0;
};

}  // namespace oska

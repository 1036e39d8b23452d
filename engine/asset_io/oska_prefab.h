#pragma once
// Prefabs: entity templates kept in the asset manager's prefab table under
// their file path, and turned into live entities (their instances) on demand.
//
// A prefab holds a name, an entity flags byte (only Active is used: it decides
// whether instances are active), local transform values, one value with a
// present flag per component kind, child templates and behaviour data by
// display name. It also keeps the set of its live instances, so a changed
// prefab can be applied to them again: an entity enters the set through
// Entity::setPrefab and leaves it when it is given another prefab, when its
// prefab link is broken and when it is destroyed, so the set never holds a
// destroyed entity. The set belongs to the prefab object: copies start with an
// empty set, and assigning one prefab to another keeps the target's set.
//
// Prefab file (*.prefab.json): {"name", "flags", "transform", "children",
// "behavior_data", "components"}; every key optional on reading.

#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/graphics/oska_transform.h"

namespace oska {

class BehaviorSystem;
class Entity;

// How every prefab file's name ends.
inline constexpr const char* kPrefabFileSuffix = ".prefab.json";

// What stands for the children a prefab gives (the children an instance was
// saved with, an instance's own children flagged as given) is matched to
// them one for one by place while there are as many as the prefab gives;
// otherwise by name first, then those left by their order among those left,
// so that one missing or one more leaves the others matched. For each of
// the prefab's children (`given`, by name), the index into `standing` of
// the one matched to it, or kNoGivenMatch.
inline constexpr std::size_t kNoGivenMatch = static_cast<std::size_t>(-1);
std::vector<std::size_t> matchGivenChildren(const std::vector<std::string>& given,
                                            const std::vector<std::string>& standing);

// Creates (or reloads) a behaviour on the entity from stored data. A
// behaviour whose loading code throws is logged and the rest of the world
// still loads.
void createStoredBehavior(BehaviorSystem& behaviors, const std::string& name, Entity& entity, JsonValue& data,
                          bool fromCopy);

// One component kind of a prefab: whether instances get it, and what they get.
template <typename T>
struct PrefabComponent {
    bool present = false;
    T value{};
};

class Prefab {
public:
    using BehaviorData = HashTable<std::string, JsonValue, 128>;
    using InstanceSet = std::unordered_set<Entity*>;

    Prefab();
    Prefab(const Prefab& other);
    Prefab(Prefab&& other) noexcept;
    Prefab& operator=(const Prefab& other);
    Prefab& operator=(Prefab&& other) noexcept;
    // Tells the instances that they are no longer in a set.
    ~Prefab();

    std::string name;
    // The table key it was read from; empty for every other prefab (one made
    // for a path without a file, and every child template).
    std::string path;
    std::uint8_t flags = 0;
    Transform transform;
    std::vector<Prefab> children;
    BehaviorData behavior_data;

    template <typename T>
    PrefabComponent<T>& component() {
        return std::get<PrefabComponent<T>>(m_components);
    }
    template <typename T>
    const PrefabComponent<T>& component() const {
        return std::get<PrefabComponent<T>>(m_components);
    }
    // Calls f.template operator()<T>(component<T>()) for every kind in the
    // order of oska::componentNames (Sprite first, Combat last).
    template <typename F>
    void forEachComponent(F&& f) {
        forEachComponentKind([&]<typename T>() { f.template operator()<T>(component<T>()); });
    }
    template <typename F>
    void forEachComponent(F&& f) const {
        forEachComponentKind([&]<typename T>() { f.template operator()<T>(component<T>()); });
    }
    // Every kind back to not present with the value a new component starts with.
    void clearComponents();

    // The live instances made from this prefab (not owned).
    const InstanceSet& instances() const { return m_instances; }

    // Overwrites the prefab with the entity's name, flags, local transform,
    // components, children (as new child templates) and the data its
    // behaviours serialize, keyed by their display names. The instance set
    // and the path stay.
    // References to the entity's own entities become the prefab's own
    // (named from the prefab's name), which each instance takes for its own
    // entities.
    static void copyFrom(Prefab& prefab, const Entity& entity);
    // The children the prefab gives the instance (those flagged as given)
    // join the instance sets of the prefab's child templates, matched to
    // them as a read matches them (matchGivenChildren), and so on below; one
    // matched to none leaves the set it was in. What they hold is left as
    // it is (a kept copy read back, a prefab replaced by a saved edit).
    static void linkGivenChildren(Entity& instance, Prefab& prefab);
    // Reads a prefab object: each key only when present; "components" walks
    // every kind (a kind the object does not name becomes not present).
    static void readJson(Prefab& prefab, const JsonValue& value);
    // Replaces out by the prefab object.
    static void writeJson(const Prefab& prefab, JsonValue& out);

private:
    friend class Entity;
    static void copyTree(Prefab& prefab, const Entity& entity);
    void addInstance(Entity* entity);
    void removeInstance(Entity* entity);
    void takeInstancesFrom(Prefab& other);
    // Everything but the instance set.
    void takeContentFrom(Prefab& source);
    void releaseInstances();

    std::tuple<PrefabComponent<CombatComponent>, PrefabComponent<TextComponent>, PrefabComponent<ParallaxComponent>,
               PrefabComponent<AudioComponent>, PrefabComponent<LightComponent>,
               PrefabComponent<CameraTargetComponent>, PrefabComponent<AnimationComponent>,
               PrefabComponent<ParticleEmitterComponent>, PrefabComponent<ColliderComponent>,
               PrefabComponent<RigidBodyComponent>, PrefabComponent<SpriteComponent>>
        m_components;
    InstanceSet m_instances;
};

}  // namespace oska

#pragma once
// A named node in a tree of entities inside one area: a transform, at most one
// component of each kind (handles into the area's pools), behaviours (at most
// one per class) and the listeners that watch it.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_hash_table.h"
#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_component_types.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_transform.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

enum EntityFlags : std::uint8_t {
    ENTITY_ACTIVE = 0x01,
    ENTITY_DELETED = 0x02,
    ENTITY_PREFAB_INSTANCE = 0x08,
    ENTITY_SERIALIZABLE = 0x10,
};

// The prefab an entity was made from: its path alone.
struct PrefabLink {
    std::string prefab_path;
};

class Prefab;
class LuaBehavior;


class Entity {
public:
    using BehaviorTable = HashTable<std::type_index, Behavior*, 128>;

    Entity(Area* area, std::string name, Entity* prev, Entity* next);
    // The same, made as the last child of parent (named among its children)
    // rather than as a root.
    Entity(Area* area, Entity* parent, std::string name, Entity* prev, Entity* next);
    ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // ---- identity -------------------------------------------------------
    const std::string& name() const { return m_name; }
    // Names the entity, made unique among the entities it is named against:
    // its siblings, or for a root the area's other roots (switched off or
    // not), deleted ones left out. A name taken gets the next number
    // (" (1)", " (2)", ...) that no namesake there asks for; '/' is removed.
    void setName(const std::string& requested);
    // Gives the entity exactly this name (without '/') when no other entity
    // it is named against holds it. Numbered namesakes ("Door (1)") do not
    // take the name.
    // True when the entity has the name afterwards; a taken name leaves the
    // entity as it was.
    bool setNameIfFree(const std::string& requested);
    // Gives the entity the name as a file holds it (without '/'), whether or
    // not another entity holds it too: a read keeps every name, and numbers
    // the second of two namesakes under one parent only once the whole
    // read is done (numberNamesakes).
    void setNameAsWritten(const std::string& written);
    // For each name that two or more children of this entity share (the
    // area's roots, for null), the later ones are numbered as new entities
    // of that name would be; source names the file in the line said for
    // each (no line without a source). Descendants too when deep.
    static void numberNamesakes(Area& area, Entity* parent, const std::string& source, bool deep);
    // Whether another entity holds the entity's name where it stands: a
    // sibling that is not deleted, or for a root another serializable root.
    bool nameTakenWhereItStands() const;
    // When it is, the entity is numbered as a new entity of its name would be
    // (after a read into a place that may hold the name already).
    void settleName();
    Area& area() const { return *m_area; }
    // The entity's serial number, given when it is made and never given to
    // another entity (not even after it is freed and another takes its
    // memory); never 0. Everything that holds an entity across steps holds
    // it by this (EntityHandle).
    std::uint64_t serial() const { return m_serial; }
    // The live entity with this serial number (deleted or not), or null.
    static Entity* withSerial(std::uint64_t serial);
    // The entity takes back a serial number that an entity it stands for
    // had (the editor's undo brings a deleted entity back): every handle
    // holding that number reads this entity from now on. An entity that
    // still holds the number and is deleted (waiting to be freed) is given
    // a new one; one that is not deleted keeps it, and false is returned.
    bool takeSerial(std::uint64_t serial);
    // The entity's place among the area's roots (see Area::roots); 0 for an
    // entity that is not a root, or is deleted.
    std::uint64_t rootKey() const { return m_rootKey; }
    Allocator* allocator() const { return m_area->allocator(); }
    Transform& transform() { return m_transform; }
    const Transform& transform() const { return m_transform; }
    std::uint8_t flags() const { return m_flags; }
    bool isActive() const { return m_flags & ENTITY_ACTIVE; }
    bool isDeleted() const { return m_flags & ENTITY_DELETED; }
    // True from the start of the destructor: the entity's listeners have been
    // told it is gone, and no new reference to it may be taken.
    bool isDying() const { return m_dying; }
    bool isPrefabInstance() const { return m_flags & ENTITY_PREFAB_INSTANCE; }
    // Whether a prefab instance above it made it (a child template's
    // instance: an instance without a prefab file of its own). A child an
    // instance has besides those is its own: added under it, or dropped on
    // it, and kept when the prefab is applied again and by a save and a read.
    bool isGivenByPrefab() const { return isPrefabInstance() && m_prefabLink.prefab_path.empty(); }
    void setPrefabInstance(bool on) { setFlag(ENTITY_PREFAB_INSTANCE, on); }
    bool isSerializable() const { return m_flags & ENTITY_SERIALIZABLE; }
    // An entity that is not serializable never reaches a file: as a root its
    // name is not counted when other roots are named.
    void setSerializable(bool on);
    PrefabLink& prefab() { return m_prefabLink; }
    const PrefabLink& prefab() const { return m_prefabLink; }
    // What a script's setPrefab does: an instance of this very prefab has it
    // applied again (Prefab::applyAgain: it keeps its name, its own children
    // and the names of the children the prefab gives); any other entity
    // joins it (Prefab::join: it takes the prefab's name, made unique, and
    // everything else from the prefab, all replacing what it had).
    void setPrefab(Prefab& prefab);
    // Detaches an instance from its prefab: out of the instance set, flag
    // cleared; link, components, children and behaviours stay. Nothing for an
    // entity that is not flagged, nor for one whose link is empty (a child
    // instance), which keeps its flag.
    void breakPrefab();
    // Flags the entity as an instance of the prefab and takes it into the
    // prefab's set of instances as it stands, applying nothing of the prefab:
    // an instance read back as a plain entity from a copy kept of it (the
    // editor's undo, a trial run's end).
    void rejoinPrefab(Prefab& prefab);
    // The prefab whose instance set holds this entity, or null.
    Prefab* prefabInstanceOf() const { return m_instanceOf; }

    // ---- JSON ---------------------------------------------------------------
    // Applies an entity object to an existing entity (normally new and empty):
    // reading adds and never removes. An entity stored inactive is read in
    // full and left inactive, with every descendant; an instance with a prefab
    // path is rebuilt from its prefab and then takes the name and transform
    // it was saved with (its children too, while the prefab gives as many).
    // An instance whose link leads to no prefab (missing file, another kind
    // of file, a damaged one) is logged and read as it was saved, keeping its
    // link and flag. Children and behaviours are created as the object lists
    // them.
    static void read(Entity& entity, const JsonValue& value);
    // The same, adding to dropped the entity objects of the subtree that could
    // not be created because the area's allocator ran out (the caller
    // reports them); the plain form logs them itself.
    static void read(Entity& entity, const JsonValue& value, std::uint64_t& dropped);
    // Takes out of an entity object (and its children's) what a kept copy
    // adds to it (KeptIdentities): the serial numbers, root places and
    // references' serial numbers, leaving what a file holds.
    static void dropKeptIdentities(JsonValue& object);
    // The entity objects of a subtree: the object itself and every object
    // nested under "children".
    static std::uint64_t countEntityObjects(const JsonValue& value);
    // Replaces out by the entity's object: "name", "prefab_link", "is active",
    // "is serializable", "is instance", "transform", "components", "children"
    // and "behaviors" (keyed by display name, each with "m_UpdateFrequency").
    // A child deleted from an entity that is not (it waits to be freed) is
    // left out.
    static void write(const Entity& entity, JsonValue& out);

    // ---- tree -----------------------------------------------------------
    Entity* parent() const { return m_parent; }
    const std::vector<Entity*>& children() const { return m_children; }
    // Null (after an assertion) for a null child, a child of another area, or
    // this entity or one of its ancestors; the child is then left untouched.
    Entity* addChild(Entity* child);
    // The same, the child then standing at that index among the children (at
    // the end when the index is past it).
    Entity* addChild(Entity* child, std::size_t index);
    // A new child of that name (switched off when this entity is).
    Entity* addChild(const std::string& name);
    Entity* findChild(std::string_view path) const;
    Entity* findChildByIndex(std::size_t index) const;
    void removeChild(Entity* child);
    void removeChildByName(const std::string& name);
    void removeAllChildren();
    void orphan();
    void deleteSelf();
    void clearSelf();
    Entity* next() const { return m_next; }
    Entity* prev() const { return m_prev; }

    // ---- active state -----------------------------------------------------
    void setActive(bool active);

    // ---- components -------------------------------------------------------
    template <typename T>
    ComponentHandle componentHandle() const {
        return m_components[T::kComponentIndex];
    }
    template <typename T>
    T* getComponent() {
        const ComponentHandle h = m_components[T::kComponentIndex];
        if (h == kNoComponent) return nullptr;
        return &pool<T>().get(h);
    }
    template <typename T>
    bool hasComponent() const {
        return m_components[T::kComponentIndex] != kNoComponent;
    }
    // Get or create: no arguments give the kind's default construction, a T a
    // copy; the kind's attach step runs on a new component. Null when the pool
    // is full.
    template <typename T, typename... Args>
    T* addComponent(Args&&... args) {
        ComponentHandle& h = m_components[T::kComponentIndex];
        if (h != kNoComponent) return &pool<T>().get(h);
        const ComponentHandle added = pool<T>().emplace(std::forward<Args>(args)...);
        if (added == kNoComponent) return nullptr;
        h = added;
        T& component = pool<T>().get(h);
        attachComponent(component, *this);
        // The attach step may add elements elsewhere; look the element up again.
        return &pool<T>().get(h);
    }
    // Re-inserts a copy of source as it is: when the entity already has a
    // component of kind T that one is returned unchanged; otherwise the copy
    // takes a slot in the pool matching the Active flag and is linked to the
    // entity without the defaults a newly added component gets. Null when the
    // pool is full.
    template <typename T>
    T* addComponentCopy(const T& source) {
        ComponentHandle& h = m_components[T::kComponentIndex];
        if (h != kNoComponent) return &pool<T>().get(h);
        const ComponentHandle added = pool<T>().add(source);
        if (added == kNoComponent) return nullptr;
        h = added;
        linkComponentCopy(pool<T>().get(h), *this);
        return &pool<T>().get(h);
    }
    template <typename T>
    void removeComponent() {
        ComponentHandle& h = m_components[T::kComponentIndex];
        if (h == kNoComponent) return;
        beforeRemoveComponent(pool<T>().get(h));
        pool<T>().remove(h);
        h = kNoComponent;
    }
    // The prefab step: add a copy when present and missing, remove when absent.
    template <typename T>
    void applyComponent(bool present, const T& value) {
        if (present) {
            if (!hasComponent<T>()) addComponent<T>(value);
        } else {
            removeComponent<T>();
        }
    }
    void removeAllComponents();
    // The pool of kind T in the storage the Active flag names.
    template <typename T>
    ComponentPool<T>& pool() const {
        return (isActive() ? m_area->activeComponents : m_area->inactiveComponents).template pool<T>();
    }

    // ---- behaviours -------------------------------------------------------
    const BehaviorTable& behaviors() const { return m_behaviors; }
    template <typename T, typename... Args>
    T* add(Args&&... args) {
        const std::type_index type(typeid(T));
        if (Behavior** existing = m_behaviors.findValue(type)) {
            if (*existing) return static_cast<T*>(*existing);
        }
        T* behavior = allocator()->template create<T>(this, std::forward<Args>(args)...);
        if (!behavior) return nullptr;
        registerBehavior(behavior);
        m_behaviors.insert(type, behavior);
        return behavior;
    }
    template <typename T>
    T* get() const {
        const Behavior* const* found = m_behaviors.findValue(std::type_index(typeid(T)));
        return found ? static_cast<T*>(const_cast<Behavior*>(*found)) : nullptr;
    }
    void removeBehavior(Behavior* behavior);
    void removeAllBehaviors();
    // Loads the script asset of that name and attaches it to the entity's Lua
    // behaviour, which is added when the entity has none. Returns the Lua
    // behaviour (null when it could not be made). A path outside the assets
    // folder (see scriptPathInsideAssets) is refused with one line naming the
    // asset source being read; nothing is added and null is returned.
    LuaBehavior* addLuaBehavior(const std::string& scriptName);
    Behavior* registerBehavior(Behavior* behavior);
    template <typename F>
    void forEachBehavior(std::uint16_t mask, F&& callback) {
        for (auto& bucket : m_behaviors) {
            if (bucket.value && bucket.value->hasFlags(mask)) callback(bucket.value);
        }
    }
    void notifyHealthChanged(float previousHealth, float change, float duration);

private:
    // Rebuilds an instance from the prefab its link names, with its saved
    // name and transform; false (logged) when the link leads to no prefab.
    static bool readFromPrefab(Entity& entity, const JsonValue& value, std::uint64_t& dropped);
    friend class EntityList;
    friend class Prefab;
    // Out of the instance set that holds it, whatever its flag and link.
    void leavePrefabSet();
    void setFlag(std::uint8_t flag, bool on) {
        m_flags = static_cast<std::uint8_t>(on ? (m_flags | flag) : (m_flags & ~flag));
    }
    void moveComponents(ComponentStorage& from, ComponentStorage& to);
    void removeFromChildren(Entity* child);

    // Joins or leaves the area's roots (and the names root naming counts)
    // as the entity now is or is not a live root.
    void syncRoot();
    // Gives the entity the name (made as it is to be), keeping the roots'
    // tables.
    void rename(std::string name);
    // Leaves the parent where it stands in the world, not yet a root.
    void detachFromParent();
    friend class Area;

    Area* m_area;
    std::uint64_t m_serial;
    std::uint64_t m_rootKey = 0;
    bool m_rootNameCounted = false;  // in the area's entityNames
    Entity* m_parent = nullptr;
    std::string m_name;
    PrefabLink m_prefabLink;
    BehaviorTable m_behaviors{BehaviorTable::Unallocated{}};  // buckets from the first behaviour on
    Transform m_transform;
    ComponentHandle m_components[kComponentKinds];
    std::vector<Entity*> m_children;
    Entity* m_prev;
    Entity* m_next;
    std::uint8_t m_flags = ENTITY_ACTIVE | ENTITY_SERIALIZABLE;
    Prefab* m_instanceOf = nullptr;  // whose instance set holds this entity
    bool m_dying = false;
};

template <typename T>
T* ComponentHold<T>::get() const {
    Entity* owner = m_owner.get();
    return owner ? owner->getComponent<T>() : nullptr;
}

}  // namespace oska

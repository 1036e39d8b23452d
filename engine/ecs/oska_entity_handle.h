#pragma once
// How anything holds an entity from one step to the next: by its serial
// number, which no other entity is ever given. A handle is checked on every
// use and reads null once the entity is gone (destroyed, or deleted and
// waiting to be freed); when the editor's undo brings the entity back, it
// comes back under the same serial, and every handle to it reads it again.
// A component is held through its owner: ComponentHold.

#include <cstddef>
#include <cstdint>

namespace oska {

class Entity;

class EntityHandle {
public:
    EntityHandle() = default;
    // The null handle for a null entity.
    explicit EntityHandle(const Entity* entity);
    static EntityHandle ofSerial(std::uint64_t serial) {
        EntityHandle handle;
        handle.m_serial = serial;
        return handle;
    }

    // The entity while it lives and is not deleted; null otherwise.
    Entity* get() const;
    // The entity while it lives, deleted or not (waiting to be freed).
    Entity* getEvenDeleted() const;
    std::uint64_t serial() const { return m_serial; }
    // Whether the handle names an entity at all (gone or not).
    bool named() const { return m_serial != 0; }
    bool refersTo(const Entity* entity) const;
    void reset() { m_serial = 0; }

    bool operator==(const EntityHandle&) const = default;

private:
    std::uint64_t m_serial = 0;
};

// Handles as keys of hashed containers.
struct EntityHandleHash {
    std::size_t operator()(const EntityHandle& handle) const noexcept {
        return static_cast<std::size_t>(handle.serial() * 0x9E3779B97F4A7C15ull);
    }
};

// A component held across steps: its owner's handle and its kind. Null once
// the owner is gone or no longer has a component of the kind.
template <typename T>
class ComponentHold {
public:
    ComponentHold() = default;
    explicit ComponentHold(const Entity* owner) : m_owner(owner) {}
    T* get() const;
    const EntityHandle& owner() const { return m_owner; }
    bool operator==(const ComponentHold&) const = default;

private:
    EntityHandle m_owner;
};


// While one lives on this thread, what is written of entities keeps their
// identities and what is read takes them back: Entity::write adds each
// entity's serial number ("serial") and a root's place among the roots
// ("root_key"), an entity reference its entity's number ("ref_serial"); and
// Entity::read gives each entity the number its object holds (taking it
// from an entity deleted and waiting to be freed), puts a root at its place
// and binds a reference to the entity of its number. Only for copies kept in
// memory to bring entities back (the editor's undo, a trial run's level),
// never for files.
class KeptIdentities {
public:
    KeptIdentities();
    ~KeptIdentities();
    KeptIdentities(const KeptIdentities&) = delete;
    KeptIdentities& operator=(const KeptIdentities&) = delete;
    static bool on();

private:
    bool m_outer;
};

}  // namespace oska

#pragma once
// A stored reference to an entity (a door button's door, a sprite's mask):
// held by the entity's identity while the program runs, written to files as
// the '/' path of names from a root to the entity.
//
// A reference set to an entity holds it by its serial number (EntityHandle):
// renaming, re-parenting or switching off the entity or an ancestor never
// breaks it, and once the entity is gone it reads null until the entity
// comes back under that number (an undo). A save writes the path from where
// the entity stands then (or, once it is gone, where it stood last).
//
// A path read from a file (or given by a script) is resolved from the roots:
// its first name is a root's name, each next one a child's. A read of a
// level resolves every path it gave when it ends (EntityRef::Reading) and
// says, once, each path that names nothing; a path given otherwise is
// resolved at its first use. A path that names nothing is looked up again
// only once the area's entities changed in a way that could make it name
// one, and then by the roots' table of names, never by a walk of them all.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ecs/oska_entity_handle.h"

namespace oska {

class Area;
class Entity;

class EntityRefListener {
public:
    virtual void onEntityRenamed(Entity*) {}
    virtual void onEntityDestroyed(Entity*) {}

protected:
    ~EntityRefListener() = default;
};

class EntityRef final : public EntityRefListener {
public:
    EntityRef() = default;
    explicit EntityRef(std::string path);
    EntityRef(const EntityRef& other);
    EntityRef& operator=(const EntityRef& other);
    EntityRef(EntityRef&& other) noexcept;
    EntityRef& operator=(EntityRef&& other) noexcept;
    ~EntityRef();

    // Holds the entity (null: clear).
    void set(Entity* entity);
    // Holds whatever the path names from the roots (see above).
    void setPath(const std::string& path);
    // Holds the entity of that serial number (a kept copy's reference,
    // KeptIdentities), keeping the path as the last one known.
    void holdSerial(std::uint64_t serial);
    void clear();
    // The path a save writes: from where the held entity stands now, or
    // the path given while none is held.
    const std::string& path() const;
    // Whether it holds an entity or a path (cheap: nothing is looked up).
    bool hasPath() const { return m_handle.named() || !m_path.empty(); }
    // Whether it holds an entity's identity (the entity may be gone).
    bool isSet() const { return m_handle.named(); }
    const EntityHandle& handle() const { return m_handle; }
    // The entity held, while it lives in the area and is not deleted; for a
    // path, what it names (see above). Null otherwise.
    Entity* get(Area& area);
    Entity* resolve(Area& area, bool = false) { return get(area); }

    void onEntityRenamed(Entity* entity) override;
    void onEntityDestroyed(Entity* entity) override;

    // The path of an entity: its ancestors' names from the root, then its own,
    // joined by '/'.
    static std::string pathOf(const Entity* entity);
    // What the path names from the area's roots: its first name a root's
    // (the first of that name), each next name the first child of the one
    // before with that name that is not deleted. Null when any is missing.
    static Entity* findPath(Area& area, std::string_view path);
    // The same, the names taken from base's children down.
    static Entity* findBelow(const Entity& base, std::string_view path);
    // How many entities path lookups have looked at, over the program's
    // life: what a lookup costs (a root by its name's table entry, then
    // the children on the way down), for tests and benchmarks.
    static std::uint64_t entitiesLookedAt();

    // While one lives, the paths given to references (by a read) are
    // gathered; when it ends, each is resolved from the area's roots, and a
    // path that names nothing is said once, with the file and the field it
    // was read for. Readings nest: a reference is resolved by the innermost.
    class Reading {
    public:
        // An area of null gathers the paths without resolving them (a
        // prefab's own data, which no level holds).
        Reading(Area* area, std::string source);
        // The same, saying nothing of a path that names nothing: the caller
        // has said it already, in its own words (a paste, whose paths were
        // written in another level).
        struct Quiet {};
        Reading(Area* area, Quiet);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        Area* m_area;
        std::string m_source;
        std::uint64_t m_id;
        Reading* m_outer;
        bool m_say = true;
    };

private:
    friend class Reading;
    // Binds to the entity's identity and listens to it.
    void bind(Entity* entity);
    void listen(Entity* entity);
    void stopListening();
    // Joins (or leaves) the references waiting for their reading's end.
    void waitForReading(std::uint64_t reading);
    void stopWaiting();
    void copyFrom(const EntityRef& other);

    EntityHandle m_handle;
    mutable std::string m_path;
    Entity* m_listened = nullptr;  // the entity m_handle names, while it tells us of its end
    // A path looked up and found naming nothing: looked up again only once
    // the area's pathChanges() moved on.
    const Area* m_lookedIn = nullptr;
    std::uint64_t m_lookedAt = 0;
    bool m_looked = false;
    // Waiting for a reading's end (m_reading != 0), in its list.
    std::uint64_t m_reading = 0;
    std::string m_readFor;  // the field the path was read for
    std::string m_readWho;  // ... and the entity it was read for (its path)
    EntityRef* m_prevWaiting = nullptr;
    EntityRef* m_nextWaiting = nullptr;
};

}  // namespace oska

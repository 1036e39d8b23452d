#pragma once
// A stored reference to an entity (a door button's door, a sprite's mask):
// an entity's identity and the '/' path of names (from a root to the entity)
// a save writes for it. Nothing else: the entity keeps no list of what
// refers to it, and a reference costs the same however many others name the
// same entity.
//
// Set to an entity, a reference holds it by its serial number
// (EntityHandle): renaming, re-parenting or switching off the entity or an
// ancestor never breaks it, and a save writes the path from where the entity
// stands then. Once the entity is gone (deleted, destroyed) it reads null,
// and a save writes no path, so that what a read gives back is what the
// editor showed: nothing, never a namesake standing where the entity stood.
// It is held still: when the entity comes back under its number (an undo),
// the reference names it again.
//
// A path read from a file (or given by a script) is looked up from the roots
// the level saves: its first name is a serializable root's name, each next
// one a child's (findPath). A read of a level looks up every path it gave
// when it ends (EntityRef::Reading) and holds the entity found by its
// identity; a path that names nothing then is said, once, and stays a path:
// it names whatever stands at that path at each look (as a save and a read
// would), never an entity by identity, so nothing undo could not reverse
// sticks to it. A look is made again only once an entity of one of the
// path's names appeared or went (Area::entityAtPath).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ecs/oska_entity_handle.h"

namespace oska {

class Area;
class Entity;

class EntityRef final {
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
    // Holds the path (see above).
    void setPath(const std::string& path);
    // Holds the entity of that serial number (a kept copy's reference),
    // keeping the path as the last one known.
    void holdSerial(std::uint64_t serial);
    void clear();
    // A path held stays a path: the reading under way does not look it up
    // and hold what it finds (a kept copy's path, a prefab's path to the
    // level's entities, which every read of an instance takes anew).
    void keepPath() { stopWaiting(); }
    // The path a save writes: from where the held entity stands now, none
    // while the entity held is gone, or the path held.
    const std::string& path() const;
    // Whether it holds an entity or a path (cheap: nothing is looked up).
    bool hasPath() const { return m_handle.named() || !m_path.empty(); }
    // Whether it holds an entity's identity (the entity may be gone).
    bool isSet() const { return m_handle.named(); }
    const EntityHandle& handle() const { return m_handle; }
    // The entity held, while it lives in the area and is not deleted; for a
    // path, what it names now. Null otherwise.
    Entity* get(Area& area) const;

    // The path of an entity (EntityPath::of).
    static std::string pathOf(const Entity* entity);
    // What the path names from the area's roots (EntityPath::find).
    static Entity* findPath(Area& area, std::string_view path);
    // The same, the names taken from base's children down
    // (EntityPath::findBelow).
    static Entity* findBelow(const Entity& base, std::string_view path);
    // EntityPath::entitiesLookedAt.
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

    // A path waiting for a reading's end (kept outside the reference's
    // own two values, and only while it waits).
    struct Waiting;

private:
    friend class Reading;
    void bind(Entity* entity);
    // Joins (or leaves) the references waiting for a reading's end, with the
    // field and the entity it was read for.
    void waitForReading(std::uint64_t reading, std::string field, std::string who);
    void stopWaiting();
    void copyFrom(const EntityRef& other);
    void takeFrom(EntityRef& other);

    EntityHandle m_handle;
    mutable std::string m_path;
    // Only while a reading is under way and the path waits for its end
    // (owned).
    Waiting* m_waiting = nullptr;
};

// While one lives on this thread, references are written with their
// entity's serial number ("ref_serial") besides the path, and a read holds
// the entity of that number again: for copies kept in memory to bring a
// state back (KeptIdentities sets it for whole entities; the editor's undo
// of an Inspector edit for one component or behaviour), never for files.
class KeptReferences {
public:
    KeptReferences();
    ~KeptReferences();
    KeptReferences(const KeptReferences&) = delete;
    KeptReferences& operator=(const KeptReferences&) = delete;
    static bool on();

private:
    bool m_outer;
};

}  // namespace oska

#pragma once
// References to entities that survive the entity's destruction and find it
// again by its '/' path of names.

#include <cstdint>
#include <string>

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
    explicit EntityRef(std::string path) : m_path(std::move(path)) {}
    EntityRef(const EntityRef& other);
    EntityRef& operator=(const EntityRef& other);
    EntityRef(EntityRef&& other) noexcept;
    EntityRef& operator=(EntityRef&& other) noexcept;
    ~EntityRef();

    void setEntity(Entity* entity);
    void set(Entity* entity);
    void setPath(const std::string& path);
    void clear();
    std::string& path() { return m_path; }
    const std::string& path() const { return m_path; }
    bool hasPath() const { return !m_path.empty(); }
    bool isSet() const { return m_entity != nullptr; }
    bool isResolved() const { return m_resolved; }
    Entity* entity() const { return m_entity; }
    Entity* resolve(Area& area, bool force = false);
    // The entity while it is there and not deleted. Otherwise, when the
    // area's entities may name another one by now (Area::pathChanges moved
    // on since the reference last looked), the path is looked up again among
    // the entities that are not deleted: its first name as resolve takes it,
    // but among the switched-off entities too when no active one has it;
    // null when that finds nothing. Cheap enough for every step: a reference
    // that is bound, or that found nothing and has seen nothing change, does
    // not search.
    Entity* get(Area& area);
    // The same with the path taken below base: the names from one of base's
    // children down (a behaviour's own child, held by its name). An entity
    // moved out from under base is let go and the path looked up again.
    Entity* getBelow(const Entity& base);

    void onEntityRenamed(Entity* entity) override;
    void onEntityDestroyed(Entity* entity) override;

    // The path of an entity: its ancestors' names from the root, then its own,
    // joined by '/'.
    static std::string pathOf(const Entity* entity);

private:
    // Whether get must look again: not bound to a live entity, and either it
    // never looked in this area or the area's entities changed since.
    bool mustLookAgain(const Area& area) const;
    // Binds the reference to what the lookup found (null: nothing) and
    // notes what the area was at the lookup.
    Entity* found(Area& area, Entity* entity);

    Entity* m_entity = nullptr;
    std::string m_path;
    bool m_resolved = false;
    const Area* m_lookedIn = nullptr;  // the area of the last lookup by get
    std::uint64_t m_lookedAt = 0;      // its pathChanges() then
};

}  // namespace oska

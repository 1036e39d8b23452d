#pragma once
// References to entities that survive the entity's destruction and find it
// again by its '/' path of names.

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

    void onEntityRenamed(Entity* entity) override;
    void onEntityDestroyed(Entity* entity) override;

    // The path of an entity: its ancestors' names from the root, then its own,
    // joined by '/'.
    static std::string pathOf(const Entity* entity);

private:
    Entity* m_entity = nullptr;
    std::string m_path;
    bool m_resolved = false;
};

}  // namespace oska

#pragma once
// The intrusive list through which an area creates, keeps and frees its
// entities. New and moved entities go to the front.

#include <string>
#include <vector>

namespace oska {

class Allocator;
class Area;
class Entity;

class EntityList {
public:
    explicit EntityList(Allocator* allocator) : m_allocator(allocator) {}
    ~EntityList() { clear(); }
    EntityList(const EntityList&) = delete;
    EntityList& operator=(const EntityList&) = delete;

    Entity* create(Area* area, const std::string& name);
    // The same, made as the last child of parent.
    Entity* create(Area* area, Entity* parent, const std::string& name);
    void destroy(Entity* entity);
    void clear();
    // Moves the entity to the front of other. Both lists must use the same
    // allocator; a move between allocators is refused after the assertion.
    Entity* moveTo(EntityList& other, Entity* entity);
    Entity* unlink(Entity* entity);
    Entity* pushFront(Entity* entity);
    // Links the list's entities in this order, front first. It must name
    // every entity of the list once; the entities themselves (names counted
    // and all) are not touched.
    void reorder(const std::vector<Entity*>& order);

    Entity* head() const { return m_head; }
    Allocator* allocator() const { return m_allocator; }
    bool contains(const Entity* entity) const;

private:
    Allocator* m_allocator;
    Entity* m_head = nullptr;
};

}  // namespace oska

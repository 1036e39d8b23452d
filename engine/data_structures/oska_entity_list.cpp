/*
 * Keeps entities in a doubly linked list threaded through their own links, and owns their memory
 * through the allocator. Creation builds an entity in allocated memory and makes it the head;
 * destruction unlinks it before freeing it. Moving between lists pairs unlink with pushFront, so
 * no entity is copied or reallocated.
 */
#include "engine/data_structures/oska_entity_list.h"

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

Entity* EntityList::create(Area* area, const std::string& name) { return create(area, nullptr, name); }

Entity* EntityList::create(Area* area, Entity* parent, const std::string& name) {
    void* memory = m_allocator ? m_allocator->allocate(sizeof(Entity), 8) : nullptr;
    if (!memory) return nullptr;
    auto* entity = new (memory) Entity(area, parent, name, nullptr, m_head);
    if (m_head) m_head->m_prev = entity;
    m_head = entity;
    return entity;
}

void EntityList::destroy(Entity* entity) {
    if (!entity) return;
    // Unlinking comes first because it reads the entity's links, which are gone after the
    // destructor.
    unlink(entity);
    entity->~Entity();
    m_allocator->deallocate(entity);
}

void EntityList::clear() {
    while (m_head) destroy(m_head);
}

Entity* EntityList::moveTo(EntityList& other, Entity* entity) {
    if (!OSKA_ASSERT(m_allocator == other.m_allocator, "The two lists must use the same allocator.")) {
        // Freeing the entity through the other allocator later would corrupt it.
        return entity;
    }
    unlink(entity);
    return other.pushFront(entity);
}

// Leaves the entity's own links stale; pushFront overwrites both, so relinking needs no reset.
Entity* EntityList::unlink(Entity* entity) {
    if (entity->m_prev) {
        // With A, B, C linked, unlinking B points A forward to C, then C back to A.
        entity->m_prev->m_next = entity->m_next;
    } else if (m_head == entity) {
        m_head = entity->m_next;
    }
    if (entity->m_next) entity->m_next->m_prev = entity->m_prev;
    return entity;
}

Entity* EntityList::pushFront(Entity* entity) {
    entity->m_next = m_head;
    entity->m_prev = nullptr;
    if (m_head) m_head->m_prev = entity;
    m_head = entity;
    return entity;
}

void EntityList::reorder(const std::vector<Entity*>& order) {
    Entity* prev = nullptr;
    for (Entity* entity : order) {
        entity->m_prev = prev;
        if (prev) prev->m_next = entity;
        prev = entity;
    }
    // The last entity may still point at an old successor. Reordering A, B to B, A would otherwise
    // leave A pointing to B, a cycle.
    if (prev) prev->m_next = nullptr;
    m_head = order.empty() ? nullptr : order.front();
}

bool EntityList::contains(const Entity* entity) const {
    for (const Entity* e = m_head; e; e = e->next()) {
        if (e == entity) return true;
    }
    return false;
}

}  // namespace oska

#include "engine/ecs/oska_entity_ref.h"

#include <string_view>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

EntityRef::EntityRef(const EntityRef& other)
    : m_path(other.m_path), m_resolved(other.m_resolved), m_lookedIn(other.m_lookedIn), m_lookedAt(other.m_lookedAt) {
    setEntity(other.m_entity);
}

EntityRef& EntityRef::operator=(const EntityRef& other) {
    if (this == &other) return *this;
    m_path = other.m_path;
    m_resolved = other.m_resolved;
    m_lookedIn = other.m_lookedIn;
    m_lookedAt = other.m_lookedAt;
    setEntity(other.m_entity);
    return *this;
}

EntityRef::EntityRef(EntityRef&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_resolved(other.m_resolved),
      m_lookedIn(other.m_lookedIn),
      m_lookedAt(other.m_lookedAt) {
    setEntity(other.m_entity);
    other.setEntity(nullptr);
}

EntityRef& EntityRef::operator=(EntityRef&& other) noexcept {
    if (this == &other) return *this;
    m_path = std::move(other.m_path);
    m_resolved = other.m_resolved;
    m_lookedIn = other.m_lookedIn;
    m_lookedAt = other.m_lookedAt;
    setEntity(other.m_entity);
    other.setEntity(nullptr);
    return *this;
}

EntityRef::~EntityRef() { setEntity(nullptr); }

void EntityRef::setEntity(Entity* entity) {
    if (entity == m_entity) return;
    if (m_entity) m_entity->removeReferrer(this);
    // A dying entity takes no referrer: the reference stays unresolved.
    if (entity && !entity->addReferrer(this)) entity = nullptr;
    m_entity = entity;
}

std::string EntityRef::pathOf(const Entity* entity) {
    if (!entity) return {};
    std::vector<const Entity*> chain;
    std::size_t length = 0;
    for (const Entity* e = entity; e; e = e->parent()) {
        chain.push_back(e);
        length += e->name().size() + 1;
    }
    std::string path;
    path.reserve(length);
    for (std::size_t i = chain.size(); i-- > 0;) {
        path += chain[i]->name();
        if (i > 0) path += '/';
    }
    return path;
}

void EntityRef::set(Entity* entity) {
    if (!entity) return;
    m_path = pathOf(entity);
    setEntity(entity);
    m_resolved = true;
}

void EntityRef::setPath(const std::string& path) {
    clear();
    m_path = path;
}

void EntityRef::clear() {
    m_path.clear();
    setEntity(nullptr);
    m_resolved = false;
    m_lookedIn = nullptr;
}

Entity* EntityRef::resolve(Area& area, bool force) {
    if (m_path.empty() || m_entity || (!force && m_resolved)) return m_entity;
    Entity* found = nullptr;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t slash = m_path.find('/', start);
        const std::string_view segment(m_path.data() + start,
                                       (slash == std::string::npos ? m_path.size() : slash) - start);
        if (first) {
            found = area.findEntity(segment);
            first = false;
        } else {
            Entity* child = nullptr;
            for (Entity* c : found->children()) {
                if (c->name() == segment) {
                    child = c;
                    break;
                }
            }
            found = child;
        }
        if (!found || slash == std::string::npos) break;
        start = slash + 1;
    }
    setEntity(found);
    m_resolved = true;
    return found;
}

namespace {

// The descendant of parent the path names, one name a generation, each the
// first child of that name that is not deleted; null when one is missing.
Entity* liveChildAt(const Entity& parent, std::string_view path) {
    const Entity* at = &parent;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        const Entity* next = nullptr;
        for (const Entity* child : at->children()) {
            if (!child->isDeleted() && child->name() == segment) {
                next = child;
                break;
            }
        }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string_view::npos) return const_cast<Entity*>(at);
        start = slash + 1;
    }
}

}  // namespace

bool EntityRef::mustLookAgain(const Area& area) const {
    return !m_resolved || m_lookedIn != &area || m_lookedAt != area.pathChanges();
}

Entity* EntityRef::found(Area& area, Entity* entity) {
    setEntity(entity);
    m_resolved = true;
    m_lookedIn = &area;
    m_lookedAt = area.pathChanges();
    return m_entity;
}

Entity* EntityRef::get(Area& area) {
    if (m_entity && !m_entity->isDeleted()) return m_entity;
    if (m_path.empty() || !mustLookAgain(area)) return nullptr;
    const std::string_view path(m_path);
    const std::size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities}) {
        for (Entity* e = list->head(); e; e = e->next()) {
            if (e->isDeleted() || e->name() != first) continue;
            if (slash == std::string_view::npos) return found(area, e);
            return found(area, liveChildAt(*e, path.substr(slash + 1)));
        }
    }
    return found(area, nullptr);
}

Entity* EntityRef::getBelow(const Entity& base) {
    if (m_entity && !m_entity->isDeleted()) {
        for (const Entity* up = m_entity->parent(); up; up = up->parent()) {
            if (up == &base) return m_entity;
        }
        // Moved out from under base (re-parented, thrown off): what the path
        // names below base now is another question.
        setEntity(nullptr);
        m_resolved = false;
    }
    Area& area = base.area();
    if (m_path.empty() || !mustLookAgain(area)) return nullptr;
    return found(area, liveChildAt(base, m_path));
}

void EntityRef::onEntityRenamed(Entity* entity) {
    if (!OSKA_ASSERT(entity == m_entity, "We have an issue if this is not true")) return;
    const std::size_t slash = m_path.rfind('/');
    if (slash == std::string::npos) {
        m_path = entity->name();
    } else {
        m_path.resize(slash + 1);
        m_path += entity->name();
    }
}

void EntityRef::onEntityDestroyed(Entity* entity) {
    if (!OSKA_ASSERT(entity == m_entity, "We have an issue if this is not true")) return;
    // The dying entity drops its referrer list itself.
    m_entity = nullptr;
    m_resolved = false;
}

}  // namespace oska

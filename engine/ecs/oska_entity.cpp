#include "engine/ecs/oska_entity.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity_path.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

namespace {

// Whether `name` is `requested` (as plain text) followed by zero or more
// " (N)" groups; `suffix` receives the number of the last group, if any.
bool matchesName(const std::string& name, const std::string& requested, bool& hasSuffix, std::uint64_t& suffix) {
    if (name.size() < requested.size() || name.compare(0, requested.size(), requested) != 0) return false;
    hasSuffix = false;
    std::size_t i = requested.size();
    while (i < name.size()) {
        if (name.size() - i < 4 || name[i] != ' ' || name[i + 1] != '(') return false;
        std::size_t j = i + 2;
        std::uint64_t value = 0;
        const std::size_t digitsStart = j;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9') {
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(name[j] - '0'),
                                            std::numeric_limits<std::uint32_t>::max());
            ++j;
        }
        if (j == digitsStart || j >= name.size() || name[j] != ')') return false;
        hasSuffix = true;
        suffix = value;
        i = j + 1;
    }
    return true;
}

void countName(const std::string& name, const std::string& requested, std::uint32_t& counter) {
    bool hasSuffix = false;
    std::uint64_t suffix = 0;
    if (!matchesName(name, requested, hasSuffix, suffix)) return;
    const std::uint64_t next = hasSuffix ? suffix + 1 : 1;
    counter = static_cast<std::uint32_t>(std::max<std::uint64_t>(counter, std::min<std::uint64_t>(
                                                                              next, std::numeric_limits<std::uint32_t>::max())));
}

// Entities are made on the main thread only.
std::uint64_t nextSerial() {
    static std::uint64_t last = 0;
    return ++last;
}

// The live entities by serial number.
std::unordered_map<std::uint64_t, Entity*>& directory() {
    static std::unordered_map<std::uint64_t, Entity*> entities;
    return entities;
}

std::string withoutSlashes(std::string name) {
    if (name.find('/') == std::string::npos) return name;
    const std::string asked = name;
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    // Read from a file, it is a mistake of the file (its field and entity named).
    if (!t_assetSource.file.empty()) {
        reportContentMistake("oska::Entity::setName", __LINE__,
                             "the name [%s] holds '/', which a name may not (paths are made of names): the entity is "
                             "named [%s].",
                             asked.c_str(), name.c_str());
        return name;
    }
    // Given by a script or the program: the same mistake, said at the same
    // level as a file's.
    logContentLine(LOG_ERROR, "oska::Entity::setName", __LINE__,
                   "The name [" + asked +
                       "] holds '/', which a name may not (paths are made of names): the entity "
                       "is named [" +
                       name + "].");
    return name;
}

}  // namespace

Entity::Entity(Area* area, std::string name, Entity* prev, Entity* next)
    : Entity(area, nullptr, std::move(name), prev, next) {}

Entity::Entity(Area* area, Entity* parent, std::string name, Entity* prev, Entity* next)
    : m_area(area), m_serial(nextSerial()), m_prev(prev), m_next(next) {
    directory().emplace(m_serial, this);
    for (ComponentHandle& h : m_components) h = kNoComponent;
    m_transform.setOrigin(glm::vec3(0.0f));
    if (parent) {
        m_parent = parent;
        m_transform.setParent(&parent->m_transform);
        parent->m_children.push_back(this);
    }
    setName(name);
    syncRoot();
}

Entity::~Entity() {
    // From here on nothing may take a new reference, and handles read null:
    // the hooks that run while the behaviours go (a script's onDeInit)
    // would otherwise keep one.
    m_dying = true;
    syncRoot();
    if (const auto found = directory().find(m_serial); found != directory().end() && found->second == this)
        directory().erase(found);
    m_area->noteNameChange(m_name);
    if (m_parent) {
        m_parent->removeFromChildren(this);
        m_parent = nullptr;
    }
    clearSelf();
}

// ---- identity ----------------------------------------------------------------

Entity* Entity::withSerial(std::uint64_t serial) {
    if (serial == 0) return nullptr;
    const auto found = directory().find(serial);
    return found != directory().end() ? found->second : nullptr;
}

bool Entity::takeSerial(std::uint64_t serial) {
    if (serial == 0 || m_dying) return false;
    if (serial == m_serial) return true;
    auto& entities = directory();
    if (const auto holder = entities.find(serial); holder != entities.end()) {
        Entity* other = holder->second;
        if (!other->isDeleted()) return false;
        // On its way out: it goes under a number of its own, and what held
        // it lets it go.
        entities.erase(holder);
        other->m_serial = nextSerial();
        entities.emplace(other->m_serial, other);
    }
    if (const auto mine = entities.find(m_serial); mine != entities.end() && mine->second == this) entities.erase(mine);
    // What held this entity by its old number lets it go; what holds the
    // number it took finds it from now on.
    m_serial = serial;
    entities[serial] = this;
    return true;
}

EntityHandle::EntityHandle(const Entity* entity) : m_serial(entity ? entity->serial() : 0) {}

Entity* EntityHandle::get() const {
    Entity* entity = Entity::withSerial(m_serial);
    return entity && !entity->isDeleted() && !entity->isDying() ? entity : nullptr;
}

Entity* EntityHandle::getEvenDeleted() const {
    Entity* entity = Entity::withSerial(m_serial);
    return entity && !entity->isDying() ? entity : nullptr;
}

bool EntityHandle::refersTo(const Entity* entity) const { return entity && get() == entity; }

// ---- naming ------------------------------------------------------------------

void Entity::syncRoot() {
    const bool root = !m_parent && !isDeleted() && !m_dying;
    if (root && m_rootKey == 0)
        m_area->enrollRoot(*this);
    else if (!root && m_rootKey != 0)
        m_area->dropRoot(*this);
}

void Entity::setSerializable(bool on) {
    if (isSerializable() == on) return;
    const std::uint64_t key = m_rootKey;
    if (key) m_area->dropRoot(*this);
    setFlag(ENTITY_SERIALIZABLE, on);
    if (key) m_area->enrollRoot(*this, key);
    m_area->noteNameChange(m_name);
}

void Entity::rename(std::string name) {
    const std::uint64_t key = m_rootKey;
    if (key) m_area->dropRoot(*this);
    m_area->noteNameChange(m_name);
    m_name = std::move(name);
    if (key) m_area->enrollRoot(*this, key);
    m_area->noteNameChange(m_name);
}

void Entity::setName(const std::string& asked) {
    // A name holds no '/' (paths are made of names): the name counted is the
    // one the entity takes.
    const std::string requested = withoutSlashes(asked);
    // The entity's own name counts for nothing while it is renamed.
    const std::uint64_t key = m_rootKey;
    if (key) m_area->dropRoot(*this);
    std::uint32_t counter = 0;
    if (m_parent) {
        for (const Entity* sibling : m_parent->m_children) {
            if (sibling != this) countName(sibling->m_name, requested, counter);
        }
    } else {
        // Every other root that is not deleted, through the area's table.
        counter = m_area->entityNames.nextNumber(requested);
    }
    if (key) m_area->enrollRoot(*this, key);
    std::string name = requested;
    if (counter > 0) name += " (" + std::to_string(counter) + ")";
    rename(std::move(name));
}

void Entity::setNameAsWritten(const std::string& written) {
    std::string name = withoutSlashes(written);
    if (name != m_name) rename(std::move(name));
}

bool Entity::setNameIfFree(const std::string& requested) {
    std::string name = withoutSlashes(requested);
    if (name == m_name) return true;
    const auto takes = [&](const Entity* other) { return other != this && !other->isDeleted() && other->m_name == name; };
    if (m_parent) {
        if (std::any_of(m_parent->m_children.begin(), m_parent->m_children.end(), takes)) return false;
    } else if (m_area->rootNameTaken(name, this)) {
        return false;
    }
    rename(std::move(name));
    return true;
}

bool Entity::nameTakenWhereItStands() const {
    if (m_parent) {
        return std::any_of(m_parent->m_children.begin(), m_parent->m_children.end(), [&](const Entity* other) {
            return other != this && !other->isDeleted() && other->m_name == m_name;
        });
    }
    return m_area->rootNameTaken(m_name, this);
}

void Entity::settleName() {
    if (nameTakenWhereItStands()) setName(m_name);
}

void Entity::numberNamesakes(Area& area, Entity* parent, const std::string& source, bool deep) {
    std::vector<Entity*> group;
    if (parent) {
        for (Entity* child : parent->m_children)
            if (!child->isDeleted()) group.push_back(child);
    } else {
        for (const auto& [key, root] : area.roots())
            if (root->isSerializable()) group.push_back(root);
    }
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(group.size());
    // The namesakes of each name written more than once, in the order met:
    // where the first stands, and the later ones' places and new names.
    struct Namesakes {
        std::string written;
        std::size_t firstPlace = 0;
        std::vector<std::pair<std::size_t, std::string>> later;
    };
    std::vector<Namesakes> repeated;
    std::unordered_map<std::string, std::size_t> repeatedAt;
    for (std::size_t i = 0; i < group.size(); ++i) {
        Entity* e = group[i];
        const auto [at, fresh] = first.emplace(e->m_name, i);
        if (fresh) continue;
        const std::size_t firstPlace = at->second;
        const std::string written = e->m_name;
        e->setName(written);
        first.emplace(e->m_name, i);
        // A file's own mistake is said; copies told apart are not.
        if (source.empty()) continue;
        const auto [slot, added] = repeatedAt.emplace(written, repeated.size());
        if (added) repeated.push_back(Namesakes{written, firstPlace, {}});
        repeated[slot->second].later.emplace_back(i, e->m_name);
    }
    // One line a name, however many entities share it.
    if (!repeated.empty()) {
        const AssetSourceFile file(source);
        const std::string where =
            parent ? "under [" + EntityRef::pathOf(parent) + "]" : std::string("among the root entities");
        for (const Namesakes& n : repeated) {
            if (n.later.size() == 1) {
                reportContentMistake("oska::Entity::read", __LINE__,
                                     "entities %zu and %zu %s are both named [%s]; the later one is read as [%s].",
                                     n.firstPlace + 1, n.later[0].first + 1, where.c_str(), n.written.c_str(),
                                     n.later[0].second.c_str());
            } else {
                reportContentMistake("oska::Entity::read", __LINE__,
                                     "%zu entities %s are named [%s], the first of them entity %zu; the later ones "
                                     "are read as [%s] to [%s].",
                                     n.later.size() + 1, where.c_str(), n.written.c_str(), n.firstPlace + 1,
                                     n.later.front().second.c_str(), n.later.back().second.c_str());
            }
        }
    }
    if (!deep) return;
    for (Entity* e : group) numberNamesakes(area, e, source, true);
}

// ---- tree --------------------------------------------------------------------

Entity* Entity::addChild(Entity* child) {
    if (!OSKA_ASSERT(child != nullptr, "Cannot add a null child to an entity.")) return nullptr;
    // A tree across two areas dangles when one area goes away.
    if (!OSKA_ASSERT(&child->area() == m_area, "The child entity must be created from the same Area")) return nullptr;
    // The recursive operations assume the tree has no cycle.
    for (const Entity* e = this; e; e = e->m_parent) {
        if (!OSKA_ASSERT(e != child, "An entity cannot become a child of itself or of its descendants.")) {
            return nullptr;
        }
    }
    child->detachFromParent();
    child->m_parent = this;
    child->m_transform.setParent(&m_transform);
    m_children.push_back(child);
    child->syncRoot();
    m_area->noteNameChange(child->m_name);
    return child;
}

Entity* Entity::addChild(Entity* child, std::size_t index) {
    if (!addChild(child)) return nullptr;
    if (index < m_children.size() - 1) {
        m_children.pop_back();
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    }
    return child;
}

Entity* Entity::addChild(const std::string& name) {
    // Made under this entity, so named among its siblings from the start.
    Entity* child = m_area->activeEntities.create(m_area, this, name);
    // Below a switched-off entity every descendant is switched off: a child
    // made there (a player's trail made while the player is off) is too.
    if (child && !isActive()) child->setActive(false);
    return child;
}

// By a path's rules (EntityPath::findBelow): a deleted child is passed over.
Entity* Entity::findChild(std::string_view path) const { return EntityPath(path).findBelow(*this); }

Entity* Entity::findChildByIndex(std::size_t index) const {
    return index < m_children.size() ? m_children[index] : nullptr;
}

void Entity::removeChild(Entity* child) {
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) child->deleteSelf();
}

void Entity::removeChildByName(const std::string& name) {
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i]->m_name == name) {
            Entity* child = m_children[i];
            m_children[i] = m_children.back();
            m_children.pop_back();
            child->m_parent = nullptr;
            child->deleteSelf();
            return;
        }
    }
}

void Entity::removeAllChildren() {
    const std::vector<Entity*> children = std::move(m_children);
    m_children.clear();
    for (Entity* child : children) {
        child->m_parent = nullptr;
        child->deleteSelf();
    }
}

void Entity::removeFromChildren(Entity* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
}

void Entity::detachFromParent() {
    if (!m_parent) return;
    const glm::vec3 world = m_transform.worldPosition();
    m_parent->removeFromChildren(this);
    m_transform.setParent(nullptr);
    m_transform.setPosition(world);
    m_parent = nullptr;
    m_area->noteNameChange(m_name);
}

void Entity::orphan() {
    if (!m_parent) return;
    detachFromParent();
    syncRoot();
}

void Entity::deleteSelf() {
    if (isDeleted()) return;
    // Set first: a child that reaches back up the tree finds this one queued.
    m_flags = static_cast<std::uint8_t>(m_flags | ENTITY_DELETED);
    syncRoot();
    m_area->noteNameChange(m_name);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->deleteSelf();
    m_area->queueForDestruction(this);
}

void Entity::clearSelf() {
    removeAllComponents();
    removeAllBehaviors();
    removeAllChildren();
    breakPrefab();
    // Whatever its link says, a cleared (or dying) entity is nobody's instance.
    leavePrefabSet();
}

// ---- active state ------------------------------------------------------------

void Entity::moveComponents(ComponentStorage& from, ComponentStorage& to) {
    forEachComponentKind([&]<typename T>() {
        ComponentHandle& h = m_components[T::kComponentIndex];
        if (h != kNoComponent) h = from.pool<T>().moveTo(h, to.pool<T>());
    });
}

void Entity::setActive(bool active) {
    if (isActive() == active) return;
    m_area->noteNameChange(m_name);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->setActive(active);
    if (active) {
        m_flags = static_cast<std::uint8_t>(m_flags | ENTITY_ACTIVE);
        m_area->inactiveEntities.moveTo(m_area->activeEntities, this);
        moveComponents(m_area->inactiveComponents, m_area->activeComponents);
        for (auto& bucket : m_behaviors) {
            if (bucket.value) registerBehavior(bucket.value);
        }
    } else {
        m_flags = static_cast<std::uint8_t>(m_flags & ~ENTITY_ACTIVE);
        m_area->activeEntities.moveTo(m_area->inactiveEntities, this);
        moveComponents(m_area->activeComponents, m_area->inactiveComponents);
        for (auto& bucket : m_behaviors) {
            if (bucket.value) m_area->removeFromActivationList(bucket.value);
        }
    }
}

// ---- components --------------------------------------------------------------

void Entity::removeAllComponents() {
    forEachComponentKind([&]<typename T>() { removeComponent<T>(); });
}

// ---- behaviours --------------------------------------------------------------

Behavior* Entity::registerBehavior(Behavior* behavior) {
    if (behavior && isActive()) m_area->activationList.push_back(behavior);
    return behavior;
}

void Entity::removeBehavior(Behavior* behavior) {
    if (!behavior) return;
    for (auto& bucket : m_behaviors) {
        if (bucket.value == behavior) {
            const std::type_index key = bucket.key;
            m_behaviors.remove(key);
            m_area->removeFromActivationList(behavior);
            allocator()->destroy(behavior);
            return;
        }
    }
}

void Entity::removeAllBehaviors() {
    for (auto& bucket : m_behaviors) {
        if (!bucket.value) continue;
        Behavior* behavior = bucket.value;
        bucket.value = nullptr;
        m_area->removeFromActivationList(behavior);
        allocator()->destroy(behavior);
    }
    m_behaviors.clear();
}

void Entity::notifyHealthChanged(float previousHealth, float change, float duration) {
    forEachBehavior(HEALTH_CHANGED, [&](Behavior* b) { b->onHealthChanged(previousHealth, change, duration); });
}

}  // namespace oska

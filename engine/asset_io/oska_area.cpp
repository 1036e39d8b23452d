/*
 * Keeps an area's entities, the order and names of its roots, and the lookups made by name or
 * path. Roots sit in two tables, by key and by name, which enrollRoot, dropRoot and placeRoot keep
 * in step. Changes to them move a name's stamp on, and a remembered lookup is repeated once its
 * stamp differs. Destruction is either queued and flushed in batches or done directly; both ways
 * relink colliders and then call the freed hook.
 */
#include "engine/asset_io/oska_area.h"

#include <algorithm>

#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_path.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/memory/oska_allocator.h"

namespace oska {

// ---- grid layers -------------------------------------------------------------

void GridLayers::addLayer(std::uint32_t width, std::uint32_t height) {
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits. An empty layer, or one
    // without an allocator, is still added with null cells, so layer indices stay in step with the
    // calls.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    std::int32_t* cells = (count != 0 && m_allocator) ? m_allocator->newArray<std::int32_t>(count) : nullptr;
    m_layers.push_back(Layer{cells, width, height});
}

GridLayers::Cell GridLayers::layerCell(std::size_t layer, std::uint32_t x, std::uint32_t y) {
    if (!OSKA_ASSERT(layer < m_layers.size(), "Invalid layer passed in.")) return {nullptr, 0};
    const Layer& l = m_layers[layer];
    if (!OSKA_ASSERT(x < l.width, "Invalid offsetX passed in.")) return {nullptr, 0};
    if (!OSKA_ASSERT(y < l.height, "Invalid offsetY passed in.")) return {nullptr, 0};
    if (!l.cells) return {nullptr, l.width};
    // Cells are stored row by row: in a layer 10 wide, x = 3, y = 2 is cell 23. The returned width
    // is the step to the same column in the next row.
    return {l.cells + x + static_cast<std::size_t>(y) * l.width, l.width};
}

void GridLayers::clear() {
    for (Layer& l : m_layers) {
        if (l.cells) m_allocator->deleteArray(l.cells);
    }
    m_layers.clear();
}

// ---- area --------------------------------------------------------------------

namespace {
Area::FreedHook g_freedHook = nullptr;
void entitiesFreed() {
    if (g_freedHook) g_freedHook();
}
}  // namespace

void Area::setFreedHook(FreedHook hook) { g_freedHook = hook; }

Area::Area(Allocator* allocator)
    : gridLayers(allocator), activeEntities(allocator), inactiveEntities(allocator), m_allocator(allocator) {
    activeComponents.reserve(1024);
}

// Runs before the members are destroyed, so entities are freed while the component storages and
// root tables still exist.
Area::~Area() { clearEntities(); }

Entity* Area::createEntity(const std::string& name) {
    Entity* entity = nullptr;
    createEntities(&entity, 1, name);
    return entity;
}

void Area::createEntities(Entity** out, std::size_t count, const std::string& name) {
    for (std::size_t i = 0; i < count; ++i) out[i] = activeEntities.create(this, name);
}

// Walks the active list from its head, so the cost grows with the area and inactive entities are
// not found.
Entity* Area::findEntity(std::string_view name) const {
    for (Entity* e = activeEntities.head(); e; e = e->next()) {
        if (e->name().size() == name.size() && e->name() == name) return e;
    }
    return nullptr;
}

// The per-name list has no order, so the smallest root key decides: of two roots with keys 7 and
// 4, the one with 4 is returned.
Entity* Area::rootNamed(std::string_view name) const {
    const auto found = m_rootsByName.find(name);
    if (found == m_rootsByName.end()) return nullptr;
    Entity* first = nullptr;
    for (Entity* root : found->second)
        if (!first || root->m_rootKey < first->m_rootKey) first = root;
    return first;
}

Entity* Area::savedRootNamed(std::string_view name) const {
    const auto found = m_rootsByName.find(name);
    if (found == m_rootsByName.end()) return nullptr;
    Entity* first = nullptr;
    for (Entity* root : found->second)
        if (root->isSerializable() && (!first || root->m_rootKey < first->m_rootKey)) first = root;
    return first;
}

namespace {
// Watched names and remembered lookups past these are forgotten together
// (paths a script makes up at every step): a name watched again starts at
// a stamp no lookup remembers.
constexpr std::size_t kMostWatchedNames = 1u << 16;
}  // namespace

// Names are stamped when first asked about, which is what starts watching them. If a path's names
// have stamps 5 and 8, its stamp is 8; a change to the first name then raises it to, say, 9. The
// clock is not reset when the tables are cleared, so old stamps do not come back.
std::uint64_t Area::pathStamp(std::string_view path) {
    if (m_nameStamps.size() >= kMostWatchedNames) {
        m_nameStamps.clear();
        m_pathLookups.clear();
        m_nameLookups.clear();
    }
    std::uint64_t stamp = 0;
    EntityPath(path).forEachName([&](std::string_view name) {
        auto found = m_nameStamps.find(name);
        if (found == m_nameStamps.end()) found = m_nameStamps.emplace(std::string(name), ++m_stampClock).first;
        stamp = std::max(stamp, found->second);
        return true;
    });
    return stamp;
}

namespace {

// A look-up remembered in `lookups` under its key (a path, a name): made
// again, by `find`, only once the key's stamp has moved on; what it found is
// held by serial number, and never answers once deleted or dying.
template <class Lookups, class Find>
Entity* rememberedLookup(Area& area, Lookups& lookups, std::string_view key, std::size_t most, Find&& find) {
    // Taken before the search in lookups, because pathStamp may clear that very table and would
    // invalidate the iterator.
    const std::uint64_t stamp = area.pathStamp(key);
    auto found = lookups.find(key);
    if (found == lookups.end()) {
        if (lookups.size() >= most) lookups.clear();
        found = lookups.emplace(std::string(key), typename Lookups::mapped_type{}).first;
    }
    auto& lookup = found->second;
    // Stamps given to names start at 1 and a new entry holds 0, so its first lookup runs find. A
    // miss is stored as well, as serial 0, and is not searched for again until the stamp moves.
    if (lookup.stamp != stamp) {
        const Entity* entity = find();
        lookup.stamp = stamp;
        lookup.found = entity ? entity->serial() : 0;
    }
    Entity* entity = Entity::withSerial(lookup.found);
    return entity && !entity->isDeleted() && !entity->isDying() ? entity : nullptr;
}

}  // namespace

Entity* Area::entityAtPath(const std::string& path) {
    if (path.empty()) return nullptr;
    return rememberedLookup(*this, m_pathLookups, path, kMostWatchedNames,
                            [&] { return EntityPath(path).find(*this); });
}

// Uses a table apart from the path lookups, since the same text can lead to different entities as
// a path and as a plain name.
Entity* Area::findEntityKept(std::string_view name) {
    return rememberedLookup(*this, m_nameLookups, name, kMostWatchedNames, [&]() -> Entity* {
        Entity* entity = findEntity(name);
        return entity && !entity->isDeleted() ? entity : nullptr;
    });
}

// Passing the entity being named as `except` keeps it from clashing with itself.
bool Area::rootNameTaken(std::string_view name, const Entity* except) const {
    const auto found = m_rootsByName.find(name);
    if (found == m_rootsByName.end()) return false;
    for (const Entity* root : found->second)
        if (root != except && root->isSerializable()) return true;
    return false;
}

// A root key of 0 means "not a root", so enrolling twice changes nothing. With m_nextRootKey at 5,
// a free key 9 is used and the next becomes 10; a later free key 3 is used too and the next stays
// 10.
void Area::enrollRoot(Entity& entity, std::uint64_t key) {
    if (entity.m_rootKey != 0) return;
    if (key == 0 || m_roots.count(key)) key = m_nextRootKey;
    m_nextRootKey = std::max(m_nextRootKey, key + 1);
    entity.m_rootKey = key;
    m_roots.emplace(key, &entity);
    m_rootsByName[entity.m_name].push_back(&entity);
    // Remembers whether the name was counted, so dropRoot takes back exactly what was added even
    // if isSerializable has changed since.
    entity.m_rootNameCounted = entity.isSerializable();
    if (entity.m_rootNameCounted) entityNames.add(entity.m_name);
    // Which root of the name a path finds may have changed.
    noteNameChange(entity.m_name);
}

// Finds the entity under its current m_name, so the tables must still have it filed under that
// name when this is called.
void Area::dropRoot(Entity& entity) {
    if (entity.m_rootKey == 0) return;
    m_roots.erase(entity.m_rootKey);
    entity.m_rootKey = 0;
    if (const auto found = m_rootsByName.find(entity.m_name); found != m_rootsByName.end()) {
        std::erase(found->second, &entity);
        if (found->second.empty()) m_rootsByName.erase(found);
    }
    if (entity.m_rootNameCounted) entityNames.remove(entity.m_name);
    entity.m_rootNameCounted = false;
    noteNameChange(entity.m_name);
}

// Key 0 is refused because it marks an entity that is no root. The table by name needs no update:
// it holds pointers, and rootNamed reads the keys from the entities.
bool Area::placeRoot(Entity& root, std::uint64_t key) {
    if (root.m_rootKey == 0 || key == 0) return false;
    if (root.m_rootKey == key) return true;
    if (m_roots.count(key)) return false;
    m_roots.erase(root.m_rootKey);
    root.m_rootKey = key;
    m_roots.emplace(key, &root);
    m_nextRootKey = std::max(m_nextRootKey, key + 1);
    // The first saved root of a name is the one a path names: a place
    // changed moves the name's stamp on, as a rename does, so a remembered
    // lookup of it is made again.
    noteNameChange(root.m_name);
    return true;
}

// Erasing keeps the order of the remaining behaviours. The counter moves only when something was
// really removed.
void Area::removeFromActivationList(Behavior* behavior) {
    auto it = std::find(activationList.begin(), activationList.end(), behavior);
    if (it != activationList.end()) {
        activationList.erase(it);
        ++behaviorRemovals;
    }
}

void Area::queueForDestruction(Entity* entity) { destructionQueue.push_back(entity); }

void Area::flushDestroyed() {
    if (destructionQueue.empty()) return;
    // A destructor may queue more entities: take the queue and go again until
    // it stays empty, so nothing is lost and nothing is freed twice.
    while (!destructionQueue.empty()) {
        // The batch lives in a member so that destroyEntities, called from a destructor, can blank
        // its entries. The queue receives the emptied batch vector in exchange and collects what
        // is queued meanwhile.
        m_flushing.swap(destructionQueue);
        destructionQueue.clear();
        for (std::size_t i = 0; i < m_flushing.size(); ++i) {
            Entity* entity = m_flushing[i];
            if (!entity) continue;  // destroyed directly meanwhile
            m_flushing[i] = nullptr;
            (entity->isActive() ? activeEntities : inactiveEntities).destroy(entity);
        }
        m_flushing.clear();
    }
    // Done once after all batches, since freeing entities can move colliders inside their pools
    // and leave bodies with stale links.
    refreshColliderLinks();
    entitiesFreed();
}

void Area::refreshColliderLinks() {
    for (auto& element : activeComponents.pool<RigidBodyComponent>()) {
        RigidBodyComponent& body = element.value;
        Entity* owner = body.owner();
        if (!owner) continue;
        body.setColliderLink(owner->getComponent<ColliderComponent>());
    }
}

// Null entries are skipped, but no entity may appear twice in the array, as the first destroy
// frees it. The relinking and the hook run even when nothing was destroyed.
void Area::destroyEntities(Entity* const* entities, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Entity* entity = entities[i];
        if (!entity) continue;
        // An entity waiting in the queue must not be freed twice.
        std::replace(destructionQueue.begin(), destructionQueue.end(), entity, static_cast<Entity*>(nullptr));
        // Blanked rather than erased: flushDestroyed may be walking this vector by index, and
        // erasing would shift entries past it.
        std::replace(m_flushing.begin(), m_flushing.end(), entity, static_cast<Entity*>(nullptr));
        destructionQueue.erase(std::remove(destructionQueue.begin(), destructionQueue.end(), nullptr),
                               destructionQueue.end());
        (entity->isActive() ? activeEntities : inactiveEntities).destroy(entity);
    }
    refreshColliderLinks();
    entitiesFreed();
}

void Area::destroyEntity(Entity* entity) { destroyEntities(&entity, 1); }

void Area::clearEntities() {
    activeEntities.clear();
    inactiveEntities.clear();
    // Entities deleted while the lists were cleared are gone already.
    destructionQueue.clear();
    // Also reached from the destructor, so the hook can run while an area is being torn down.
    entitiesFreed();
}

}  // namespace oska

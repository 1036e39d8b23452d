#include "engine/ecs/oska_entity_ref.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

namespace {

// The references waiting for their reading's end, over every thread (a
// reference may go on another thread than the one that read it).
std::mutex g_waitingMutex;
EntityRef* g_waitingHead = nullptr;
std::uint64_t g_nextReading = 1;

// The reading open on this thread, innermost first.
thread_local EntityRef::Reading* t_reading = nullptr;
thread_local std::uint64_t t_readingId = 0;

std::atomic<std::uint64_t> g_lookedAt{0};

// The first child of `at` named `name` that is not deleted.
Entity* liveChildNamed(const Entity& at, std::string_view name) {
    for (Entity* child : at.children()) {
        g_lookedAt.fetch_add(1, std::memory_order_relaxed);
        if (!child->isDeleted() && child->name() == name) return child;
    }
    return nullptr;
}

// Follows the names of path down from `at`.
Entity* followNames(Entity* at, std::string_view path) {
    std::size_t start = 0;
    while (at) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) return liveChildNamed(*at, path.substr(start));
        at = liveChildNamed(*at, path.substr(start, slash - start));
        start = slash + 1;
    }
    return nullptr;
}

}  // namespace

// ---- paths ---------------------------------------------------------------------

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

std::uint64_t EntityRef::entitiesLookedAt() { return g_lookedAt.load(std::memory_order_relaxed); }

Entity* EntityRef::findPath(Area& area, std::string_view path) {
    if (path.empty()) return nullptr;
    const std::size_t slash = path.find('/');
    Entity* root = area.rootNamed(path.substr(0, slash));
    g_lookedAt.fetch_add(1, std::memory_order_relaxed);
    if (!root || slash == std::string_view::npos) return root;
    return followNames(root, path.substr(slash + 1));
}

Entity* EntityRef::findBelow(const Entity& base, std::string_view path) {
    if (path.empty()) return nullptr;
    return followNames(const_cast<Entity*>(&base), path);
}

// ---- the reference --------------------------------------------------------------

EntityRef::EntityRef(std::string path) { setPath(path); }

EntityRef::EntityRef(const EntityRef& other) { copyFrom(other); }

EntityRef& EntityRef::operator=(const EntityRef& other) {
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

EntityRef::EntityRef(EntityRef&& other) noexcept {
    copyFrom(other);
    other.clear();
}

EntityRef& EntityRef::operator=(EntityRef&& other) noexcept {
    if (this != &other) {
        clear();
        copyFrom(other);
        other.clear();
    }
    return *this;
}

EntityRef::~EntityRef() {
    stopListening();
    stopWaiting();
}

void EntityRef::copyFrom(const EntityRef& other) {
    m_handle = other.m_handle;
    m_path = other.m_path;
    m_lookedIn = other.m_lookedIn;
    m_lookedAt = other.m_lookedAt;
    m_looked = other.m_looked;
    m_readFor = other.m_readFor;
    m_readWho = other.m_readWho;
    if (other.m_listened) listen(other.m_listened);
    // A path not yet resolved waits for the reading its source waits for, or
    // else for the one under way here (a prefab's component copied into the
    // level being read).
    if (!m_handle.named() && !m_path.empty()) {
        if (other.m_reading != 0)
            waitForReading(other.m_reading);
        else if (t_reading && !m_looked)
            waitForReading(t_readingId);
    }
}

void EntityRef::listen(Entity* entity) {
    if (entity == m_listened) return;
    stopListening();
    // A dying entity takes no listener: the reference finds it gone.
    if (entity && entity->addReferrer(this)) m_listened = entity;
}

void EntityRef::stopListening() {
    if (!m_listened) return;
    m_listened->removeReferrer(this);
    m_listened = nullptr;
}

void EntityRef::bind(Entity* entity) {
    stopWaiting();
    m_looked = false;
    m_handle = EntityHandle(entity);
    listen(entity);
}

void EntityRef::set(Entity* entity) {
    clear();
    // One on its way out is held by nothing.
    if (!entity || entity->isDying()) return;
    m_path = pathOf(entity);
    bind(entity);
}

void EntityRef::setPath(const std::string& path) {
    clear();
    m_path = path;
    if (m_path.empty() || !t_reading) return;
    // Named in the line said when the reading finds the path naming nothing.
    if (t_assetSource.depth > 0) m_readFor = assetSourceField();
    m_readWho = t_assetSource.who;
    waitForReading(t_readingId);
}

void EntityRef::holdSerial(std::uint64_t serial) {
    stopListening();
    stopWaiting();
    m_looked = false;
    m_handle = EntityHandle::ofSerial(serial);
}

void EntityRef::clear() {
    stopListening();
    stopWaiting();
    m_handle.reset();
    m_path.clear();
    m_readFor.clear();
    m_readWho.clear();
    m_looked = false;
    m_lookedIn = nullptr;
}

const std::string& EntityRef::path() const {
    if (m_handle.named()) {
        const Entity* entity = m_listened ? m_listened : m_handle.get();
        if (entity && !entity->isDeleted()) m_path = pathOf(entity);
    }
    return m_path;
}

Entity* EntityRef::get(Area& area) {
    if (m_handle.named()) {
        if (m_listened && !m_listened->isDeleted()) return &m_listened->area() == &area ? m_listened : nullptr;
        // Gone, or back under its number (an undo): the number decides.
        Entity* entity = m_handle.get();
        if (!entity || &entity->area() != &area) return nullptr;
        listen(entity);
        return entity;
    }
    if (m_path.empty()) return nullptr;
    if (m_looked && m_lookedIn == &area && m_lookedAt == area.pathChanges()) return nullptr;
    if (Entity* entity = findPath(area, m_path)) {
        bind(entity);
        return entity;
    }
    m_looked = true;
    m_lookedIn = &area;
    m_lookedAt = area.pathChanges();
    return nullptr;
}

void EntityRef::onEntityRenamed(Entity*) {}

void EntityRef::onEntityDestroyed(Entity* entity) {
    if (entity != m_listened) return;
    // The dying entity drops its referrer list itself. A save writes where
    // it stood last.
    m_path = pathOf(entity);
    m_listened = nullptr;
}

// ---- readings --------------------------------------------------------------------

void EntityRef::waitForReading(std::uint64_t reading) {
    stopWaiting();
    const std::lock_guard lock(g_waitingMutex);
    m_reading = reading;
    m_prevWaiting = nullptr;
    m_nextWaiting = g_waitingHead;
    if (g_waitingHead) g_waitingHead->m_prevWaiting = this;
    g_waitingHead = this;
}

void EntityRef::stopWaiting() {
    if (m_reading == 0) return;
    const std::lock_guard lock(g_waitingMutex);
    if (m_prevWaiting)
        m_prevWaiting->m_nextWaiting = m_nextWaiting;
    else
        g_waitingHead = m_nextWaiting;
    if (m_nextWaiting) m_nextWaiting->m_prevWaiting = m_prevWaiting;
    m_prevWaiting = m_nextWaiting = nullptr;
    m_reading = 0;
}

EntityRef::Reading::Reading(Area* area, std::string source)
    : m_area(area), m_source(std::move(source)), m_outer(t_reading) {
    {
        const std::lock_guard lock(g_waitingMutex);
        m_id = g_nextReading++;
    }
    t_reading = this;
    t_readingId = m_id;
}

EntityRef::Reading::Reading(Area* area, Quiet) : Reading(area, std::string()) { m_say = false; }

EntityRef::Reading::~Reading() {
    t_reading = m_outer;
    t_readingId = m_outer ? m_outer->m_id : 0;
    std::vector<EntityRef*> mine;
    {
        const std::lock_guard lock(g_waitingMutex);
        for (EntityRef* ref = g_waitingHead; ref; ref = ref->m_nextWaiting)
            if (ref->m_reading == m_id) mine.push_back(ref);
    }
    // In the order they were read (the newest waits first), so that a path
    // naming nothing is said for the first entity that holds it.
    std::reverse(mine.begin(), mine.end());
    for (EntityRef* ref : mine) {
        ref->stopWaiting();
        if (!m_area) continue;
        if (Entity* entity = findPath(*m_area, ref->m_path)) {
            ref->bind(entity);
            continue;
        }
        ref->m_looked = true;
        ref->m_lookedIn = m_area;
        ref->m_lookedAt = m_area->pathChanges();
        if (!m_say) continue;
        const AssetSourceFile file(m_source);
        std::optional<AssetSourceEntity> who;
        if (!ref->m_readWho.empty()) who.emplace(ref->m_readWho);
        std::optional<AssetSourceField> field;
        if (!ref->m_readFor.empty()) field.emplace(ref->m_readFor);
        reportContentMistake("oska::EntityRef::Reading", __LINE__,
                             "the path \"%s\" names no entity of the level (its first name must be a root's); "
                             "the reference holds nothing until one is there.",
                             printableExcerpt(ref->m_path, 200).c_str());
    }
}

}  // namespace oska

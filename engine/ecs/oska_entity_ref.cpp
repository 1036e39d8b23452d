#include "engine/ecs/oska_entity_ref.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_path.h"

namespace oska {

namespace {

// The references waiting for their reading's end, over every thread (a
// reference may go on another thread than the one that read it).
std::mutex g_waitingMutex;
std::uint64_t g_nextReading = 1;

// The reading open on this thread, innermost first.
thread_local EntityRef::Reading* t_reading = nullptr;
thread_local std::uint64_t t_readingId = 0;

}  // namespace

// ---- paths ---------------------------------------------------------------------

std::string EntityRef::pathOf(const Entity* entity) { return EntityPath::of(entity); }

std::uint64_t EntityRef::entitiesLookedAt() { return EntityPath::entitiesLookedAt(); }

Entity* EntityRef::findPath(Area& area, std::string_view path) { return EntityPath(path).find(area); }

Entity* EntityRef::findBelow(const Entity& base, std::string_view path) { return EntityPath(path).findBelow(base); }

// ---- the reference --------------------------------------------------------------

struct EntityRef::Waiting {
    EntityRef* ref;
    std::uint64_t reading;
    std::string field;  // the field the path was read for
    std::string who;    // ... and the entity it was read for (its path)
    Waiting* prev = nullptr;
    Waiting* next = nullptr;
};

namespace {
EntityRef::Waiting* g_waitingHead = nullptr;
}  // namespace

EntityRef::EntityRef(std::string path) { setPath(path); }

EntityRef::EntityRef(const EntityRef& other) { copyFrom(other); }

EntityRef& EntityRef::operator=(const EntityRef& other) {
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

EntityRef::EntityRef(EntityRef&& other) noexcept { takeFrom(other); }

EntityRef& EntityRef::operator=(EntityRef&& other) noexcept {
    if (this != &other) {
        clear();
        takeFrom(other);
    }
    return *this;
}

EntityRef::~EntityRef() { stopWaiting(); }

void EntityRef::copyFrom(const EntityRef& other) {
    m_handle = other.m_handle;
    m_path = other.m_path;
    if (m_handle.named() || m_path.empty()) return;
    // A path not yet looked up waits for the reading its source waits for.
    // A path no reading waits for any more stays a path in the copy too (a
    // prefab's path to the level's entities, copied as an instance's
    // component moves between pools during a read): it is never held by
    // identity, as no read of the instance would hold it.
    if (other.m_waiting) waitForReading(other.m_waiting->reading, other.m_waiting->field, other.m_waiting->who);
}

void EntityRef::takeFrom(EntityRef& other) {
    m_handle = other.m_handle;
    m_path = std::move(other.m_path);
    if (other.m_waiting) {
        // The waiting entry moves along: only its owner changes.
        const std::lock_guard lock(g_waitingMutex);
        m_waiting = other.m_waiting;
        other.m_waiting = nullptr;
        m_waiting->ref = this;
    }
    other.m_handle.reset();
    other.m_path.clear();
}

void EntityRef::bind(Entity* entity) {
    stopWaiting();
    m_handle = EntityHandle(entity);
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
    // A kept copy's path stays a path (its identity, when it held one, comes
    // with it: holdSerial).
    if (m_path.empty() || !t_reading || KeptReferences::on()) return;
    // Named in the line said when the reading finds the path naming nothing.
    waitForReading(t_readingId, t_assetSource.depth > 0 ? assetSourceField() : std::string(), std::string(t_assetSource.who));
}

void EntityRef::holdSerial(std::uint64_t serial) {
    stopWaiting();
    m_handle = EntityHandle::ofSerial(serial);
}

void EntityRef::clear() {
    stopWaiting();
    m_handle.reset();
    m_path.clear();
}

const std::string& EntityRef::path() const {
    if (!m_handle.named()) return m_path;
    static const std::string kNone;
    const Entity* entity = m_handle.get();
    if (!entity) return kNone;
    m_path = pathOf(entity);
    return m_path;
}

Entity* EntityRef::get(Area& area) const {
    if (m_handle.named()) {
        // Gone, or back under its number (an undo): the number decides.
        Entity* entity = m_handle.get();
        return entity && &entity->area() == &area ? entity : nullptr;
    }
    return area.entityAtPath(m_path);
}

// ---- kept copies ----------------------------------------------------------------

namespace {
thread_local bool t_keptReferences = false;
}  // namespace

KeptReferences::KeptReferences() : m_outer(t_keptReferences) { t_keptReferences = true; }
KeptReferences::~KeptReferences() { t_keptReferences = m_outer; }
bool KeptReferences::on() { return t_keptReferences || KeptIdentities::on(); }

// ---- readings --------------------------------------------------------------------

void EntityRef::waitForReading(std::uint64_t reading, std::string field, std::string who) {
    stopWaiting();
    auto* waiting = new Waiting{this, reading, std::move(field), std::move(who)};
    const std::lock_guard lock(g_waitingMutex);
    waiting->next = g_waitingHead;
    if (g_waitingHead) g_waitingHead->prev = waiting;
    g_waitingHead = waiting;
    m_waiting = waiting;
}

void EntityRef::stopWaiting() {
    if (!m_waiting) return;
    const std::lock_guard lock(g_waitingMutex);
    Waiting* node = m_waiting;
    if (node->prev)
        node->prev->next = node->next;
    else
        g_waitingHead = node->next;
    if (node->next) node->next->prev = node->prev;
    m_waiting = nullptr;
    delete node;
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
        for (Waiting* node = g_waitingHead; node; node = node->next)
            if (node->reading == m_id) mine.push_back(node->ref);
    }
    // In the order they were read (the newest waits first), so that a path
    // naming nothing is said for the first entity that holds it.
    std::reverse(mine.begin(), mine.end());
    for (EntityRef* ref : mine) {
        const std::string field = std::move(ref->m_waiting->field);
        const std::string who = std::move(ref->m_waiting->who);
        ref->stopWaiting();
        if (!m_area) continue;
        if (Entity* entity = m_area->entityAtPath(ref->m_path)) {
            ref->bind(entity);
            continue;
        }
        if (!m_say) continue;
        const AssetSourceFile file(m_source);
        std::optional<AssetSourceEntity> whoSource;
        if (!who.empty()) whoSource.emplace(who);
        std::optional<AssetSourceField> fieldSource;
        if (!field.empty()) fieldSource.emplace(field);
        reportContentMistake("oska::EntityRef::Reading", __LINE__,
                             "the path \"%s\" names no entity of the level (its first name must be a root's); "
                             "the reference holds nothing until an entity stands at that path.",
                             printableExcerpt(ref->m_path, 200).c_str());
    }
}

}  // namespace oska

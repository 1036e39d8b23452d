/*
 * Turns an entity into its path text and such text back into an entity, and finds the stored
 * references inside a JSON value. Both lookups end in one walk that goes down a child per name,
 * skipping deleted children; they differ in whether it starts at a given entity or at a root the
 * area finds by name. The entities looked at are added to one counter shared by the whole program.
 */
#include "engine/ecs/oska_entity_path.h"

#include <algorithm>
#include <atomic>

#include "engine/asset_io/oska_area.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

namespace {

// Relaxed order is enough: it is a bare total, and no other memory is read on the strength of it.
std::atomic<std::uint64_t> g_lookedAt{0};

// The first child of `at` named `name` that is not deleted.
Entity* liveChildNamed(const Entity& at, std::string_view name) {
    for (Entity* child : at.children()) {
        g_lookedAt.fetch_add(1, std::memory_order_relaxed);
        if (!child->isDeleted() && child->name() == name) return child;
    }
    return nullptr;
}

// One body for const and mutable values. The loops over the enclosing containers are still running
// when visit is called, so visit must not add or remove entries there.
template <class Value, class Visit>
void visitStored(Value& value, const Visit& visit) {
    if (value.isObject()) {
        if (const JsonValue* path = value.find(EntityPath::kStoredMember); path && path->isString()) {
            visit(value);
            return;
        }
        for (auto& entry : value.getObject()) visitStored(entry.value, visit);
    } else if (value.isArray()) {
        for (auto& element : value.getArray()) visitStored(element, visit);
    }
}

}  // namespace

std::string EntityPath::join(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    if (!parent.empty()) {
        out += parent;
        out += kSeparator;
    }
    out += name;
    return out;
}

std::string EntityPath::of(const Entity* entity) {
    if (!entity) return {};
    // Measured first, then filled from its end: one allocation at most.
    std::size_t length = 0;
    for (const Entity* e = entity; e; e = e->parent()) length += e->name().size() + 1;
    // "Door Button" and "Hinge" measure 12 + 6, less 1 for the separator a root lacks: 17. Filling
    // with separators leaves only the names to copy.
    std::string path(length - 1, kSeparator);
    std::size_t end = path.size();
    for (const Entity* e = entity; e; e = e->parent()) {
        const std::string& name = e->name();
        end -= name.size();
        std::copy(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(end));
        // At the root end is 0 already, and being unsigned it would wrap.
        if (end > 0) --end;  // the '/' before it stays
    }
    return path;
}

namespace {

// Follows every name of the path down from `at` (an empty path is one
// empty name).
Entity* followNames(Entity* at, EntityPath path) {
    path.forEachName([&](std::string_view name) {
        at = liveChildNamed(*at, name);
        // Stopping at the first missing name keeps the next step from dereferencing null.
        return at != nullptr;
    });
    return at;
}

}  // namespace

Entity* EntityPath::findBelow(const Entity& base) const {
    if (empty()) return nullptr;
    return followNames(const_cast<Entity*>(&base), *this);
}

Entity* EntityPath::find(Area& area) const {
    if (empty()) return nullptr;
    Entity* root = area.savedRootNamed(firstName());
    g_lookedAt.fetch_add(1, std::memory_order_relaxed);
    const std::size_t slash = m_text.find(kSeparator);
    // A path of one name must end here, as followNames would take the empty rest for a child with
    // an empty name.
    if (!root || slash == std::string_view::npos) return root;
    return followNames(root, m_text.substr(slash + 1));
}

std::uint64_t EntityPath::entitiesLookedAt() { return g_lookedAt.load(std::memory_order_relaxed); }

void EntityPath::forEachStored(JsonValue& value, const std::function<void(JsonValue& reference)>& visit) {
    visitStored(value, visit);
}

void EntityPath::forEachStored(const JsonValue& value,
                               const std::function<void(const JsonValue& reference)>& visit) {
    visitStored(value, visit);
}

// The object must hold the member, as those given by forEachStored do: what find returns is
// dereferenced at once.
std::string& EntityPath::storedPath(JsonValue& reference) { return reference.find(kStoredMember)->getString(); }

const std::string& EntityPath::storedPath(const JsonValue& reference) {
    return reference.find(kStoredMember)->getString();
}

}  // namespace oska

#include "engine/ecs/oska_entity_order.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"

namespace oska {

namespace {

using Serial = EntityOrder::Serial;

std::vector<Entity*> entitiesOf(const EntityList& list) {
    std::vector<Entity*> entities;
    for (Entity* e = list.head(); e; e = e->next()) entities.push_back(e);
    return entities;
}

ComponentStorage& storageOf(Area& area, bool active) {
    return active ? area.activeComponents : area.inactiveComponents;
}

// The entity each element of the pool of kind T belongs to, in pool order
// (null for an element no listed entity holds).
template <typename T>
std::vector<Entity*> poolOwners(Area& area, bool active) {
    ComponentPool<T>& pool = storageOf(area, active).template pool<T>();
    std::vector<Entity*> owners(pool.size(), nullptr);
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities}) {
        for (Entity* e = list->head(); e; e = e->next()) {
            const ComponentHandle h = e->componentHandle<T>();
            if (e->isActive() != active || h == kNoComponent || !pool.isValid(h)) continue;
            owners[pool.indexOf(h)] = e;
        }
    }
    return owners;
}

std::vector<Serial> serialsOf(const std::vector<Entity*>& entities) {
    std::vector<Serial> serials;
    serials.reserve(entities.size());
    for (const Entity* e : entities) serials.push_back(EntityOrder::serialOf(e));
    return serials;
}

// How an item of a list or pool stands towards the order taken.
struct Standing {
    enum Kind { Made, Kept, StandIn, Going } kind = Made;
    std::uint32_t rank = 0;  // its place in the order taken (Kept and StandIn)
};

std::vector<Standing> standingsOf(const std::vector<Entity*>& owners, const std::vector<Serial>& taken,
                                  const std::vector<EntityOrder::StandIn>& standIns) {
    std::unordered_map<Serial, std::uint32_t> ranks;
    ranks.reserve(taken.size());
    for (std::uint32_t i = 0; i < taken.size(); ++i)
        if (taken[i] != 0) ranks.emplace(taken[i], i);
    std::unordered_map<const Entity*, std::uint32_t> standInRanks;
    for (const auto& [was, now] : standIns) {
        const auto found = ranks.find(was);
        if (now && found != ranks.end()) standInRanks[now] = found->second;
    }
    std::vector<Standing> standings(owners.size());
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const Entity* owner = owners[i];
        Standing& s = standings[i];
        if (!owner) continue;
        if (owner->isDeleted()) {
            s.kind = Standing::Going;
        } else if (const auto standIn = standInRanks.find(owner); standIn != standInRanks.end()) {
            s = {Standing::StandIn, standIn->second};
        } else if (const auto kept = ranks.find(owner->serial()); kept != ranks.end()) {
            s = {Standing::Kept, kept->second};
        }
    }
    return standings;
}

// Where the items made since the order was taken go.
enum class MadePlace {
    // Each after the kept item it stands behind now (those before every
    // kept item stay in front): a list, whose items keep their order as
    // others come and go.
    Following,
    // Behind every item the order knows, in the order they stand in now: a
    // pool, whose removals move its last item into their holes.
    Behind,
};

// The new order of the items (the index of the item for each place). The
// kept items go in the order taken, the items made since where `made`
// says; stand-ins, whose places now say nothing, take their places in the
// order taken; items going to be freed go to the back.
std::vector<std::uint32_t> newOrder(const std::vector<Standing>& standings, MadePlace made) {
    struct Group {
        std::uint32_t rank;
        std::vector<std::uint32_t> items;
    };
    std::vector<std::uint32_t> front, behind, back;
    std::vector<Group> groups;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t following = kNone;  // the group of the last kept item
    for (std::uint32_t i = 0; i < standings.size(); ++i) {
        const Standing& s = standings[i];
        switch (s.kind) {
            case Standing::Going: back.push_back(i); break;
            case Standing::StandIn: groups.push_back({s.rank, {i}}); break;
            case Standing::Kept:
                groups.push_back({s.rank, {i}});
                following = groups.size() - 1;
                break;
            case Standing::Made:
                if (made == MadePlace::Behind)
                    behind.push_back(i);
                else
                    (following == kNone ? front : groups[following].items).push_back(i);
                break;
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rank < b.rank; });
    std::vector<std::uint32_t> order = std::move(front);
    order.reserve(standings.size());
    for (const Group& group : groups) order.insert(order.end(), group.items.begin(), group.items.end());
    order.insert(order.end(), behind.begin(), behind.end());
    order.insert(order.end(), back.begin(), back.end());
    return order;
}

bool keepsEveryPlace(const std::vector<std::uint32_t>& order) {
    for (std::uint32_t i = 0; i < order.size(); ++i)
        if (order[i] != i) return false;
    return true;
}

}  // namespace

EntityOrder::Serial EntityOrder::serialOf(const Entity* entity) { return entity ? entity->serial() : 0; }

EntityOrder EntityOrder::of(Area& area) {
    EntityOrder order;
    order.m_lists[0] = serialsOf(entitiesOf(area.activeEntities));
    order.m_lists[1] = serialsOf(entitiesOf(area.inactiveEntities));
    for (const bool active : {true, false}) {
        forEachComponentKind([&]<typename T>() {
            order.m_pools[active ? 0 : 1][T::kComponentIndex] = serialsOf(poolOwners<T>(area, active));
        });
    }
    return order;
}

void EntityOrder::restore(Area& area, const std::vector<StandIn>& standIns) const {
    EntityList* lists[2] = {&area.activeEntities, &area.inactiveEntities};
    for (int l = 0; l < 2; ++l) {
        const std::vector<Entity*> entities = entitiesOf(*lists[l]);
        const std::vector<std::uint32_t> order =
            newOrder(standingsOf(entities, m_lists[l], standIns), MadePlace::Following);
        if (keepsEveryPlace(order)) continue;
        std::vector<Entity*> relinked;
        relinked.reserve(order.size());
        for (const std::uint32_t i : order) relinked.push_back(entities[i]);
        lists[l]->reorder(relinked);
    }
    bool moved = false;
    for (const bool active : {true, false}) {
        forEachComponentKind([&]<typename T>() {
            const std::vector<Entity*> owners = poolOwners<T>(area, active);
            const std::vector<std::uint32_t> order = newOrder(
                standingsOf(owners, m_pools[active ? 0 : 1][T::kComponentIndex], standIns), MadePlace::Behind);
            if (keepsEveryPlace(order)) return;
            storageOf(area, active).template pool<T>().reorder(order);
            moved = true;
        });
    }
    // Bodies hold their colliders by address.
    if (moved) area.refreshColliderLinks();
}

}  // namespace oska

#pragma once
// Where an area's entities stand: their order in the area's active and
// inactive lists (the order a save writes roots in, and the order name
// lookups meet them in) and the order of their components in every pool
// (the order the systems update and draw in: sprites at equal depth draw in
// pool order). Taken before entities are deleted, it puts the ones made
// again from what was deleted back where those stood.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ecs/oska_component_types.h"

namespace oska {

class Area;
class Entity;

class EntityOrder {
public:
    // An entity as the order knows it: its address when the order was taken
    // (only compared, never followed).
    using Address = std::uintptr_t;
    static Address addressOf(const Entity* entity) { return reinterpret_cast<Address>(entity); }
    // An entity of the order (by its address then) and the one that stands
    // for it now.
    using StandIn = std::pair<Address, Entity*>;

    // The order the area's entities and components stand in now.
    static EntityOrder of(Area& area);

    // Puts the entities the order knows, and those standing in for them, in
    // the order taken, within the places they hold now: an entity made since
    // keeps its place, and entities waiting to be freed go to the back,
    // where freeing them moves nothing else. Components likewise, in each
    // pool.
    void restore(Area& area, const std::vector<StandIn>& standIns) const;

    bool empty() const { return m_lists[0].empty() && m_lists[1].empty(); }

private:
    // [0] the active list or storage, [1] the inactive one.
    std::vector<Address> m_lists[2];
    std::vector<Address> m_pools[2][kComponentKinds];
};

}  // namespace oska

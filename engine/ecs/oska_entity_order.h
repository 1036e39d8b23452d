#pragma once
// Where an area's entities stand: their order in the area's active and
// inactive lists (the order a save writes roots in, and the order name
// lookups meet them in) and the order of their components in every pool
// (the order the systems update and draw in: sprites at equal depth draw in
// pool order). Taken before entities are deleted, it puts the ones made
// again from what was deleted back where those stood. It knows entities by
// their serial numbers, never by their addresses: an entity made after the
// order was taken, in the memory of one freed since, is a newcomer to it.
// A component is known by its owner's serial and its kind (its pool).

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ecs/oska_component_types.h"

namespace oska {

class Area;
class Entity;

class EntityOrder {
public:
    // An entity as the order knows it: its serial number (0 for none).
    using Serial = std::uint64_t;
    static Serial serialOf(const Entity* entity);
    // An entity of the order (by its serial) and the one that stands for it
    // now.
    using StandIn = std::pair<Serial, Entity*>;

    // The order the area's entities and components stand in now.
    static EntityOrder of(Area& area);

    // Puts the entities the order knows, and those standing in for them, in
    // the order taken, within the places they hold now: an entity made since
    // keeps its place among them, and entities waiting to be freed go to the
    // back, where freeing them moves nothing else. Components likewise, in
    // each pool, except that components made since go behind those the
    // order knows (where they were added: removals since may have moved
    // them, as a removal fills its hole with the pool's last component).
    void restore(Area& area, const std::vector<StandIn>& standIns) const;

    bool empty() const { return m_lists[0].empty() && m_lists[1].empty(); }

private:
    // [0] the active list or storage, [1] the inactive one.
    std::vector<Serial> m_lists[2];
    std::vector<Serial> m_pools[2][kComponentKinds];
};

}  // namespace oska

#include "engine/physics/oska_collision_event.h"

#include <utility>
#include <vector>

#include "engine/ecs/oska_entity.h"
#include "engine/physics/oska_rigid_body_component.h"

namespace oska {

namespace {

// Whether the behaviour is still one of the entity's (a hook may have
// destroyed it).
bool stillOwned(Entity& entity, const Behavior* behavior) {
    for (const auto& bucket : entity.behaviors()) {
        if (bucket.value == behavior) return true;
    }
    return false;
}

// The entity's behaviours with the flag are gathered first: hooks may add
// behaviours to the entity (its table may grow) or destroy some.
void deliver(Entity& entity, std::uint16_t flag, CollisionEvent::Hook hook, const CollisionEvent& event) {
    Behavior* inline_[8];
    std::vector<Behavior*> spill;
    std::size_t count = 0;
    entity.forEachBehavior(flag, [&](Behavior* b) {
        if (count < 8) {
            inline_[count] = b;
        } else {
            if (spill.empty()) spill.assign(inline_, inline_ + 8);
            spill.push_back(b);
        }
        ++count;
    });
    Behavior** list = count <= 8 ? inline_ : spill.data();
    Area& area = entity.area();
    const std::uint64_t removals = area.behaviorRemovals;
    for (std::size_t i = 0; i < count; ++i) {
        Behavior* b = list[i];
        // Nothing left the area's behaviour list since the walk began: every
        // gathered behaviour is alive. Otherwise look for it.
        if (area.behaviorRemovals != removals && !stillOwned(entity, b)) continue;
        (b->*hook)(event);
    }
}

}  // namespace

CollisionEvent CollisionEvent::mirrored() const {
    CollisionEvent m;
    m.self = other;
    m.other = self;
    m.contact = contact;
    m.contact.normal = -contact.normal;
    // Two points change places; a single point stays in the first slot, the
    // only one a receiver reads.
    if (contact.contactCount >= 2) {
        m.contact.contacts[0] = contact.contacts[1];
        m.contact.contacts[1] = contact.contacts[0];
    }
    return m;
}

void CollisionEvent::dispatch(std::uint16_t flag, Hook hook) const {
    if (!self || !other) return;
    Entity* selfOwner = self->owner();
    Entity* otherOwner = other->owner();
    const bool toSelf = (other->collide_family & self->collide_against) != 0;
    const bool toOther = (self->collide_family & other->collide_against) != 0;
    CollisionEvent reply = mirrored();

    if (toSelf && selfOwner) deliver(*selfOwner, flag, hook, *this);
    if (!toOther || !otherOwner) return;
    if (toSelf && selfOwner) {
        // The first half may have moved bodies in their pools: find them again.
        reply.self = otherOwner->getComponent<RigidBodyComponent>();
        reply.other = selfOwner ? selfOwner->getComponent<RigidBodyComponent>() : nullptr;
        if (!reply.self || !reply.other) return;
    }
    deliver(*otherOwner, flag, hook, reply);
}

}  // namespace oska

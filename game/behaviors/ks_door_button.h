#pragma once
// Buttons that open doors.

#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// A shootable switch: a player bullet hitting it switches its animation from
// "off" to "on" and shatters the referenced door into a 10 x 10 grid of
// physics fragments, each showing its own piece of the door's picture,
// thrown away from the impact and gone after a random lifetime of up to 2 s.
class DoorButton final : public oska::Behavior {
public:
    static constexpr int kGridSize = 10;
    static constexpr int kFragmentCount = kGridSize * kGridSize;
    static constexpr const char* kFragmentName = "__physicsFragment__";
    static constexpr const char* kDustEffect = "assets/particle_fx/Door_Destruction.pfx";
    static constexpr float kFragmentDensity = 1.4f;
    static constexpr float kMaxLifetime = 2.0f;

    explicit DoorButton(oska::Entity* owner);
    const char* getName() const override { return "Door Button"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    void forEachEntityRef(const std::function<void(oska::EntityRef&)>& visit) override { visit(m_door); }
    static auto fields() { return std::make_tuple(field("m_DoorRef", &DoorButton::m_door).shown("door")); }

    oska::EntityRef& door() { return m_door; }

private:
    // Replaces the door by its fragments; false (nothing created, door kept)
    // when the door sprite has no area.
    bool shatter(oska::Entity& door, const oska::CollisionEvent& event);

    oska::EntityRef m_door;
};

}  // namespace game

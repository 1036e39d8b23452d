#pragma once
// A behaviour that casts rays for testing.

#include <cstdint>
#include <glm/vec2.hpp>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ks_behavior_fields.h"
#include "game/ks_collision_families.h"

namespace oska {
class Entity;
}

namespace game {

// Casts a ray from the entity every step, draws it in the debug drawing (red:
// the whole ray, cyan: up to the hit) and, while it hits something, logs what
// it sees every time the hit time passes half a second.
class RaycastTest final : public oska::Behavior {
public:
    static constexpr float kPrintInterval = 0.5f;

    explicit RaycastTest(oska::Entity* owner, glm::vec2 direction = glm::vec2(1.0f, 0.0f), float distance = 4.0f,
                         std::uint32_t mask = 4);
    const char* getName() const override { return "Raycast Test"; }
    void onUpdate(float dt) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // "Direction" goes through setDirection, so a zero direction leaves (1, 0).
    static void readDirection(RaycastTest& ray, const oska::JsonValue& data);
    static auto fields() {
        using R = RaycastTest;
        return std::make_tuple(field("Direction", &R::m_direction).readWith(&R::readDirection).shown("direction"),
                               field("Length", &R::m_distance).orDefault(4.0f).shown("length"),
                               field("RaycastAgainst", &R::m_mask)
                                   .orDefault(std::uint32_t{PLATFORM_FAMILY})
                                   .shown("collide against")
                                   .as(FieldWidget::Bitfield));
    }

    glm::vec2 direction() const { return m_direction; }
    // A zero direction is refused: the ray keeps its previous one.
    void setDirection(glm::vec2 direction);
    float length() const { return m_distance; }
    void setLength(float length) { m_distance = length; }
    std::uint32_t mask() const { return m_mask; }
    void setMask(std::uint32_t mask) { m_mask = mask; }
    float hitDistance() const { return m_hitDistance; }

private:
    glm::vec2 m_direction;
    float m_distance;
    float m_hitDistance = 0.0f;
    float m_printTimer = 0.0f;
    std::uint32_t m_mask;
};

}  // namespace game

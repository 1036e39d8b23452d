#pragma once
// The beam weapon.

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "engine/graphics/oska_color.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// A continuous laser. While it fires it casts a ray from its entity along its
// direction every step, stops at the first body whose family meets its mask,
// damages that body in proportion to the step, shakes the screen, sprays a
// one-step impact effect at the hit point and draws itself as a thick line.
// Firing is a timer that fire calls extend; a force-fire beam fires always.
class BeamWeapon final : public oska::Behavior {
public:
    // What a beam created from data uses when a key is absent.
    static constexpr float kDefaultDataRange = 20.0f;
    static constexpr std::uint32_t kDefaultDataCollide = 0;

    explicit BeamWeapon(oska::Entity* owner);
    const char* getName() const override { return "Beam Weapon"; }
    void onUpdate(float dt) override;
    void onFrameEnd() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // The ray measures distances along the direction, so a stored direction is
    // read as a unit vector (a zero direction stays zero). The direction is
    // shown by the inspector's own step, as an angle, for a force-fire beam.
    static void readDirection(BeamWeapon& beam, const oska::JsonValue& data);
    static auto fields() {
        using W = BeamWeapon;
        return std::make_tuple(
            field("offset", &W::m_offset).orIfMissing(glm::vec3(0.0f)).shownAt(6),
            field("range", &W::m_range).orIfMissing(kDefaultDataRange),
            field("width", &W::m_width).orIfMissing(0.033f),
            field("sduration", &W::m_shakeDuration).orIfMissing(0.1f).shown("shake duration"),
            field("smag", &W::m_shakeMagnitude).orIfMissing(0.1f).shown("shake magnitude"),
            field("color", &W::m_color).orIfMissing(oska::Color(6.0f, 1.0f, 1.0f, 0.5f)),
            field("collide", &W::m_collide)
                .orIfMissing(kDefaultDataCollide)
                .shown("collide with")
                .as(FieldWidget::Bitfield)
                .shownAt(0),
            field("forcefire", &W::m_forceFire).orIfMissing(false).shown("force fire"),
            field("direction", &W::m_direction).readWith(&W::readDirection).hidden());
    }

    // Fires for at least `duration` seconds along dir (normalised; a zero
    // direction stays zero and the beam then hits nothing).
    void fire(glm::vec2 dir, float duration);
    // Fires for at least `duration` seconds at the angle (radians).
    void fireAtAngle(float angle, float duration);

    float fireTime() const { return m_fireTime; }
    glm::vec2 direction() const { return m_direction; }
    void setDirection(glm::vec2 direction);
    const glm::vec3& offset() const { return m_offset; }
    void setOffset(const glm::vec3& offset) { m_offset = offset; }
    float range() const { return m_range; }
    void setRange(float range) { m_range = range; }
    float width() const { return m_width; }
    void setWidth(float width) { m_width = width; }
    const oska::Color& color() const { return m_color; }
    void setColor(const oska::Color& color) { m_color = color; }
    std::uint32_t collide() const { return m_collide; }
    void setCollide(std::uint32_t mask) { m_collide = mask; }
    float shakeDuration() const { return m_shakeDuration; }
    void setShakeDuration(float seconds) { m_shakeDuration = seconds; }
    float shakeMagnitude() const { return m_shakeMagnitude; }
    void setShakeMagnitude(float magnitude) { m_shakeMagnitude = magnitude; }
    bool forceFire() const { return m_forceFire; }
    void setForceFire(bool on) { m_forceFire = on; }
    // The beam's length found by the last update: 0 when it did not fire.
    float currentLength() const { return m_currentLength; }

private:
    float m_fireTime = 0.0f;
    glm::vec2 m_direction{0.0f, 1.0f};
    glm::vec3 m_offset{0.0f};
    float m_range = 10.0f;
    float m_width = 0.033f;
    oska::Color m_color{6.0f, 1.0f, 1.0f, 0.5f};
    std::uint32_t m_collide = 4;
    float m_shakeDuration = 0.1f;
    float m_shakeMagnitude = 0.1f;
    float m_currentLength = 0.0f;
    bool m_forceFire = false;
};

}  // namespace game

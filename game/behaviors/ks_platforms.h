#pragma once
// Moving platforms and platform materials.

#include <cstdint>

#include "engine/ecs/oska_behavior.h"

namespace oska {
class Entity;
}

namespace game {

class PlatformFloat final : public oska::Behavior {
public:
    explicit PlatformFloat(oska::Entity* owner) : oska::Behavior(owner) { setFlags(0x1); }
    const char* getName() const override { return "Platform Float"; }

private:
    float m_yOffset = 1.0f;        // "Y Offset"
    float m_speed = 0.5f;          // "Speed"
    float m_currentOffset = 0.0f;  // "Current Offset"
    bool m_upInitially = true;     // "upInitially"
    bool m_goingUp = false;
    float m_elapsed = 0.0f;
    float m_upper = 1.0f;
    float m_lower = -1.0f;
};

class PlatformMaterial final : public oska::Behavior {
public:
    explicit PlatformMaterial(oska::Entity* owner, std::int32_t material = 0)
        : oska::Behavior(owner), m_material(material) {}
    const char* getName() const override { return "PlatformMaterial"; }

private:
    std::int32_t m_material;
};

}  // namespace game

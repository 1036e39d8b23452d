#pragma once
// Checkpoints and the win trigger.

#include <glm/vec2.hpp>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "game/ks_behavior_fields.h"

namespace oska {
class Entity;
}

namespace game {

// Records a respawn point in the engine globals "PlayerSpawnX" and
// "PlayerSpawnY" the first time a player touches it, then rises and glows
// brighter to show it has been used. The main game state places the players
// there when a level starts and the death screen restarts from it.
class Checkpoint final : public oska::Behavior {
public:
    static constexpr float kDefaultRiseAmount = 5.0f;

    explicit Checkpoint(oska::Entity* owner);
    const char* getName() const override { return "Checkpoint"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // Switching "is active" also switches the look; the spawn values stay.
    static auto fields() {
        using C = Checkpoint;
        return std::make_tuple(shownOnly("is active", &C::m_active).editedThrough(&C::setActiveLook),
                               field("m_SpawnOffset", &C::m_spawnOffset).shown("player spawn offset"),
                               field("m_RiseAmount", &C::m_riseAmount).shown("rise amount"));
    }

    // The entity's local position (x, y) plus the spawn offset.
    glm::vec2 spawnPoint() const;
    // Switches the flag and, when the entity has both a sprite and a particle
    // emitter, its look: active alpha 1 and 100 particles, spent alpha 1.4
    // and 200 particles. The spawn values are not touched.
    void setActiveLook(bool active);

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    const glm::vec2& spawnOffset() const { return m_spawnOffset; }
    void setSpawnOffset(const glm::vec2& offset) { m_spawnOffset = offset; }
    float riseAmount() const { return m_riseAmount; }
    void setRiseAmount(float amount) { m_riseAmount = amount; }

private:
    glm::vec2 m_spawnOffset{0.0f, 0.0f};
    bool m_active = true;
    float m_riseAmount = kDefaultRiseAmount;
};

// Ends the level when a player touches it: plays "victory", starts the HDR
// look transition and, after four seconds of update time, replaces the main
// game state with the win screen at the main game state's stack index.
class WinOnTouch final : public oska::Behavior {
public:
    static constexpr float kDelaySeconds = 4.0f;

    explicit WinOnTouch(oska::Entity* owner);
    const char* getName() const override { return "WinOnTouch"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onUpdate(float dt) override;

    // Seconds left before the win screen replaces the level.
    float delay() const { return m_delay; }

private:
    float m_delay = kDelaySeconds;
    bool m_finished = false;
};

}  // namespace game

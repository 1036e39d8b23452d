#pragma once
// Health pickups, stations and platforms. Each heals a player standing on
// the ground (walking or idle) through the player's combat component.

#include "engine/ecs/oska_behavior.h"
#include "game/behaviors/ks_held_child.h"

namespace oska {
class Entity;
}

namespace game {

class PlayerMovement;

// Heals a grounded player by a fifth of the maximum health on touch, plays
// "pickup" and deletes its entity.
class HealthPickupBehavior final : public oska::Behavior {
public:
    static constexpr float kHealFraction = 0.2f;

    explicit HealthPickupBehavior(oska::Entity* owner);
    const char* getName() const override { return "HealthPickupBehavior"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;
};

// A one-use station: a walking or idle player in contact who presses
// gamepad button 5 is healed fully and the station's particles go out. While
// an idle player stands at a charged station the prompt (the station's
// child "Prompt") fades in; it stays up to three seconds after the player
// leaves, then fades out and hides.
class HealthStationBehavior final : public oska::Behavior {
public:
    static constexpr int kUseButton = 5;
    static constexpr float kMinPromptLevel = -0.5f;
    static constexpr float kMaxPromptLevel = 4.0f;

    explicit HealthStationBehavior(oska::Entity* owner);
    const char* getName() const override { return "HealthStationBehavior"; }
    void onCollisionStay(const oska::CollisionEvent& event) override;
    void onUpdate(float dt) override;

    bool isCharged() const { return m_charged; }
    float promptLevel() const { return m_promptLevel; }
    bool idlePlayerPresent() const { return m_idlePlayerPresent; }

private:
    bool m_charged = true;
    float m_promptLevel = kMinPromptLevel;
    float m_previousLevel = kMinPromptLevel;
    bool m_idlePlayerPresent = false;
    HeldChild m_prompt{kStationPromptName};
};

// A platform that adds a little health to a grounded player on it at every
// step of contact. Built by code, not registered by name.
class HealthPlatformBehavior final : public oska::Behavior {
public:
    static constexpr float kHealthPerStep = 0.01f;

    explicit HealthPlatformBehavior(oska::Entity* owner);
    const char* getName() const override { return "HealthPlatformBehavior"; }
    void onCollisionStay(const oska::CollisionEvent& event) override;
};

// The player behind the other body of a collision event: a body of the
// player family whose entity carries a PlayerMovement; null otherwise.
PlayerMovement* playerInContact(const oska::CollisionEvent& event);
// Walking or idle.
bool isGroundedMode(const PlayerMovement& player);

}  // namespace game

#pragma once
// Bullets and their lifetimes.

#include <cstdint>
#include <glm/vec2.hpp>
#include <string>
#include <tuple>

#include "engine/ecs/oska_behavior.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/ks_behavior_fields.h"
#include "game/ks_collision_families.h"

namespace game {

// Flies its entity in a straight line: every step the rigid body's velocity
// becomes direction x speed. The direction is kept normalised (a zero
// direction stays zero: the bullet stands still). The first contact ends the
// bullet, after sticking an impact decal to what it hit when it has one.
class BulletMovement final : public oska::Behavior {
public:
    // The speed a bullet created from data without "Speed" flies at.
    static constexpr float kDefaultDataSpeed = 9.0f;
    // The decal depth counter at program start.
    static constexpr float kInitialDecalDepth = 0.005f;

    explicit BulletMovement(oska::Entity* owner, glm::vec2 direction = glm::vec2(1.0f, 0.0f), float speed = 4.0f);
    const char* getName() const override { return "Bullet Movement"; }
    void onUpdate(float dt) override;
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    // "ImpactDecal" is written only while the decal is used, and reading it
    // switches the decal on. The inspector shows the decal's prefab only
    // while it is used (a step of its own after the table's fields).
    static void readImpactDecal(BulletMovement& bullet, const oska::JsonValue& data);
    static void writeImpactDecal(const BulletMovement& bullet, oska::JsonValue& data);
    static auto fields() {
        using M = BulletMovement;
        return std::make_tuple(field("Speed", &M::m_speed).orIfMissing(kDefaultDataSpeed).shown("speed"),
                               field("ImpactDecal", &M::m_impactDecal)
                                   .readWith(&M::readImpactDecal)
                                   .writeWith(&M::writeImpactDecal)
                                   .namingFile(oska::kPrefabKind)
                                   .hidden(),
                               shownOnly("use impact decal", &M::m_useImpactDecal));
    }

    glm::vec2 direction() const { return m_direction; }
    void setDirection(glm::vec2 direction);
    float speed() const { return m_speed; }
    void setSpeed(float speed) { m_speed = speed; }
    bool usesImpactDecal() const { return m_useImpactDecal; }
    void setUseImpactDecal(bool on) { m_useImpactDecal = on; }
    const oska::PrefabLink& impactDecal() const { return m_impactDecal; }
    void setImpactDecal(const std::string& prefabPath) { m_impactDecal.prefab_path = prefabPath; }

    // The program-wide depth counter that orders impact decals: each new
    // decal draws a little above the previous one; it wraps before reaching
    // 1.0 so decals never climb far above their surface.
    static float decalDepth();
    static void resetDecalDepth(float value = kInitialDecalDepth);

private:
    // Sticks a new impact decal to the surface the event's other body belongs
    // to (the nearest entity with a sprite, walking up from the body's owner).
    void placeImpactDecal(const oska::CollisionEvent& event);

    glm::vec2 m_direction;
    float m_speed;
    bool m_useImpactDecal = false;
    oska::PrefabLink m_impactDecal;
};

// Player Two's stun bullet. It grows lengthwise while it flies (the sprite's
// y scale and the front edge of its polygon collider, until the y scale
// reaches Growth_Amount) and its first contact ends it. A hit drone gets a
// "sparks" child for the stun time and every behaviour of it switches to a
// "Stunned" action list: it drops, loses its armour, and after the stun time
// gets its armour back and returns to its "Movement" list.
class BulletStunMovement final : public oska::Behavior {
public:
    // How long a hit drone shows its sparks, in seconds.
    static constexpr float kStunTime = 5.0f;
    static constexpr std::uint32_t kDroneFamily = DRONE_FAMILY;
    static constexpr const char* kSparksPrefab = "assets/prefabs/Particles/Drone_Stun_Sparks.prefab.json";
    // The prefab of the sparks a hit drone shows (tests point it elsewhere).
    static inline std::string sparksPrefab = kSparksPrefab;

    explicit BulletStunMovement(oska::Entity* owner, float growthSpeed = 1.01f, float growthAmount = 5.0f);
    ~BulletStunMovement() override;
    const char* getName() const override { return "Bullet Stun"; }
    void onUpdate(float dt) override;
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        using S = BulletStunMovement;
        return std::make_tuple(field("Growth_Speed", &S::Growth_Speed).orDefault(1.05f).shown("Growth Speed"),
                               field("Growth_Amount", &S::Growth_Amount).orDefault(3.0f).shown("Growth Amount"));
    }

    // The stun's effect on one behaviour of the hit entity: the sparks, once
    // per entity while a "sparks" child exists, then the behaviour's
    // "Stunned" list, built on its first stun and only re-activated later (a
    // stun in progress is not extended).
    void applyStun(oska::Behavior& target);

    float Growth_Speed;   // scale units per second
    float Growth_Amount;  // the sprite's y scale at which growth stops
    // Copied into every stunned behaviour: 5 s, blocking and restarting.
    TimerData stunTimer{kStunTime, TimerData::BLOCK | TimerData::RESTART};

private:
    // A "sparks" child for the stun time, unless the entity has one.
    void addSparks(oska::Entity& e);
};

// Deletes its entity once its lifetime (seconds) has run out. Runs every step
// wherever the entity is.
class TimedDestruction final : public oska::Behavior {
public:
    static constexpr float kDefaultLifetime = 2.0f;

    explicit TimedDestruction(oska::Entity* owner, float lifetime = kDefaultLifetime);
    const char* getName() const override { return "Timed Destruction"; }
    void onUpdate(float dt) override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(
            field("Lifetime", &TimedDestruction::m_lifetime).orIfMissing(kDefaultLifetime).shown("lifetime"));
    }

    float lifetime() const { return m_lifetime; }
    void setLifetime(float seconds) { m_lifetime = seconds; }

private:
    float m_lifetime;
};

// Steers a bullet towards a target entity through a one-point patrol whose
// way point follows the target. It follows the target only while it has one:
// with none (never given, or the target was destroyed) all its hooks are off.
// While it has a target any contact ends the bullet.
class HomingBullet final : public oska::Behavior {
public:
    HomingBullet(oska::Entity* owner, oska::Entity* target, float maxSpeed, float maxForce, float arriveRadius);
    ~HomingBullet() override;
    const char* getName() const override { return "Homing Bullet"; }
    void onUpdate(float dt) override;
    // Any contact ends the bullet.
    void onCollisionEnter(const oska::CollisionEvent& event) override;
    void onDebugDraw() override;
    void deserialize(oska::JsonValue& data) override;
    void serialize(oska::JsonValue& data) override;
    void onInspect() override;
    static auto fields() {
        return std::make_tuple(field("m_FollowWayPoints", &HomingBullet::m_follow).shown("homing settings"));
    }

    // Hooks on (frame and collision enter) with a target, all off without
    // one. A target that goes is let go: the hooks go off.
    void setTarget(oska::Entity* target);
    oska::Entity* target() const { return m_target.get(); }
    float maxSpeed() const { return m_follow.max_speed; }
    float maxForce() const { return m_follow.max_force; }
    float arriveRadius() const { return m_follow.arrive_radius; }
    const PatrolWayPointsData& followData() const { return m_follow; }

private:
    // The target while it is there; lets it go (hooks off) once it is gone.
    oska::Entity* liveTarget();

    PatrolWayPointsData m_follow;
    oska::EntityHandle m_target;
};

// Makes its entity deal the attacker's attack to whatever it touches. The
// attacker (for spawned bullets the bullet itself, carrying its shooter's
// attack) is held by its identity: while it is gone the behaviour does
// nothing.
class AttackOnContact final : public oska::Behavior {
public:
    AttackOnContact(oska::Entity* owner, oska::Entity* attacker);
    const char* getName() const override { return "Attack On Contact"; }
    void onCollisionEnter(const oska::CollisionEvent& event) override;

    oska::Entity* attacker() const { return m_attacker.get(); }

private:
    oska::EntityHandle m_attacker;
};

}  // namespace game

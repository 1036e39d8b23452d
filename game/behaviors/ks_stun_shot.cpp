// Player Two's stun bullet: growth in flight and what a hit does.

#include <algorithm>
#include <glm/geometric.hpp>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ai/utility/ks_drone_common.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_math.h"
#include "game/ks_bullet_spawning.h"

namespace game {

namespace {

constexpr const char* kSparksName = "sparks";
// The sparks prefab is sized for a drone sprite of scale 2.8.
constexpr float kSparksScale = 0.35714284f;
// A stunned drone falls light, so that it drops slowly.
constexpr float kStunnedDensity = 0.007f;
// Negative y is upwards, so the drone lifts off as its stun ends.
constexpr float kRecoveryVelocityY = -4.0f;

}  // namespace

BulletStunMovement::BulletStunMovement(oska::Entity* owner, float growthSpeed, float growthAmount)
    : oska::Behavior(owner), Growth_Speed(growthSpeed), Growth_Amount(growthAmount) {
    setFlags(oska::FRAME_HOOKS | oska::COLLISION_ENTER);
}

BulletStunMovement::~BulletStunMovement() = default;

// Stretches the collider and the sprite together, step by step, until the sprite's y scale reaches
// Growth_Amount.
void BulletStunMovement::onUpdate(float dt) {
    oska::Entity* self = owner();
    oska::RigidBodyComponent* body = self->getComponent<oska::RigidBodyComponent>();
    oska::ColliderComponent* collider = self->getComponent<oska::ColliderComponent>();
    oska::SpriteComponent* sprite = self->getComponent<oska::SpriteComponent>();
    if (!body || !collider || !sprite) return;
    // Only a polygon with a front edge (vertices 0 and 3) can stretch.
    if (collider->type != oska::ColliderType::Polygon || collider->polygon_vertices.size() < 4) return;

    const glm::vec3 scale = sprite->transform.localScale();
    // The sprite's scale is the only record of the growth. It is tested before the step, so the
    // final scale can pass Growth_Amount by up to one step.
    if (scale.y >= Growth_Amount) return;
    const float g = dt * Growth_Speed;

    std::vector<glm::vec2> vertices = collider->polygon_vertices;
    // Points from vertex 1 to vertex 0, along the side of the polygon. Both front vertices move by
    // the same vector while 1 and 2 stay, so the front edge keeps its width and slant. With a dt
    // of 0.02 and a speed of 5, g is 0.1: the front moves 0.05 and the sprite's y scale gains 0.1.
    const glm::vec2 d = safeNormalize(vertices[0] - vertices[1]);
    vertices[0] += d * g * 0.5f;
    vertices[3] += d * g * 0.5f;
    collider->setPolygon(vertices);

    sprite->transform.setScale(glm::vec3(scale.x, scale.y + g, scale.z));
}

// Whatever the bullet hits ends it; only an owner in the drone family is stunned as well.
void BulletStunMovement::onCollisionEnter(const oska::CollisionEvent& event) {
    oska::Entity* self = owner();
    // addSparks still uses the bullet's entity after this call, so the deletion has to take effect
    // later than this handler.
    self->deleteSelf();
    if (!event.other || !event.other->owner()) return;
    if ((event.other->collide_family & kDroneFamily) == 0) return;
    oska::Entity* hit = event.other->owner();
    // Collect first: a behaviour may change the hit entity's table.
    std::vector<oska::Behavior*> targets;
    for (const auto& bucket : hit->behaviors())
        if (bucket.value) targets.push_back(bucket.value);
    for (oska::Behavior* target : targets) applyStun(*target);
}

// Gives the behaviour a stunned action list on its first stun and only activates that list on
// later ones. The list turns the drone into a falling body, waits, then restores flight and hands
// over to the movement list.
void BulletStunMovement::applyStun(oska::Behavior& target) {
    oska::Entity* e = target.owner();
    if (!e) return;
    addSparks(*e);

    oska::AIActionManager& m = target.actions;
    if (m.hasList(AIStateStunned)) {
        // Re-activating the active list does not re-enter it: a stun in
        // progress is not extended.
        m.setActiveList(AIStateStunned);
        return;
    }
    // The actions are given pointers to these entries, so the entries must stay in place in the
    // manager for as long as the list can run.
    m.setData<oska::Entity*>("self", e);
    ActionEventData& enable = m.setData("enable_gravity", ActionEventData{});
    TimerData& timer = m.setData("timer_info", TimerData(stunTimer));
    // The timer only has to hold the list back; the work after it is done by the disable event.
    timer.callback = nullptr;
    timer.user = nullptr;
    ActionEventData& disable = m.setData("disable_gravity", ActionEventData{});
    const oska::CombatComponent* combat = e->getComponent<oska::CombatComponent>();
    // Read here because the enable event later sets the armour to 0. It is read once, when the
    // list is built, and each later stun restores this same value.
    const float savedArmour = combat ? combat->armor : 0.0f;

    // Runs after applyStun has returned, so it captures the entity pointer by value and looks the
    // components up again, as they may be gone by then.
    enable.onUpdate = [e](oska::AIAction&, oska::AIActionList&, float) {
        if (oska::RigidBodyComponent* body = e->getComponent<oska::RigidBodyComponent>()) {
            // Stops the sideways flight only; the fall takes care of y.
            body->velocity.x = 0.0f;
            if (oska::ColliderComponent* collider = e->getComponent<oska::ColliderComponent>()) {
                collider->computeMass(kStunnedDensity);
                collider->is_trigger = false;
            }
            // Together with the trigger turned off above, this lets the drone land on platforms
            // instead of falling through them.
            body->collide_against |= PLATFORM_FAMILY;
            body->flags &= ~static_cast<std::uint32_t>(oska::RigidBodyComponent::ROTATES);
            body->setUseGravity(true);
        }
        if (oska::CombatComponent* c = e->getComponent<oska::CombatComponent>()) c->armor = 0.0f;
    };
    disable.onUpdate = [e, savedArmour](oska::AIAction&, oska::AIActionList& list, float) {
        oska::RigidBodyComponent* body = e->getComponent<oska::RigidBodyComponent>();
        if (body) {
            body->velocity.y = kRecoveryVelocityY;
            body->setUseGravity(false);
        }
        if (oska::CombatComponent* c = e->getComponent<oska::CombatComponent>()) {
            c->armor = savedArmour;
            if (body) body->collide_against &= ~PLATFORM_FAMILY;
        }
        // Without this step the behaviour would stay in the stunned list after the stun is over.
        if (list.manager) list.manager->setActiveList(AIStateMovement);
    };

    // The order of the three actions is the course of the stun: fall, wait, recover.
    oska::AIActionList& stunned = m.addList(AIStateStunned);
    stunned.add<ActionEvent>(&enable);
    stunned.add<Timer>(&timer);
    stunned.add<ActionEvent>(&disable);
    m.setActiveList(AIStateStunned);
}

void BulletStunMovement::addSparks(oska::Entity& e) {
    // Runs for each behaviour of the hit entity and on each new hit, so this test keeps one set of
    // sparks per drone.
    if (e.findChild(kSparksName)) return;
    oska::Entity* sparks = instantiatePresentPrefab(owner()->area(), sparksPrefab);
    if (!sparks) {
        // A missing prefab costs only the sparks; applyStun goes on with the stun itself.
        reportMissingPrefab(*owner(), "Stunned drone sparks", sparksPrefab);
        return;
    }
    e.addChild(sparks);
    if (oska::ParticleEmitterComponent* emitter = sparks->getComponent<oska::ParticleEmitterComponent>()) {
        const oska::SpriteComponent* sprite = e.getComponent<oska::SpriteComponent>();
        // The sprite can have a scale of its own, so it is preferred to the entity's.
        const glm::vec3 scale = sprite ? sprite->transform.worldScale() : e.transform().worldScale();
        // The larger side decides: a sprite of 2.8 by 1.4 gives 1 and keeps the prefab's size, one
        // of 5.6 doubles it.
        const float k = std::max(scale.x, scale.y) * kSparksScale;
        emitter->start_size *= k;
        emitter->end_size *= k;
        emitter->width *= k;
        emitter->height *= k;
    }
    // The sparks end by their own lifetime, not by the action list. Once they are gone, a new hit
    // can add them again.
    if (TimedDestruction* lifetime = sparks->add<TimedDestruction>(kStunTime)) lifetime->setLifetime(kStunTime);
}

void BulletStunMovement::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BulletStunMovement::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game

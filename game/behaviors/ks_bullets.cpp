/*
 * Moves bullets, ends them and delivers their damage, split into independent behaviours that act
 * on their owner entity. Straight flight rewrites the rigid body's velocity, homing feeds a
 * target's position to a patrol action, a countdown deletes the entity, and a contact can launch
 * the attacker's attack. Each constructor picks the hooks its behaviour listens to; homing also
 * switches its own on and off as its target comes and goes. An impact decal is placed before the
 * bullet is deleted, and its stacking depth comes from one counter shared by all bullets.
 */
#include "game/behaviors/ks_bullets.h"

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "game/behaviors/ks_contact_point.h"
#include "game/ks_bullet_spawning.h"
#include "game/ks_math.h"

namespace game {

// ---- BulletMovement -----------------------------------------------------------------------

namespace {

float g_decalDepth = BulletMovement::kInitialDecalDepth;

}  // namespace

float BulletMovement::decalDepth() { return g_decalDepth; }

void BulletMovement::resetDecalDepth(float value) { g_decalDepth = value; }

BulletMovement::BulletMovement(oska::Entity* owner, glm::vec2 direction, float speed)
    : oska::Behavior(owner), m_direction(safeNormalize(direction)), m_speed(speed) {
    setFlags(oska::FRAME_HOOKS | oska::COLLISION_ENTER);
}

void BulletMovement::setDirection(glm::vec2 direction) { m_direction = safeNormalize(direction); }

// The velocity is overwritten rather than added to, so a push or slowdown from elsewhere lasts
// only until the next update. The step length plays no part, since the physics body does the
// moving.
void BulletMovement::onUpdate(float) {
    if (oska::RigidBodyComponent* body = owner()->getComponent<oska::RigidBodyComponent>())
        body->velocity = m_direction * m_speed;
}

void BulletMovement::onCollisionEnter(const oska::CollisionEvent& event) {
    // The decal comes first because placing it still needs the bullet's area and position.
    if (m_useImpactDecal) placeImpactDecal(event);
    owner()->deleteSelf();
}

void BulletMovement::placeImpactDecal(const oska::CollisionEvent& event) {
    oska::Engine* engine = oska::getEngine();
    // An empty path means no decal was chosen and is passed over silently; a path that yields no
    // prefab is reported below.
    if (!engine || m_impactDecal.prefab_path.empty()) return;
    oska::Entity* decal = instantiatePresentPrefab(owner()->area(), m_impactDecal.prefab_path);
    if (!decal) {
        reportMissingPrefab(*owner(), "Bullet impact decal", m_impactDecal.prefab_path);
        return;
    }
    oska::SpriteComponent* decalSprite = decal->getComponent<oska::SpriteComponent>();
    if (!decalSprite) {
        // Nothing to show: the instance goes again.
        decal->deleteSelf();
        return;
    }

    // Steps of 0.005 keep a newer decal above the last one. Near the top, 0.995 becomes about 1.0
    // and wraps to about 0.0005, so after a wrap new decals start low again.
    g_decalDepth += 0.005f;
    if (g_decalDepth >= 1.0f) g_decalDepth -= 0.9995f;

    if (!event.other || !event.other->owner()) return;
    oska::Entity* surface = event.other->owner();
    while (surface && !surface->hasComponent<oska::SpriteComponent>()) surface = surface->parent();
    if (!surface) return;
    oska::SpriteComponent* surfaceSprite = surface->getComponent<oska::SpriteComponent>();

    // An "IMP_" layer of the surface clips the decal to everything drawn on
    // that layer; without one it is clipped to the surface alone.
    bool layered = false;
    // Only the first matching layer is taken, so a surface with several "IMP_" layers clips the
    // decal to the earliest in its list.
    for (const std::string& layer : surfaceSprite->mask_layers) {
        if (layer.compare(0, 4, "IMP_") == 0) {
            decalSprite->mask_layers.push_back(layer);
            layered = true;
            break;
        }
    }
    if (!layered) decalSprite->entity_mask.set(surface);

    if (!surface->addChild(decal)) return;
    const glm::vec2 point = contactPoint(event, *owner());
    // Read after addChild, so the world position is the one the decal has under its new parent.
    // With the decal at (10, 4) and the contact at (10.5, 4.25), the position set is (0.5, 0.25).
    const glm::vec3 world = decal->transform().worldPosition();
    decal->transform().setPosition(glm::vec3(point.x - world.x, point.y - world.y, 0.0f));

    const glm::vec3 local = decalSprite->transform.localPosition();
    // Only the sprite's z changes. A surface sprite at z 1 and a counter at 0.01 give 4.01, so the
    // decal keeps its distance from the surface whatever depth that surface has.
    decalSprite->transform.setPosition(
        glm::vec3(local.x, local.y, surfaceSprite->transform.localPosition().z + 3.0f + g_decalDepth));
}

void BulletMovement::readImpactDecal(BulletMovement& bullet, const oska::JsonValue& data) {
    // A failed read leaves the flag as it was; nothing here switches the decal off.
    if (oska::readJsonField(&bullet.m_impactDecal, "ImpactDecal", &data)) bullet.m_useImpactDecal = true;
}

void BulletMovement::writeImpactDecal(const BulletMovement& bullet, oska::JsonValue& data) {
    if (bullet.m_useImpactDecal) oska::writeJsonValue(bullet.m_impactDecal, data["ImpactDecal"]);
}

void BulletMovement::deserialize(oska::JsonValue& data) { readFields(*this, data); }

void BulletMovement::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- TimedDestruction ---------------------------------------------------------------------

TimedDestruction::TimedDestruction(oska::Entity* owner, float lifetime) : oska::Behavior(owner), m_lifetime(lifetime) {
    setFlags(oska::FRAME_HOOKS | oska::NO_THROTTLE);
    setUpdateFrequency(1);
}

void TimedDestruction::onUpdate(float dt) {
    m_lifetime -= dt;
    // Written as "not above zero" so that a NaN lifetime also ends the entity instead of keeping
    // it forever. A lifetime of 2 with steps of 0.5 ends on the fourth update.
    if (!(m_lifetime > 0.0f)) owner()->deleteSelf();
}

void TimedDestruction::deserialize(oska::JsonValue& data) { readFields(*this, data); }

// The lifetime field is itself the countdown, so saving after some updates stores the time left,
// not the starting value.
void TimedDestruction::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- HomingBullet -------------------------------------------------------------------------

HomingBullet::HomingBullet(oska::Entity* owner, oska::Entity* target, float maxSpeed, float maxForce,
                           float arriveRadius)
    : oska::Behavior(owner), m_follow(owner) {
    m_follow.points = {glm::vec2(0.0f)};
    m_follow.max_speed = maxSpeed;
    m_follow.max_force = maxForce;
    m_follow.arrive_radius = arriveRadius;
    // The action is given the address of m_follow, which is how the way point written in onUpdate
    // reaches it.
    actions.addList("Movement").add<PatrolWayPoints>(&m_follow);
    setTarget(target);
}

HomingBullet::~HomingBullet() = default;

void HomingBullet::setTarget(oska::Entity* target) {
    // All hooks are cleared first, so the same call serves for a new target, a replaced one and
    // none.
    clearFlags(0xffff);
    if (target) setFlags(oska::FRAME_HOOKS | oska::COLLISION_ENTER);
    m_target = oska::EntityHandle(target);
}

oska::Entity* HomingBullet::liveTarget() {
    oska::Entity* target = m_target.get();
    // A handle that still names an entity but no longer finds it means the target is gone; a
    // handle that never had one needs no change.
    if (!target && m_target.named()) setTarget(nullptr);
    return target;
}

void HomingBullet::onUpdate(float dt) {
    // Asked before the dt test, so a vanished target is let go even on a step of zero length.
    oska::Entity* target = liveTarget();
    if (dt == 0.0f || !target) return;
    // The single way point is the target: reaching it keeps the index there,
    // so the bullet keeps chasing.
    const glm::vec3 p = target->transform().worldPosition();
    if (m_follow.points.empty()) m_follow.points.resize(1);
    m_follow.points[0] = glm::vec2(p.x, p.y);
    actions.update(dt);
}

void HomingBullet::onCollisionEnter(const oska::CollisionEvent&) {
    if (liveTarget()) owner()->deleteSelf();
}

void HomingBullet::onDebugDraw() { m_follow.drawEditor(); }

void HomingBullet::deserialize(oska::JsonValue& data) {
    readFields(*this, data);
    // Only the first point is followed; it is the target's position.
    m_follow.points.resize(1);
}

void HomingBullet::serialize(oska::JsonValue& data) { writeFields(*this, data); }

// ---- AttackOnContact ----------------------------------------------------------------------

AttackOnContact::AttackOnContact(oska::Entity* owner, oska::Entity* attacker)
    : oska::Behavior(owner), m_attacker(attacker) {
    setFlags(oska::COLLISION_ENTER);
}

void AttackOnContact::onCollisionEnter(const oska::CollisionEvent& event) {
    oska::Entity* attacker = m_attacker.get();
    if (!attacker || !event.other || !event.other->owner()) return;
    oska::CombatComponent* combat = attacker->getComponent<oska::CombatComponent>();
    if (!combat) return;
    // The camera shakes only when attackEntity reports success, so a refused attack gives no
    // feedback.
    if (!combat->attackEntity(*event.other->owner())) return;
    if (oska::Engine* engine = oska::getEngine())
        if (auto* camera = engine->findSystem<oska::CameraMovementSystem>()) camera->addShake(0.1f, 0.25f, 6);
}

}  // namespace game

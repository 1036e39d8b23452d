/*
 * Turns a player bullet's hit on a button into the breaking of the door the button refers to. The
 * constructor makes the button's body collide with such bullets; the collision handler filters the
 * hits, resolves the door and calls shatter, which first copies what it needs from the door and
 * the bullet and then builds the fragments one by one. The handler, not shatter, deletes the door,
 * and only when shatter returns true.
 */
#include "game/behaviors/ks_door_button.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat2x2.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_random.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/memory/oska_allocator.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_collision_event.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_reflected_engine_types.h"
#include "engine/scripting/oska_reflection.h"
#include "game/behaviors/ks_bullets.h"
#include "game/ks_collision_families.h"

namespace game {

namespace {

void playAnimation(oska::Entity& entity, const char* name) {
    if (oska::AnimationComponent* animation = entity.getComponent<oska::AnimationComponent>())
        animation->play(name, true, true);
}

}  // namespace

DoorButton::DoorButton(oska::Entity* owner) : oska::Behavior(owner) {
    setFlags(oska::FRAME_HOOKS | oska::COLLISION_ENTER);
    setUpdateFrequency(1);
    // The bit is added to the mask, so whatever the body already collides with stays. The body has
    // to be on the entity before this behavior is constructed, as the bit is set only here.
    if (oska::RigidBodyComponent* body = owner->getComponent<oska::RigidBodyComponent>())
        body->collide_against |= PLAYER_BULLET_FAMILY;
    playAnimation(*owner, "off");
}

void DoorButton::onCollisionEnter(const oska::CollisionEvent& event) {
    if (!event.other || (event.other->collide_family & PLAYER_BULLET_FAMILY) == 0) return;
    // The reference is resolved at each hit. While it finds no door, the return below comes before
    // the animation, so the button stays "off".
    oska::Entity* door = m_door.get(owner()->area());
    if (!door) return;
    playAnimation(*owner(), "on");
    oska::SpriteComponent* sprite = door->getComponent<oska::SpriteComponent>();
    oska::ColliderComponent* collider = door->getComponent<oska::ColliderComponent>();
    if (!sprite || !collider) return;
    // The type test comes first, so a door whose collider is not a polygon never reaches shatter:
    // it is kept and only gets the tint below.
    if (collider->type == oska::ColliderType::Polygon && shatter(*door, event)) door->deleteSelf();
    // Pools may have moved while the fragments were made: look the sprite up again.
    if (oska::SpriteComponent* tinted = door->getComponent<oska::SpriteComponent>()) tinted->color.r = 1.2f;
}

bool DoorButton::shatter(oska::Entity& door, const oska::CollisionEvent& event) {
    // Everything taken from the door and the bullet before any component is
    // added: adding components may move the ones already in their pools.
    const oska::SpriteComponent& doorSprite = *door.getComponent<oska::SpriteComponent>();
    const oska::SpriteComponent::WorldAxes axes = doorSprite.getWorldAxes();
    glm::mat2 inverseAxes(1.0f);
    // Axes without an inverse could not map world points back to the door's picture. Returning
    // here, before any entity is created, leaves nothing to undo.
    if (!oska::invert2x2(axes.axes, inverseAxes)) return false;
    const glm::vec3 worldScale = doorSprite.transform.worldScale();
    const oska::Rect2f uvRect = doorSprite.getUVRect();
    const oska::AssetHandle<oska::RenderMaterial2> material = doorSprite.material;
    const glm::vec2 impact = event.contact.contacts[0];
    const glm::vec2 bulletVelocity = event.other->velocity;

    oska::Engine* engine = oska::getEngine();
    const oska::JsonValue dust = engine ? engine->assets().loadJson(kDustEffect) : oska::JsonValue();

    // The pointer array lives in the per-step scratch memory when it has room.
    std::vector<oska::Entity*> fallback;
    oska::Entity** fragments = nullptr;
    if (engine) {
        void* scratch =
            engine->stepAllocator().allocate(sizeof(oska::Entity*) * kFragmentCount, alignof(oska::Entity*));
        fragments = static_cast<oska::Entity**>(scratch);
    }
    // Covers both a missing engine and an allocation that returned null. The vector is declared
    // outside this block so that its storage outlives the loops that read the pointers.
    if (!fragments) {
        fallback.resize(kFragmentCount);
        fragments = fallback.data();
    }
    door.area().createEntities(fragments, kFragmentCount, kFragmentName);

    const glm::vec2 xAxis = axes.axes[0];
    const glm::vec2 yAxis = axes.axes[1];
    const float step = 1.0f / static_cast<float>(kGridSize);
    // World size of one cell. An unrotated door with xAxis (4, 0) and yAxis (0, 2) gives 0.4 by
    // 0.2; fabs keeps the size positive when an axis is mirrored.
    const glm::vec2 cell(std::fabs(xAxis.x * step + yAxis.x * step), std::fabs(xAxis.y * step + yAxis.y * step));
    // Used as a divisor for the throw below; the floor of 1 keeps a tiny door from dividing by
    // almost zero.
    const float reach = std::max(std::max(worldScale.x, worldScale.y), 1.0f);

    // A fragment that cannot get all four of its parts (a full pool) is
    // dropped whole; one line says how many went.
    int dropped = 0;
    for (int i = 0; i < kGridSize; ++i) {
        for (int j = 0; j < kGridSize; ++j) {
            oska::Entity* fragment = fragments[i * kGridSize + j];
            if (!fragment) {
                ++dropped;
                continue;
            }
            // The fragment is centred on its cell of the door.
            const glm::vec2 centre = axes.origin + xAxis * (step * (static_cast<float>(j) + 0.5f)) +
                                     yAxis * (step * (static_cast<float>(i) + 0.5f));
            // The half step puts the position in the middle of the cell. With origin (0, 0) and
            // the 4 by 2 door above, i = 2 and j = 3 give (1.4, 0.5). The sprite bounds and the
            // body position below are derived from this, so it must be set first.
            fragment->transform().setPosition(glm::vec3(centre, 0.0f));

            oska::SpriteComponent* sprite = fragment->addComponent<oska::SpriteComponent>();
            oska::ParticleEmitterComponent* emitter =
                sprite ? fragment->addComponent<oska::ParticleEmitterComponent>() : nullptr;
            oska::ColliderComponent* collider =
                emitter ? fragment->addComponent<oska::ColliderComponent>(oska::ColliderType::Polygon) : nullptr;
            oska::RigidBodyComponent* body = collider ? fragment->addComponent<oska::RigidBodyComponent>() : nullptr;
            // Each part is added only if the one before it succeeded, so this single test proves
            // that all four exist.
            if (!body) {
                fragment->deleteSelf();
                ++dropped;
                continue;
            }
            // Each kind has a pool of its own: adding one kind moves no other.
            sprite->material = material;
            sprite->transform.setScale(glm::vec3(cell, 1.0f));
            // With its origin at zero the sprite extends from its corner, so it is moved back by
            // half a cell to centre it on the entity: (-0.2, -0.1) for a 0.4 by 0.2 cell.
            sprite->transform.setPosition(glm::vec3(-cell * 0.5f, 0.0f));
            sprite->transform.setOrigin(glm::vec3(0.0f));
            // Read only after the scale, position and origin are set, because these corners decide
            // which part of the door's picture the fragment shows.
            const oska::Rect2f bounds = sprite->getWorldBounds();
            const glm::vec2 a = oska::worldToUV({bounds.x0, bounds.y0}, inverseAxes, axes.origin, uvRect).uv;
            const glm::vec2 b = oska::worldToUV({bounds.x1, bounds.y1}, inverseAxes, axes.origin, uvRect).uv;
            // Mirrored axes can swap the two mapped corners; min and max put them back in order.
            sprite->uvs = oska::Rect2f(glm::min(a, b), glm::max(a, b));

            if (dust.isObject()) oska::readJsonMembers(*emitter, dust);

            collider->setBox(cell.x, cell.y);
            collider->computeMass(kFragmentDensity);

            body->setColliderLink(collider);
            const glm::vec3& p = fragment->transform().localPosition();
            body->position = glm::vec2(p.x, p.y);
            body->setUseGravity(true);
            body->collide_against |= PLATFORM_FAMILY | PLAYER_FAMILY;

            // The strength is 5 at the impact and drops by 1 for each reach of distance: with
            // reach 4, a fragment 2 units away gets 4.5.
            const float k = 5.0f - glm::length(impact - body->position) / reach;
            const float r = oska::randomUnit();
            // Both components share one r, so chance changes the strength but not the direction.
            // Bullet velocity (10, 0), k = 4 and r = 0.5 give (20, -400); the 200 taken off adds a
            // pull towards negative y.
            body->addAcceleration(glm::vec2(k * bulletVelocity.x * r, (bulletVelocity.y - 200.0f) * k * r));

            fragment->add<TimedDestruction>(kMaxLifetime * oska::randomUnit());
        }
    }
    if (dropped != 0) {
        oska::log(oska::LOG_ERROR, "game::DoorButton::shatter", __LINE__,
                  "%d of the %d fragments of the door [%s] could not be made (out of entity or component memory)",
                  dropped, kFragmentCount, door.name().c_str());
    }
    // Dropped fragments do not change the result: the door still goes, even if few pieces could be
    // made.
    return true;
}

void DoorButton::deserialize(oska::JsonValue& data) {
    // A copy keeps the door it names; one that names none yet (a prefab's
    // instance, made new) takes the door the data names: the prefab's own
    // door is then the instance's own (Entity::setPrefab).
    if (hasFlags(oska::LOADING_COPY) && m_door.hasPath()) return;
    readFields(*this, data);
}

void DoorButton::serialize(oska::JsonValue& data) { writeFields(*this, data); }

}  // namespace game

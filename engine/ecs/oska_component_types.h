#pragma once
// The eleven component kinds in the entity's handle order, and the steps the
// entity runs when it adds or removes one.

#include <cstddef>
#include <tuple>

#include "engine/audio/oska_audio_component.h"
#include "engine/ecs/oska_component_pool.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"

namespace oska {

constexpr int kComponentKinds = 11;

// The JSON keys of the kinds, in storage order (Sprite first, Combat last).
extern const char* const componentNames[kComponentKinds];

// The attach step of each kind: runs after every add (not after a move
// between storages).
void attachComponent(CombatComponent& component, Entity& entity);
void attachComponent(TextComponent& component, Entity& entity);
void attachComponent(ParallaxComponent& component, Entity& entity);
void attachComponent(AudioComponent& component, Entity& entity);
void attachComponent(LightComponent& component, Entity& entity);
void attachComponent(CameraTargetComponent& component, Entity& entity);
void attachComponent(AnimationComponent& component, Entity& entity);
void attachComponent(ParticleEmitterComponent& component, Entity& entity);
void attachComponent(ColliderComponent& component, Entity& entity);
void attachComponent(RigidBodyComponent& component, Entity& entity);
void attachComponent(SpriteComponent& component, Entity& entity);

// The link step of a copy re-inserted as it was: the component is tied to the
// entity (transform parented, owner recorded) and none of the defaults of the
// attach step is applied.
void linkComponentCopy(CombatComponent& component, Entity& entity);
void linkComponentCopy(TextComponent& component, Entity& entity);
void linkComponentCopy(ParallaxComponent& component, Entity& entity);
void linkComponentCopy(AudioComponent& component, Entity& entity);
void linkComponentCopy(LightComponent& component, Entity& entity);
void linkComponentCopy(CameraTargetComponent& component, Entity& entity);
void linkComponentCopy(AnimationComponent& component, Entity& entity);
void linkComponentCopy(ParticleEmitterComponent& component, Entity& entity);
void linkComponentCopy(ColliderComponent& component, Entity& entity);
void linkComponentCopy(RigidBodyComponent& component, Entity& entity);
void linkComponentCopy(SpriteComponent& component, Entity& entity);

// Runs before a component leaves its pool through Entity::removeComponent.
template <typename T>
void beforeRemoveComponent(T&) {}
void beforeRemoveComponent(RigidBodyComponent& component);

// One pool per kind, indexed by the kind's handle index.
class ComponentStorage {
public:
    template <typename T>
    ComponentPool<T>& pool() {
        return std::get<ComponentPool<T>>(m_pools);
    }
    // Reserves room in every pool, in storage order.
    void reserve(std::size_t count);

private:
    std::tuple<ComponentPool<CombatComponent>, ComponentPool<TextComponent>, ComponentPool<ParallaxComponent>,
               ComponentPool<AudioComponent>, ComponentPool<LightComponent>, ComponentPool<CameraTargetComponent>,
               ComponentPool<AnimationComponent>, ComponentPool<ParticleEmitterComponent>,
               ComponentPool<ColliderComponent>, ComponentPool<RigidBodyComponent>, ComponentPool<SpriteComponent>>
        m_pools;
};

// Calls f.template operator()<T>() for every kind in storage order (index 10
// down to 0).
template <typename F>
void forEachComponentKind(F&& f) {
    f.template operator()<SpriteComponent>();
    f.template operator()<RigidBodyComponent>();
    f.template operator()<ColliderComponent>();
    f.template operator()<ParticleEmitterComponent>();
    f.template operator()<AnimationComponent>();
    f.template operator()<CameraTargetComponent>();
    f.template operator()<LightComponent>();
    f.template operator()<AudioComponent>();
    f.template operator()<ParallaxComponent>();
    f.template operator()<TextComponent>();
    f.template operator()<CombatComponent>();
}

}  // namespace oska

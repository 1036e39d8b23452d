/*
 * Gives each component kind the steps that tie it to its entity and let it go.
 * Entity::addComponent runs attachComponent once the new element is in its pool, while
 * Entity::addComponentCopy runs linkComponentCopy instead, so a restored copy keeps its state.
 * Overload resolution on the component type picks the step.
 */
#include "engine/ecs/oska_component_types.h"

#include "engine/ecs/oska_entity.h"

namespace oska {

// Must follow the call order of forEachComponentKind, which is the reverse of the storage tuple:
// Sprite is entry 0 here but element 10 there.
const char* const componentNames[kComponentKinds] = {
    "Sprite", "RigidBody", "Collider", "ParticleEmitter", "Animation", "CameraTarget",
    "Light",  "Audio",     "Parallax", "Text",            "Combat",
};

// The count applies to each pool, not to their total: reserve(100) asks all eleven pools for 100.
void ComponentStorage::reserve(std::size_t count) {
    forEachComponentKind([&]<typename T>() { pool<T>().reserve(count); });
}

void attachComponent(CombatComponent& component, Entity& entity) { component.initialize(&entity); }
void attachComponent(TextComponent& component, Entity& entity) { component.attach(entity); }
void attachComponent(ParallaxComponent& component, Entity& entity) {
    // Every add brings one fresh layer, a copy's layers included.
    component.layers.emplace_back();
    component.setOwner(&entity);
}
void attachComponent(AudioComponent& component, Entity& entity) { component.setOwner(&entity); }
void attachComponent(LightComponent& component, Entity& entity) { component.attach(entity); }
void attachComponent(CameraTargetComponent& component, Entity& entity) { component.attach(entity); }
void attachComponent(AnimationComponent& component, Entity& entity) { component.setOwner(&entity); }
void attachComponent(ParticleEmitterComponent& component, Entity& entity) { component.attach(entity); }
// Nothing to tie, but the overload must exist: addComponent calls attachComponent for whichever
// kind it is given.
void attachComponent(ColliderComponent&, Entity&) {}
void attachComponent(RigidBodyComponent& component, Entity& entity) { component.setOwner(&entity); }
void attachComponent(SpriteComponent& component, Entity& entity) { component.attach(entity); }

void linkComponentCopy(CombatComponent& component, Entity& entity) { component.setOwner(&entity); }
void linkComponentCopy(TextComponent& component, Entity& entity) { component.transform.setParent(&entity.transform()); }
// Adds no layer: a copy with three layers keeps three, where attachComponent would leave it with
// four.
void linkComponentCopy(ParallaxComponent& component, Entity& entity) { component.setOwner(&entity); }
void linkComponentCopy(AudioComponent& component, Entity& entity) { component.setOwner(&entity); }
void linkComponentCopy(LightComponent& component, Entity& entity) {
    component.transform.setParent(&entity.transform());
}
void linkComponentCopy(CameraTargetComponent& component, Entity& entity) {
    component.transform.setParent(&entity.transform());
}
void linkComponentCopy(AnimationComponent& component, Entity& entity) { component.setOwner(&entity); }
void linkComponentCopy(ParticleEmitterComponent& component, Entity& entity) {
    component.transform.setParent(&entity.transform());
}
void linkComponentCopy(ColliderComponent&, Entity&) {}
void linkComponentCopy(RigidBodyComponent& component, Entity& entity) { component.setOwner(&entity); }
void linkComponentCopy(SpriteComponent& component, Entity& entity) {
    component.transform.setParent(&entity.transform());
}

// Chosen over the empty template for this kind. Entity::removeAllComponents reaches rigid bodies
// before colliders, so the entity's collider is still in its pool here.
void beforeRemoveComponent(RigidBodyComponent& component) { component.clearCollider(); }

}  // namespace oska

#include "engine/ecs/oska_component_types.h"

#include "engine/ecs/oska_entity.h"

namespace oska {

const char* const componentNames[kComponentKinds] = {
    "Sprite", "RigidBody", "Collider", "ParticleEmitter", "Animation", "CameraTarget",
    "Light",  "Audio",     "Parallax", "Text",            "Combat",
};

void ComponentStorage::reserve(std::size_t count) {
    forEachComponentKind([&]<typename T>() { pool<T>().reserve(count); });
}

void attachComponent(CombatComponent&, Entity&) {}
void attachComponent(TextComponent&, Entity&) {}
void attachComponent(ParallaxComponent&, Entity&) {}
void attachComponent(AudioComponent&, Entity&) {}
void attachComponent(LightComponent&, Entity&) {}
void attachComponent(CameraTargetComponent&, Entity&) {}
void attachComponent(AnimationComponent&, Entity&) {}
void attachComponent(ParticleEmitterComponent&, Entity&) {}
void attachComponent(ColliderComponent&, Entity&) {}
void attachComponent(RigidBodyComponent& component, Entity& entity) { component.setOwner(&entity); }
void attachComponent(SpriteComponent&, Entity&) {}

void beforeRemoveComponent(RigidBodyComponent& component) { component.clearCollider(); }

}  // namespace oska

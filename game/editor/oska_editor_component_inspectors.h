#pragma once
// The component inspectors: the body of each component's section in the
// entity inspector, called with the entity that owns the component. Each
// returns true when one of the fields it reports changed in this frame (see
// each overload); edits go through the component's setters where it has them.

namespace oska {
class Entity;
class AnimationComponent;
class AudioComponent;
class CameraTargetComponent;
class ColliderComponent;
class CombatComponent;
class LightComponent;
class ParallaxComponent;
class ParticleEmitterComponent;
class RigidBodyComponent;
class SpriteComponent;
class TextComponent;
class Camera;
}  // namespace oska

namespace editor {

// True if any field other than the flags changed.
bool inspect(oska::Entity& entity, oska::RigidBodyComponent* body);
// True if type, is trigger, mass, radius, vertex count or vertex list changed.
bool inspect(oska::Entity& entity, oska::ColliderComponent* collider);
bool inspect(oska::Entity& entity, oska::CombatComponent* combat);
// True if the transform, the material or the texture uvs changed (the colour
// records its own undo step).
bool inspect(oska::Entity& entity, oska::SpriteComponent* sprite);
bool inspect(oska::Entity& entity, oska::TextComponent* text);
// True if the speed changed.
bool inspect(oska::Entity& entity, oska::AnimationComponent* animation);
bool inspect(oska::Entity& entity, oska::ParallaxComponent* parallax);
bool inspect(oska::Entity& entity, oska::AudioComponent* audio);
// True when a setting changed in this frame.
bool inspect(oska::Entity& entity, oska::ParticleEmitterComponent* emitter);
bool inspect(oska::Entity& entity, oska::LightComponent* light);
bool inspect(oska::Entity& entity, oska::CameraTargetComponent* target);
// Everything inside a tree node titled with the label.
void inspect(const char* label, oska::Camera* camera);

}  // namespace editor

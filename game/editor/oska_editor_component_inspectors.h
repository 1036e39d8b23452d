#pragma once
// The component inspectors: the body of each component's section in the
// entity inspector, called with the entity that owns the component. Each
// returns true when one of the fields it reports changed in this frame (see
// each overload); edits go through the component's setters where it has them,
// and each finished edit is one undo step (oska_editor_component_undo.h).

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "engine/graphics/oska_color.h"
#include "game/editor/oska_editor_undo.h"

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
class Transform;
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
// Everything inside a tree node titled with the label; true when a field of
// the camera changed (the render resolution is not the camera's).
bool inspect(const char* label, oska::Camera* camera);

// ---- sprite colour with undo ----------------------------------------------------------

// A finished edit of a sprite's colour: undo and redo put the old or the new
// colour on the entity's sprite, and do nothing once the sprite or the entity
// is gone.
class SetValueAction final : public EditorAction {
public:
    SetValueAction(oska::Entity* target, const oska::Color& before, const oska::Color& after);
    void undo() override { apply(oldValue); }
    void redo() override { apply(newValue); }

    oska::EntityHandle entity;
    oska::Color oldValue;
    oska::Color newValue;

private:
    void apply(const oska::Color& value);
};

// The sprite's colour field: a drag or a picker interaction that changes the
// colour over many frames records one SetValueAction when it ends; opening
// and closing the picker without a change records nothing. True in the frames
// the colour changed.
bool inspectSpriteColor(oska::Entity& entity, const char* label, oska::Color* color);

// ---- collider polygon edits ----------------------------------------------------------

// The polygon edits of a collider's inspector that are not committed yet:
// the collider keeps its shape, normals and mass until "commit changes?"
// hands the first min(count, vertices) points to setPolygon. A refused
// polygon stays staged with the reason shown.
struct StagedPolygon {
    std::vector<glm::vec2> committed;  // the collider's vertices when the edit started
    std::vector<glm::vec2> vertices;
    std::uint32_t count = 0;
    std::string refusal;  // why the last commit was refused; empty when none was
};
// The pending edit of the entity's collider; null when it has none (an edit
// is dropped when the collider's vertices were changed by something else
// meanwhile).
const StagedPolygon* stagedPolygon(oska::Entity& entity);
// Commits the pending edit as the button does; false when there is none or
// the collider refused it (the edit then stays pending).
bool commitStagedPolygon(oska::Entity& entity);
void clearStagedPolygons();

// ---- particle effect files -----------------------------------------------------------

// Writes every reflected member of the emitter into one single-line JSON
// object, atomically: a failure leaves any existing file as it was. False
// with the reason in error (and the log) on failure.
bool exportParticleFx(const oska::ParticleEmitterComponent& emitter, const std::string& path, std::string* error);
// Reads the members whose keys the file holds; absent and unknown keys change
// nothing, and so does a file that cannot be read or holds no JSON object
// (false then, with the reason in error).
bool importParticleFx(oska::ParticleEmitterComponent& emitter, const std::string& path, std::string* error);
// The path with ".pfx" appended unless it already ends with it.
std::string withParticleFxExtension(const std::string& path);
// The last export or import failure of the emitter inspector, shown under its
// buttons until the next success; empty when none.
const std::string& particleFxError();

// ---- rules the inspectors apply -------------------------------------------------------

// The shape, lifetime and range rules applied to an emitter every frame.
void applyEmitterConsistency(oska::ParticleEmitterComponent& emitter);
// The local scale matching a texture's aspect ratio: (x, x × height / width, z);
// unchanged while the width is 0 (the texture is still being decoded).
glm::vec3 scaleToTextureAspect(const glm::vec3& scale, std::uint32_t width, std::uint32_t height);
// Text alignment: the name shown for the horizontal (or vertical) flags, and
// the alignment after choosing one flag of an axis (the other axis kept).
const char* textAlignmentPreview(std::uint8_t alignment, bool horizontal);
std::uint8_t chooseTextAlignment(std::uint8_t alignment, std::uint8_t flag);
// The light flicker timers after an edit: the maximum never below the minimum,
// neither below 0.
void applyFlickerTimers(glm::vec2 editedMax, glm::vec2 editedMin, glm::vec2* max, glm::vec2* min);
// Sample i (0..99) of the light's radial falloff plot.
float lightFalloffSample(int i, float falloffCoeff);
// Camera target radii: setting one moves the other so that inner <= outer.
void setInnerAttractorRadius(oska::CameraTargetComponent& target, float value);
void setOuterAttractorRadius(oska::CameraTargetComponent& target, float value);
// A light's gradient made from its single colour: one key at 0.5, unselected.
void initializeColorInterpFromColor(oska::LightComponent& light);

// The transform field of the component sections: position, "Scale Uniformly",
// scale, rotation in degrees and origin, through the transform's setters.
bool inspectComponentTransform(const char* label, oska::Transform& transform);

}  // namespace editor

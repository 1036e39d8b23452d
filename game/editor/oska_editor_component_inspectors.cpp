// Placeholder bodies of the component inspectors: each section shows only a
// note until its fields are in place.

#include "game/editor/oska_editor_component_inspectors.h"

#include <imgui.h>

namespace editor {

namespace {
bool pending() {
    ImGui::TextDisabled("(no fields yet)");
    return false;
}
}  // namespace

bool inspect(oska::Entity&, oska::RigidBodyComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::ColliderComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::CombatComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::SpriteComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::TextComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::AnimationComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::ParallaxComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::AudioComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::ParticleEmitterComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::LightComponent*) { return pending(); }
bool inspect(oska::Entity&, oska::CameraTargetComponent*) { return pending(); }
void inspect(const char*, oska::Camera*) { pending(); }

}  // namespace editor

// The editor fields of the sprite, camera and audio helpers.

#include <imgui.h>

#include "game/behaviors/ks_utilities.h"
#include "game/editor/oska_editor_behavior_fields.h"

namespace game {

void AutoTiler::onInspect() { editor::inspectFields(*this); }
void AttachToCamera::onInspect() { editor::inspectFields(*this); }
void SpriteColorInterp::onInspect() { editor::inspectFields(*this); }
void GifStreamingControl::onInspect() { ImGui::TextUnformatted(m_paused ? "Paused" : "Playing"); }
void AudioToEntity::onInspect() { editor::inspectFields(*this); }

}  // namespace game

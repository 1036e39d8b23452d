// The editor side of the drones' records: their inspector fields, and the
// way points' markers and drag handles.

#include <imgui.h>

#include <algorithm>
#include <glm/vec3.hpp>

#include "engine/core/oska_engine.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics_context.h"
#include "game/ai/utility/ks_ai_actions.h"
#include "game/ai/utility/ks_shoot_actions.h"
#include "game/ai/utility/ks_timers.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_behavior_fields.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_handles.h"
#include "game/editor/oska_editor_inspect.h"

namespace game {

namespace {

constexpr float kTwoPi = 6.28318530718f;

}  // namespace

// ---- TimerData --------------------------------------------------------------------------

bool TimerData::inspect(const char* label) {
    return editor::inspectField(std::get<0>(fieldsOf<TimerData>()).shown(label), *this);
}

// ---- PatrolWayPointsData ----------------------------------------------------------------

bool PatrolWayPointsData::inspect(const char* label) {
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;
    // While the level is edited the owner spawns where it stands, as a save
    // writes it and a read gives it.
    glm::vec2 spawn = spawn_pos;
    if (owner && oska::levelStandsAsEdited()) {
        const glm::vec3& local = owner->transform().localPosition();
        spawn = glm::vec2(local.x, local.y);
    }
    ImGui::Text("Spawn Position {%f, %f}", spawn.x, spawn.y);
    changed |= editor::inspectFields(*this);
    if (owner && ImGui::Button("commit way points")) {
        commit();
        changed = true;
    }
    ImGui::TreePop();
    return changed;
}

void PatrolWayPointsData::drawEditor() {
    if (!owner) return;
    const glm::vec3& world = owner->transform().worldPosition();
    const glm::vec2 origin(world.x, world.y);
    const float radius = std::max(arrive_radius, 0.1f);

    if (oska::Engine* engine = oska::getEngine()) {
        oska::Graphics& graphics = engine->graphics();
        if (graphics.beginColored(oska::Graphics::FILL, oska::Color(1.0f, 1.0f, 1.0f, 1.2f))) {
            for (std::size_t i = 0; i < rel_points.size(); ++i) {
                graphics.printInBox(origin + rel_points[i], glm::vec2(1.0f, 1.0f), 0, "WayPoint[%i]",
                                    static_cast<int>(i));
            }
            graphics.end();
        }
    }
    for (const glm::vec2& point : points) {
        oska::DebugDraw::circle(point.x, point.y, radius, oska::Color(1.1f, 0.0f, 0.0f, 0.5f), kTwoPi);
    }
    // One handle per relative point; dragging it moves that point (the
    // patrol's world points follow on the next commit).
    // On an instance the way points are its prefab's: a grab moves none and
    // says why.
    const bool refused = editor::givenValuesRefused(*owner);
    for (std::size_t i = 0; i < rel_points.size(); ++i) {
        editor::addHandle(
            origin + rel_points[i], radius,
            [this, i, refused](const glm::vec2& d) {
                if (!refused && i < rel_points.size()) rel_points[i] += d;
            },
            refused ? editor::HandleGrab([held = oska::EntityHandle(owner)]() -> std::function<void()> {
                if (oska::Entity* e = held.get()) editor::showStatus(editor::givenValueRefusal(*e, "A way point"));
                return {};
            })
                    : editor::HandleGrab(),
            // Known by its owner's identity too: a record of another entity
            // made since in this memory is not this one.
            editor::HandleKey{this, static_cast<std::int32_t>(i), oska::EntityHandle(owner)});
    }
}

bool inspectVec2List(const char* label, std::vector<glm::vec2>& list) { return editor::inspect(label, &list); }

// ---- ShootData --------------------------------------------------------------------------

bool ShootData::inspect(const char* label) { return editor::inspectRecord(*this, label); }

// ---- ShootHomingData --------------------------------------------------------------------

bool ShootHomingData::inspect(const char* label) {
    if (!ImGui::TreeNode(label)) return false;
    bool changed = ShootData::inspect("basic");
    changed |= editor::inspectFields(*this);
    ImGui::TreePop();
    return changed;
}

}  // namespace game

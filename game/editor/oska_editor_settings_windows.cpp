// Debug Draw, Camera, HDR Settings, History View and Project Settings: they
// edit the running engine objects in place (no undo records); only the
// project settings have a save step.

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/asset_io/oska_project_settings.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_tool_windows.h"
#include "game/editor/oska_editor_undo.h"

namespace editor {

namespace {

// The Camera window's screen-shake tester values.
struct ShakeTest {
    // The tester passes these three values on unchecked. By the window's own text, the default
    // modifier of 6 (above 1) gives a steep early drop that then flattens out.
    float duration = 1.0f;
    float magnitude = 0.5f;
    std::int32_t decreaseModifier = 6;
};

// Kept between draws, so the tester remembers its values while the window is closed; nothing
// reaches the camera until "Submit Shake" is pressed.
ShakeTest g_shake;
// Set by an edit in the Project Settings window and cleared by a successful save or by a restore.
bool g_unsaved = false;
// The "deb1" field's vector: a scratch value for trying out frame settings.
glm::vec3 g_debugVector{0.0f};

// A gamma edited through its stored inverse; a stored 0 shows as the
// inverse of the smallest normal float.
bool inspectInverseGamma(const char* label, float* inverse) {
    // Dividing by a stored 0 would give infinity; the substitute gives about 8.5e37, which is
    // still finite. It serves only the display, so a stored 0 stays 0 until the field is edited. A
    // stored 0.5 shows as gamma 2.
    const float stored = *inverse == 0.0f ? std::numeric_limits<float>::min() : *inverse;
    float gamma = 1.0f / stored;
    // Leaving here without an edit keeps the stored inverse bit for bit; writing it back on each
    // draw would let the two divisions round it.
    if (!inspect(label, &gamma, 0.01f)) return false;
    *inverse = oska::hdrInverseGamma(gamma);
    return true;
}

// Shared frame of the windows below. The body runs only when beginWindow reports true, but
// endWindow runs either way, so a body may return early without unbalancing the pair.
void windowBody(Editor& editor, int index, void (*body)(Editor&, oska::Engine*), oska::Engine* engine) {
    if (beginWindow(editor.windows, index, 0)) body(editor, engine);
    endWindow(editor.windows, index);
}

}  // namespace

// Hands out the flag itself, so a caller can change it as well as read it; setting it makes the
// Save and Restore buttons appear at the next draw.
bool& projectSettingsUnsaved() { return g_unsaved; }

// ---- Debug Draw ---------------------------------------------------------------------------

void windowDebugDraw(Editor& editor) {
    // The flags are reached through static members of Editor, so this body needs no engine and
    // gets null.
    windowBody(
        editor, WINDOW_DEBUG_DRAW,
        [](Editor&, oska::Engine*) {
            // Entry i of the names belongs to bit i, so index 3 toggles flag 8. The names must
            // keep the order of the bits.
            for (int bit = 0; bit < Editor::kDebugDrawCount; ++bit) {
                const std::uint32_t flag = 1u << bit;
                bool on = Editor::isDebugDrawOn(flag);
                if (ImGui::Checkbox(Editor::kDebugDrawNames[bit], &on)) Editor::setDebugDraw(flag, on);
            }
        },
        nullptr);
}

// ---- Camera ---------------------------------------------------------------------------------

namespace {

void cameraBody(Editor&, oska::Engine* engine) {
    // Looked up anew on each draw and never stored, so a missing system, or no engine at all, ends
    // in the message below.
    auto* movement = engine ? engine->findSystem<oska::CameraMovementSystem>() : nullptr;
    if (!movement) {
        ImGui::TextUnformatted("The camera movement system is not running.");
        return;
    }
    // The pattern for values with a setter: the widget edits a copy, and the setter is called only
    // in a draw where the value changed.
    float speed = movement->movementSpeed;
    if (inspect("movement speed", &speed, 0.1f)) movement->setMovementSpeed(speed);
    float arena = movement->onlyUseArenaTargets;
    // Has no setter, so the range 0 to 1 is enforced here: 1.3 becomes 1 and -0.2 becomes 0. fmax
    // also turns a NaN into 0.
    if (inspect("only use arena targets", &arena, 0.01f))
        movement->onlyUseArenaTargets = std::fmin(std::fmax(arena, 0.0f), 1.0f);
    ImGui::Separator();
    if (ImGui::TreeNode("Target Frame Editor")) {
        float minZoom = movement->minZoomLevel;
        if (inspect("min zoom level", &minZoom, 0.01f)) movement->setMinZoomLevel(minZoom);
        float maxZoom = movement->maxZoomLevel;
        if (inspect("max zoom level", &maxZoom, 0.01f)) movement->setMaxZoomLevel(maxZoom);
        glm::vec2 inner = movement->innerFrameDimensions;
        if (inspect("Inner Frame Dimensions", &inner)) movement->setInnerFrameDimensions(inner);
        glm::vec2 outer = movement->outerFrameDimensions;
        if (inspect("Outer Frame Dimensions", &outer)) movement->setOuterFrameDimensions(outer);
        inspect("deb1", &g_debugVector);
        // The frames are drawn exactly while this node is open.
        Editor::setDebugDraw(Editor::CAMERA_FRAMES, true);
        // ImGui wants TreePop only when TreeNode returned true, so it belongs inside the open
        // branch.
        ImGui::TreePop();
    } else {
        // Runs on each draw with the node closed, so it also clears the flag when it was switched
        // on elsewhere.
        Editor::setDebugDraw(Editor::CAMERA_FRAMES, false);
    }
    ImGui::Separator();
    if (ImGui::TreeNode("Screen-shake Tester")) {
        ImGui::TextUnformatted("Configure a screen-shake:");
        inspect("Duration in seconds", &g_shake.duration, 0.01f);
        inspect("Magnitude (Max shake displacement in screen-space length)", &g_shake.magnitude, 0.01f);
        inspect("Magnitude Time Decrease Modifier", &g_shake.decreaseModifier);
        ImGui::TextUnformatted(
            "This determines the rate at which the shaking\nWill decrease over time.\n0 = No Decrease Over "
            "Time\n1 = Linear Decrease Over Time\nAs you go above 1, the magnitude will experience a\nsharper "
            "initial decline which decelerates over time");
        // True for a single draw per click, so each click adds one shake.
        if (ImGui::Button("Submit Shake"))
            movement->addShake(g_shake.duration, g_shake.magnitude, g_shake.decreaseModifier);
        ImGui::TreePop();
    }
}

// ---- HDR Settings -----------------------------------------------------------------------------

void hdrBody(Editor&, oska::Engine* engine) {
    auto* hdr = engine ? engine->findSystem<oska::HDRControlSystem>() : nullptr;
    if (!hdr) {
        ImGui::TextUnformatted("The HDR control system is not running.");
        return;
    }
    // A reference, not a copy: the fields below write straight into the system's configuration.
    oska::HDRConfiguration& live = hdr->live();
    ImGui::Checkbox("override display mode", &hdr->overrideDisplay);
    oska::HDRDisplayMethod mode;
    // The override has a field of its own. The configuration's display method is left alone
    // meanwhile and is shown again once the override is switched off.
    if (hdr->overrideDisplay) {
        ImGui::TextUnformatted("Overriding HDR System configuration display mode:");
        inspect("display mode override", &hdr->overrideDisplayMethod);
        mode = hdr->overrideDisplayMethod;
    } else {
        // Taken before the combo is drawn, so a new choice changes the fields shown below from the
        // next draw on.
        mode = live.displayMethod;
        inspect("display modes", &live.displayMethod);
    }
    if (mode != oska::ORIGINAL) {
        inspect("ambient", &live.ambient, 0.01f);
        inspect("bloom min", &live.bloomMin, 0.01f);
        inspect("recolor + saturation", &live.colorMod);
        // Manual mode works with min, max and an offset; the other modes reaching this point show
        // a gamma, and only HDR_GAMMA_EXPOSURE adds the exposure.
        if (mode == oska::HDR_MANUAL) {
            inspect("min", &live.manualMin, 0.01f);
            inspect("max", &live.manualMax, 0.01f);
            inspect("abberation offset", &live.aberrationOffset, 0.01f);
        } else {
            inspectInverseGamma("gamma", &live.inverseGamma);
            if (mode == oska::HDR_GAMMA_EXPOSURE) inspect("exposure", &live.exposure, 0.01f);
        }
        ImGui::Separator();
        // Also read before its combo: after switching from 3 to 4, this draw still shows the
        // fields of 3 and the next one those of 4.
        const int post = live.postBloomMethod;
        inspect("post bloom modes", &live.postBloomMethod);
        std::uint32_t maxIterations = live.maxBloomIterations;
        if (inspect("max bloom iterations", &maxIterations)) hdr->setMaxBloomIterations(maxIterations);
        std::uint32_t minIterations = live.minBloomIterations;
        if (inspect("min bloom iterations", &minIterations)) hdr->setMinBloomIterations(minIterations);
        inspect("bloom scale", &live.bloomScale, 0.01f);
        inspect("scanline controller", &live.scanlineController, 0.01f);
        // The fields build up by method: 1 shows the timescale, 2 adds warp and sharpness, 3 adds
        // exposure and gamma to those, and 4 adds the console pair instead. Other values show none
        // of them.
        if (post >= 1 && post <= 4) inspect("scanline timescale", &live.scanlineTimescale, 0.01f);
        if (post >= 2 && post <= 4) {
            inspect("screen warp scale", &live.screenWarpScale, 0.01f);
            inspect("screen edge sharpness", &live.screenEdgeSharpness, 0.01f);
        }
        if (post == 4) {
            inspect("console timescale", &live.consoleTimescale, 0.01f);
            inspect("console intensity", &live.consoleIntensity, 0.01f);
        }
        if (post == 3) {
            inspect("post bloom exposure", &live.postBloomExposure, 0.01f);
            inspectInverseGamma("post bloom gamma", &live.postBloomInverseGamma);
        }
    }
    if (ImGui::TreeNode("transition editor")) {
        // The system stores these choices as plain integers while the combo needs the enum, so the
        // value passes through a local and is written back only on a change.
        auto combo = [](const char* label, std::int32_t* value) {
            auto config = static_cast<oska::HDRconfigurations>(*value);
            if (inspect(label, &config)) *value = config;
        };
        combo("from config", &hdr->transitionFrom);
        combo("to config", &hdr->transitionTo);
        combo("exp config", &hdr->transitionCurve);
        // The choices above are only stored; this button is what restarts the transition with
        // them.
        if (ImGui::Button("restart transition")) hdr->restartTransition();
        ImGui::TreePop();
    }
}

// ---- History View ---------------------------------------------------------------------------

void listActions(const ActionStack& stack) {
    for (std::size_t i = 0; i < stack.size(); ++i) {
        // Many entries share the same kind name, and ImGui builds a widget's ID from its label, so
        // the index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        const int kind = stack[i]->kind;
        // A kind outside 0 to 4 shows as "?" instead of reading past the names. The result is
        // ignored, so clicking an entry does nothing.
        ImGui::Selectable(kind >= 0 && kind < 5 ? kActionTypeNames[kind] : "?", false);
        ImGui::PopID();
    }
}

void historyBody(Editor&, oska::Engine*) {
    // The two lists push their own IDs: entry i of each stays apart.
    if (ImGui::CollapsingHeader("Undo")) {
        ImGui::PushID("Undo");
        listActions(getUndoStack());
        ImGui::PopID();
    }
    if (ImGui::CollapsingHeader("Redo")) {
        ImGui::PushID("Redo");
        listActions(getRedoStack());
        ImGui::PopID();
    }
}

// ---- Project Settings ---------------------------------------------------------------------------

void projectSettingsBody(Editor&, oska::Engine* engine) {
    if (!engine) return;
    oska::ProjectSettings& settings = engine->projectSettings();
    // Tells of edits made in this draw only; the lasting state is in g_unsaved.
    bool changed = false;
    inspectT(&settings, oska::ProjectSettings::members(), changed);
    // Only ever sets the flag: a later draw without edits must not hide that earlier ones are
    // still unsaved.
    if (changed) g_unsaved = true;
    if (!g_unsaved) return;
    ImGui::Separator();
    ImGui::TextUnformatted("*** There are unsaved changes. ***");
    if (ImGui::Button("Save")) {
        // A failed write keeps the changes marked unsaved (the writer logs why).
        if (settings.save()) g_unsaved = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Restore from Last Save")) {
        settings.load();
        g_unsaved = false;
    }
}

}  // namespace

void windowCamera(Editor& editor, oska::Engine& engine) { windowBody(editor, WINDOW_CAMERA, cameraBody, &engine); }
void windowHdrSettings(Editor& editor, oska::Engine& engine) {
    windowBody(editor, WINDOW_HDR_SETTINGS, hdrBody, &engine);
}
// The undo and redo stacks come from free functions, so no engine is passed.
void windowHistoryView(Editor& editor) { windowBody(editor, WINDOW_HISTORY_VIEW, historyBody, nullptr); }
void windowProjectSettings(Editor& editor, oska::Engine& engine) {
    windowBody(editor, WINDOW_PROJECT_SETTINGS, projectSettingsBody, &engine);
}

}  // namespace editor

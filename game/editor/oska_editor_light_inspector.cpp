// The light and camera-target sections of the entity inspector. Clamped light
// members are written through the light's setters.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_light_renderer_system.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_inspect.h"

namespace editor {

namespace {

// Samples are taken 0.01 apart, so 100 of them cover distances 0 to 0.99. The step is written into
// lightFalloffSample, so changing this count alone stretches or cuts the plotted range.
constexpr int kFalloffSamples = 100;

// With no engine or no light renderer the system pointer stays null: the maps give way to a
// disabled note and the three system counters read 0, while the light's own count is still shown.
// The early return on a closed node hides everything here, including the fields drawn after
// TreePop at the outer indentation.
void debugView(oska::LightComponent* light) {
    oska::Engine* engine = oska::getEngine();
    oska::LightRendererSystem* system = engine ? engine->findSystem<oska::LightRendererSystem>() : nullptr;
    if (!ImGui::TreeNode("debug view")) return;
    if (system) {
        system->inspectOcclusionMap();
        system->inspectShadowMap();
    } else {
        ImGui::TextDisabled("(no light renderer)");
    }
    ImGui::TreePop();
    inspect("draw extents", &light->draw_extents);
    ImGui::Text("Sprites Drawn: %i\nGlobal Lights: %i\nGlobal Active Lights: %i\nGlobal Sprites Drawn: %i",
                static_cast<int>(light->occluders_drawn), system ? static_cast<int>(system->lightsVisited) : 0,
                system ? static_cast<int>(system->lightsRendered) : 0,
                system ? static_cast<int>(system->occludersDrawnTotal) : 0);
}

}  // namespace

// ---- rules --------------------------------------------------------------------------

void applyFlickerTimers(glm::vec2 editedMax, glm::vec2 editedMin, glm::vec2* max, glm::vec2* min) {
    // The old minimum is read before anything is written and bounds the new maximum, so each field
    // stops at the other instead of pushing it. From min 1 and max 2, an edited max of 0.5 gives
    // 1, and an edited min of 3 gives 2. This holds per component, and negative values end at 0.
    const glm::vec2 previousMin = *min;
    const glm::vec2 newMax = glm::max(glm::max(editedMax, previousMin), glm::vec2(0.0f));
    *max = newMax;
    *min = glm::max(glm::min(newMax, editedMin), glm::vec2(0.0f));
}

// Takes 1 minus distance to the power of the coefficient, clamps it to 0..1 and smooths it with
// 3s² - 2s³. For i = 50 and a coefficient of 2, s is 1 - 0.25 = 0.75 and the result is 0.84375.
// The clamp also absorbs the infinity that a negative exponent gives at i = 0.
float lightFalloffSample(int i, float falloffCoeff) {
    const float s = std::clamp(1.0f - std::pow(static_cast<float>(i) * 0.01f, falloffCoeff), 0.0f, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

// Replaces all existing keys with a single one at 0.5 holding the current color. The selection is
// cleared along with the keys so that it can't outlast them.
void initializeColorInterpFromColor(oska::LightComponent& light) {
    light.single_color = false;
    light.interpColor.colors.clear();
    light.interpColor.clearSelection();
    light.interpColor.addKey(light.color, 0.5f, false);
}

// The inner radius wins here: with outer at 2, setting inner to 3 raises outer to 3. This keeps 0
// <= inner <= outer.
void setInnerAttractorRadius(oska::CameraTargetComponent& target, float value) {
    target.innerAttractorRad = std::max(value, 0.0f);
    target.outerAttractorRad = std::max(target.outerAttractorRad, target.innerAttractorRad);
}

// The mirror case, where outer wins: with inner at 3, setting outer to 1 lowers inner to 1, and a
// negative value brings both to 0.
void setOuterAttractorRadius(oska::CameraTargetComponent& target, float value) {
    target.outerAttractorRad = std::max(value, 0.0f);
    target.innerAttractorRad = std::min(target.innerAttractorRad, target.outerAttractorRad);
}

// ---- light --------------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::LightComponent* light) {
    // Fields with a setter are edited on a local copy, and the setter runs only when the widget
    // reports a change, not on every frame.
    bool lightOn = light->light_on;
    if (inspect("is active", &lightOn)) light->setLightOn(lightOn);
    inspect("recalculate transform", &light->not_static);
    helpTooltip({"uncheck this to optimize lights that will not", "move/scale/rotate, other changes are fine"});
    inspect("use single color", &light->single_color);
    if (light->single_color) {
        inspect("color", &light->color);
        if (ImGui::Button("initialize color interp from color")) initializeColorInterpFromColor(*light);
    } else {
        inspect("color interp", &light->interpColor);
        inspect("timescale", &light->interpTimescale, 0.01f);
        inspect("current time", &light->interpTime, 0.01f);
        inspect("repeat interp", &light->interpEndRepeat);
        inspect("playing", &light->interpPlaying);
    }
    ImGui::Separator();

    float occluded = light->fraction_occluded;
    if (inspect("fraction occluded", &occluded, 0.005f)) light->setFractionOccluded(occluded);

    if (ImGui::TreeNode("shape")) {
        // Collects changes to the transform and the cone arc, the two edits that mark bounds and
        // geometry dirty below. Blur and falloff edits do not set it.
        bool moved = inspectComponentTransform("transform", light->transform);
        float arc = light->cone_angle;
        if (inspect("cone arc", &arc, 0.03141593f)) {
            light->setConeArc(arc);
            moved = true;
        }
        glm::vec2 blur = light->edge_blur;
        if (inspect("shadow edge hardness (inner, total)", &blur, 0.005f)) light->setEdgeBlur(blur);
        if (ImGui::TreeNode("falloff")) {
            float angular = light->angular_falloff;
            if (inspect("angular falloff", &angular, 0.01f)) light->setAngularFalloff(angular);
            float samples[kFalloffSamples];
            // The curve is sampled before the exponent field is drawn, so an edited exponent shows
            // in the plot on the next frame.
            for (int i = 0; i < kFalloffSamples; ++i) samples[i] = lightFalloffSample(i, light->falloff_coeff);
            const std::string shown = fitLabel("linear falloff");
            ImGui::PlotLines(shown.c_str(), samples, kFalloffSamples, 0, nullptr, 0.0f, 1.0f, ImVec2(0.0f, 100.0f));
            float coeff = light->falloff_coeff;
            if (inspect("linear falloff exponent", &coeff, 0.01f)) light->setFalloffCoeff(coeff);
            ImGui::TreePop();
        }
        // A light that is not recalculated every frame still takes the new shape.
        if (moved) {
            light->bounds_dirty = true;
            light->geometry_dirty = true;
        }
        ImGui::Separator();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("time-based fx")) {
        if (ImGui::TreeNode("flicker")) {
            inspect("active", &light->flicker_active);
            glm::vec2 editedMax = light->max_restart_timers;
            glm::vec2 editedMin = light->min_restart_timers;
            inspect("Max [Off, On] Time", &editedMax, 0.1f);
            inspect("Min [Off, On] Time", &editedMin, 0.1f);
            // Runs on every frame the node is open, edited or not, so a stored pair that is out of
            // order is corrected on display: max 1 with min 2 becomes 2 and 2.
            applyFlickerTimers(editedMax, editedMin, &light->max_restart_timers, &light->min_restart_timers);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("on / off interpolation")) {
            bool active = light->color_interp_active;
            // Only the edited half is passed; the other argument is nullopt.
            if (inspect("active", &active)) light->setOnOffInterpolation(active, std::nullopt);
            float speed = light->color_interp_mod;
            if (inspect("speed", &speed, 0.01f)) light->setOnOffInterpolation(std::nullopt, speed);
            ImGui::TreePop();
        }
        ImGui::Separator();
        ImGui::TreePop();
    }

    inspectBitGrid("ignored sprites mask", &light->ignored_sprite_flags);
    debugView(light);
    // Returned whether or not a field changed, so callers can't read it as a changed flag.
    return true;
}

// ---- camera target ------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::CameraTargetComponent* target) {
    inspectComponentTransform("transform", target->transform);
    inspect("priority", &target->framingPriority);
    // A PRIMARY target hides its weight and radii, but their stored values are kept.
    if (target->framingPriority != oska::CameraTargetFramingPriority::PRIMARY) {
        inspect("weight ", &target->weight, 0.01f);
        float inner = target->innerAttractorRad;
        if (inspect("innerAttractorRadius ", &inner, 0.01f)) setInnerAttractorRadius(*target, inner);
        // Copied after the inner radius is applied, so the field already shows an outer radius
        // that was just raised.
        float outer = target->outerAttractorRad;
        if (inspect("outerAttractorRadius ", &outer, 0.01f)) setOuterAttractorRadius(*target, outer);
    }
    inspect("use frame rect", &target->useRect);
    if (target->useRect) inspect("frame rect", &target->regionRect, 0.005f);
    inspect("can pull +x", &target->can_pull_plus_x);
    inspect("can pull -x", &target->can_pull_minus_x);
    inspect("can pull +y", &target->can_pull_plus_y);
    inspect("can pull -y", &target->can_pull_minus_y);
    inspect("is arena", &target->isArena);
    return false;
}

// ---- sections with undo -------------------------------------------------------------

bool inspect(oska::Entity& entity, oska::LightComponent* light) {
    // The lambda captures this function's parameters by reference, so it must not be kept beyond
    // the call.
    return inspectWithUndo(entity, light, [&] { return drawSection(entity, light); });
}
bool inspect(oska::Entity& entity, oska::CameraTargetComponent* target) {
    return inspectWithUndo(entity, target, [&] { return drawSection(entity, target); });
}

}  // namespace editor

// The particle emitter section of the entity inspector, and the particle
// effect files (.pfx) it exports and imports: one JSON object holding every
// reflected member of the emitter, the format the particle renderer reads.

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_component_json.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_shortcuts.h"

namespace editor {

namespace {

// The extension serves both dialogs and the exporter, which adds it to a chosen name that lacks
// it.
constexpr const char* kParticleFxExtension = ".pfx";
constexpr const char* kParticleFxFilter = "Particle Effect";
constexpr const char* kParticleFxFolder = "assets\\particle_fx";
// Bit 0 of the emitter's flags. drawSection offers the mask fields only while it is set.
constexpr std::uint32_t kMaskedFlag = 0x1;

// One message shared by the whole editor, not one per emitter. Only report() writes it, and
// drawSection shows it under the buttons of whichever emitter is being inspected, until an export
// or import started there succeeds.
std::string& lastParticleFxError() {
    static std::string error;
    return error;
}

// Logs the message, then hands it to the caller. The order matters, since the move leaves the
// string without its text. A null error pointer means the message goes to the log only.
void fail(std::string* error, std::string message) {
    OSKA_ERROR("%s", message.c_str());
    if (error) *error = std::move(message);
}

// Draws the list of the sheet's animations and returns true only in the frame in which a row is
// clicked. Clicking the row that is already current counts too: the name is set again and reported
// as a change.
bool animationCombo(oska::ParticleEmitterComponent* emitter) {
    const oska::SpriteSheet* sheet = emitter->spriteSheet.isLoaded() ? emitter->spriteSheet.get() : nullptr;
    // Without a loaded sheet there are no names to list, so the combo is left out altogether.
    if (!sheet) return false;
    const std::string shown = fitLabel("animation");
    // BeginCombo is false while the list is closed, and EndCombo may only be called after it
    // returned true, hence the early return.
    if (!ImGui::BeginCombo(shown.c_str(), emitter->currentAnimation.c_str())) return false;
    std::string chosen;
    bool picked = false;
    for (const auto& bucket : sheet->animations) {
        // The bucket's address keeps the row IDs apart whatever the keys hold, even an empty one.
        ImGui::PushID(&bucket);
        const bool selected = bucket.key == emitter->currentAnimation;
        if (ImGui::Selectable(bucket.key.c_str(), selected)) {
            chosen = bucket.key;
            picked = true;
        }
        // Opens the list with the current animation focused instead of the first row.
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    // The pick is applied only after the loop, from a copy of the key, so the emitter and its
    // sheet stay untouched while the rows are still being read.
    if (picked) emitter->setCurrentAnimation(chosen);
    return picked;
}

// Shows a bool member inverted: ticked while the member is false.
bool invertedCheckbox(const char* label, bool* member) {
    // The widget edits a copy, and the member is written only on an edit. With the member false
    // the box shows ticked; unticking it makes shown false and stores true.
    bool shown = !*member;
    if (!inspect(label, &shown)) return false;
    *member = !shown;
    return true;
}

bool physicalProperties(oska::ParticleEmitterComponent* emitter) {
    // The results are gathered with |=, which evaluates its right side even when changed is
    // already true. With a short-circuiting || the widgets after an edited one would not be drawn
    // in that frame.
    bool changed = false;
    changed |= inspect("post-collision linear drag", &emitter->pv_drag, 0.01f);
    changed |= inspect("post-collision angular drag", &emitter->pa_drag, 0.01f);
    changed |= invertedCheckbox("cull by non-phys bounds", &emitter->do_not_cull_phys);
    changed |= inspect("inverse friction", &emitter->inv_fric, 0.00999f, 0.0f, 0.99999f);
    helpTooltip({"1 is no friction, 0 will stop particle movement", "along colliding surface instantly."});
    changed |= inspect("restitution", &emitter->restitution, 0.00999f, 1e-5f, 0.99999f);
    helpTooltip({"1 will make particle bounce away from collision",
                 "surface at speed that it hit with, 0 will make it stick."});
    changed |= inspect("rotation velocity relationship", &emitter->ang_velocity_relation, 0.1f);
    helpTooltip({"When a particle collides with a surface",
                 "it will roll at a speed of it's surface velocity times this number."});
    changed |= inspect("rotation velocity grip", &emitter->ang_grip, 0.00999f, 0.0f, 100.0f);
    helpTooltip({"Affects how quickly the particle's existing rotation speed",
                 "is updated to match the speed determined from the above relationship.",
                 "0 = particle rotation does not change, >0 means it matches the above quicker."});
    changed |= inspect("min velocity", &emitter->min_v, 1e-5f);
    helpTooltip({"If the particle speed drops below this", "it becomes non-physical"});
    changed |= inspect("bounces", &emitter->max_bounces);
    helpTooltip(
        {"If the particle bounces this many times it becomes", "non-physical. Set below 0 to ignore bounce count."});
    changed |= inspect("stick to surface", &emitter->stick_to_surface);
    helpTooltip({"If the particle should clamp it's dir to the", "collision surface when becoming non-physical."});
    changed |= inspectBitfield("collide against", &emitter->collide_mask);
    return changed;
}

// The answer comes in a later frame: the emitter is looked up again through
// its entity's handle, which reads null once the entity is gone.
oska::ComponentHold<oska::ParticleEmitterComponent> watch(oska::Entity& entity) {
    return oska::ComponentHold<oska::ParticleEmitterComponent>(&entity);
}

oska::ParticleEmitterComponent* emitterOf(const oska::ComponentHold<oska::ParticleEmitterComponent>& held) {
    return held.get();
}

// A success clears the message, so an earlier failure does not stay on screen after a later file
// worked.
void report(bool ok, const std::string& error) {
    if (ok)
        lastParticleFxError().clear();
    else
        lastParticleFxError() = error;
}

// Nothing is written at the click itself. The callback exports the emitter as it is when the path
// arrives, so edits made while the dialog was open are included. If the emitter is gone by then,
// the callback does nothing and the shown message stays as it was.
void exportButton(oska::Entity& entity) {
    editorServices().saveFile(
        FileDialogRequest{"Save Particle Fx", kParticleFxFilter, kParticleFxExtension, kParticleFxFolder},
        [ref = watch(entity)](const std::string& path) {
            oska::ParticleEmitterComponent* emitter = emitterOf(ref);
            if (!emitter) return;
            std::string error;
            // The order in which the two arguments are evaluated does not matter: report takes
            // error by reference, and the export has filled it before report's body runs. Taking
            // the string by value would break this.
            report(exportParticleFx(*emitter, path, &error), error);
        });
}

// The emitter pointer is used only for the immediate restart. The callback must not capture it,
// because the component may no longer exist when the path arrives; it goes through the held
// reference instead.
void importButton(oska::Entity& entity, oska::ParticleEmitterComponent* emitter) {
    // The emitter restarts even when no file is chosen.
    emitter->restart();
    editorServices().openFile(
        FileDialogRequest{"Choose Particle Fx", kParticleFxFilter, kParticleFxExtension, kParticleFxFolder},
        [ref = watch(entity)](const std::string& path) {
            oska::ParticleEmitterComponent* target = emitterOf(ref);
            if (!target) return;
            std::string error;
            report(importParticleFx(*target, path, &error), error);
        });
}

}  // namespace

// ---- files --------------------------------------------------------------------------

std::string withParticleFxExtension(const std::string& path) {
    // "smoke" becomes "smoke.pfx", "smoke.pfx" stays as it is, and "smoke.txt" becomes
    // "smoke.txt.pfx", since another extension is kept rather than replaced.
    if (oska::endsWith(path.c_str(), kParticleFxExtension)) return path;
    return path + kParticleFxExtension;
}

bool exportParticleFx(const oska::ParticleEmitterComponent& emitter, const std::string& chosen, std::string* error) {
    // Checked before the extension is added: an empty choice would otherwise turn into a file
    // named just ".pfx".
    if (chosen.empty()) {
        fail(error, "Error writing file []: no file was chosen");
        return false;
    }
    // The path with its extension is used from here on, so a failure message names the file that
    // was really attempted.
    const std::string path = withParticleFxExtension(chosen);
    oska::JsonValue json;
    oska::writeJsonMembers(emitter, json);
    const std::string text = oska::JsonValue::toString(json, false);
    if (!oska::writeFileAtomically(path.c_str(), text)) {
        fail(error, "Error writing file [" + path + "]: " + std::strerror(errno));
        return false;
    }
    return true;
}

// Both failure checks come before the first write to the emitter, so a false return leaves it
// unchanged. The values are not put in order here; applyEmitterConsistency does that when the
// emitter's section is next drawn.
bool importParticleFx(oska::ParticleEmitterComponent& emitter, const std::string& path, std::string* error) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) {
        fail(error, "Error reading file [" + path + "]: no engine to load it with");
        return false;
    }
    const oska::JsonValue json = engine->assets().loadJson(path);
    // Valid JSON is not enough: an array or a plain number has no members to read and is refused
    // as well.
    if (!json.isObject()) {
        fail(error, "Error reading file [" + path + "]: it holds no particle effect (a JSON object)");
        return false;
    }
    oska::readJsonMembers(emitter, json);
    return true;
}

// Empty after a success. Calling exportParticleFx or importParticleFx directly does not change it,
// as those report through their own error argument.
const std::string& particleFxError() { return lastParticleFxError(); }

// ---- rules --------------------------------------------------------------------------

void applyEmitterConsistency(oska::ParticleEmitterComponent& emitter) {
    using Shape = oska::ParticleEmitterSpawnShape;
    // For a circle, width is the inner radius and height the outer one. The inner radius gives
    // way: inner 3 with outer 2 becomes 2 and 2.
    if (emitter.spawnShape == Shape::CIRCLE) {
        emitter.width = std::min(emitter.width, emitter.height);
    } else if (emitter.spawnShape == Shape::RECTANGLE) {
        // A side dragged below zero stops at zero.
        emitter.width = std::max(emitter.width, 0.0f);
        emitter.height = std::max(emitter.height, 0.0f);
    }
    // The minimum follows the maximum down: with a minimum of 2, dragging the maximum to 1.5 makes
    // both 1.5.
    emitter.min_lifetime = std::min(emitter.min_lifetime, emitter.max_lifetime);
    // Here the lower end wins, unlike the lifetimes: a range of (30, 10) becomes (30, 30). Raising
    // the minimum therefore pushes the maximum up with it.
    emitter.angle_off_range.y = std::max(emitter.angle_off_range.y, emitter.angle_off_range.x);
    emitter.angle_off_speed_range.y = std::max(emitter.angle_off_speed_range.y, emitter.angle_off_speed_range.x);
}

// ---- inspector ----------------------------------------------------------------------

static bool drawSection(oska::Entity& entity, oska::ParticleEmitterComponent* emitter) {
    using Shape = oska::ParticleEmitterSpawnShape;
    // The widgets write straight into the emitter, and changed only records whether one of them
    // did. It is the result handed to inspectWithUndo.
    bool changed = false;

    changed |= inspect("instantly populate", &emitter->populate_instantly);
    helpTooltip({"If the spawning and motion of this emitter should", "be simulated till maxParticles are reached.",
                 "Mixing with low spawnSpeed will degrade performance."});
    // Only a notice: the stored spawn speed is left as it was entered.
    if (emitter->populate_instantly && emitter->spawnSpeed < 1.0f)
        ImGui::TextColored(ImVec4(0.8f, 0.5f, 0.5f, 1.0f), "Instant population floors spawn speed at 1.0f");

    changed |= inspect("not spawning", &emitter->not_spawning);
    changed |= inspectComponentTransform("transform", emitter->transform);
    changed |= inspect("is active", &emitter->isPlaying);

    changed |= inspect("color fx", &emitter->effect);
    changed |= inspect("spawn shape", &emitter->spawnShape);
    // The shapes share width and height under different labels, so switching shape reinterprets
    // the same two numbers. A 4 by 1 rectangle turned into a circle has inner radius 4 and outer
    // radius 1, and applyEmitterConsistency then lowers the inner one to 1 in the same frame.
    // Switching back gives a 1 by 1 rectangle.
    switch (emitter->spawnShape) {
        case Shape::CIRCLE:
            changed |= inspect("inner radius", &emitter->width, 0.01f);
            changed |= inspect("outer radius", &emitter->height, 0.01f);
            break;
        case Shape::RECTANGLE:
            changed |= inspect("width", &emitter->width, 0.01f);
            changed |= inspect("height", &emitter->height, 0.01f);
            break;
        case Shape::ANIMATED_SPIRAL:
            changed |= inspect("a", &emitter->width, 0.01f);
            changed |= inspect("b", &emitter->height, 0.01f);
            changed |= inspect("initial theta", &emitter->spiral_theta_initial, 0.01f);
            changed |= inspect("particle to theta scale", &emitter->spiral_thetascale, 0.01f);
            changed |= inspect("invert x", &emitter->spiral_invert_x);
            break;
        default:
            break;
    }
    changed |= inspect("motion", &emitter->motion);

    if (ImGui::CollapsingHeader("Animation Properties")) {
        changed |= inspect("is animated", &emitter->isAnimated);
        if (emitter->isAnimated) {
            // Edited as a copy so that a new sheet reaches the emitter through setSpriteSheet
            // rather than by a direct write to the member.
            oska::AssetHandle<oska::SpriteSheet> sheet = emitter->spriteSheet;
            if (inspect("sprite sheet", &sheet)) {
                emitter->setSpriteSheet(sheet);
                // The old name belongs to the previous sheet, so the choice starts empty and the
                // combo below offers the new sheet's names.
                emitter->setCurrentAnimation("");
                changed = true;
            }
            changed |= animationCombo(emitter);
            if (inspect("animation scale", &emitter->animationScale, 0.01f)) {
                // Keeps the scale above zero: an entered 0 or -2 becomes 0.00001. This runs only
                // on an edit of this field.
                emitter->animationScale = std::max(emitter->animationScale, 1e-5f);
                changed = true;
            }
        }
        ImGui::Separator();
    }

    if (ImGui::CollapsingHeader("Masked Properties")) {
        changed |= inspectFlag("is masked", &emitter->flags, kMaskedFlag);
        helpTooltip({"Masks a particle emitter to any other sprites that has any of the 'mask layers'",
                     "that this sprite has."});
        if (emitter->flags & kMaskedFlag) {
            changed |= inspect("entity mask", &emitter->entity_mask);
            helpTooltip({"If this is set the mask layer system is bypassed",
                         "and this sprite will only be masked to the specified entity."});
        }
        // Tested after the entity field is drawn, so the layers disappear in the same frame in
        // which an entity is set. Hiding them does not alter the stored mask_layers.
        if (!emitter->entity_mask.hasPath()) changed |= inspectLayers("mask layers", &emitter->mask_layers);
        ImGui::Separator();
    }

    changed |= invertedCheckbox("initially rotate with direction", &emitter->d_rotate_with_dir_init);
    changed |= inspect("continually rotate with direction", &emitter->rotate_with_direction);
    helpTooltip({"If the particle's rotation is relative to", "it's direction of motion."});

    changed |= inspect("linear drag", &emitter->v_drag, 0.01f);
    helpTooltip({"0 is no drag, slows the particle over time.",
                 "Note that physical particles use a seperate value post-collision."});
    changed |= inspect("angular drag", &emitter->a_drag, 0.01f);
    helpTooltip({"0 is no drag, slows particle rotation over time.",
                 "Note that physical particles use a seperate value post-collision."});

    changed |= inspect("physical particles", &emitter->phys_particles);
    // Switching physical particles off only hides these fields; their values are kept for when it
    // is switched on again.
    if (emitter->phys_particles) {
        changed |= inspect("set color after physical", &emitter->set_clr_after_phys);
        if (emitter->set_clr_after_phys) changed |= inspect("color after physical", &emitter->clr_after_phys);
        if (ImGui::CollapsingHeader("physical properties")) changed |= physicalProperties(emitter);
    }

    changed |= inspect("material", &emitter->material);
    changed |= inspect("direction", &emitter->direction, 0.01f);
    changed |= inspect("inherited velocity", &emitter->inherited_velocity, 0.01f);
    changed |= inspect("acceleration", &emitter->acceleration, 0.01f);
    changed |= inspect("random influence", &emitter->random_influence, 0.01f);
    changed |= inspect("start size", &emitter->start_size, 0.01f);
    changed |= inspect("end size", &emitter->end_size, 0.01f);

    // MULTICHANGE uses the one multi_color field in place of start and end colours. The other
    // effects show a start colour, and only CHANGE adds an end colour.
    if (emitter->effect == oska::ColorEffects::MULTICHANGE) {
        changed |= inspect("color interp", &emitter->multi_color);
    } else {
        changed |= inspect("start color", &emitter->start_color);
        if (emitter->effect == oska::ColorEffects::CHANGE) changed |= inspect("end color", &emitter->end_color);
    }

    changed |= inspect("max particles", &emitter->max_particles);
    changed |= inspect("spawn speed", &emitter->spawnSpeed, 0.0001f);
    changed |= inspect("min lifetime", &emitter->min_lifetime, 0.01f);
    changed |= inspect("max lifetime", &emitter->max_lifetime, 0.01f);
    changed |= inspect("spawn angle range (min, max)", &emitter->angle_off_range, 0.01f);
    changed |= inspect("rotation speed range (min, max)", &emitter->angle_off_speed_range, 0.01f);

    // Runs on every draw, edited or not, and after all the fields, so it also settles values that
    // came from an imported file. Placed earlier, it would leave an edit made further down out of
    // order until the next frame.
    applyEmitterConsistency(*emitter);

    if (ImGui::Button("Restart Emitter")) emitter->restart();
    sameLineIfFits("Export Particle Fx");
    if (ImGui::Button("Export Particle Fx")) exportButton(entity);
    sameLineIfFits("Import Particle Fx");
    if (ImGui::Button("Import Particle Fx")) {
        importButton(entity, emitter);
        changed = true;
    }
    if (!lastParticleFxError().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.35f, 1.0f));
        // Passed through "%s" because the message contains a file path, where a percent sign would
        // otherwise be read as a format.
        ImGui::TextWrapped("%s", lastParticleFxError().c_str());
        ImGui::PopStyleColor();
    }
    return changed;
}

// ---- sections with undo -------------------------------------------------------------

bool inspect(oska::Entity& entity, oska::ParticleEmitterComponent* emitter) {
    // The lambda refers to this call's own parameters, so it must run before this function returns
    // and must not be stored.
    return inspectWithUndo(entity, emitter, [&] { return drawSection(entity, emitter); });
}

}  // namespace editor

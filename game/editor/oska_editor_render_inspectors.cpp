// The sprite, text, animation, parallax and audio sections of the entity
// inspector, the camera's node of the Scene window, and the sprite colour
// field that records one undo step per finished edit.

#include <imgui.h>

#include <cstdint>
#include <string>

#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/graphics/oska_texture.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_component_inspectors.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_inspect.h"

namespace editor {

namespace {

// The sprite colour as it was when the current colour edit started.
oska::Color& editStartColor() {
    // A single colour serves all sprites: ImGui has at most one active item at a time, so two
    // colour edits cannot overlap. inspectSpriteColor writes it when an edit starts and reads it
    // when that edit ends, frames later, which is why it must outlive the call.
    static oska::Color color{};
    return color;
}

// The horizontal choices take the three low bits and the vertical ones the next three, so one byte
// holds a choice for both axes: 2 | 8 = 10 is centred in x and at the top in y.
constexpr std::uint8_t kAlignXLeft = 1;
constexpr std::uint8_t kAlignXCenter = 2;
constexpr std::uint8_t kAlignXRight = 4;
constexpr std::uint8_t kAlignYTop = 8;
constexpr std::uint8_t kAlignYCenter = 16;
constexpr std::uint8_t kAlignYBottom = 32;
// The masks must cover exactly the flags of their axis: 1 | 2 | 4 = 0x07 and 8 | 16 | 32 = 0x38. A
// flag outside its mask would survive a new choice on the same axis.
constexpr std::uint8_t kAlignXMask = 0x07;
constexpr std::uint8_t kAlignYMask = 0x38;

struct AlignmentChoice {
    std::uint8_t flag;
    const char* name;
};
// The order is part of the lookup: textAlignmentPreview walks indices 2 down to 0, so the last
// entry has priority. Both tables need three entries, for that loop and for the conditional in
// alignmentCombo, which picks one of them as an array.
constexpr AlignmentChoice kAlignX[] = {
    {kAlignXLeft, "ALIGN_X_LEFT"}, {kAlignXCenter, "ALIGN_X_CENTER"}, {kAlignXRight, "ALIGN_X_RIGHT"}};
constexpr AlignmentChoice kAlignY[] = {
    {kAlignYTop, "ALIGN_Y_TOP"}, {kAlignYCenter, "ALIGN_Y_CENTER"}, {kAlignYBottom, "ALIGN_Y_BOTTOM"}};

// Draws one axis of the alignment byte as a combo and writes a pick back through
// chooseTextAlignment, which leaves the other axis alone. The result is true when an entry was
// clicked, even the one already set.
bool alignmentCombo(const char* label, std::uint8_t* alignment, bool horizontal) {
    bool changed = false;
    const std::string shown = fitLabel(label);
    if (ImGui::BeginCombo(shown.c_str(), textAlignmentPreview(*alignment, horizontal))) {
        for (const AlignmentChoice& choice : horizontal ? kAlignX : kAlignY) {
            // Tested per bit, so a byte with two flags of one axis highlights both entries while
            // the closed combo names just the higher one. The next pick reduces them to one.
            const bool selected = (*alignment & choice.flag) != 0;
            if (ImGui::Selectable(choice.name, selected)) {
                *alignment = chooseTextAlignment(*alignment, choice.flag);
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

// ---- sprite colour with undo ----------------------------------------------------------

SetValueAction::SetValueAction(oska::Entity* target, const oska::Color& before, const oska::Color& after)
    : EditorAction(FIELD_CHANGE), entity(target), oldValue(before), newValue(after) {}

// Both the entity and its sprite are looked up at the time of the call, because either may be gone
// since the action was recorded. If so, nothing is written.
void SetValueAction::apply(const oska::Color& value) {
    oska::Entity* e = entity.get();
    if (!e) return;
    if (oska::SpriteComponent* sprite = e->getComponent<oska::SpriteComponent>()) sprite->color = value;
}

// Turns an edit that may last many frames into one undo action: the start colour is stored when
// the widget becomes active, the colour is changed live in between, and the action is pushed when
// the widget is released after a real change. The result says whether the colour changed in this
// frame, not whether an action was pushed.
bool inspectSpriteColor(oska::Entity& entity, const char* label, oska::Color* color) {
    // The value before this frame's widget is the one to keep when the edit
    // starts in this frame: the widget may already have changed it.
    const oska::Color before = *color;
    // The IsItem queries below refer to the last item drawn, so no other widget may come between
    // this call and them.
    const bool changed = inspect(label, color);
    // Stored in the first active frame alone. Storing it in later frames too would move the start
    // along with the drag, and undo would go back by just the last frame's step.
    if (ImGui::IsItemActive() && !wasItemActiveLastFrame()) editStartColor() = before;
    // Drawn read-only, the section puts the colour back (inspectWithUndo).
    if (ImGui::IsItemDeactivatedAfterEdit() && !refusedEditHere())
        pushAction<SetValueAction>(&entity, editStartColor(), *color);
    return changed;
}

// ---- sprite -------------------------------------------------------------------------

glm::vec3 scaleToTextureAspect(const glm::vec3& scale, std::uint32_t width, std::uint32_t height) {
    // A width of 0 would divide by zero below, so the scale is returned as it came.
    if (width == 0) return scale;
    // Width is kept and height follows from it: a scale of (2, 5, 1) with a 200 x 100 texture
    // gives y = 2 * 100 / 200 = 1, so (2, 1, 1). The old y has no influence.
    return glm::vec3(scale.x, scale.x * static_cast<float>(height) / static_cast<float>(width), scale.z);
}

// The result covers the transform, the aspect ratio button, the material and the uvs. The colour
// is left out of it, as inspectSpriteColor pushes its own action.
static bool drawSection(oska::Entity& entity, oska::SpriteComponent* sprite) {
    bool changed = inspectComponentTransform("transform", sprite->transform);
    const oska::RenderMaterial2* material = sprite->material.isLoaded() ? sprite->material.get() : nullptr;
    // The material and its diffuse texture are separate handles, and both must be loaded before
    // the texture's size can be read. Until then the button is not drawn.
    if (material && material->diffuse.isLoaded() && material->diffuse.get()) {
        if (ImGui::Button("Scale To Texture Aspect Ratio")) {
            const oska::Texture2D& texture = *material->diffuse.get();
            const glm::vec3 scale = sprite->transform.localScale();
            const glm::vec3 fitted = scaleToTextureAspect(scale, texture.width, texture.height);
            // A scale that already fits is not reported as a change.
            if (fitted != scale) {
                sprite->transform.setScale(fitted);
                changed = true;
            }
        }
        helpTooltip({"This will change the sprite's height to match the correct texture's aspect ratio.",
                     "From there you can uniformly scale!"});
    }
    // The |= keeps the widget drawn whatever came before. With a short-circuiting || it would be
    // skipped in a frame where an earlier field had changed.
    changed |= inspect("material", &sprite->material);
    helpTooltip({"Drag a material from the 'Asset Library' window."});
    changed |= inspect("texture uvs", &sprite->uvs, 0.005f);
    if (sprite->showsDerivedUVs()) {
        // What a tiler or an animation shows in editor mode is not the saved value.
        const oska::Rect2f drawn = sprite->shownUVs();
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("drawn as (%.3f, %.3f) to (%.3f, %.3f), not saved", static_cast<double>(drawn.x0),
                           static_cast<double>(drawn.y0), static_cast<double>(drawn.x1), static_cast<double>(drawn.y1));
        ImGui::PopStyleColor();
        helpTooltip({"The texture is shown as it will be in play (tiled, or the animation's frame).",
                     "The texture uvs above are what the area saves."});
    }
    inspectSpriteColor(entity, "color", &sprite->color);
    helpTooltip({"Going about 1.0 in any component will cause bloom in that color."});
    // Kept in a variable so that the tooltip call runs for a closed node too, while TreePop is
    // reached just for an open one.
    const bool featuresOpen = ImGui::TreeNode("features");
    helpTooltip({"These are some extra features a Sprite can do."});
    if (featuresOpen) {
        inspectFlag("flip x", &sprite->flags, oska::SpriteComponent::FLIP_X);
        helpTooltip({"Flips a sprite along the x axis."});
        inspectFlag("flip y", &sprite->flags, oska::SpriteComponent::FLIP_Y);
        helpTooltip({"Flips a sprite along the y axis."});
        inspectFlag("masked", &sprite->flags, oska::SpriteComponent::MASKED);
        helpTooltip({"Masks a sprite to any other sprite that has any of the 'mask layers'", "that this sprite has."});
        ImGui::TreePop();
    }
    // Read after the checkbox above, so the field appears in the same frame the flag is set. It
    // stands outside the tree node and stays visible when "features" is closed.
    if (sprite->flags & oska::SpriteComponent::MASKED) {
        inspect("entity mask", &sprite->entity_mask);
        helpTooltip({"If this is set the mask layer system is bypassed",
                     "and this sprite will only be masked to the specified entity."});
    }
    // Checked after the entity mask field was drawn: once that holds a path, the layers are
    // hidden, since they are bypassed.
    if (!sprite->entity_mask.hasPath()) inspectLayers("mask layers", &sprite->mask_layers);
    inspectBitGrid("ignored lights mask", &sprite->ignored_light_flags);
    return changed;
}

// ---- text ---------------------------------------------------------------------------

const char* textAlignmentPreview(std::uint8_t alignment, bool horizontal) {
    // Returns string literals, so the pointer stays valid without being copied.
    const AlignmentChoice* choices = horizontal ? kAlignX : kAlignY;
    // The last set flag of the axis wins: right over centre over left, bottom
    // over centre over top.
    for (int i = 2; i >= 0; --i)
        if (alignment & choices[i].flag) return choices[i].name;
    // No flag of this axis is set, as with an alignment of 0: the combo shows an empty preview.
    return "";
}

// Replaces the choice on the flag's own axis and keeps the other. With alignment 17 (left, centred
// in y) and flag 4 (right), keep is 0x38, 17 & 0x38 leaves 16, and 16 | 4 gives 20. The flag must
// be a single one of the six, as its axis is found from the x mask alone.
std::uint8_t chooseTextAlignment(std::uint8_t alignment, std::uint8_t flag) {
    const std::uint8_t keep = (flag & kAlignXMask) ? kAlignYMask : kAlignXMask;
    return static_cast<std::uint8_t>((alignment & keep) | flag);
}

static bool drawSection(oska::Entity&, oska::TextComponent* text) {
    if (text->font.isLoaded()) ImGui::Text("Font Used (%s)", text->font.name());
    inspectComponentTransform("transform", text->transform);
    inspect("font size", &text->font_size, 0.01f);
    inspectMultiline("text", &text->text, 0);
    inspect("color", &text->color);
    alignmentCombo("align x", &text->alignment, true);
    alignmentCombo("align y", &text->alignment, false);
    // The rectangle is offered once either axis has a flag, in the same frame as the pick. The
    // combos cannot bring the byte back to 0, because a pick always sets a flag.
    if (text->alignment != 0) inspect("alignment rect", &text->alignment_rect, 0.005f);
    return false;
}

// ---- animation ----------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::AnimationComponent* animation) {
    ImGui::Text("time left for frame (%f)", static_cast<double>(animation->frameTimer));
    // The field edits a copy of the handle, so a new sheet reaches the component through
    // setSpriteSheet and not by overwriting its handle.
    oska::AssetHandle<oska::SpriteSheet> sheet = animation->spritesheet;
    if (inspect("sprite sheet", &sheet)) animation->setSpriteSheet(sheet);
    inspect("is active", &animation->is_playing);
    inspect("current frame", &animation->currentFrame);
    bool changed = false;
    if (inspect("speed", &animation->speed, 0.05f)) {
        animation->frameTimer = 0.0f;
        // A speed of exactly 0 is replaced by a tiny positive one, so this field cannot leave it
        // at zero. Negative values pass unchanged.
        if (animation->speed == 0.0f) animation->speed = 1e-5f;
        changed = true;
    }
    inspect("repeat", &animation->repeat);
    // Read after the sheet field, so the list below belongs to a sheet picked in this same frame.
    // Without a loaded sheet the combo is not drawn.
    const oska::SpriteSheet* loaded = animation->spritesheet.isLoaded() ? animation->spritesheet.get() : nullptr;
    const std::string shown = loaded ? fitLabel("current animation") : std::string();
    if (loaded && ImGui::BeginCombo(shown.c_str(), animation->current_animation.c_str())) {
        // The pick is copied and played after the loop, so the component is not touched while the
        // sheet's animations are being walked. Empty means nothing was clicked.
        std::string chosen;
        for (const auto& bucket : loaded->animations) {
            ImGui::PushID(&bucket);
            const bool selected = bucket.key == animation->current_animation;
            if (ImGui::Selectable(bucket.key.c_str(), selected)) chosen = bucket.key;
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
        if (!chosen.empty()) animation->play(chosen, animation->repeat, true);
    }
    return changed;
}

// ---- parallax -----------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::ParallaxComponent* parallax) {
    inspect("bounds", &parallax->bounds, 0.5f);
    inspectVector(&parallax->layers);
    return false;
}

// ---- audio --------------------------------------------------------------------------

static bool drawSection(oska::Entity&, oska::AudioComponent* audio) {
    inspect("is playing", &audio->is_playing);
    // Cells are filled in turn: two NextColumn calls per row bring the cursor back to the first
    // column, for the headings as for the slots.
    ImGui::Columns(2, "sound effects", true);
    ImGui::Separator();
    ImGui::TextUnformatted("name");
    ImGui::NextColumn();
    ImGui::TextUnformatted("sound");
    ImGui::NextColumn();
    ImGui::Separator();
    for (auto& slot : audio->handles) {
        // The sound fields all share the label "sfx", so the slot's address is what gives them
        // distinct ImGui ids.
        ImGui::PushID(&slot);
        ImGui::Text("%s", slot.key.c_str());
        ImGui::NextColumn();
        inspect("sfx", &slot.value);
        ImGui::NextColumn();
        ImGui::PopID();
    }
    // Back to one column, or whatever is drawn next in the window would land in the two-column
    // layout.
    ImGui::Columns(1);
    ImGui::Separator();
    return false;
}

// ---- camera -------------------------------------------------------------------------

bool inspect(const char* label, oska::Camera* camera) {
    // A closed node returns before TreePop, which may be called just for an open one. Below, most
    // values are edited as local copies and handed to the camera's setters on a change; the
    // background colour is edited in place.
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;
    glm::vec3 position = camera->position();
    if (inspect("position", &position)) {
        camera->setPosition(position);
        changed = true;
    }
    changed |= inspect("background_color", &camera->clearColor());
    // One number stands for both axes: x is shown, and an edit writes it to x and y, so a camera
    // with uneven zoom becomes even. The z scale is passed along unchanged.
    float zoom = camera->zoom().x;
    if (inspect("zoom", &zoom, 0.05f)) {
        camera->setZoom(glm::vec3(zoom, zoom, camera->zScale()));
        changed = true;
    }
    float zScale = camera->zScale();
    if (inspect("z scale", &zScale, 0.05f)) {
        // Read again from the camera, so a zoom edited just above is kept: with a zoom of 2,
        // setting the z scale to 3 gives (2, 2, 3).
        const float current = camera->zoom().x;
        camera->setZoom(glm::vec3(current, current, zScale));
        changed = true;
    }
    float angle = camera->rotationAngle();
    if (inspect("rotation angle", &angle, 0.01f)) {
        camera->setRotation(angle);
        changed = true;
    }
    glm::vec3 axis = camera->rotationAxis();
    if (inspect("rotation vector", &axis)) {
        camera->setRotationAxis(axis);
        changed = true;
    }
    bool perspective = camera->isPerspective();
    if (inspect("perspective", &perspective)) {
        camera->setPerspective(perspective);
        changed = true;
    }
    // The resolution type is static, shared by all cameras and not held by this one. A change to
    // it is not counted in the result.
    auto resolution = static_cast<oska::Camera::ResolutionType>(oska::Camera::resolutionType());
    if (inspect("resolution", &resolution)) oska::Camera::setResolutionType(resolution);
    ImGui::TreePop();
    return changed;
}

// ---- sections with undo -------------------------------------------------------------

bool inspect(oska::Entity& entity, oska::SpriteComponent* sprite) {
    // The component's pointer type selects the drawSection overload, here and in the four
    // functions below. The lambda captures the parameters by reference, so it must not be kept
    // beyond this call.
    return inspectWithUndo(entity, sprite, [&] { return drawSection(entity, sprite); });
}
bool inspect(oska::Entity& entity, oska::TextComponent* text) {
    return inspectWithUndo(entity, text, [&] { return drawSection(entity, text); });
}
bool inspect(oska::Entity& entity, oska::AnimationComponent* animation) {
    return inspectWithUndo(entity, animation, [&] { return drawSection(entity, animation); });
}
bool inspect(oska::Entity& entity, oska::ParallaxComponent* parallax) {
    return inspectWithUndo(entity, parallax, [&] { return drawSection(entity, parallax); });
}
bool inspect(oska::Entity& entity, oska::AudioComponent* audio) {
    return inspectWithUndo(entity, audio, [&] { return drawSection(entity, audio); });
}

}  // namespace editor

/*
 * Draws the editor's ImGui fields for plain values, enumerations, bit masks, lists, asset and
 * entity references, colour gradients and AI action lists, through a family of inspect overloads.
 * An overload takes a label and a pointer to a value, writes the edit back through that pointer
 * and returns a changed flag that composite fields fold into their own. Labelled fields first go
 * through fitLabel, which places the label, sets the width of the next widget and returns the text
 * to give that widget. Asset and entity fields draw their widget first and accept drops
 * afterwards, because ImGui ties a drop target to the last item drawn. The fields lean on ImGui's
 * current window, ID stack and last item, so they must run inside a window during a frame, and the
 * order of calls matters.
 */
#include "game/editor/oska_editor_inspect.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_asset_source.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_project_settings.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_given.h"

namespace editor {

namespace {

constexpr const char* kFloatFormat = "%.3f";
// The value gained per pixel of dragging: at 0.05, a drag of 20 pixels changes an integer by 1.
constexpr float kIntegerSpeed = 0.05f;
// The most of the width left that a label beside its value may take.
constexpr float kMostLabelShare = 0.5f;

// The type tag tells ImGui how many bytes to read and write behind the void pointer, so it has to
// match the pointed-to integer exactly. The local string keeps the label alive until the widget
// has been drawn.
bool dragInteger(const char* label, ImGuiDataType type, void* value) {
    const std::string shown = fitLabel(label);
    return ImGui::DragScalar(shown.c_str(), type, value, kIntegerSpeed);
}

// Keeps the string's size in step with the text ImGui edits in its buffer.
int resizeString(ImGuiInputTextCallbackData* data) {
    // ImGui edits the string's own storage, so a resize may move that storage. Buf is therefore
    // pointed at the new data before ImGui goes on writing. BufTextLen leaves out the terminator,
    // which std::string keeps by itself.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// Gives null while there is no engine, so callers test the result before they look an asset up.
oska::Assets* assetManager() {
    oska::Engine* engine = oska::getEngine();
    return engine ? &engine->assets() : nullptr;
}

// The name carried by an asset payload (NUL-terminated, but never read past
// the payload's size).
std::string payloadName(const ImGuiPayload* payload) {
    const char* data = static_cast<const char*>(payload->Data);
    if (!data || payload->DataSize <= 0) return {};
    return std::string(data, strnlen(data, static_cast<std::size_t>(payload->DataSize)));
}

// Over a field drawn read-only (a value a prefab gives), nothing dropped is
// taken: a drop released on it is answered with the words for it.
bool dropRefused() {
    // A null answer means the field is editable and drops go on as usual. Otherwise the function
    // returns true on every frame, hovering or not, which keeps the callers from opening a drop
    // target at all.
    const std::string* why = refusedHere();
    if (!why) return false;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // A drag that is still active while its button is no longer down marks the release. Testing
    // for that, and for the mouse being over the last item, gives the refusal for a drop on this
    // field and not for a drag that merely passes over it.
    if (g.DragDropActive && !ImGui::IsMouseDown(g.DragDropMouseButton) &&
        ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()))
        refuseDrop(*why);
    return true;
}

// Runs lookup(name) on a payload of the kind dropped on the last item.
template <typename Handle, typename Lookup>
bool acceptAssetDrop(DropPayloadKind kind, Handle* handle, const char* field, Lookup lookup) {
    bool changed = false;
    // The refusal has to be tested before BeginDragDropTarget, since an early return after that
    // call would leave the target without its EndDragDropTarget.
    if (dropRefused()) return false;
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(DropPayload[kind], 0)) {
            const std::string name = payloadName(payload);
            // Both locals live until the end of this block, so they are still in place while
            // lookup runs on the dropped name.
            const oska::AssetSourceFile source("editor drop");
            const oska::AssetSourceField named(field);
            oska::Assets* assets = assetManager();
            *handle = assets ? lookup(*assets, name) : Handle();
            changed = true;
        }
        ImGui::EndDragDropTarget();
    }
    return changed;
}

// The read-only name field of an asset handle.
void assetNameField(const char* label, const char* name) {
    // The text field needs a writable string, so it gets a throwaway copy and the handle's own
    // name is out of its reach.
    std::string shown = name;
    inspect(label, &shown, ImGuiInputTextFlags_ReadOnly);
}

// "clear" (and the next widget on the same line) while the handle is set.
template <typename T>
bool clearButton(oska::AssetHandle<T>* handle) {
    // With nothing to clear, no button is drawn and SameLine is not called, so the name field
    // starts at the left edge. After a click SameLine still runs, which keeps the field beside the
    // button for the rest of that frame.
    if (!handle->entry()) return false;
    bool changed = false;
    if (ImGui::Button("clear")) {
        handle->release();
        changed = true;
    }
    ImGui::SameLine();
    return changed;
}

// Walks the tree depth first and flattens it into one list of choices. A node without children
// counts as a leaf. The flag is set on a pick and otherwise left alone, so the result of one
// branch survives the visit to the next.
void listPrefabLeaves(const PrefabTree& node, std::string* path, bool& changed) {
    for (const PrefabTree& child : node.children) {
        if (!child.children.empty()) {
            listPrefabLeaves(child, path, changed);
            continue;
        }
        // The row shows just the leaf's name, which may occur under several parents. The node's
        // address as ID keeps such rows apart, and so requires the tree to stay in place while the
        // list is open.
        ImGui::PushID(&child);
        const bool selected = child.path == *path;
        if (ImGui::Selectable(child.name.c_str(), selected)) {
            *path = child.path;
            changed = true;
        }
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
}

// The texture coordinates run from corner (0, 0) to corner (1, 1), which covers the whole texture,
// and the tint is opaque white. The bounds are empty, so a layer made from this has no extent
// until they are edited.
oska::ParallaxBG defaultLayer() {
    oska::ParallaxBG layer;
    layer.bounds = oska::Rect2f(0.0f, 0.0f, 0.0f, 0.0f);
    layer.texture_coords = oska::Rect2f(0.0f, 0.0f, 1.0f, 1.0f);
    layer.speed = glm::vec2(0.0f, 0.0f);
    layer.tint = oska::Color(1.0f, 1.0f, 1.0f, 1.0f);
    return layer;
}

// The conversion saturates each channel to 0..1, so a colour brighter than 1 loses its hue here
// unless displayColor has scaled it down first.
ImU32 toU32(const oska::Color& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

// A checkbox whose label, where it does not fit the width left, wraps onto
// more lines instead (a click on the label toggles it as one on the box does).
bool checkbox(const char* label, bool* value) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float side = ImGui::GetFrameHeight();
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float room = ImGui::GetContentRegionAvail().x - side - style.ItemInnerSpacing.x;
    // The stock checkbox is used whenever the label fits on one line, and also when no room is
    // left at all, since wrapping to a width of zero or less would make no sense.
    if (room <= 0.0f || ImGui::CalcTextSize(label, end).x <= room) return ImGui::Checkbox(label, value);

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    // The ID is formed from the label in the same way as for the stock checkbox, so the widget
    // keeps its identity when a change of window width switches between the two forms.
    const ImGuiID id = window->GetID(label);
    const ImVec2 text = ImGui::CalcTextSize(label, end, false, room);
    const ImVec2 at = window->DC.CursorPos;
    const ImRect whole(at, ImVec2(at.x + side + style.ItemInnerSpacing.x + text.x,
                                  at.y + std::max(side, text.y + style.FramePadding.y * 2.0f)));
    // ItemSize moves the layout cursor past the widget before ItemAdd tests for clipping, so a
    // checkbox scrolled out of view still takes up its height and the fields below do not jump.
    ImGui::ItemSize(whole, style.FramePadding.y);
    if (!ImGui::ItemAdd(whole, id)) return false;
    bool hovered = false, held = false;
    // The button covers box and label together, which makes the wrapped text clickable too.
    const bool pressed = ImGui::ButtonBehavior(whole, id, &hovered, &held);
    if (pressed) {
        *value = !*value;
        // Lets ImGui's edit queries, such as IsItemEdited, see this hand-drawn item as they would
        // a stock one.
        ImGui::MarkItemEdited(id);
    }
    const ImRect square(at, ImVec2(at.x + side, at.y + side));
    ImGui::RenderNavHighlight(whole, id);
    const ImGuiCol frame = held && hovered ? ImGuiCol_FrameBgActive
                           : hovered       ? ImGuiCol_FrameBgHovered
                                           : ImGuiCol_FrameBg;
    ImGui::RenderFrame(square.Min, square.Max, ImGui::GetColorU32(frame), true, style.FrameRounding);
    if (*value) {
        // The mark is inset by a sixth of the box, rounded down but at least one pixel. A box of
        // 19 gives a pad of 3 and a mark 13 wide.
        const float pad = std::max(1.0f, std::floor(side / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(at.x + pad, at.y + pad), ImGui::GetColorU32(ImGuiCol_CheckMark),
                               side - pad * 2.0f);
    }
    ImGui::RenderTextWrapped(ImVec2(square.Max.x + style.ItemInnerSpacing.x, at.y + style.FramePadding.y), label, end,
                             room);
    return pressed;
}

// The label columns begun and not yet ended, innermost last.
std::vector<ImGuiID> g_labelColumns;

// The width of the column's label room once a label of the given width is
// drawn in it. The column's record lives in the storage of the window it is
// drawn in: the widest label of the last frame it was drawn in, the widest of
// its current frame so far, and that frame's number.
float labelColumnWidth(ImGuiID column, float label) {
    // Widths are known only once the labels have been drawn, so the column relies on the frame
    // before. If one frame draws labels of 40, 90 and 60, the next starts with 90 as its previous
    // width and gives all three fields the same room. On its very first frame the room can still
    // grow from label to label, and after the widest label goes away the column takes a further
    // frame to narrow.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID previousKey = ImHashStr("previous", 0, column);
    const ImGuiID currentKey = ImHashStr("current", 0, column);
    const ImGuiID frameKey = ImHashStr("frame", 0, column);
    const int frame = ImGui::GetFrameCount();
    float current = storage->GetFloat(currentKey, 0.0f);
    // The first label of a new frame closes the last one: its widest label becomes the previous
    // width and the count restarts at zero. The default of -1 matches no frame number, so an
    // unused record takes this path as well.
    if (storage->GetInt(frameKey, -1) != frame) {
        storage->SetFloat(previousKey, current);
        storage->SetInt(frameKey, frame);
        current = 0.0f;
    }
    current = std::max(current, label);
    storage->SetFloat(currentKey, current);
    return std::max(current, storage->GetFloat(previousKey, 0.0f));
}

}  // namespace

// ---- the label column -----------------------------------------------------------------

LabelColumn::LabelColumn(const char* name) { g_labelColumns.push_back(ImGui::GetID(name)); }

// Columns form a stack, so LabelColumn objects have to be destroyed in the reverse order of their
// construction, as nested scopes do. The constructor hashes its name with the current window's ID
// stack and so needs a window to be open.
LabelColumn::~LabelColumn() { g_labelColumns.pop_back(); }

// Has two side effects besides the returned text: it may draw the label itself, and it sets the
// width of the next item. It must be called right before the widget it serves, with no other item
// in between, or the width goes to the wrong one.
std::string fitLabel(const char* label) {
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const float width = ImGui::CalcTextSize(label, nullptr, true).x;
    // With 200 pixels left and a spacing of 4, a label of 90 needs 94 and stays beside its value,
    // while one of 120 passes the limit of 100 and goes on a line above. A label drawn above never
    // reaches labelColumnWidth, so a single long one does not squeeze the other fields of the
    // column.
    if (width + spacing > ImGui::GetContentRegionAvail().x * kMostLabelShare) {
        ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
        // The tiny negative width stretches the widget to the right edge, now that nothing has to
        // stand beside it.
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The ## prefix hides the text, already drawn above, while it still feeds the widget's ID.
        return std::string("##") + label;
    }
    // Fields outside any LabelColumn share one column per window, keyed on the window's ID. Inside
    // one, the innermost column decides.
    const ImGuiID column =
        g_labelColumns.empty() ? ImHashStr("##label column", 0, ImGui::GetCurrentWindow()->ID) : g_labelColumns.back();
    const float room = labelColumnWidth(column, width);
    // A negative width ends the item that far left of the content region's
    // right edge, wherever the item starts.
    ImGui::SetNextItemWidth(-(room + spacing));
    return label;
}

// Draws the buttons for one list row and records the wish without touching the list, so the caller
// can apply it once its loop over the rows is over. For row 2, Add After asks for an insert at 3
// and Add Before for one at 2. With no click the request keeps what it held, which lets one
// request serve all rows.
void listButtons(int index, ListEditRequest& request) {
    const bool after = ImGui::Button("Add After");
    sameLineIfFits("Add Before");
    const bool before = ImGui::Button("Add Before");
    sameLineIfFits("Remove");
    const bool remove = ImGui::Button("Remove");
    if (after) request.insertAt = index + 1;
    if (before) request.insertAt = index;
    if (remove) request.removeAt = index;
}

// ---- drag and drop ------------------------------------------------------------------

bool acceptDropTexture(oska::AssetHandle<oska::Texture2D>* handle, const char* field) {
    return acceptAssetDrop(DROP_PAYLOAD_TEXTURE, handle, field,
                           [](oska::Assets& assets, const std::string& name) { return assets.getTexture(name); });
}

// The lambda has the same shape as those for textures and materials; the audio lookup just needs
// its extra argument fixed to false.
bool acceptDropAudio(oska::AssetHandle<oska::AudioStream>* handle, const char* field) {
    return acceptAssetDrop(DROP_PAYLOAD_AUDIO, handle, field, [](oska::Assets& assets, const std::string& name) {
        return assets.getAudioSfx(name, false);
    });
}

bool acceptDropMaterial(oska::AssetHandle<oska::RenderMaterial2>* handle, const char* field) {
    return acceptAssetDrop(DROP_PAYLOAD_MATERIAL, handle, field,
                           [](oska::Assets& assets, const std::string& name) { return assets.getMaterial(name); });
}

// ImGui copies the payload's bytes, so the local handle may go out of scope at once. What travels
// is a handle and not a bare pointer, and entityOfDragPayload resolves it again when the drop
// arrives.
void setEntityDragPayload(oska::Entity& entity) {
    const oska::EntityHandle held(&entity);
    ImGui::SetDragDropPayload(DropPayload[DROP_PAYLOAD_ENTITY], &held, sizeof(held));
}

oska::Entity* entityOfDragPayload(const ImGuiPayload* payload) {
    oska::EntityHandle held;
    // The size must match exactly because the bytes are copied straight into a handle. A missing,
    // empty or differently sized payload yields null.
    if (!payload || !payload->Data || payload->DataSize != static_cast<int>(sizeof(held))) return nullptr;
    // The payload is a plain byte buffer with no promise of alignment for a handle, hence a copy
    // in place of a cast.
    std::memcpy(&held, payload->Data, sizeof(held));
    return held.get();
}

bool acceptDropEntity(oska::EntityRef* ref) {
    bool changed = false;
    if (dropRefused()) return false;
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(DropPayload[DROP_PAYLOAD_ENTITY], 0)) {
            // A handle that no longer resolves leaves the reference as it was and reports no
            // change.
            if (oska::Entity* entity = entityOfDragPayload(payload)) {
                ref->set(entity);
                changed = true;
            }
        }
        ImGui::EndDragDropTarget();
    }
    return changed;
}

// ---- numbers, vectors and plain values ------------------------------------------------

bool inspect(const char* label, std::int8_t* value) { return dragInteger(label, ImGuiDataType_S8, value); }
// The tag in each of these overloads has to agree with its value type in width and sign. A wider
// tag would make ImGui write past the value.
bool inspect(const char* label, std::uint8_t* value) { return dragInteger(label, ImGuiDataType_U8, value); }
bool inspect(const char* label, std::int16_t* value) { return dragInteger(label, ImGuiDataType_S16, value); }
bool inspect(const char* label, std::uint16_t* value) { return dragInteger(label, ImGuiDataType_U16, value); }
bool inspect(const char* label, std::int32_t* value) { return dragInteger(label, ImGuiDataType_S32, value); }
bool inspect(const char* label, std::uint32_t* value) { return dragInteger(label, ImGuiDataType_U32, value); }
bool inspect(const char* label, std::int64_t* value) { return dragInteger(label, ImGuiDataType_S64, value); }
bool inspect(const char* label, std::uint64_t* value) { return dragInteger(label, ImGuiDataType_U64, value); }

// ImGui applies no bounds when min is not below max, so passing 0 for both leaves the value free.
bool inspect(const char* label, float* value, float speed, float min, float max) {
    const std::string shown = fitLabel(label);
    return ImGui::DragFloat(shown.c_str(), value, speed, min, max, kFloatFormat, ImGuiSliderFlags_None);
}

bool inspect(const char* label, double* value) {
    // The widget works on a float copy, which is written back only after an edit. Without that,
    // merely showing a double such as 0.1 would round it to float precision.
    float copy = static_cast<float>(*value);
    const std::string shown = fitLabel(label);
    if (!ImGui::DragFloat(shown.c_str(), &copy, 0.01f, 0.0f, 0.0f, kFloatFormat, ImGuiSliderFlags_None)) return false;
    *value = static_cast<double>(copy);
    return true;
}

bool inspect(const char* label, glm::vec2* value, float speed) {
    const std::string shown = fitLabel(label);
    // The vector overloads hand ImGui the address of x and rely on the other components following
    // it directly in memory.
    return ImGui::DragFloat2(shown.c_str(), &value->x, speed, 0.0f, 0.0f, kFloatFormat, ImGuiSliderFlags_None);
}

bool inspect(const char* label, glm::vec3* value) {
    const std::string shown = fitLabel(label);
    return ImGui::DragFloat3(shown.c_str(), &value->x, 0.05f, 0.0f, 0.0f, kFloatFormat, ImGuiSliderFlags_None);
}

bool inspect(const char* label, glm::vec4* value) {
    const std::string shown = fitLabel(label);
    return ImGui::DragFloat4(shown.c_str(), &value->x, 0.05f, 0.0f, 0.0f, kFloatFormat, ImGuiSliderFlags_None);
}

bool inspect(const char* label, oska::Rect2f* rect, float speed) {
    // The rectangle is stored as two corners but edited as position and size. Corners (10, 20) and
    // (110, 70) show as 10, 20, 100, 50, and dragging the first number to 15 gives corners (15,
    // 20) and (115, 70): the rectangle moves and keeps its size. It is rebuilt only after an edit,
    // so rounding cannot creep in while it is just on show.
    float v[4] = {rect->x0, rect->y0, rect->x1 - rect->x0, rect->y1 - rect->y0};
    const std::string shown = fitLabel(label);
    if (!ImGui::DragFloat4(shown.c_str(), v, speed, 0.0f, 0.0f, kFloatFormat, ImGuiSliderFlags_None)) return false;
    *rect = oska::Rect2f(v[0], v[1], v[0] + v[2], v[1] + v[3]);
    return true;
}

bool inspect(const char* label, oska::Color* color) {
    const std::string shown = fitLabel(label);
    // Expects r, g, b and a to be four adjacent floats. The HDR flag lifts the limit of 1, so
    // colours brighter than white can be entered.
    return ImGui::ColorEdit4(shown.c_str(), &color->r, ImGuiColorEditFlags_Float | ImGuiColorEditFlags_HDR);
}

bool inspect(const char* label, bool* value) { return checkbox(label, value); }

// The flags argument is what selects this overload. A std::string pointer without it is taken for
// a prefab path and gets a combo of prefabs.
bool inspect(const char* label, std::string* text, ImGuiInputTextFlags flags) {
    const std::string shown = fitLabel(label);
    // The buffer size counts the terminator, hence capacity plus one. Once the text outgrows that,
    // resizeString enlarges the string and gives ImGui its new address, so the string has to be
    // passed as user data.
    return ImGui::InputText(shown.c_str(), text->data(), text->capacity() + 1,
                            flags | ImGuiInputTextFlags_CallbackResize, &resizeString, text);
}

bool inspectMultiline(const char* label, std::string* text, ImGuiInputTextFlags flags) {
    const std::string shown = fitLabel(label);
    return ImGui::InputTextMultiline(shown.c_str(), text->data(), text->capacity() + 1, ImVec2(0.0f, 0.0f),
                                     flags | ImGuiInputTextFlags_CallbackResize, &resizeString, text);
}

// ---- enumerations -------------------------------------------------------------------

bool inspectEnum(const char* label, const char* const* names, int count, int* value) {
    // The value is the index into the name table, so the table must follow the order of the
    // enumerators. A number outside the table shows as blank and is kept until a name is picked,
    // which avoids an out-of-range read and does not silently replace it.
    const bool known = *value >= 0 && *value < count;
    bool changed = false;
    const std::string shown = fitLabel(label);
    if (ImGui::BeginCombo(shown.c_str(), known ? names[*value] : "")) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == *value;
            if (ImGui::Selectable(names[i], selected)) {
                *value = i;
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool inspect(const char* label, oska::BlendMode* value) { return inspectEnum(label, kBlendModeNames, value); }
bool inspect(const char* label, oska::CameraTargetFramingPriority* value) {
    return inspectEnum(label, kFramingPriorityNames, value);
}
bool inspect(const char* label, oska::ColliderType* value) { return inspectEnum(label, kColliderTypeNames, value); }
bool inspect(const char* label, oska::ColorEffects* value) { return inspectEnum(label, kColorEffectNames, value); }
bool inspect(const char* label, oska::CombatEntityType* value) { return inspectEnum(label, kCombatTypeNames, value); }
bool inspect(const char* label, oska::HDRDisplayMethod* value) { return inspectEnum(label, kHdrDisplayNames, value); }
bool inspect(const char* label, oska::HDRPostBloomMethod* value) {
    return inspectEnum(label, kHdrPostBloomNames, value);
}
bool inspect(const char* label, oska::HDRconfigurations* value) {
    return inspectEnum(label, kHdrConfigurationNames, value);
}
bool inspect(const char* label, oska::ParticleEmitterMotion* value) {
    return inspectEnum(label, kParticleMotionNames, value);
}
bool inspect(const char* label, oska::ParticleEmitterSpawnShape* value) {
    return inspectEnum(label, kSpawnShapeNames, value);
}
bool inspect(const char* label, oska::StandardShader* value) { return inspectEnum(label, kStandardShaderNames, value); }
bool inspect(const char* label, oska::Camera::ResolutionType* value) {
    return inspectEnum(label, kResolutionNames, value);
}

// The factor is about 1/99, so sample 0 lies at time 0, sample 99 at almost exactly 1, and the
// plot's 100 samples cover the whole curve. A type without a function gives a flat line at zero.
float easeCurveSample(oska::EaseType type, int i) {
    const oska::EaseFunction curve = oska::easeFunction(type);
    if (!curve) return 0.0f;
    return curve(static_cast<float>(i) * 0.01010101f, 1.0f, 0.0f, 1.0f);
}

bool inspect(const char* label, oska::EaseType* value) {
    // The "ease curve" and "##plot" texts are the same for all ease fields, so the label's ID
    // scope keeps the open state of one field's curve apart from another's.
    ImGui::PushID(label);
    const bool changed = inspectEnum(label, oska::kEaseTypeNames, value);
    if (ImGui::TreeNode("ease curve")) {
        constexpr int kSamples = 100;
        float samples[kSamples];
        for (int i = 0; i < kSamples; ++i) samples[i] = easeCurveSample(*value, i);
        ImGui::PlotLines("##plot", samples, kSamples);
        ImGui::TreePop();
    }
    ImGui::PopID();
    return changed;
}

// ---- bit masks ------------------------------------------------------------------------

bool inspectFlag(const char* label, std::uint32_t* word, std::uint32_t mask) {
    // With a mask of several bits, the box is ticked if at least one of them is set, and a click
    // sets or clears them all. A word of 0b0101 with mask 0b0110 shows as ticked, and unticking it
    // leaves 0b0001.
    bool on = (*word & mask) != 0;
    if (!checkbox(label, &on)) return false;
    *word = on ? (*word | mask) : (*word & ~mask);
    return true;
}

bool inspectBitfield(const char* label, std::uint32_t* mask) {
    // The flags' own results are ignored; comparing the word before and after covers all the boxes
    // at once.
    const std::uint32_t before = *mask;
    if (ImGui::TreeNode(label)) {
        // Half the usual indent: the longest family name fits a narrow window.
        const float back = ImGui::GetStyle().IndentSpacing * 0.5f;
        // This shift has to be undone by the same amount before TreePop, which takes back only the
        // node's own indent.
        ImGui::Unindent(back);
        for (int bit = 0; bit < kCollisionFamilyCount; ++bit) inspectFlag(kCollisionFamilyNames[bit], mask, 1u << bit);
        for (int bit = 12; bit <= 30; bit += 2) {
            // These boxes for the even bits from 12 to 30 share one label, so the bit number has
            // to tell their IDs apart. Without it a click could not be assigned to a single box.
            ImGui::PushID(bit);
            inspectFlag("UNKNOWN_BIT", mask, 1u << bit);
            ImGui::PopID();
        }
        ImGui::Indent(back);
        ImGui::TreePop();
    }
    return *mask != before;
}

ImVec2 BitGridLayout::squareMin(int bit) const {
    // Bits run left to right in two rows of 16, with the lowest bit at the top left. With a side
    // of 14.5 and a middle gap of 6.5, bit 7 starts at x 115.5, bit 8 at 138.5, and bit 24 at the
    // same x one row lower, at y 16.5.
    const int row = bit / 16;
    const int column = bit % 16;
    // The middle gap follows the eighth square of each row (bits 7 and 23).
    const float x = static_cast<float>(column) * (side + 2.0f) + (column >= 8 ? middleGap : 0.0f);
    const float y = static_cast<float>(row) * (side + 2.0f);
    return ImVec2(x, y);
}

BitGridLayout bitGridLayout(float halfTextHeight, float framePadding) {
    BitGridLayout layout;
    layout.side = halfTextHeight + 2.0f * framePadding;
    layout.middleGap = halfTextHeight;
    // Sixteen squares, fifteen gaps of 2 pixels (the 30) and the middle gap make up the width; two
    // rows and one gap make up the height. For a half text height of 6.5 and a padding of 4, the
    // side is 14.5 and the size 268.5 by 31, which is just where squareMin puts the far edge of
    // bit 31. The gap of 2 appears in both places and has to change in both.
    layout.size = ImVec2(layout.side * 16.0f + halfTextHeight + 30.0f, 2.0f * layout.side + 2.0f);
    return layout;
}

// Draws 32 toggles as one laid-out item and flips the clicked bit in place. The hovered argument
// may be null and is written only while the mouse is over a square, so the caller sets its own
// value for "none" beforehand.
bool inspectBitGrid(const char* label, std::uint32_t* mask, int* hovered) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const BitGridLayout layout = bitGridLayout(labelSize.y * 0.5f, style.FramePadding.x);

    // The label goes above the squares where it does not fit beside them.
    const bool labelBeside = layout.size.x + style.ItemInnerSpacing.x + labelSize.x <= ImGui::GetContentRegionAvail().x;
    if (labelSize.x > 0.0f && !labelBeside) ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
    const ImVec2 origin = window->DC.CursorPos;
    // Zero when the label is empty or already drawn above, which also tells the end of the
    // function not to draw it again.
    const float labelWidth = labelSize.x > 0.0f && labelBeside ? style.ItemInnerSpacing.x + labelSize.x : 0.0f;
    const ImRect whole(origin,
                       ImVec2(origin.x + layout.size.x + labelWidth, origin.y + std::max(layout.size.y, labelSize.y)));
    ImGui::ItemSize(whole);
    // The whole grid is added with ID 0 because it takes no clicks itself; the squares inside have
    // their own IDs.
    if (!ImGui::ItemAdd(whole, 0)) return false;

    ImGui::PushID(label);
    ImDrawList* draw = window->DrawList;
    // The set mark is inset by a quarter of the square, at least 2 pixels. A side of 14.5 gives 3.
    const float inset = std::max(2.0f, std::floor(layout.side * 0.25f));
    bool changed = false;
    for (int bit = 0; bit < 32; ++bit) {
        const ImVec2 offset = layout.squareMin(bit);
        const ImRect square(ImVec2(origin.x + offset.x, origin.y + offset.y),
                            ImVec2(origin.x + offset.x + layout.side, origin.y + offset.y + layout.side));
        const ImGuiID id = window->GetID(bit);
        // The squares skip ItemAdd, which would otherwise keep a pressed ID alive, so ImGui has to
        // be told that the square still exists this frame or it would drop the press.
        ImGui::KeepAliveID(id);
        bool isHovered = false, held = false;
        // Reacts as the button goes down and not on release, so one click flips the bit exactly
        // once. The shifts use 1u because bit 31 does not fit a signed int.
        if (ImGui::ButtonBehavior(square, id, &isHovered, &held, ImGuiButtonFlags_PressedOnClick)) {
            *mask ^= 1u << bit;
            changed = true;
        }
        if (isHovered && hovered) *hovered = bit;
        const ImU32 frame = ImGui::GetColorU32(held        ? ImGuiCol_FrameBgActive
                                               : isHovered ? ImGuiCol_FrameBgHovered
                                                           : ImGuiCol_FrameBg);
        draw->AddRectFilled(square.Min, square.Max, frame, style.FrameRounding);
        if (*mask & (1u << bit))
            draw->AddRectFilled(ImVec2(square.Min.x + inset, square.Min.y + inset),
                                ImVec2(square.Max.x - inset, square.Max.y - inset),
                                ImGui::GetColorU32(ImGuiCol_CheckMark), style.FrameRounding);
    }
    ImGui::PopID();
    if (labelWidth > 0.0f)
        ImGui::RenderText(ImVec2(origin.x + layout.size.x + style.ItemInnerSpacing.x, origin.y), label);
    return changed;
}

// ---- lists --------------------------------------------------------------------------

bool inspectLayers(const char* label, std::vector<std::string>* layers) {
    // A static empty list can be passed on by reference when there is no engine. The layers
    // already in the list can then still be removed, but there are none to add.
    static const std::vector<std::string> kNone;
    oska::Engine* engine = oska::getEngine();
    return inspectLayers(label, layers, engine ? engine->projectSettings().spriteMaskLayers : kNone);
}

bool inspectLayers(const char* label, std::vector<std::string>* layers, const std::vector<std::string>& projectLayers) {
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;
    // The removal waits until the rows are drawn, since erasing inside the loop would shift the
    // rows after it and their index-based IDs. It happens before the combo is built, so a layer
    // just removed can be offered again in the same frame.
    int removeAt = -1;
    for (std::size_t i = 0; i < layers->size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button("x")) removeAt = static_cast<int>(i);
        ImGui::SameLine();
        ImGui::Text("<%s>", (*layers)[i].c_str());
        ImGui::PopID();
    }
    if (removeAt >= 0) {
        layers->erase(layers->begin() + removeAt);
        changed = true;
    }
    // Equal counts are taken to mean that all project layers are in use, and the combo is left
    // out.
    if (layers->size() != projectLayers.size()) {
        const std::string shown = fitLabel("add layer");
        if (ImGui::BeginCombo(shown.c_str(), "<add layer>")) {
            for (std::size_t i = 0; i < projectLayers.size(); ++i) {
                const std::string& name = projectLayers[i];
                // Names already in the list are passed over, so this combo cannot add a layer
                // twice. The search sees names pushed earlier in the same loop too.
                if (std::find(layers->begin(), layers->end(), name) != layers->end()) continue;
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(name.c_str(), false)) {
                    layers->push_back(name);
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        helpTooltip({"Sprite mask layer names are added in the Project Settings window."});
    }
    ImGui::TreePop();
    return changed;
}

bool inspectStringList(const char* label, std::vector<std::string>& list) {
    if (!ImGui::TreeNode(label)) return false;
    // The explicit flags argument keeps the elements plain text; without it the prefab path
    // overload would be chosen.
    const bool changed = inspectListElements(
        list, std::string(), [](std::string& value) { return inspect("value", &value, ImGuiInputTextFlags_None); });
    ImGui::TreePop();
    return changed;
}

bool inspect(const char* label, std::vector<glm::vec2>* list) {
    if (!ImGui::TreeNode(label)) return false;
    const bool changed = inspectListElements(*list, glm::vec2(0.0f, 0.0f),
                                             [](glm::vec2& value) { return inspect("value", &value, 0.01f); });
    ImGui::TreePop();
    return changed;
}

// ---- assets, prefabs and entities ---------------------------------------------------

bool inspect(const char* label, oska::AssetHandle<oska::Texture2D>* handle) {
    // Clear button, name field and preview all sit inside the label's ID scope, so several texture
    // fields can share a window although their button texts are the same.
    ImGui::PushID(label);
    bool changed = clearButton(handle);
    assetNameField(label, handle->name());
    // Has to come straight after the name field, which is then the last item and so becomes the
    // drop target. The |= runs the drop test even if the clear button has already reported a
    // change.
    changed |= acceptDropTexture(handle, label);
    if (handle->entry() && ImGui::TreeNode("preview")) {
        const oska::Texture2D* texture = handle->get();
        // The width divides the height below, so a texture without one is not drawn. The preview
        // is 250 wide with the aspect ratio kept: a texture of 512 by 256 shows as 250 by 125.
        if (texture && texture->width > 0) {
            const float height = 250.0f * static_cast<float>(texture->height) / static_cast<float>(texture->width);
            ImGui::Image(static_cast<ImTextureID>(const_cast<oska::Texture2D*>(texture)), ImVec2(250.0f, height));
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
    return changed;
}

bool inspect(const char* label, oska::AssetHandle<oska::AudioStream>* handle) {
    ImGui::PushID(label);
    bool changed = clearButton(handle);
    assetNameField(label, handle->name());
    changed |= acceptDropAudio(handle, label);
    ImGui::PopID();
    return changed;
}

bool inspect(const char* label, oska::AssetHandle<oska::RenderMaterial2>* handle) {
    ImGui::PushID(label);
    bool changed = false;
    // Written out here in place of clearButton because a second button, which opens the material,
    // belongs between "clear" and the name.
    if (handle->entry()) {
        if (ImGui::Button("clear")) {
            handle->release();
            changed = true;
        }
        ImGui::SameLine();
        // The entry is tested again because "clear" may have released the handle earlier in this
        // same frame.
        if (ImGui::Button("edit") && handle->entry()) {
            Editor& editor = getEditor();
            // The old selection is dropped first, so the material is what remains selected after
            // both calls.
            editor.clearSelection();
            editor.selectMaterial(*handle);
        }
        ImGui::SameLine();
    }
    assetNameField(label, handle->name());
    changed |= acceptDropMaterial(handle, label);
    ImGui::PopID();
    return changed;
}

bool inspect(const char* label, oska::AssetHandle<oska::SpriteSheet>* handle) {
    ImGui::PushID(label);
    bool changed = clearButton(handle);
    const std::string shown = fitLabel(label);
    if (ImGui::BeginCombo(shown.c_str(), handle->name())) {
        // Sheets are picked from the asset manager's linked list of entries and not by a drop.
        // Without a manager the combo opens empty.
        if (oska::Assets* assets = assetManager()) {
            for (oska::AssetEntry* entry = assets->firstOfType(oska::AssetType::SPRITE_SHEET); entry;
                 entry = entry->next) {
                // The entry's address serves as the row's ID, so the rows do not depend on their
                // names being unique.
                ImGui::PushID(entry);
                const bool selected = entry == handle->entry();
                if (ImGui::Selectable(entry->name.c_str(), selected)) {
                    *handle = assets->getSpriteSheet(entry->name);
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

bool inspect(const char* label, std::string* prefabPath) {
    ImGui::PushID(label);
    bool changed = false;
    // With an empty path there is nothing to clear or edit, so both buttons are left out and the
    // combo stands alone on its line.
    if (!prefabPath->empty()) {
        if (ImGui::Button("clear")) {
            prefabPath->clear();
            changed = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("edit")) getEditor().editPrefab(*prefabPath);
    }
    const std::string shown = fitLabel(label);
    if (ImGui::BeginCombo(shown.c_str(), prefabPath->c_str())) {
        listPrefabLeaves(getPrefabTree(), prefabPath, changed);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return changed;
}

bool inspectActivity(oska::Entity& entity) {
    bool active = entity.isActive();
    const oska::Entity* parent = entity.parent();
    // An entity that is off below a parent that is also off cannot be switched on here. With the
    // parent on, the box stays usable, and so it does for an entity that is itself on.
    const bool heldOff = !active && parent && !parent->isActive();
    const bool driven = switchDrivenByGame(entity);
    ImGui::BeginDisabled(heldOff || driven);
    const bool clicked = ImGui::Checkbox("is active", &active);
    ImGui::EndDisabled();
    // ImGui reports no hover for disabled items by default, so the flag is needed for the tooltip
    // to explain why the box is greyed out. If both reasons apply, the parent's is the one shown.
    if (heldOff && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Switched off with its parent \"%s\": it is switched on with its parent.",
                          parent->name().c_str());
    else if (driven && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", drivenSwitchRefusal(entity).c_str());
    if (clicked && driven && !heldOff) showStatus(drivenSwitchRefusal(entity));
    if (!clicked || heldOff || driven) return false;
    // Reached only by a click on an enabled box, so a true result means that setActive has been
    // called.
    entity.setActive(active);
    return true;
}

bool inspect(const char* label, oska::EntityRef* ref) {
    oska::Engine* engine = oska::getEngine();
    oska::Area* area = engine ? engine->getArea() : nullptr;
    // Green means the reference resolves to an entity in the current area, blue that it has a path
    // which does not resolve there, and red that it has neither. Without an area the green case is
    // ruled out before ref->get is called.
    const ImVec4 colour = area && ref->get(*area) ? ImVec4(0.0f, 1.0f, 0.0f, 1.0f)
                          : ref->hasPath() ? ImVec4(0.0f, 0.0f, 1.0f, 1.0f)
                                           : ImVec4(1.0f, 0.0f, 0.0f, 1.0f);
    // The colour stays in force for everything up to the matching pop, the "clear" button's text
    // included.
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushID(label);
    bool changed = false;
    if (ref->hasPath()) {
        if (ImGui::Button("clear")) {
            ref->clear();
            changed = true;
        }
        ImGui::SameLine();
    }
    // One held by identity whose entity is gone names nothing and is saved
    // so, until an undo brings the entity back.
    std::string path = ref->isSet() && !ref->handle().get() ? std::string("(deleted: saved as none)") : ref->path();
    inspect(label, &path, ImGuiInputTextFlags_ReadOnly);
    // The drop goes to the path field just drawn. That field shows a local copy, so a newly set
    // entity appears in it on the next frame.
    changed |= acceptDropEntity(ref);
    ImGui::PopID();
    ImGui::PopStyleColor();
    return changed;
}

bool inspect(const char* label, oska::JsonValue* value) {
    ImGui::PushID(label);
    // Scalars are edited in the JSON value's own storage, while arrays and objects recurse into
    // this overload with the index or the key as label. A closed tree node skips its children, so
    // a large document costs little until it is opened.
    switch (value->kind()) {
        case oska::JsonValue::Null:
            ImGui::TextUnformatted("<null>");
            break;
        case oska::JsonValue::String:
            inspect(label, &value->getString(), ImGuiInputTextFlags_None);
            break;
        case oska::JsonValue::Number:
            inspect(label, &value->getNumber());
            break;
        case oska::JsonValue::Bool:
            ImGui::Checkbox(label, &value->getBool());
            break;
        case oska::JsonValue::Array:
            if (ImGui::TreeNode(label)) {
                oska::JsonValue::ArrayType& elements = value->getArray();
                for (std::size_t i = 0; i < elements.size(); ++i) inspect(std::to_string(i).c_str(), &elements[i]);
                ImGui::TreePop();
            }
            break;
        case oska::JsonValue::Object:
            if (ImGui::TreeNode(label)) {
                for (auto& member : value->getObject()) inspect(member.key.c_str(), &member.value);
                ImGui::TreePop();
            }
            break;
    }
    ImGui::PopID();
    return false;
}

bool inspect(const char* label, oska::ParallaxBG* layer) {
    ImGui::PushID(label);
    bool changed = inspect("bounds", &layer->bounds, 0.005f);
    // These lines use |= because || would stop calling inspect after the first change, and the
    // remaining fields would vanish for that frame.
    changed |= inspect("texture_coords", &layer->texture_coords, 0.005f);
    changed |= inspect("speed", &layer->speed, 0.01f);
    changed |= inspect("texture", &layer->texture);
    changed |= inspect("tint", &layer->tint);
    ImGui::PopID();
    return changed;
}

bool inspectVector(std::vector<oska::ParallaxBG>* layers) {
    return inspectListElements(*layers, defaultLayer(),
                               [](oska::ParallaxBG& layer) { return inspect("value", &layer); });
}

// ---- colour gradient --------------------------------------------------------------------

oska::Color displayColor(const oska::Color& color) {
    // Bright colours are divided by their largest channel so that the hue survives on screen: (4,
    // 2, 1) becomes (1, 0.5, 0.25). The divisor never falls below 1, so ordinary colours pass
    // unchanged and black causes no division by zero. Alpha is not scaled.
    const float scale = std::max({1.0f, color.r, color.g, color.b});
    return oska::Color(color.r / scale, color.g / scale, color.b / scale, color.a);
}

bool inspect(const char* label, oska::ColorInterpolation* gradient) {
    const float available = ImGui::GetContentRegionAvail().x;
    // The key arrows stand half out of the bar at its ends: it leaves them room.
    const float frameHeight = ImGui::GetFrameHeight();
    const float margin = frameHeight * 0.5f;
    // Leaves before PushID, so nothing needs to be undone. Past this point the bar is more than 4
    // pixels wide, which makes the divisions by width below sound.
    if (available <= 2.0f * margin + 4.0f) return false;
    // The label is not drawn; it keeps the widgets of two gradients apart.
    ImGui::PushID(label);
    constexpr float kBarHeight = 30.0f;
    const float width = available - 2.0f * margin;
    const ImVec2 start = ImGui::GetCursorPos();
    const ImVec2 startScreen = ImGui::GetCursorScreenPos();
    const ImVec2 origin(startScreen.x + margin, startScreen.y);
    ImGui::SetCursorScreenPos(origin);
    bool changed = false;

    // The gradient, one filled span per key.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The bar starts with the gradient's value at 0, since the first key may lie later. With keys
    // at 0.25 and 0.75 on a bar of 200, the loop fills 0 to 50 and 50 to 150, and the fill after
    // it covers 150 to 200 in the last key's colour. Without keys that fill covers the whole bar.
    // The spans join up only if the keys are in time order, which is why edits to a key's time end
    // in sortKeys.
    oska::Color previous = gradient->evaluate(0.0f);
    float t = 0.0f;
    for (const oska::ColorInterpolation::Key& key : gradient->colors) {
        const ImU32 left = toU32(displayColor(previous));
        const ImU32 right = toU32(displayColor(key.c));
        // The corner colours go clockwise from the top left, so left, right, right, left makes a
        // purely horizontal blend.
        draw->AddRectFilledMultiColor(ImVec2(origin.x + width * t, origin.y),
                                      ImVec2(origin.x + width * key.t, origin.y + kBarHeight), left, right, right,
                                      left);
        previous = key.c;
        t = key.t;
    }
    if (t < 1.0f)
        draw->AddRectFilled(ImVec2(origin.x + width * t, origin.y), ImVec2(origin.x + width, origin.y + kBarHeight),
                            toU32(displayColor(previous)));

    // One arrow per key: a click selects it, a drag moves it in time.
    bool hit = false;  // a key was clicked or dragged: no key is added this frame
    std::int32_t hitId = 0;
    bool dragged = false;
    for (oska::ColorInterpolation::Key& key : gradient->colors) {
        // Moves back by half the arrow's width, so that its tip points at the key's time.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + width * key.t - frameHeight * 0.5f, origin.y + kBarHeight));
        // The ID comes from the key's own number and not from its position, so a drag keeps hold
        // of its key when sorting changes the order.
        const std::string id = "arrw" + std::to_string(key.i);
        const bool clicked = ImGui::ArrowButton(id.c_str(), ImGuiDir_Up);
        bool moved = false;
        if (ImGui::IsItemActive()) {
            const float zero = 0.0f, one = 1.0f;
            // The arrow button is already the active item, and its ID is reused to drag the time.
            // A speed of one over the width keeps the arrow under the mouse: on a bar of 200
            // pixels, each pixel adds 0.005. The clamp keeps the time in 0..1.
            moved = ImGui::DragBehavior(ImGui::GetItemID(), ImGuiDataType_Float, &key.t, 1.0f / width, &zero, &one, "",
                                        ImGuiSliderFlags_AlwaysClamp);
        }
        if (clicked || moved) {
            hit = true;
            hitId = key.i;
            dragged |= moved;
        }
    }
    if (hit) {
        // Sorting waits until the loop is done, because reordering the keys while walking them
        // could visit one twice or miss another. The selection holds a key number, which stays
        // valid after the sort.
        if (dragged) gradient->sortKeys();
        gradient->selected = hitId;
        changed = true;
    }

    // A click on the bar adds a key there.
    ImGui::SetCursorScreenPos(origin);
    // The invisible button is laid over the bar after it has been painted, and a frame in which an
    // arrow was used adds no key.
    if (ImGui::InvisibleButton("color interpolation", ImVec2(width, kBarHeight)) && !hit) {
        // The click's place along the bar as a time: with the bar starting at 100 and 200 wide, a
        // click at 150 gives 0.25. The new key takes the colour the gradient already has there,
        // ready to be changed in the fields below.
        const float at = (ImGui::GetIO().MousePos.x - origin.x) / width;
        gradient->addKey(gradient->evaluate(at), at, true);
        changed = true;
    }

    // The drawing above moved the cursor about by hand, so it is set back to the left edge below
    // the bar and the row of arrows, from where normal layout continues.
    ImGui::SetCursorPos(ImVec2(start.x, start.y + kBarHeight + frameHeight + 2.0f));

    // The selected key's fields, or the next key's.
    if (oska::ColorInterpolation::Key* key = gradient->selectedKey()) {
        inspect("color", &key->c);
        if (inspect("time", &key->t, 0.01f)) {
            // The field itself has no bounds, so a typed or dragged time is brought back into 0..1
            // here. After the sort, key may point at a different key and must not be used again;
            // the code below asks for the selected key afresh.
            key->t = std::clamp(key->t, 0.0f, 1.0f);
            gradient->sortKeys();
            changed = true;
        }
    } else {
        // With no key selected, the same two fields edit values kept in the gradient itself, so
        // they last between frames until "create node" turns them into a key.
        inspect("color", &gradient->scratchColor);
        inspect("time", &gradient->scratchTime, 0.01f);
    }

    if (gradient->selectedKey()) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0.2f, 0.2f, 0.8f));
        const bool remove = ImGui::Button("delete existing");
        ImGui::PopStyleColor();
        if (remove) {
            gradient->removeKey(gradient->selected);
            // This early return needs its own PopID to balance the push at the top, and it skips
            // the "deselect" button for a key that has just gone.
            ImGui::PopID();
            return true;
        }
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.2f, 0.2f, 0.8f));
        if (ImGui::Button("deselect")) gradient->clearSelection();
        ImGui::PopStyleColor();
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.8f, 0.2f, 0.8f));
        if (ImGui::Button("create node")) {
            gradient->addKey(gradient->scratchColor, gradient->scratchTime, true);
            changed = true;
        }
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
    return changed;
}

// ---- AI action lists ----------------------------------------------------------------

namespace {

// Each node's ID is its object's address, so two actions or lists with one
// name stay apart.
void actionNode(oska::AIAction* action) {
    // The name goes through "%s" so that a percent sign in it is not read as a format, and a null
    // name becomes an empty title.
    if (!ImGui::TreeNode(action, "%s", action->name ? action->name : "")) return;
    action->inspect();
    ImGui::TreePop();
}

void listNode(oska::AIActionList* list, const char* title) {
    if (!ImGui::TreeNode(list, "%s", title)) return;
    // The actions form a linked list through next, and an empty list just opens to nothing.
    for (oska::AIAction* action = list->head; action; action = action->next) actionNode(action);
    ImGui::TreePop();
}

}  // namespace

bool inspect(const char* label, oska::AIActionManager* manager) {
    if (!ImGui::TreeNode(label)) return false;
    for (std::size_t i = 0; i < manager->listCount(); ++i) {
        listNode(&manager->getList(i), manager->listName(i).c_str());
    }
    ImGui::TreePop();
    return false;
}

bool inspect(const char* label, oska::AIActionList* list) {
    // The label stays the title when the list has no manager, or when the manager answers SIZE_MAX
    // for its index.
    const char* title = label;
    if (list->manager) {
        const std::size_t index = list->manager->indexOf(*list);
        if (index != SIZE_MAX) title = list->manager->listName(index).c_str();
    }
    ImGui::PushID(label);
    listNode(list, title);
    ImGui::PopID();
    return false;
}

bool inspect(const char* label, oska::AIAction* action) {
    ImGui::PushID(label);
    actionNode(action);
    ImGui::PopID();
    return false;
}

// ---- helpers ----------------------------------------------------------------------

void sameLineIfFits(const char* buttonLabel) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Reckons the width the coming button will have: its visible text plus the frame padding on
    // both sides. The text passed in must therefore be the label of the very next button.
    const float width = ImGui::CalcTextSize(buttonLabel, nullptr, true).x + style.FramePadding.x * 2.0f;
    // Both sides of the comparison are screen positions. If the last item ends at 150, with a
    // spacing of 8 and a button of 60, the button would end at 218 and stays on the line when the
    // right edge is at 220. Otherwise it falls to the next line by itself.
    if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= ImGui::GetContentRegionMaxAbs().x) ImGui::SameLine();
}

void helpTooltip(std::initializer_list<const char*> lines) {
    // Refers to the item drawn just before the call, so the help has to follow its widget
    // directly.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    // Long lines wrap at 35 times the font size, which makes the tooltip grow with the font.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    for (const char* line : lines) ImGui::TextUnformatted(line);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool wasItemActiveLastFrame() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Items without an ID, such as plain text, carry 0, and so does the active ID when nothing is
    // active. The first test keeps those two zeros from counting as a match.
    return g.ActiveIdPreviousFrame != 0 && g.ActiveIdPreviousFrame == g.LastItemData.ID;
}

// ---- reflected members -------------------------------------------------------------

void detail::warnNotInspectable(const char* name) {
    oska::log(oska::LOG_WARNING, "editor::inspectT", __LINE__, "property [%s] could not be inspected", name);
}

bool inspectProjectSettings(oska::ProjectSettings* settings) {
    // The table is built once, on the first call, and holds member pointers and not values, so it
    // works for whichever settings object is passed in.
    static const auto table =
        std::make_tuple(oska::makeMember("sprite mask layers", &oska::ProjectSettings::spriteMaskLayers),
                        oska::makeMember("gravity", &oska::ProjectSettings::gravity));
    bool changed = false;
    // The changed flag goes in by reference, so it has to start as false for the result to speak
    // for this call alone.
    inspectT(settings, table, changed);
    return changed;
}

}  // namespace editor

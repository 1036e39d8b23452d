#pragma once
// The editor's field widgets: one `inspect` overload per value type, plus
// enumeration combos, bit masks, lists and the drag-and-drop targets of asset
// and entity fields.
//
// Every widget draws a labelled Dear ImGui item for a value the caller holds,
// writes the user's edit straight into it and returns true in the frame the
// value changed. They must be called inside a GUI frame; they record no undo
// steps and keep no state of their own.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/animation/oska_easing.h"
#include "engine/asset_io/oska_asset_handle.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_shader.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_reflection.h"

namespace oska {
class AIAction;
class AIActionList;
class AIActionManager;
class AudioStream;
class Entity;
class EntityRef;
class JsonValue;
class ProjectSettings;
class RenderMaterial2;
class SpriteSheet;
class Texture2D;
struct ParallaxBG;
enum class CameraTargetFramingPriority : std::int32_t;
enum class ColliderType : std::int32_t;
enum class CombatEntityType : std::int32_t;
enum class ParticleEmitterMotion : std::int32_t;
enum class ParticleEmitterSpawnShape : std::int32_t;
}  // namespace oska

namespace editor {

// ---- drag and drop ------------------------------------------------------------------

// Payload kinds shared by the drag sources (Asset Library, Scene hierarchy)
// and the drop targets of the fields.
enum DropPayloadKind : int {
    DROP_PAYLOAD_ENTITY = 0,    // the serial number of the dragged oska::Entity
    DROP_PAYLOAD_TEXTURE = 1,   // a texture's asset name, NUL-terminated
    DROP_PAYLOAD_AUDIO = 2,     // a sound effect's asset name, NUL-terminated
    DROP_PAYLOAD_MATERIAL = 3,  // a material's asset name, NUL-terminated
    kDropPayloadCount = 4,
};
// Payload type names indexed by kind. The names of the texture and sound kinds
// are crossed with respect to what they carry; sources and targets both take
// the name from here by kind, so every drag still reaches its own field kind.
inline constexpr const char* DropPayload[kDropPayloadCount] = {"DROP_ENTITY", "DROP_AUDIO", "DROP_TEXTURE",
                                                               "DROP_MATERIAL"};

// Drop targets on the last item drawn: accept only their own payload kind,
// look the named asset up (an unknown name gives an empty handle; a name of
// another kind of asset is refused and logged under the field's label),
// assign it and return true.
bool acceptDropTexture(oska::AssetHandle<oska::Texture2D>* handle, const char* field = "texture");
bool acceptDropAudio(oska::AssetHandle<oska::AudioStream>* handle, const char* field = "sound");
bool acceptDropMaterial(oska::AssetHandle<oska::RenderMaterial2>* handle, const char* field = "material");
bool acceptDropEntity(oska::EntityRef* ref);
// A dragged entity's payload: its serial number, never its address, which
// another entity may take once the dragged one is freed mid-drag. The entity
// is watched so that a drop finds it again while it lives.
void setEntityDragPayload(oska::Entity& entity);
// The entity a dropped payload names, or null when it is gone or going (or
// the payload is no entity's).
oska::Entity* entityOfDragPayload(const ImGuiPayload* payload);

// ---- enumeration name tables ---------------------------------------------------------

// The engine's own tables, the ones its files store enumerations by; the
// collider's are spelt in capitals here.
inline constexpr auto& kBlendModeNames = oska::kBlendModeNames;
inline constexpr auto& kFramingPriorityNames = oska::kCameraTargetFramingPriorityNames;
inline constexpr const char* kColliderTypeNames[] = {"POLYGON", "CIRCLE"};
inline constexpr auto& kColorEffectNames = oska::kColorEffectsNames;
inline constexpr auto& kCombatTypeNames = oska::kCombatEntityTypeNames;
inline constexpr auto& kHdrDisplayNames = oska::kHDRDisplayMethodNames;
inline constexpr auto& kHdrPostBloomNames = oska::kHDRPostBloomMethodNames;
inline constexpr auto& kHdrConfigurationNames = oska::kHDRConfigurationNames;
inline constexpr auto& kParticleMotionNames = oska::kParticleEmitterMotionNames;
inline constexpr auto& kSpawnShapeNames = oska::kParticleEmitterSpawnShapeNames;
inline constexpr auto& kStandardShaderNames = oska::kStandardShaderNames;
inline constexpr const char* kResolutionNames[] = {"1280 x 720", "1920 x 1080", "3840 x 2160"};

// The twelve named collision-family bits, bit 0 first.
inline constexpr int kCollisionFamilyCount = 12;
inline constexpr const char* kCollisionFamilyNames[kCollisionFamilyCount] = {
    "DRONE_FAMILY",         "ENEMY_BULLET_FAMILY",  "PLATFORM_FAMILY",       "PLAYER_FAMILY",
    "DESTRUCTABLE_FAMILY",  "HEALTHSTATION_FAMILY", "BARBED_WIRE_FAMILY",    "PLAYER_BULLET_FAMILY",
    "PLAYER_SHIELD_FAMILY", "PLAYER_ZIVI_FAMILY",   "PLAYER_RIDIZEV_FAMILY", "PLATFORM_NON_ONE_WAY_FAMILY"};

// ---- the label column -----------------------------------------------------------------

// Labelled fields show their label to the right of the value. The fields of
// one label column end at one x and leave the column room for its widest
// label: the widest drawn in it in the previous frame, widened at once by a
// wider label of this frame, so that no label is ever cut. Fields drawn
// outside every LabelColumn share one column of their window's.
class LabelColumn {
public:
    // A column of its own for the fields drawn while it lives; the name is
    // scoped by the ID stack, as an item's label is.
    explicit LabelColumn(const char* name);
    ~LabelColumn();
    LabelColumn(const LabelColumn&) = delete;
    LabelColumn& operator=(const LabelColumn&) = delete;
};

// Lays the next labelled item out and returns the label to draw it with. A
// label that fits beside the value in at most half the width left joins the
// current column, the item's width leaves the column room for it, and the
// label comes back as it is. A longer one is drawn on a line of its own above
// the item, which takes the whole width, and comes back hidden ("##" before
// it). Only the part before any "##" of a label shows. Every field widget
// below lays itself out so; code that draws a labelled Dear ImGui widget of
// its own calls it first.
std::string fitLabel(const char* label);

// ---- numbers, vectors and plain values ------------------------------------------------

// Integers: a drag of the matching data type, speed 0.05, no limits.
bool inspect(const char* label, std::int8_t* value);
bool inspect(const char* label, std::uint8_t* value);
bool inspect(const char* label, std::int16_t* value);
bool inspect(const char* label, std::uint16_t* value);
bool inspect(const char* label, std::int32_t* value);
bool inspect(const char* label, std::uint32_t* value);
bool inspect(const char* label, std::int64_t* value);
bool inspect(const char* label, std::uint64_t* value);
// min == max == 0 means no limits; the display format is "%.3f".
bool inspect(const char* label, float* value, float speed = 0.01f, float min = 0.0f, float max = 0.0f);
// Through a float copy (speed 0.01); the double is replaced only on a change.
bool inspect(const char* label, double* value);
bool inspect(const char* label, glm::vec2* value, float speed = 0.01f);
bool inspect(const char* label, glm::vec3* value);  // speed 0.05
bool inspect(const char* label, glm::vec4* value);  // speed 0.05
// Shown as x, y, width, height; an edit sets min = (x, y), max = min + size,
// so a negative width or height keeps its sign.
bool inspect(const char* label, oska::Rect2f* rect, float speed = 0.005f);
// An HDR colour edit: components may exceed 1.
bool inspect(const char* label, oska::Color* color);
bool inspect(const char* label, bool* value);
// A single-line text field over the string's own buffer, growing with the text.
bool inspect(const char* label, std::string* text, ImGuiInputTextFlags flags);
bool inspectMultiline(const char* label, std::string* text, ImGuiInputTextFlags flags);

// Members reached through accessors: the copy is edited with the overload above
// (extra arguments such as a speed are passed on) and the setter is called with
// the new value when it changed.
template <typename T, typename Setter, typename... Extra>
bool inspectWithSetter(const char* label, T value, Setter&& setter, Extra... extra) {
    if (!inspect(label, &value, extra...)) return false;
    std::forward<Setter>(setter)(value);
    return true;
}

// Setter adapters for settings windows: setter(object, new value) is called only
// when the widget changed the copy.
template <typename Object, typename Setter>
bool inspectSetter(const char* label, std::uint32_t value, Object& object, Setter setter) {
    if (!inspect(label, &value)) return false;
    setter(object, value);
    return true;
}
template <typename Object, typename Setter>
bool inspectSetter(const char* label, float value, Object& object, Setter setter, float speed) {
    if (!inspect(label, &value, speed)) return false;
    setter(object, value);
    return true;
}
// The setter receives a pointer to the new value.
template <typename Object, typename Setter>
bool inspectSetter(const char* label, glm::vec2 value, Object& object, Setter setter) {
    if (!inspect(label, &value, 0.01f)) return false;
    setter(object, &value);
    return true;
}
template <typename Object, typename Setter>
bool inspectSetter(const char* label, bool value, Object& object, Setter setter) {
    if (!inspect(label, &value)) return false;
    setter(object, value);
    return true;
}

// ---- enumerations -------------------------------------------------------------------

// A combo over the names (index = value). A value outside the table shows an
// empty preview; choosing a name stores its index and returns true.
bool inspectEnum(const char* label, const char* const* names, int count, int* value);
template <typename E, std::size_t N>
bool inspectEnum(const char* label, const char* const (&names)[N], E* value) {
    int index = static_cast<int>(*value);
    if (!inspectEnum(label, names, static_cast<int>(N), &index)) return false;
    *value = static_cast<E>(index);
    return true;
}

bool inspect(const char* label, oska::BlendMode* value);
bool inspect(const char* label, oska::CameraTargetFramingPriority* value);
bool inspect(const char* label, oska::ColliderType* value);
bool inspect(const char* label, oska::ColorEffects* value);
bool inspect(const char* label, oska::CombatEntityType* value);
bool inspect(const char* label, oska::HDRDisplayMethod* value);
bool inspect(const char* label, oska::HDRPostBloomMethod* value);
bool inspect(const char* label, oska::HDRconfigurations* value);
bool inspect(const char* label, oska::ParticleEmitterMotion* value);
bool inspect(const char* label, oska::ParticleEmitterSpawnShape* value);
bool inspect(const char* label, oska::StandardShader* value);
bool inspect(const char* label, oska::Camera::ResolutionType* value);
// The combo, then a tree node "ease curve" plotting the curve (100 samples).
bool inspect(const char* label, oska::EaseType* value);
// Sample i of the curve plot: the curve at t = i / 99 from 0 to 1.
float easeCurveSample(oska::EaseType type, int i);

// ---- bit masks ------------------------------------------------------------------------

// Ticked when any bit of mask is set; toggling sets or clears all of them.
bool inspectFlag(const char* label, std::uint32_t* word, std::uint32_t mask);
// A tree node: the twelve collision families, then "UNKNOWN_BIT" for the even
// bits 12 to 30. True when the mask differs from its value on entry.
bool inspectBitfield(const char* label, std::uint32_t* mask);
// 32 square toggles in two rows of 16, bit 0 at the top left, the label to the
// right (above them where it does not fit there). A click toggles one bit. hovered, when given, receives the index of
// the hovered square (left alone when none is hovered).
bool inspectBitGrid(const char* label, std::uint32_t* mask, int* hovered = nullptr);

// The layout of the bit grid for a half text height h and a frame padding p:
// the square of a bit relative to the item's top-left corner, and the size of
// the squares' area (the label is drawn to its right).
struct BitGridLayout {
    float side = 0.0f;
    float middleGap = 0.0f;
    ImVec2 size;
    ImVec2 squareMin(int bit) const;
};
BitGridLayout bitGridLayout(float halfTextHeight, float framePadding);

// ---- lists --------------------------------------------------------------------------

// Sprite-mask layer names: each with a remove button; a combo "add layer"
// offers the project's layers not yet in the list while the counts differ.
bool inspectLayers(const char* label, std::vector<std::string>* layers);
// The same against an explicit project layer list.
bool inspectLayers(const char* label, std::vector<std::string>* layers, const std::vector<std::string>& projectLayers);

// What the "Add After" / "Add Before" / "Remove" buttons of an element list
// asked for in one frame; -1 for none.
struct ListEditRequest {
    int insertAt = -1;
    int removeAt = -1;
    // Inserts value at insertAt, then erases removeAt. True when either happened.
    template <typename T>
    bool apply(std::vector<T>& list, const T& value) const {
        bool changed = false;
        if (insertAt >= 0 && static_cast<std::size_t>(insertAt) <= list.size()) {
            list.insert(list.begin() + insertAt, value);
            changed = true;
        }
        if (removeAt >= 0 && static_cast<std::size_t>(removeAt) < list.size()) {
            list.erase(list.begin() + removeAt);
            changed = true;
        }
        return changed;
    }
};

// "Add After", "Add Before" and "Remove" of element index; a later element's
// request replaces an earlier one, and "Add Before" wins over "Add After".
void listButtons(int index, ListEditRequest& request);

// The elements of a list: one "Element[i]" node each, holding the element's
// fields (drawn by inspectElement, which returns whether it changed the
// element) and the list buttons; only "Add Element" when the list is empty.
// New elements are copies of fresh. True when an element or the list changed.
template <typename T, typename InspectElement>
bool inspectListElements(std::vector<T>& list, const T& fresh, InspectElement&& inspectElement) {
    if (list.empty()) {
        if (!ImGui::Button("Add Element")) return false;
        list.push_back(fresh);
        return true;
    }
    bool changed = false;
    ListEditRequest request;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int index = static_cast<int>(i);
        ImGui::PushID(index);
        if (ImGui::TreeNode("Element", "Element[%i]", index)) {
            changed |= inspectElement(list[i]);
            listButtons(index, request);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    changed |= request.apply(list, fresh);
    return changed;
}

// A tree node with one "Element[i]" node per string ("value" field and the
// Add After / Add Before / Remove buttons), or "Add Element" when empty.
bool inspectStringList(const char* label, std::vector<std::string>& list);
// The same for points: one "value" field of two floats per element (drag
// speed 0.01); new elements are (0, 0).
bool inspect(const char* label, std::vector<glm::vec2>* list);

// ---- assets, prefabs and entities ---------------------------------------------------

// Asset-handle fields: "clear" when set, the name in a read-only field ("<null>"
// when empty) that accepts drops of the field's own kind.
bool inspect(const char* label, oska::AssetHandle<oska::Texture2D>* handle);
bool inspect(const char* label, oska::AssetHandle<oska::AudioStream>* handle);
bool inspect(const char* label, oska::AssetHandle<oska::RenderMaterial2>* handle);
// A combo of every registered sprite sheet.
bool inspect(const char* label, oska::AssetHandle<oska::SpriteSheet>* handle);

// A prefab's path: "clear" and "edit" when set, then a combo over the leaves of
// the editor's prefab tree.
bool inspect(const char* label, std::string* prefabPath);

// Green when resolved, blue with an unresolved path, red when empty; accepts
// dragged entities.
bool inspect(const char* label, oska::EntityRef* ref);

// The entity's "is active" box. Below a switched-off entity everything is
// switched off, as a save and a read give it: an entity switched off with
// its parent is switched on with it, and its box is disabled and says so.
// True when the box switched the entity.
bool inspectActivity(oska::Entity& entity);

// A tree of the value; strings, numbers and bools are editable. Returns false.
bool inspect(const char* label, oska::JsonValue* value);

bool inspect(const char* label, oska::ParallaxBG* layer);
bool inspectVector(std::vector<oska::ParallaxBG>* layers);

// The colour-gradient editor (the label is not drawn; it scopes the widgets' IDs).
bool inspect(const char* label, oska::ColorInterpolation* gradient);
// The colour a gradient key is drawn with: HDR colours scaled down to their hue.
oska::Color displayColor(const oska::Color& color);

// ---- AI action lists ----------------------------------------------------------------

// A tree node titled with the label holding one node per action list, in the
// order the lists were added, each titled with the list's name. Returns false.
bool inspect(const char* label, oska::AIActionManager* manager);
// A tree node titled with the list's name (the label for a list no manager
// names), holding one node per action from head to tail. Returns false.
bool inspect(const char* label, oska::AIActionList* list);
// A tree node titled with the action's name whose body is the action's own
// inspect hook. The label scopes the node's ID. Returns false.
bool inspect(const char* label, oska::AIAction* action);

// ---- helpers ----------------------------------------------------------------------

// Before a button that may follow the last item on its line: keeps it on that
// line where it fits, else it starts the next line.
void sameLineIfFits(const char* buttonLabel);

// While the last item is hovered, a tooltip with one wrapped line per entry.
void helpTooltip(std::initializer_list<const char*> lines);

// True when the GUI's active item of the previous frame is the last item drawn.
bool wasItemActiveLastFrame();

// ---- reflected members -------------------------------------------------------------

// One widget per reflected member, visiting the table from its last entry to its
// first; a changed member is written back through its descriptor and sets
// changed. Members that cannot be reached by reference are skipped with a warning.
template <typename O, typename Table>
void inspectT(O* object, const Table& table, bool& changed);

// The project settings: "gravity", then the "sprite mask layers" list.
bool inspectProjectSettings(oska::ProjectSettings* settings);

// ---- template definitions -----------------------------------------------------------

namespace detail {

// The warning for a member inspectT cannot show, logged as inspectT's.
void warnNotInspectable(const char* name);

template <typename O, typename T>
void inspectMember(O* object, const oska::MemberDescriptor<O, T>& member, bool& changed) {
    if (!member.hasReference()) {
        warnNotInspectable(member.name);
        return;
    }
    T* p = &member.getRef(*object);
    bool edited = false;
    if constexpr (std::is_same_v<T, float>) {
        edited = inspect(member.name, p, 0.01f, 0.0f, 0.0f);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        edited = inspectStringList(member.name, *p);
    } else if constexpr (requires { inspect(member.name, p); }) {
        edited = inspect(member.name, p);
    } else {
        warnNotInspectable(member.name);
        return;
    }
    if (edited) {
        const T value = *p;
        member.set(*object, value);
        changed = true;
    }
}

template <typename O, typename Table, std::size_t... I>
void inspectMembersBackwards(O* object, const Table& table, bool& changed, std::index_sequence<I...>) {
    constexpr std::size_t n = sizeof...(I);
    (inspectMember(object, std::get<n - 1 - I>(table), changed), ...);
}

}  // namespace detail

template <typename O, typename Table>
void inspectT(O* object, const Table& table, bool& changed) {
    detail::inspectMembersBackwards(object, table, changed,
                                    std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<Table>>>());
}

}  // namespace editor

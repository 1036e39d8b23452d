#include "game/editor/oska_editor_lua.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <tuple>

#include "engine/ai/oska_action_list.h"
#include "engine/asset_io/oska_asset_handle.h"
#include "engine/asset_io/oska_prefab.h"
#include "engine/data_structures/oska_json.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_target_component.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/editor/oska_editor_component_undo.h"
#include "game/editor/oska_editor_inspect.h"
#include "game/editor/oska_editor_unsaved.h"

namespace editor {
namespace {

namespace lua = oska::lua;

// ---- widgets ----------------------------------------------------------------------

// Every value type the table edits goes through the editor's field widgets,
// with the fixed speeds Lua callers get (float 0.01, vec2 0.01, rect 0.005,
// text without extra flags).
template <typename T>
bool inspectValue(const char* label, T& value) {
    return editor::inspect(label, &value);
}
bool inspectValue(const char* label, float& value) { return editor::inspect(label, &value, 0.01f, 0.0f, 0.0f); }
bool inspectValue(const char* label, glm::vec2& value) { return editor::inspect(label, &value, 0.01f); }
bool inspectValue(const char* label, oska::Rect2f& value) { return editor::inspect(label, &value, 0.005f); }
bool inspectValue(const char* label, std::string& value) {
    return editor::inspect(label, &value, ImGuiInputTextFlags_None);
}
// A prefab name: the prefab-reference field on the link's path.
bool inspectValue(const char* label, oska::PrefabLink& link) { return editor::inspect(label, &link.prefab_path); }

// The transform inspector: position, "Scale Uniformly", scale, rotation in
// degrees and origin, each written back through the transform's setter.
bool inspectValue(const char* label, oska::Transform& transform) {
    static bool scaleUniformly = false;
    if (!ImGui::TreeNode(label)) return false;
    bool changed = false;
    glm::vec3 position = transform.localPosition();
    if (editor::inspect("position", &position)) {
        transform.setPosition(position);
        changed = true;
    }
    ImGui::Checkbox("Scale Uniformly", &scaleUniformly);
    const glm::vec3 previous = transform.localScale();
    glm::vec3 scale = previous;
    if (editor::inspect("scale", &scale)) {
        if (scaleUniformly) {
            if (scale.x == previous.x && previous.y != 0.0f) {
                scale.x = previous.x / previous.y * scale.y;
            } else if (scale.x != previous.x && previous.x != 0.0f) {
                scale.y = previous.y / previous.x * scale.x;
            }
        }
        transform.setScale(scale);
        changed = true;
    }
    glm::vec3 degrees = transform.localRotation() * 57.295776f;
    if (editor::inspect("rotation", &degrees)) {
        transform.setRotationDeg(degrees);
        changed = true;
    }
    glm::vec3 origin = transform.origin();
    if (editor::inspect("origin", &origin)) {
        transform.setOrigin(origin);
        changed = true;
    }
    ImGui::TreePop();
    return changed;
}

// The entity's header: name (renamed when the edit is finished), activity,
// serialisation and transform, under the entity's address as ID.
bool inspectValue(const char* label, oska::Entity& entity) {
    (void)label;
    ImGui::PushID(&entity);
    bool changed = false;
    // While the name field is being edited it shows the text typed so far;
    // the entity takes it (made unique among its siblings) when the field is
    // left after an edit. Other entities' fields show their names meanwhile.
    static std::string editedName;
    static ImGuiID editedField = 0;
    const ImGuiID nameId = ImGui::GetID("name");
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool editing = g.ActiveId == nameId || g.ActiveIdPreviousFrame == nameId;
    std::string shown = entity.name();
    std::string* text = &shown;
    if (editing) {
        if (editedField != nameId) {
            editedName = entity.name();
            editedField = nameId;
        }
        text = &editedName;
    } else if (editedField == nameId) {
        editedField = 0;
    }
    changed |= editor::inspect("name", text, ImGuiInputTextFlags_None);
    if (editing && ImGui::IsItemDeactivatedAfterEdit()) entity.setName(editedName);
    changed |= editor::inspectActivity(entity);
    bool serializable = entity.isSerializable();
    if (ImGui::Checkbox("is serializable", &serializable)) {
        editor::switchSerializable(entity, serializable);
        changed = true;
    }
    changed |= inspectValue("transform", entity.transform());
    ImGui::PopID();
    return changed;
}

// A prefab template: while the prefab has an instance, a tree node "edit"
// holding the inspector of its first instance, labelled "Template".
bool inspectValue(const char* label, oska::Prefab& prefab) {
    ImGui::PushID(label);
    if (!prefab.instances().empty() && ImGui::TreeNode("edit")) {
        oska::Entity* first = *prefab.instances().begin();
        inspectValue("Template", *first);
        ImGui::TreePop();
    }
    ImGui::PopID();
    return false;
}

// ---- Lua functions -----------------------------------------------------------------

std::string labelArg(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) throw lua::Error(lua::kNoMatchingCall);
    return lua::Stack<std::string>::get(L, 1);
}

template <typename T>
bool inspectBoxed(lua_State* L, const std::string& label, bool& changed) {
    lua::Box* box = lua::toBoxOf<T>(L, 2);
    if (!box) return false;
    T* value = static_cast<T*>(lua::resolve(box));
    changed = inspectValue(label.c_str(), *value);
    return true;
}

template <typename... T>
struct TypeList {};

// Values that reach Lua as boxes (records, and plain values handed out by
// reference), edited in place, in the order they are tried.
using BoxedTypes =
    TypeList<std::uint8_t, std::uint32_t, float, double, bool, std::string, glm::vec2, glm::vec3, glm::vec4,
             oska::Rect2f, oska::Color, oska::ColorInterpolation, oska::ParallaxBG, oska::Transform, oska::EntityRef,
             oska::PrefabLink, oska::Prefab, oska::AssetHandle<oska::Texture2D>, oska::AssetHandle<oska::AudioStream>,
             oska::AssetHandle<oska::RenderMaterial2>, oska::AssetHandle<oska::SpriteSheet>, oska::JsonValue,
             oska::AIActionManager, oska::AIActionList, oska::AIAction, oska::BlendMode,
             oska::CameraTargetFramingPriority, oska::ColliderType, oska::ColorEffects, oska::CombatEntityType,
             oska::HDRDisplayMethod, oska::HDRPostBloomMethod, oska::HDRconfigurations, oska::ParticleEmitterMotion,
             oska::ParticleEmitterSpawnShape, oska::StandardShader>;

template <typename... T>
bool inspectAnyBoxed(lua_State* L, const std::string& label, bool& changed, TypeList<T...>) {
    return (inspectBoxed<T>(L, label, changed) || ...);
}

// A script's field the designer changed is an edit of the level (the script
// saves its data with it), though no step records it.
bool edited(bool changed) {
    if (changed) editor::noteLevelEdit();
    return changed;
}

// A plain Lua value is edited as a copy: the results are the changed flag and
// the (possibly edited) value, so a script writes it back itself:
//   changed, self.speed = editor.inspect("speed", self.speed)
template <typename T>
int inspectCopy(lua_State* L, const std::string& label, T value) {
    const bool changed = edited(inspectValue(label.c_str(), value));
    lua_pushboolean(L, changed);
    lua::Stack<T>::push(L, value);
    return 2;
}

// One function for every value type: boxes (records and references) are
// edited in place and give the changed flag; booleans, numbers and strings
// give the changed flag and the edited copy. Anything else is an error.
int inspect(lua_State* L) {
    if (lua_gettop(L) != 2) throw lua::Error(lua::kNoMatchingCall);
    const std::string label = labelArg(L);
    switch (lua_type(L, 2)) {
        case LUA_TBOOLEAN:
            return inspectCopy<bool>(L, label, lua_toboolean(L, 2) != 0);
        case LUA_TNUMBER:
            if (lua_isinteger(L, 2)) {
                const lua_Integer n = lua_tointeger(L, 2);
                // Integers that do not fit the unsigned field keep their value
                // in a 64-bit one instead of wrapping.
                if (n >= 0 && n <= static_cast<lua_Integer>(UINT32_MAX))
                    return inspectCopy<std::uint32_t>(L, label, static_cast<std::uint32_t>(n));
                return inspectCopy<std::int64_t>(L, label, static_cast<std::int64_t>(n));
            }
            return inspectCopy<float>(L, label, static_cast<float>(lua_tonumber(L, 2)));
        case LUA_TSTRING:
            return inspectCopy<std::string>(L, label, lua::Stack<std::string>::get(L, 2));
        case LUA_TUSERDATA: {
            bool changed = false;
            if (!inspectAnyBoxed(L, label, changed, BoxedTypes{})) {
                if (!lua::toBoxOf<oska::Entity>(L, 2)) throw lua::Error(lua::kNoMatchingCall);
                oska::Entity* entity = lua::toEntity(L, 2);
                if (!entity) throw lua::Error("the entity is no longer there");
                changed = inspectValue(label.c_str(), *entity);
            }
            lua_pushboolean(L, edited(changed));
            return 1;
        }
        default:
            throw lua::Error(lua::kNoMatchingCall);
    }
}

// The collision-family bit tree. A number is edited as a copy (changed and
// the new bits are returned); an unsigned 32-bit value handed out by
// reference is edited in place (changed is returned).
int inspectBits(lua_State* L) {
    if (lua_gettop(L) != 2) throw lua::Error(lua::kNoMatchingCall);
    const std::string label = labelArg(L);
    if (lua::Box* box = lua::toBoxOf<std::uint32_t>(L, 2)) {
        auto* bits = static_cast<std::uint32_t*>(lua::resolve(box));
        lua_pushboolean(L, edited(editor::inspectBitfield(label.c_str(), bits)));
        return 1;
    }
    if (!lua::isNumber(L, 2)) throw lua::Error(lua::kNoMatchingCall);
    std::uint32_t bits = lua::Stack<std::uint32_t>::get(L, 2);
    const bool changed = edited(editor::inspectBitfield(label.c_str(), &bits));
    lua_pushboolean(L, changed);
    lua::Stack<std::uint32_t>::push(L, bits);
    return 2;
}

struct InspectMultiline {
    std::tuple<bool, std::string> operator()(const std::string& label, const std::string& text, int flags) const {
        // The buffer grows with the text. Flags that need a callback, or that
        // the GUI keeps to itself, would abort the program: only the plain
        // public ones are passed on.
        constexpr int kCallbackFlags = ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory |
                                       ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCharFilter |
                                       ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
        constexpr int kPublicFlags = (1 << 20) - 1;
        std::string copy = text;
        const bool changed =
            edited(editor::inspectMultiline(label.c_str(), &copy, flags & kPublicFlags & ~kCallbackFlags));
        return {changed, copy};
    }
};

struct Button {
    bool operator()(const std::string& label) const { return ImGui::Button(label.c_str()); }
};
struct SizedButton {
    bool operator()(const std::string& label, const glm::vec2& size) const {
        return ImGui::Button(label.c_str(), ImVec2(size.x, size.y));
    }
};

struct InspectFloat {
    std::tuple<bool, float> operator()(const std::string& label, float value) const {
        const bool changed = edited(editor::inspect(label.c_str(), &value, 0.01f, 0.0f, 0.0f));
        return {changed, value};
    }
};

}  // namespace

void bindLua(oska::ScriptEnvironment& scripts) {
    lua_State* L = scripts.state();
    if (!L) return;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "editor");
    lua::pushOverloads(L, InspectMultiline{});
    lua_setfield(L, -2, "inspectMultiline");
    lua_pushcfunction(L, &lua::trampoline<&inspectBits>);
    lua_setfield(L, -2, "inspect_bf");
    lua::pushOverloads(L, Button{}, SizedButton{});
    lua_setfield(L, -2, "button");
    lua::pushOverloads(L, InspectFloat{});
    lua_setfield(L, -2, "inspectFlt");
    lua_pushcfunction(L, &lua::trampoline<&inspect>);
    lua_setfield(L, -2, "inspect");
    lua_pop(L, 1);
}

}  // namespace editor

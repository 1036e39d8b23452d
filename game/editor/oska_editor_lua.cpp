#include "game/editor/oska_editor_lua.h"

#include <cstdint>
#include <string>
#include <tuple>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <imgui.h>

#include "engine/asset_io/oska_asset_handle.h"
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
#include "game/editor/oska_editor_inspect.h"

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

bool inspectValue(const char* label, oska::Transform& transform) {
    bool changed = false;
    if (!ImGui::TreeNode(label)) return false;
    glm::vec3 position = transform.localPosition();
    if (ImGui::DragFloat3("Position", &position.x, 0.01f)) {
        transform.setPosition(position);
        changed = true;
    }
    glm::vec3 rotation = transform.localRotation();
    if (ImGui::DragFloat3("Rotation", &rotation.x, 0.01f)) {
        transform.setRotationRad(rotation);
        changed = true;
    }
    glm::vec3 scale = transform.localScale();
    if (ImGui::DragFloat3("Scale", &scale.x, 0.01f)) {
        transform.setScale(scale);
        changed = true;
    }
    ImGui::TreePop();
    return changed;
}

bool inspectValue(const char* label, oska::Entity& entity) {
    if (!ImGui::TreeNode(label)) return false;
    std::string name = entity.name();
    ImGui::Text("%s", name.c_str());
    const bool changed = inspectValue("Transform", entity.transform());
    ImGui::TreePop();
    return changed;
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
    if (!value) throw lua::Error("the value is no longer there");
    changed = inspectValue(label.c_str(), *value);
    return true;
}

template <typename... T>
struct TypeList {};

// Values that reach Lua as boxes (records, and plain values handed out by
// pointer), in the order they are tried.
using BoxedTypes =
    TypeList<std::uint8_t, std::uint32_t, float, double, bool, std::string, glm::vec2, glm::vec3, glm::vec4,
             oska::Rect2f, oska::Color, oska::ColorInterpolation, oska::ParallaxBG, oska::Transform, oska::EntityRef,
             oska::AssetHandle<oska::Texture2D>, oska::AssetHandle<oska::AudioStream>,
             oska::AssetHandle<oska::RenderMaterial2>, oska::AssetHandle<oska::SpriteSheet>, oska::JsonValue,
             oska::BlendMode, oska::CameraTargetFramingPriority, oska::ColliderType, oska::ColorEffects,
             oska::CombatEntityType, oska::HDRDisplayMethod, oska::HDRPostBloomMethod, oska::HDRconfigurations,
             oska::ParticleEmitterMotion, oska::ParticleEmitterSpawnShape, oska::StandardShader>;

template <typename... T>
bool inspectAnyBoxed(lua_State* L, const std::string& label, bool& changed, TypeList<T...>) {
    return (inspectBoxed<T>(L, label, changed) || ...);
}

// One function for every value type: records are edited in place, plain
// values (booleans, numbers, strings) as copies. Anything else is an error.
int inspect(lua_State* L) {
    if (lua_gettop(L) != 2) throw lua::Error(lua::kNoMatchingCall);
    const std::string label = labelArg(L);
    bool changed = false;
    switch (lua_type(L, 2)) {
        case LUA_TBOOLEAN: {
            bool value = lua_toboolean(L, 2) != 0;
            changed = inspectValue(label.c_str(), value);
            break;
        }
        case LUA_TNUMBER: {
            if (lua_isinteger(L, 2)) {
                std::uint32_t value = static_cast<std::uint32_t>(lua_tointeger(L, 2));
                changed = inspectValue(label.c_str(), value);
            } else {
                float value = static_cast<float>(lua_tonumber(L, 2));
                changed = inspectValue(label.c_str(), value);
            }
            break;
        }
        case LUA_TSTRING: {
            std::string value = lua::Stack<std::string>::get(L, 2);
            changed = inspectValue(label.c_str(), value);
            break;
        }
        case LUA_TUSERDATA:
            if (inspectAnyBoxed(L, label, changed, BoxedTypes{})) break;
            if (lua::toBoxOf<oska::Entity>(L, 2)) {
                oska::Entity* entity = lua::toEntity(L, 2);
                if (!entity) throw lua::Error("the entity is no longer there");
                changed = inspectValue(label.c_str(), *entity);
                break;
            }
            throw lua::Error(lua::kNoMatchingCall);
        default:
            throw lua::Error(lua::kNoMatchingCall);
    }
    lua_pushboolean(L, changed);
    return 1;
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
        const bool changed = editor::inspectMultiline(label.c_str(), &copy, flags & kPublicFlags & ~kCallbackFlags);
        return {changed, copy};
    }
};

struct InspectBitfield {
    bool operator()(const std::string& label, std::uint32_t bits) const {
        return editor::inspectBitfield(label.c_str(), &bits);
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
        const bool changed = editor::inspect(label.c_str(), &value, 0.01f, 0.0f, 0.0f);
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
    lua::pushOverloads(L, InspectBitfield{});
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

#include "game/editor/oska_editor_lua.h"

#include <cstdint>
#include <string>
#include <tuple>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_color.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_transform.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"

namespace editor {
namespace {

namespace lua = oska::lua;

// ---- widgets ----------------------------------------------------------------------

bool inspectValue(const char* label, bool& value) { return ImGui::Checkbox(label, &value); }
bool inspectValue(const char* label, std::uint32_t& value) {
    return ImGui::DragScalar(label, ImGuiDataType_U32, &value, 1.0f);
}
bool inspectValue(const char* label, float& value) { return ImGui::DragFloat(label, &value, 0.01f); }
bool inspectValue(const char* label, std::string& value) { return ImGui::InputText(label, &value); }
bool inspectValue(const char* label, glm::vec2& value) { return ImGui::DragFloat2(label, &value.x, 0.01f); }
bool inspectValue(const char* label, glm::vec3& value) { return ImGui::DragFloat3(label, &value.x, 0.01f); }
bool inspectValue(const char* label, glm::vec4& value) { return ImGui::DragFloat4(label, &value.x, 0.01f); }
bool inspectValue(const char* label, oska::Rect2f& value) { return ImGui::DragFloat4(label, &value.x0, 0.005f); }
bool inspectValue(const char* label, oska::Color& value) { return ImGui::ColorEdit4(label, &value.r); }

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

// The collision-family bits, one check box per bit.
bool inspectBitfield(const char* label, std::uint32_t& bits) {
    bool changed = false;
    ImGui::PushID(label);
    ImGui::TextUnformatted(label);
    for (int bit = 0; bit < 32; ++bit) {
        ImGui::PushID(bit);
        if (bit % 8 != 0) ImGui::SameLine();
        changed |= ImGui::CheckboxFlags("##bit", &bits, 1u << bit);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%d", bit);
        ImGui::PopID();
    }
    ImGui::PopID();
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
            if (inspectBoxed<glm::vec2>(L, label, changed) || inspectBoxed<glm::vec3>(L, label, changed) ||
                inspectBoxed<glm::vec4>(L, label, changed) || inspectBoxed<oska::Rect2f>(L, label, changed) ||
                inspectBoxed<oska::Color>(L, label, changed) || inspectBoxed<oska::Transform>(L, label, changed))
                break;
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
        const bool changed = ImGui::InputTextMultiline(label.c_str(), &copy, ImVec2(0.0f, 0.0f),
                                                       flags & kPublicFlags & ~kCallbackFlags);
        return {changed, copy};
    }
};

struct InspectBitfield {
    bool operator()(const std::string& label, std::uint32_t bits) const { return inspectBitfield(label.c_str(), bits); }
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
        const bool changed = ImGui::DragFloat(label.c_str(), &value, 0.01f);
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

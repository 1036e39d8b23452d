// The Lua behaviour's editor panel.

#include <imgui.h>

#include <string>

#include "engine/core/oska_engine.h"
#include "engine/scripting/oska_lua_behavior.h"
#include "engine/scripting/oska_script_environment.h"

namespace oska {

void LuaBehavior::onInspect() {
    for (std::size_t i = 0; i < m_scripts.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button("X")) {
            ImGui::PopID();
            // The script moved into place i is shown from the next frame.
            if (!removeScript(i)) return;
            continue;
        }
        ImGui::SameLine();
        const std::string path = scriptFilePath(i);
        bool alive = true;
        if (scriptSwitchedOff(i)) {
            // Its hooks no longer run (onInspect neither): say why, on a line
            // of its own so that a narrow inspector still shows it.
            ImGui::TextDisabled("%s", path.c_str());
            ImGui::TextDisabled("switched off: a call ran too long");
        } else if (ImGui::TreeNode(path.c_str())) {
            // Hooks switched off for every entity (one ran too long on another).
            const ScriptEnvironment* env = getEngine() ? getEngine()->scriptEnvironment() : nullptr;
            const std::string off = env ? env->hooksSwitchedOff(path) : std::string();
            if (!off.empty()) ImGui::TextDisabled("switched off: %s (a call ran too long)", off.c_str());
            alive = callHookGuarded(i, "onInspect", nullptr, nullptr);
            ImGui::TreePop();
        }
        ImGui::PopID();
        if (!alive) return;
    }
}

}  // namespace oska

// The UI's style shown in the editor's GUI.

#include <imgui.h>

#include "engine/graphics/oska_ui.h"

namespace oska {
namespace ui {

namespace {

// inspectStyle reads these names with the same index it uses for the style stacks, so the order
// must follow the GuiStyleVar values: entry 10 is BUTTON_TYPE because that enumerator is 10. A
// name left out still compiles and leaves a null pointer at the end.
const char* const kStyleVarNames[GUI_STYLE_VAR_MAX] = {
    "UI_ELEMENT_MARGIN",
    "UI_LABEL_MIN_WIDTH",
    "TEXT_SIZE_NORMAL",
    "TEXT_COLOR",
    "BUTTON_NORMAL",
    "BUTTON_HOVER",
    "BUTTON_DOWN",
    "BUTTON_PADDING",
    "BUTTON_MINIMUM_SIZE",
    "BUTTON_HOVER_TEXT",
    "BUTTON_TYPE",
    "SCROLLBAR_BACKGROUND",
    "SCROLLBAR_PADDING",
    "SCROLLBAR_BUTTON_SIZE",
    "SLIDER_THICKNESS",
    "SLIDER_DRAGGER_SIZE",
    "SLIDER_BACKGROUND_COLOR",
    "SLIDER_DRAGGER_COLOR",
    "DIALOG_FOCUS_BACKGROUND",
    "DIALOG_BACKGROUND0",
    "DIALOG_BACKGROUND1",
    "TITLE_GLOW",
};

}  // namespace

void inspectStyle() {
    // ImGui calls need a current context, so without one nothing is drawn.
    if (!ImGui::GetCurrentContext()) return;
    // A collapsed node returns false and must not be matched by TreePop, hence the early return
    // before the loop.
    if (!ImGui::TreeNode("UI Style")) return;
    Context& c = context();
    for (int i = 0; i < GUI_STYLE_VAR_MAX; ++i) {
        if (c.styleStacks[i].empty()) {
            ImGui::Text("%s: (no stack)", kStyleVarNames[i]);
            continue;
        }
        // Only the top entry is shown, the value in force now; back() needs the empty check above.
        const StyleValue& v = c.styleStacks[i].back();
        // The case numbers are the positions of the types in StyleValue's variant. Reordering
        // those types would send a value to the wrong accessor, which throws std::bad_cast.
        switch (v.kind()) {
            case 1:
                ImGui::Text("%s: ButtonType %d", kStyleVarNames[i], static_cast<int>(v.asButtonType()));
                break;
            case 2:
                ImGui::Text("%s: %f", kStyleVarNames[i], static_cast<double>(v.asFloat()));
                break;
            case 3: {
                const glm::vec2 x = v.asVec2();
                ImGui::Text("%s: (%f, %f)", kStyleVarNames[i], static_cast<double>(x.x), static_cast<double>(x.y));
                break;
            }
            case 4: {
                const Color x = v.asColor();
                ImGui::Text("%s: (%f, %f, %f, %f)", kStyleVarNames[i], static_cast<double>(x.r),
                            static_cast<double>(x.g), static_cast<double>(x.b), static_cast<double>(x.a));
                break;
            }
            default:
                ImGui::Text("%s: none", kStyleVarNames[i]);
                break;
        }
    }
    ImGui::TreePop();
}

}  // namespace ui
}  // namespace oska

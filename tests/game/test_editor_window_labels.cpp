// The Scene window and the Asset Library at their places in the tiled layout
// of a 1280 x 720 and a 1920 x 1080 screen, drawn at the program's GUI font:
// every tab of the library and every label of the Scene window's controls
// shows whole, with no text past the window's edge.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "engine/core/oska_engine.h"
#include "game/editor/oska_editor_assets.h"
#include "game/editor/oska_editor_main_window.h"
#include "game/editor/oska_editor_scene_window.h"
#include "tests/game/oska_editor_gui.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

using EditorWindowLabels = EditorFixture;

// What one window drew, spaces left out (they draw nothing).
struct Drawn {
    std::string text;
    std::vector<std::string> cut;  // lines reaching past the window's edge
};

Drawn drawnBy(const char* title) {
    Drawn out;
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    EXPECT_NE(window, nullptr) << title;
    if (!window) return out;
    // The window itself and its child windows (the library's catalog).
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || (w != window && w->RootWindow != window)) continue;
        for (const EditorGui::RenderedLine& line : EditorGui::renderedLines(w)) {
            out.text += line.text + "\n";
            if (line.right > window->InnerRect.Max.x + 0.5f) out.cut.push_back(line.text);
        }
    }
    return out;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

TEST_F(EditorWindowLabels, TabsAndTimeScaleShowWholeAtBothScreenSizes) {
    editor::tiledLayout() = true;
    for (int index : {editor::WINDOW_SCENE, editor::WINDOW_ASSET_LIBRARY})
        ed().windows[index].open = ed().windows[index].openRequest = true;
    for (const ImVec2 screen : {ImVec2(1280.0f, 720.0f), ImVec2(1920.0f, 1080.0f)}) {
        SCOPED_TRACE(::testing::Message() << screen.x << " x " << screen.y);
        EditorGui gui(screen, EditorGui::Font::Program);
        const auto draw = [&] {
            editor::windowScene(ed(), game.engine());
            editor::windowAssetLibrary(ed(), game.engine());
        };
        // The second frame lays out with the sizes the first one measured.
        for (int i = 0; i < 3; ++i) gui.frame(draw);

        const Drawn library = drawnBy(ed().windows[editor::WINDOW_ASSET_LIBRARY].title);
        EXPECT_NE(library.text.find("Prefabs"), std::string::npos) << library.text;
        for (const char* tab : editor::kAssetTabNames)
            EXPECT_NE(library.text.find(withoutSpaces(tab)), std::string::npos) << tab << " in\n" << library.text;
        EXPECT_EQ(library.text.find("..."), std::string::npos) << "a shortened label in\n" << library.text;
        for (const std::string& line : library.cut) ADD_FAILURE() << "Asset Library: [" << line << "] is cut";

        const Drawn scene = drawnBy(ed().windows[editor::WINDOW_SCENE].title);
        EXPECT_NE(scene.text.find("TimeScale"), std::string::npos) << scene.text;
        for (const std::string& line : scene.cut) ADD_FAILURE() << "Scene: [" << line << "] is cut";
    }
}

}  // namespace
}  // namespace oska::test

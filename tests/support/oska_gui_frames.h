#pragma once
// Widgets drawn in tests without a window: a Dear ImGui context of their own,
// frames of one fixed window, and mouse input set between frames.

#include <string>
#include <vector>

#include <imgui.h>

namespace oska::test {

class GuiFrames {
public:
    // IDs pushed on the way to an item, then its label; "#n" stands for the
    // integer n pushed as an ID.
    using IdPath = std::vector<std::string>;

    static inline const ImVec2 kAway{-100.0f, -100.0f};

    // Makes a context of its own current (call after anything else that makes
    // one, such as an engine's GUI layer); close() puts the previous one back.
    void openGui() {
        previousContext = ImGui::GetCurrentContext();
        guiContext = ImGui::CreateContext();
        ImGui::SetCurrentContext(guiContext);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800.0f, 800.0f);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.MouseDoubleClickTime = 0.0f;  // repeated clicks stay single clicks
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void closeGui() {
        if (!guiContext) return;
        ImGui::DestroyContext(guiContext);
        ImGui::SetCurrentContext(previousContext);
        guiContext = nullptr;
    }

    // Starts a frame with the mouse as set and opens the fixed 700 × 700
    // window at the top left; `start` is where its first widget goes.
    void beginFrame(const char* window = "Fields") {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(700.0f, 700.0f));
        ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        start = ImGui::GetCursorScreenPos();
    }
    void endFrame() {
        ImGui::End();
        ImGui::Render();
    }

    static void pushPath(const IdPath& path) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            if (path[i].size() > 1 && path[i][0] == '#')
                ImGui::PushID(std::stoi(path[i].substr(1)));
            else
                ImGui::PushID(path[i].c_str());
        }
    }
    static void popPath(const IdPath& path) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) ImGui::PopID();
    }

    // The middle of row n (from 0) of widgets one frame high each, `x` pixels in.
    ImVec2 row(int n, float x = 30.0f) const {
        const float step = ImGui::GetFrameHeightWithSpacing();
        return ImVec2(start.x + x, start.y + step * static_cast<float>(n) + ImGui::GetFrameHeight() * 0.5f);
    }

    ImVec2 mouse = kAway;
    bool down = false;
    ImVec2 start{0.0f, 0.0f};

private:
    ImGuiContext* previousContext = nullptr;
    ImGuiContext* guiContext = nullptr;
};

}  // namespace oska::test

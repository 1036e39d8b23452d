#pragma once
// A GUI context of its own for editor tests: frames with a mouse, clicks,
// menus opened along the main menu bar and the text windows render.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/debug/oska_imgui_backend.h"

namespace oska::test {

// A GUI context of its own (1280 x 720 unless told, no GL) whose frames draw what they are
// given; a frame can capture every text it renders.
class EditorGui {
public:
    // The library's small built-in font, or the font and size the program
    // draws its GUI with.
    enum class Font { BuiltIn, Program };

    explicit EditorGui(ImVec2 display = ImVec2(1280.0f, 720.0f), Font font = Font::BuiltIn)
        : m_previous(ImGui::GetCurrentContext()), m_context(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(m_context);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.MouseDoubleClickTime = 0.0f;
        // Lists past 65,536 vertices are drawn as the program's renderer draws
        // them, from each command's vertex offset (a whole Inspector of drones).
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        if (font == Font::Program) {
            EXPECT_NE(io.Fonts->AddFontFromFileTTF(ImGuiBackend::kFontPath, ImGuiBackend::kFontSize), nullptr);
        }
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~EditorGui() {
        ImGui::DestroyContext(m_context);
        ImGui::SetCurrentContext(m_previous);
    }

    // One frame drawing what it is given.
    template <typename F>
    void frame(F&& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }

    // One frame drawing the given windows, each one's rendered text captured
    // (the end of a top-level window ends a capture, so each window gets its
    // own); tree nodes and headers open down to `openDepth` levels while
    // captured, as if the user had opened them. Returns all the text.
    std::string capture(const std::vector<std::function<void()>>& windows, int openDepth = 3) {
        std::string text;
        frame([&] {
            for (const auto& drawWindow : windows) {
                // One file per process: ctest runs other tests beside this one.
                const std::string path =
                    ::testing::TempDir() + "oska_editor_capture_" + std::to_string(::getpid()) + ".txt";
                std::remove(path.c_str());  // the GUI appends to a log file
                ImGui::LogToFile(openDepth, path.c_str());
                drawWindow();
                if (m_context->LogEnabled) ImGui::LogFinish();
                std::ifstream in(path);
                text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                text += "\n";
            }
        });
        return text;
    }

    template <typename F>
    void click(ImVec2 at, F&& draw) {
        mouse = at;
        down = false;
        frame(draw);
        down = true;
        frame(draw);
        down = false;
        frame(draw);
    }

    // Opens the main menu bar's menu of that label by clicking along the bar
    // until its popup is the one open; false when no click opens it.
    template <typename F>
    bool openMenu(const char* label, F&& draw) {
        frame(draw);
        ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
        if (!bar) return false;
        const ImGuiID menuBarId = ImHashStr("##menubar", 0, bar->ID);
        const ImGuiID menuId = ImHashStr(label, 0, menuBarId);
        const float y = bar->Pos.y + bar->Size.y * 0.5f;
        for (float x = 4.0f; x < bar->Size.x; x += 8.0f) {
            click(ImVec2(x, y), draw);
            auto& stack = m_context->OpenPopupStack;
            if (stack.Size > 0 && stack[0].PopupId == menuId) return true;
            if (stack.Size > 0) click(ImVec2(x, y), draw);  // another menu: close it again
        }
        return false;
    }

    // Row n of the open menu's popup.
    ImVec2 menuRow(int n) const {
        ImGuiWindow* popup = m_context->OpenPopupStack.Size > 0 ? m_context->OpenPopupStack[0].Window : nullptr;
        if (!popup) return GuiAway();
        const float line = m_context->FontSize + m_context->Style.ItemSpacing.y;
        return ImVec2(popup->DC.CursorStartPos.x + 20.0f,
                      popup->DC.CursorStartPos.y + line * static_cast<float>(n) + m_context->FontSize * 0.5f);
    }
    static ImVec2 GuiAway() { return ImVec2(-100.0f, -100.0f); }

    // The lines of text the window drew in the last frame, top to bottom, as
    // far as they show: glyphs wholly outside the window's clip rectangle are
    // not drawn, and spaces draw nothing. Each with its rendered right edge.
    struct RenderedLine {
        std::string text;
        float right = 0.0f;
    };
    static std::vector<RenderedLine> renderedLines(const ImGuiWindow* window) {
        std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
        const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
        for (const ImFontGlyph& g : font->Glyphs) glyphs[{g.U0, g.V0}] = &g;
        // top y -> left x -> character and right x; a glyph is four corners,
        // its top left first and its bottom right third.
        std::map<float, std::map<float, std::pair<char, float>>> lines;
        const ImDrawList* list = window->DrawList;
        for (int i = 0; i + 2 < list->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list->VtxBuffer[i];
            const auto found = glyphs.find({v.uv.x, v.uv.y});
            if (found == glyphs.end()) continue;
            const ImFontGlyph& g = *found->second;
            const ImDrawVert& corner = list->VtxBuffer[i + 2];
            if (list->VtxBuffer[i + 1].uv.x != g.U1 || corner.uv.x != g.U1 || corner.uv.y != g.V1) continue;
            lines[std::round(v.pos.y - g.Y0)][v.pos.x] = {static_cast<char>(g.Codepoint), corner.pos.x};
        }
        std::vector<RenderedLine> out;
        for (const auto& [top, line] : lines) {
            RenderedLine rendered;
            for (const auto& [left, glyph] : line) {
                rendered.text += glyph.first;
                rendered.right = std::max(rendered.right, glyph.second);
            }
            out.push_back(rendered);
        }
        return out;
    }

    ImGuiContext* context() const { return m_context; }
    // The context that was current when this one was made.
    ImGuiContext* previous() const { return m_previous; }

    ImVec2 mouse = GuiAway();
    bool down = false;

private:
    ImGuiContext* m_previous;
    ImGuiContext* m_context;
};

}  // namespace oska::test

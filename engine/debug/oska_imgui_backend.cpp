#include "engine/debug/oska_imgui_backend.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cfloat>
#include <chrono>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>

#include <glm/glm.hpp>

#include "engine/asset_io/oska_assets.h"
#include "engine/asset_io/oska_file.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/debug/oska_gl_current.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_shader.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/input/oska_event.h"
#include "engine/oska_engine_init.h"

namespace oska {

const char* const ImGuiBackend::kVertexSource =
    "#version 330 core\n"
    "uniform mat4 ProjMtx;\n"
    "layout (location = 0) in vec2 Position;\n"
    "layout (location = 1) in vec2 UV;\n"
    "layout (location = 2) in vec4 Color;\n"
    "out vec2 Frag_UV;\n"
    "out vec4 Frag_Color;\n"
    "void main()\n"
    "{\n"
    "    Frag_UV = UV;\n"
    "    Frag_Color = Color;\n"
    "    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);\n"
    "}\n";

const char* const ImGuiBackend::kFragmentSource1 =
    "#version 330 core\n"
    "uniform sampler2D uTexture;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "layout (location = 0) out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "    Out_Color = Frag_Color * texture(uTexture, Frag_UV.st);\n"
    "}\n";

const char* const ImGuiBackend::kFragmentSource2 =
    "#version 330 core\n"
    "uniform sampler2DArray uTexture;\n"
    "uniform uint uTextureIndex;\n"
    "in vec2 Frag_UV;\n"
    "in vec4 Frag_Color;\n"
    "layout (location = 0) out vec4 Out_Color;\n"
    "void main()\n"
    "{\n"
    "    ivec3 stored = textureSize(uTexture, 0);\n"
    "    vec2 uv = vec2(Frag_UV.s, Frag_UV.t * float(stored.x) / float(stored.y));\n"
    "    float layer = float(min(uTextureIndex, uint(stored.z - 1)));\n"
    "    Out_Color = Frag_Color * texture(uTexture, vec3(uv, layer));\n"
    "}\n";

namespace {

struct BackendState {
    bool initialized = false;
    bool platform = false;
    ImGuiContext* context = nullptr;
    // The root window that shows the game (see markGameWindow), 0 for none.
    ImGuiID gameWindow = 0;
    bool frameStarted = false;
    const Engine* engine = nullptr;
    RenderMaterial* materials[2] = {nullptr, nullptr};
    AssetHandle<Texture2D> font;
    AssetHandle<Shader> shaders[2];
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    int current = 0;
    std::uint64_t binds = 0;
    bool forwarding = false;

    // Input events not yet given to the library, oldest first, each with the
    // time it arrived (seconds on a steady clock).
    struct PendingInput {
        Event event;
        double arrived;
        bool guiClick = false;  // a press over one of the GUI's windows
    };
    std::vector<PendingInput> pending;
    // A press over one of the GUI's windows was given to the library in the
    // frame under way: its widgets take it when they are drawn.
    bool clickInFrame = false;
    // The mouse as the events given so far leave it.
    ImVec2 mousePos{-FLT_MAX, -FLT_MAX};
    bool mouseMoved = false;  // an event has placed it
    bool mouseDown[3] = {false, false, false};
    // The last press of each button that may begin a double click.
    double lastClickTime[3] = {-1.0e30, -1.0e30, -1.0e30};
    ImVec2 lastClickPos[3];
    bool doubleClick[3] = {false, false, false};
};

BackendState& state() {
    static BackendState s;
    return s;
}

// The keys the library asks about by its own indices.
ImGuiBackend::KeyMap makeKeyMap() {
    ImGuiBackend::KeyMap map;
    const int pairs[][2] = {
        {GLFW_KEY_TAB, ImGuiKey_Tab},          {GLFW_KEY_LEFT, ImGuiKey_LeftArrow},
        {GLFW_KEY_RIGHT, ImGuiKey_RightArrow}, {GLFW_KEY_UP, ImGuiKey_UpArrow},
        {GLFW_KEY_DOWN, ImGuiKey_DownArrow},   {GLFW_KEY_PAGE_UP, ImGuiKey_PageUp},
        {GLFW_KEY_PAGE_DOWN, ImGuiKey_PageDown}, {GLFW_KEY_HOME, ImGuiKey_Home},
        {GLFW_KEY_END, ImGuiKey_End},          {GLFW_KEY_DELETE, ImGuiKey_Delete},
        {GLFW_KEY_BACKSPACE, ImGuiKey_Backspace}, {GLFW_KEY_SPACE, ImGuiKey_Space},
        {GLFW_KEY_ENTER, ImGuiKey_Enter},      {GLFW_KEY_ESCAPE, ImGuiKey_Escape},
        {GLFW_KEY_A, ImGuiKey_A},              {GLFW_KEY_C, ImGuiKey_C},
        {GLFW_KEY_V, ImGuiKey_V},              {GLFW_KEY_X, ImGuiKey_X},
        {GLFW_KEY_Y, ImGuiKey_Y},              {GLFW_KEY_Z, ImGuiKey_Z},
    };
    for (const auto& pair : pairs) map.insert(pair[0], pair[1]);
    return map;
}

const ImGuiBackend::KeyMap g_keyMap = makeKeyMap();

ImVec4 shade(const ImVec4& base, float alpha) { return ImVec4(base.x, base.y, base.z, alpha); }

bool down(const ImGuiIO& io, int a, int b) { return io.KeysDown[a] || io.KeysDown[b]; }

void updateModifiers(ImGuiIO& io) {
    io.KeyCtrl = down(io, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(io, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(io, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(io, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The library's mouse button for an event's button bit, or -1.
int guiButton(std::uint8_t bit) {
    switch (bit) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        default: return -1;
    }
}

bool isModifier(int key) {
    return key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL || key == GLFW_KEY_LEFT_SHIFT ||
           key == GLFW_KEY_RIGHT_SHIFT || key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT ||
           key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER;
}

// Keys whose every change the library must see in a frame of its own: the
// modifiers, keypad Enter and the keys it asks about (the letters of its shortcuts only
// while Control or Super is held; typed text comes as characters).
bool guiKey(const ImGuiIO& io, int key) {
    if (isModifier(key) || key == GLFW_KEY_KP_ENTER) return true;
    if (!g_keyMap.findValue(key)) return false;
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return io.KeyCtrl || io.KeySuper;
    return true;
}

// Gives the library the pending input events, in order, as far as one frame
// can take them: a key or button that changes twice, a move after a button
// change, text after a key change and the like wait for the next frame, so
// that a press and release inside one frame is a click (or a key press) and
// a click is taken where it happened.
void applyPendingInput(BackendState& s, ImGuiIO& io) {
    bool keyChanged[512] = {};
    bool guiKeyChanged = false;
    std::uint32_t buttonsChanged = 0;
    bool moved = false;
    bool wheeled = false;
    bool typed = false;
    for (bool& d : s.doubleClick) d = false;
    std::size_t used = 0;
    for (; used < s.pending.size(); ++used) {
        const Event& e = s.pending[used].event;
        bool stop = false;
        switch (e.type) {
            case EVENT_KEY_PRESS:
            case EVENT_KEY_RELEASE: {
                const int key = e.key.key;
                const bool isDown = e.type == EVENT_KEY_PRESS;
                if (io.KeysDown[key] == isDown) break;
                const bool watched = guiKey(io, key);
                if (watched && (keyChanged[key] || typed || buttonsChanged != 0)) {
                    stop = true;
                    break;
                }
                io.KeysDown[key] = isDown;
                keyChanged[key] = true;
                guiKeyChanged = guiKeyChanged || watched;
                updateModifiers(io);
                break;
            }
            case EVENT_CHARACTER:
                if (guiKeyChanged || buttonsChanged != 0 || moved || wheeled) {
                    stop = true;
                    break;
                }
                // A key pressed with Control or Alt held is a shortcut, not
                // text (the window system reports its character all the same).
                if ((e.character.mods & (MOD_CONTROL | MOD_ALT)) != 0) break;
                io.AddInputCharacter(e.character.codepoint);
                typed = true;
                break;
            case EVENT_MOUSE_MOVE: {
                const ImVec2 pos(static_cast<float>(e.mouse.x), static_cast<float>(e.mouse.y));
                if (s.mouseMoved && pos.x == s.mousePos.x && pos.y == s.mousePos.y) break;
                if (buttonsChanged != 0 || wheeled || guiKeyChanged || typed) {
                    stop = true;
                    break;
                }
                s.mousePos = pos;
                s.mouseMoved = true;
                moved = true;
                break;
            }
            case EVENT_MOUSE_PRESS:
            case EVENT_MOUSE_RELEASE: {
                const int button = guiButton(e.mouse.button);
                const bool isDown = e.type == EVENT_MOUSE_PRESS;
                if (s.mouseDown[button] == isDown) break;
                if ((buttonsChanged & (1u << button)) != 0 || wheeled) {
                    stop = true;
                    break;
                }
                s.mouseDown[button] = isDown;
                buttonsChanged |= 1u << button;
                if (!isDown) break;
                if (s.pending[used].guiClick) s.clickInFrame = true;
                // A second press soon after the first, near it, is a double
                // click, however many frames the two took to arrive in.
                const ImVec2 at = s.mouseMoved ? s.mousePos : io.MousePos;
                const float dx = at.x - s.lastClickPos[button].x;
                const float dy = at.y - s.lastClickPos[button].y;
                const double arrived = s.pending[used].arrived;
                if (arrived - s.lastClickTime[button] < io.MouseDoubleClickTime &&
                    dx * dx + dy * dy < io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist) {
                    s.doubleClick[button] = true;
                    s.lastClickTime[button] = -1.0e30;
                } else {
                    s.lastClickTime[button] = arrived;
                    s.lastClickPos[button] = at;
                }
                break;
            }
            case EVENT_SCROLL:
                if (moved || buttonsChanged != 0) {
                    stop = true;
                    break;
                }
                io.MouseWheelH += static_cast<float>(e.scroll.x);
                io.MouseWheel += static_cast<float>(e.scroll.y);
                wheeled = true;
                break;
            default: break;
        }
        if (stop) break;
    }
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
    // The platform back end reads the pointer and buttons of the moment;
    // what the events say replaces them. A pointer the platform finds
    // outside the window stays outside until an event places it again.
    const bool platformLostPointer = s.platform && !ImGui::IsMousePosValid(&io.MousePos);
    if (s.mouseMoved && !(platformLostPointer && !moved && buttonsChanged == 0)) io.MousePos = s.mousePos;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = s.mouseDown[b];
}

void forgetInput(BackendState& s) {
    s.pending.clear();
    s.clickInFrame = false;
    s.mousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    s.mouseMoved = false;
    for (int b = 0; b < 3; ++b) {
        s.mouseDown[b] = false;
        s.lastClickTime[b] = -1.0e30;
        s.doubleClick[b] = false;
    }
}

void bindMaterial(BackendState& s, int index) {
    if (s.materials[index]) s.materials[index]->bind();
    s.current = index;
    ++s.binds;
}

}  // namespace

void ImGuiBackend::init(Allocator*, Assets& assets, const Engine* engine) {
    BackendState& s = state();
    if (s.initialized) return;
    s.engine = engine;

    s.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = kRendererName;
    // Draws start at each command's vertex offset, so a window with more
    // vertices than 16-bit indices reach is drawn whole.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigWindowsMoveFromTitleBarOnly = true;

    if (GLFWwindow* window = getWindow()) {
        s.platform = ImGui_ImplGlfw_InitForOpenGL(window, true);
        // Typed characters come with the engine's events, in order with the
        // keys, not straight from the window.
        if (s.platform) glfwSetCharCallback(window, nullptr);
    }
    for (const auto& bucket : g_keyMap) io.KeyMap[bucket.value] = bucket.key;
    io.IniFilename = nullptr;

    if (fileExists(kFontPath)) {
        io.Fonts->AddFontFromFileTTF(kFontPath, kFontSize);
    } else {
        // The library aborts on a font file it cannot open.
        log(LOG_WARNING, "oska::ImGuiBackend::init", __LINE__,
            "The GUI font [%s] was not found; using the built-in font.", kFontPath);
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    s.font = assets.createTexture("ImGuiBackend::font", true);

    if (hasCurrentGlContext()) {
        if (s.font.isLoaded()) s.font->create(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        s.shaders[0] = assets.createShader("ImGuiBackend::shader1", kVertexSource, kFragmentSource1);
        s.shaders[1] = assets.createShader("ImGuiBackend::shader2", kVertexSource, kFragmentSource2);
        s.materials[0] = new RenderMaterial(s.shaders[0]);
        s.materials[1] = new RenderMaterial(s.shaders[1]);
        s.materials[0]->setValue("uTexture", TextureBinding(0, s.font));
        glGenBuffers(1, &s.vertexBuffer);
        glGenBuffers(1, &s.indexBuffer);
    }
    io.Fonts->SetTexID(static_cast<ImTextureID>(s.font.get()));

    log(LOG_VERBOSE, "oska::ImGuiBackend::init", __LINE__, "Initialized The ImGui backend");
    applyTheme();
    s.initialized = true;
}

void ImGuiBackend::leaveMouseCursorAlone() {
    if (ImGui::GetCurrentContext()) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
}

void ImGuiBackend::applyTheme() {
    if (!ImGui::GetCurrentContext()) return;
    const auto rgb = [](float r, float g, float b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); };
    const ImVec4 text = rgb(236, 240, 241);
    const ImVec4 head = rgb(41, 128, 185);
    const ImVec4 area = rgb(57, 79, 105);
    const ImVec4 body = rgb(44, 62, 80);
    const ImVec4 pops = rgb(33, 46, 60);

    ImVec4* c = ImGui::GetStyle().Colors;
    c[ImGuiCol_Text] = shade(text, 1.00f);
    c[ImGuiCol_TextDisabled] = shade(text, 0.58f);
    c[ImGuiCol_WindowBg] = shade(body, 1.00f);
    c[ImGuiCol_ChildBg] = shade(area, 0.58f);
    c[ImGuiCol_PopupBg] = shade(pops, 0.92f);
    c[ImGuiCol_Border] = shade(body, 0.00f);
    c[ImGuiCol_BorderShadow] = shade(body, 0.00f);
    c[ImGuiCol_FrameBg] = shade(area, 1.00f);
    c[ImGuiCol_FrameBgHovered] = shade(head, 0.78f);
    c[ImGuiCol_FrameBgActive] = shade(head, 1.00f);
    c[ImGuiCol_TitleBg] = shade(area, 1.00f);
    c[ImGuiCol_TitleBgActive] = shade(head, 1.00f);
    c[ImGuiCol_TitleBgCollapsed] = shade(area, 0.75f);
    c[ImGuiCol_MenuBarBg] = shade(area, 0.00f);
    c[ImGuiCol_ScrollbarBg] = shade(area, 1.00f);
    c[ImGuiCol_ScrollbarGrab] = shade(head, 0.21f);
    c[ImGuiCol_ScrollbarGrabHovered] = shade(head, 0.78f);
    c[ImGuiCol_ScrollbarGrabActive] = shade(head, 1.00f);
    c[ImGuiCol_CheckMark] = shade(head, 0.80f);
    c[ImGuiCol_SliderGrab] = shade(head, 0.50f);
    c[ImGuiCol_SliderGrabActive] = shade(head, 1.00f);
    c[ImGuiCol_Button] = shade(area, 0.50f);
    c[ImGuiCol_ButtonHovered] = shade(area, 0.86f);
    c[ImGuiCol_ButtonActive] = shade(area, 1.00f);
    c[ImGuiCol_Header] = shade(head, 0.76f);
    c[ImGuiCol_HeaderHovered] = shade(head, 0.86f);
    c[ImGuiCol_HeaderActive] = shade(head, 1.00f);
    c[ImGuiCol_Separator] = shade(head, 0.32f);
    c[ImGuiCol_SeparatorHovered] = shade(head, 0.78f);
    c[ImGuiCol_SeparatorActive] = shade(head, 1.00f);
    c[ImGuiCol_ResizeGrip] = shade(head, 0.15f);
    c[ImGuiCol_ResizeGripHovered] = shade(head, 0.78f);
    c[ImGuiCol_ResizeGripActive] = shade(head, 1.00f);
    c[ImGuiCol_PlotLines] = shade(text, 0.63f);
    c[ImGuiCol_PlotLinesHovered] = shade(head, 1.00f);
    c[ImGuiCol_PlotHistogram] = shade(text, 0.63f);
    c[ImGuiCol_PlotHistogramHovered] = shade(head, 1.00f);
    c[ImGuiCol_TextSelectedBg] = shade(head, 0.43f);
    c[ImGuiCol_ModalWindowDimBg] = shade(area, 0.73f);
}

void ImGuiBackend::newFrame() {
    BackendState& s = state();
    if (!s.initialized) return;
    if (s.frameStarted) {
        // The last frame was never rendered (the library aborts on a new
        // frame over an open one): close it without drawing.
        ImGui::PopStyleVar();
        ImGui::EndFrame();
        s.frameStarted = false;
        s.clickInFrame = false;
    }
    ImGuiIO& io = ImGui::GetIO();
    if (s.platform) {
        ImGui_ImplGlfw_NewFrame();
    } else {
        // Without the platform back end the size comes from the window-size
        // events only; the library refuses a negative size or a zero step.
        if (io.DisplaySize.x < 0.0f) io.DisplaySize.x = 0.0f;
        if (io.DisplaySize.y < 0.0f) io.DisplaySize.y = 0.0f;
    }
    if (!(io.DeltaTime > 0.0f)) io.DeltaTime = 1.0f / 60.0f;
    applyPendingInput(s, io);
    ImGui::NewFrame();
    // A double click whose two presses the library saw frames apart.
    for (int b = 0; b < 3; ++b) {
        if (!s.doubleClick[b] || !io.MouseClicked[b] || io.MouseClickedCount[b] >= 2) continue;
        io.MouseDoubleClicked[b] = true;
        io.MouseClickedCount[b] = io.MouseClickedLastCount[b] = 2;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kWindowRounding);
    s.frameStarted = true;
}

void ImGuiBackend::onEvent(const Event& event) {
    BackendState& s = state();
    if (!s.initialized) return;
    switch (event.type) {
        case EVENT_KEY_PRESS:
        case EVENT_KEY_RELEASE:
            if (event.key.key < 0 || event.key.key >= 512) return;
            break;
        case EVENT_MOUSE_PRESS:
            if (guiButton(event.mouse.button) < 0) return;
            s.pending.push_back({event, secondsNow(), hasPointerAt(event.mouse.x, event.mouse.y)});
            return;
        case EVENT_MOUSE_RELEASE:
            if (guiButton(event.mouse.button) < 0) return;
            break;
        case EVENT_MOUSE_MOVE:
        case EVENT_SCROLL:
        case EVENT_CHARACTER: break;
        case EVENT_WINDOW_SIZE:
            ImGui::GetIO().DisplaySize =
                ImVec2(static_cast<float>(event.size.width), static_cast<float>(event.size.height));
            return;
        default: return;
    }
    s.pending.push_back({event, secondsNow()});
}

void ImGuiBackend::render() {
    BackendState& s = state();
    if (!s.initialized || !s.frameStarted) return;
    s.frameStarted = false;
    ImGui::PopStyleVar();
    ImGui::Render();
    s.clickInFrame = false;
    renderDrawData(ImGui::GetDrawData());
}

namespace {

// Whether a draw of the bound plain texture covers its pixels fully: the
// texture has no alpha channel (it samples as 1) and every vertex the draw
// uses is opaque. Only short draws (an image's quad) are looked at.
bool drawsOpaque(const ImDrawList& list, const ImDrawCmd& cmd) {
    constexpr unsigned kMaxIndices = 64;
    if (cmd.ElemCount == 0 || cmd.ElemCount > kMaxIndices) return false;
    const unsigned end = cmd.IdxOffset + cmd.ElemCount;
    if (end > static_cast<unsigned>(list.IdxBuffer.Size)) return false;
    for (unsigned i = cmd.IdxOffset; i < end; ++i) {
        const unsigned v = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)];
        if (v >= static_cast<unsigned>(list.VtxBuffer.Size)) return false;
        if ((list.VtxBuffer[static_cast<int>(v)].col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return false;
    }
    GLint alphaBits = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    GLint redBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &redBits);
    return alphaBits == 0 && redBits > 0;
}

}  // namespace

void ImGuiBackend::renderDrawData(ImDrawData* drawData) {
    BackendState& s = state();
    if (!drawData || !s.initialized) return;
    const ImVec2 scale = drawData->FramebufferScale;
    const int fbWidth = static_cast<int>(drawData->DisplaySize.x * scale.x);
    const int fbHeight = static_cast<int>(drawData->DisplaySize.y * scale.y);
    if (fbWidth <= 0 || fbHeight <= 0) return;

    // Written after the library's new frame, which refuses a zero step; the
    // platform back end writes its own before the next one.
    if (s.engine && s.engine->frameTime() > 0.0f) ImGui::GetIO().DeltaTime = s.engine->frameTime() * 0.001f;

    if (!s.materials[0] || !s.materials[1] || !s.vertexBuffer || !s.indexBuffer) return;

    // ---- save the state the drawing changes ----
    GLint lastActiveTexture = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &lastActiveTexture);
    glActiveTexture(GL_TEXTURE0);
    GLint lastProgram = 0, lastTexture = 0, lastTextureArray = 0, lastArrayBuffer = 0, lastVertexArray = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &lastProgram);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &lastTextureArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);
    GLint lastBlendSrcRgb = 0, lastBlendDstRgb = 0, lastBlendSrcAlpha = 0, lastBlendDstAlpha = 0;
    GLint lastBlendEquationRgb = 0, lastBlendEquationAlpha = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &lastBlendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &lastBlendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &lastBlendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &lastBlendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &lastBlendEquationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &lastBlendEquationAlpha);
    GLint lastViewport[4] = {0, 0, 0, 0};
    GLint lastScissor[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, lastViewport);
    glGetIntegerv(GL_SCISSOR_BOX, lastScissor);
    const GLboolean lastBlend = glIsEnabled(GL_BLEND);
    const GLboolean lastCullFace = glIsEnabled(GL_CULL_FACE);
    const GLboolean lastDepthTest = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean lastScissorTest = glIsEnabled(GL_SCISSOR_TEST);

    // ---- set up ----
    glViewport(0, 0, fbWidth, fbHeight);
    const float L = drawData->DisplayPos.x;
    const float T = drawData->DisplayPos.y;
    const float R = L + drawData->DisplaySize.x;
    const float B = T + drawData->DisplaySize.y;
    const glm::mat4 projection(glm::vec4(2.0f / (R - L), 0.0f, 0.0f, 0.0f),   //
                               glm::vec4(0.0f, 2.0f / (T - B), 0.0f, 0.0f),   //
                               glm::vec4(0.0f, 0.0f, -1.0f, 0.0f),            //
                               glm::vec4((R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f));
    s.materials[0]->setValue("ProjMtx", projection);
    s.materials[1]->setValue("ProjMtx", projection);
    s.binds = 0;
    bindMaterial(s, 0);

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);

    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    static_assert(sizeof(ImDrawVert) == 20, "20-byte GUI vertices");
    static_assert(sizeof(ImDrawIdx) == 2, "16-bit GUI indices");
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, uv)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, col)));

    const GLint layerLocation = s.materials[1]->getShader()
                                    ? s.materials[1]->getShader()->getUniformLocation("uTextureIndex")
                                    : -1;

    // ---- draw ----
    for (int n = 0; n < drawData->CmdListsCount; ++n) {
        const ImDrawList* list = drawData->CmdLists[n];
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        // Each command says where its indices and vertices start: the
        // library can move a command out of index order (a modal window's
        // dimming goes first in its list, its indices last).
        for (int i = 0; i < list->CmdBuffer.Size; ++i) {
            const ImDrawCmd& cmd = list->CmdBuffer[i];
            if (cmd.UserCallback) continue;
            if (cmd.ElemCount == 0 ||
                static_cast<std::uint64_t>(cmd.IdxOffset) + cmd.ElemCount > static_cast<std::uint64_t>(list->IdxBuffer.Size))
                continue;
            const float x0 = (cmd.ClipRect.x - L) * scale.x;
            const float y0 = (cmd.ClipRect.y - T) * scale.y;
            const float x1 = (cmd.ClipRect.z - L) * scale.x;
            const float y1 = (cmd.ClipRect.w - T) * scale.y;
            // An empty clip rectangle shows nothing; a negative scissor size
            // would be refused by OpenGL and leave the previous box in force.
            if (x1 <= x0 || y1 <= y0) continue;
            glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fbHeight) - y1),
                      static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));

            bool opaque = false;
            if (const auto* texture = static_cast<const Texture2D*>(cmd.TextureId)) {
                if (texture->standalone) {
                    if (s.current != 0) bindMaterial(s, 0);
                    glBindTexture(GL_TEXTURE_2D, texture->id);
                    opaque = drawsOpaque(*list, cmd);
                } else {
                    if (s.current != 1) bindMaterial(s, 1);
                    // The page holding the texture's layer (a page of one
                    // layer: the shader reads its layer 0).
                    glBindTexture(GL_TEXTURE_2D_ARRAY, gfx::atlasPageTexture(texture->id));
                    if (layerLocation >= 0) glUniform1ui(layerLocation, texture->id);
                }
            }
            // Blending what covers its pixels fully gives what is drawn:
            // leaving it out saves reading the target back.
            if (opaque) glDisable(GL_BLEND);
            glDrawElementsBaseVertex(
                GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)),
                static_cast<GLint>(cmd.VtxOffset));
            if (opaque) glEnable(GL_BLEND);
        }
    }

    // ---- restore ----
    glDeleteVertexArrays(1, &vertexArray);
    glUseProgram(static_cast<GLuint>(lastProgram));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(lastTextureArray));
    glActiveTexture(static_cast<GLenum>(lastActiveTexture));
    // The element buffer belongs to the vertex array: rebinding the array
    // brings its element buffer back.
    glBindVertexArray(static_cast<GLuint>(lastVertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastArrayBuffer));
    glBlendEquationSeparate(static_cast<GLenum>(lastBlendEquationRgb), static_cast<GLenum>(lastBlendEquationAlpha));
    glBlendFuncSeparate(static_cast<GLenum>(lastBlendSrcRgb), static_cast<GLenum>(lastBlendDstRgb),
                        static_cast<GLenum>(lastBlendSrcAlpha), static_cast<GLenum>(lastBlendDstAlpha));
    const auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    restore(GL_BLEND, lastBlend);
    restore(GL_CULL_FACE, lastCullFace);
    restore(GL_DEPTH_TEST, lastDepthTest);
    restore(GL_SCISSOR_TEST, lastScissorTest);
    glViewport(lastViewport[0], lastViewport[1], lastViewport[2], lastViewport[3]);
    glScissor(lastScissor[0], lastScissor[1], lastScissor[2], lastScissor[3]);
}

void ImGuiBackend::shutdown() {
    BackendState& s = state();
    if (!s.initialized) return;
    for (RenderMaterial*& material : s.materials) {
        delete material;
        material = nullptr;
    }
    if (hasCurrentGlContext()) {
        if (s.vertexBuffer) glDeleteBuffers(1, &s.vertexBuffer);
        if (s.indexBuffer) glDeleteBuffers(1, &s.indexBuffer);
    }
    s.vertexBuffer = 0;
    s.indexBuffer = 0;
    s.shaders[0].release();
    s.shaders[1].release();
    s.font.release();
    if (s.platform) ImGui_ImplGlfw_Shutdown();
    s.platform = false;
    ImGui::DestroyContext(s.context);
    s.context = nullptr;
    s.gameWindow = 0;
    s.initialized = false;
    s.frameStarted = false;
    s.engine = nullptr;
    s.current = 0;
    forgetInput(s);
}

namespace {

bool showsGame(const BackendState& s, const ImGuiWindow* window) {
    return s.gameWindow != 0 && window && window->RootWindow && window->RootWindow->ID == s.gameWindow;
}

bool shown(const ImGuiWindow* window) { return window && (window->Active || window->WasActive) && !window->Hidden; }

}  // namespace

bool ImGuiBackend::hasKeyboard() {
    const BackendState& s = state();
    if (!s.initialized || !s.context) return false;
    if (s.clickInFrame) return true;
    for (const BackendState::PendingInput& input : s.pending)
        if (input.guiClick) return true;
    const ImGuiContext& g = *s.context;
    for (const ImGuiPopupData& popup : g.OpenPopupStack)
        if (shown(popup.Window) && (popup.Window->Flags & ImGuiWindowFlags_Modal)) return true;
    if (g.ActiveId == 0) return false;
    // The library makes a window held by its body active (to move it); the
    // game's own window held so is the game's.
    const ImGuiWindow* holder = g.ActiveIdWindow;
    return !(holder && g.ActiveId == holder->MoveId && showsGame(s, holder));
}

bool ImGuiBackend::hasPointerAt(int x, int y) {
    const BackendState& s = state();
    if (!s.initialized || !s.context) return false;
    ImGuiContext& g = *s.context;
    for (const ImGuiPopupData& popup : g.OpenPopupStack)
        if (shown(popup.Window)) return true;
    const ImGuiWindow* window = frontWindowAt(g, static_cast<float>(x), static_cast<float>(y));
    return window && !showsGame(s, window);
}

void ImGuiBackend::markGameWindow() {
    BackendState& s = state();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!s.initialized || !g || g != s.context || !g->CurrentWindow) return;
    s.gameWindow = g->CurrentWindow->RootWindow ? g->CurrentWindow->RootWindow->ID : g->CurrentWindow->ID;
}

ImGuiWindow* ImGuiBackend::frontWindowAt(ImGuiContext& gui, float x, float y) {
    const ImVec2 origin = gui.Viewports.Size > 0 ? gui.Viewports[0]->Pos : ImVec2(0.0f, 0.0f);
    const ImVec2 at(x + origin.x, y + origin.y);
    // Windows are kept back to front; the library's fallback window is never
    // shown unless drawn into, and then only inside its frame.
    for (int i = gui.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* window = gui.Windows[i];
        if (!shown(window) || window->IsFallbackWindow) continue;
        if (window->Flags & ImGuiWindowFlags_NoMouseInputs) continue;
        ImRect box = window->OuterRectClipped;
        box.Expand(gui.Style.TouchExtraPadding);
        if (box.Contains(at)) return window;
    }
    return nullptr;
}

void ImGuiBackend::forwardWindowFocus(GLFWwindow* window, int focused) {
    BackendState& s = state();
    // The platform back end calls the callback it replaced; never loop back.
    if (!s.platform || s.forwarding) return;
    s.forwarding = true;
    ImGui_ImplGlfw_WindowFocusCallback(window, focused);
    s.forwarding = false;
}

const ImGuiBackend::KeyMap& ImGuiBackend::keyMap() { return g_keyMap; }
bool ImGuiBackend::isInitialized() { return state().initialized; }
bool ImGuiBackend::hasPlatformBackend() { return state().platform; }
bool ImGuiBackend::hasRenderer() {
    const BackendState& s = state();
    return s.materials[0] && s.materials[1] && s.vertexBuffer && s.indexBuffer;
}
int ImGuiBackend::currentMaterial() { return state().current; }
std::uint64_t ImGuiBackend::materialBinds() { return state().binds; }
RenderMaterial* ImGuiBackend::material(int index) { return index == 0 || index == 1 ? state().materials[index] : nullptr; }
Texture2D* ImGuiBackend::fontTexture() { return state().font.get(); }

}  // namespace oska

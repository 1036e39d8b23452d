#pragma once
// The Dear ImGui back end of the engine.
//
// The library's own GLFW platform back end handles the window, the cursor
// and typed characters; this back end feeds the library with the engine's
// input events, gives it a font and a theme, and draws its output with the
// engine's own shaders and materials, including textures that live in a
// layer of the engine's texture array. The editor and every debug window
// are drawn with it.
//
// The engine calls it at four points: init during initialisation,
// newFrame at the start of every rendered frame, onEvent for every event,
// render at the end of every rendered frame. Main thread only, with the
// engine's OpenGL context current.
//
// Without a window the platform back end is not used, and without a current
// OpenGL context nothing is drawn: the library's context, input and theme
// still work, so GUI code can run headless.

#include <cstdint>

#include "engine/data_structures/oska_hash_table.h"

struct GLFWwindow;
struct ImDrawData;
struct ImGuiContext;
struct ImGuiWindow;

namespace oska {

class Allocator;
class Assets;
class Engine;
struct Event;
class RenderMaterial;
class Texture2D;

class ImGuiBackend {
public:
    static constexpr const char* kRendererName = "emberlane_custom";
    static constexpr const char* kFontPath = "assets/fonts/LiberationSans-Regular.ttf";
    static constexpr float kFontSize = 18.0f;
    static constexpr float kWindowRounding = 2.0f;

    static const char* const kVertexSource;
    static const char* const kFragmentSource1;  // sampler2D
    static const char* const kFragmentSource2;  // sampler2DArray: the page of layer uTextureIndex

    // Creates the library's context and sets up the platform back end (when
    // the engine has a window), the key map, the font, the shaders, the
    // materials, the buffers (when an OpenGL context is current) and the
    // theme. The frame time for the library comes from the engine, when one
    // is given.
    static void init(Allocator* allocator, Assets& assets, const Engine* engine = nullptr);
    // The platform back end's new frame, the pending input events (see
    // onEvent), the library's new frame, then the window rounding pushed as
    // 2.0. A frame left open (never rendered) is
    // ended first, without drawing.
    static void newFrame();
    // Takes key, character, mouse and scroll events for the library, in
    // order; a window-size event applies at once. The next newFrame gives
    // them to the library as far as one frame can take them: a key or
    // button that changes twice, a move after a button change or text after
    // a key change waits for a later frame, so a press and release inside
    // one frame still count, and a click is taken where it happened. Two
    // presses that arrived within the double-click time count as a double
    // click even when the library sees them frames apart.
    static void onEvent(const Event& event);
    // Pops the rounding, lets the library render and draws the draw data.
    // Nothing when no frame was started.
    static void render();
    // Draws the library's draw data; saves and restores the OpenGL state it
    // changes. Nothing without draw data, for an empty framebuffer, or when
    // the back end has no OpenGL objects.
    static void renderDrawData(ImDrawData* drawData);
    // Frees the materials, the font texture, the buffers, the platform back
    // end and the context.
    static void shutdown();
    static void applyTheme();
    // Keeps the library from changing the mouse cursor (the game draws its own).
    static void leaveMouseCursorAlone();

    // Whether the GUI has the keyboard now, as its last frame left it and
    // with the input not yet given to it: a modal popup is open, one of its
    // items is active (a text field being edited, a slider held, a window
    // held by its body unless it shows the game), or a click on one of its
    // windows waits for its widgets, given to the library or not yet (the
    // field it lands on takes the keys that follow). The library's own
    // WantCaptureKeyboard is worked out at the start of a frame and misses
    // what that frame opened or activated.
    static bool hasKeyboard();
    // Whether the GUI has the pointer at window pixel (x, y): a popup is
    // open (a click anywhere is its), or the front-most of its windows at
    // that point is not the one that shows the game.
    static bool hasPointerAt(int x, int y);
    // Called by the window that shows the game (the editor's Game View)
    // while it is being drawn: the pointer over it is the game's, and
    // holding the mouse on it leaves the keyboard with the game.
    static void markGameWindow();
    // The front-most window of `gui` that takes the mouse at window pixel
    // (x, y), as the library finds the hovered one, from the windows shown
    // in its last frame; null for none.
    static ImGuiWindow* frontWindowAt(ImGuiContext& gui, float x, float y);

    // The engine replaces some of the platform back end's GLFW callbacks
    // with its own; this hands the window-focus callback on to the platform
    // back end. Nothing when it is not running.
    static void forwardWindowFocus(GLFWwindow* window, int focused);

    // GLFW key codes to the library's key indices.
    using KeyMap = HashTable<int, int, 128>;
    static const KeyMap& keyMap();

    static bool isInitialized();
    // True while the platform back end runs on the engine's window.
    static bool hasPlatformBackend();
    // True when the font texture, the shaders and the buffers exist.
    static bool hasRenderer();
    // 0 material 1 (standalone textures), 1 material 2 (texture array).
    static int currentMaterial();
    // Material binds made by the last renderDrawData (the first one included).
    static std::uint64_t materialBinds();
    static RenderMaterial* material(int index);
    static Texture2D* fontTexture();
};

}  // namespace oska

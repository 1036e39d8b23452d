/*
 * Opens the window, connects its events to the engine and runs the frames; it also checks the
 * assets folder and the areas named on the command line. createWindow() sets up GLFW, the OpenGL
 * context and the engine in that order, then installs the callbacks, which mostly queue events.
 * runFrame() polls and drains those events, runs the fixed steps the elapsed time pays for and
 * renders; runMainLoop() repeats it until the engine stops running. The window, the frame clock
 * and the polling state are shared by the callbacks, the loop and the stop check of scripts.
 */
#include "engine/oska_engine_init.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iostream>
#include <string>
#include <vector>
#include <algorithm>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_area_check.h"
#include "engine/asset_io/oska_project_settings.h"
#include "engine/core/oska_activity.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/debug/oska_debug_draw.h"
#include "engine/debug/oska_frame_record.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/graphics/oska_camera.h"
#include "engine/input/oska_input.h"
#include "engine/animation/oska_tween_animation_system.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/ecs/oska_frame_animation_system.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_hdr_gl_chain.h"
#include "engine/graphics/oska_light_renderer_system.h"
#include "engine/graphics/oska_parallax_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/physics/oska_combat_system.h"
#include "engine/physics/oska_physics_system.h"
#include "engine/scripting/oska_script_environment.h"
#include "engine/scripting/oska_behavior_system.h"

namespace oska {

namespace {

// Null before createWindow() has made the window and again after a failed start; the functions
// that can run without a window test it.
GLFWwindow* g_window = nullptr;

// The window's events are polled from two places: the frame, and a script
// call running long (scriptStopCheck), so that the window keeps answering
// and Shift+Escape stops the script. While events are polled, no poll starts
// again (a callback may run a script: a dropped file opens a level); while a
// script's call polls them, what would run the game from a callback waits
// for the frame (a resize's frame, a dropped file), and Shift+Escape is
// taken for the program once the script is stopped.
struct EventPolling {
    bool polling = false;
    bool fromScript = false;
    bool quitAsked = false;  // Shift+Escape pressed while a script's call polled
    std::vector<std::string> droppedFiles;  // dropped while a script's call polled
};
EventPolling g_polling;

// The flags are up just while GLFW runs the callbacks, which read fromScript to decide whether to
// act now or leave the work to the frame.
void pollEvents(bool fromScript) {
    g_polling.polling = true;
    g_polling.fromScript = fromScript;
    glfwPollEvents();
    g_polling.polling = false;
    g_polling.fromScript = false;
}

// Null lets the script go on, a text stops it and gives the reason. A script that was itself
// started by a callback gets null at once, as a poll is already under way.
const char* scriptStopCheck(void*) {
    if (!g_window || g_polling.polling) return nullptr;
    pollEvents(true);
    return g_polling.quitAsked ? "Shift+Escape asks the program to quit" : nullptr;
}

// accumulated is the time in nanoseconds not yet turned into fixed steps, previous the clock
// reading the next frame measures from. steppingAllowed is false while runFrame() is in its steps,
// so a frame started from inside them only draws.
struct FrameClock {
    std::int64_t accumulated = 0;
    std::int64_t previous = 0;
    bool steppingAllowed = true;
};
FrameClock g_clock;

// windowed is where the window goes back to; it is filled on the way into fullscreen and means
// nothing before that.
struct FullscreenState {
    bool fullscreen = false;
    ScreenRect windowed{0, 0, 0, 0};
};
FullscreenState g_fullscreen;

// Valid once installWindowCallbacks() has stored the engine in the window; the callbacks use the
// result without a null test.
Engine* engineOf(GLFWwindow* window) { return static_cast<Engine*>(glfwGetWindowUserPointer(window)); }

// One bit per button: left 1, right 2, middle 4. Left and middle held together give 5.
// onMouseButton() uses the same bits for the button that changed.
std::uint8_t heldButtons(GLFWwindow* window) {
    std::uint8_t held = 0;
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS) held |= 1;
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS) held |= 2;
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS) held |= 4;
    return held;
}

}  // namespace

namespace window_callbacks {

// A line of its own: glued to the front of the next log line it would hide
// that line's level from whoever reads the log for errors.
void onGlfwError(int code, const char* description) {
    std::printf("GLFW ERROR [%i] [%s]\n", code, description ? description : "");
    std::fflush(stdout);
}

void onCursorPosition(GLFWwindow* window, double x, double y) {
    Event e(EVENT_MOUSE_MOVE);
    // GLFW gives fractional positions; the cast cuts them toward zero, so 10.9 becomes 10.
    e.mouse = MouseEvent{0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, heldButtons(window)};
    engineOf(window)->eventQueue().append(e);
}

void onMouseButton(GLFWwindow* window, int button, int action, int) {
    // This callback replaced the GUI platform back end's: the GUI takes its
    // clicks from the engine's events, in order with the moves and keys.
    std::uint8_t bit = 0;
    switch (button) {
        case GLFW_MOUSE_BUTTON_LEFT: bit = 1; break;
        case GLFW_MOUSE_BUTTON_RIGHT: bit = 2; break;
        case GLFW_MOUSE_BUTTON_MIDDLE: bit = 4; break;
        default: return;  // other buttons have no bit in the event
    }
    double x = 0.0, y = 0.0;
    // GLFW passes no position with a click, so it is asked for here.
    glfwGetCursorPos(window, &x, &y);
    Event e(action == GLFW_PRESS ? EVENT_MOUSE_PRESS : EVENT_MOUSE_RELEASE);
    e.mouse = MouseEvent{0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), bit, heldButtons(window)};
    engineOf(window)->eventQueue().append(e);
}

void onFileDrop(GLFWwindow* window, int count, const char** paths) {
    for (int i = 0; i < count; ++i) {
        if (g_polling.fromScript) {
            // Copied, because GLFW's path strings are gone once the callback returns.
            g_polling.droppedFiles.emplace_back(paths[i]);
            continue;
        }
        Event e(EVENT_FILE_DROP);
        e.path = paths[i];
        // Dispatched at once rather than queued: the event carries only the pointer to the path,
        // which would no longer be valid when the queue is drained.
        engineOf(window)->eventQueue().dispatch(e);
    }
}

// Files dropped while a script's call polled the events, delivered as the
// frame's events are.
void deliverDroppedFiles(GLFWwindow* window) {
    if (g_polling.droppedFiles.empty()) return;
    // The list is emptied before the first dispatch. Handling a file may run a script whose
    // polling collects new drops; these then wait for the next frame instead of changing the list
    // being walked.
    const std::vector<std::string> files = std::move(g_polling.droppedFiles);
    g_polling.droppedFiles.clear();
    for (const std::string& file : files) {
        Event e(EVENT_FILE_DROP);
        e.path = file.c_str();
        engineOf(window)->eventQueue().dispatch(e);
    }
}

void onJoystick(int id, int state) {
    // GLFW's joystick callback is global and names no window, so the engine cannot come from a
    // window's user pointer and may not exist yet.
    Engine* engine = getEngine();
    if (!engine) return;
    Event e(state == GLFW_CONNECTED ? EVENT_GAMEPAD_CONNECTED : EVENT_GAMEPAD_DISCONNECTED);
    const char* name = state == GLFW_CONNECTED ? glfwGetJoystickName(id) : "No Controller Connected";
    e.gamepad = GamepadEvent{nullptr, id};
    engine->eventQueue().appendWithName(e, name);
}

void onWindowSize(GLFWwindow* window, int width, int height) {
    Event e(EVENT_WINDOW_SIZE);
    e.size = SizeEvent{width, height};
    engineOf(window)->eventQueue().append(e);
    // The camera learns of the new size right away, although the event itself waits in the queue,
    // so the frame drawn below already uses it.
    Camera::onResolutionChange();
    if (!g_polling.fromScript) runFrame(window, *engineOf(window));
}

void onCharacter(GLFWwindow* window, unsigned int codepoint, int mods) {
    Event e(EVENT_CHARACTER);
    e.character = CharacterEvent{mods, codepoint};
    engineOf(window)->eventQueue().append(e);
}

void onScroll(GLFWwindow* window, double x, double y) {
    Event e(EVENT_SCROLL);
    e.scroll = ScrollEvent{x, y};
    engineOf(window)->eventQueue().append(e);
}

void onIconify(GLFWwindow* window, int iconified) {
    Event e(EVENT_ICONIFY);
    // The first field is for iconifying, the second for focus; onFocus() fills the other one. The
    // event's type tells which of the two counts.
    e.window = WindowStateEvent{iconified == GLFW_TRUE, false};
    engineOf(window)->eventQueue().append(e);
}

void onFocus(GLFWwindow* window, int focused) {
    // Replaced the GUI platform back end's callback too; without it keys held
    // while the focus goes stay down in the GUI.
    ImGuiBackend::forwardWindowFocus(window, focused);
    Event e(EVENT_FOCUS);
    e.window = WindowStateEvent{false, focused == GLFW_TRUE};
    engineOf(window)->eventQueue().append(e);
}

void onClose(GLFWwindow* window) {
    engineOf(window)->eventQueue().append(Event(EVENT_WINDOW_CLOSE));
    // GLFW has already set the close flag when it calls this. Clearing it leaves the decision to
    // the engine, which gets the event; runMainLoop() sets the flag again once the engine is no
    // longer running.
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

}  // namespace window_callbacks

using namespace window_callbacks;

void GLFW_onKeyChanged(GLFWwindow* window, int key, int scancode, int action, int mods) {
    // Only the press is caught, and only during a script's poll. In a frame's own poll the same
    // keys go to the engine as an ordinary key event.
    if (g_polling.fromScript && key == GLFW_KEY_ESCAPE && action == GLFW_PRESS && (mods & GLFW_MOD_SHIFT)) {
        g_polling.quitAsked = true;  // the frame asks the engine to stop (runMainLoop)
        return;
    }
    Event e(action == GLFW_PRESS ? EVENT_KEY_PRESS : action == GLFW_REPEAT ? EVENT_KEY_REPEAT : EVENT_KEY_RELEASE);
    e.key = KeyEvent{mods, key};
    engineOf(window)->eventQueue().append(e);
}

// Whole seconds and the rest are converted apart, as counter * 1,000,000,000 would overflow for
// large counters. With 25 ticks at 10 per second: 2 * 1,000,000,000 plus 5 * 1,000,000,000 / 10
// gives 2,500,000,000. A frequency of 0 or less gives 0.
std::int64_t counterToNanoseconds(std::int64_t counter, std::int64_t frequency) {
    if (frequency <= 0) return 0;
    return counter / frequency * 1'000'000'000 + (counter % frequency) * 1'000'000'000 / frequency;
}

std::int64_t clockNanoseconds() {
    // The steady clock never goes backwards when the system time is set, so the elapsed time of a
    // frame cannot be negative.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return counterToNanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), 1'000'000'000);
}

void resetFrameClock() { g_clock.previous = clockNanoseconds(); }

// Takes whole steps out of the accumulated time and returns how many to run; the caller's variable
// keeps the rest. Below the limit, a backlog of two and a half steps gives 2 and leaves half a
// step for the next frame.
int scheduleFixedSteps(std::int64_t& accumulated) {
    int steps = 0;
    while (accumulated >= kFixedStepNs) {
        accumulated -= kFixedStepNs;
        ++steps;
        if (steps == kMaxStepsPerFrame) {
            // After a long pause the remaining backlog is dropped, fraction included. Otherwise
            // slow frames would owe ever more steps and the game could not catch up.
            accumulated = 0;
            break;
        }
    }
    return steps;
}

GLFWwindow* getWindow() { return g_window; }

namespace {

// GLFW's description of its last error, for the failure messages.
std::string lastGlfwError() {
    const char* description = nullptr;
    // Asking GLFW clears its stored error, so createWindow() keeps the returned text and uses it
    // for both the log and the failure message.
    if (glfwGetError(&description) == GLFW_NO_ERROR || !description) return "GLFW gave no reason";
    return description;
}

}  // namespace

std::string describeDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return "DISPLAY is not set";
    return std::string("DISPLAY=\"") + display + "\"";
}

void reportStartupFailure(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // Standard output is flushed first so that log lines printed earlier appear before this
    // message when both go to the same terminal. Messages longer than 1,023 characters are cut.
    std::fflush(stdout);
    std::fprintf(stderr, "oska: %s\n", message);
    std::fflush(stderr);
}

namespace {

// A hidden window whose context shares objects with the main one: the atlas
// makes the pages of its later layers with it on a thread of their own.
// Without it (no such context) pages are made on the main thread.
GLFWwindow* g_atlasPageWindow = nullptr;

// The window's only use is its context, so it is one pixel in size and never shown. Failure is no
// error for the caller: the function logs a warning and sets no page context.
void makeAtlasPageWindow(GLFWwindow* main) {
    releaseAtlasPageWindow();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE);
    g_atlasPageWindow = glfwCreateWindow(1, 1, "atlas pages", nullptr, main);
    // The hints the main window was made with stay for later windows.
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
    if (!g_atlasPageWindow) {
        log(LOG_WARNING, "oska::createWindow", __LINE__,
            "No second GL context sharing the window's: atlas layers are made on the main thread");
        return;
    }
    GLFWwindow* pages = g_atlasPageWindow;
    gfx::setAtlasPageContext(
        [pages] {
            // A context is current per thread, so this has to run on the thread that will make the
            // pages. Reading the current context back shows whether the switch worked. The second
            // function lets go of the context on that same thread.
            glfwMakeContextCurrent(pages);
            return glfwGetCurrentContext() == pages;
        },
        [] { glfwMakeContextCurrent(nullptr); });
}

}  // namespace

void releaseAtlasPageWindow() {
    if (!g_atlasPageWindow) return;
    // The atlas is told to forget the context before the window that owns it is destroyed. Without
    // a page window the function does nothing, so the failure path and makeAtlasPageWindow() can
    // call it freely.
    gfx::setAtlasPageContext({}, {});
    glfwDestroyWindow(g_atlasPageWindow);
    g_atlasPageWindow = nullptr;
}

GLFWwindow* createWindow(Engine& engine, std::int32_t width, std::int32_t height, const char* title,
                         std::int32_t& error) {
    // Each failure below undoes what had succeeded before it, stores its own error code and
    // returns null; g_window is null again by then.
    error = WINDOW_OK;
    if (!glfwInit()) {
        // Mostly no display to open a window on: the message names the one
        // GLFW was given.
        const std::string why = describeDisplay() + "; " + lastGlfwError();
        log(LOG_ERROR, "oska::createWindow", __LINE__, "GLFW failed to initialize! Display: %s", why.c_str());
        reportStartupFailure("cannot open a window: GLFW failed to initialize. Display: %s", why.c_str());
        error = WINDOW_GLFW_INIT_FAILED;
        return nullptr;
    }
    // Set after glfwInit(), so the reason for a failed initialisation does not come through this
    // callback but through lastGlfwError().
    glfwSetErrorCallback(onGlfwError);

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_FALSE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);

    g_window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!g_window) {
        const std::string why = lastGlfwError();
        log(LOG_ERROR, "oska::createWindow", __LINE__, "GLFW failed to create a window! %s", why.c_str());
        reportStartupFailure("cannot open a window: GLFW failed to create it (%s)", why.c_str());
        glfwTerminate();
        error = WINDOW_CREATE_FAILED;
        return nullptr;
    }

    // The version query below and the engine's initialisation both need a current context on this
    // thread.
    glfwMakeContextCurrent(g_window);
    // The renderer needs desktop OpenGL 3.3 or newer.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        log(LOG_ERROR, "oska::createWindow", __LINE__, "Failed to initialize the OpenGL context!");
        reportStartupFailure("cannot open a window: its OpenGL context is not desktop OpenGL 3.3 or newer (%s)",
                             version ? version : "no version");
        glfwDestroyWindow(g_window);
        g_window = nullptr;
        glfwTerminate();
        error = WINDOW_GL_LOAD_FAILED;
        return nullptr;
    }

    // Made before the engine is initialised, so the page context is already registered when the
    // systems start up.
    makeAtlasPageWindow(g_window);
    if (!engine.init()) {
        error = WINDOW_ENGINE_INIT_FAILED;
        releaseAtlasPageWindow();
        glfwDestroyWindow(g_window);
        g_window = nullptr;
        glfwTerminate();
        log(LOG_ERROR, "oska::createWindow", __LINE__, "The Engine failed to initialize!");
        reportStartupFailure("the engine failed to initialize (see the log above)");
        std::string line;
        // Keeps a console open until Enter is pressed, so the messages above can be read.
        std::getline(std::cin, line);  // returns at once when there is no input
        return nullptr;
    }

    installWindowCallbacks(g_window, engine);
    return g_window;
}

void installWindowCallbacks(GLFWwindow* window, Engine& engine) {
    // Comes before the callbacks are set, since they reach the engine through this pointer.
    glfwSetWindowUserPointer(window, &engine);
    glfwSetKeyCallback(window, GLFW_onKeyChanged);
    glfwSetCursorPosCallback(window, onCursorPosition);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetDropCallback(window, onFileDrop);
    glfwSetJoystickCallback(onJoystick);
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetCharModsCallback(window, onCharacter);
    glfwSetScrollCallback(window, onScroll);
    glfwSetWindowIconifyCallback(window, onIconify);
    glfwSetWindowFocusCallback(window, onFocus);
    glfwSetWindowCloseCallback(window, onClose);

    // GLFW reports only changes of size, so the starting size is sent by hand. It is dispatched at
    // once, not queued, and the camera is updated with it before the first frame.
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    Event e(EVENT_WINDOW_SIZE);
    e.size = SizeEvent{width, height};
    engine.eventQueue().dispatch(e);
    Camera::onResolutionChange();
}

// Takes printf-style arguments. A title longer than 255 characters is cut, and without a window
// nothing happens.
void setWindowTitle(const char* format, ...) {
    char buffer[256];
    std::memset(buffer, 0, sizeof(buffer));
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (g_window) glfwSetWindowTitle(g_window, buffer);
}

// Returns the number of fixed steps run, which runMainLoop() passes to the frame record; 0 is
// normal when less than one step's time has gathered. A call made from inside the steps skips
// events and steps, and only renders and swaps.
int runFrame(GLFWwindow* window, Engine& engine) {
    int steps = 0;
    if (g_clock.steppingAllowed) {
        const std::int64_t now = clockNanoseconds();
        const std::int64_t elapsed = now - g_clock.previous;
        g_clock.previous = clockNanoseconds();
        // The engine gets whole milliseconds, so 16,700,000 ns becomes 16; the accumulated time
        // keeps the full nanoseconds and loses nothing to this rounding.
        engine.setFrameTime(static_cast<float>(elapsed / 1'000'000));
        g_clock.accumulated += elapsed;

        {
            ActivityScope scope("the frame's events");
            // Events are polled first, then held-back file drops are delivered, then the queue is
            // drained, so the steps below see this frame's input.
            pollEvents(false);
            deliverDroppedFiles(window);
            engine.drainEvents();
        }

        // From here until the steps are done, a resize that comes from inside a step may call
        // runFrame() again. It must not drain events or start steps in the middle of this one.
        g_clock.steppingAllowed = false;
        engine.startFrame();
        steps = scheduleFixedSteps(g_clock.accumulated);
        for (int i = 0; i < steps; ++i) {
            ActivityScope scope("a fixed step");
            engine.fixedUpdate(kFixedStepSeconds);
        }
        g_clock.steppingAllowed = true;
    }
    {
        ActivityScope scope("rendering");
        engine.render(0);
    }
    ActivityScope scope("swapping the window's buffers");
    glfwSwapBuffers(window);
    return steps;
}

// The start-up registrations: the fifteen systems in update order, then what
// the game module registers (its behaviour factories by display name and both
// players' key bindings); then the engine's initialisation.
bool Engine::init() {
    addSystem<AudioSystem>();
    addSystem<CameraMovementSystem>();
    addSystem<BehaviorSystem>();
    addSystem<PhysicsSystem>();
    addSystem<GifSystem>();
    addSystem<FrameAnimationSystem>();
    addSystem<TweenAnimationSystem>();
    addSystem<ParallaxSystem>();
    addSystem<SpriteRendererSystem>();
    addSystem<ParticleRendererSystem>();
    addSystem<TextSystem>();
    addSystem<CombatSystem>();
    addSystem<LightRendererSystem>();
    addSystem<ScreenUISystem>();
    addSystem<HDRControlSystem>();
    // The game's registrations are optional. They come after the systems, so they can find them,
    // and before initialize(), which then starts with everything registered.
    if (m_game.registerContent) m_game.registerContent(*this);
    return initialize();
}

// Null arguments count as empty, and unknown ones are passed over. \"-l\" may be given several
// times; the areas keep the order of the command line.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine result;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (std::strcmp(arg, "editor-on-startup") == 0) result.openEditor = true;
        if (std::strcmp(arg, "-l") == 0) {
            if (i + 1 < argc && argv[i + 1]) {
                result.areas.emplace_back(argv[i + 1]);
            } else {
                OSKA_WARN("\"-l\" needs an area name after it; ignored.");
            }
        }
    }
    return result;
}

// Returns the index of the monitor that the window covers most, or -1 when it touches none. For a
// window at x = 1500, 1000 wide and 500 high, over two monitors 1920 wide side by side, the
// overlaps are 420 * 500 and 580 * 500, so the second is chosen. Equal areas go to the earlier
// monitor.
int chooseMonitor(const ScreenRect& window, const ScreenRect* monitors, int count) {
    int best = -1;
    long long bestArea = 0;
    for (int i = 0; i < count; ++i) {
        const ScreenRect& m = monitors[i];
        long long w = static_cast<long long>(std::min(window.x + window.width, m.x + m.width)) - std::max(window.x, m.x);
        long long h =
            static_cast<long long>(std::min(window.y + window.height, m.y + m.height)) - std::max(window.y, m.y);
        // A gap between the two gives a negative overlap. Left alone, two negative sides would
        // multiply to a positive area for a monitor the window does not touch.
        if (w < 1) w = 0;
        if (h < 1) h = 0;
        const long long area = w * h;
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

bool isFullscreen() { return g_fullscreen.fullscreen; }

void toggleFullscreen() {
    GLFWwindow* window = g_window;
    if (!window) return;
    if (!g_fullscreen.fullscreen) {
        ScreenRect& r = g_fullscreen.windowed;
        glfwGetWindowPos(window, &r.x, &r.y);
        glfwGetWindowSize(window, &r.width, &r.height);
        int count = 0;
        GLFWmonitor** monitors = glfwGetMonitors(&count);
        // Leaving early, here or without a video mode below, keeps the fullscreen flag as it was,
        // so the next call tries again.
        if (!monitors || count == 0) return;
        std::vector<ScreenRect> rects(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
            glfwGetMonitorPos(monitors[i], &rects[static_cast<std::size_t>(i)].x, &rects[static_cast<std::size_t>(i)].y);
            // A monitor without a video mode gets an empty rectangle, which overlaps nothing and
            // is therefore never chosen by area.
            rects[static_cast<std::size_t>(i)].width = mode ? mode->width : 0;
            rects[static_cast<std::size_t>(i)].height = mode ? mode->height : 0;
        }
        int chosen = chooseMonitor(r, rects.data(), count);
        // A window over no monitor goes to the primary one.
        GLFWmonitor* monitor = chosen >= 0 ? monitors[chosen] : glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!mode) return;
        glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
        const ScreenRect& r = g_fullscreen.windowed;
        // Without a monitor GLFW goes back to a window with the saved place and size and ignores
        // the refresh rate.
        glfwSetWindowMonitor(window, nullptr, r.x, r.y, r.width, r.height, 60);
    }
    g_fullscreen.fullscreen = !g_fullscreen.fullscreen;
}

std::uint64_t runMainLoop(GLFWwindow* window, Engine& engine) {
    // Time spent between creating the window and entering the loop would otherwise count as the
    // first frame's elapsed time and be paid for in steps.
    resetFrameClock();
    std::unique_ptr<FrameRecord> record(FrameRecord::openFromEnvironment());
    // The program shows every frame as it comes: the tone mapping may read
    // the frame before while the renderer draws this one.
    if (HDRControlSystem* hdr = engine.findSystem<HDRControlSystem>()) hdr->readSceneLate = true;
    std::uint64_t frames = 0;
    // A script call running long polls the window's events and is stopped by
    // Shift+Escape, which then asks the engine to stop as it always does.
    if (ScriptEnvironment* scripts = engine.scriptEnvironment()) scripts->setStopCheck(&scriptStopCheck, nullptr);
    while (!glfwWindowShouldClose(window)) {
        // SIGTERM or SIGINT ends the program as Shift+Escape does.
        if (const int signal = takeStopSignal()) {
            log(LOG_VERBOSE, "oska::runMainLoop", __LINE__, "Stopping on [%s].", stopSignalName(signal));
            engine.stop();
        }
        if (g_polling.quitAsked) {
            g_polling.quitAsked = false;
            // The request is passed on here, outside the script's call that noticed the keys. The
            // flag is cleared first, so one key press makes one request and does not stop the next
            // script.
            engine.requestStop();
        }
        // The loop's condition is tested only at the top, so one more frame runs after the flag is
        // set.
        if (!engine.isRunning()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        const int steps = runFrame(window, engine);
        if (record) {
            const Area* area = engine.getArea();
            record->frame(steps, static_cast<int>(engine.getMode()), area ? area->path() : std::string());
        }
        ++frames;
    }
    // The check polls this window, so it is taken off when the loop ends; a script run during
    // shutdown no longer polls events.
    if (ScriptEnvironment* scripts = engine.scriptEnvironment()) scripts->setStopCheck(nullptr, nullptr);
    return frames;
}

// Tells a folder that is absent from one that is there but cannot be used, because locateAssets()
// looks elsewhere only in the first case. An empty parent means the working directory.
AssetsFolderCheck checkAssetsFolder(const std::string& parent) {
    const std::string path = parent.empty() ? std::string("assets") : parent + "/assets";
    struct stat info {};
    // lstat() sees a link itself, so a link that leads nowhere is reported as unusable and not as
    // absent.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {AssetsFolderState::Absent, {}};
        return {AssetsFolderState::Unusable, std::strerror(errno)};
    }
    // For a link, a successful stat() replaces info with the target's data, so the folder test
    // below judges what the link points to.
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        // Saved at once, because reading the link for the message may change errno.
        const int why = errno;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(path, ec).string();
        return {AssetsFolderState::Unusable,
                "it is a link to [" + target + "], which cannot be followed: " + std::strerror(why)};
    }
    if (!S_ISDIR(info.st_mode)) return {AssetsFolderState::Unusable, "it is not a folder"};
    // Read permission is needed to list the folder, execute permission to open files inside it.
    if (::access(path.c_str(), R_OK | X_OK) != 0) return {AssetsFolderState::Unusable, std::strerror(errno)};

    // A folder without what every start reads would start a program that
    // shows nothing (no shaders) and logs a failure for each file.
    std::vector<std::string> missing;
    const std::string prefix = "assets/";
    for (const std::string& file : startupAssetFiles()) {
        const std::string at = parent.empty() ? file : parent + "/" + file;
        struct stat fileInfo {};
        if (::stat(at.c_str(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode) || ::access(at.c_str(), R_OK) != 0) {
            // The message already names the folder, so the \"assets/\" in front is left out.
            missing.push_back(file.rfind(prefix, 0) == 0 ? file.substr(prefix.size()) : file);
        }
    }
    if (missing.empty()) return {AssetsFolderState::Usable, {}};
    std::string reason = missing.size() == 1 ? std::string("a file the program needs to start is")
                                             : std::to_string(missing.size()) + " files the program needs to start are";
    reason += " missing from it or cannot be read: ";
    constexpr std::size_t kNamed = 3;
    // At most three files are named; with five missing, the text ends with \"and 2 more\".
    for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i) {
        if (i > 0) reason += ", ";
        reason += "[" + missing[i] + "]";
    }
    if (missing.size() > kNamed) reason += " and " + std::to_string(missing.size() - kNamed) + " more";
    return {AssetsFolderState::Unusable, reason};
}

// checkAssetsFolder() tests exactly these paths, so a file that every start reads has to be added
// here for its absence to be noticed before the window opens.
std::vector<std::string> startupAssetFiles() {
    std::vector<std::string> files = {ProjectSettings::kPath, ScriptEnvironment::kInitScript};
    // Shaders may share a vertex or fragment file. Keeping each path once stops a single missing
    // file from being counted and named several times.
    const auto add = [&files](const char* path) {
        if (std::find(files.begin(), files.end(), path) == files.end()) files.emplace_back(path);
    };
    for (const gfx::StandardShaderRow& row : gfx::kStartupShaders) {
        add(row.vertexPath);
        add(row.fragmentPath);
    }
    add(DebugDraw::kVertexPath);
    add(DebugDraw::kFragmentPath);
    add(SpriteRendererSystem::kMaskVertexPath);
    add(SpriteRendererSystem::kMaskFragmentPath);
    add(HDRGlChain::kVertexPath);
    for (std::int32_t i = 0; i < HDRGlChain::kShaderCount; ++i) add(HDRGlChain::shaderPath(i));
    return files;
}

// Leaves the program in a working directory that holds a usable assets/ folder, or returns false
// with the reason. The caller may pass null when it does not want the text.
bool locateAssets(std::string* problem) {
    namespace fs = std::filesystem;
    const auto fail = [problem](std::string text) {
        if (problem) *problem = std::move(text);
        return false;
    };
    const auto unusable = [&](const fs::path& folder, const AssetsFolderCheck& check) {
        return fail("the assets folder [" + (folder / "assets").string() + "] cannot be used: " + check.reason);
    };
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    const AssetsFolderCheck local = checkAssetsFolder("");
    if (local.state == AssetsFolderState::Usable) return true;
    // A folder that is present but broken ends the search. Falling back to the one beside the
    // program would hide the problem and run with other files than expected.
    if (local.state == AssetsFolderState::Unusable) return unusable(here, local);
    const std::string notHere = "there is no assets/ folder in the working directory [" + here.string() + "]";
    // On Linux this link leads to the running program's file, whatever the working directory or
    // the way it was started. If it cannot be read, only the first place is reported.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(notHere);
    const fs::path dir = exe.parent_path();
    const AssetsFolderCheck beside = checkAssetsFolder(dir.string());
    if (beside.state == AssetsFolderState::Unusable) return unusable(dir, beside);
    if (beside.state == AssetsFolderState::Absent) return fail(notHere + " or beside the program [" + dir.string() + "]");
    // Asset paths are relative, so the directory is changed instead of a prefix being added to
    // each of them. Relative area names from the command line are looked up from the new directory
    // too.
    fs::current_path(dir, ec);
    if (ec) return fail("cannot make [" + dir.string() + "], which holds assets/, the working directory: " + ec.message());
    return true;
}

// Returns the message for the first area that cannot be opened, or an empty string when none
// stands in the way of the start.
std::string startupAreaProblem(const CommandLine& commandLine) {
    for (const std::string& area : commandLine.areas) {
        const AreaFileCheck check = checkAreaFile(area);
        if (check.state == AreaFileState::Fine) continue;
        // With the editor asked for, a damaged area does not stop the start; other problems still
        // do.
        if (check.state == AreaFileState::Damaged && commandLine.openEditor) continue;
        std::string where;
        std::error_code ec;
        // A relative name depends on the working directory, which locateAssets() may have changed,
        // so the message shows where it was looked for.
        if (!area.empty() && area[0] != '/') where = " in [" + std::filesystem::current_path(ec).string() + "]";
        return "cannot open the area [" + area + "]" + where + ": " + check.reason;
    }
    return {};
}

namespace compute {
void init(Engine&) { log(LOG_VERBOSE, "oska::compute::init", 244, "Oska engine with no OpenCL Compute Support."); }
// init() only writes a log line and acquires nothing, so there is nothing to release here.
void shutdown() {}
}  // namespace compute

}  // namespace oska

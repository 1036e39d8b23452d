#pragma once
// Window creation, the GLFW callbacks and the frame loop.

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

namespace oska {

class Engine;

// Error codes of createWindow (main returns them).
enum WindowError : std::int32_t {
    WINDOW_OK = 0,
    WINDOW_GLFW_INIT_FAILED = -1,
    WINDOW_CREATE_FAILED = -2,
    WINDOW_GL_LOAD_FAILED = -3,
    WINDOW_ENGINE_INIT_FAILED = -4,
};

constexpr std::int64_t kFixedStepNs = 16'000'000;
constexpr float kFixedStepSeconds = 0.016f;
constexpr int kMaxStepsPerFrame = 4;

GLFWwindow* createWindow(Engine& engine, std::int32_t width, std::int32_t height, const char* title,
                         std::int32_t& error);
GLFWwindow* getWindow();
// Stops the atlas's page thread and destroys the hidden window whose context
// it used (the engine's shutdown does this; the main context must be current).
void releaseAtlasPageWindow();
void installWindowCallbacks(GLFWwindow* window, Engine& engine);
void setWindowTitle(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Runs one frame (events, the fixed steps due, rendering, the swap) and
// returns how many fixed steps it ran.
int runFrame(GLFWwindow* window, Engine& engine);
// Sets the frame clock and runs frames until the window closes, which it does
// one frame after the engine's running flag is cleared (a stop signal taken,
// see oska_stop_signals.h, clears it). Returns the number of frames run.
std::uint64_t runMainLoop(GLFWwindow* window, Engine& engine);
// Switches between windowed and full screen on the monitor the window overlaps most.
void toggleFullscreen();
bool isFullscreen();

struct ScreenRect {
    std::int32_t x, y, width, height;
};
// The monitor with the largest overlap with the window (the first one on a
// tie); -1 when the window overlaps none.
int chooseMonitor(const ScreenRect& window, const ScreenRect* monitors, int count);

// What the command line asks for: "editor-on-startup" anywhere opens the
// editor; every "-l" names an area (the next argument) to start in.
struct CommandLine {
    bool openEditor = false;
    std::vector<std::string> areas;
};
CommandLine parseCommandLine(int argc, char** argv);

// Nanoseconds from a counter and its frequency, without losing precision.
std::int64_t counterToNanoseconds(std::int64_t counter, std::int64_t frequency);
// The monotonic clock in nanoseconds.
std::int64_t clockNanoseconds();
// Sets the previous clock reading (main does this just before the loop).
void resetFrameClock();

// How many fixed steps a frame runs for the time accumulated: at most four,
// after which the rest is dropped. Updates `accumulated`.
int scheduleFixedSteps(std::int64_t& accumulated);

// What a folder's assets/ entry is: a folder this process can read (Usable),
// nothing of that name (Absent), or something that cannot serve (Unusable: a
// file, a link to nothing, a folder it may not read, a folder without what
// the program starts with), with why.
enum class AssetsFolderState { Usable, Absent, Unusable };
struct AssetsFolderCheck {
    AssetsFolderState state = AssetsFolderState::Absent;
    std::string reason;  // for Unusable: "it is not a folder", "Permission denied" ...
};
// Unusable also when the folder lacks a file of startupAssetFiles (or one
// cannot be read): the reason then counts them and names the first three.
AssetsFolderCheck checkAssetsFolder(const std::string& parent);

// The files the program cannot start without, each read at every start:
// the project settings, the init script and every shader file the start
// compiles. Paths as the program opens them ("assets/engine_init.json" ...),
// settings and script first.
std::vector<std::string> startupAssetFiles();

// Looks for assets/ in the working directory, then beside the executable, and
// makes the folder holding it the working directory. An assets/ entry that is
// there but cannot be used ends the search. False when no usable one is
// found; `problem`, when given, then says where it looked and why it failed.
bool locateAssets(std::string* problem = nullptr);

// Why the program cannot start with the areas the command line names: one
// line naming the first area that fails and the reason, or empty when every
// one can be opened. A damaged area file (an *.area.json whose text is not
// JSON) stops the start only without the editor: the editor opens it and
// shows the damage itself.
std::string startupAreaProblem(const CommandLine& commandLine);

// A start-up that cannot go on: one line, "oska: " and the message, on the
// standard error.
void reportStartupFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The display a window would open on, for messages: DISPLAY="value", or that
// DISPLAY is not set.
std::string describeDisplay();

// The GLFW callbacks, reachable for tests that drive a real window.
namespace window_callbacks {
void onGlfwError(int code, const char* description);
void onCursorPosition(GLFWwindow* window, double x, double y);
void onMouseButton(GLFWwindow* window, int button, int action, int mods);
void onFileDrop(GLFWwindow* window, int count, const char** paths);
void onJoystick(int id, int state);
void onWindowSize(GLFWwindow* window, int width, int height);
void onCharacter(GLFWwindow* window, unsigned int codepoint, int mods);
void onScroll(GLFWwindow* window, double x, double y);
void onIconify(GLFWwindow* window, int iconified);
void onFocus(GLFWwindow* window, int focused);
void onClose(GLFWwindow* window);
}  // namespace window_callbacks
void GLFW_onKeyChanged(GLFWwindow* window, int key, int scancode, int action, int mods);

namespace compute {
void init(Engine& engine);
void shutdown();
}  // namespace compute

}  // namespace oska

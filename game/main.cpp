// Program entry: builds the engine, opens the window and runs the frame loop.

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "engine/core/oska_activity.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_stop_signals.h"
#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_huge_pages.h"
#include "engine/oska_engine_init.h"
#include "game/ks_assets_tables.h"
#include "game/ks_game_module.h"
#include "game/ks_game_states.h"

// Sanitizer builds keep their own allocator's posix_memalign.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSKA_OWN_POSIX_MEMALIGN 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OSKA_OWN_POSIX_MEMALIGN 0
#endif
#endif
#ifndef OSKA_OWN_POSIX_MEMALIGN
#define OSKA_OWN_POSIX_MEMALIGN 1
#endif

#if OSKA_OWN_POSIX_MEMALIGN
// The GL driver takes its texture storage from posix_memalign and clears it
// at once; this program's definition hands every call to the C library's and
// asks for huge pages on the big blocks (see oska_huge_pages.h). The driver is
// loaded at run time, so the executable exports the symbol (CMakeLists.txt).
extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    using Function = int (*)(void**, std::size_t, std::size_t);
    static const Function next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "posix_memalign"));
    if (!next) return ENOMEM;
    const int result = next(block, alignment, size);
    if (result == 0) oska::adviseHugePages(*block, size);
    return result;
}
#endif

namespace {

void setWindowIcon(GLFWwindow* window) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load("assets/graphics/ExeIcon/icon.png", &width, &height, &channels, 4);
    if (!pixels) return;
    if (window) {
        GLFWimage image{width, height, pixels};
        glfwSetWindowIcon(window, 1, &image);
    }
    stbi_image_free(pixels);
}

}  // namespace

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the program cleanly, as Shift+Escape does, and
    // end it anyway when the clean way does not finish in time.
    oska::installStopSignalHandlers();
    oska::startStopWatchdog(oska::stopWatchdogSeconds(std::getenv(oska::kStopWatchdogVariable)));
    // What the program cannot start without is checked before anything is
    // built: a start that cannot go on ends here with one line on stderr,
    // before a window opens.
    std::string problem;
    if (!oska::locateAssets(&problem)) {
        oska::reportStartupFailure("cannot start: %s", problem.c_str());
        return EXIT_FAILURE;
    }
    const oska::CommandLine commandLine = oska::parseCommandLine(argc, argv);
    problem = oska::startupAreaProblem(commandLine);
    if (!problem.empty()) {
        oska::reportStartupFailure("%s", problem.c_str());
        return EXIT_FAILURE;
    }

    oska::Engine engine(argc, argv);
    engine.setGameModule(game::gameModule());

    std::optional<oska::ActivityScope> startingUp(std::in_place, "starting up");
    std::int32_t error = 0;
    GLFWwindow* window = oska::createWindow(engine, 1280, 720, "Project Kestrel", error);
    oska::setWindowTitle("Project Kestrel (v%s)", oska::kEngineVersion);
    oska::compute::init(engine);
    setWindowIcon(window);
    if (!window) return error;

    game::preloadAssets();
    engine.pushState<game::WindowCloseState>();
    for (const std::string& area : commandLine.areas) engine.pushState<game::LoadingState>(area);
    if (commandLine.areas.empty()) engine.pushState<game::SplashState>();
    if (commandLine.openEditor) engine.toggleEditor();

    // A small light-grey cursor; the engine hides it until the editor shows it.
    unsigned char cursorPixels[8 * 8 * 4];
    for (unsigned char& b : cursorPixels) b = 0xF0;
    GLFWimage cursorImage{8, 8, cursorPixels};
    GLFWcursor* cursor = glfwCreateCursor(&cursorImage, 0, 0);
    if (cursor) glfwSetCursor(window, cursor);

    oska::toggleFullscreen();
    glfwSwapInterval(1);
    startingUp.reset();
    oska::runMainLoop(window, engine);

    {
        oska::ActivityScope scope("shutting down: the game's cached assets");
        game::releasePreloadedAssets();
        game::releaseLevelSounds();
        oska::compute::shutdown();
    }
    engine.shutdown();
    {
        oska::ActivityScope scope("shutting down: the window");
        if (cursor) glfwDestroyCursor(cursor);
        glfwDestroyWindow(window);
        glfwTerminate();
    }
    oska::stopFinished();
    return 0;
}

// The program's window under a real X display (Xvfb in the test run).

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/oska_engine_init.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Each test gets its own engine and window. Events that the engine's queue delivers are copied
// into seen, so a test can look at them after the call that raised them.
struct WindowTest : ::testing::Test {
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        // getenv gives null for an unset variable, so the pointer is tested before its first
        // character. An empty DISPLAY counts as no display.
        s_hasDisplay = display && *display;
    }
    void SetUp() override {
        if (!s_hasDisplay) GTEST_SKIP() << "no X display";
        engine = std::make_unique<Engine>(0, nullptr);
        std::int32_t error = 0;
        window = createWindow(*engine, 640, 360, "oska window test", error);
        ASSERT_NE(window, nullptr) << "createWindow failed with " << error;
        engine->eventQueue().addListener(&seen, [](void* user, const Event& e) {
            static_cast<std::vector<Event>*>(user)->push_back(e);
        });
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp skipped or failed, and window is still null
        // then.
        if (!window) return;
        engine->shutdown();
        // The window is destroyed before glfwTerminate, which would itself destroy any window left
        // and make this handle invalid.
        glfwDestroyWindow(window);
        glfwTerminate();
        engine.reset();
    }
    // Polls the display server's events until the window reaches the size
    // asked for (the server may answer late on a loaded machine).
    bool waitForSize(int width, int height) {
        return test::waitUntil(
            [&] {
                int w = 0, h = 0;
                glfwGetWindowSize(window, &w, &h);
                return w == width && h == height;
            },
            [] { glfwPollEvents(); });
    }
    static inline bool s_hasDisplay = false;
    std::unique_ptr<Engine> engine;
    GLFWwindow* window = nullptr;
    std::vector<Event> seen;
};

}  // namespace

// A display server's error is a line of its own: the log line after it
// still starts with its level, so it is still found as an error line.
TEST(GlfwErrorCallback, PrintsAWholeLine) {
    ::testing::internal::CaptureStdout();
    window_callbacks::onGlfwError(65544, "X11: Failed to read the gamma ramp");
    log(LOG_ERROR, "oska::Assets::refuseKind", 7, "a damaged file");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The function name loses its oska namespace and its last "::" becomes "->". The newline after
    // the GLFW text is what puts the level "e:" at the start of a line.
    EXPECT_EQ(out,
              "GLFW ERROR [65544] [X11: Failed to read the gamma ramp]\n e:[Assets->refuseKind[7]]: a damaged file\n");
}

TEST_F(WindowTest, CloseButtonRaisesAnEventAndTheWindowStays) {
    window_callbacks::onClose(window);
    EXPECT_FALSE(glfwWindowShouldClose(window));
    // Clearing after the callback shows that the close event waits in the queue: had it been
    // delivered at once, it would be wiped here and the count below would be 0.
    seen.clear();
    engine->drainEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, EVENT_WINDOW_CLOSE);
}

TEST_F(WindowTest, DroppedFilesArriveAtOnceInOrder) {
    Event queued(EVENT_KEY_PRESS);
    queued.key = KeyEvent{0, 65};
    // This key press stays queued. If dropped files went through the queue as well, seen would
    // still be empty at the size check.
    engine->eventQueue().append(queued);
    seen.clear();
    const char* paths[] = {"a.png", "b.png", "c.png"};
    window_callbacks::onFileDrop(window, 3, paths);
    ASSERT_EQ(seen.size(), 3u);  // before the queued key press is delivered
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].type, EVENT_FILE_DROP);
        EXPECT_STREQ(seen[static_cast<std::size_t>(i)].path, paths[i]);
    }
}

TEST_F(WindowTest, OneMoreFrameRunsAfterTheEngineStops) {
    engine->stop();
    // The engine is already stopped when the loop starts, yet one frame is counted, and the loop
    // leaves the window marked for closing.
    EXPECT_EQ(runMainLoop(window, *engine), 1u);
    EXPECT_TRUE(glfwWindowShouldClose(window));
}

TEST_F(WindowTest, FullScreenTwiceRestoresTheWindow) {
    glfwPollEvents();
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    glfwGetWindowPos(window, &x0, &y0);
    glfwGetWindowSize(window, &w0, &h0);
    toggleFullscreen();
    EXPECT_TRUE(isFullscreen());
    GLFWmonitor* monitor = glfwGetWindowMonitor(window);
    ASSERT_NE(monitor, nullptr);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    ASSERT_NE(mode, nullptr);
    // This is an EXPECT, so after a timeout the test still goes on to leave full screen.
    EXPECT_TRUE(waitForSize(mode->width, mode->height)) << "the window never filled the monitor";
    toggleFullscreen();
    EXPECT_TRUE(waitForSize(w0, h0)) << "the window never got its size back";
    EXPECT_FALSE(isFullscreen());
    EXPECT_EQ(glfwGetWindowMonitor(window), nullptr);
    int x1 = 0, y1 = 0, w1 = 0, h1 = 0;
    glfwGetWindowPos(window, &x1, &y1);
    glfwGetWindowSize(window, &w1, &h1);
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h1, h0);
}

TEST_F(WindowTest, RendersIntoTheWindow) {
    Event size(EVENT_WINDOW_SIZE);
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    size.size = SizeEvent{w, h};
    engine->eventQueue().dispatch(size);
    engine->render(0);
    unsigned char rgba[4] = {};
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // 102 is 0.4 of 255 and 153 is 0.6. The tolerance of 1 allows for rounding in the frame
    // buffer.
    EXPECT_NEAR(rgba[0], 102, 1);
    EXPECT_NEAR(rgba[2], 153, 1);
}

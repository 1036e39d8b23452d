// The GUI back end on the program's window, with the library's GLFW
// platform back end (needs an X display; the test run starts Xvfb).

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdlib>
#include <memory>

#include "engine/core/oska_engine.h"
#include "engine/debug/oska_imgui_backend.h"
#include "engine/oska_engine_init.h"

using namespace oska;

namespace {

struct GuiPlatformTest : ::testing::Test {
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no X display";
        engine = std::make_unique<Engine>(0, nullptr);
        std::int32_t error = 0;
        window = createWindow(*engine, 320, 240, "oska GUI test", error);
        ASSERT_NE(window, nullptr) << "createWindow failed with " << error;
        ImGuiBackend::init(&engine->generalAllocator(), engine->assets(), engine.get());
    }
    void TearDown() override {
        if (!window) return;
        ImGuiBackend::shutdown();  // before the window goes
        engine->shutdown();
        glfwDestroyWindow(window);
        glfwTerminate();
        engine.reset();
    }
    std::unique_ptr<Engine> engine;
    GLFWwindow* window = nullptr;
};

}  // namespace

TEST_F(GuiPlatformTest, PlatformBackEndRunsOnTheWindowAndDraws) {
    ASSERT_TRUE(ImGuiBackend::hasPlatformBackend());
    ASSERT_TRUE(ImGuiBackend::hasRenderer());
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    ImGuiBackend::newFrame();
    EXPECT_GT(ImGui::GetIO().DisplaySize.x, 0.0f);  // from the window
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("Window");
    ImGui::End();
    ImGuiBackend::render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    unsigned char rgba[4] = {};
    glReadPixels(50, h - 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);  // the window's body
    EXPECT_NEAR(rgba[0], 44, 2);
    EXPECT_NEAR(rgba[1], 62, 2);
    EXPECT_NEAR(rgba[2], 80, 2);
}

TEST_F(GuiPlatformTest, TheWindowsInputReachesTheGuiThroughTheEnginesEventsInOrder) {
    // A click shorter than a frame: the engine's callbacks queue it, and the
    // GUI sees the button down in one frame and up in the next, whatever the
    // platform back end reads from the window at that moment.
    window_callbacks::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    window_callbacks::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    engine->drainEvents();
    ImGuiBackend::newFrame();
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    ImGuiBackend::render();
    engine->eventQueue().flush();
    ImGuiBackend::newFrame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    ImGuiBackend::render();

    // Typed text comes with the events too, not straight from the window.
    GLFWcharfun platformChars = glfwSetCharCallback(window, nullptr);
    EXPECT_EQ(platformChars, nullptr);
    window_callbacks::onCharacter(window, 'x', 0);
    ImGuiBackend::newFrame();
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
    ImGuiBackend::render();
    engine->eventQueue().flush();
    ImGuiBackend::newFrame();
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 'x');
    ImGuiBackend::render();

    // Losing the focus releases the keys the GUI thinks are held.
    Event press(EVENT_KEY_PRESS);
    press.key = KeyEvent{0, GLFW_KEY_A};
    ImGuiBackend::onEvent(press);
    ImGuiBackend::newFrame();
    ASSERT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
    ImGuiBackend::render();
    window_callbacks::onFocus(window, GLFW_FALSE);
    ImGuiBackend::newFrame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);
    ImGuiBackend::render();
}

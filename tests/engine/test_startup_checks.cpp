// What the program says when a start cannot go on: a message naming what and
// why.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/oska_engine_init.h"
#include "support/oska_test_support.h"

using namespace oska;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A display number no server is listening on.
std::string absentDisplay() {
    for (int n = 150; n < 200; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists(lock) && !fs::exists(socket)) return ":" + std::to_string(n);
    }
    return ":199";
}

}  // namespace

// Without a display GLFW cannot start: the log line comes from the function
// that failed and names the display, and one line on the standard error says
// the same.
TEST(StartupChecks, NoDisplayIsNamedWhenTheWindowCannotOpen) {
    const std::string absent = absentDisplay();
    struct Case {
        const char* what;
        const char* display;  // null: not set
        std::string named;
    };
    const Case cases[] = {
        {"DISPLAY not set", nullptr, "DISPLAY is not set"},
        {"no server on the display", absent.c_str(), "DISPLAY=\"" + absent + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
        glfwTerminate();  // GLFW reads the display when it starts
        Engine engine(0, nullptr);
        test::LogCapture log;
        std::int32_t error = 0;
        ::testing::internal::CaptureStderr();
        GLFWwindow* window = createWindow(engine, 64, 64, "no display", error);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(error, WINDOW_GLFW_INIT_FAILED);

        std::vector<std::string> errors;
        for (const auto& e : log.entries()) {
            if (e.level == LOG_ERROR) errors.push_back(e.text);
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].find(" e:[oska->createWindow["), 0u) << errors[0];
        EXPECT_EQ(errors[0].find("Lua"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("GLFW failed to initialize! Display: " + c.named), std::string::npos) << errors[0];

        EXPECT_EQ(err.rfind("oska: cannot open a window: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

#pragma once
// A real OpenGL context for rendering tests, without a window (see
// oska_headless_gl.h), and the GoogleTest fixture drawing into an offscreen
// target.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/oska_headless_gl.h"

namespace oska::test {

class GlContext {
public:
    // Makes a 4.1 (or at least 3.3) core context current; false when none can be had.
    static bool acquire();
    static void release();
    static bool available();
};

// Fixture: every test runs with a current context and an offscreen RGBA8
// framebuffer of width × height bound as the draw target.
class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    void makeTarget(int width, int height);
    // RGBA bytes of one pixel of the bound target (origin bottom-left).
    std::uint32_t pixel(int x, int y) const;
    std::vector<std::uint8_t> readPixels() const;
    // The engine's frame end: finish the recorded passes, render them into a
    // cleared (black) scene framebuffer and present it into this target,
    // which is left bound.
    void renderPassesToTarget();

    int m_width = 0;
    int m_height = 0;
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;

private:
    OffscreenTarget m_target;
};

}  // namespace oska::test

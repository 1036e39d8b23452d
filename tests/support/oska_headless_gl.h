#pragma once
// A real OpenGL context without a window, for the rendering tests and the
// benchmarks: an EGL surfaceless context through Mesa, or a hidden GLFW window
// when EGL cannot give one (an X display is needed then). No test framework.

#include <cstdint>
#include <functional>
#include <vector>

namespace oska::test {

// Makes a 4.1 (or at least 3.3) core context current, creating it on the first
// call; false when none can be had. Later calls make the same context current.
bool acquireHeadlessGl();
// True once acquireHeadlessGl() has succeeded.
bool headlessGlAvailable();

// A second context that shares objects with the headless one, for a thread
// of its own: `bind` makes it current on the calling thread (false when it
// cannot), `unbind` releases it. Both empty when there is no such context.
struct SharedGlContext {
    std::function<bool()> bind;
    std::function<void()> unbind;
};
SharedGlContext headlessSharedContext();

// An offscreen RGBA8 colour texture attached to a framebuffer.
class OffscreenTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget() { destroy(); }
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Replaces any earlier target; leaves the new one bound as the draw target
    // with the viewport covering it. False when the framebuffer is incomplete.
    bool create(int width, int height);
    void destroy();
    void bind() const;

    // RGBA bytes of one pixel (origin bottom-left) of the bound target, packed
    // as 0xRRGGBBAA.
    std::uint32_t pixel(int x, int y) const;
    std::vector<std::uint8_t> readPixels() const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned framebuffer() const { return m_framebuffer; }
    unsigned colour() const { return m_colour; }

private:
    int m_width = 0;
    int m_height = 0;
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;
};

}  // namespace oska::test

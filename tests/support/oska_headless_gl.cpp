/*
 * Creates one OpenGL context per process, through EGL without a surface or else through a hidden
 * GLFW window, and remembers the outcome. The first acquireHeadlessGl() does the work and later
 * calls make the same context current. headlessSharedContext() builds on that result, so it has
 * nothing to offer before a successful acquire. OffscreenTarget needs a current context for its GL
 * calls and supplies the framebuffer that a surfaceless context lacks.
 */
#include "support/oska_headless_gl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

namespace oska::test {

namespace {

struct ContextState {
    // Set on the first attempt whatever its result, so a failure is final for the process and is
    // not retried.
    bool tried = false;
    bool ok = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLFWwindow* window = nullptr;
};

ContextState& state() {
    static ContextState s;
    return s;
}

bool tryEgl() {
    ContextState& s = state();
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return false;
    s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (s.display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    // The surface type defaults to a window bit in EGL; 0 lifts that demand, since nothing here is
    // drawn to an EGL surface.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(s.display, configAttributes, &config, 1, &count);
    // Tried from best to least: 41 splits into major 4 (41 / 10) and minor 1 (41 % 10), and 33 is
    // asked for only if that context is refused.
    for (const int version : {41, 33}) {
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, version / 10, EGL_CONTEXT_MINOR_VERSION,
                                            version % 10, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // With no matching config the context is created without one, which is enough when no
        // surface is ever attached.
        s.context = eglCreateContext(s.display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                     contextAttributes);
        if (s.context != EGL_NO_CONTEXT) break;
    }
    if (s.context == EGL_NO_CONTEXT) return false;
    if (!eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) return false;
    // epoxy reports ten times the major version plus the minor, so 33 means 3.3. It reads the
    // current context, hence the check comes after eglMakeCurrent.
    return epoxy_gl_version() >= 33;
}

bool tryGlfw() {
    ContextState& s = state();
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    s.window = glfwCreateWindow(64, 64, "oska headless", nullptr, nullptr);
    if (!s.window) return false;
    glfwMakeContextCurrent(s.window);
    return epoxy_gl_version() >= 33;
}

}  // namespace

bool acquireHeadlessGl() {
    ContextState& s = state();
    if (s.tried) {
        // Made current again on every call, because other code may have switched or released the
        // context since.
        if (s.ok && s.context != EGL_NO_CONTEXT) eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context);
        if (s.ok && s.window) glfwMakeContextCurrent(s.window);
        return s.ok;
    }
    s.tried = true;
    s.ok = tryEgl() || tryGlfw();
    return s.ok;
}

bool headlessGlAvailable() { return state().ok; }

SharedGlContext headlessSharedContext() {
    ContextState& s = state();
    if (!s.ok) return {};
    // Kept for the whole process: repeated calls hand out the same second context, which can be
    // current on only one thread at a time.
    static EGLContext eglShared = EGL_NO_CONTEXT;
    static GLFWwindow* windowShared = nullptr;
    if (s.context != EGL_NO_CONTEXT) {
        if (eglShared == EGL_NO_CONTEXT) {
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, epoxy_gl_version() / 10, EGL_CONTEXT_MINOR_VERSION,
                                         epoxy_gl_version() % 10, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
            // Passing the main context shares textures and buffers with it; framebuffers and
            // vertex arrays are not shared in OpenGL and must be made in the context that uses
            // them.
            eglShared = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, s.context, attributes);
            if (eglShared == EGL_NO_CONTEXT) return {};
        }
        // A local copy lets the callbacks capture the display by value; eglShared is static and
        // needs no capture.
        EGLDisplay display = s.display;
        return {[display] { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, eglShared) == EGL_TRUE; },
                [display] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }};
    }
    if (!s.window) return {};
    if (!windowShared) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        // GLFW allows window creation on the main thread only, so it happens here and not in bind,
        // which may run on another thread.
        windowShared = glfwCreateWindow(1, 1, "oska headless pages", nullptr, s.window);
        if (!windowShared) return {};
    }
    return {[] {
                // glfwMakeContextCurrent returns nothing, so success is read back from the current
                // context.
                glfwMakeContextCurrent(windowShared);
                return glfwGetCurrentContext() == windowShared;
            },
            [] { glfwMakeContextCurrent(nullptr); }};
}

bool OffscreenTarget::create(int width, int height) {
    destroy();
    m_width = width;
    m_height = height;
    glGenTextures(1, &m_colour);
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glViewport(0, 0, width, height);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void OffscreenTarget::destroy() {
    if (m_framebuffer) {
        // Leave no deleted framebuffer bound behind.
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        if (static_cast<unsigned>(bound) == m_framebuffer) glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_framebuffer);
    }
    if (m_colour) glDeleteTextures(1, &m_colour);
    // Zeroed names make a second destroy() harmless, such as the destructor's after an explicit
    // call, and it then makes no GL calls.
    m_framebuffer = m_colour = 0;
    m_width = m_height = 0;
}

void OffscreenTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
}

std::uint32_t OffscreenTarget::pixel(int x, int y) const {
    std::uint8_t rgba[4] = {0, 0, 0, 0};
    // Reads the bound framebuffer, not necessarily this one, so call bind() first if another may
    // be bound.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Red ends up in the top byte: 255, 128, 0, 255 gives 0xFF8000FF. texel() in the back end
    // fixture packs red lowest, so the two values don't compare directly.
    return static_cast<std::uint32_t>(rgba[0]) << 24 | static_cast<std::uint32_t>(rgba[1]) << 16 |
           static_cast<std::uint32_t>(rgba[2]) << 8 | rgba[3];
}

std::vector<std::uint8_t> OffscreenTarget::readPixels() const {
    // Four bytes a pixel keep each row a multiple of GL's default pack alignment of 4, so rows
    // follow each other without padding, bottom row first.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

}  // namespace oska::test

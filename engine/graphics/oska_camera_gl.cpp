// The camera's OpenGL half: the shared scene framebuffer and the
// presentation of the scene into the window's letterbox.

#include <epoxy/gl.h>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_shader.h"

namespace oska {

namespace {

struct PresentState {
    Shader copy;
    // The copy of a frame whose letterbox is the render size.
    Shader exactCopy;
    std::uint32_t vertexArray = 0;
    std::int32_t frameTextureLocation = -1;
    std::int32_t exactTextureLocation = -1;
};

PresentState& presentState() {
    // Never destroyed: no GL call may run at exit, when the context is gone.
    static PresentState* state = new PresentState;
    return *state;
}

void deleteSceneFrameBuffer(SceneFrameBuffer& fb) {
    if (fb.renderbuffer) glDeleteRenderbuffers(1, &fb.renderbuffer);
    if (fb.colorTexture) glDeleteTextures(1, &fb.colorTexture);
    if (fb.framebuffer) glDeleteFramebuffers(1, &fb.framebuffer);
    fb = SceneFrameBuffer{};
}

// The present state, made on first use, with its vertex array bound and
// the state every full-screen draw of a presentation wants.
PresentState& beginPresent() {
    PresentState& state = presentState();
    if (state.vertexArray == 0) {
        glGenVertexArrays(1, &state.vertexArray);
        state.copy.loadFromSources(kFrameCopyVertexSource, kFrameCopyFragmentSource);
        state.frameTextureLocation = state.copy.getUniformLocation("uFrameTexture");
        state.exactCopy.loadFromSources(kFrameCopyVertexSource, kFrameExactCopyFragmentSource);
        state.exactTextureLocation = state.exactCopy.getUniformLocation("uFrameTexture");
    }
    glBindVertexArray(state.vertexArray);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    return state;
}

}  // namespace

void Camera::bindFrameBuffer() {
    SceneFrameBuffer& fb = sceneFrameBuffer();
    const GLsizei width = renderWidth();
    const GLsizei height = renderHeight();
    if (fb.framebuffer == 0) {
        setViewRect(Rect2f(0.0f, 0.0f, 16.0f, 9.0f));
        setSceneFrameBufferReleaser(deleteSceneFrameBuffer);
        glGenFramebuffers(1, &fb.framebuffer);
        glGenTextures(1, &fb.colorTexture);
        glGenRenderbuffers(1, &fb.renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer);
        glBindTexture(GL_TEXTURE_2D, fb.colorTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb.colorTexture, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, fb.renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb.renderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            log(LOG_ERROR, "oska::Camera::bindFrameBuffer", __LINE__, "Failed to create the Framebuffer for this camera");
        }
        fb.width = width;
        fb.height = height;
    } else if (fb.width != width || fb.height != height) {
        // Another render size: the same names with storage of the new size,
        // so that every draw recorded in this frame still finds its target
        // (new names would leave the frame's draws binding deleted ones, and
        // the frame blank).
        glBindTexture(GL_TEXTURE_2D, fb.colorTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
        glBindRenderbuffer(GL_RENDERBUFFER, fb.renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        fb.width = width;
        fb.height = height;
    }
    // Pass scissors are given in render pixels.
    gfx::setRenderResolution(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer);
    glViewport(0, 0, width, height);
}

void Camera::clear() const {
    glClearColor(m_clearColor.r, m_clearColor.g, m_clearColor.b, m_clearColor.a);
    // Stencil with depth: the two share one buffer, and clearing depth
    // alone would keep the stencil bits texel by texel (in software, a
    // read and a write of the whole buffer where one fill does).
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

gfx::ReplayStart Camera::clearedSceneStart() {
    gfx::ReplayStart start;
    start.known = true;
    start.framebuffer = sceneFrameBuffer().framebuffer;
    start.depthCleared = true;
    return start;
}

void Camera::presentFrame(std::uint32_t target) const {
    PresentState& state = beginPresent();
    const std::uint32_t sceneTexture = sceneFrameBuffer().colorTexture;
    // A plain copy unless the HDR chain presents (and says how it warps).
    setShownWarp(0.0f);

    if (HDRControlSystem* hdr = HDRControlSystem::instance()) {
        if (hdr->present(target, sceneTexture, m_letterbox, m_windowSize)) {
            glDrawArrays(GL_TRIANGLES, 0, 6);
            hdr->endPresent();
            return;
        }
    }

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glDisable(GL_SCISSOR_TEST);
    // The bars around the letterbox are cleared; a letterbox covering the
    // whole target leaves none.
    const std::int32_t width = m_letterbox.x1 - m_letterbox.x0;
    const std::int32_t height = m_letterbox.y1 - m_letterbox.y0;
    if (m_letterbox.x0 != 0 || m_letterbox.y0 != 0 || width != m_windowSize.x || height != m_windowSize.y) {
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glViewport(m_letterbox.x0, m_letterbox.y0, width, height);
    // The copy replaces what lies under the letterbox.
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sceneTexture);
    // The scene framebuffer is made at the render resolution.
    if (width == renderWidth() && height == renderHeight() && state.exactCopy.isLinked()) {
        state.exactCopy.use();
        if (state.exactTextureLocation >= 0) glUniform1i(state.exactTextureLocation, 0);
        state.exactCopy.setUniform("uOrigin", ShaderUniformValue(glm::ivec2(m_letterbox.x0, m_letterbox.y0)));
    } else {
        state.copy.use();
        if (state.frameTextureLocation >= 0) glUniform1i(state.frameTextureLocation, 0);
    }
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void Camera::releasePresentResources() {
    setShownWarp(0.0f);
    PresentState& state = presentState();
    if (state.vertexArray) glDeleteVertexArrays(1, &state.vertexArray);
    state.vertexArray = 0;
    state.copy.destroy();
    state.exactCopy.destroy();
    state.frameTextureLocation = -1;
    state.exactTextureLocation = -1;
}

void Camera::presentFrameOffscreen() const {
    setShownWarp(0.0f);
    HDRControlSystem* hdr = HDRControlSystem::instance();
    if (!hdr) return;
    beginPresent();
    hdr->presentIntoOutput(sceneFrameBuffer().colorTexture);
}

std::uint32_t Camera::frameCopyProgram() { return presentState().copy.program(); }

}  // namespace oska

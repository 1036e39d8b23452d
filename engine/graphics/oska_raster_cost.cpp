#include "engine/graphics/oska_raster_cost.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <ctime>

#include "engine/graphics/oska_shader.h"

namespace oska {

namespace {

// Above this many CPU nanoseconds a pixel, pixels are shaded on the CPU.
// The measuring shader keeps a CPU rasterizer at several nanoseconds a
// pixel of the process's time even spread over many threads; a graphics
// processor leaves a small fraction of one.
constexpr double kCpuNsPerPixel = 0.5;

constexpr int kTargetSize = 256;
constexpr int kTinySize = 4;
constexpr int kDraws = 2;

// Every pixel of the full-screen triangle pair (kFrameCopyVertexSource)
// does some arithmetic, so that shading (not the fill of memory) is what a
// CPU rasterizer spends.
const char* const kFragmentSource = R"(#version 330 core
in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main()
{
    vec2 p = vUV;
    for (int i = 0; i < 12; ++i) p = vec2(sin(p.y * 3.1 + p.x), cos(p.x * 2.7 - p.y));
    outColor = vec4(p * 0.5 + 0.5, 0.0, 1.0);
}
)";

double processCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The GL state the measurement changes, given back when it ends.
class SavedState {
public:
    SavedState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_vertexArray);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
        for (int i = 0; i < 5; ++i) m_enabled[i] = glIsEnabled(kCaps[i]);
    }
    ~SavedState() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        // A program deleted while in use (an engine that ended before this
        // one started) went for good when the measurement's took its place.
        glUseProgram(glIsProgram(static_cast<GLuint>(m_program)) ? static_cast<GLuint>(m_program) : 0);
        glBindVertexArray(static_cast<GLuint>(m_vertexArray));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture));
        for (int i = 0; i < 5; ++i) {
            if (m_enabled[i]) glEnable(kCaps[i]);
            else glDisable(kCaps[i]);
        }
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    static constexpr GLenum kCaps[5] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
    GLint m_draw = 0, m_read = 0, m_program = 0, m_vertexArray = 0, m_texture = 0;
    GLint m_viewport[4] = {0, 0, 0, 0};
    GLboolean m_enabled[5] = {};
};

}  // namespace

double rasterCpuNsPerPixel(const RasterCostSample& sample) {
    if (!(sample.extraPixels > 0.0)) return 0.0;
    return std::max(0.0, (sample.largeCpuNs - sample.smallCpuNs) / sample.extraPixels);
}

bool rasterizesOnCpu(const RasterCostSample& sample) { return rasterCpuNsPerPixel(sample) > kCpuNsPerPixel; }

RasterCostSample measureRasterCost() {
    RasterCostSample sample;
    const SavedState saved;
    Shader shader;
    shader.loadFromSources(kFrameCopyVertexSource, kFragmentSource);
    if (!shader.isLinked()) {
        shader.destroy();
        return sample;
    }
    GLuint texture = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetSize, kTargetSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE}) glDisable(cap);
    shader.use();
    auto batch = [](int size) {
        glViewport(0, 0, size, size);
        const double start = processCpuNs();
        for (int i = 0; i < kDraws; ++i) glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
        return processCpuNs() - start;
    };
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // A first draw of each size makes whatever the driver makes lazily
        // (compiled shader variants, tiles), outside the timed batches.
        batch(kTinySize);
        batch(kTargetSize);
        sample.smallCpuNs = batch(kTinySize);
        sample.largeCpuNs = batch(kTargetSize);
        sample.extraPixels =
            static_cast<double>(kDraws) * (kTargetSize * kTargetSize - kTinySize * kTinySize);
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    shader.destroy();
    return sample;
}

}  // namespace oska

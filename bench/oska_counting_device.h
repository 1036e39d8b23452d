#pragma once
// A batch device for the benchmarks: forwards every call to another device
// (the GL one) and counts the draws, the indices they drew and the buffer
// maps.

#include <cstdint>

#include "engine/graphics/oska_render_pass.h"

namespace oska::bench {

// Forwards every call to the GL device and counts the draws.
class CountingDevice final : public gfx::BatchDevice {
public:
    explicit CountingDevice(gfx::BatchDevice& inner) : m_inner(inner) {}
    void* map(gfx::BatchTarget target, std::uint64_t offset, std::uint64_t bytes, std::uint32_t access) override {
        ++maps;
        return m_inner.map(target, offset, bytes, access);
    }
    void unmap(gfx::BatchTarget target) override { m_inner.unmap(target); }
    void writeCustom(VertexBuffer& buffer, std::uint64_t first, std::uint64_t count,
                     const std::uint8_t* bytes) override {
        ++maps;
        m_inner.writeCustom(buffer, first, count, bytes);
    }
    void draw(const gfx::DrawCall& call) override {
        ++draws;
        indices += call.indexCount;
        m_inner.draw(call);
    }
    void viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
        m_inner.viewport(x, y, width, height);
    }
    void bindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) override {
        m_inner.bindFramebuffer(target, framebuffer);
    }
    void clear(float r, float g, float b, float a) override { m_inner.clear(r, g, b, a); }
    void scissor(bool enabled, const glm::ivec4& rect) override { m_inner.scissor(enabled, rect); }
    void setUniform(StandardShader shader, const PassUniform& uniform) override {
        m_inner.setUniform(shader, uniform);
    }

    std::uint64_t draws = 0;
    // Buffer maps: the batch's vertex and index buffers and custom buffers.
    std::uint64_t maps = 0;
    std::uint64_t indices = 0;

private:
    gfx::BatchDevice& m_inner;
};
}  // namespace oska::bench

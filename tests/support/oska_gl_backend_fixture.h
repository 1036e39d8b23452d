#pragma once
// A GL test with the graphics back end's pieces built: a small atlas, the
// batch buffers and the render resolution of the target. Derived fixtures
// register the standard shaders they draw with.

#include <cstdint>

#include "support/oska_gl_context.h"

namespace oska::test {

// An RGBA8 texel as it lies in memory: red in the lowest byte.
constexpr std::uint32_t texel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
}

class GlBackendTest : public GlTest {
protected:
    explicit GlBackendTest(std::int32_t atlasSize = 64, std::int32_t atlasLayers = 2)
        : m_atlasSize(atlasSize), m_atlasLayers(atlasLayers) {}
    void SetUp() override;
    void TearDown() override;
    // Registers the plain colour and the atlas image shaders sprites draw with.
    static void registerSpriteShaders();

private:
    std::int32_t m_atlasSize;
    std::int32_t m_atlasLayers;
};

}  // namespace oska::test

#pragma once
// A GL test with the graphics back end's pieces built: a small atlas, the
// batch buffers and the render resolution of the target. Derived fixtures
// register the standard shaders they draw with.

#include <cstdint>

#include "support/oska_gl_context.h"

namespace oska::test {

class GlBackendTest : public GlTest {
protected:
    explicit GlBackendTest(std::int32_t atlasSize = 64, std::int32_t atlasLayers = 2)
        : m_atlasSize(atlasSize), m_atlasLayers(atlasLayers) {}
    void SetUp() override;
    void TearDown() override;

private:
    std::int32_t m_atlasSize;
    std::int32_t m_atlasLayers;
};

}  // namespace oska::test

#pragma once
// A test recording through its own batch device instead of GL: the device is
// installed and the frame emptied before each test, and taken away after.

#include <gtest/gtest.h>

#include "engine/graphics/oska_render_pass.h"

namespace oska::test {

template <typename Device>
class BatchDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::setBatchDevice(&device);
        gfx::beginFrame();
        gfx::resetBatch();
        gfx::endRenderPass();
    }
    void TearDown() override {
        gfx::beginFrame();
        gfx::endRenderPass();
        gfx::resetBatch();
        gfx::setBatchDevice(nullptr);
    }

    Device device;
};

}  // namespace oska::test

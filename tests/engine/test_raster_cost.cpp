// The choice between shading on the CPU and on a graphics processor, from
// measured CPU time: what each extra pixel cost the process decides it,
// never the fixed cost of the draws.

#include <gtest/gtest.h>

#include "engine/graphics/oska_raster_cost.h"

using oska::RasterCostSample;

TEST(RasterCost, PixelsThatCostTheProcessCpuTimeMeanACpuRasterizer) {
    struct Case {
        const char* what;
        RasterCostSample sample;
        double nsPerPixel;
        bool onCpu;
    };
    const Case cases[] = {
        // A software rasterizer: milliseconds of CPU for a few hundred
        // thousand pixels, however slow the draw calls themselves are.
        {"software, quick calls", {50'000.0, 3'050'000.0, 131'040.0}, 22.89, true},
        {"software, slow calls", {2'000'000.0, 5'000'000.0, 131'040.0}, 22.89, true},
        // A graphics processor: the same CPU time for both batches, or a
        // little more for the larger while the driver waits on it.
        {"graphics processor", {400'000.0, 410'000.0, 131'040.0}, 0.076, false},
        {"graphics processor, larger batch cheaper", {500'000.0, 300'000.0, 131'040.0}, 0.0, false},
        // Nothing measured (no context, or no complete target): no pixels.
        {"nothing measured", {0.0, 0.0, 0.0}, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(oska::rasterCpuNsPerPixel(c.sample), c.nsPerPixel, 0.01);
        EXPECT_EQ(oska::rasterizesOnCpu(c.sample), c.onCpu);
    }
}

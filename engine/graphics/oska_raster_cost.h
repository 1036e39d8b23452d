#pragma once
// What rasterizing costs the program itself. A renderer that rasterizes on
// the CPU (Mesa's llvmpipe, softpipe and their kin) spends this process's
// own CPU time on every pixel it shades; one that hands the work to a
// graphics processor spends about the same CPU time on a large draw as on
// a tiny one. The presentation chain picks its path by this cost: where
// pixels cost the CPU, the bloom and tone mapping are cheaper as plain loops
// on the job system's threads than as full-screen passes.

#include <cstdint>

namespace oska {

// The process CPU time of a small and a large batch of the same draws, and
// the pixels they differ by.
struct RasterCostSample {
    double smallCpuNs = 0.0;
    double largeCpuNs = 0.0;
    double extraPixels = 0.0;
};

// CPU nanoseconds each extra pixel cost (never negative; 0 without pixels).
double rasterCpuNsPerPixel(const RasterCostSample& sample);

// True when the sample says pixels are shaded on the CPU: each costs the
// process more than a fraction of a nanosecond of CPU time. A graphics
// processor leaves it near zero, a CPU rasterizer at a nanosecond or more
// however many threads it runs on.
bool rasterizesOnCpu(const RasterCostSample& sample);

// Measures the current GL context: the same full-screen draws into a tiny
// and into a large offscreen target, each batch finished, timed by the
// process's CPU clock. Leaves the framebuffer, viewport, program, vertex
// array, texture and blend state as it found them. Needs a current context.
RasterCostSample measureRasterCost();

}  // namespace oska

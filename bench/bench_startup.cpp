// Start-up cost of the texture atlas: creating the 4096 x 4096 x 9 atlas on a
// windowless context and placing the first image in it, with the GPU work
// (Mesa) finished inside the timed region, each time in a fresh process
// (a second atlas in the same process reuses the memory the first one
// freed and costs a fraction of it). Each layer is a page of its own,
// made when a placement first lands on it, so gl_layers is how many pages
// the shaders sample afterwards; the first page stores only the top rows of
// its layer (gl_rows). rss_growth_mb is how much the
// process's resident memory grew over it (the title screen's budget is 250 MB
// for the whole process).
//
//   ./build/bench/oska_bench --benchmark_filter=Startup

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/oska_bench_process.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

namespace gfx = oska::gfx;
namespace bench = oska::bench;

namespace {


// CPU time of the whole process (Mesa's threads included), in seconds.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One atlas from its creation until place(textures) has written its images
// and the GPU is done, in a process that has made no atlas before: the
// seconds it took, the resident growth, the pages in use, the rows of the
// first, the megabytes of texels all pages store and the process's CPU time
// (cpu_ms; the CPU column of these rows is the parent's, which only waits).
template <typename Place>
bool measureFirstAtlas(Place place, bench::Figures& figures, std::string& error) {
    if (!oska::test::acquireHeadlessGl()) {
        error = "no OpenGL 3.3+ context could be created";
        return false;
    }
    glFinish();
    const double before = bench::statusKilobytes("VmRSS") / 1024.0;
    const double cpuBefore = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!gfx::createAtlas()) {
        error = "the atlas could not be created";
        return false;
    }
    std::vector<oska::Texture2D> textures;
    place(textures);
    glFinish();
    const auto stop = std::chrono::steady_clock::now();
    const double cpu = processCpuSeconds() - cpuBefore;
    const gfx::AtlasState& atlas = gfx::atlasState();
    figures["seconds"] = std::chrono::duration<double>(stop - start).count();
    figures["cpu_ms"] = cpu * 1e3;
    figures["rss_growth_mb"] = bench::statusKilobytes("VmRSS") / 1024.0 - before;
    figures["gl_layers"] = gfx::atlasPagesInUse();
    figures["gl_rows"] = atlas.pages.empty() ? 0 : atlas.pages[0].rows;
    figures["atlas_mb"] = double(gfx::atlasStoredBytes()) / (1024.0 * 1024.0);
    textures.clear();
    gfx::destroyAtlas();
    glFinish();
    return true;
}

// Each iteration runs the measurement in a fresh copy of the program, so
// the figures are those of a first atlas whichever rows ran before; the
// counters are the means over the iterations.
void reportOwnProcesses(benchmark::State& state, const std::string& measure, std::int64_t argument) {
    bench::Figures sums;
    for (auto _ : state) {
        bench::Figures figures;
        std::string error;
        if (!bench::measureInOwnProcess(measure, argument, figures, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(figures["seconds"]);
        for (const auto& [name, value] : figures) sums[name] += value;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (const char* name : {"atlas_mb", "cpu_ms", "gl_layers", "gl_rows", "rss_growth_mb"}) state.counters[name] = sums[name] / n;
}

// Argument 1 makes the first page a whole layer, as a comparison.
const bool firstImageRegistered = bench::registerProcessMeasure(
    "atlas_first_image", [](std::int64_t whole, bench::Figures& figures, std::string& error) {
        oska::setLogLevel(oska::LOG_ERROR + 1);
        gfx::setAtlasLimits(0, 0, whole == 1 ? gfx::kAtlasMaxSize : 0);
        std::vector<std::uint32_t> pixels(64 * 64, 0xFF336699u);
        return measureFirstAtlas(
            [&](std::vector<oska::Texture2D>& textures) {
                textures.emplace_back(false);
                gfx::writeTextureToAtlas(textures.back(), 64, 64, pixels.data());
            },
            figures, error);
    });

void BM_Startup_AtlasCreateAndFirstImage(benchmark::State& state) {
    state.SetLabel(state.range(0) == 1 ? "whole first layer, each in a process of its own"
                                       : "top rows of the first layer, each in a process of its own");
    reportOwnProcesses(state, "atlas_first_image", state.range(0));
}
BENCHMARK(BM_Startup_AtlasCreateAndFirstImage)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The images the title screen loads, in the order one start-up placed them
// (uploads follow the order their decodes finish, so it varies from run to
// run). Placed highest first, they all fit in the first page, which stores
// the top rows of layer 0 (gl_rows). atlas_mb is the bytes of texels the
// pages store.
const bool titleImagesRegistered = bench::registerProcessMeasure(
    "atlas_title_images", [](std::int64_t, bench::Figures& figures, std::string& error) {
        oska::setLogLevel(oska::LOG_ERROR + 1);
        gfx::setAtlasLimits(0, 0);
        struct Size {
            std::uint32_t w, h;
        };
        static const Size kImages[] = {{256, 160}, {256, 128}, {256, 32}, {256, 32},  {64, 64},   {256, 32},
                                       {128, 12},  {128, 12},  {64, 64},  {512, 256}, {512, 256}, {256, 32},
                                       {512, 8},   {256, 144}, {816, 64}, {512, 384}, {512, 672}};
        std::vector<std::uint32_t> pixels(816 * 672, 0xFF336699u);
        return measureFirstAtlas(
            [&](std::vector<oska::Texture2D>& textures) {
                textures.reserve(std::size(kImages));
                for (const Size& image : kImages) {
                    textures.emplace_back(false);
                    gfx::writeTextureToAtlas(textures.back(), image.w, image.h, pixels.data());
                }
            },
            figures, error);
    });

void BM_Startup_AtlasTitleImages(benchmark::State& state) {
    state.SetLabel("each in a process of its own");
    reportOwnProcesses(state, "atlas_title_images", 0);
}
BENCHMARK(BM_Startup_AtlasTitleImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

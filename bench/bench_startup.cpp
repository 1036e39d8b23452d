// Start-up cost of the texture atlas: creating the 4096 x 4096 x 9 atlas on a
// windowless context and placing the first image in it, with the GPU work
// (Mesa) finished inside the timed region. Each layer is a page of its own,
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

namespace gfx = oska::gfx;

namespace {

// Resident set size of this process in megabytes (VmRSS).
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// Times each iteration's atlas from its creation until place(textures) has
// written its images and the GPU is done, then destroys it. Reports the
// resident growth, the pages in use, the rows of the first and the bytes
// of texels all pages store per iteration.
template <typename Place>
void measureAtlas(benchmark::State& state, Place place) {
    double growth = 0, megabytes = 0, layers = 0, rows = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        if (!gfx::createAtlas()) {
            state.SkipWithError("the atlas could not be created");
            break;
        }
        std::vector<oska::Texture2D> textures;
        place(textures);
        glFinish();
        const auto stop = std::chrono::steady_clock::now();
        growth += residentMegabytes() - before;
        const gfx::AtlasState& atlas = gfx::atlasState();
        layers += gfx::atlasPagesInUse();
        rows += atlas.pages.empty() ? 0 : atlas.pages[0].rows;
        megabytes += double(gfx::atlasStoredBytes()) / (1024.0 * 1024.0);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        textures.clear();
        gfx::destroyAtlas();
        glFinish();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["atlas_mb"] = megabytes / n;
    state.counters["gl_layers"] = layers / n;
    state.counters["gl_rows"] = rows / n;
    state.counters["rss_growth_mb"] = growth / n;
}

void BM_Startup_AtlasCreateAndFirstImage(benchmark::State& state) {
    if (!oska::test::acquireHeadlessGl()) {
        state.SkipWithError("no OpenGL 3.3+ context could be created");
        return;
    }
    oska::setLogLevel(oska::LOG_ERROR + 1);
    // Argument 1 makes the first page a whole layer, as a comparison.
    const bool whole = state.range(0) == 1;
    state.SetLabel(whole ? "whole first layer" : "top rows of the first layer");
    gfx::setAtlasLimits(0, 0, whole ? gfx::kAtlasMaxSize : 0);
    std::vector<std::uint32_t> pixels(64 * 64, 0xFF336699u);
    measureAtlas(state, [&](std::vector<oska::Texture2D>& textures) {
        textures.emplace_back(false);
        gfx::writeTextureToAtlas(textures.back(), 64, 64, pixels.data());
    });
    gfx::setAtlasLimits(0, 0);
    oska::setLogLevel(oska::LOG_VERBOSE);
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
void BM_Startup_AtlasTitleImages(benchmark::State& state) {
    if (!oska::test::acquireHeadlessGl()) {
        state.SkipWithError("no OpenGL 3.3+ context could be created");
        return;
    }
    oska::setLogLevel(oska::LOG_ERROR + 1);
    gfx::setAtlasLimits(0, 0);
    struct Size {
        std::uint32_t w, h;
    };
    static const Size kImages[] = {{256, 160}, {256, 128}, {256, 32}, {256, 32},  {64, 64},   {256, 32},
                                   {128, 12},  {128, 12},  {64, 64},  {512, 256}, {512, 256}, {256, 32},
                                   {512, 8},   {256, 144}, {816, 64}, {512, 384}, {512, 672}};
    std::vector<std::uint32_t> pixels(816 * 672, 0xFF336699u);
    measureAtlas(state, [&](std::vector<oska::Texture2D>& textures) {
        textures.reserve(std::size(kImages));
        for (const Size& image : kImages) {
            textures.emplace_back(false);
            gfx::writeTextureToAtlas(textures.back(), image.w, image.h, pixels.data());
        }
    });
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_Startup_AtlasTitleImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

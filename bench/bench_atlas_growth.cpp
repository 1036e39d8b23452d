// Growth of the texture atlas while images arrive: the default 4096 x 4096
// atlas on a windowless context, filled with 1000 x 1000 images (sixteen to
// a layer) until three layers are in use, each placement and its upload
// timed with the GPU work (Mesa) finished. A placement that makes the atlas
// store more texels is a growth; the counters give the worst time of one
// (worst_layer_ms for a new layer's page, worst_rows_ms for more rows of a
// page in use, which pages never need; target: under 50 ms, the length of a
// frame the player would notice), the worst placement that needed no growth
// beside them (worst_place_ms), and how much memory the process held at the
// peak of a growth beyond what it held before the atlas existed, as a
// multiple of the atlas's size after it (the bytes of texels its pages
// store; worst_peak_ratio, target: under 1.25).
//
//   ./build/bench/oska_bench --benchmark_filter=AtlasGrowth

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

namespace gfx = oska::gfx;

namespace {

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) * 1024.0;
    }
    return 0.0;
}

// Starts a new peak of the resident set (VmHWM) at the current size. False
// where the system does not let the process do that.
bool resetResidentPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

void BM_AtlasGrowth_ThreeLayersOfImages(benchmark::State& state) {
    if (!oska::test::acquireHeadlessGl()) {
        state.SkipWithError("no OpenGL 3.3+ context could be created");
        return;
    }
    oska::setLogLevel(oska::LOG_ERROR + 1);
    gfx::setAtlasLimits(0, 0);
    constexpr std::uint32_t kImage = 1000;
    constexpr int kImages = 48;
    std::vector<std::uint32_t> pixels(std::size_t(kImage) * kImage, 0xFF336699u);
    bool peaks = true;
    double worstLayer = 0, worstRows = 0, worstPlace = 0, worstRatio = 0, growths = 0;
    for (auto _ : state) {
        glFinish();
        const double baseline = statusBytes("VmRSS");
        if (!gfx::createAtlas()) {
            state.SkipWithError("the atlas could not be created");
            break;
        }
        glFinish();
        const gfx::AtlasState& atlas = gfx::atlasState();
        std::vector<oska::Texture2D> textures;
        textures.reserve(kImages);
        double total = 0;
        for (int i = 0; i < kImages; ++i) {
            const std::uint64_t stored = gfx::atlasStoredBytes();
            const std::uint32_t pages = atlas.pagesInUse;
            peaks = resetResidentPeak() && peaks;
            const auto start = std::chrono::steady_clock::now();
            textures.emplace_back(false);
            if (!gfx::writeTextureToAtlas(textures.back(), kImage, kImage, pixels.data())) {
                state.SkipWithError("an image found no room in the atlas");
                break;
            }
            glFinish();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            if (gfx::atlasStoredBytes() == stored) {
                worstPlace = std::max(worstPlace, ms);
                continue;
            }
            growths += 1;
            double& worst = atlas.pagesInUse != pages ? worstLayer : worstRows;
            worst = std::max(worst, ms);
            const double size = double(gfx::atlasStoredBytes());
            worstRatio = std::max(worstRatio, (statusBytes("VmHWM") - baseline) / size);
        }
        state.SetIterationTime(total * 1e-3);
        textures.clear();
        gfx::destroyAtlas();
        glFinish();
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["growths"] = growths / n;
    state.counters["worst_layer_ms"] = worstLayer;
    state.counters["worst_rows_ms"] = worstRows;
    state.counters["worst_place_ms"] = worstPlace;
    if (peaks) state.counters["worst_peak_ratio"] = worstRatio;
    gfx::setAtlasLimits(0, 0);
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_AtlasGrowth_ThreeLayersOfImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

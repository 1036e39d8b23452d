// Growth of the texture atlas while images arrive: the default 4096 x 4096
// atlas on a windowless context, filled with 1000 x 1000 images (sixteen to
// a layer) until four layers are in use, one image arriving per 16 ms
// frame, each frame's work timed with the GPU work (Mesa) finished. The
// images are decoded before the atlas exists, as the texture loader's own
// buffers; a frame writes the images that have arrived, in order, as the
// loader does: an image whose atlas page is not there yet (atlasHasPageFor)
// stays with it for a later frame. A frame from the one that asks for a new
// page (ahead of need, or because an image needs it) to the one that has it
// belongs to a growth; the counters give the main thread's worst time in
// such a frame (worst_layer_ms; target: under 50 ms, the length of a frame
// the player would notice; worst_rows_ms, for more rows of a page in use,
// stays 0: pages never grow), the worst frame outside growths
// (worst_place_ms), how much memory the process held at the peak of a
// growth beyond what it held before the atlas existed, as a multiple of the
// atlas's size after it (the bytes of texels its pages store;
// worst_peak_ratio, target: under 1.25), and in how many frames an arrived
// image waited for its page (frames_waited). Argument 0 makes pages on a
// thread of their own with a shared context, argument 1 on the main thread.
//
//   ./build/bench/oska_bench --benchmark_filter=AtlasGrowth

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/oska_bench_process.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

namespace gfx = oska::gfx;

namespace {

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
double statusBytes(const char* field) { return oska::bench::statusKilobytes(field) * 1024.0; }

// Starts a new peak of the resident set (VmHWM) at the current size. False
// where the system does not let the process do that.
bool resetResidentPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

void BM_AtlasGrowth_FourLayersOfImages(benchmark::State& state) {
    if (!oska::test::acquireHeadlessGl()) {
        state.SkipWithError("no OpenGL 3.3+ context could be created");
        return;
    }
    oska::setLogLevel(oska::LOG_ERROR + 1);
    gfx::setAtlasLimits(0, 0);
    // Argument 1 makes the pages on the main thread, as a comparison.
    const bool ownThread = state.range(0) == 0;
    const oska::test::SharedGlContext shared = ownThread ? oska::test::headlessSharedContext() : oska::test::SharedGlContext{};
    gfx::setAtlasPageContext(shared.bind, shared.unbind);
    constexpr std::uint32_t kImage = 1000;
    constexpr int kImages = 48;
    // One image arrives per frame of this length.
    constexpr auto kFrame = std::chrono::milliseconds(16);
    std::vector<std::vector<std::uint32_t>> decoded(kImages);
    for (int i = 0; i < kImages; ++i) decoded[i].assign(std::size_t(kImage) * kImage, 0xFF336699u + std::uint32_t(i));
    bool peaks = true;
    double worstLayer = 0, worstRows = 0, worstPlace = 0, worstRatio = 0, growths = 0, framesWaited = 0;
    for (auto _ : state) {
        glFinish();
        const double baseline = statusBytes("VmRSS");
        if (!gfx::createAtlas()) {
            state.SkipWithError("the atlas could not be created");
            break;
        }
        glFinish();
        state.SetLabel(gfx::atlasPagesOnOwnThread() ? "pages made on their own thread" : "pages made on the main thread");
        std::vector<oska::Texture2D> textures(kImages);
        double total = 0;
        int written = 0;
        // A growth lasts from the frame that needs a new page to the one
        // that has it; the peak is watched over all of it.
        bool growing = false;
        for (int frame = 0; written < kImages || growing; ++frame) {
            const auto frameStart = std::chrono::steady_clock::now();
            const std::uint64_t stored = gfx::atlasStoredBytes();
            if (!growing) peaks = resetResidentPeak() && peaks;
            // The frame takes the pages made meanwhile and writes every
            // image arrived so far whose page is there; the first one whose
            // page is not waits, with those after it.
            const int arrived = std::min(frame + 1, kImages);
            const auto start = std::chrono::steady_clock::now();
            gfx::pumpAtlasPages();
            bool failed = false;
            while (written < arrived && gfx::atlasHasPageFor(kImage, kImage)) {
                if (!gfx::writeTextureToAtlas(textures[written], kImage, kImage, decoded[written].data())) {
                    failed = true;
                    break;
                }
                ++written;
            }
            glFinish();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (failed) {
                state.SkipWithError("an image found no room in the atlas");
                break;
            }
            total += ms;
            if (written < arrived) framesWaited += 1;
            const bool asked = gfx::atlasPagesPending();
            const bool grown = gfx::atlasStoredBytes() != stored;
            if (!grown && !asked && !growing) {
                worstPlace = std::max(worstPlace, ms);
            } else {
                worstLayer = std::max(worstLayer, ms);
            }
            if (grown) {
                growths += 1;
                worstRatio =
                    std::max(worstRatio, (statusBytes("VmHWM") - baseline) / double(gfx::atlasStoredBytes()));
            }
            growing = asked;
            std::this_thread::sleep_until(frameStart + kFrame);
        }
        gfx::finishAtlasPages();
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
    state.counters["frames_waited"] = framesWaited / n;
    gfx::setAtlasPageContext({}, {});
    gfx::setAtlasLimits(0, 0);
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_AtlasGrowth_FourLayersOfImages)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

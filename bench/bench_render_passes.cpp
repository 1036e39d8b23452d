// Render passes: recording textured quads into a pass and replaying them
// through the vertex batch into an offscreen 1280 x 720 framebuffer, with the
// GPU work (Mesa) finished inside every timed frame.
//
// Textured quads are recorded into the staging array, which holds 60,000
// vertices (15,000 quads) a frame: quads past that are reported once and not
// drawn. quads_drawn_per_frame tells what reached the GPU; the coloured run
// shows the path without staging.
//
//   ./build/bench/oska_bench --benchmark_filter=RenderPasses

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_assets.h"
#include "engine/data_structures/oska_log.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/memory/oska_allocator.h"
#include "support/oska_headless_gl.h"

#include "oska_counting_device.h"

namespace gfx = oska::gfx;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTextures = 4;
constexpr int kTextureSize = 32;
const char* const kPass = "Bench_RP";

// The graphics back end on a windowless context, four small textures in the
// atlas and a textured material over each; torn down when the run ends.
class Scene {
public:
    Scene() : m_assets(&m_allocator) {
        std::error_code ec;
        m_previousDir = std::filesystem::current_path(ec);
        std::filesystem::current_path(OSKA_SOURCE_DIR, ec);  // the shaders live under assets/
        if (!oska::test::acquireHeadlessGl()) {
            m_error = "no OpenGL 3.3+ context could be created";
            return;
        }
        oska::setLogLevel(oska::LOG_ERROR + 1);
        gfx::setAtlasLimits(1024, 2);
        gfx::init(0);
        if (!gfx::isInitialized()) {
            m_error = "the graphics back end did not start";
            return;
        }
        gfx::setRenderResolution(kWidth, kHeight);
        if (!m_target.create(kWidth, kHeight)) {
            m_error = "the offscreen framebuffer is incomplete";
            return;
        }
        for (int t = 0; t < kTextures; ++t) {
            std::vector<std::uint32_t> pixels(kTextureSize * kTextureSize);
            for (int i = 0; i < kTextureSize * kTextureSize; ++i) {
                const std::uint32_t checker = ((i % kTextureSize) / 4 + (i / kTextureSize) / 4) % 2 ? 0xFFu : 0x80u;
                pixels[static_cast<std::size_t>(i)] = 0xFF000000u | checker << (8 * (t % 3));
            }
            auto texture = m_assets.createTexture("bench texture " + std::to_string(t), false);
            if (!texture->create(pixels.data(), kTextureSize, kTextureSize)) {
                m_error = "a texture could not be placed in the atlas";
                return;
            }
            auto material =
                m_assets.createMaterial("bench material " + std::to_string(t), oska::TEXTURED, oska::ALPHA_BLENDING);
            material->diffuse = texture;
            m_materials.push_back(material);
        }
        m_colored = m_assets.createMaterial("bench colored", oska::COLORED, oska::ALPHA_BLENDING);
        gfx::setBatchDevice(nullptr);
        m_device = std::make_unique<oska::bench::CountingDevice>(gfx::batchDevice());
        gfx::setBatchDevice(m_device.get());
    }

    ~Scene() {
        gfx::setBatchDevice(nullptr);
        if (gfx::isInitialized()) {
            gfx::beginFrame();  // the passes let go of their materials
            m_materials.clear();
            m_colored.release();
            m_target.destroy();
            gfx::shutdown();
        }
        gfx::setAtlasLimits(0, 0);
        gfx::setRenderResolution(1920, 1080);
        std::error_code ec;
        std::filesystem::current_path(m_previousDir, ec);
    }

    const std::string& error() const { return m_error; }

    // Records one pass of `quads` small quads spread over the view (16 x 9
    // units): textured, the four materials taking turns, or coloured.
    void record(int quads, bool textured) {
        gfx::beginFrame();
        gfx::beginRenderPass(kPass, 0);
        gfx::bindFramebuffer(GL_FRAMEBUFFER, m_target.framebuffer());
        gfx::pushViewport(0, 0, kWidth, kHeight);
        gfx::pushClear(0.1f, 0.1f, 0.1f, 1.0f);
        constexpr int kColumns = 400;
        constexpr float kSize = 0.25f;  // 20 x 20 pixels
        const glm::vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const oska::Color white(1, 1, 1, 1);
        const oska::Color colors[4] = {white, white, white, white};
        for (int i = 0; i < quads; ++i) {
            const float x = static_cast<float>(i % kColumns) * (16.0f - kSize) / kColumns;
            const float y = static_cast<float>((i / kColumns) % 250) * (9.0f - kSize) / 250.0f;
            const glm::vec3 p[4] = {{x, y, 0}, {x + kSize, y, 0}, {x + kSize, y + kSize, 0}, {x, y + kSize, 0}};
            gfx::pushQuad(0.0f, textured ? m_materials[static_cast<std::size_t>(i % kTextures)] : m_colored, p, uvs,
                          colors);
        }
        gfx::endRenderPass();
        gfx::finishPasses();
    }

    struct Replayed {
        std::uint64_t draws = 0;
        std::uint64_t quads = 0;
    };
    // Replays the recorded passes and waits for the GPU.
    Replayed replay() {
        const std::uint64_t draws = m_device->draws;
        const std::uint64_t indices = m_device->indices;
        gfx::renderAllPasses();
        glFinish();
        return {m_device->draws - draws, (m_device->indices - indices) / 6};
    }

private:
    std::filesystem::path m_previousDir;
    std::string m_error;
    oska::MallocAllocator m_allocator;
    oska::Assets m_assets;
    oska::test::OffscreenTarget m_target;
    std::vector<gfx::MaterialHandle> m_materials;
    gfx::MaterialHandle m_colored;
    std::unique_ptr<oska::bench::CountingDevice> m_device;
};

using Clock = std::chrono::steady_clock;

// Quads per millisecond of wall-clock time: those drawn for the runs that
// replay, those recorded for the recording-only run.
void reportRate(benchmark::State& state, int quads, double seconds) {
    if (seconds > 0.0) {
        state.counters["quads_per_ms"] =
            static_cast<double>(quads) * static_cast<double>(state.iterations()) / (seconds * 1000.0);
    }
}

void reportFrame(benchmark::State& state, const Scene::Replayed& frame) {
    state.counters["draw_calls_per_frame"] = static_cast<double>(frame.draws);
    state.counters["quads_drawn_per_frame"] = static_cast<double>(frame.quads);
}

enum class Mode { RecordAndReplay, ReplayOnly, RecordOnly };

// Arguments: quads a frame, textured (1) or coloured (0). Times every frame
// by the wall clock and reports the rate and the last frame's counts.
void runRenderPasses(benchmark::State& state, Mode mode) {
    const int quads = static_cast<int>(state.range(0));
    const bool textured = state.range(1) != 0;
    Scene scene;
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (mode == Mode::ReplayOnly) scene.record(quads, textured);
    Scene::Replayed frame;
    double seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (mode != Mode::ReplayOnly) scene.record(quads, textured);
        if (mode != Mode::RecordOnly) frame = scene.replay();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (mode == Mode::RecordOnly) {
        reportRate(state, quads, seconds);
        return;
    }
    reportRate(state, static_cast<int>(frame.quads), seconds);
    reportFrame(state, frame);
}

void BM_RenderPasses_RecordAndReplay(benchmark::State& state) { runRenderPasses(state, Mode::RecordAndReplay); }

// Replay only: a frame without a step draws the passes recorded before.
void BM_RenderPasses_ReplayOnly(benchmark::State& state) { runRenderPasses(state, Mode::ReplayOnly); }

// Recording only: the CPU cost of building the pass, no GL call.
void BM_RenderPasses_RecordOnly(benchmark::State& state) { runRenderPasses(state, Mode::RecordOnly); }

}  // namespace

// Mesa renders on worker threads: wall-clock time is the measure.
BENCHMARK(BM_RenderPasses_RecordAndReplay)
    ->ArgNames({"quads", "textured"})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderPasses_ReplayOnly)
    ->ArgNames({"quads", "textured"})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderPasses_RecordOnly)
    ->ArgNames({"quads", "textured"})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

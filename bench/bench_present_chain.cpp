// The presentation chain: an idle frame of an engine with the HDR system
// (tone mapping, bloom over every level, warp and composite) and a few
// sprites, presented into an offscreen target of the window's size, the GPU
// work (Mesa) finished inside every timed frame. This is the title screen's
// cost when nothing moves: frames_per_second and cpu_cores (process CPU time
// over wall time, Mesa's threads included) are the figures to read, and
// cpu_ms_per_frame (the CPU time a frame takes) to compare builds on a
// shared machine; faults_per_frame counts the pages the process faults in
// while it draws (near 0 when a frame reuses the memory of the one before).
//
// Targets with Mesa's software renderer: 30 frames a second at 1920 x 1080
// and 60 at 1280 x 720, on at most half the cores.
//
//   ./build/bench/oska_bench --benchmark_filter=PresentChain

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

namespace {

using namespace oska;

// Minor page faults of the whole process so far, Mesa's threads included.
double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class PresentScene {
public:
    PresentScene(int width, int height, bool inGame = false) : m_width(width), m_height(height) {
        std::error_code ec;
        m_previousDir = std::filesystem::current_path(ec);
        std::filesystem::current_path(OSKA_SOURCE_DIR, ec);
        if (!test::acquireHeadlessGl()) {
            m_error = "no OpenGL 3.3+ context could be created";
            return;
        }
        setLogLevel(LOG_ERROR + 1);
        gfx::setAtlasLimits(64, 2);
        m_engine = std::make_unique<Engine>(0, nullptr);
        m_engine->enableGraphicsWithoutWindow();
        m_engine->addSystem<SpriteRendererSystem>();
        HDRControlSystem* hdr = m_engine->addSystem<HDRControlSystem>();
        Camera::setResolutionType(width > 1280 ? Camera::RESOLUTION_1920_1080 : Camera::RESOLUTION_1280_720);
        if (!m_engine->initialize() || !gfx::isInitialized()) {
            m_error = "the engine did not start with graphics";
            return;
        }
        if (!m_target.create(width, height)) {
            m_error = "the offscreen framebuffer is incomplete";
            return;
        }
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{width, height};
        m_engine->eventQueue().dispatch(size);
        m_area = m_engine->assets().createArea("bench present");
        m_area->camera.setPosition({0, 0, 0});
        m_area->camera.setZoom({1, 1, 1});
        m_engine->setArea(m_area.get());
        m_colored = m_engine->assets().createMaterial("bench present quads", COLORED, ALPHA_BLENDING);
        const struct {
            float x, y, w, h;
            Color c;
        } quads[] = {{1, 1, 3, 2, Color(4.0f, 1.5f, 0.5f, 1.0f)},
                     {6, 2, 0.3f, 5, Color(0.2f, 3.0f, 6.0f, 1.0f)},
                     {9, 1, 5, 6, Color(0.6f, 0.4f, 0.9f, 1.0f)},
                     {2, 6, 4, 2, Color(1.2f, 0.1f, 0.1f, 1.0f)}};
        for (const auto& q : quads) {
            Entity* e = m_area->createEntity("Quad");
            SpriteComponent* s = e ? e->addComponent<SpriteComponent>() : nullptr;
            if (!s) {
                m_error = "a quad entity could not be made (out of entity or component memory)";
                return;
            }
            e->transform().setPosition({q.x, q.y, 0});
            e->transform().setScale({q.w, q.h, 1});
            s->material = m_colored;
            s->color = q.c;
        }
        // The menu's look: bloom over every level, warp, scanlines.
        HDRConfiguration& l = hdr->live();
        l.displayMethod = HDR_MANUAL;
        l.postBloomMethod = COLOR_BLOOM_WARP;
        l.manualMax = 2.0f;
        l.bloomMin = 1.0f;
        l.maxBloomIterations = 11;
        l.screenWarpScale = 1.0f;
        if (inGame) {
            // The look of play: the console composite on a flat screen, no
            // scanlines, red and blue read apart.
            l.postBloomMethod = COLOR_BLOOM_WARP_CONSOLE;
            l.screenWarpScale = 0.0f;
            l.screenEdgeSharpness = 0.0f;
            l.scanlineController = glm::vec2(2.2f, 1.0f);
            l.aberrationOffset = -1.2f;
        }
    }
    ~PresentScene() {
        if (m_engine) {
            m_engine->setArea(nullptr);
            gfx::beginFrame();
            m_colored.release();
            if (m_area.isLoaded()) m_area->clearEntities();
            m_area.release();
            m_target.destroy();
            m_engine->shutdown();
            m_engine.reset();
        }
        Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
        gfx::setAtlasLimits(0, 0);
        std::error_code ec;
        std::filesystem::current_path(m_previousDir, ec);
    }
    const std::string& error() const { return m_error; }
    void frame() {
        m_engine->startFrame();
        m_engine->fixedUpdate(0.016f);
        m_engine->render(m_target.framebuffer());
        glFinish();
    }

private:
    int m_width;
    int m_height;
    std::filesystem::path m_previousDir;
    std::string m_error;
    std::unique_ptr<Engine> m_engine;
    test::OffscreenTarget m_target;
    AssetHandle<Area> m_area;
    AssetHandle<RenderMaterial2> m_colored;
};

void runPresentChain(benchmark::State& state, bool inGame) {
    PresentScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), inGame);
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    scene.frame();  // warm-up: targets and shaders in use once
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    const double faultsStart = minorFaults();
    for (auto _ : state) scene.frame();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processSeconds() - cpuStart;
    const double faults = minorFaults() - faultsStart;
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = wall > 0 ? frames / wall : 0.0;
    state.counters["cpu_cores"] = wall > 0 ? cpu / wall : 0.0;
    // The work of a frame in CPU time, Mesa's threads included: steadier than
    // the frame rate on a machine that other work shares.
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0.0;
    // Pages touched for the first time while frames are drawn: memory that a
    // frame takes from the system and gives back again instead of reusing.
    state.counters["faults_per_frame"] = frames > 0 ? faults / frames : 0.0;
}

void BM_PresentChain_Idle(benchmark::State& state) { runPresentChain(state, false); }
// The same chain with the look of play (see PresentScene).
void BM_PresentChain_InGame(benchmark::State& state) { runPresentChain(state, true); }

}  // namespace

BENCHMARK(BM_PresentChain_Idle)
    ->ArgNames({"width", "height"})
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PresentChain_InGame)
    ->ArgNames({"width", "height"})
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sprites: 10,000 sprites a frame (half of them rotated, a tenth masked)
// drawn by a running engine's sprite renderer through the scene framebuffer
// into an offscreen 1280 x 720 target, the GPU work (Mesa) finished inside
// every timed frame.
//
//   ./build/bench/oska_bench --benchmark_filter=Sprites
//
// plain_drawn and masked_drawn tell what was drawn of the 10,000 (9,000
// plain, 1,000 masked), draw_calls_per_frame and maps_per_frame what it took;
// step_ms, render_ms and finish_ms split a frame's time between the step
// (cull and record), the render call (replay, rasterising the scene, the copy
// into the target) and the wait for the last of the GPU work.
// Targets: all drawn, at most 16 ms and 12 draw calls a frame.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_headless_gl.h"

#include "oska_counting_device.h"

namespace {

using namespace oska;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSprites = 10000;
constexpr int kColumns = 125;  // 125 x 80 sprites over the 16 x 9 view
constexpr int kRows = kSprites / kColumns;
constexpr int kTextures = 4;
constexpr int kTextureSize = 32;

// A running engine with the sprite renderer, an area of kSprites sprites in
// view and an offscreen target; torn down when the run ends.
class SpriteScene {
public:
    SpriteScene() {
        std::error_code ec;
        m_previousDir = std::filesystem::current_path(ec);
        std::filesystem::current_path(OSKA_SOURCE_DIR, ec);  // the shaders live under assets/
        if (!test::acquireHeadlessGl()) {
            m_error = "no OpenGL 3.3+ context could be created";
            return;
        }
        setLogLevel(LOG_ERROR + 1);
        gfx::setAtlasLimits(1024, 2);
        m_engine = std::make_unique<Engine>(0, nullptr);
        m_engine->enableGraphicsWithoutWindow();
        m_engine->addSystem<SpriteRendererSystem>();
        if (!m_engine->initialize() || !gfx::isInitialized()) {
            m_error = "the engine did not start with graphics";
            return;
        }
        if (!m_target.create(kWidth, kHeight)) {
            m_error = "the offscreen framebuffer is incomplete";
            return;
        }
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{kWidth, kHeight};
        m_engine->eventQueue().dispatch(size);
        Camera::onResolutionChange(kWidth, kHeight);

        m_areaHandle = m_engine->assets().createArea("bench sprites");
        Area& area = *m_areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0.1f, 0.1f, 0.1f, 1);
        m_engine->setArea(&area);

        for (int t = 0; t < kTextures; ++t) {
            std::vector<std::uint32_t> pixels(kTextureSize * kTextureSize);
            for (int i = 0; i < kTextureSize * kTextureSize; ++i) {
                const std::uint32_t checker = ((i % kTextureSize) / 4 + (i / kTextureSize) / 4) % 2 ? 0xFFu : 0x80u;
                pixels[static_cast<std::size_t>(i)] = 0xFF000000u | checker << (8 * (t % 3));
            }
            AssetHandle<Texture2D> texture = m_engine->assets().createTexture("bench sprite " + std::to_string(t), false);
            if (!texture->create(pixels.data(), kTextureSize, kTextureSize)) {
                m_error = "a texture could not be placed in the atlas";
                return;
            }
            AssetHandle<RenderMaterial2> material = m_engine->assets().createMaterial(
                "bench sprite material " + std::to_string(t), TEXTURED, ALPHA_BLENDING);
            material->diffuse = texture;
            m_materials.push_back(material);
        }

        constexpr float kStepX = 16.0f / kColumns;
        constexpr float kStepY = 9.0f / kRows;
        for (int i = 0; i < kSprites; ++i) {
            Entity* e = area.createEntity("Sprite");
            SpriteComponent* sprite = e ? e->addComponent<SpriteComponent>() : nullptr;
            if (!sprite) {
                m_error = "a sprite entity could not be made (out of entity or component memory)";
                return;
            }
            e->transform().setPosition(
                {(static_cast<float>(i % kColumns) + 0.1f) * kStepX, (static_cast<float>(i / kColumns) + 0.1f) * kStepY, 0});
            e->transform().setScale({0.8f * kStepX, 0.8f * kStepY, 1});
            if (i % 2 == 1) e->transform().setRotationDegf(30.0f);
            sprite->material = m_materials[static_cast<std::size_t>(i % kTextures)];
            sprite->color = Color(1, 1, 1, 1);
            if (i % 10 == 5) sprite->setFlag(true, SpriteComponent::MASKED);
        }

        gfx::setBatchDevice(nullptr);
        m_device = std::make_unique<bench::CountingDevice>(gfx::batchDevice());
        gfx::setBatchDevice(m_device.get());
    }

    ~SpriteScene() {
        gfx::setBatchDevice(nullptr);
        if (m_engine) {
            m_engine->setArea(nullptr);
            gfx::beginFrame();  // the passes let go of their materials
            for (auto& m : m_materials) m.release();
            m_materials.clear();
            if (m_areaHandle.isLoaded()) m_areaHandle->clearEntities();
            m_areaHandle.release();
            m_target.destroy();
            m_engine->shutdown();
            m_engine.reset();
        }
        gfx::setAtlasLimits(0, 0);
        std::error_code ec;
        std::filesystem::current_path(m_previousDir, ec);
    }

    const std::string& error() const { return m_error; }
    SpriteRendererSystem& renderer() { return *m_engine->getSystem<SpriteRendererSystem>(); }
    std::uint64_t draws() const { return m_device->draws; }
    std::uint64_t maps() const { return m_device->maps; }
    // Whether the first sprite (top-left, red texture, not rotated) shows in
    // the target: world y runs down the picture, read-back rows up.
    bool firstSpriteShows() {
        m_target.bind();
        return (m_target.pixel(5, kHeight - 5) >> 24) > 100;
    }

    // One frame: a step that culls and records the sprites, then the render
    // into the target, finished.
    void frame() {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        m_engine->startFrame();
        m_engine->fixedUpdate(0.016f);
        const Clock::time_point stepped = Clock::now();
        m_engine->render(m_target.framebuffer());
        const Clock::time_point rendered = Clock::now();
        glFinish();
        const Clock::time_point finished = Clock::now();
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        stepMs += ms(stepped - start);
        renderMs += ms(rendered - stepped);
        finishMs += ms(finished - rendered);
    }
    // Milliseconds spent in each part of the frames since the last reset.
    double stepMs = 0, renderMs = 0, finishMs = 0;

private:
    std::filesystem::path m_previousDir;
    std::string m_error;
    std::unique_ptr<Engine> m_engine;
    test::OffscreenTarget m_target;
    AssetHandle<Area> m_areaHandle;
    std::vector<AssetHandle<RenderMaterial2>> m_materials;
    std::unique_ptr<bench::CountingDevice> m_device;
};

void BM_Sprites_10000_RotatedAndMasked(benchmark::State& state) {
    SpriteScene scene;
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    scene.frame();  // warm-up: shaders and buffers in use once
    if (!scene.firstSpriteShows()) {
        state.SkipWithError("the sprites did not reach the target");
        return;
    }
    scene.stepMs = scene.renderMs = scene.finishMs = 0;
    const std::uint64_t drawsBefore = scene.draws();
    const std::uint64_t mapsBefore = scene.maps();
    for (auto _ : state) scene.frame();
    const double frames = static_cast<double>(state.iterations());
    state.counters["draw_calls_per_frame"] =
        frames > 0 ? static_cast<double>(scene.draws() - drawsBefore) / frames : 0.0;
    state.counters["maps_per_frame"] = frames > 0 ? static_cast<double>(scene.maps() - mapsBefore) / frames : 0.0;
    state.counters["step_ms"] = frames > 0 ? scene.stepMs / frames : 0.0;
    state.counters["render_ms"] = frames > 0 ? scene.renderMs / frames : 0.0;
    state.counters["finish_ms"] = frames > 0 ? scene.finishMs / frames : 0.0;
    state.counters["plain_drawn"] = scene.renderer().plainCount();
    state.counters["masked_drawn"] = scene.renderer().maskedCount();
    state.counters["masked_vertices"] = scene.renderer().maskedVertexCount();
}

}  // namespace

// Mesa renders on worker threads: wall-clock time is the measure.
BENCHMARK(BM_Sprites_10000_RotatedAndMasked)->Unit(benchmark::kMillisecond)->UseRealTime();

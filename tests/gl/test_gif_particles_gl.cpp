// GIF frames uploaded through pixel-unpack buffers into a standalone texture
// and into the atlas, and particles drawn by a running engine, read back.

#include <epoxy/gl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_gif_system.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gif_writer.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// Each test starts with a two-layer atlas of 64 × 64 texels and a GL context that the GIF code is
// told it may use directly. Tests that run an Engine switch that flag off again, and the particle
// tests also swap the atlas for larger limits through startParticleEngine.
class GifUpload : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Limits come before createAtlas, which sizes the atlas from them. 64 × 64 × 2 is small
        // enough to read back whole in atlasTexel.
        gfx::setAtlasLimits(64, 2);
        ASSERT_TRUE(gfx::createAtlas());
        assumeGlContextForGifs(true);
    }
    void TearDown() override {
        // Undoes SetUp in reverse and leaves the base fixture for last, so the atlas is destroyed
        // before anything GlTest takes down.
        assumeGlContextForGifs(false);
        gfx::destroyAtlas();
        // Without this the 64 or 256 texel limit would carry over into later tests of the same
        // process.
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
    // An engine with sprite and particle drawing, its window the size of a
    // 160 × 90 target, GIF frames uploaded on the engine's own jobs.
    void startParticleEngine(Engine& engine) {
        // The flag and the small atlas from SetUp are cleared first, and the new limits are in
        // place before initialize runs. makeTarget also has to come early, because m_width and
        // m_height are read for the size event below.
        assumeGlContextForGifs(false);
        makeTarget(160, 90);
        gfx::destroyAtlas();
        gfx::setAtlasLimits(256, 2);
        engine.enableGraphicsWithoutWindow();
        engine.addSystem<SpriteRendererSystem>();
        engine.addSystem<ParticleRendererSystem>();
        // A failed ASSERT only leaves this helper, not the test that called it. That is why
        // callers check HasFatalFailure() before they touch the engine.
        ASSERT_TRUE(engine.initialize());
        // There is no window to report a size, so the test sends the size event itself and gives
        // the camera the same resolution.
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{m_width, m_height};
        engine.eventQueue().dispatch(size);
        Camera::onResolutionChange(m_width, m_height);
    }
    // Makes `area` current with an unzoomed camera at the origin over black.
    static void showWholeArea(Engine& engine, Area& area) {
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0, 0, 0, 1);
        engine.setArea(&area);
    }
};

// The colour of a palette entry as a texel read with GL_RGBA and GL_UNSIGNED_BYTE on a
// little-endian machine: red in the lowest byte, alpha always 255. An entry of 0x10, 0x20, 0x30
// becomes 0xFF302010. GlTest::pixel uses the opposite order, with red in the highest byte.
std::uint32_t packed(std::uint32_t paletteIndex) {
    std::uint8_t rgb[3];
    test::gifPaletteColor(paletteIndex, rgb);
    return std::uint32_t{rgb[0]} | (std::uint32_t{rgb[1]} << 8) | (std::uint32_t{rgb[2]} << 16) | (0xFFu << 24);
}

}  // namespace

TEST_F(GifUpload, FramesReachAStandaloneTextureAndTheAtlas) {
    test::TempWorkingDirectory dir;
    // Two frames of 6 × 5 texels, one filled with palette entry 3 and one with entry 9. Each is
    // shown for 5 hundredths of a second, the unit GIF delays are stored in.
    ASSERT_TRUE(test::writeTestGif("two.gif", 6, 5, {3, 9}, {5, 5}));
    // Declared before the textures so that it is destroyed after them, as they refer to its
    // sources.
    GifSystem gifs;
    Texture2D standalone(true);
    Texture2D atlased(false);
    // The file is loaded twice, once for each kind of target. The second argument matches the flag
    // the texture was constructed with.
    const std::uint32_t a = gifs.load("two.gif", true, false);
    const std::uint32_t b = gifs.load("two.gif", false, false);
    standalone.setGifSource(a);
    atlased.setGifSource(b);

    // glGetTexImage returns the whole level, so all 30 texels are fetched and one is picked. (5,
    // 4) is index 4 * 6 + 5 = 29, the last one.
    auto standaloneTexel = [&](int x, int y) {
        std::vector<std::uint32_t> texels(6 * 5);
        glBindTexture(GL_TEXTURE_2D, standalone.id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels[static_cast<std::size_t>(y * 6 + x)];
    };
    // The image lies 8 texels inside its atlas rectangle because of the border. For a rectangle at
    // (0, 0) on layer 0, image texel (5, 4) is atlas texel (13, 12), index 12 * 64 + 13 = 781.
    auto atlasTexel = [&](int x, int y) {
        std::vector<std::uint32_t> layers(64 * 64 * 2);
        glBindTexture(GL_TEXTURE_2D_ARRAY, gfx::textureArrayId());
        glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers.data());
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        const std::size_t layer = atlased.id;
        return layers[layer * 64 * 64 +
                      static_cast<std::size_t>((atlased.atlasRect.y0 + 8 + y) * 64 + atlased.atlasRect.x0 + 8 + x)];
    };

    // A step of zero seconds uploads frame 0 and gives both textures their size without moving
    // playback on. The first and last texels are checked so that a short or shifted upload would
    // show.
    gifs.update(0.0f);
    ASSERT_NE(standalone.id, 0u);
    EXPECT_EQ(atlased.width, 6u);
    EXPECT_EQ(standaloneTexel(0, 0), packed(3));
    EXPECT_EQ(standaloneTexel(5, 4), packed(3));
    EXPECT_EQ(atlasTexel(0, 0), packed(3));
    EXPECT_EQ(atlasTexel(5, 4), packed(3));

    gifs.update(0.03f);  // frame 0 is due for 50 ms
    EXPECT_EQ(standaloneTexel(2, 2), packed(3));
    // 0.06 s have now passed, beyond the 0.05 s of frame 0, so frame 1 (entry 9) is showing.
    gifs.update(0.03f);
    EXPECT_EQ(standaloneTexel(2, 2), packed(9));
    EXPECT_EQ(atlasTexel(5, 4), packed(9));
    // Another 0.06 s outlasts frame 1 as well, and playback wraps round to frame 0.
    gifs.update(0.06f);
    EXPECT_EQ(standaloneTexel(2, 2), packed(3));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    standalone.release();
    atlased.release();
    // Releasing the textures is enough to drop their sources; nothing unloads them by hand.
    EXPECT_EQ(gifs.sourceCount(), 0u);
}

TEST_F(GifUpload, AnEngineLoadsAGifTextureAndPlaysIt) {
    // The asset manager decodes on a worker; the update links and plays it.
    test::TempWorkingDirectory dir;
    std::filesystem::create_directories("assets/graphics");
    ASSERT_TRUE(test::writeTestGif("assets/graphics/blink.gif", 4, 4, {1, 2, 3}, {2, 2, 2}));
    assumeGlContextForGifs(false);
    Engine engine(0, nullptr);
    engine.enableGraphicsWithoutWindow();
    engine.addSystem<GifSystem>();
    ASSERT_TRUE(engine.initialize());
    {
        // The handles live in an inner scope so that they are gone before engine.shutdown().
        AssetHandle<Texture2D> texture = engine.assets().loadTexture("blink", "assets/graphics/blink.gif");
        AssetHandle<Area> area = engine.assets().createArea("gif area");
        engine.setArea(area.get());
        // The second callback runs whole frames while waiting, since the load needs the main loop
        // as well as the worker to finish.
        EXPECT_TRUE(test::waitUntil([&] { return engine.assets().getPendingTextureCount() == 0; },
                                    [&] {
                                        engine.startFrame();
                                        engine.fixedUpdate(0.016f);
                                        engine.endFrame();
                                    }));
        // One more update after the pending count reaches zero, so the GIF system has certainly
        // had a turn with the loaded texture.
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        ASSERT_TRUE(texture.isLoaded());
        ASSERT_NE(texture->gifSource, Texture2D::kNoGifSource);
        GifSystem* gifs = engine.getSystem<GifSystem>();
        const GifSource* source = gifs->find(texture->gifSource);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->buffersCreated);
        EXPECT_EQ(source->frameCount, 3u);
        EXPECT_EQ(texture->width, 4u);
        engine.setArea(nullptr);
    }
    engine.shutdown();
}

TEST_F(GifUpload, ParticlesAppearAroundTheirEmitter) {
    Engine engine(0, nullptr);
    startParticleEngine(engine);
    if (HasFatalFailure()) return;
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("particles");
        Area& area = *areaHandle.get();
        showWholeArea(engine, area);

        AssetHandle<RenderMaterial2> plain = engine.assets().createMaterial("particle", COLORED, ALPHA_BLENDING);
        Entity* e = area.createEntity("Sparks");
        e->transform().setPosition({4, 4.5f, 0});
        ParticleEmitterComponent* emitter = e->addComponent<ParticleEmitterComponent>();
        emitter->material = plain;
        // All 20 particles exist after a single update, and with a lifetime of 10 s none expires
        // before the count is checked. Equal minimum and maximum lifetimes, and equal start and
        // end sizes and colours, keep the picture independent of chance and age.
        emitter->populate_instantly = true;
        emitter->max_particles = 20;
        emitter->min_lifetime = emitter->max_lifetime = 10.0f;
        emitter->start_size = emitter->end_size = glm::vec2(3, 3);
        emitter->start_color = emitter->end_color = Color(0, 1, 0, 1);

        engine.startFrame();
        engine.fixedUpdate(0.016f);
        EXPECT_EQ(engine.getSystem<ParticleRendererSystem>()->numParticles, 20u);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        // The 16 × 9 view covers 160 × 90 pixels, 10 per unit, so the emitter at (4, 4.5) is at
        // pixel (40, 45). The far sample is 10 units to its right. Green is in bits 16 to 23 and
        // red in the top byte.
        const std::uint32_t centre = pixel(40, 45);
        const std::uint32_t far = pixel(140, 45);
        EXPECT_GT((centre >> 16) & 0xFF, 200u) << std::hex << centre;
        EXPECT_LT(centre >> 24, 50u) << std::hex << centre;
        EXPECT_LT((far >> 16) & 0xFF, 50u) << std::hex << far;

        // The area is detached and the material and entities are let go while the engine still
        // runs, ahead of shutdown.
        engine.setArea(nullptr);
        plain.release();
        area.clearEntities();
    }
    engine.shutdown();
}

TEST_F(GifUpload, MaskedParticlesShowOnlyOverTheirMask) {
    Engine engine(0, nullptr);
    startParticleEngine(engine);
    if (HasFatalFailure()) return;
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("masked particles");
        Area& area = *areaHandle.get();
        showWholeArea(engine, area);

        // Plain white texels leave the sprite and particle colours unchanged when multiplied with
        // them.
        const std::vector<std::uint32_t> white(16, 0xFFFFFFFFu);
        AssetHandle<Texture2D> texture = engine.assets().createTexture("white", false);
        ASSERT_TRUE(texture->create(white.data(), 4, 4));
        AssetHandle<RenderMaterial2> textured =
            engine.assets().createMaterial("white material", TEXTURED, ALPHA_BLENDING);
        textured->diffuse = texture;

        // The mask: a dim sprite over the left half of the view.
        // The view looks down -z: nearer things have the higher z.
        Entity* wall = area.createEntity("Wall");
        wall->transform().setPosition({0, 0, -2});
        wall->transform().setScale({8, 9, 1});
        SpriteComponent* sprite = wall->addComponent<SpriteComponent>();
        sprite->material = textured;
        // 0.2 gives a green channel of about 51, which falls between the limits of 20 and 100
        // checked for the wall alone and well below the particles' 200.
        sprite->color = Color(0.2f, 0.2f, 0.2f, 1);

        // Particles across the middle, clipped to the wall.
        Entity* e = area.createEntity("Sparks");
        e->transform().setPosition({8, 4.5f, -1});
        ParticleEmitterComponent* emitter = e->addComponent<ParticleEmitterComponent>();
        emitter->material = textured;
        // This flag sends the emitter's particles down the masked path, which
        // maskedParticleVertexCount counts at four vertices each.
        emitter->flags = 1;
        emitter->populate_instantly = true;
        emitter->max_particles = 5;
        emitter->min_lifetime = emitter->max_lifetime = 10.0f;
        emitter->start_size = emitter->end_size = glm::vec2(6, 6);
        emitter->start_color = emitter->end_color = Color(0, 1, 0, 1);

        engine.startFrame();
        engine.fixedUpdate(0.016f);
        ParticleRendererSystem& particles = *engine.getSystem<ParticleRendererSystem>();
        EXPECT_EQ(particles.maskedParticleVertexCount, 5u * 4u);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        // A 6-unit particle centred at x = 8 spans 5 to 11, pixels 50 to 110, while the wall ends
        // at pixel 80. So 60 has both, 100 has a particle without wall behind it, and 10 has only
        // the wall.
        const std::uint32_t inside = pixel(60, 45);    // particles over the wall
        const std::uint32_t outside = pixel(100, 45);  // particles beyond it
        const std::uint32_t wallOnly = pixel(10, 45);  // the wall alone
        EXPECT_GT((inside >> 16) & 0xFF, 200u) << std::hex << inside;
        EXPECT_LT((outside >> 16) & 0xFF, 50u) << std::hex << outside;
        EXPECT_LT((wallOnly >> 16) & 0xFF, 100u) << std::hex << wallOnly;
        EXPECT_GT((wallOnly >> 16) & 0xFF, 20u) << std::hex << wallOnly;

        engine.setArea(nullptr);
        textured.release();
        texture.release();
        area.clearEntities();
    }
    engine.shutdown();
}

// Parallax backgrounds drawn by a running engine through the scene framebuffer
// into a target, read back: behind the sprites, and moved by the camera's
// place in the region.

#include <epoxy/gl.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_parallax_component.h"
#include "engine/graphics/oska_parallax_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gl_context.h"

using namespace oska;

namespace {

class ParallaxDrawing : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(160, 90);  // 10 pixels per view unit
        gfx::setAtlasLimits(64, 2);
    }
    void TearDown() override {
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
    bool red(std::uint32_t p) const { return (p >> 24) > 200 && ((p >> 16) & 0xFF) < 50; }
    bool green(std::uint32_t p) const { return (p >> 24) < 50 && ((p >> 16) & 0xFF) > 200; }
    bool black(std::uint32_t p) const { return (p >> 24) < 50 && ((p >> 16) & 0xFF) < 50; }
};

}  // namespace

TEST_F(ParallaxDrawing, BackgroundLiesBehindSpritesAndSlidesWithTheCamera) {
    Engine engine(0, nullptr);
    engine.enableGraphicsWithoutWindow();
    engine.addSystem<ParallaxSystem>();
    engine.addSystem<SpriteRendererSystem>();
    ASSERT_TRUE(engine.initialize());
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine.eventQueue().dispatch(size);
    Camera::onResolutionChange(m_width, m_height);
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("parallax");
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0, 0, 0, 1);
        engine.setArea(&area);

        AssetHandle<Texture2D> texture = engine.assets().createTexture("bg texture", false);
        AssetHandle<RenderMaterial2> plain = engine.assets().createMaterial("plain", COLORED, ALPHA_BLENDING);
        plain->diffuse = texture;

        // A green background over the whole view, moving 4 units across its region.
        Entity* bg = area.createEntity("Background");
        ParallaxComponent* parallax = bg->addComponent<ParallaxComponent>();
        parallax->bounds = Rect2f(0, 0, 16, 9);
        parallax->layers.front().texture = plain;
        parallax->layers.front().tint = Color(0, 1, 0, 1);
        parallax->layers.front().speed = glm::vec2(4, 0);

        // A red sprite over the left half: the background pass replays first, so the sprite covers it.
        Entity* block = area.createEntity("Block");
        block->transform().setScale({8, 9, 1});
        SpriteComponent* sprite = block->addComponent<SpriteComponent>();
        sprite->material = plain;
        sprite->color = Color(1, 0, 0, 1);

        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        EXPECT_TRUE(red(pixel(40, 45))) << std::hex << pixel(40, 45);
        EXPECT_TRUE(green(pixel(120, 45))) << std::hex << pixel(120, 45);

        // The camera at the region's right edge: the view shows world x from
        // -16 to 0 and the layer has slid 4 units left, so only its last four
        // units (view x 12 to 16) show.
        block->setActive(false);
        area.camera.setPosition({16, 0, 0});
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        EXPECT_TRUE(black(pixel(100, 45))) << std::hex << pixel(100, 45);
        EXPECT_TRUE(green(pixel(140, 45))) << std::hex << pixel(140, 45);

        engine.setArea(nullptr);
        area.clearEntities();
        plain.release();
        texture.release();
        areaHandle.release();
    }
    engine.shutdown();
}

// A running engine drawing an area's sprites through the scene framebuffer
// into a target, read back.

#include <epoxy/gl.h>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gl_context.h"

using namespace oska;

namespace {

class EngineRendering : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(160, 90);
        gfx::setAtlasLimits(256, 2);
    }
    void TearDown() override {
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(EngineRendering, SpritesAppearWhereTheCameraSeesThem) {
    Engine engine(0, nullptr);
    engine.enableGraphicsWithoutWindow();
    engine.addSystem<SpriteRendererSystem>();
    ASSERT_TRUE(engine.initialize());
    ASSERT_TRUE(gfx::isInitialized());
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine.eventQueue().dispatch(size);
    Camera::onResolutionChange(m_width, m_height);

    AssetHandle<Area> areaHandle = engine.assets().createArea("test");
    Area& area = *areaHandle.get();
    area.camera.setPosition({0, 0, 0});
    area.camera.setZoom({1, 1, 1});
    area.camera.clearColor() = Color(0, 0, 0, 1);
    engine.setArea(&area);

    AssetHandle<RenderMaterial2> red = engine.assets().createMaterial("red", COLORED, ALPHA_BLENDING);
    Entity* e = area.createEntity("Block");
    e->transform().setPosition({0, 0, 0});
    e->transform().setScale({8, 9, 1});  // the left half of the 16 x 9 view
    SpriteComponent* sprite = e->addComponent<SpriteComponent>();
    sprite->material = red;
    sprite->color = Color(1, 0, 0, 1);

    engine.startFrame();
    engine.fixedUpdate(0.016f);
    EXPECT_EQ(engine.getSystem<SpriteRendererSystem>()->plainCount(), 1u);
    engine.render(m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    const std::uint32_t left = pixel(40, 45);
    const std::uint32_t right = pixel(120, 45);
    EXPECT_GT(left >> 24, 200u) << std::hex << left;
    EXPECT_LT((left >> 16) & 0xFF, 50u);
    EXPECT_LT(right >> 24, 50u) << std::hex << right;

    engine.setArea(nullptr);
    red.release();
    sprite = nullptr;
    area.clearEntities();
    areaHandle.release();
    engine.shutdown();
}

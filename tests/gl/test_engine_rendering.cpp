// A running engine drawing an area's sprites through the scene framebuffer
// into a target, read back.

#include <epoxy/gl.h>

#include <chrono>
#include <thread>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_text_component.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

class EngineRendering : public test::GlTest {
protected:
    // Initialises the engine on the fixture's context (all systems with
    // `init`) and tells it the target's size.
    void start(Engine& engine, bool allSystems) {
        engine.enableGraphicsWithoutWindow();
        ASSERT_TRUE(allSystems ? engine.init() : engine.initialize());
        ASSERT_TRUE(gfx::isInitialized());
        Event size(EVENT_WINDOW_SIZE);
        size.size = SizeEvent{m_width, m_height};
        engine.eventQueue().dispatch(size);
        Camera::onResolutionChange(m_width, m_height);
    }
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(160, 90);
        gfx::setAtlasLimits(1024, 2);  // room for the default font's page
    }
    void TearDown() override {
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
};

}  // namespace

TEST_F(EngineRendering, SpritesAppearWhereTheCameraSeesThem) {
    Engine engine(0, nullptr);
    engine.addSystem<SpriteRendererSystem>();
    start(engine, false);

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

TEST_F(EngineRendering, TheTestAreaShowsItsSprites) {
    Engine engine(0, nullptr);
    start(engine, true);

    {
        AssetHandle<Area> area = engine.assets().loadArea("RenderTest", "assets/areas/test/RenderTest.area.json");
        ASSERT_TRUE(area.isLoaded());
        engine.setArea(area.get());
        EXPECT_TRUE(test::waitUntil([&] { return engine.assets().getPendingTextureCount() == 0; },
                                    [&] {
                                        engine.startFrame();
                                        engine.fixedUpdate(0.016f);
                                    }));
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        EXPECT_GE(engine.getSystem<SpriteRendererSystem>()->plainCount(), 4u);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        // "Quadrants" covers world (1, 1)-(5, 5): its top-left quarter is red.
        // Pixels: 10 per unit, y up in the read-back.
        const std::uint32_t topLeft = pixel(20, 90 - 20);
        EXPECT_GT(topLeft >> 24, 200u) << std::hex << topLeft;
        engine.setArea(nullptr);
    }
    engine.shutdown();
}

TEST_F(EngineRendering, HigherDepthDrawsOverLowerWhateverTheOrder) {
    Engine engine(0, nullptr);
    engine.addSystem<SpriteRendererSystem>();
    start(engine, false);
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("z order");
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        engine.setArea(&area);
        AssetHandle<RenderMaterial2> plain = engine.assets().createMaterial("plain", COLORED, ALPHA_BLENDING);
        auto add = [&](const char* name, float z, Color color) {
            Entity* e = area.createEntity(name);
            e->transform().setPosition({4, 2, z});
            e->transform().setScale({8, 5, 1});
            SpriteComponent* s = e->addComponent<SpriteComponent>();
            s->material = plain;
            s->color = color;
        };
        // The view looks down -z: depths run from 0 (nearest) to -100.
        add("Near", -1.0f, Color(1, 0, 0, 1));  // made first, drawn last
        add("Far", -2.0f, Color(0, 1, 0, 1));
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        const std::uint32_t p = pixel(80, 45);
        EXPECT_GT(p >> 24, 200u) << std::hex << p;
        EXPECT_LT((p >> 16) & 0xFF, 50u) << std::hex << p;
        engine.setArea(nullptr);
        area.clearEntities();
    }
    engine.shutdown();
}

TEST_F(EngineRendering, TextColoursOnlyItsMeasuredBox) {
    Engine engine(0, nullptr);
    engine.addSystem<TextSystem>();
    start(engine, false);
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("text");
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0, 0, 0, 1);
        engine.setArea(&area);
        Entity* e = area.createEntity("Hello");
        e->transform().setPosition({2, 3, 0});
        TextComponent* text = e->addComponent<TextComponent>();
        text->text = "Hello";
        text->font_size = 3.0f;
        EXPECT_TRUE(test::waitUntil([&] { return engine.assets().getPendingTextureCount() == 0; },
                                    [&] {
                                        engine.startFrame();
                                        engine.fixedUpdate(0.016f);
                                    }));
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        const BitmapFont& font = *engine.getSystem<TextSystem>()->defaultFont().get();
        const float w = font.textWidth("Hello", 3.0f);
        const float h = font.textHeight("Hello", 3.0f);
        // View units to target pixels (10 per unit; read-back rows go up).
        int inside = 0, outside = 0;
        const std::vector<std::uint8_t> rgba = readPixels();
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const std::uint8_t r = rgba[static_cast<std::size_t>((y * m_width + x) * 4)];
                if (r < 128) continue;
                const float vx = (x + 0.5f) / 10.0f;
                const float vy = 9.0f - (y + 0.5f) / 10.0f;
                const bool inBox = vx >= 2.0f - 0.1f && vx <= 2.0f + w + 0.1f && vy >= 3.0f - 0.1f && vy <= 3.0f + h + 0.1f;
                (inBox ? inside : outside)++;
            }
        }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
        engine.setArea(nullptr);
        area.clearEntities();
    }
    engine.shutdown();
}

// The render size chosen during a step (the options' resolution list, drawn
// after the systems have recorded the step's draws), in the last step of a
// frame or in one before it (a frame runs up to four steps, and the later
// ones record their draws after the change): the frame shows the scene, not
// a blank picture, and so does the next, with the sprite renderer alone and
// with every system presenting through the HDR chain (its scene read a frame
// late, as the program reads it).
TEST_F(EngineRendering, TheFrameInWhichTheRenderSizeChangesShowsTheScene) {
    for (const bool allSystems : {false, true}) {
        SCOPED_TRACE(allSystems ? "every system" : "the sprite renderer alone");
        Engine engine(0, nullptr);
        if (!allSystems) engine.addSystem<SpriteRendererSystem>();
        start(engine, allSystems);
        if (HDRControlSystem* hdr = engine.findSystem<HDRControlSystem>()) hdr->readSceneLate = true;
        Camera::autoResolution() = false;
        Camera::setResolutionType(Camera::RESOLUTION_1280_720);

        AssetHandle<Area> areaHandle = engine.assets().createArea("test");
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0, 0, 0, 1);
        engine.setArea(&area);
        AssetHandle<RenderMaterial2> red = engine.assets().createMaterial("red", COLORED, ALPHA_BLENDING);
        Entity* e = area.createEntity("Block");
        e->transform().setScale({8, 9, 1});  // the left half of the view
        SpriteComponent* sprite = e->addComponent<SpriteComponent>();
        sprite->material = red;
        sprite->color = Color(1, 0, 0, 1);

        // One frame: a step, the change (type -1: none), `stepsAfter` more
        // steps, the render; the pixel in the block's middle.
        auto frame = [&](int type, int stepsAfter) {
            engine.startFrame();
            engine.fixedUpdate(0.016f);
            if (type >= 0) Camera::setResolutionType(type);
            for (int i = 0; i < stepsAfter; ++i) engine.fixedUpdate(0.016f);
            engine.render(m_framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
            return pixel(40, 45);
        };
        for (int i = 0; i < 3; ++i) frame(-1, 0);
        const std::uint32_t before = frame(-1, 0);
        EXPECT_GT(before >> 24, 100u) << std::hex << before;
        for (const int stepsAfter : {0, 1}) {
            for (const int type : {Camera::RESOLUTION_1920_1080, Camera::RESOLUTION_1280_720}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", steps after the change " << stepsAfter);
                const std::uint32_t changed = frame(type, stepsAfter);
                EXPECT_EQ(changed, before) << std::hex << changed << " against " << before;
                const std::uint32_t next = frame(-1, 0);
                EXPECT_EQ(next, before) << std::hex << next << " against " << before;
            }
        }
        engine.setArea(nullptr);
        red.release();
        area.clearEntities();
        areaHandle.release();
        engine.shutdown();
        Camera::autoResolution() = true;
    }
}

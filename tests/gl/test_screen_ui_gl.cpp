// The heads-up display rendered by a running engine into a target and read
// back: each health bar's full image shows up to the player's health and the
// empty image beyond it.

#include <epoxy/gl.h>

#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/physics/oska_combat_component.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

class ScreenUiGl : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(160, 90);  // 10 pixels per view unit
        gfx::setAtlasLimits(1024, 2);
    }
    void TearDown() override {
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
    }
    // A 4 x 1 texture of one colour (bars a quarter as high as wide).
    static AssetHandle<Texture2D> solid(Engine& engine, const char* name, std::uint32_t abgr) {
        AssetHandle<Texture2D> texture = engine.assets().createTexture(name, false);
        const std::vector<std::uint32_t> pixels(4, abgr);
        EXPECT_TRUE(texture->create(pixels.data(), 4, 1));
        return texture;
    }
    // A pixel at view coordinates (y down).
    std::uint32_t at(float x, float y) {
        return pixel(static_cast<int>(x * 10.0f), m_height - 1 - static_cast<int>(y * 10.0f));
    }
    static int red(std::uint32_t p) { return (p >> 24) & 0xFF; }
    static int green(std::uint32_t p) { return (p >> 16) & 0xFF; }
    static int blue(std::uint32_t p) { return (p >> 8) & 0xFF; }
};

}  // namespace

TEST_F(ScreenUiGl, HealthBarsShowTheFullImageUpToTheHealth) {
    Engine engine(0, nullptr);
    engine.addSystem<SpriteRendererSystem>();
    ScreenUISystem* hud = engine.addSystem<ScreenUISystem>();
    engine.enableGraphicsWithoutWindow();
    ASSERT_TRUE(engine.initialize());
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine.eventQueue().dispatch(size);
    Camera::onResolutionChange(m_width, m_height);
    {
        AssetHandle<Area> areaHandle = engine.assets().createArea("hud");
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        area.camera.clearColor() = Color(0, 0, 0, 1);
        engine.setArea(&area);
        // A dark red sprite over the lower half of the view opens the scene
        // pass that the HUD's passes draw after.
        AssetHandle<RenderMaterial2> plain = engine.assets().createMaterial("plain", COLORED, ALPHA_BLENDING);
        Entity* floor = area.createEntity("Floor");
        floor->transform().setPosition({0, 5, 0});
        floor->transform().setScale({16, 4, 1});
        SpriteComponent* sprite = floor->addComponent<SpriteComponent>();
        sprite->material = plain;
        sprite->color = Color(0.5f, 0, 0, 1);

        AssetHandle<Texture2D> full = solid(engine, "full", 0xFF00FF00u);    // green
        AssetHandle<Texture2D> empty = solid(engine, "empty", 0xFFFF0000u);  // blue
        for (auto* m : {&hud->healthFull1, &hud->healthFull2, &hud->shieldFull}) {
            ASSERT_TRUE(m->isLoaded());
            (*m)->diffuse = full;
        }
        for (auto* m : {&hud->healthLow1, &hud->healthLow2, &hud->shieldLow}) {
            ASSERT_TRUE(m->isLoaded());
            (*m)->diffuse = empty;
        }

        CombatComponent one(20.0f, CombatEntityType::PLAYER);
        CombatComponent two(5.0f, CombatEntityType::PLAYER);
        one.max_health = 100.0f;
        one.health = 50.0f;  // the left bar full up to x = 2.02
        two.max_health = 100.0f;
        two.health = 25.0f;  // the right bar full from x = 14.85

        engine.startFrame();
        ScreenUISystem::setPlayerHud(0, &one);
        ScreenUISystem::setPlayerHud(1, &two);
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        ASSERT_GT(red(at(8.0f, 8.0f)), 100);  // the frame was rendered

        const float y = 0.6f;  // inside both bars (0.16 to 1.03)
        struct Probe {
            float x;
            bool full;
        };
        for (const Probe& p : {Probe{1.0f, true}, Probe{3.0f, false}, Probe{13.0f, false}, Probe{15.2f, true}}) {
            const std::uint32_t c = at(p.x, y);
            SCOPED_TRACE(::testing::Message() << "x " << p.x << " colour " << std::hex << c);
            if (p.full) {
                EXPECT_GT(green(c), 150);
                EXPECT_LT(blue(c), 100);
            } else {
                EXPECT_GT(blue(c), 150);
                EXPECT_LT(green(c), 100);
            }
            EXPECT_LT(red(c), 120);
        }
        // Below the band nothing is drawn.
        EXPECT_LT(green(at(8.0f, 7.0f)) + blue(at(8.0f, 7.0f)), 30);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // A step without the players' registrations leaves the bars away.
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        EXPECT_LT(green(at(1.0f, y)), 60);
        EXPECT_LT(blue(at(3.0f, y)), 60);
        engine.setArea(nullptr);
    }
    engine.shutdown();
}

// Lights on a real context: a light brightens the scene around it and a
// sprite between the light and a point leaves that point in shadow.

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_light_component.h"
#include "engine/graphics/oska_light_renderer_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_engine_gl_test.h"

using namespace oska;

namespace {

// Checks the light renderer by the pixels it leaves: a test sets up an engine with a light system
// over a black 160 x 90 target, places lights and occluders as entities, renders with frame() and
// reads the red channel at world points with at(). The readings come from whatever the last
// frame() drew, so a change to the scene shows only after another frame(). Entities stay in the
// area between frames, which lets a test add one thing, render again and compare with the earlier
// reading.
int red(std::uint32_t rgba) { return static_cast<int>(rgba >> 24); }

class Lights : public test::EngineGlTest {
protected:
    void SetUp() override {
        EngineGlTest::SetUp();
        makeEngine(160, 90);  // 10 pixels per view unit
        lights = engine->addSystem<LightRendererSystem>();
        ASSERT_TRUE(startEngine("lights"));
        Area& area = *areaHandle.get();
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
        // Black gives the readings a zero base, so the red that at() returns comes from light
        // alone.
        area.camera.clearColor() = Color(0, 0, 0, 1);
    }
    void TearDown() override {
        // The handle is a fixture member and would otherwise still hold the material while the
        // base class tears the engine down.
        occluderMaterial.release();
        EngineGlTest::TearDown();
    }
    // A round light of reach about 3.8 units at p.
    LightComponent* addLight(glm::vec3 p) {
        Entity* e = areaHandle->createEntity("Light");
        e->transform().setPosition(p);
        LightComponent* light = e->addComponent<LightComponent>();
        // 6.2831855 is 2π, so the cone is a full circle and the light has no dark side.
        light->setConeArc(6.2831855f);
        light->transform.setScale({6, 0, 0});
        light->setAngularFalloff(0.0f);
        light->setFractionOccluded(1.0f);
        return light;
    }
    void addOccluder(glm::vec3 p, glm::vec3 scale) {
        // The first call builds the white material and later occluders share it. A failed ASSERT
        // here returns from this helper only; the calling test carries on.
        if (!occluderMaterial.isLoaded()) {
            AssetHandle<Texture2D> texture = engine->assets().createTexture("occluder", false);
            const std::vector<std::uint32_t> opaque(16, 0xFFFFFFFFu);
            ASSERT_TRUE(texture->create(opaque.data(), 4, 4));
            occluderMaterial = engine->assets().createMaterial("occluder material", TEXTURED, ALPHA_BLENDING);
            occluderMaterial->diffuse = texture;
        }
        Entity* e = areaHandle->createEntity("Occluder");
        e->transform().setPosition(p);
        e->transform().setScale(scale);
        SpriteComponent* sprite = e->addComponent<SpriteComponent>();
        sprite->material = occluderMaterial;
        sprite->ignored_light_flags = 0;
    }
    // One step and one frame; the red channel at world point (x, y).
    void frame() {
        engine->startFrame();
        engine->fixedUpdate(0.016f);
        engine->render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }
    // World y grows downward while GL rows count from the bottom, hence the flip: (9.0, 3.3) reads
    // column 90, row 57. A y under 0.1 gives row 90, one past the last.
    int at(float x, float y) { return red(pixel(static_cast<int>(x * 10.0f), 90 - static_cast<int>(y * 10.0f))); }

    LightRendererSystem* lights = nullptr;
    AssetHandle<RenderMaterial2> occluderMaterial;
};

}  // namespace

TEST_F(Lights, ALightBrightensWhatItReachesAndAnOccluderCastsAShadow) {
    ASSERT_TRUE(gfx::standardShader(LIGHTING_WARP).isLinked());
    ASSERT_TRUE(gfx::standardShader(LIGHTING_UNWARP).isLinked());
    ASSERT_TRUE(gfx::standardShader(LIGHTING_ALPHA).isLinked());

    addLight({8.0f, 4.5f, 0.0f});
    frame();
    EXPECT_EQ(lights->mapSize(), 512u);  // 0.4 x 1280
    EXPECT_FLOAT_EQ(lights->heightRatio(), 1.40625f);
    EXPECT_NE(lights->occlusionTexture(), 0u);
    EXPECT_NE(lights->shadowMapTexture(), 0u);
    EXPECT_EQ(lights->lightsRendered, 1u);
    // Left and right both lie 1.8 units from the light at x = 8, so they should match; (1, 1) is
    // about 7.8 units away.
    const int left = at(6.2f, 4.5f), right = at(9.8f, 4.5f), centre = at(8.0f, 4.6f);
    EXPECT_GT(left, 60);
    EXPECT_NEAR(left, right, 12);
    EXPECT_GT(centre, left);
    EXPECT_LT(at(1.0f, 1.0f), 5);  // out of reach

    // A sprite between the light and the right point.
    addOccluder({9.0f, 4.0f, 0.0f}, {0.5f, 1.0f, 1.0f});
    // The occluder spans x 9 to 9.5 and y 4 to 5, so the level ray from (8, 4.5) to (9.8, 4.5) has
    // to cross it.
    frame();
    EXPECT_EQ(lights->occludersDrawnTotal, 1u);
    EXPECT_LT(at(9.8f, 4.5f), 10);
    EXPECT_GT(at(6.2f, 4.5f), 60);
    EXPECT_GT(at(9.0f, 3.3f), 60);  // above the occluder, still lit  // beside the shadow, still lit
}

TEST_F(Lights, OverlappingLightsAdd) {
    LightComponent* a = addLight({7.0f, 4.5f, 0.0f});
    a->color = Color(0.25f, 0.25f, 0.25f, 1.0f);
    frame();
    // x = 7.5 is midway between the two lights, so each adds the same amount. The quarter-strength
    // colours leave room below 255; a clamped sum would fall short of 2 * one.
    const int one = at(7.5f, 4.5f);
    LightComponent* b = addLight({8.0f, 4.5f, 0.0f});
    b->color = Color(0.25f, 0.25f, 0.25f, 1.0f);
    frame();
    const int both = at(7.5f, 4.5f);
    EXPECT_GT(one, 20);
    EXPECT_NEAR(both, 2 * one, 6);
    // After frames with one light and then two, a running total would be 3, so this counts a
    // single frame.
    EXPECT_EQ(lights->lightsRendered, 2u);
}

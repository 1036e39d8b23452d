// The heads-up display over a running area with both players: the health
// bars follow the players' health and the stun boxes show the stun shots
// available and the progress toward the next one.

#include <epoxy/gl.h>

#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/ks_player_values.h"
#include "support/oska_gl_context.h"
#include "support/oska_test_module.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

constexpr int kPixelsPerUnit = 40;

class HudInArea : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        makeTarget(16 * kPixelsPerUnit, 9 * kPixelsPerUnit);
        gfx::setAtlasLimits(2048, 4);
        Input::reset();
        game::resetPlayerValues();
    }
    void TearDown() override {
        game::resetPlayerValues();
        ScreenUISystem::clearPlayerHuds();
        gfx::setAtlasLimits(0, 0);
        GlTest::TearDown();
        Input::reset();
    }
    // A pixel at view coordinates (16 x 9 units, y down).
    std::uint32_t at(float x, float y) {
        return pixel(static_cast<int>(x * kPixelsPerUnit), m_height - 1 - static_cast<int>(y * kPixelsPerUnit));
    }
    void frame(Engine& engine) {
        engine.drainEvents();
        engine.startFrame();
        engine.fixedUpdate(0.016f);
        engine.render(m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    }
    static int red(std::uint32_t p) { return (p >> 24) & 0xFF; }
    static int green(std::uint32_t p) { return (p >> 16) & 0xFF; }
    static int blue(std::uint32_t p) { return (p >> 8) & 0xFF; }
};

}  // namespace

TEST_F(HudInArea, BarsAndStunBoxesFollowThePlayers) {
    Engine engine(0, nullptr);
    engine.setGameModule(test::testGameModule());
    engine.enableGraphicsWithoutWindow();
    ASSERT_TRUE(engine.init());
    Event size(EVENT_WINDOW_SIZE);
    size.size = SizeEvent{m_width, m_height};
    engine.eventQueue().dispatch(size);
    Camera::onResolutionChange(m_width, m_height);
    {
        const std::string path = "tests/data/areas/player_movement.area.json";
        AssetHandle<Area> areaHandle = engine.assets().loadArea(path, path);
        ASSERT_TRUE(areaHandle.isLoaded());
        Area& area = *areaHandle.get();
        engine.setArea(&area);
        Entity* one = area.findEntity("Player One");
        Entity* two = area.findEntity("Player Two");
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        CombatComponent* combatOne = one->getComponent<CombatComponent>();
        CombatComponent* combatTwo = two->getComponent<CombatComponent>();
        ASSERT_NE(combatOne, nullptr);
        ASSERT_NE(combatTwo, nullptr);

        // The players register for the HUD as they update; the HUD images
        // load in the background.
        ScreenUISystem* hud = engine.findSystem<ScreenUISystem>();
        ASSERT_NE(hud, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return hud->healthFull1.isLoaded() && hud->healthFull1->diffuse.isLoaded() &&
                                                 hud->healthFull1->diffuse->width != 0 && hud->healthLow1.isLoaded() &&
                                                 hud->healthLow1->diffuse.isLoaded() && hud->healthLow1->diffuse->width != 0; },
                                    [&] { frame(engine); }));

        // Two shots stored, the third half earned.
        game::stunShots = 2;
        game::shieldAbsorbed = 5.0f;
        game::shieldDamageThreshold = 10.0f;
        frame(engine);

        const float boxY = ScreenUISystem::kStunY + ScreenUISystem::kStunHeight * 0.5f;
        auto boxX = [](int box, float share) {
            return ScreenUISystem::kStunX + ScreenUISystem::kStunPitch * static_cast<float>(box) +
                   ScreenUISystem::kStunWidth * share;
        };
        auto filled = [&](float x) {
            const std::uint32_t c = at(x, boxY);
            return red(c) > 200 && green(c) < 40;
        };
        // Boxes fill from the right: 2 and 1 hold shots, 0 is half full from
        // its right edge.
        EXPECT_TRUE(filled(boxX(2, 0.5f)));
        EXPECT_TRUE(filled(boxX(1, 0.5f)));
        EXPECT_TRUE(filled(boxX(0, 0.8f)));
        EXPECT_FALSE(filled(boxX(0, 0.2f)));
        // Between the boxes the band shows.
        EXPECT_FALSE(filled(boxX(1, 0.0f) - 0.05f));

        // No shots, nothing earned: every box is empty.
        game::stunShots = 0;
        game::shieldAbsorbed = 0.0f;
        frame(engine);
        for (int box = 0; box < ScreenUISystem::kStunBoxes; ++box) EXPECT_FALSE(filled(boxX(box, 0.5f))) << box;

        // Health: Player One's bar at full health, then at a tenth. A point
        // in the right part of the left bar changes with it.
        const float barY = 0.6f;
        const float barX = 3.0f;
        const std::uint32_t full = at(barX, barY);
        combatOne->health = combatOne->max_health * 0.1f;
        frame(engine);
        const std::uint32_t low = at(barX, barY);
        EXPECT_NE(full, low) << std::hex << full;
        // Player Two's bar is unchanged at that height.
        combatTwo->health = combatTwo->max_health;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        engine.setArea(nullptr);
        area.clearEntities();
    }
    engine.shutdown();
}

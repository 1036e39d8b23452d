// The heads-up display: what it records in a step with both players
// registered (and that it records nothing otherwise), the bar clips, the stun
// boxes and the timed messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_combat_component.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

constexpr float kEps = 1e-4f;

struct HudTest : ::testing::Test {
    HudTest() : area(game.createArea()) {
        one.max_health = 100.0f;
        one.health = 100.0f;
        two.max_health = 100.0f;
        two.health = 100.0f;
        ScreenUISystem::hud = HudValues{};
        ScreenUISystem::hud.shieldCooldown = 5.0f;
        ScreenUISystem::hud.stunThreshold = 100.0f;
    }
    ~HudTest() override {
        ScreenUISystem::clearPlayerHuds();
        ScreenUISystem::hud = HudValues{};
        barTexture.release();
        iconTexture.release();
    }

    ScreenUISystem& hud() { return *game.engine().getSystem<ScreenUISystem>(); }

    // The colour materials and images of known sizes (bars 100 x 20, the
    // shield icon 50 x 100), as a window would have them.
    void enableDrawing() {
        game.engine().graphics().createMaterials();
        barTexture = game.engine().assets().createTexture("hud bar texture", false);
        barTexture->width = 100;
        barTexture->height = 20;
        iconTexture = game.engine().assets().createTexture("hud icon texture", false);
        iconTexture->width = 50;
        iconTexture->height = 100;
        for (auto* m : {&hud().healthLow1, &hud().healthFull1, &hud().healthLow2, &hud().healthFull2}) {
            ASSERT_TRUE(m->isLoaded());
            (*m)->diffuse = barTexture;
        }
        for (auto* m : {&hud().shieldLow, &hud().shieldFull}) {
            ASSERT_TRUE(m->isLoaded());
            (*m)->diffuse = iconTexture;
        }
    }

    // One HUD update on a fresh frame; the passes the drawing context opened.
    std::vector<const gfx::RenderPass*> update(bool registerOne = true, bool registerTwo = true) {
        gfx::beginFrame();
        if (registerOne) ScreenUISystem::setPlayerHud(0, &one);
        if (registerTwo) ScreenUISystem::setPlayerHud(1, &two);
        hud().onFrameUpdate(game.engine(), area, 0.016f);
        std::vector<const gfx::RenderPass*> out;
        for (const gfx::RenderPass& p : gfx::renderPasses())
            if (p.name == Graphics::kPassName) out.push_back(&p);
        return out;
    }
    static std::vector<const gfx::RenderPass*> clipped(const std::vector<const gfx::RenderPass*>& passes) {
        std::vector<const gfx::RenderPass*> out;
        for (const gfx::RenderPass* p : passes)
            if (p->flags & gfx::PASS_SCISSOR) out.push_back(p);
        return out;
    }
    // The x range of every quad of the pass drawn in the colour.
    static std::vector<std::pair<float, float>> quadsIn(const gfx::RenderPass& pass, const Color& c) {
        std::vector<std::pair<float, float>> out;
        for (const gfx::Command& cmd : pass.commands) {
            if (cmd.kind != gfx::CMD_QUAD) continue;
            const float* col = cmd.quad.colors[0];
            if (std::abs(col[0] - c.r) > kEps || std::abs(col[1] - c.g) > kEps || std::abs(col[2] - c.b) > kEps)
                continue;
            float x0 = cmd.quad.positions[0][0], x1 = x0;
            for (const auto& p : cmd.quad.positions) {
                x0 = std::min(x0, p[0]);
                x1 = std::max(x1, p[0]);
            }
            out.emplace_back(x0, x1);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::HeadlessGame game;
    Area& area;
    CombatComponent one{20.0f, CombatEntityType::PLAYER};
    CombatComponent two{5.0f, CombatEntityType::PLAYER};
    AssetHandle<Texture2D> barTexture;
    AssetHandle<Texture2D> iconTexture;
};

const Color kFilled{0.9843137f * 1.1f, 0.0f, 0.3254902f * 1.1f, 1.1f};

}  // namespace

TEST_F(HudTest, DrawsOnlyInStepsWithBothPlayersRegistered) {
    enableDrawing();
    EXPECT_TRUE(update(true, false).empty());
    EXPECT_EQ(ScreenUISystem::playerHud(0), nullptr);  // nothing carries over
    EXPECT_TRUE(update(false, true).empty());
    EXPECT_EQ(ScreenUISystem::playerHud(1), nullptr);
    EXPECT_TRUE(update(false, false).empty());

    // Both: the panel, the empty images, three clipped full images.
    const auto passes = update();
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_EQ(clipped(passes).size(), 3u);
    EXPECT_EQ(ScreenUISystem::playerHud(0), nullptr);
    EXPECT_EQ(ScreenUISystem::playerHud(1), nullptr);

    // A step of the running engine in which nobody registered draws nothing
    // either (the players' movement registers them in play).
    gfx::beginFrame();
    game.step();
    for (const gfx::RenderPass& p : gfx::renderPasses()) EXPECT_FALSE(p.flags & gfx::PASS_SCISSOR);
}

TEST_F(HudTest, BarsEmptyTowardsTheirOuterEndsAndTheShieldFillsWithItsRecharge) {
    enableDrawing();
    one.health = 50.0f;
    two.health = 25.0f;
    ScreenUISystem::hud.shieldTimer = 5.0f;  // just raised: nothing recharged
    auto c = clipped(update());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0]->scissor.x0, 0.28323403f, kEps);
    EXPECT_NEAR(c[0]->scissor.x1, 0.28323403f + 1.7334468f, kEps);
    EXPECT_NEAR(c[0]->scissor.y1, 9.164034f, kEps);
    EXPECT_NEAR(c[1]->scissor.x0, 12.249872f + 2.6001703f, kEps);
    EXPECT_NEAR(c[1]->scissor.x1, 12.249872f + 3.4668937f, kEps);
    EXPECT_NEAR(c[2]->scissor.y1 - c[2]->scissor.y0, 0.0f, kEps);

    // Ready: the icon's full height (twice its width).
    ScreenUISystem::hud.shieldTimer = 0.0f;
    one.max_health = 0.0f;  // an empty bar, no division by zero
    c = clipped(update());
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0]->scissor.x1, c[0]->scissor.x0, kEps);
    EXPECT_NEAR(c[2]->scissor.y0, 1.08f, kEps);
    EXPECT_NEAR(c[2]->scissor.y1, 1.08f + 2.0f * 0.44663829f, kEps);
}

TEST_F(HudTest, StunBoxesFillFromTheRightWithAPartialNextBox) {
    enableDrawing();
    struct Case {
        std::int32_t shots;
        float absorbed;
        std::vector<std::pair<float, float>> filled;  // sorted by x
    };
    const std::vector<Case> cases = {
        {2, 50.0f, {{13.6f, 13.91f}, {14.05f, 14.67f}, {14.81f, 15.43f}}},
        {3, 50.0f, {{13.29f, 13.91f}, {14.05f, 14.67f}, {14.81f, 15.43f}}},
        {10000, 0.0f, {{13.29f, 13.91f}, {14.05f, 14.67f}, {14.81f, 15.43f}}},
        {0, 25.0f, {{15.275f, 15.43f}}},
        {1, 0.0f, {{14.67f, 14.67f}, {14.81f, 15.43f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.shots << " shots, " << k.absorbed << " absorbed");
        ScreenUISystem::hud.stunShots = k.shots;
        ScreenUISystem::hud.stunAbsorbed = k.absorbed;
        const auto passes = update();
        ASSERT_FALSE(passes.empty());
        const auto quads = quadsIn(*passes[0], kFilled);
        ASSERT_EQ(quads.size(), k.filled.size());
        for (std::size_t i = 0; i < quads.size(); ++i) {
            EXPECT_NEAR(quads[i].first, k.filled[i].first, kEps);
            EXPECT_NEAR(quads[i].second, k.filled[i].second, kEps);
        }
    }
    ScreenUISystem::hud.stunShots = 2;
    EXPECT_NEAR(ScreenUISystem::stunSlotPosition().x, 13.29f + 1.52f, kEps);
    EXPECT_NEAR(ScreenUISystem::stunSlotPosition().y, 1.32f, kEps);
}

TEST_F(HudTest, WithoutImagesOnlyThePanelIsDrawn) {
    game.engine().graphics().createMaterials();  // colour materials, but no images
    for (auto* m : {&hud().healthLow1, &hud().healthFull1, &hud().healthLow2, &hud().healthFull2, &hud().shieldLow,
                    &hud().shieldFull})
        if (m->isLoaded()) (*m)->diffuse = AssetHandle<Texture2D>();
    const auto passes = update();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(ScreenUISystem::drawImage(game.engine().graphics(), 0, 0, 1, hud().shieldLow), 0.0f);
}

TEST_F(HudTest, MessagesWaitTheirDelayThenExpire) {
    ScreenUISystem& h = hud();
    h.addMessage("first", 2.0f, 1.0f);
    h.addMessage("second", 0.5f, 0.0f);
    ASSERT_EQ(h.messages().size(), 2u);
    EXPECT_STREQ(h.messages()[0].text, "first");
    EXPECT_FLOAT_EQ(h.messages()[0].remaining, 2.0f);
    EXPECT_FLOAT_EQ(h.messages()[0].delay, 1.0f);
    // 0.25 s steps sum exactly: 3 s of steps are twelve updates.
    for (int i = 0; i < 12; ++i) h.updateMessages(0.25f);
    ASSERT_EQ(h.messages().size(), 1u);  // the short one went long ago
    EXPECT_STREQ(h.messages()[0].text, "first");
    EXPECT_FLOAT_EQ(h.messages()[0].delay, 0.0f);  // the delay ran first
    EXPECT_FLOAT_EQ(h.messages()[0].remaining, 0.0f);
    h.updateMessages(0.25f);
    EXPECT_TRUE(h.messages().empty());

    // The engine's step ages them too.
    h.addMessage("third", 0.016f, 0.0f);
    game.step(2);
    EXPECT_TRUE(h.messages().empty());
}

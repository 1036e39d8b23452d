// Enemies' names and health bars as the combat system draws them: however
// the enemies stand (side by side, in a crowd, at any edge of the view, under
// the HUD), every label lies whole inside the view, none covers another or
// the HUD's corners, and each stays near its enemy; only an enemy that shows
// on screen has one; and however far the camera zooms out, names stay large
// enough to read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_screen_ui_system.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_combat_system.h"
#include "support/oska_headless_game.h"

namespace oska::test {
namespace {

const Rect2f kView(0.0f, 0.0f, 16.0f, 9.0f);
// The HUD's two top corners: the health bars, the shield charge and its
// label on the left; the health bar, the stun boxes and their label on the
// right.
const Rect2f kHudLeft(0.0f, 0.0f, ScreenUISystem::kLeftBarX + ScreenUISystem::kBarWidth + 0.1f, 1.75f);
const Rect2f kHudRight(ScreenUISystem::kRightBarX - 0.1f, 0.0f, 16.0f, 1.75f);

bool overlaps(const Rect2f& a, const Rect2f& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
bool inside(const Rect2f& r, const Rect2f& in) {
    return r.x0 >= in.x0 && r.y0 >= in.y0 && r.x1 <= in.x1 && r.y1 <= in.y1;
}

std::string describe(const Rect2f& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.2f, %.2f)-(%.2f, %.2f)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

struct Labels : ::testing::Test {
    Labels() : area(game.createArea()) {
        // The level's look: about 27.6 world units across the view.
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({0.579f, 0.579f, 1});
        // The colour material and the bar picture at its real size (128 x 12),
        // as a window would have them.
        game.engine().graphics().createMaterials();
        texture = game.engine().assets().createTexture("bar texture", false);
        texture->width = 128;
        texture->height = 12;
        combat().healthFull->diffuse = texture;
        combat().healthLow->diffuse = texture;
    }
    ~Labels() override {
        ScreenUISystem::clearPlayerHuds();
        area.clearEntities();
        texture.release();
    }

    CombatSystem& combat() { return *game.engine().getSystem<CombatSystem>(); }
    // A drone with the name at the view position: its body a sprite 1.3
    // world units wide about it, as the drones' prefabs have it.
    void drone(const char* name, glm::vec2 view) {
        const glm::vec2 at = area.camera.viewToWorld(view.x, view.y);
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        e->addComponent<CombatComponent>(CombatEntityType::ENEMY)->ingame_name = name;
        SpriteComponent* body = e->addComponent<SpriteComponent>();
        body->transform.setPosition({-0.5f, -0.5f, 0.0f});
        body->transform.setOrigin({0.5f, 0.5f, 0.0f});
        body->transform.setScale({1.3f, 1.3f, 1.0f});
    }
    // The players, registered with the HUD as their movement does every
    // step, far from the drones.
    void players() {
        Entity* both[2] = {area.createEntity("Player One"), area.createEntity("Player Two")};
        for (Entity* player : both) {
            player->transform().setPosition({-100.0f, 0.0f, 0.0f});
            player->addComponent<CombatComponent>(CombatEntityType::PLAYER);
        }
        // Looked up once both exist: a new component may move the pool.
        for (int slot = 0; slot < 2; ++slot)
            ScreenUISystem::setPlayerHud(slot, both[slot]->getComponent<CombatComponent>());
    }
    // View units per world unit.
    float viewScale() const { return area.camera.worldToView(0, 1).y - area.camera.worldToView(0, 0).y; }

    // What is drawn for a bar, in view units: the name's line, at its size,
    // from the bar's left end just above it, and the bar under it.
    Rect2f drawn(const CombatSystem::Bar& bar) {
        const float units = 1.5f * bar.barHeight;
        const std::string& name = bar.combat.get()->ingame_name;
        float width = 0.6f * units * static_cast<float>(name.size());
        float height = units;
        const AssetHandle<BitmapFont>& font = TextSystem::instance()->defaultFont();
        if (font.isLoaded() && font->lineHeight > 0.0f) {
            width = font->textWidth(name.c_str(), ui::unitsToFontSize(units));
            height = font->textHeight(name.c_str(), ui::unitsToFontSize(units));
        }
        const float top = bar.corner.y - units;
        const Rect2f world(bar.corner.x, top, bar.corner.x + std::max(bar.barWidth, width),
                           std::max(bar.corner.y + bar.barHeight, top + height));
        const glm::vec2 a = area.camera.worldToView(world.x0, world.y0);
        const glm::vec2 b = area.camera.worldToView(world.x1, world.y1);
        return Rect2f(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }

    HeadlessGame game;
    Area& area;
    AssetHandle<Texture2D> texture;
};

TEST_F(Labels, StayWholeInTheViewApartFromEachOtherAndClearOfTheHud) {
    struct Placed {
        const char* name;
        glm::vec2 at;  // view units
    };
    struct Case {
        const char* what;
        std::vector<Placed> drones;
    };
    const std::vector<Case> cases = {
        {"two side by side", {{"Shotgun Drone", {7.0f, 5.0f}}, {"Angled Drone", {7.6f, 5.1f}}}},
        {"one over the other", {{"Gatling Drone", {8.0f, 5.0f}}, {"Bomber Drone", {8.2f, 5.4f}}}},
        {"a crowd of four",
         {{"Shotgun Drone", {9.0f, 6.0f}},
          {"Angled Drone", {9.3f, 6.1f}},
          {"Burst Fire Drone", {8.8f, 6.3f}},
          {"Suicide Drone", {9.5f, 5.8f}}}},
        {"at the left edge", {{"Shotgun Drone", {0.2f, 5.0f}}}},
        {"at the right edge", {{"Angled Drone", {15.9f, 5.0f}}}},
        {"at the top", {{"Gatling Drone", {8.0f, 1.0f}}}},
        {"at the bottom", {{"Gatling Drone", {8.0f, 9.2f}}}},
        {"a pair in the lower right corner", {{"Shotgun Drone", {15.8f, 8.9f}}, {"Angled Drone", {15.5f, 8.8f}}}},
        {"under the left HUD corner", {{"Spawner Drone", {2.5f, 2.0f}}}},
        {"under the right HUD corner", {{"Spawner Drone", {14.0f, 2.0f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        for (const Placed& p : c.drones) drone(p.name, p.at);
        players();
        game.step();
        const std::vector<CombatSystem::Bar>& bars = combat().bars;
        ASSERT_EQ(bars.size(), c.drones.size()) << "not every drone got a bar";
        std::vector<Rect2f> labels;
        for (const CombatSystem::Bar& bar : bars) labels.push_back(drawn(bar));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::string& name = bars[i].combat.get()->ingame_name;
            EXPECT_TRUE(inside(labels[i], kView)) << name << " " << describe(labels[i]) << " is cut by the view";
            EXPECT_FALSE(overlaps(labels[i], kHudLeft) || overlaps(labels[i], kHudRight))
                << name << " " << describe(labels[i]) << " covers the HUD";
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(overlaps(labels[i], labels[j]))
                    << name << " " << describe(labels[i]) << " covers " << bars[j].combat.get()->ingame_name << " "
                    << describe(labels[j]);
            // Near its drone: within a label's height or so of it, across and up.
            const glm::vec3& p = bars[i].combat.get()->owner()->transform().worldPosition();
            const glm::vec2 at = area.camera.worldToView(p.x, p.y);
            const float nearX = std::max({labels[i].x0 - at.x, at.x - labels[i].x1, 0.0f});
            const float nearY = std::max({labels[i].y0 - at.y, at.y - labels[i].y1, 0.0f});
            EXPECT_LT(nearX, 2.5f) << name << " " << describe(labels[i]) << " is far from its drone";
            EXPECT_LT(nearY, 2.5f) << name << " " << describe(labels[i]) << " is far from its drone";
        }
    }
}

TEST_F(Labels, OnlyADroneThatShowsOnScreenHasOne) {
    // At the level's zoom a drone's body is 0.75 view units across; its
    // label, where it asks to be, reaches 1.3 units to either side of it and
    // stands above it.
    struct Case {
        const char* what;
        glm::vec2 at;  // view units
        bool labelled;
    };
    const std::vector<Case> cases = {
        {"just past the right edge", {16.5f, 5.0f}, false},
        {"just past the left edge", {-0.5f, 5.0f}, false},
        {"just below the bottom", {8.0f, 9.5f}, false},
        {"its left edge showing at the right", {16.2f, 5.0f}, true},
        {"its right edge showing at the left", {-0.2f, 5.0f}, true},
        {"its top showing at the bottom", {8.0f, 9.2f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        area.clearEntities();
        drone("Bomber Drone", c.at);
        players();
        game.step();
        ASSERT_EQ(combat().bars.size(), c.labelled ? 1u : 0u);
        if (c.labelled) {
            const Rect2f label = drawn(combat().bars[0]);
            EXPECT_TRUE(inside(label, kView)) << describe(label) << " is cut by the view";
        }
    }
}

TEST_F(Labels, NamesStayLargeEnoughToReadWhenTheCameraZoomsOut) {
    // The name's line is at least 0.22 view units high (its capitals about
    // 10 pixels at 1280 x 720); the bar grows with it. At the level's zoom
    // and closer, names and bars keep their size in the world.
    const float barHeight = CombatSystem::kBarWidth * 12.0f / 128.0f;
    for (const float zoom : {0.8f, 0.579f, 0.5f, 0.31f, 0.2f, 0.1f}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        area.clearEntities();
        area.camera.setZoom({zoom, zoom, 1});
        drone("Shotgun Drone", {9.0f, 6.0f});
        drone("Angled Drone", {9.3f, 6.1f});
        drone("Burst Fire Drone", {8.8f, 6.3f});
        drone("Boss Drone", {4.0f, 5.0f});
        players();
        game.step();
        const std::vector<CombatSystem::Bar>& bars = combat().bars;
        ASSERT_EQ(bars.size(), 4u);
        const float grow = std::max(1.0f, 0.22f / (1.5f * barHeight * viewScale()));
        for (const CombatSystem::Bar& bar : bars) {
            EXPECT_NEAR(bar.barHeight, barHeight * grow, 1e-4f);
            EXPECT_NEAR(bar.barWidth, CombatSystem::kBarWidth * grow, 1e-4f);
            EXPECT_GE(1.5f * bar.barHeight * viewScale(), 0.22f - 1e-4f);
        }
        // Still apart and whole in the view.
        std::vector<Rect2f> labels;
        for (const CombatSystem::Bar& bar : bars) labels.push_back(drawn(bar));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(inside(labels[i], kView)) << describe(labels[i]) << " is cut by the view";
            for (std::size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE(overlaps(labels[i], labels[j])) << describe(labels[i]) << " covers " << describe(labels[j]);
        }
    }
}

TEST_F(Labels, SmallNamesAreDrawnFromTheHalfSizeFont) {
    // The default font's glyphs are 48 pixels to the line: drawn much smaller
    // they lose strokes. A name whose line is fewer than 32 pixels high on
    // the render target is drawn from the half-size font's page.
    const AssetHandle<BitmapFont>& small = combat().smallFont;
    const AssetHandle<BitmapFont>& normal = TextSystem::instance()->defaultFont();
    ASSERT_TRUE(small.isLoaded() && small->lineHeight > 0.0f);
    ASSERT_TRUE(normal.isLoaded() && normal->material.isLoaded());
    // The same measures, so that names are laid out the same with either.
    EXPECT_FLOAT_EQ(small->textWidth("Gatling Drone", 2.0f), normal->textWidth("Gatling Drone", 2.0f));
    EXPECT_FLOAT_EQ(small->textHeight("Gatling Drone", 2.0f), normal->textHeight("Gatling Drone", 2.0f));
    const auto drawnWith = [&](const AssetHandle<BitmapFont>& font) {
        for (const gfx::RenderPass& pass : gfx::renderPasses())
            for (const auto& material : pass.materials)
                if (material.get() == font->material.get()) return true;
        return false;
    };
    // The render target's pixels per view unit.
    const float pixels = static_cast<float>(Camera::renderHeight()) / 9.0f;
    for (const float zoom : {1.5f, 0.8f, 0.31f}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        area.clearEntities();
        area.camera.setZoom({zoom, zoom, 1});
        drone("Gatling Drone", {8.0f, 5.0f});
        players();
        game.step();
        ASSERT_EQ(combat().bars.size(), 1u);
        const bool smallOnScreen = 1.5f * combat().bars[0].barHeight * viewScale() * pixels < 32.0f;
        EXPECT_EQ(drawnWith(small), smallOnScreen);
        EXPECT_EQ(drawnWith(normal), !smallOnScreen);
    }
}

}  // namespace
}  // namespace oska::test

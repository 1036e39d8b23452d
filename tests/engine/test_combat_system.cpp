// The combat system's step: queued health changes, clamping, and the enemies'
// health bars.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_texture.h"
#include "engine/physics/oska_combat_system.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {

// Counts the health changes its entity announces.
class HealthWatcher : public Behavior {
public:
    explicit HealthWatcher(Entity* owner) : Behavior(owner) { setFlags(HEALTH_CHANGED); }
    const char* getName() const override { return "HealthWatcher"; }
    void onHealthChanged(float old, float delta, float seconds) override {
        calls.push_back({old, delta, seconds});
    }
    struct Call {
        float old, delta, seconds;
    };
    std::vector<Call> calls;
};

struct CombatWorld : ::testing::Test {
    CombatWorld() : area(game.createArea()) {
        area.camera.setPosition({0, 0, 0});
        area.camera.setZoom({1, 1, 1});
    }
    ~CombatWorld() override {
        area.clearEntities();
        texture.release();
    }

    CombatSystem& combat() { return *game.engine().getSystem<CombatSystem>(); }
    CombatComponent* fighter(const char* name, glm::vec2 at, CombatEntityType type = CombatEntityType::ENEMY) {
        Entity* e = area.createEntity(name);
        e->transform().setPosition({at, 0});
        return e->addComponent<CombatComponent>(type);
    }
    // The colour material and bar textures of a known size (100 x 20), as a
    // window would have them.
    void enableDrawing() {
        game.engine().graphics().createMaterials();
        texture = game.engine().assets().createTexture("bar texture", false);
        texture->width = 100;
        texture->height = 20;
        combat().healthFull->diffuse = texture;
        combat().healthLow->diffuse = texture;
    }
    std::vector<const gfx::RenderPass*> clippedPasses() {
        std::vector<const gfx::RenderPass*> out;
        for (const gfx::RenderPass& p : gfx::renderPasses()) {
            if (p.name == Graphics::kPassName && (p.flags & gfx::PASS_SCISSOR)) out.push_back(&p);
        }
        return out;
    }

    test::HeadlessGame game;
    Area& area;
    AssetHandle<Texture2D> texture;
};

}  // namespace

TEST_F(CombatWorld, HealthFollowsTheQueueWithoutAnyDrawing) {
    ASSERT_FALSE(game.engine().graphics().colorMaterial().isLoaded());  // no bars can be drawn
    CombatComponent* c = fighter("Drone", {0, 0});
    HealthWatcher* watcher = c->owner()->add<HealthWatcher>();

    c->takeDamage(20, 0);
    EXPECT_FLOAT_EQ(c->targetHealth, 80);
    EXPECT_FLOAT_EQ(c->health, 100);
    ASSERT_EQ(watcher->calls.size(), 1u);
    EXPECT_FLOAT_EQ(watcher->calls[0].old, 100);
    EXPECT_FLOAT_EQ(watcher->calls[0].delta, -20);
    game.step();
    c = area.findEntity("Drone")->getComponent<CombatComponent>();
    EXPECT_FLOAT_EQ(c->health, 80);
    EXPECT_TRUE(combat().bars.empty());

    // Spread over two seconds: 0.16 per step, never past the target.
    c->takeDamage(20, 2);
    EXPECT_FLOAT_EQ(c->targetHealth, 60);
    game.step();
    EXPECT_NEAR(c->health, 80 - 0.16f, 1e-4f);
    for (int i = 0; i < 130; ++i) {
        game.step();
        ASSERT_GE(c->health, 60 - 1e-3f) << "step " << i;  // float sums only
    }
    EXPECT_NEAR(c->health, 60, 1e-3f);
    EXPECT_TRUE(c->healthChanges.empty());

    // A short timed change whose last step is partial lands on the target.
    const float before = c->health;
    c->takeDamage(20, 0.02f);
    game.step(3);
    EXPECT_NEAR(c->health, before - 20, 1e-4f);
}

TEST_F(CombatWorld, ClampingAndPause) {
    CombatComponent* c = fighter("Drone", {0, 0}, CombatEntityType::NEUTRAL);
    c->changeHealth(50, 0);  // healing above the maximum
    EXPECT_FLOAT_EQ(c->targetHealth, 150);
    game.step();
    EXPECT_FLOAT_EQ(c->health, 100);
    EXPECT_FLOAT_EQ(c->targetHealth, 100);

    c->takeDamage(500, 0);
    game.step();
    EXPECT_FLOAT_EQ(c->health, 0);
    EXPECT_FLOAT_EQ(c->targetHealth, 0);
    EXPECT_TRUE(c->isDead());

    // Paused, the system runs with no time: instant changes apply, timed ones wait.
    c->changeHealth(30, 0);
    c->changeHealth(10, 1);
    game.engine().setPendingMode(MODE_PAUSED);
    game.step(5);
    EXPECT_FLOAT_EQ(c->health, 30);
    EXPECT_FLOAT_EQ(c->targetHealth, 40);
    game.engine().setPendingMode(MODE_PLAYING);
    game.step(70);
    EXPECT_NEAR(c->health, 40, 1e-3f);
}

TEST_F(CombatWorld, OnlyVisibleEnemiesGetBars) {
    enableDrawing();
    CombatComponent* drone = fighter("Drone", {5, 4});
    fighter("Far Drone", {100, 100});
    fighter("Player", {6, 4}, CombatEntityType::PLAYER);
    fighter("Crate", {7, 4}, CombatEntityType::NEUTRAL);
    drone->ingame_name = "Scout";
    game.step();

    ASSERT_EQ(combat().bars.size(), 1u);
    const CombatSystem::Bar& bar = combat().bars[0];
    EXPECT_EQ(bar.combat.get(), area.findEntity("Drone")->getComponent<CombatComponent>());
    EXPECT_FLOAT_EQ(bar.corner.x, 3.5f);
    EXPECT_FLOAT_EQ(bar.corner.y, 2.25f);
    EXPECT_FLOAT_EQ(bar.barHeight, 0.6f);  // 3 wide at the texture's 100 x 20
    EXPECT_FLOAT_EQ(bar.range, 100);
    // Two clipped passes per bar: the running-down band and the target.
    EXPECT_EQ(clippedPasses().size(), 2u);
}

TEST_F(CombatWorld, BarFillsAreTheShareOfTheHealthRange) {
    enableDrawing();
    CombatComponent* c = fighter("Drone", {5, 4});
    c->min_health = 50;
    c->takeDamage(25, 1);  // target 75 at once, health still 100 for now
    game.step();
    c = area.findEntity("Drone")->getComponent<CombatComponent>();
    const auto passes = clippedPasses();
    ASSERT_EQ(passes.size(), 2u);
    const glm::vec2 corner = combat().bars[0].corner;
    const float height = combat().bars[0].barHeight;
    auto clipRight = [&](float share) { return area.camera.worldToView(corner.x + 3 * share, corner.y + height).x; };
    const float healthShare = (c->health - 50) / 50;
    EXPECT_NEAR(passes[0]->scissor.x1, clipRight(healthShare), 1e-4f);
    EXPECT_NEAR(passes[1]->scissor.x1, clipRight(0.5f), 1e-4f);  // 75 of 50..100

    // An empty range draws no fill; the bar and name still appear.
    c->max_health = c->min_health = 50;
    game.step();
    EXPECT_EQ(combat().bars.size(), 1u);
    EXPECT_TRUE(clippedPasses().empty());
}

/*
 * Drives a game step by step with injected keys and checks what its entities did. Keys go in
 * through pressKey and releaseKey, step advances the world, and Walker turns the pad axis into
 * movement that can be measured on its entity. A second test loads an area file and looks up its
 * entities by name.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/input/oska_input.h"
#include "support/oska_headless_game.h"

using namespace oska;

namespace {
// Moves its entity right while player 0's stick points right.
class Walker : public Behavior {
public:
    explicit Walker(Entity* owner) : Behavior(owner) { setFlags(FRAME_HOOKS | NO_THROTTLE | KEY_DOWN); }
    const char* getName() const override { return "Walker"; }
    void onUpdate(float dt) override {
        owner()->transform().translate(glm::vec3(Input::axisValue(0, 0) * 10.0f * dt, 0.0f, 0.0f));
    }
    void onKeyDown(const KeyEvent& key) override { lastKey = key.key; }
    int lastKey = 0;
};
}  // namespace

TEST(HeadlessGame, StepsTheWorldWithInjectedInput) {
    test::HeadlessGame game;
    Area& area = game.createArea();
    Entity* hero = area.createEntity("Hero");
    Walker* walker = hero->add<Walker>();

    game.pressKey(GLFW_KEY_D);
    game.step(10);  // the key reaches input, then ten steps of 16 ms
    EXPECT_EQ(walker->lastKey, GLFW_KEY_D);
    // 10 units per second * 0.016 s * 10 steps = 1.6, so the key has to count from the first step
    // on; one step late would give 1.44.
    EXPECT_NEAR(hero->transform().localPosition().x, 10.0f * 0.016f * 10.0f, 1e-4);

    game.releaseKey(GLFW_KEY_D);
    game.step(5);
    EXPECT_NEAR(hero->transform().localPosition().x, 1.6f, 1e-4);

    // Shift+Escape stops the engine as in the program.
    game.pressKey(GLFW_KEY_ESCAPE, MOD_SHIFT);
    game.step();
    EXPECT_FALSE(game.engine().isRunning());
}

TEST(HeadlessGame, LoadsAreaFiles) {
    test::HeadlessGame game;
    Area& area = game.loadArea("assets/areas/test/RenderTest.area.json");
    game.step();
    EXPECT_NE(area.findEntity("Quadrants"), nullptr);
    EXPECT_NE(area.findEntity("Label"), nullptr);
}

// The main level played headless from the title screen: START GAME, the
// loading screen, then both characters driven through the keyboard bindings
// along the level to the win screen; and a second run in which they die,
// reach the death screen and restart at the checkpoint.
//
// Help is given only on the stretches the route tables name (the options
// screen's cheats: high health, the teleport to the end of the level).

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_cheats.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"

namespace {

using oska::Entity;
using oska::test::LevelDriver;

// What the route allows on a stretch.
enum class Help {
    None,
    HighHealth,  // the HIGH HEALTH cheat on both characters
    Teleport,    // the GENERAL tab's TELEPORT TO END OF LEVEL
};

struct Stretch {
    const char* what;
    float from, to;  // Player One's x
    Help help;
};

// The winning run.
constexpr Stretch kWinningRoute[] = {
    {"from the start over the step, past the angled drones, the turret, the burst-fire drones and the bomber "
     "to the checkpoint",
     8.0f, 352.0f, Help::HighHealth},
    {"past the shotgun and gatling drones to the door; Player Two shoots its button and the door breaks", 352.0f,
     494.0f, Help::HighHealth},
    {"past the shoot-juke and suicide drones to the arena's edge", 494.0f, 606.0f, Help::HighHealth},
    {"into the arena: it locks, both characters fight its drones until they are gone and it unlocks", 606.0f, 640.0f,
     Help::None},
    {"past the spawner drone and the boss: teleported to the end of the level", 640.0f, 863.0f, Help::Teleport},
    {"into the win gate", 863.0f, 870.0f, Help::None},
};

// The losing run: no help at all.
constexpr Stretch kLosingRoute[] = {
    {"from the start past the checkpoint to the gatling drone, standing under it without fighting back until "
     "both characters are dead",
     8.0f, 465.0f, Help::None},
};

class MainLevelPlayTest : public ::testing::Test {
protected:
    MainLevelPlayTest() {
        game::resetGameSettings();
        oska::ui::resetHover();
        game::PlayerMovement::resetSharedValues();
    }
    ~MainLevelPlayTest() override {
        driver.releaseAll();
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
    }

    oska::Engine& engine() { return game.engine(); }
    template <typename T>
    T* stateAt(int index) {
        return dynamic_cast<T*>(engine().getState(index));
    }
    game::MainGameState* level() { return stateAt<game::MainGameState>(2); }
    oska::Area* levelArea() {
        game::MainGameState* l = level();
        return l ? l->area() : nullptr;
    }

    bool stepUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            game.step();
        }
        return done();
    }
    void tap(int key) { game.tapKey(key); }
    // Focuses the n-th item of the screen's menu with S and activates it.
    void choose(int n) {
        oska::ui::resetHover();
        for (int i = 0; i <= n; ++i) tap(GLFW_KEY_S);
        tap(GLFW_KEY_ENTER);
        game.step(2);
    }

    // Title, START GAME, the loading screen, until play has begun in the
    // main level.
    void startFromTitle() {
        engine().pushState<game::WindowCloseState>();
        engine().pushState<game::TitleState>();
        game.step(100);
        choose(0);  // START GAME
        auto* loading = stateAt<game::LoadingState>(2);
        ASSERT_NE(loading, nullptr);
        ASSERT_EQ(loading->areaPath(), game::kMainLevelPath);
        waitForPlay();
    }
    void waitForPlay() {
        ASSERT_TRUE(stepUntil([&] { return level() && level()->levelStarted() && engine().stackSize() == 3; }, 20000))
            << "the main level never started";
        ASSERT_NE(driver.player(LevelDriver::kOne), nullptr);
        ASSERT_NE(driver.player(LevelDriver::kTwo), nullptr);
        game.step(10);
    }

    void help(Help h) {
        const bool high = h == Help::HighHealth;
        for (int p = 0; p < 2; ++p) {
            Entity* player = driver.player(p);
            if (game::cheats::isHighHealth(player) != high) game::cheats::toggleHighHealth(player);
        }
        if (h == Help::Teleport) {
            // What the options screen's button does.
            driver.player(LevelDriver::kOne)->transform().setPosition(glm::vec3(863.0f, 2.0f, 0.0f));
            driver.player(LevelDriver::kTwo)->transform().setPosition(glm::vec3(866.0f, 2.0f, 0.0f));
        }
    }

    game::ArenaStarterBehavior* arena() {
        Entity* e = levelArea() ? levelArea()->findEntity("Arena") : nullptr;
        return e ? e->get<game::ArenaStarterBehavior>() : nullptr;
    }
    // The living enemies within the arena's square, side to side.
    std::vector<Entity*> arenaDrones() {
        game::ArenaStarterBehavior* a = arena();
        if (!a) return {};
        return driver.enemiesBetween(a->centre().x - a->radius(), a->centre().x + a->radius());
    }

    oska::test::HeadlessGame game;
    LevelDriver driver{game, [this] { return levelArea(); }};
};

std::string describe(const Stretch& s) {
    char text[64];
    std::snprintf(text, sizeof text, " (x %.0f to %.0f)", s.from, s.to);
    return s.what + std::string(text);
}

}  // namespace

TEST_F(MainLevelPlayTest, BothPlayersFightThroughTheArenaAndReachTheWinScreen) {
    ASSERT_NO_FATAL_FAILURE(startFromTitle());
    EXPECT_LT(driver.position(LevelDriver::kOne).x, 12.0f);

    // 1: to the checkpoint.
    {
        const Stretch& s = kWinningRoute[0];
        SCOPED_TRACE(describe(s));
        help(s.help);
        ASSERT_TRUE(driver.walkTo(s.to, 6000)) << "stopped at x " << driver.position(LevelDriver::kOne).x;
        Entity* checkpoint = levelArea()->findEntity("Checkpoint");
        ASSERT_NE(checkpoint, nullptr);
        EXPECT_FALSE(checkpoint->get<game::Checkpoint>()->isActive()) << "the checkpoint was never touched";
        EXPECT_NE(engine().findGlobal("PlayerSpawnX"), nullptr);
    }
    // 2: the door.
    {
        const Stretch& s = kWinningRoute[1];
        SCOPED_TRACE(describe(s));
        help(s.help);
        ASSERT_TRUE(driver.walkTo(482.0f, 3000)) << "stopped at x " << driver.position(LevelDriver::kOne).x;
        ASSERT_NE(levelArea()->findEntity("Door"), nullptr);
        // The door holds the characters back until its button is shot.
        driver.walkTo(s.to, 200);
        EXPECT_LT(driver.position(LevelDriver::kOne).x, 490.0f) << "walked through the closed door";
        // Player Two steps back, then walks at the button shooting ahead.
        ASSERT_TRUE(driver.walkTo(481.0f, 600, 4.0f));
        LevelDriver::Intent shoot;
        shoot.move = 1;
        shoot.attack = true;
        bool opened = false;
        for (int i = 0; i < 600 && !opened; ++i) {
            driver.step({}, shoot);
            opened = levelArea()->findEntity("Door") == nullptr;
        }
        ASSERT_TRUE(opened) << "the door never broke";
        ASSERT_TRUE(driver.walkTo(s.to, 3000)) << "stopped at x " << driver.position(LevelDriver::kOne).x;
    }
    // 3: to the arena.
    {
        const Stretch& s = kWinningRoute[2];
        SCOPED_TRACE(describe(s));
        help(s.help);
        ASSERT_TRUE(driver.walkTo(s.to, 3000)) << "stopped at x " << driver.position(LevelDriver::kOne).x;
    }
    // 4: the arena fight, without help.
    {
        const Stretch& s = kWinningRoute[3];
        SCOPED_TRACE(describe(s));
        help(s.help);
        ASSERT_NE(arena(), nullptr);
        ASSERT_EQ(arenaDrones().size(), 2u);
        ASSERT_TRUE(driver.walkTo(620.0f, 1500, 3.0f, [&] { return arena()->isLocked(); }))
            << "stopped at x " << driver.position(LevelDriver::kOne).x;
        ASSERT_TRUE(stepUntil([&] { return arena()->isLocked(); }, 600)) << "the arena never locked";
        EXPECT_EQ(arena()->walls().size(), game::ArenaStarterBehavior::kWallCount);
        ASSERT_TRUE(driver.fight([&] { return arenaDrones(); }, [&] { return arenaDrones().empty(); }, 30000))
            << arenaDrones().size() << " arena drones left";
        ASSERT_TRUE(driver.bothAlive());
        ASSERT_TRUE(stepUntil([&] { return !arena()->isLocked(); }, 600)) << "the arena stayed locked";
        ASSERT_TRUE(driver.walkTo(s.to, 3000, 2.0f)) << "stopped at x " << driver.position(LevelDriver::kOne).x;
    }
    // 5: the teleport.
    {
        const Stretch& s = kWinningRoute[4];
        SCOPED_TRACE(describe(s));
        help(s.help);
        driver.idle(30);
        EXPECT_NEAR(driver.position(LevelDriver::kOne).x, 863.0f, 1.0f);
    }
    // 6: into the gate; the win screen replaces the level.
    {
        const Stretch& s = kWinningRoute[5];
        SCOPED_TRACE(describe(s));
        help(s.help);
        driver.walkTo(s.to, 600, 1.0f, [&] { return level() == nullptr; });
        ASSERT_TRUE(stepUntil([&] { return stateAt<game::WinState>(2) != nullptr; }, 2000))
            << "no win screen; Player One at x " << driver.position(LevelDriver::kOne).x;
        EXPECT_EQ(engine().stackSize(), 3);
    }
}

TEST_F(MainLevelPlayTest, PlayersKilledOnTheWayRestartAtTheCheckpoint) {
    ASSERT_NO_FATAL_FAILURE(startFromTitle());
    // Where the checkpoint puts the characters, before it is touched (a used
    // checkpoint rises).
    Entity* checkpoint = levelArea()->findEntity("Checkpoint");
    ASSERT_NE(checkpoint, nullptr);
    const glm::vec2 expected = checkpoint->get<game::Checkpoint>()->spawnPoint();
    const Stretch& s = kLosingRoute[0];
    SCOPED_TRACE(describe(s));
    help(s.help);

    const auto dead = [&] { return level() == nullptr || !driver.bothAlive(); };
    driver.walkTo(s.to, 8000, 2.0f, dead);
    for (int i = 0; i < 40000 && !dead(); ++i) driver.step({}, {});
    ASSERT_TRUE(dead()) << "still alive at x " << driver.position(LevelDriver::kOne).x;
    driver.releaseAll();
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }, 4000)) << "no death screen";
    ASSERT_NE(engine().findGlobal("PlayerSpawnX"), nullptr) << "the checkpoint was not reached before dying";
    const float spawnX = engine().globalFloat("PlayerSpawnX");
    const float spawnY = engine().globalFloat("PlayerSpawnY");
    game.step(2);

    choose(0);  // RESTART
    ASSERT_NO_FATAL_FAILURE(waitForPlay());
    EXPECT_FLOAT_EQ(spawnX, expected.x);
    EXPECT_FLOAT_EQ(spawnY, expected.y);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p == LevelDriver::kOne ? "Player One" : "Player Two");
        Entity* player = driver.player(p);
        EXPECT_NEAR(player->transform().localPosition().x, expected.x, 0.5f);
        EXPECT_NEAR(player->transform().localPosition().y, expected.y, 1.5f);
        EXPECT_TRUE(LevelDriver::alive(player));
    }
}

// The main level's two arenas as players meet them: the drone arena locks
// only once both players are inside its walls, whenever they arrive, and
// keeps its drones in while it is locked; the boss arena stands between the
// players and the win gate until the boss is dead. The players walk by key
// presses; they are put near each arena first (this is not a playthrough),
// and the drones are killed directly.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/physics/oska_collider_component.h"
#include "engine/physics/oska_combat_component.h"
#include "engine/physics/oska_rigid_body_component.h"
#include "engine/scripting/oska_lua.h"
#include "engine/scripting/oska_script_environment.h"
#include "game/behaviors/ks_arena_starter.h"
#include "game/behaviors/ks_checkpoint.h"
#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"
#include "support/oska_lua_test_support.h"
#include "support/oska_main_level_fixture.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

class MainLevelArenas : public MainLevelTest {
protected:

    // Both players standing on the ground at x (Player Two `gap` behind),
    // with the camera on them.
    void placeAt(float x, float gap = 2.0f) {
        driver.standBothAt(x, gap);
        driver.idle(30);
    }
    game::ArenaStarterBehavior* arena(const char* name) {
        Entity* e = area->findEntity(name);
        return e ? e->get<game::ArenaStarterBehavior>() : nullptr;
    }
    // The living drones whose position lies in the arena's square.
    std::vector<Entity*> dronesIn(const game::ArenaStarterBehavior& a) {
        std::vector<Entity*> found;
        for (Entity* e : driver.enemiesBetween(a.centre().x - a.radius(), a.centre().x + a.radius()))
            if (a.contains(glm::vec2(e->transform().worldPosition()))) found.push_back(e);
        return found;
    }
    // Where the players may stand inside the walls (their insides).
    static bool insideWalls(const game::ArenaStarterBehavior& a, glm::vec2 p) {
        const float inner = a.radius() - 0.5f * a.blockThickness();
        return p.x > a.centre().x - inner && p.x < a.centre().x + inner;
    }
};

// The players wait outside for a while (the drones keep patrolling), then
// walk in one after the other. The arena locks only in a step where both
// stand inside it, both are then inside its walls, and no drone leaves the
// square while it is locked.
TEST_F(MainLevelArenas, TheDroneArenaLocksOnlyWithBothPlayersInsideWheneverTheyArrive) {
    for (const int wait : {0, 97, 260, 455, 730}) {
        SCOPED_TRACE(::testing::Message() << "arriving after " << wait << " steps");
        area = &game.loadFreshArea(game::kMainLevelPath);
        game::ArenaStarterBehavior* a = arena("Arena");
        ASSERT_NE(a, nullptr);
        const float left = a->centre().x - a->radius();
        placeAt(left - 8.0f, 3.0f);
        driver.idle(wait);
        ASSERT_FALSE(a->isLocked()) << "locked with nobody inside";
        ASSERT_FALSE(dronesIn(*a).empty()) << "its drones left before the players came";

        // Player One goes in alone and stays: no lock.
        for (int i = 0; i < 300; ++i) {
            LevelDriver::Intent in;
            in.move = driver.position(LevelDriver::kOne).x < left + 4.0f ? 1 : 0;
            driver.step(in, {});
            ASSERT_FALSE(a->isLocked()) << "locked with Player Two outside";
        }
        // Player Two follows.
        bool locked = false;
        for (int i = 0; i < 600 && !locked; ++i) {
            LevelDriver::Intent in;
            in.move = driver.position(LevelDriver::kTwo).x < left + 2.0f ? 1 : 0;
            driver.step({}, in);
            locked = a->isLocked();
        }
        ASSERT_TRUE(locked) << "both players inside and no lock";
        ASSERT_EQ(a->walls().size(), game::ArenaStarterBehavior::kWallCount);
        // Give the walls a few steps to push out whatever overlapped them.
        driver.idle(5);
        for (int p = 0; p < 2; ++p)
            EXPECT_TRUE(insideWalls(*a, driver.position(p)))
                << (p == 0 ? "Player One" : "Player Two") << " at x " << driver.position(p).x << " is not inside";

        // Locked, the drones stay in the square and the players inside its
        // walls while the players jump up under the drones and at the walls,
        // and the arena stays locked.
        const std::vector<Entity*> inside = dronesIn(*a);
        const std::size_t drones = inside.size();
        for (int i = 0; i < 1600; ++i) {
            LevelDriver::Intent intents[2];
            for (int p = 0; p < 2; ++p) {
                intents[p].jump = true;
                if (i < 800) {
                    // Under a drone each.
                    const float x = inside[p % inside.size()]->transform().worldPosition().x;
                    const float dx = x - driver.position(p).x;
                    intents[p].move = std::fabs(dx) < 0.3f ? 0 : (dx > 0.0f ? 1 : -1);
                } else {
                    intents[p].move = ((i / 200) % 2 == 0) == (p == 0) ? -1 : 1;
                }
            }
            driver.step(intents[0], intents[1]);
            ASSERT_TRUE(a->isLocked()) << "unlocked at step " << i;
            ASSERT_EQ(dronesIn(*a).size(), drones) << "a drone left the arena at step " << i;
            if (i % 60 == 0) {
                for (int p = 0; p < 2; ++p) ASSERT_TRUE(insideWalls(*a, driver.position(p))) << "a player got out";
            }
        }
        EXPECT_GT(game.engine().getSystem<CameraMovementSystem>()->onlyUseArenaTargets, 0.99f);
        EXPECT_TRUE(game.engine().getSystem<CameraMovementSystem>()->framedLastStep())
            << "the camera frames nothing in the arena";

        // Its drones dead, it opens.
        for (Entity* drone : dronesIn(*a)) drone->getComponent<CombatComponent>()->takeDamage(1000.0f, 0.0f);
        ASSERT_TRUE(driver.walkTo(a->centre().x, 600, 1.0f, [&] { return !a->isLocked(); }));
        driver.idle(2);
        EXPECT_FALSE(a->isLocked());
        EXPECT_TRUE(a->walls().empty());
        driver.releaseAll();
    }
}

// Walking on from the drone arena, the players are shut in with the boss;
// running and jumping at its far wall gets them nowhere near the win gate
// while the boss lives. With the boss dead the arena opens and the gate
// ends the level.
TEST_F(MainLevelArenas, TheBossArenaStandsBetweenThePlayersAndTheWinGate) {
    game::ArenaStarterBehavior* a = arena("Boss Arena");
    ASSERT_NE(a, nullptr);
    Entity* boss = area->findEntity("Drone_Boss");
    ASSERT_NE(boss, nullptr);
    ASSERT_TRUE(a->contains(glm::vec2(boss->transform().worldPosition()))) << "the boss is not in its arena";
    Entity* zone = area->findEntity("WinZone");
    ASSERT_NE(zone, nullptr);
    const auto won = [&] { return zone->get<game::WinOnTouch>()->delay() < game::WinOnTouch::kDelaySeconds; };
    // The players heal whatever the boss does to them here: this is about the walls.
    const auto heal = [&] {
        for (int p = 0; p < 2; ++p) {
            CombatComponent* c = driver.player(p)->getComponent<CombatComponent>();
            if (c->targetHealth < c->max_health * 0.5f) c->changeHealth(c->max_health, 0.0f);
        }
    };

    placeAt(a->centre().x - a->radius() - 6.0f, 2.0f);
    const float gate = zone->transform().worldPosition().x;
    bool locked = false;
    for (int i = 0; i < 6000 && !won(); ++i) {
        heal();
        LevelDriver::Intent run;
        run.move = 1;
        run.jump = (i / 25) % 3 == 0;
        driver.step(run, run);
        locked = locked || a->isLocked();
        if (locked) {
            ASSERT_TRUE(a->isLocked()) << "the boss arena opened with the boss alive at step " << i;
        }
    }
    EXPECT_TRUE(locked) << "the players ran past the boss";
    EXPECT_FALSE(won()) << "the win gate was reached with the boss alive";
    for (int p = 0; p < 2; ++p) EXPECT_LT(driver.position(p).x, a->centre().x + a->radius());
    driver.releaseAll();

    boss->getComponent<CombatComponent>()->takeDamage(10000.0f, 0.0f);
    ASSERT_TRUE(driver.walkTo(gate, 3000, 2.0f, won)) << "the gate was not reached after the boss died";
    EXPECT_TRUE(won());
    EXPECT_FALSE(a->isLocked());
}

// The boss arena goes while its fight is on, the boss still in it: its walls
// go with it, however it goes, and the players walk on past where they
// stood. The editor's delete (the game paused under the editor, as a
// designer does it), a script's, and the level read again into its area.
TEST_F(MainLevelArenas, AnArenaThatGoesDuringItsFightTakesItsWallsWithIt) {
    enum class Way { EditorDelete, ScriptDelete, LevelReadAgain };
    struct Case {
        const char* what;
        Way way;
    };
    const Case cases[] = {
        {"deleted in the editor", Way::EditorDelete},
        {"deleted by a script", Way::ScriptDelete},
        {"its level read again into its area", Way::LevelReadAgain},
    };
    lua_State* L = game.engine().scriptEnvironment()->state();
    ASSERT_NE(L, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetEditorRecord();
        area = &game.loadFreshArea(game::kMainLevelPath);
        game.engine().setPendingMode(MODE_PLAYING);
        Entity* arenaEntity = area->findEntity("Boss Arena");
        ASSERT_NE(arenaEntity, nullptr);
        game::ArenaStarterBehavior* a = arenaEntity->get<game::ArenaStarterBehavior>();
        ASSERT_NE(a, nullptr);
        const glm::vec2 centre = a->centre();
        const float right = centre.x + a->radius();

        // In until it closes.
        placeAt(centre.x - a->radius() - 6.0f, 2.0f);
        for (int i = 0; i < 3000 && !a->isLocked(); ++i) {
            LevelDriver::Intent run;
            run.move = driver.position(LevelDriver::kTwo).x < centre.x ? 1 : 0;
            driver.step(run, run);
        }
        ASSERT_TRUE(a->isLocked()) << "the boss arena never closed";
        driver.releaseAll();
        std::vector<EntityHandle> walls;
        for (Entity* wall : a->walls()) walls.emplace_back(wall);
        ASSERT_EQ(walls.size(), game::ArenaStarterBehavior::kWallCount);

        // A script holds the arena whichever way it goes.
        lua::pushEntity(L, arenaEntity);
        lua_setglobal(L, "arena");
        switch (c.way) {
            case Way::EditorDelete:
                // Paused under the editor, the arena is deleted; the editor
                // closes and play goes on.
                game.engine().setPendingMode(MODE_EDITOR);
                game.step();
                editor::setEditedSpace(editor::getEditor(), area);
                editor::deleteEntity(arenaEntity);
                game.step();
                game.engine().setPendingMode(MODE_PLAYING);
                break;
            case Way::ScriptDelete:
                ASSERT_EQ(runLua(L, "arena:deleteSelf()"), "");
                break;
            case Way::LevelReadAgain:
                ASSERT_TRUE(area->load(game::kMainLevelPath));
                break;
        }
        game.step(2);
        for (const EntityHandle& wall : walls)
            EXPECT_EQ(wall.get(), nullptr) << "a wall stands: " << EntityRef::pathOf(wall.getEvenDeleted());
        for (const EntityList* list : {&area->activeEntities, &area->inactiveEntities})
            for (const Entity* e = list->head(); e; e = e->next())
                EXPECT_TRUE(e->isSerializable() || e->parent() || e->name().rfind("Platform", 0) != 0)
                    << "an unsaved platform is left: " << e->name();
        // The script using the arena it holds gets an error, not a crash.
        EXPECT_NE(runLua(L, "local n = arena:name()").find("no longer exists"), std::string::npos);
        ASSERT_EQ(runLua(L, "arena = nil"), "");
        if (c.way == Way::LevelReadAgain) continue;

        // The players walk on out of where the arena stood, the boss alive
        // (they heal whatever it does to them: this is about the walls).
        const auto heal = [&] {
            for (int p = 0; p < 2; ++p) {
                CombatComponent* combat = driver.player(p)->getComponent<CombatComponent>();
                if (combat->targetHealth < combat->max_health * 0.5f) combat->changeHealth(combat->max_health, 0.0f);
            }
            return false;
        };
        ASSERT_TRUE(driver.walkTo(right + 4.0f, 1500, 2.0f, heal))
            << "Player One stopped at x " << driver.position(0).x;
        for (int p = 0; p < 2; ++p) EXPECT_GT(driver.position(p).x, right);
        driver.releaseAll();
    }
    resetEditorRecord();
}

}  // namespace
}  // namespace oska::test

// A designer deletes, in the editor, a child that a behaviour uses (a
// player's "mask" or "Jump Trail", a drone's eye, a beam of the boss), maybe
// undoes the delete, and plays: the game carries on without the child, and
// once the undo brings it back the behaviour uses it again. Every child of
// the main level as it ships, each deleted alone, the players running and
// jumping both ways for 360 steps after.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_entity_ref.h"
#include "engine/graphics/oska_particle_emitter_component.h"
#include "engine/graphics/oska_sprite_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/editor/oska_editor.h"
#include "game/editor/oska_editor_given.h"
#include "game/editor/oska_editor_undo.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"
#include "support/oska_test_support.h"
#include "tests/game/oska_editor_test_fixture.h"

namespace oska::test {
namespace {

constexpr int kPlaySteps = 360;

// The live entity at the path, or null.
Entity* entityAt(Area& area, const std::string& path) {
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (Entity* e = list->head(); e; e = e->next())
            if (!e->isDeleted() && EntityRef::pathOf(e) == path) return e;
    return nullptr;
}

void collectDescendants(const Entity& e, std::vector<std::string>& out) {
    for (const Entity* child : e.children()) {
        out.push_back(EntityRef::pathOf(child));
        collectDescendants(*child, out);
    }
}

// The paths of every descendant of every saved root of the level, as it is
// loaded.
std::vector<std::string> childPathsOf(Area& area) {
    std::vector<std::string> paths;
    for (const EntityList* list : {&area.activeEntities, &area.inactiveEntities})
        for (const Entity* e = list->head(); e; e = e->next())
            if (!e->parent() && e->isSerializable()) collectDescendants(*e, paths);
    return paths;
}

bool flipped(Entity& e) {
    const SpriteComponent* sprite = e.getComponent<SpriteComponent>();
    return sprite && (sprite->flags & SpriteComponent::FLIP_X) != 0;
}

// What the players' own children showed while the level was played.
struct PlayerChildWatch {
    int turns = 0;              // steps after which the player faced another way
    int maskMismatches = 0;     // of those, the steps the mask faced the other way
    int trailOff = 0;           // steps after which the trail was switched off (on the ground)
    int trailOn = 0;            // steps after which it spawned (in the air)
};

class DeletingWhatBehavioursUse : public ::testing::Test {
protected:
    DeletingWhatBehavioursUse() {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
    }
    ~DeletingWhatBehavioursUse() override {
        driver.releaseAll();
        resetEditorRecord();
        game::PlayerMovement::resetSharedValues();
    }

    // The main level read again, open in the editor, one editor step run.
    Area& openLevel() {
        driver.releaseAll();
        resetEditorRecord();
        game.engine().setPendingMode(MODE_EDITOR);
        area = &game.loadFreshArea(game::kMainLevelPath);
        editor::setEditedSpace(editor::getEditor(), area);
        game.step();
        return *area;
    }

    // Both players run one way then the other, each turn a little apart,
    // jumping every so often. `watch` is called after every step.
    void play(int steps, const std::function<void()>& watch) {
        game.engine().setPendingMode(MODE_PLAYING);
        for (int i = 0; i < steps; ++i) {
            LevelDriver::Intent intents[2];
            for (int p = 0; p < 2; ++p) {
                intents[p].move = ((i + 20 * p) / 70) % 2 == 0 ? 1 : -1;
                intents[p].jump = (i + 13 * p) % 50 < 25;
            }
            driver.step(intents[0], intents[1]);
            watch();
        }
        driver.releaseAll();
    }

    HeadlessGame game;
    Area* area = nullptr;
    LevelDriver driver{game, [this] { return area; }};
};

TEST_F(DeletingWhatBehavioursUse, EveryChildOfTheMainLevelDeletedWithAndWithoutUndoThenPlayed) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> paths = childPathsOf(openLevel());
    ASSERT_GE(paths.size(), 30u) << "the main level has fewer children than it ships with";
    for (const char* needed : {"Player One/mask", "Player One/Jump Trail", "Player Two/mask", "Player Two/Jump Trail"})
        ASSERT_NE(std::find(paths.begin(), paths.end(), needed), paths.end()) << needed;
    // Played once as it ships: what loads at the first play is loaded (and
    // what that says is said) before the cases.
    play(kPlaySteps, [] {});

    for (const std::string& path : paths) {
        for (const bool undone : {false, true}) {
            SCOPED_TRACE(path + (undone ? ", deleted, then the delete undone" : ", deleted"));
            Area& level = openLevel();
            Entity* child = entityAt(level, path);
            ASSERT_NE(child, nullptr);
            // A child a prefab gives is deleted once its instance is broken
            // from the prefab (a read would make it again otherwise).
            if (child->isGivenByPrefab()) {
                ASSERT_TRUE(editor::breakPrefabWithUndo(*child));
            }
            editor::deleteEntity(child);  // "Remove Entity"
            game.step();                  // freed
            if (undone) {
                editor::undo();
                game.step();
                ASSERT_NE(entityAt(level, path), nullptr) << "the undo did not bring it back";
            }

            const std::string playerName = path.substr(0, path.find('/'));
            const std::string leaf = path.substr(path.rfind('/') + 1);
            const bool playerChild = playerName == "Player One" || playerName == "Player Two";
            Entity* player = playerChild ? level.findEntity(playerName) : nullptr;
            game::PlayerMovement* movement = player ? player->get<game::PlayerMovement>() : nullptr;
            if (playerChild) {
                ASSERT_NE(movement, nullptr);
            }

            PlayerChildWatch seen;
            bool facing = player ? flipped(*player) : false;
            LogCapture log;
            AssertCapture asserts;
            play(kPlaySteps, [&] {
                if (!movement) return;
                Entity* own = entityAt(level, path);
                if (leaf == "mask" && own) {
                    if (flipped(*player) != facing) {
                        facing = flipped(*player);
                        ++seen.turns;
                    }
                    if (seen.turns > 0 && flipped(*own) != facing) ++seen.maskMismatches;
                }
                if (leaf == "Jump Trail" && own) {
                    const auto* trail = own->getComponent<ParticleEmitterComponent>();
                    if (!trail) return;
                    ++(trail->not_spawning ? seen.trailOff : seen.trailOn);
                }
            });

            EXPECT_TRUE(asserts.entries().empty()) << asserts.entries().front().message;
            // Whatever the game says of the missing child, it says once.
            std::map<std::string, int> said;
            for (const LogCapture::Entry& entry : log.entries())
                if (entry.level >= LOG_WARNING) ++said[entry.text];
            for (const auto& [text, times] : said) EXPECT_LE(times, 1) << "said " << times << " times: " << text;

            Entity* back = entityAt(level, path);
            if (!undone) {
                EXPECT_EQ(back, nullptr) << "the deleted child came back by itself";
                continue;
            }
            ASSERT_NE(back, nullptr) << "the child brought back by the undo went while the level was played";
            if (leaf == "mask") {
                EXPECT_EQ(movement->mask(), back) << "the movement does not hold the mask brought back";
                EXPECT_GT(seen.turns, 1) << "the player never turned";
                EXPECT_EQ(seen.maskMismatches, 0) << "the mask brought back does not turn with the player";
            }
            if (leaf == "Jump Trail") {
                EXPECT_EQ(movement->trailEntity(), back) << "the movement does not hold the trail brought back";
                // Spawning is all a trail does by itself: only the movement
                // switches it off, on the ground.
                EXPECT_GT(seen.trailOff, 0) << "the trail brought back spawns on the ground too";
                EXPECT_GT(seen.trailOn, 0) << "the trail brought back does not spawn in the air";
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%zu children, each deleted and played twice, in %.1f s\n", paths.size(), seconds);
}

}  // namespace
}  // namespace oska::test

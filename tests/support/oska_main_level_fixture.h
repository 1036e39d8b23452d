#pragma once
// Tests on the main level as it ships, its players moved by the level driver:
// the game's settings and the players' shared values are reset around each
// test.

#include <gtest/gtest.h>

#include "engine/asset_io/oska_area.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_level_driver.h"

namespace oska::test {

class MainLevelTest : public ::testing::Test {
protected:
    MainLevelTest() {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
        area = &game.loadArea(game::kMainLevelPath);
    }
    ~MainLevelTest() override {
        driver.releaseAll();
        game::PlayerMovement::resetSharedValues();
    }

    HeadlessGame game;
    Area* area = nullptr;
    LevelDriver driver{game, [this] { return area; }};
};

}  // namespace oska::test

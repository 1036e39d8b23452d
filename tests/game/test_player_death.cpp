// The end of a life in a running level: one player's death takes the partner
// along, shakes the camera, darkens the picture, plays both "Caught"
// animations and then shows the death screen; its RESTART puts both players
// back at the checkpoint.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/asset_io/oska_area.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_ui.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_cheats.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "tests/game/oska_editor_test_fixture.h"
#include "support/oska_test_support.h"

namespace {

using game::AnimState;
using game::PlayerMovement;
using oska::Entity;

constexpr const char* kLevel = "tests/data/areas/player_movement.area.json";

class PlayerDeathTest : public ::testing::Test {
protected:
    PlayerDeathTest() {
        game::resetGameSettings();
        oska::ui::resetHover();
        PlayerMovement::resetSharedValues();
    }
    ~PlayerDeathTest() override {
        game::resetGameSettings();
        PlayerMovement::resetSharedValues();
    }

    oska::Engine& engine() { return game.engine(); }
    template <typename T>
    T* stateAt(int index) {
        return dynamic_cast<T*>(engine().getState(index));
    }
    void tap(int key) { game.tapKey(key); }
    // Steps until the condition holds; false when it never does.
    bool stepUntil(const std::function<bool()>& done) {
        return oska::test::waitUntil(done, [&] { game.step(); });
    }
    // The level running with both players in it.
    game::MainGameState* startLevel() {
        engine().pushState<game::WindowCloseState>();
        engine().pushState<game::MainGameState>(std::string(kLevel));
        game.step();
        game::MainGameState* level = stateAt<game::MainGameState>(2);
        if (!level) return nullptr;
        EXPECT_TRUE(stepUntil([&] { return level->levelStarted(); }));
        game.step(5);
        one = level->area()->findEntity("Player One");
        two = level->area()->findEntity("Player Two");
        EXPECT_NE(one, nullptr);
        EXPECT_NE(two, nullptr);
        return one && two ? level : nullptr;
    }
    static oska::CombatComponent* combat(Entity* e) { return e->getComponent<oska::CombatComponent>(); }
    static std::int32_t animState(Entity* e) { return e->get<PlayerMovement>()->animator.current(); }

    oska::test::HeadlessGame game;
    Entity* one = nullptr;  // the players of the level startLevel started
    Entity* two = nullptr;
};

}  // namespace

TEST_F(PlayerDeathTest, OneDeathEndsBothLivesThenTheDeathScreenFollows) {
    game::MainGameState* level = startLevel();
    ASSERT_NE(level, nullptr);
    auto* camera = engine().getSystem<oska::CameraMovementSystem>();
    auto* hdr = engine().getSystem<oska::HDRControlSystem>();
    camera->clearShakes();
    game.step(3);
    EXPECT_FALSE(level->deathFadeRunning());
    EXPECT_FALSE(combat(two)->isDead());

    // Player Two falls; Player One goes with it.
    combat(two)->takeDamage(1000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return level->deathFadeRunning(); }));
    EXPECT_FALSE(camera->shakes.empty());
    EXPECT_EQ(hdr->transitionTo, oska::BLACK_CONSOLE);
    EXPECT_LT(combat(one)->targetHealth, combat(one)->min_health + 1e-3f);
    ASSERT_TRUE(stepUntil([&] { return combat(one)->isDead(); }));

    // Both play "Caught"; the screen waits for the 4 s fade as well.
    ASSERT_TRUE(stepUntil([&] {
        return stateAt<game::DeathState>(2) ||
               (animState(one) == int(AnimState::Caught) && animState(two) == int(AnimState::Caught));
    }));
    ASSERT_EQ(stateAt<game::DeathState>(2), nullptr) << "the death screen came before both Caught animations";
    EXPECT_GT(level->deathFadeTimer(), 0.0f);
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
    EXPECT_EQ(engine().stackSize(), 3);  // the level was replaced
}

// A player brought back during the death fade (High Health turned on from the
// pause menu's options, as a player does) ends the fade: within a few seconds
// play goes on with both players up and the picture as it was before the
// deaths, not a dark screen with no way out.
TEST_F(PlayerDeathTest, ARevivalDuringTheDeathFadeEndsTheFadeAndPlayGoesOn) {
    game::MainGameState* level = startLevel();
    ASSERT_NE(level, nullptr);
    auto* hdr = engine().getSystem<oska::HDRControlSystem>();
    const oska::HDRConfiguration before = hdr->live();

    combat(two)->takeDamage(1000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return level->deathFadeRunning() && combat(one)->isDead(); }));
    game.step(40);  // well into the fade

    tap(GLFW_KEY_ESCAPE);
    game.step(40);
    ASSERT_NE(stateAt<game::PauseState>(3), nullptr);
    // The menu reads over the level as it was, not over the dark.
    EXPECT_NE(hdr->transitionTo, oska::BLACK_CONSOLE) << "the pause menu is darkened with the level";
    EXPECT_FLOAT_EQ(hdr->live().manualMax, before.manualMax);
    tap(GLFW_KEY_S);
    tap(GLFW_KEY_S);  // OPTIONS
    tap(GLFW_KEY_ENTER);
    game.step(5);
    ASSERT_NE(stateAt<game::OptionsState>(4), nullptr);
    for (int i = 0; i < 3; ++i) tap(GLFW_KEY_S);  // the CHEATS tab
    tap(GLFW_KEY_ENTER);
    game.step(2);
    tap(GLFW_KEY_D);  // Player One's High Health
    tap(GLFW_KEY_ENTER);
    game.step(2);
    ASSERT_TRUE(game::cheats::isHighHealth(one));
    ASSERT_FALSE(combat(one)->isDead());
    tap(GLFW_KEY_ESCAPE);  // the options close
    game.step(3);
    tap(GLFW_KEY_ESCAPE);  // and the pause
    game.step(3);

    // Within a few seconds of game time: play, not a fade that never ends.
    bool playing = false;
    for (int i = 0; i < 6 * 63 && !playing; ++i) {
        game.step();
        playing = engine().stackSize() == 3 && stateAt<game::MainGameState>(2) == level &&
                  engine().getMode() == oska::MODE_PLAYING && !level->deathFadeRunning();
    }
    ASSERT_TRUE(playing) << "still fading: " << level->deathFadeRunning() << ", timer " << level->deathFadeTimer();
    game.step(30);
    EXPECT_FALSE(level->deathFadeRunning());
    for (Entity* player : {one, two}) {
        SCOPED_TRACE(player->name());
        EXPECT_FALSE(combat(player)->isDead()) << "the partner that went down with it is back too";
        EXPECT_NE(animState(player), int(AnimState::Caught));
    }
    const oska::HDRConfiguration& after = hdr->live();
    EXPECT_FLOAT_EQ(after.manualMax, before.manualMax) << "the picture is as it was";
    EXPECT_FLOAT_EQ(after.exposure, before.exposure);
    EXPECT_NE(hdr->transitionTo, oska::BLACK_CONSOLE);
    EXPECT_EQ(stateAt<game::DeathState>(2), nullptr);

    // A later death runs its whole sequence again, to the death screen.
    combat(one)->takeDamage(100000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
}

// The window's close button during the death fade asks straight over the
// level, and that question takes every update for itself: it is still seen
// over the level as it was, the fade waits for it, and after No the fade goes
// on from where it was to the death screen.
TEST_F(PlayerDeathTest, TheQuitQuestionOverTheDeathFadeIsSeenAndTheFadeGoesOnAfterNo) {
    game::MainGameState* level = startLevel();
    ASSERT_NE(level, nullptr);
    auto* hdr = engine().getSystem<oska::HDRControlSystem>();
    const oska::HDRConfiguration before = hdr->live();
    combat(two)->takeDamage(1000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return level->deathFadeRunning() && combat(one)->isDead(); }));
    game.step(40);
    ASSERT_NE(hdr->live().manualMax, before.manualMax) << "the picture goes dark";

    game.send(oska::Event(oska::EVENT_WINDOW_CLOSE));
    game.step(3);
    ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);
    const float timer = level->deathFadeTimer();
    for (const char* when : {"at the question", "6 s later"}) {
        SCOPED_TRACE(when);
        EXPECT_NE(hdr->transitionTo, oska::BLACK_CONSOLE) << "the question is darkened with the level";
        EXPECT_FLOAT_EQ(hdr->live().manualMax, before.manualMax);
        EXPECT_FLOAT_EQ(hdr->live().exposure, before.exposure);
        EXPECT_FLOAT_EQ(level->deathFadeTimer(), timer);
        game.step(6 * 63);
    }
    ASSERT_NE(stateAt<game::ConfirmQuitState>(3), nullptr);

    tap(GLFW_KEY_S);  // No
    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(stepUntil([&] { return engine().stackSize() == 3; }));
    game.step(2);
    EXPECT_EQ(hdr->transitionTo, oska::BLACK_CONSOLE);
    EXPECT_TRUE(level->deathFadeRunning());
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
}

TEST_F(PlayerDeathTest, RestartPlacesBothPlayersAtTheCheckpoint) {
    game::MainGameState* level = startLevel();
    ASSERT_NE(level, nullptr);
    engine().globalFloat("PlayerSpawnX") = 3.0f;
    engine().globalFloat("PlayerSpawnY") = 2.0f;
    combat(one)->takeDamage(1000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
    game.step(2);

    oska::ui::resetHover();
    tap(GLFW_KEY_S);  // focus RESTART FROM CHECKPOINT
    tap(GLFW_KEY_ENTER);
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::MainGameState>(2) != nullptr; }));
    level = stateAt<game::MainGameState>(2);
    for (const char* name : {"Player One", "Player Two"}) {
        SCOPED_TRACE(name);
        Entity* player = level->area()->findEntity(name);
        ASSERT_NE(player, nullptr);
        EXPECT_FLOAT_EQ(player->transform().localPosition().x, 3.0f);
        // The pause asked for at the start takes hold one step later: one
        // step of gravity may have acted.
        EXPECT_NEAR(player->transform().localPosition().y, 2.0f, 0.05f);
        EXPECT_FALSE(combat(player)->isDead());
    }
    // The new life runs no death sequence.
    game.step(5);
    EXPECT_FALSE(level->deathFadeRunning());
}

// The players' deaths take the level away too. Over edits the editor has not
// saved, the death screen waits for the editor's question (the editor opens
// to ask). Cancel holds the level still in the editor, dead players and all,
// and nothing more is asked until play goes on: then the question comes
// again, and the answer that drops the edits shows the death screen.
TEST_F(PlayerDeathTest, OverUnsavedEditsTheDeathScreenWaitsForTheEditorsAnswer) {
    using Cautions = oska::test::ScriptedCautions;
    Cautions cautions;
    game::MainGameState* level = startLevel();
    ASSERT_NE(level, nullptr);
    level->area()->setUnsavedEdits(true);
    combat(one)->takeDamage(1000.0f, 0.0f);
    ASSERT_TRUE(stepUntil([&] { return Cautions::asked > 0 || stateAt<game::DeathState>(2) != nullptr; }));
    EXPECT_EQ(stateAt<game::DeathState>(2), nullptr) << "the level went before the answer";
    EXPECT_EQ(Cautions::title, "Unsaved Edits");
    EXPECT_EQ(Cautions::label, "Leave Without Saving");
    game.step(30);
    EXPECT_EQ(Cautions::asked, 1) << "one question at a time";
    EXPECT_TRUE(engine().isEditorOpen());

    ASSERT_TRUE(Cautions::unanswered);
    std::exchange(Cautions::unanswered, nullptr)(false);  // Cancel
    game.step(30);
    EXPECT_EQ(Cautions::asked, 1);
    EXPECT_EQ(engine().getMode(), oska::MODE_EDITOR);
    EXPECT_EQ(stateAt<game::MainGameState>(2), level);
    EXPECT_TRUE(level->area()->unsavedEdits());

    engine().toggleEditor();  // play goes on
    ASSERT_TRUE(stepUntil([&] { return Cautions::asked == 2; }));
    EXPECT_EQ(stateAt<game::DeathState>(2), nullptr);
    ASSERT_TRUE(Cautions::unanswered);
    std::exchange(Cautions::unanswered, nullptr)(true);  // Leave Without Saving
    ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
    EXPECT_FALSE(engine().isEditorOpen());
    EXPECT_EQ(engine().stackSize(), 3);
}

// Cancel on that question keeps the level, and the level stays drawn: the
// death's fade to black (its grey veil, the picture's look going to black)
// is taken back, whether the players died with the editor closed (the editor,
// opened to ask, holds the level in editor mode) or in a trial run (which
// plays on: Cancel changes no mode, and nothing is asked again until the
// mode changes). When play goes on the question comes back; a trial run
// stopped takes its death along.
TEST_F(PlayerDeathTest, AfterCancelOnTheDeathQuestionTheLevelStaysDrawn) {
    using Cautions = oska::test::ScriptedCautions;
    auto* hdr = engine().getSystem<oska::HDRControlSystem>();
    ASSERT_NE(hdr, nullptr);
    for (const bool trialRun : {false, true}) {
        SCOPED_TRACE(trialRun ? "the players died in a trial run" : "the players died with the editor closed");
        Cautions cautions;
        game::MainGameState* level = startLevel();
        ASSERT_NE(level, nullptr);
        level->area()->setUnsavedEdits(true);
        if (trialRun) {
            engine().toggleEditor();
            engine().setPendingMode(oska::MODE_EDITOR);
            game.step(3);
            ASSERT_EQ(engine().getMode(), oska::MODE_EDITOR);
            engine().setPendingMode(oska::MODE_PLAYING);  // Ctrl+3
            game.step(3);
        }
        const oska::HDRConfiguration before = hdr->live();
        // Looked up once the run has begun.
        Entity* runner = level->area()->findEntity("Player One");
        ASSERT_NE(runner, nullptr);
        combat(runner)->takeDamage(1000.0f, 0.0f);
        ASSERT_TRUE(stepUntil([&] { return Cautions::asked > 0 || stateAt<game::DeathState>(2) != nullptr; }));
        ASSERT_EQ(Cautions::asked, 1);
        EXPECT_TRUE(level->deathFadeRunning());
        EXPECT_NE(hdr->live().manualMax, before.manualMax) << "the picture went dark";
        game.step(30);  // the question is up in the editor

        std::exchange(Cautions::unanswered, nullptr)(false);  // Cancel
        game.step(30);
        ASSERT_EQ(engine().getMode(), trialRun ? oska::MODE_PLAYING : oska::MODE_EDITOR) << "Cancel changes no mode";
        ASSERT_EQ(stateAt<game::MainGameState>(2), level);
        EXPECT_FALSE(level->deathFadeRunning()) << "no veil over the level";
        const oska::HDRConfiguration& after = hdr->live();
        EXPECT_FLOAT_EQ(after.manualMax, before.manualMax);
        EXPECT_FLOAT_EQ(after.exposure, before.exposure);
        EXPECT_FLOAT_EQ(after.bloomScale, before.bloomScale);
        EXPECT_FLOAT_EQ(after.consoleIntensity, before.consoleIntensity);
        EXPECT_EQ(after.colorMod, before.colorMod);
        EXPECT_EQ(Cautions::asked, 1);

        if (!trialRun) {
            engine().toggleEditor();  // play goes on
            ASSERT_TRUE(stepUntil([&] { return Cautions::asked == 2; }));
            std::exchange(Cautions::unanswered, nullptr)(true);  // Leave Without Saving
            ASSERT_TRUE(stepUntil([&] { return stateAt<game::DeathState>(2) != nullptr; }));
        } else {
            engine().setPendingMode(oska::MODE_EDITOR);  // Ctrl+1
            game.step(3);
            EXPECT_FALSE(combat(level->area()->findEntity("Player One"))->isDead()) << "the run's death went with it";
            EXPECT_EQ(Cautions::asked, 1);
            engine().toggleEditor();
            game.step(2);
        }
        for (int i = engine().stackSize() - 1; i >= 1; --i) engine().popState(i);
        game.step(2);
    }
}

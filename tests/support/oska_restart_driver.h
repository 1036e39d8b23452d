#pragma once
// Plays the main level and starts it again the three ways a player does, all
// through the game's own states and keys:
//
//   death      Player Two takes a killing blow; both lives end, the death
//              screen follows and its first button (RESTART FROM CHECKPOINT,
//              or RESTART without one) loads the level again;
//   pause      Escape, RESTART LEVEL, Yes: the level starts again in place;
//   main menu  Escape, EXIT TO MAIN MENU, Yes, then START GAME on the title.
//
// A restart is over once the new level has started (its textures decoded and
// play resumed). Before each death Player One is put on the level's
// checkpoint, whose own collision sets the spawn point, so that the death
// screen restarts from the checkpoint as a player who got that far sees it.
//
// The driver runs the engine through `run(steps)`: deliver the queued events,
// then `steps` fixed steps (and, in a program with graphics, render the
// frame). Header only: the benchmarks use it without the test library. Every
// wait is bounded by steps and a generous wall-clock limit, never a fixed time.

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engine/asset_io/oska_area.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ks_game_states.h"

namespace oska::test {

class RestartDriver {
public:
    enum class Way { Death, Pause, MainMenu };
    static constexpr Way kWays[3] = {Way::Death, Way::Pause, Way::MainMenu};
    static const char* wayName(Way way) {
        switch (way) {
            case Way::Death:
                return "death";
            case Way::Pause:
                return "pause";
            case Way::MainMenu:
                return "main menu";
        }
        return "?";
    }

    RestartDriver(Engine& engine, std::function<void(int)> run) : m_engine(engine), m_run(std::move(run)) {}

    // What went wrong last (empty when nothing did).
    const std::string& failure() const { return m_failure; }

    // Queues the window-close handler and the loading screen for the main
    // level, as the program does for `-l`, and waits until play begins.
    bool startMainLevel() {
        m_engine.pushState<game::WindowCloseState>();
        m_engine.pushState<game::LoadingState>(std::string(game::kMainLevelPath));
        m_run(1);
        return waitForLevel("the first start");
    }

    bool restart(Way way) {
        switch (way) {
            case Way::Death:
                return restartAfterDeath();
            case Way::Pause:
                return restartFromPause();
            case Way::MainMenu:
                return restartFromMainMenu();
        }
        return false;
    }

    game::MainGameState* level() const {
        const std::int32_t index = game::MainGameState::currentIndex();
        return index < 0 ? nullptr : dynamic_cast<game::MainGameState*>(m_engine.getState(index));
    }

private:
    static constexpr int kMaxSteps = 20000;
    static constexpr std::chrono::seconds kWallLimit{180};

    template <typename T>
    T* top() const {
        return dynamic_cast<T*>(m_engine.getState(m_engine.stackSize() - 1));
    }

    void send(EventType type, int key) {
        Event e(type);
        e.key = KeyEvent{0, key};
        m_engine.eventQueue().append(e);
    }
    // Pressed for a step, released for a step.
    void tap(int key) {
        send(EVENT_KEY_PRESS, key);
        m_run(1);
        send(EVENT_KEY_RELEASE, key);
        m_run(1);
    }
    // Focuses the n-th focusable item from the first (the first press
    // focuses the first item) and activates it; the click is reported a step
    // later and the stack change applies at the step after.
    void choose(int n) {
        ui::resetHover();
        for (int i = 0; i <= n; ++i) tap(GLFW_KEY_S);
        tap(GLFW_KEY_ENTER);
        m_run(2);
    }

    bool stepUntil(const std::function<bool()>& done, const char* what) {
        const auto limit = std::chrono::steady_clock::now() + kWallLimit;
        for (int i = 0; i < kMaxSteps && std::chrono::steady_clock::now() < limit; ++i) {
            if (done()) return true;
            m_run(1);
            std::this_thread::yield();
        }
        if (done()) return true;
        m_failure = std::string("gave up waiting for ") + what;
        return false;
    }

    bool waitForLevel(const char* what) {
        if (!stepUntil([&] { return level() && level()->levelStarted(); }, what)) return false;
        m_run(2);
        return true;
    }

    Entity* player(const char* name) const {
        game::MainGameState* l = level();
        Area* area = l ? l->area() : nullptr;
        return area ? area->findEntity(name) : nullptr;
    }

    // Player One stands on the checkpoint until its collision has set the
    // spawn point (the checkpoint lets go of a player it has already taken).
    bool touchCheckpoint() {
        if (m_engine.findGlobal("PlayerSpawnX")) return true;
        game::MainGameState* l = level();
        Entity* checkpoint = l && l->area() ? l->area()->findEntity("Checkpoint") : nullptr;
        Entity* one = player("Player One");
        if (!checkpoint || !one) {
            m_failure = "no checkpoint or no Player One in the level";
            return false;
        }
        const glm::vec3 at = checkpoint->transform().worldPosition();
        one->transform().setPosition(glm::vec3(at.x, at.y, one->transform().localPosition().z));
        return stepUntil([&] { return m_engine.findGlobal("PlayerSpawnX") != nullptr; }, "the checkpoint");
    }

    bool restartAfterDeath() {
        if (!touchCheckpoint()) return false;
        Entity* two = player("Player Two");
        CombatComponent* combat = two ? two->getComponent<CombatComponent>() : nullptr;
        if (!combat) {
            m_failure = "Player Two has no combat component";
            return false;
        }
        combat->takeDamage(1000.0f, 0.0f);
        if (!stepUntil([&] { return top<game::DeathState>() != nullptr; }, "the death screen")) return false;
        m_run(2);
        choose(0);  // RESTART FROM CHECKPOINT
        return waitForLevel("the level after the death screen");
    }

    bool restartFromPause() {
        tap(GLFW_KEY_ESCAPE);
        if (!stepUntil([&] { return top<game::PauseState>() != nullptr; }, "the pause menu")) return false;
        choose(1);  // RESTART LEVEL
        if (!stepUntil([&] { return top<game::ConfirmRestartState>() != nullptr; }, "the restart question"))
            return false;
        choose(0);  // Yes
        return waitForLevel("the level restarted in place");
    }

    bool restartFromMainMenu() {
        tap(GLFW_KEY_ESCAPE);
        if (!stepUntil([&] { return top<game::PauseState>() != nullptr; }, "the pause menu")) return false;
        choose(5);  // EXIT TO MAIN MENU
        if (!stepUntil([&] { return top<game::ConfirmMainMenuState>() != nullptr; }, "the main-menu question"))
            return false;
        choose(0);  // Yes
        game::TitleState* title = nullptr;
        if (!stepUntil([&] { return (title = top<game::TitleState>()) != nullptr; }, "the title")) return false;
        // The buttons have slid in once the last one is in place.
        if (!stepUntil([&] { return *game::TitleState::buttonX(3) > 0.39f; }, "the title's buttons")) return false;
        choose(0);  // START GAME
        return waitForLevel("the level started from the title");
    }

    Engine& m_engine;
    std::function<void(int)> m_run;
    std::string m_failure;
};

}  // namespace oska::test

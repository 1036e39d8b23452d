// Seeded random play on the main level, as two people on one keyboard play
// it: both players' keys and the menu keys pressed and held at random, with
// the things players do among them: pausing and resuming, turning cheats on
// and off and changing options from the pause menu, teleporting, restarting
// the level (and answering No), leaving for the title and starting again,
// opening the credits and the controls, the window losing the focus, deaths
// and the checkpoint. Some moments are reached on purpose: deaths with a
// cheat toggled during the fade, followed by a return to the main menu and a
// new game; the win gate touched, with pauses, the options and focus losses
// during its white-out; the win screen's buttons.
//
// At every step the players must either play (the level runs, not darkened
// nor turning white, no death fading out) or see a menu with a focused
// control of its own; anything else (a death fading, the win's white-out, a
// pause closing) may last a few seconds at most before they do so again for
// a quarter of a second. Nor may the picture stay black or white (the look
// heading for black or white) for longer than such a fade. No error line may be logged. The loading screen is
// waited for without counting game time: its length is the texture
// decoders'.
//
// OSKA_PLAY_SEED=<n> replays that seed alone; OSKA_PLAY_SEQUENCES=<n> runs n
// sequences from seed 1 (or from OSKA_PLAY_FIRST_SEED=<k>); OSKA_PLAY_STEPS
// sets the fixed steps of each. A failure names its seed and the last things
// the players did.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/ks_player_values.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_game_settings.h"
#include "game/ks_game_states.h"
#include "support/oska_headless_game.h"
#include "support/oska_random_seeds.h"
#include "support/oska_test_support.h"

namespace oska::test {
namespace {

// What CI runs: seeds 1 to this, of this many steps each.
constexpr std::uint64_t kCiSequences = 8;
constexpr int kCiSteps = 3000;
// Fixed steps of 16 ms: a second of game time.
constexpr int kStepsPerSecond = 63;
// The longest time, in seconds of game time, with neither play nor a menu
// with a focused control: the death fade (4 s) and the "Caught" animations,
// the pause's closing.
constexpr int kLongestPassing = 8;
// Steps in a row that count as seen: a quarter of a second.
constexpr int kSeenSteps = kStepsPerSecond / 4;

// Keys a player presses: Player One's, Player Two's, the menus' own.
const int kPlayKeys[] = {GLFW_KEY_A,    GLFW_KEY_D,     GLFW_KEY_W,  GLFW_KEY_S,    GLFW_KEY_R,     GLFW_KEY_Y,
                         GLFW_KEY_T,    GLFW_KEY_E,     GLFW_KEY_LEFT, GLFW_KEY_RIGHT, GLFW_KEY_UP, GLFW_KEY_DOWN,
                         GLFW_KEY_B,    GLFW_KEY_M,     GLFW_KEY_N,  GLFW_KEY_V,    GLFW_KEY_ENTER, GLFW_KEY_ESCAPE};

// A scripted press: the key (0 waits), then the steps until the next one.
struct Press {
    int key;
    int after;
};

std::string keyName(int key) {
    switch (key) {
        case 0: return "wait";
        case GLFW_KEY_LEFT: return "Left";
        case GLFW_KEY_RIGHT: return "Right";
        case GLFW_KEY_UP: return "Up";
        case GLFW_KEY_DOWN: return "Down";
        case GLFW_KEY_ENTER: return "Enter";
        case GLFW_KEY_ESCAPE: return "Escape";
        default: return std::string(1, static_cast<char>(key));
    }
}

class PlaySequence {
public:
    PlaySequence(std::uint64_t seed, int steps) : m_seed(seed), m_steps(steps), m_random(seed) {}

    bool run() {
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
        game::resetPlayerValues();
        ui::resetHover();
        LogCapture log;
        HeadlessGame game;
        m_game = &game;
        Engine& engine = game.engine();
        engine.pushState<game::WindowCloseState>();
        engine.pushState<game::LoadingState>(std::string(game::kMainLevelPath));
        game.step();
        // Steps since the players last saw play or a menu of their own for
        // kSeenSteps in a row (a screen seen between two whole seconds
        // counts), and since the picture was last neither heading for black
        // nor for white for as long.
        int passing = 0;
        int seenRun = 0;
        int blank = 0;
        int clearRun = 0;
        const char* lastLook = nullptr;
        for (m_step = 0; m_step < m_steps && m_fault.empty(); ++m_step) {
            if (!engine.isRunning()) {
                note("the players quit");
                break;
            }
            if (!waitForLoading()) break;
            act();
            game.step();
            std::string what;
            seenRun = shown(what) ? seenRun + 1 : 0;
            passing = seenRun >= kSeenSteps ? 0 : passing + 1;
            if (passing > kLongestPassing * kStepsPerSecond) {
                m_fault = "for " + std::to_string(passing / kStepsPerSecond) +
                          " s neither play nor a menu with a focused control: " + what;
                break;
            }
            const char* look = blankLook();
            if (look) lastLook = look;
            clearRun = look ? 0 : clearRun + 1;
            blank = clearRun >= kSeenSteps ? 0 : blank + 1;
            if (blank > kLongestPassing * kStepsPerSecond) {
                m_fault = "for " + std::to_string(blank / kStepsPerSecond) + " s the picture " + lastLook + " (" +
                          screenName() + ")";
                break;
            }
            if (m_step % kStepsPerSecond != 0) continue;
            const std::vector<std::string> errors = log.errorLines();
            if (!errors.empty()) {
                m_fault = "an error line was logged:\n" + joinedLines(errors);
                break;
            }
        }
        releaseHeld();
        game.step();
        m_game = nullptr;
        game::resetGameSettings();
        game::PlayerMovement::resetSharedValues();
        game::resetPlayerValues();
        return m_fault.empty();
    }

    std::string report() const {
        std::string out = "seed " + std::to_string(m_seed) + " (replay: OSKA_PLAY_SEED=" + std::to_string(m_seed) +
                          "), step " + std::to_string(m_step) + " of " + std::to_string(m_steps) + "\n";
        out += "last done:\n";
        for (const std::string& line : m_done) out += "  " + line + "\n";
        return out + "fault: " + (m_fault.empty() ? std::string("none") : m_fault);
    }

private:
    Engine& engine() { return m_game->engine(); }
    GameState* top() { return engine().getState(engine().stackSize() - 1); }
    template <typename T>
    T* topIs() {
        return dynamic_cast<T*>(top());
    }
    game::MainGameState* level() {
        const std::int32_t index = game::MainGameState::currentIndex();
        return index < 0 ? nullptr : dynamic_cast<game::MainGameState*>(engine().getState(index));
    }
    Entity* player(const char* name) {
        game::MainGameState* l = level();
        Area* area = l ? l->area() : nullptr;
        return area ? area->findEntity(name) : nullptr;
    }

    int below(int n) { return static_cast<int>(m_random() % static_cast<std::uint64_t>(n)); }

    void note(const std::string& what) {
        m_done.push_back("step " + std::to_string(m_step) + ": " + what);
        if (m_done.size() > 40) m_done.pop_front();
    }

    void key(EventType type, int key) {
        Event e(type);
        e.key = KeyEvent{0, key};
        m_game->send(e);
    }
    void releaseHeld() {
        for (int k : m_held) key(EVENT_KEY_RELEASE, k);
        m_held.clear();
    }

    // The loading screen is waited for in steps without game time counted,
    // and without keys: its length is the texture decoders'.
    bool waitForLoading() {
        if (!topIs<game::LoadingState>()) return true;
        releaseHeld();
        const bool over = waitUntil([&] { return !topIs<game::LoadingState>(); }, [&] { m_game->step(); });
        if (!over) m_fault = "the loading screen never went";
        return over;
    }

    std::string screenName() {
        GameState* state = top();
        return state ? typeid(*state).name() : "no screen";
    }

    // The picture heads for black or white: "going dark" or "going white",
    // else null.
    const char* blankLook() {
        const auto* hdr = engine().findSystem<HDRControlSystem>();
        if (!hdr) return nullptr;
        if (hdr->transitionTo == BLACK || hdr->transitionTo == BLACK_CONSOLE) return "going dark";
        if (hdr->transitionTo == WHITE) return "going white";
        return nullptr;
    }

    // What the players see: true for play or a menu with a focused control
    // of its own (pushed by the screen on top, not by one under it); `what`
    // names the screen otherwise.
    bool shown(std::string& what) {
        GameState* state = top();
        const ui::Context& ui = ui::context();
        bool focused = ui.focusedId != 0;
        if (focused) {
            focused = false;
            for (std::uint64_t id : ui.focusList) focused = focused || id == ui.focusedId;
        }
        bool itsOwn = false;
        if (focused) {
            const auto item = ui.items.find(ui.focusedId);
            itsOwn = item != ui.items.end() && item->second.layer == state->index;
        }
        if (auto* l = dynamic_cast<game::MainGameState*>(state)) {
            const char* look = blankLook();
            if (engine().getMode() == MODE_PLAYING && l->levelStarted() && !l->deathFadeRunning() &&
                !l->winWhiteOutRunning() && !look)
                return true;
            what = std::string("the level, ") + (engine().getMode() == MODE_PLAYING ? "playing" : "not playing") +
                   (l->levelStarted() ? "" : ", not started") +
                   (l->deathFadeRunning() ? ", its death fading (" + std::to_string(l->deathFadeTimer()) + " s left)"
                                          : "") +
                   (l->winWhiteOutRunning() ? ", the win's white-out under way" : "") +
                   (look ? std::string(", the picture ") + look : std::string());
            return false;
        }
        if (dynamic_cast<game::WindowCloseState*>(state)) {
            what = "no screen at all over the window's close watcher";
            return false;
        }
        if (auto* pause = dynamic_cast<game::PauseState*>(state); pause && pause->closing()) {
            what = "the pause menu closing";
            return false;
        }
        what = std::string("a screen (") + typeid(*state).name() + ") with " +
               (!focused ? "no focused control" : itsOwn ? "a focused control" : "the focus on a screen under it");
        return itsOwn;
    }

    // One thing a player does at this step, if any.
    void act() {
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        // A scripted way through the menus under way.
        if (!m_script.empty()) {
            const Press p = m_script.front();
            m_script.pop_front();
            if (p.key < 0) {
                loseFocus();
            } else if (p.key != 0) {
                tap(p.key);
            }
            m_wait = p.after;
            return;
        }
        // Asked whether to quit: the players mean to play on (No).
        if (topIs<game::ConfirmQuitState>()) {
            note("answers No to quitting");
            m_script = {{GLFW_KEY_S, 1}, {GLFW_KEY_ENTER, 2}};
            return;
        }
        m_wait = below(12);
        const int roll = below(100);
        if (roll < 45) {
            const int k = kPlayKeys[below(static_cast<int>(std::size(kPlayKeys)))];
            const auto held = std::find(m_held.begin(), m_held.end(), k);
            if (held == m_held.end()) {
                key(EVENT_KEY_PRESS, k);
                m_held.push_back(k);
                note("holds " + keyName(k));
            } else {
                key(EVENT_KEY_RELEASE, k);
                m_held.erase(held);
                note("lets go of " + keyName(k));
            }
        } else if (roll < 52) {
            releaseHeld();
            note("lets go of every key");
        } else if (roll < 60) {
            tap(GLFW_KEY_ESCAPE);
        } else if (roll < 68) {
            tap(GLFW_KEY_ENTER);
        } else if (roll < 76) {
            static const int kMenuKeys[] = {GLFW_KEY_W, GLFW_KEY_S, GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_LEFT,
                                            GLFW_KEY_RIGHT, GLFW_KEY_A, GLFW_KEY_D};
            tap(kMenuKeys[below(static_cast<int>(std::size(kMenuKeys)))]);
        } else if (roll < 92) {
            releaseHeld();
            script();
        } else if (roll < 95) {
            die();
        } else if (roll < 98) {
            checkpoint();
        } else {
            loseFocus();
        }
    }

    void loseFocus() {
        Event focus(EVENT_FOCUS);
        focus.window = WindowStateEvent{false, false};
        m_game->send(focus);
        note("the window loses the focus");
    }

    void tap(int k) {
        // A tap of a key held already lets it go first.
        const auto held = std::find(m_held.begin(), m_held.end(), k);
        if (held != m_held.end()) {
            key(EVENT_KEY_RELEASE, k);
            m_held.erase(held);
            m_game->step();
        }
        key(EVENT_KEY_PRESS, k);
        m_game->step();
        key(EVENT_KEY_RELEASE, k);
        note("taps " + keyName(k));
    }

    // A way through the menus from play: the pause menu, then one of its
    // screens and what a player does there.
    void script() {
        const int S = GLFW_KEY_S, D = GLFW_KEY_D, E = GLFW_KEY_ENTER, X = GLFW_KEY_ESCAPE;
        std::deque<Press> s = {{X, 30}};  // the pause menu, slid in
        // Out of a screen over the pause, then out of the pause.
        auto backToPlay = [&] {
            s.push_back({X, 3});
            s.push_back({X, 20});
        };
        auto down = [&](int n) {
            for (int i = 0; i < n; ++i) s.push_back({S, 1});
        };
        // The options from the pause, on a tab, the focus on its first control.
        auto optionsTab = [&](int tab) {
            down(2);
            s.push_back({E, 5});
            down(tab);
            s.push_back({E, 2});
            s.push_back({D, 1});
        };
        switch (below(18)) {
            case 0:
                note("pauses and resumes");
                s.push_back({E, 2});
                break;
            case 1:
                note("restarts the level");
                down(1);
                s.push_back({E, 5});
                s.push_back({E, 5});
                break;
            case 2:
                note("asks to restart and answers No");
                down(1);
                s.push_back({E, 5});
                s.push_back({S, 1});
                s.push_back({E, 5});
                s.push_back({X, 20});
                break;
            case 3:
            case 4: {
                const int cheat = below(10);
                note("toggles cheat " + std::to_string(cheat) + " and plays on");
                optionsTab(3);
                down(cheat);
                s.push_back({E, 3});
                backToPlay();
                break;
            }
            case 5: {
                note("changes a graphics option");
                optionsTab(2);
                const int moves = below(8);
                for (int i = 0; i < moves; ++i) s.push_back({below(3) == 0 ? D : S, 1});
                s.push_back({E, 3});
                if (below(2) == 0) s.push_back({GLFW_KEY_DOWN, 1});  // into an open list
                s.push_back({E, 3});
                s.push_back({X, 3});
                s.push_back({X, 3});
                s.push_back({X, 20});
                break;
            }
            case 6: {
                note("changes the volumes");
                optionsTab(1);
                for (int i = below(5); i > 0; --i) s.push_back({below(2) ? GLFW_KEY_LEFT : GLFW_KEY_RIGHT, 1});
                down(2);
                s.push_back({E, 3});
                backToPlay();
                break;
            }
            case 7: {
                const int where = 1 + below(3);
                note(where == 1 ? "teleports to lose" : where == 2 ? "teleports to win" : "teleports to the end");
                optionsTab(0);
                down(where);
                s.push_back({E, 5});
                break;
            }
            case 8:
                note("goes to the main menu and starts again");
                down(5);
                s.push_back({E, 5});
                s.push_back({E, 120});
                s.push_back({E, 5});
                break;
            case 9:
                note("reads the credits");
                down(3);
                s.push_back({E, 60});
                s.push_back({X, 5});
                s.push_back({X, 20});
                break;
            case 10:
                note("reads the controls");
                down(4);
                s.push_back({E, 30});
                s.push_back({X, 5});
                s.push_back({X, 20});
                break;
            case 12:
            case 13: {
                // As found in play: a death, and during its fade a cheat
                // that brings a player back (High Health), or another one.
                die();
                const int cheat = below(3) == 0 ? below(10) : 5 * below(2);
                note("during the death fade toggles cheat " + std::to_string(cheat));
                s.push_front({0, 10 + below(120)});
                optionsTab(3);
                down(cheat);
                s.push_back({E, 3});
                backToPlay();
                break;
            }
            case 14: {
                // A death, a cheat toggled during its fade, then the main
                // menu and a new game: nothing of the fade may come along.
                die();
                const int cheat = below(3) == 0 ? below(10) : 5 * below(2);
                note("during the death fade toggles cheat " + std::to_string(cheat) +
                     ", then goes to the main menu and starts again");
                s.push_front({0, 10 + below(150)});
                optionsTab(3);
                down(cheat);
                s.push_back({E, 3});
                s.push_back({X, 3});  // back on the pause menu, OPTIONS focused
                down(3);              // EXIT TO MAIN MENU
                s.push_back({E, 5});
                s.push_back({E, 120});  // Yes: the title
                s.push_back({E, 5});    // START GAME
                break;
            }
            case 15:
            case 16: {
                // The win gate, and during its white-out a pause (Escape or
                // the focus lost), perhaps the options from it, then play on.
                winGate();
                s.clear();
                s.push_back({0, 5 + below(200)});
                if (below(3) == 0) {
                    s.push_back({-1, 30});  // the focus lost
                    note("the window loses the focus during the white-out");
                } else {
                    s.push_back({X, 30});
                    note("pauses during the white-out");
                }
                switch (below(4)) {
                    case 0:
                        note("opens the options from that pause");
                        down(2);
                        s.push_back({E, 10 + below(60)});
                        s.push_back({X, 5});
                        break;
                    case 1:
                        note("goes to the main menu from that pause");
                        down(5);
                        s.push_back({E, 5});
                        s.push_back({E, 120});
                        s.push_back({E, 5});
                        m_script = std::move(s);
                        return;
                    default: break;
                }
                s.push_back({X, 20});  // play on: the white-out goes on
                winScreen(s);
                break;
            }
            case 17: {
                // The win screen's buttons once it has come.
                winGate();
                note("waits for the win screen");
                s.clear();
                winScreen(s);
                break;
            }
            default:
                note("opens and closes the options");
                down(2);
                s.push_back({E, 10});
                s.push_back({X, 5});
                s.push_back({E, 5});
                s.push_back({X, 5});
                break;
        }
        m_script = std::move(s);
    }

    // Once the win screen is up (after the white-out), one of its buttons:
    // PLAY AGAIN, MAIN MENU then START GAME, or QUIT answered No.
    void winScreen(std::deque<Press>& s) {
        const int S = GLFW_KEY_S, E = GLFW_KEY_ENTER;
        s.push_back({0, 4 * kStepsPerSecond + below(3 * kStepsPerSecond)});
        switch (below(3)) {
            case 0: s.push_back({E, 5}); break;
            case 1:
                s.push_back({S, 1});
                s.push_back({E, 120});
                s.push_back({E, 5});
                break;
            default:
                s.push_back({S, 1});
                s.push_back({S, 1});
                s.push_back({E, 5});
                break;
        }
    }

    // Both players onto the win gate, as they come to it together (the
    // tether holds them so): its white-out begins.
    void winGate() {
        game::MainGameState* l = level();
        Entity* gate = l && l->area() ? l->area()->findEntity("WinZone") : nullptr;
        Entity* one = player("Player One");
        Entity* two = player("Player Two");
        if (!gate || !one || !two) return;
        const glm::vec3 at = gate->transform().worldPosition();
        one->transform().setPosition(glm::vec3(at.x, at.y, one->transform().localPosition().z));
        two->transform().setPosition(glm::vec3(at.x - 2.0f, at.y, two->transform().localPosition().z));
        note("both players reach the win gate");
    }

    void die() {
        const char* name = below(2) == 0 ? "Player One" : "Player Two";
        Entity* p = player(name);
        CombatComponent* combat = p ? p->getComponent<CombatComponent>() : nullptr;
        if (!combat) return;
        combat->takeDamage(combat->max_health + combat->armor + 1.0f, 0.0f);
        note(std::string(name) + " takes a killing blow");
    }

    void checkpoint() {
        game::MainGameState* l = level();
        Entity* cp = l && l->area() ? l->area()->findEntity("Checkpoint") : nullptr;
        Entity* one = player("Player One");
        if (!cp || !one) return;
        const glm::vec3 at = cp->transform().worldPosition();
        one->transform().setPosition(glm::vec3(at.x, at.y, one->transform().localPosition().z));
        note("Player One reaches the checkpoint");
    }

    std::uint64_t m_seed;
    int m_steps;
    std::mt19937_64 m_random;
    HeadlessGame* m_game = nullptr;
    int m_step = 0;
    int m_wait = 0;
    std::deque<Press> m_script;
    std::vector<int> m_held;
    std::deque<std::string> m_done;
    std::string m_fault;
};

TEST(RandomPlay, ThePlayersAlwaysPlayOrSeeAMenuWithAFocusedControl) {
    const std::vector<std::uint64_t> seeds = seedsToRun("OSKA_PLAY", kCiSequences);
    const bool replay = environmentNumber("OSKA_PLAY_SEED").has_value();
    const int steps = static_cast<int>(environmentNumber("OSKA_PLAY_STEPS").value_or(kCiSteps));
    std::size_t failed = 0;
    for (const std::uint64_t seed : seeds) {
        PlaySequence sequence(seed, steps);
        const bool passed = sequence.run();
        if (!passed) {
            ++failed;
            ADD_FAILURE() << sequence.report();
        }
        if (passed && replay) std::printf("%s\n", sequence.report().c_str());
    }
    std::printf("random play: %zu sequences of %d steps, %zu failed\n", seeds.size(), steps, failed);
}

}  // namespace
}  // namespace oska::test

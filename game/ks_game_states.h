#pragma once
// The game's states, from the splash screen to the credits, and the game's
// hooks into the engine's start-up and shutdown.
//
// Stack moves used throughout: to push X above a state, pushStateAt(its
// index + 1, X); to replace a state, popState(its index) then
// pushStateAt(its index, X); the quit dialog goes to pushStateAt(numStates()),
// on top of the game but below an open editor.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/animation/oska_tween.h"
#include "engine/asset_io/oska_asset_handle.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/core/oska_game_state.h"
#include "engine/ecs/oska_entity_handle.h"
#include "engine/graphics/oska_hdr_presets.h"
#include "engine/graphics/oska_material.h"
#include "game/ks_eased_curve.h"
#include "game/ks_game_settings.h"

namespace oska {
class Area;
class Entity;
}  // namespace oska

namespace game {

using Sound = oska::AssetHandle<oska::AudioStream>;
using Material = oska::AssetHandle<oska::RenderMaterial2>;
using AreaHandle = oska::AssetHandle<oska::Area>;

// A state whose enter, start, stop and exit do nothing.
class PlainState : public oska::GameState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine&) override {}
    void stop(oska::Engine&) override {}
    void exit(oska::Engine&) override {}
};

// The focused button's look on the game's menus (the title, the options, the
// pause menu, the death and win screens, the yes/no dialogs): a fill dim
// enough to stay out of the menus' strong bloom, under a light label. A white
// fill would bloom over its own dark label and wash it out. Pushed for the
// scope, at `opacity` on a menu that fades in and out (the pause menu).
class FocusedButtonStyle {
public:
    static const oska::Color kFill;
    static const oska::Color kLabel;
    explicit FocusedButtonStyle(float opacity = 1.0f);
    ~FocusedButtonStyle();
    FocusedButtonStyle(const FocusedButtonStyle&) = delete;
    FocusedButtonStyle& operator=(const FocusedButtonStyle&) = delete;
};

// The control focused on the menu a screen or question was opened from, given
// the focus back when it closes: the player is where they were. take() in the
// screen's start (the menu's focus is then started afresh for the screen),
// giveBack() in its stop.
class FocusReturn {
public:
    void take();
    void giveBack() const;

private:
    std::uint64_t m_id = 0;
};

// ---- window close, quit and the other confirmations ---------------------------------

// Turns the window's close button (event 16) into the quit confirmation and
// passes every event on.
class WindowCloseState final : public PlainState {
public:
    bool onEvent(const oska::Event& event) override;
};

// The shared layout of the three yes/no dialogs. Every event goes to the UI
// and no further.
class ConfirmDialogState : public oska::GameState {
public:
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

protected:
    virtual const char* question() const = 0;
    virtual void onYes(oska::Engine& engine) = 0;

    FocusReturn m_focusReturn;
};

// Yes: restarts the state two below (the main game) in place and pops itself
// and the pause.
class ConfirmRestartState final : public ConfirmDialogState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine&) override;
    void stop(oska::Engine&) override;
    void exit(oska::Engine&) override {}

protected:
    const char* question() const override { return "ARE YOU SURE?"; }
    void onYes(oska::Engine& engine) override;
};

// Yes: the title replaces the screen below (or, over the pause, the main
// game below it), and the dialog (and the pause) go.
class ConfirmMainMenuState final : public ConfirmDialogState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine&) override;
    void stop(oska::Engine&) override;
    void exit(oska::Engine&) override {}

protected:
    const char* question() const override { return "ARE YOU SURE?"; }
    void onYes(oska::Engine& engine) override;
};

// Yes: asks the engine to stop (Engine::requestStop: the editor may ask
// first about unsaved edits). While open the engine is paused and no second
// quit dialog can be pushed.
class ConfirmQuitState final : public ConfirmDialogState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine&) override {}
    void drawUI() override;

    std::int32_t savedMode = 2;

protected:
    const char* question() const override { return "ARE YOU SURE YOU WANT TO QUIT?"; }
    void onYes(oska::Engine& engine) override;
};

// Pushes the quit confirmation unless one is open already, or the program
// asks about quitting or leaving now (Engine::requestWaits).
void pushConfirmQuit(oska::Engine& engine);
// Whether a quit dialog may be pushed now.
bool quitDialogAllowed();
// Button 7 of controller 0 or 1 (forced connected for the test) pops the
// state.
void closeDialogOnControllerButton(oska::Engine& engine, oska::GameState& state);
// Button 7 (Escape on the keyboard) of controller 0 or 1 was pressed this
// step.
bool startButtonPressed();

// ---- leaving the area shown ------------------------------------------------------------

// The ways out of the area shown (the level's, or a screen's own), as the
// question asked before edits not saved are dropped names them. The last
// three are the game's own, not choices in a menu.
enum class WayOut : std::int32_t {
    RESTART_LEVEL,
    PLAY_AGAIN,
    MAIN_MENU,
    START_GAME,
    TELEPORT_TO_WIN,
    DIED,
    WON,
    SPLASH_OVER,
};

// Takes away the area `screen` shows through `leave`, which gets the
// screen's stack index at that time: at once, unless the editor holds edits
// of that area not saved; the editor then asks first (Engine::requestLeave),
// and `leave` runs on the answer that drops them, if the screen is still on
// the stack; on the answer that keeps them (Cancel), `kept` does, to take
// back what the screen began on its way out. While the question waits, every
// way out does nothing. True when `leave` ran now.
bool leaveScreen(oska::Engine& engine, oska::GameState& screen, WayOut way,
                 std::function<void(oska::Engine& engine, std::int32_t index)> leave,
                 std::function<void(oska::Engine& engine, std::int32_t index)> kept = nullptr);
// Pops every game state above index, the top first (an open editor stays).
void closeMenusAbove(oska::Engine& engine, std::int32_t index);

// ---- screens over an area of their own -------------------------------------------------

// A screen that shows an area of its own (the splash, the title, the death
// and win screens). The editor may open another file into that area (its
// Ctrl+O loads the file into the area it edits): the opened level then takes
// the screen's place, as the level that is edited and played, instead of the
// screen going on into its next one with the designer's level in it.
class AreaScreenState : public oska::GameState {
public:
    // The screen has given way to a level opened over it.
    bool gaveWay() const { return m_gaveWay; }

protected:
    // True when the screen has given way (at this event or before): the
    // event made its area active again with another file than the screen's
    // own, and a level state for that file replaces the screen.
    bool gaveWayToOpenedLevel(oska::Engine& engine, const oska::Event& event, const oska::Area* shown,
                              const char* shownPath);

private:
    bool m_gaveWay = false;
};

// ---- loading and the level ------------------------------------------------------------

// Shows the loading screen, queues the main game below itself once its wipe
// has run, and pops itself when no texture is pending.
class MainGameState;

class LoadingState final : public oska::GameState {
public:
    explicit LoadingState(std::string areaPath) : m_areaPath(std::move(areaPath)) {}
    void enter(oska::Engine& engine) override;
    void start(oska::Engine&) override {}
    void stop(oska::Engine&) override {}
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;

    const std::string& areaPath() const { return m_areaPath; }
    // The label shown at the last update.
    const char* label() const;
    bool mainGameRequested() const { return !m_mainGameNotRequested; }

private:
    AreaHandle m_area;
    oska::Tween m_wipe{0.0f, 0.6f, -20.0f, 0.0f, oska::EaseType::QUADRATIC_IN_OUT};
    std::string m_areaPath;
    bool m_mainGameNotRequested = true;
    // The level queued below, until it starts and shows its own area.
    MainGameState* m_requested = nullptr;
    std::uint64_t m_updates = 0;
    Material m_underline;
};

// The running level: its area, music and death sounds, the start of play
// once loading has finished and the pause triggers.
class MainGameState final : public oska::GameState {
public:
    explicit MainGameState(const std::string& areaPath) : m_areaPath(areaPath) {}
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    // The stack index of the main game state that entered last (-1 for none).
    static std::int32_t currentIndex();
    // Moves the named entity and the camera to the saved spawn point, when
    // both spawn globals exist.
    static void placePlayerAtSpawn(oska::Engine& engine, oska::Area& area, const char* entityName);

    const std::string& areaPath() const { return m_areaPath; }
    // Another file for the level, taken when the state starts.
    void setAreaPath(const std::string& path) { m_areaPath = path; }
    // The level was opened from the editor in place of a screen: it sets the
    // in-game look itself, which the loading screen sets on the usual way in.
    void setInGameLookOnEnter() { m_setsInGameLook = true; }
    oska::Area* area() const;
    bool levelStarted() const { return m_levelStarted; }
    bool deathFadeRunning() const { return m_deathFade; }
    float deathFadeTimer() const { return m_deathTimer; }
    // Starts the 4 s death fade (the players' death sequence calls it).
    void beginDeathFade();
    // The win gate was touched: the picture turns white until the win screen
    // replaces the level.
    void beginWinWhiteOut(oska::Engine& engine);
    bool winWhiteOutRunning() const { return m_winWhiteOut; }
    // While a menu is open over the level during the death fade or the win's
    // white-out, the fade waits and the picture shows the look from before
    // it, so that the menu reads (and is seen) as over the living level; the
    // dark or the white comes back with play, where it had got to.
    bool fadeLookHeld() const { return m_fadeLookHeld; }
    // The death's way out was refused (Cancel over edits not saved): its fade
    // and the picture's darkening are taken back, so that the level shows
    // as it is; the death sequence begins again once play goes on.
    void takeBackDeath(oska::Engine& engine);

    static constexpr float kDeathFadeSeconds = 4.0f;

private:
    void openPause(oska::Engine& engine, std::int32_t controller);
    // Starts the death sequence of a player that has just died (only while
    // the level plays: in editor mode the editor holds it still) and counts
    // the players whose "Caught" animation has finished; returns that count.
    int updateDeaths(oska::Engine& engine, oska::Area& area);
    // Takes the file the level's area names now (the editor may have saved
    // it under another name) as the level's.
    void followAreaFile();
    // A player whose death sequence began is alive again (a cheat from the
    // pause menu brought it back) while the fade runs: the death is taken
    // back, the partner that went down with it comes back at full health
    // and both leave "Caught" (they land and stand up). True when that happened.
    bool endDeathOnRevival(oska::Engine& engine, oska::Area& area);
    void holdFadeLook(oska::Engine& engine, bool hold);
    // Holds the fade's look while a menu is over the level and gives it back
    // once none is; true while one is.
    bool followMenusOver(oska::Engine& engine);
    // Starts the picture's fade to the preset from its look as it is (the
    // held one while a menu holds it back).
    void startFadeTransition(oska::Engine& engine, HDRPreset to, HDRPreset curve);

    AreaHandle m_area;
    std::string m_areaPath;
    float m_deathTimer = 0.0f;
    bool m_deathFade = false;
    std::uint64_t m_pendingTextures = 0;
    bool m_levelStarted = false;
    bool m_setsInGameLook = false;
    // Per player (One, Two): its death sequence has begun in this level.
    bool m_deathStarted[2] = {false, false};
    // The win gate's white-out is under way.
    bool m_winWhiteOut = false;
    // The picture's look when the death sequence or the white-out began.
    std::optional<oska::HDRLook> m_lookBeforeFade;
    // The fade's own look while a menu over the level holds it back.
    std::optional<oska::HDRLook> m_fadeLook;
    bool m_fadeLookHeld = false;
};

// ---- title ------------------------------------------------------------------------

class TitleState final : public AreaScreenState {
public:
    TitleState();
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine&) override {}
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    // An entity of the start area the pointer moves. Held by its identity:
    // the area may be reloaded under the title (the editor opens another
    // file into it), and the handle then reads the freed entity as gone.
    struct ParallaxLayer {
        oska::EntityHandle entity;
        glm::vec3 base{0.0f};
    };

    // The shared floats the title animates: underline x, title y, four button x.
    static SharedFloat underlineX();
    static SharedFloat titleY();
    static SharedFloat buttonX(int i);

    const CurveList& curves() const { return m_curves; }
    float glow() const { return m_glow.value; }

private:
    oska::Tween m_glow{0.0f, 1.7f, 1.1f, 1.25f, oska::EaseType::SINE_IN_OUT};
    bool m_glowDirection = true;
    CurveList m_curves;
    ParallaxLayer m_layers[3];
};

// Replaces the state at the index by a new title.
void goToTitle(oska::Engine& engine, std::int32_t index);

// ---- pause ------------------------------------------------------------------------

class PauseState final : public oska::GameState {
public:
    PauseState(Sound music, std::int32_t controller) : m_music(std::move(music)), m_controller(controller) {}
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    std::int32_t controller() const { return m_controller; }
    bool closing() const { return m_closing; }
    bool resumeMusicOnStop() const { return m_resumeMusicOnStop; }
    void setResumeMusicOnStop(bool resume) { m_resumeMusicOnStop = resume; }

private:
    Material m_title;
    CurveList m_curves;
    SharedFloat m_wipe = std::make_shared<float>(-20.0f);
    SharedFloat m_slots[8];
    Sound m_music;
    std::int32_t m_controller = 0;
    float m_fade = 1.0f;
    bool m_closing = false;
    bool m_popped = false;
    bool m_resumeMusicOnStop = true;
    // Opened while the editor played the level (a trial run).
    bool m_openedInTrialRun = false;
};

// ---- death and win ------------------------------------------------------------------

class DeathState final : public AreaScreenState {
public:
    explicit DeathState(std::string areaPath) : m_areaPath(std::move(areaPath)) {}
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;

    const std::string& areaPath() const { return m_areaPath; }

private:
    std::string m_areaPath;
};

class WinState final : public AreaScreenState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;

    float titleAlpha() const { return *m_titleAlpha; }
    float buttonsY() const { return *m_buttonsY; }

private:
    AreaHandle m_area;
    CurveList m_curves;
    SharedFloat m_titleAlpha = std::make_shared<float>(0.0f);
    SharedFloat m_titleY = std::make_shared<float>(0.0f);
    SharedFloat m_buttonsY = std::make_shared<float>(0.0f);
    float m_titleWorldY = 0.0f;
    // Held by its identity: it reads null once the area's entities are replaced.
    oska::EntityHandle m_title;
};

// ---- options ------------------------------------------------------------------------

class OptionsState final : public oska::GameState {
public:
    void enter(oska::Engine&) override {}
    void start(oska::Engine&) override;
    void stop(oska::Engine&) override;
    void exit(oska::Engine&) override {}
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    enum Tab : std::int32_t { GENERAL = 0, AUDIO = 1, GRAPHICS = 2, CHEATS = 3 };
    std::int32_t tab = GENERAL;

private:
    FocusReturn m_focusReturn;
    std::uint64_t drawGeneral(oska::Engine& engine, std::uint64_t tabId);
    std::uint64_t drawAudio(oska::Engine& engine, std::uint64_t tabId);
    std::uint64_t drawGraphics(oska::Engine& engine, std::uint64_t tabId);
    std::uint64_t drawCheats(oska::Engine& engine, std::uint64_t tabId);
};

void toggleMuteMusic(oska::Engine& engine);
void toggleMuteSfx(oska::Engine& engine);
void setMusicVolumeSaved(int volume);
// 0 OFF, 1 MID, 2 SHOOK. Reading a multiplier that is neither 0 nor the
// maximum forces it to 1.0 (MID).
std::int32_t getScreenShakeLevel();
void setScreenShakeLevel(std::int32_t level);

// ---- splash, credits, controls ---------------------------------------------------------

class SplashState final : public AreaScreenState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    float totalTime() const { return m_total; }
    float secondPhaseTime() const { return m_secondPhase; }
    float fade() const { return *m_fade; }
    bool logoGone() const { return !m_logo.named(); }

private:
    AreaHandle m_area;
    // Held by its identity: an area opened over the splash (from the editor)
    // frees the logo, and the handle then reads it as gone.
    oska::EntityHandle m_logo;
    float m_total = 8.0f;
    float m_firstPhase = 3.0f;
    float m_secondPhase = 3.0f;
    CurveList m_curves;
    SharedFloat m_fade = std::make_shared<float>(1.0f);
    Material m_secondLogo;
    Material m_controllerIcon;
};

class CreditsState final : public oska::GameState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event& event) override;
    void drawUI() override;

    float scroll() const { return m_scroll; }
    static const char* text();

private:
    FocusReturn m_focusReturn;
    float m_scroll = 0.0f;
    Material m_logo;
};

class ControlsState final : public oska::GameState {
public:
    void enter(oska::Engine& engine) override;
    void start(oska::Engine& engine) override;
    void stop(oska::Engine& engine) override;
    void exit(oska::Engine& engine) override;
    bool onEvent(const oska::Event&) override { return true; }
    void drawUI() override;

    static constexpr const char* kPlayerOneHelp =
        "Player One:\nWASD Movement\nW Jump\nE Interact/Use\nR Dash\nT Shield\nY Melee";
    static constexpr const char* kPlayerTwoHelp =
        "Player Two:\nArrowKeys Movement\nUP Arrow Jump\nM Shoot\nN Stun\nB Dash\nV Use/Interact";

private:
    FocusReturn m_focusReturn;
    Material m_map;
};

// ---- start-up and shutdown -----------------------------------------------------------------

// Releases the music and sounds the level states share (before the engine
// shuts down, so no handle outlives the asset manager).
void releaseLevelSounds();

// The level every new game starts.
constexpr const char* kMainLevelPath = "assets/areas/NewMainLevel.area.json";

}  // namespace game

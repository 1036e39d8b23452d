#include "game/ks_game_states.h"

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/data_structures/oska_log.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_animation_component.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_particle_renderer_system.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/input/oska_input.h"
#include "engine/physics/oska_combat_component.h"
#include "game/behaviors/player_behavior.h"
#include "game/ks_cheats.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace ui = oska::ui;
using oska::Color;

namespace {

// Set while a quit dialog is open: a second one is refused.
bool g_quitDialogAllowed = true;

// Shared by all main game states.
struct LevelSounds {
    Sound track1;
    Sound titletrack;
    Sound ridizevdie;
    Sound gutzdie;
};
LevelSounds& levelSounds() {
    static LevelSounds sounds;
    return sounds;
}
MainGameState* g_currentMainGame = nullptr;

// Button 7 of the controller pressed this step, tested with its connected
// flag forced on and restored afterwards.
bool startPressedForced(std::int32_t controller) {
    const bool connected = oska::Input::isGamepadConnected(controller);
    oska::Input::setGamepadConnected(controller, true);
    const bool pressed = oska::Input::isButtonPressed(controller, 7);
    oska::Input::setGamepadConnected(controller, connected);
    return pressed;
}

void setLinks(std::uint64_t id, std::uint64_t up, std::uint64_t down, std::uint64_t right, std::uint64_t left) {
    if (std::uint64_t* links = ui::itemState(id)) {
        links[0] = up;
        links[1] = down;
        links[2] = right;
        links[3] = left;
    }
}

}  // namespace

// Each channel well under the menus' bloom threshold (0.5), also where the
// picture is brightened: nothing of the fill blooms onto the label.
const Color FocusedButtonStyle::kFill(0.08f, 0.26f, 0.32f, 1.0f);
const Color FocusedButtonStyle::kLabel(1.0f, 1.0f, 1.1f, 1.0f);

FocusedButtonStyle::FocusedButtonStyle(float opacity) {
    ui::pushColor(ui::BUTTON_HOVER, Color(kFill.r, kFill.g, kFill.b, kFill.a * opacity));
    ui::pushColor(ui::BUTTON_HOVER_TEXT, Color(kLabel.r, kLabel.g, kLabel.b, kLabel.a * opacity));
}

FocusedButtonStyle::~FocusedButtonStyle() {
    ui::pop(ui::BUTTON_HOVER_TEXT);
    ui::pop(ui::BUTTON_HOVER);
}

void FocusReturn::take() {
    m_id = ui::context().focusedId;
    ui::resetHover();
}

void FocusReturn::giveBack() const { ui::restoreFocus(m_id); }

bool quitDialogAllowed() { return g_quitDialogAllowed; }

void resetGameSettings() {
    g_quitDialogAllowed = true;
    cheats::forgetCheats();
    vsyncEnabled = true;
    resetPresentationSwitches();
    oska::particleBudget = oska::kDefaultParticleBudget;
    hdrRequests().clear();
}

// ---- window close and dialogs -----------------------------------------------------------

bool WindowCloseState::onEvent(const oska::Event& event) {
    if (event.type == oska::EVENT_WINDOW_CLOSE) {
        if (oska::Engine* engine = oska::getEngine()) pushConfirmQuit(*engine);
    }
    return true;
}

void pushConfirmQuit(oska::Engine& engine) {
    // One question at a time: the program's (the editor's, before it drops
    // unsaved edits) is up already.
    if (!g_quitDialogAllowed || engine.requestWaits()) return;
    // Refused at once, not only when the dialog starts: two requests in one
    // step push one dialog.
    g_quitDialogAllowed = false;
    engine.pushStateAt<ConfirmQuitState>(engine.numStates());
}

void closeDialogOnControllerButton(oska::Engine& engine, oska::GameState& state) {
    if (startButtonPressed()) engine.popState(&state);
}

bool startButtonPressed() {
    for (std::int32_t controller = 0; controller < 2; ++controller) {
        if (startPressedForced(controller)) return true;
    }
    return false;
}

bool ConfirmDialogState::onEvent(const oska::Event& event) {
    ui::onEvent(event);
    return false;
}

void ConfirmDialogState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // The program asks about quitting or leaving now (the editor, before it
    // drops unsaved edits): the game's own question gives way to it.
    if (engine->requestWaits()) {
        engine->popState(static_cast<oska::GameState*>(this));
        return;
    }
    closeDialogOnControllerButton(*engine, *this);

    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushBlocking(16.0f, 9.0f, ui::getColor(ui::DIALOG_FOCUS_BACKGROUND));
    {
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 4.0f);
        ui::ScopedPop pop(ui::TEXT_SIZE_NORMAL);
        ui::setCursor(1.0f, 0.5f, 0.0f);
        ui::pushLabel(question());
    }
    const Color k = ui::getColor(ui::BUTTON_NORMAL);
    ui::pushVec2(ui::BUTTON_PADDING, glm::vec2(4.0f, 0.05f));
    ui::ScopedPop popPadding(ui::BUTTON_PADDING);
    ui::pushFloat(ui::UI_ELEMENT_MARGIN, 0.0f);
    ui::ScopedPop popMargin(ui::UI_ELEMENT_MARGIN);
    ui::pushColor(ui::BUTTON_NORMAL, Color(0.0f, 0.0f, 0.0f, 0.0f));
    ui::ScopedPop popNormal(ui::BUTTON_NORMAL);
    const FocusedButtonStyle focused;

    const Color clear(1.0f, 1.0f, 1.0f, 0.0f);
    const float padY = ui::getVec2(ui::BUTTON_PADDING).y;
    ui::setCursor(0.0f, 3.0f, 0.0f);
    ui::pushHorizontalGradient(16.0f, 4.0f * padY + 2.0f * ui::fontSizeToUnits(ui::getFloat(ui::TEXT_SIZE_NORMAL)), k,
                               clear);
    ui::setCursor(0.0f, 3.0f, 0.0f);
    std::uint64_t yesId = 0, noId = 0;
    const bool yes = ui::pushButton("Yes", 16.0f, 0.0f, yesId, 18);
    ui::pushHorizontalGradient(16.0f, 0.02f, clear, k);
    ui::cursorTranslate(0.0f, -0.02f, 0.0f);
    const bool no = ui::pushButton("No", 16.0f, 0.0f, noId, 18);
    setLinks(yesId, yesId, noId, yesId, yesId);
    setLinks(noId, yesId, noId, noId, noId);
    // A question holds the focus on one of its answers, whatever the screen
    // it opened over pushed or focused in this step (the quit question opens
    // over any screen): the keys move between its answers alone, and a focus
    // left elsewhere comes to Yes.
    ui::Context& c = ui::context();
    c.focusList.assign({yesId, noId});
    if (!c.focusFirstPending && c.focusedId != yesId && c.focusedId != noId) c.focusedId = yesId;

    if (yes) {
        onYes(*engine);
    } else if (no) {
        engine->popState(static_cast<oska::GameState*>(this));
    }
}

void ConfirmRestartState::start(oska::Engine&) { m_focusReturn.take(); }
void ConfirmRestartState::stop(oska::Engine&) { m_focusReturn.giveBack(); }

void ConfirmRestartState::onYes(oska::Engine& engine) {
    // The level lies below, the pause between when it is still there: found
    // by what lies below, never by a fixed distance that could reach the
    // window-close state under the level.
    const bool overPause = dynamic_cast<PauseState*>(engine.getState(index - 1)) != nullptr;
    oska::GameState* level = engine.getState(overPause ? index - 2 : index - 1);
    if (!level) return;
    leaveScreen(engine, *level, WayOut::RESTART_LEVEL, [](oska::Engine& e, std::int32_t at) {
        e.restartState(at);
        closeMenusAbove(e, at);
    });
}

void ConfirmMainMenuState::start(oska::Engine&) { m_focusReturn.take(); }
void ConfirmMainMenuState::stop(oska::Engine&) { m_focusReturn.giveBack(); }

void ConfirmMainMenuState::onYes(oska::Engine& engine) {
    // Decided by what lies below rather than by the stack's size, which an
    // open editor changes.
    PauseState* pause = dynamic_cast<PauseState*>(engine.getState(index - 1));
    oska::GameState* screen = engine.getState(pause ? index - 2 : index - 1);
    if (!screen) return;
    leaveScreen(engine, *screen, WayOut::MAIN_MENU, [pause](oska::Engine& e, std::int32_t at) {
        // Leaving the level for good: the level music stays paused.
        if (pause && e.getState(at + 1) == pause) pause->setResumeMusicOnStop(false);
        goToTitle(e, at);
        closeMenusAbove(e, at);
    });
}

void ConfirmQuitState::start(oska::Engine& engine) {
    m_focusReturn.take();
    savedMode = engine.getMode();
    engine.setPendingMode(oska::MODE_PAUSED);
    g_quitDialogAllowed = false;
}

void ConfirmQuitState::stop(oska::Engine& engine) {
    m_focusReturn.giveBack();
    engine.giveBackMode(oska::MODE_PAUSED, static_cast<oska::EngineMode>(savedMode));
    g_quitDialogAllowed = true;
}

void ConfirmQuitState::drawUI() {
    ui::setLayer(index);
    ConfirmDialogState::drawUI();
}

void ConfirmQuitState::onYes(oska::Engine& engine) { engine.requestStop(); }

// ---- leaving the area shown --------------------------------------------------------------

namespace {

struct WayOutQuestion {
    const char* doing;
    const char* proceedLabel;
    bool byPlay;
};

WayOutQuestion questionFor(WayOut way) {
    switch (way) {
        case WayOut::RESTART_LEVEL: return {"Restarting the level", "Restart Without Saving", false};
        case WayOut::PLAY_AGAIN: return {"Playing again", "Restart Without Saving", false};
        case WayOut::MAIN_MENU: return {"Going to the main menu", "Leave Without Saving", false};
        case WayOut::START_GAME: return {"Starting the game", "Leave Without Saving", false};
        case WayOut::TELEPORT_TO_WIN: return {"Going to the win screen", "Leave Without Saving", false};
        case WayOut::DIED: return {"Going to the death screen", "Leave Without Saving", true};
        case WayOut::WON: return {"Going to the win screen", "Leave Without Saving", true};
        case WayOut::SPLASH_OVER: return {"Going to the title", "Leave Without Saving", true};
    }
    return {"Leaving", "Leave Without Saving", false};
}

std::int32_t stackIndexOf(const oska::Engine& engine, const oska::GameState* state) {
    for (std::int32_t i = 0; i < engine.stackSize(); ++i) {
        if (engine.getState(i) == state) return i;
    }
    return -1;
}

}  // namespace

bool leaveScreen(oska::Engine& engine, oska::GameState& screen, WayOut way,
                 std::function<void(oska::Engine& engine, std::int32_t index)> leave,
                 std::function<void(oska::Engine& engine, std::int32_t index)> kept) {
    const WayOutQuestion question = questionFor(way);
    oska::LeaveRequest request;
    request.doing = question.doing;
    request.proceedLabel = question.proceedLabel;
    request.byPlay = question.byPlay;
    request.leave = [target = &screen, leave = std::move(leave)] {
        oska::Engine* running = oska::getEngine();
        if (!running) return;
        // The answer may have come frames later. The screen is looked for by
        // itself; nothing else takes it away meanwhile (every way out waits
        // for the question), so it is where it was unless the engine dropped
        // its states.
        const std::int32_t at = stackIndexOf(*running, target);
        if (at < 0) {
            oska::log(oska::LOG_WARNING, "game::leaveScreen", __LINE__, "The screen to leave is gone already");
            return;
        }
        leave(*running, at);
    };
    if (kept) {
        request.kept = [target = &screen, kept = std::move(kept)] {
            oska::Engine* running = oska::getEngine();
            if (!running) return;
            const std::int32_t at = stackIndexOf(*running, target);
            if (at >= 0) kept(*running, at);
        };
    }
    return engine.requestLeave(std::move(request));
}

void closeMenusAbove(oska::Engine& engine, std::int32_t index) {
    for (std::int32_t i = engine.numStates() - 1; i > index; --i) engine.popState(engine.getState(i));
}

// ---- screens over an area of their own --------------------------------------------------

namespace {

// The event makes the area active again after another file than `ownPath`
// was read into it: the editor opened that file into the area it edits. (A
// save under another name reads nothing.)
bool reopenedWithAnotherFile(const oska::Event& event, const oska::Area* area, const std::string& ownPath) {
    return event.type == oska::EVENT_AREA_CHANGED && area && event.area == area && !area->loadedPath().empty() &&
           area->loadedPath() != ownPath;
}

constexpr const char* kLoadingAreaPath = "assets/areas/_engine/Loading.area.json";

// An opened level starts at its own spawn points, not at a checkpoint of the
// level played before.
void forgetCheckpoint(oska::Engine& engine) {
    engine.removeGlobal("PlayerSpawnX");
    engine.removeGlobal("PlayerSpawnY");
}

}  // namespace

bool AreaScreenState::gaveWayToOpenedLevel(oska::Engine& engine, const oska::Event& event, const oska::Area* shown,
                                           const char* shownPath) {
    if (m_gaveWay) return true;
    if (!reopenedWithAnotherFile(event, shown, shownPath)) return false;
    m_gaveWay = true;
    forgetCheckpoint(engine);
    // The level reads the file again into an area of its own once the screen
    // has gone; while the editor is open it waits there until it is played.
    const std::string path = shown->path();
    oska::log(oska::LOG_VERBOSE, "game::AreaScreenState", __LINE__,
              "The level [%s] opened over the screen takes its place", path.c_str());
    engine.popState(index);
    engine.pushStateAt<MainGameState>(index, path)->setInGameLookOnEnter();
    return true;
}

// ---- loading ---------------------------------------------------------------------------

void LoadingState::enter(oska::Engine& engine) {
    m_area = engine.assets().loadArea("Load_Area", kLoadingAreaPath);
    m_underline = engine.assets().createTextureMaterial("UI_LoadingUnderline",
                                                        "assets/graphics/ui/load_screen/title_underline.png");
    if (oska::Area* area = m_area.get()) {
        area->camera.clearColor() = Color(17.0f / 255.0f, 12.0f / 255.0f, 34.0f / 255.0f, 1.0f);
        engine.setArea(area);
    }
    hdrTransition(engine, HDR_IN_MENU, HDR_IN_GAME, false, HDR_FAST_IN_POW_05_EXP_SCALE);
}

void LoadingState::exit(oska::Engine& engine) {
    if (m_area.get() && engine.getArea() == m_area.get()) engine.setArea(nullptr);
    m_area.release();
    m_underline.release();
}

const char* LoadingState::label() const {
    static const char* const kLabels[4] = {"LOADING", "LOADING.", "LOADING..", "LOADING..."};
    return kLabels[m_updates & 3];
}

bool LoadingState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    // The editor opened another file into the loading screen's area: that
    // level is the one loaded, also by a level queued already.
    if (reopenedWithAnotherFile(event, m_area.get(), kLoadingAreaPath)) {
        m_areaPath = m_area.get()->path();
        if (m_requested) m_requested->setAreaPath(m_areaPath);
        forgetCheckpoint(*engine);
        return true;
    }
    if (event.type != oska::EVENT_UPDATE) return true;
    const float v = m_wipe.update(event.dt);
    ++m_updates;

    const Color wipe(0.069f, 0.045f, 0.137f, 0.98f);
    ui::setCursor(v, 0.0f, 0.0f);
    ui::pushRect(16.0f, 9.0f, wipe);
    ui::setCursor(v + 16.0f, 0.0f, 0.0f);
    ui::pushTri(glm::vec2(0.0f, 0.0f), glm::vec2(4.0f, 0.0f), glm::vec2(0.0f, 9.0f), wipe);
    {
        ui::pushColor(ui::TEXT_COLOR, Color(0.0f, 0.0f, 0.0f, 1.0f));
        ui::ScopedPop pop(ui::TEXT_COLOR);
        ui::setCursor(0.0f, 7.8f, 0.0f);
        const float h = ui::pushRect(6.0f, m_underline);
        ui::pushLabel(label(), oska::Rect2f(0.4f, 7.8f, 3.4f, 7.8f + h), ui::ALIGN_CENTER_LEFT);
    }

    if (!m_mainGameNotRequested) {
        if (engine->assets().getPendingTextureCount() == 0) engine->popState(index);
        return true;
    }
    if (m_wipe.isFinished()) {
        // At this state's own index: the level lands below the loading screen.
        m_requested = engine->pushStateAt<MainGameState>(index, m_areaPath);
        m_mainGameNotRequested = false;
    }
    return true;
}

// ---- main game ------------------------------------------------------------------------------

std::int32_t MainGameState::currentIndex() { return g_currentMainGame ? g_currentMainGame->index : -1; }

oska::Area* MainGameState::area() const { return m_area.get(); }

void MainGameState::placePlayerAtSpawn(oska::Engine& engine, oska::Area& area, const char* entityName) {
    if (!engine.findGlobal("PlayerSpawnX") || !engine.findGlobal("PlayerSpawnY")) return;
    const float x = engine.globalFloat("PlayerSpawnX");
    const float y = engine.globalFloat("PlayerSpawnY");
    oska::Entity* player = area.findEntity(entityName);
    if (!player) return;
    const glm::vec3 p = player->transform().localPosition();
    player->transform().setPosition(glm::vec3(x, y, p.z));
    area.camera.setPosition(glm::vec3(-x, -y, area.camera.position().z));
}

void MainGameState::enter(oska::Engine& engine) {
    oska::Assets& assets = engine.assets();
    m_area = assets.createArea("MainGame");
    LevelSounds& sounds = levelSounds();
    sounds.track1 = assets.loadAudioSource("assets/audio/music_json/track1.audiostream.json");
    sounds.titletrack = assets.loadAudioSource("assets/audio/music_json/titletrack.audiostream.json");
    sounds.ridizevdie = assets.loadAudioSfx("assets/audio/sfx_json/ridizevdie.audiosfx.json", false);
    sounds.gutzdie = assets.loadAudioSfx("assets/audio/sfx_json/gutzdie.audiosfx.json", false);
    g_currentMainGame = this;
    // Faded in from the menu look once the level's area is active.
    if (m_setsInGameLook) hdrTransition(engine, HDR_IN_MENU, HDR_IN_GAME, false, HDR_FAST_IN_POW_05_EXP_SCALE);
}

void MainGameState::start(oska::Engine& engine) {
    if (oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>()) audio->play(levelSounds().track1);
    // Held until loading has finished; while the editor is open the mode is
    // the designer's.
    if (!engine.isEditorOpen()) engine.setPendingMode(oska::MODE_PAUSED);
    // A restart in place begins a fresh level: no fade left over from a death
    // or the win gate (nor its dark or white look) and play starts again once
    // loading has finished.
    if (m_lookBeforeFade) {
        if (oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>()) hdr->showLook(*m_lookBeforeFade);
    }
    m_fadeLook.reset();
    m_fadeLookHeld = false;
    m_deathFade = false;
    m_winWhiteOut = false;
    m_deathTimer = 0.0f;
    m_levelStarted = false;
    m_deathStarted[0] = m_deathStarted[1] = false;
    m_lookBeforeFade.reset();

    engine.setArea(nullptr);
    oska::Area* area = m_area.get();
    if (!area) return;
    followAreaFile();
    area->load(m_areaPath);
    engine.setArea(area);
    m_pendingTextures = engine.assets().getPendingTextureCount();
    placePlayerAtSpawn(engine, *area, kPlayerOneName);
    placePlayerAtSpawn(engine, *area, kPlayerTwoName);
    cheats::restoreCheats(*area);
}

void MainGameState::stop(oska::Engine& engine) {
    // The players' cheats go on to the level that starts next.
    if (oska::Area* area = m_area.get()) cheats::rememberCheats(*area);
    Sound& track1 = levelSounds().track1;
    if (track1.isLoaded()) {
        if (oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>()) audio->pause(track1);
    }
}

void MainGameState::exit(oska::Engine& engine) {
    engine.setArea(nullptr);
    LevelSounds& sounds = levelSounds();
    sounds.track1.release();
    sounds.titletrack.release();
    sounds.gutzdie.release();
    sounds.ridizevdie.release();
    m_area.release();
    if (g_currentMainGame == this) g_currentMainGame = nullptr;
}

void MainGameState::followAreaFile() {
    // The editor saved the level under another name: that file is the level
    // from now on, for a restart and after a death.
    const oska::Area* area = m_area.get();
    if (area && !area->path().empty()) m_areaPath = area->path();
}

void MainGameState::beginDeathFade() {
    m_deathTimer = kDeathFadeSeconds;
    m_deathFade = true;
}

void MainGameState::beginWinWhiteOut(oska::Engine& engine) {
    oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>();
    if (!hdr || m_winWhiteOut) return;
    m_winWhiteOut = true;
    if (!m_lookBeforeFade) m_lookBeforeFade = hdr->look();
    startFadeTransition(engine, HDR_WHITE, HDR_DEFAULT_EXP_SCALE);
}

void MainGameState::startFadeTransition(oska::Engine& engine, HDRPreset to, HDRPreset curve) {
    oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>();
    // A menu over the level holds the look of an earlier fade back: the new
    // fade is what play comes back to, and the menu keeps being seen.
    std::optional<oska::HDRLook> shown;
    if (m_fadeLookHeld && hdr) shown = hdr->look();
    hdrTransition(engine, HDR_CURRENT, to, true, curve);
    if (shown) {
        m_fadeLook = hdr->look();
        hdr->showLook(*shown);
    }
}

void MainGameState::takeBackDeath(oska::Engine& engine) {
    m_deathFade = false;
    m_deathTimer = 0.0f;
    m_deathStarted[0] = m_deathStarted[1] = false;
    oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>();
    if (m_lookBeforeFade && hdr) hdr->showLook(*m_lookBeforeFade);
    m_fadeLook.reset();
    m_fadeLookHeld = false;
    // Died after touching the win gate: the white-out goes on from there.
    if (m_winWhiteOut) {
        startFadeTransition(engine, HDR_WHITE, HDR_DEFAULT_EXP_SCALE);
        return;
    }
    m_lookBeforeFade.reset();
}

void MainGameState::holdFadeLook(oska::Engine& engine, bool hold) {
    if (hold == m_fadeLookHeld) return;
    m_fadeLookHeld = hold;
    oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>();
    if (!hdr || !m_lookBeforeFade) return;
    if (hold) {
        m_fadeLook = hdr->look();
        hdr->showLook(*m_lookBeforeFade);
    } else if (m_fadeLook) {
        hdr->showLook(*m_fadeLook);
        m_fadeLook.reset();
    }
}

bool MainGameState::endDeathOnRevival(oska::Engine& engine, oska::Area& area) {
    if (!m_deathFade) return false;
    static const char* const kNames[2] = {kPlayerOneName, kPlayerTwoName};
    oska::Entity* players[2] = {area.findEntity(kNames[0]), area.findEntity(kNames[1])};
    bool revived = false;
    for (int i = 0; i < 2; ++i) {
        const oska::CombatComponent* combat = players[i] ? players[i]->getComponent<oska::CombatComponent>() : nullptr;
        if (m_deathStarted[i] && combat && !combat->isDead()) revived = true;
    }
    if (!revived) return false;
    for (oska::Entity* player : players) {
        oska::CombatComponent* combat = player ? player->getComponent<oska::CombatComponent>() : nullptr;
        if (!combat) continue;
        // The lethal blow the partner took may still be queued.
        combat->healthChanges.clear();
        if (combat->isDead() || combat->targetHealth - combat->min_health <= oska::CombatComponent::kEpsilon) {
            combat->health = combat->max_health;
            combat->targetHealth = combat->max_health;
        }
        // "Caught" has no way out: a fresh animator, falling, lands the
        // player and stands it up through the usual states.
        if (PlayerMovement* movement = player->get<PlayerMovement>()) {
            Animator fresh(AnimState::Fall);
            fresh.setUp(movement->is_zivi);
            movement->animator = fresh;
        }
    }
    takeBackDeath(engine);
    oska::log(oska::LOG_VERBOSE, "game::MainGameState", __LINE__,
              "A player came back during the death fade: the death is taken back and play goes on");
    return true;
}

void MainGameState::openPause(oska::Engine& engine, std::int32_t controller) {
    engine.pushStateAt<PauseState>(index + 1, levelSounds().track1, controller);
}

bool MainGameState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    // The editor opened another file into the level's area: that level is
    // the one played from now on (a restart or a death starts it again).
    if (reopenedWithAnotherFile(event, m_area.get(), m_areaPath)) {
        m_areaPath = m_area.get()->path();
        forgetCheckpoint(*engine);
        return true;
    }
    const bool playing = engine->getMode() == oska::MODE_PLAYING;
    if ((event.type == oska::EVENT_ICONIFY && playing && event.window.iconified) ||
        (event.type == oska::EVENT_FOCUS && playing && !event.window.focused)) {
        openPause(*engine, 0);
        return true;
    }
    if (event.type != oska::EVENT_UPDATE) return true;
    const float dt = event.dt;

    if (m_area.get()) endDeathOnRevival(*engine, *m_area.get());
    const int caught = m_area.get() ? updateDeaths(*engine, *m_area.get()) : 0;
    // A menu over the level (the pause, a screen from it) holds the fade.
    const bool covered = engine->numStates() > index + 1;
    holdFadeLook(*engine, (m_deathFade || m_winWhiteOut) && covered);
    if (m_deathFade && !covered) m_deathTimer -= dt;
    // The death screen takes the level's place during play: in editor mode
    // the editor holds the level still (from the step in which it asks for
    // that mode, when it opens to ask about it).
    const bool playsOn = playing && engine->getPendingMode() == oska::MODE_PLAYING;
    if (caught == 2 && m_deathTimer <= 0.0f && playsOn) {
        followAreaFile();
        leaveScreen(
            *engine, *this, WayOut::DIED,
            [path = m_areaPath](oska::Engine& e, std::int32_t at) {
                e.popState(at);
                e.pushStateAt<DeathState>(at, path);
            },
            [](oska::Engine& e, std::int32_t at) {
                if (auto* level = dynamic_cast<MainGameState*>(e.getState(at))) level->takeBackDeath(e);
            });
        return true;
    }

    // Only a running level pauses: in editor mode the editor holds it still
    // and Escape is the editor's (it closes a dialog). Nor does it pause in
    // the step in which the editor opens (the mode it asked for is taken at
    // the next step) or while the editor asks a question: Shift+Escape, the
    // quit key, is also the keyboard pads' button 7.
    if (playsOn && !engine->requestWaits()) {
        for (std::int32_t controller = 0; controller < 2; ++controller) {
            if (oska::Input::isButtonPressed(controller, 7)) {
                openPause(*engine, controller);
                break;
            }
        }
    }

    if (!m_levelStarted) {
        // Play begins once nothing is left to decode, also when nothing was
        // pending at all. While the editor is open the mode is the
        // designer's: the level waits until it is played or the editor closes.
        const std::uint64_t pending = engine->assets().getPendingTextureCount();
        if (pending == 0 && (!engine->isEditorOpen() || engine->getMode() == oska::MODE_PLAYING)) {
            engine->setPendingMode(oska::MODE_PLAYING);
            if (oska::AudioSystem* audio = engine->getSystem<oska::AudioSystem>())
                audio->pause(levelSounds().titletrack);
            m_levelStarted = true;
            // Saved under another name before it first played: it plays that file.
            followAreaFile();
            oska::log(oska::LOG_VERBOSE, "game::MainGameState", __LINE__, "Playing the level [%s]",
                      m_areaPath.c_str());
        }
        m_pendingTextures = pending;
    }
    return true;
}

int MainGameState::updateDeaths(oska::Engine& engine, oska::Area& area) {
    static const char* const kNames[2] = {kPlayerOneName, kPlayerTwoName};
    oska::Entity* players[2] = {area.findEntity(kNames[0]), area.findEntity(kNames[1])};
    int caught = 0;
    for (int i = 0; i < 2; ++i) {
        oska::Entity* player = players[i];
        if (!player) continue;
        PlayerMovement* movement = player->get<PlayerMovement>();
        oska::CombatComponent* combat = player->getComponent<oska::CombatComponent>();
        oska::AnimationComponent* animation = player->getComponent<oska::AnimationComponent>();
        if (!movement || !combat || !animation) continue;
        if (!combat->isDead()) continue;
        if (movement->animator.current() == static_cast<std::int32_t>(AnimState::Caught)) {
            if (animation->isFinished()) ++caught;
            continue;
        }
        // Until the animator takes the "Caught" state the request is repeated,
        // but the rest of the sequence runs once per death, in play.
        movement->animator.requestState(AnimState::Caught);
        if (m_deathStarted[i] || engine.getMode() == oska::MODE_EDITOR) continue;
        m_deathStarted[i] = true;
        if (!m_lookBeforeFade) {
            if (const oska::HDRControlSystem* hdr = engine.findSystem<oska::HDRControlSystem>())
                m_lookBeforeFade = hdr->look();
        }

        // One player's death takes the partner along.
        oska::Entity* partner = players[1 - i];
        if (oska::CombatComponent* other = partner ? partner->getComponent<oska::CombatComponent>() : nullptr)
            other->takeDamage(other->max_health + other->armor, 0.0f);
        if (oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>())
            audio->play(i == 0 ? levelSounds().gutzdie : levelSounds().ridizevdie);
        if (oska::CameraMovementSystem* camera = engine.getSystem<oska::CameraMovementSystem>())
            camera->addShake(2.0f, 0.2f, 3);
        beginDeathFade();
        startFadeTransition(engine, HDR_BLACK_CONSOLE, HDR_FAST_IN_POW_05_EXP_SCALE);
    }
    return caught;
}

void MainGameState::drawUI() {
    if (!m_deathFade || m_fadeLookHeld) return;
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushRect(16.0f, 9.0f, Color(0.2f, 0.2f, 0.2f, 1.0f - m_deathTimer / kDeathFadeSeconds));
}

// ---- start-up and shutdown --------------------------------------------------------------

void releaseLevelSounds() {
    LevelSounds& sounds = levelSounds();
    sounds.track1.release();
    sounds.titletrack.release();
    sounds.gutzdie.release();
    sounds.ridizevdie.release();
}

}  // namespace game

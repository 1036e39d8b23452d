// The options screen: volumes, presentation settings, cheats and the
// shortcuts through the level.

#include <algorithm>

#include "engine/asset_io/oska_area.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/ecs/oska_entity.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_camera_movement_system.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/oska_engine_init.h"
#include "engine/physics/oska_combat_component.h"
#include "game/ks_cheats.h"
#include "game/ks_game_states.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace ui = oska::ui;
using oska::Color;

namespace {

// Levels that unmuting brings back. Both start at 100, the top of the sliders' range, so unmuting
// before anything was saved gives full volume.
std::uint32_t g_savedMusicVolume = 100;
std::uint32_t g_savedSfxVolume = 100;

const Color kSelected(0.3f, 0.3f, 0.34f, 1.0f);
// The resolution list's entries.
const Color kListEntry(0.2f, 0.12f, 0.22f, 0.95f);
// The light rules under the page's heading and under each player's name.
const Color kRule(1.0f, 1.145f, 1.21f, 1.0f);

// A zero argument leaves that link as it stands, so a link cannot be cleared through here. Mind
// the order of the parameters: right comes before left, as in the link array itself (0 up, 1 down,
// 2 right, 3 left). An id without item state is passed over.
void setLinks(std::uint64_t id, std::uint64_t up, std::uint64_t down, std::uint64_t right, std::uint64_t left) {
    if (std::uint64_t* links = ui::itemState(id)) {
        if (up) links[0] = up;
        if (down) links[1] = down;
        if (right) links[2] = right;
        if (left) links[3] = left;
    }
}

// The bar along the foot of a chosen choice or a switch that is on: it shows
// also while the button has the focus, whose fill takes the place of the
// grey. Amber, clear of both fills and below the menus' bloom threshold.
const Color kChosenMark(0.49f, 0.38f, 0.1f, 1.0f);
constexpr float kChosenMarkHeight = 0.045f;  // within the button's padding

// Draws at the rectangle without moving the layout cursor.
void markChosen(const oska::Rect2f& button) {
    const glm::vec3 at = ui::cursor();
    // The bar lies inside the button, its lower edge on the button's: with y1 at 3.0 it runs from
    // 2.955 to 3.0.
    ui::setCursor(button.x0, button.y1 - kChosenMarkHeight, at.z);
    ui::pushRect(button.x1 - button.x0, kChosenMarkHeight, kChosenMark);
    ui::setCursor(at.x, at.y, at.z);
}

// A text button drawn highlighted, and marked, while `selected`.
bool choice(const char* caption, bool selected, std::uint64_t& id, std::uint8_t alignment) {
    if (!selected) return ui::pushTextButton(caption, id, alignment);
    ui::pushColor(ui::BUTTON_NORMAL, kSelected);
    ui::ScopedPop pop(ui::BUTTON_NORMAL);
    const bool pressed = ui::pushTextButton(caption, id, alignment);
    // Has to follow the button directly, since the rectangle is that of the item pushed last.
    markChosen(ui::lastItemRect());
    return pressed;
}

// The right end of the whole shape (its wings included) of a button lying
// at the rectangle.
float shapeRight(const oska::Rect2f& rect) {
    // The shape depends on the button type in force at the call, so measure under the same style
    // the button is drawn with. Starting from the rectangle's own right edge means a shape without
    // wings gives just that edge.
    const ui::ButtonShape shape = ui::buttonShape(rect, ui::getButtonType(ui::BUTTON_TYPE));
    float right = rect.x1;
    for (int i = 0; i < shape.rectCount; ++i) right = std::max(right, shape.rects[i].x1);
    for (int i = 0; i < shape.triangleCount; ++i) {
        for (const glm::vec2& corner : shape.triangles[i]) right = std::max(right, corner.x);
    }
    return right;
}

// A switch: highlighted and marked while on, with "ON" or "OFF" written
// beside it, so that its state shows whether or not it has the focus.
bool switchButton(const char* caption, bool on, std::uint64_t& id, std::uint8_t alignment) {
    // Only reports the press; the caller flips the state. The label is drawn from the `on` passed
    // in, so a press shows in it from the next draw.
    const bool pressed = choice(caption, on, id, alignment);
    // For a switch that is on, the bar has been drawn by now, so this counts on pushRect leaving
    // the button as the last item.
    const oska::Rect2f button = ui::lastItemRect();
    const glm::vec3 at = ui::cursor();
    // The label starts clear of the wing, not merely of the rectangle: if the shape ends at 9.0,
    // it spans 9.12 to 10.32.
    const float x = shapeRight(button) + 0.12f;
    ui::pushLabel(on ? "ON" : "OFF", oska::Rect2f(x, button.y0, x + 1.2f, button.y1), ui::ALIGN_CENTER_LEFT);
    // Puts the cursor back where the button left it, so that the next item is laid out after the
    // button and not after the label.
    ui::setCursor(at.x, at.y, at.z);
    return pressed;
}

oska::AudioSystem* audioOf(oska::Engine& engine) { return engine.getSystem<oska::AudioSystem>(); }

oska::CameraMovementSystem* cameraOf(oska::Engine& engine) { return engine.getSystem<oska::CameraMovementSystem>(); }

// Null when no area is loaded. The tabs take a null player to mean that no level is being played,
// and offer less.
oska::Entity* findPlayer(oska::Engine& engine, const char* name) {
    oska::Area* area = engine.getArea();
    return area ? area->findEntity(name) : nullptr;
}

// The space between two choices of a row, past the first one's wing.
constexpr float kChoiceGap = 0.08f;

// Where the next choice of a row starts: past the whole shape (its wings
// included) of a button that is `minimumWidth` wide before its padding.
float nextChoiceX(float x, float minimumWidth) {
    // The padding counts on both sides. The shape is measured on a rectangle at the origin, so its
    // right end is an offset that can be added to x: with a shape ending at 1.5, a button at 6.0
    // puts the next one at 7.58.
    const float width = minimumWidth + 2.0f * ui::getVec2(ui::BUTTON_PADDING).x;
    return x + shapeRight(oska::Rect2f(0.0f, 0.0f, width, 1.0f)) + kChoiceGap;
}

const char* resolutionName(std::int32_t type) {
    static const char* const kNames[3] = {"1280 x 720", "1920 x 1080", "3840 x 2160"};
    // The clamp keeps the index inside the table: -1 gives the first name and 7 the last.
    return kNames[std::clamp(type, 0, 2)];
}

}  // namespace

// Volume zero is itself the muted state; there is no separate flag. At 60 the first call saves 60
// and sets 0, the second sets 60 again. A zero reached with the slider saves nothing, so unmuting
// then gives whatever level was saved before.
void toggleMuteMusic(oska::Engine& engine) {
    oska::AudioSystem* audio = audioOf(engine);
    if (!audio) return;
    if (audio->getMusicVolume() == 0) {
        audio->setMusicVolume(g_savedMusicVolume);
    } else {
        g_savedMusicVolume = audio->getMusicVolume();
        audio->setMusicVolume(0);
    }
}

// Works as toggleMuteMusic does, with its own saved level, so music and effects mute
// independently.
void toggleMuteSfx(oska::Engine& engine) {
    oska::AudioSystem* audio = audioOf(engine);
    if (!audio) return;
    if (audio->getSfxVolume() != 0) {
        g_savedSfxVolume = audio->getSfxVolume();
        audio->setSfxVolume(0);
    } else {
        audio->setSfxVolume(g_savedSfxVolume);
    }
}

void setMusicVolumeSaved(int volume) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    oska::AudioSystem* audio = audioOf(*engine);
    if (!audio) return;
    // The level is saved before it is overwritten, so toggleMuteMusic can return to it: at 80, a
    // call with 0 saves 80 and the next toggle restores 80.
    g_savedMusicVolume = audio->getMusicVolume();
    // Negative values are raised to zero before the cast, which would otherwise wrap them to huge
    // unsigned volumes. There is no upper limit here.
    audio->setMusicVolume(static_cast<std::uint32_t>(std::max(volume, 0)));
}

// Gives 0 for off, 1 for normal and 2 for strong. This is not a pure read: a scale that is neither
// zero nor the strong one, say 0.7, is set to 1.0 and reported as 1. Without a camera system the
// answer is 1. The exact float comparisons hold because setScreenShakeLevel stores these very
// values.
std::int32_t getScreenShakeLevel() {
    oska::Engine* engine = oska::getEngine();
    oska::CameraMovementSystem* camera = engine ? cameraOf(*engine) : nullptr;
    if (!camera) return 1;
    if (camera->shakeScale == 0.0f) return 0;
    if (camera->shakeScale == camera->strongShakeScale) return 2;
    camera->shakeScale = 1.0f;
    return 1;
}

void setScreenShakeLevel(std::int32_t level) {
    oska::Engine* engine = oska::getEngine();
    oska::CameraMovementSystem* camera = engine ? cameraOf(*engine) : nullptr;
    if (!camera) return;
    // Zero and below switch the shake off, 1 is the plain scale, and anything higher takes the
    // camera system's own strong scale, which getScreenShakeLevel compares against.
    camera->shakeScale = level <= 0 ? 0.0f : level == 1 ? 1.0f : camera->strongShakeScale;
}

// The resolution list of a page left open is closed with it, and the focus
// goes back to the button the page was opened from.
void OptionsState::start(oska::Engine&) {
    m_focusReturn.take();
    ui::closeDropDown();
}
void OptionsState::stop(oska::Engine&) {
    ui::closeDropDown();
    m_focusReturn.giveBack();
}

bool OptionsState::onEvent(const oska::Event& event) { return event.type != oska::EVENT_UPDATE; }

// The page is declared anew on every call. Pushing an item fills in its id, so links can be set
// only after the items they join have been pushed; each tab's draw method returns the id of its
// first item for that purpose.
void OptionsState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // Escape (a pad's start) closes the open resolution list, else the page.
    if (ui::openDropDown() != 0) {
        if (startButtonPressed()) ui::closeDropDown();
    } else {
        closeDialogOnControllerButton(*engine, *this);
    }
    // This size and the minimum width below hold for the whole page. The scoped pops undo them on
    // every way out, the early return after BACK included.
    ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.24f);
    ui::ScopedPop p1(ui::TEXT_SIZE_NORMAL);
    ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(2.0f, 0.0f));
    ui::ScopedPop p2(ui::BUTTON_MINIMUM_SIZE);
    const FocusedButtonStyle focused;
    ui::setLayer(index);

    // Two panels share this colour: a blocking one 5 wide on the left for the tab buttons and a
    // plain one 11 wide for the tab's content, together 16 by 9.
    const Color background = ui::getColor(ui::DIALOG_FOCUS_BACKGROUND);
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushBlocking(5.0f, 9.0f, background);
    ui::setCursor(5.0f, 0.0f, 0.0f);
    ui::pushRect(11.0f, 9.0f, background);
    {
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 4.6f);
        ui::ScopedPop pop(ui::TEXT_SIZE_NORMAL);
        ui::setCursor(1.7f, 0.8f, 0.0f);
        ui::pushLabel("OPTIONS");
    }
    // The rule's own colour with no opacity, so the line fades out to the right without changing
    // its tint.
    Color clear = kRule;
    clear.a = 0.0f;
    ui::pushHorizontalGradient(8.0f, 0.02f, kRule, clear);

    ui::setCursor(2.5f, 2.5f, 0.0f);
    static const char* const kTabs[4] = {"GENERAL", "AUDIO", "GRAPHICS", "CHEATS"};
    // Four tabs and, at index 4, the BACK button.
    std::uint64_t tabIds[5] = {};
    for (int i = 0; i < 4; ++i) {
        // A press takes effect at once, so the content below is already that of the new tab. A
        // button drawn earlier in the loop keeps its old highlight until the next draw.
        if (choice(kTabs[i], tab == i, tabIds[i], 18)) tab = i;
    }
    const bool back = ui::pushTextButton("BACK", tabIds[4], 18);
    // One vertical chain that stops at its ends: the first button's up link and BACK's down link
    // point at themselves. BACK leads nowhere sideways, so its right and left links do too.
    for (int i = 0; i < 5; ++i) {
        if (std::uint64_t* links = ui::itemState(tabIds[i])) {
            links[0] = tabIds[i > 0 ? i - 1 : i];
            links[1] = tabIds[i < 4 ? i + 1 : i];
            if (i == 4) links[2] = links[3] = tabIds[4];
        }
    }
    if (back) {
        engine->popState(static_cast<oska::GameState*>(this));
        // Nothing more is drawn for a page that has just been popped.
        return;
    }

    // The clamp keeps an odd tab number from reading past the ids or picking BACK; the switch
    // below then draws nothing and `first` stays zero.
    const std::uint64_t tabId = tabIds[std::clamp(tab, 0, 3)];
    ui::setCursor(6.0f, 2.5f, 0.0f);
    std::uint64_t first = 0;
    switch (tab) {
        case GENERAL: first = drawGeneral(*engine, tabId); break;
        case AUDIO: first = drawAudio(*engine, tabId); break;
        case GRAPHICS: first = drawGraphics(*engine, tabId); break;
        case CHEATS: first = drawCheats(*engine, tabId); break;
        default: break;
    }
    // Right from any tab button leads into the shown tab.
    for (int i = 0; i < 4; ++i) {
        // A tab with nothing to focus returns zero, as the audio tab does without an audio system;
        // the link then points back at the button and the focus stays put.
        if (std::uint64_t* links = ui::itemState(tabIds[i])) links[2] = first ? first : tabIds[i];
    }
}

// Outside a level there is one button, with both players present four. Only the first `count` ids
// are ever filled in and linked.
std::uint64_t OptionsState::drawGeneral(oska::Engine& engine, std::uint64_t tabId) {
    std::uint64_t ids[4] = {};
    int count = 1;
    if (switchButton("TOGGLE FULLSCREEN", oska::isFullscreen(), ids[0], 17)) oska::toggleFullscreen();
    oska::Entity* one = findPlayer(engine, kPlayerOneName);
    oska::Entity* two = findPlayer(engine, kPlayerTwoName);
    if (one && two) {
        count = 4;
        if (ui::pushTextButton("TELEPORT TO LOSE", ids[1], 17)) {
            for (oska::Entity* player : {one, two}) {
                // The damage equals the health the player has left, 35 for a player at 35. An
                // entity without a combat component is skipped.
                if (auto* combat = player->getComponent<oska::CombatComponent>())
                    combat->takeDamage(combat->health, 0.05f);
            }
            engine.popState(static_cast<oska::GameState*>(this));
            if (oska::GameState* pause = engine.getState(index - 1)) engine.popState(pause);
        }
        if (ui::pushTextButton("TELEPORT TO WIN", ids[2], 17)) {
            // The level lies two below, the pause between.
            if (oska::GameState* level = engine.getState(index - 2)) {
                // The callback captures nothing and works from the position it is given, so it
                // holds no pointer to this page. It pops the state there and puts the win state in
                // the same place before dealing with the menus above.
                leaveScreen(engine, *level, WayOut::TELEPORT_TO_WIN, [](oska::Engine& e, std::int32_t at) {
                    e.popState(at);
                    e.pushStateAt<WinState>(at);
                    closeMenusAbove(e, at);
                });
            }
        }
        if (ui::pushTextButton("TELEPORT TO END OF LEVEL", ids[3], 17)) {
            one->transform().setPosition(glm::vec3(863.0f, 2.0f, 0.0f));
            two->transform().setPosition(glm::vec3(866.0f, 2.0f, 0.0f));
            engine.popState(static_cast<oska::GameState*>(this));
            if (oska::GameState* pause = engine.getState(index - 1)) engine.popState(pause);
        }
    } else {
        // Broken between phrases, not inside one.
        ui::pushLabel("Teleporting to the Win, Lose,\nand End of Level only available\nwhile in game.");
    }
    // The chain stops at both ends by linking them to themselves; with a single button, up and
    // down both lead back to it.
    for (int i = 0; i < count; ++i) {
        setLinks(ids[i], ids[i > 0 ? i - 1 : i], ids[i + 1 < count ? i + 1 : i], 0, tabId);
    }
    return ids[0];
}

std::uint64_t OptionsState::drawAudio(oska::Engine& engine, std::uint64_t tabId) {
    oska::AudioSystem* audio = audioOf(engine);
    if (!audio) return 0;
    // The sliders take Left and Right for their values (a tenth each), so
    // their left links are never followed.
    ui::pushLabel("Music Volume");
    std::uint64_t musicSlider = 0, sfxSlider = 0;
    // The slider works on a float copy read afresh on each draw and written back only on a change.
    // The cast drops the fraction, so 59.7 is stored as 59.
    float music = static_cast<float>(audio->getMusicVolume());
    if (ui::pushHorizontalSlider("Music Volume Slider", 3.0f, music, 0.0f, 100.0f, musicSlider))
        audio->setMusicVolume(static_cast<std::uint32_t>(music));
    // Back to the left edge at which drawUI started the tab.
    ui::setCursorX(6.0f);
    ui::pushLabel("Sound Effect Volume");
    float sfx = static_cast<float>(audio->getSfxVolume());
    if (ui::pushHorizontalSlider("SFX Volume Slider", 3.0f, sfx, 0.0f, 100.0f, sfxSlider))
        audio->setSfxVolume(static_cast<std::uint32_t>(sfx));
    ui::setCursorX(6.0f);
    std::uint64_t muteMusic = 0, muteSfx = 0;
    // The volume is read again after the sliders, so dragging one to zero turns its mute switch on
    // within the same draw.
    if (switchButton("TOGGLE MUTE MUSIC", audio->getMusicVolume() == 0, muteMusic, 18)) toggleMuteMusic(engine);
    if (switchButton("TOGGLE MUTE SOUND EFFECTS", audio->getSfxVolume() == 0, muteSfx, 18)) toggleMuteSfx(engine);
    setLinks(musicSlider, 0, sfxSlider, 0, tabId);
    setLinks(sfxSlider, musicSlider, muteMusic, 0, tabId);
    setLinks(muteMusic, sfxSlider, muteSfx, 0, tabId);
    setLinks(muteSfx, muteMusic, 0, 0, tabId);
    return musicSlider;
}

std::uint64_t OptionsState::drawGraphics(oska::Engine& engine, std::uint64_t tab) {
    // These are references to the settings themselves: assigning to them below is all it takes to
    // change bloom and aberration.
    bool& bloomLow = bloomLowQuality(engine);
    bool& aberrationOn = chromaticAberrationEnabled(engine);
    oska::CameraMovementSystem* camera = cameraOf(engine);
    const float m = ui::getFloat(ui::UI_ELEMENT_MARGIN);

    std::uint64_t vsync = 0, reset = 0;
    if (switchButton("TOGGLE VSYNC", vsyncEnabled, vsync, 17)) {
        vsyncEnabled = !vsyncEnabled;
        applySwapInterval(vsyncEnabled ? 1 : 0);
    }
    // Drawn before the rows it resets, so those rows show the defaults in the same draw; only the
    // vsync switch above waits for the next one. The values match choices below: HI particles, MID
    // shake, AUTO resolution.
    if (ui::pushTextButton("RESET TO DEFAULT", reset, 18)) {
        vsyncEnabled = true;
        applySwapInterval(1);
        bloomLow = false;
        aberrationOn = true;
        setParticleQuality(engine, 2730, true);
        if (camera) camera->shakeScale = 1.0f;
        oska::Camera::autoResolution() = true;
        oska::Camera::onResolutionChange();
    }

    // Bloom.
    std::uint64_t bloomLowId = 0, bloomHi = 0;
    {
        // The particle row has buttons captioned LOW and HI as well; the scope keeps their ids
        // apart.
        ui::pushID(ui::hashName("Bloom SettingsID"));
        ui::pushLabel("Bloom");
        // Two such widths and one margin make 3 units before padding: with a margin of 0.2, 1.4 +
        // 0.2 + 1.4.
        const float w = 1.5f - m * 0.5f;
        ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(w, 0.0f));
        ui::ScopedPop pop(ui::BUTTON_MINIMUM_SIZE);
        const glm::vec3 row = ui::cursor();
        if (choice("LOW", bloomLow, bloomLowId, 18)) bloomLow = true;
        const glm::vec3 after = ui::cursor();
        // The second button goes on the first one's row. Afterwards the cursor returns to the
        // row's left edge, at the height saved after the first button.
        ui::setCursor(nextChoiceX(row.x, w), row.y, row.z);
        if (choice("HI", !bloomLow, bloomHi, 18)) bloomLow = false;
        ui::setCursor(row.x, after.y, after.z);
        ui::popID();
    }
    // Chromatic aberration.
    std::uint64_t aberration = 0;
    {
        ui::pushID(ui::hashName("Chromatic Aberration SettingsID"));
        ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2((m + 1.0f) * 3.0f, 0.0f));
        ui::ScopedPop pop(ui::BUTTON_MINIMUM_SIZE);
        ui::pushLabel("Chromatic Aberration");
        if (switchButton("TOGGLE", aberrationOn, aberration, 18)) aberrationOn = !aberrationOn;
        ui::popID();
    }
    const float w = 1.0f - m;
    // Draws a label and three choices side by side, fills in their ids and returns the index of
    // the pressed one, or -1. A null scope pushes no id, and the pop at the end follows the same
    // test.
    auto row3 = [&](const char* scope, const char* label, const char* const captions[3], const bool selected[3],
                    std::uint64_t ids[3]) -> int {
        if (scope) ui::pushID(ui::hashName(scope));
        ui::pushLabel(label);
        ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(w, 0.0f));
        ui::ScopedPop pop(ui::BUTTON_MINIMUM_SIZE);
        const glm::vec3 start = ui::cursor();
        glm::vec3 below = start;
        int chosen = -1;
        float x = start.x;
        for (int i = 0; i < 3; ++i) {
            ui::setCursor(x, start.y, start.z);
            x = nextChoiceX(x, w);
            // The button call must stay on the left of the &&: the other way round, a press would
            // keep the remaining buttons from being drawn.
            if (choice(captions[i], selected[i], ids[i], 18) && chosen < 0) chosen = i;
            below = ui::cursor();
        }
        ui::setCursor(start.x, below.y, below.z);
        if (scope) ui::popID();
        return chosen;
    };
    // Particles.
    std::uint64_t particles[3] = {};
    {
        static const char* const kCaptions[3] = {"LOW", "MED", "HI"};
        const ParticleQuality q = particleQuality(engine);
        // MED and HI differ only in the flag. A pair that is none of the three presets, such as
        // 1365 with high quality, leaves the row without a highlight. The numbers must agree with
        // those set in the switch below.
        const bool sel[3] = {q.maxParticlesPerEmitter == 1365 && !q.highQuality,
                             q.maxParticlesPerEmitter == 2730 && !q.highQuality,
                             q.maxParticlesPerEmitter == 2730 && q.highQuality};
        switch (row3("Particles Quality SettingsID", "Particles Quality", kCaptions, sel, particles)) {
            case 0: setParticleQuality(engine, 1365, false); break;
            case 1: setParticleQuality(engine, 2730, false); break;
            case 2: setParticleQuality(engine, 2730, true); break;
            default: break;
        }
    }
    // Screen shake.
    std::uint64_t shake[3] = {};
    {
        static const char* const kCaptions[3] = {"OFF", "MID ", "SHOOK"};
        const std::int32_t level = getScreenShakeLevel();
        const bool sel[3] = {level == 0, level == 1, level == 2};
        const int chosen = row3(nullptr, "Screen Shake", kCaptions, sel, shake);
        // The index in the row is the level itself, so the captions must stay in the order off,
        // normal, strong.
        if (chosen >= 0) setScreenShakeLevel(chosen);
    }
    // Resolution.
    std::uint64_t autoId = 0, resolutionId = 0;
    {
        ui::pushLabel("Resolution");
        const glm::vec3 start = ui::cursor();
        if (choice("AUTO", oska::Camera::autoResolution(), autoId, 18)) {
            // Pressing AUTO while it is on turns it off and leaves the resolution type as it is;
            // the change handler runs only when it is turned on.
            oska::Camera::autoResolution() = !oska::Camera::autoResolution();
            if (oska::Camera::autoResolution()) oska::Camera::onResolutionChange();
        }
        const float width = m * 3.0f + 2.0f * w;
        // AUTO is drawn under the page's own minimum width, since the rows above have popped
        // theirs, so its width is read from the style and not taken from `w`.
        ui::setCursor(nextChoiceX(start.x, ui::getVec2(ui::BUTTON_MINIMUM_SIZE).x), start.y, start.z);
        const std::int32_t current = oska::Camera::resolutionType();
        bool open = false;
        // With AUTO off, the list button carries the highlight and the mark instead, so exactly
        // one of the two is shown as chosen.
        if (!oska::Camera::autoResolution()) {
            ui::pushColor(ui::BUTTON_NORMAL, kSelected);
            ui::ScopedPop pop(ui::BUTTON_NORMAL);
            open = ui::pushDropDown("RESOLUTION", width, resolutionName(current), resolutionId, 18);
            markChosen(ui::lastItemRect());
        } else {
            open = ui::pushDropDown("RESOLUTION", width, resolutionName(current), resolutionId, 18);
        }
        if (open) {
            ui::pushFloat(ui::UI_ELEMENT_MARGIN, 0.0f);
            ui::ScopedPop popMargin(ui::UI_ELEMENT_MARGIN);
            // A deep plum, so that the white labels read on it as well as
            // on the page's other buttons.
            ui::pushColor(ui::BUTTON_NORMAL, kListEntry);
            ui::ScopedPop popNormal(ui::BUTTON_NORMAL);
            for (std::int32_t type = 0; type < 3; ++type) {
                // `current` was read before the list was drawn, so picking an entry does not
                // change which entries appear in this draw.
                if (type == current) continue;
                if (ui::pushDropDownItem(resolutionName(type), width, 18)) {
                    oska::Camera::autoResolution() = false;
                    oska::Camera::setResolutionType(type);
                }
            }
            // Answers the id that pushDropDown leaves pushed when it reports an open list, which
            // is why it belongs inside this branch.
            ui::popID();
        }
    }

    // Zeros leave a direction unset. Up and down keep to the column where rows match, as between
    // particles and shake; coming down from the single aberration switch, the focus lands on the
    // middle particle choice.
    setLinks(vsync, 0, reset, 0, tab);
    setLinks(reset, vsync, bloomLowId, 0, tab);
    setLinks(bloomLowId, reset, aberration, bloomHi, tab);
    setLinks(bloomHi, reset, aberration, 0, bloomLowId);
    setLinks(aberration, bloomLowId, particles[1], 0, tab);
    setLinks(particles[0], aberration, shake[0], particles[1], tab);
    setLinks(particles[1], aberration, shake[1], particles[2], particles[0]);
    setLinks(particles[2], aberration, shake[2], 0, particles[1]);
    setLinks(shake[0], particles[0], autoId, shake[1], tab);
    setLinks(shake[1], particles[1], resolutionId, shake[2], shake[0]);
    setLinks(shake[2], particles[2], resolutionId, 0, shake[1]);
    setLinks(autoId, shake[0], 0, resolutionId, tab);
    // The list below it is entered with Down while open (the UI's own link).
    setLinks(resolutionId, shake[2], 0, 0, autoId);
    return vsync;
}

std::uint64_t OptionsState::drawCheats(oska::Engine& engine, std::uint64_t tabId) {
    ui::pushFloat(ui::UI_ELEMENT_MARGIN, 0.04f);
    ui::ScopedPop pop(ui::UI_ELEMENT_MARGIN);
    // The state is asked for on each draw and flipped through the same entity, so the page keeps
    // no copy of it. The two players' tables differ in their last row.
    struct Cheat {
        const char* caption;
        bool (*isOn)(oska::Entity*);
        void (*toggle)(oska::Entity*);
    };
    static const Cheat kPlayerOne[] = {
        {"High Health", cheats::isHighHealth, cheats::toggleHighHealth},
        {"Infinite Jumps", cheats::isInfiniteJumps, cheats::toggleInfiniteJumps},
        {"Infinite Dash", cheats::isInfiniteDash, cheats::toggleInfiniteDash},
        {"1 Hit KO", cheats::isOneHitKO, cheats::toggleOneHitKO},
        {"Fast Shield Recharge", cheats::isFastShieldRecharge, cheats::toggleFastShieldRecharge},
    };
    static const Cheat kPlayerTwo[] = {
        {"High Health", cheats::isHighHealth, cheats::toggleHighHealth},
        {"Infinite Jumps", cheats::isInfiniteJumps, cheats::toggleInfiniteJumps},
        {"Infinite Dash ", cheats::isInfiniteDash, cheats::toggleInfiniteDash},
        {"1 Hit KO", cheats::isOneHitKO, cheats::toggleOneHitKO},
        {"Infinite Stun Shots", cheats::isInfiniteStunShots, cheats::toggleInfiniteStunShots},
    };
    // Both tables must have exactly this many rows, since the lambda below reads them through a
    // bare pointer. The ids have room for both players.
    constexpr int kRows = 5;
    std::uint64_t ids[2 * kRows] = {};
    int count = 0;

    Color clear = kRule;
    clear.a = 0.0f;
    // One player's rows: its name, a line, then a button per cheat.
    auto rows = [&](oska::Entity* player, const char* scope, const char* label, const Cheat* table) {
        // Several captions occur for both players, so each block needs its own id scope.
        ui::pushID(ui::hashName(scope));
        ui::pushLabel(label);
        ui::pushHorizontalGradient(8.0f, 0.02f, kRule, clear);
        for (int i = 0; i < kRows; ++i) {
            if (switchButton(table[i].caption, table[i].isOn(player), ids[count], 17)) table[i].toggle(player);
            // The counter runs on from one player's block to the other's, so the second block
            // fills ids 5 to 9 when both are present.
            ++count;
        }
        ui::popID();
    };

    oska::Entity* one = findPlayer(engine, kPlayerOneName);
    oska::Entity* two = findPlayer(engine, kPlayerTwoName);
    if (one) {
        rows(one, "ZiviID", "Zivi", kPlayerOne);
    } else {
        ui::pushLabel("Cheats are only available to toggle while in game.");
    }
    if (two) rows(two, "Ridizev", "Ridizev", kPlayerTwo);
    // One chain through both blocks: with ten buttons, down from the fifth leads to the sixth,
    // across the second player's heading.
    for (int i = 0; i < count; ++i) {
        setLinks(ids[i], ids[i > 0 ? i - 1 : i], ids[i + 1 < count ? i + 1 : i], 0, tabId);
    }
    // Still zero when neither player was found, which drawUI takes as a tab with nothing to focus.
    return ids[0];
}

}  // namespace game

// The title, pause, death, win, splash, credits and controls screens.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_system.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_text_system.h"
#include "engine/graphics/oska_graphics_context.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture.h"
#include "engine/graphics/oska_bitmap_font.h"
#include "engine/graphics/oska_ui.h"
#include "engine/input/oska_event.h"
#include "engine/input/oska_input.h"
#include "game/ks_game_states.h"
#include "game/ks_looked_up_names.h"

namespace game {

namespace ui = oska::ui;
using oska::Color;
using oska::EaseType;

namespace {

// The slots are in the order up, down, right, left. An id for which the UI gives no state is
// passed over.
void setLinks(std::uint64_t id, std::uint64_t up, std::uint64_t down, std::uint64_t right, std::uint64_t left) {
    if (std::uint64_t* links = ui::itemState(id)) {
        links[0] = up;
        links[1] = down;
        links[2] = right;
        links[3] = left;
    }
}

// Up and down between neighbours (the ends keep themselves), right and left
// on the button itself.
void chainVertically(const std::uint64_t* ids, int count) {
    // With four buttons, the first gets itself as up and the second as down, and the last gets the
    // third as up and itself as down, so the focus doesn't wrap round.
    for (int i = 0; i < count; ++i) {
        const std::uint64_t up = ids[i > 0 ? i - 1 : i];
        const std::uint64_t down = ids[i + 1 < count ? i + 1 : i];
        setLinks(ids[i], up, down, ids[i], ids[i]);
    }
}

template <typename T, typename... Args>
void replaceWith(oska::Engine& engine, std::int32_t index, Args&&... args) {
    // The old state is popped first, so that the new one is pushed at the index it held.
    engine.popState(index);
    engine.pushStateAt<T>(index, std::forward<Args>(args)...);
}

// Leaves the screen for a new T in its place (asking first over edits not
// saved, leaveScreen); the menus above it go too.
template <typename T, typename... Args>
void leaveFor(oska::Engine& engine, oska::GameState& screen, WayOut way, Args... args) {
    // The arguments are taken and captured by value, because the callback may run only after a
    // question is answered. A path passed from a member of the screen is then a copy that doesn't
    // depend on the screen.
    leaveScreen(engine, screen, way, [args...](oska::Engine& e, std::int32_t at) {
        replaceWith<T>(e, at, args...);
        closeMenusAbove(e, at);
    });
}

void setGamepadsConnected(bool connected) {
    oska::Input::setGamepadConnected(0, connected);
    oska::Input::setGamepadConnected(1, connected);
}

// Alpha is left as it is, so a pulsing factor changes the brightness and not the opacity.
Color scaled(const Color& c, float f) { return Color(c.r * f, c.g * f, c.b * f, c.a * f); }

// Styles shared by the credits and the controls screen.
struct OverlayStyles {
    // The styles hold for as long as the object lives, so a screen declares one at the top of its
    // drawing and everything pushed after it in that scope takes them.
    OverlayStyles() {
        Color dialog = ui::getColor(ui::DIALOG_FOCUS_BACKGROUND);
        dialog.a = 1.0f;
        const Color text(1.0f, 1.0f, 1.1f, 0.95f);
        ui::pushColor(ui::BUTTON_NORMAL, dialog);
        ui::pushColor(ui::BUTTON_HOVER, dialog);
        ui::pushColor(ui::BUTTON_DOWN, dialog);
        ui::pushColor(ui::BUTTON_HOVER_TEXT, text);
        ui::pushColor(ui::TEXT_COLOR, text);
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.5f);
    }
    ~OverlayStyles() {
        // The list must name the same variables the constructor pushed. One left out would stay on
        // the style stack and colour whatever is drawn after this screen.
        for (ui::GuiStyleVar v : {ui::BUTTON_NORMAL, ui::BUTTON_HOVER, ui::BUTTON_DOWN, ui::BUTTON_HOVER_TEXT,
                                  ui::TEXT_COLOR, ui::TEXT_SIZE_NORMAL})
            ui::pop(v);
    }
    // A copy would pop the same styles a second time, so copying is ruled out.
    OverlayStyles(const OverlayStyles&) = delete;
    OverlayStyles& operator=(const OverlayStyles&) = delete;
};

}  // namespace

// ---- title --------------------------------------------------------------------------------

namespace {
// What the title screen loads and animates, kept outside the state so that the static accessors
// can hand out the same animated values. The starting numbers are the places before the slide in:
// the underline at -13.932936 is 13.932936 wide, so its right end lies just on the view's left
// edge.
struct TitleShared {
    AreaHandle startArea;
    Material title;
    Material underline;
    Sound titletrack;
    SharedFloat underlineX = std::make_shared<float>(-13.932936f);
    SharedFloat titleY = std::make_shared<float>(5.463806f);
    SharedFloat buttonX[4] = {std::make_shared<float>(-4.0f), std::make_shared<float>(-4.0f),
                              std::make_shared<float>(-4.0f), std::make_shared<float>(-4.0f)};
};
TitleShared& titleShared() {
    // Built on first use and kept until the program ends, so the handles in it aren't let go with
    // the state; TitleState::exit releases them.
    static TitleShared shared;
    return shared;
}
constexpr const char* kStartAreaPath = "assets/areas/_engine/StartScreen.area.json";
// Both the title's resting height and the top of the rectangle it is clipped to. The clip ends at
// 5.3638062 and the title starts at 5.463806, so it is wholly hidden at first and seems to rise
// out of the underline. Change one of these numbers and the others must follow.
constexpr float kTitleClipTop = 4.4043136f;
constexpr float kUnderlineWidth = 13.932936f;
}  // namespace

SharedFloat TitleState::underlineX() { return titleShared().underlineX; }
SharedFloat TitleState::titleY() { return titleShared().titleY; }
// The mask keeps the index within the four buttons: 5 gives button 1.
SharedFloat TitleState::buttonX(int i) { return titleShared().buttonX[i & 3]; }

TitleState::TitleState() = default;

void goToTitle(oska::Engine& engine, std::int32_t index) { replaceWith<TitleState>(engine, index); }

void TitleState::enter(oska::Engine& engine) {
    TitleShared& s = titleShared();
    oska::Assets& assets = engine.assets();
    s.startArea = assets.loadArea("__START_Area__", kStartAreaPath);
    s.title = assets.createTextureMaterial("Project Kestrel Title", "assets/graphics/ui/titlescreen/title.png");
    s.underline = assets.createTextureMaterial("Project Kestrel Title Underline",
                                               "assets/graphics/ui/titlescreen/title_underline.png");
    s.titletrack = assets.loadAudioSource("assets/audio/music_json/titletrack.audiostream.json");
    // The menu look fades in from the picture as it is, begun before the
    // start area is shown: showing an area starts the transition under way
    // again from its beginning, which for the screen left (the win screen's
    // from white, the death screen's from black) would first put back its
    // white or black.
    hdrTransition(engine, HDR_CURRENT, HDR_IN_MENU, true, HDR_FAST_IN_POW_05_TINT_EXP_SCALE);
    if (s.startArea.get()) engine.setArea(s.startArea.get());

    // Each curve opens with a segment of no length that sets the starting value, then makes its
    // move. The underline slides in from 0.3 to 1.0 seconds, and the title rises from 1.2 to 2.0,
    // once the underline has arrived.
    m_curves.add(s.underlineX)
        .add(0.0f, 0.0f, EaseType::LINEAR, -13.932936f, -13.932936f)
        .add(0.3f, 0.7f, EaseType::SINE_IN_OUT, -13.932936f, 0.0f);
    m_curves.add(s.titleY)
        .add(0.0f, 0.0f, EaseType::LINEAR, 5.463806f, 5.463806f)
        .add(1.2f, 0.8f, EaseType::SINE_IN_OUT, 5.463806f, kTitleClipTop);
    // The buttons set off together at 0.6 seconds but take longer one by one, so they arrive at
    // 1.2, 1.3, 1.4 and 1.5 seconds.
    const float durations[4] = {0.6f, 0.7f, 0.8f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        m_curves.add(s.buttonX[i])
            .add(0.0f, 0.0f, EaseType::LINEAR, -4.0f, -4.0f)
            .add(0.6f, durations[i], EaseType::SINE_IN_OUT, -4.0f, 0.4f);
    }
    // A new game starts at the level's own spawn point.
    engine.removeGlobal("PlayerSpawnX");
    // Both coordinates go together. The death screen takes the presence of PlayerSpawnX as the
    // sign that a checkpoint was reached.
    engine.removeGlobal("PlayerSpawnY");
    // The animated values are shared and may still hold the resting places of an earlier visit.
    // Evaluating once at time 0 puts them back at their starts before anything is drawn.
    m_curves.clock = 0.0f;
    m_curves.evaluate();
}

void TitleState::start(oska::Engine& engine) {
    // The menu opens with START GAME focused.
    ui::resetHover();
    TitleShared& s = titleShared();
    oska::Area* area = s.startArea.get();
    if (area) area->camera.clearColor() = Color(17.0f / 255.0f, 12.0f / 255.0f, 34.0f / 255.0f, 1.0f);
    if (oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>()) audio->play(s.titletrack);
    const char* const* names = kTitleLayerNames;
    // Each handle is cleared first, so a layer the area lacks is skipped in onEvent. The base is
    // noted once here, and each step's shift is counted from it, so the shifts don't add up.
    for (int i = 0; i < 3; ++i) {
        m_layers[i].entity.reset();
        if (!area) continue;
        if (oska::Entity* e = area->findEntity(names[i])) {
            m_layers[i].entity = oska::EntityHandle(e);
            m_layers[i].base = e->transform().worldPosition();
        }
    }
}

void TitleState::exit(oska::Engine& engine) {
    TitleShared& s = titleShared();
    s.title.release();
    s.underline.release();
    // The engine lets go of the start area before the handle to it is released.
    if (engine.getArea() == s.startArea.get()) engine.setArea(nullptr);
    s.startArea.release();
    s.titletrack.release();
    engine.setArea(nullptr);
}

bool TitleState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    // Comes before everything else: once the screen has given way to a level, its menu must not be
    // built or its layers moved.
    if (gaveWayToOpenedLevel(*engine, event, titleShared().startArea.get(), kStartAreaPath)) return true;
    if (event.type != oska::EVENT_UPDATE) return true;
    const float dt = event.dt;

    // The layers move against the pointer.
    glm::vec2 c(8.0f, 4.5f);
    // Without an area the pointer counts as standing in the middle of the 16 by 9 view, which
    // leaves the layers at their bases.
    if (engine->getArea()) c = oska::Input::cursorViewPosition();
    // In the order of kTitleLayerNames. The background has the smallest factors and so moves
    // least, which gives the picture its depth.
    static const glm::vec2 kFactors[3] = {{1.2f, 1.2f}, {1.0f, 1.0f}, {0.3f, 0.2f}};
    for (int i = 0; i < 3; ++i) {
        ParallaxLayer& layer = m_layers[i];
        oska::Entity* entity = layer.entity.get();
        if (!entity) continue;
        const glm::vec2 f = kFactors[i];
        // The shift is 0 with the pointer in the middle and at most the factor at the edges. With
        // a factor of 1.2, x = 8 gives 1.2 * 8 / 8 - 1.2 = 0, and x = 16 gives 1.2, so the layer
        // stands 1.2 to the left of its base.
        entity->transform().setPosition(glm::vec3(layer.base.x - (f.x * c.x / 8.0f - f.x),
                                                        layer.base.y - (f.y * c.y * 2.0f / 9.0f - f.y), layer.base.z));
    }

    m_glow.update(dt);
    // The state's index serves as the UI layer, so screens stacked on one another draw on
    // different layers.
    ui::setLayer(index);
    {
        ui::pushColor(ui::BUTTON_NORMAL, Color(1.0f, 1.0f, 1.1f, 0.05f));
        ui::ScopedPop p1(ui::BUTTON_NORMAL);
        const FocusedButtonStyle focused;
        ui::pushColor(ui::TEXT_COLOR, Color(1.0f, 1.0f, 1.1f, 0.95f));
        ui::ScopedPop p3(ui::TEXT_COLOR);
        ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(2.5f, 0.0f));
        ui::ScopedPop p4(ui::BUTTON_MINIMUM_SIZE);
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.5f);
        ui::ScopedPop p5(ui::TEXT_SIZE_NORMAL);

        ui::setCursor(0.0f, 4.0f, 0.0f);
        ui::pushRect(16.0f, 4.5f, Color(0.1f, 0.1f, 0.15f, 0.3f));

        TitleShared& shared = titleShared();
        std::uint64_t ids[4] = {0, 0, 0, 0};
        // The height is set once, for the first button. The later ones set only x, each from its
        // own curve, and carry on down from the button before.
        ui::setCursor(*shared.buttonX[0], 6.31531f, 0.0f);
        if (ui::pushTextButton("START GAME", ids[0], 17)) {
            leaveFor<LoadingState>(*engine, *this, WayOut::START_GAME, std::string(kMainLevelPath));
        }
        ui::setCursorX(*shared.buttonX[1]);
        // Options and credits go on top at index + 1, so the title stays beneath and is there
        // again when they close. START GAME takes the title's own place instead.
        if (ui::pushTextButton("OPTIONS", ids[1], 17)) engine->pushStateAt<OptionsState>(index + 1);
        ui::setCursorX(*shared.buttonX[2]);
        if (ui::pushTextButton("CREDITS", ids[2], 17)) engine->pushStateAt<CreditsState>(index + 1);
        ui::setCursorX(*shared.buttonX[3]);
        if (ui::pushTextButton("QUIT", ids[3], 17)) pushConfirmQuit(*engine);
        // The links need the ids of the neighbours, and those are filled in by the button calls,
        // so the chain is made after the last button.
        chainVertically(ids, 4);
    }
    // When one pulse is over the next runs the opposite way, so the glow swings between 1.15 and
    // 1.25 for as long as the screen stands.
    if (m_glow.isFinished()) {
        if (m_glowDirection) {
            m_glow.reset(1.25f, 1.15f);
        } else {
            m_glow.reset(1.15f, 1.25f);
        }
        m_glowDirection = !m_glowDirection;
    }
    // Advanced after the menu is built, so the first step shows the starting values set by enter.
    m_curves.advance(dt);
    return true;
}

void TitleState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine || gaveWay()) return;
    // A screen above the title takes button 7 for itself (it closes on it).
    const bool onTop = engine->numStates() <= index + 1;
    // The loop doesn't run at all with another screen on top.
    for (std::int32_t controller = 0; onTop && controller < 2; ++controller) {
        const bool connected = oska::Input::isGamepadConnected(controller);
        // The pad is marked as connected just for this reading and gets its former mark back at
        // once, so the press is read whatever the mark was.
        oska::Input::setGamepadConnected(controller, true);
        const bool pressed = oska::Input::isButtonPressed(controller, 7);
        oska::Input::setGamepadConnected(controller, connected);
        if (pressed) {
            pushConfirmQuit(*engine);
            // One question is enough, even when both pads press in the same step.
            break;
        }
    }

    Color k = scaled(ui::getColor(ui::TITLE_GLOW), m_glow.value);
    // The glow colour's own alpha is replaced, so the title is drawn opaque.
    k.a = 1.0f;
    oska::Graphics& gfx = engine->graphics();
    TitleShared& s = titleShared();
    // Gives null unless both the material and its diffuse texture are loaded, so the title and the
    // underline are each left out until they can be drawn.
    auto textureOf = [](const Material& m) -> oska::Texture2D* {
        oska::RenderMaterial2* material = m.get();
        if (!m.isLoaded() || !material || !material->diffuse.isLoaded()) return nullptr;
        return material->diffuse.get();
    };
    if (textureOf(s.title)) {
        gfx.setUVRect(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
        gfx.setColor(k);
        if (gfx.begin(oska::Graphics::FILL | oska::Graphics::SCISSOR | oska::Graphics::NO_CAMERA, s.title)) {
            gfx.setScissorRect(oska::Rect2f(0.0f, kTitleClipTop, 12.233532f, 5.3638062f));
            const float y = *s.titleY;
            gfx.drawRect(oska::Rect2f(0.0f, y, 12.233532f, y + 0.9594927f));
            gfx.end();
        }
    }
    if (oska::Texture2D* texture = textureOf(s.underline)) {
        if (gfx.begin(oska::Graphics::FILL | oska::Graphics::NO_CAMERA, s.underline)) {
            gfx.pushIdentity();
            gfx.setUVRect(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
            const float x = *s.underlineX;
            // The height follows from the picture's proportions: one 1000 wide and 50 high would
            // be drawn about 0.7 high at this width. A width of 0 gives no height instead of a
            // division by zero.
            const float h = texture->width ? kUnderlineWidth * static_cast<float>(texture->height) /
                                                 static_cast<float>(texture->width)
                                           : 0.0f;
            gfx.drawRect(oska::Rect2f(x, 5.313806f, x + kUnderlineWidth, 5.313806f + h));
            gfx.popMatrix();
            gfx.end();
        }
    }
    if (gfx.beginColored(oska::Graphics::FILL | oska::Graphics::NO_CAMERA,
                         Color(190.0f / 255.0f, 190.0f / 255.0f, 200.0f / 255.0f, 230.0f / 255.0f))) {
        gfx.printInBox(glm::vec2(15.2f - 0.15f, 9.0f - ui::fontSizeToUnits(0.75f)), glm::vec2(0.75f, 0.75f), 0, "v%s",
                       oska::kEngineVersion);
        static const char* const kNotice = "Project Kestrel. All characters and art are original works.";
        oska::TextRenderRequest request(kNotice, std::char_traits<char>::length(kNotice));
        // A strip over the full width of the view and one text line high at its bottom edge, so
        // centring in it centres the notice on the screen.
        oska::Rect2f band(0.0f, 9.0f - ui::fontSizeToUnits(0.9f), 16.0f, 9.0f);
        // The request holds only a pointer to the rectangle, so band must live until the print
        // below is done.
        request.rect = &band;
        request.size = 0.9f;
        request.alignment = ui::ALIGN_CENTER_CENTER;
        request.color = ui::getColor(ui::TEXT_COLOR);
        // The text goes in as an argument of "%s", so a percent sign in it would be printed and
        // not read as a format.
        gfx.print(request, "%s", kNotice);
        gfx.end();
    }
}

// ---- pause ----------------------------------------------------------------------------------

void PauseState::enter(oska::Engine& engine) {
    // Noted now, because drawUI must later tell a pause opened in a trial run from one opened in a
    // game without the editor.
    m_openedInTrialRun = engine.isEditorOpen();
    m_title = engine.assets().createTextureMaterial("UI_PauseText", "assets/graphics/ui/pause_screen/title.png");
    // Both pads count as disconnected while the pause stands, until exit marks them connected
    // again. onEvent lifts the mark for a moment to read its own button.
    setGamepadsConnected(false);
    engine.setPendingMode(oska::MODE_PAUSED);
}

void PauseState::start(oska::Engine& engine) {
    // The focus starts afresh: a button of the screen before (the title's
    // START GAME, say) is not this menu's.
    ui::resetHover();
    // The sheet is a 16 wide rectangle with a 4 wide triangle before it, 20 in all, so at -20 it
    // lies wholly outside the left edge.
    m_curves.add(m_wipe).add(0.0f, 0.55f, EaseType::SINE_IN_OUT, -20.0f, 0.0f);
    // Slot 0 carries the title picture and slots 1 to 7 the seven buttons. The picture is 7.1
    // wide, so from -7.2 it starts out of sight.
    addStaggeredSlideCurves(EaseType::CIRCULAR_IN_OUT, 0.05f, 0.35f, -7.2f, 0.0f, m_slots, 8, m_curves);
    oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>();
    // True until the device says otherwise, so without audio or loaded music nothing is resumed
    // later. The state must be read before the pause call below, or the music would be found
    // paused even if it had been playing.
    bool paused = true;
    if (audio && m_music.isLoaded()) audio->device().paused(m_music.get()->channel, &paused);
    m_resumeMusicOnStop = !paused;
    if (audio) audio->pause(m_music);
    engine.setPendingMode(oska::MODE_PAUSED);
}

void PauseState::stop(oska::Engine& engine) {
    // Music that was already paused when the menu opened stays paused.
    if (!m_resumeMusicOnStop) return;
    if (oska::AudioSystem* audio = engine.getSystem<oska::AudioSystem>()) audio->resume(m_music);
}

void PauseState::exit(oska::Engine& engine) {
    engine.giveBackMode(oska::MODE_PAUSED, oska::MODE_PLAYING);
    setGamepadsConnected(true);
    m_title.release();
    m_music.release();
}

bool PauseState::onEvent(const oska::Event& event) {
    if (event.type != oska::EVENT_UPDATE) return true;
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    const float dt = event.dt;
    m_curves.advance(dt);
    // A screen or dialog above the pause takes button 7 for itself, and so
    // does a question of the editor's (Shift+Escape asks to quit).
    if (!m_closing && engine->numStates() <= index + 1 && !engine->requestWaits()) {
        const bool connected = oska::Input::isGamepadConnected(m_controller);
        // enter took the connected mark from the pads, so it is put on for this reading and the
        // former mark given back straight after.
        oska::Input::setGamepadConnected(m_controller, true);
        if (oska::Input::isButtonPressed(m_controller, 7)) m_closing = true;
        oska::Input::setGamepadConnected(m_controller, connected);
    }
    if (m_closing) {
        *m_slots[0] -= dt * 4.0f * 7.4f;
        // The fade falls by 4 a second, so from 1 it is gone in a quarter of a second. drawUI
        // multiplies its opacities and the text size by it.
        m_fade -= dt * 4.0f;
    }
    // m_popped keeps the updates that may follow from asking for the pop a second time.
    if (m_closing && !m_popped && m_fade <= 0.0f) {
        engine->popState(static_cast<oska::GameState*>(this));
        m_popped = true;
    }
    return true;
}

void PauseState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // Opened during a trial run: when the run stops (editor mode), the level
    // is back as it was before it, and the menus the run opened go with it.
    if (m_openedInTrialRun && engine->isEditorOpen() && engine->getMode() == oska::MODE_EDITOR) {
        // Counted from the state beneath, so this pause goes too, along with everything above it.
        // m_popped then keeps this from being done again and onEvent from popping as well.
        if (!m_popped) closeMenusAbove(*engine, index - 1);
        m_popped = true;
        return;
    }
    const float f = m_fade;
    Color k = ui::getColor(ui::DIALOG_FOCUS_BACKGROUND);
    k.a *= f;
    ui::pushColor(ui::BUTTON_NORMAL, Color(1.0f, 1.0f, 1.1f, 0.05f * f));
    ui::ScopedPop p1(ui::BUTTON_NORMAL);
    const FocusedButtonStyle focused(f);
    ui::pushColor(ui::TEXT_COLOR, Color(1.0f, 1.0f, 1.1f, 0.95f * f));
    ui::ScopedPop p3(ui::TEXT_COLOR);
    ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(3.2f, 0.0f));
    ui::ScopedPop p4(ui::BUTTON_MINIMUM_SIZE);
    ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.5f * f);
    ui::ScopedPop p5(ui::TEXT_SIZE_NORMAL);
    ui::setLayer(index);

    const float w = *m_wipe;
    ui::setCursor(w, 0.0f, 0.0f);
    ui::pushRect(16.0f, 9.0f, k);
    ui::setCursor(w + 16.0f, 0.0f, 0.0f);
    // The slanted front of the sheet. At rest it lies from 16 to 20, past the right edge, so it
    // shows only while the sheet slides in.
    ui::pushTri(glm::vec2(0.0f, 0.0f), glm::vec2(4.0f, 0.0f), glm::vec2(0.0f, 9.0f), k);

    ui::setCursorY(3.0f);
    ui::setCursorX(*m_slots[0]);
    ui::pushRect(7.1f, m_title);
    ui::cursorTranslate(0.0f, 0.1f, 0.0f);

    // A screen or dialog above the pause hides the buttons.
    if (engine->numStates() > index + 1) return;
    static const char* const kCaptions[7] = {"RESUME GAME", "RESTART LEVEL",     "OPTIONS",  "CREDITS",
                                             "CONTROLS",    "EXIT TO MAIN MENU", "QUIT GAME"};
    std::uint64_t ids[7] = {};
    int chosen = -1;
    // The button call stands first in the condition, so every button is still drawn after one was
    // pressed. If several report a press in one step, the topmost counts.
    for (int i = 0; i < 7; ++i) {
        ui::setCursorX(*m_slots[i + 1] + 0.5f);
        if (ui::pushTextButton(kCaptions[i], ids[i], 17) && chosen < 0) chosen = i;
    }
    chainVertically(ids, 7);
    // Closing (its fade under way), the pause takes no choice: it pops itself
    // when the fade is over, and a screen or question opened above it now
    // would be left on the level without the pause it counts on below.
    if (m_closing) chosen = -1;
    switch (chosen) {
        // By itself, not by its index: RESUME GAME and the closing fade may
        // both pop it in one step, and a second pop by index would take
        // whatever lies there then.
        case 0: engine->popState(static_cast<oska::GameState*>(this)); break;
        // These screens open above the pause, which stays beneath them and shows its buttons again
        // once they close.
        case 1: engine->pushStateAt<ConfirmRestartState>(index + 1); break;
        case 2: engine->pushStateAt<OptionsState>(index + 1); break;
        case 3: engine->pushStateAt<CreditsState>(index + 1); break;
        case 4: engine->pushStateAt<ControlsState>(index + 1); break;
        case 5: engine->pushStateAt<ConfirmMainMenuState>(index + 1); break;
        case 6: pushConfirmQuit(*engine); break;
        // Covers -1, the usual case of no button pressed.
        default: break;
    }
}

// ---- death ----------------------------------------------------------------------------------

namespace {
// Built on first use and kept for the whole program, so DeathState::exit has to release what enter
// loads into it.
AreaHandle& deathArea() {
    static AreaHandle area;
    return area;
}
constexpr const char* kDeathAreaPath = "assets/areas/_engine/DeathScreen.area.json";
constexpr float kDeathButtonWidth = 6.0f;
// Centres the 6 wide column in the 16 wide view: 8 - 3 = 5, so the buttons reach from 5 to 11.
constexpr float kDeathMenuX = 8.0f - kDeathButtonWidth / 2.0f;
constexpr float kDeathMenuY = 4.85f;
}  // namespace

void DeathState::enter(oska::Engine& engine) {
    deathArea() = engine.assets().loadArea("lose", kDeathAreaPath);
    if (deathArea().get()) engine.setArea(deathArea().get());
}

void DeathState::start(oska::Engine& engine) {
    ui::resetHover();
    hdrTransition(engine, HDR_BLACK_CONSOLE, HDR_IN_MENU_CONSOLE, true, HDR_DEFAULT_EXP_SCALE);
    if (oska::Area* area = deathArea().get()) area->camera.clearColor() = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // Whatever mark the screen before left on the pads, both count as connected in this menu.
    setGamepadsConnected(true);
}

void DeathState::stop(oska::Engine& engine) {
    ui::resetHover();
    // Both ends are the same menu look, so this transition has no change left to show.
    hdrTransition(engine, HDR_IN_MENU_CONSOLE, HDR_IN_MENU_CONSOLE, true, HDR_DEFAULT_EXP_SCALE);
    hdrApplyPreset(engine);
}

void DeathState::exit(oska::Engine& engine) {
    deathArea().release();
    engine.setArea(nullptr);
}

bool DeathState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    if (gaveWayToOpenedLevel(*engine, event, deathArea().get(), kDeathAreaPath)) return true;
    if (event.type != oska::EVENT_UPDATE) return true;
    // Decides only the caption. The same level path is loaded in both cases, and the title and win
    // screens are where the global is removed.
    const bool hasCheckpoint = engine->findGlobal("PlayerSpawnX") != nullptr;
    // Set anew in each update, so the camera stays at the origin while the screen is up.
    if (oska::Area* area = deathArea().get()) area->camera.setPosition(glm::vec3(0.0f));
    ui::setLayer(index);

    ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(kDeathButtonWidth, 0.0f));
    ui::ScopedPop p1(ui::BUTTON_MINIMUM_SIZE);
    ui::pushFloat(ui::UI_ELEMENT_MARGIN, 0.1f);
    ui::ScopedPop p2(ui::UI_ELEMENT_MARGIN);
    const FocusedButtonStyle focused;
    ui::setCursor(kDeathMenuX, kDeathMenuY, 0.0f);
    std::uint64_t ids[3] = {};
    if (ui::pushTextButton(hasCheckpoint ? "RESTART FROM CHECKPOINT" : "RESTART", ids[0], 18)) {
        leaveFor<LoadingState>(*engine, *this, WayOut::RESTART_LEVEL, m_areaPath);
    }
    if (ui::pushTextButton("MAIN MENU", ids[1], 18)) engine->pushStateAt<ConfirmMainMenuState>(index + 1);
    if (ui::pushTextButton("QUIT", ids[2], 18)) pushConfirmQuit(*engine);
    for (int i = 0; i < 3; ++i) {
        // Only the links between neighbours are written. Up on the first button, down on the last,
        // and left and right keep what the UI put there, unlike in chainVertically.
        if (std::uint64_t* links = ui::itemState(ids[i])) {
            if (i > 0) links[0] = ids[i - 1];
            if (i < 2) links[1] = ids[i + 1];
        }
    }
    return true;
}

// ---- win ------------------------------------------------------------------------------------

namespace {
constexpr const char* kWinAreaPath = "assets/areas/_engine/WinScreen.area.json";
}  // namespace

void WinState::enter(oska::Engine& engine) {
    m_area = engine.assets().loadArea("Engine_WinScreen", kWinAreaPath);
    setGamepadsConnected(true);
    // The run is over, so its checkpoint goes with it. PLAY AGAIN then starts at the level's own
    // spawn point.
    engine.removeGlobal("PlayerSpawnX");
    engine.removeGlobal("PlayerSpawnY");
}

void WinState::start(oska::Engine& engine) {
    ui::resetHover();
    hdrTransition(engine, HDR_WHITE, HDR_IN_MENU_FAST, true, HDR_DEFAULT_EXP_SCALE);
    // One second up to 1.1 and one second back to 1.0. The period of 2 covers both segments, so
    // the title keeps pulsing.
    EasedCurve& alpha = m_curves.add(m_titleAlpha);
    alpha.add(0.0f, 1.0f, EaseType::SINE_IN_OUT, 1.0f, 1.1f).add(1.0f, 1.0f, EaseType::SINE_IN_OUT, 1.1f, 1.0f);
    alpha.period = 2.0f;
    // The view is 9 high, so the buttons start at 10, below its bottom edge, and take two seconds
    // to reach 3.3.
    m_curves.add(m_buttonsY).add(0.0f, 2.0f, EaseType::SINE_IN_OUT, 10.0f, 3.3f);
    oska::Area* area = m_area.get();
    if (area) {
        if (oska::Entity* title = area->findEntity(kWinTitleName)) {
            m_title = oska::EntityHandle(title);
            // The height the title has in the area is where its slide ends, so moving the entity
            // there moves the landing point too. Without such an entity the screen works with its
            // buttons alone.
            m_titleWorldY = title->transform().worldPosition().y;
            m_curves.add(m_titleY).add(0.0f, 1.7f, EaseType::SINE_IN_OUT, -1.0f, m_titleWorldY);
        }
        // Shown after the transition above was begun, so that showing it starts the fade from
        // white again and not the one of the screen before.
        engine.setArea(area);
    }
}

void WinState::stop(oska::Engine&) { ui::resetHover(); }

void WinState::exit(oska::Engine& engine) {
    // The handle to the entity is dropped before the area it belongs to is released.
    m_title.reset();
    m_area.release();
    engine.setArea(nullptr);
}

bool WinState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return true;
    if (gaveWayToOpenedLevel(*engine, event, m_area.get(), kWinAreaPath)) return true;
    if (event.type != oska::EVENT_UPDATE) return true;
    // The entity is asked for through its handle in each update, so the animation is skipped when
    // it isn't there. Only y follows the curve; x and z stay as they are.
    if (oska::Entity* title = m_title.get()) {
        glm::vec3 p = title->transform().localPosition();
        p.y = *m_titleY;
        title->transform().setPosition(p);
        if (oska::SpriteComponent* sprite = title->getComponent<oska::SpriteComponent>())
            sprite->color.a = *m_titleAlpha;
    }
    ui::setLayer(index);
    ui::pushButtonType(ui::BUTTON_TYPE, ui::SPECIAL0);
    ui::ScopedPop p1(ui::BUTTON_TYPE);
    ui::pushColor(ui::BUTTON_NORMAL, Color(1.0f, 1.0f, 1.1f, 0.05f));
    ui::ScopedPop p2(ui::BUTTON_NORMAL);
    const FocusedButtonStyle focused;
    ui::pushColor(ui::TEXT_COLOR, Color(1.0f, 1.0f, 1.1f, 0.95f));
    ui::ScopedPop p4(ui::TEXT_COLOR);
    ui::pushVec2(ui::BUTTON_MINIMUM_SIZE, glm::vec2(1.8f, 0.0f));
    ui::ScopedPop p5(ui::BUTTON_MINIMUM_SIZE);
    ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.5f);
    ui::ScopedPop p6(ui::TEXT_SIZE_NORMAL);
    ui::pushFloat(ui::UI_ELEMENT_MARGIN, 0.3f);
    ui::ScopedPop p7(ui::UI_ELEMENT_MARGIN);
    ui::setCursor(9.45f, *m_buttonsY, 0.0f);
    std::uint64_t ids[3] = {};
    if (ui::pushTextButton("PLAY AGAIN", ids[0], 18)) {
        leaveFor<LoadingState>(*engine, *this, WayOut::PLAY_AGAIN, std::string(kMainLevelPath));
    }
    // Goes to the title without a question about the main menu, which the death and pause screens
    // do ask.
    if (ui::pushTextButton("MAIN MENU", ids[1], 18)) leaveFor<TitleState>(*engine, *this, WayOut::MAIN_MENU);
    if (ui::pushTextButton("QUIT", ids[2], 18)) pushConfirmQuit(*engine);
    for (int i = 0; i < 3; ++i) {
        if (std::uint64_t* links = ui::itemState(ids[i])) {
            if (i > 0) links[0] = ids[i - 1];
            if (i < 2) links[1] = ids[i + 1];
        }
    }
    // Comes last, so this step's title and buttons use the values reached in the step before.
    m_curves.advance(event.dt);
    return true;
}

// ---- splash ---------------------------------------------------------------------------------

namespace {
constexpr const char* kSplashAreaPath = "assets/areas/_engine/SplashScreen.area.json";
}  // namespace

void SplashState::enter(oska::Engine& engine) {
    oska::Assets& assets = engine.assets();
    m_area = assets.loadArea("SplashScreen_Area", kSplashAreaPath);
    m_secondLogo = assets.createTextureMaterial("m_EmberlaneLogo", "assets/graphics/emberlane_logo.png");
    m_controllerIcon = assets.createTextureMaterial(
        "m_XboxController", "assets/graphics/ui/xbox_360_controller_icons/360_controller.png");
    if (m_area.get()) engine.setArea(m_area.get());
    hdrTransition(engine, HDR_IN_GAME, HDR_IN_GAME, false, HDR_DEFAULT_EXP_SCALE);
    hdrApplyPreset(engine);
    hdrSetAberrationOffset(engine, 0.0f);
}

void SplashState::start(oska::Engine&) {
    // The opacity of the black sheet drawUI lays over the view: full for the first half second,
    // then gone by 0.5 + 1.2 = 1.7 seconds.
    m_curves.add(m_fade).add(0.5f, 1.2f, EaseType::LINEAR, 1.0f, 0.0f);
    if (oska::Area* area = m_area.get()) m_logo = oska::EntityHandle(area->findEntity(kSplashLogoName));
}

void SplashState::stop(oska::Engine& engine) {
    // Leaves the picture black, so the next screen starts from black and not from the splash's
    // in-game look.
    hdrTransition(engine, HDR_BLACK_CONSOLE, HDR_BLACK_CONSOLE, true, HDR_DEFAULT_EXP_SCALE);
    hdrApplyPreset(engine);
}

void SplashState::exit(oska::Engine& engine) {
    engine.setArea(nullptr);
    m_logo.reset();
    m_area.release();
    m_secondLogo.release();
    m_controllerIcon.release();
}

bool SplashState::onEvent(const oska::Event& event) {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return false;
    // Whatever the mode: the designer opens levels in editor mode.
    if (gaveWayToOpenedLevel(*engine, event, m_area.get(), kSplashAreaPath)) return false;
    // The phases count down only in playing mode, so in the other modes the splash stands still
    // and takes no key or button.
    if (engine->getMode() != oska::MODE_PLAYING) return false;
    if (event.type == oska::EVENT_UPDATE) {
        const float dt = event.dt;
        m_curves.advance(dt);
        for (std::int32_t pad = 0; pad < 2; ++pad) {
            if (!oska::Input::isJoystickPresent(pad)) continue;
            // Setting the total to 0 is enough to skip the splash: the test after the loop then
            // leaves for the title in this same update.
            if (oska::Input::isButtonPressed(pad, 7) || oska::Input::isButtonPressed(pad, 0)) m_total = 0.0f;
        }
        if (m_total <= 0.0f) leaveFor<TitleState>(*engine, *this, WayOut::SPLASH_OVER);
        // m_total measures the whole screen, and m_firstPhase the time of the logo that stands in
        // the area. When the latter is over, the logo is deleted and its handle cleared, which
        // lets drawUI go on, and only then does m_secondPhase begin to run down.
        if (m_firstPhase <= 0.0f) {
            if (oska::Entity* logo = m_logo.get()) logo->deleteSelf();
            m_logo.reset();
            m_secondPhase -= dt;
        }
        m_total -= dt;
        m_firstPhase -= dt;
        return false;
    }
    if (event.type == oska::EVENT_KEY_PRESS) {
        const int key = event.key.key;
        // Only the time left is changed here; the next update does the leaving. Taking the smaller
        // value leaves a total already below 0 alone.
        if (key == 32 || key == 256 || key == 257) m_total = std::min(m_total, 0.0f);
    } else if (event.type == oska::EVENT_MOUSE_PRESS) {
        m_total = std::min(m_total, 0.0f);
    }
    return false;
}

void SplashState::drawUI() {
    if (gaveWay()) return;
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushRect(16.0f, 9.0f, Color(0.0f, 0.0f, 0.0f, *m_fade));
    // Three pictures follow one another: the area's own logo under the fading black, then the
    // second logo while m_secondPhase lasts, then the controller notice until the total time runs
    // out.
    if (m_logo.named()) return;
    if (m_secondPhase > 0.0f) {
        ui::setCursor(6.0f, 2.0f, 0.0f);
        ui::pushRect(4.0f, m_secondLogo);
        return;
    }
    ui::setCursor(5.5f, 2.0f, 0.0f);
    ui::pushRect(5.0f, m_controllerIcon);
    ui::cursorTranslate(-0.5f, 1.0f, 0.0f);
    ui::pushFloat(ui::TEXT_SIZE_NORMAL, 2.0f);
    ui::ScopedPop pop(ui::TEXT_SIZE_NORMAL);
    ui::pushLabel("Controller Required");
}

// ---- credits --------------------------------------------------------------------------------

namespace {
// Each flag is cleared by its screen's start and set at the end of the first drawing, so
// validateHover is called from the second drawing on, after the screen's button has been pushed
// once. They outlive the states, so start must clear them or a second visit would begin with the
// flag set.
bool g_creditsFirstFrameDone = false;
bool g_controlsFirstFrameDone = false;
}  // namespace

const char* CreditsState::text() {
    return "PROJECT KESTREL\n\n"
           "A two-player action game\n\n"
           "DESIGN AND PROGRAMMING\nThe Kestrel team\n\n"
           "ENGINE\noska\n\n"
           "ART AND ANIMATION\nThe Kestrel team\n\n"
           "MUSIC AND SOUND\nThe Kestrel team\n\n"
           "AUDIO\nThe oska audio layer\n\n"
           "BUILT WITH\nGLFW, Lua, Dear ImGui, SDL2, libsndfile, stb, glm\n\n"
           "THANK YOU FOR PLAYING";
}

void CreditsState::enter(oska::Engine& engine) {
    m_logo = engine.assets().createTextureMaterial("m_AudioLogo", "assets/graphics/ui/audio_logo.png");
}

void CreditsState::start(oska::Engine&) {
    g_creditsFirstFrameDone = false;
    // The focus is taken on opening and given back in stop, so the menu beneath gets its focused
    // button again.
    m_focusReturn.take();
}
void CreditsState::stop(oska::Engine&) { m_focusReturn.giveBack(); }
void CreditsState::exit(oska::Engine&) { m_logo.release(); }

bool CreditsState::onEvent(const oska::Event& event) {
    if (event.type != oska::EVENT_UPDATE) return true;
    oska::Engine* engine = oska::getEngine();
    const float dt = event.dt;
    // A steady 1.2 a second upward until -55, then slower and slower toward the end.
    const float s = m_scroll;
    float next = s;
    if (s > -55.0f) {
        next = s - 1.2f * dt;
    } else {
        // The speed is scaled by the distance left to -58.2. At -55 that is 3.2 * 0.3125 = 1, so
        // the slowing begins at the full 1.2 without a jump, and at -56.6 the speed is half of it.
        next = s - (s + 58.2f) * 0.3125f * 1.2f * dt;
    }
    // The slowing alone would never quite reach -58.2, so the scroll stops for good once it is at
    // -58.15 or beyond.
    if (s > -58.15f) m_scroll = next;
    if (engine) closeDialogOnControllerButton(*engine, *this);
    return false;
}

void CreditsState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    OverlayStyles styles;
    const float s = m_scroll;
    {
        ui::pushFloat(ui::TEXT_SIZE_NORMAL, 1.0f);
        ui::ScopedPop pop(ui::TEXT_SIZE_NORMAL);
        ui::setCursor(0.0f, 0.0f, 0.0f);
        std::uint64_t id = 0;
        // One button without a caption covers the whole view, so a click anywhere closes the
        // credits. The state is popped by itself, not by its index.
        if (ui::pushButton("", 16.0f, 9.0f, id, 10)) engine->popState(static_cast<oska::GameState*>(this));
        // Linked to itself in all four directions, so the focus can't wander off to another
        // button.
        setLinks(id, id, id, id, id);
    }
    // Text and logo hang on the same scroll value. At 0 the text's top would lie on the bottom
    // edge at 9, and the logo follows 44 below it, so longer credits need the logo's offset raised
    // as well.
    ui::pushLabel(text(), oska::Rect2f(0.5f, s + 9.0f, 15.5f, s + 16.0f), ui::ALIGN_TOP_CENTER);
    ui::setCursor(6.0f, s + 53.0f, 0.0f);
    ui::pushRect(4.0f, m_logo);
    ui::setCursor(0.0f, 0.0f, 0.0f);
    // Drawn after the text, so the lines fade into black as they near the top and the exit hint
    // stays readable over them.
    ui::pushVerticalGradient(16.0f, 1.0f, Color(0.0f, 0.0f, 0.0f, 1.0f), Color(0.0f, 0.0f, 0.0f, 0.0f));
    ui::setCursor(0.0f, 0.0f, 0.0f);
    ui::pushLabel("CLICK ANYWHERE TO EXIT CREDITS", oska::Rect2f(0.0f, 0.0f, 16.0f, 0.4f), ui::ALIGN_CENTER_CENTER);
    // Under a question (the quit question opens over any screen) the
    // question's answers hold the focus.
    if (g_creditsFirstFrameDone && engine->numStates() <= index + 1) {
        ui::validateHover();
    } else {
        g_creditsFirstFrameDone = true;
    }
}

// ---- controls -------------------------------------------------------------------------------

namespace {

// The keyboard help's margin from the view's side it stands by.
constexpr float kHelpMargin = 0.57f;

// The width of the widest line of the text in the labels' font at the
// current text size; 0 without the font.
float widestLine(const char* text) {
    const oska::TextSystem* texts = oska::TextSystem::instance();
    if (!texts || !texts->defaultFont().isLoaded()) return 0.0f;
    const oska::BitmapFont* font = texts->defaultFont().get();
    float widest = 0.0f;
    // Goes on until a line has no break after it: "ab\nabcd" measures "ab", then "abcd", and ends.
    // An empty text is measured once as an empty line.
    for (const char* line = text; line;) {
        const char* end = std::strchr(line, '\n');
        const std::string one = end ? std::string(line, end) : std::string(line);
        // Uses the text size pushed at the moment, so it must be called while the styles the label
        // will be drawn with are in force.
        widest = std::max(widest, font->textWidth(one.c_str(), ui::getFloat(ui::TEXT_SIZE_NORMAL)));
        line = end ? end + 1 : nullptr;
    }
    return widest;
}

}  // namespace

void ControlsState::enter(oska::Engine& engine) {
    m_map = engine.assets().createTextureMaterial("m_ControllerMap", "assets/graphics/ui/controller_setup.png");
}

void ControlsState::start(oska::Engine&) {
    g_controlsFirstFrameDone = false;
    m_focusReturn.take();
}

void ControlsState::stop(oska::Engine&) { m_focusReturn.giveBack(); }
void ControlsState::exit(oska::Engine&) { m_map.release(); }

void ControlsState::drawUI() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    closeDialogOnControllerButton(*engine, *this);
    OverlayStyles styles;
    ui::setCursor(0.0f, 0.0f, 0.0f);
    // Pushed before the rest, so the pictures and the help texts are drawn over the button that
    // fills the view.
    if (ui::pushButton("CLICK ANYWHERE TO EXIT", 16.0f, 9.0f, 9))
        engine->popState(static_cast<oska::GameState*>(this));
    const bool pad0 = oska::Input::isJoystickPresent(0);
    const bool pad1 = oska::Input::isJoystickPresent(1);
    // One pad is enough to show the controller picture. A player without a pad gets the keyboard
    // help, so with a single pad both appear together.
    if (pad0 || pad1) {
        ui::setCursor(4.0f, 2.0f, 0.0f);
        ui::pushRect(8.0f, m_map);
    }
    if (!pad0) {
        ui::setCursor(kHelpMargin, 2.03f, 0.0f);
        ui::pushLabel(kPlayerOneHelp);
    }
    if (!pad1) {
        // As far from the right side as Player One's help from the left.
        const float width = widestLine(kPlayerTwoHelp);
        // A text 3 wide would start at 16 - 0.57 - 3 = 12.43 and end 0.57 from the right edge. The
        // fixed 12.15 serves when the width couldn't be measured.
        ui::setCursor(width > 0.0f ? 16.0f - kHelpMargin - width : 12.15f, 2.03f, 0.0f);
        ui::pushLabel(kPlayerTwoHelp);
    }
    // Under a question (the quit question opens over any screen) the
    // question's answers hold the focus.
    if (g_controlsFirstFrameDone && engine->numStates() <= index + 1) {
        ui::validateHover();
    } else {
        g_controlsFirstFrameDone = true;
    }
}

}  // namespace game

#include "game/ks_game_states.h"

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/graphics/oska_sprite_sheet.h"
#include "engine/input/oska_event.h"

namespace game {

bool WindowCloseState::onEvent(const oska::Event& event) {
    if (event.type == oska::EVENT_WINDOW_CLOSE) {
        if (oska::Engine* engine = oska::getEngine()) pushConfirmQuit(*engine);
    }
    return true;
}

void LoadingState::enter(oska::Engine& engine) {
    m_area = engine.assets().loadArea(m_areaPath, m_areaPath);
    if (m_area.isLoaded()) engine.setArea(m_area.get());
}

void LoadingState::exit(oska::Engine& engine) {
    if (m_area.isLoaded() && engine.getArea() == m_area.get()) engine.setArea(nullptr);
    m_area.release();
}

void pushConfirmQuit(oska::Engine& engine) { engine.pushStateAt<ConfirmQuitState>(engine.numStates()); }

void preloadAssets(oska::Assets& assets) {
    // Registers the sheet under the name the game looks it up by; the handle
    // goes at once and the next lookup loads it again.
    assets.loadSpriteSheet("NebulousGas_Spritesheet", "assets/animations/Nebulous_Gas.spritesheet.json");
}

void releasePreloadedAssets() {}

}  // namespace game

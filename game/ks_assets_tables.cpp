/*
 * Turns small row numbers into asset handles and holds the game's static sprite sheet and sound
 * handles. A lookup goes from index to table string to the engine's asset manager, and gives an
 * empty handle when the row has no string or there is no engine. The static handles live in
 * function-local arrays that releasePreloadedAssets empties, which has to happen while the asset
 * manager still exists.
 */
#include "game/ks_assets_tables.h"

#include <string>

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_sprite_sheet.h"

namespace game {

namespace {

// Callers pick rows by number, so the order is fixed: an entry inserted in the middle shifts every
// later row. The null must stay at kNoMaterialIndex (18). A list that is too short still compiles
// and ends in null rows.
constexpr const char* kMaterialPaths[kMaterialCount] = {
    "assets/materials/Zivi.material.json",
    "assets/materials/girl.material.json",
    "assets/materials/drone.material.json",
    "assets/materials/eye.material.json",
    "assets/materials/bullet.material.json",
    "assets/materials/chargedhorns.material.json",
    "assets/materials/dronecharged.material.json",
    "assets/materials/eyecharged.material.json",
    "assets/materials/background_prison.material.json",
    "assets/materials/background_city.material.json",
    "assets/materials/background_prisonVS.material.json",
    "assets/materials/city_building1.material.json",
    "assets/materials/city_building2.material.json",
    "assets/materials/city_building3.material.json",
    "assets/materials/city_building4.material.json",
    "assets/materials/city_building5.material.json",
    "assets/materials/city_floatingplatform.material.json",
    "assets/materials/city_streetlamp.material.json",
    nullptr,
    "assets/materials/spin_crash.material.json",
    "assets/materials/cutter.material.json",
    "assets/materials/barbed_wire.material.json",
    "assets/materials/vending_machine_on.material.json",
    "assets/materials/vending_machine_off.material.json",
    "assets/materials/health_pickup.material.json",
    "assets/materials/shield.material.json",
};

constexpr const char* kSoundNames[kSoundCount] = {"footstep", "laser", "warningnoise", "droneexplosion", "droneidle"};

constexpr const char* kGasSheetName = "NebulousGas_Spritesheet";
constexpr const char* kGasSheetPath = "assets/animations/Nebulous_Gas.spritesheet.json";

}  // namespace

const char* materialPath(std::int32_t index) {
    // Row 25 is the last one accepted and 26 gives null. Row 18 passes this check and gives null
    // from the table itself.
    if (index < 0 || index >= kMaterialCount) return nullptr;
    return kMaterialPaths[index];
}

const char* soundName(std::int32_t index) {
    if (index < 0 || index >= kSoundCount) return nullptr;
    return kSoundNames[index];
}

oska::AssetHandle<oska::RenderMaterial2> getMaterial(std::int32_t index) {
    const char* path = materialPath(index);
    // Covers row 18 as well as indices outside the table; building a std::string from null would
    // be undefined behaviour.
    if (!path) return {};
    oska::Engine* engine = oska::getEngine();
    if (!engine) return {};
    return engine->assets().getMaterial(std::string(path));
}

oska::AssetHandle<oska::AudioStream> getSound(std::int32_t index, bool loop) {
    const char* name = soundName(index);
    if (!name) return {};
    oska::Engine* engine = oska::getEngine();
    if (!engine) return {};
    return engine->assets().getAudioSfx(std::string(name), loop);
}

SpriteSheetHandles& spriteSheetHandles() {
    // Built on the first call and shared by all callers through the reference.
    static SpriteSheetHandles handles;
    return handles;
}

SoundHandles& soundHandles() {
    static SoundHandles handles;
    return handles;
}

void preloadAssets() {
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // Registers the sheet; the handle goes at once.
    engine->assets().loadSpriteSheet(kGasSheetName, kGasSheetPath).release();
}

void releasePreloadedAssets() {
    // Iterates by reference, so the stored handles themselves are emptied and not copies of them.
    for (oska::AssetHandle<oska::SpriteSheet>& sheet : spriteSheetHandles()) sheet.release();
    for (oska::AssetHandle<oska::AudioStream>& sound : soundHandles()) sound.release();
}

void mapEffectSound(oska::AudioComponent& audio, const char* effect, const char* sound) {
    // Comes before the engine check, so the effect name is added even when no sound can be
    // fetched.
    audio.tryAddEffect(effect);
    oska::Engine* engine = oska::getEngine();
    if (!engine) return;
    // An effect that already had a sound gets this one in its place, not looped.
    if (oska::AssetHandle<oska::AudioStream>* slot = audio.findEffect(effect))
        *slot = engine->assets().getAudioSfx(sound, false);
}

}  // namespace game

#include "engine/asset_io/oska_asset_json.h"

#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_engine.h"

namespace oska {

namespace {

Assets* engineAssets() {
    Engine* engine = getEngine();
    return engine ? &engine->assets() : nullptr;
}

// What a handle left empty by a name that names nothing means. An empty
// handle is saved as "<null>": the author is told, since a save then loses
// the name written.
constexpr const char* kNothingDrawn = "the field is left empty (saved as \"<null>\"), so nothing is drawn with it";
constexpr const char* kNoAnimation = "the field is left empty (saved as \"<null>\"), so no animation plays from it";
constexpr const char* kSilent = "the field is left empty (saved as \"<null>\"), so the sound stays silent";

// The handle found for a name read from content; a name that finds nothing
// is said where it was read.
template <typename T>
AssetHandle<T> found(Assets& assets, AssetHandle<T> handle, const std::string& name, AssetType type,
                     const char* outcome) {
    if (!handle.entry()) assets.sayNamesNothing(name, type, outcome);
    return handle;
}

}  // namespace

AssetHandle<RenderMaterial2> lookupMaterialByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getMaterial(name), name, AssetType::MATERIAL, kNothingDrawn);
}

AssetHandle<SpriteSheet> lookupSpriteSheetByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getSpriteSheet(name), name, AssetType::SPRITE_SHEET, kNoAnimation);
}

AssetHandle<Texture2D> lookupTextureByName(const std::string& name) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getTexture(name), name, AssetType::TEXTURE, kNothingDrawn);
}

AssetHandle<AudioStream> lookupAudioSfxByName(const std::string& name, bool looping) {
    Assets* assets = engineAssets();
    if (!assets) return {};
    return found(*assets, assets->getAudioSfx(name, looping), name, AssetType::AUDIO, kSilent);
}

bool audioHandleIsLooping(const AssetHandle<AudioStream>& sound) { return sound.isLoaded() && sound->looping; }

}  // namespace oska

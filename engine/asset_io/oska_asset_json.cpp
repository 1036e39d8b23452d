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

}  // namespace

AssetHandle<RenderMaterial2> lookupMaterialByName(const std::string& name) {
    Assets* assets = engineAssets();
    return assets ? assets->getMaterial(name) : AssetHandle<RenderMaterial2>();
}

AssetHandle<SpriteSheet> lookupSpriteSheetByName(const std::string& name) {
    Assets* assets = engineAssets();
    return assets ? assets->getSpriteSheet(name) : AssetHandle<SpriteSheet>();
}

AssetHandle<Texture2D> lookupTextureByName(const std::string& name) {
    Assets* assets = engineAssets();
    return assets ? assets->getTexture(name) : AssetHandle<Texture2D>();
}

AssetHandle<AudioStream> lookupAudioSfxByName(const std::string& name, bool looping) {
    Assets* assets = engineAssets();
    return assets ? assets->getAudioSfx(name, looping) : AssetHandle<AudioStream>();
}

bool audioHandleIsLooping(const AssetHandle<AudioStream>& sound) { return sound.isLoaded() && sound->looping; }

}  // namespace oska

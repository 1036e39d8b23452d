#pragma once
// Plays the game's sounds and music and keeps the sound assets it created.

#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/audio/oska_audio_device.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_system.h"

namespace oska {

class AudioSystem final : public System {
public:
    const char* getName() const override { return "Audio System"; }
    void onInitialize(Engine& engine) override;
    void onDeInitialize(Engine& engine) override;

    audio::Device& device() { return m_device; }
    // Every sound the sound readers created; released before the device closes.
    std::vector<AssetHandle<AudioStream>>& loadedSounds() { return m_loadedSounds; }

    std::int32_t musicVolume = 100;  // percent
    std::int32_t effectsVolume = 100;

private:
    audio::Device m_device;
    std::vector<AssetHandle<AudioStream>> m_loadedSounds;
};

}  // namespace oska

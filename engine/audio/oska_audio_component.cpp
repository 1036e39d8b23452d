#include "engine/audio/oska_audio_component.h"

#include <utility>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {
AudioComponent::PlayHandler g_playHandler = nullptr;
}

void AudioComponent::setPlayHandler(PlayHandler handler) { g_playHandler = handler; }

AudioComponent::PlayHandler AudioComponent::playHandler() { return g_playHandler; }

bool AudioComponent::tryAddEffect(std::string name) {
    if (handles.find(name)) return false;
    handles.emplace(name, AssetHandle<AudioStream>());
    return true;
}

AssetHandle<AudioStream>* AudioComponent::findEffect(std::string name) { return handles.findValue(name); }

void AudioComponent::playEffect(std::string name) {
    const AssetHandle<AudioStream>* sound = handles.findValue(name);
    if (!sound || !sound->isLoaded()) {
        log(LOG_WARNING, "oska::AudioComponent::playEffect", __LINE__, "Unable to play effect \"%s\"", name.c_str());
        return;
    }
    if (g_playHandler) g_playHandler(*sound);
}

}  // namespace oska

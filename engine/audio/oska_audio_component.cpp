/*
 * Turns requests that name an effect into calls on the engine's audio system. Nearly every request
 * passes through soundFor, which gives a sound only when the name is known, its asset is loaded
 * and an audio system exists, so one null test is enough in the callers. playEffect looks the name
 * up itself first, because it has to tell the reasons for silence apart. Volumes, pitches and
 * filters are handed on and not kept here.
 */
#include "engine/audio/oska_audio_component.h"

#include <utility>

#include "engine/audio/oska_audio_system.h"
#include "engine/core/oska_engine.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

bool AudioComponent::tryAddEffect(std::string name) {
    // Tested before inserting so that a name already present keeps the sound assigned to it.
    if (handles.find(name)) return false;
    handles.emplace(name, AssetHandle<AudioStream>());
    return true;
}

AssetHandle<AudioStream>* AudioComponent::findEffect(std::string name) { return handles.findValue(name); }

// The result and the system are set together: a non-null sound comes with a non-null system, and
// on every null result the system is null too, so callers test just the sound.
const AssetHandle<AudioStream>* AudioComponent::soundFor(const std::string& name, AudioSystem** system) {
    *system = nullptr;
    const AssetHandle<AudioStream>* sound = handles.findValue(name);
    if (!sound || !sound->isLoaded()) return nullptr;
    Engine* engine = getEngine();
    if (!engine) return nullptr;
    *system = engine->getSystem<AudioSystem>();
    return *system ? sound : nullptr;
}

void AudioComponent::playEffect(std::string name) {
    AudioSystem* system = nullptr;
    const AssetHandle<AudioStream>* sound = handles.findValue(name);
    // Checked here and not left to soundFor, whose null would not show whether the name, the asset
    // or the audio system was lacking.
    if (!sound || !sound->isLoaded()) {
        // A sound was named, but its description could not be read: that
        // was said when it was read, and playing it is silent.
        if (sound && sound->entry()) return;
        log(LOG_WARNING, "oska::AudioComponent::playEffect", __LINE__, "Unable to play effect \"%s\"", name.c_str());
        return;
    }
    // The sound is known to be loaded by now, so a null here means there is no engine or no audio
    // system, and the request is dropped without a message.
    if (soundFor(name, &system)) system->play(*sound);
}

void AudioComponent::stopEffect(std::string name) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->stop(*sound);
}

// As in the methods below, the system receives the asset handle, not the effect's name or this
// component.
void AudioComponent::setEffectVolume(std::string name, int volume, int speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setVolume(*sound, volume, speed);
}

void AudioComponent::setEffectPitch(std::string name, int pitch, unsigned speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setPitch(*sound, pitch, speed);
}

void AudioComponent::setEffectVariation(std::string name, int percent) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setVariation(*sound, percent);
}

// Sets the emitter the audio system uses for this one sound; the component's own owner stays as it
// is.
void AudioComponent::setEffectOwner(std::string name, Entity* entity) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setEmitter(*sound, entity);
}

void AudioComponent::slowStopEffect(std::string name, unsigned speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->slowToStop(*sound, speed);
}

void AudioComponent::setEffectLowPassFilter(std::string name, float percent, unsigned speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setLowPassFilter(*sound, percent, speed);
}

void AudioComponent::setEffectHighPassFilter(std::string name, float percent, unsigned speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->setHighPassFilter(*sound, percent, speed);
}

void AudioComponent::clearEffectFilter(std::string name, unsigned speed) {
    AudioSystem* system = nullptr;
    if (const auto* sound = soundFor(name, &system)) system->clearFilter(*sound, speed);
}

}  // namespace oska

/*
 * Frees and moves the device-side handles of one audio record. Move assignment frees what the
 * target holds, takes over the source's clip, voice and filter, and leaves the source with empty
 * handles, so nothing is released twice. The destructor and the move constructor both go through
 * the same release step.
 */
#include "engine/audio/oska_audio_stream.h"

#include <utility>

#include "engine/audio/oska_audio_device.h"

namespace oska {

AudioStream::~AudioStream() { releaseSound(); }

// The members take their defaults before the assignment runs, so its release step finds no clip or
// filter here.
AudioStream::AudioStream(AudioStream&& other) noexcept { *this = std::move(other); }

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
    if (this == &other) return *this;
    releaseSound();
    sound = std::exchange(other.sound, audio::ClipHandle{});
    channel = std::exchange(other.channel, audio::VoiceHandle{});
    filter = std::exchange(other.filter, audio::EffectHandle{});
    kind = other.kind;
    filterKind = other.filterKind;
    loaded = std::exchange(other.loaded, false);
    failed = other.failed;
    volume = other.volume;
    pitch = other.pitch;
    cutoff = other.cutoff;
    randomVolume = other.randomVolume;
    randomPitch = other.randomPitch;
    volumeStep = other.volumeStep;
    cutoffStep = other.cutoffStep;
    pitchStep = other.pitchStep;
    looping = other.looping;
    emitter = std::move(other.emitter);
    startBar = other.startBar;
    loopBar = other.loopBar;
    bpm = other.bpm;
    updateSerial = other.updateSerial;
    return *this;
}

void AudioStream::releaseSound() {
    // Stale or foreign handles are refused by the device, so this is safe
    // whichever device is open now, or none.
    if (audio::Device* device = audio::Device::current()) {
        if (filter) device->releaseEffect(filter);
        if (sound) device->releaseClip(sound);
    }
    // Cleared even with no device open, so a second call finds nothing left to release.
    sound = {};
    channel = {};
    filter = {};
    loaded = false;
}

}  // namespace oska

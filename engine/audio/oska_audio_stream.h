#pragma once
// The audio asset record: a sound effect or music stream as the asset manager
// holds it, with the playback settings the audio system fades and sweeps.

#include <cstdint>

#include "engine/audio/oska_audio_types.h"
#include "engine/ecs/oska_entity_handle.h"

namespace oska {

class AudioStream {
public:
    AudioStream() = default;
    // Releases the clip and the filter on the device that is open, if any; a
    // record that outlives its device lets go of nothing and is still safe.
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;
    AudioStream(AudioStream&& other) noexcept;
    AudioStream& operator=(AudioStream&& other) noexcept;

    // Frees the clip and filter now and clears the handles and the loaded flag.
    void releaseSound();

    audio::ClipHandle sound;      // the loaded sound or stream
    audio::VoiceHandle channel;   // voice of the most recent play
    audio::EffectHandle filter;   // current low-pass or high-pass filter
    std::int32_t kind = 0;        // 1 sound effect, 0 music stream or anything else
    std::int32_t filterKind = 0;  // 0 low-pass, 1 high-pass
    bool loaded = false;          // the sound was created
    bool failed = false;          // its file could not be read (said then): it plays nothing, silently
    float volume = 0.75f;         // target volume 0 ... 1
    float pitch = 1.0f;           // target pitch, 1 = normal
    float cutoff = 0.0f;          // target filter cutoff in Hz
    std::int32_t randomVolume = 0;  // volume variation in percent
    std::int32_t randomPitch = 0;   // pitch variation in percent
    float volumeStep = 0.0f;      // per-update change while a fade runs; 0 = none
    float cutoffStep = 0.0f;
    float pitchStep = 0.0f;
    bool looping = false;         // a looping sound; the music volume applies to it
    EntityHandle emitter;         // the entity that plays it (stored only; reads null once it goes)
    float startBar = 0.0f;        // tempo-synced music: bar to start at
    float loopBar = 0.0f;         // bar the loop returns to
    std::int32_t bpm = 0;         // beats per minute; -1 for sounds without tempo
    std::uint64_t updateSerial = 0;  // the audio system's last update that moved its fades
};

}  // namespace oska

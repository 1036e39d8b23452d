#pragma once
// Plays the game's sound effects and music streams on the audio device and,
// every fixed step, moves the volume fades, pitch sweeps and filter-cutoff
// sweeps the game asks for. It keeps the master volumes for effects and
// music, the sounds the asset readers created, and a spectrum analyser the
// editor's audio window shows on the master bus.
//
// Fades and sweeps move by a fixed amount per update, not by elapsed time.

#include <cstdint>
#include <vector>

#include "engine/asset_io/oska_asset_handle.h"
#include "engine/audio/oska_audio_device.h"
#include "engine/audio/oska_audio_stream.h"
#include "engine/core/oska_system.h"

namespace oska {

class Entity;

// Everything the editor's audio window reads in one go.
struct AudioStatistics {
    int channelsPlaying = 0;  // voices that sound (not paused)
    int channelsInUse = 0;    // voices that exist, paused or not
    audio::CpuUsage cpu;
    audio::FileUsage files;
    audio::MemoryUsage memory;
};

class AudioSystem final : public System {
public:
    using Sound = AssetHandle<AudioStream>;

    static constexpr int kDefaultChannelCount = 64;

    const char* getName() const override { return "Audio System"; }
    void onInitialize(Engine& engine) override;
    void onFrameUpdate(Engine& engine, Area& area, float dt) override;
    void onDeInitialize(Engine& engine) override;

    // One update without an engine: the device's update, then the fades and
    // sweeps of the loaded sounds and of the area's active audio components
    // (none when area is null).
    void update(Area* area);

    // ---- playback -------------------------------------------------------------
    // Plays the sound with its volume and random variation. Sound effects
    // and streams without tempo start at the effects (or, for music, the music)
    // volume; a music stream with a tempo starts at its start bar and loops
    // back to its loop bar.
    void play(Sound sound);
    void pause(Sound sound);
    void resume(Sound sound);
    void stop(Sound sound);

    // volume 0..100; speed 0 is the fastest fade (0.2 per update), higher is slower.
    void setVolume(Sound sound, int volume, int speed);
    // pitch -100..100 percent around normal (-100 = stopped, 100 = double speed).
    void setPitch(Sound sound, int pitch, unsigned speed);
    // Sweeps the pitch down until the sound pauses; it is then ready to play at normal pitch.
    void slowToStop(Sound sound, unsigned speed);
    // Replaces the sound's filter and sweeps its cutoff to percent x 220 Hz.
    void setHighPassFilter(Sound sound, float percent, unsigned speed);
    void setLowPassFilter(Sound sound, float percent, unsigned speed);
    // Sweeps the filter fully open: a low-pass to 100 percent, a high-pass to 0.
    void clearFilter(Sound sound, unsigned speed);
    // Volume 75, no filter, no variation, normal pitch.
    void resetEffects(Sound sound);

    void setVariation(Sound sound, int percent);
    int setVolumeVariation(Sound sound, int percent);
    int setPitchVariation(Sound sound, int percent);
    void setEmitter(Sound sound, Entity* entity);

    // ---- master volumes (percent, at most 100) --------------------------------
    std::uint32_t setSfxVolume(std::uint32_t volume);
    std::uint32_t setMusicVolume(std::uint32_t volume);
    std::uint32_t getSfxVolume() const { return sfxVolume; }
    std::uint32_t getMusicVolume() const { return musicVolume; }

    // ---- the device and what the editor reads ---------------------------------
    // The asset readers create their sounds on this device.
    audio::Device& getAudioDevice() { return m_device; }
    audio::Device& device() { return m_device; }
    audio::Result getLastResult() const { return lastResult; }
    // Sound effects play on the effects bus, music on the music bus; both feed the master bus.
    audio::BusHandle effectsBus() const { return m_effectsBus; }
    audio::BusHandle musicBus() const { return m_musicBus; }
    audio::BusHandle masterBus() const { return m_device.masterBus(); }
    // The spectrum analyser; it is only on the master bus while shown.
    audio::EffectHandle getSpectrumEffect() const { return fft; }
    // Puts the analyser on the master bus (at the end of its chain) and
    // activates it, or takes it off and deactivates it.
    void showLevels(bool shown);
    bool levelsShown() const;
    // The analyser's latest spectrum (channels 0 when it is not running).
    audio::Spectrum spectrum();
    AudioStatistics statistics() const;

    // Every sound the sound readers created; released before the device closes.
    std::vector<Sound>& loadedSounds() { return m_streams; }

    // Where the device sends its output; tests choose OutputMode::Manual
    // before onInitialize.
    audio::OutputMode outputMode = audio::OutputMode::Automatic;

    int channelCount = kDefaultChannelCount;
    std::uint32_t sfxVolume = 100;    // percent
    std::uint32_t musicVolume = 100;  // percent
    audio::Result lastResult = audio::Result::Ok;
    audio::EffectHandle fft;

private:
    void updateVolumeFade(AudioStream& sound);
    void updateFilterSweep(AudioStream& sound);
    void updatePitchSweep(AudioStream& sound);
    void replaceFilter(AudioStream& sound, audio::EffectKind kind, float openHz, std::int32_t filterKind,
                       float percent, unsigned speed);
    void sweepCutoff(AudioStream& sound, float percent, unsigned speed);
    void dropFilter(AudioStream& sound);
    // False when the sound was already moved in this update.
    bool markUpdated(AudioStream* sound);

    audio::Device m_device;
    audio::BusHandle m_effectsBus;
    audio::BusHandle m_musicBus;
    std::vector<Sound> m_streams;
    std::uint64_t m_updateSerial = 0;
};

// Milliseconds from the start of a piece at `bpm` to bar `bar` (four beats to
// a bar), truncated; 0 without a tempo (bpm <= 0).
std::uint32_t barToMilliseconds(float bar, std::int32_t bpm);

}  // namespace oska

/*
 * Turns requests on sound handles into device calls and gradual changes. A setter stores a target
 * and a step on the AudioStream behind the handle; each update then reads the current value back
 * from the device, moves it by that step and snaps to the target once it has been passed. Playing
 * a sound stores the new voice in the record, and the later calls act on that voice. Handles
 * without a usable audio record are ignored. The device, its buses and the analyser must be set up
 * by onInitialize before the rest is used.
 */
#include "engine/audio/oska_audio_system.h"

#include <algorithm>
#include <cstdlib>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/audio/oska_audio_component.h"
#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

constexpr float kFastStep = 0.2f;           // fade and pitch step at speed 0
constexpr float kFastCutoffStep = 3000.0f;  // cutoff step at speed 0, Hz
constexpr float kHzPerPercent = 220.0f;     // 100 percent = 22000 Hz
// Cutoffs a new filter starts from before its sweep. 22000 Hz equals 100 percent at 220 Hz per
// percent, the same value clearFilter sweeps a low-pass to.
constexpr float kLowPassOpenHz = 22000.0f;
constexpr float kHighPassOpenHz = 10.0f;
constexpr std::uint32_t kSpectrumWindow = 1024;

// The stream behind a handle, or null when the handle is empty, released or
// holds something other than an audio asset.
AudioStream* streamOf(const AudioSystem::Sound& sound) {
    if (!sound.isLoaded() || sound.entry()->kind() != payloadKind(AssetType::AUDIO)) return nullptr;
    return sound.get();
}

// Step per update for a fade or sweep towards a target above (rising) or
// below the current one.
float stepFor(bool rising, int speed) {
    if (speed <= 0) return kFastStep;
    // Falls in a straight line with speed: speed 50 gives 0.02 - 0.01 = 0.01 per update, so a full
    // 0 to 1 change takes about 100 updates.
    const float magnitude = 0.02f - static_cast<float>(speed) * 0.0002f;
    return rising ? magnitude : -magnitude;
}

}  // namespace

std::uint32_t barToMilliseconds(float bar, std::int32_t bpm) {
    if (bpm <= 0) return 0;
    // Four beats to a bar and 60000 ms to a minute: bar 2 at 120 bpm is 2 * 4 / 120 * 60000 = 4000
    // ms.
    const double ms = static_cast<double>(bar) * 4.0 / bpm * 60000.0;
    // Written as a negated test so that NaN also gives 0, along with zero and negative bars.
    if (!(ms > 0.0)) return 0;
    // Converting a double beyond the 32-bit range would be undefined, so long positions stop at
    // the largest value.
    if (ms >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(ms);
}

// ---- lifecycle -------------------------------------------------------------------

void AudioSystem::onInitialize(Engine&) {
    constexpr const char* kFunction = "oska::AudioSystem::onInitialize";
    channelCount = kDefaultChannelCount;

    // The buffer size is requested before init, and the frame count is then read back from the
    // device for the config.
    lastResult = m_device.setBufferSize(256, 2);
    audio::DeviceConfig config;
    config.bufferFrames = m_device.bufferFrames();
    config.maxVoices = channelCount;
    config.output = outputMode;
    lastResult = m_device.init(config);
    // A failed init is only logged and set-up goes on. The calls further down don't store their
    // results, so lastResult still holds the init result when this method ends.
    if (lastResult != audio::Result::Ok) {
        log(LOG_ERROR, kFunction, __LINE__, "AUDIO INIT ERROR %d: %s", static_cast<int>(lastResult),
            audio::resultText(lastResult));
    }
    log(LOG_VERBOSE, kFunction, __LINE__, "buffer: %d, ", static_cast<int>(m_device.streamBufferMs()));
    if (lastResult == audio::Result::Ok) log(LOG_VERBOSE, kFunction, __LINE__, "Audio Startup Successful");

    m_device.createBus(&m_effectsBus);
    m_device.createBus(&m_musicBus);
    m_device.createEffect(audio::EffectKind::Spectrum, &fft);
    m_device.setSpectrumWindow(fft, kSpectrumWindow, audio::WindowShape::Triangle);
    // The analyser exists from here on but stays inactive and off the master bus until
    // showLevels(true).
    m_device.setEffectActive(fft, false);
}

void AudioSystem::onFrameUpdate(Engine&, Area& area, float) { update(&area); }

void AudioSystem::update(Area* area) {
    const audio::Result updated = m_device.update();
    // Only a failure is stored, so a good update doesn't wipe an earlier error from lastResult.
    if (updated != audio::Result::Ok) {
        lastResult = updated;
        log(LOG_VERBOSE, "oska::AudioSystem::onFrameUpdate", __LINE__, "AUDIO UPDATE ERROR %d: %s",
            static_cast<int>(updated), audio::resultText(updated));
    }

    // A sound in the list and in components (or in several components) moves
    // once per update, not once per place that holds it.
    ++m_updateSerial;
    for (const Sound& handle : m_streams) {
        AudioStream* sound = streamOf(handle);
        if (!sound || !markUpdated(sound)) continue;
        // Reapplied on each update, so a changed music volume reaches music that is already
        // playing: music volume 50 and sound volume 0.8 give 0.4. It must run before
        // updateVolumeFade, which leaves looping sounds alone on the strength of it.
        if (sound->looping) m_device.setVolume(sound->channel, static_cast<float>(musicVolume) * 0.01f * sound->volume);
        updateFilterSweep(*sound);
        updateVolumeFade(*sound);
        updatePitchSweep(*sound);
    }

    if (!area) return;
    for (auto& element : area->activeComponents.pool<AudioComponent>()) {
        AudioComponent& component = element.value;
        for (auto& slot : component.handles) {
            AudioStream* sound = streamOf(slot.value);
            if (!sound) continue;
            // False for a sound that the list above, or an earlier slot, has already moved in this
            // update.
            if (markUpdated(sound)) {
                updateVolumeFade(*sound);
                updateFilterSweep(*sound);
                updatePitchSweep(*sound);
            }
            // Runs even when the fades were moved elsewhere. While is_playing is set, a voice
            // paused by pause() or by a finished pitch sweep is therefore set going again here.
            if (component.is_playing) m_device.setPaused(sound->channel, false);
        }
    }
}

bool AudioSystem::markUpdated(AudioStream* sound) {
    // The serial is raised before its first use, so a new record with serial 0 doesn't count as
    // already moved in the first update.
    if (sound->updateSerial == m_updateSerial) return false;
    sound->updateSerial = m_updateSerial;
    return true;
}

void AudioSystem::onDeInitialize(Engine&) {
    constexpr const char* kFunction = "oska::AudioSystem::onDeInitialize";
    // The list is emptied while the device is still open, so that records going away with it can
    // still release their clips and filters.
    m_streams.clear();
    // Sounds still held elsewhere let go of their clips when their assets are
    // purged; by then the device is closed and that is a harmless no-op.
    m_device.releaseEffect(fft);
    fft = {};
    m_effectsBus = {};
    m_musicBus = {};
    lastResult = m_device.close();
    if (lastResult != audio::Result::Ok) {
        log(LOG_VERBOSE, kFunction, __LINE__, "AUDIO SHUTDOWN ERROR %d: %s", static_cast<int>(lastResult),
            audio::resultText(lastResult));
        return;
    }
    log(LOG_VERBOSE, kFunction, __LINE__, "Audio Shutdown Successful");
}

// ---- playback ----------------------------------------------------------------------

void AudioSystem::play(Sound handle) {
    constexpr const char* kFunction = "oska::AudioSystem::play";
    AudioStream* sound = streamOf(handle);
    if (!sound || !sound->loaded) {
        // A sound whose description or file could not be read was said when
        // it was read (the handle names it, loaded or not): playing it is
        // silent.
        const bool said = sound ? sound->failed : handle.entry() != nullptr;
        if (!said) log(LOG_ERROR, kFunction, __LINE__, "NO STREAM CURRENTLY LOADED.  ");
        return;
    }

    float dv = 0.0f;
    // A variation of 10 draws from -10 to 9, so dv runs from -0.10 to 0.09. The test for a
    // positive value also keeps the modulo from dividing by zero.
    if (sound->randomVolume > 0) dv = static_cast<float>(std::rand() % (2 * sound->randomVolume) - sound->randomVolume) * 0.01f;
    float dp = 0.0f;
    // Each percent counts double here: a variation of 10 gives -0.20 to 0.18 around normal pitch.
    if (sound->randomPitch > 0) dp = static_cast<float>(std::rand() % (2 * sound->randomPitch) - sound->randomPitch) * 0.02f;
    // A wide variation must not turn the volume negative.
    const float v = std::clamp(sound->volume + dv, 0.0f, 1.0f);
    // Only kind 1 goes to the effects bus; any other value counts as music.
    const audio::BusHandle bus = sound->kind == 1 ? m_effectsBus : m_musicBus;

    if (sound->bpm <= 0) {
        // No tempo. Music without a tempo plays as a plain loop under the music volume.
        const bool music = sound->kind != 1;
        const audio::Result result = m_device.play(sound->sound, bus, true, &sound->channel);
        if (result != audio::Result::Ok) {
            log(LOG_ERROR, kFunction, __LINE__, "ERROR WHILE PLAYING FILE %d %s: ", static_cast<int>(result),
                audio::resultText(result));
        }
        // From now on update() sets this sound's level from the music volume, and volume fades no
        // longer act on it.
        if (music) sound->looping = true;
        const std::uint32_t master = music ? musicVolume : sfxVolume;
        m_device.setVolume(sound->channel, static_cast<float>(master) * 0.01f * v);
        m_device.setPitch(sound->channel, 1.0f + dp);
        // Unpausing comes last, once the volume and pitch of the new voice are in place.
        m_device.setPaused(sound->channel, false);
        return;
    }

    // Tempo-synced music: loop back to the loop bar, start at the start bar.
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    if (m_device.loopPoints(sound->channel, &loopStart, &loopEnd, audio::TimeUnit::Milliseconds) != audio::Result::Ok) {
        // First play: no earlier voice to ask, so the sound's own loop end.
        m_device.clipLoopPoints(sound->sound, &loopStart, &loopEnd, audio::TimeUnit::Milliseconds);
    }
    // Only the loop start changes; the end is the one read above. Loop bar 4 at 120 bpm puts the
    // start at 8000 ms.
    m_device.setClipLoopPoints(sound->sound, barToMilliseconds(sound->loopBar, sound->bpm), loopEnd,
                               audio::TimeUnit::Milliseconds);
    const audio::Result result = m_device.play(sound->sound, bus, false, &sound->channel);
    if (result != audio::Result::Ok) {
        log(LOG_ERROR, kFunction, __LINE__, "ERROR WHILE PLAYING FILE %d %s: ", static_cast<int>(result),
            audio::resultText(result));
    }
    m_device.setVolume(sound->channel, v);
    m_device.setPitch(sound->channel, 1.0f + dp);
    // The position belongs to the voice, so it can only be set after play has filled in the
    // channel.
    m_device.setPosition(sound->channel, barToMilliseconds(sound->startBar, sound->bpm), audio::TimeUnit::Milliseconds);
    sound->looping = true;
}

void AudioSystem::pause(Sound handle) {
    // Acts on the voice in channel, the most recent play. Voices from earlier plays of the same
    // sound can't be reached this way; the same holds for resume and stop.
    if (AudioStream* sound = streamOf(handle)) m_device.setPaused(sound->channel, true);
}

void AudioSystem::resume(Sound handle) {
    if (AudioStream* sound = streamOf(handle)) m_device.setPaused(sound->channel, false);
}

void AudioSystem::stop(Sound handle) {
    if (AudioStream* sound = streamOf(handle)) m_device.stop(sound->channel);
}

// ---- fades and sweeps ------------------------------------------------------------

void AudioSystem::setVolume(Sound handle, int volume, int speed) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return;
    const float target = static_cast<float>(std::clamp(volume, 0, 100)) * 0.01f;
    // The direction comes from comparing the new target with the old one, so this must run before
    // the volume is overwritten: 0.75 to 0.5 at speed 50 gives -0.01.
    sound->volumeStep = stepFor(target >= sound->volume, speed);
    sound->volume = target;
    m_device.setVolume(sound->channel, target);
}

void AudioSystem::setPitch(Sound handle, int pitch, unsigned speed) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return;
    // Percent around normal: -100 gives 0.0, 0 gives 1.0 and 50 gives 1.5.
    const float target = static_cast<float>(std::clamp(pitch, -100, 100)) * 0.01f + 1.0f;
    // The cap keeps the conversion to int in range; a huge unsigned speed could otherwise turn
    // negative and be taken as the fastest step.
    const float step = stepFor(target >= sound->pitch, static_cast<int>(std::min(speed, 1000000u)));
    // A speed of exactly 100 gives no step at all: take the pitch at once
    // rather than never reaching it.
    if (sound->kind == 1 || step == 0.0f) m_device.setPitch(sound->channel, target);
    sound->pitch = target;
    sound->pitchStep = step;
}

void AudioSystem::slowToStop(Sound handle, unsigned speed) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return;
    // Here a higher speed is faster, unlike in setPitch: 100 gives -0.01 per update, about 100
    // updates from normal pitch to zero. Speed 0 gives no movement.
    sound->pitchStep = -0.0001f * static_cast<float>(speed);
    sound->pitch = 0.0f;
}

void AudioSystem::updateVolumeFade(AudioStream& sound) {
    // Only kind 0 fades; other kinds keep the level that play or setVolume gave them.
    if (sound.kind != 0) return;
    if (sound.looping) {
        // The music volume line has just put a looping sound at its target
        // (scaled): a fade step on top would only push it off again.
        sound.volumeStep = 0.0f;
        return;
    }
    float cur = 0.0f;
    m_device.volume(sound.channel, &cur);
    // The value is tested before it is stepped, so it can overshoot for one update: with target
    // 0.75 and step 0.2, 0.6 becomes 0.8, and the next update snaps it back to 0.75.
    if ((sound.volumeStep > 0.0f && cur > sound.volume) || (sound.volumeStep < 0.0f && cur < sound.volume)) {
        m_device.setVolume(sound.channel, sound.volume);
        sound.volumeStep = 0.0f;
    } else {
        m_device.setVolume(sound.channel, cur + sound.volumeStep);
    }
}

void AudioSystem::updateFilterSweep(AudioStream& sound) {
    if (!sound.filter) return;
    float cur = 0.0f;
    // Without a readable cutoff there is nothing to step from; going on would sweep from the 0 set
    // above.
    if (m_device.cutoff(sound.filter, &cur) != audio::Result::Ok) return;
    if ((sound.cutoffStep > 0.0f && cur > sound.cutoff) || (sound.cutoffStep < 0.0f && cur < sound.cutoff)) {
        m_device.setCutoff(sound.filter, sound.cutoff);
        sound.cutoffStep = 0.0f;
    } else {
        m_device.setCutoff(sound.filter, cur + sound.cutoffStep);
    }
}

void AudioSystem::updatePitchSweep(AudioStream& sound) {
    float cur = 1.0f;
    m_device.pitch(sound.channel, &cur);
    m_device.setPitch(sound.channel, cur + sound.pitchStep);
    // Both tests use the pitch read before this update's step. A slowToStop sweep that lands below
    // 0 is first set to exactly 0 here with its step cleared; the next update then reads 0 and
    // takes the pause branch.
    if ((sound.pitchStep > 0.0f && cur > sound.pitch) || (sound.pitchStep < 0.0f && cur < sound.pitch)) {
        m_device.setPitch(sound.channel, sound.pitch);
        sound.pitchStep = 0.0f;
    } else if (cur <= 0.0f) {
        // Swept down to a standstill: pause, ready to play again at normal pitch.
        m_device.setPaused(sound.channel, true);
        m_device.setPitch(sound.channel, 1.0f);
        sound.pitchStep = 0.0f;
    }
}

// ---- filters -------------------------------------------------------------------

void AudioSystem::dropFilter(AudioStream& sound) {
    if (!sound.filter) return;
    // Taken off the voice before it is released. The emptied handle then makes updateFilterSweep
    // skip this sound.
    m_device.detachEffect(sound.channel, sound.filter);
    m_device.releaseEffect(sound.filter);
    sound.filter = {};
    sound.cutoffStep = 0.0f;
}

void AudioSystem::replaceFilter(AudioStream& sound, audio::EffectKind kind, float openHz, std::int32_t filterKind,
                                float percent, unsigned speed) {
    // The old filter has to go first, because createEffect overwrites the handle needed to release
    // it.
    dropFilter(sound);
    m_device.createEffect(kind, &sound.filter);
    m_device.setCutoff(sound.filter, openHz);
    // sweepCutoff takes its direction from this value, so it must hold the open cutoff before that
    // call.
    sound.cutoff = openHz;
    sound.filterKind = filterKind;
    sweepCutoff(sound, percent, speed);
    // Attached last, when the cutoff is already set, to the voice currently in channel.
    m_device.attachEffect(sound.channel, sound.filter);
}

void AudioSystem::setHighPassFilter(Sound handle, float percent, unsigned speed) {
    if (AudioStream* sound = streamOf(handle))
        replaceFilter(*sound, audio::EffectKind::HighPass, kHighPassOpenHz, 1, percent, speed);
}

void AudioSystem::setLowPassFilter(Sound handle, float percent, unsigned speed) {
    if (AudioStream* sound = streamOf(handle))
        replaceFilter(*sound, audio::EffectKind::LowPass, kLowPassOpenHz, 0, percent, speed);
}

void AudioSystem::sweepCutoff(AudioStream& sound, float percent, unsigned speed) {
    // 50 percent is 11000 Hz. At speed 100 the step is 200 - 100 = 100 Hz, so a low-pass coming
    // down from 22000 Hz needs about 110 updates.
    const float target = percent * kHzPerPercent;
    const float magnitude = speed == 0 ? kFastCutoffStep : 200.0f - static_cast<float>(std::min(speed, 1000000u));
    sound.cutoffStep = sound.cutoff <= target ? magnitude : -magnitude;
    sound.cutoff = target;
    // A speed of exactly 200 gives no step at all: take the cutoff at once
    // rather than never reaching it.
    if (magnitude == 0.0f) m_device.setCutoff(sound.filter, target);
}

void AudioSystem::clearFilter(Sound handle, unsigned speed) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return;
    // The filter stays attached once it is open; dropFilter is what removes it.
    sweepCutoff(*sound, sound->filterKind == 0 ? 100.0f : 0.0f, speed);
}

void AudioSystem::resetEffects(Sound handle) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return;
    // 75 matches the 0.75 volume a new AudioStream starts with.
    setVolume(handle, 75, 0);
    dropFilter(*sound);
    sound->randomVolume = 0;
    sound->randomPitch = 0;
    // The step is cleared as well, or the next update would move the pitch away from normal again.
    sound->pitchStep = 0.0f;
    m_device.setPitch(sound->channel, 1.0f);
}

// ---- settings -------------------------------------------------------------------

void AudioSystem::setVariation(Sound handle, int percent) {
    // Zero or a negative percent turns the variation off, since play only applies positive values.
    if (AudioStream* sound = streamOf(handle)) sound->randomVolume = sound->randomPitch = percent;
}

int AudioSystem::setVolumeVariation(Sound handle, int percent) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return 0;
    // Returns the value just stored; the 0 above can also mean that the handle had no audio
    // record.
    return sound->randomVolume = percent;
}

int AudioSystem::setPitchVariation(Sound handle, int percent) {
    AudioStream* sound = streamOf(handle);
    if (!sound) return 0;
    return sound->randomPitch = percent;
}

void AudioSystem::setEmitter(Sound handle, Entity* entity) {
    if (AudioStream* sound = streamOf(handle)) sound->emitter = EntityHandle(entity);
}

// Read only when a sound starts, so a change doesn't reach effects that are already playing. Music
// volume is also applied on each update.
std::uint32_t AudioSystem::setSfxVolume(std::uint32_t volume) { return sfxVolume = std::min(volume, 100u); }

std::uint32_t AudioSystem::setMusicVolume(std::uint32_t volume) { return musicVolume = std::min(volume, 100u); }

// ---- editor ------------------------------------------------------------------------

void AudioSystem::showLevels(bool shown) {
    if (shown) {
        // Keeps the analyser from being attached a second time.
        if (levelsShown()) return;
        m_device.attachEffect(m_device.masterBus(), fft);
        m_device.setEffectActive(fft, true);
    } else {
        // Asks the device whether the analyser is attached, so hiding it when it is already off
        // skips the detach.
        bool attached = false;
        m_device.effectAttached(fft, &attached);
        if (attached) m_device.detachEffect(m_device.masterBus(), fft);
        m_device.setEffectActive(fft, false);
    }
}

bool AudioSystem::levelsShown() const {
    bool active = false;
    // A failed query counts as not shown, whatever it left in active.
    return m_device.effectActive(fft, &active) == audio::Result::Ok && active;
}

audio::Spectrum AudioSystem::spectrum() {
    audio::Spectrum result;
    if (levelsShown()) m_device.spectrum(fft, &result);
    return result;
}

AudioStatistics AudioSystem::statistics() const {
    AudioStatistics stats;
    // The results of these calls aren't checked; a figure the device doesn't write keeps its
    // default.
    m_device.voicesPlaying(&stats.channelsPlaying, &stats.channelsInUse);
    m_device.cpuUsage(&stats.cpu);
    m_device.fileUsage(&stats.files);
    m_device.memoryUsage(&stats.memory);
    return stats;
}

}  // namespace oska

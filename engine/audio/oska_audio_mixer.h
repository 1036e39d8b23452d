#pragma once
// The mixer: clips (whole decoded sounds and progressive streams), voices that
// play them, buses that group voices, effects on voices and buses, and the
// render step that turns all of it into float stereo.
//
// Threads. Every operation except render() belongs to the main thread: it
// creates and releases objects and decodes streams. render() may run on the
// output thread; it and the control operations share the voice, bus and
// effect state under one lock, held only for short sections. render() never
// decodes and never allocates.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_types.h"

namespace oska::audio {

class Mixer {
public:
    static constexpr int kMaxBuses = 16;
    static constexpr int kMaxChainEffects = 4;
    static constexpr int kBlockFrames = 512;
    static constexpr std::uint32_t kMinWindow = 128;
    static constexpr std::uint32_t kMaxWindow = 16384;
    // A sound decoded whole holds at most this much audio (longer files are
    // played as streams); the limit is counted at no more than kMaxSoundRate
    // frames a second, so a very high rate cannot stretch it.
    static constexpr std::uint32_t kMaxSoundSeconds = 600;
    static constexpr std::uint32_t kMaxSoundRate = 192000;

    Mixer();
    virtual ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    bool running() const { return m_running; }
    std::uint32_t sampleRate() const { return m_sampleRate; }
    int maxVoices() const { return m_maxVoices; }

    // ---- clips --------------------------------------------------------------
    // A sound is decoded whole and resampled to the output rate; a stream is
    // decoded a little ahead of playback in refillStreams(). A sound longer
    // than kMaxSoundSeconds is refused (logged) with TooLong.
    Result createSound(const char* path, LoopMode mode, ClipHandle* out);
    Result createStream(const char* path, LoopMode mode, ClipHandle* out);
    // Stops the clip's voices and frees it. Safe on any handle, also after close.
    Result releaseClip(ClipHandle clip);
    Result clipInfo(ClipHandle clip, ClipInfo* out) const;
    // Loop region [start, end) used by the next plays of a LoopMode::On clip.
    // Refused with InvalidParam when start >= end or end is past the length.
    Result setClipLoopPoints(ClipHandle clip, std::uint32_t start, std::uint32_t end, TimeUnit unit);
    Result clipLoopPoints(ClipHandle clip, std::uint32_t* start, std::uint32_t* end, TimeUnit unit) const;

    // ---- voices -------------------------------------------------------------
    // Plays a clip on a bus (none = the master bus). A stream plays on one
    // voice at a time: playing it again ends its earlier voice. When every
    // voice is busy the oldest is taken over (its handle goes stale).
    Result play(ClipHandle clip, BusHandle bus, bool paused, VoiceHandle* out);
    Result stop(VoiceHandle voice);
    Result setPaused(VoiceHandle voice, bool paused);
    Result isPlaying(VoiceHandle voice, bool* out) const;  // true while it lasts, paused or not
    Result paused(VoiceHandle voice, bool* out) const;     // a stale handle reads paused
    Result setVolume(VoiceHandle voice, float volume);     // 1 = unchanged; above 1 amplifies
    Result volume(VoiceHandle voice, float* out) const;    // a stale handle reads 0
    Result setPitch(VoiceHandle voice, float pitch);       // playback rate factor, clamped to >= 0
    Result pitch(VoiceHandle voice, float* out) const;     // a stale handle reads 1
    Result setPosition(VoiceHandle voice, std::uint32_t position, TimeUnit unit);
    Result position(VoiceHandle voice, std::uint32_t* out, TimeUnit unit) const;
    Result setLoopPoints(VoiceHandle voice, std::uint32_t start, std::uint32_t end, TimeUnit unit);
    Result loopPoints(VoiceHandle voice, std::uint32_t* start, std::uint32_t* end, TimeUnit unit) const;
    Result setLooping(VoiceHandle voice, bool looping);
    Result looping(VoiceHandle voice, bool* out) const;
    Result attachEffect(VoiceHandle voice, EffectHandle effect);  // at the end of the voice's chain
    Result detachEffect(VoiceHandle voice, EffectHandle effect);

    // ---- buses --------------------------------------------------------------
    BusHandle masterBus() const;
    Result createBus(BusHandle* out);
    // Moves the bus's voices to the master bus and frees it. The master bus cannot be released.
    Result releaseBus(BusHandle bus);
    Result setBusVolume(BusHandle bus, float volume);
    Result busVolume(BusHandle bus, float* out) const;
    Result setBusPaused(BusHandle bus, bool paused);
    Result attachEffect(BusHandle bus, EffectHandle effect);
    Result detachEffect(BusHandle bus, EffectHandle effect);

    // ---- effects ------------------------------------------------------------
    // An effect sits on at most one voice or bus; attaching it elsewhere moves it.
    // A new low-pass opens at 22000 Hz, a new high-pass at 10 Hz; a spectrum
    // analyser starts with a 1024-frame Hann window.
    Result createEffect(EffectKind kind, EffectHandle* out);
    Result releaseEffect(EffectHandle effect);
    Result effectKind(EffectHandle effect, EffectKind* out) const;
    Result setEffectActive(EffectHandle effect, bool active);  // inactive effects pass sound through
    Result effectActive(EffectHandle effect, bool* out) const;
    Result effectAttached(EffectHandle effect, bool* out) const;
    // The cutoff reads back as set; the filter works at it clamped to [10 Hz, 0.45 x rate].
    Result setCutoff(EffectHandle effect, float hz);
    Result cutoff(EffectHandle effect, float* out) const;
    // Window size: a power of two from 128 to 16384.
    Result setSpectrumWindow(EffectHandle effect, std::uint32_t size, WindowShape shape);
    // Analyses the last window of sound that passed the analyser.
    Result spectrum(EffectHandle effect, Spectrum* out);

    // ---- statistics ---------------------------------------------------------
    // playing: voices that sound (not paused); real: voices in use.
    Result voicesPlaying(int* playing, int* real) const;
    // The handle of voice slot `index` (it may be stale when the slot is idle).
    Result voiceAt(int index, VoiceHandle* out) const;
    Result cpuUsage(CpuUsage* out) const;
    Result fileUsage(FileUsage* out) const;
    Result memoryUsage(MemoryUsage* out) const;

    // ---- rendering ----------------------------------------------------------
    // Mixes `frames` frames of interleaved float stereo into out (overwriting it).
    // Silence when not running.
    void render(float* out, int frames);
    // Decodes ahead for every playing stream. Main thread.
    Result refillStreams();

protected:
    struct Clip;
    struct Voice;
    struct Bus;
    struct Effect;

    Result start(std::uint32_t sampleRate, int maxVoices, std::uint32_t streamBufferMs);
    void shutdown();
    void accountMemory(std::int64_t bytes);
    void takeCpuWindow(double wallSeconds, double updateSeconds);

    mutable std::mutex m_lock;
    bool m_running = false;
    std::uint32_t m_sampleRate = 48000;
    int m_maxVoices = 0;
    std::uint32_t m_streamBufferMs = 1000;

    // Main-thread statistics.
    FileUsage m_fileUsage;
    MemoryUsage m_memory;
    CpuUsage m_cpu;
    double m_streamSeconds = 0.0;  // decode time in the current CPU window
    // Output-thread statistic, under m_lock.
    double m_mixSeconds = 0.0;

private:
    Clip* findClip(ClipHandle h) const;
    Voice* findVoice(VoiceHandle h) const;  // call under m_lock
    Bus* findBus(BusHandle h) const;        // call under m_lock
    Effect* findEffect(EffectHandle h) const;
    Result createClip(const char* path, LoopMode mode, bool stream, ClipHandle* out);
    void destroyClip(std::uint32_t slot);
    void endVoice(Voice& v);                        // under m_lock
    void detachEffectLocked(Effect& e);             // under m_lock
    Result attachEffectLocked(Effect* chain[], int& count, Effect& e, int ownerKind, int ownerSlot);
    Result fillStream(Clip& c);
    void resetStream(Clip& c, std::uint32_t filePosition);  // main thread
    void mixBlock(float* out, int frames);          // under m_lock
    bool renderVoice(Voice& v, float* out, int frames);  // false when the voice ended
    void runChain(Effect* const chain[], int count, float* buffer, int frames);
    std::uint32_t toFrames(std::uint32_t value, TimeUnit unit, std::uint32_t rate) const;
    std::uint32_t fromFrames(std::uint64_t frames, TimeUnit unit, std::uint32_t rate) const;

    std::vector<std::unique_ptr<Clip>> m_clips;
    std::unique_ptr<Voice[]> m_voices;
    std::unique_ptr<Bus[]> m_buses;
    std::vector<std::unique_ptr<Effect>> m_effects;
    std::vector<float> m_voiceBuffer;
    std::uint64_t m_playSerial = 0;
};

}  // namespace oska::audio

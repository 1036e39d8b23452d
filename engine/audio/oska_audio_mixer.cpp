/*
 * Plays decoded sounds and streamed files through voices, effect chains and buses into one stereo
 * float mix. Callers hold handles of slot and generation, which the find functions turn into
 * records or reject as stale. play() ties a clip to a voice; render() then mixes block by block,
 * from voices into buses and from buses into the master. Streams pass through a ring that the main
 * thread fills and render() drains, so refillStreams() has to be called regularly. m_lock guards
 * what both threads touch, while files are read outside it.
 */
#include "engine/audio/oska_audio_mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <deque>

#include "engine/audio/oska_audio_decoder.h"
#include "engine/audio/oska_audio_dsp.h"
#include "engine/data_structures/oska_log.h"

namespace oska::audio {

namespace {

// Generations come from one counter for the whole process, so a handle can
// never match a later occupant of its slot, on this device or another one.
std::atomic<std::uint32_t> g_generation{0};

// The increment is atomic, so devices used on different threads still draw different numbers.
std::uint32_t nextGeneration() {
    std::uint32_t g = ++g_generation;
    if (g == 0) g = ++g_generation;  // 0 means "none"
    return g;
}

bool finite(float v) { return std::isfinite(v); }

enum OwnerKind : int { kOwnerNone = 0, kOwnerVoice = 1, kOwnerBus = 2 };

// Cutoffs given to new filters, so that they let nearly everything through until setCutoff() is
// called.
constexpr float kLowPassOpenHz = 22000.0f;
constexpr float kHighPassOpenHz = 10.0f;

}  // namespace

// ---------------------------------------------------------------------------
// result texts

const char* resultText(Result result) { return resultText(static_cast<int>(result)); }

const char* resultText(int code) {
    switch (static_cast<Result>(code)) {
        case Result::Ok: return "No error.";
        case Result::FileNotFound: return "The audio file was not found.";
        case Result::FileUnreadable: return "The audio file could not be opened or read.";
        case Result::UnsupportedFormat: return "The file is not in an audio format that can be decoded.";
        case Result::FileBad: return "The audio file is damaged or holds no sound.";
        case Result::InvalidHandle: return "The handle is empty, stale or was released.";
        case Result::InvalidParam: return "A parameter was out of range.";
        case Result::NotInitialized: return "The audio device is not initialised.";
        case Result::OutputUnavailable: return "No audio output could be opened.";
        case Result::TooManyObjects: return "No free slot is left for another object of this kind.";
        case Result::OutOfMemory: return "Not enough memory.";
        case Result::WrongKind: return "The operation does not apply to this kind of object.";
        case Result::TooLong:
            return "The sound is too long to be decoded whole; play it as a stream.";
    }
    // Reached by numbers that match no enumerator, which the int overload accepts.
    return "Unknown error.";
}

// ---------------------------------------------------------------------------
// internal records

struct Mixer::Clip {
    // Maps ring frames back to file frames for position(). With ringFrame 1000 and filePos 200,
    // ring frame 1250 came from file frame 450, unless a later segment starts at or before 1250.
    struct Segment {
        std::uint64_t ringFrame;  // first ring frame of a run decoded from filePos on
        std::uint32_t filePos;
    };

    std::uint32_t generation = 0;
    bool stream = false;
    bool looping = false;
    // Counted at sampleRate: for a sound that is the output rate after resampling, for a stream
    // the file's own rate. The loop points use the same unit.
    std::uint32_t frames = 0;
    std::uint32_t sampleRate = 0;
    int fileChannels = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::int64_t memoryBytes = 0;
    std::vector<float> pcm;  // sound: interleaved stereo at the output rate

    // Stream state. file, decodePos, loop copies and scratch: main thread only.
    // ring contents in [read, written), the counters, eof and segments: under m_lock.
    std::unique_ptr<AudioFile> file;
    std::vector<float> ring;
    std::vector<float> scratch;
    std::uint32_t ringFrames = 0;
    // written and read only ever count up; the place in the ring is the count modulo ringFrames.
    // written - read is what has been decoded but not yet played, and it must not exceed
    // ringFrames.
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    // Tells renderVoice() what an empty ring means: when true the voice is finished, when false
    // the decoder is late and the voice waits.
    bool eof = false;
    std::uint32_t decodePos = 0;
    std::deque<Segment> segments;
    // The voice that last played this stream. It is not cleared when that voice ends, so the slot
    // counts only while voiceGeneration still matches the generation found there.
    int voiceSlot = -1;
    std::uint32_t voiceGeneration = 0;
};

// An effect sits in at most one chain at a time. The owner fields point back to that chain, so the
// effect can be unlinked without searching every voice and bus.
struct Mixer::Effect {
    std::uint32_t generation = 0;
    EffectKind kind = EffectKind::LowPass;
    bool active = true;
    float cutoff = kLowPassOpenHz;
    Biquad filter;
    std::uint32_t windowSize = 1024;
    WindowShape shape = WindowShape::Hann;
    std::vector<float> capture;  // interleaved stereo ring of windowSize frames
    std::uint32_t captureWrite = 0;
    std::uint64_t captured = 0;
    std::vector<float> magnitude[2];  // main thread
    int ownerKind = kOwnerNone;
    int ownerSlot = -1;
};

struct Mixer::Voice {
    std::uint32_t generation = 0;
    bool active = false;
    bool paused = false;
    // Borrowed from m_clips. destroyClip() ends each voice that uses the clip before it frees it.
    Clip* clip = nullptr;
    int bus = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    double pos = 0.0;  // sound: frame position; stream: frames past the ring's read counter
    bool looping = false;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    // Borrowed from m_effects. The first effectCount entries are set and run in this order.
    Effect* effects[kMaxChainEffects] = {};
    int effectCount = 0;
    // Rises with every play(), so the smallest value marks the voice that started first.
    std::uint64_t serial = 0;
};

// Slot 0 is the master and is in use from start() on. The other buses feed into it, not into one
// another.
struct Mixer::Bus {
    std::uint32_t generation = 0;
    bool used = false;
    float volume = 1.0f;
    bool paused = false;
    Effect* effects[kMaxChainEffects] = {};
    int effectCount = 0;
    std::vector<float> buffer;
};

// ---------------------------------------------------------------------------
// lifetime

Mixer::Mixer() = default;

Mixer::~Mixer() { shutdown(); }

Result Mixer::start(std::uint32_t sampleRate, int maxVoices, std::uint32_t streamBufferMs) {
    if (m_running) return Result::Ok;
    // Refused before anything is allocated, so a failed start leaves the mixer as it was.
    if (sampleRate < 8000 || sampleRate > 192000 || maxVoices <= 0 || maxVoices > 4096) return Result::InvalidParam;
    m_sampleRate = sampleRate;
    m_maxVoices = maxVoices;
    m_streamBufferMs = std::clamp<std::uint32_t>(streamBufferMs, 100, 10000);
    m_fileUsage = FileUsage{};
    m_memory = MemoryUsage{};
    m_cpu = CpuUsage{};
    m_voices = std::make_unique<Voice[]>(static_cast<std::size_t>(maxVoices));
    // Idle slots get a generation too, so voiceAt() returns a non-zero one for them; findVoice()
    // still rejects such a handle because the voice is not active.
    for (int i = 0; i < maxVoices; ++i) m_voices[i].generation = nextGeneration();
    m_buses = std::make_unique<Bus[]>(kMaxBuses);
    for (int i = 0; i < kMaxBuses; ++i) m_buses[i].buffer.assign(kBlockFrames * 2, 0.0f);
    m_buses[0].used = true;
    m_buses[0].generation = nextGeneration();
    m_voiceBuffer.assign(kBlockFrames * 2, 0.0f);
    accountMemory(static_cast<std::int64_t>((kMaxBuses + 1) * kBlockFrames * 2 * sizeof(float)));
    std::lock_guard<std::mutex> guard(m_lock);
    m_mixSeconds = 0.0;
    // Set under the lock once all tables exist, so a render() on another thread sees either a
    // stopped mixer or a complete one.
    m_running = true;
    return Result::Ok;
}

void Mixer::shutdown() {
    {
        // Waits for a mix in progress to finish. Later calls to render() see m_running false and
        // write silence, so the tables can then be freed without holding the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
    }
    m_clips.clear();
    m_effects.clear();
    m_voices.reset();
    m_buses.reset();
    m_voiceBuffer.clear();
    m_maxVoices = 0;
    // The clips and effects above were freed without going through accountMemory(), so the total
    // is set directly. The peak is kept.
    m_memory.current = 0;
}

void Mixer::accountMemory(std::int64_t bytes) {
    m_memory.current += bytes;
    if (m_memory.current < 0) m_memory.current = 0;
    m_memory.peak = std::max(m_memory.peak, m_memory.current);
}

void Mixer::takeCpuWindow(double wallSeconds, double updateSeconds) {
    if (wallSeconds <= 0.0) return;
    double mix;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        mix = m_mixSeconds;
        m_mixSeconds = 0.0;
    }
    // Time as a share of the window, capped at 100: 0.01 s of work in a 0.5 s window is 2 percent.
    const auto pct = [&](double s) { return static_cast<float>(std::min(100.0, 100.0 * s / wallSeconds)); };
    m_cpu.dsp = pct(mix);
    m_cpu.stream = pct(m_streamSeconds);
    m_cpu.geometry = 0.0f;
    m_cpu.update = pct(updateSeconds);
    // The stream figure is left out because refillStreams() runs inside the update being timed;
    // adding it would count that work twice.
    m_cpu.total = std::min(100.0f, m_cpu.dsp + m_cpu.update);
    m_streamSeconds = 0.0;
}

// ---------------------------------------------------------------------------
// lookups

Mixer::Clip* Mixer::findClip(ClipHandle h) const {
    // Generation 0 means "none" and must not match. A slot beyond the table or an emptied slot
    // gives null as well.
    if (!m_running || h.generation == 0 || h.slot >= m_clips.size()) return nullptr;
    Clip* c = m_clips[h.slot].get();
    return (c && c->generation == h.generation) ? c : nullptr;
}

// The caller holds m_lock, because the output thread can end a voice at any moment between two
// locked sections.
Mixer::Voice* Mixer::findVoice(VoiceHandle h) const {
    if (!m_running || h.generation == 0 || h.slot >= static_cast<std::uint32_t>(m_maxVoices)) return nullptr;
    Voice& v = m_voices[h.slot];
    // The generation alone is not enough: an ended voice keeps its number until the slot is played
    // again.
    return (v.active && v.generation == h.generation) ? &v : nullptr;
}

Mixer::Bus* Mixer::findBus(BusHandle h) const {
    if (!m_running || h.generation == 0 || h.slot >= static_cast<std::uint32_t>(kMaxBuses)) return nullptr;
    Bus& b = m_buses[h.slot];
    return (b.used && b.generation == h.generation) ? &b : nullptr;
}

Mixer::Effect* Mixer::findEffect(EffectHandle h) const {
    if (!m_running || h.generation == 0 || h.slot >= m_effects.size()) return nullptr;
    Effect* e = m_effects[h.slot].get();
    return (e && e->generation == h.generation) ? e : nullptr;
}

std::uint32_t Mixer::toFrames(std::uint32_t value, TimeUnit unit, std::uint32_t rate) const {
    if (unit == TimeUnit::Frames) return value;
    // The product needs 64 bits: 100000 ms at 48000 Hz is 4,800,000,000 before the division and
    // 4,800,000 frames after it. The result is rounded down.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) * rate / 1000u);
}

std::uint32_t Mixer::fromFrames(std::uint64_t frames, TimeUnit unit, std::uint32_t rate) const {
    if (unit == TimeUnit::Frames || rate == 0) return static_cast<std::uint32_t>(frames);
    // Rounds down as well, so a round trip can lose a millisecond: 5 ms at 44100 Hz become 220
    // frames, and 220 frames read back as 4 ms.
    return static_cast<std::uint32_t>(frames * 1000u / rate);
}

// ---------------------------------------------------------------------------
// clips

Result Mixer::createSound(const char* path, LoopMode mode, ClipHandle* out) {
    return createClip(path, mode, false, out);
}

Result Mixer::createStream(const char* path, LoopMode mode, ClipHandle* out) {
    return createClip(path, mode, true, out);
}

Result Mixer::createClip(const char* path, LoopMode mode, bool stream, ClipHandle* out) {
    // Cleared before any check, so the caller is left with an empty handle on every failure below.
    if (out) *out = ClipHandle{};
    if (!m_running) return Result::NotInitialized;
    if (!out || !path) return Result::InvalidParam;

    // Clip and file stay in local owners until the very end. Each early return therefore frees
    // them and leaves the mixer's tables and memory total untouched.
    auto clip = std::make_unique<Clip>();
    auto file = std::make_unique<AudioFile>();
    const Result opened = file->open(path, stream ? &m_fileUsage.streamBytes : &m_fileUsage.sampleBytes);
    if (opened != Result::Ok) return opened;

    clip->stream = stream;
    clip->looping = (mode == LoopMode::On);
    clip->fileChannels = file->channels();
    try {
        if (stream) {
            // A stream keeps the file's rate; renderVoice() converts while it plays.
            clip->sampleRate = file->sampleRate();
            clip->frames = file->frames();
            // Room for the configured time, but at least 4096 frames: 48000 Hz with 1000 ms gives
            // 48000 frames, while 8000 Hz with 100 ms would give 800 and is raised to 4096.
            clip->ringFrames = std::max<std::uint32_t>(
                4096, static_cast<std::uint32_t>(static_cast<std::uint64_t>(clip->sampleRate) * m_streamBufferMs / 1000u));
            clip->ring.assign(static_cast<std::size_t>(clip->ringFrames) * 2, 0.0f);
            // As large as the ring, because fillStream() may decode a whole ring's worth before it
            // copies anything over.
            clip->scratch.assign(static_cast<std::size_t>(clip->ringFrames) * 2, 0.0f);
            clip->memoryBytes = static_cast<std::int64_t>((clip->ring.size() + clip->scratch.size()) * sizeof(float));
            clip->file = std::move(file);
        } else {
            // The limit is in frames: kMaxSoundSeconds at the file's own rate, with rates above
            // kMaxSoundRate counted as kMaxSoundRate. Such a file is therefore allowed less
            // playing time.
            const std::uint64_t limit =
                static_cast<std::uint64_t>(kMaxSoundSeconds) * std::min(file->sampleRate(), kMaxSoundRate);
            if (file->frames() > limit) {
                OSKA_ERROR(
                    "Refusing the sound [%s]: %u frames at %u Hz are more than a sound decoded whole may "
                    "hold (%u seconds at up to %u Hz); play it as a stream",
                    path, file->frames(), file->sampleRate(), kMaxSoundSeconds, kMaxSoundRate);
                return Result::TooLong;
            }
            // Read in pieces, so memory follows what the file really holds
            // rather than what its header claims.
            std::vector<float> pcm;
            const std::uint32_t piece = 65536;
            std::uint32_t got = 0;
            while (got < file->frames()) {
                const std::uint32_t want = std::min(piece, file->frames() - got);
                pcm.resize((static_cast<std::size_t>(got) + want) * 2);
                const std::uint32_t read = file->readStereo(&pcm[static_cast<std::size_t>(got) * 2], want);
                got += read;
                if (read < want) break;
            }
            if (got == 0) return Result::FileBad;
            // Cuts off the part of the last piece that was not filled. If the second piece asked
            // for 10000 frames and got 4000, 69536 frames remain.
            pcm.resize(static_cast<std::size_t>(got) * 2);
            // Converting once here lets renderVoice() step through a sound by its pitch alone.
            // From now on the clip's length and loop points count output-rate frames.
            clip->pcm = resampleStereo(pcm, file->sampleRate(), m_sampleRate);
            clip->sampleRate = m_sampleRate;
            clip->frames = static_cast<std::uint32_t>(clip->pcm.size() / 2);
            if (clip->frames == 0) return Result::FileBad;
            clip->memoryBytes = static_cast<std::int64_t>(clip->pcm.size() * sizeof(float));
        }
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    clip->loopStart = 0;
    clip->loopEnd = clip->frames;
    clip->generation = nextGeneration();
    accountMemory(clip->memoryBytes);

    // Takes the lowest free slot. Reuse cannot revive an old handle, because the new clip has a
    // new generation.
    std::size_t slot = 0;
    while (slot < m_clips.size() && m_clips[slot]) ++slot;
    // Growing the table moves the owning pointers but not the clips themselves, so the Clip
    // pointers held by playing voices stay valid.
    if (slot == m_clips.size()) m_clips.emplace_back();
    out->slot = static_cast<std::uint32_t>(slot);
    out->generation = clip->generation;
    m_clips[slot] = std::move(clip);
    return Result::Ok;
}

// The slot must hold a clip; releaseClip() checks that through the handle first.
void Mixer::destroyClip(std::uint32_t slot) {
    Clip* c = m_clips[slot].get();
    {
        // Once the voices are ended under the lock, the output thread has no path to the clip any
        // more, and it can be freed after the lock is gone.
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < m_maxVoices; ++i)
            if (m_voices[i].active && m_voices[i].clip == c) endVoice(m_voices[i]);
    }
    accountMemory(-c->memoryBytes);
    m_clips[slot].reset();
}

Result Mixer::releaseClip(ClipHandle h) {
    if (!findClip(h)) return Result::InvalidHandle;
    destroyClip(h.slot);
    return Result::Ok;
}

Result Mixer::clipInfo(ClipHandle h, ClipInfo* out) const {
    if (!out) return Result::InvalidParam;
    *out = ClipInfo{};
    const Clip* c = findClip(h);
    if (!c) return Result::InvalidHandle;
    out->stream = c->stream;
    out->looping = c->looping;
    out->frames = c->frames;
    out->sampleRate = c->sampleRate;
    out->fileChannels = c->fileChannels;
    out->lengthMs = fromFrames(c->frames, TimeUnit::Milliseconds, c->sampleRate);
    return Result::Ok;
}

Result Mixer::setClipLoopPoints(ClipHandle h, std::uint32_t start, std::uint32_t end, TimeUnit unit) {
    Clip* c = findClip(h);
    if (!c) return Result::InvalidHandle;
    const std::uint32_t s = toFrames(start, unit, c->sampleRate);
    const std::uint32_t e = toFrames(end, unit, c->sampleRate);
    // The end is exclusive and may equal the clip's length. At 48000 Hz, 500 to 1500 ms become
    // frames 24000 to 72000.
    if (s >= e || e > c->frames) return Result::InvalidParam;
    // Only later calls of play() pick these up. A voice that is already playing has its own copy,
    // which setLoopPoints() changes.
    c->loopStart = s;
    c->loopEnd = e;
    return Result::Ok;
}

Result Mixer::clipLoopPoints(ClipHandle h, std::uint32_t* start, std::uint32_t* end, TimeUnit unit) const {
    const Clip* c = findClip(h);
    if (start) *start = 0;
    if (end) *end = 0;
    if (!c) return Result::InvalidHandle;
    if (start) *start = fromFrames(c->loopStart, unit, c->sampleRate);
    if (end) *end = fromFrames(c->loopEnd, unit, c->sampleRate);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// voices

void Mixer::endVoice(Voice& v) {
    for (int i = 0; i < v.effectCount; ++i) {
        v.effects[i]->ownerKind = kOwnerNone;
        v.effects[i]->ownerSlot = -1;
        v.effects[i] = nullptr;
    }
    v.effectCount = 0;
    v.active = false;
    v.clip = nullptr;
}

Result Mixer::play(ClipHandle ch, BusHandle bh, bool paused, VoiceHandle* out) {
    if (out) *out = VoiceHandle{};
    if (!m_running) return Result::NotInitialized;
    Clip* c = findClip(ch);
    if (!c) return Result::InvalidHandle;

    int busSlot = 0;
    // An empty bus handle selects slot 0, the master. A stale one is an error and does not fall
    // back to the master.
    if (!bh.isNone()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!findBus(bh)) return Result::InvalidHandle;
        busSlot = static_cast<int>(bh.slot);
    }

    int slot = -1;
    VoiceHandle handle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A stream has one ring and one read position, so it can serve only one voice: playing it
        // again ends the earlier voice. The generation check spares a voice of another clip that
        // has since taken the slot.
        if (c->stream && c->voiceSlot >= 0) {
            Voice& old = m_voices[c->voiceSlot];
            if (old.active && old.generation == c->voiceGeneration) endVoice(old);
        }
        for (int i = 0; i < m_maxVoices && slot < 0; ++i)
            if (!m_voices[i].active) slot = i;
        if (slot < 0) {  // take over the voice that started longest ago
            slot = 0;
            for (int i = 1; i < m_maxVoices; ++i)
                if (m_voices[i].serial < m_voices[slot].serial) slot = i;
            // Only the start order decides, so a paused voice can be taken over too. Its effects
            // are unlinked, and its handle goes stale with the new generation below.
            endVoice(m_voices[slot]);
        }
        Voice& v = m_voices[slot];
        v.generation = nextGeneration();
        v.paused = paused;
        v.bus = busSlot;
        v.volume = 1.0f;
        v.pitch = 1.0f;
        v.pos = 0.0;
        // The voice gets its own copy of the loop settings, so changing them on the voice does not
        // alter the clip.
        v.looping = c->looping;
        v.loopStart = c->loopStart;
        v.loopEnd = c->loopEnd;
        v.effectCount = 0;
        v.serial = ++m_playSerial;
        v.clip = c;
        v.active = true;
        handle = VoiceHandle{static_cast<std::uint32_t>(slot), v.generation};
        if (c->stream) {
            // This link back is how resetStream() and fillStream() find the voice they decode for.
            c->voiceSlot = slot;
            c->voiceGeneration = v.generation;
        }
    }
    // A stream's ring starts empty (the output thread waits on it) and is
    // filled here before play() returns.
    if (c->stream) resetStream(*c, 0);
    if (out) *out = handle;
    return Result::Ok;
}

Result Mixer::stop(VoiceHandle h) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    endVoice(*v);
    return Result::Ok;
}

Result Mixer::setPaused(VoiceHandle h, bool paused) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    v->paused = paused;
    return Result::Ok;
}

Result Mixer::isPlaying(VoiceHandle h, bool* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Voice* v = findVoice(h);
    // A paused voice still counts as playing here; only an ended or replaced one gives false.
    if (out) *out = (v != nullptr);
    return v ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::paused(VoiceHandle h, bool* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Voice* v = findVoice(h);
    // A stale handle reads as paused, along with the InvalidHandle result.
    if (out) *out = v ? v->paused : true;
    return v ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::setVolume(VoiceHandle h, float volume) {
    if (!finite(volume)) return Result::InvalidParam;
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    // Negative values become silence. There is no upper limit here; mixBlock() clamps the finished
    // mix.
    v->volume = std::max(0.0f, volume);
    return Result::Ok;
}

Result Mixer::volume(VoiceHandle h, float* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Voice* v = findVoice(h);
    if (out) *out = v ? v->volume : 0.0f;
    return v ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::setPitch(VoiceHandle h, float pitch) {
    if (!finite(pitch)) return Result::InvalidParam;
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    // Pitch 0 is allowed: the step becomes 0 and the voice holds its place instead of moving
    // towards its end.
    v->pitch = std::clamp(pitch, 0.0f, 64.0f);
    return Result::Ok;
}

Result Mixer::pitch(VoiceHandle h, float* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Voice* v = findVoice(h);
    if (out) *out = v ? v->pitch : 1.0f;
    return v ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::setPosition(VoiceHandle h, std::uint32_t position, TimeUnit unit) {
    Clip* c = nullptr;
    std::uint32_t frame = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Voice* v = findVoice(h);
        if (!v) return Result::InvalidHandle;
        c = v->clip;
        frame = toFrames(position, unit, c->sampleRate);
        if (frame >= c->frames) return Result::InvalidParam;
        if (!c->stream) {
            v->pos = static_cast<double>(frame);
            return Result::Ok;
        }
    }
    // Called after the lock is released, because resetStream() takes m_lock itself and std::mutex
    // cannot be locked twice by one thread.
    resetStream(*c, frame);
    return Result::Ok;
}

Result Mixer::position(VoiceHandle h, std::uint32_t* out, TimeUnit unit) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (out) *out = 0;
    const Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    const Clip* c = v->clip;
    std::uint64_t frame = static_cast<std::uint64_t>(v->pos);
    if (c->stream) {
        // For a stream, pos counts from read, and the last segment that starts at or before the
        // sum gives the file position. With segments {0, 0} and {48000, 12000}, ring frame 50000
        // is file frame 14000.
        const std::uint64_t logical = c->read + frame;
        frame = 0;
        for (const Clip::Segment& s : c->segments) {
            if (s.ringFrame > logical) break;
            frame = s.filePos + (logical - s.ringFrame);
        }
    }
    if (out) *out = fromFrames(std::min<std::uint64_t>(frame, c->frames), unit, c->sampleRate);
    return Result::Ok;
}

Result Mixer::setLoopPoints(VoiceHandle h, std::uint32_t start, std::uint32_t end, TimeUnit unit) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    const Clip* c = v->clip;
    const std::uint32_t s = toFrames(start, unit, c->sampleRate);
    const std::uint32_t e = toFrames(end, unit, c->sampleRate);
    if (s >= e || e > c->frames) return Result::InvalidParam;
    // A sound follows the new points with the next block. For a stream they apply from the next
    // fillStream(), so frames already in the ring still play as they were decoded.
    v->loopStart = s;
    v->loopEnd = e;
    return Result::Ok;
}

Result Mixer::loopPoints(VoiceHandle h, std::uint32_t* start, std::uint32_t* end, TimeUnit unit) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (start) *start = 0;
    if (end) *end = 0;
    const Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    if (start) *start = fromFrames(v->loopStart, unit, v->clip->sampleRate);
    if (end) *end = fromFrames(v->loopEnd, unit, v->clip->sampleRate);
    return Result::Ok;
}

Result Mixer::setLooping(VoiceHandle h, bool looping) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(h);
    if (!v) return Result::InvalidHandle;
    v->looping = looping;
    return Result::Ok;
}

Result Mixer::looping(VoiceHandle h, bool* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Voice* v = findVoice(h);
    if (out) *out = v ? v->looping : false;
    return v ? Result::Ok : Result::InvalidHandle;
}

// ---------------------------------------------------------------------------
// effects on chains

void Mixer::detachEffectLocked(Effect& e) {
    Effect** chain = nullptr;
    int* count = nullptr;
    if (e.ownerKind == kOwnerVoice && e.ownerSlot >= 0 && e.ownerSlot < m_maxVoices) {
        chain = m_voices[e.ownerSlot].effects;
        count = &m_voices[e.ownerSlot].effectCount;
    } else if (e.ownerKind == kOwnerBus && e.ownerSlot >= 0 && e.ownerSlot < kMaxBuses) {
        chain = m_buses[e.ownerSlot].effects;
        count = &m_buses[e.ownerSlot].effectCount;
    }
    if (chain) {
        // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a null
        // entry.
        int n = 0;
        for (int i = 0; i < *count; ++i)
            if (chain[i] != &e) chain[n++] = chain[i];
        for (int i = n; i < *count; ++i) chain[i] = nullptr;
        *count = n;
    }
    e.ownerKind = kOwnerNone;
    e.ownerSlot = -1;
}

Result Mixer::attachEffectLocked(Effect* chain[], int& count, Effect& e, int ownerKind, int ownerSlot) {
    // Attaching to the same chain again changes nothing, so the effect keeps its place in the
    // order.
    if (e.ownerKind == ownerKind && e.ownerSlot == ownerSlot) return Result::Ok;
    // Checked before detaching, so an attach that fails for lack of room leaves the effect in its
    // old chain.
    if (count >= kMaxChainEffects) return Result::TooManyObjects;
    detachEffectLocked(e);
    chain[count++] = &e;
    e.ownerKind = ownerKind;
    e.ownerSlot = ownerSlot;
    // The filter still remembers the signal of its former chain, which would otherwise leak into
    // the first samples of the new one.
    e.filter.reset();
    return Result::Ok;
}

Result Mixer::attachEffect(VoiceHandle vh, EffectHandle eh) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(vh);
    Effect* e = findEffect(eh);
    if (!v || !e) return Result::InvalidHandle;
    return attachEffectLocked(v->effects, v->effectCount, *e, kOwnerVoice, static_cast<int>(vh.slot));
}

Result Mixer::detachEffect(VoiceHandle vh, EffectHandle eh) {
    std::lock_guard<std::mutex> guard(m_lock);
    Voice* v = findVoice(vh);
    Effect* e = findEffect(eh);
    if (!v || !e) return Result::InvalidHandle;
    // An effect that belongs to another voice or to a bus is reported, not pulled out of that
    // chain.
    if (e->ownerKind != kOwnerVoice || e->ownerSlot != static_cast<int>(vh.slot)) return Result::InvalidParam;
    detachEffectLocked(*e);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// buses

BusHandle Mixer::masterBus() const {
    if (!m_running) return BusHandle{};
    return BusHandle{0, m_buses[0].generation};
}

Result Mixer::createBus(BusHandle* out) {
    if (out) *out = BusHandle{};
    if (!m_running) return Result::NotInitialized;
    if (!out) return Result::InvalidParam;
    std::lock_guard<std::mutex> guard(m_lock);
    // Slot 0 is skipped because it is the master. The buffers of all slots were allocated in
    // start(), so nothing is allocated here under the lock.
    for (int i = 1; i < kMaxBuses; ++i) {
        Bus& b = m_buses[i];
        if (b.used) continue;
        b.used = true;
        b.generation = nextGeneration();
        b.volume = 1.0f;
        b.paused = false;
        b.effectCount = 0;
        *out = BusHandle{static_cast<std::uint32_t>(i), b.generation};
        return Result::Ok;
    }
    return Result::TooManyObjects;
}

Result Mixer::releaseBus(BusHandle h) {
    std::lock_guard<std::mutex> guard(m_lock);
    Bus* b = findBus(h);
    if (!b) return Result::InvalidHandle;
    // The master has to stay, since voices without a bus of their own and voices of released buses
    // play through it.
    if (h.slot == 0) return Result::InvalidParam;
    // Voices on this bus move to the master and keep playing. The chain is then emptied from the
    // front, since each detach shifts the remaining effects down by one.
    for (int i = 0; i < m_maxVoices; ++i)
        if (m_voices[i].bus == static_cast<int>(h.slot)) m_voices[i].bus = 0;
    while (b->effectCount > 0) detachEffectLocked(*b->effects[0]);
    b->used = false;
    return Result::Ok;
}

Result Mixer::setBusVolume(BusHandle h, float volume) {
    if (!finite(volume)) return Result::InvalidParam;
    std::lock_guard<std::mutex> guard(m_lock);
    Bus* b = findBus(h);
    if (!b) return Result::InvalidHandle;
    b->volume = std::max(0.0f, volume);
    return Result::Ok;
}

Result Mixer::busVolume(BusHandle h, float* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Bus* b = findBus(h);
    if (out) *out = b ? b->volume : 0.0f;
    return b ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::setBusPaused(BusHandle h, bool paused) {
    std::lock_guard<std::mutex> guard(m_lock);
    Bus* b = findBus(h);
    if (!b) return Result::InvalidHandle;
    b->paused = paused;
    return Result::Ok;
}

Result Mixer::attachEffect(BusHandle bh, EffectHandle eh) {
    std::lock_guard<std::mutex> guard(m_lock);
    Bus* b = findBus(bh);
    Effect* e = findEffect(eh);
    if (!b || !e) return Result::InvalidHandle;
    return attachEffectLocked(b->effects, b->effectCount, *e, kOwnerBus, static_cast<int>(bh.slot));
}

Result Mixer::detachEffect(BusHandle bh, EffectHandle eh) {
    std::lock_guard<std::mutex> guard(m_lock);
    Bus* b = findBus(bh);
    Effect* e = findEffect(eh);
    if (!b || !e) return Result::InvalidHandle;
    if (e->ownerKind != kOwnerBus || e->ownerSlot != static_cast<int>(bh.slot)) return Result::InvalidParam;
    detachEffectLocked(*e);
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// effects

Result Mixer::createEffect(EffectKind kind, EffectHandle* out) {
    if (out) *out = EffectHandle{};
    if (!m_running) return Result::NotInitialized;
    if (!out) return Result::InvalidParam;
    if (kind != EffectKind::LowPass && kind != EffectKind::HighPass && kind != EffectKind::Spectrum)
        return Result::InvalidParam;
    auto e = std::make_unique<Effect>();
    e->kind = kind;
    e->generation = nextGeneration();
    if (kind == EffectKind::Spectrum) {
        // The default window of 1024 frames takes 2048 floats. Starting from zeros lets spectrum()
        // read the whole ring before it has been filled once.
        e->capture.assign(static_cast<std::size_t>(e->windowSize) * 2, 0.0f);
        accountMemory(static_cast<std::int64_t>(e->capture.size() * sizeof(float)));
    } else {
        e->cutoff = (kind == EffectKind::LowPass) ? kLowPassOpenHz : kHighPassOpenHz;
        // The filter needs coefficients right away: the defaults of a Biquad pass the signal
        // through unchanged.
        e->filter.design(kind == EffectKind::HighPass, e->cutoff, static_cast<float>(m_sampleRate));
    }
    // As with clips, the Effect objects do not move when the table grows, so the pointers stored
    // in chains remain valid.
    std::size_t slot = 0;
    while (slot < m_effects.size() && m_effects[slot]) ++slot;
    if (slot == m_effects.size()) m_effects.emplace_back();
    *out = EffectHandle{static_cast<std::uint32_t>(slot), e->generation};
    m_effects[slot] = std::move(e);
    return Result::Ok;
}

Result Mixer::releaseEffect(EffectHandle h) {
    Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    {
        // The effect leaves its chain under the lock before it is freed, so runChain() cannot meet
        // a dangling pointer.
        std::lock_guard<std::mutex> guard(m_lock);
        detachEffectLocked(*e);
    }
    // Returns what createEffect(), setSpectrumWindow() and spectrum() added. A new buffer in
    // Effect that is accounted for has to be included here too.
    accountMemory(-static_cast<std::int64_t>(
        (e->capture.size() + e->magnitude[0].size() + e->magnitude[1].size()) * sizeof(float)));
    m_effects[h.slot].reset();
    return Result::Ok;
}

Result Mixer::effectKind(EffectHandle h, EffectKind* out) const {
    const Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    if (out) *out = e->kind;
    return Result::Ok;
}

Result Mixer::setEffectActive(EffectHandle h, bool active) {
    std::lock_guard<std::mutex> guard(m_lock);
    Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    // A filter that is switched off is not run, so its state belongs to older audio and is cleared
    // before it resumes.
    if (active && !e->active) e->filter.reset();
    e->active = active;
    return Result::Ok;
}

Result Mixer::effectActive(EffectHandle h, bool* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Effect* e = findEffect(h);
    if (out) *out = e ? e->active : false;
    return e ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::effectAttached(EffectHandle h, bool* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Effect* e = findEffect(h);
    if (out) *out = e ? e->ownerKind != kOwnerNone : false;
    return e ? Result::Ok : Result::InvalidHandle;
}

Result Mixer::setCutoff(EffectHandle h, float hz) {
    std::lock_guard<std::mutex> guard(m_lock);
    Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    if (e->kind == EffectKind::Spectrum) return Result::WrongKind;
    if (!finite(hz) || hz < 0.0f) return Result::InvalidParam;
    // Kept as requested, while design() limits what is used: at 48000 Hz, cutoff() can report
    // 22000 although the filter works at 21600.
    e->cutoff = hz;
    e->filter.design(e->kind == EffectKind::HighPass, hz, static_cast<float>(m_sampleRate));
    return Result::Ok;
}

Result Mixer::cutoff(EffectHandle h, float* out) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const Effect* e = findEffect(h);
    if (out) *out = 0.0f;
    if (!e) return Result::InvalidHandle;
    if (e->kind == EffectKind::Spectrum) return Result::WrongKind;
    if (out) *out = e->cutoff;
    return Result::Ok;
}

Result Mixer::setSpectrumWindow(EffectHandle h, std::uint32_t size, WindowShape shape) {
    Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    if (e->kind != EffectKind::Spectrum) return Result::WrongKind;
    if (!isPowerOfTwo(size) || size < kMinWindow || size > kMaxWindow) return Result::InvalidParam;
    if (static_cast<int>(shape) < 0 || static_cast<int>(shape) > static_cast<int>(WindowShape::Blackman))
        return Result::InvalidParam;
    std::vector<float> capture(static_cast<std::size_t>(size) * 2, 0.0f);  // allocated off the lock
    std::lock_guard<std::mutex> guard(m_lock);
    e->shape = shape;
    // With an unchanged size only the shape is replaced, and the audio captured so far stays
    // usable.
    if (size != e->windowSize) {
        accountMemory(static_cast<std::int64_t>(capture.size() * sizeof(float)) -
                      static_cast<std::int64_t>(e->capture.size() * sizeof(float)));
        // The old buffer ends up in the local vector. That was declared before the guard, so it is
        // freed after the lock has been released.
        e->capture.swap(capture);
        e->windowSize = size;
        e->captureWrite = 0;
        e->captured = 0;
    }
    return Result::Ok;
}

Result Mixer::spectrum(EffectHandle h, Spectrum* out) {
    if (out) *out = Spectrum{};
    Effect* e = findEffect(h);
    if (!e) return Result::InvalidHandle;
    if (e->kind != EffectKind::Spectrum) return Result::WrongKind;
    if (!out) return Result::InvalidParam;

    const std::uint32_t n = e->windowSize;
    std::vector<std::complex<float>> data[2];
    data[0].resize(n);
    data[1].resize(n);
    {
        // Only the copy is made under the lock. The weighting and the FFT work on local data, so
        // they do not hold up the output thread.
        std::lock_guard<std::mutex> guard(m_lock);
        // Oldest frame first: the ring's write index is the oldest entry once full.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t k = (e->captureWrite + i) % n;
            data[0][i] = e->capture[2 * k];
            data[1][i] = e->capture[2 * k + 1];
        }
    }
    float windowSum = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float w = windowWeight(e->shape, static_cast<int>(i), static_cast<int>(n));
        windowSum += w;
        data[0][i] *= w;
        data[1][i] *= w;
    }
    // Makes a full-scale sine centred on a bin read about 1. With the rectangle and 1024 samples
    // the FFT yields 512 for it, and 512 * 2 / 1024 is 1.
    const float scale = windowSum > 0.0f ? 2.0f / windowSum : 0.0f;
    const std::int64_t before = static_cast<std::int64_t>((e->magnitude[0].size() + e->magnitude[1].size()) * sizeof(float));
    for (int c = 0; c < 2; ++c) {
        fft(data[c]);
        // Half the bins are enough, because for real input the upper half mirrors the lower.
        e->magnitude[c].resize(n / 2);
        for (std::uint32_t k = 0; k < n / 2; ++k) e->magnitude[c][k] = std::abs(data[c][k]) * scale;
    }
    accountMemory(static_cast<std::int64_t>((e->magnitude[0].size() + e->magnitude[1].size()) * sizeof(float)) - before);
    out->channels = 2;
    out->bins = static_cast<int>(n / 2);
    // At 48000 Hz and 1024 frames a bin is 46.875 Hz wide.
    out->binHz = static_cast<float>(m_sampleRate) / static_cast<float>(n);
    // The caller borrows these arrays. They belong to the effect, are overwritten by its next
    // spectrum() call and disappear when it is released.
    out->magnitude[0] = e->magnitude[0].data();
    out->magnitude[1] = e->magnitude[1].data();
    return Result::Ok;
}

// ---------------------------------------------------------------------------
// statistics

Result Mixer::voicesPlaying(int* playing, int* real) const {
    if (playing) *playing = 0;
    if (real) *real = 0;
    if (!m_running) return Result::NotInitialized;
    std::lock_guard<std::mutex> guard(m_lock);
    int p = 0, r = 0;
    // "real" counts every active voice, "playing" only those not paused themselves; a paused bus
    // makes no difference here.
    for (int i = 0; i < m_maxVoices; ++i) {
        if (!m_voices[i].active) continue;
        ++r;
        if (!m_voices[i].paused) ++p;
    }
    if (playing) *playing = p;
    if (real) *real = r;
    return Result::Ok;
}

Result Mixer::voiceAt(int index, VoiceHandle* out) const {
    if (out) *out = VoiceHandle{};
    if (!m_running) return Result::NotInitialized;
    if (index < 0 || index >= m_maxVoices) return Result::InvalidParam;
    std::lock_guard<std::mutex> guard(m_lock);
    if (out) *out = VoiceHandle{static_cast<std::uint32_t>(index), m_voices[index].generation};
    return Result::Ok;
}

Result Mixer::cpuUsage(CpuUsage* out) const {
    // Holds the figures of the last takeCpuWindow(), not a fresh measurement.
    if (out) *out = m_cpu;
    return m_running ? Result::Ok : Result::NotInitialized;
}

Result Mixer::fileUsage(FileUsage* out) const {
    if (out) *out = m_fileUsage;
    return m_running ? Result::Ok : Result::NotInitialized;
}

Result Mixer::memoryUsage(MemoryUsage* out) const {
    if (out) *out = m_memory;
    return m_running ? Result::Ok : Result::NotInitialized;
}

// ---------------------------------------------------------------------------
// streams (main thread)

void Mixer::resetStream(Clip& c, std::uint32_t filePosition) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        c.read = c.written;  // drop what was decoded ahead
        c.eof = false;
        c.segments.clear();
        // The counters carry on instead of restarting, so the new run is registered at the current
        // written count.
        c.segments.push_back({c.written, filePosition});
        // The voice must still be this clip's; otherwise another voice that now uses the slot
        // would be set back.
        if (c.voiceSlot >= 0 && m_voices[c.voiceSlot].generation == c.voiceGeneration)
            m_voices[c.voiceSlot].pos = 0.0;
    }
    c.decodePos = filePosition;
    if (!c.file->seek(filePosition)) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Without this the voice would wait forever for frames that cannot come; with it, the next
        // block ends the voice.
        c.eof = true;
        return;
    }
    fillStream(c);
}

// Works in three steps: note the state under the lock, decode into scratch without it, then
// publish under the lock. Slow file access therefore never blocks render(). The output thread can
// only advance read in the meantime, so the noted space may be too small but not too large.
Result Mixer::fillStream(Clip& c) {
    bool looping;
    std::uint32_t loopStart, loopEnd;
    std::uint32_t space;
    std::uint64_t writeBase;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (c.voiceSlot < 0) return Result::Ok;
        const Voice& v = m_voices[c.voiceSlot];
        if (!v.active || v.generation != c.voiceGeneration || c.eof) return Result::Ok;
        looping = v.looping;
        loopStart = v.loopStart;
        loopEnd = v.loopEnd;
        // With a ring of 48000 frames, written at 50000 and read at 10000, 40000 frames are
        // waiting and 8000 can be added.
        space = c.ringFrames - static_cast<std::uint32_t>(c.written - c.read);
        writeBase = c.written;
        // Runs the output thread has finished with are forgotten.
        while (c.segments.size() > 1 && c.segments[1].ringFrame <= c.read) c.segments.pop_front();
    }
    if (space == 0) return Result::Ok;

    std::vector<Clip::Segment> newSegments;
    std::uint32_t produced = 0;
    bool endReached = false;
    // Stops an endless cycle: if the loop start yields no frames after a wrap, the stream ends
    // instead of seeking there again and again.
    bool wrappedWithoutData = false;
    Result result = Result::Ok;
    while (produced < space) {
        const std::uint32_t limit = looping ? loopEnd : c.frames;
        if (c.decodePos >= limit) {
            if (!looping || wrappedWithoutData) {
                endReached = true;
                break;
            }
            if (!c.file->seek(loopStart)) {
                endReached = true;
                result = Result::FileBad;
                break;
            }
            c.decodePos = loopStart;
            // Each wrap starts a new segment. Looping over 0 to 1000 from frame 0 with room for
            // 2500 writes 1000, 1000 and 500 frames, with segments at +1000 and +2000.
            newSegments.push_back({writeBase + produced, loopStart});
            wrappedWithoutData = true;
            continue;
        }
        const std::uint32_t want = std::min(space - produced, limit - c.decodePos);
        // want never exceeds the remaining space, which keeps the write inside scratch.
        const std::uint32_t got = c.file->readStereo(&c.scratch[static_cast<std::size_t>(produced) * 2], want);
        if (got == 0) {
            // The file ended early (its header promised more): treat the end as here.
            if (looping && !wrappedWithoutData && loopStart < c.decodePos) {
                // Pretending to be at the limit sends the next pass into the wrap branch above.
                c.decodePos = limit;
                continue;
            }
            endReached = true;
            break;
        }
        wrappedWithoutData = false;
        c.decodePos += got;
        produced += got;
    }
    // Setting eof along with the last frames matters: renderVoice() holds back the final frame
    // while it still expects a successor.
    if (!looping && c.decodePos >= c.frames) endReached = true;  // nothing more will come

    std::lock_guard<std::mutex> guard(m_lock);
    for (std::uint32_t i = 0; i < produced; ++i) {
        // The count wraps into the ring: in a ring of 48000 frames, frame 50000 is stored at index
        // 2000.
        const std::size_t k = static_cast<std::size_t>((c.written + i) % c.ringFrames) * 2;
        c.ring[k] = c.scratch[2 * static_cast<std::size_t>(i)];
        c.ring[k + 1] = c.scratch[2 * static_cast<std::size_t>(i) + 1];
    }
    c.written += produced;
    // Published in the same locked section as the frames, so position() never sees frames without
    // their segment.
    for (const Clip::Segment& s : newSegments) c.segments.push_back(s);
    if (endReached) c.eof = true;
    return result;
}

Result Mixer::refillStreams() {
    if (!m_running) return Result::NotInitialized;
    const auto t0 = std::chrono::steady_clock::now();
    Result result = Result::Ok;
    for (auto& clip : m_clips) {
        if (!clip || !clip->stream) continue;
        const Result r = fillStream(*clip);
        // A failing stream does not keep the others from being filled; the last error is the one
        // reported.
        if (r != Result::Ok) result = r;
    }
    m_streamSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return result;
}

// ---------------------------------------------------------------------------
// rendering (any thread)

void Mixer::render(float* out, int frames) {
    if (!out || frames <= 0) return;
    const auto t0 = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running) {
        // The output still needs defined samples before start() and after shutdown(), so it gets
        // silence.
        std::fill(out, out + static_cast<std::size_t>(frames) * 2, 0.0f);
        return;
    }
    for (int done = 0; done < frames;) {
        // The voice and bus buffers hold kBlockFrames frames, so longer requests are cut into
        // pieces of at most that size.
        const int n = std::min(kBlockFrames, frames - done);
        mixBlock(out + static_cast<std::size_t>(done) * 2, n);
        done += n;
    }
    m_mixSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs under render()'s lock and works in place, so each effect hears the result of the ones
// before it.
void Mixer::runChain(Effect* const chain[], int count, float* buffer, int frames) {
    for (int i = 0; i < count; ++i) {
        Effect& e = *chain[i];
        if (!e.active) continue;
        // A spectrum effect only records and leaves the buffer as it is, so its place in the chain
        // decides what it sees.
        if (e.kind == EffectKind::Spectrum) {
            const std::uint32_t n = e.windowSize;
            for (int f = 0; f < frames; ++f) {
                e.capture[2 * e.captureWrite] = buffer[2 * f];
                e.capture[2 * e.captureWrite + 1] = buffer[2 * f + 1];
                e.captureWrite = (e.captureWrite + 1) % n;
            }
            e.captured += static_cast<std::uint64_t>(frames);
        } else {
            e.filter.process(buffer, frames);
        }
    }
}

// Fills the whole block and returns false once the voice has nothing left to play. It does not end
// the voice itself; mixBlock() does that after the effects have run.
bool Mixer::renderVoice(Voice& v, float* out, int frames) {
    Clip& c = *v.clip;
    const float vol = v.volume;
    int i = 0;
    bool alive = true;
    if (!c.stream) {
        const float* d = c.pcm.data();
        const double step = v.pitch;
        const bool loop = v.looping && v.loopEnd > v.loopStart;
        for (; i < frames; ++i) {
            const auto j = static_cast<std::uint32_t>(v.pos);
            if (j >= c.frames) {
                alive = false;
                break;
            }
            // Blends linearly between neighbours: at position 10.25 the output is frame 10 plus a
            // quarter of the way to frame 11.
            const float f = static_cast<float>(v.pos - j);
            std::uint32_t k = j + 1;
            // The last frame of a loop blends into the loop's first one, so the seam is
            // interpolated like any other pair.
            if (loop && k >= v.loopEnd) k = v.loopStart;
            float bl = 0.0f, br = 0.0f;
            // Beyond the clip's last frame the neighbour stays zero, so the sound runs out towards
            // silence and nothing is read past the data.
            if (k < c.frames) {
                bl = d[2 * k];
                br = d[2 * k + 1];
            }
            out[2 * i] = (d[2 * j] + (bl - d[2 * j]) * f) * vol;
            out[2 * i + 1] = (d[2 * j + 1] + (br - d[2 * j + 1]) * f) * vol;
            v.pos += step;
            if (loop && v.pos >= v.loopEnd) {
                const double len = static_cast<double>(v.loopEnd - v.loopStart);
                // Keeps the overshoot, even when a step is longer than the loop: with a loop from
                // 200 to 1000, position 1003.5 becomes 203.5.
                v.pos = v.loopStart + std::fmod(v.pos - v.loopStart, len);
            }
        }
    } else {
        // Converts the rate and applies the pitch in one step: a 44100 Hz file on a 48000 Hz
        // output advances 0.91875 frames per output frame at pitch 1.
        const double step = static_cast<double>(c.sampleRate) / m_sampleRate * v.pitch;
        const std::uint64_t avail = c.written - c.read;
        for (; i < frames; ++i) {
            const auto j = static_cast<std::uint64_t>(v.pos);
            float al, ar, bl = 0.0f, br = 0.0f;
            if (j < avail) {
                const std::size_t a = static_cast<std::size_t>((c.read + j) % c.ringFrames) * 2;
                al = c.ring[a];
                ar = c.ring[a + 1];
                if (j + 1 < avail) {
                    const std::size_t b = static_cast<std::size_t>((c.read + j + 1) % c.ringFrames) * 2;
                    bl = c.ring[b];
                    br = c.ring[b + 1];
                } else if (!c.eof) {
                    break;  // decoding has fallen behind: wait for the next refill
                }
            } else {
                // An empty ring ends the voice only at the end of the stream. Otherwise it keeps
                // its position, and the rest of the block is silent.
                if (c.eof) alive = false;
                break;
            }
            const float f = static_cast<float>(v.pos - static_cast<double>(j));
            out[2 * i] = (al + (bl - al) * f) * vol;
            out[2 * i + 1] = (ar + (br - ar) * f) * vol;
            v.pos += step;
        }
        // Hands whole played frames back to the decoder: position 512.75 adds 512 to read and
        // leaves 0.75. A step past the available frames leaves the excess in pos, to be skipped
        // after the next refill.
        const std::uint64_t consumed = std::min<std::uint64_t>(static_cast<std::uint64_t>(v.pos), avail);
        c.read += consumed;
        v.pos -= static_cast<double>(consumed);
        if (c.eof && c.read == c.written) alive = false;
    }
    // The voice buffer is reused for every voice and mixBlock() adds all of it, so leftovers from
    // the previous voice have to be overwritten.
    std::fill(out + static_cast<std::size_t>(i) * 2, out + static_cast<std::size_t>(frames) * 2, 0.0f);
    return alive;
}

void Mixer::mixBlock(float* out, int frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * 2;
    Bus& master = m_buses[0];
    // Returning before any voice is rendered means that all of them keep their positions while the
    // master is paused.
    if (master.paused) {
        std::fill(out, out + samples, 0.0f);
        return;
    }
    for (int b = 0; b < kMaxBuses; ++b)
        if (m_buses[b].used) std::fill(m_buses[b].buffer.begin(), m_buses[b].buffer.begin() + static_cast<std::ptrdiff_t>(samples), 0.0f);

    float* vb = m_voiceBuffer.data();
    for (int i = 0; i < m_maxVoices; ++i) {
        Voice& v = m_voices[i];
        if (!v.active || v.paused) continue;
        Bus& bus = m_buses[v.bus];
        // Voices on a paused bus are not rendered, so they resume where they stopped.
        if (bus.paused) continue;
        const bool alive = renderVoice(v, vb, frames);
        // The voice's volume is already applied at this point, ahead of its effects; a bus applies
        // its volume after its chain.
        runChain(v.effects, v.effectCount, vb, frames);
        float* dst = bus.buffer.data();
        for (std::size_t s = 0; s < samples; ++s) dst[s] += vb[s];
        // Comes after runChain(), because endVoice() empties the chain and the last block still
        // has to pass through the effects.
        if (!alive) endVoice(v);
    }
    // Starts at 1, as the master is the target of this sum. Its own chain runs only once every bus
    // has been added.
    for (int b = 1; b < kMaxBuses; ++b) {
        Bus& bus = m_buses[b];
        if (!bus.used || bus.paused) continue;
        runChain(bus.effects, bus.effectCount, bus.buffer.data(), frames);
        const float g = bus.volume;
        for (std::size_t s = 0; s < samples; ++s) master.buffer[s] += bus.buffer[s] * g;
    }
    runChain(master.effects, master.effectCount, master.buffer.data(), frames);
    const float g = master.volume;
    // Sums can exceed full scale: two voices at 0.8 and 0.7 add up to 1.5, which is cut to 1.
    for (std::size_t s = 0; s < samples; ++s) out[s] = std::clamp(master.buffer[s] * g, -1.0f, 1.0f);
}

}  // namespace oska::audio

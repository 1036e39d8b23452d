// Audio mixing: 64 voices playing at once, each with its own pitch and a
// low-pass filter, mixed in the pull mode (render()) as the output thread
// would, 512 frames of 48 kHz stereo at a time.
//
//   ./build/bench/oska_bench --benchmark_filter=AudioMix
//
// cpu_percent_of_real_time: thread CPU time spent mixing per second of audio
// produced, x 100. The output keeps up only well below 100.

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_device.h"
#include "engine/data_structures/oska_log.h"

namespace audio = oska::audio;

namespace {

// The pitch, cutoff and clip choice of each voice are worked out from its index below this count,
// and the device's maxVoices is the same number, so a change here alters the spread of the load as
// well as its size.
constexpr int kVoices = 64;
constexpr int kClips = 4;
constexpr int kRate = 48000;
// Frames per render() call: 512 at 48,000 per second is about 10.67 ms of audio.
constexpr int kBlock = 512;

double threadCpuSeconds() {
    timespec t{};
    // This clock counts the calling thread alone, so render() has to run on the thread that reads
    // it for its cost to be seen.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One second of a mono tone with an overtone, written as a float WAV.
bool writeTone(const std::string& path, double hz, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<float> samples(static_cast<std::size_t>(rate));
    for (int i = 0; i < rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The peaks add up to 0.4 at most, well within full scale. With a whole number of hertz
        // the second holds whole cycles, so the last sample leads back into the first when the
        // clip loops.
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * t) +
                                                                  0.1 * std::sin(6.0 * std::numbers::pi * hz * t));
    }
    const sf_count_t written = sf_writef_float(file, samples.data(), rate);
    sf_close(file);
    // A short write counts as a failure. The clip is mono, so frames and samples are the same
    // number.
    return written == rate;
}

// A manual-output device with kVoices looping voices, every one pitched and
// filtered; the tone files live in a temporary directory for the run.
class MixScene {
public:
    // Setup stops at the first failure and leaves its reason in m_error. The object still exists
    // then and its destructor runs, so callers must check error() before using device().
    MixScene() {
        oska::setLogLevel(oska::LOG_ERROR + 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "oska-bench-audio-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            m_error = "no temporary directory";
            return;
        }
        // Set only once mkdtemp has made the directory and filled in its name; an empty m_dir
        // tells the destructor there is nothing to remove.
        m_dir = pattern;
        audio::DeviceConfig config;
        config.output = audio::OutputMode::Manual;
        config.sampleRate = kRate;
        config.bufferFrames = kBlock;
        config.maxVoices = kVoices;
        if (m_device.init(config) != audio::Result::Ok) {
            m_error = "the audio device did not start";
            return;
        }
        std::vector<audio::ClipHandle> clips;
        for (int c = 0; c < kClips; ++c) {
            // Half the clips at 44.1 kHz: resampled when decoded.
            const std::string path = m_dir + "/tone" + std::to_string(c) + ".wav";
            if (!writeTone(path, 220.0 * (c + 1), c % 2 ? 44100 : kRate)) {
                m_error = "a tone file could not be written";
                return;
            }
            audio::ClipHandle clip;
            // Looping keeps one-second clips sounding however many blocks the benchmark asks for.
            if (m_device.createSound(path.c_str(), audio::LoopMode::On, &clip) != audio::Result::Ok) {
                m_error = "a tone could not be loaded";
                return;
            }
            clips.push_back(clip);
        }
        for (int v = 0; v < kVoices; ++v) {
            audio::VoiceHandle voice;
            audio::EffectHandle lowPass;
            // The chain stops at the first call that fails, and its order matters: play() gives
            // the voice and createEffect() the filter that later calls use. Each clip serves 16
            // voices. Pitch runs from 0.5 (v = 0) through 1.25 (v = 32) to about 1.98 (v = 63),
            // cutoff from 500 to 6800.
            if (m_device.play(clips[static_cast<std::size_t>(v % kClips)], {}, false, &voice) != audio::Result::Ok ||
                m_device.setPitch(voice, 0.5f + 1.5f * static_cast<float>(v) / kVoices) != audio::Result::Ok ||
                m_device.setVolume(voice, 1.0f / 16.0f) != audio::Result::Ok ||
                m_device.createEffect(audio::EffectKind::LowPass, &lowPass) != audio::Result::Ok ||
                m_device.setCutoff(lowPass, 500.0f + 100.0f * static_cast<float>(v)) != audio::Result::Ok ||
                m_device.attachEffect(voice, lowPass) != audio::Result::Ok) {
                m_error = "a voice could not be set up";
                return;
            }
        }
    }
    ~MixScene() {
        m_device.close();
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }

    const std::string& error() const { return m_error; }
    audio::Device& device() { return m_device; }

private:
    std::string m_error;
    std::string m_dir;
    audio::Device m_device;
};

void BM_AudioMix_64VoicesPitchLowPass(benchmark::State& state) {
    MixScene scene;
    if (!scene.error().empty()) {
        state.SkipWithError(scene.error().c_str());
        return;
    }
    // Two floats per frame, left and right: 1024 for a block.
    std::vector<float> out(static_cast<std::size_t>(kBlock) * 2);
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        scene.device().render(out.data(), kBlock);
        cpu += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    int playing = 0, real = 0;
    scene.device().voicesPlaying(&playing, &real);
    // 1000 iterations make 512,000 frames, about 10.67 s of audio; 0.1 s of CPU time for them
    // would give roughly 0.94 percent.
    const double audioSeconds = static_cast<double>(kBlock) * static_cast<double>(state.iterations()) / kRate;
    state.counters["voices_playing"] = playing;
    state.counters["cpu_percent_of_real_time"] = audioSeconds > 0.0 ? 100.0 * cpu / audioSeconds : 0.0;
    state.counters["audio_frames_per_s"] =
        benchmark::Counter(static_cast<double>(kBlock) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // Voices that had stopped would make the mix look cheaper than 64 voices are, so such a run is
    // reported as an error.
    if (playing != kVoices) state.SkipWithError("not every voice was playing at the end");
}

}  // namespace

BENCHMARK(BM_AudioMix_64VoicesPitchLowPass)->Unit(benchmark::kMicrosecond);

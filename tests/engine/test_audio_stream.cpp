#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/oska_audio_device.h"
#include "engine/audio/oska_audio_stream.h"
#include "support/oska_audio_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;
using namespace oska::audio;

namespace {

// Streams decode ahead only in update(); the output pulls with render().
class AudioStreams : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceConfig config;
        config.output = OutputMode::Manual;
        config.streamBufferMs = 100;  // 4800 frames at 48 kHz: decoding has to keep up
        ASSERT_EQ(device.init(config), Result::Ok);
    }

    // Renders in blocks with an update after each, as the game's frames would.
    std::vector<float> run(int frames, int block = 1024) {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2);
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            device.render(out.data() + static_cast<std::size_t>(done) * 2, n);
            EXPECT_EQ(device.update(), Result::Ok);
        }
        return out;
    }

    bool playing(VoiceHandle v) {
        bool p = false;
        device.isPlaying(v, &p);
        return p;
    }

    test::TempWorkingDirectory dir;
    Device device;
};

// A ramp i / frames shows which file frame is playing.
bool writeRamp(const std::string& path, int frames, int rate = 48000) {
    return test::writeSoundFile(path, rate, 1, frames, [frames](int i) { return static_cast<float>(i) / frames; });
}

}  // namespace

TEST_F(AudioStreams, PlaysProgressivelyToItsEnd) {
    ASSERT_TRUE(test::writeSine("music.wav", 441.0f, 0.5f, 0.5f, 44100, 2));
    const auto fileBytes = static_cast<std::int64_t>(std::filesystem::file_size("music.wav"));
    ClipHandle clip;
    ASSERT_EQ(device.createStream("music.wav", LoopMode::Off, &clip), Result::Ok);
    ClipInfo info;
    device.clipInfo(clip, &info);
    EXPECT_TRUE(info.stream);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.frames, 22050u);

    VoiceHandle v;
    ASSERT_EQ(device.play(clip, {}, false, &v), Result::Ok);
    FileUsage files;
    device.fileUsage(&files);
    EXPECT_GT(files.streamBytes, 0);
    EXPECT_LT(files.streamBytes, fileBytes / 2);  // only the read-ahead so far
    EXPECT_EQ(files.sampleBytes, 0);

    // 0.5 s at 44.1 kHz is 24000 output frames; every block before the end is full tone.
    int rendered = 0;
    while (playing(v) && rendered < 48000) {
        const auto out = run(100, 100);
        if (rendered + 100 <= 23900) {
            EXPECT_NEAR(test::measure(out).rms, 0.5f * 0.7071f, 0.02f) << rendered;
        }
        rendered += 100;
    }
    EXPECT_NEAR(rendered, 24000, 100);
    device.fileUsage(&files);
    EXPECT_GE(files.streamBytes, fileBytes - 64);
    EXPECT_EQ(device.stop(v), Result::InvalidHandle);
}

TEST_F(AudioStreams, LoopsBetweenItsLoopPoints) {
    ASSERT_TRUE(writeRamp("loop.wav", 10000));
    ClipHandle clip;
    ASSERT_EQ(device.createStream("loop.wav", LoopMode::On, &clip), Result::Ok);
    ASSERT_EQ(device.setClipLoopPoints(clip, 2000, 6000, TimeUnit::Frames), Result::Ok);
    VoiceHandle v;
    ASSERT_EQ(device.play(clip, {}, false, &v), Result::Ok);

    const auto out = run(20000, 700);
    for (const int frame : {0, 5999, 6000, 9999, 10000, 13999, 14000, 19999}) {
        // Frames 0..5999 play straight, then 2000..5999 over and over.
        const int file = frame < 6000 ? frame : 2000 + (frame - 6000) % 4000;
        EXPECT_NEAR(out[2 * static_cast<std::size_t>(frame)], file / 10000.0f, 1e-4f) << frame;
    }
    std::uint32_t pos = 0;
    ASSERT_EQ(device.position(v, &pos, TimeUnit::Frames), Result::Ok);
    EXPECT_EQ(pos, 2000u + (20000u - 6000u) % 4000u);
    EXPECT_TRUE(playing(v));

    // Jumping to a position plays from there at once.
    ASSERT_EQ(device.setPosition(v, 100, TimeUnit::Milliseconds), Result::Ok);
    const auto after = run(10);
    EXPECT_NEAR(after[0], 4800 / 10000.0f, 1e-4f);
    device.position(v, &pos, TimeUnit::Frames);
    EXPECT_EQ(pos, 4810u);

    // Looping switched off: it runs to the end of the file and stops.
    ASSERT_EQ(device.setLooping(v, false), Result::Ok);
    run(20000, 700);
    EXPECT_FALSE(playing(v));
}

TEST_F(AudioStreams, WaitsForDecodingAndPlaysOnOneVoice) {
    ASSERT_TRUE(writeRamp("long.wav", 48000));
    ClipHandle clip;
    ASSERT_EQ(device.createStream("long.wav", LoopMode::Off, &clip), Result::Ok);
    VoiceHandle v;
    ASSERT_EQ(device.play(clip, {}, false, &v), Result::Ok);

    // Without update() the output never decodes: it plays what is buffered,
    // then waits in silence without ending.
    std::vector<float> out(2 * 9600);
    device.render(out.data(), 9600);
    EXPECT_GT(std::fabs(out[2 * 4000]), 0.0f);
    EXPECT_EQ(out[2 * 9000], 0.0f);
    EXPECT_TRUE(playing(v));
    std::uint32_t pos = 0;
    device.position(v, &pos, TimeUnit::Frames);
    EXPECT_GE(pos, 4700u);
    EXPECT_LE(pos, 4800u);
    device.update();
    device.render(out.data(), 10);
    EXPECT_NEAR(out[0], pos / 48000.0f, 1e-4f);  // resumes where it waited

    // Playing the stream again ends the earlier voice.
    VoiceHandle again;
    ASSERT_EQ(device.play(clip, {}, false, &again), Result::Ok);
    EXPECT_FALSE(playing(v));
    device.render(out.data(), 10);
    EXPECT_NEAR(out[0], 0.0f, 1e-4f);

    // Released while playing: the voice ends, the handle is refused.
    ASSERT_EQ(device.releaseClip(clip), Result::Ok);
    EXPECT_FALSE(playing(again));
    EXPECT_EQ(device.update(), Result::Ok);
}

TEST(AudioOutput, SilentOutputAdvancesWithTheClock) {
    test::TempWorkingDirectory dir;
    ASSERT_TRUE(test::writeSine("blip.wav", 480.0f, 0.5f, 0.02f));
    Device device;
    DeviceConfig config;
    config.output = OutputMode::Silent;
    ASSERT_EQ(device.init(config), Result::Ok);
    EXPECT_EQ(device.outputKind(), OutputKind::Silent);
    ClipHandle clip;
    ASSERT_EQ(device.createSound("blip.wav", LoopMode::Off, &clip), Result::Ok);
    VoiceHandle v;
    ASSERT_EQ(device.play(clip, {}, false, &v), Result::Ok);
    // The 20 ms clip ends once the clock has moved on that far, however long
    // that takes on a loaded machine.
    bool p = true;
    EXPECT_TRUE(test::waitUntil([&] {
        EXPECT_EQ(device.update(), Result::Ok);
        device.isPlaying(v, &p);
        return !p;
    }));
    EXPECT_FALSE(p);
}

TEST(AudioOutput, FallsBackToSdlDummyDriver) {
    test::TempWorkingDirectory dir;
    test::LogCapture log;
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string previous = saved ? saved : "";
    ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);

    Device device;
    ASSERT_EQ(device.setBufferSize(256, 2), Result::Ok);
    ASSERT_EQ(device.init(64), Result::Ok);
    EXPECT_EQ(device.outputKind(), OutputKind::SdlDummy);
    EXPECT_EQ(device.outputDriver(), "dummy");
    EXPECT_EQ(device.bufferFrames(), 512u);
    EXPECT_TRUE(log.contains("could not start"));
    EXPECT_EQ(Device::current(), &device);

    // The dummy driver pulls the mix on its own thread.
    ASSERT_TRUE(test::writeSine("a.wav", 480.0f, 0.5f, 2.0f));
    ClipHandle clip;
    ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &clip), Result::Ok);
    VoiceHandle v;
    ASSERT_EQ(device.play(clip, {}, false, &v), Result::Ok);
    std::uint32_t pos = 0;
    test::waitUntil([&] {
        device.update();
        device.position(v, &pos, TimeUnit::Frames);
        return pos > 0;
    });
    EXPECT_GT(pos, 0u);
    EXPECT_EQ(device.close(), Result::Ok);
    EXPECT_EQ(device.outputKind(), OutputKind::None);

    // With SDL_AUDIODRIVER naming the dummy driver it is used directly.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    log.clear();
    ASSERT_EQ(device.init(64), Result::Ok);
    EXPECT_EQ(device.outputKind(), OutputKind::SdlDummy);
    EXPECT_FALSE(log.contains("could not start"));
    device.close();

    if (saved) ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else ::unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioStreamRecord, FreshValuesAndReleaseWithTheDevice) {
    {
        const AudioStream fresh;
        EXPECT_EQ(fresh.volume, 0.75f);
        EXPECT_EQ(fresh.pitch, 1.0f);
        EXPECT_EQ(fresh.kind, 0);
        EXPECT_EQ(fresh.bpm, 0);
        EXPECT_FALSE(fresh.loaded);
        EXPECT_FALSE(fresh.looping);
        EXPECT_TRUE(fresh.sound.isNone());
        EXPECT_TRUE(fresh.channel.isNone());
        EXPECT_TRUE(fresh.filter.isNone());
        EXPECT_EQ(fresh.emitter.get(), nullptr);
    }

    test::TempWorkingDirectory dir;
    ASSERT_TRUE(test::writeSine("a.wav", 480.0f, 0.5f, 0.1f));
    Device device;
    DeviceConfig config;
    config.output = OutputMode::Manual;
    ASSERT_EQ(device.init(config), Result::Ok);
    ClipHandle clip;
    EffectHandle filter;
    {
        AudioStream record;
        ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &record.sound), Result::Ok);
        ASSERT_EQ(device.createEffect(EffectKind::LowPass, &record.filter), Result::Ok);
        record.loaded = true;
        clip = record.sound;
        filter = record.filter;
        AudioStream moved(std::move(record));  // the handles move, nothing is freed twice
        EXPECT_TRUE(record.sound.isNone());
        EXPECT_FALSE(record.loaded);
        ClipInfo info;
        EXPECT_EQ(device.clipInfo(clip, &info), Result::Ok);
    }
    ClipInfo info;
    EXPECT_EQ(device.clipInfo(clip, &info), Result::InvalidHandle);
    EXPECT_EQ(device.effectKind(filter, nullptr), Result::InvalidHandle);

    // A record that outlives the device is destroyed without harm.
    auto late = std::make_unique<AudioStream>();
    ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &late->sound), Result::Ok);
    device.close();
    late.reset();
}

namespace {
// The peak of the float stereo written so far to a capture file (0 while there
// is none).
float capturedPeak(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0.0f;
    std::vector<float> samples;
    float block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, sizeof(float), 4096, f)) > 0) samples.insert(samples.end(), block, block + got);
    std::fclose(f);
    samples.resize(samples.size() - samples.size() % 2);
    return samples.empty() ? 0.0f : test::measure(samples).peak;
}
}  // namespace

TEST(AudioOutput, SdlDiskDriverCapturesTheMix) {
    test::TempWorkingDirectory dir;
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string previous = saved ? saved : "";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir.path() + "/capture.raw").c_str(), 1);

    ASSERT_TRUE(test::writeSine("a.wav", 480.0f, 0.5f, 1.0f));
    {
        Device device;
        ASSERT_EQ(device.init(64), Result::Ok);
        EXPECT_EQ(device.outputKind(), OutputKind::SdlDevice);
        EXPECT_EQ(device.outputDriver(), "disk");
        ClipHandle clip;
        ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &clip), Result::Ok);
        ASSERT_EQ(device.play(clip, {}, false, nullptr), Result::Ok);
        // The driver writes silence from the moment it opens, so the tone
        // starts as late as the machine lets the sound load: wait for it.
        EXPECT_TRUE(test::waitUntil([] { return capturedPeak("capture.raw") > 0.25f; }))
            << "the tone never reached the capture";
        device.close();
    }
    if (saved) ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    // The captured float stereo holds the tone at its level.
    EXPECT_NEAR(capturedPeak("capture.raw"), 0.5f, 0.01f);
}

TEST(AudioOutput, ControlWhileTheOutputThreadMixes) {
    // The dummy driver's thread renders while the main thread changes things;
    // run under a thread sanitizer this shows the two only meet under the lock.
    test::TempWorkingDirectory dir;
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string previous = saved ? saved : "";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(test::writeSine("a.wav", 480.0f, 0.5f, 0.05f));
    ASSERT_TRUE(writeRamp("music.wav", 96000));

    Device device;
    DeviceConfig config;
    config.bufferFrames = 256;
    config.streamBufferMs = 100;
    ASSERT_EQ(device.init(config), Result::Ok);
    ClipHandle sfx, music;
    ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &sfx), Result::Ok);
    ASSERT_EQ(device.createStream("music.wav", LoopMode::On, &music), Result::Ok);
    EffectHandle filter, fft;
    device.createEffect(EffectKind::LowPass, &filter);
    device.createEffect(EffectKind::Spectrum, &fft);
    device.attachEffect(device.masterBus(), fft);
    BusHandle bus;
    device.createBus(&bus);
    VoiceHandle song;
    ASSERT_EQ(device.play(music, bus, false, &song), Result::Ok);

    // A fixed amount of work, interleaved with the mixer thread, however fast
    // the machine runs it.
    for (int i = 0; i < 120; ++i) {
        VoiceHandle v;
        device.play(sfx, {}, true, &v);
        device.setVolume(v, 0.5f);
        device.setPitch(v, 1.0f + (i % 5) * 0.1f);
        device.attachEffect(v, filter);
        device.setCutoff(filter, 500.0f + 100.0f * (i % 10));
        device.setPaused(v, false);
        if (i % 3 == 0) device.stop(v);
        if (i % 7 == 0) device.setPosition(song, static_cast<std::uint32_t>(i * 97 % 90000), TimeUnit::Frames);
        device.setBusVolume(bus, (i % 2) ? 0.5f : 1.0f);
        device.update();
        Spectrum s;
        device.spectrum(fft, &s);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    bool p = false;
    EXPECT_EQ(device.isPlaying(song, &p), Result::Ok);
    EXPECT_TRUE(p);
    EXPECT_EQ(device.close(), Result::Ok);
    if (saved) ::setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else ::unsetenv("SDL_AUDIODRIVER");
}

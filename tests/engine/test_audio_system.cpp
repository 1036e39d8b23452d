#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/audio/oska_audio_system.h"
#include "support/oska_audio_system_fixture.h"

using namespace oska;
using oska::test::AudioSystemFixture;
using oska::test::LogCapture;

namespace {

using AudioSystemTest = AudioSystemFixture;

// A stream's channel at play start, as the system's own play would leave it
// but without the music line taking it over (not looping).
void playPlain(audio::Device& device, AudioStream& s) {
    ASSERT_EQ(device.play(s.sound, {}, false, &s.channel), audio::Result::Ok);
}

}  // namespace

TEST(AudioBars, BarsToMilliseconds) {
    struct Case {
        float bar;
        std::int32_t bpm;
        std::uint32_t ms;
    };
    const Case cases[] = {
        {2.0f, 120, 4000}, {1.0f, 120, 2000}, {1.5f, 90, 4000}, {0.0f, 120, 0},
        {3.0f, 7, 102857},  // truncated, not rounded
        {2.0f, 0, 0},       // no tempo: nothing to divide by
        {2.0f, -1, 0},      {-1.0f, 120, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(barToMilliseconds(c.bar, c.bpm), c.ms) << c.bar << " bars at " << c.bpm;
}

TEST_F(AudioSystemTest, StartsAndShutsDownWithItsLogLines) {
    LogCapture logs;
    system->onDeInitialize(engine);
    EXPECT_TRUE(logs.contains("Audio Shutdown Successful"));
    EXPECT_FALSE(device().running());
    system->onInitialize(engine);
    EXPECT_TRUE(logs.contains("Audio Startup Successful"));
    EXPECT_TRUE(logs.contains("buffer: 1000, "));
    EXPECT_FALSE(logs.contains("ERROR"));
    EXPECT_EQ(system->getLastResult(), audio::Result::Ok);
    EXPECT_EQ(device().bufferFrames(), 512u);  // 256 x 2
    EXPECT_EQ(device().maxVoices(), 64);
    EXPECT_EQ(system->channelCount, 64);
    EXPECT_FALSE(system->getSpectrumEffect().isNone());
    EXPECT_FALSE(system->levelsShown());
    EXPECT_STREQ(system->getName(), "Audio System");
}

TEST_F(AudioSystemTest, MasterVolumesClampAndScalePlays) {
    EXPECT_EQ(system->setSfxVolume(250), 100u);
    EXPECT_EQ(system->setMusicVolume(250), 100u);
    EXPECT_EQ(system->getSfxVolume(), 100u);
    EXPECT_EQ(system->getMusicVolume(), 100u);
    EXPECT_EQ(system->setSfxVolume(40), 40u);
    EXPECT_EQ(system->setMusicVolume(30), 30u);

    auto jump = makeSound("jump", 1);
    jump->volume = 0.5f;
    system->play(jump);
    EXPECT_NEAR(volumeOf(jump), 0.2f, 1e-6f);
    EXPECT_FALSE(pausedOf(jump));
    EXPECT_FLOAT_EQ(pitchOf(jump), 1.0f);

    // What is heard: a 0.5 sine at 0.2 has an RMS of 0.1 / sqrt(2).
    std::vector<float> out(4800 * 2);
    device().render(out.data(), 4800);
    EXPECT_NEAR(test::measure(out).rms, 0.1f / std::sqrt(2.0f), 0.005f);

    // Music without a tempo plays as a loop under the music volume, from the start.
    auto theme = makeSound("theme", 0, 1.0f, 0);
    theme->volume = 0.5f;
    system->play(theme);
    EXPECT_TRUE(theme->looping);
    EXPECT_NEAR(volumeOf(theme), 0.15f, 1e-6f);
    std::uint32_t position = 99;
    device().position(theme->channel, &position, audio::TimeUnit::Milliseconds);
    EXPECT_EQ(position, 0u);
    system->update(nullptr);
    EXPECT_NEAR(volumeOf(theme), 0.15f, 1e-6f);
    system->setMusicVolume(80);
    system->update(nullptr);
    EXPECT_NEAR(volumeOf(theme), 0.4f, 1e-6f);
    // A fade on a looping stream cannot push it past the music volume.
    system->setVolume(theme, 90, 0);
    for (int i = 0; i < 3; ++i) {
        system->update(nullptr);
        EXPECT_NEAR(volumeOf(theme), 0.72f, 1e-6f) << i;
    }
}

TEST_F(AudioSystemTest, RandomVariationStaysInItsRange) {
    std::srand(7);
    auto hit = makeSound("hit", 1);
    hit->volume = 0.95f;
    system->setVariation(hit, 10);
    EXPECT_EQ(hit->randomVolume, 10);
    EXPECT_EQ(hit->randomPitch, 10);
    float minV = 2, maxV = -1, minP = 3, maxP = -1;
    for (int i = 0; i < 300; ++i) {
        system->play(hit);
        const float v = volumeOf(hit);
        const float p = pitchOf(hit);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
        minP = std::min(minP, p);
        maxP = std::max(maxP, p);
        // Whole percent steps of volume, two percent steps of pitch.
        EXPECT_NEAR(std::fmod((v - 0.85f) * 100.0f + 0.5f, 1.0f), 0.5f, 0.01f) << v;
        EXPECT_NEAR(std::fmod((p - 0.8f) * 50.0f + 0.5f, 1.0f), 0.5f, 0.01f) << p;
    }
    EXPECT_GE(minV, 0.85f - 1e-6f);
    EXPECT_LE(minV, 0.87f);
    EXPECT_FLOAT_EQ(maxV, 1.0f);  // 0.95 + 0.09 is held at 1
    EXPECT_GE(minP, 0.8f - 1e-6f);
    EXPECT_LE(minP, 0.84f);
    EXPECT_LE(maxP, 1.18f + 1e-6f);
    EXPECT_GE(maxP, 1.14f);

    EXPECT_EQ(system->setVolumeVariation(hit, 0), 0);
    EXPECT_EQ(system->setPitchVariation(hit, 3), 3);
    for (int i = 0; i < 20; ++i) {
        system->play(hit);
        EXPECT_FLOAT_EQ(volumeOf(hit), 0.95f);
    }

    // A variation wider than the volume never makes it negative.
    hit->volume = 0.1f;
    system->setVariation(hit, 90);
    for (int i = 0; i < 50; ++i) {
        system->play(hit);
        EXPECT_GE(volumeOf(hit), 0.0f);
        EXPECT_LE(volumeOf(hit), 1.0f);
    }
}

TEST_F(AudioSystemTest, VolumeFadesReachTheirTargetAndStop) {
    struct Case {
        int volume, speed;
        float step;
    };
    const Case cases[] = {
        {50, 0, 0.2f},     // fastest
        {100, 50, 0.01f},  // rising
        {20, 50, -0.01f},  // falling
        {250, 0, 0.2f},    // clamped to 100
        {-5, 0, 0.2f},     // clamped to 0
    };
    auto music = makeSound("music", 0, 1.0f, -1);
    playPlain(device(), *music.get());
    for (const Case& c : cases) {
        system->setVolume(music, c.volume, c.speed);
        const float target = std::clamp(c.volume, 0, 100) * 0.01f;
        EXPECT_FLOAT_EQ(music->volume, target) << c.volume;
        EXPECT_FLOAT_EQ(music->volumeStep, c.step) << c.volume;
        EXPECT_FLOAT_EQ(volumeOf(music), target) << c.volume;
        system->update(nullptr);  // one step past the target ...
        EXPECT_NEAR(volumeOf(music), target + c.step, 1e-6f) << c.volume;
        system->update(nullptr);  // ... then back onto it, and the fade ends
        EXPECT_NEAR(volumeOf(music), target, 1e-6f) << c.volume;
        EXPECT_EQ(music->volumeStep, 0.0f) << c.volume;
        system->update(nullptr);
        EXPECT_NEAR(volumeOf(music), target, 1e-6f) << c.volume;
    }

    // Sound effects take their new volume at once and do not fade.
    auto blip = makeSound("blip", 1);
    system->play(blip);
    system->setVolume(blip, 30, 0);
    system->update(nullptr);
    EXPECT_FLOAT_EQ(volumeOf(blip), 0.3f);
}

TEST_F(AudioSystemTest, PitchSweepsAndSlowStops) {
    auto music = makeSound("music", 0, 1.0f, -1);
    playPlain(device(), *music.get());

    // Music sweeps: 1.0, 1.2, 1.4, 1.6, then back to 1.5.
    system->setPitch(music, 50, 0);
    EXPECT_FLOAT_EQ(music->pitch, 1.5f);
    EXPECT_FLOAT_EQ(pitchOf(music), 1.0f);
    const float expected[] = {1.2f, 1.4f, 1.6f, 1.5f, 1.5f};
    for (float e : expected) {
        system->update(nullptr);
        EXPECT_NEAR(pitchOf(music), e, 1e-5f);
    }
    EXPECT_EQ(music->pitchStep, 0.0f);

    system->setPitch(music, 150, 10);
    EXPECT_FLOAT_EQ(music->pitch, 2.0f);
    EXPECT_FLOAT_EQ(music->pitchStep, 0.018f);
    for (int i = 0; i < 40 && music->pitchStep != 0.0f; ++i) system->update(nullptr);
    EXPECT_EQ(music->pitchStep, 0.0f);
    EXPECT_FLOAT_EQ(pitchOf(music), 2.0f);

    // At the speed where the step would be nothing, the pitch is taken at once.
    system->setPitch(music, 20, 100);
    EXPECT_FLOAT_EQ(pitchOf(music), 1.2f);
    system->update(nullptr);
    EXPECT_FLOAT_EQ(pitchOf(music), 1.2f);
    system->setPitch(music, 100, 0);
    for (int i = 0; i < 20 && music->pitchStep != 0.0f; ++i) system->update(nullptr);
    EXPECT_FLOAT_EQ(pitchOf(music), 2.0f);

    // Down to nothing: the sound pauses and is left at normal pitch.
    system->setPitch(music, -150, 0);
    EXPECT_FLOAT_EQ(music->pitch, 0.0f);
    for (int i = 0; i < 20 && !pausedOf(music); ++i) system->update(nullptr);
    EXPECT_TRUE(pausedOf(music));
    EXPECT_FLOAT_EQ(pitchOf(music), 1.0f);
    EXPECT_EQ(music->pitchStep, 0.0f);

    // Sound effects take the pitch at once; -100 stops at the next update.
    auto blip = makeSound("blip", 1);
    system->play(blip);
    system->setPitch(blip, -150, 0);
    EXPECT_FLOAT_EQ(pitchOf(blip), 0.0f);
    system->update(nullptr);
    EXPECT_TRUE(pausedOf(blip));
    EXPECT_FLOAT_EQ(pitchOf(blip), 1.0f);

    // A slow stop: 1.0, 0.5, 0.0, then paused at pitch 1.
    system->play(blip);
    system->slowToStop(blip, 5000);
    EXPECT_FLOAT_EQ(blip->pitchStep, -0.5f);
    EXPECT_EQ(blip->pitch, 0.0f);
    system->update(nullptr);
    EXPECT_FLOAT_EQ(pitchOf(blip), 0.5f);
    system->update(nullptr);
    EXPECT_FALSE(pausedOf(blip));
    system->update(nullptr);
    EXPECT_TRUE(pausedOf(blip));
    EXPECT_FLOAT_EQ(pitchOf(blip), 1.0f);
    // Played again it sounds at normal pitch.
    system->play(blip);
    system->update(nullptr);
    EXPECT_FALSE(pausedOf(blip));
    EXPECT_FLOAT_EQ(pitchOf(blip), 1.0f);
}

TEST_F(AudioSystemTest, FilterSweepsEndExactlyOnTheirCutoff) {
    auto music = makeSound("music", 0, 1.0f, -1);
    playPlain(device(), *music.get());

    system->setLowPassFilter(music, 50, 0);
    ASSERT_FALSE(music->filter.isNone());
    EXPECT_EQ(music->filterKind, 0);
    bool attached = false;
    device().effectAttached(music->filter, &attached);
    EXPECT_TRUE(attached);
    EXPECT_FLOAT_EQ(cutoffOf(music), 22000.0f);
    EXPECT_FLOAT_EQ(music->cutoffStep, -3000.0f);
    const float lowPass[] = {19000, 16000, 13000, 10000, 11000, 11000};
    for (float hz : lowPass) {
        system->update(nullptr);
        EXPECT_FLOAT_EQ(cutoffOf(music), hz);
    }
    EXPECT_EQ(music->cutoffStep, 0.0f);

    // Opening it again sweeps back up to 22000 Hz.
    system->clearFilter(music, 100);
    EXPECT_FLOAT_EQ(music->cutoffStep, 100.0f);
    for (int i = 0; i < 200 && music->cutoffStep != 0.0f; ++i) system->update(nullptr);
    EXPECT_FLOAT_EQ(cutoffOf(music), 22000.0f);

    // A new filter replaces the old one, which is freed.
    const audio::EffectHandle old = music->filter;
    system->setHighPassFilter(music, 10, 100);
    EXPECT_NE(music->filter, old);
    audio::EffectKind kind;
    EXPECT_EQ(device().effectKind(old, &kind), audio::Result::InvalidHandle);
    EXPECT_EQ(music->filterKind, 1);
    EXPECT_FLOAT_EQ(cutoffOf(music), 10.0f);
    int updates = 0;
    for (; updates < 100 && music->cutoffStep != 0.0f; ++updates) system->update(nullptr);
    EXPECT_EQ(updates, 23);  // 10 Hz + 22 x 100 Hz passes 2200 Hz, the next update settles
    EXPECT_FLOAT_EQ(cutoffOf(music), 2200.0f);
    system->clearFilter(music, 0);
    EXPECT_FLOAT_EQ(music->cutoff, 0.0f);
    EXPECT_FLOAT_EQ(music->cutoffStep, -3000.0f);

    // At the speed where the step would be nothing, the cutoff is taken at once.
    system->setLowPassFilter(music, 40, 200);
    EXPECT_FLOAT_EQ(cutoffOf(music), 8800.0f);
    system->update(nullptr);
    EXPECT_FLOAT_EQ(cutoffOf(music), 8800.0f);

    // Reset: volume 75, no filter, no variation, normal pitch.
    system->setVariation(music, 20);
    system->setPitch(music, 40, 0);
    system->update(nullptr);
    const audio::EffectHandle highPass = music->filter;
    system->resetEffects(music);
    EXPECT_TRUE(music->filter.isNone());
    EXPECT_EQ(device().effectKind(highPass, &kind), audio::Result::InvalidHandle);
    EXPECT_FLOAT_EQ(volumeOf(music), 0.75f);
    EXPECT_FLOAT_EQ(pitchOf(music), 1.0f);
    EXPECT_EQ(music->randomVolume, 0);
    EXPECT_EQ(music->randomPitch, 0);
    EXPECT_EQ(music->pitchStep, 0.0f);
}

TEST_F(AudioSystemTest, TempoStreamsStartAtTheirBarAndLoopBackToTheirLoopBar) {
    auto theme = makeSound("theme", 0, 5.0f, 120);
    theme->startBar = 2;
    theme->loopBar = 1;
    theme->volume = 0.5f;
    system->setMusicVolume(50);

    // First play: no earlier voice, so the loop runs to the sound's own end.
    system->play(theme);
    std::uint32_t position = 0, start = 0, end = 0;
    device().position(theme->channel, &position, audio::TimeUnit::Milliseconds);
    EXPECT_EQ(position, 4000u);
    device().clipLoopPoints(theme->sound, &start, &end, audio::TimeUnit::Milliseconds);
    EXPECT_EQ(start, 2000u);
    EXPECT_EQ(end, 5000u);
    EXPECT_TRUE(theme->looping);
    EXPECT_FALSE(pausedOf(theme));
    EXPECT_FLOAT_EQ(volumeOf(theme), 0.5f);
    system->update(nullptr);  // from now on the music volume applies
    EXPECT_FLOAT_EQ(volumeOf(theme), 0.25f);

    // Later plays take the loop end of the voice before.
    ASSERT_EQ(device().setLoopPoints(theme->channel, 0, 4500, audio::TimeUnit::Milliseconds), audio::Result::Ok);
    system->play(theme);
    device().clipLoopPoints(theme->sound, &start, &end, audio::TimeUnit::Milliseconds);
    EXPECT_EQ(start, 2000u);
    EXPECT_EQ(end, 4500u);
    device().loopPoints(theme->channel, &start, &end, audio::TimeUnit::Milliseconds);
    EXPECT_EQ(start, 2000u);
    EXPECT_EQ(end, 4500u);

    // It really wraps: 4500 ms of voice from 4000 ms passes the loop end once.
    std::vector<float> out(8000 * 2);
    for (int i = 0; i < 6; ++i) {
        device().render(out.data(), 8000);  // 1/6 s at 48 kHz
        device().update();
    }
    device().position(theme->channel, &position, audio::TimeUnit::Milliseconds);
    EXPECT_GE(position, 2000u);
    EXPECT_LT(position, 4000u);
}

TEST_F(AudioSystemTest, UnloadedAndNeverPlayedSoundsAreHarmless) {
    LogCapture logs;
    AssetEntry entry("broken", "assets/audio/broken.json", nullptr);
    entry.setPayload(payloadKind(AssetType::AUDIO), new AudioStream());
    AssetHandle<AudioStream> broken(&entry);
    system->play(broken);
    EXPECT_TRUE(logs.contains("NO STREAM CURRENTLY LOADED.  "));
    system->play(AssetHandle<AudioStream>());
    int playing = -1, real = -1;
    device().voicesPlaying(&playing, &real);
    EXPECT_EQ(real, 0);

    // Every control on a sound that never played does nothing, and updates
    // run over it without a channel or a filter.
    auto idle = makeSound("idle", 0, 0.5f, -1);
    system->pause(idle);
    system->resume(idle);
    system->stop(idle);
    system->setVolume(idle, 10, 0);
    system->setPitch(idle, 10, 0);
    system->slowToStop(idle, 10);
    system->clearFilter(idle, 0);
    system->setEmitter(idle, nullptr);
    for (int i = 0; i < 5; ++i) system->update(nullptr);
    device().voicesPlaying(&playing, &real);
    EXPECT_EQ(real, 0);
    EXPECT_FALSE(logs.contains("UPDATE ERROR"));
    entry.destroyPayload();
}

TEST_F(AudioSystemTest, StatisticsAndLevelsForTheEditor) {
    auto a = makeSound("a", 1, 0.5f, -1, 1500.0f);
    auto b = makeSound("b", 1);
    system->play(a);
    system->play(b);
    system->pause(b);

    AudioStatistics stats = system->statistics();
    EXPECT_EQ(stats.channelsPlaying, 1);
    EXPECT_EQ(stats.channelsInUse, 2);
    EXPECT_GT(stats.files.sampleBytes, 0);
    EXPECT_GT(stats.memory.current, 0);
    EXPECT_GE(stats.memory.peak, stats.memory.current);
    EXPECT_EQ(stats.cpu.geometry, 0.0f);
    audio::VoiceHandle voice;
    EXPECT_EQ(device().voiceAt(1, &voice), audio::Result::Ok);

    // Levels: the analyser sits on the master bus only while shown.
    EXPECT_EQ(system->spectrum().channels, 0);
    system->showLevels(true);
    system->showLevels(true);
    EXPECT_TRUE(system->levelsShown());
    bool attached = false;
    device().effectAttached(system->getSpectrumEffect(), &attached);
    EXPECT_TRUE(attached);
    std::vector<float> out(2048 * 2);
    device().render(out.data(), 2048);
    const audio::Spectrum s = system->spectrum();
    ASSERT_EQ(s.channels, 2);
    ASSERT_EQ(s.bins, 512);
    const int peak = static_cast<int>(std::max_element(s.magnitude[0], s.magnitude[0] + s.bins) - s.magnitude[0]);
    EXPECT_NEAR(peak * s.binHz, 1500.0f, 2 * s.binHz);

    system->showLevels(false);
    EXPECT_FALSE(system->levelsShown());
    device().effectAttached(system->getSpectrumEffect(), &attached);
    EXPECT_FALSE(attached);
    EXPECT_EQ(system->spectrum().channels, 0);

    // Effects and music play on their own buses, which feed the master bus.
    EXPECT_FALSE(system->effectsBus().isNone());
    EXPECT_FALSE(system->musicBus().isNone());
    ASSERT_EQ(device().setBusPaused(system->effectsBus(), true), audio::Result::Ok);
    device().render(out.data(), 1024);
    EXPECT_EQ(test::measure(out, 0, 1024).peak, 0.0f);
}

TEST_F(AudioSystemTest, ShutdownReleasesSoundsBeforeTheDeviceCloses) {
    auto kept = makeSound("kept", 1);
    EXPECT_EQ(kept.entry()->count(), 2);
    LogCapture logs;
    system->onDeInitialize(engine);
    EXPECT_TRUE(system->loadedSounds().empty());
    EXPECT_EQ(kept.entry()->count(), 1);
    EXPECT_TRUE(logs.contains("Audio Shutdown Successful"));
    // The asset outlives the device: using and releasing it now is harmless.
    system->play(kept);
    system->update(nullptr);
    kept->releaseSound();
    EXPECT_FALSE(kept->loaded);
}

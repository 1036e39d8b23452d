/*
 * Tests the audio device from file to mixed output without sound hardware. The device runs in
 * manual mode, where a test pulls frames with render, so time moves by exact frame counts. A
 * typical test writes a sound file into a temporary directory, loads it as a clip, plays it as a
 * voice, perhaps through a bus or an effect, and measures the rendered samples. Other tests check
 * result codes, the refusal of stale handles, and limits on lengths claimed by file headers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_device.h"
#include "engine/data_structures/oska_log.h"
#include "support/oska_audio_test_support.h"
#include "support/oska_test_support.h"

using namespace oska;
using namespace oska::audio;

namespace {

// A sine of peak A has an RMS level of A / sqrt(2), so expected levels are the amplitude times
// this.
constexpr float kInvSqrt2 = 0.70710678f;

// Gives each test a fresh device at 48000 Hz, the rate on which the frame counts below rely: 48
// frames are one millisecond. The directory is declared before the device, so the device is
// destroyed first, while its files still exist.
class AudioMixer : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceConfig config;
        config.output = OutputMode::Manual;
        ASSERT_EQ(device.init(config), Result::Ok);
        ASSERT_EQ(device.sampleRate(), 48000u);
        ASSERT_EQ(device.outputKind(), OutputKind::Manual);
    }

    // Two floats per frame, left then right. The 99 filling is far outside the mix range, so
    // samples the device failed to write would show up in the measured peak.
    std::vector<float> render(int frames) {
        std::vector<float> out(static_cast<std::size_t>(frames) * 2, 99.0f);
        device.render(out.data(), frames);
        return out;
    }

    // Writes the tone and loads it in one go. The checks here do not stop the test: after a
    // failure the caller still gets a handle, possibly an empty one.
    ClipHandle sine(const std::string& name, float hz, float amplitude, float seconds, LoopMode loop = LoopMode::Off,
                    int rate = 48000) {
        EXPECT_TRUE(test::writeSine(name, hz, amplitude, seconds, rate));
        ClipHandle clip;
        EXPECT_EQ(device.createSound(name.c_str(), loop, &clip), Result::Ok);
        return clip;
    }

    // An empty bus handle plays straight on the master bus. Starting paused lets a test set volume
    // or pitch before the first frame is heard.
    VoiceHandle play(ClipHandle clip, BusHandle bus = {}, bool paused = false) {
        VoiceHandle voice;
        EXPECT_EQ(device.play(clip, bus, paused, &voice), Result::Ok);
        return voice;
    }

    bool playing(VoiceHandle v) {
        bool p = false;
        device.isPlaying(v, &p);
        return p;
    }

    // Counted in the clip's frames, not in rendered ones: at pitch 2 it moves two frames for each
    // one rendered.
    std::uint32_t positionFrames(VoiceHandle v) {
        std::uint32_t p = 0;
        device.position(v, &p, TimeUnit::Frames);
        return p;
    }

    test::TempWorkingDirectory dir;
    Device device;
};

}  // namespace

TEST(AudioResult, TextsOfTheirOwn) {
    EXPECT_STREQ(resultText(Result::Ok), "No error.");
    EXPECT_STREQ(resultText(Result::FileNotFound), "The audio file was not found.");
    EXPECT_STREQ(resultText(Result::InvalidHandle), "The handle is empty, stale or was released.");
    EXPECT_STREQ(resultText(999), "Unknown error.");
    EXPECT_STREQ(resultText(-1), "Unknown error.");
    // Walks the codes from 0 to WrongKind, so a code placed after WrongKind would need this bound
    // moved to be covered.
    for (int code = 0; code <= static_cast<int>(Result::WrongKind); ++code)
        EXPECT_STRNE(resultText(code), "Unknown error.") << code;
}

TEST_F(AudioMixer, DecodesAndResamplesWholeSounds) {
    // Mono and at 44100 Hz on purpose, so that loading has to both resample and widen to two
    // channels.
    ASSERT_TRUE(test::writeSine("tone.wav", 441.0f, 0.5f, 0.5f, 44100, 1));
    ClipHandle clip;
    ASSERT_EQ(device.createSound("tone.wav", LoopMode::Off, &clip), Result::Ok);
    ClipInfo info;
    ASSERT_EQ(device.clipInfo(clip, &info), Result::Ok);
    EXPECT_FALSE(info.stream);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.fileChannels, 1);
    // 0.5 s is 22050 frames in the file and 22050 * 48000 / 44100 = 24000 at the device's rate. A
    // resampler may round by a frame or so at the ends.
    EXPECT_NEAR(static_cast<double>(info.frames), 24000.0, 2.0);
    EXPECT_NEAR(info.lengthMs, 500u, 1u);

    FileUsage files;
    ASSERT_EQ(device.fileUsage(&files), Result::Ok);
    EXPECT_GE(files.sampleBytes, static_cast<std::int64_t>(std::filesystem::file_size("tone.wav")));
    EXPECT_EQ(files.streamBytes, 0);
    MemoryUsage memory;
    ASSERT_EQ(device.memoryUsage(&memory), Result::Ok);
    const std::int64_t withClip = memory.current;
    // The clip is held as stereo floats although the file is mono: 24000 * 2 * 4 = 192000 bytes at
    // least.
    EXPECT_GE(withClip, static_cast<std::int64_t>(24000 * 2 * sizeof(float)));

    // Mono plays on both sides; the resampled tone keeps its level.
    play(clip);
    const auto out = render(4800);
    const auto levels = test::measure(out, 480);
    // 0.5 * 0.7071 is about 0.354.
    EXPECT_NEAR(levels.rms, 0.5f * kInvSqrt2, 0.01f);
    EXPECT_NEAR(levels.peak, 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(out[2 * 1000], out[2 * 1000 + 1]);

    ASSERT_EQ(device.releaseClip(clip), Result::Ok);
    device.memoryUsage(&memory);
    EXPECT_LT(memory.current, withClip);
    // The peak is a high-water mark: releasing the clip lowers the current use but not the peak.
    EXPECT_EQ(memory.peak, withClip);
    EXPECT_EQ(device.clipInfo(clip, &info), Result::InvalidHandle);
    // A second release is refused with a code and does no harm, since the first made the handle
    // stale.
    EXPECT_EQ(device.releaseClip(clip), Result::InvalidHandle);
}

TEST_F(AudioMixer, ReadsOtherFormats) {
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"tone16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::writeSine(c.name, 480.0f, 0.5f, 0.25f, 48000, 2, c.format)) << c.name;
        ClipHandle clip;
        ASSERT_EQ(device.createSound(c.name, LoopMode::Off, &clip), Result::Ok) << c.name;
        const VoiceHandle v = play(clip);
        const auto levels = test::measure(render(4800), 1200);
        // Wider than the 0.01 used for plain WAV, because some of these formats are lossy.
        EXPECT_NEAR(levels.rms, 0.5f * kInvSqrt2, 0.02f) << c.name;
        // Without this the tone would still sound under the next format's and spoil its level.
        device.stop(v);
    }
}

TEST_F(AudioMixer, LoadFailuresGiveCodesWithTexts) {
    // Starts out non-empty so that the check below proves a failed load clears the handle.
    ClipHandle clip{3, 77};
    EXPECT_EQ(device.createSound("missing/nothing.wav", LoopMode::Off, &clip), Result::FileNotFound);
    EXPECT_TRUE(clip.isNone());
    EXPECT_EQ(device.createStream("missing.ogg", LoopMode::On, &clip), Result::FileNotFound);

    test::writeTextFile("notes.wav", "this is not a sound file at all, only some words");
    // The .wav name does not help: the content decides, and plain text is no known format. An
    // empty file gets a different code from one with the wrong content.
    EXPECT_EQ(device.createSound("notes.wav", LoopMode::Off, &clip), Result::UnsupportedFormat);
    test::writeTextFile("empty.wav", "");
    EXPECT_EQ(device.createSound("empty.wav", LoopMode::Off, &clip), Result::FileBad);
    std::filesystem::create_directory("folder.wav");
    // A directory exists, so this is not FileNotFound, but it cannot be read as a file.
    EXPECT_EQ(device.createSound("folder.wav", LoopMode::Off, &clip), Result::FileUnreadable);

    // '\\' separators are accepted.
    std::filesystem::create_directory("sfx");
    ASSERT_TRUE(test::writeSine("sfx/beep.wav", 1000.0f, 0.5f, 0.05f));
    EXPECT_EQ(device.createSound("sfx\\beep.wav", LoopMode::Off, &clip), Result::Ok);

    // The file is there and loads on the open device, so the refusal can only come from the
    // missing init.
    Device closed;
    EXPECT_EQ(closed.createSound("sfx/beep.wav", LoopMode::Off, &clip), Result::NotInitialized);
}

namespace {

// A FLAC file of metadata only: the 42-byte signature and stream header
// (stereo, 16 bits, at rate) claiming `frames` frames, then, when padding is
// not 0, a padding block of that many bytes. It holds no audio at all.
void writeFlacHeader(const std::string& path, std::uint64_t frames, std::uint32_t rate, std::uint32_t padding) {
    // The signature takes four bytes, then one byte of block type and three of block length, 34.
    // Bit 0x80 marks the last metadata block, so it is set only when no padding block follows. 8 +
    // 34 gives the 42 bytes.
    std::vector<unsigned char> bytes = {'f', 'L', 'a', 'C', static_cast<unsigned char>(padding ? 0x00 : 0x80),
                                        0,   0,   34};
    std::size_t bit = bytes.size() * 8;
    // Appends the lowest `bits` bits of value, highest first, adding a zero byte whenever the
    // write position passes the end. Bitwise writing is needed because the rate, channel, depth
    // and length fields do not end on byte borders; together they take 20 + 3 + 5 + 36 = 64 bits,
    // so what follows is aligned again.
    auto put = [&](std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i, ++bit) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            if ((value >> i) & 1u) bytes[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
        }
    };
    put(4096, 16);  // smallest block
    put(4096, 16);  // largest block
    put(0, 24);     // frame sizes unknown
    put(0, 24);
    put(rate, 20);
    // Channels and sample depth are stored less one: 1 means two channels, 15 means 16 bits.
    put(1, 3);   // two channels
    put(15, 5);  // 16 bits
    // 36 bits hold claims up to about 68.7 * 10^9 frames, well above the 10^9 used below.
    put(frames, 36);
    for (int i = 0; i < 16; ++i) put(0, 8);  // no checksum
    if (padding) {
        bytes.push_back(0x81);  // last block: padding
        // The block length is 24 bits, highest byte first, so padding must stay below 2^24.
        bytes.push_back(static_cast<unsigned char>(padding >> 16));
        bytes.push_back(static_cast<unsigned char>(padding >> 8));
        bytes.push_back(static_cast<unsigned char>(padding));
        bytes.resize(bytes.size() + padding, 0);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on the
    // missing file.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A WAV header (stereo, 16 bits, 48 kHz) whose data chunk claims `dataBytes`
// bytes, followed by `frames` silent frames.
void writeWavHeader(const std::string& path, std::uint32_t dataBytes, std::uint32_t frames) {
    std::vector<unsigned char> bytes;
    // Copies exactly four bytes, which is why the "fmt " tag needs its trailing space.
    auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    // Writes the n lowest bytes of v, lowest first, as WAV numbers require; 48000 in four bytes
    // becomes 80 BB 00 00.
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    text("RIFF");
    // The RIFF size counts what follows its own field: 36 header bytes plus the data. With the
    // 4000000000 used below the sum still fits 32 bits.
    le(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(2, 2);
    le(48000, 4);
    // Bytes per second: 4 bytes per stereo 16-bit frame times 48000. The next field is that frame
    // size.
    le(48000 * 4, 4);
    le(4, 2);
    le(16, 2);
    text("data");
    le(dataBytes, 4);
    // The real data depends on `frames` alone, so the file can be far shorter than the header
    // says.
    bytes.resize(bytes.size() + frames * 4, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

// A header may claim any length. A sound is decoded whole only when its file
// can hold what the header claims and the claim stays within the limit; a
// stream is decoded as it plays, so only the file check applies to it. Before,
// a 42-byte FLAC header claiming 10^9 frames had the mixer set aside 8 GB.
TEST_F(AudioMixer, ClaimedLengthsAreCheckedBeforeAnythingIsSetAside) {
    // 600 * 48000 = 28800000 frames. The long file claims one more, so it tests the limit right at
    // its edge.
    const std::uint64_t tenMinutes = 600ull * 48000;
    writeFlacHeader("billion.flac", 1000000000ull, 48000, 0);
    ASSERT_EQ(std::filesystem::file_size("billion.flac"), 42u);
    // 1000 bytes could hold the claim; the sound is still too long.
    writeFlacHeader("long.flac", tenMinutes + 1, 48000, 1000);
    // Ten minutes at 192 kHz would be fine at 48 kHz: the rate does not
    // stretch the limit past what 192 kHz allows.
    writeFlacHeader("fast.flac", 600ull * 192000 + 1, 655350, 4000);
    // Short claims pass both checks; the file then holds no audio.
    writeFlacHeader("empty.flac", 48000, 48000, 1000);
    // libsndfile trims a WAV data chunk to its file: 10^9 frames claimed,
    // four held, four decoded.
    writeWavHeader("billion.wav", 4000000000u, 4);

    struct Case {
        const char* path;
        Result sound;
        Result stream;
        const char* logged;  // a level-2 line holding this, or nothing
    };
    // Three outcomes: the file is too small for its claim, which refuses both ways of loading; the
    // claim is credible but too long, which refuses only the whole decode; or the claim passes. A
    // stream of empty.flac opens because no audio is needed until it plays.
    const Case cases[] = {
        {"billion.flac", Result::FileBad, Result::FileBad,
         "Refusing the audio file [billion.flac]: its header claims 1000000000 frames, more than 42 bytes can hold"},
        {"long.flac", Result::TooLong, Result::Ok, "Refusing the sound [long.flac]: 28800001 frames at 48000 Hz"},
        {"fast.flac", Result::TooLong, Result::Ok, "Refusing the sound [fast.flac]"},
        {"empty.flac", Result::FileBad, Result::Ok, nullptr},
        {"billion.wav", Result::Ok, Result::Ok, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new capture for each file, so a line logged for an earlier one cannot satisfy this
        // one.
        test::LogCapture log;
        ClipHandle clip;
        EXPECT_EQ(device.createSound(c.path, LoopMode::Off, &clip), c.sound);
        if (c.sound == Result::Ok) {
            ClipInfo info;
            ASSERT_EQ(device.clipInfo(clip, &info), Result::Ok);
            // Only billion.wav loads as a sound, so the count can be fixed at the four frames it
            // really holds.
            EXPECT_EQ(info.frames, 4u);
            device.releaseClip(clip);
        }
        ClipHandle stream;
        EXPECT_EQ(device.createStream(c.path, LoopMode::On, &stream), c.stream);
        if (c.stream == Result::Ok) device.releaseClip(stream);
        if (c.logged) {
            bool found = false;
            // One matching error line is enough; the others may say anything. On failure the first
            // logged line is printed as a hint.
            for (const auto& e : log.entries())
                found |= e.level == LOG_ERROR && e.text.find(c.logged) != std::string::npos;
            EXPECT_TRUE(found) << (log.entries().empty() ? "(nothing logged)" : log.entries().front().text);
        }
        // Nothing the size of a claim was ever held.
        MemoryUsage memory;
        ASSERT_EQ(device.memoryUsage(&memory), Result::Ok);
        // The peak never falls during the test, so this also covers the files before this one. The
        // largest claim that passes both checks, 48000 frames, would need only 48000 * 8 = 384000
        // bytes.
        EXPECT_LT(memory.peak, 16 * 1024 * 1024);
    }
    EXPECT_STREQ(resultText(Result::TooLong), "The sound is too long to be decoded whole; play it as a stream.");
}

TEST_F(AudioMixer, VolumeScalesLevelAndPitchChangesSpeed) {
    const ClipHandle clip = sine("a.wav", 480.0f, 0.8f, 0.1f);
    struct Case {
        float volume;
        float expectedPeak;
    };
    // The last case would reach 0.8 * 2 = 1.6 and comes out as 1.
    for (const Case c : {Case{1.0f, 0.8f}, Case{0.5f, 0.4f}, Case{0.0f, 0.0f}, Case{2.0f, 1.0f}}) {
        // Started paused so that the volume already holds for the first frame; otherwise the peak
        // could include full-level samples.
        const VoiceHandle v = play(clip, {}, true);
        ASSERT_EQ(device.setVolume(v, c.volume), Result::Ok);
        ASSERT_EQ(device.setPaused(v, false), Result::Ok);
        const auto levels = test::measure(render(2400));
        EXPECT_NEAR(levels.peak, c.expectedPeak, 0.01f) << c.volume;  // the final mix is clamped to 1
        device.stop(v);
    }

    // 0.1 s at pitch 2 lasts 0.05 s; at pitch 1 it is still going then.
    const VoiceHandle normal = play(clip);
    const VoiceHandle fast = play(clip);
    ASSERT_EQ(device.setPitch(fast, 2.0f), Result::Ok);
    // The clip has 4800 frames. At pitch 2, 2300 rendered frames use 4600 of them, and 200 more
    // run past the end. The normal voice is then at 2500 and ends within the next 2400.
    render(2300);
    EXPECT_TRUE(playing(fast));
    render(200);
    EXPECT_FALSE(playing(fast));
    EXPECT_TRUE(playing(normal));
    render(2400);
    EXPECT_FALSE(playing(normal));

    // Pitch is clamped at zero and a stopped rate holds the position.
    const VoiceHandle held = play(clip);
    render(100);
    // A negative pitch is accepted and stored as 0, while the NaN and infinity below are refused.
    // The 100 frames before it make the held position differ from the start.
    ASSERT_EQ(device.setPitch(held, -3.0f), Result::Ok);
    float p = 5.0f;
    device.pitch(held, &p);
    EXPECT_EQ(p, 0.0f);
    const auto before = positionFrames(held);
    render(1000);
    EXPECT_EQ(positionFrames(held), before);
    EXPECT_EQ(device.setPitch(held, std::nanf("")), Result::InvalidParam);
    EXPECT_EQ(device.setVolume(held, INFINITY), Result::InvalidParam);
}

TEST_F(AudioMixer, PauseHoldsAndStopEnds) {
    const ClipHandle clip = sine("a.wav", 480.0f, 0.5f, 1.0f);
    const VoiceHandle v = play(clip);
    render(4800);
    // At pitch 1 and the device's own rate, each rendered frame moves the voice by one clip frame.
    EXPECT_EQ(positionFrames(v), 4800u);

    ASSERT_EQ(device.setPaused(v, true), Result::Ok);
    EXPECT_EQ(test::measure(render(4800)).peak, 0.0f);
    EXPECT_EQ(positionFrames(v), 4800u);
    EXPECT_TRUE(playing(v));  // paused voices still exist
    // Two counts: voices that are heard, and voices that hold a slot. A paused voice is only in
    // the second.
    int sounding = -1, used = -1;
    device.voicesPlaying(&sounding, &used);
    EXPECT_EQ(sounding, 0);
    EXPECT_EQ(used, 1);

    ASSERT_EQ(device.setPaused(v, false), Result::Ok);
    EXPECT_GT(test::measure(render(480)).peak, 0.4f);
    std::uint32_t ms = 0;
    device.position(v, &ms, TimeUnit::Milliseconds);
    // 4800 frames before the pause and 480 after it make 5280, or 5280 / 48 = 110 ms. The 4800
    // rendered while paused do not count.
    EXPECT_EQ(ms, 110u);

    ASSERT_EQ(device.setPosition(v, 500, TimeUnit::Milliseconds), Result::Ok);
    EXPECT_EQ(positionFrames(v), 24000u);
    // The clip has frames 0 to 47999, so 48000 is the first position outside it and is refused,
    // not clamped.
    EXPECT_EQ(device.setPosition(v, 48000, TimeUnit::Frames), Result::InvalidParam);

    ASSERT_EQ(device.stop(v), Result::Ok);
    EXPECT_FALSE(playing(v));
    EXPECT_EQ(test::measure(render(480)).peak, 0.0f);
}

TEST_F(AudioMixer, LoopPointsWrap) {
    // A ramp 0, 1/1000, 2/1000 ... shows which frame is being played.
    ASSERT_TRUE(test::writeSoundFile("ramp.wav", 48000, 1, 1000, [](int i) { return i / 1000.0f; }));
    ClipHandle clip;
    ASSERT_EQ(device.createSound("ramp.wav", LoopMode::On, &clip), Result::Ok);
    // Refused pairs: a start after the end, then an end beyond the 1000 frames. An end equal to
    // the length would still be inside.
    EXPECT_EQ(device.setClipLoopPoints(clip, 600, 200, TimeUnit::Frames), Result::InvalidParam);
    EXPECT_EQ(device.setClipLoopPoints(clip, 0, 1001, TimeUnit::Frames), Result::InvalidParam);
    ASSERT_EQ(device.setClipLoopPoints(clip, 200, 600, TimeUnit::Frames), Result::Ok);

    const VoiceHandle v = play(clip);
    std::uint32_t s = 0, e = 0;
    ASSERT_EQ(device.loopPoints(v, &s, &e, TimeUnit::Frames), Result::Ok);
    EXPECT_EQ(s, 200u);
    EXPECT_EQ(e, 600u);
    const auto out = render(1000);
    // The loop end is exclusive. Output frames 0 to 599 play the clip from its start, frame 600 is
    // clip frame 200 again, and frame 999 is clip frame 200 + 399 = 599.
    EXPECT_NEAR(out[2 * 599], 0.599f, 1e-4f);
    EXPECT_NEAR(out[2 * 600], 0.200f, 1e-4f);  // back to the loop start
    EXPECT_NEAR(out[2 * 999], 0.599f, 1e-4f);
    // The wrap happens as soon as the end is reached: the voice reports 200, not 600.
    EXPECT_EQ(positionFrames(v), 200u);
    EXPECT_TRUE(playing(v));

    // Looping switched off: it plays on past the loop end and ends with the clip.
    ASSERT_EQ(device.setLooping(v, false), Result::Ok);
    // From 200, 799 frames lead to 999, the last frame, so the voice still lives; two more take it
    // past 1000.
    render(799);
    EXPECT_TRUE(playing(v));
    render(2);
    EXPECT_FALSE(playing(v));

    // A clip made without looping plays once.
    ClipHandle once;
    ASSERT_EQ(device.createSound("ramp.wav", LoopMode::Off, &once), Result::Ok);
    const VoiceHandle w = play(once);
    // One frame more than the clip holds, so the voice has certainly run out.
    render(1001);
    EXPECT_FALSE(playing(w));
}

TEST_F(AudioMixer, StaleHandlesAreRefused) {
    const ClipHandle clip = sine("a.wav", 480.0f, 0.5f, 0.01f);
    const VoiceHandle none;
    const VoiceHandle v = play(clip);
    // 0.01 s is 480 frames, so 960 run well past the end and free the voice's slot.
    render(960);  // the clip ends
    // Three ways to be invalid: never assigned, ended, and a slot number beyond the device's
    // voices.
    for (const VoiceHandle h : {none, v, VoiceHandle{9999, 1}}) {
        EXPECT_EQ(device.setVolume(h, 1.0f), Result::InvalidHandle);
        EXPECT_EQ(device.setPitch(h, 1.0f), Result::InvalidHandle);
        EXPECT_EQ(device.setPaused(h, false), Result::InvalidHandle);
        EXPECT_EQ(device.stop(h), Result::InvalidHandle);
        EXPECT_EQ(device.setPosition(h, 0, TimeUnit::Milliseconds), Result::InvalidHandle);
        // Starting values differ from the expected ones, which proves that a refused read still
        // writes its output: volume 0, pitch 1, paused, not playing. Callers that ignore the code
        // get these values.
        float volume = 5.0f, pitch = 5.0f;
        bool paused = false, isPlaying = true;
        EXPECT_EQ(device.volume(h, &volume), Result::InvalidHandle);
        EXPECT_EQ(device.pitch(h, &pitch), Result::InvalidHandle);
        EXPECT_EQ(device.paused(h, &paused), Result::InvalidHandle);
        EXPECT_EQ(device.isPlaying(h, &isPlaying), Result::InvalidHandle);
        EXPECT_EQ(volume, 0.0f);
        EXPECT_EQ(pitch, 1.0f);
        EXPECT_TRUE(paused);
        EXPECT_FALSE(isPlaying);
    }

    // A new voice in the same slot does not answer to the old handle.
    const VoiceHandle again = play(clip);
    // The slot is reused, so the slot number alone cannot tell the two voices apart; the handle
    // carries more than that, and the old one stays dead.
    EXPECT_EQ(again.slot, v.slot);
    EXPECT_EQ(device.setVolume(v, 0.0f), Result::InvalidHandle);
    float volume = 0.0f;
    device.volume(again, &volume);
    // The refused setVolume through the old handle must not have reached the new voice.
    EXPECT_EQ(volume, 1.0f);

    // Releasing the clip ends its voices.
    ASSERT_EQ(device.releaseClip(clip), Result::Ok);
    EXPECT_FALSE(playing(again));
    EXPECT_EQ(device.play(clip, {}, false, nullptr), Result::InvalidHandle);
}

TEST(AudioDevice, VoicesAreTakenOverOldestFirstAndHandlesDieWithTheDevice) {
    test::TempWorkingDirectory dir;
    ASSERT_TRUE(test::writeSine("a.wav", 480.0f, 0.1f, 1.0f));
    Device device;
    DeviceConfig config;
    config.output = OutputMode::Manual;
    // Two voices make the takeover easy to reach: the third play below has to take a slot.
    config.maxVoices = 2;
    ASSERT_EQ(device.init(config), Result::Ok);
    ClipHandle clip;
    ASSERT_EQ(device.createSound("a.wav", LoopMode::Off, &clip), Result::Ok);
    VoiceHandle a, b, c;
    device.play(clip, {}, false, &a);
    device.play(clip, {}, false, &b);
    device.play(clip, {}, false, &c);
    bool p = false;
    // The oldest voice, a, gave up its slot to c, so its handle is stale while b plays on.
    EXPECT_EQ(device.isPlaying(a, &p), Result::InvalidHandle);
    EXPECT_EQ(device.isPlaying(b, &p), Result::Ok);
    EXPECT_EQ(device.isPlaying(c, &p), Result::Ok);
    VoiceHandle slot1;
    // Voices are indexed from 0, so with two of them 1 is the last valid index and 2 is refused.
    EXPECT_EQ(device.voiceAt(1, &slot1), Result::Ok);
    EXPECT_EQ(device.voiceAt(2, &slot1), Result::InvalidParam);

    ASSERT_EQ(device.close(), Result::Ok);
    EXPECT_EQ(Device::current(), nullptr);
    // This voice was still playing when the device closed; closing ends the handle with it.
    EXPECT_EQ(device.isPlaying(b, &p), Result::InvalidHandle);
    EXPECT_EQ(device.releaseClip(clip), Result::InvalidHandle);  // safe after close
    // Closing twice is allowed and reports Ok.
    EXPECT_EQ(device.close(), Result::Ok);

    // Handles of one device are never valid on another.
    Device other;
    ASSERT_EQ(other.init(config), Result::Ok);
    EXPECT_EQ(Device::current(), &other);
    ClipHandle otherClip;
    ASSERT_EQ(other.createSound("a.wav", LoopMode::Off, &otherClip), Result::Ok);
    // Both clips sit in the same slot number, so the refusals below cannot come from the slot
    // alone.
    EXPECT_EQ(otherClip.slot, clip.slot);
    EXPECT_EQ(other.releaseClip(clip), Result::InvalidHandle);
    EXPECT_EQ(other.play(clip, {}, false, &a), Result::InvalidHandle);
}

TEST_F(AudioMixer, BusVolumesMultiplyAndBusPauseHolds) {
    const ClipHandle clip = sine("a.wav", 480.0f, 0.8f, 1.0f);
    BusHandle music;
    ASSERT_EQ(device.createBus(&music), Result::Ok);
    const VoiceHandle v = play(clip, music);
    device.setVolume(v, 0.5f);
    ASSERT_EQ(device.setBusVolume(music, 0.5f), Result::Ok);
    // Clip, voice and bus levels multiply: 0.8 * 0.5 * 0.5 = 0.2. Halving the master bus then
    // gives 0.1.
    EXPECT_NEAR(test::measure(render(1200)).peak, 0.2f, 0.005f);
    ASSERT_EQ(device.setBusVolume(device.masterBus(), 0.5f), Result::Ok);
    EXPECT_NEAR(test::measure(render(1200)).peak, 0.1f, 0.005f);
    float g = 0.0f;
    device.busVolume(music, &g);
    EXPECT_EQ(g, 0.5f);

    // A paused bus is silent and its voices hold their place.
    const auto before = positionFrames(v);
    ASSERT_EQ(device.setBusPaused(music, true), Result::Ok);
    EXPECT_EQ(test::measure(render(1200)).peak, 0.0f);
    EXPECT_EQ(positionFrames(v), before);
    device.setBusPaused(music, false);

    // Releasing a bus hands its voices to the master bus.
    EXPECT_EQ(device.releaseBus(device.masterBus()), Result::InvalidParam);
    ASSERT_EQ(device.releaseBus(music), Result::Ok);
    EXPECT_EQ(device.setBusVolume(music, 1.0f), Result::InvalidHandle);
    // The music bus's 0.5 no longer applies, but the voice's and the master's do: 0.8 * 0.5 * 0.5
    // = 0.2. The voice itself was not interrupted.
    EXPECT_NEAR(test::measure(render(1200)).peak, 0.2f, 0.005f);
    EXPECT_EQ(device.play(clip, music, false, nullptr), Result::InvalidHandle);
}

TEST_F(AudioMixer, FiltersShapeTheTone) {
    const ClipHandle low = sine("low.wav", 150.0f, 0.5f, 1.0f);
    const ClipHandle high = sine("high.wav", 9000.0f, 0.5f, 1.0f);
    EffectHandle lowPass, highPass;
    ASSERT_EQ(device.createEffect(EffectKind::LowPass, &lowPass), Result::Ok);
    ASSERT_EQ(device.createEffect(EffectKind::HighPass, &highPass), Result::Ok);
    float cutoff = 0.0f;
    device.cutoff(lowPass, &cutoff);
    // The stored value stays as given even though half the sample rate is 24000 Hz; a caller reads
    // back what it set.
    EXPECT_EQ(cutoff, 22000.0f);  // reads back as set, beyond what the filter can use at 48 kHz
    device.cutoff(highPass, &cutoff);
    EXPECT_EQ(cutoff, 10.0f);

    // Plays the clip through one effect and returns the output level as a share of the unfiltered
    // one: near 1 passes, near 0 is blocked. The voice is stopped so that the next call measures
    // its own tone alone.
    const auto levelThrough = [&](ClipHandle clip, EffectHandle effect, float hz) {
        const VoiceHandle v = play(clip);
        EXPECT_EQ(device.setCutoff(effect, hz), Result::Ok);
        EXPECT_EQ(device.attachEffect(v, effect), Result::Ok);
        const float rms = test::measure(render(9600), 2400).rms;
        device.stop(v);
        return rms / (0.5f * kInvSqrt2);
    };
    EXPECT_GT(levelThrough(low, lowPass, 1000.0f), 0.95f);
    EXPECT_LT(levelThrough(high, lowPass, 1000.0f), 0.03f);
    EXPECT_LT(levelThrough(low, highPass, 2000.0f), 0.01f);
    EXPECT_GT(levelThrough(high, highPass, 2000.0f), 0.95f);

    // Inactive, the filter lets everything through; detached, too.
    const VoiceHandle v = play(high);
    device.attachEffect(v, lowPass);
    ASSERT_EQ(device.setEffectActive(lowPass, false), Result::Ok);
    // Unfiltered, the tone measures 0.5 * 0.7071, about 0.354, so 0.34 means nearly all of it came
    // through. The low pass still has the 1000 Hz cutoff from the calls above.
    EXPECT_GT(test::measure(render(4800), 1200).rms, 0.34f);
    device.setEffectActive(lowPass, true);
    EXPECT_LT(test::measure(render(4800), 1200).rms, 0.02f);
    ASSERT_EQ(device.detachEffect(v, lowPass), Result::Ok);
    // The effect and voice are both valid but no longer connected, so this is a bad parameter and
    // not a bad handle.
    EXPECT_EQ(device.detachEffect(v, lowPass), Result::InvalidParam);
    EXPECT_GT(test::measure(render(4800), 1200).rms, 0.34f);

    // On the master bus it filters the whole mix; released, it is gone from it.
    ASSERT_EQ(device.attachEffect(device.masterBus(), lowPass), Result::Ok);
    // The voice has no effect of its own now; only the filter on the master bus can silence it.
    EXPECT_LT(test::measure(render(4800), 1200).rms, 0.02f);
    // Released while still attached: the device takes it off the bus by itself, with no detach
    // needed first.
    ASSERT_EQ(device.releaseEffect(lowPass), Result::Ok);
    EXPECT_GT(test::measure(render(4800), 1200).rms, 0.34f);
    EXPECT_EQ(device.setCutoff(lowPass, 100.0f), Result::InvalidHandle);
    // The high pass was not released, so it is the negative value that is refused.
    EXPECT_EQ(device.setCutoff(highPass, -1.0f), Result::InvalidParam);
}

TEST_F(AudioMixer, SpectrumPeakMatchesTheTone) {
    // 1500 Hz lands exactly on bin 32 of a 1024-frame window at 48 kHz.
    const ClipHandle clip = sine("a.wav", 1500.0f, 0.5f, 1.0f);
    EffectHandle fft;
    ASSERT_EQ(device.createEffect(EffectKind::Spectrum, &fft), Result::Ok);
    // The handle is valid, but a spectrum effect has no cutoff; this has its own code.
    EXPECT_EQ(device.setCutoff(fft, 100.0f), Result::WrongKind);
    EXPECT_EQ(device.setSpectrumWindow(fft, 1000, WindowShape::Hann), Result::InvalidParam);
    ASSERT_EQ(device.setSpectrumWindow(fft, 1024, WindowShape::Hann), Result::Ok);
    ASSERT_EQ(device.attachEffect(device.masterBus(), fft), Result::Ok);
    bool attached = false;
    device.effectAttached(fft, &attached);
    EXPECT_TRUE(attached);

    const VoiceHandle v = play(clip);
    // Twice the window length, so at least one whole window of the tone has been heard.
    render(2048);
    Spectrum spectrum;
    ASSERT_EQ(device.spectrum(fft, &spectrum), Result::Ok);
    ASSERT_EQ(spectrum.channels, 2);
    ASSERT_EQ(spectrum.bins, 512);
    // Each bin is 48000 / 1024 = 46.875 Hz wide, and 1500 / 46.875 = 32. Half the window length
    // gives the 512 bins.
    EXPECT_FLOAT_EQ(spectrum.binHz, 46.875f);
    for (int c = 0; c < 2; ++c) {
        int peak = 0;
        for (int k = 1; k < spectrum.bins; ++k)
            if (spectrum.magnitude[c][k] > spectrum.magnitude[c][peak]) peak = k;
        EXPECT_EQ(peak, 32);
        // Magnitudes are scaled so that a tone on a bin reads as its amplitude, here 0.5. Bin 100,
        // at 4687.5 Hz, is far from the tone and stays near zero.
        EXPECT_NEAR(spectrum.magnitude[c][peak], 0.5f, 0.02f);
        EXPECT_LT(spectrum.magnitude[c][100], 0.01f);
    }

    // At pitch 2 the peak moves to twice the frequency.
    device.setPitch(v, 2.0f);
    // Again two window lengths, so the last window holds only the faster tone and nothing of the
    // old one.
    render(2048);
    ASSERT_EQ(device.spectrum(fft, &spectrum), Result::Ok);
    int peak = 0;
    for (int k = 1; k < spectrum.bins; ++k)
        if (spectrum.magnitude[0][k] > spectrum.magnitude[0][peak]) peak = k;
    // 3000 / 46.875 = 64.
    EXPECT_EQ(peak, 64);

    // Removed from the master bus it stops listening.
    ASSERT_EQ(device.detachEffect(device.masterBus(), fft), Result::Ok);
    device.stop(v);
    // This render is silent. An effect still listening would have replaced its window with
    // silence, and bin 64 would have dropped to zero.
    render(2048);
    device.spectrum(fft, &spectrum);
    EXPECT_NEAR(spectrum.magnitude[0][64], 0.5f, 0.02f);  // still the last window heard
}

TEST_F(AudioMixer, Statistics) {
    const ClipHandle clip = sine("a.wav", 480.0f, 0.5f, 1.0f);
    play(clip);
    // Started paused, so it takes a slot without being heard; the two counts below differ by
    // exactly this voice.
    play(clip, {}, true);
    int sounding = 0, used = 0;
    ASSERT_EQ(device.voicesPlaying(&sounding, &used), Result::Ok);
    EXPECT_EQ(sounding, 1);
    EXPECT_EQ(used, 2);
    VoiceHandle first;
    // Index 1 is the second voice, so a paused one can be looked up as well.
    ASSERT_EQ(device.voiceAt(1, &first), Result::Ok);
    CpuUsage cpu;
    EXPECT_EQ(device.cpuUsage(&cpu), Result::Ok);
    EXPECT_EQ(cpu.geometry, 0.0f);
    // The load depends on the machine, so only its range as a percentage is checked.
    EXPECT_GE(cpu.total, 0.0f);
    EXPECT_LE(cpu.total, 100.0f);
}

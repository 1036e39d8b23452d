#pragma once
// Reading audio files through libsndfile (WAV, AIFF, FLAC, Ogg/Vorbis, Opus,
// MP3), counting every byte read, and converting frames to the stereo float
// layout the mixer plays.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/oska_audio_types.h"

typedef struct sf_private_tag SNDFILE;

namespace oska::audio {

namespace detail {
struct CountingSource {
    std::FILE* fp = nullptr;
    std::int64_t length = 0;
    std::int64_t* counter = nullptr;
};
}  // namespace detail

// An open audio file. Reads go through a counting reader so the device can
// report bytes read per category. Not thread-safe: one thread at a time.
class AudioFile {
public:
    // The most frames any format the decoder reads can pack into one byte of
    // file. The densest is FLAC: a frame of up to 65,535 samples, all one
    // constant value, still takes more than ten bytes. A header claiming more
    // frames than its file could hold this way is refused.
    static constexpr std::int64_t kMostFramesPerFileByte = 65536;
    // readStereo decodes at most this many samples (frames × channels) at a
    // time, so its scratch stays small whatever the caller asks for.
    static constexpr std::uint32_t kReadChunkSamples = 65536;

    AudioFile() = default;
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens path ('\\' is accepted as a separator). byteCounter, when given,
    // has every byte read from the file added to it. A header whose frame
    // count the file cannot hold is refused (logged) with FileBad.
    Result open(const std::string& path, std::int64_t* byteCounter);
    // How many times open was called, since the program started (any thread).
    static std::uint64_t opens();
    void close();
    bool isOpen() const { return m_sndfile != nullptr; }

    std::uint32_t frames() const { return m_frames; }
    std::uint32_t sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Reads up to `frames` frames as interleaved stereo (mono is copied to
    // both sides, more than two channels are folded down). Returns the frames
    // read; fewer means the end of the file.
    std::uint32_t readStereo(float* out, std::uint32_t frames);
    bool seek(std::uint32_t frame);

private:
    std::uint32_t readStereoChunk(float* out, std::uint32_t frames);

    detail::CountingSource m_source;
    SNDFILE* m_sndfile = nullptr;
    std::uint32_t m_frames = 0;
    std::uint32_t m_sampleRate = 0;
    int m_channels = 0;
    std::vector<float> m_scratch;
};

// Linear-interpolation resampling of interleaved stereo from one rate to another.
std::vector<float> resampleStereo(const std::vector<float>& in, std::uint32_t fromRate, std::uint32_t toRate);

// Normalises a path given with '\\' separators.
std::string normalizeAudioPath(const char* path);

}  // namespace oska::audio

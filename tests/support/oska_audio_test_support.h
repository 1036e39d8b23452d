#pragma once
// Audio fixtures for the tests: tone files written with libsndfile and level
// measurements of rendered output.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace oska::test {

// Writes `frames` frames of `channels` channels at `rate`, sample i of each
// channel given by fn(i). Format: WAV float unless another format is given.
inline bool writeSoundFile(const std::string& path, int rate, int channels, int frames,
                           const std::function<float(int)>& fn, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> data(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) data[static_cast<std::size_t>(i) * channels + c] = fn(i);
    const sf_count_t written = sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return written == frames;
}

inline bool writeSine(const std::string& path, float hz, float amplitude, float seconds, int rate = 48000,
                      int channels = 1, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    const int frames = static_cast<int>(std::lround(seconds * static_cast<float>(rate)));
    return writeSoundFile(path, rate, channels, frames, [&](int i) {
        return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    }, format);
}

struct Levels {
    float rms = 0.0f;
    float peak = 0.0f;
};

// Levels of the left side (or both sides) of interleaved stereo.
inline Levels measure(const std::vector<float>& stereo, std::size_t firstFrame = 0, std::size_t lastFrame = SIZE_MAX) {
    Levels l;
    double sum = 0.0;
    std::size_t n = 0;
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t i = firstFrame; i < std::min(frames, lastFrame); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float v = stereo[2 * i + c];
            sum += static_cast<double>(v) * v;
            l.peak = std::max(l.peak, std::fabs(v));
            ++n;
        }
    }
    l.rms = n ? static_cast<float>(std::sqrt(sum / static_cast<double>(n))) : 0.0f;
    return l;
}

}  // namespace oska::test

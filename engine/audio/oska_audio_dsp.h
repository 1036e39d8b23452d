#pragma once
// Signal-processing pieces of the audio layer: the second-order filter used by
// the low-pass and high-pass effects, and the FFT behind the spectrum analyser.

#include <complex>
#include <cstdint>
#include <vector>

#include "engine/audio/oska_audio_types.h"

namespace oska::audio {

// A second-order (biquad) filter section, Q fixed at 1/sqrt(2), one state per
// stereo side. Coefficients follow the usual audio-cookbook formulas.
struct Biquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1[2] = {0.0f, 0.0f};
    float z2[2] = {0.0f, 0.0f};

    void design(bool highPass, float cutoffHz, float sampleRate);
    void reset();
    // Filters interleaved stereo in place.
    void process(float* stereo, int frames);
};

// Lowest and highest cutoff the filters actually use at a given output rate.
float clampCutoff(float cutoffHz, float sampleRate);

// In-place radix-2 FFT; data.size() must be a power of two.
void fft(std::vector<std::complex<float>>& data);

// Window weight of sample i of n.
float windowWeight(WindowShape shape, int i, int n);

bool isPowerOfTwo(std::uint32_t v);

}  // namespace oska::audio

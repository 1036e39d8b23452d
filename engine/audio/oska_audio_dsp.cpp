/*
 * Holds the signal arithmetic that the mixer's effects are built on: a second-order filter, an FFT
 * and window weights. A Biquad needs design() before process() has an effect, and it carries its
 * state from block to block until reset() clears it. For a spectrum, the samples are weighted with
 * windowWeight() before they go through fft().
 */
#include "engine/audio/oska_audio_dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oska::audio {

float clampCutoff(float cutoffHz, float sampleRate) {
    // At 48000 Hz the ceiling is 21600 Hz, so a request for 22000 is lowered. This keeps w0 at or
    // below 0.9 pi.
    const float hi = 0.45f * sampleRate;
    if (!(cutoffHz >= 10.0f)) return 10.0f;  // also catches NaN
    return std::min(cutoffHz, hi);
}

void Biquad::design(bool highPass, float cutoffHz, float sampleRate) {
    const double f = clampCutoff(cutoffHz, sampleRate);
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / std::numbers::sqrt2;  // sin / (2Q) with Q = 1/sqrt(2)
    const double a0 = 1.0 + alpha;
    double nb0, nb1, nb2;
    if (highPass) {
        nb0 = (1.0 + cosw) / 2.0;
        nb1 = -(1.0 + cosw);
        nb2 = (1.0 + cosw) / 2.0;
    } else {
        nb0 = (1.0 - cosw) / 2.0;
        nb1 = 1.0 - cosw;
        nb2 = (1.0 - cosw) / 2.0;
    }
    // Dividing by a0 here spares process() the division. The state in z1 and z2 is left alone, so
    // a cutoff can change while sound is running.
    b0 = static_cast<float>(nb0 / a0);
    b1 = static_cast<float>(nb1 / a0);
    b2 = static_cast<float>(nb2 / a0);
    a1 = static_cast<float>(-2.0 * cosw / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
}

void Biquad::reset() {
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0f;
}

void Biquad::process(float* stereo, int frames) {
    // Transposed direct form II.
    for (int c = 0; c < 2; ++c) {
        float s1 = z1[c], s2 = z2[c];
        for (int i = 0; i < frames; ++i) {
            float& x = stereo[2 * i + c];
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            // x refers into the buffer, so it is overwritten last: s1 and s2 still need the input
            // sample.
            x = y;
        }
        // Flush denormals so a silent tail costs nothing.
        if (std::fabs(s1) < 1e-20f) s1 = 0.0f;
        if (std::fabs(s2) < 1e-20f) s2 = 0.0f;
        z1[c] = s1;
        z2[c] = s2;
    }
}

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void fft(std::vector<std::complex<float>>& a) {
    const std::size_t n = a.size();
    // Puts the input in bit-reversed order; with 8 entries, 1 trades with 4 and 3 with 6. The test
    // i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<float> wl(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        for (std::size_t i = 0; i < n; i += len) {
            // Restarting w for each group keeps rounding errors from building up across groups.
            std::complex<float> w(1.0f, 0.0f);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<float> u = a[i + k];
                const std::complex<float> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

float windowWeight(WindowShape shape, int i, int n) {
    // Also avoids dividing by n - 1 = 0. For n = 5, Hann gives 0, 0.5, 1, 0.5, 0.
    if (n <= 1) return 1.0f;
    const double x = static_cast<double>(i) / static_cast<double>(n - 1);
    const double tau = 2.0 * std::numbers::pi;
    switch (shape) {
        case WindowShape::Rectangle: return 1.0f;
        case WindowShape::Triangle: return static_cast<float>(1.0 - std::fabs(2.0 * x - 1.0));
        case WindowShape::Hamming: return static_cast<float>(0.54 - 0.46 * std::cos(tau * x));
        case WindowShape::Hann: return static_cast<float>(0.5 - 0.5 * std::cos(tau * x));
        case WindowShape::Blackman:
            return static_cast<float>(0.42 - 0.5 * std::cos(tau * x) + 0.08 * std::cos(2.0 * tau * x));
    }
    return 1.0f;
}

}  // namespace oska::audio

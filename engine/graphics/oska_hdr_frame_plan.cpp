/*
 * Turns the live HDR settings into plain numbers for one presentation, without calling GL.
 * planHDRFrame picks the methods and the blurred range lo to hi - 1, and planHDRSum derives from
 * that plan the level the blurs are added into and their texel weights. The level list from
 * hdrBloomLevels is shared state: it must be filled for the current size before hdrBlurEnd, or
 * anything built on it, gives a usable answer.
 */
#include "engine/graphics/oska_hdr_frame_plan.h"

#include <algorithm>

namespace oska {

namespace {

constexpr float kAberrationScale = 0.00052083336f;  // 1 / 1920

}  // namespace

// For 1920 x 1080 the larger side gives 11 levels, the last 1 x 1; a chain with no positive side
// has none.
std::uint32_t bloomLevelCount(std::int32_t width, std::int32_t height) {
    const std::int32_t m = std::max(width, height);
    if (m <= 0) return 0;
    std::uint32_t count = 0;
    for (std::int32_t v = m; v > 0; v >>= 1) ++count;  // floor(log2(m)) + 1
    return count;
}

std::vector<glm::ivec2> bloomLevelSizes(std::int32_t width, std::int32_t height) {
    std::vector<glm::ivec2> sizes;
    const std::uint32_t n = bloomLevelCount(width, height);
    sizes.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) sizes.emplace_back(std::max(width >> i, 1), std::max(height >> i, 1));
    return sizes;
}

std::vector<glm::ivec2>& hdrBloomLevels() {
    static std::vector<glm::ivec2> list;
    return list;
}

HDRFramePlan planHDRFrame(const HDRLiveSettings& settings, glm::ivec2 targetSize) {
    HDRFramePlan p;
    const HDRConfiguration& l = settings.live();
    if (l.displayMethod == ORIGINAL) return p;
    // The override is reached only past the ORIGINAL check above, so it cannot switch the chain on
    // by itself.
    p.displayMethod = settings.overrideDisplay ? settings.overrideDisplayMethod : l.displayMethod;
    p.postBloomMethod = l.postBloomMethod;
    // A method outside the tables has no shader: nothing is presented.
    if (p.displayMethod < HDR_GAMMA_REINHARD || p.displayMethod > HDR_MANUAL) return p;
    if (p.postBloomMethod < BLUR || p.postBloomMethod > COLOR_BLOOM_WARP_CONSOLE) return p;
    p.present = true;
    p.lo = l.minBloomIterations;
    p.hi = l.maxBloomIterations;
    // Low quality skips levels 0 and 1. Raising hi along with lo keeps the range from inverting: 0
    // to 1 becomes 2 to 2, which blurs nothing.
    if (settings.bloomLowQuality()) {
        p.lo = std::max(p.lo, 2u);
        p.hi = std::max(p.hi, p.lo);
    }
    p.layersMax = static_cast<std::int32_t>(std::min(p.hi, settings.levelCount));
    p.layersMin = static_cast<std::int32_t>(std::min(p.lo, p.hi));
    p.bloomScale = l.bloomScale;
    // The guard keeps the unsigned difference from being zero or wrapping round.
    if (l.normaliseBloom && p.hi > p.lo) p.bloomScale /= static_cast<float>(p.hi - p.lo);
    p.edgeSharpness = std::max(l.screenEdgeSharpness, 0.000001f);
    if (p.postBloomMethod >= COLOR_BLOOM_WARP) p.screenWarp = l.screenWarpScale;
    p.consoleIntensity = settings.timeRunning ? std::min(l.consoleIntensity, settings.consoleLimit) : 0.1f;
    p.aberrationOffset = settings.chromaticAberrationEnabled() ? l.aberrationOffset * kAberrationScale : 0.0f;
    // No warp moves a pixel, the scanlines' factor is exactly 1, and the
    // edge's ramp ends well inside the half texel before the first centre.
    const float largest = static_cast<float>(std::max({targetSize.x, targetSize.y, 1}));
    // At a largest side of 1920 the last test passes for an edgeSharpness up to about 0.00013.
    p.plainConsole = p.postBloomMethod == COLOR_BLOOM_WARP_CONSOLE && l.screenWarpScale == 0.0f &&
                     l.scanlineController.y >= 1.0f && p.edgeSharpness * 4.0f * largest <= 1.0f;
    return p;
}

// With an empty level list this is 0, so nothing counts as blurred. It can also fall below lo,
// hence the callers' sumLevel < blurEnd tests.
std::uint32_t hdrBlurEnd(const HDRFramePlan& p) {
    return std::min<std::uint32_t>(p.hi, static_cast<std::uint32_t>(hdrBloomLevels().size()));
}

bool hdrBlursFullSize(const HDRFramePlan& p) { return p.lo == 0 && hdrBlurEnd(p) == 1; }

bool hdrSumsBeyondFullSize(const HDRFramePlan& p) {
    const std::uint32_t blurEnd = hdrBlurEnd(p);
    // Must stay the same choice as planHDRSum makes.
    const std::uint32_t sumLevel = p.lo == 0 && blurEnd >= 2 ? 1 : p.lo;
    return !hdrBlursFullSize(p) && sumLevel < blurEnd;
}

HDRSumPlan planHDRSum(const HDRFramePlan& p) {
    HDRSumPlan sum;
    sum.blurEnd = hdrBlurEnd(p);
    // Level 0, when blurred with deeper levels, is blurred at level 1's size
    // and added into level 1.
    sum.sharp = p.lo == 0 && sum.blurEnd >= 2;
    sum.sumLevel = sum.sharp ? 1 : p.lo;
    blurTexelWeights(1.0f, sum.wide);
    // One level 0 texel is half a level 1 texel. At this spacing the weights end at out[3], which
    // is why the GL passes upload only four.
    blurTexelWeights(0.5f, sum.narrow);
    return sum;
}

void blurTexelWeights(float spacing, float out[6]) {
    constexpr float W0 = 0.227027f;
    constexpr float A = 0.8f * 0.1945946f;
    constexpr float B = 0.2f * 0.1945946f + 0.6f * 0.1216216f;
    constexpr float C = 0.4f * 0.1216216f + 0.4f * 0.054054f;
    constexpr float D = 0.6f * 0.054054f + 0.2f * 0.016216f;
    constexpr float E = 0.8f * 0.016216f;
    // Each tap sits where bilinear filtering splits its weight back into the pair: at spacing 1
    // the first lands at about 1.42, giving A to texel 1 and B to texel 2.
    const float taps[3][2] = {{1.0f + B / (A + B), A + B}, {3.0f + D / (C + D), C + D}, {5.0f, E}};
    std::fill(out, out + 6, 0.0f);
    out[0] = W0;
    for (const auto& tap : taps) {
        const float x = tap[0] * spacing;
        const int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        // The tap on the other side lands on the centre texel as well.
        if (i < 6) out[i] += tap[1] * (1.0f - f) * (i == 0 ? 2.0f : 1.0f);
        if (f > 0.0f && i + 1 < 6) out[i + 1] += tap[1] * f;
    }
}

}  // namespace oska

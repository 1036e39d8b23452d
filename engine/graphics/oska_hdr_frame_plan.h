#pragma once
// What one presentation of the HDR chain draws with, worked out from the
// settings without GL: the tone mapping and composite in effect, the bloom
// levels blurred (HDRFramePlan), and how their blurs are added up into the
// one level the composite reads (HDRSumPlan). The GL chain and the CPU path
// both draw from these; neither decides anything of its own about them.
//
// The bloom is a pyramid of levels: level 0 at the render size, each next
// one half the last (at least 1 x 1). Levels lo .. hi - 1 are blurred and
// summed into the sum level: lo, or level 1 when level 0 is blurred with
// deeper levels (it is then blurred at level 1's size and added into it).

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/graphics/oska_hdr_presets.h"

namespace oska {

// Bloom levels of a W x H chain: floor(log2(max(W, H))) + 1 of them, level i
// measuring max(W >> i, 1) x max(H >> i, 1). Touches no GL state.
std::uint32_t bloomLevelCount(std::int32_t width, std::int32_t height);
std::vector<glm::ivec2> bloomLevelSizes(std::int32_t width, std::int32_t height);

// The level sizes of the current bloom chain, level 0 first (program-wide:
// set when the chain's targets are made).
std::vector<glm::ivec2>& hdrBloomLevels();

struct HDRFramePlan {
    bool present = false;                       // false: the camera copies the scene itself
    HDRDisplayMethod displayMethod = ORIGINAL;  // the method in effect
    HDRPostBloomMethod postBloomMethod = BLUR;
    std::uint32_t lo = 0;  // levels lo .. hi - 1 are blurred
    std::uint32_t hi = 0;
    std::int32_t layersMax = 0;
    std::int32_t layersMin = 0;
    float bloomScale = 0.0f;
    float edgeSharpness = 0.0f;
    float consoleIntensity = 0.0f;
    float aberrationOffset = 0.0f;  // in texture units
    // The console composite leaves every pixel where it is, unlined and
    // without an edge: its plain form draws it (see compositeShader).
    bool plainConsole = false;
    // The barrel warp of the composite (the warping post-bloom methods'
    // screen warp scale; 0 for the others).
    float screenWarp = 0.0f;
};

// The plan of the live settings for a chain of targetSize.
HDRFramePlan planHDRFrame(const HDRLiveSettings& settings, glm::ivec2 targetSize);

// What the bloom's sum works with: levels up to blurEnd - 1 added into
// sumLevel, level 0's narrower blur with them when `sharp`, and the texel
// weights of both blurs.
struct HDRSumPlan {
    std::uint32_t sumLevel = 0;
    std::uint32_t blurEnd = 0;
    bool sharp = false;
    float wide[6] = {};
    float narrow[6] = {};
};
HDRSumPlan planHDRSum(const HDRFramePlan& p);

// The end of the blurred levels: hi, or the number of levels when fewer.
std::uint32_t hdrBlurEnd(const HDRFramePlan& p);
// True when the plan blurs level 0 alone, at full size.
bool hdrBlursFullSize(const HDRFramePlan& p);
// True when the plan blurs anything past a full-size level 0 alone: the
// work the CPU path can take over.
bool hdrSumsBeyondFullSize(const HDRFramePlan& p);

// Texel weights of one direction of the bloom blur, taps `spacing` texels
// apart (1 at a level's own size): a nine-tap Gaussian as seven bilinear
// taps, each tap's weight shared by the two texels it falls between. out[i]
// weighs each of the two texels i away (out[0] the centre); texels past
// out[5] get nothing for spacings up to 1.
void blurTexelWeights(float spacing, float out[6]);

}  // namespace oska

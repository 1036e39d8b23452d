// The bloom of the HDR chain for every class of settings (which levels are
// blurred, low quality, each display and post-bloom method): the picture of
// a fixed scene matches the one recorded for that setting within a small
// tolerance, so a level read or written one step off, a lost reduction or a
// missing pass shows at once.
//
// OSKA_WRITE_HDR_REFERENCE=1 records the pictures anew instead of comparing.

#include <epoxy/gl.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/asset_io/oska_area.h"
#include "engine/asset_io/oska_assets.h"
#include "engine/core/oska_engine.h"
#include "engine/ecs/oska_entity.h"
#include "engine/ecs/oska_renderer_system.h"
#include "engine/graphics/oska_camera.h"
#include "engine/graphics/oska_graphics.h"
#include "engine/graphics/oska_hdr_control_system.h"
#include "engine/graphics/oska_material.h"
#include "engine/graphics/oska_render_pass.h"
#include "engine/graphics/oska_sprite_component.h"
#include "engine/graphics/oska_texture_atlas.h"
#include "support/oska_hdr_scene_fixture.h"

using namespace oska;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class HDRBloomLevels : public test::HDRSceneTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        setUpScene(kWidth, kHeight, "hdr bloom levels");
        if (HasFatalFailure()) return;
        const struct {
            float x, y, w, h;
            Color c;
        } quads[] = {{1, 1, 3, 2, Color(4.0f, 1.5f, 0.5f, 1.0f)},    {6, 2, 0.3f, 5, Color(0.2f, 3.0f, 6.0f, 1.0f)},
                     {9, 1, 5, 6, Color(0.6f, 0.4f, 0.9f, 1.0f)},    {11, 3, 1, 1, Color(8.0f, 8.0f, 8.0f, 1.0f)},
                     {2, 6, 4, 2, Color(1.2f, 0.1f, 0.1f, 1.0f)},    {13.05f, 7.5f, 0.02f, 0.02f, Color(40, 20, 5, 1)},
                     {0.51f, 8.3f, 0.011f, 0.4f, Color(2, 30, 2, 1)}};
        for (const auto& q : quads) quad(q.x, q.y, q.w, q.h, q.c);
        HDRConfiguration& l = hdr->live();
        l.displayMethod = HDR_MANUAL;
        l.postBloomMethod = BLUR;
        l.manualMin = 0.0f;
        l.manualMax = 2.0f;
        l.bloomMin = 1.0f;
        l.bloomScale = 1.5f;
        l.normaliseBloom = false;
        l.screenWarpScale = 1.0f;
        l.scanlineController = glm::vec2(2.2f, 1.0f);
        hdr->chromaticAberrationEnabled() = false;
        hdr->timeRunning = false;
    }
};

struct SettingCase {
    const char* name;
    HDRDisplayMethod display;
    HDRPostBloomMethod post;
    std::uint32_t lo, hi;
    bool lowQuality;
    bool aberration;
};

const SettingCase kSettingCases[] = {
    {"every_level", HDR_MANUAL, BLUR, 0, 11, false, false},
    {"first_two_levels", HDR_MANUAL, BLUR, 0, 2, false, false},
    {"full_size_level_alone", HDR_MANUAL, BLUR, 0, 1, false, false},
    {"from_level_1", HDR_MANUAL, BLUR, 1, 11, false, false},
    {"level_1_alone", HDR_MANUAL, BLUR, 1, 2, false, false},
    {"levels_3_to_4", HDR_MANUAL, BLUR, 3, 5, false, false},
    {"low_quality", HDR_MANUAL, BLUR, 0, 11, true, false},
    {"no_bloom", HDR_MANUAL, COLOR_BLOOM, 0, 0, false, false},
    {"reinhard_color_bloom", HDR_GAMMA_REINHARD, COLOR_BLOOM, 0, 11, false, false},
    {"exposure_warp_ge", HDR_GAMMA_EXPOSURE, COLOR_BLOOM_WARP_GE, 1, 4, false, false},
    {"manual_aberration_warp", HDR_MANUAL, COLOR_BLOOM_WARP, 0, 11, false, true},
    {"manual_aberration_full_size_console", HDR_MANUAL, COLOR_BLOOM_WARP_CONSOLE, 0, 1, false, true},
};

// A scene of HDR texels, most below the threshold, some far above it, each
// unlike its neighbours so that a reduction taking the wrong texels shows.
std::vector<float> sceneTexels(int w, int h) {
    std::vector<float> texels(static_cast<std::size_t>(w) * h * 3);
    std::uint32_t state = 12345u;
    for (float& v : texels) {
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
        v = u < 0.85f ? u * 1.5f : 1.0f + (u - 0.85f) * 50.0f;
    }
    return texels;
}

std::vector<float> readLevel(std::uint32_t texture, int mip, glm::ivec2& size) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_WIDTH, &size.x);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_HEIGHT, &size.y);
    std::vector<float> texels(static_cast<std::size_t>(size.x) * size.y * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, mip, GL_RGB, GL_FLOAT, texels.data());
    return texels;
}

struct BrightCase {
    const char* name;
    HDRDisplayMethod display;
    Color colorMod;
    float ambient;
    float bloomMin;
    bool aberration;
    std::uint32_t lo, hi;
    float manualMax = 2.0f;  // the manual range is [0, manualMax]
};

// Every grading the tone shaders do, and every first level the blur can start at.
const BrightCase kBrightCases[] = {
    {"manual, every level", HDR_MANUAL, Color(1, 1, 1, 1), 0.0f, 1.0f, false, 0, 11},
    {"manual with aberration, from level 2", HDR_MANUAL, Color(0.5f, 1.0f, 1.2f, 1.75f), 0.1f, 0.5f, true, 2, 11},
    {"reinhard, negative threshold, two levels", HDR_GAMMA_REINHARD, Color(1, 0.4f, 1, 1.75f), 0.0f, -0.2f, false, 0,
     3},
    {"exposure, from level 1", HDR_GAMMA_EXPOSURE, Color(1.2f, 0.8f, 1.0f, 0.3f), 0.05f, 0.8f, false, 1, 11},
    // A manual range under 1, whose display colour would overflow 16 bits
    // here, grades the scene again rather than read the display colour back.
    {"manual, narrow range", HDR_MANUAL, Color(1, 1, 1, 1), 0.0f, 0.3f, true, 0, 11, 1e-4f},
    // So does a threshold below the range, where graded colours under the
    // range still pass it.
    {"manual, threshold below the range", HDR_MANUAL, Color(1, 1, 1, 1), -0.3f, -0.5f, false, 0, 11},
};

}  // namespace

TEST_F(HDRBloomLevels, HalfSizeBrightPassGivesTheReducedFullSizeOne) {
    // The GL's reductions of level 1 (the CPU's sum makes its own, compared
    // with these through the sums below).
    hdr->blurOnCpu = false;
    renderFrame();  // the targets at the render size
    const int w = hdr->targetSize[0];
    const int h = hdr->targetSize[1];
    GLuint scene = 0;
    glGenTextures(1, &scene);
    glBindTexture(GL_TEXTURE_2D, scene);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, w, h, 0, GL_RGB, GL_FLOAT, sceneTexels(w, h).data());
    // Sampled nearest: the tone pass's samples at its pixel centres then
    // read exactly the scene's texels, as the half-size pass's do, instead
    // of blending in a trace of their neighbours where the two passes work
    // out a centre a little differently.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const std::vector<glm::ivec2>& sizes = HDRControlSystem::levelSizes();
    for (const BrightCase& c : kBrightCases) {
        SCOPED_TRACE(c.name);
        HDRConfiguration& l = hdr->live();
        l.displayMethod = c.display;
        l.colorMod = c.colorMod;
        l.ambient = c.ambient;
        l.bloomMin = c.bloomMin;
        l.manualMin = 0.0f;
        l.manualMax = c.manualMax;
        l.aberrationOffset = -4.0f;
        l.minBloomIterations = c.lo;
        l.maxBloomIterations = c.hi;
        hdr->chromaticAberrationEnabled() = c.aberration;

        // The full-size bright pass, as the tone pass writes it, reduced by the GL.
        HDRFramePlan full = hdr->plan();
        full.lo = 0;
        full.hi = 1;
        ASSERT_TRUE(HDRControlSystem::blursFullSize(full));
        hdr->toneAndBrightPass(scene, full);
        glm::ivec2 size;
        const std::vector<float> level0 = readLevel(hdr->fullBloomTexture, 0, size);
        ASSERT_EQ(size, sizes[0]);
        GLuint reduced = 0;
        glGenTextures(1, &reduced);
        glBindTexture(GL_TEXTURE_2D, reduced);
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(k), GL_RGB16F, sizes[k].x, sizes[k].y, 0, GL_RGB, GL_FLOAT,
                         k == 0 ? level0.data() : nullptr);
        }
        glGenerateMipmap(GL_TEXTURE_2D);

        // The half-size bright pass and its reductions, levels 1 up to the last blurred.
        const HDRFramePlan p = hdr->plan();
        ASSERT_FALSE(HDRControlSystem::blursFullSize(p));
        hdr->toneAndBrightPass(scene, p);
        for (std::uint32_t k = 1; k < c.hi; ++k) {
            SCOPED_TRACE(k);
            glm::ivec2 expectedSize, actualSize;
            const std::vector<float> expected = readLevel(reduced, static_cast<int>(k), expectedSize);
            const std::vector<float> actual = readLevel(hdr->bloomTexture, static_cast<int>(k) - 1, actualSize);
            ASSERT_EQ(actualSize, expectedSize);
            // Manual tone mapping's bright pass reads the display colour
            // back, which keeps the graded colour (the threshold plus what
            // passes it) to 16-bit rounding: a texel at the threshold may
            // move by a 16-bit step of the threshold.
            const float threshold = c.display == HDR_MANUAL ? std::fabs(c.bloomMin) : 0.0f;
            float worst = 0.0f, largest = 0.0f;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const float d = std::fabs(actual[i] - expected[i]);
                worst = std::max(worst, d / (std::fabs(expected[i]) + threshold + 1e-3f));
                largest = std::max(largest, expected[i]);
            }
            // Within the rounding of 16-bit floats, on a level that holds light.
            EXPECT_LT(worst, 4e-3f);
            EXPECT_GT(largest, 0.1f);
        }
        glDeleteTextures(1, &reduced);
    }
    glDeleteTextures(1, &scene);
}

TEST_F(HDRBloomLevels, EverySettingDrawsItsRecordedPicture) {
    const bool write = std::getenv("OSKA_WRITE_HDR_REFERENCE") != nullptr;
    // The blurs and their sum as GL passes and on the CPU: the same pictures.
    for (const bool cpu : {false, true}) {
        if (write && cpu) break;
        SCOPED_TRACE(cpu ? "sum on the CPU" : "sum in GL passes");
        hdr->blurOnCpu = cpu;
        for (const SettingCase& s : kSettingCases) {
            SCOPED_TRACE(s.name);
            HDRConfiguration& l = hdr->live();
            l.displayMethod = s.display;
            l.postBloomMethod = s.post;
            l.minBloomIterations = s.lo;
            l.maxBloomIterations = s.hi;
            l.aberrationOffset = -4.0f;
            hdr->bloomLowQuality() = s.lowQuality;
            hdr->chromaticAberrationEnabled() = s.aberration;
            const std::vector<std::uint8_t> picture = renderFrame();
            ASSERT_EQ(picture.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
            const std::string path = std::string("tests/data/hdr/settings/") + s.name + ".png";
            if (write) {
                ASSERT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 4, picture.data(), kWidth * 4), 0) << path;
                continue;
            }
            const test::PictureDifference diff = test::compareWithRecorded(picture, path.c_str(), kWidth, kHeight);
            ASSERT_TRUE(diff.loaded) << path;
            EXPECT_LE(diff.worst, 4);
            EXPECT_LT(diff.mean, 0.2);
            EXPECT_LT(diff.offShare, 0.002);
        }
    }
    if (write) GTEST_SKIP() << "pictures written under tests/data/hdr/settings/";
}

TEST_F(HDRBloomLevels, TheCpuSumIsTheSumOfTheGlPasses) {
    // The level the composite reads, summed by the GL passes and on the CPU,
    // for every way the levels are laid out: with and without level 0's
    // narrower blur, with and without the gather level, odd level sizes
    // (this chain's levels run 160 x 90, 80 x 45, 40 x 22, ... 1 x 1).
    const struct {
        std::uint32_t lo, hi;
        bool lowQuality;
    } cases[] = {{0, 11, false}, {0, 11, true}, {0, 2, false}, {0, 3, false}, {0, 4, false},
                 {1, 11, false}, {1, 2, false}, {3, 9, false}, {5, 11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << c.lo << " to " << c.hi << (c.lowQuality ? ", low quality" : ""));
        hdr->live().minBloomIterations = c.lo;
        hdr->live().maxBloomIterations = c.hi;
        hdr->bloomLowQuality() = c.lowQuality;
        const HDRFramePlan p = hdr->plan();
        const std::uint32_t sumLevel = p.lo == 0 ? 1 : p.lo;
        ASSERT_LT(sumLevel, std::min<std::uint32_t>(p.hi, 9));
        glm::ivec2 size;
        hdr->blurOnCpu = false;
        renderFrame();
        const std::vector<float> gl = readLevel(hdr->bloomTexture, static_cast<int>(sumLevel) - 1, size);
        hdr->blurOnCpu = true;
        renderFrame();
        const std::vector<float> cpu = readLevel(hdr->bloomTexture, static_cast<int>(sumLevel) - 1, size);
        ASSERT_EQ(cpu.size(), gl.size());
        float worst = 0.0f, largest = 0.0f;
        for (std::size_t i = 0; i < gl.size(); ++i) {
            worst = std::max(worst, std::fabs(cpu[i] - gl[i]) / (std::fabs(gl[i]) + 1e-2f));
            largest = std::max(largest, gl[i]);
        }
        // The GL passes keep every step in 16-bit floats, the CPU in 32-bit ones.
        EXPECT_LT(worst, 5e-3f);
        EXPECT_GT(largest, 0.05f);
    }
}

TEST_F(HDRBloomLevels, TheCpuToneIsTheToneOfTheGlPasses) {
    // Manual tone mapping and the bright pass on the CPU give the display
    // colour and (through the sum the composite reads) the bright level the
    // GL passes give: with and without red and blue read apart, graded, with
    // a range under 1 and a threshold below the range.
    const struct {
        const char* name;
        bool aberration;
        float offset;
        Color colorMod;
        float ambient, manualMin, manualMax, bloomMin;
    } cases[] = {
        {"plain", false, 0.0f, Color(1, 1, 1, 1), 0.0f, 0.0f, 2.0f, 1.0f},
        {"aberration", true, -4.0f, Color(1, 1, 1, 1), 0.0f, 0.0f, 2.0f, 1.0f},
        {"aberration the other way, graded", true, 1.2f, Color(0.5f, 1.0f, 1.2f, 1.75f), 0.1f, 0.05f, 1.1f, 0.5f},
        {"narrow range", true, -1.2f, Color(1, 1, 1, 1), 0.0f, 0.0f, 0.6f, 0.3f},
        {"threshold below the range", false, 0.0f, Color(1, 1, 1, 0.4f), -0.3f, 0.0f, 2.0f, -0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDRConfiguration& l = hdr->live();
        l.colorMod = c.colorMod;
        l.ambient = c.ambient;
        l.manualMin = c.manualMin;
        l.manualMax = c.manualMax;
        l.bloomMin = c.bloomMin;
        l.aberrationOffset = c.offset;
        l.minBloomIterations = 0;
        l.maxBloomIterations = 11;
        hdr->chromaticAberrationEnabled() = c.aberration;
        glm::ivec2 size;
        hdr->blurOnCpu = false;
        ASSERT_FALSE(hdr->tonesOnCpu(hdr->plan()));
        renderFrame();
        const std::vector<float> glColour = readLevel(hdr->colorTexture, 0, size);
        const std::vector<float> glSum = readLevel(hdr->bloomTexture, 0, size);
        hdr->blurOnCpu = true;
        ASSERT_TRUE(hdr->tonesOnCpu(hdr->plan()));
        renderFrame();
        const std::vector<float> cpuColour = readLevel(hdr->colorTexture, 0, size);
        const std::vector<float> cpuSum = readLevel(hdr->bloomTexture, 0, size);
        ASSERT_EQ(cpuColour.size(), glColour.size());
        ASSERT_EQ(cpuSum.size(), glSum.size());
        // The colour as far as the screen shows it: the GL's filtered reads
        // at texel centres take in a trace of the neighbours (a few parts in
        // 100,000), which next to a texel 400 times brighter is a little of
        // an 8-bit step.
        float worstShown = 0.0f;
        for (std::size_t i = 0; i < glColour.size(); ++i) {
            worstShown = std::max(worstShown, std::fabs(std::min(cpuColour[i], 1.0f) - std::min(glColour[i], 1.0f)));
        }
        EXPECT_LT(worstShown, 1.0f / 256.0f);
        // The sum of the bright level's blurs: 16-bit rounding and those traces.
        float worstSum = 0.0f;
        for (std::size_t i = 0; i < glSum.size(); ++i) {
            worstSum = std::max(worstSum, std::fabs(cpuSum[i] - glSum[i]) / (std::fabs(glSum[i]) + 1e-2f));
        }
        EXPECT_LT(worstSum, 1e-2f);
        EXPECT_GT(*std::max_element(glSum.begin(), glSum.end()), 0.05f);
    }
    // The other tone mappings stay in GL passes.
    hdr->live().displayMethod = HDR_GAMMA_REINHARD;
    EXPECT_TRUE(hdr->sumsOnCpu(hdr->plan()));
    EXPECT_FALSE(hdr->tonesOnCpu(hdr->plan()));
}

TEST_F(HDRBloomLevels, FullSizeBloomStorageExistsOnlyWhileLevel0IsBlurredAlone) {
    const std::vector<glm::ivec2>& sizes = HDRControlSystem::levelSizes();
    ASSERT_GE(sizes.size(), 3u);
    auto mipSize = [](std::uint32_t texture, int mip) {
        glm::ivec2 size(0, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_WIDTH, &size.x);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_HEIGHT, &size.y);
        return size;
    };
    // Every level blurred, from level 0 on, in GL passes: both chains start
    // at half size.
    hdr->blurOnCpu = false;
    hdr->live().minBloomIterations = 0;
    hdr->live().maxBloomIterations = 11;
    renderFrame();
    for (std::uint32_t chain : {hdr->bloomTexture, hdr->blurTexture}) {
        EXPECT_EQ(mipSize(chain, 0), sizes[1]);
        EXPECT_EQ(mipSize(chain, static_cast<int>(sizes.size()) - 2), sizes.back());
    }
    EXPECT_EQ(hdr->fullBloomTexture, 0u);
    EXPECT_EQ(hdr->fullBlurTexture, 0u);

    // Level 0 alone: blurred at full size in a pair made for it, kept after.
    hdr->live().maxBloomIterations = 1;
    renderFrame();
    ASSERT_NE(hdr->fullBloomTexture, 0u);
    ASSERT_NE(hdr->fullBlurTexture, 0u);
    EXPECT_EQ(mipSize(hdr->fullBloomTexture, 0), sizes[0]);
    EXPECT_EQ(mipSize(hdr->fullBlurTexture, 0), sizes[0]);
    const std::uint32_t made = hdr->fullBloomTexture;
    hdr->live().maxBloomIterations = 11;
    renderFrame();
    EXPECT_EQ(hdr->fullBloomTexture, made);
}

TEST_F(HDRBloomLevels, ReadingTheSceneLateShowsEachPictureOneFrameLater) {
    // The program's main loop lets the CPU tone pass read the frame before
    // while the renderer draws the next: every picture is the one the same
    // scene gives read at once, one frame later. The first frame, the first
    // after a resize and the first after the chain took another path read
    // their own scene.
    HDRConfiguration& l = hdr->live();
    l.postBloomMethod = COLOR_BLOOM_WARP_CONSOLE;
    l.screenWarpScale = 0.0f;
    l.minBloomIterations = 0;
    l.maxBloomIterations = 11;
    l.aberrationOffset = -1.2f;
    hdr->chromaticAberrationEnabled() = true;
    hdr->blurOnCpu = true;
    ASSERT_TRUE(hdr->tonesOnCpu(hdr->plan()));
    const Color dark(0.05f, 0.08f, 0.12f, 1.0f);
    const Color bright(1.6f, 0.5f, 0.2f, 1.0f);
    auto frame = [&](const Color& clear) {
        areaHandle->camera.clearColor() = clear;
        return renderFrame();
    };
    auto worst = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        if (a.size() != b.size()) return 256;
        int d = 0;
        for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
        return d;
    };
    const std::vector<std::uint8_t> darkNow = frame(dark);
    const std::vector<std::uint8_t> brightNow = frame(bright);
    ASSERT_GT(worst(darkNow, brightNow), 50);

    hdr->readSceneLate = true;
    EXPECT_LE(worst(frame(dark), darkNow), 1) << "the first frame";
    EXPECT_LE(worst(frame(bright), darkNow), 1);
    EXPECT_LE(worst(frame(bright), brightNow), 1);
    EXPECT_LE(worst(frame(dark), brightNow), 1);
    EXPECT_LE(worst(frame(dark), darkNow), 1);
    // The held scene is the camera's scene of the frame before.
    EXPECT_NE(Camera::sceneFrameBuffer().colorTexture, 0u);

    // A frame through the GL passes holds nothing: the next reads its own.
    hdr->blurOnCpu = false;
    EXPECT_LE(worst(frame(bright), brightNow), 3);
    hdr->blurOnCpu = true;
    EXPECT_LE(worst(frame(bright), brightNow), 1) << "after a frame through the GL passes";
    EXPECT_LE(worst(frame(dark), brightNow), 1);

    // A resize: the first frame at the new size reads its own scene.
    Camera::setResolutionType(Camera::RESOLUTION_1920_1080);
    const std::vector<std::uint8_t> largeLate = frame(bright);
    EXPECT_EQ(hdr->targetSize[0], 1920);
    const std::vector<std::uint8_t> largeLater = frame(dark);
    hdr->readSceneLate = false;
    EXPECT_LE(worst(largeLate, frame(bright)), 1) << "the first frame after a resize";
    EXPECT_LE(worst(largeLater, frame(bright)), 1);
}

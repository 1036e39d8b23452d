// Manual tone mapping and the half-size bright pass on the CPU: against a
// plain reference of the shaders' arithmetic, band by band in order, and the
// same results whether the bands are worked on by several threads or one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/graphics/oska_cpu_tone.h"
#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"

using namespace oska;

namespace {

// A scene of RGB half texels, mostly dim with some far brighter, unlike
// their neighbours.
std::vector<std::uint16_t> sceneHalves(int w, int h, std::uint32_t seed) {
    // floatRowToHalf takes four floats a texel and packs three, so the fourth lane stays 0.
    std::vector<float> texels(static_cast<std::size_t>(w) * h * 4, 0.0f);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < texels.size(); ++i) {
        if (i % 4 == 3) continue;
        // Unsigned arithmetic wraps at 2^32, so a seed gives the same scene on every run. The top
        // 24 bits fit a float exactly, which keeps u from 0 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
        // About four channels in five land between 0 and 0.96, the rest between 1 and 7: u = 0.9
        // gives 1 + 0.1 * 30 = 4. A bloomMin of 1 thus has values on both sides.
        texels[i] = u < 0.8f ? u * 1.2f : 1.0f + (u - 0.8f) * 30.0f;
    }
    std::vector<std::uint16_t> halves(static_cast<std::size_t>(w) * h * 3 + 1, 0);
    floatRowToHalf(texels.data(), halves.data(), w * h);
    return halves;
}

// The count is in texels, not halves: a vector of RGB halves holds size / 3 of them.
std::vector<float> toFloats(const std::vector<std::uint16_t>& halves, int texels) {
    std::vector<float> out(static_cast<std::size_t>(texels) * 4);
    halfRowToFloat(halves.data(), out.data(), texels);
    return out;
}

// What the manual shaders compute, texel by texel, in single precision.
struct Reference {
    std::vector<float> colour;  // w x h, four floats a texel
    std::vector<float> bright;  // max(w / 2, 1) x max(h / 2, 1), four floats a texel
};

// Works in two passes. The first grades the whole image and writes the mapped colour as it goes;
// the second builds the bright level from the graded values before mapping, so min and max do not
// affect the bloom.
Reference reference(const std::vector<float>& scene, int w, int h, const ManualToneSettings& s) {
    // A NaN or infinite shift counts as none. Otherwise sample would convert a non-finite float to
    // int, which is undefined.
    const float shift = std::isfinite(s.redShift) ? s.redShift : 0.0f;
    // Only x is clamped, repeating the row's end texels, because the shift moves along the row and
    // y is always inside the image.
    auto at = [&](int x, int y, int c) {
        return scene[(static_cast<std::size_t>(y) * w + std::clamp(x, 0, w - 1)) * 4 + c];
    };
    // Blends the two texels around the shifted position. For x = 5 and an offset of -1.2 the
    // position is 3.8, so texel 3 weighs 0.2 and texel 4 weighs 0.8.
    auto sample = [&](int x, int y, int c, float offset) {
        const float pos = static_cast<float>(x) + offset;
        const float low = std::floor(pos);
        const int i = static_cast<int>(low);
        return at(i, y, c) + (at(i + 1, y, c) - at(i, y, c)) * (pos - low);
    };
    std::vector<float> graded(static_cast<std::size_t>(w) * h * 3);
    Reference out;
    out.colour.resize(static_cast<std::size_t>(w) * h * 4);
    // The lower limit avoids a division by 0 when max equals min. With both at 0.4, a graded 1.4
    // maps to about 100000, past the largest half, which worstRelative expects to read as
    // infinite.
    const float range = std::max(s.max - s.min, 1e-5f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red and blue are read the same distance away on opposite sides, green in place.
            float c[3] = {sample(x, y, 0, shift), at(x, y, 1), sample(x, y, 2, -shift)};
            for (int i = 0; i < 3; ++i) c[i] *= s.colorMod[i];
            // The weights add up to 1, so a grey texel keeps its value.
            const float grey = c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
            const std::size_t t = static_cast<std::size_t>(y) * w + x;
            for (int i = 0; i < 3; ++i) {
                // colorMod[3] at 0 gives plain grey, at 1 the colour unchanged, and above 1 pushes
                // away from grey: at 1.75, a channel of 0.2 in a grey of 1 becomes -0.75 + 0.35 =
                // -0.4. Ambient is added after the blend.
                const float g = grey * (1.0f - s.colorMod[3]) + c[i] * s.colorMod[3] + s.ambient;
                graded[t * 3 + i] = g;
                // There is no upper clamp, so light above max stays above 1. The value stored in
                // graded keeps its sign.
                out.colour[t * 4 + i] = std::max((g - s.min) / range, 0.0f);
            }
            out.colour[t * 4 + 3] = 1.0f;
        }
    }
    // Halving rounds down: a 7 x 5 scene gives 3 x 2, and its last column and row add nothing to
    // the bright level.
    const int bw = std::max(w / 2, 1);
    const int bh = std::max(h / 2, 1);
    out.bright.assign(static_cast<std::size_t>(bw) * bh * 4, 0.0f);
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            for (int i = 0; i < 3; ++i) {
                float sum = 0.0f;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // The clamp matters for a side of 1, where 2 * x + 1 would lie outside;
                        // that texel is then counted twice.
                        const int sx = std::min(2 * x + dx, w - 1);
                        const int sy = std::min(2 * y + dy, h - 1);
                        // The threshold is taken off before averaging. One texel of 3 among three
                        // black ones, with bloomMin 1, gives 2 / 4 = 0.5, while the mean of 0.75
                        // would have given nothing.
                        sum += std::max(graded[(static_cast<std::size_t>(sy) * w + sx) * 3 + i] - s.bloomMin, 0.0f);
                    }
                }
                out.bright[(static_cast<std::size_t>(y) * bw + x) * 4 + i] = sum * 0.25f;
            }
        }
    }
    return out;
}

// One run of CpuTone: the colour (RGBA halves) and the bright level (RGB
// halves, with a guard half after it), the bands written checked as they come.
struct ToneResult {
    std::vector<std::uint16_t> colour;
    std::vector<std::uint16_t> bright;
};

// A null jobs runs without the job system. The callbacks stand in for the scene's source and the
// target, and check the order of the bands as they are called.
ToneResult runTone(JobSystem* jobs, const std::vector<std::uint16_t>& scene, int w, int h, int bandRows,
            const ManualToneSettings& s) {
    ToneResult run;
    // Filled with 0xffff so that an alpha never written fails the later check for 0x3c00.
    run.colour.assign(static_cast<std::size_t>(w) * h * 4, 0xffff);
    const std::size_t brightHalves = static_cast<std::size_t>(std::max(w / 2, 1)) * std::max(h / 2, 1) * 3;
    run.bright.assign(brightHalves + 1, 0xffff);
    CpuTone tone;
    tone.bandRows = bandRows;
    // The next row each callback should be given. They are separate because reading may run ahead
    // of writing.
    int nextRead = 0, nextWrite = 0;
    tone.run(
        jobs, s, w, h,
        [&](int y0, int rows, std::uint16_t* out) {
            EXPECT_EQ(y0, nextRead) << "bands are read in order, each once";
            EXPECT_GT(rows, 0);
            EXPECT_LE(y0 + rows, h);
            nextRead = y0 + rows;
            std::copy_n(scene.data() + static_cast<std::size_t>(y0) * w * 3, static_cast<std::size_t>(rows) * w * 3,
                        out);
        },
        [&](int y0, int rows, const std::uint16_t* colour) {
            EXPECT_EQ(y0, nextWrite) << "bands are written in order, each once";
            EXPECT_LE(y0 + rows, nextRead) << "a band is written after it is read";
            nextWrite = y0 + rows;
            std::copy_n(colour, static_cast<std::size_t>(rows) * w * 4,
                        run.colour.data() + static_cast<std::size_t>(y0) * w * 4);
        },
        run.bright.data());
    // The checks inside the callbacks find gaps and repeats, but not a missing last band; these
    // two do.
    EXPECT_EQ(nextRead, h);
    EXPECT_EQ(nextWrite, h);
    EXPECT_EQ(run.bright.back(), 0xffff) << "nothing is written past the bright level";
    // The guard is dropped so that size / 3 is again the number of texels.
    run.bright.pop_back();
    return run;
}

// The worst difference relative to the value (16-bit rounding is 2^-11);
// values past the largest half are infinite in both.
float worstRelative(const std::vector<float>& actual, const std::vector<float>& expected) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // 65520 lies halfway between 65504, the largest half, and 65536, so from there on values
        // round to infinity. The difference would be infinite too, hence the continue.
        if (std::fabs(expected[i]) >= 65520.0f) {
            EXPECT_TRUE(std::isinf(actual[i])) << i;
            continue;
        }
        // The added 1e-3 avoids dividing by 0 and eases the demand on tiny values: 1e-6 where 0 is
        // expected counts as 1e-3.
        worst = std::max(worst, std::fabs(actual[i] - expected[i]) / (std::fabs(expected[i]) + 1e-3f));
    }
    return worst;
}

ManualToneSettings settings(float shift) {
    ManualToneSettings s;
    s.max = 2.0f;
    s.bloomMin = 1.0f;
    s.redShift = shift;
    return s;
}

TEST(CpuTone, GradesMapsAndHalvesAsTheShadersDo) {
    ManualToneSettings graded = settings(-1.2f);
    graded.colorMod[0] = 1.2f;
    graded.colorMod[1] = 0.7f;
    graded.colorMod[2] = 0.5f;
    graded.colorMod[3] = 0.3f;  // mostly grey
    graded.ambient = 0.05f;
    graded.min = 0.1f;
    graded.max = 1.1f;
    graded.bloomMin = 0.5f;
    ManualToneSettings collapsed = settings(0.0f);
    collapsed.min = collapsed.max = 0.4f;  // a range of nothing maps through the smallest range kept
    ManualToneSettings oversaturated = settings(2.5f);
    oversaturated.colorMod[3] = 1.75f;  // pushes some channels below 0, which map to 0
    // Below zero, the threshold adds light: a black texel gives 0.2.
    oversaturated.bloomMin = -0.2f;
    // band is the height asked for. At 8 rows a band, 37 rows leave 5 for the last. Heights are
    // even because a bright row takes two scene rows, which an odd band would split.
    const struct {
        const char* name;
        int w, h, band;
        ManualToneSettings s;
    } cases[] = {
        {"one texel", 1, 1, 2, settings(-1.2f)},
        {"odd sizes, one row a band", 7, 5, 2, settings(0.8f)},
        {"graded, several bands, the last short", 64, 37, 8, graded},
        {"one band for all", 40, 20, 32, settings(-4.0f)},
        {"red and blue read past the row", 30, 9, 4, settings(100.0f)},
        {"collapsed range", 16, 6, 2, collapsed},
        {"oversaturated, threshold below zero", 23, 14, 6, oversaturated},
        {"odd band height taken as the even one below", 12, 11, 5, settings(-1.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> scene = sceneHalves(c.w, c.h, 99u);
        const Reference expected = reference(toFloats(scene, c.w * c.h), c.w, c.h, c.s);
        const ToneResult run = runTone(nullptr, scene, c.w, c.h, c.band, c.s);
        std::vector<float> colour(run.colour.size());
        // halfRowToFloat reads packed RGB and clears the fourth lane, so texels are passed one at
        // a time and alpha is checked on the half itself, then set to 1 to match the reference.
        for (std::size_t i = 0; i < run.colour.size(); i += 4) {
            // RGBA halves read back through the RGB conversion, alpha apart.
            std::uint16_t rgb[4] = {run.colour[i], run.colour[i + 1], run.colour[i + 2], 0};
            halfRowToFloat(rgb, colour.data() + i, 1);
            EXPECT_EQ(run.colour[i + 3], 0x3c00) << "alpha is 1";
            colour[i + 3] = 1.0f;
        }
        EXPECT_LT(worstRelative(colour, expected.colour), 1e-3f);
        const std::vector<float> bright = toFloats(run.bright, static_cast<int>(run.bright.size() / 3));
        EXPECT_LT(worstRelative(bright, expected.bright), 1e-3f);
    }
}

TEST(CpuTone, AShiftThatIsNotANumberReadsNoNeighbour) {
    const std::vector<std::uint16_t> scene = sceneHalves(9, 4, 7u);
    // Compared bit for bit with a shift of 0, not within a tolerance.
    const ToneResult nan = runTone(nullptr, scene, 9, 4, 2, settings(NAN));
    const ToneResult none = runTone(nullptr, scene, 9, 4, 2, settings(0.0f));
    EXPECT_EQ(nan.colour, none.colour);
    EXPECT_EQ(nan.bright, none.bright);
}

TEST(CpuTone, ThreadsGiveTheSameResultsAsOneThread) {
    // The allocator works inside this buffer and the job system on the allocator, so they are
    // declared in that order and destroyed in reverse.
    std::vector<unsigned char> memory(4u << 20);
    FreeListAllocator allocator(memory.data(), memory.size());
    JobSystem jobs(allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    ManualToneSettings s = settings(-1.2f);
    s.colorMod[3] = 1.1f;
    s.ambient = 0.02f;
    for (const auto& size : {glm::ivec2(333, 517), glm::ivec2(64, 3)}) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        const std::vector<std::uint16_t> scene = sceneHalves(size.x, size.y, 5u);
        // 517 rows make 259 bands of 2 or 17 of 32, while the 3 rows of the small scene fit one
        // band of 32.
        for (const int band : {2, 32}) {
            SCOPED_TRACE(testing::Message() << band << " rows a band");
            const ToneResult one = runTone(nullptr, scene, size.x, size.y, band, s);
            const ToneResult many = runTone(&jobs, scene, size.x, size.y, band, s);
            // Exact equality: spreading the bands over threads may not change a single bit.
            EXPECT_EQ(one.colour, many.colour);
            EXPECT_EQ(one.bright, many.bright);
        }
    }
    jobs.shutdown();
}

TEST(CpuTone, FourLaneHalfRowsKeepEveryLane) {
    // The fourth values, 1 and 0.5, would be lost by a conversion that treats that lane as spare.
    // 1 + 1/2048 is a tie between two halves and goes to the even one, 0x3c00.
    const float in[8] = {1.0f, -2.5f, 65520.0f, 1.0f, 5.9604645e-08f, 0.0f, 1.0f + 1.0f / 2048.0f, 0.5f};
    const std::uint16_t expected[8] = {0x3c00, 0xc100, 0x7c00, 0x3c00, 0x0001, 0x0000, 0x3c00, 0x3800};
    for (auto convert : {floatRowToHalf4, floatRowToHalf4Portable}) {
        std::uint16_t out[9];
        std::fill(std::begin(out), std::end(out), 0xffff);
        convert(in, out, 2);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
        EXPECT_EQ(out[8], 0xffff) << "nothing is written past the row";
        std::fill(std::begin(out), std::end(out), 0xffff);
        // One texel is four halves, so a conversion that handled two texels at a time without
        // minding the remainder would overwrite out[4].
        convert(in, out, 1);  // an odd count
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expected[i]) << i;
        EXPECT_EQ(out[4], 0xffff);
    }
}

}  // namespace

// The bloom summed on the CPU: half float rows, the blurs and the deeper
// levels' samples against a plain reference, and the same sum whether the
// work is spread over threads or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"

using namespace oska;

namespace {

float bitsToFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(CpuBloomHalves, RowsConvertBothWaysWithRoundingToNearestEven) {
    const struct {
        float value;
        std::uint16_t half;
        float back;  // what the half reads as
    } cases[] = {
        {0.0f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {1.0f, 0x3c00, 1.0f},
        {-2.5f, 0xc100, -2.5f},
        {65504.0f, 0x7bff, 65504.0f},
        {65520.0f, 0x7c00, INFINITY},               // rounds past the largest half
        {1.0f + 1.0f / 2048.0f, 0x3c00, 1.0f},       // a tie: to the even neighbour
        {1.0f + 3.0f / 2048.0f, 0x3c02, 1.001953125f},
        {6.103515625e-05f, 0x0400, 6.103515625e-05f},  // the smallest normal half
        {5.9604645e-08f, 0x0001, 5.9604645e-08f},      // the smallest subnormal
        {1.0e-9f, 0x0000, 0.0f},
        {bitsToFloat(0x7f800000u), 0x7c00, INFINITY},
    };
    const struct {
        const char* name;
        void (*toHalf)(const float*, std::uint16_t*, int);
        void (*toFloat)(const std::uint16_t*, float*, int);
    } ways[] = {{"fastest", floatRowToHalf, halfRowToFloat},
                {"portable", floatRowToHalfPortable, halfRowToFloatPortable}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::size_t n = std::size(cases);
        std::vector<float> in(n * 4, 0.0f);
        for (std::size_t i = 0; i < n; ++i) in[i * 4] = in[i * 4 + 1] = in[i * 4 + 2] = cases[i].value;
        std::vector<std::uint16_t> halves(n * 3 + 1, 0xffff);
        way.toHalf(in.data(), halves.data(), static_cast<int>(n));
        EXPECT_EQ(halves.back(), 0xffff) << "nothing is written past the row";
        halves.back() = 0;
        std::vector<float> back(n * 4, -1.0f);
        way.toFloat(halves.data(), back.data(), static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].value);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(halves[i * 3 + c], cases[i].half);
                EXPECT_EQ(back[i * 4 + c], cases[i].back);
            }
            EXPECT_EQ(back[i * 4 + 3], 0.0f) << "the fourth lane is cleared";
            EXPECT_EQ(std::signbit(back[i * 4]), std::signbit(cases[i].back));
        }
        // A not-a-number stays one.
        in[0] = NAN;
        way.toHalf(in.data(), halves.data(), 1);
        way.toFloat(halves.data(), back.data(), 1);
        EXPECT_TRUE(std::isnan(back[0]));
    }
}

// A chain of the given level sizes, levels first .. end - 1 filled with
// light that varies texel to texel (RGB halves, one spare half at the end).
struct Chain {
    std::vector<glm::ivec2> sizes;
    std::vector<std::vector<std::uint16_t>> levels;
    Chain(int w, int h, std::uint32_t first, std::uint32_t end) {
        for (int k = 0; k < 12 && (w > 0 || h > 0); ++k) sizes.emplace_back(std::max(w >> k, 1), std::max(h >> k, 1));
        std::uint32_t state = 99u;
        for (std::uint32_t k = first; k < end; ++k) {
            std::vector<float> texels(static_cast<std::size_t>(sizes[k].x) * sizes[k].y * 4, 0.0f);
            for (std::size_t i = 0; i < texels.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                const float u = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
                if (i % 4 != 3) texels[i] = u < 0.8f ? 0.0f : (u - 0.8f) * 20.0f;
            }
            levels.emplace_back(texels.size() / 4 * 3 + 1, 0);
            floatRowToHalf(texels.data(), levels.back().data(), sizes[k].x * sizes[k].y);
        }
    }
    std::vector<std::uint16_t*> input() {
        std::vector<std::uint16_t*> out;
        for (auto& level : levels) out.push_back(level.data());
        return out;
    }
    std::vector<float> level(std::size_t i, glm::ivec2 size) const {
        std::vector<float> out(static_cast<std::size_t>(size.x) * size.y * 4);
        halfRowToFloat(levels[i].data(), out.data(), size.x * size.y);
        return out;
    }
};

// The blur of one level both ways, black past its edges, plainly.
std::vector<float> plainBlur(const std::vector<float>& in, glm::ivec2 size, const float* weights, int reach) {
    auto at = [&](const std::vector<float>& img, int x, int y, int c) {
        if (x < 0 || y < 0 || x >= size.x || y >= size.y) return 0.0f;
        return img[(static_cast<std::size_t>(y) * size.x + x) * 4 + c];
    };
    std::vector<float> across(in.size()), out(in.size());
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0.0f;
                for (int i = -reach; i <= reach; ++i) s += at(in, x + i, y, c) * weights[std::abs(i)];
                across[(static_cast<std::size_t>(y) * size.x + x) * 4 + c] = s;
            }
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0.0f;
                for (int i = -reach; i <= reach; ++i) s += at(across, x, y + i, c) * weights[std::abs(i)];
                out[(static_cast<std::size_t>(y) * size.x + x) * 4 + c] = s;
            }
    return out;
}

// A level sampled bilinearly at a finer level's texel centres, black past its edges.
float plainSample(const std::vector<float>& img, glm::ivec2 size, glm::ivec2 target, int x, int y, int c) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(target.x) * static_cast<float>(size.x) - 0.5f;
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(target.y) * static_cast<float>(size.y) - 0.5f;
    const int x0 = static_cast<int>(std::floor(u));
    const int y0 = static_cast<int>(std::floor(v));
    const float fx = u - static_cast<float>(x0);
    const float fy = v - static_cast<float>(y0);
    auto at = [&](int xx, int yy) {
        if (xx < 0 || yy < 0 || xx >= size.x || yy >= size.y) return 0.0f;
        return img[(static_cast<std::size_t>(yy) * size.x + xx) * 4 + c];
    };
    const float low = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float high = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return low + (high - low) * fy;
}

const float kWide[6] = {0.227027f, 0.3162162f, 0.0702703f, 0.0162162f, 0.008f, 0.002f};
const float kNarrow[4] = {0.4f, 0.24f, 0.05f, 0.01f};

TEST(CpuBloomSum, EveryLevelsBlurAddedAtTheSumLevelsTexelCentres) {
    // Without the gather level (two levels past the sum level at most),
    // every texel reads the deeper levels directly: the plain sum exactly,
    // to the output's 16-bit rounding. Odd sizes on the way down.
    const struct {
        int w, h;
        std::uint32_t first, end;
        bool sharp;
    } cases[] = {{90, 50, 1, 4, true}, {90, 50, 1, 2, true}, {77, 41, 2, 5, false}, {9, 3, 1, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", levels " << c.first << " to " << c.end);
        Chain chain(c.w, c.h, c.first, c.end);
        const glm::ivec2 target = chain.sizes[c.first];
        std::vector<float> expected = plainBlur(chain.level(0, target), target, kWide, 5);
        if (c.sharp) {
            const std::vector<float> narrow = plainBlur(chain.level(0, target), target, kNarrow, 3);
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] += narrow[i];
        }
        for (std::uint32_t k = c.first + 1; k < c.end; ++k) {
            const glm::ivec2 size = chain.sizes[k];
            const std::vector<float> blurred = plainBlur(chain.level(k - c.first, size), size, kWide, 5);
            for (int y = 0; y < target.y; ++y)
                for (int x = 0; x < target.x; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        expected[(static_cast<std::size_t>(y) * target.x + x) * 4 + ch] +=
                            plainSample(blurred, size, target, x, y, ch);
        }
        CpuBloom bloom;
        bloom.sum(nullptr, chain.sizes, c.first, c.end, c.sharp, kWide, kNarrow, chain.input());
        const std::vector<float> actual = chain.level(0, target);
        float worst = 0.0f, largest = 0.0f;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            worst = std::max(worst, std::fabs(actual[i] - expected[i]) / (std::fabs(expected[i]) + 1e-3f));
            largest = std::max(largest, expected[i]);
        }
        EXPECT_LT(worst, 1.5e-3f);
        EXPECT_GT(largest, 0.5f);
    }
}

TEST(CpuBloomSum, DeeperLevelsAreReducedAsTheGlMakesMips) {
    // Each texel the bilinear sample of the level above at its centre,
    // clamped at the edges: the mean of four where a level halves exactly,
    // weighted where an odd size does not.
    for (const glm::ivec2 size : {glm::ivec2(64, 36), glm::ivec2(45, 23)}) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        Chain chain(size.x, size.y, 1, 6);
        CpuBloom bloom;
        bloom.reduce(chain.sizes, 1, 6, chain.input());
        for (std::uint32_t k = 2; k < 6; ++k) {
            SCOPED_TRACE(k);
            const glm::ivec2 from = chain.sizes[k - 1];
            const glm::ivec2 to = chain.sizes[k];
            const std::vector<float> above = chain.level(k - 2, from);
            const std::vector<float> made = chain.level(k - 1, to);
            float worst = 0.0f;
            for (int y = 0; y < to.y; ++y)
                for (int x = 0; x < to.x; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float u = (x + 0.5f) / to.x * from.x - 0.5f;
                        const float v = (y + 0.5f) / to.y * from.y - 0.5f;
                        const int x0 = static_cast<int>(std::floor(u));
                        const int y0 = static_cast<int>(std::floor(v));
                        auto at = [&](int xx, int yy) {
                            xx = std::clamp(xx, 0, from.x - 1);
                            yy = std::clamp(yy, 0, from.y - 1);
                            return above[(static_cast<std::size_t>(yy) * from.x + xx) * 4 + c];
                        };
                        const float fx = u - x0, fy = v - y0;
                        const float low = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
                        const float high = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
                        const float expected = low + (high - low) * fy;
                        const float got = made[(static_cast<std::size_t>(y) * to.x + x) * 4 + c];
                        worst = std::max(worst, std::fabs(got - expected) / (std::fabs(expected) + 1e-3f));
                    }
            EXPECT_LT(worst, 1e-3f);
        }
    }
}

TEST(CpuBloomSum, ThreadsGiveTheSameSumAsOneThread) {
    // Runs of rows on several threads read their neighbours' rows before
    // those are replaced: the sum is the one a single thread works out.
    std::vector<unsigned char> memory(4u << 20);
    FreeListAllocator allocator(memory.data(), memory.size());
    JobSystem jobs(allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    for (const auto& size : {glm::ivec2(640, 360), glm::ivec2(333, 517)}) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        Chain serial(size.x, size.y, 1, 10);
        Chain threaded(size.x, size.y, 1, 10);
        CpuBloom one, many;
        one.sum(nullptr, serial.sizes, 1, 10, true, kWide, kNarrow, serial.input());
        many.sum(&jobs, threaded.sizes, 1, 10, true, kWide, kNarrow, threaded.input());
        EXPECT_EQ(serial.levels[0], threaded.levels[0]);
        // The deeper levels are read, never written.
        for (std::size_t k = 1; k < serial.levels.size(); ++k) EXPECT_EQ(serial.levels[k], threaded.levels[k]);

        // Reduced from level 1 first, summed from level 1 or 2: the same
        // levels and the same sum as reducing and summing one after the other.
        for (const std::uint32_t first : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "sum from level " << first);
            Chain apart(size.x, size.y, 1, 10);
            Chain together(size.x, size.y, 1, 10);
            CpuBloom a, b;
            a.reduce(apart.sizes, 1, 10, apart.input());
            std::vector<std::uint16_t*> fromFirst = apart.input();
            fromFirst.erase(fromFirst.begin(), fromFirst.begin() + (first - 1));
            a.sum(nullptr, apart.sizes, first, 10, first == 1, kWide, kNarrow, fromFirst);
            b.reduceAndSum(&jobs, together.sizes, 1, first, 10, first == 1, kWide, kNarrow, together.input());
            for (std::size_t k = 0; k < apart.levels.size(); ++k) EXPECT_EQ(apart.levels[k], together.levels[k]) << k;
        }
    }
    jobs.shutdown();
}

}  // namespace

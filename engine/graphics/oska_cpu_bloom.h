#pragma once
// The bloom's blurs and their sum worked out on the CPU, for renderers that
// rasterize in software (Mesa's llvmpipe and its kin). There a blur pass
// costs many times what the same arithmetic costs as plain loops: the
// presentation chain reads the bright levels back, this adds them up on the
// job system's threads, and the chain writes the level the composite reads
// back into its texture.
//
// The sum is the one the chain's GL passes give (see
// HDRControlSystem::present), in single precision: each level's separable
// blur with black past its edges, level 0's narrower blur made at the sum
// level's size, and the deeper levels' blurs sampled bilinearly at the sum
// level's texel centres (through the gather level between those centres,
// directly at the outermost texels).

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

namespace oska {

class JobSystem;

class CpuBloom {
public:
    // A texel of a level sampled at the texel centres of another (along one
    // axis): the lower of the two texels read and the weight of the other.
    struct Tap {
        int at;
        float weight;
    };

    // Levels `first` .. `end` - 1 of a chain whose level k measures
    // levels[k]; level k's bright texels are `input[k - first]`, RGB half
    // floats row by row, each row levels[k].x texels with no padding, and
    // one spare half after the last texel. The sum replaces level first's
    // texels in input[0]. `wide` weighs the texels up to five away in every
    // level's blur, `narrow` (with `sharp`) those up to three away in level
    // 0's blur made at level first's size. The work is spread over the job
    // system's threads when called from one of them.
    void sum(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t first, std::uint32_t end,
             bool sharp, const float wide[6], const float narrow[4], const std::vector<std::uint16_t*>& input);

    // Levels first + 1 .. end - 1 of `input` (laid out as for sum) made from
    // level first as the GL makes a texture's mips: each texel the bilinear
    // sample of the level above at its centre, clamped at the edges (the
    // mean of four texels where a level halves exactly), in half floats.
    void reduce(const std::vector<glm::ivec2>& levels, std::uint32_t first, std::uint32_t end,
                const std::vector<std::uint16_t*>& input);
    // reduce from level `from` (input[0]) and then sum from level `first`,
    // as one batch of work on the job system's threads.
    void reduceAndSum(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t from, std::uint32_t first,
                      std::uint32_t end, bool sharp, const float wide[6], const float narrow[4],
                      const std::vector<std::uint16_t*>& input);

private:
    void work(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t from, std::uint32_t first,
              std::uint32_t end, bool reduce, bool sharp, const float wide[6], const float narrow[4],
              const std::vector<std::uint16_t*>& input);
    // The steps of work (see Pass in the source).
    struct Pass;
    void fitTaps(const Pass& pass);
    void fitImages(const Pass& pass);
    // Level k's rows [y0, y1) blurred into its image (and gathered when
    // `gatherRows`); the deeper levels added into a row of the sum level;
    // a run's borrowed rows copied; a run of the sum level made.
    void blurLevel(const Pass& pass, std::uint32_t k, int y0, int y1, bool gatherRows);
    void gatherRow(const Pass& pass, int y, const float* row);
    void addDeeper(const Pass& pass, float* out, int y) const;
    std::uint16_t* haloRow(const Pass& pass, int part, int i);
    void copyHalo(const Pass& pass, int part);
    void sumBand(const Pass& pass, int part);
    // Level k's taps: 0 and 1 across and down from the level above, 2 and 3
    // at the sum level's texel centres.
    const std::vector<Tap>& taps(const Pass& pass, std::uint32_t k, int i) const;

    struct Image {
        int w = 0;
        int h = 0;
        std::vector<float> px;  // four floats a texel (the fourth unused)
    };
    std::vector<Image> m_blurred;  // deeper level k's blur at k - first - 1, with a black border one texel wide
    Image m_gather;                // the gather level's sum (see sum)
    std::vector<std::uint16_t> m_halo;
    std::vector<float> m_rows;  // two rows of a level being reduced and the row made
    // Taps for the current level sizes, kept while they stay the same.
    std::vector<int> m_tapsKey;
    std::vector<std::vector<Tap>> m_taps;
    std::vector<std::vector<Tap>> m_gatherTaps;
    // The gather image's texels either side of each of the sum level's,
    // clamped at its edges, and the weight of the second.
    struct Clamped {
        int a, b;
        float weight;
    };
    std::vector<Clamped> m_gatherX, m_gatherY;
};

// Half float conversions of whole rows: n RGB texels (3n halves, one spare
// half readable after them) to four floats each, and back.
// The processor's half float instructions are used where it has them.
void halfRowToFloat(const std::uint16_t* in, float* out, int n);
void floatRowToHalf(const float* in, std::uint16_t* out, int n);
// The same without them.
void halfRowToFloatPortable(const std::uint16_t* in, float* out, int n);
void floatRowToHalfPortable(const float* in, std::uint16_t* out, int n);
// n texels of four floats to four halves each (all four lanes kept), with
// and without the processor's half float instructions.
void floatRowToHalf4(const float* in, std::uint16_t* out, int n);
void floatRowToHalf4Portable(const float* in, std::uint16_t* out, int n);

}  // namespace oska

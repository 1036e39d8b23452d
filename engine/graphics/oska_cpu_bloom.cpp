#include "engine/graphics/oska_cpu_bloom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/core/oska_cpu_features.h"
#include "engine/threading/oska_task_runner.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OSKA_BLOOM_F16C 1
#endif

namespace oska {

namespace {

// One texel: red, green, blue and an unused fourth lane, added and scaled
// four lanes at a time.
typedef float Px __attribute__((vector_size(16), __may_alias__));

constexpr int kReach = 5;        // texels each side of the wide blur
constexpr int kRows = 2 * kReach + 1;

float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    const std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        const float f = std::ldexp(static_cast<float>(mantissa), -24);  // zero or subnormal
        return sign ? -f : f;
    }
    if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Round to nearest, ties to even, as the GL's own conversion does.
std::uint16_t floatToHalf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) {  // infinity or not a number
        return static_cast<std::uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    }
    if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past 65504
    if (magnitude < 0x38800000u) {  // below the smallest normal half: a subnormal or zero
        float a;
        std::memcpy(&a, &magnitude, sizeof a);
        const float scaled = a * 16777216.0f;  // in units of 2^-24
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(std::nearbyint(scaled)));
    }
    const std::uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

#ifdef OSKA_BLOOM_F16C
__attribute__((target("f16c"))) void halfRowToFloatF16C(const std::uint16_t* in, float* out, int n) {
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int i = 0; i < n; ++i) {
        const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_ps(out + 4 * i, _mm_and_ps(_mm_cvtph_ps(h), keep));
    }
}

__attribute__((target("f16c"))) void floatRowToHalfF16C(const float* in, std::uint16_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        const __m128i h = _mm_cvtps_ph(_mm_loadu_ps(in + 4 * i), _MM_FROUND_TO_NEAREST_INT);
        std::uint64_t four;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&four), h);
        std::memcpy(out + 3 * i, &four, 3 * sizeof(std::uint16_t));
    }
}

__attribute__((target("f16c"))) void floatRowToHalf4F16C(const float* in, std::uint16_t* out, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i lo = _mm_cvtps_ph(_mm_loadu_ps(in + 4 * i), _MM_FROUND_TO_NEAREST_INT);
        const __m128i hi = _mm_cvtps_ph(_mm_loadu_ps(in + 4 * i + 4), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi64(lo, hi));
    }
    if (i < n) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_cvtps_ph(_mm_loadu_ps(in + 4 * i), _MM_FROUND_TO_NEAREST_INT));
    }
}

bool hasF16C() { return cpuHasF16C(); }
#endif

using Tap = CpuBloom::Tap;

std::vector<Tap> tapsFor(int source, int target) {
    std::vector<Tap> taps(static_cast<std::size_t>(target));
    for (int x = 0; x < target; ++x) {
        const float uv = (static_cast<float>(x) + 0.5f) / static_cast<float>(target);
        const float u = uv * static_cast<float>(source) - 0.5f;
        const float at = std::floor(u);
        taps[static_cast<std::size_t>(x)] = {static_cast<int>(at), u - at};
    }
    return taps;
}

// The bilinear sample of an image kept with a black border one texel wide
// (stride w + 2), at taps whose left and lower texels lie from -1 on.
inline Px sampleBordered(const float* px, int stride, const Tap& tx, const Tap& ty) {
    const Px* row0 = reinterpret_cast<const Px*>(px) + static_cast<std::size_t>(ty.at + 1) * stride + (tx.at + 1);
    const Px* row1 = row0 + stride;
    const Px low = row0[0] + (row0[1] - row0[0]) * tx.weight;
    const Px high = row1[0] + (row1[1] - row1[0]) * tx.weight;
    return low + (high - low) * ty.weight;
}

// Per-thread rows: the padded source row and the rings of horizontal blurs.
struct RowScratch {
    std::vector<float> padded;
    std::vector<float> wide;
    std::vector<float> narrow;
    std::vector<float> zero;
    std::vector<float> out;
    std::vector<float> reduce;  // rows of a level being reduced
    void fit(int w, bool withNarrow) {
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        if (padded.size() < row + 8 * kReach) padded.assign(row + 8 * kReach, 0.0f);
        if (out.size() < row) out.resize(row);
        if (wide.size() < row * kRows) wide.resize(row * kRows);
        if (withNarrow && narrow.size() < row * kRows) narrow.resize(row * kRows);
        if (zero.size() < row) zero.assign(row, 0.0f);
    }
};

RowScratch& rowScratch() {
    thread_local RowScratch scratch;
    return scratch;
}

// Loads a half row into the padded row (black texels past both ends stay).
void loadPadded(RowScratch& s, const std::uint16_t* row, int w) {
    halfRowToFloat(row, s.padded.data() + 4 * kReach, w);
    std::fill(s.padded.begin() + 4 * (kReach + w), s.padded.begin() + 4 * (2 * kReach + w), 0.0f);
}

// The horizontal blurs of the padded row: wide always, narrow when asked.
void blurPadded(const RowScratch& s, int w, const float wide[6], const float narrow[4], float* outWide,
                float* outNarrow) {
    const Px* p = reinterpret_cast<const Px*>(s.padded.data()) + kReach;
    Px* ow = reinterpret_cast<Px*>(outWide);
    Px* on = reinterpret_cast<Px*>(outNarrow);
    for (int x = 0; x < w; ++x) {
        const Px c = p[x];
        const Px t1 = p[x + 1] + p[x - 1];
        const Px t2 = p[x + 2] + p[x - 2];
        const Px t3 = p[x + 3] + p[x - 3];
        const Px t4 = p[x + 4] + p[x - 4];
        const Px t5 = p[x + 5] + p[x - 5];
        ow[x] = c * wide[0] + t1 * wide[1] + t2 * wide[2] + t3 * wide[3] + t4 * wide[4] + t5 * wide[5];
        if (on) on[x] = c * narrow[0] + t1 * narrow[1] + t2 * narrow[2] + t3 * narrow[3];
    }
}

// out = the vertical blur of the rows R each side of rows[R] (the centre),
// those i away weighted by weights[i]; added to what out holds when `add`.
template <int R>
void blurColumn(const float* const* rows, int w, const float* weights, float* out, bool add) {
    const Px* r[2 * R + 1];
    for (int i = 0; i <= 2 * R; ++i) r[i] = reinterpret_cast<const Px*>(rows[i]);
    Px* o = reinterpret_cast<Px*>(out);
    for (int x = 0; x < w; ++x) {
        Px v = r[R][x] * weights[0];
        for (int i = 1; i <= R; ++i) v += (r[R - i][x] + r[R + i][x]) * weights[i];
        o[x] = add ? o[x] + v : v;
    }
}

}  // namespace

void halfRowToFloatPortable(const std::uint16_t* in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[4 * i] = halfToFloat(in[3 * i]);
        out[4 * i + 1] = halfToFloat(in[3 * i + 1]);
        out[4 * i + 2] = halfToFloat(in[3 * i + 2]);
        out[4 * i + 3] = 0.0f;
    }
}

void floatRowToHalfPortable(const float* in, std::uint16_t* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[3 * i] = floatToHalf(in[4 * i]);
        out[3 * i + 1] = floatToHalf(in[4 * i + 1]);
        out[3 * i + 2] = floatToHalf(in[4 * i + 2]);
    }
}

void floatRowToHalf4Portable(const float* in, std::uint16_t* out, int n) {
    for (int i = 0; i < 4 * n; ++i) out[i] = floatToHalf(in[i]);
}

void floatRowToHalf4(const float* in, std::uint16_t* out, int n) {
#ifdef OSKA_BLOOM_F16C
    if (hasF16C()) {
        floatRowToHalf4F16C(in, out, n);
        return;
    }
#endif
    floatRowToHalf4Portable(in, out, n);
}

void halfRowToFloat(const std::uint16_t* in, float* out, int n) {
#ifdef OSKA_BLOOM_F16C
    if (hasF16C()) {
        halfRowToFloatF16C(in, out, n);
        return;
    }
#endif
    halfRowToFloatPortable(in, out, n);
}

void floatRowToHalf(const float* in, std::uint16_t* out, int n) {
#ifdef OSKA_BLOOM_F16C
    if (hasF16C()) {
        floatRowToHalfF16C(in, out, n);
        return;
    }
#endif
    floatRowToHalfPortable(in, out, n);
}

namespace {

// Rows [y0, y1) of a level h rows high and w texels wide blurred both
// ways: source(r) gives row r (0 <= r < h) as half texels, emit(y, row)
// takes each blurred row (four floats a texel). The horizontal blurs of
// the rows needed, five past each end of the run, go through rings of
// eleven rows; rows past the level's edges are black. With `narrow`, level
// 0's narrower blur of the same rows is added.
template <typename Source, typename Emit>
void blurRun(int w, int h, int y0, int y1, const float wide[6], const float* narrow, Source source, Emit emit) {
    RowScratch& s = rowScratch();
    s.fit(w, narrow != nullptr);
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    auto slot = [&](int r) { return static_cast<std::size_t>(((r % kRows) + kRows) % kRows) * row; };
    auto horizontal = [&](int r) {
        float* ow = s.wide.data() + slot(r);
        float* on = narrow ? s.narrow.data() + slot(r) : nullptr;
        if (r < 0 || r >= h) {
            std::fill(ow, ow + row, 0.0f);
            if (on) std::fill(on, on + row, 0.0f);
            return;
        }
        loadPadded(s, source(r), w);
        blurPadded(s, w, wide, narrow, ow, on);
    };
    for (int r = y0 - kReach; r < y0 + kReach; ++r) horizontal(r);
    const float* rows[kRows];
    for (int y = y0; y < y1; ++y) {
        horizontal(y + kReach);
        for (int i = 0; i < kRows; ++i) rows[i] = s.wide.data() + slot(y + i - kReach);
        blurColumn<kReach>(rows, w, wide, s.out.data(), false);
        if (narrow) {
            for (int i = 0; i < kRows; ++i) rows[i] = s.narrow.data() + slot(y + i - kReach);
            blurColumn<3>(rows + kReach - 3, w, narrow, s.out.data(), true);
        }
        emit(y, s.out.data());
    }
}

}  // namespace

namespace {

// Rows [y0, y1) of level `to` made from the level above it (see
// CpuBloom::reduce), with `rows` holding two rows of that level and one of
// this, four floats a texel.
void reduceRows(glm::ivec2 from, glm::ivec2 to, const std::vector<Tap>& columns, const std::vector<Tap>& rowTaps,
                const std::uint16_t* source, std::uint16_t* target, int y0, int y1, std::vector<float>& rows) {
    const std::size_t row = static_cast<std::size_t>(from.x) * 4;
    if (rows.size() < row * 2 + static_cast<std::size_t>(to.x) * 4) rows.resize(row * 2 + static_cast<std::size_t>(to.x) * 4);
    float* upper = rows.data();
    float* lower = upper + row;
    float* out = lower + row;
    for (int y = y0; y < y1; ++y) {
        const Tap& ty = rowTaps[static_cast<std::size_t>(y)];
        const int r0 = std::clamp(ty.at, 0, from.y - 1);
        const int r1 = std::clamp(ty.at + 1, 0, from.y - 1);
        halfRowToFloat(source + static_cast<std::size_t>(r0) * from.x * 3, upper, from.x);
        halfRowToFloat(source + static_cast<std::size_t>(r1) * from.x * 3, lower, from.x);
        const Px* a = reinterpret_cast<const Px*>(upper);
        const Px* b = reinterpret_cast<const Px*>(lower);
        Px* o = reinterpret_cast<Px*>(out);
        for (int x = 0; x < to.x; ++x) {
            const Tap& tx = columns[static_cast<std::size_t>(x)];
            const int c0 = std::clamp(tx.at, 0, from.x - 1);
            const int c1 = std::clamp(tx.at + 1, 0, from.x - 1);
            const Px low = a[c0] + (a[c1] - a[c0]) * tx.weight;
            const Px high = b[c0] + (b[c1] - b[c0]) * tx.weight;
            o[x] = low + (high - low) * ty.weight;
        }
        floatRowToHalf(out, target + static_cast<std::size_t>(y) * to.x * 3, to.x);
    }
}

// Work in phases as one batch of tasks, so that the workers are woken
// once: each task takes the next item in turn, and an item waits until
// every item of the phases before its own is done. Every item before it has
// been taken by a task that runs it through, so the wait ends.
struct Phase {
    int count = 0;
    std::function<void(int)> run;
};

void runPhases(JobSystem* jobs, int ways, const std::vector<Phase>& phases) {
    std::vector<int> start;
    int total = 0;
    for (const Phase& phase : phases) {
        start.push_back(total);
        total += phase.count;
    }
    if (total == 0) return;
    std::vector<std::atomic<int>> done(phases.size());
    std::atomic<int> next{0};
    runTasks(jobs, static_cast<std::size_t>(std::min(total, ways)), [&](std::size_t) {
        for (int item = next.fetch_add(1, std::memory_order_relaxed); item < total;
             item = next.fetch_add(1, std::memory_order_relaxed)) {
            std::size_t p = 0;
            while (p + 1 < phases.size() && item >= start[p + 1]) ++p;
            for (std::size_t q = 0; q < p; ++q) {
                while (done[q].load(std::memory_order_acquire) < phases[q].count) std::this_thread::yield();
            }
            phases[p].run(item - start[p]);
            done[p].fetch_add(1, std::memory_order_release);
        }
    });
}

}  // namespace

void CpuBloom::reduce(const std::vector<glm::ivec2>& levels, std::uint32_t first, std::uint32_t end,
                      const std::vector<std::uint16_t*>& input) {
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(levels.size()));
    if (first >= end || input.size() < end - first) return;
    for (std::uint32_t k = first + 1; k < end; ++k) {
        const glm::ivec2 from = levels[k - 1];
        const glm::ivec2 to = levels[k];
        reduceRows(from, to, tapsFor(from.x, to.x), tapsFor(from.y, to.y), input[k - 1 - first], input[k - first], 0,
                   to.y, m_rows);
    }
}

void CpuBloom::sum(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t first, std::uint32_t end,
                   bool sharp, const float wide[6], const float narrow[4], const std::vector<std::uint16_t*>& input) {
    work(jobs, levels, first, first, end, false, sharp, wide, narrow, input);
}

void CpuBloom::reduceAndSum(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t from,
                            std::uint32_t first, std::uint32_t end, bool sharp, const float wide[6],
                            const float narrow[4], const std::vector<std::uint16_t*>& input) {
    work(jobs, levels, from, first, end, true, sharp, wide, narrow, input);
}

// One call of work: the levels, what is made of them, and how the sum level
// is split into runs of rows.
struct CpuBloom::Pass {
    const std::vector<glm::ivec2>& levels;
    const std::vector<std::uint16_t*>& input;
    std::uint32_t from, first, end;
    bool sharp;
    const float* wide;
    const float* narrow;
    std::uint32_t deeper;  // levels past the sum level
    int ways;
    // The gather level (the one after the sum level) and whether it gathers
    // (see gatherRow); the sum level's size and the gather level's.
    std::uint32_t g;
    bool gather;
    int sw, sh, gw, gh;
    int parts;  // runs of rows of the sum level
    std::size_t rowHalves;  // halves of a row of the sum level
    std::uint16_t* levelInput(std::uint32_t k) const { return input[k - from]; }
};

void CpuBloom::work(JobSystem* jobs, const std::vector<glm::ivec2>& levels, std::uint32_t from, std::uint32_t first,
                    std::uint32_t end, bool reduce, bool sharp, const float wide[6], const float narrow[4],
                    const std::vector<std::uint16_t*>& input) {
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(levels.size()));
    if (from > first || first >= end || input.size() < end - from) return;
    const std::uint32_t deeper = end - first - 1;
    const std::uint32_t g = first + 1;
    const int ways = static_cast<int>(std::max<std::size_t>(taskWays(jobs), 1));
    const int sh = levels[first].y;
    const Pass pass{levels, input, from, first, end, sharp, wide, narrow, deeper, ways, g,
                    g + 2 < end && levels[g].x >= 4 && levels[g].y >= 4, levels[first].x, sh,
                    deeper > 0 ? levels[g].x : 0, deeper > 0 ? levels[g].y : 0, std::clamp(sh / 32, 1, ways),
                    static_cast<std::size_t>(levels[first].x) * 3};
    fitTaps(pass);
    fitImages(pass);
    m_halo.resize(static_cast<std::size_t>(pass.parts) * 2 * kReach * pass.rowHalves + 1);

    // The phases: the level after `from` reduced in runs of rows; the levels
    // past it reduced (small: one item); the levels past the gather level
    // blurred (one item each) and the sum level's borrowed rows copied; the
    // gather level blurred and gathered in runs; the sum level in runs.
    const std::uint32_t reduceEnd = reduce ? end : from + 1;  // levels from + 1 .. reduceEnd - 1 are made
    const int reduceParts = from + 1 < reduceEnd ? std::clamp(levels[from + 1].y / 16, 1, ways) : 0;
    const int gatherParts = deeper > 0 ? std::clamp(pass.gh / 16, 1, ways) : 0;
    auto reduceLevel = [&](std::uint32_t k, int y0, int y1) {
        reduceRows(levels[k - 1], levels[k], taps(pass, k, 0), taps(pass, k, 1), pass.levelInput(k - 1),
                   pass.levelInput(k), y0, y1, rowScratch().reduce);
    };
    std::vector<Phase> phases(5);
    phases[0] = {reduceParts, [&](int part) {
                     const int h = levels[from + 1].y;
                     reduceLevel(from + 1, h * part / reduceParts, h * (part + 1) / reduceParts);
                 }};
    phases[1] = {from + 2 < reduceEnd ? 1 : 0, [&](int) {
                     for (std::uint32_t k = from + 2; k < reduceEnd; ++k) reduceLevel(k, 0, levels[k].y);
                 }};
    const int pastGather = static_cast<int>(end > first + 2 ? end - first - 2 : 0);
    phases[2] = {pastGather + pass.parts, [&](int item) {
                     if (item < pastGather) {
                         const std::uint32_t k = first + 2 + static_cast<std::uint32_t>(item);
                         blurLevel(pass, k, 0, levels[k].y, false);
                     } else {
                         copyHalo(pass, item - pastGather);
                     }
                 }};
    phases[3] = {gatherParts, [&](int part) {
                     blurLevel(pass, g, pass.gh * part / gatherParts, pass.gh * (part + 1) / gatherParts, true);
                 }};
    phases[4] = {pass.parts, [&](int part) { sumBand(pass, part); }};
    runPhases(jobs, ways, phases);
}

const std::vector<CpuBloom::Tap>& CpuBloom::taps(const Pass& pass, std::uint32_t k, int i) const {
    return m_taps[4 * (k - pass.from) + static_cast<std::uint32_t>(i)];
}

void CpuBloom::fitTaps(const Pass& pass) {
    // The taps depend on the sizes alone: worked out when they change.
    const std::vector<glm::ivec2>& levels = pass.levels;
    const std::uint32_t from = pass.from, first = pass.first, end = pass.end;
    std::vector<int> key{static_cast<int>(from), static_cast<int>(first), static_cast<int>(end)};
    for (std::uint32_t i = from; i < end; ++i) key.insert(key.end(), {levels[i].x, levels[i].y});
    if (key == m_tapsKey) return;
    m_tapsKey = key;
    m_taps.assign(4 * (end - from), {});
    for (std::uint32_t k = from + 1; k < end; ++k) {
        // Level k from the level above it across and down; level k at
        // the sum level's texel centres across and down.
        m_taps[4 * (k - from)] = tapsFor(levels[k - 1].x, levels[k].x);
        m_taps[4 * (k - from) + 1] = tapsFor(levels[k - 1].y, levels[k].y);
        if (k > first) {
            m_taps[4 * (k - from) + 2] = tapsFor(levels[k].x, levels[first].x);
            m_taps[4 * (k - from) + 3] = tapsFor(levels[k].y, levels[first].y);
        }
    }
    m_gatherTaps.assign(2 * (end - from), {});
    for (std::uint32_t k = first + 2; k < end; ++k) {
        m_gatherTaps[2 * (k - from)] = tapsFor(levels[k].x, levels[first + 1].x);
        m_gatherTaps[2 * (k - from) + 1] = tapsFor(levels[k].y, levels[first + 1].y);
    }
    // The deeper levels for the sum level's inner texels: the gather image
    // clamped at its edges, as its texture is read.
    auto clampedTaps = [](int source, int target) {
        std::vector<Clamped> out;
        for (const Tap& t : tapsFor(source, target)) {
            out.push_back({std::clamp(t.at, 0, source - 1), std::clamp(t.at + 1, 0, source - 1), t.weight});
        }
        return out;
    };
    m_gatherX.clear();
    m_gatherY.clear();
    if (pass.gather) {
        m_gatherX = clampedTaps(pass.gw, pass.sw);
        m_gatherY = clampedTaps(pass.gh, pass.sh);
    }
}

void CpuBloom::fitImages(const Pass& pass) {
    // Every deeper level's blur goes into an image with a black border one
    // texel wide, so that sampling it needs no bounds checks (the border is
    // never written).
    m_blurred.resize(pass.deeper);
    for (std::uint32_t k = pass.first + 1; k < pass.end; ++k) {
        Image& out = m_blurred[k - pass.first - 1];
        if (out.w != pass.levels[k].x || out.h != pass.levels[k].y) {
            out.w = pass.levels[k].x;
            out.h = pass.levels[k].y;
            out.px.assign(static_cast<std::size_t>(out.w + 2) * (out.h + 2) * 4, 0.0f);
        }
    }
    if (pass.gather) {
        m_gather.w = pass.gw;
        m_gather.h = pass.gh;
        m_gather.px.resize(static_cast<std::size_t>(pass.gw) * pass.gh * 4);
    }
}

void CpuBloom::blurLevel(const Pass& pass, std::uint32_t k, int y0, int y1, bool gatherRows) {
    const std::uint16_t* source = pass.levelInput(k);
    Image& out = m_blurred[k - pass.first - 1];
    const int w = out.w;
    blurRun(
        w, out.h, y0, y1, pass.wide, nullptr, [&](int r) { return source + static_cast<std::size_t>(r) * w * 3; },
        [&](int y, const float* row) {
            float* to = out.px.data() + (static_cast<std::size_t>(y + 1) * (w + 2) + 1) * 4;
            std::memcpy(to, row, static_cast<std::size_t>(w) * 4 * sizeof(float));
            if (gatherRows && pass.gather) gatherRow(pass, y, row);
        });
}

void CpuBloom::gatherRow(const Pass& pass, int y, const float* row) {
    // The gather level, when it has two levels past it and measures at
    // least 4 x 4: with each row of its blur, the sum of that row and every
    // level past it at its texel centres goes into the gather image, which
    // the sum level's inner texels then read alone.
    const Px* own = reinterpret_cast<const Px*>(row);
    Px* outRow = reinterpret_cast<Px*>(m_gather.px.data()) + static_cast<std::size_t>(y) * pass.gw;
    for (int x = 0; x < pass.gw; ++x) outRow[x] = own[x];
    for (std::uint32_t k = pass.g + 1; k < pass.end; ++k) {
        const Image& level = m_blurred[k - pass.first - 1];
        const Tap& rowTap = m_gatherTaps[2 * (k - pass.from) + 1][static_cast<std::size_t>(y)];
        const std::vector<Tap>& columns = m_gatherTaps[2 * (k - pass.from)];
        for (int x = 0; x < pass.gw; ++x) {
            outRow[x] += sampleBordered(level.px.data(), level.w + 2, columns[static_cast<std::size_t>(x)], rowTap);
        }
    }
}

void CpuBloom::addDeeper(const Pass& pass, float* out, int y) const {
    // The deeper levels for the sum level's texels: the gather image for the
    // inner ones, every level directly for the outermost.
    Px* row = reinterpret_cast<Px*>(out);
    auto direct = [&](int x) {
        for (std::uint32_t k = pass.first + 1; k < pass.end; ++k) {
            const Image& level = m_blurred[k - pass.first - 1];
            row[x] += sampleBordered(level.px.data(), level.w + 2, taps(pass, k, 2)[static_cast<std::size_t>(x)],
                                     taps(pass, k, 3)[static_cast<std::size_t>(y)]);
        }
    };
    const int sw = pass.sw;
    if (!pass.gather || y == 0 || y == pass.sh - 1) {
        for (int x = 0; x < sw; ++x) direct(x);
        return;
    }
    const Clamped& cy = m_gatherY[static_cast<std::size_t>(y)];
    const Px* g0 = reinterpret_cast<const Px*>(m_gather.px.data()) + static_cast<std::size_t>(cy.a) * pass.gw;
    const Px* g1 = reinterpret_cast<const Px*>(m_gather.px.data()) + static_cast<std::size_t>(cy.b) * pass.gw;
    direct(0);
    for (int x = 1; x < sw - 1; ++x) {
        const Clamped& cx = m_gatherX[static_cast<std::size_t>(x)];
        const Px low = g0[cx.a] + (g0[cx.b] - g0[cx.a]) * cx.weight;
        const Px high = g1[cx.a] + (g1[cx.b] - g1[cx.a]) * cx.weight;
        row[x] += low + (high - low) * cy.weight;
    }
    if (sw > 1) direct(sw - 1);
}

std::uint16_t* CpuBloom::haloRow(const Pass& pass, int part, int i) {
    return m_halo.data() + (static_cast<std::size_t>(part) * 2 * kReach + static_cast<std::size_t>(i)) * pass.rowHalves;
}

void CpuBloom::copyHalo(const Pass& pass, int part) {
    // The sum level is made in runs of rows, each output row replacing its
    // own input row. A run reads its neighbours' five nearest rows each
    // side, copied before any run starts, so that no run reads a row
    // another has already replaced.
    const std::uint16_t* level = pass.levelInput(pass.first);
    const int y0 = pass.sh * part / pass.parts;
    const int y1 = pass.sh * (part + 1) / pass.parts;
    const std::size_t bytes = pass.rowHalves * sizeof(std::uint16_t);
    for (int i = 0; i < kReach; ++i) {
        const int above = y0 - kReach + i;
        const int below = y1 + i;
        if (above >= 0) std::memcpy(haloRow(pass, part, i), level + static_cast<std::size_t>(above) * pass.rowHalves, bytes);
        if (below < pass.sh) {
            std::memcpy(haloRow(pass, part, kReach + i), level + static_cast<std::size_t>(below) * pass.rowHalves, bytes);
        }
    }
}

void CpuBloom::sumBand(const Pass& pass, int part) {
    std::uint16_t* const level = pass.levelInput(pass.first);
    const int y0 = pass.sh * part / pass.parts;
    const int y1 = pass.sh * (part + 1) / pass.parts;
    blurRun(
        pass.sw, pass.sh, y0, y1, pass.wide, pass.sharp ? pass.narrow : nullptr,
        [&](int r) -> const std::uint16_t* {
            if (r < y0) return haloRow(pass, part, r - (y0 - kReach));
            if (r >= y1) return haloRow(pass, part, kReach + (r - y1));
            return level + static_cast<std::size_t>(r) * pass.rowHalves;
        },
        [&](int y, float* row) {
            if (pass.deeper > 0) addDeeper(pass, row, y);
            floatRowToHalf(row, level + static_cast<std::size_t>(y) * pass.rowHalves, pass.sw);
        });
}

}  // namespace oska

#include "engine/graphics/oska_cpu_tone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/core/oska_cpu_features.h"
#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/threading/oska_task_runner.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OSKA_TONE_CLFLUSHOPT 1
#endif

namespace oska {

namespace {

// Four texels' values of one channel, worked on at once; read and written
// at any alignment.
typedef float V4 __attribute__((vector_size(16)));
typedef float V4u __attribute__((vector_size(16), aligned(4), __may_alias__));

inline V4 load(const float* p) { return *reinterpret_cast<const V4u*>(p); }
inline void store(float* p, V4 v) { *reinterpret_cast<V4u*>(p) = v; }

// The settings as the rows use them.
struct Prepared {
    float mod[3];
    float saturation;
    float ambient;
    float min;
    float range;
    float bloomMin;
    int redAt, blueAt;  // the lower texel each reads, relative to the texel made
    float redWeight, blueWeight;
};

Prepared prepare(const ManualToneSettings& s) {
    Prepared p{};
    for (int i = 0; i < 3; ++i) p.mod[i] = s.colorMod[i];
    p.saturation = s.colorMod[3];
    p.ambient = s.ambient;
    p.min = s.min;
    p.range = std::max(s.max - s.min, 1e-5f);
    p.bloomMin = s.bloomMin;
    const float shift = std::isfinite(s.redShift) ? std::clamp(s.redShift, -1e6f, 1e6f) : 0.0f;
    const float red = std::floor(shift);
    const float blue = std::floor(-shift);
    p.redAt = static_cast<int>(red);
    p.redWeight = shift - red;
    p.blueAt = static_cast<int>(blue);
    p.blueWeight = -shift - blue;
    return p;
}

#ifdef OSKA_TONE_CLFLUSHOPT
__attribute__((target("clflushopt"))) void dropLines(const void* data, std::size_t bytes) {
    const auto* at = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(data) & ~std::uintptr_t{63});
    const auto* end = static_cast<const char*>(data) + bytes;
    for (; at < end; at += 64) _mm_clflushopt(const_cast<char*>(at));
}
#endif

// A scene row read into a band is dropped from this thread's caches once
// graded. The band's storage takes the scene again a few bands on, and a
// line still held here would have to be taken back from this thread's
// cache, line by line, while the calling thread reads the scene into it:
// that made the reads several times slower than reads into fresh memory.
void dropRow(const std::uint16_t* row, int w) {
#ifdef OSKA_TONE_CLFLUSHOPT
    if (cpuHasClflushopt()) dropLines(row, static_cast<std::size_t>(w) * 3 * sizeof(std::uint16_t));
#else
    (void)row;
    (void)w;
#endif
}

// Per-thread rows. The scene's row is split into one plane a channel, with
// the edge texels repeated as far past both ends as red and blue read.
struct ToneScratch {
    std::vector<float> texels;       // a row as four floats a texel
    std::vector<float> plane[3];     // red, green and blue, padded
    std::vector<float> colour[3];    // the display colour of the row
    std::vector<float> bright[2][3]; // the bright parts of the pair's rows
    std::vector<float> out;          // a row to convert: four floats a texel
    void fit(std::size_t texelsWide, std::size_t padded) {
        const std::size_t row = texelsWide + 4;  // a spare vector past the end
        if (texels.size() < texelsWide * 4) texels.resize(texelsWide * 4);
        if (out.size() < texelsWide * 4) out.resize(texelsWide * 4);
        for (std::vector<float>& v : plane) {
            if (v.size() < padded) v.resize(padded);
        }
        for (std::vector<float>& v : colour) {
            if (v.size() < row) v.resize(row);
        }
        for (auto& pair : bright) {
            for (std::vector<float>& v : pair) {
                if (v.size() < row) v.resize(row);
            }
        }
    }
};

ToneScratch& toneScratch() {
    thread_local ToneScratch scratch;
    return scratch;
}

// One row graded and mapped into `out` (RGBA halves); its bright parts into
// the planes `brightOut`.
void toneRow(const Prepared& p, int w, const std::uint16_t* row, std::uint16_t* out, ToneScratch& s,
             std::vector<float>* brightOut) {
    // Red and blue read no further out than one texel past the row's far
    // edge: every read beyond it takes the edge texel.
    const int redAt = std::clamp(p.redAt, -(w + 1), w + 1);
    const int blueAt = std::clamp(p.blueAt, -(w + 1), w + 1);
    const int before = std::max(0, -std::min(redAt, blueAt));
    const int after = std::max(0, std::max(redAt, blueAt) + 1);
    const std::size_t padded = static_cast<std::size_t>(before + w + after) + 4;
    s.fit(static_cast<std::size_t>(w), padded);
    halfRowToFloat(row, s.texels.data(), w);
    dropRow(row, w);
    for (int c = 0; c < 3; ++c) {
        float* plane = s.plane[c].data();
        const float* t = s.texels.data() + c;
        std::fill(plane, plane + before, t[0]);
        for (int x = 0; x < w; ++x) plane[before + x] = t[4 * x];
        std::fill(plane + before + w, plane + padded, t[4 * (w - 1)]);
    }
    const float* red = s.plane[0].data() + before;
    const float* green = s.plane[1].data() + before;
    const float* blue = s.plane[2].data() + before;
    const float keep = 1.0f - p.saturation;
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int x = 0; x < w; x += 4) {
        const V4 r0 = load(red + x + redAt);
        const V4 b0 = load(blue + x + blueAt);
        const V4 c[3] = {(r0 + (load(red + x + redAt + 1) - r0) * p.redWeight) * p.mod[0], load(green + x) * p.mod[1],
                         (b0 + (load(blue + x + blueAt + 1) - b0) * p.blueWeight) * p.mod[2]};
        const V4 grey = (c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f) * keep;
        for (int i = 0; i < 3; ++i) {
            const V4 graded = grey + c[i] * p.saturation + p.ambient;
            const V4 mapped = (graded - p.min) / p.range;
            const V4 above = graded - p.bloomMin;
            store(s.colour[i].data() + x, mapped > zero ? mapped : zero);
            store(brightOut[i].data() + x, above > zero ? above : zero);
        }
    }
    float* o = s.out.data();
    for (int x = 0; x < w; ++x) {
        o[4 * x] = s.colour[0][x];
        o[4 * x + 1] = s.colour[1][x];
        o[4 * x + 2] = s.colour[2][x];
        o[4 * x + 3] = 1.0f;
    }
    floatRowToHalf4(o, out, w);
}

// Rows 2 * item and (when there is one) 2 * item + 1 toned into `out`; the
// bright level's row `item` from them when `level` is not null.
void tonePair(const Prepared& p, int w, const std::uint16_t* row0, const std::uint16_t* row1, std::uint16_t* out,
              std::uint16_t* level, int bw) {
    ToneScratch& s = toneScratch();
    toneRow(p, w, row0, out, s, s.bright[0]);
    if (row1) toneRow(p, w, row1, out + static_cast<std::size_t>(w) * 4, s, s.bright[1]);
    if (!level) return;
    const std::vector<float>* a = s.bright[0];
    const std::vector<float>* b = row1 ? s.bright[1] : s.bright[0];
    float* o = s.out.data();
    const int last = w - 1;
    for (int c = 0; c < 3; ++c) {
        const float* a0 = a[c].data();
        const float* b0 = b[c].data();
        for (int x = 0; x < bw; ++x) {
            const int c0 = std::min(2 * x, last);
            const int c1 = std::min(2 * x + 1, last);
            o[4 * x + c] = (a0[c0] + a0[c1] + b0[c0] + b0[c1]) * 0.25f;
        }
    }
    floatRowToHalf(o, level, bw);
}

}  // namespace

void CpuTone::runInMemory(JobSystem* jobs, const ManualToneSettings& settings, int w, int h,
                          const std::uint16_t* scene, std::uint16_t* colour, std::uint16_t* bright) {
    if (w <= 0 || h <= 0) return;
    const Prepared p = prepare(settings);
    const int items = (h + 1) / 2;  // pairs of rows
    const int bw = std::max(w / 2, 1);
    const int bh = std::max(h / 2, 1);
    const std::size_t rowHalves = static_cast<std::size_t>(w) * 3;
    const std::size_t outHalves = static_cast<std::size_t>(w) * 4;
    std::atomic<int> next{0};
    const int ways = static_cast<int>(std::max<std::size_t>(taskWays(jobs), 1));
    runTasks(jobs, static_cast<std::size_t>(std::min(ways, items)), [&](std::size_t) {
        for (int item = next.fetch_add(1, std::memory_order_relaxed); item < items;
             item = next.fetch_add(1, std::memory_order_relaxed)) {
            const std::size_t row = static_cast<std::size_t>(2 * item);
            const std::uint16_t* row0 = scene + row * rowHalves;
            const std::uint16_t* row1 = 2 * item + 1 < h ? row0 + rowHalves : nullptr;
            std::uint16_t* level = item < bh ? bright + static_cast<std::size_t>(item) * bw * 3 : nullptr;
            tonePair(p, w, row0, row1, colour + row * outHalves, level, bw);
        }
    });
}

void CpuTone::run(JobSystem* jobs, const ManualToneSettings& settings, int w, int h, const ReadRows& read,
                  const WriteRows& write, std::uint16_t* bright) {
    if (w <= 0 || h <= 0) return;
    const Prepared p = prepare(settings);
    const int band = std::max(2, bandRows & ~1);
    const int bands = (h + band - 1) / band;
    const int items = (h + 1) / 2;  // pairs of rows
    const int bw = std::max(w / 2, 1);
    const int bh = std::max(h / 2, 1);
    const int held = std::min(bands, 3);
    // A band held: the scene's rows (with one spare half) and the colour's.
    const std::size_t rowHalves = static_cast<std::size_t>(w) * 3;
    const std::size_t outHalves = static_cast<std::size_t>(w) * 4;
    const std::size_t bandHalves = (rowHalves + outHalves) * static_cast<std::size_t>(band) + 1;
    if (m_bands.size() < bandHalves * static_cast<std::size_t>(held)) m_bands.resize(bandHalves * held);
    auto rowsIn = [&](int k) { return std::min(h, (k + 1) * band) - k * band; };
    auto itemsIn = [&](int k) { return (rowsIn(k) + 1) / 2; };
    auto bandData = [&](int k) { return m_bands.data() + static_cast<std::size_t>(k % held) * bandHalves; };
    auto bandColour = [&](int k) { return bandData(k) + rowHalves * static_cast<std::size_t>(band) + 1; };

    std::atomic<int> readBands{0};
    std::atomic<int> next{0};
    const std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[static_cast<std::size_t>(bands)]);
    for (int k = 0; k < bands; ++k) done[k].store(0, std::memory_order_relaxed);

    auto runItem = [&](int item) {
        const int k = 2 * item / band;
        const std::size_t row = static_cast<std::size_t>(2 * item - k * band);
        const std::uint16_t* row0 = bandData(k) + row * rowHalves;
        const std::uint16_t* row1 = 2 * item + 1 < h ? row0 + rowHalves : nullptr;
        std::uint16_t* level = item < bh ? bright + static_cast<std::size_t>(item) * bw * 3 : nullptr;
        tonePair(p, w, row0, row1, bandColour(k) + row * outHalves, level, bw);
        if (done[k].fetch_add(1, std::memory_order_acq_rel) + 1 == itemsIn(k)) done[k].notify_all();
    };
    // The calling thread takes only items whose band it has read.
    auto tryTake = [&]() {
        int item = next.load(std::memory_order_relaxed);
        while (item < items) {
            if (2 * item / band >= readBands.load(std::memory_order_acquire)) return -1;
            if (next.compare_exchange_weak(item, item + 1, std::memory_order_relaxed)) return item;
        }
        return -1;
    };

    const int ways = static_cast<int>(std::max<std::size_t>(taskWays(jobs), 1));
    const std::thread::id caller = std::this_thread::get_id();
    runTasks(jobs, static_cast<std::size_t>(std::min(ways, items)), [&](std::size_t task) {
        if (task != 0) {
            // A task left to the calling thread would wait for bands only
            // that thread reads: the first task does its share instead.
            if (std::this_thread::get_id() == caller) return;
            for (int item = next.fetch_add(1, std::memory_order_relaxed); item < items;
                 item = next.fetch_add(1, std::memory_order_relaxed)) {
                const int k = 2 * item / band;
                for (int seen = readBands.load(std::memory_order_acquire); seen <= k;
                     seen = readBands.load(std::memory_order_acquire)) {
                    readBands.wait(seen, std::memory_order_acquire);
                }
                runItem(item);
            }
            return;
        }
        // This thread reads and writes the bands (the GL's thread), working
        // on read bands while it waits for one to finish.
        int written = 0;
        auto finish = [&](int k) {
            for (;;) {
                const int count = done[k].load(std::memory_order_acquire);
                if (count == itemsIn(k)) break;
                const int item = tryTake();
                if (item >= 0) {
                    runItem(item);
                } else {
                    done[k].wait(count, std::memory_order_acquire);
                }
            }
            write(k * band, rowsIn(k), bandColour(k));
        };
        for (int k = 0; k < bands; ++k) {
            while (written <= k - held) finish(written++);  // its storage is free once written
            read(k * band, rowsIn(k), bandData(k));
            readBands.store(k + 1, std::memory_order_release);
            readBands.notify_all();
            while (written < k && done[written].load(std::memory_order_acquire) == itemsIn(written)) {
                finish(written++);
            }
        }
        while (written < bands) finish(written++);
    });
}

}  // namespace oska

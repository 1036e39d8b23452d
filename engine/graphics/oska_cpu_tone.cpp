#include "engine/graphics/oska_cpu_tone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/graphics/oska_cpu_bloom.h"
#include "engine/threading/oska_task_runner.h"

namespace oska {

namespace {

// One texel: red, green, blue and an unused fourth lane.
typedef float Px __attribute__((vector_size(16), __may_alias__));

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

struct ToneScratch {
    std::vector<float> scene;     // a row as four floats a texel
    std::vector<float> colour;    // the display colour of that row
    std::vector<float> bright[2]; // the bright parts of the pair's rows
    std::vector<float> level;     // the bright level's row
    void fit(int w, int bw) {
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        if (scene.size() < row) scene.resize(row);
        if (colour.size() < row) colour.resize(row);
        for (std::vector<float>& b : bright) {
            if (b.size() < row) b.resize(row);
        }
        if (level.size() < static_cast<std::size_t>(bw) * 4) level.resize(static_cast<std::size_t>(bw) * 4);
    }
};

ToneScratch& toneScratch() {
    thread_local ToneScratch scratch;
    return scratch;
}

// One row graded and mapped into `out` (RGBA halves); its bright parts
// into `brightOut`.
void toneRow(const Prepared& p, int w, const std::uint16_t* row, std::uint16_t* out, ToneScratch& s,
             float* brightOut) {
    halfRowToFloat(row, s.scene.data(), w);
    const Px* in = reinterpret_cast<const Px*>(s.scene.data());
    Px* colour = reinterpret_cast<Px*>(s.colour.data());
    Px* bright = reinterpret_cast<Px*>(brightOut);
    const int last = w - 1;
    auto at = [last](int x) { return std::clamp(x, 0, last); };
    const float keep = 1.0f - p.saturation;
    for (int x = 0; x < w; ++x) {
        const float r0 = in[at(x + p.redAt)][0];
        const float b0 = in[at(x + p.blueAt)][2];
        float r = r0 + (in[at(x + p.redAt + 1)][0] - r0) * p.redWeight;
        float g = in[x][1];
        float b = b0 + (in[at(x + p.blueAt + 1)][2] - b0) * p.blueWeight;
        r *= p.mod[0];
        g *= p.mod[1];
        b *= p.mod[2];
        const float grey = r * 0.2126f + g * 0.7152f + b * 0.0722f;
        const Px c = Px{grey, grey, grey, 0.0f} * keep + Px{r, g, b, 0.0f} * p.saturation + p.ambient;
        const Px zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const Px opaque = {0.0f, 0.0f, 0.0f, 1.0f};
        const Px mapped = (c - p.min) / p.range;
        const Px above = c - p.bloomMin;
        colour[x] = (mapped > zero ? mapped : zero) * Px{1.0f, 1.0f, 1.0f, 0.0f} + opaque;
        bright[x] = above > zero ? above : zero;
    }
    floatRowToHalf4(s.colour.data(), out, w);
}

// Rows 2 * item and (when there is one) 2 * item + 1 toned into `out`; the
// bright level's row `item` from them when `level` is not null.
void tonePair(const Prepared& p, int w, const std::uint16_t* row0, const std::uint16_t* row1, std::uint16_t* out,
              std::uint16_t* level, int bw) {
    ToneScratch& s = toneScratch();
    s.fit(w, bw);
    toneRow(p, w, row0, out, s, s.bright[0].data());
    if (row1) toneRow(p, w, row1, out + static_cast<std::size_t>(w) * 4, s, s.bright[1].data());
    if (!level) return;
    const Px* a = reinterpret_cast<const Px*>(s.bright[0].data());
    const Px* b = reinterpret_cast<const Px*>(row1 ? s.bright[1].data() : s.bright[0].data());
    Px* o = reinterpret_cast<Px*>(s.level.data());
    const int last = w - 1;
    for (int x = 0; x < bw; ++x) {
        const int c0 = std::min(2 * x, last);
        const int c1 = std::min(2 * x + 1, last);
        o[x] = (a[c0] + a[c1] + b[c0] + b[c1]) * 0.25f;
    }
    floatRowToHalf(s.level.data(), level, bw);
}

}  // namespace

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

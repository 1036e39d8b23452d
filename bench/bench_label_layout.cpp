// Enemy label layout (name and health bar of every drone on screen): the
// labels of a crowd of drones that all ask for nearly the same spot in the
// middle of the view, laid out apart and inside the 16 x 9 view, clear of
// the HUD's two top corners, as the combat system does every step.
//
// The labels have the size they have at the main level's zoom (a bar of
// 3 world units is 1.74 view units wide, the name and bar together 0.41
// high; a long name is wider than its bar). The argument is the number of
// labels; the time is one layout of them all. `placed_apart` counts the
// labels that found a spot clear of every other one (a crowd too large for
// the view leaves some where they asked to be).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/oska_label_layout.h"
#include "engine/graphics/oska_rect.h"
#include "engine/graphics/oska_screen_ui_system.h"

namespace {

constexpr float kGap = 0.05f;

// The labels' asked-for spots: corners scattered over two units around the
// view's middle, from a fixed little generator (the same crowd every run).
std::vector<oska::Rect2f> crowd(int count) {
    std::vector<oska::Rect2f> labels;
    labels.reserve(static_cast<std::size_t>(count));
    std::uint32_t seed = 12345u;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    // Widths of "Shotgun Drone" (the bar is wider), "Burst Fire Drone" and
    // "Spawner Drone" labels.
    const float widths[] = {1.737f, 2.03f, 1.737f};
    for (int i = 0; i < count; ++i) {
        const float x = 7.0f + 2.0f * next();
        const float y = 3.5f + 2.0f * next();
        const float w = widths[i % 3];
        labels.emplace_back(x, y, x + w, y + 0.407f);
    }
    return labels;
}

void BM_LabelLayout_Crowd(benchmark::State& state) {
    const std::vector<oska::Rect2f> asked = crowd(static_cast<int>(state.range(0)));
    const oska::Rect2f view(0.0f, 0.0f, 16.0f, 9.0f);
    const std::vector<oska::Rect2f> keepOut = {oska::ScreenUISystem::kLeftCorner,
                                               oska::ScreenUISystem::kRightCorner};
    std::vector<oska::Rect2f> labels;
    for (auto _ : state) {
        labels = asked;
        oska::layoutLabels(labels, view, keepOut, kGap);
        benchmark::DoNotOptimize(labels.data());
        benchmark::ClobberMemory();
    }
    int apart = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool clear = true;
        for (std::size_t j = 0; j < labels.size() && clear; ++j)
            if (j != i && oska::rectsOverlap(labels[i], labels[j])) clear = false;
        apart += clear ? 1 : 0;
    }
    state.counters["placed_apart"] = apart;
}
// Up to 120 the crowd fits in the view; from 250 on it does not, and the
// labels past the view's room keep their asked-for spots.
BENCHMARK(BM_LabelLayout_Crowd)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Arg(100)
    ->Arg(120)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

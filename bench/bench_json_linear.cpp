// Reading JSON stays linear in the size of the text: keys written twice (in
// every one of N objects) and arrays nested deep in a text read in parts.
// Before, each key written twice was placed by counting lines from the start
// of the text (8,000 objects: 14 s against 0.07 s), and in a read in parts
// each array of the first levels scanned on to the end of its chunk (arrays
// nested 32 deep in 3 MB: 64 times the one-thread time).
//
// BM_JsonRepeatedKeys: argument the objects; with_repeats 0 or 1. Figures:
// us_per_object. BM_JsonDeepArraysInParts: argument the depth; x_one_thread,
// the time in parts over the time on one thread (median of the rounds).
//
//   ./build/bench/oska_bench --benchmark_filter='JsonRepeatedKeys|JsonDeepArrays'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_structures/oska_content_mistakes.h"
#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_log.h"

namespace {

using namespace oska;

std::string objects(std::int64_t count, bool repeats) {
    std::string text = "{\"entities\": [\n";
    for (std::int64_t i = 0; i < count; ++i) {
        text += std::string(i ? ",\n" : "") + "  {\"name\": \"Crate " + std::to_string(i) +
                "\", \"is active\": true, \"transform\": {\"position\": {\"x\": 1.5, \"y\": 2.5}}" +
                (repeats ? ", \"is active\": true}" : "}");
    }
    return text + "]}";
}

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_JsonRepeatedKeys(benchmark::State& state) {
    const bool repeats = state.range(1) != 0;
    const std::string text = objects(state.range(0), repeats);
    // A file's reader, with the memory of mistakes of a live engine: each
    // key written twice is said (once) through it.
    SaidOnce memory;
    SaidOnce::setCurrent(&memory);
    setLogLevel(LOG_ERROR + 1);
    for (auto _ : state) {
        JsonValue value;
        JsonValue::parse(value, text, std::string_view("assets/areas/repeats.area.json"));
        benchmark::DoNotOptimize(value);
    }
    SaidOnce::setCurrent(nullptr);
    state.counters["us_per_object"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JsonRepeatedKeys)
    ->ArgNames({"objects", "with_repeats"})
    ->Args({8000, 0})
    ->Args({8000, 1})
    ->Args({64000, 0})
    ->Args({64000, 1})
    ->Unit(benchmark::kMillisecond);

class ThreadRunner final : public JsonTaskRunner {
public:
    std::size_t ways() const override { return 4; }
    void run(Task task, void* context, std::size_t count) override {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i) threads.emplace_back([=] { task(context, i); });
        for (std::thread& t : threads) t.join();
    }
};

void BM_JsonDeepArraysInParts(benchmark::State& state) {
    const std::int64_t depth = state.range(0);
    std::string element;
    for (std::int64_t i = 0; i < depth; ++i) element += "[";
    element += "1";
    for (std::int64_t i = 0; i < depth; ++i) element += "]";
    std::string text = "[";
    while (text.size() < (std::size_t{3} << 20)) text += element + ",";
    text += "0]";
    ThreadRunner runner;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            JsonValue value;
            JsonValue::parse(value, text, std::string_view("deep.json"), &runner);
        }
        const double parts = seconds(start);
        start = std::chrono::steady_clock::now();
        {
            JsonValue value;
            JsonValue::parse(value, text, std::string_view("deep.json"));
        }
        ratios.push_back(parts / seconds(start));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["x_one_thread"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_JsonDeepArraysInParts)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

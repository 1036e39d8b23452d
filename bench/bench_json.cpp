// JSON documents: parsing and writing (indented) the area file of 10,000
// entities that Area::save writes, side by side with RapidJSON and
// nlohmann-json when they are installed. Each row reports the heap the parsed
// document holds ("doc_MB") and, for the engine's rows, its time and memory as
// ratios to RapidJSON measured in the same run.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/data_structures/oska_json.h"

#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif
#if defined(OSKA_BENCH_HAVE_NLOHMANN)
#include <nlohmann/json.hpp>
#endif

// The area file written by the area benchmark's level (bench_area_io.cpp).
const std::string& benchAreaPath();

namespace {

const std::string& areaText() {
    static const std::string text = [] {
        std::ifstream in(benchAreaPath(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }();
    return text;
}

// Bytes in use on the heap (small blocks and mapped ones).
std::int64_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks) + static_cast<std::int64_t>(info.hblkhd);
}

// Seconds per iteration and document bytes of the reference, filled by its
// rows (which run first) and read by the engine's rows for the ratios.
struct Reference {
    double parseSeconds = 0.0;
    double parseBytes = 0.0;
    double writeSeconds = 0.0;
};
Reference& rapid() {
    static Reference r;
    return r;
}

// Times one call, in seconds.
template <typename F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double seconds, double bytes, double refSeconds, double refBytes) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["doc_MB"] = bytes / 1e6;
    if (refSeconds > 0.0) state.counters["x_rapidjson_time"] = seconds / iterations / refSeconds;
    if (refBytes > 0.0) state.counters["x_rapidjson_mem"] = bytes / refBytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(areaText().size()));
}

#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
void BM_JsonParseArea_RapidJSON(benchmark::State& state) {
    const std::string& text = areaText();
    double seconds = 0.0, bytes = 0.0;
    for (auto _ : state) {
        const std::int64_t before = heapInUse();
        seconds += timed([&] {
            rapidjson::Document doc;
            doc.Parse(text.data(), text.size());
            bytes = static_cast<double>(heapInUse() - before);
            benchmark::DoNotOptimize(doc.HasParseError());
        });
    }
    rapid().parseSeconds = seconds / static_cast<double>(state.iterations());
    rapid().parseBytes = bytes;
    report(state, seconds, bytes, 0.0, 0.0);
}
BENCHMARK(BM_JsonParseArea_RapidJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonWriteArea_RapidJSON(benchmark::State& state) {
    rapidjson::Document doc;
    doc.Parse(areaText().data(), areaText().size());
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += timed([&] {
            rapidjson::StringBuffer buffer;
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent(' ', 4);
            doc.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetSize());
        });
    }
    rapid().writeSeconds = seconds / static_cast<double>(state.iterations());
    report(state, seconds, 0.0, 0.0, 0.0);
}
BENCHMARK(BM_JsonWriteArea_RapidJSON)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(OSKA_BENCH_HAVE_NLOHMANN)
void BM_JsonParseArea_Nlohmann(benchmark::State& state) {
    const std::string& text = areaText();
    double seconds = 0.0, bytes = 0.0;
    for (auto _ : state) {
        const std::int64_t before = heapInUse();
        seconds += timed([&] {
            nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
            bytes = static_cast<double>(heapInUse() - before);
            benchmark::DoNotOptimize(doc.is_discarded());
        });
    }
    report(state, seconds, bytes, rapid().parseSeconds, rapid().parseBytes);
}
BENCHMARK(BM_JsonParseArea_Nlohmann)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonWriteArea_Nlohmann(benchmark::State& state) {
    const nlohmann::json doc = nlohmann::json::parse(areaText(), nullptr, false);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += timed([&] {
            std::string text = doc.dump(4);
            benchmark::DoNotOptimize(text.size());
        });
    }
    report(state, seconds, 0.0, rapid().writeSeconds, 0.0);
}
BENCHMARK(BM_JsonWriteArea_Nlohmann)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_JsonParseArea(benchmark::State& state) {
    const std::string& text = areaText();
    double seconds = 0.0, bytes = 0.0;
    for (auto _ : state) {
        const std::int64_t before = heapInUse();
        seconds += timed([&] {
            oska::JsonValue doc;
            const bool ok = oska::JsonValue::parse(doc, text);
            bytes = static_cast<double>(heapInUse() - before);
            if (!ok || !doc.isObject()) state.SkipWithError("the area did not parse");
        });
    }
    report(state, seconds, bytes, rapid().parseSeconds, rapid().parseBytes);
}
BENCHMARK(BM_JsonParseArea)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonWriteArea(benchmark::State& state) {
    oska::JsonValue doc;
    oska::JsonValue::parse(doc, areaText());
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += timed([&] {
            std::string text;
            oska::JsonValue::write(doc, text, true, 4, 0);
            benchmark::DoNotOptimize(text.size());
        });
    }
    report(state, seconds, 0.0, rapid().writeSeconds, 0.0);
}
BENCHMARK(BM_JsonWriteArea)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

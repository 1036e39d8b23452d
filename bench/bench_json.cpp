// JSON documents: parsing and writing (indented) the area file of 10,000
// entities that Area::save writes, side by side with RapidJSON and
// nlohmann-json when they are installed. Each row reports the heap the parsed
// document holds ("doc_MB") and, for the engine's rows, its time and memory as
// ratios to RapidJSON measured in the same run. RapidJSON writes the very text
// the engine writes (same layout and number form; the engine's row checks);
// nlohmann-json writes its own layout ("text_MB" gives each row's size).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The calling thread's CPU time, in seconds: on a machine shared with other
// work it counts only what this thread did (page faults included).
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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

// RapidJSON's writer set out as the engine writes area files, so both write
// the same text: `step` spaces per level, a line feed after every opening
// bracket (of empty containers too) and between members, " : " after keys,
// and numbers in printf's "%f" form. RapidJSON has no fixed form of its own;
// std::to_chars writes it.
class SameLayoutWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
    using Base = rapidjson::Writer<rapidjson::StringBuffer>;

public:
    SameLayoutWriter(rapidjson::StringBuffer& out, std::size_t step) : Base(out), m_step(step) {}

    bool Null() {
        prefix();
        return EndValue(WriteNull());
    }
    bool Bool(bool b) {
        prefix();
        return EndValue(WriteBool(b));
    }
    bool Int(int i) { return Double(i); }
    bool Uint(unsigned u) { return Double(u); }
    bool Int64(std::int64_t i) { return Double(static_cast<double>(i)); }
    bool Uint64(std::uint64_t u) { return Double(static_cast<double>(u)); }
    bool Double(double d) {
        prefix();
        if (std::isinf(d)) return EndValue(WriteRawValue(d > 0 ? "1e999" : "-1e999", d > 0 ? 5 : 6));
        char text[400];
        const auto [end, error] = std::to_chars(text, text + sizeof(text), std::isnan(d) ? 0.0 : d,
                                                std::chars_format::fixed, 6);
        return EndValue(error == std::errc() && WriteRawValue(text, static_cast<std::size_t>(end - text)));
    }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool = false) {
        prefix();
        return EndValue(WriteRawValue(text, length));
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool = false) {
        prefix();
        return EndValue(WriteString(text, length));
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy = false) { return String(text, length, copy); }
    bool StartObject() { return open(false, '{'); }
    bool EndObject(rapidjson::SizeType = 0) { return close('}'); }
    bool StartArray() { return open(true, '['); }
    bool EndArray(rapidjson::SizeType = 0) { return close(']'); }

private:
    // Before a value: the comma, line feed and indentation of a new element
    // or key, or " : " after a key.
    void prefix() {
        if (level_stack_.Empty()) {
            hasRoot_ = true;
            return;
        }
        Level* level = level_stack_.template Top<Level>();
        if (level->inArray || level->valueCount % 2 == 0) {
            if (level->valueCount > 0) {
                os_->Put(',');
                os_->Put('\n');
            }
            indent();
        } else {
            os_->Put(' ');
            os_->Put(':');
            os_->Put(' ');
        }
        ++level->valueCount;
    }
    void indent() {
        rapidjson::PutN(*os_, ' ', level_stack_.GetSize() / sizeof(Level) * m_step);
    }
    bool open(bool array, char bracket) {
        prefix();
        new (level_stack_.template Push<Level>()) Level(array);
        os_->Put(bracket);
        os_->Put('\n');
        return true;
    }
    bool close(char bracket) {
        level_stack_.template Pop<Level>(1);
        os_->Put('\n');
        indent();
        os_->Put(bracket);
        return EndValue(true);
    }

    std::size_t m_step;
};

// The area read by RapidJSON for writing: at full precision, so every number
// is the double the engine's reader makes of it and prints the same.
const rapidjson::Document& rapidDocument() {
    static const rapidjson::Document document = [] {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(areaText().data(), areaText().size());
        return d;
    }();
    return document;
}

// One write of the area by RapidJSON in the engine's layout.
std::size_t rapidWrite(rapidjson::StringBuffer& buffer) {
    SameLayoutWriter writer(buffer, 4);
    rapidDocument().Accept(writer);
    return buffer.GetSize();
}

void BM_JsonWriteArea_RapidJSON(benchmark::State& state) {
    double seconds = 0.0;
    std::size_t size = 0;
    for (auto _ : state) {
        seconds += timed([&] {
            rapidjson::StringBuffer buffer;
            size = rapidWrite(buffer);
            benchmark::DoNotOptimize(size);
        });
    }
    rapid().writeSeconds = seconds / static_cast<double>(state.iterations());
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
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
    state.counters["text_MB"] = static_cast<double>(doc.dump(4).size()) / 1e6;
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

// The engine's indented write of the area. Beside RapidJSON, each iteration
// also times RapidJSON writing the same text right before, and the row gives
// the median of those side-by-side ratios; it fails when the two texts differ.
void BM_JsonWriteArea(benchmark::State& state) {
    oska::JsonValue doc;
    oska::JsonValue::parse(doc, areaText());
    std::string text;
    oska::JsonValue::write(doc, text, true, 4, 0);
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    {
        rapidjson::StringBuffer buffer;
        rapidWrite(buffer);
        const std::string_view reference(buffer.GetString(), buffer.GetSize());
        if (reference != text) {
            const std::string message = "RapidJSON wrote other text: " + std::to_string(reference.size()) +
                                        " bytes against the engine's " + std::to_string(text.size());
            state.SkipWithError(message.c_str());
            return;
        }
    }
    std::vector<double> ratios, cpuRatios;
#endif
    double seconds = 0.0;
    for (auto _ : state) {
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        const double referenceStart = threadSeconds();
        const double reference = timed([&] {
            rapidjson::StringBuffer buffer;
            benchmark::DoNotOptimize(rapidWrite(buffer));
        });
        const double referenceCpu = threadSeconds() - referenceStart;
#endif
        const double ownStart = threadSeconds();
        const double own = timed([&] {
            std::string written;
            oska::JsonValue::write(doc, written, true, 4, 0);
            benchmark::DoNotOptimize(written.size());
        });
        const double ownCpu = threadSeconds() - ownStart;
        state.SetIterationTime(own);
        seconds += own;
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        ratios.push_back(own / reference);
        if (referenceCpu > 0.0) cpuRatios.push_back(ownCpu / referenceCpu);
#endif
    }
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    // Medians of the per-iteration ratios, in elapsed time and in the
    // thread's CPU time (the steadier of the two on a busy machine).
    for (auto [name, list] : {std::pair{"x_rapidjson_side_by_side", &ratios}, std::pair{"x_rapidjson_cpu", &cpuRatios}}) {
        std::sort(list->begin(), list->end());
        if (!list->empty()) state.counters[name] = (*list)[list->size() / 2];
    }
#endif
    report(state, seconds, 0.0, rapid().writeSeconds, 0.0);
}
// Several iterations, for the median of the side-by-side ratios.
BENCHMARK(BM_JsonWriteArea)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

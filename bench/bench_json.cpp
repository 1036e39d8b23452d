// JSON documents: parsing and writing (indented) the area file of 10,000
// entities that Area::save writes, side by side with RapidJSON and
// nlohmann-json when they are installed. Each row reports the heap the parsed
// document holds ("doc_MB") and, for the engine's rows, its time and memory as
// ratios to RapidJSON measured in the same run. RapidJSON writes the very text
// the engine writes (same layout and number form; the engine's row checks);
// nlohmann-json writes its own layout ("text_MB" gives each row's size).
//
// Parsing is timed on the thread's CPU clock, from the start of the parse to
// the release of the document, after an untimed parse by each parser the
// row uses (the heap then holds the pages a document needs). The engine turns every number into the
// nearest double; RapidJSON does so only with kParseFullPrecisionFlag, and
// by default takes a quicker conversion that may be off in the last bits.
// Its rows and the engine's run in both modes, each row naming its mode: the
// engine's row parses beside RapidJSON in that mode within each iteration
// (taking turns at going first) and gives the median of the iterations'
// ratios (x_rapidjson_cpu; x_rapidjson_time in elapsed time).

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
#include <functional>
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

// Seconds per write of the reference, filled by its row (which runs first)
// and read by nlohmann-json's write row for its ratio.
struct Reference {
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

// What one parse of the area cost: the thread's CPU seconds, the elapsed
// seconds (both from the start of the parse to the release of the document)
// and the heap the document held.
struct ParseCost {
    double cpu = 0.0;
    double elapsed = 0.0;
    double bytes = 0.0;
};

// Runs parse(heldNow), which parses the area (read beforehand) into a
// document of its own, calls heldNow() while the document is alive, and
// releases it on return. The time heldNow takes to read the heap's figures
// is not counted. False when the parse failed.
template <typename Parse>
bool parseCost(Parse&& parse, ParseCost& cost) {
    const std::int64_t before = heapInUse();
    double heldCpu = 0.0, heldElapsed = 0.0;
    const auto heldNow = [&] {
        const double cpuStart = threadSeconds();
        heldElapsed = timed([&] { cost.bytes = static_cast<double>(heapInUse() - before); });
        heldCpu = threadSeconds() - cpuStart;
    };
    const double cpuStart = threadSeconds();
    bool ok = false;
    cost.elapsed = timed([&] { ok = parse(heldNow); }) - heldElapsed;
    cost.cpu = threadSeconds() - cpuStart - heldCpu;
    return ok;
}

// One untimed parse with each parser a row uses, before its first timed one:
// the area's text is read, and the heap holds pages enough for a document
// of each (the first parse in a process also pays for filling those).
void warmUp(const std::function<bool(const std::function<void()>&)>& parse) {
    areaText();
    parse([] {});
}

bool parseWithEngine(const std::function<void()>& heldNow) {
    oska::JsonValue doc;
    const bool ok = oska::JsonValue::parse(doc, areaText());
    heldNow();
    return ok && doc.isObject();
}

#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// RapidJSON's number modes, the argument of the rows that use it.
enum RapidMode : std::int64_t { kRapidDefault = 0, kRapidFullPrecision = 1 };

const char* rapidModeName(std::int64_t mode) {
    return mode == kRapidFullPrecision ? "full-precision numbers (kParseFullPrecisionFlag)"
                                       : "default number mode";
}

bool parseWithRapid(std::int64_t mode, const std::function<void()>& heldNow) {
    const std::string& text = areaText();
    rapidjson::Document doc;
    if (mode == kRapidFullPrecision) {
        doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    } else {
        doc.Parse(text.data(), text.size());
    }
    heldNow();
    return !doc.HasParseError();
}

// Argument: RapidJSON's number mode. The iteration time is the thread's CPU
// time.
void BM_JsonParseArea_RapidJSON(benchmark::State& state) {
    const std::int64_t mode = state.range(0);
    state.SetLabel(rapidModeName(mode));
    double seconds = 0.0;
    ParseCost cost;
    warmUp([&](auto& heldNow) { return parseWithRapid(mode, heldNow); });
    for (auto _ : state) {
        if (!parseCost([&](auto& heldNow) { return parseWithRapid(mode, heldNow); }, cost)) {
            state.SkipWithError("RapidJSON did not parse the area");
            return;
        }
        state.SetIterationTime(cost.cpu);
        seconds += cost.cpu;
    }
    report(state, seconds, cost.bytes, 0.0, 0.0);
}
BENCHMARK(BM_JsonParseArea_RapidJSON)
    ->ArgName("full_precision")
    ->Arg(kRapidDefault)
    ->Arg(kRapidFullPrecision)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
    // The document is read before the first write is timed.
    rapidDocument();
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
bool parseWithNlohmann(const std::function<void()>& heldNow) {
    nlohmann::json doc = nlohmann::json::parse(areaText(), nullptr, false);
    heldNow();
    return !doc.is_discarded();
}

// The iteration time is the thread's CPU time. nlohmann-json converts
// numbers exactly, so its ratios are to RapidJSON with full-precision
// numbers, parsing right before it in the same iteration.
void BM_JsonParseArea_Nlohmann(benchmark::State& state) {
    double seconds = 0.0;
    ParseCost cost;
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    state.SetLabel("beside RapidJSON with full-precision numbers");
    std::vector<double> cpuRatios;
    ParseCost reference;
    warmUp([](auto& heldNow) { return parseWithRapid(kRapidFullPrecision, heldNow); });
#endif
    warmUp([](auto& heldNow) { return parseWithNlohmann(heldNow); });
    for (auto _ : state) {
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        parseCost([](auto& heldNow) { return parseWithRapid(kRapidFullPrecision, heldNow); }, reference);
#endif
        if (!parseCost([](auto& heldNow) { return parseWithNlohmann(heldNow); }, cost)) {
            state.SkipWithError("nlohmann-json did not parse the area");
            return;
        }
        state.SetIterationTime(cost.cpu);
        seconds += cost.cpu;
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        if (reference.cpu > 0.0) cpuRatios.push_back(cost.cpu / reference.cpu);
#endif
    }
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    state.counters["x_rapidjson_cpu"] = median(cpuRatios);
    if (reference.bytes > 0.0) state.counters["x_rapidjson_mem"] = cost.bytes / reference.bytes;
#endif
    report(state, seconds, cost.bytes, 0.0, 0.0);
}
BENCHMARK(BM_JsonParseArea_Nlohmann)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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

// The engine's parse. Argument: the number mode of RapidJSON, which parses
// beside it in each iteration, first in one iteration and second in the
// next (so neither always finds the caches as the other left them). The
// iteration time is the engine's CPU time; the ratios are the medians of
// the iterations' and the memory ratio is the last iteration's.
void BM_JsonParseArea(benchmark::State& state) {
    double seconds = 0.0;
    ParseCost own;
    warmUp([](auto& heldNow) { return parseWithEngine(heldNow); });
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    const std::int64_t mode = state.range(0);
    warmUp([&](auto& heldNow) { return parseWithRapid(mode, heldNow); });
    state.SetLabel(std::string("beside RapidJSON, ") + rapidModeName(mode));
    std::vector<double> cpuRatios, elapsedRatios;
    ParseCost reference;
    bool referenceFirst = true;
    const auto parseReference = [&] {
        parseCost([&](auto& heldNow) { return parseWithRapid(mode, heldNow); }, reference);
    };
#endif
    for (auto _ : state) {
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        if (referenceFirst) parseReference();
#endif
        const bool ok = parseCost([](auto& heldNow) { return parseWithEngine(heldNow); }, own);
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        if (!referenceFirst) parseReference();
        referenceFirst = !referenceFirst;
#endif
        if (!ok) {
            state.SkipWithError("the area did not parse");
            return;
        }
        state.SetIterationTime(own.cpu);
        seconds += own.cpu;
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
        if (reference.cpu > 0.0) cpuRatios.push_back(own.cpu / reference.cpu);
        if (reference.elapsed > 0.0) elapsedRatios.push_back(own.elapsed / reference.elapsed);
#endif
    }
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
    state.counters["x_rapidjson_cpu"] = median(cpuRatios);
    state.counters["x_rapidjson_time"] = median(elapsedRatios);
    if (reference.bytes > 0.0) state.counters["x_rapidjson_mem"] = own.bytes / reference.bytes;
#endif
    report(state, seconds, own.bytes, 0.0, 0.0);
}
#if defined(OSKA_BENCH_HAVE_RAPIDJSON)
BENCHMARK(BM_JsonParseArea)
    ->ArgName("rapidjson_full_precision")
    ->Arg(kRapidDefault)
    ->Arg(kRapidFullPrecision)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);
#else
BENCHMARK(BM_JsonParseArea)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
#endif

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
        [[maybe_unused]] const double ownCpu = threadSeconds() - ownStart;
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

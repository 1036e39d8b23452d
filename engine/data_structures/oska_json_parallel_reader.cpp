// The JSON reader for large texts: arrays that run over several chunks of
// the text are read on several threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/data_structures/oska_json.h"
#include "engine/data_structures/oska_json_reader.h"

namespace oska {

namespace json_detail {

namespace {

// ---------------------------------------------------------------------------
// Reading large arrays on several threads.
//
// The text is first cut into equal chunks, and each chunk is scanned on its
// own for the characters that shape the document: quotes (a quote after an
// odd run of backslashes is escaped), brackets and commas outside strings.
// One pass counts each chunk's quotes, which tells whether the next chunk
// starts inside a string; a second pass records, for every depth relative to
// the chunk's start, the first comma and the first closing bracket at that
// depth. The reader itself then reads the document as usual; at an array
// that runs on past its own chunk, the tables give the array's end and a
// comma between its elements in each later chunk, and the elements between
// those commas are read on other threads, each by a reader of its own.
//
// Those tables only propose where elements start. A range's reader stops at
// the first element that starts at or past the next range's start and must
// meet it exactly there, and the last range must end at the array's closing
// bracket, so every range is read from a place the one reader would have
// read it from, with the same result. Anything else (a mismatch, any error,
// a document deeper than the tables follow) makes the read start over on one
// thread, which then reports what it finds as it always does.

constexpr std::size_t kParallelMinimum = std::size_t{1} << 20;  // smaller texts are read on one thread
constexpr std::size_t kScanChunkMinimum = std::size_t{64} << 10;
constexpr int kScanDepth = 32;  // relative depths a chunk's tables follow either way
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

struct ScanChunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool oddQuotes = false;       // the chunk holds an odd number of unescaped quotes
    bool startsInString = false;  // known once every chunk's quotes are counted
    bool tooDeep = false;         // the depth left the tables' range
    int depthChange = 0;
    int startDepth = 0;  // depth at the chunk's start, counted from the text's start
    std::size_t firstComma[2 * kScanDepth + 1];
    std::size_t firstClose[2 * kScanDepth + 1];  // first bracket that closes back to the depth
};

// Calls visit(position, character) for every quote, backslash, bracket and
// comma in [begin, end), in order, with the characters escaped by a
// backslash left out, until visit returns true: the scan stops there, so a
// short array costs its own length, not the rest of its chunk.
template <typename Visit>
void forEachStructural(const char* text, std::size_t begin, std::size_t end, Visit&& visit) {
    // Whether the first character is escaped: an odd run of backslashes
    // before it.
    std::size_t run = 0;
    while (begin > run && text[begin - run - 1] == '\\') ++run;
    std::size_t escaped = (run & 1) ? begin : kNowhere;
    auto step = [&](std::size_t at, char c) {
        if (at == escaped) return false;
        if (c == '\\') {
            escaped = at + 1;
            return false;
        }
        return visit(at, c);
    };
    std::size_t at = begin;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lowerBit = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i folded = _mm_or_si128(block, lowerBit);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, comma),
                                      _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close))));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (mask != 0) {
            const std::size_t i = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (step(i, text[i])) return;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at < end; ++at) {
        const char c = text[at];
        if (c == '"' || c == '\\' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
            if (step(at, c)) return;
        }
    }
}

void countQuotes(const char* text, ScanChunk& chunk) {
    bool odd = false;
    forEachStructural(text, chunk.begin, chunk.end, [&](std::size_t, char c) {
        if (c == '"') odd = !odd;
        return false;
    });
    chunk.oddQuotes = odd;
}

// Follows the depth from `begin` (outside a string, at relative depth 0) and
// calls onClose(position, depth) for every closing bracket and onComma for
// every comma outside strings; either returns true to stop. Returns the depth
// reached.
template <typename OnClose, typename OnComma>
int followDepth(const char* text, std::size_t begin, std::size_t end, bool inString, OnClose&& onClose,
                OnComma&& onComma) {
    int depth = 0;
    forEachStructural(text, begin, end, [&](std::size_t at, char c) {
        if (c == '"') {
            inString = !inString;
            return false;
        }
        if (inString) return false;
        if (c == '[' || c == '{') {
            ++depth;
            return false;
        }
        if (c == ']' || c == '}') return static_cast<bool>(onClose(at, --depth));
        return static_cast<bool>(onComma(at, depth));
    });
    return depth;
}

void tableDepths(const char* text, ScanChunk& chunk) {
    std::fill(std::begin(chunk.firstComma), std::end(chunk.firstComma), kNowhere);
    std::fill(std::begin(chunk.firstClose), std::end(chunk.firstClose), kNowhere);
    auto record = [&](std::size_t (&table)[2 * kScanDepth + 1], std::size_t at, int depth) {
        if (depth < -kScanDepth || depth > kScanDepth) {
            chunk.tooDeep = true;
            return false;
        }
        std::size_t& slot = table[depth + kScanDepth];
        if (slot == kNowhere) slot = at;
        return false;
    };
    chunk.depthChange = followDepth(
        text, chunk.begin, chunk.end, chunk.startsInString,
        [&](std::size_t at, int depth) { return record(chunk.firstClose, at, depth); },
        [&](std::size_t at, int depth) { return record(chunk.firstComma, at, depth); });
}

}  // namespace

// The scan of one text, shared by the reader and the ranges' readers.
struct ParallelRead {
    JsonTaskRunner* runner = nullptr;
    std::vector<ScanChunk> chunks;

    const ScanChunk* chunkAt(std::size_t position) const {
        auto it = std::upper_bound(chunks.begin(), chunks.end(), position,
                                   [](std::size_t p, const ScanChunk& c) { return p < c.begin; });
        return it == chunks.begin() ? nullptr : &*(it - 1);
    }
};

namespace {

template <typename F>
void runTasks(JsonTaskRunner& runner, std::size_t count, F& work) {
    runner.run([](void* context, std::size_t index) { (*static_cast<F*>(context))(index); }, &work, count);
}

bool scanText(ParallelRead& read, const char* text, std::size_t length) {
    const std::size_t ways = read.runner->ways();
    std::size_t count = std::min<std::size_t>(ways * 4, length / kScanChunkMinimum);
    if (count < 2) return false;
    read.chunks.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        read.chunks[i].begin = length * i / count;
        read.chunks[i].end = length * (i + 1) / count;
    }
    auto quotes = [&](std::size_t i) { countQuotes(text, read.chunks[i]); };
    runTasks(*read.runner, count, quotes);
    for (std::size_t i = 1; i < count; ++i)
        read.chunks[i].startsInString = read.chunks[i - 1].startsInString != read.chunks[i - 1].oddQuotes;
    auto depths = [&](std::size_t i) { tableDepths(text, read.chunks[i]); };
    runTasks(*read.runner, count, depths);
    for (std::size_t i = 1; i < count; ++i)
        read.chunks[i].startDepth = read.chunks[i - 1].startDepth + read.chunks[i - 1].depthChange;
    return true;
}

// The first position at or after `at` that is not white space.
std::size_t skipSpaceFrom(const char* text, std::size_t at, std::size_t length) {
    while (at < length && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    return at;
}

// Reads the elements of one range: from starts[index] up to the element that
// starts at starts[index + 1], or for the last range up to the closing
// bracket at `close`. False when the range does not end exactly there or
// anything in it is amiss.
bool readRange(const char* text, std::size_t length, const std::vector<std::size_t>& starts, std::size_t index,
               std::size_t close, int depth, std::vector<JsonValue>& out) {
    JsonTokenizer reader(text, length, JsonTokenizer::Quiet{});
    reader.restartAt(starts[index]);
    ParseStack stack;
    const bool last = index + 1 == starts.size();
    const std::size_t stop = last ? close : starts[index + 1];
    for (;;) {
        JsonValue element = parseValue(reader, stack, depth + 1);
        if (reader.failed()) return false;
        out.push_back(std::move(element));
        // A key written twice is said by the one reader: the read is done again.
        if (reader.repeated()) return false;
        if (reader.kind() == ']') return last && reader.tokenStart() == close;
        if (reader.kind() != ',') return false;
        reader.next();
        if (reader.failed()) return false;
        if (reader.tokenStart() >= stop) return !last && reader.tokenStart() == stop;
    }
}

bool readRangeSafely(const char* text, std::size_t length, const std::vector<std::size_t>& starts, std::size_t index,
                     std::size_t close, int depth, std::vector<JsonValue>& out) {
    try {
        return readRange(text, length, starts, index, close, depth, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

bool parseArrayInParallel(JsonTokenizer& reader, ParallelRead& read, int depth, JsonValue& out) {
    const char* text = reader.textData();
    const std::size_t length = reader.length();
    const std::size_t open = reader.tokenStart();
    const ScanChunk* home = read.chunkAt(open);
    if (!home || home == &read.chunks.back()) return false;
    // Within its own chunk the array is followed from the bracket on.
    bool closedHere = false;
    const int homeChange = followDepth(
        text, open + 1, home->end, false,
        [&](std::size_t, int d) { return closedHere = d < 0; }, [](std::size_t, int) { return false; });
    if (closedHere) return false;
    // Depths counted from the text's start: the elements' and the array's own.
    const ScanChunk* next = home + 1;
    const int inner = next->startDepth - homeChange;
    std::vector<std::size_t> starts{open + 1};
    std::size_t close = kNowhere;
    for (const ScanChunk* chunk = next; chunk != read.chunks.data() + read.chunks.size(); ++chunk) {
        const int comma = inner - chunk->startDepth;
        const int closing = comma - 1;
        if (chunk->tooDeep || closing < -kScanDepth || comma > kScanDepth) return false;
        const std::size_t closeAt = chunk->firstClose[closing + kScanDepth];
        const std::size_t commaAt = chunk->firstComma[comma + kScanDepth];
        if (commaAt != kNowhere && commaAt < closeAt) {
            const std::size_t start = skipSpaceFrom(text, commaAt + 1, length);
            if (start > starts.back() && start < length) starts.push_back(start);
        }
        if (closeAt != kNowhere) {
            close = closeAt;
            break;
        }
    }
    if (close == kNowhere || starts.size() < 2) return false;
    // A start the scan proposed past the end is checked like any other: the
    // range before it meets the bracket first and fails.
    std::vector<std::vector<JsonValue>> parts(starts.size());
    std::vector<char> good(starts.size(), 0);
    auto work = [&](std::size_t i) { good[i] = readRangeSafely(text, length, starts, i, close, depth, parts[i]); };
    runTasks(*read.runner, starts.size(), work);
    if (std::find(good.begin(), good.end(), 0) != good.end()) {
        reader.abandon();
        return true;
    }
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    JsonValue::ArrayType array;
    array.reserve(total);
    for (auto& part : parts)
        for (JsonValue& element : part) array.push_back(std::move(element));
    out = JsonValue(std::move(array));
    reader.restartAt(close + 1);
    return true;
}

}  // namespace json_detail

using json_detail::JsonTokenizer;
using json_detail::ParallelRead;

namespace {
std::atomic<std::uint64_t> g_parallelReadsRedone{0};
}  // namespace

std::uint64_t JsonValue::parallelReadsRedone() { return g_parallelReadsRedone.load(std::memory_order_relaxed); }

namespace {

// The read with a runner; `oneThread` reads the text on one thread (and
// reports what is wrong with it) where the runner cannot.
template <typename OneThread>
bool parseWithRunner(JsonValue& out, std::string_view text, JsonTaskRunner* runner, OneThread&& oneThread) {
    if (!runner || runner->ways() < 2 || text.size() < json_detail::kParallelMinimum) return oneThread();
    ParallelRead read;
    read.runner = runner;
    if (!json_detail::scanText(read, text.data(), text.size())) return oneThread();
    JsonValue value;
    bool failed = true;
    try {
        JsonTokenizer reader(text.data(), text.size(), JsonTokenizer::Quiet{});
        json_detail::ParseStack stack;
        stack.parallel = &read;
        value = json_detail::parseText(reader, stack);
        failed = reader.failed() || reader.repeated();
    } catch (const std::bad_alloc&) {
    }
    // Whatever went wrong is found again, and reported, by the one reader.
    if (failed) {
        g_parallelReadsRedone.fetch_add(1, std::memory_order_relaxed);
        return oneThread();
    }
    out = std::move(value);
    return true;
}

}  // namespace

bool JsonValue::parse(JsonValue& out, std::string_view text, std::string_view source, JsonTaskRunner* runner) {
    return parseWithRunner(out, text, runner, [&] { return parse(out, text, source); });
}

bool JsonValue::parse(JsonValue& out, std::string_view text, JsonTaskRunner* runner, JsonParseFault& fault) {
    return parseWithRunner(out, text, runner, [&] { return parse(out, text, fault); });
}

}  // namespace oska

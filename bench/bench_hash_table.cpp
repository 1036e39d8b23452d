// Hash table: 64-bit integer keys inserted into a fresh table, then looked up:
// keys that are present (visited in a shuffled order, not the order they went
// in) or keys that are not. Each iteration runs the engine's table,
// absl::flat_hash_map (when built with it) and std::unordered_map one after
// the other on the same keys, timed on the thread's CPU clock; the counters
// give nanoseconds per key for each and the engine's time as a ratio of the
// others' (ratio_absl, ratio_std; lower is better); oska_buckets and
// absl_buckets give the bucket count each ends with. The insert row runs at
// a million keys, the two lookup rows at 10,000 to 10,000,000; below a
// million keys the lookups go over the keys several times, a million
// lookups in all. The engine hashes a 64-bit key with FNV-1a, eight
// multiplications one after the other, where absl takes one: with absl's
// kind of hash in its place, the engine's table looked a million present
// keys up as fast as absl did, so that is most of the gap the lookup rows
// show.
//
//   ./build/bench/oska_bench --benchmark_filter=HashTable

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"

#ifdef OSKA_BENCH_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Distinct random keys: present keys have the low bit clear, missing ones
// set. `lookedUp` is the present keys in a shuffled order, so that no table
// gains from meeting them in the order they were inserted (the nodes of
// std::unordered_map lie in memory in that order).
struct Keys {
    std::vector<std::uint64_t> present;
    std::vector<std::uint64_t> missing;
    std::vector<std::uint64_t> lookedUp;
    explicit Keys(std::size_t count) {
        std::uint64_t state = 12345;
        present.reserve(count);
        missing.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            present.push_back(splitmix(state) & ~1ull);
            missing.push_back(splitmix(state) | 1ull);
        }
        lookedUp = present;
        std::shuffle(lookedUp.begin(), lookedUp.end(), std::mt19937_64(67890));
    }
};

enum class Row { Insert = 0, Miss = 1, Hit = 2 };

// What one table gave for one set of keys.
struct Times {
    double insertNs = 0;  // per key inserted
    double lookupNs = 0;  // per lookup, of the row's kind
    std::uint64_t found = 0;
    std::uint64_t lookups = 0;
    std::size_t buckets = 0;
};

// The calling thread's CPU time in nanoseconds: on a machine shared with
// other work it counts only what this thread did (page faults included),
// not the time it waited for a core.
double threadNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Inserts the present keys, then looks up those the row asks for (present
// or missing) as many times over as makes a million lookups. `lookup`
// gives the address of the key's value or null.
template <typename Map, typename Insert, typename Lookup, typename Buckets>
Times runMap(const Keys& keys, Row row, Insert insert, Lookup lookup, Buckets buckets) {
    Times times;
    Map map;
    double start = threadNanoseconds();
    for (std::uint64_t key : keys.present) insert(map, key);
    times.insertNs = (threadNanoseconds() - start) / static_cast<double>(keys.present.size());
    times.buckets = buckets(map);
    if (row == Row::Insert) return times;
    const std::vector<std::uint64_t>& wanted = row == Row::Hit ? keys.lookedUp : keys.missing;
    const std::size_t passes = std::max<std::size_t>(1, 1'000'000 / wanted.size());
    std::uint64_t found = 0, sum = 0;
    start = threadNanoseconds();
    for (std::size_t pass = 0; pass < passes; ++pass) {
        for (std::uint64_t key : wanted) {
            const std::uint64_t* value = lookup(map, key);
            found += value != nullptr;
            sum += value != nullptr ? *value : 0;
        }
    }
    const double stop = threadNanoseconds();
    benchmark::DoNotOptimize(sum);
    times.found = found;
    times.lookups = passes * wanted.size();
    times.lookupNs = (stop - start) / static_cast<double>(times.lookups);
    return times;
}

Times runOska(const Keys& keys, Row row) {
    return runMap<oska::HashTable<std::uint64_t, std::uint64_t>>(
        keys, row, [](auto& map, std::uint64_t key) { map.insert(key, key); },
        [](auto& map, std::uint64_t key) -> const std::uint64_t* { return map.findValue(key); },
        [](auto& map) { return static_cast<std::size_t>(map.capacity()); });
}

template <typename Map>
const std::uint64_t* findIn(Map& map, std::uint64_t key) {
    const auto at = map.find(key);
    return at != map.end() ? &at->second : nullptr;
}

Times runStd(const Keys& keys, Row row) {
    return runMap<std::unordered_map<std::uint64_t, std::uint64_t>>(
        keys, row, [](auto& map, std::uint64_t key) { map.insert_or_assign(key, key); },
        [](auto& map, std::uint64_t key) { return findIn(map, key); },
        [](auto& map) { return map.bucket_count(); });
}

#ifdef OSKA_BENCH_HAVE_ABSL
Times runAbsl(const Keys& keys, Row row) {
    return runMap<absl::flat_hash_map<std::uint64_t, std::uint64_t>>(
        keys, row, [](auto& map, std::uint64_t key) { map.insert_or_assign(key, key); },
        [](auto& map, std::uint64_t key) { return findIn(map, key); },
        [](auto& map) { return map.bucket_count(); });
}
#endif

// The number of lookups that should find their key.
std::uint64_t expectedFound(const Times& times, Row row) { return row == Row::Hit ? times.lookups : 0; }

// Arguments: the row (0 insert, 1 missing keys, 2 present keys) and the
// number of keys. The iteration time is the engine's; the references run
// in the same iteration.
void BM_HashTable_IntKeys(benchmark::State& state) {
    const Row row = static_cast<Row>(state.range(0));
    const Keys keys(static_cast<std::size_t>(state.range(1)));
    state.SetLabel(row == Row::Insert ? "insert" : row == Row::Miss ? "missing keys" : "present keys");
    auto phase = [row](const Times& t) { return row == Row::Insert ? t.insertNs : t.lookupNs; };
    double oska = 0, stdTime = 0;
    std::size_t oskaBuckets = 0;
#ifdef OSKA_BENCH_HAVE_ABSL
    double abslTime = 0;
    std::size_t abslBuckets = 0;
#endif
    for (auto _ : state) {
        const Times o = runOska(keys, row);
        const Times s = runStd(keys, row);
        bool right = o.found == expectedFound(o, row) && s.found == expectedFound(s, row);
        oska += phase(o);
        stdTime += phase(s);
        oskaBuckets = o.buckets;
#ifdef OSKA_BENCH_HAVE_ABSL
        const Times a = runAbsl(keys, row);
        right = right && a.found == expectedFound(a, row);
        abslTime += phase(a);
        abslBuckets = a.buckets;
#endif
        if (!right) {
            state.SkipWithError("a table did not find what it holds, or found what it does not");
            return;
        }
        const double perIteration = row == Row::Insert ? static_cast<double>(keys.present.size())
                                                       : static_cast<double>(o.lookups);
        state.SetIterationTime(phase(o) * 1e-9 * perIteration);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["oska_ns"] = oska / n;
    state.counters["std_ns"] = stdTime / n;
    state.counters["ratio_std"] = oska / stdTime;
    state.counters["oska_buckets"] = static_cast<double>(oskaBuckets);
#ifdef OSKA_BENCH_HAVE_ABSL
    state.counters["absl_ns"] = abslTime / n;
    state.counters["ratio_absl"] = oska / abslTime;
    state.counters["absl_buckets"] = static_cast<double>(abslBuckets);
#endif
}
BENCHMARK(BM_HashTable_IntKeys)
    ->ArgNames({"row", "keys"})
    ->Args({0, 1'000'000})
    ->ArgsProduct({{1, 2}, {10'000, 100'000, 1'000'000, 10'000'000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

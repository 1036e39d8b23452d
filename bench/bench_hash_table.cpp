// Hash table: one million 64-bit integer keys inserted into a fresh table,
// then one million lookups of keys that are not there. Each iteration runs
// the engine's table, absl::flat_hash_map (when built with it) and
// std::unordered_map one after the other on the same keys; the counters give
// nanoseconds per key for each and the engine's time as a ratio of the
// others' (ratio_absl: lower is better, target <= 1.5; ratio_std: target < 1);
// oska_buckets and absl_buckets give the bucket count each ends with.
//
//   ./build/bench/oska_bench --benchmark_filter=HashTable

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/data_structures/oska_hash_table.h"

#ifdef OSKA_BENCH_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

constexpr std::size_t kKeys = 1'000'000;

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Distinct random keys: present keys have the low bit clear, missing ones set.
struct Keys {
    std::vector<std::uint64_t> present;
    std::vector<std::uint64_t> missing;
    Keys() {
        std::uint64_t state = 12345;
        present.reserve(kKeys);
        missing.reserve(kKeys);
        for (std::size_t i = 0; i < kKeys; ++i) {
            present.push_back(splitmix(state) & ~1ull);
            missing.push_back(splitmix(state) | 1ull);
        }
    }
};

const Keys& keys() {
    static const Keys k;
    return k;
}

using Clock = std::chrono::steady_clock;
double nsPerKey(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(kKeys);
}

struct Times {
    double insert = 0;
    double miss = 0;
};

template <typename Map, typename Insert, typename Lookup>
Times runMap(Insert insert, Lookup lookup) {
    const Keys& k = keys();
    Times times;
    Map map;
    auto start = Clock::now();
    for (std::uint64_t key : k.present) insert(map, key);
    auto stop = Clock::now();
    times.insert = nsPerKey(start, stop);
    std::uint64_t found = 0;
    start = Clock::now();
    for (std::uint64_t key : k.missing) found += lookup(map, key);
    stop = Clock::now();
    benchmark::DoNotOptimize(found);
    times.miss = nsPerKey(start, stop);
    return times;
}

Times runOska() {
    return runMap<oska::HashTable<std::uint64_t, std::uint64_t>>(
        [](auto& map, std::uint64_t key) { map.insert(key, key); },
        [](auto& map, std::uint64_t key) { return map.findValue(key) != nullptr ? 1u : 0u; });
}

Times runStd() {
    return runMap<std::unordered_map<std::uint64_t, std::uint64_t>>(
        [](auto& map, std::uint64_t key) { map.insert_or_assign(key, key); },
        [](auto& map, std::uint64_t key) { return map.find(key) != map.end() ? 1u : 0u; });
}

#ifdef OSKA_BENCH_HAVE_ABSL
Times runAbsl() {
    return runMap<absl::flat_hash_map<std::uint64_t, std::uint64_t>>(
        [](auto& map, std::uint64_t key) { map.insert_or_assign(key, key); },
        [](auto& map, std::uint64_t key) { return map.find(key) != map.end() ? 1u : 0u; });
}
#endif

// The bucket count each table ends with for the million keys.
struct Buckets {
    std::size_t oska = 0;
    std::size_t absl = 0;
};
const Buckets& bucketsFor1MKeys() {
    static const Buckets counts = [] {
        Buckets b;
        oska::HashTable<std::uint64_t, std::uint64_t> own;
        for (std::uint64_t key : keys().present) own.insert(key, key);
        b.oska = static_cast<std::size_t>(own.capacity());
#ifdef OSKA_BENCH_HAVE_ABSL
        absl::flat_hash_map<std::uint64_t, std::uint64_t> reference;
        for (std::uint64_t key : keys().present) reference.insert_or_assign(key, key);
        b.absl = reference.bucket_count();
#endif
        return b;
    }();
    return counts;
}

// Arguments: 0 = insert row, 1 = miss row. The iteration time is the
// engine's; the references run in the same iteration.
void BM_HashTable_1MIntKeys(benchmark::State& state) {
    const bool missRow = state.range(0) == 1;
    state.SetLabel(missRow ? "miss" : "insert");
    keys();
    double oska = 0, stdTime = 0;
#ifdef OSKA_BENCH_HAVE_ABSL
    double abslTime = 0;
#endif
    for (auto _ : state) {
        const Times o = runOska();
        const Times s = runStd();
        const double own = missRow ? o.miss : o.insert;
        oska += own;
        stdTime += missRow ? s.miss : s.insert;
#ifdef OSKA_BENCH_HAVE_ABSL
        const Times a = runAbsl();
        abslTime += missRow ? a.miss : a.insert;
#endif
        state.SetIterationTime(own * 1e-9 * static_cast<double>(kKeys));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["oska_ns"] = oska / n;
    state.counters["std_ns"] = stdTime / n;
    state.counters["ratio_std"] = oska / stdTime;
    state.counters["oska_buckets"] = static_cast<double>(bucketsFor1MKeys().oska);
#ifdef OSKA_BENCH_HAVE_ABSL
    state.counters["absl_ns"] = abslTime / n;
    state.counters["ratio_absl"] = oska / abslTime;
    state.counters["absl_buckets"] = static_cast<double>(bucketsFor1MKeys().absl);
#endif
}
BENCHMARK(BM_HashTable_1MIntKeys)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

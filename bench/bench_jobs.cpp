// Job system throughput: batches of jobs made on the main thread, pushed,
// and waited for, as the engine's users do every fixed step.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/data_structures/oska_log.h"
#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"

namespace {

struct Arena {
    std::vector<unsigned char> memory = std::vector<unsigned char>(4u << 20);
    oska::FreeListAllocator allocator{memory.data(), memory.size()};
};

void countJob(oska::Job& job) {
    job.data<std::atomic<std::uint64_t>*>()->fetch_add(1, std::memory_order_relaxed);
}

void noop(oska::Job&) {}

// Arguments: worker count, jobs per batch (at most 511: one pool between
// two step starts, the root included).
void BM_PushWait(benchmark::State& state) {
    oska::setLogLevel(oska::LOG_ERROR);
    Arena arena;
    oska::JobSystem jobs(arena.allocator, static_cast<std::uint32_t>(state.range(0)));
    if (!jobs.initialize()) {
        state.SkipWithError("job system did not start");
        return;
    }
    const auto batch = static_cast<int>(state.range(1));
    std::atomic<std::uint64_t> done{0};
    std::vector<oska::Job*> made(static_cast<std::size_t>(batch));

    for (auto _ : state) {
        oska::Job* root = jobs.createJob(noop);
        for (int i = 0; i < batch; ++i) {
            oska::Job* job = jobs.createJob(countJob, root);
            job->setData(&done);
            jobs.push(job);
            made[static_cast<std::size_t>(i)] = job;
        }
        jobs.push(root);
        jobs.wait(root);
        for (oska::Job* job : made) jobs.wait(job);
        jobs.reclaimFinishedJobs();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    jobs.shutdown();
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_PushWait)
    ->ArgsProduct({{1, 2, 4, static_cast<long>(oska::processorCount())}, {16, 128, 500}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The owner end of one queue alone: push then pop.
void BM_QueuePushPop(benchmark::State& state) {
    auto queue = std::make_unique<oska::WorkQueue>();
    alignas(oska::Job) unsigned char bytes[sizeof(oska::Job)];
    oska::Job* job = new (bytes) oska::Job(noop, nullptr);
    for (auto _ : state) {
        queue->tryPush(job, 0);
        benchmark::DoNotOptimize(queue->pop(0));
    }
    state.SetItemsProcessed(state.iterations());
    job->~Job();
}
BENCHMARK(BM_QueuePushPop);

// ---- Parallel-for of one million small items --------------------------------
//
// Each iteration runs the same work three ways: on the calling thread alone,
// as 256 chunk jobs on an 8-worker job system (the main thread is worker 0
// and runs chunks while it waits), and as the same chunks on a plain pool of
// 8 threads that share one mutex-and-condition-variable queue. speedup_* is
// the single-thread time over each; ratio = job speed-up / pool speed-up
// (target >= 0.6); chunks_on_workers is the share of chunks that ran off
// the main thread.
//
//   ./build/bench/oska_bench --benchmark_filter=ParallelFor

constexpr std::uint32_t kItems = 1'000'000;
constexpr std::uint32_t kChunks = 256;
constexpr std::uint32_t kChunkItems = kItems / kChunks;
constexpr std::uint32_t kParallelWorkers = 8;

// A few nanoseconds of arithmetic per item.
void smallItems(float* out, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = first; i < first + count; ++i) {
        const float x = static_cast<float>(i) * 0.001f;
        out[i] = std::sqrt(x * x + 1.0f) * 0.5f + x;
    }
}

struct ChunkPayload {
    float* out;
    std::uint32_t first;
    std::uint32_t count;
    std::atomic<std::uint64_t>* onWorkerThreads;  // chunks run off the main thread
};

void chunkJob(oska::Job& job) {
    const auto chunk = job.data<ChunkPayload>();
    smallItems(chunk.out, chunk.first, chunk.count);
    if (oska::currentWorkerIndex() != 0) chunk.onWorkerThreads->fetch_add(1, std::memory_order_relaxed);
}

// The reference: a fixed set of threads taking tasks from one locked queue.
class PlainPool {
public:
    explicit PlainPool(std::uint32_t threads) {
        for (std::uint32_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    void push(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
            ++m_pending;
        }
        m_wake.notify_one();
    }
    void waitIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            if (--m_pending == 0) m_done.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_tasks;
    std::uint32_t m_pending = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ParallelFor_1M(benchmark::State& state) {
    oska::setLogLevel(oska::LOG_ERROR);
    Arena arena;
    oska::JobSystem jobs(arena.allocator, kParallelWorkers);
    if (!jobs.initialize()) {
        state.SkipWithError("job system did not start");
        return;
    }
    PlainPool pool(kParallelWorkers);
    std::vector<float> out(kItems);
    double single = 0, oska = 0, plain = 0;
    std::atomic<std::uint64_t> onWorkerThreads{0};

    for (auto _ : state) {
        auto start = Clock::now();
        smallItems(out.data(), 0, kItems);
        benchmark::ClobberMemory();
        single += secondsSince(start);

        start = Clock::now();
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            pool.push([&out, c] { smallItems(out.data(), c * kChunkItems, kChunkItems); });
        }
        pool.waitIdle();
        plain += secondsSince(start);

        start = Clock::now();
        oska::Job* root = jobs.createJob(noop);
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            oska::Job* job = jobs.createJob(chunkJob, root);
            job->setData(ChunkPayload{out.data(), c * kChunkItems, kChunkItems, &onWorkerThreads});
            jobs.push(job);
        }
        jobs.push(root);
        jobs.wait(root);
        const double took = secondsSince(start);
        oska += took;
        state.SetIterationTime(took);
        jobs.reclaimFinishedJobs();
    }
    jobs.shutdown();
    state.counters["single_ms"] = single * 1e3 / static_cast<double>(state.iterations());
    state.counters["pool_ms"] = plain * 1e3 / static_cast<double>(state.iterations());
    state.counters["speedup_jobs"] = single / oska;
    state.counters["speedup_pool"] = single / plain;
    state.counters["ratio"] = (single / oska) / (single / plain);
    state.counters["chunks_on_workers"] =
        static_cast<double>(onWorkerThreads.load()) / static_cast<double>(state.iterations() * kChunks);
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_ParallelFor_1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// ---- An idle job system -----------------------------------------------------
//
// Eight workers with nothing to do for a quarter of a second while the main
// thread sleeps: cores = process CPU time / wall time (target < 0.01).
//
//   ./build/bench/oska_bench --benchmark_filter=JobSystemIdle

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_JobSystemIdle(benchmark::State& state) {
    oska::setLogLevel(oska::LOG_ERROR);
    Arena arena;
    oska::JobSystem jobs(arena.allocator, kParallelWorkers);
    if (!jobs.initialize()) {
        state.SkipWithError("job system did not start");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // Some work first, so every worker has been awake.
        oska::Job* root = jobs.createJob(noop);
        for (int i = 0; i < 64; ++i) jobs.push(jobs.createJob(noop, root));
        jobs.push(root);
        jobs.wait(root);
        jobs.reclaimFinishedJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const double cpuStart = processCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double took = secondsSince(start);
        cpu += processCpuSeconds() - cpuStart;
        wall += took;
        state.SetIterationTime(took);
    }
    jobs.shutdown();
    state.counters["cores"] = cpu / wall;
    oska::setLogLevel(oska::LOG_VERBOSE);
}
BENCHMARK(BM_JobSystemIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

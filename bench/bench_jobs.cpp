// Job system throughput: batches of jobs made on the main thread, pushed,
// and waited for, as the engine's users do every fixed step.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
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

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <sys/utsname.h>

#include "engine/memory/oska_allocator.h"
#include "engine/threading/oska_job.h"
#include "engine/threading/oska_task_runner.h"
#include "support/oska_test_support.h"

using namespace oska;

namespace {

// A general arena like the engine's, so the tests see that the job system
// gives back everything it takes.
struct Arena {
    std::vector<unsigned char> memory = std::vector<unsigned char>(4u << 20);
    FreeListAllocator allocator{memory.data(), memory.size()};
};

// A job record outside any pool (for the plain job rules and for the one
// job more than a full queue holds).
struct LooseJob {
    alignas(Job) unsigned char bytes[sizeof(Job)];
    Job* job = nullptr;
    LooseJob(JobFunction function, Job* parent) { job = new (bytes) Job(function, parent); }
    ~LooseJob() { job->~Job(); }
    Job* operator->() { return job; }
};

void noop(Job&) {}

// Payload: where to count a run.
struct CountPayload {
    std::atomic<int>* hits;
    std::int32_t* order;       // optional: writes the job's tag at order[*next]
    std::int32_t* next;
    std::int32_t tag;
};

void countJob(Job& job) {
    const auto p = job.data<CountPayload>();
    p.hits->fetch_add(1, std::memory_order_relaxed);
    if (p.order) p.order[(*p.next)++] = p.tag;
}

// Records the worker index of the thread that ran it.
struct IndexPayload {
    std::atomic<std::int32_t>* index;
};

void recordIndexJob(Job& job) {
    job.data<IndexPayload>().index->store(currentWorkerIndex(), std::memory_order_release);
}

// The main thread never runs jobs outside wait() and a full push, so a job
// it does not wait for completes only on a worker thread. The generous bound
// only turns a broken system into a failure instead of a hang.
bool spinUntilComplete(const Job* job) {
    return test::waitUntil([job] { return job->isComplete(); });
}

}  // namespace

// ---- Jobs --------------------------------------------------------------------

TEST(JobTest, ParentCompletesOnlyAfterItselfAndBothChildrenInAnyOrder) {
    // Executions of parent (0) and its two children (1, 2) in every order.
    std::array<int, 3> order = {0, 1, 2};
    do {
        LooseJob grandparent(noop, nullptr);
        LooseJob parent(noop, grandparent.job);
        EXPECT_EQ(grandparent->unfinished(), 2);
        EXPECT_EQ(parent->unfinished(), 1);
        LooseJob first(noop, parent.job);
        EXPECT_EQ(parent->unfinished(), 2);
        LooseJob second(noop, parent.job);
        EXPECT_EQ(parent->unfinished(), 3);
        Job* jobs[3] = {parent.job, first.job, second.job};

        for (int step = 0; step < 3; ++step) {
            jobs[order[step]]->execute();
            EXPECT_TRUE(jobs[order[step]]->isComplete() || order[step] == 0);
            if (step < 2) {
                EXPECT_EQ(parent->unfinished(), 2 - step);
                EXPECT_FALSE(parent->isComplete());
                EXPECT_EQ(grandparent->unfinished(), 2);
            }
        }
        EXPECT_TRUE(parent->isComplete());
        // The grandparent was finished exactly once by its child.
        EXPECT_EQ(grandparent->unfinished(), 1);
        grandparent->execute();
        EXPECT_TRUE(grandparent->isComplete());
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(JobTest, PayloadTakesAtMost44Bytes) {
    test::AssertCapture asserts;
    LooseJob job(noop, nullptr);
    unsigned char full[44];
    for (int i = 0; i < 44; ++i) full[i] = static_cast<unsigned char>(i + 1);
    job->setRawData(full, sizeof(full));
    EXPECT_EQ(std::memcmp(job->rawData(), full, sizeof(full)), 0);
    EXPECT_TRUE(asserts.entries().empty());

    unsigned char tooBig[45] = {};
    job->setRawData(tooBig, sizeof(tooBig));
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].message, "Job::setRawData size should be able to fit within the padding for the Job.");
    EXPECT_NE(asserts.entries()[0].path.find("engine/threading/oska_job"), std::string::npos);
    EXPECT_EQ(std::memcmp(job->rawData(), full, sizeof(full)), 0) << "nothing is copied";

    struct Payload {
        void* first;
        std::uint64_t count;
        float dt;
    };
    int anchor = 0;
    job->setData(Payload{&anchor, 17, 0.016f});
    const auto back = job->data<Payload>();
    EXPECT_EQ(back.first, &anchor);
    EXPECT_EQ(back.count, 17u);
    EXPECT_FLOAT_EQ(back.dt, 0.016f);
}

TEST(JobTest, ResetCountersReturnsJobsCreatedSinceLastReset) {
    resetJobCounters();
    {
        LooseJob a(noop, nullptr);
        LooseJob b(noop, a.job);
        b->execute();
        EXPECT_EQ(jobsCreated(), 2u);
        EXPECT_EQ(jobsExecuted(), 1u);
    }
    EXPECT_EQ(resetJobCounters(), 2u);
    EXPECT_EQ(jobsCreated(), 0u);
    EXPECT_EQ(jobsExecuted(), 0u);
    EXPECT_EQ(resetJobCounters(), 0u);
}

TEST(JobTest, ArchitectureNamesFollowTheMachineName) {
    const struct {
        const char* machine;
        const char* expected;
    } cases[] = {
        {"x86_64", "x64 (Intel or AMD)"}, {"i386", "Intel x86"}, {"i686", "Intel x86"},
        {"aarch64", "ARM64"},             {"armv7l", "ARM"},     {"arm", "ARM"},
        {"riscv64", "UNKNOWN ARCHITECTURE"}, {"", "UNKNOWN ARCHITECTURE"},
    };
    for (const auto& c : cases) EXPECT_STREQ(processorArchitectureName(c.machine), c.expected) << c.machine;
    EXPECT_STREQ(processorArchitectureName(nullptr), "UNKNOWN ARCHITECTURE");
    EXPECT_GE(processorCount(), 1u);
}

// ---- Queue -------------------------------------------------------------------

TEST(WorkQueueTest, OwnerTakesNewestThievesTakeOldestAcrossTheRingEnd) {
    auto queue = std::make_unique<WorkQueue>();
    LooseJob a(noop, nullptr), b(noop, nullptr), c(noop, nullptr);
    EXPECT_EQ(queue->pop(0), nullptr);
    EXPECT_EQ(queue->steal(1), nullptr);
    // Go round the ring a few times so the positions wrap past slot 511.
    for (int round = 0; round < 700; ++round) {
        ASSERT_TRUE(queue->tryPush(a.job, 0));
        ASSERT_TRUE(queue->tryPush(b.job, 0));
        ASSERT_TRUE(queue->tryPush(c.job, 0));
        EXPECT_EQ(queue->size(), 3);
        EXPECT_EQ(queue->steal(1), a.job);
        EXPECT_EQ(queue->pop(0), c.job);
        EXPECT_EQ(queue->pop(0), b.job);
        EXPECT_EQ(queue->pop(0), nullptr);
        EXPECT_EQ(queue->steal(1), nullptr);
    }
    EXPECT_EQ(queue->owner(), 0);

    for (int i = 0; i < WorkQueue::kCapacity; ++i) ASSERT_TRUE(queue->tryPush(a.job, 0));
    EXPECT_FALSE(queue->tryPush(b.job, 0));
    EXPECT_EQ(queue->steal(2), a.job);
    EXPECT_TRUE(queue->tryPush(b.job, 0));
    EXPECT_EQ(queue->pop(0), b.job);
}

TEST(WorkQueueTest, AnotherThreadAtTheOwnerEndIsCaught) {
    test::AssertCapture asserts;
    auto queue = std::make_unique<WorkQueue>();
    LooseJob a(noop, nullptr);
    ASSERT_TRUE(queue->tryPush(a.job, 3));
    EXPECT_TRUE(asserts.entries().empty());
    queue->pop(1);
    EXPECT_EQ(asserts.entries().size(), 1u);
}

// ---- Job system ----------------------------------------------------------------

TEST(JobSystemTest, InitializeLogsTheSystemAndShutdownGivesEverythingBack) {
    Arena arena;
    test::LogCapture log;
    {
        JobSystem jobs(arena.allocator, 3);
        EXPECT_TRUE(jobs.isStopped());
        ASSERT_TRUE(jobs.initialize());
        EXPECT_FALSE(jobs.isStopped());
        EXPECT_EQ(jobs.workerCount(), 3u);
        EXPECT_TRUE(jobs.worker(0).isMain());
        EXPECT_FALSE(jobs.worker(0).hasThread());
        EXPECT_EQ(jobs.worker(0).threadId(), std::this_thread::get_id());
        EXPECT_EQ(jobs.worker(0).state(), Worker::RUNNING);
        EXPECT_TRUE(jobs.worker(1).hasThread());
        EXPECT_FALSE(jobs.worker(1).isMain());
        EXPECT_EQ(currentWorkerIndex(), 0);

        jobs.shutdown();
        EXPECT_TRUE(jobs.isStopped());
        EXPECT_EQ(arena.allocator.used(), 0u) << "worker and queue arrays go back to the allocator";
        jobs.shutdown();  // a second call does nothing
        EXPECT_TRUE(jobs.isStopped());
        EXPECT_EQ(arena.allocator.used(), 0u);

        // It can be started again, and its destructor shuts it down.
        ASSERT_TRUE(jobs.initialize());
        LooseJob job(noop, nullptr);
        ASSERT_TRUE(jobs.push(job.job));
        jobs.wait(job.job);
        EXPECT_TRUE(job->isComplete());
    }
    EXPECT_EQ(arena.allocator.used(), 0u);

    struct utsname name;
    ASSERT_EQ(::uname(&name), 0);
    const std::string lines[] = {
        "System Thread System Information",
        "Creating 3 workers (threads).",
        "Hardware Concurrency: " + std::to_string(std::thread::hardware_concurrency()),
        std::string("Processor Architecture: [") + processorArchitectureName(name.machine) + "]",
    };
    for (const auto& line : lines) EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_TRUE(log.contains("JobSystemBase->initialize"));
}

TEST(JobSystemTest, WorkerCountDefaultsToTheProcessorCount) {
    Arena arena;
    JobSystem jobs(arena.allocator);
    EXPECT_EQ(jobs.workerCount(), processorCount());
}

TEST(JobSystemTest, OneWorkerHasNoThreadAndRunsJobsOnlyWhileWaiting) {
    Arena arena;
    JobSystem jobs(arena.allocator, 1);
    ASSERT_TRUE(jobs.initialize());
    EXPECT_FALSE(jobs.worker(0).hasThread());

    std::atomic<int> hits{0};
    Job* job = jobs.createJob(countJob);
    job->setData(CountPayload{&hits, nullptr, nullptr, 0});
    ASSERT_TRUE(jobs.push(job));
    std::this_thread::yield();
    EXPECT_EQ(hits.load(), 0);
    EXPECT_FALSE(job->isComplete());
    EXPECT_EQ(jobs.queue(0)->size(), 1);

    jobs.wait(job);
    EXPECT_EQ(hits.load(), 1);
    EXPECT_TRUE(job->isComplete());
    // The only steal victim is the thief itself: nothing to get.
    EXPECT_EQ(jobs.getJob(), nullptr);
}

TEST(JobSystemTest, The513thPushFailsOrFirstRunsTheNewestOwnJob) {
    Arena arena;
    JobSystem jobs(arena.allocator, 1);
    ASSERT_TRUE(jobs.initialize());

    std::atomic<int> hits{0};
    std::int32_t order[600];
    std::int32_t next = 0;
    std::vector<Job*> made;
    for (int i = 0; i < 512; ++i) {
        Job* job = jobs.createJob(countJob);
        job->setData(CountPayload{&hits, order, &next, i});
        ASSERT_TRUE(jobs.push(job, true));
        made.push_back(job);
    }
    EXPECT_EQ(jobs.worker(0).trackedJobCount(), 512u);

    // All 512 blocks are taken: the throwing form throws, the other says no.
    EXPECT_EQ(jobs.tryCreateJob(countJob), nullptr);
    EXPECT_THROW(jobs.createJob(countJob), std::bad_alloc);

    LooseJob extra(countJob, nullptr);
    extra->setData(CountPayload{&hits, order, &next, 512});
    EXPECT_FALSE(jobs.push(extra.job, true));
    EXPECT_EQ(hits.load(), 0);

    EXPECT_TRUE(jobs.push(extra.job, false));
    ASSERT_EQ(next, 1);
    EXPECT_EQ(order[0], 511) << "the newest own job runs first";
    EXPECT_EQ(jobs.queue(0)->size(), 512);

    // Step start: only the complete job's block comes back.
    EXPECT_EQ(jobs.reclaimFinishedJobs(), 1u);
    EXPECT_EQ(jobs.worker(0).trackedJobCount(), 511u);

    jobs.wait(extra.job);
    EXPECT_EQ(order[1], 512);
    made.pop_back();  // job 511's block went back to the pool
    for (Job* job : made) jobs.wait(job);
    EXPECT_EQ(hits.load(), 513);
    EXPECT_EQ(jobs.reclaimFinishedJobs(), 511u);
    EXPECT_EQ(jobs.worker(0).trackedJobCount(), 0u);
    Job* again = jobs.tryCreateJob(noop);
    EXPECT_NE(again, nullptr);
}

TEST(JobSystemTest, ReclaimKeepsUnfinishedJobsInTheirOrder) {
    Arena arena;
    JobSystem jobs(arena.allocator, 1);
    ASSERT_TRUE(jobs.initialize());
    Job* a = jobs.createJob(noop);
    Job* b = jobs.createJob(noop);
    Job* c = jobs.createJob(noop);
    Job* d = jobs.createJob(noop);
    b->execute();
    d->execute();
    EXPECT_EQ(jobs.reclaimFinishedJobs(), 2u);
    ASSERT_EQ(jobs.worker(0).trackedJobCount(), 2u);
    a->execute();
    EXPECT_EQ(jobs.reclaimFinishedJobs(), 1u);
    EXPECT_FALSE(c->isComplete());
    c->execute();
    EXPECT_EQ(jobs.reclaimFinishedJobs(), 1u);
    EXPECT_EQ(jobs.worker(0).trackedJobCount(), 0u);
}

TEST(JobSystemTest, TenThousandJobsOverFourWorkersRunExactlyOnce) {
    Arena arena;
    JobSystem jobs(arena.allocator, 4);
    ASSERT_TRUE(jobs.initialize());

    constexpr int kJobs = 10000;
    constexpr int kBatch = 500;  // a pool holds 512 jobs between step starts
    auto hits = std::make_unique<std::atomic<int>[]>(kJobs);
    std::vector<Job*> batch;
    for (int start = 0; start < kJobs; start += kBatch) {
        Job* root = jobs.createJob(noop);
        batch.clear();
        for (int i = start; i < start + kBatch; ++i) {
            Job* job = jobs.createJob(countJob, root);
            job->setData(CountPayload{&hits[i], nullptr, nullptr, i});
            ASSERT_TRUE(jobs.push(job));
            batch.push_back(job);
        }
        ASSERT_TRUE(jobs.push(root));
        jobs.wait(root);
        for (Job* job : batch) jobs.wait(job);
        EXPECT_EQ(jobs.reclaimFinishedJobs(), static_cast<std::uint32_t>(kBatch + 1));
    }
    int wrong = 0;
    for (int i = 0; i < kJobs; ++i) wrong += hits[i].load() != 1;
    EXPECT_EQ(wrong, 0);
}

namespace {

struct SplitPayload {
    std::atomic<int>* hits;
    JobSystem* jobs;
    std::uint32_t count;
};

// Halves its range into child jobs down to 16 elements; when the worker's
// pool is exhausted it does the half itself.
void splitJob(Job& job) {
    const auto p = job.data<SplitPayload>();
    if (p.count <= 16) {
        for (std::uint32_t i = 0; i < p.count; ++i) p.hits[i].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint32_t half = p.count / 2;
    const SplitPayload halves[2] = {{p.hits, p.jobs, half}, {p.hits + half, p.jobs, p.count - half}};
    for (const SplitPayload& part : halves) {
        if (Job* child = p.jobs->tryCreateJob(splitJob, &job)) {
            child->setData(part);
            p.jobs->push(child);
        } else {
            LooseJob inPlace(splitJob, nullptr);
            inPlace->setData(part);
            inPlace->execute();
        }
    }
}

}  // namespace

TEST(JobSystemTest, JobsMadeOnWorkerThreadsSplitWorkDownToEveryElementOnce) {
    Arena arena;
    JobSystem jobs(arena.allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    constexpr std::uint32_t kCount = 20000;
    auto hits = std::make_unique<std::atomic<int>[]>(kCount);
    for (int round = 0; round < 3; ++round) {
        Job* root = jobs.createJob(splitJob);
        root->setData(SplitPayload{hits.get(), &jobs, kCount});
        ASSERT_TRUE(jobs.push(root));
        jobs.wait(root);
        jobs.reclaimFinishedJobs();
    }
    int wrong = 0;
    for (std::uint32_t i = 0; i < kCount; ++i) wrong += hits[i].load() != 3;
    EXPECT_EQ(wrong, 0);
}

TEST(JobSystemTest, TwoJobSystemsInOneProcessKeepTheirOwnWorkerIndices) {
    Arena arena;
    // One system built and gone before the others.
    {
        JobSystem first(arena.allocator, 3);
        ASSERT_TRUE(first.initialize());
    }
    // One restarted, and another running alongside it.
    JobSystem a(arena.allocator, 3);
    JobSystem b(arena.allocator, 2);
    ASSERT_TRUE(a.initialize());
    a.shutdown();
    ASSERT_TRUE(a.initialize());
    ASSERT_TRUE(b.initialize());
    EXPECT_EQ(a.callerIndex(), 0);
    EXPECT_EQ(b.callerIndex(), 0);

    for (int round = 0; round < 20; ++round) {
        for (JobSystem* system : {&a, &b}) {
            std::atomic<std::int32_t> index{-2};
            Job* job = system->createJob(recordIndexJob);
            ASSERT_NE(job, nullptr);
            job->setData(IndexPayload{&index});
            ASSERT_TRUE(system->push(job));
            ASSERT_TRUE(spinUntilComplete(job)) << "only the system's own threads can run it";
            const std::int32_t ran = index.load(std::memory_order_acquire);
            EXPECT_GE(ran, 1);
            EXPECT_LT(ran, static_cast<std::int32_t>(system->workerCount()));
            system->reclaimFinishedJobs();
        }
    }

    // A worker thread of one system is no worker of the other: it gets no job
    // block there.
    struct CrossPayload {
        JobSystem* other;
        std::atomic<int>* refused;
    };
    std::atomic<int> refused{0};
    Job* cross = a.createJob([](Job& job) {
        const auto p = job.data<CrossPayload>();
        if (p.other->tryCreateJob(noop) == nullptr) p.refused->store(1);
    });
    cross->setData(CrossPayload{&b, &refused});
    ASSERT_TRUE(a.push(cross));
    ASSERT_TRUE(spinUntilComplete(cross));
    EXPECT_EQ(refused.load(), 1);
}

TEST(JobSystemTest, ThreadsOutsideTheSystemAreRefused) {
    Arena arena;
    JobSystem jobs(arena.allocator, 2);
    test::AssertCapture asserts;
    LooseJob early(noop, nullptr);
    EXPECT_FALSE(jobs.push(early.job)) << "not initialised yet";
    ASSERT_TRUE(jobs.initialize());

    bool pushed = true;
    Job* made = reinterpret_cast<Job*>(1);
    std::thread outsider([&] {
        pushed = jobs.push(early.job);
        made = jobs.tryCreateJob(noop);
    });
    outsider.join();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(asserts.entries().size(), 2u);
}

// ---- Parking and waking ------------------------------------------------------

// Every worker thread parks when there is nothing to do, and a job pushed
// while they sleep wakes one of them: the main thread never runs it here.
// Repeated so that pushes land at every point of a worker's way into sleep.
TEST(JobSystemTest, ParkedWorkersWakeForEveryPushWithoutLostWakeUps) {
    Arena arena;
    JobSystem jobs(arena.allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    ASSERT_TRUE(test::waitUntil([&] { return jobs.parkedWorkerCount() == 3u; }))
        << "idle workers should sleep, not poll";

    std::atomic<int> hits{0};
    for (int round = 0; round < 300; ++round) {
        // Half the rounds push into a system whose workers are all asleep,
        // the other half right after the previous job, while they settle.
        if (round % 2 == 0) {
            ASSERT_TRUE(test::waitUntil([&] { return jobs.parkedWorkerCount() == 3u; }));
        }
        Job* job = jobs.createJob(countJob);
        job->setData(CountPayload{&hits, nullptr, nullptr, round});
        ASSERT_TRUE(jobs.push(job));
        ASSERT_TRUE(spinUntilComplete(job)) << "round " << round << ": the pushed job was never taken";
        jobs.reclaimFinishedJobs();
    }
    EXPECT_EQ(hits.load(), 300);
    EXPECT_TRUE(test::waitUntil([&] { return jobs.parkedWorkerCount() == 3u; }));
}

namespace {

struct FanPayload {
    std::atomic<int>* hits;
    JobSystem* jobs;
    std::int32_t children;
};

// Runs on a worker thread: pushes children into that worker's own queue and
// waits for them there, so other workers must wake and steal from it.
void fanOutAndWaitJob(Job& job) {
    const auto p = job.data<FanPayload>();
    Job* children[64];
    for (std::int32_t i = 0; i < p.children; ++i) {
        children[i] = p.jobs->createJob(countJob, &job);
        children[i]->setData(CountPayload{p.hits, nullptr, nullptr, i});
        p.jobs->push(children[i]);
    }
    for (std::int32_t i = 0; i < p.children; ++i) p.jobs->wait(children[i]);
}

}  // namespace

TEST(JobSystemTest, NestedJobsPushedOnWorkerThreadsRunExactlyOnceAndTheirWaitsReturn) {
    Arena arena;
    JobSystem jobs(arena.allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    std::atomic<int> hits{0};
    for (int round = 0; round < 20; ++round) {
        // Pushed from the main thread but not waited for there: a worker
        // thread runs each, and its children come from that worker.
        std::vector<Job*> parents;
        for (int i = 0; i < 3; ++i) {
            Job* parent = jobs.createJob(fanOutAndWaitJob);
            parent->setData(FanPayload{&hits, &jobs, 40});
            ASSERT_TRUE(jobs.push(parent));
            parents.push_back(parent);
        }
        for (Job* parent : parents) ASSERT_TRUE(spinUntilComplete(parent)) << "round " << round;
        // No worker makes jobs now: every pool gets its blocks back.
        jobs.reclaimFinishedJobs();
    }
    EXPECT_EQ(hits.load(), 20 * 3 * 40);
}

namespace {

void slowCountJob(Job& job) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    countJob(job);
}

}  // namespace

// Shutting down with jobs still queued stops and joins every worker, parked
// or busy; what ran, ran once, and nothing runs after shutdown returns.
TEST(JobSystemTest, ShutdownWithQueuedWorkReturnsAndRunsNothingTwice) {
    for (int round = 0; round < 10; ++round) {
        Arena arena;
        JobSystem jobs(arena.allocator, 4);
        ASSERT_TRUE(jobs.initialize());
        constexpr int kJobs = 400;
        auto hits = std::make_unique<std::atomic<int>[]>(kJobs);
        for (int i = 0; i < kJobs; ++i) {
            Job* job = jobs.createJob(slowCountJob);
            job->setData(CountPayload{&hits[i], nullptr, nullptr, i});
            ASSERT_TRUE(jobs.push(job));
        }
        jobs.shutdown();
        EXPECT_TRUE(jobs.isStopped());
        int ran = 0, twice = 0;
        for (int i = 0; i < kJobs; ++i) {
            ran += hits[i].load();
            twice += hits[i].load() > 1;
        }
        EXPECT_EQ(twice, 0);
        std::this_thread::yield();
        int after = 0;
        for (int i = 0; i < kJobs; ++i) after += hits[i].load();
        EXPECT_EQ(after, ran) << "a job ran after shutdown returned";
        jobs.releaseMemory();
    }
}

TEST(JobSystemTest, RunTasksRunsEveryIndexOnceFromAnyThread) {
    Arena arena;
    JobSystem jobs(arena.allocator, 4);
    ASSERT_TRUE(jobs.initialize());
    EXPECT_EQ(taskWays(&jobs), 4u);
    EXPECT_EQ(taskWays(nullptr), 1u);

    // Counts past the 512 blocks of a pool run the tasks that find none on
    // the calling thread.
    for (const std::size_t count : {0u, 1u, 7u, 300u, 600u}) {
        auto hits = std::make_unique<std::atomic<int>[]>(count + 1);
        runTasks(&jobs, count, [&](std::size_t i) { hits[i].fetch_add(1); });
        int wrong = 0;
        for (std::size_t i = 0; i < count; ++i) wrong += hits[i].load() != 1;
        EXPECT_EQ(wrong, 0) << count << " tasks";
        jobs.reclaimFinishedJobs();
    }

    // Outside the system, and without one, every task runs on the calling thread.
    for (JobSystem* system : {&jobs, static_cast<JobSystem*>(nullptr)}) {
        std::size_t ways = 0;
        int elsewhere = 0;
        std::thread([&] {
            ways = taskWays(system);
            const std::thread::id caller = std::this_thread::get_id();
            runTasks(system, 50, [&](std::size_t) { elsewhere += std::this_thread::get_id() != caller; });
        }).join();
        EXPECT_EQ(ways, 1u);
        EXPECT_EQ(elsewhere, 0);
    }
    jobs.shutdown();
    jobs.releaseMemory();
}

#pragma once
// Work-stealing job system.
//
// A job is a 64-byte block from the pool of the worker that made it. Each
// worker owns a queue of 512 jobs: its own thread pushes and pops at the
// bottom (newest first); other workers steal at the top (oldest first).
//
// Making a job, on the thread that will push it:
//     Job* job = jobs.createJob(&myFunction, parentOrNull);   // or tryCreateJob
//     job->setData(MyPayload{...});
//     jobs.push(job);
// Blocks come back to their pool at the start of the next fixed step after
// the job completed (JobSystem::reclaimFinishedJobs, main thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/threading/oska_job_worker.h"

namespace oska {

struct Job;
using JobFunction = void (*)(Job& job);

struct Job {
    static constexpr std::size_t kPayloadSize = 44;

    // unfinished = 1, payload zeroed, created counter + 1, and the parent's
    // unfinished counter + 1.
    Job(JobFunction function, Job* parent);
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Copies `size` bytes into the payload; a size above 44 asserts and
    // copies nothing.
    void setRawData(const void* source, std::size_t size);
    const void* rawData() const { return m_payload; }

    template <typename T>
    void setData(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "job payloads are copied bytewise");
        static_assert(sizeof(T) <= kPayloadSize, "job payload too large");
        setRawData(&value, sizeof(T));
    }
    template <typename T>
    T data() const {
        static_assert(std::is_trivially_copyable_v<T>, "job payloads are copied bytewise");
        static_assert(sizeof(T) <= kPayloadSize, "job payload too large");
        T value;
        std::memcpy(&value, m_payload, sizeof(T));
        return value;
    }

    // Runs the function (a null function does nothing), counts the job as
    // executed, then finish().
    void execute();
    // One unit of work done (the job's own function or one child). At 0 the
    // parent is finished once and the counter drops to -1: complete.
    void finish();

    bool isComplete() const { return m_unfinished.load(std::memory_order_acquire) == -1; }
    std::int32_t unfinished() const { return m_unfinished.load(std::memory_order_acquire); }
    Job* parent() const { return m_parent; }
    JobFunction function() const { return m_function; }

private:
    JobFunction m_function;
    Job* m_parent;
    std::atomic<std::int32_t> m_unfinished;
    unsigned char m_payload[kPayloadSize];
};

static_assert(sizeof(Job) == 64, "a job fills one pool block");

// Process-wide diagnostic counters.
std::uint64_t jobsCreated();
std::uint64_t jobsExecuted();
// Zeroes the three counters; returns the created count before the reset.
std::uint64_t resetJobCounters();

// A worker's queue: a ring of 512 job pointers. The owner end (bottom) is
// used only by the thread whose index the queue records as its owner (the
// first thread to use it); top moves only by compare-and-exchange.
class WorkQueue {
public:
    static constexpr std::int32_t kCapacity = 512;

    WorkQueue() = default;
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // `caller` is the calling thread's worker index in the queue's system.

    // Owner push; false when 512 jobs are queued.
    bool tryPush(Job* job, std::int32_t caller = currentWorkerIndex());
    // Owner pop of the newest job, or null.
    Job* pop(std::int32_t caller = currentWorkerIndex());
    // A thief takes the oldest job, or null (one attempt, no retry).
    Job* steal(std::int32_t caller = currentWorkerIndex());

    // Jobs queued (a snapshot when other threads are at work).
    std::int32_t size() const;
    // True when the queue holds a job; both ends are read with sequentially
    // consistent loads.
    bool hasJob() const;
    std::int32_t owner() const { return m_owner.load(std::memory_order_relaxed); }

private:
    bool checkOwner(std::int32_t caller);

    std::atomic<std::int32_t> m_owner{-1};
    alignas(64) std::atomic<std::int32_t> m_bottom{0};
    alignas(64) std::atomic<std::int32_t> m_top{0};
    alignas(64) std::atomic<Job*> m_ring[kCapacity] = {};
};

class JobSystem final : public detail::JobSystemBase {
public:
    // One worker per processor the system reports.
    explicit JobSystem(Allocator& allocator);
    // A given number of workers (0 means one per processor).
    JobSystem(Allocator& allocator, std::uint32_t workerCount);
    ~JobSystem();

    // Logs the system information, builds the queues and workers and starts
    // the worker threads. The calling thread becomes worker 0. False when the
    // allocator cannot hold the arrays.
    bool initialize();
    // Stops and joins the threads and releases the arrays; nothing when
    // already stopped.
    void shutdown();

    // Puts the job on the calling thread's queue and wakes a parked worker.
    // When 512 jobs are queued a push that may fail returns false; otherwise
    // the caller runs its own jobs until there is room.
    bool push(Job* job, bool mayFail = false);
    // The calling thread's newest job, else one steal attempt from each other
    // worker in turn, starting at a random one; null when none gives one.
    Job* getJob() override;
    bool anyJobQueued() const override;
    // Returns when the job is complete, running jobs meanwhile.
    void wait(Job* job);

    // A job made in a block of the calling thread's worker pool and tracked
    // there. Throws std::bad_alloc when all 512 blocks are in use.
    Job* createJob(JobFunction function, Job* parent = nullptr);
    // As createJob, but null when the pool is exhausted or the calling thread
    // is not a worker of this system (the caller can stop or do the work
    // itself).
    Job* tryCreateJob(JobFunction function, Job* parent = nullptr) noexcept;

    // Gives every complete tracked job's block back to its pool, worker by
    // worker. Called by the main thread at the start of every fixed step,
    // when no worker thread is creating jobs. Returns the number freed.
    std::uint32_t reclaimFinishedJobs();

    WorkQueue* queue(std::uint32_t index) { return m_queues ? &m_queues[index] : nullptr; }

private:
    Job* steal(std::int32_t self);

    WorkQueue* m_queues = nullptr;
    void* m_queueMemory = nullptr;
};

}  // namespace oska

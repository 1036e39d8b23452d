#pragma once
// Job workers: one per processor. Worker 0 is the thread that initialised the
// job system (the main thread) and runs jobs only while it waits; every other
// worker is a thread of its own that runs jobs all the time.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/memory/oska_allocator.h"

namespace oska {

struct Job;
class Worker;

// The calling thread's worker index: 0 for the thread that initialised a job
// system, 1.. for worker threads in the order they registered, -1 for a thread
// that never registered.
std::int32_t currentWorkerIndex();

// Number of processors the system reports (never 0).
std::uint32_t processorCount();

// The architecture text for a machine name as uname() reports it
// ("x86_64" -> "x64 (Intel or AMD)", "aarch64" -> "ARM64", ...).
const char* processorArchitectureName(const char* machine);
// The architecture text of the machine we run on.
const char* processorArchitecture();

namespace detail {

// Everything of the job system but its queues.
class JobSystemBase {
public:
    JobSystemBase(const JobSystemBase&) = delete;
    JobSystemBase& operator=(const JobSystemBase&) = delete;

    // A job for the calling thread, or null.
    virtual Job* getJob() = 0;
    // True when some queue holds a job (a snapshot, read with full barriers
    // so that a worker about to park cannot miss a push; see park()).
    virtual bool anyJobQueued() const = 0;

    // Puts an idle worker thread to sleep until a job is pushed or the worker
    // is stopped. Returns at once when a job is queued by then.
    void park(const Worker& worker);
    // Wakes one parked worker, if any, after a job has been queued. Costs one
    // barrier and one load when no worker is parked.
    void wakeOne();
    // Wakes every parked worker (stopping).
    void wakeAll();
    // Worker threads asleep in park() (a snapshot).
    std::uint32_t parkedWorkerCount() const { return m_parked.load(std::memory_order_acquire); }

    std::uint32_t workerCount() const { return m_workerCount; }
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Gives the worker array back to the allocator (after shutdown,
    // before the allocator's memory goes away); initialize takes it anew.
    void releaseMemory();
    Allocator& allocator() const { return *m_allocator; }

    // The worker record at `index` (valid while the system runs).
    Worker& worker(std::uint32_t index);
    // The worker whose index is the calling thread's, or null when the
    // calling thread does not belong to this job system.
    Worker* currentWorker();
    // The calling thread's index in this job system, or -1.
    std::int32_t callerIndex() const;

    // Gives the calling thread the next worker index of this system.
    std::int32_t registerWorkerThread();

protected:
    JobSystemBase(Allocator& allocator, std::uint32_t workerCount);
    ~JobSystemBase();

    // The start-up lines: worker count, hardware concurrency, architecture.
    void logSystemInformation();
    // Takes the worker array when needed, registers the calling thread as
    // worker 0 and builds the workers.
    bool buildWorkers();
    // Starts the worker threads; worker 0 records the calling thread.
    void startWorkers();
    // Stops and joins every worker, destroys them and gives the array back.
    void shutdownWorkers();

    Allocator* m_allocator;
    std::uint32_t m_workerCount;
    Worker* m_workers = nullptr;
    void* m_workerMemory = nullptr;
    std::uint64_t m_seed = 0;
    std::atomic<std::int32_t> m_registered{0};
    std::thread::id m_mainThread{};
    std::atomic<bool> m_stopped{true};

    // Parking: a worker counts itself in m_parked, checks the queues once
    // more and sleeps until m_wakeCount moves. Pushers look at m_parked after
    // their job is visible and bump m_wakeCount under the mutex.
    std::mutex m_parkMutex;
    std::condition_variable m_parkSignal;
    std::uint64_t m_wakeCount = 0;  // guarded by m_parkMutex
    std::atomic<std::uint32_t> m_parked{0};
};

}  // namespace detail

class Worker {
public:
    enum State : std::uint32_t {
        RUNNING = 1,
        STOPPED = 2,
    };

    Worker(detail::JobSystemBase& system, bool isMain, std::uint64_t seed);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Sets the worker running: worker 0 records the calling thread, every
    // other worker starts its thread.
    void start();
    // Thread body: registers, then runs jobs while the worker is running and
    // parks whenever no queue has one.
    void run();
    // Runs one job when the calling thread can get one (its own newest, else
    // the oldest of the first other worker that has one); false when none.
    bool tryRunOne();
    // Runs one job, or yields (for callers that wait for something other
    // than a push: a full queue, an unfinished job).
    void runOne();
    // State = stopped (a parked thread is woken by the system), then joins the
    // thread (worker 0 has none).
    void requestStop();
    void stop();

    // Remembers a job made from this worker's pool so the main thread can
    // give its block back once it is complete.
    void trackJob(Job* job);
    // Gives the block of every tracked job that is complete back to the pool;
    // the others stay tracked in their order. Returns how many were freed.
    // Main thread only, while this worker creates no jobs.
    std::uint32_t reclaimFinishedJobs();
    std::size_t trackedJobCount() const { return m_jobsToFree.size(); }
    // Releases the tracking storage (at shutdown).
    void releaseTrackedJobs();

    // The worker's pool of 512 job blocks. Only the thread with this
    // worker's index takes blocks from it.
    PoolAllocator& pool() { return m_pool; }
    // True when every block of the pool is held by a tracked job.
    bool isPoolExhausted() const { return m_jobsToFree.size() >= PoolAllocator::kBlockCount; }

    // A victim index drawn from this worker's own generator.
    std::uint32_t drawVictim();

    bool isMain() const { return m_isMain != 0; }
    bool hasThread() const { return m_thread.joinable(); }
    State state() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    std::thread::id threadId() const { return m_threadId; }
    detail::JobSystemBase& system() const { return *m_system; }

private:
    detail::JobSystemBase* m_system;
    std::thread m_thread;
    std::thread::id m_threadId{};
    std::uint32_t m_isMain;
    std::atomic<std::uint32_t> m_state{STOPPED};
    std::vector<Job*> m_jobsToFree;
    std::mt19937 m_random;
    std::uniform_int_distribution<std::uint32_t> m_victims;
    PoolAllocator m_pool;
};

namespace detail {
inline Worker& JobSystemBase::worker(std::uint32_t index) { return m_workers[index]; }
}  // namespace detail

}  // namespace oska

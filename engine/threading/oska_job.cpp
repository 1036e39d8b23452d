/*
 * Spreads jobs over worker threads, each with a ring queue of its own: the owner pushes and pops
 * at the bottom while other workers steal from the top. A job's counter covers its own function
 * and its children, and the finish that brings it to zero carries on to the parent. A worker that
 * waits for a job, or finds its queue full, runs other jobs meanwhile. initialize builds the
 * queues before the workers start and shutdown takes them down in reverse; pushing, creating and
 * waiting belong on worker threads in between.
 */
#include "engine/threading/oska_job.h"

#include <chrono>
#include <new>
#include <thread>

#include "engine/data_structures/oska_log.h"

namespace oska {

namespace {

// Relaxed order is enough for these totals, since no other data is published through them.
std::atomic<std::uint64_t> g_jobsCreated{0};
std::atomic<std::uint64_t> g_jobsExecuted{0};

// Queue ends wrap around in 32 bits; differences are taken modulo 2^32.
inline std::int32_t offsetBy(std::int32_t value, std::int32_t delta) {
    // The sum is made in unsigned arithmetic because signed overflow is undefined: 2147483647 plus
    // 1 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(delta));
}
inline std::int32_t distance(std::int32_t to, std::int32_t from) {
    // Across the wrap the result is still small: from 2147483647 to -2147483648 the distance is 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}
inline std::uint32_t slotOf(std::int32_t position) {
    // The unsigned cast keeps the index in range for negative positions. Slots follow one another
    // across the wrap only if kCapacity is a power of two, so that it divides 2^32.
    return static_cast<std::uint32_t>(position) % static_cast<std::uint32_t>(WorkQueue::kCapacity);
}

}  // namespace

// ---- Job ---------------------------------------------------------------------

Job::Job(JobFunction function, Job* parent) : m_function(function), m_parent(parent), m_unfinished(1) {
    std::memset(m_payload, 0, sizeof(m_payload));
    g_jobsCreated.fetch_add(1, std::memory_order_relaxed);
    if (m_parent) {
        // The parent is raised as the child is built, before the child can run, so it cannot
        // complete without it. A new parent with two children stands at 3.
        const std::int32_t before = m_parent->m_unfinished.fetch_add(1, std::memory_order_acq_rel);
        OSKA_ASSERT(before > 0, "A job cannot be given a child after it has finished.");
    }
}

void Job::setRawData(const void* source, std::size_t size) {
    // Data that is too large is not copied at all, and the payload keeps what it held.
    if (!OSKA_ASSERT(size <= kPayloadSize,
                     "Job::setRawData size should be able to fit within the padding for the Job.")) {
        return;
    }
    if (source && size > 0) std::memcpy(m_payload, source, size);
}

void Job::execute() {
    // A job without a function is allowed; it can serve as a parent that completes with its
    // children.
    if (m_function) m_function(*this);
    g_jobsExecuted.fetch_add(1, std::memory_order_relaxed);
    finish();
}

void Job::finish() {
    // A parent with one child starts at 2. Its own execute leaves 1 and returns here; the child's
    // finish then calls it again and brings it to 0.
    const std::int32_t left = m_unfinished.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0) return;
    // The parent is told while this block is still held, since m_parent is read from it; after the
    // second decrement no member may be touched.
    if (m_parent) m_parent->finish();
    // The last touch of this job: once it reads -1 the block may be reclaimed.
    m_unfinished.fetch_sub(1, std::memory_order_acq_rel);
}

std::uint64_t jobsCreated() { return g_jobsCreated.load(std::memory_order_relaxed); }
std::uint64_t jobsExecuted() { return g_jobsExecuted.load(std::memory_order_relaxed); }

std::uint64_t resetJobCounters() {
    // exchange reads and clears in one step, so no increment is lost between the two.
    const std::uint64_t created = g_jobsCreated.exchange(0, std::memory_order_acq_rel);
    g_jobsExecuted.exchange(0, std::memory_order_acq_rel);
    return created;
}

// ---- WorkQueue ---------------------------------------------------------------
//
// The ends use sequentially consistent operations: the owner's store of
// bottom and its read of top in pop(), and a thief's read of top and then of
// bottom in steal(), are each separated by a full barrier that way.

bool WorkQueue::checkOwner(std::int32_t caller) {
    std::int32_t owner = m_owner.load(std::memory_order_relaxed);
    if (owner == caller) return true;
    // An owner of -1 means unclaimed, and the first caller takes the queue. If another thread wins
    // the exchange, owner is updated to the winner, and the assertion below compares against that.
    if (owner == -1 && m_owner.compare_exchange_strong(owner, caller, std::memory_order_relaxed)) return true;
    return OSKA_ASSERT(owner == caller, "Only the worker that owns a job queue may use its bottom end.");
}

bool WorkQueue::tryPush(Job* job, std::int32_t caller) {
    checkOwner(caller);
    const std::int32_t b = m_bottom.load(std::memory_order_relaxed);
    // top only moves forward, so an outdated value makes the queue look fuller than it is: a push
    // may be refused early but never overwrites a waiting job.
    const std::int32_t t = m_top.load(std::memory_order_acquire);
    if (distance(b, t) >= kCapacity) return false;
    m_ring[slotOf(b)].store(job, std::memory_order_relaxed);
    // The slot is written before the new bottom becomes visible to thieves.
    m_bottom.store(offsetBy(b, 1), std::memory_order_release);
    return true;
}

Job* WorkQueue::pop(std::int32_t caller) {
    checkOwner(caller);
    const std::int32_t b = offsetBy(m_bottom.load(std::memory_order_relaxed), -1);
    // Bottom is lowered before top is read, which claims the slot against thieves. With top 3 and
    // bottom 5, b is 4 and queued is 1, so the job in 4 is taken without a contest; with top 4,
    // queued is 0 and the job is the last.
    m_bottom.store(b, std::memory_order_seq_cst);
    std::int32_t t = m_top.load(std::memory_order_seq_cst);
    const std::int32_t queued = distance(b, t);
    if (queued < 0) {
        // The queue was empty: with top and bottom both 5, queued is -1, and bottom goes back from
        // 4 to 5.
        m_bottom.store(offsetBy(b, 1), std::memory_order_relaxed);
        return nullptr;
    }
    Job* job = m_ring[slotOf(b)].load(std::memory_order_relaxed);
    if (queued > 0) return job;
    // The last job: a thief may be taking it at the same time.
    if (!m_top.compare_exchange_strong(t, offsetBy(t, 1), std::memory_order_seq_cst, std::memory_order_relaxed)) {
        job = nullptr;
    }
    // Whoever won, top now stands one past b, so raising bottom to the same position leaves the
    // queue empty.
    m_bottom.store(offsetBy(b, 1), std::memory_order_relaxed);
    return job;
}

Job* WorkQueue::steal(std::int32_t caller) {
    OSKA_ASSERT(caller < 0 || caller != m_owner.load(std::memory_order_relaxed),
                "A worker must not steal from its own job queue.");
    std::int32_t t = m_top.load(std::memory_order_seq_cst);
    const std::int32_t b = m_bottom.load(std::memory_order_seq_cst);
    // The distance can be -1 for a moment, while the owner's pop on an empty queue has lowered
    // bottom.
    if (distance(b, t) <= 0) return nullptr;
    // The slot is read before top is advanced, because afterwards the owner may reuse it. The job
    // counts as taken only if the exchange succeeds; null can therefore mean a lost race as well
    // as an empty queue.
    Job* job = m_ring[slotOf(t)].load(std::memory_order_relaxed);
    if (!m_top.compare_exchange_strong(t, offsetBy(t, 1), std::memory_order_seq_cst, std::memory_order_relaxed)) {
        return nullptr;
    }
    return job;
}

bool WorkQueue::hasJob() const {
    const std::int32_t t = m_top.load(std::memory_order_seq_cst);
    const std::int32_t b = m_bottom.load(std::memory_order_seq_cst);
    // The answer holds only for the moment of reading; a job seen here may be gone before the
    // caller reaches it.
    return distance(b, t) > 0;
}

std::int32_t WorkQueue::size() const {
    const std::int32_t queued =
        distance(m_bottom.load(std::memory_order_acquire), m_top.load(std::memory_order_acquire));
    return queued < 0 ? 0 : queued;
}

// ---- JobSystem ---------------------------------------------------------------

JobSystem::JobSystem(Allocator& allocator) : JobSystemBase(allocator, 0) {}

JobSystem::JobSystem(Allocator& allocator, std::uint32_t workerCount) : JobSystemBase(allocator, workerCount) {}

// shutdown returns at once when already stopped, so an earlier explicit call does no harm.
JobSystem::~JobSystem() { shutdown(); }

bool JobSystem::initialize() {
    if (!isStopped()) return true;

    logSystemInformation();

    // The block is requested with an alignment of 8 only, so the extra alignof(WorkQueue) bytes
    // leave room to move the first queue up to its own alignment. m_queueMemory keeps the original
    // address, the one deallocate needs.
    m_queueMemory = m_allocator->allocate(sizeof(WorkQueue) * std::uint64_t{m_workerCount} + alignof(WorkQueue), 8);
    if (!OSKA_ASSERT(m_queueMemory != nullptr, "The job system could not allocate its queues.")) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(m_queueMemory);
    m_queues = reinterpret_cast<WorkQueue*>(address + alignmentGap(address, alignof(WorkQueue)));
    for (std::uint32_t i = 0; i < m_workerCount; ++i) new (&m_queues[i]) WorkQueue();

    if (!buildWorkers()) {
        // Queues made with placement new must be destroyed by hand before their memory is
        // returned. Resetting both pointers lets a later initialize start afresh.
        for (std::uint32_t i = 0; i < m_workerCount; ++i) m_queues[i].~WorkQueue();
        m_allocator->deallocate(m_queueMemory);
        m_queueMemory = nullptr;
        m_queues = nullptr;
        return false;
    }
    startWorkers();
    m_stopped.store(false, std::memory_order_release);
    return true;
}

void JobSystem::shutdown() {
    if (isStopped()) return;
    // The workers go first, since getJob and push reach into the queues freed below.
    shutdownWorkers();
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_queues[i].~WorkQueue();
    m_allocator->deallocate(m_queueMemory);
    m_queueMemory = nullptr;
    m_queues = nullptr;
    m_stopped.store(true, std::memory_order_release);
}

bool JobSystem::push(Job* job, bool mayFail) {
    if (!OSKA_ASSERT(job != nullptr, "JobSystem::push was given no job.")) return false;
    const std::int32_t self = callerIndex();
    if (!OSKA_ASSERT(self >= 0 && m_queues != nullptr,
                     "JobSystem::push was called from a thread that is not a worker of a running job system.")) {
        return false;
    }
    WorkQueue& queue = m_queues[self];
    // Without mayFail a full queue makes the caller run jobs until there is room, so other jobs
    // may execute inside this call.
    while (!queue.tryPush(job, self)) {
        if (mayFail) return false;
        // Full: make room by running our own jobs.
        m_workers[self].runOne();
    }
    // Waking comes after the job is in the queue, so that the woken worker can find it.
    wakeOne();
    return true;
}

Job* JobSystem::getJob() {
    const std::int32_t self = callerIndex();
    if (self < 0 || !m_queues) return nullptr;
    // The worker's own newest job comes first; only an empty queue sends it to steal the oldest
    // job of another.
    if (Job* job = m_queues[self].pop(self)) return job;
    return steal(self);
}

bool JobSystem::anyJobQueued() const {
    if (!m_queues) return false;
    for (std::uint32_t i = 0; i < m_workerCount; ++i) {
        if (m_queues[i].hasJob()) return true;
    }
    return false;
}

Job* JobSystem::steal(std::int32_t self) {
    // Every other worker once, from a random first victim so that thieves
    // spread over the queues.
    const std::uint32_t first = m_workers[self].drawVictim();
    for (std::uint32_t k = 0; k < m_workerCount; ++k) {
        std::uint32_t victim = first + k;
        // One subtraction is enough as long as first is below m_workerCount. With 4 workers and
        // first 3, the order is 3, 0, 1, 2, and the caller's own index is skipped.
        if (victim >= m_workerCount) victim -= m_workerCount;
        if (victim == static_cast<std::uint32_t>(self)) continue;
        if (Job* job = m_queues[victim].steal(self)) return job;
    }
    return nullptr;
}

void JobSystem::wait(Job* job) {
    if (!job) return;
    Worker* worker = currentWorker();
    if (!OSKA_ASSERT(worker != nullptr,
                     "JobSystem::wait was called from a thread that is not a worker of a running job system.")) {
        return;
    }
    // The job is done by others when there is nothing left to take: yield a
    // while, then nap briefly, so that a long wait does not hold a core.
    std::uint32_t idleRounds = 0;
    while (!job->isComplete()) {
        // Running jobs while waiting is what lets the wait end when the awaited job, or one of its
        // children, sits in this worker's own queue.
        if (worker->tryRunOne()) {
            // Idle rounds 1 to 255 yield, and from the 256th on each sleeps; any job run starts
            // the count again.
            idleRounds = 0;
        } else if (++idleRounds < 256) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

// The job is only created, not queued. A child already counts in its parent, so it must be pushed
// and run or the parent never completes.
Job* JobSystem::createJob(JobFunction function, Job* parent) {
    Worker* worker = currentWorker();
    if (!OSKA_ASSERT(worker != nullptr,
                     "JobSystem::createJob was called from a thread that is not a worker of a running job system.")) {
        return nullptr;
    }
    void* block = worker->pool().allocate(sizeof(Job), alignof(Job));  // std::bad_alloc when exhausted
    Job* job = new (block) Job(function, parent);
    worker->trackJob(job);
    return job;
}

Job* JobSystem::tryCreateJob(JobFunction function, Job* parent) noexcept {
    Worker* worker = currentWorker();
    // Unlike createJob, a thread that is not a worker gets null without an assertion. The catch
    // below is still needed, because the allocation itself may throw and this function is
    // noexcept.
    if (!worker || worker->isPoolExhausted()) return nullptr;
    try {
        return createJob(function, parent);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::uint32_t JobSystem::reclaimFinishedJobs() {
    if (isStopped() || !m_workers) return 0;
    std::uint32_t freed = 0;
    for (std::uint32_t i = 0; i < m_workerCount; ++i) freed += m_workers[i].reclaimFinishedJobs();
    return freed;
}

}  // namespace oska

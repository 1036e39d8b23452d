/*
 * Keeps the job system's threads: it numbers them, builds and starts the workers, puts idle ones
 * to sleep and takes everything down again. buildWorkers() comes before startWorkers(); from then
 * on a worker thread loops in run(), taking jobs through getJob() and parking when it gets none. A
 * thread-local pair ties a thread to its system, while workers and pushers share a mutex, a wake
 * counter and a count of sleepers. shutdownWorkers() joins the threads before it frees the array
 * their records live in.
 */
#include "engine/threading/oska_job_worker.h"

#include <chrono>
#include <cstring>
#include <new>

#include <sys/utsname.h>

#include "engine/data_structures/oska_log.h"
#include "engine/threading/oska_job.h"

namespace oska {

namespace {

// The job system the calling thread works for and its index there.
thread_local const detail::JobSystemBase* t_system = nullptr;
thread_local std::int32_t t_index = -1;

void setThreadWorker(const detail::JobSystemBase* system, std::int32_t index) {
    t_system = system;
    t_index = index;
}

// Memory for `count` objects of `size` bytes aligned to `alignment`, from an
// allocator that may not honour large alignments: the block handed out by
// the allocator is remembered in front of the aligned start.
void* allocateAligned(Allocator& allocator, std::uint64_t bytes, std::uint64_t alignment, void** raw) {
    *raw = allocator.allocate(bytes + alignment, 8);
    if (!*raw) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(*raw);
    // The extra bytes requested above leave room for the gap. Only the address in raw may go back
    // to the allocator, not the aligned one.
    return reinterpret_cast<void*>(address + alignmentGap(address, alignment));
}

}  // namespace

std::int32_t currentWorkerIndex() { return t_index; }

std::uint32_t processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1u : static_cast<std::uint32_t>(count);
}

const char* processorArchitectureName(const char* machine) {
    if (!machine) return "UNKNOWN ARCHITECTURE";
    if (std::strcmp(machine, "x86_64") == 0 || std::strcmp(machine, "amd64") == 0) return "x64 (Intel or AMD)";
    if (std::strcmp(machine, "i386") == 0 || std::strcmp(machine, "i486") == 0 ||
        std::strcmp(machine, "i586") == 0 || std::strcmp(machine, "i686") == 0) {
        return "Intel x86";
    }
    if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0) return "ARM64";
    // Prefix match for names such as armv7l. It has to follow the exact test for arm64, which
    // begins with the same letters.
    if (std::strncmp(machine, "arm", 3) == 0) return "ARM";
    if (std::strcmp(machine, "ia64") == 0) return "Intel Itanium-Based";
    return "UNKNOWN ARCHITECTURE";
}

const char* processorArchitecture() {
    struct utsname name;
    if (::uname(&name) != 0) return "UNKNOWN ARCHITECTURE";
    return processorArchitectureName(name.machine);
}

// ---- JobSystemBase -----------------------------------------------------------

namespace detail {

JobSystemBase::JobSystemBase(Allocator& allocator, std::uint32_t workerCount)
    : m_allocator(&allocator), m_workerCount(workerCount == 0 ? processorCount() : workerCount) {
    std::random_device device;
    m_seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    m_workerMemory = nullptr;
    // A null result is not reported here; buildWorkers() tries again and fails if that gives
    // nothing either.
    m_workers = static_cast<Worker*>(
        allocateAligned(*m_allocator, sizeof(Worker) * std::uint64_t{m_workerCount}, alignof(Worker), &m_workerMemory));
}

JobSystemBase::~JobSystemBase() {
    // Workers are destroyed by shutdownWorkers(); only the raw array may be left.
    if (m_workerMemory) m_allocator->deallocate(m_workerMemory);
}

void JobSystemBase::releaseMemory() {
    if (!isStopped()) return;
    if (m_workerMemory) m_allocator->deallocate(m_workerMemory);
    m_workerMemory = nullptr;
    m_workers = nullptr;
}

Worker* JobSystemBase::currentWorker() {
    const std::int32_t index = callerIndex();
    if (index < 0 || m_stopped || !m_workers) return nullptr;
    return &m_workers[index];
}

std::int32_t JobSystemBase::callerIndex() const {
    // The stored index counts only together with its system, so an index from another system is
    // not mistaken for one of this system.
    if (t_system == this && t_index >= 0 && static_cast<std::uint32_t>(t_index) < m_workerCount) return t_index;
    // The thread that initialised this system is its worker 0, even when it
    // has since initialised another job system.
    if (!m_stopped && std::this_thread::get_id() == m_mainThread) return 0;
    return -1;
}

std::int32_t JobSystemBase::registerWorkerThread() {
    const std::int32_t index = m_registered.fetch_add(1, std::memory_order_acq_rel);
    OSKA_ASSERT(static_cast<std::uint32_t>(index) < m_workerCount,
                "More threads registered with the job system than it has workers.");
    setThreadWorker(this, index);
    return index;
}

void JobSystemBase::logSystemInformation() {
    dbg_push("%s", "System Thread System Information");
    log(LOG_VERBOSE, "oska::detail::JobSystemBase::initialize", __LINE__, "Creating %u workers (threads).",
        m_workerCount);
    log(LOG_VERBOSE, "oska::detail::JobSystemBase::initialize", __LINE__, "Hardware Concurrency: %u",
        std::thread::hardware_concurrency());
    log(LOG_VERBOSE, "oska::detail::JobSystemBase::initialize", __LINE__, "Processor Architecture: [%s]",
        processorArchitecture());
    dbg_pop(1);
}

bool JobSystemBase::buildWorkers() {
    if (!m_workers) {
        m_workers = static_cast<Worker*>(allocateAligned(*m_allocator, sizeof(Worker) * std::uint64_t{m_workerCount},
                                                         alignof(Worker), &m_workerMemory));
    }
    if (!OSKA_ASSERT(m_workers != nullptr, "The job system could not allocate its workers.")) return false;

    // The calling thread is worker 0 of this system; worker threads take the
    // following indices as they start.
    m_registered.store(0, std::memory_order_relaxed);
    // The counter was just reset, so this thread draws 0. That has to happen before a worker
    // thread starts and takes a number.
    registerWorkerThread();
    m_mainThread = std::this_thread::get_id();

    for (std::uint32_t i = 0; i < m_workerCount; ++i) {
        new (&m_workers[i]) Worker(*this, i == 0, m_seed + i);
    }
    return true;
}

void JobSystemBase::startWorkers() {
    // Starting waits until all workers are built, because a running thread may look up any of
    // them.
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].start();
}

void JobSystemBase::park(const Worker& worker) {
    std::unique_lock<std::mutex> lock(m_parkMutex);
    // Checked under the mutex: a stop whose wakeAll() came earlier is seen here, and a later one
    // moves m_wakeCount and ends the wait.
    if (worker.state() != Worker::RUNNING) return;
    m_parked.fetch_add(1, std::memory_order_seq_cst);
    // Pairs with the fence in wakeOne(): either the pusher sees this worker
    // counted, or this check sees the pushed job.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::uint64_t seen = m_wakeCount;
    if (!anyJobQueued()) {
        // The predicate filters out spurious wake-ups. The mutex is held from the start of park()
        // until the wait releases it, so a pusher cannot bump the count between the queue check
        // and the sleep, and no wake-up is lost.
        m_parkSignal.wait(lock, [&] { return m_wakeCount != seen || worker.state() != Worker::RUNNING; });
    }
    m_parked.fetch_sub(1, std::memory_order_seq_cst);
}

void JobSystemBase::wakeOne() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_parked.load(std::memory_order_seq_cst) == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_parkMutex);
        ++m_wakeCount;
    }
    m_parkSignal.notify_one();
}

void JobSystemBase::wakeAll() {
    {
        std::lock_guard<std::mutex> lock(m_parkMutex);
        ++m_wakeCount;
    }
    m_parkSignal.notify_all();
}

// All workers are told to stop before the first join, so they wind down together, and all are
// joined before any is destroyed, since a running thread may still use another's record. A job in
// progress is finished, but the loop in run() takes no further one, so jobs can remain queued. A
// second call finds m_workers null and returns.
void JobSystemBase::shutdownWorkers() {
    if (!m_workers) return;
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].requestStop();
    wakeAll();
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].stop();
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].releaseTrackedJobs();
    for (std::uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].~Worker();
    m_allocator->deallocate(m_workerMemory);
    m_workerMemory = nullptr;
    m_workers = nullptr;
    if (t_system == this) setThreadWorker(nullptr, -1);
}

}  // namespace detail

// ---- Worker ------------------------------------------------------------------

Worker::Worker(detail::JobSystemBase& system, bool isMain, std::uint64_t seed)
    : m_system(&system),
      m_isMain(isMain ? 1u : 0u),
      m_victims(0, system.workerCount() - 1) {
    // Both halves of the 64-bit seed go in; seeding the generator with the number directly would
    // drop the upper half.
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    m_random.seed(sequence);
    // Every block of the pool is tracked at most once, so this never grows.
    m_jobsToFree.reserve(PoolAllocator::kBlockCount);
}

Worker::~Worker() { stop(); }

void Worker::start() {
    // Has to precede the creation of the thread: run() leaves its loop at once when it reads
    // STOPPED.
    m_state.store(RUNNING, std::memory_order_release);
    if (m_isMain) {
        m_threadId = std::this_thread::get_id();
        return;
    }
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
}

void Worker::run() {
    // Indices follow the order in which threads arrive here, so a thread's index can differ from
    // the array position of the Worker whose run() it executes. currentWorker() goes by the index.
    m_system->registerWorkerThread();
    while (state() == RUNNING) {
        if (!tryRunOne()) m_system->park(*this);
    }
}

bool Worker::tryRunOne() {
    Job* job = m_system->getJob();
    if (!job) return false;
    // The job must not be read after this call: once complete, its block can be reclaimed by the
    // main thread.
    job->execute();
    return true;
}

void Worker::runOne() {
    if (!tryRunOne()) std::this_thread::yield();
}

void Worker::requestStop() { m_state.store(STOPPED, std::memory_order_release); }

void Worker::stop() {
    requestStop();
    if (m_thread.joinable()) {
        // Needed when stop() is called on its own: a parked thread would sleep on and the join
        // would not return. After the join the thread is no longer joinable, so a repeated stop()
        // skips this block.
        m_system->wakeAll();
        m_thread.join();
    }
}

void Worker::trackJob(Job* job) {
    if (job) m_jobsToFree.push_back(job);
}

std::uint32_t Worker::reclaimFinishedJobs() {
    std::uint32_t freed = 0;
    std::size_t kept = 0;
    // Compacts the list in place; kept never passes the read position, so no unread entry is
    // overwritten. With A, B, C, D tracked and B and D complete, A goes to slot 0, C to slot 1,
    // the list shrinks to 2 and 2 is returned.
    for (Job* job : m_jobsToFree) {
        if (job->isComplete()) {
            job->~Job();
            m_pool.deallocate(job);
            ++freed;
        } else {
            m_jobsToFree[kept++] = job;
        }
    }
    m_jobsToFree.resize(kept);
    return freed;
}

void Worker::releaseTrackedJobs() {
    // Drops the pointers without destroying the jobs or returning their blocks; the pool itself
    // goes when the worker is destroyed.
    m_jobsToFree.clear();
    m_jobsToFree.shrink_to_fit();
}

std::uint32_t Worker::drawVictim() { return m_victims(m_random); }

}  // namespace oska

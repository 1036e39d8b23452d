#pragma once
// Numbered tasks spread over a job system's threads: the caller offers all
// but the first to the workers, runs the first itself and returns once every
// task has returned.

#include <cstddef>
#include <type_traits>

namespace oska {

class JobSystem;

using TaskFunction = void (*)(void* context, std::size_t index);

// How many tasks can run at the same time when run from the calling thread:
// the worker count from a thread of a running system (the thread that started
// it or one of its workers), else 1.
std::size_t taskWays(const JobSystem* jobs);

// Runs task(context, i) for every i below count and returns when all have
// returned. From a thread that is not part of a running system (or without
// one) the tasks run one after the other on the calling thread; so does any
// task that finds no free job block.
void runTasks(JobSystem* jobs, TaskFunction task, void* context, std::size_t count);

// runTasks with a callable taking the task index.
template <typename F>
void runTasks(JobSystem* jobs, std::size_t count, F&& f) {
    runTasks(
        jobs, [](void* context, std::size_t index) { (*static_cast<std::remove_reference_t<F>*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&f)), count);
}

}  // namespace oska

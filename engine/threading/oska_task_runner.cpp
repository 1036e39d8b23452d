/*
 * Splits a numbered loop into jobs under one root job, whose counter tells the caller when they
 * are all done.
 */
#include "engine/threading/oska_task_runner.h"

#include "engine/threading/oska_job.h"

namespace oska {

namespace {

struct TaskJob {
    TaskFunction task;
    void* context;
    std::size_t index;
};

void runTaskJob(Job& job) {
    const TaskJob data = job.data<TaskJob>();
    data.task(data.context, data.index);
}

}  // namespace

std::size_t taskWays(const JobSystem* jobs) {
    if (!jobs || jobs->isStopped() || jobs->callerIndex() < 0) return 1;
    return jobs->workerCount();
}

void runTasks(JobSystem* jobs, TaskFunction task, void* context, std::size_t count) {
    if (count == 0) return;
    // The root has no function; its own unit keeps it open until root->execute() below. With count
    // 4 and enough blocks its counter can reach 4.
    Job* root = count > 1 && taskWays(jobs) > 1 ? jobs->tryCreateJob(nullptr) : nullptr;
    if (!root) {
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    // The first task stays with this thread; it runs once the others are
    // offered to the workers.
    for (std::size_t i = 1; i < count; ++i) {
        Job* job = jobs->tryCreateJob(&runTaskJob, root);
        if (!job) {
            task(context, i);
            continue;
        }
        job->setData(TaskJob{task, context, i});
        // A refused job still counts in the root, so dropping it would leave wait() stuck.
        if (!jobs->push(job, true)) job->execute();
    }
    task(context, 0);
    root->execute();
    jobs->wait(root);
}

}  // namespace oska

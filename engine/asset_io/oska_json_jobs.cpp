#include "engine/asset_io/oska_json_jobs.h"

#include "engine/threading/oska_job.h"

namespace oska {

namespace {

struct TaskJob {
    JsonTaskRunner::Task task;
    void* context;
    std::size_t index;
};

void runTaskJob(Job& job) {
    const TaskJob data = job.data<TaskJob>();
    data.task(data.context, data.index);
}

}  // namespace

std::size_t JsonJobRunner::ways() const {
    if (!m_jobs || m_jobs->isStopped() || m_jobs->callerIndex() < 0) return 1;
    return m_jobs->workerCount();
}

void JsonJobRunner::run(Task task, void* context, std::size_t count) {
    if (count == 0) return;
    Job* root = ways() > 1 ? m_jobs->tryCreateJob(nullptr) : nullptr;
    if (!root) {
        for (std::size_t i = 0; i < count; ++i) task(context, i);
        return;
    }
    // The first task stays with this thread; it runs once the others are
    // offered to the workers.
    for (std::size_t i = 1; i < count; ++i) {
        Job* job = m_jobs->tryCreateJob(&runTaskJob, root);
        if (!job) {
            task(context, i);
            continue;
        }
        job->setData(TaskJob{task, context, i});
        if (!m_jobs->push(job, true)) job->execute();
    }
    task(context, 0);
    root->execute();
    m_jobs->wait(root);
}

bool parseJsonOnJobs(JsonValue& out, std::string_view text, std::string_view source, JobSystem* jobs) {
    if (!jobs) return JsonValue::parse(out, text, source);
    JsonJobRunner runner(jobs);
    return JsonValue::parse(out, text, source, &runner);
}

}  // namespace oska

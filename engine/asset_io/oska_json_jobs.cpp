/*
 * Adapts the JSON reader's task interface to the job system, by forwarding to the shared task
 * functions; parseJsonOnJobs makes one adapter per parse.
 */
#include "engine/asset_io/oska_json_jobs.h"

#include "engine/threading/oska_task_runner.h"

namespace oska {

std::size_t JsonJobRunner::ways() const { return taskWays(m_jobs); }

void JsonJobRunner::run(Task task, void* context, std::size_t count) { runTasks(m_jobs, task, context, count); }

bool parseJsonOnJobs(JsonValue& out, std::string_view text, std::string_view source, JobSystem* jobs) {
    if (!jobs) return JsonValue::parse(out, text, source);
    // Lives only for this call, so the parser must not keep the pointer after returning.
    JsonJobRunner runner(jobs);
    return JsonValue::parse(out, text, source, &runner);
}

}  // namespace oska

#pragma once
// Reading large JSON documents with the help of a job system: the elements of
// big arrays are read on its workers (see JsonValue::parse with a runner).

#include <cstddef>
#include <string_view>

#include "engine/data_structures/oska_json.h"

namespace oska {

class JobSystem;

// Runs a reader's tasks as jobs of a running job system, from a thread of
// that system (the thread that started it, or one of its workers, so a load
// inside a job works too). From any other thread, or without a system, the
// tasks run one after the other on the calling thread; so does any task that
// finds no free job block.
class JsonJobRunner final : public JsonTaskRunner {
public:
    explicit JsonJobRunner(JobSystem* jobs) : m_jobs(jobs) {}
    std::size_t ways() const override;
    void run(Task task, void* context, std::size_t count) override;

private:
    JobSystem* m_jobs;
};

// JsonValue::parse with the runner above (the one-thread read when jobs is null).
bool parseJsonOnJobs(JsonValue& out, std::string_view text, std::string_view source, JobSystem* jobs);

}  // namespace oska

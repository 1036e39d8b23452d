/*
 * Writes one timing line per frame to a text file when an environment variable asks for it. The
 * start times are taken once, at construction, and each line holds the time since then, so the
 * difference of two lines gives the cost of the frames between them.
 */
#include "engine/debug/oska_frame_record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/data_structures/oska_log.h"

namespace oska {
namespace {

std::int64_t nanoseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

// The caller owns the returned record, and deleting it closes the file. An existing file is
// overwritten.
FrameRecord* FrameRecord::openFromEnvironment() {
    const char* path = std::getenv("OSKA_FRAME_RECORD");
    if (!path || !*path) return nullptr;
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        log(LOG_ERROR, "oska::FrameRecord::openFromEnvironment", __LINE__, "Cannot write the frame record [%s]: %s",
            path, std::strerror(errno));
        return nullptr;
    }
    log(LOG_VERBOSE, "oska::FrameRecord::openFromEnvironment", __LINE__, "Recording every frame to [%s].", path);
    return new FrameRecord(file);
}

FrameRecord::FrameRecord(std::FILE* file)
    : m_file(file), m_wallStart(nanoseconds(CLOCK_MONOTONIC)), m_cpuStart(nanoseconds(CLOCK_PROCESS_CPUTIME_ID)) {
    // Whole lines reach the file at once, so a reader can take it while the
    // program runs.
    if (m_file) std::setvbuf(m_file, nullptr, _IOLBF, 0);
}

FrameRecord::~FrameRecord() {
    if (m_file) std::fclose(m_file);
}

void FrameRecord::frame(int steps, int mode, const std::string& areaPath) {
    if (!m_file) return;
    // The stored path starts empty, so no area line is written until there is an area.
    if (areaPath != m_areaPath) {
        m_areaPath = areaPath;
        std::fprintf(m_file, "# area %s\n", areaPath.c_str());
    }
    const double wall = static_cast<double>(nanoseconds(CLOCK_MONOTONIC) - m_wallStart) * 1e-6;
    // CPU time sums the process's threads, so it can grow faster than wall time.
    const double cpu = static_cast<double>(nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - m_cpuStart) * 1e-6;
    std::fprintf(m_file, "%.3f %.3f %d %d\n", wall, cpu, steps, mode);
}

}  // namespace oska

#pragma once
// The profiler history the Profiler window keeps in the editor record: CPU
// and GPU frame times of the last 256 samples, their statistics and the rows
// of the last profiled scope tree.

#include <cstdint>
#include <limits>
#include <vector>

namespace editor {

struct ProfilerRow {
    int depth;
    float totalTimeMs;
    std::uint32_t numCalls;
    const char* name;
};

struct ProfilerHistory {
    static constexpr int kSamples = 256;
    float cpuMs[kSamples] = {};
    float gpuMs[kSamples] = {};
    float maxMs = 0.0f;
    float minMs = std::numeric_limits<float>::max();
    float avgMs = 0.0f;
    float totalMs = 0.0f;
    float lastFrameMs = 0.0f;
    std::uint8_t sampleIndex = 0;  // wraps after 255
    int depth = 0;
    std::vector<ProfilerRow> rows;
};

// One frame of statistics: frameMs is the engine's last frame time, cpuMs the
// profiler root's total time. The statistics restart whenever the sample
// index is 0; only with profiling enabled is a sample taken (and the index
// advanced).
void updateProfilerHistory(ProfilerHistory& history, float frameMs, float cpuMs, bool profilingEnabled);

}  // namespace editor

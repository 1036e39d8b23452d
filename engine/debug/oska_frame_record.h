#pragma once

// A record of every presented frame, for measuring the running program as a
// player meets it. When the environment variable OSKA_FRAME_RECORD names a
// file, the main loop writes one line per frame to it:
//
//   <wall ms since start> <process CPU ms since start> <fixed steps> <mode>
//
// taken just after the buffer swap, plus a line "# area <path>" whenever the
// active area changes. tools/frame_stats.py turns the file into frame rates,
// CPU per frame, cores used, the worst frame and game time against real time.

#include <cstdint>
#include <cstdio>
#include <string>

namespace oska {

class FrameRecord {
public:
    // The record the environment asks for, or null when OSKA_FRAME_RECORD is
    // unset or empty (a file that cannot be opened is logged and gives null).
    static FrameRecord* openFromEnvironment();

    explicit FrameRecord(std::FILE* file);
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // One presented frame that ran `steps` fixed steps in engine mode `mode`,
    // with `areaPath` the active area's path (empty without an area).
    void frame(int steps, int mode, const std::string& areaPath);

private:
    std::FILE* m_file;
    std::int64_t m_wallStart;
    std::int64_t m_cpuStart;
    std::string m_areaPath;
};

}  // namespace oska

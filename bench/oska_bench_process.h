#pragma once
// Measurements that run in a process of their own. Some figures depend on
// what ran before them in the same process: the first texture Mesa makes
// pays for memory the heap later hands out again, so a second atlas costs a
// fraction of the first. A row that measures such a thing starts the
// benchmark program again for each iteration, with one argument naming a
// registered measurement; that copy runs it once, writes its figures to the
// parent through a pipe and exits, and the row reports them. Its figures
// are then the same whichever rows ran before it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace oska::bench {

// Named figures of one measurement (seconds, megabytes, counts).
using Figures = std::map<std::string, double>;

// A measurement run in a fresh process: fills the figures and returns true,
// or returns false with what went wrong in `error`.
using ProcessMeasure = std::function<bool(std::int64_t argument, Figures& figures, std::string& error)>;

// Registers a measurement under a name (from a static initialiser); returns
// true so that it can initialise a variable.
bool registerProcessMeasure(const std::string& name, ProcessMeasure measure);

// Runs the named measurement with the argument in a new copy of this
// program and gives its figures; false with `error` when the copy could not
// be started, failed or exited without figures.
bool measureInOwnProcess(const std::string& name, std::int64_t argument, Figures& figures, std::string& error);

// For main: when the arguments ask for a measurement (the parent's
// "--oska_bench_measure=NAME:ARGUMENT"), runs it, hands its figures over
// and returns the exit code; returns -1 when they do not.
int runMeasureIfAsked(int argc, char** argv);

// A field of this process's /proc/self/status in kilobytes ("VmRSS" for the
// resident set, "VmHWM" for its peak); 0 where the field is not there.
double statusKilobytes(const char* field);

}  // namespace oska::bench

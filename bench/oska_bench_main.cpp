// The benchmark program's entry: google-benchmark's own main, except that a
// copy started by a row for a measurement of its own (see
// oska_bench_process.h) runs that measurement instead.

#include <benchmark/benchmark.h>

#include "bench/oska_bench_process.h"

int main(int argc, char** argv) {
    const int measured = oska::bench::runMeasureIfAsked(argc, argv);
    if (measured >= 0) return measured;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

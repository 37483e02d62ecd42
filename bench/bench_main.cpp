#include "bench_application.h"

#include <benchmark/benchmark.h>

namespace qv::bench {
int runMemoryChild(); // editor_memory_bench.cpp
}

// The shared application object lives in main's scope: destroyed among the exit handlers, after Qt's
// thread storage has gone, its clean-up routines crashed the program once every figure was printed.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto application = qv::bench::makeApplication();
    // Started again by a benchmark that measures a process of its own.
    if (const int child = qv::bench::runMemoryChild(); child >= 0)
        return child;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

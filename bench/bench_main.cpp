#include "bench_application.h"

#include <benchmark/benchmark.h>

// The shared application object lives in main's scope: destroyed among the exit handlers, after Qt's
// thread storage has gone, its clean-up routines crashed the program once every figure was printed.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto application = qv::bench::makeApplication();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

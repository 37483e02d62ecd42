#include "bench_application.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::bench {
int runMemoryChild(); // editor_memory_bench.cpp
}

namespace {

// The console's rows, and the names of those that reported an error: a run with one ends with a failure
// status, so that a benchmark that measured nothing cannot pass for one that did.
class ErrorCountingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed.push_back(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failed;
};

} // namespace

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
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!reporter.failed.empty()) {
        std::fprintf(stderr, "qv_bench: %zu benchmarks reported an error:\n", reporter.failed.size());
        for (const std::string& row : reporter.failed)
            std::fprintf(stderr, "  %s\n", row.c_str());
    }
    // The benchmarks' shared fixtures are function statics (editors, fonts, documents): destroyed after
    // the application object, they reached for its fonts and aborted the program once every figure was
    // printed. Nothing is left to do with them: the program ends here, its figures written.
    std::fflush(nullptr);
    std::_Exit(reporter.failed.empty() ? 0 : 1);
}

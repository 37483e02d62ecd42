/*
 * Measures a child process behind a pseudo-terminal in three ways: raw throughput, the delay of a
 * typed byte's echo under load, and the time to learn a login shell's PATH. The first and last
 * have a reference that goes through std::system instead. Counter receives the Process callbacks;
 * its data side is shared with a benchmark thread that sleeps or spins without serving events,
 * hence the atomics and the mutex, while waitForExit serves the event loop until the exit is
 * reported. A Counter has to outlive the process it was given to.
 */
#include "bench/bench_application.h"
#include "run/process.h"
#include "run/run_helper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace qv;

constexpr qint64 FloodBytes = 200'000'000;

using qv::bench::ensureApplication;

class Counter : public ProcessDelegate {
public:
    void processDidReadData(Process&, const QByteArray& data) override
    {
        bytes += data.size();
        if (watchFor && data.contains(watchFor)) {
            std::lock_guard lock(mutex);
            // The time is stored before watchFor is cleared, and both under the lock: the typing
            // loop takes the cleared flag as its sign that seenAt is ready. A watchFor of zero
            // means that no byte is awaited and skips the search of the flood.
            seenAt = std::chrono::steady_clock::now();
            watchFor = 0;
        }
    }
    void processDidReadStderrData(Process&, const QByteArray&) override { }
    void processDidExit(Process&, int, float, std::uint64_t) override { exited = true; }
    void processDidStop(Process&, float, std::uint64_t) override { exited = true; }

    std::atomic<qint64> bytes = 0;
    std::atomic<char> watchFor = 0;
    std::mutex mutex;
    std::chrono::steady_clock::time_point seenAt;
    bool exited = false;
};

void waitForExit(Counter& counter)
{
    while (!counter.exited) {
        // Events are served for at most about 5 ms a turn, then the thread sleeps 1 ms, so the
        // exit is noticed a few milliseconds late at worst on an idle loop, little beside a 200 MB
        // transfer.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// A child writing 200 MB through the terminal, read by a Process.
void BM_ProcessPtyThroughput(benchmark::State& state)
{
    ensureApplication();
    for (auto _ : state) {
        Counter counter;
        auto process = Process::create(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("head -c %1 /dev/zero").arg(FloodBytes) }, {}, 80, 20);
        process->start(&counter);
        waitForExit(counter);
        // The flood is all zero bytes, with no newline that a terminal could expand to two
        // characters, so the count has to match exactly.
        if (counter.bytes != FloodBytes)
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(state.iterations() * FloodBytes);
}
// Real time is reported because the child does much of the work, which this thread's CPU time
// would not show.
BENCHMARK(BM_ProcessPtyThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same bytes through script(1), which copies its pseudo-terminal to /dev/null.
void BM_ScriptPtyThroughput(benchmark::State& state)
{
    const std::string command
        = "script -q -c 'head -c " + std::to_string(FloodBytes) + " /dev/zero' /dev/null > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("script failed");
    }
    state.SetBytesProcessed(state.iterations() * FloodBytes);
}
BENCHMARK(BM_ScriptPtyThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From typing a byte to seeing its echo while the program floods the terminal.
void BM_TypedByteEchoDuringFlood(benchmark::State& state)
{
    ensureApplication();
    std::vector<double> latencies;
    for (auto _ : state) {
        Counter counter;
        // With exec the shell is replaced by yes, so the process that is written to and stopped is
        // the flooding program itself.
        auto process = Process::create(
            QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec yes") }, {}, 80, 20);
        process->start(&counter);
        // Typing starts only after a million bytes have arrived, so the first samples are taken
        // under full flood too.
        while (counter.bytes < 1000000)
            QThread::msleep(1);
        for (int i = 0; i < 200; ++i) {
            const auto typed = std::chrono::steady_clock::now();
            // Armed before the write, or an echo that came back at once could be missed. yes
            // prints only "y" and newlines, so a Z in the output can only be the echo.
            counter.watchFor = 'Z';
            process->writeData("Z");
            while (counter.watchFor)
                std::this_thread::yield();
            std::lock_guard lock(counter.mutex);
            latencies.push_back(std::chrono::duration<double, std::micro>(counter.seenAt - typed).count());
        }
        process->stop();
        waitForExit(counter);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    // Two iterations of 200 keys give 400 sorted samples: p50 is the one at index 200, p99 the one
    // at 400 * 99 / 100 = 396.
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_TypedByteEchoDuringFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A home folder whose profile only extends PATH: the account's own profile may take any time.
const QTemporaryDir& probeHome()
{
    static QTemporaryDir home;
    // The static initialiser writes the profile once, on the first call; both PATH benchmarks then
    // read the same file.
    static bool written = [] {
        QFile profile(home.path() + QStringLiteral("/.profile"));
        profile.open(QIODevice::WriteOnly);
        profile.write("PATH=/opt/x:$PATH; export PATH\n");
        return true;
    }();
    (void)written;
    return home;
}

// The login-shell PATH probe against the shell asked directly.
void BM_LoginShellPathProbe(benchmark::State& state)
{
    ensureApplication();
    const LoginShell shell { QStringLiteral("/bin/bash"), probeHome().path() };
    for (auto _ : state) {
        if (!RunHelper::determinePathVariable(shell))
            state.SkipWithError("no PATH");
    }
}
BENCHMARK(BM_LoginShellPathProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_BashLoginInteractiveEcho(benchmark::State& state)
{
    // -l makes bash read the profile in the probe home and -i makes it interactive; the
    // redirections keep it off the caller's terminal.
    const std::string command
        = "HOME='" + probeHome().path().toStdString() + "' bash -lic 'echo $PATH' > /dev/null 2>&1 < /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("bash failed");
    }
}
BENCHMARK(BM_BashLoginInteractiveEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

#include "bench/bench_application.h"
#include "platform/document/document_base.h"
#include "platform/document/safe_write.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Files go to the system's temporary folder (set TMPDIR to measure another disk).
const QByteArray& bytes(qsizetype size)
{
    static QByteArray data;
    if (data.size() != size) {
        data.resize(size);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char('a' + (i * 7919) % 26);
    }
    return data;
}

// Safe save of a 100 MB document over an existing file: unnamed file, attributes and mode, fsync, rename.
void BM_SafeWrite100MB(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("document.txt"));
    const QByteArray& data = bytes(100 << 20);
    (void)qv::SafeWrite::writeFile(path, data);
    for (auto _ : state) {
        if (!qv::SafeWrite::writeFile(path, data))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_SafeWrite100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bytes through QSaveFile's plain commit.
void BM_QSaveFile100MB(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("document.txt"));
    const QByteArray& data = bytes(100 << 20);
    for (auto _ : state) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_QSaveFile100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A document whose text is a QString, as the editor's is.
class StringDocument : public qv::DocumentBase {
public:
    QString text;
    bool encodeOnWorker = true;
    QString folder;

    qv::Result<void> readFromData(const QByteArray& data, const QString&) override
    {
        text = QString::fromUtf8(data);
        return {};
    }
    qv::Result<QByteArray> dataOfType(const QString&) const override { return text.toUtf8(); }
    Snapshot snapshotOfType(const QString& type) const override
    {
        if (!encodeOnWorker)
            return DocumentBase::snapshotOfType(type);
        return [text = text]() -> qv::Result<QByteArray> { return text.toUtf8(); };
    }
    qv::Result<QString> autosaveDirectory() const override { return folder; }
};

// How long an autosave of a 50 MB document holds the main thread (goal: under 16 ms, one frame). With
// arg 0 the bytes are made on the main thread, as a document without its own snapshot would.
void BM_AutosaveMainThreadPause50MB(benchmark::State& state)
{
    qv::bench::ensureApplication();
    QTemporaryDir folder;
    StringDocument document;
    document.folder = folder.path();
    document.encodeOnWorker = state.range(0) != 0;
    document.text = QString::fromLatin1(bytes(50 << 20));
    double threadCpuMs = 0;
    for (auto _ : state) {
        document.updateChangeCount(qv::DocumentBase::ChangeDone);
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        document.autosave();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        threadCpuMs += (threadCpuSeconds() - cpuStart) * 1000;
        QElapsedTimer waited;
        waited.start();
        while (document.isAutosaving() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The wall time counts waits for a busy machine's scheduler too; this is the main thread's own work.
    state.counters["main_thread_cpu_ms"] = threadCpuMs / double(state.iterations());
}
BENCHMARK(BM_AutosaveMainThreadPause50MB)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

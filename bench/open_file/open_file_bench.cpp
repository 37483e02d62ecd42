// Opening a large file in a new program, from its start until its window has painted the text: the
// program (under QV_QUIT_AFTER_TEXT_PAINT) beside QPlainTextEdit reading the same file in a process of its
// own (qv_plain_text_open_tool), each started afresh for every figure. Both write the monotonic time of
// that paint on their standard error; the figure is that time less the time the process was started.
//
// The files (first argument): 0 a 30 MB text of 470,000 lines, 1 30 MB of C (the system's headers one
// after another), 2 one 10 MB line, 3 100,000 lines of that C. Second argument, for the program: 0 every
// start is a first launch in a fresh home (the welcome document opens too), 1 a later launch in a home an
// earlier start set up. The window is shown on $DISPLAY when there is one (run under xvfb-run), else on
// the offscreen platform. QV_OPEN_BENCH_PROGRAM names another build of the program to measure (an
// earlier one, for a before-and-after in one run).
#include "bench/generated_source.h"
#include "bench/program_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

QByteArray cSource(qsizetype bytes)
{
    QByteArray text;
    text.reserve(bytes + (1 << 20));
    const QStringList headers
        = QDir(QStringLiteral("/usr/include")).entryList({ QStringLiteral("*.h") }, QDir::Files, QDir::Name);
    while (text.size() < bytes) {
        const qsizetype before = text.size();
        for (const QString& name : headers) {
            QFile header(QStringLiteral("/usr/include/") + name);
            if (header.open(QIODevice::ReadOnly))
                text += header.readAll();
            if (text.size() >= bytes)
                break;
        }
        if (text.size() == before) // no headers here
            text += qv::bench::generatedSource(bytes).toUtf8();
    }
    text.truncate(text.lastIndexOf('\n', bytes - 1) + 1);
    return text;
}

QByteArray fileContents(int kind)
{
    switch (kind) {
    case 0: {
        const QByteArray line = "    total += weights[index] * factor; // running sum of weights\n";
        return line.repeated(30'000'000 / line.size());
    }
    case 1:
        return cSource(30'000'000);
    case 2: {
        const QByteArray words = "value += compute(input, 42); ";
        return words.repeated(10'000'000 / words.size());
    }
    default: {
        QByteArray text = cSource(8'000'000);
        qsizetype end = 0;
        for (int line = 0; line < 100'000 && end >= 0; ++line)
            end = text.indexOf('\n', end) + 1;
        text.truncate(end);
        return text;
    }
    }
}

// The file of each kind, written once for the whole run.
QString filePath(int kind)
{
    static QTemporaryDir folder;
    static const char* names[] = { "large.txt", "large.c", "one-line.txt", "lines.c" };
    const QString path = folder.filePath(QString::fromLatin1(names[kind]));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fileContents(kind)) < 0)
            return {};
    }
    return path;
}

// Milliseconds from the start of the process until it painted the text; nothing when it did not paint and
// end well.
std::optional<double> startToTextPaint(const QString& program, const QString& file, const QTemporaryDir& home)
{
    QProcessEnvironment environment = qv::bench::programEnvironment(home, true);
    environment.insert(QStringLiteral("QV_QUIT_AFTER_TEXT_PAINT"), QStringLiteral("1"));
    return qv::bench::startToMarker(program, { file }, environment, QStringLiteral("qv-text-paint"));
}

void measure(benchmark::State& state, const QString& program, bool laterLaunch)
{
    const int kind = int(state.range(0));
    const QString file = filePath(kind);
    if (file.isEmpty()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    std::optional<QTemporaryDir> home;
    if (laterLaunch) {
        home.emplace();
        if (!startToTextPaint(program, file, *home)) {
            state.SkipWithError("the first start did not paint and quit");
            return;
        }
    }
    for (auto _ : state) {
        if (!laterLaunch)
            home.emplace();
        const std::optional<double> milliseconds = startToTextPaint(program, file, *home);
        if (!milliseconds) {
            state.SkipWithError("the process did not paint the text and quit");
            break;
        }
        state.SetIterationTime(*milliseconds / 1000);
    }
    state.counters["MB"] = double(QFileInfo(file).size()) / 1e6;
}

void BM_ProgramOpensFileToTextPaint(benchmark::State& state)
{
    const QString other = qEnvironmentVariable("QV_OPEN_BENCH_PROGRAM");
    measure(state, other.isEmpty() ? QStringLiteral(QV_PROGRAM_PATH) : other, state.range(1) == 1);
}
BENCHMARK(BM_ProgramOpensFileToTextPaint)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PlainTextEditOpensFileToTextPaint(benchmark::State& state)
{
    measure(state, QStringLiteral(QV_PLAIN_TEXT_OPEN_TOOL_PATH), false);
}
BENCHMARK(BM_PlainTextEditOpensFileToTextPaint)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

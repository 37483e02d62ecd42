// Resident memory of the whole program (bin/quorvel: its document, editor, linting, symbols, completion
// index, undo, the window's panes) holding a 100,000-line file, above the same program showing an empty
// window; beside QPlainTextEdit with a QSyntaxHighlighter on the same file, in the same run.
//
// Each figure comes from a process of its own, started in a fresh home on the offscreen platform. The
// program has settled when it has used almost no processor time for a few seconds: the file is read, the
// background parse has reached the end, the linter (libclang for C, when the system has it) has answered.
// Its resident set is read then, from outside, as the system counts it: nothing is trimmed first.
//
// Argument 0 is a C file (grammar, colouring, libclang's translation unit), 1 the same text as plain
// text, 2 a 30-line C file (where what counts is the whole resident set, total_MB). Counters: file_MB,
// the file's size; empty_MB, the program's empty window; resident_MB, the program's growth above it
// (its own process; helper_MB is the resident set of its children, the libclang helper among them);
// resident_x_file, that growth over the file's size; anonymous_MB, the growth of
// its anonymous memory (heap and thread arenas); total_MB, its whole resident set with the file;
// plain_text_edit_MB, plain_text_edit_x_file and plain_text_edit_total_MB, the same of QPlainTextEdit on
// the file; settle_s, how long the program took to settle. BM_ProgramPeakAfterFirstKeyOnPackedFile (below)
// reads the peak of the first key after the idle program packed its scopes, BM_ProgramResidentWhileTyping
// what words typed at the end of the file leave resident.

#include "bench/assembled_program.h"
#include "bench/c_text.h"
#include "bench/program_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using qv::bench::processMB;

// The processor time the process has used, in clock ticks; nothing when it has ended.
std::optional<qint64> processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold spaces: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

struct Resident {
    double rss = 0;
    double anonymous = 0;
    double settleSeconds = 0;
    double children = 0;
};

// The resident sets of the process's children (the libclang helper), in MB.
double childrenMB(qint64 pid)
{
    double total = 0;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                total += processMB(child.toLongLong(), "smaps_rollup", "Rss:").value_or(0);
    }
    return total;
}

// Starts the program on `arguments` in a fresh home and waits until it has used under a tenth of a
// processor second over four seconds (after at least six); then reads its resident set and ends it.
std::optional<Resident> programResident(const QStringList& arguments, QString* error)
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(qv::bench::programEnvironment(home));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(QV_PROGRAM_PATH), arguments);
    if (!program.waitForStarted()) {
        *error = QStringLiteral("the program did not start");
        return std::nullopt;
    }
    const qint64 pid = program.processId();
    const qint64 ticksPerSecond = sysconf(_SC_CLK_TCK);
    constexpr int WindowSamples = 8; // four seconds
    std::vector<qint64> ticks;
    QElapsedTimer clock;
    clock.start();
    std::optional<Resident> resident;
    while (clock.elapsed() < 300000) {
        QThread::msleep(500);
        const std::optional<qint64> now = processorTicks(pid);
        if (!now || program.state() != QProcess::Running) {
            *error = QStringLiteral("the program ended before it settled");
            break;
        }
        ticks.push_back(*now);
        if (clock.elapsed() > 6000 && ticks.size() > WindowSamples
            && double(ticks.back() - ticks[ticks.size() - 1 - WindowSamples]) / double(ticksPerSecond) < 0.1) {
            const std::optional<double> rss = processMB(pid, "smaps_rollup", "Rss:");
            const std::optional<double> anonymous = processMB(pid, "smaps_rollup", "Anonymous:");
            if (rss && anonymous)
                resident = Resident { *rss, *anonymous, double(clock.elapsed()) / 1000, childrenMB(pid) };
            else
                *error = QStringLiteral("the program's memory could not be read");
            break;
        }
    }
    if (!resident && error->isEmpty())
        *error = QStringLiteral("the program did not settle within five minutes");
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
    return resident;
}

// QPlainTextEdit with a highlighter on the file, in a child of this benchmark program (the reference of
// editor_memory_bench.cpp): its growth above its own empty window and its whole resident set, untrimmed;
// nothing when it failed.
struct PlainResident {
    double growth = 0;
    double total = 0;
};
std::optional<PlainResident> plainTextEditResident(const QString& path)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QV_BENCH_CHILD"), QStringLiteral("plain"));
    environment.insert(QStringLiteral("QV_BENCH_CHILD_FILE"), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return std::nullopt;
    // "qv-memory EMPTY COLOURED SETTLED ..." (editor_memory_bench.cpp): the settled figure, as the
    // program's is read once it has settled.
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() < 4 || fields.first() != "qv-memory")
        return std::nullopt;
    return PlainResident { fields.at(3).toDouble() - fields.at(1).toDouble(), fields.at(3).toDouble() };
}

// The file users reported: 100,000 one-line C functions with a comment each.
QByteArray largeCFile()
{
    QByteArray text;
    text.reserve(6'500'000);
    for (int i = 0; i < 100000; ++i)
        text += QByteArrayLiteral("int f") + QByteArray::number(i) + QByteArrayLiteral("(int x) { return x * ")
            + QByteArray::number(i) + QByteArrayLiteral(" + 1; } /* comment ") + QByteArray::number(i)
            + QByteArrayLiteral(" */\n");
    return text;
}

bool writeLargeCFile(const QString& path)
{
    const QByteArray bytes = largeCFile();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether the driver is built and the 100,000-line C file written to `path`; the benchmark is skipped
// otherwise.
bool readyToDrive(benchmark::State& state, const QString& path)
{
    if (!qv::bench::AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return false;
    }
    if (!writeLargeCFile(path)) {
        state.SkipWithError("the file could not be written");
        return false;
    }
    return true;
}

// The figures `measure` takes of the program and then of QPlainTextEdit; nothing, with the benchmark
// skipped, when either failed.
template <typename Figures, typename Measure>
std::optional<std::pair<Figures, Figures>> programAndPlain(benchmark::State& state, const Measure& measure)
{
    QString error;
    const std::optional<Figures> program = measure(qv::bench::AssembledProgram::Kind::Program, &error);
    const std::optional<Figures> plain
        = program ? measure(qv::bench::AssembledProgram::Kind::PlainTextEdit, &error) : std::nullopt;
    if (!plain) {
        state.SkipWithError(qPrintable(error));
        return std::nullopt;
    }
    return std::pair { *program, *plain };
}

void BM_ProgramResidentWithLargeFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const bool small = state.range(0) == 2;
    const QString path = dir.filePath(state.range(0) == 1 ? QStringLiteral("big.txt") : QStringLiteral("big.c"));
    const QByteArray bytes = small ? qv::bench::cText(30).toUtf8() : largeCFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    file.close();
    const double fileMB = double(bytes.size()) / (1024 * 1024);
    for (auto _ : state) {
        QString error;
        const std::optional<Resident> empty = programResident({}, &error);
        const std::optional<Resident> full = empty ? programResident({ path }, &error) : std::nullopt;
        if (!full) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const std::optional<PlainResident> reference = plainTextEditResident(path);
        if (!reference) {
            state.SkipWithError("the QPlainTextEdit child reported no figures");
            return;
        }
        state.counters["file_MB"] = fileMB;
        state.counters["empty_MB"] = empty->rss;
        state.counters["total_MB"] = full->rss;
        state.counters["resident_MB"] = full->rss - empty->rss;
        state.counters["resident_x_file"] = (full->rss - empty->rss) / fileMB;
        state.counters["anonymous_MB"] = full->anonymous - empty->anonymous;
        state.counters["settle_s"] = full->settleSeconds;
        state.counters["helper_MB"] = full->children;
        state.counters["plain_text_edit_MB"] = reference->growth;
        state.counters["plain_text_edit_x_file"] = reference->growth / fileMB;
        state.counters["plain_text_edit_total_MB"] = reference->total;
    }
}
BENCHMARK(BM_ProgramResidentWithLargeFile)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// The first key at the end of the 100,000-line C file once the program has left it alone long enough to
// pack its scopes (45 s): the resident set before the key (before_MB), the most it held while the key's
// work ran (peak_MB, over the next 8 s, from the system's high-water mark started over at the key) and
// what it held then (after_MB); growth_MB is the peak above the resident set before. The same of
// QPlainTextEdit typing the same key into the same text in the same run (plain_*). Both run in the
// benchmark's driver (bench/assembled_program/program_driver.cpp), the program with its completion,
// linters and symbol list on.
struct FirstKey {
    double before = 0;
    double peak = 0;
    double after = 0;
};

std::optional<FirstKey> firstKeyAfterPacking(qv::bench::AssembledProgram::Kind kind, const QString& path, QString* error)
{
    qv::bench::AssembledProgram program(kind);
    if (!program.ok(QStringLiteral("open ") + path) || !program.ok(QStringLiteral("serve 45000"), 120000)
        || !program.ok(QStringLiteral("caret end")) || !program.ok(QStringLiteral("serve 3000"))) {
        *error = program.error();
        return std::nullopt;
    }
    FirstKey figures;
    figures.before = program.residentMB();
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(program.pid()));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        *error = QStringLiteral("the high-water mark cannot be started over");
        return std::nullopt;
    }
    clearRefs.close();
    if (program.keys({ QStringLiteral("a") }).empty() || !program.ok(QStringLiteral("serve 8000"))) {
        *error = program.error();
        return std::nullopt;
    }
    figures.peak = processMB(program.pid(), "status", "VmHWM:").value_or(0);
    figures.after = program.residentMB();
    return figures;
}

void BM_ProgramPeakAfterFirstKeyOnPackedFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.c"));
    if (!readyToDrive(state, path))
        return;
    for (auto _ : state) {
        const auto measured = programAndPlain<FirstKey>(state,
            [&](qv::bench::AssembledProgram::Kind kind, QString* error) { return firstKeyAfterPacking(kind, path, error); });
        if (!measured)
            return;
        const auto& [program, plain] = *measured;
        state.counters["before_MB"] = program.before;
        state.counters["peak_MB"] = program.peak;
        state.counters["after_MB"] = program.after;
        state.counters["growth_MB"] = program.peak - program.before;
        state.counters["plain_before_MB"] = plain.before;
        state.counters["plain_peak_MB"] = plain.peak;
        state.counters["plain_growth_MB"] = plain.peak - plain.before;
    }
}
BENCHMARK(BM_ProgramPeakAfterFirstKeyOnPackedFile)->Iterations(1)->Unit(benchmark::kSecond);

// Words typed at the end of the 100,000-line C file in the assembled program, as a user types them: each
// on a line of its own, key by key through the window system, with completion, the linter and the symbol
// list on, 25 s after the file opened. The resident set before the words (before_MB), its growth right
// after them (typed_MB) and after a pause of 30 s (paused_MB); the same of QPlainTextEdit typing the same
// keys into the same text in the same run (plain_typed_MB, plain_paused_MB). The argument is the number of
// words: memory held per key shows as growth that rises with it.
struct Typing {
    double before = 0;
    double typed = 0;
    double paused = 0;
};

std::optional<Typing> residentWhileTyping(qv::bench::AssembledProgram::Kind kind, const QString& path, int words, QString* error)
{
    qv::bench::AssembledProgram program(kind);
    if (!program.ok(QStringLiteral("open ") + path) || !program.ok(QStringLiteral("serve 25000"), 120000)
        || !program.ok(QStringLiteral("caret end")) || !program.ok(QStringLiteral("serve 3000"))) {
        *error = program.error();
        return std::nullopt;
    }
    Typing figures;
    figures.before = program.residentMB();
    const QStringList names { QStringLiteral("int"), QStringLiteral("value"), QStringLiteral("sum"),
        QStringLiteral("total"), QStringLiteral("count"), QStringLiteral("index") };
    for (int i = 0; i < words; ++i) {
        QStringList keys { QStringLiteral("Return") };
        for (const QChar c : names.at(i % names.size()))
            keys << QString(c);
        keys << QStringLiteral("Space");
        if (program.keys(keys).empty()) {
            *error = program.error();
            return std::nullopt;
        }
    }
    if (!program.ok(QStringLiteral("serve 2000"))) {
        *error = program.error();
        return std::nullopt;
    }
    figures.typed = program.residentMB();
    if (!program.ok(QStringLiteral("serve 30000"), 90000)) {
        *error = program.error();
        return std::nullopt;
    }
    figures.paused = program.residentMB();
    return figures;
}

void BM_ProgramResidentWhileTyping(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.c"));
    if (!readyToDrive(state, path))
        return;
    const int words = int(state.range(0));
    for (auto _ : state) {
        const auto measured = programAndPlain<Typing>(state, [&](qv::bench::AssembledProgram::Kind kind, QString* error) {
            return residentWhileTyping(kind, path, words, error);
        });
        if (!measured)
            return;
        const auto& [program, plain] = *measured;
        state.counters["before_MB"] = program.before;
        state.counters["typed_MB"] = program.typed - program.before;
        state.counters["paused_MB"] = program.paused - program.before;
        state.counters["plain_before_MB"] = plain.before;
        state.counters["plain_typed_MB"] = plain.typed - plain.before;
        state.counters["plain_paused_MB"] = plain.paused - plain.before;
    }
}
BENCHMARK(BM_ProgramResidentWhileTyping)->Arg(60)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// Run with Ctrl+R in the assembled program on a shell script in a folder of 100,000 other files, as a user
// runs it: saved first (the file runs as it is), then with an unsaved edit twice (a private copy runs, in
// a private folder whose entries link to the real folder's). Each timed from the key to the paint of the
// console after the run's last line came. QV_BENCH_FOLDER_ENTRIES sets the count of other files.
//
// Counters: saved_ms, the reference; unsaved_first_ms, the first run of the edited text (every entry
// linked); unsaved_again_ms, the next run after another edit (nothing in the folder changed); entries.

#include "bench/assembled_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using qv::bench::AssembledProgram;

int folderEntries()
{
    const int set = qEnvironmentVariableIntValue("QV_BENCH_FOLDER_ENTRIES");
    return set > 0 ? set : 100'000;
}

bool fillFolder(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray name
            = QFile::encodeName(folder + QStringLiteral("/data%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// Milliseconds of one Ctrl+R to the end of the run; negative with the error in `error`.
double runMs(AssembledProgram& program, QString& error)
{
    const QString reply = program.command(QStringLiteral("run run-ended"), 600000);
    if (!reply.startsWith(QLatin1String("ms "))) {
        error = program.error();
        return -1;
    }
    return reply.mid(3).toDouble();
}

void BM_ProgramRunUnsavedInLargeFolder(benchmark::State& state)
{
    if (!AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("project"));
    const int entries = folderEntries();
    if (!QDir().mkpath(folder) || !fillFolder(folder, entries)) {
        state.SkipWithError("the folder could not be filled");
        return;
    }
    const QString path = folder + QStringLiteral("/prog.sh");
    if (!qv::bench::writeWholeFile(path, "echo run-ended\n")) {
        state.SkipWithError("the script could not be written");
        return;
    }
    for (auto _ : state) {
        AssembledProgram program(AssembledProgram::Kind::Program);
        if (!program.openAndSettle(path)) {
            state.SkipWithError(qPrintable(program.error()));
            return;
        }
        QString error;
        const double saved = runMs(program, error);
        // A new line before the first one: the text is edited and runs the same.
        const bool edited
            = saved >= 0 && program.command(QStringLiteral("keys Return")).startsWith(QLatin1String("ms"));
        const double first = edited ? runMs(program, error) : -1;
        const bool editedAgain
            = first >= 0 && program.command(QStringLiteral("keys Return")).startsWith(QLatin1String("ms"));
        const double again = editedAgain ? runMs(program, error) : -1;
        if (again < 0) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("the text could not be edited") : error));
            return;
        }
        state.counters["saved_ms"] = saved;
        state.counters["unsaved_first_ms"] = first;
        state.counters["unsaved_again_ms"] = again;
        state.counters["entries"] = entries;
    }
}
BENCHMARK(BM_ProgramRunUnsavedInLargeFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

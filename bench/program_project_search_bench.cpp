// A project search in the assembled program, as a user runs one: the program started in a fresh home
// with every installer, a file open, the search pane shown with Ctrl+Shift+F over a folder of 100,000
// small files (1,000 folders of 100, one file in ten holding the word), "File Contents", the word typed
// into the field and Return pressed. Timed from Return to the end of the search with the footer showing
// the final count. Beside it, in the same run, rg -c -F over the same folder, as a process of its own.
//
// Each iteration searches three times after one search that warms the page cache; the figures are the
// medians. Counters: program_s, rg_s, ratio (program / rg); program_matches, the count the footer shows,
// and rg_matches, rg's, which agree when the program found what rg finds.

#include "bench/assembled_program.h"
#include "bench/bench_application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using qv::bench::AssembledProgram;

constexpr int SmallFileCount = 100'000;

// The folder the command-line comparison (bench/project_search/run.sh) makes: 1,000 folders of 100 files.
bool writeSmallFiles(const QString& root)
{
    for (int i = 0; i < SmallFileCount; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 100);
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(folder + QStringLiteral("/f%1.c").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("int value%1 = %1;\n%2\nstatic int other%1;\n")
                       .arg(i)
                       .arg(i % 10 == 0 ? QStringLiteral("size_t needle;") : QStringLiteral("int plain;"))
                       .toUtf8());
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The count at the start of the footer ("10,000 matches (in 10,000 files)"); -1 when it shows none.
double footerCount(const QString& footer)
{
    QString digits;
    for (const QChar c : footer) {
        if (c.isDigit())
            digits += c;
        else if (c != u',' && c != u'.' && c != u'\u202F' && c != u'\u00A0')
            break;
    }
    return digits.isEmpty() ? -1 : digits.toDouble();
}

void BM_ProgramProjectSearch100000SmallFiles(benchmark::State& state)
{
    if (!AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        state.SkipWithError("rg is missing (Debian package ripgrep)");
        return;
    }
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("small"));
    const QString opened = dir.filePath(QStringLiteral("open.c"));
    QFile openedFile(opened);
    if (!dir.isValid() || !writeSmallFiles(root) || !openedFile.open(QIODevice::WriteOnly) || openedFile.write("int x;\n") < 0) {
        state.SkipWithError("the folder could not be written");
        return;
    }
    openedFile.close();
    const QString word = QStringLiteral("size_t");
    for (auto _ : state) {
        AssembledProgram program(AssembledProgram::Kind::Program);
        if (!program.ok(QStringLiteral("open ") + opened)) {
            state.SkipWithError(qPrintable(program.error()));
            return;
        }
        std::vector<double> programSeconds;
        std::vector<double> rgSeconds;
        double shown = -1;
        double found = 0;
        // The first of each warms the cache and is not counted.
        for (int run = 0; run < 4; ++run) {
            const QString reply = program.command(QStringLiteral("search %1 %2").arg(root, word), 600000);
            if (!reply.startsWith(QLatin1String("ms "))) {
                state.SkipWithError(qPrintable(program.error()));
                return;
            }
            QProcess process;
            QElapsedTimer clock;
            clock.start();
            process.start(rg, { QStringLiteral("-c"), QStringLiteral("--no-messages"), QStringLiteral("-F"), word, root });
            process.waitForFinished(600000);
            const double rgElapsed = clock.nsecsElapsed() / 1e9;
            found = 0;
            for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
                found += line.mid(line.lastIndexOf(':') + 1).toDouble();
            shown = footerCount(reply.section(u' ', 2));
            if (run > 0) {
                programSeconds.push_back(reply.section(u' ', 1, 1).toDouble() / 1000);
                rgSeconds.push_back(rgElapsed);
            }
        }
        const double programMedian = median(programSeconds);
        const double rgMedian = median(rgSeconds);
        state.counters["program_s"] = programMedian;
        state.counters["rg_s"] = rgMedian;
        state.counters["ratio"] = rgMedian > 0 ? programMedian / rgMedian : 0;
        state.counters["program_matches"] = shown;
        state.counters["rg_matches"] = found;
    }
}
BENCHMARK(BM_ProgramProjectSearch100000SmallFiles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

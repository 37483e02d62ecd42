/*
 * Times a whole life of the program as a separate process, once with a stored session and once
 * without. Both benchmarks go through runProgram, which builds a fresh home for each start,
 * launches the program in it and waits for it to end by itself. The two durations come from
 * subtracting clock readings: the start and end are read here, the first paint and the quit are
 * parsed from the program's standard error. With a session, the file stored at quit is read back
 * and counted, so a run that lost windows or tabs counts as an error and not as a fast result.
 */
#include "platform/property_list.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// Used both to write the session and to check it after the quit, so the two sides agree when a
// number changes: 5 windows of 10 tabs make 50 files.
constexpr int WindowCount = 5;
constexpr int TabsPerWindow = 10;

// Reads the clock through a deadline that expires now. The result is subtracted from times the
// program reports, so both processes must read the same monotonic clock in nanoseconds.
qint64 nowNanoseconds()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

// A home of its own for the program: its settings (windows are kept at quit, not a first launch), 50
// files of 200 lines, and when `withSession` a stored session with them in 5 windows of 10 tabs.
struct ProgramHome {
    // Deletes the whole tree when the struct is destroyed, so the struct has to outlive the
    // process that uses it.
    QTemporaryDir home;

    QString folder(const char* name) const { return home.filePath(QString::fromLatin1(name)); }

    QProcessEnvironment environment() const
    {
        // Starts from the caller's environment, so whatever is not replaced below stays as it is;
        // insert overwrites a variable that is already set.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // The second names are the folders prepare writes to and runProgram reads from. A name
        // changed here alone would part the program from its prepared files.
        const QList<QPair<const char*, const char*>> folders
            = { { "XDG_CONFIG_HOME", "config" }, { "XDG_DATA_HOME", "data" }, { "XDG_CACHE_HOME", "cache" },
                  { "XDG_STATE_HOME", "state" } };
        for (const auto& [variable, name] : folders)
            environment.insert(QString::fromLatin1(variable), folder(name));
        // runProgram sends no quit of its own and just waits, so the program has to be told to end
        // by itself.
        environment.insert(QStringLiteral("QV_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        return environment;
    }

    // Writes the files and returns false as soon as a settings, source or session file cannot be
    // written; runProgram then skips the benchmark. Without a session it stops after the settings,
    // leaving no state folder behind.
    bool prepare(bool withSession)
    {
        QDir().mkpath(folder("config") + QStringLiteral("/Quorvel"));
        const QVariantMap defaults { { QStringLiteral("NSQuitAlwaysKeepsWindows"), true },
            { QStringLiteral("launches"), 10 } };
        if (!qv::PropertyList::writeFile(defaults, folder("config") + QStringLiteral("/Quorvel/UserDefaults.plist")))
            return false;
        if (!withSession)
            return true;
        QString text;
        for (int line = 0; line < 200; ++line)
            text += QStringLiteral("def function_%1(value):\n    return value * %1\n").arg(line);
        QVariantList windows;
        for (int window = 0; window < WindowCount; ++window) {
            QVariantList tabs;
            for (int tab = 0; tab < TabsPerWindow; ++tab) {
                const QString path = home.filePath(QStringLiteral("w%1_t%2.py").arg(window).arg(tab));
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                    return false;
                // Identifiers run on across windows so that none repeats: window 2, tab 3 gets
                // 1000 + 2 * 10 + 3 = 1023, and the last one is 1049. Just the last tab of a
                // window, index 9, is marked as selected.
                tabs.append(QVariantMap { { QStringLiteral("fileURL"), path },
                    { QStringLiteral("identifier"), QString::number(1000 + window * TabsPerWindow + tab) },
                    { QStringLiteral("selected"), tab == TabsPerWindow - 1 ? 1 : 0 } });
            }
            windows.append(QVariantMap { { QStringLiteral("windowState"),
                QVariantMap { { QStringLiteral("windowNumber"), window + 1 }, { QStringLiteral("tabs"), tabs } } } });
        }
        // The same path is put together again in runProgram to read what the quit stored.
        const QString state = folder("state") + QStringLiteral("/Quorvel");
        QDir().mkpath(state);
        QFile::setPermissions(state, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return bool(qv::PropertyList::writeFile(
            QVariantMap { { QStringLiteral("windows"), windows } }, state + QStringLiteral("/Restoration.plist")));
    }
};

// The moments the program reports on its standard error (monotonic nanoseconds).
std::optional<qint64> reported(const QByteArray& output, const char* what)
{
    // Takes the digits after the name and one space: "qv-quit 1234" gives 1234. The first match
    // counts, and without one the result is empty, which runProgram treats as a failed run.
    const QRegularExpression pattern(QStringLiteral("%1 (\\d+)").arg(QLatin1String(what)));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

// One start of the program, which quits after its first paint: from the start to the first painted
// frame (with the stored windows all restored), and from the quit to the end of the process (which
// stores the windows again).
void runProgram(benchmark::State& state, bool withSession)
{
    double launchMs = 0;
    double quitMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new home in each round, since the program writes its session at quit and the next
        // start would otherwise find it. It is declared before the process and therefore destroyed
        // after it.
        ProgramHome home;
        if (!home.prepare(withSession)) {
            state.SkipWithError("the program's home could not be prepared");
            break;
        }
        QProcess program;
        program.setProcessEnvironment(home.environment());
        state.ResumeTiming();
        // Read before start, so creating the process is part of the launch time.
        const qint64 started = nowNanoseconds();
        program.start(QStringLiteral(QV_PROGRAM_PATH), {});
        // Waits at most two minutes; false also covers a program that could not be started.
        const bool finished = program.waitForFinished(120000);
        // Read before the output is collected and parsed, which keeps that work out of the quit
        // time.
        const qint64 ended = nowNanoseconds();
        const QByteArray output = program.readAllStandardError();
        const std::optional<qint64> painted = reported(output, "qv-first-paint");
        const std::optional<qint64> quit = reported(output, "qv-quit");
        // Both marks are needed, since they are dereferenced below. A process still running after
        // the timeout is killed and waited for before its home is deleted.
        if (!finished || program.exitCode() != 0 || !painted || !quit) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not restore, paint and quit");
            break;
        }
        // Nanoseconds to milliseconds: a paint 250,000,000 ns after the start adds 250.
        launchMs += double(*painted - started) / 1e6;
        quitMs += double(ended - *quit) / 1e6;
        if (withSession) {
            // The quit stored every window and tab again, so all of them had come back.
            const QString stored = home.folder("state") + QStringLiteral("/Quorvel/Restoration.plist");
            // An unreadable file gives an empty list, so the count below fails with 0 windows
            // instead of needing a case of its own.
            const auto saved = qv::PropertyList::readFile(stored);
            qsizetype tabs = 0;
            const QVariantList windows = saved ? saved.value().toMap().value(QStringLiteral("windows")).toList() : QVariantList();
            for (const QVariant& window : windows)
                tabs += window.toMap().value(QStringLiteral("windowState")).toMap().value(QStringLiteral("tabs")).toList().size();
            // Compares the number of windows and the sum of their tabs, 5 and 50, not the tabs of
            // each window or their contents.
            if (windows.size() != WindowCount || tabs != WindowCount * TabsPerWindow) {
                state.SkipWithError("the quit did not store the fifty documents in five windows");
                break;
            }
        }
    }
    // At least 1, so that the averages never divide by zero.
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["launch_to_first_paint_ms"] = launchMs / runs;
    state.counters["quit_to_exit_ms"] = quitMs / runs;
}

// 50 documents in 5 windows come back at launch and are stored again at quit.
void BM_RelaunchAndQuitWithFiftyDocumentsInFiveWindows(benchmark::State& state)
{
    runProgram(state, true);
}
// Five starts, fixed, because each one launches a whole process and the library would otherwise
// choose the number itself.
BENCHMARK(BM_RelaunchAndQuitWithFiftyDocumentsInFiveWindows)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same program with nothing stored: one untitled document.
void BM_LaunchAndQuitWithoutStoredWindows(benchmark::State& state)
{
    runProgram(state, false);
}
BENCHMARK(BM_LaunchAndQuitWithoutStoredWindows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

/*
 * Compares how long a small program takes from its start to its first visible output when run by a
 * Document and when run from a shell under script. Each side writes the source into a temporary
 * folder, starts the clock, serves events until "hello" turns up and reports that span as manual
 * time. Waiting for the program to end comes after the clock is read, so runs do not overlap and
 * their tails are not counted. The C variants include compiling on both sides.
 */
#include "bench/bench_application.h"
#include "documents/document.h"
#include "documents/tests/programs/plain_document_services.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace qv;

// The path is returned even if the file could not be opened; runKeyToFirstOutput notices that when
// the document fails to read it.
QString writeProgram(const QTemporaryDir& folder, const QString& name, const QByteArray& text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// The Run key of a document (its language's run command, with the compile step for C) until its
// console shows the program's first output.
void runKeyToFirstOutput(benchmark::State& state, const QString& name, const QByteArray& text)
{
    bench::ensureApplication();
    QTemporaryDir folder;
    const QString path = writeProgram(folder, name, text);
    Document::setEditorFactory([](Document&) { return std::make_unique<test::PlainEditor>(); });
    Document document;
    if (!document.readFromFile(path, QStringLiteral("text/plain"))) {
        state.SkipWithError("the program could not be read");
        return;
    }
    document.setFilePath(path);
    document.windowControllerDidLoadNib();
    if (document.runCommand().isEmpty()) {
        state.SkipWithError("no run command for the language");
        return;
    }
    // The login shell's PATH is asked once; the first run pays for it, not the measured ones.
    document.runner().run();
    // The warm-up run has to end before the first measured one starts, or the two would overlap.
    bench::serveEventsUntil([&] { return !document.runner().isRunning(); });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        document.run();
        const bool shown = bench::serveEventsUntil([&] { return document.console().text().contains(QStringLiteral("hello")); });
        // Manual time is given in seconds, hence nanoseconds over 1e9. It is set before shown is
        // checked, so a failed wait has a time as well.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!shown) {
            state.SkipWithError("no output");
            break;
        }
        bench::serveEventsUntil([&] { return !document.runner().isRunning(); });
    }
    // After a break for missing output the program may still be running; it is stopped here while
    // the document still exists.
    document.runner().stopRunningWithStatus(int(RunStatus::Replaced));
    Document::setEditorFactory({});
}

// The same program started from a shell under `script` (a pseudo-terminal), until "hello" arrives.
void shellToFirstOutput(benchmark::State& state, const QString& name, const QByteArray& text, const QString& command)
{
    bench::ensureApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        state.SkipWithError("script is not installed");
        return;
    }
    QTemporaryDir folder;
    writeProgram(folder, name, text);
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        QElapsedTimer clock;
        clock.start();
        // -q leaves out script's own messages, -e hands on the command's exit status and -c names
        // the command; the transcript file goes to /dev/null while the output still reaches this
        // process through its standard output.
        process.start(QStringLiteral("script"), { QStringLiteral("-qec"), command, QStringLiteral("/dev/null") });
        QByteArray output;
        const bool shown = bench::serveEventsUntil([&] {
            // Output is gathered over the polls, so a "hello" split between two reads, such as
            // "hel" and "lo", is still found.
            output += process.readAllStandardOutput();
            return output.contains("hello");
        });
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Untimed, and limited to 30 seconds: the program gets to finish before the QProcess goes
        // out of scope.
        process.waitForFinished(30000);
        if (!shown) {
            state.SkipWithError("no output");
            break;
        }
    }
}

const QByteArray PythonHello = "print('hello')\n";
const QByteArray CHello = "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n";

void BM_RunKeyPythonHello(benchmark::State& state)
{
    runKeyToFirstOutput(state, QStringLiteral("hello.py"), PythonHello);
}
void BM_ShellPythonHello(benchmark::State& state)
{
    // -u turns off Python's output buffering, so the text is not held back until exit.
    shellToFirstOutput(state, QStringLiteral("hello.py"), PythonHello, QStringLiteral("python3 -u hello.py"));
}
void BM_RunKeyCHello(benchmark::State& state)
{
    runKeyToFirstOutput(state, QStringLiteral("hello.c"), CHello);
}
void BM_ShellCHello(benchmark::State& state)
{
    // The && starts the program only after a successful compile, and cc falls inside the measured
    // time.
    shellToFirstOutput(state, QStringLiteral("hello.c"), CHello, QStringLiteral("cc -o hello hello.c && ./hello"));
}

} // namespace

// With manual time only the spans passed to SetIterationTime count, not the folder, the warm-up
// run or the wait for the exit.
BENCHMARK(BM_RunKeyPythonHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ShellPythonHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RunKeyCHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ShellCHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

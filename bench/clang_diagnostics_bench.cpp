// Clang diagnostics of a C++ file that includes <vector> and <map>: the controller's reparse after a
// one-character edit (goal: under 150 ms), against the same check by `clang-14 -fsyntax-only` (a whole
// compiler run) and the diagnostics latency of `clangd-14` after the same edit; and the wall time of
// discovering the system compiler's flags. The baselines are skipped when their program is missing.
#include "bench/bench_application.h"
#include "bench/language_server.h"
#include "diagnostics/clang/clang_compile_flags.h"
#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_diagnostics.h"
#include "foundation/utf8_string.h"
#include "platform/user_defaults.h"
#include "syntax/tokenizers/libclang.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <optional>

using namespace qv;

namespace {

// Two texts that differ in one character, so that every iteration is a one-character edit.
QString sourceText(bool edited)
{
    // Both texts have the same length, and the character that differs is in the name of the unused
    // variable. Either way -Wall has one finding, on the same line, so the iterations do equal
    // work.
    return QStringLiteral("#include <map>\n#include <vector>\n\nint total(const std::vector<int>& values)\n{\n"
                          "    int sum = 0;\n    for (int value : values)\n        sum += value;\n    return sum;\n}\n\n"
                          "int main()\n{\n    std::map<int, std::vector<int>> groups;\n    groups[1] = { 1, 2, 3 };\n"
                          "    int unuse%1 = 0;\n    return total(groups[1]);\n}\n")
        .arg(edited ? u'e' : u'd');
}

// The file on disk keeps the unedited text throughout. The edits of the benchmarks below reach the
// controller and the server as strings and are not written here.
struct BenchFile {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("bench.cpp"));
    BenchFile()
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(sourceText(false).toUtf8());
    }
};

void BM_ClangReparseAfterOneCharacterEdit(benchmark::State& state)
{
    const Libclang* clang = Libclang::get();
    if (!clang) {
        state.SkipWithError("libclang is missing");
        return;
    }
    BenchFile file;
    // Declared before the controller, which gets a pointer to it, so that it is destroyed after
    // this function's hold on the controller ends.
    UserDefaults defaults(file.folder.filePath(QStringLiteral("defaults.plist")));
    defaults.setBool(true, ClangController::AutomaticFlagsKey);
    defaults.setBool(true, ClangController::FlagsFromUserKey);
    defaults.setObject(QStringLiteral("-Wall"), ClangController::ExtraFlagsKey);
    const auto controller = std::make_shared<ClangController>();
    controller->setUserDefaults(&defaults);
    qsizetype records = 0;
    // Hands the text to the controller and counts the findings of the unit it gets back. The
    // callback refers to the local text, so it has to run before this lambda returns. Without a
    // unit the count is not touched: if none ever came, it is still 0 after the loop and is
    // reported there.
    const auto check = [&](bool edited) {
        const QString text = sourceText(edited);
        controller->translationUnitWithString(text, QStringLiteral("source.cpp"), file.path, QStringList(),
            [&](CXTranslationUnit unit, const QString& path, const ClangController::Release&) {
                if (unit)
                    records = ClangDiagnostics(*clang).recordsForUnit(unit, UTF8String(text), path).size();
            });
    };
    check(false); // the first parse (discovery, preamble) is not what is timed
    bool edited = false;
    for (auto _ : state) {
        // Flipped before the check: the parse above used the unedited text, so the iterations run
        // edited, unedited, edited, and each differs from the one before, the first included.
        edited = !edited;
        check(edited);
        benchmark::DoNotOptimize(records);
    }
    // Exactly one is expected: a header that is not found would add errors, and missing flags
    // would lose the warning, and in both cases the time would be that of another job.
    if (records != 1)
        state.SkipWithError("expected the one unused-variable warning");
    state.counters["reparses"] = controller->reparseCount();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClangReparseAfterOneCharacterEdit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ClangSyntaxOnlyCompilerRun(benchmark::State& state)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("clang-14"));
    if (compiler.isEmpty()) {
        state.SkipWithError("clang-14 is not installed");
        return;
    }
    BenchFile file;
    for (auto _ : state) {
        QProcess process;
        process.start(compiler, { QStringLiteral("-fsyntax-only"), QStringLiteral("-Wall"), file.path });
        // Also false when the program could not be started. SkipWithError does not leave the loop
        // by itself, hence the return.
        if (!process.waitForFinished(60000)) {
            state.SkipWithError("clang-14 did not finish");
            return;
        }
        benchmark::DoNotOptimize(process.readAllStandardError());
    }
    state.SetItemsProcessed(state.iterations());
}
// The compiler's work is done in a child process, so the CPU time of this one would show almost
// nothing of it.
BENCHMARK(BM_ClangSyntaxOnlyCompilerRun)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ClangdDiagnosticsAfterOneCharacterEdit(benchmark::State& state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("clangd-14"));
    if (program.isEmpty()) {
        state.SkipWithError("clangd-14 is not installed");
        return;
    }
    BenchFile file;
    // The same flags as the other two: -Wall, from a compilation database beside the file.
    QFile database(file.folder.filePath(QStringLiteral("compile_flags.txt")));
    if (database.open(QIODevice::WriteOnly))
        database.write("-Wall\n-xc++\n");
    // Closing writes out what the file object still buffers, so the flags are on disk before the
    // server starts in this folder.
    database.close();
    LanguageServer server;
    if (!server.start(program, file.folder.path())) {
        state.SkipWithError("clangd-14 did not start");
        return;
    }
    const QString uri = QUrl::fromLocalFile(file.path).toString();
    // Makes the test for the diagnostics of one version of the file. Late results for an earlier
    // text carry a lower version and are passed over; a message without a version reads as -1,
    // which matches none, as versions start at 1. The uri is held by reference and must outlive
    // the test.
    const auto diagnosticsOf = [&uri](int version) {
        return [&uri, version](const QJsonObject& message) {
            const QJsonObject params = message.value("params").toObject();
            return message.value("method").toString() == QLatin1String("textDocument/publishDiagnostics")
                && params.value("uri").toString() == uri && params.value("version").toInt(-1) == version;
        };
    };
    int version = 1;
    server.send({ { "jsonrpc", "2.0" }, { "method", "textDocument/didOpen" },
        { "params", QJsonObject { { "textDocument", QJsonObject { { "uri", uri }, { "languageId", "cpp" },
                                      { "version", version }, { "text", sourceText(false) } } } } } });
    // Waiting for the opened text's diagnostics keeps the server's first parse out of the figures.
    if (!server.waitFor(diagnosticsOf(version), 60000)) {
        state.SkipWithError("clangd-14 published no diagnostics");
        return;
    }
    for (auto _ : state) {
        ++version;
        QElapsedTimer clock;
        clock.start();
        // A change without a range replaces the whole text. Version 1 was the unedited text, so 2
        // sends the edited one, 3 the unedited one, and so on: the even versions are the edited
        // ones.
        server.send({ { "jsonrpc", "2.0" }, { "method", "textDocument/didChange" },
            { "params", QJsonObject { { "textDocument", QJsonObject { { "uri", uri }, { "version", version } } },
                            { "contentChanges", QJsonArray { QJsonObject { { "text", sourceText(version % 2 == 0) } } } } } } });
        if (!server.waitFor(diagnosticsOf(version), 60000)) {
            state.SkipWithError("clangd-14 published no diagnostics after an edit");
            return;
        }
        // The time runs from before the message is built until the matching diagnostics arrive, so
        // any delay the server adds before it parses is part of it. UseManualTime below makes this
        // the figure reported.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClangdDiagnosticsAfterOneCharacterEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_ClangSystemFlagDiscovery(benchmark::State& state)
{
    // Looked up once, outside the loop, so that only the discovery of the flags is timed.
    const QString compiler = ClangCompileFlags::discoveryCompiler();
    if (compiler.isEmpty()) {
        state.SkipWithError("no C compiler on the login PATH");
        return;
    }
    BenchFile file;
    for (auto _ : state) {
        const std::optional<QStringList> flags
            = ClangCompileFlags::systemCompileFlagsForFilePath(file.path, QStringLiteral("source.cpp"), QString(), compiler);
        // Only a missing value is a failure; an empty list of flags still counts as a result.
        if (!flags) {
            state.SkipWithError("discovery failed");
            return;
        }
        benchmark::DoNotOptimize(flags->size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClangSystemFlagDiscovery)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

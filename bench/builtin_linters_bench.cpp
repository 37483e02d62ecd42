#include "bench/bench_application.h"
#include "diagnostics/conflict_linter.h"
#include "diagnostics/diagnostics_commands.h"
#include "diagnostics/json_linter.h"
#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/mutable_utf8_string.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace qv;

namespace {

// About 5 MB of JSON records, broken at the very end so that the whole text is read.
const QByteArray& bigJSON()
{
    static const QByteArray json = [] {
        QByteArray bytes = "[\n";
        while (bytes.size() < 5 * 1024 * 1024)
            bytes += "  {\"name\": \"entry\", \"values\": [1, 2, 3, 4.5, true, null], \"text\": \"some wörds here\"},\n";
        bytes += "  {\"last\": x}\n]\n";
        return bytes;
    }();
    return json;
}

void BM_JSONLinter5MB(benchmark::State& state)
{
    const QString text = QString::fromUtf8(bigJSON());
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONLinter::recordForFragment(text, Range(0, text.size()), false));
    state.SetBytesProcessed(state.iterations() * bigJSON().size());
}
BENCHMARK(BM_JSONLinter5MB)->Unit(benchmark::kMillisecond);

// The frame goal: the same file opened in an editor with the shipped JSON grammar (shown, as a user has it),
// a blank typed at its start half a second later, while the background parse of the opened text still
// runs, and linted by the JSON linter, which waits for the scopes of the whole text, and by the conflict
// linter, which the program runs on the main thread in the same pass. Counters, in
// milliseconds: worst_gap, the longest single pass of the event loop from the key until the lint's answer
// (the longest the program could not take a key), and worst_gap_cpu, the main thread's CPU time in the
// pass that used most (other processes on a loaded machine do not inflate it); lint, the time from the
// key until that answer.
// BM_PythonJsonTool5MB and BM_Jq5MB check the same file on their own, for comparison.
class JSONEditorDocument : public LintableDocument {
public:
    JSONEditorDocument()
    {
        container.resize(1000, 800);
        m_editor = new Editor(QRectF(0, 0, 1000, 800), &container);
        m_editor->setGrammar(QStringLiteral("source.json"));
    }
    QString lintIdentifier() override { return QStringLiteral("bench.json"); }
    Editor* editor() override { return m_editor; }
    bool isActiveForLinting() override { return true; }
    Document* document() override { return nullptr; }
    QString stringForLinting() override { return m_editor->stringForLinting(); }
    QString ignoredDiagnostics() override { return {}; }
    void setIgnoredDiagnostics(const QString&) override { }
    QStringList disabledDiagnosticsUUIDs() override { return {}; }
    void setDisabledDiagnosticsUUIDs(const QStringList&) override { }
    LanguageRef currentLanguage() override { return nullptr; }
    QString filePath() override { return {}; }
    QString compilerFlags() override { return {}; }
    const void* notificationSender() override { return this; }

    EditorContainerView container;
    Editor* m_editor = nullptr;
};

void BM_JSONLinter5MBWhileTyping(benchmark::State& state)
{
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.json"), true)) {
        state.SkipWithError("the shipped JSON grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    const QString text = QString::fromUtf8(bigJSON());
    double worstGap = 0;
    double worstGapCpu = 0;
    double lintTime = 0;
    const auto threadCpuMs = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        JSONEditorDocument document;
        document.m_editor->setString(text);
        document.container.show();
        const auto serve = [](int ms) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        serve(500);
        QElapsedTimer clock;
        clock.start();
        document.m_editor->insertText(QStringLiteral(" "), Range(0, 0));
        bool answered = false;
        JSONLinter linter;
        linter.lintDocument(document, [&](const QVariant&) { answered = true; });
        // Every pass of the program also runs the conflict linter, on the main thread.
        QTimer::singleShot(0, [&document] { ConflictLinter().lintDocument(document, [](const QVariant&) { }); });
        double worst = 0;
        while (!answered && clock.elapsed() < 300000) {
            QElapsedTimer pass;
            pass.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            worst = std::max(worst, double(pass.nsecsElapsed()) / 1e6);
            worstGapCpu = std::max(worstGapCpu, threadCpuMs() - cpu);
            if (pass.nsecsElapsed() < 50000)
                QThread::usleep(200);
        }
        worstGap = std::max(worstGap, worst);
        lintTime = std::max(lintTime, double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        document.container.hide();
        serve(50);
    }
    state.counters["worst_gap"] = worstGap;
    state.counters["worst_gap_cpu"] = worstGapCpu;
    state.counters["lint"] = lintTime;
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_JSONLinter5MBWhileTyping)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The same file through the command-line tools, as a baseline (process start included).
void runTool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bigJSON());
    file.close();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, arguments + QStringList { path });
        process.waitForFinished(120000);
    }
    state.SetBytesProcessed(state.iterations() * bigJSON().size());
}

void BM_PythonJsonTool5MB(benchmark::State& state)
{
    runTool(state, QStringLiteral("python3"), { QStringLiteral("-m"), QStringLiteral("json.tool") });
}
BENCHMARK(BM_PythonJsonTool5MB)->Unit(benchmark::kMillisecond);

void BM_Jq5MB(benchmark::State& state)
{
    runTool(state, QStringLiteral("jq"), { QStringLiteral(".") });
}
BENCHMARK(BM_Jq5MB)->Unit(benchmark::kMillisecond);

// A 5 MB text whose only conflict block is at its end: the scan starts at its first marker.
void BM_ConflictAtEndOf5MB(benchmark::State& state)
{
    QString text;
    while (text.size() < 5 * 1024 * 1024)
        text += QStringLiteral("some ordinary line of source text, nothing to see here\n");
    text += QStringLiteral("<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> topic\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(ConflictLinter::recordsForText(text));
}
BENCHMARK(BM_ConflictAtEndOf5MB)->Unit(benchmark::kMillisecond);

// The same text as an editor holds it (UTF-8, just edited near its start), scanned in place, as the
// program's pass does; beside it the reference the pass paid before: the text's UTF-16 copy, then the scan.
MutableUTF8String conflictAtEndInStorage()
{
    QString text;
    while (text.size() < 5 * 1024 * 1024)
        text += QStringLiteral("some ordinary line of s\u00f6urce text, nothing to see here\n");
    text += QStringLiteral("<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> topic\n");
    MutableUTF8String storage(text);
    storage.insertString(QStringLiteral(" "), 10);
    return storage;
}

void BM_ConflictAtEndOf5MBInStorage(benchmark::State& state)
{
    MutableUTF8String storage = conflictAtEndInStorage();
    Index at = 10;
    for (auto _ : state) {
        storage.insertString(QStringLiteral(" "), ++at);
        benchmark::DoNotOptimize(ConflictLinter::recordsForText(static_cast<const UTF8String&>(storage)));
    }
}
BENCHMARK(BM_ConflictAtEndOf5MBInStorage)->Unit(benchmark::kMillisecond);

void BM_ConflictAtEndOf5MBInStorageCopied(benchmark::State& state)
{
    MutableUTF8String storage = conflictAtEndInStorage();
    Index at = 10;
    for (auto _ : state) {
        storage.insertString(QStringLiteral(" "), ++at);
        benchmark::DoNotOptimize(ConflictLinter::recordsForText(storage.toQString()));
    }
}
BENCHMARK(BM_ConflictAtEndOf5MBInStorageCopied)->Unit(benchmark::kMillisecond);

// A document with an editor, for the diagnostics commands.
class BenchDocument : public LintableDocument {
public:
    explicit BenchDocument(LanguageRef language)
        : m_language(std::move(language))
    {
    }
    QString lintIdentifier() override { return QStringLiteral("bench"); }
    Editor* editor() override { return &m_editor; }
    bool isActiveForLinting() override { return true; }
    Document* document() override { return &m_owner; }
    QString stringForLinting() override { return m_editor.stringForLinting(); }
    QString ignoredDiagnostics() override { return {}; }
    void setIgnoredDiagnostics(const QString&) override { }
    QStringList disabledDiagnosticsUUIDs() override { return {}; }
    void setDisabledDiagnosticsUUIDs(const QStringList&) override { }
    LanguageRef currentLanguage() override { return m_language; }
    QString filePath() override { return {}; }
    QString compilerFlags() override { return {}; }
    const void* notificationSender() override { return this; }

    Editor m_editor { QRectF(0, 0, 400, 300) };
    Document m_owner;
    LanguageRef m_language;
};

LanguageRef languageWithLinters(int count)
{
    QVariantList infos;
    for (int i = 0; i < count; ++i)
        infos.append(QVariantMap { { "uuid", QStringLiteral("L%1").arg(i) }, { "Name", QStringLiteral("Linter %1").arg(i) },
            { "Type", i % 3 == 2 ? 2 : 1 }, { "UpdateMode", 1 + (i % 3) }, { "KeyEquivalent", i == 0 ? "@~l" : "" } });
    return std::make_shared<LanguageDefinition>(QVariantMap { { "uuid", "BENCH" }, { "Name", "Bench" },
        { "Diagnostics", infos }, { "DiagnosticsDontUseBuiltins", true } });
}

// A lint controller with settings of its own and the commands on one document.
struct CommandsSetup {
    explicit CommandsSetup(int linters)
        : document(languageWithLinters(linters))
    {
        controller.setUserDefaults(&defaults);
        commands.setActiveDocumentProvider([this] { return &document; });
    }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    LintController controller;
    BenchDocument document;
    DiagnosticsCommands commands { controller };
};

// Next Diagnostic in a document with 5,000 annotations: the first move builds the list.
void BM_NextDiagnosticOf5000(benchmark::State& state)
{
    CommandsSetup setup(1);
    LintController& controller = setup.controller;
    BenchDocument& document = setup.document;
    DiagnosticsCommands& commands = setup.commands;
    controller.setLintableResolver([&](const void* sender) -> LintableDocument* {
        return sender == &document || sender == &document.m_editor ? &document : nullptr;
    });
    QString text;
    QVariantList records;
    for (int line = 1; line <= 5000; ++line) {
        text += QStringLiteral("line %1 of the text\n").arg(line);
        records.append(QVariantMap { { "message", QStringLiteral("finding %1").arg(line) }, { "type", line % 2 ? 5 : 6 },
            { "location", QVariantMap { { "line", line } } } });
    }
    document.m_editor.setString(text);
    controller.interpretOutput(records, QStringLiteral("L0"), &document, {});
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        commands.resetCycling();
        state.ResumeTiming();
        commands.jumpToNextDiagnostic(nullptr);
    }
}
BENCHMARK(BM_NextDiagnosticOf5000)->Unit(benchmark::kMillisecond);

// Opening the Diagnostics menu for a language with ten linters.
void BM_DiagnosticsMenuWith10Linters(benchmark::State& state)
{
    CommandsSetup setup(10);
    QMenu menu;
    menu.addAction(QStringLiteral("Next Diagnostic"));
    for (auto _ : state)
        setup.commands.menuNeedsUpdate(&menu);
}
BENCHMARK(BM_DiagnosticsMenuWith10Linters)->Unit(benchmark::kMicrosecond);

} // namespace

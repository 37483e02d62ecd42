#include "bench/bench_application.h"
#include "diagnostics/builtin_linters.h"
#include "diagnostics/conflict_linter.h"
#include "diagnostics/diagnostics_commands.h"
#include "diagnostics/json_linter.h"
#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "documents/document_linter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/mutable_utf8_string.h"
#include "languages/language_controller.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>

using namespace qv;

namespace {

// About 5 MB of records between a head and a tail; the tail is broken, so that the whole text is read.
QByteArray fiveMegabytesOf(const QByteArray& head, const QByteArray& record, const QByteArray& tail)
{
    QByteArray bytes = head;
    while (bytes.size() < 5 * 1024 * 1024)
        bytes += record;
    return bytes + tail;
}

const QByteArray& bigJSON()
{
    static const QByteArray json = fiveMegabytesOf("[\n",
        "  {\"name\": \"entry\", \"values\": [1, 2, 3, 4.5, true, null], \"text\": \"some wörds here\"},\n",
        "  {\"last\": x}\n]\n");
    return json;
}

const QByteArray& bigXML()
{
    static const QByteArray xml = fiveMegabytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<entries>\n",
        "  <entry name=\"entry\" kind=\"plain\"><value>1</value><value>4.5</value><text>some wörds here</text></entry>\n",
        "  <last>x</lats>\n</entries>\n");
    return xml;
}

void BM_JSONLinter5MB(benchmark::State& state)
{
    const QString text = QString::fromUtf8(bigJSON());
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONLinter::recordForFragment(text, Range(0, text.size()), false));
    state.SetBytesProcessed(state.iterations() * bigJSON().size());
}
BENCHMARK(BM_JSONLinter5MB)->Unit(benchmark::kMillisecond);

// The frame goal: a large file opened in an editor with its shipped grammar (shown, as a user has it), a
// blank typed at its start half a second later, while the background parse of the opened text still runs,
// and a lint pass of the program's lint controller: every built-in linter of the language, the ones that
// wait for the scopes of the whole text on threads of their own, the conflict linter on the main thread,
// and the findings placed as annotations. Meanwhile the caret moves a character every 50 ms, keys sent
// through the event loop as the window system sends them. Counters, in milliseconds, from the typed blank
// until the pass's findings are placed: worst_gap, the longest single pass of the event loop (the longest
// the program could not take a key), p99_gap, the 99th percentile of the passes, worst_gap_cpu, the main
// thread's CPU time in the pass that used most (other processes on a loaded machine do not inflate it),
// worst_key, the longest a moving key waited and took; lint, the time until the findings were placed;
// findings, how many were placed (one expected). BM_PythonJsonTool5MB, BM_Jq5MB and BM_Xmllint5MB check the
// same files on their own, for comparison.
class EditorDocument : public LintableDocument {
public:
    EditorDocument(const QString& grammar, const QString& languageName)
        : m_language(std::make_shared<LanguageDefinition>(QVariantMap {
            { QStringLiteral("uuid"), QString(QStringLiteral("BENCH-") + languageName) },
            { QStringLiteral("Name"), languageName } }))
    {
        container.resize(1000, 800);
        m_editor = new Editor(QRectF(0, 0, 1000, 800), &container);
        m_editor->setGrammar(grammar);
    }
    QString lintIdentifier() override { return QStringLiteral("bench-") + m_language->name(); }
    Editor* editor() override { return m_editor; }
    bool isActiveForLinting() override { return true; }
    Document* document() override { return nullptr; }
    QString stringForLinting() override { return m_editor->stringForLinting(); }
    // As the program's lintable answers, without a copy of the text.
    Index lengthForLinting() override { return m_editor->textLength(); }
    QString ignoredDiagnostics() override { return {}; }
    void setIgnoredDiagnostics(const QString&) override { }
    QStringList disabledDiagnosticsUUIDs() override { return {}; }
    void setDisabledDiagnosticsUUIDs(const QStringList&) override { }
    LanguageRef currentLanguage() override { return m_language; }
    QString filePath() override { return {}; }
    QString compilerFlags() override { return {}; }
    const void* notificationSender() override { return m_editor; }

    EditorContainerView container;
    Editor* m_editor = nullptr;

private:
    LanguageRef m_language;
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Posts a caret move to the editor every 50 ms and measures how long each one waited and took.
class MovingKeys : public QObject {
public:
    explicit MovingKeys(QWidget* target)
        : m_target(target)
    {
        m_target->installEventFilter(this);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_posted.isValid())
                return; // the last one has not arrived yet: it is measured as it is
            const Qt::Key key = ++m_count % 2 ? Qt::Key_Right : Qt::Key_Left;
            m_posted.start();
            QCoreApplication::postEvent(m_target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        });
        m_timer.start(50);
    }
    double worst() const { return m_worst; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && event->type() == QEvent::KeyPress && m_posted.isValid()) {
            // Handled here, as the editor handles it, so that the time includes the handling.
            m_target->removeEventFilter(this);
            QCoreApplication::sendEvent(m_target, event);
            m_target->installEventFilter(this);
            m_worst = std::max(m_worst, double(m_posted.nsecsElapsed()) / 1e6);
            m_posted.invalidate();
            return true;
        }
        return false;
    }

private:
    QWidget* m_target;
    QTimer m_timer;
    QElapsedTimer m_posted;
    int m_count = 0;
    double m_worst = 0;
};

void lintWhileTyping(benchmark::State& state, const QString& grammar, const QString& languageName, const QByteArray& bytes)
{
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(grammar, true)) {
        state.SkipWithError("the shipped grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    // Made as the program starts, not by the first finding.
    LanguageController::shared();
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    // The pass follows the key as in the program: from the typing timer.
    defaults.setBool(true, LintController::WhileTypingKey);
    defaults.setDouble(0.2, LintController::DelayKey);
    const QString text = QString::fromUtf8(bytes);
    std::vector<double> passes;
    double worstGapCpu = 0;
    double worstKey = 0;
    double lintTime = 0;
    qsizetype findings = 0;
    for (auto _ : state) {
        LintController controller;
        controller.setUserDefaults(&defaults);
        registerBuiltinLinters(controller);
        EditorDocument document(grammar, languageName);
        controller.setLintableResolver(
            [&document](const void* sender) -> LintableDocument* { return sender == document.m_editor ? &document : nullptr; });
        bool linted = false;
        const ObserverToken observer = NotificationCenter::defaultCenter().addObserver(
            DocumentLinter::DidLintDocumentNotification, document.m_editor, [&](const Notification&) { linted = true; });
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
        // The key withdraws the pass the opening started; the typing timer starts the pass measured. The
        // caret moves once it has started (before, each move would put it off).
        bool timerSeen = false;
        std::optional<MovingKeys> keys;
        while (!(linted && keys) && clock.elapsed() < 300000) {
            QElapsedTimer pass;
            pass.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            passes.push_back(double(pass.nsecsElapsed()) / 1e6);
            worstGapCpu = std::max(worstGapCpu, threadCpuMs() - cpu);
            if (pass.nsecsElapsed() < 50000)
                QThread::usleep(200);
            if (!keys) {
                if (controller.isTimerActive())
                    timerSeen = true;
                else if (timerSeen) {
                    linted = false;
                    keys.emplace(document.m_editor);
                }
            }
        }
        lintTime = std::max(lintTime, double(clock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worstKey = std::max(worstKey, keys ? keys->worst() : 0.0);
        findings = document.m_editor->annotations().size();
        document.container.hide();
        serve(50);
    }
    state.counters["worst_gap"] = passes.empty() ? 0 : *std::max_element(passes.begin(), passes.end());
    state.counters["p99_gap"] = bench::percentile(passes, 0.99);
    state.counters["worst_gap_cpu"] = worstGapCpu;
    state.counters["worst_key"] = worstKey;
    state.counters["lint"] = lintTime;
    state.counters["findings"] = double(findings);
    ScopesParser::setShared(nullptr);
}

void BM_JSONLinter5MBWhileTyping(benchmark::State& state)
{
    lintWhileTyping(state, QStringLiteral("source.json"), QStringLiteral("JSON"), bigJSON());
}
BENCHMARK(BM_JSONLinter5MBWhileTyping)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_XMLLinter5MBWhileTyping(benchmark::State& state)
{
    lintWhileTyping(state, QStringLiteral("text.xml"), QStringLiteral("XML"), bigXML());
}
BENCHMARK(BM_XMLLinter5MBWhileTyping)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The same files through the command-line tools, as a baseline (process start included; the time is the
// wall clock's, as the work is the child's).
void runTool(benchmark::State& state, const QString& program, const QStringList& arguments, const QByteArray& bytes,
    const QString& fileName)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(fileName);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(tool, arguments + QStringList { path });
        process.waitForFinished(120000);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PythonJsonTool5MB(benchmark::State& state)
{
    runTool(state, QStringLiteral("python3"), { QStringLiteral("-m"), QStringLiteral("json.tool") }, bigJSON(),
        QStringLiteral("big.json"));
}
BENCHMARK(BM_PythonJsonTool5MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Jq5MB(benchmark::State& state)
{
    runTool(state, QStringLiteral("jq"), { QStringLiteral(".") }, bigJSON(), QStringLiteral("big.json"));
}
BENCHMARK(BM_Jq5MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Xmllint5MB(benchmark::State& state)
{
    runTool(state, QStringLiteral("xmllint"), { QStringLiteral("--noout") }, bigXML(), QStringLiteral("big.xml"));
}
BENCHMARK(BM_Xmllint5MB)->UseRealTime()->Unit(benchmark::kMillisecond);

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

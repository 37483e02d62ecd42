// The debugger pane's outlines and the hover pop-up, on the GUI thread:
// - a press on the triangle of a container whose members were not listed, until the press returns: the
//   deeper listing asked of a small debugger on a terminal, awaited at most 0.16 s (the goal, p99 of the
//   blocked time, is reported beside it as goal_ms), and the members shown;
// - the repaint of the variables outline after a step that changed one value, with 5,000 variables in
//   view: the reply merged, the rows reloaded and the outline painted;
// - the hover pop-up for a variable's name in the editor, paused with 2,000 variables: its records
//   found among them and the pop-up built, sized and shown.

#include "bench/bench_application.h"
#include "debugger/debug_controller.h"
#include "debugger/debug_document_link.h"
#include "debugger/debugger_hover.h"
#include "debugger/debugger_pane.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"
#include "run/process.h"
#include "run/runner.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qv;

constexpr double ExpansionGoalMs = 160;

// A debugger that stands still: "where" names line 1 of the file, "vars D" lists a chain of containers
// nested 60 deep, each holding the next and a value, with members down to level D.
const QByteArray ChainDebugger = R"(import json, sys
path = sys.argv[1]
def members(level, depth):
    if level > depth:
        return [{"name": "..."}]
    return [{"name": "n%d" % level, "value": members(level + 1, depth) if level < 60 else "0"}, {"name": "v", "value": str(level)}]
while True:
    sys.stdout.write("(chain) ")
    sys.stdout.flush()
    command = sys.stdin.readline()
    if not command:
        break
    command = command.split()
    if command and command[0] == "where":
        print(json.dumps([{"file": path, "line": 1, "current": True, "name": "main", "index": 0}]))
    elif command and command[0] == "vars":
        print(json.dumps([{"name": "n0", "value": members(1, int(command[1]))}]))
)";

const QByteArray ChainScript = "#!/bin/bash\n"
                               "case \"$1\" in\n"
                               "  prompt-pattern) echo '^\\(chain\\) $' ;;\n"
                               "  options) echo 'prompt_indicates_paused=1,setup_at_first_line=1' ;;\n"
                               "  where) echo where ;;\n"
                               "  where-parse) exec cat ;;\n"
                               "  variables) echo \"vars $2\" ;;\n"
                               "esac\n";

bool writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// Presses the triangle of the row as a user does.
void pressTriangle(ThemeSelectionOutlineView& view, const QModelIndex& index)
{
    const QRect row = view.visualRect(index);
    const QPoint triangle(row.left() - view.indentation() / 2, row.center().y());
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, triangle);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, triangle);
}

void BM_DebuggerExpansionBlockedTime(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        state.SkipWithError("python3 is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("debugger.sh"));
    const QString fake = folder.filePath(QStringLiteral("chain.py"));
    const QString debugged = folder.filePath(QStringLiteral("debugged.txt"));
    if (!writeExecutable(script, ChainScript) || !writeExecutable(fake, ChainDebugger) || !writeExecutable(debugged, "x\n")) {
        state.SkipWithError("the debugger was not written");
        return;
    }
    Runner runner;
    DebugController controller(runner, [&](const QString&) { return script; });
    controller.setDebugger(QStringLiteral("chain"));
    DebuggerPane pane(controller);
    pane.resize(900, 700);
    pane.show();
    Process::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    controller.beginDebugging(Process::create(QStringLiteral("/usr/bin/env"), { QStringLiteral("python3"), fake, debugged },
                                  environment, 200, 20),
        environment, debugged);
    DebuggerVariablesModel& model = *pane.variablesModel();
    if (!waitUntil([&] { return model.rowCount() == 1; }, 20000)) {
        state.SkipWithError("the debugger listed no variables");
        return;
    }
    ThemeSelectionOutlineView& view = *pane.variablesView();
    std::vector<double> blocked;
    int shown = 0;
    for (auto _ : state) {
        // Down the chain: each container's members need a listing one level deeper.
        QModelIndex container = model.index(0, 0);
        for (int level = 0; level < 50 && container.isValid(); ++level) {
            QElapsedTimer timer;
            timer.start();
            pressTriangle(view, container);
            blocked.push_back(double(timer.nsecsElapsed()) / 1e6);
            waitUntil([&] { return model.rowCount(container) == 2; }, 5000);
            shown += model.rowCount(container) == 2 ? 1 : 0;
            QCoreApplication::processEvents();
            container = model.index(0, 0, container);
        }
        state.PauseTiming();
        view.collapseItem(model.index(0, 0), true);
        controller.expandedVariables().clear();
        controller.requestVariablesUpdateWithDepth(0);
        waitUntil([&] { return controller.activeVariablesDepth() == 0 && model.rowCount(model.index(0, 0)) == 1; }, 5000);
        state.ResumeTiming();
    }
    controller.stop();
    state.counters["p50_ms"] = bench::percentile(blocked, 0.5);
    state.counters["p99_ms"] = bench::percentile(blocked, 0.99);
    state.counters["goal_ms"] = ExpansionGoalMs;
    state.counters["expansions"] = double(blocked.size());
    state.counters["members_at_once"] = blocked.empty() ? 0 : double(shown) / double(blocked.size());
}
BENCHMARK(BM_DebuggerExpansionBlockedTime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

QString variablesReply(int count, int step)
{
    QJsonArray reply;
    for (int i = 0; i < count; ++i)
        reply.append(QJsonObject { { "name", QStringLiteral("value%1").arg(i, 5, 10, QLatin1Char('0')) }, { "type", "int" },
            { "value", QString::number(i == 0 ? step : i) } });
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

void BM_DebuggerRepaintFiveThousandVariables(benchmark::State& state)
{
    constexpr int Count = 5000;
    Runner runner;
    DebugController controller(runner);
    DebuggerPane pane(controller);
    controller.setPaused(true);
    controller.setJSONVariables(variablesReply(Count, 0));
    ThemeSelectionOutlineView& view = *pane.variablesView();
    // Every row in view.
    pane.resize(1200, Count * view.rowHeight() + 40);
    pane.show();
    QCoreApplication::processEvents();
    if (pane.variablesModel()->rowCount() != Count) {
        state.SkipWithError("the variables were not shown");
        return;
    }
    std::vector<double> latencies;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        controller.setJSONVariables(variablesReply(Count, ++step));
        view.viewport()->repaint();
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
    state.counters["rows_in_view"] = double(view.rowCountShown());
}
BENCHMARK(BM_DebuggerRepaintFiveThousandVariables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The documents as the hover needs them: one editor for every file.
class EditorLink : public DebugDocumentLink {
public:
    explicit EditorLink(Editor& editor)
        : m_editor(editor)
    {
    }
    QList<FileBreakpoint> breakpoints() override { return {}; }
    std::optional<QString> filePathOfBreakpointSender(const void*) override { return std::nullopt; }
    bool hasBreakpointAtLine(quint64) override { return false; }
    bool isTemporaryBreakpoint(const QVariant&) const override { return false; }
    void setRecordingLineAdjustments(bool) override { }
    void setHighlightedLine(quint64) override { }
    void setStatus(int, const QString&) override { }
    Editor* editorOfFile(const QString&) override { return &m_editor; }

private:
    Editor& m_editor;
};

void BM_DebuggerHoverPopUpWithTwoThousandVariables(benchmark::State& state)
{
    constexpr int Count = 2000;
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("    total = value%1 + value%2;\n").arg(i * 50, 5, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
    Editor editor(QRectF(0, 0, 900, 700));
    editor.setString(text);
    editor.setGrammar(QStringLiteral("source.c"));
    editor.resize(900, 700);
    editor.show();
    Runner runner;
    DebugController controller(runner);
    controller.setDocumentLink(std::make_unique<EditorLink>(editor));
    controller.setPaused(true);
    controller.setLocations(controller.locationsFromJSONOutput(QStringLiteral(R"([{"file":"","line":1,"current":true}])")));
    controller.setJSONVariables(variablesReply(Count, 0));
    controller.hover()->setActive(true);
    QCoreApplication::processEvents();
    LayoutManager* layout = editor.layoutManager();
    std::vector<Index> words;
    for (Index at = text.indexOf(QLatin1String("value")); at >= 0; at = text.indexOf(QLatin1String("value"), at + 1))
        words.push_back(at);
    std::vector<double> latencies;
    size_t next = 0;
    for (auto _ : state) {
        const Index word = words[next++ % words.size()];
        const Range range(word, 10);
        const QString name = text.mid(word, 10);
        controller.hover()->clearHover();
        QElapsedTimer timer;
        timer.start();
        // The hover's own steps once the word is found: its records among all variables, the pop-up
        // built, sized, placed and shown. (Finding the word asks the scopes of a grammar, which this
        // benchmark has not loaded.)
        const QRectF rect = layout->boundingRectForGlyphRange(layout->glyphRangeForCharacterRange(range, nullptr), editor.textContainer())
                                .translated(editor.textContainerOrigin());
        DebuggerVariables records;
        for (const DebuggerVariablePtr& variable : controller.variables()) {
            if (variable->name == name)
                records.append(variable);
        }
        controller.hover()->hoverVariables(records, rect, &editor, range, false);
        const bool shown = controller.hover()->popup() && controller.hover()->popup()->isVisible();
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!shown) {
            state.SkipWithError("no pop-up");
            return;
        }
    }
    controller.hover()->setActive(false);
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
}
BENCHMARK(BM_DebuggerHoverPopUpWithTwoThousandVariables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace

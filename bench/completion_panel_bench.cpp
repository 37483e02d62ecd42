// Keystroke to painted completion panel with 10,000 candidates: the typed word changes, the controller
// refilters and ranks, the panel lays out and its list paints (synchronously). The baseline is a
// QCompleter pop-up over the same strings, given the same prefixes and painted the same way.
#include "bench/completion_bench_support.h"
#include "completion/controller/completion_controller.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/word_completion_module.h"
#include "completion/panel/completion_panel_window.h"
#include "completion/panel/completion_table_view.h"
#include "platform/user_defaults.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>


#include <benchmark/benchmark.h>

using namespace qv;

namespace {

constexpr int Candidates = 10000;
// Two words typed letter by letter. Going from "getu" to "s", and from "setn" back to "g",
// replaces the word instead of extending it, so narrowing and widening of the list are both timed.
const char* const Words[] = { "g", "ge", "get", "getu", "s", "se", "set", "setn" };

// The fixed seed gives the panel and the QCompleter the same strings.
QStringList identifiers()
{
    return bench::completionIdentifiers(Candidates, 96, false);
}

class Delegate : public bench::ListDelegate {
public:
    Delegate()
        : ListDelegate(QStringLiteral("benchpanel"))
    {
    }
    // The same spot for any range: with the window at (100, 100) the glyph lies at (140, 140), so
    // the panel's anchor does not move as the word grows.
    QRectF completionGlyphRect(Range) override { return QRectF(window.geometry().topLeft() + QPointF(40, 40), QSizeF(8, 16)); }
    QFont completionFont(Range) override
    {
        QFont font;
        font.setPointSize(12);
        return font;
    }
    QWidget* parentWindowForCompletion() override { return &window; }
    QWidget window;
};

// Global because the factory registered below captures nothing and reads it when called.
std::shared_ptr<bench::ListModule> g_panelList;

void BM_CompletionKeystrokeToPaintedPanel(benchmark::State& state)
{
    g_panelList = std::make_shared<bench::ListModule>();
    for (const QString& s : identifiers()) {
        CompletionPtr c = Completion::withString(s);
        c->kind = QStringLiteral("function");
        c->type = QStringLiteral("int");
        g_panelList->items.append(c);
    }
    registerBuiltInCompletionModules();
    CompletionModuleRegistry::shared().registerClass(QStringLiteral("BenchpanelCompletionModule"), [] { return g_panelList; });
    UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
    UserDefaults::standard().setBool(true, QStringLiteral("CodeCompletionFuzzy"));
    UserDefaults::standard().setBool(true, QStringLiteral("CodeCompletionFuzzyEnforceCharacterOrder"));
    // Without animation, the painted state does not depend on how far an animation has got.
    UserDefaults::standard().setBool(false, QStringLiteral("AnimateCompletionPanel"));
    CompletionPanelWindow panel;
    CompletionPanel::setShared(&panel);
    Delegate delegate;
    delegate.window.setGeometry(100, 100, 800, 600);
    delegate.window.show();
    // Declared last, so it is destroyed before the delegate and the panel it works with.
    CompletionController controller;
    controller.setDelegate(&delegate);
    delegate.storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("x = "));
    controller.setMode(CompletionModeRequested);
    // Asks at position 4, behind "x = ", with no word typed yet, so that the list holds the
    // candidates before any filtering.
    controller.completeWithString(delegate.storage.string().toQString(), Range(4, 0));
    // The whole list must be there before timing starts, or the first keystrokes would measure the
    // gathering too.
    if (!bench::waitForWholeList(controller, Candidates)) {
        state.SkipWithError("the completions never came");
        // The panel is a local object, so this early way out must clear the shared pointer too.
        CompletionPanel::setShared(nullptr);
        return;
    }

    // Built beforehand, so that joining the strings is not timed.
    QStringList texts;
    for (const char* word : Words)
        texts.append(QStringLiteral("x = ") + QString::fromLatin1(word));
    qsizetype step = 0;
    int rows = 0;
    for (auto _ : state) {
        const QString& text = texts.at(step++ % texts.size());
        // Replaces the whole text, but "x = " stays in front, so the word still starts at 4 and
        // the candidates already held can be filtered again. For "x = get" the caret is at 7.
        delegate.storage.replaceCharactersInRange(Range(0, delegate.storage.string().length()), text);
        controller.completeWithString(text, Range(text.size(), 0));
        // repaint() paints before it returns, while update() would leave the painting to the event
        // loop and outside the iteration. The list's viewport is a widget of its own and is
        // painted explicitly.
        panel.repaint();
        panel.tableView()->viewport()->repaint();
        rows = panel.rowCount();
    }
    // The row count of the last iteration only, so it depends on the word at which the run
    // stopped.
    state.counters["rows"] = rows;
    controller.clearCompletions();
    CompletionPanel::setShared(nullptr);
}
BENCHMARK(BM_CompletionKeystrokeToPaintedPanel)->Unit(benchmark::kMillisecond);

void BM_QCompleterKeystrokeToPaintedPopup(benchmark::State& state)
{
    QLineEdit field;
    field.setGeometry(100, 100, 400, 30);
    field.show();
    // Two models of the same strings, set in turn: a new model drops the matches the completer keeps per
    // prefix, so that every keystroke filters the list as the panel does.
    QStringListModel models[2] { QStringListModel(identifiers()), QStringListModel(identifiers()) };
    QCompleter completer(&models[0]);
    // The completer is only attached to the field for placing its pop-up; prefixes are set by hand
    // and nothing is typed into the field.
    completer.setWidget(&field);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    // Finds the prefix as one unbroken piece anywhere in a string. Fuzzy matching also accepts
    // gaps, so the row counts of the two benchmarks can differ for the same word.
    completer.setFilterMode(Qt::MatchContains);
    completer.setMaxVisibleItems(8);
    qsizetype step = 0;
    int rows = 0;
    for (auto _ : state) {
        // Reads step before the next line increments it, so model and word belong to the same
        // keystroke.
        completer.setModel(&models[step % 2]);
        completer.setCompletionPrefix(QString::fromLatin1(Words[step++ % std::size(Words)]));
        completer.complete(QRect(40, 40, 8, 16));
        // Painted at once, pop-up and viewport, to match what the panel benchmark times.
        completer.popup()->repaint();
        completer.popup()->viewport()->repaint();
        rows = completer.completionCount();
    }
    state.counters["rows"] = rows;
    completer.popup()->hide();
}
BENCHMARK(BM_QCompleterKeystrokeToPaintedPopup)->Unit(benchmark::kMillisecond);

} // namespace

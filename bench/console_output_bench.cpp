// Coloured program output appended to the console's text (terminal processing, SGR parsing, output-kind
// and ANSI scopes on the scoped text storage; no view) in 4 KB pieces, at 1M, 5M and 10M characters:
// time, and the memory the text holds afterwards (heap growth). Baseline: QPlainTextEdit::appendPlainText of the
// same characters without escapes (no colours). The same output as one line that never ends (each piece
// extends the last line) beside QPlainTextEdit inserting the pieces at its end; and that line appended into a
// shown console (its view laying out, scrolling to the end and painting after each piece) beside a shown
// QPlainTextEdit doing the same. And one line at a time in front of a waiting debugger prompt in a console
// of 1M and 10M characters.

#include "bench/bench_application.h"
#include "bench/heap_usage.h"
#include "platform/user_defaults.h"
#include "run/chromalux.h"
#include "run/console.h"
#include "run/console_editor.h"
#include "run/tests/fake_console_editor.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace qv;

constexpr qsizetype PieceCharacters = 4096;

double heapMegabytes()
{
    return double(bench::heapBytesInUse()) / 1e6;
}

// Compiler-like lines with colour codes, `characters` long in all.
QString colouredOutput(qsizetype characters)
{
    std::mt19937 random(54);
    static const char* const pieces[] = { "\x1b[1mmain.c:12:5:\x1b[m ", "\x1b[01;31m\x1b[Kerror:\x1b[m\x1b[K ",
        "\x1b[35mwarning:\x1b[0m ", "expected ';' before 'return' ", "value = 42 ", "\x1b[32mok\x1b[0m " };
    QString text;
    text.reserve(characters + 256);
    while (text.size() < characters) {
        for (int i = 0; i < 6; ++i)
            text += QString::fromUtf8(pieces[random() % std::size(pieces)]);
        text += u'\n';
    }
    text.truncate(text.lastIndexOf(u'\n', characters) + 1);
    return text;
}

// Pieces ending at line ends, about PieceCharacters long.
QStringList piecesOf(const QString& text)
{
    QStringList pieces;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf(u'\n', std::min(text.size() - 1, at + PieceCharacters));
        end = end < 0 ? text.size() : end + 1;
        pieces.append(text.mid(at, end - at));
        at = end;
    }
    return pieces;
}

// Runs `append` (which builds the text, calls `sample` while it still holds it and returns its length)
// and reports throughput and the memory the text held.
template <typename Append> void measureAppend(benchmark::State& state, Append&& append)
{
    double megabytes = 0;
    qsizetype characters = 0;
    for (auto _ : state) {
        const double before = heapMegabytes();
        characters = append([&] { megabytes = heapMegabytes() - before; });
        benchmark::DoNotOptimize(characters);
    }
    state.SetBytesProcessed(state.iterations() * characters * qsizetype(sizeof(char16_t)));
    state.counters["characters"] = double(characters);
    state.counters["memory_MB"] = megabytes;
}

// 1M, 5M and 10M characters, once each (a run builds the whole text).
void textSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1'000'000)->Arg(5'000'000)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The pieces appended as program output to a console's text with no view.
void measureConsoleAppend(benchmark::State& state, const QStringList& pieces)
{
    const QStringList kind { QStringLiteral("console.stdout") };
    measureAppend(state, [&](const auto& sample) {
        test::FakeConsoleEditor editor;
        for (const QString& piece : pieces)
            editor.core.appendString(piece, kind);
        sample();
        return editor.storage.length();
    });
}

void BM_ConsoleAppendColouredOutput(benchmark::State& state)
{
    bench::ensureApplication();
    measureConsoleAppend(state, piecesOf(colouredOutput(state.range(0))));
}
BENCHMARK(BM_ConsoleAppendColouredOutput)->Apply(textSizes);

void BM_ConsoleAppendPlainTextEditBaseline(benchmark::State& state)
{
    bench::ensureApplication();
    Chromalux parser;
    QString clean;
    parser.codeRangesForString(colouredOutput(state.range(0)), &clean);
    QStringList pieces = piecesOf(clean);
    for (QString& piece : pieces)
        piece.chop(1); // each append is a paragraph of its own
    measureAppend(state, [&](const auto& sample) {
        QPlainTextEdit edit;
        for (const QString& piece : std::as_const(pieces))
            edit.appendPlainText(piece);
        sample();
        return qsizetype(edit.document()->characterCount());
    });
}
BENCHMARK(BM_ConsoleAppendPlainTextEditBaseline)->Apply(textSizes);

// The output with its line ends made spaces: each piece extends one line.
QStringList oneLinePiecesOf(const QString& text)
{
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += PieceCharacters)
        pieces.append(text.mid(at, PieceCharacters).replace(u'\n', u' '));
    return pieces;
}

// The one line's pieces without their colour codes, for the QPlainTextEdit baselines.
QStringList plainOneLinePieces(qsizetype characters)
{
    Chromalux parser;
    QString clean;
    parser.codeRangesForString(colouredOutput(characters), &clean);
    return oneLinePiecesOf(clean);
}

void BM_ConsoleAppendOneLongLine(benchmark::State& state)
{
    bench::ensureApplication();
    measureConsoleAppend(state, oneLinePiecesOf(colouredOutput(state.range(0))));
}
BENCHMARK(BM_ConsoleAppendOneLongLine)->Apply(textSizes);

void BM_ConsoleAppendOneLongLinePlainTextEditBaseline(benchmark::State& state)
{
    bench::ensureApplication();
    const QStringList pieces = plainOneLinePieces(state.range(0));
    measureAppend(state, [&](const auto& sample) {
        QPlainTextEdit edit;
        QTextCursor end(edit.document());
        for (const QString& piece : pieces) {
            end.movePosition(QTextCursor::End);
            end.insertText(piece);
        }
        sample();
        return qsizetype(edit.document()->characterCount());
    });
}
BENCHMARK(BM_ConsoleAppendOneLongLinePlainTextEditBaseline)->Apply(textSizes);

// A text console reading its settings from a private defaults file.
struct TextConsole {
    TextConsole()
    {
        console.setDefaults(&defaults);
        console.setConsoleType(ConsoleTypeText);
    }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    Console console;
};

// Lets the shown widget lay out and paint what the last piece added.
void paintNow(QWidget& widget)
{
    widget.repaint();
    QCoreApplication::processEvents();
}

void BM_ConsoleShownAppendOneLongLine(benchmark::State& state)
{
    bench::ensureApplication();
    const QStringList pieces = oneLinePiecesOf(colouredOutput(state.range(0)));
    const QStringList kind { QStringLiteral("console.stdout") };
    measureAppend(state, [&](const auto& sample) {
        TextConsole text;
        Console& console = text.console;
        console.resize(900, 500);
        console.show();
        for (const QString& piece : pieces) {
            console.appendString(piece, kind);
            paintNow(console);
        }
        sample();
        return console.length();
    });
}
BENCHMARK(BM_ConsoleShownAppendOneLongLine)->Apply(textSizes);

void BM_ConsoleShownAppendOneLongLinePlainTextEditBaseline(benchmark::State& state)
{
    bench::ensureApplication();
    const QStringList pieces = plainOneLinePieces(state.range(0));
    measureAppend(state, [&](const auto& sample) {
        QPlainTextEdit edit;
        edit.resize(900, 500);
        edit.show();
        QTextCursor end(edit.document());
        for (const QString& piece : pieces) {
            end.movePosition(QTextCursor::End);
            end.insertText(piece);
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
            paintNow(edit);
        }
        sample();
        return qsizetype(edit.document()->characterCount());
    });
}
BENCHMARK(BM_ConsoleShownAppendOneLongLinePlainTextEditBaseline)->Apply(textSizes);

} // namespace

// Program output arriving while the debugger's prompt waits at the console's end (the program runs on
// while the debugger is paused in another thread, or its echo comes late): each line goes in front of the
// prompt, which is taken out and put back; after the console already holds `characters`.
void BM_ConsoleAppendInFrontOfADebuggerPrompt(benchmark::State& state)
{
    bench::ensureApplication();
    const QStringList pieces = piecesOf(colouredOutput(state.range(0)));
    const QStringList kind { QStringLiteral("console.stdout") };
    TextConsole text;
    Console& console = text.console;
    for (const QString& piece : pieces)
        console.appendString(piece, kind);
    console.displayDebuggerPrompt(QStringLiteral("(Pdb) "));
    const QString line = QStringLiteral("value = 42\n");
    for (auto _ : state)
        console.appendString(line, kind);
    state.counters["characters"] = double(console.length());
}
BENCHMARK(BM_ConsoleAppendInFrontOfADebuggerPrompt)->Arg(1'000'000)->Arg(10'000'000)->Iterations(200)->Unit(benchmark::kMicrosecond);

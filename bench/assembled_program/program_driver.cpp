// The program a benchmark drives from outside: the assembled program, built as the end-to-end tests
// build it (the program's installers and shipped resources, in the throw-away home its parent gives it),
// or with --plain the reference, a QPlainTextEdit with a QSyntaxHighlighter in a window of its own.
// Both read one command a line on the standard input and answer each with one line starting "qv-driver "
// on the standard output (other lines there are the test runner's):
//
//   open PATH           opens the file as the command line does; "ok" once its window shows it
//   caret end|LINE      puts the caret at the text's end or at the start of the 1-based line, in the
//                       middle of the view; "ok" once the view has painted
//   serve MS            runs the event loop for MS milliseconds, as an idle program's runs; "ok"
//   wrap                wraps lines from now on, as the setting does (for the reference, at its
//                       width); "ok"
//   scroll              scrolls the front text from its top to its bottom a page at a time, as clicks in
//                       the scroll bar's track do, each page timed from the scroll to the paint that shows
//                       it: "ms T1 T2 ...", -1 for a page no paint showed within five seconds
//   keys TOKEN...       types each token as one key ("a", "{", "Return", "Backspace", "Space") through the
//                       window system, each timed from the key to the end of the paint that shows it and
//                       to the end of the event loop's turn that painted it: "ms P1 P2 ... turn T1 T2 ...",
//                       -1 for a key no paint showed within five seconds
//   shot PATH           saves a picture of the front window as PNG; "ok"
//   menu TITLES         the program only: validates and triggers the main-menu item ("Run/Run"); "ok"
//   search FOLDER TEXT  the program only: shows the project search pane (Ctrl+Shift+F) over the folder's
//                       contents, types the text into its emptied field and presses Return, timed from
//                       the key to the end of the search with its footer showing the final count (the
//                       paint of the footer that shows it): "ms T FOOTER"
//   run TAIL            the program only: presses Ctrl+R in the front window, answers "Continue Run"
//                       when the large-output question comes, and waits until the run has ended, the
//                       console's text ends with TAIL and the console has painted since: "ms T", the
//                       milliseconds from the key to that paint (to the end, when the console painted
//                       during the run and no paint follows it)
//   symbols             the program only: waits for the front document's symbol list, clicks its symbol
//                       pop-up and waits for the pop-up's first paint, timed from the click: "ms T CPU N",
//                       CPU the main thread's milliseconds of processor time meanwhile, N the symbols;
//                       the pop-up is closed again with Escape
//   quit                ends the program
//
// A command that fails answers "error WHAT". The parent reads the driver's memory from /proc.
//
// With QV_DRIVER_KEY_TRACE set, "keys" also writes to the standard error a line "qv-key TOKEN SENT TURNEND
// PAINTEND" for each key and "qv-paint TIME CLASS X,Y WxH N Y+H..." for each paint meanwhile (its bounds and
// the rows of its N rectangles; monotonic nanoseconds, the times `perf record -k CLOCK_MONOTONIC` gives its
// samples), to tell what ran between a slow key and its paint. With QV_DRIVER_EVENT_TRACE set as well, also
// "qv-event TIME TYPE CLASS PARENTCLASS" for every other event the application delivers meanwhile (timers,
// queued calls, socket notices).

#include "app/tests/e2e/e2e_program.h"
#include "bench/bench_application.h"
#include "bench/editor_bench_support.h"
#include "bench/key_to_paint.h"
#include "bench/paint_counter.h"
#include "bench/resident_memory.h"
#include "documents/document.h"
#include "editor/document/document_editor.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/symbols/symbol_list.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/test_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <time.h>

namespace qv::bench {
namespace {

// What a command acts on: the program's front editor or the reference's text edit.
class Target {
public:
    virtual ~Target() = default;
    virtual QString open(const QString& path) = 0; // an error, or empty
    virtual void placeCaret(std::optional<int> line) = 0; // the end when none
    virtual QString menu(const QString& titles) = 0;
    // An error, or "ms T FOOTER".
    virtual QString search(const QString& folder, const QString& text) = 0;
    // Runs the front document with its key and times it to the paint of its last line; an error, or
    // empty with the milliseconds in `ms`.
    virtual QString run(const QString& tail, double* ms) = 0;
    // Opens the symbol pop-up with a click, timed to its first paint; an error, or "ms T CPU N".
    virtual QString symbols() = 0;
    // The widget keys go to and the one that paints the text; the text's length; the caret's row in the
    // painted widget's coordinates.
    virtual QWidget* focus() = 0;
    virtual QWidget* painted() = 0;
    virtual qsizetype textLength() = 0;
    virtual QRect caretRow() = 0;
    virtual void wrap() = 0;
    virtual QScrollBar* verticalBar() = 0;
};

QRect rowAcross(const QWidget* widget, QRectF rect)
{
    return QRect(0, int(rect.top()), widget->width(), std::max(1, int(std::ceil(rect.height()))));
}

// Serves events until the widget has painted once more (or a second has gone by).
void waitForPaintOf(QWidget* widget)
{
    PaintCounter counter(widget);
    serveEventsUntil([&] { return counter.paints > 0; }, 1000);
}

// The text a label painted last and when it first painted it, timed by `clock`.
class FooterPaints : public QObject {
public:
    FooterPaints(QLabel* label, const QElapsedTimer& clock)
        : m_label(label)
        , m_clock(clock)
    {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The first paint of each text: a later one (a hover, a resize) shows nothing new.
        if (event->type() == QEvent::Paint && m_clock.isValid() && m_label->text() != text) {
            ms = m_clock.elapsed();
            text = m_label->text();
        }
        return false;
    }
    qint64 ms = -1;
    QString text;

private:
    QLabel* m_label;
    const QElapsedTimer& m_clock;
};

// Catches the first paint of a pop-up window (a menu, a list) in the application.
class PopUpPaints : public QObject {
public:
    PopUpPaints() { qApp->installEventFilter(this); }
    ~PopUpPaints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && !painted && widget->window()->windowType() == Qt::Popup)
            painted = widget->window();
        return false;
    }
    QWidget* painted = nullptr;
};

class ProgramTarget : public Target {
public:
    QString open(const QString& path) override
    {
        try {
            m_editor = &e2e::Program::shared().open(path);
        } catch (const std::exception& failure) {
            return QString::fromUtf8(failure.what());
        }
        return {};
    }
    void placeCaret(std::optional<int> line) override
    {
        Index at = m_editor->string().length();
        if (line) {
            // Setting up, not timed: reading the whole text once is fine here.
            const QString text = m_editor->string().toQString();
            Index start = 0;
            for (int i = 1; i < *line && start >= 0; ++i)
                start = text.indexOf(u'\n', start) + 1;
            at = std::clamp<Index>(start, 0, text.size());
        }
        m_editor->setSelectedRange({ at, 0 });
        // The first scroll goes by the estimated heights of lines not laid out yet; once they are, the
        // second one centres the caret where it is shown.
        for (int pass = 0; pass < 2; ++pass) {
            m_editor->scrollRangeToCenterVertically({ at, 0 });
            waitForPaintOf(m_editor);
        }
    }
    QString menu(const QString& titles) override
    {
        e2e::Program& program = e2e::Program::shared();
        if (!program.menuItemEnabled(titles))
            return QStringLiteral("no enabled menu item ") + titles;
        program.menu(titles);
        return {};
    }
    QString search(const QString& folder, const QString& text) override
    {
        e2e::Program& program = e2e::Program::shared();
        if (!program.window())
            return QStringLiteral("no window: open a file first");
        program.press(QStringLiteral("Ctrl+Shift+F"));
        const auto pane = [&] { return program.window()->findChild<SearchViewController*>(); };
        const auto field = [&]() -> FindBarFieldEditor* {
            FindBarViewController* bar = pane() ? pane()->driver().findBarViewController() : nullptr;
            return bar ? bar->findSearchField() : nullptr;
        };
        if (!program.waitUntil([&] { return pane() && pane()->isVisible() && field() && field()->hasFocus(); }, 10000))
            return QStringLiteral("the search pane did not show");
        // The location the user would pick from the pop-up, and "File Contents" as rg searches.
        pane()->setSearchURLs({ QUrl::fromLocalFile(folder) });
        pane()->setSearchMode(ProjectSearchModeContents);
        field()->setFocus();
        // Emptied first: Return on the text of the search shown goes to its next match.
        program.press(QStringLiteral("Ctrl+A"));
        program.press(QStringLiteral("Backspace"));
        program.type(text);
        ProjectSearch& search = pane()->projectSearch();
        QElapsedTimer clock;
        // When the footer last painted and what it showed: the count a user sees is the one painted.
        FooterPaints paints(pane()->footerLabel(), clock);
        clock.start();
        program.press(QStringLiteral("Return"));
        // The footer still shows the count of a search before until this one starts.
        if (!program.waitUntil([&] { return search.isSearching(); }, 10000))
            return QStringLiteral("the search did not start");
        const auto footerShowsTheEnd = [&] {
            const QString footer = pane()->footerLabel()->text();
            return !search.isSearching() && !footer.isEmpty() && footer.at(0).isDigit();
        };
        if (!program.waitUntil(footerShowsTheEnd, 600000))
            return QStringLiteral("the search did not end: ") + pane()->footerLabel()->text();
        const QString footer = pane()->footerLabel()->text();
        if (!program.waitUntil([&] { return paints.text == footer; }, 10000))
            return QStringLiteral("the footer did not paint its final count: ") + footer;
        return QStringLiteral("ms %1 %2").arg(paints.ms).arg(footer);
    }
    QString run(const QString& tail, double* ms) override
    {
        e2e::Program& program = e2e::Program::shared();
        Document* document = program.document();
        if (!document)
            return QStringLiteral("no document to run");
        Console& console = document->console();
        const auto ended = [&] {
            if (document->isProcessing())
                return false;
            const qsizetype length = console.length();
            const qsizetype from = std::max<qsizetype>(0, length - tail.size() - 64);
            return console.textStorage()->string().substringWithRange({ from, length - from }).trimmed().endsWith(tail);
        };
        QString asked;
        e2e::answerNextMessageBox(&asked, 1); // "Continue Run", as a user lets a long run go on
        QElapsedTimer clock;
        PaintCounter during(console.textView());
        clock.start();
        program.press(QStringLiteral("Ctrl+R"));
        if (!serveEventsUntil(ended, 600000))
            return QStringLiteral("the run did not end with ") + tail;
        const double endedMs = clock.nsecsElapsed() / 1e6;
        PaintCounter counter(console.textView());
        // A short run's last line may have been painted before its end was seen: then the end counts.
        if (!serveEventsUntil([&] { return counter.paints > 0; }, 5000)) {
            if (during.paints == 0)
                return QStringLiteral("the console did not paint its last line");
            *ms = endedMs;
            return {};
        }
        *ms = clock.nsecsElapsed() / 1e6;
        return {};
    }
    QString symbols() override
    {
        e2e::Program& program = e2e::Program::shared();
        auto* editor = dynamic_cast<DocumentEditor*>(m_editor);
        if (!editor || !editor->symbolList() || !editor->symbolPopUpItem())
            return QStringLiteral("the front editor has no symbol pop-up");
        SymbolList& list = *editor->symbolList();
        if (!program.waitUntil([&] { return list.symbols() && !list.isInvalid(); }, 600000))
            return QStringLiteral("the symbol list was not built");
        const qsizetype count = list.symbols()->size();
        QWidget* button = editor->symbolPopUpItem()->button();
        const auto cpu = [] {
            QFile source(QStringLiteral("/proc/self/task/%1/schedstat").arg(QCoreApplication::applicationPid()));
            return source.open(QIODevice::ReadOnly) ? source.readAll().split(' ').first().toDouble() / 1e6 : 0.0;
        };
        const double cpuBefore = cpu();
        QElapsedTimer clock;
        // The first paint of a pop-up window, which may come before the click returns.
        PopUpPaints paints;
        clock.start();
        program.clickWidget(button);
        if (!serveEventsUntil([&] { return paints.painted != nullptr; }, 600000))
            return QStringLiteral("the symbol pop-up did not paint");
        QWidget* popUp = paints.painted;
        const double ms = clock.nsecsElapsed() / 1e6;
        const double used = cpu() - cpuBefore;
        program.press(QStringLiteral("Escape"), popUp->windowHandle());
        program.waitUntil([&] { return !QApplication::activePopupWidget(); }, 10000);
        return QStringLiteral("ms %1 %2 %3").arg(ms, 0, 'f', 1).arg(used, 0, 'f', 1).arg(count);
    }
    QWidget* focus() override { return m_editor; }
    QWidget* painted() override { return m_editor; }
    qsizetype textLength() override { return m_editor->string().length(); }
    void wrap() override { UserDefaults::standard().setBool(true, QStringLiteral("WrapLinesEnabled")); }
    QScrollBar* verticalBar() override
    {
        return m_editor ? m_editor->viewManager()->scrollView()->verticalScrollBar() : nullptr;
    }
    QRect caretRow() override
    {
        const QRectF caret = m_editor->firstRectForCharacterRange({ m_editor->selectedRange().location, 0 }, nullptr);
        return rowAcross(m_editor, QRectF(m_editor->mapFromGlobal(caret.topLeft()), caret.size()));
    }

private:
    Editor* m_editor = nullptr;
};

class PlainTarget : public Target {
public:
    PlainTarget()
        : m_highlighter(m_edit.document())
    {
        m_edit.setFont(editorBenchFont());
        m_edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        m_edit.resize(1000, 800);
        m_edit.show();
    }
    QString open(const QString& path) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + path;
        m_edit.setPlainText(QString::fromUtf8(file.readAll()));
        m_edit.setFocus();
        waitForPaintOf(m_edit.viewport());
        return {};
    }
    void placeCaret(std::optional<int> line) override
    {
        QTextCursor cursor(m_edit.document());
        if (line)
            cursor.setPosition(m_edit.document()->findBlockByNumber(*line - 1).position());
        else
            cursor.movePosition(QTextCursor::End);
        placeCaretInTheMiddle(m_edit, cursor.position());
        waitForPaintOf(m_edit.viewport());
    }
    QString menu(const QString&) override { return QStringLiteral("the reference has no menus"); }
    QString search(const QString&, const QString&) override { return QStringLiteral("the reference has no search"); }
    QString run(const QString&, double*) override { return QStringLiteral("the reference runs nothing"); }
    QString symbols() override { return QStringLiteral("the reference has no symbols"); }
    QWidget* focus() override { return &m_edit; }
    QWidget* painted() override { return m_edit.viewport(); }
    qsizetype textLength() override { return m_edit.document()->characterCount(); }
    QRect caretRow() override { return rowAcross(m_edit.viewport(), m_edit.cursorRect()); }
    void wrap() override { m_edit.setLineWrapMode(QPlainTextEdit::WidgetWidth); }
    QScrollBar* verticalBar() override { return m_edit.verticalScrollBar(); }

private:
    QPlainTextEdit m_edit;
    KeywordHighlighter m_highlighter;
};

// A key of the command's notation as the window system gives it: its code and the text it types.
std::optional<std::pair<Qt::Key, QString>> keyOfToken(const QString& token)
{
    if (token == QLatin1String("Space"))
        return std::pair { Qt::Key_Space, QStringLiteral(" ") };
    if (token.size() == 1 && token[0].unicode() > 0x20 && token[0].unicode() < 0x7f)
        return std::pair { Qt::Key(token[0].toUpper().unicode()), token };
    const QKeySequence sequence = QKeySequence::fromString(token, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier)
        return std::nullopt;
    const Qt::Key key = sequence[0].key();
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r")
        : key == Qt::Key_Tab                   ? QStringLiteral("\t")
        : key == Qt::Key_Backspace             ? QStringLiteral("\b")
                                               : QString();
    return std::pair { key, text };
}

void answer(const QString& line)
{
    std::printf("qv-driver %s\n", qPrintable(line));
    std::fflush(stdout);
}

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// With QV_DRIVER_KEY_TRACE set, each paint in the application is written to the standard error as it
// starts: the monotonic time, the widget's class and the bounds of the region it paints.
class PaintTrace : public QObject {
public:
    PaintTrace() { qApp->installEventFilter(this); }
    ~PaintTrace() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRegion& region = static_cast<QPaintEvent*>(event)->region();
            const QRect bounds = region.boundingRect();
            QByteArray rows;
            for (const QRect& rect : region)
                rows += ' ' + QByteArray::number(rect.y()) + '+' + QByteArray::number(rect.height());
            std::fprintf(stderr, "qv-paint %lld %s %d,%d %dx%d %d%s\n", static_cast<long long>(monotonicNs()),
                watched->metaObject()->className(), bounds.x(), bounds.y(), bounds.width(), bounds.height(),
                int(region.rectCount()), rows.constData());
        } else if (qEnvironmentVariableIsSet("QV_DRIVER_EVENT_TRACE")) {
            const QObject* parent = watched->parent();
            std::fprintf(stderr, "qv-event %lld %d %s %s\n", static_cast<long long>(monotonicNs()), int(event->type()),
                watched->metaObject()->className(), parent ? parent->metaObject()->className() : "-");
        }
        return false;
    }
};

QString typeKeys(Target& target, const QStringList& tokens)
{
    const bool trace = qEnvironmentVariableIsSet("QV_DRIVER_KEY_TRACE");
    std::optional<PaintTrace> paints;
    if (trace)
        paints.emplace();
    QStringList times;
    QStringList turns;
    KeyToPaint keys(target.focus(), target.painted(), [&] { return target.textLength(); }, [&] { return target.caretRow(); });
    for (const QString& token : tokens) {
        const auto key = keyOfToken(token);
        if (!key)
            return QStringLiteral("error not a key: ") + token;
        qint64 sent = 0;
        const double ms = keys.timeKey([&] {
            sent = monotonicNs();
            QWindow* window = target.focus()->window()->windowHandle();
            QTest::sendKeyEvent(QTest::Press, window, key->first, key->second, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, window, key->first, key->second, Qt::NoModifier);
        });
        times.append(QString::number(keys.paintEndMs(), 'f', 3));
        turns.append(QString::number(ms, 'f', 3));
        if (trace)
            std::fprintf(stderr, "qv-key %s %lld %lld %lld\n", qPrintable(token), static_cast<long long>(sent),
                static_cast<long long>(monotonicNs()),
                static_cast<long long>(sent + qint64(std::max(0.0, keys.paintEndMs()) * 1e6)));
    }
    return QStringLiteral("ms ") + times.join(u' ') + QStringLiteral(" turn ") + turns.join(u' ');
}

QString scrollThrough(Target& target)
{
    QScrollBar* bar = target.verticalBar();
    if (!bar)
        return QStringLiteral("error no text to scroll");
    bar->setValue(0);
    waitForPaintOf(target.painted());
    QStringList times;
    while (bar->value() < bar->maximum()) {
        PaintCounter counter(target.painted());
        QElapsedTimer clock;
        clock.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const bool painted = serveEventsUntil([&] { return counter.paints > 0; }, 5000);
        times.append(painted ? QString::number(clock.nsecsElapsed() / 1e6, 'f', 3) : QStringLiteral("-1"));
    }
    return QStringLiteral("ms ") + times.join(u' ');
}

// Reads and runs commands until "quit" or the end of the input.
void serveCommands(Target& target)
{
    std::string read;
    while (std::getline(std::cin, read)) {
        const QString line = QString::fromStdString(read).trimmed();
        const QString command = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        if (command == QLatin1String("quit"))
            return;
        if (command == QLatin1String("open")) {
            const QString failure = target.open(rest);
            answer(failure.isEmpty() ? QStringLiteral("ok") : QString(QStringLiteral("error ") + failure));
        } else if (command == QLatin1String("caret")) {
            bool number = false;
            const int at = rest.toInt(&number);
            target.placeCaret(number ? std::optional<int>(at) : std::nullopt);
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("serve")) {
            // As an idle program's loop runs: it waits for events when there are none, and work kept for
            // that moment runs then.
            QEventLoop loop;
            QTimer::singleShot(rest.toInt(), &loop, &QEventLoop::quit);
            loop.exec();
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("wrap")) {
            target.wrap();
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("scroll")) {
            answer(scrollThrough(target));
        } else if (command == QLatin1String("keys")) {
            answer(typeKeys(target, rest.split(u' ', Qt::SkipEmptyParts)));
        } else if (command == QLatin1String("shot")) {
            const bool saved = target.focus()->window()->grab().save(rest, "PNG");
            answer(saved ? QStringLiteral("ok") : QString(QStringLiteral("error cannot write ") + rest));
        } else if (command == QLatin1String("search")) {
            const QString reply = target.search(rest.section(u' ', 0, 0), rest.section(u' ', 1));
            answer(reply.startsWith(QLatin1String("ms ")) ? reply : QString(QStringLiteral("error ") + reply));
        } else if (command == QLatin1String("run")) {
            double ms = 0;
            const QString failure = target.run(rest, &ms);
            answer(failure.isEmpty() ? QString(QStringLiteral("ms ") + QString::number(ms, 'f', 1))
                                     : QString(QStringLiteral("error ") + failure));
        } else if (command == QLatin1String("symbols")) {
            const QString reply = target.symbols();
            answer(reply.startsWith(QLatin1String("ms ")) ? reply : QString(QStringLiteral("error ") + reply));
        } else if (command == QLatin1String("menu")) {
            const QString failure = target.menu(rest);
            answer(failure.isEmpty() ? QStringLiteral("ok") : QString(QStringLiteral("error ") + failure));
        } else {
            answer(QStringLiteral("error unknown command ") + command);
        }
    }
}

TEST(ProgramDriver, Commands)
{
    ProgramTarget target;
    answer(QStringLiteral("ready"));
    serveCommands(target);
}

} // namespace
} // namespace qv::bench

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--plain") == 0) {
        QApplication application(argc, argv);
        qv::bench::PlainTarget target;
        qv::bench::answer(QStringLiteral("ready"));
        qv::bench::serveCommands(target);
        return 0;
    }
    qv::test::setEnvironmentDefaults();
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qv::test::useThrowAwayHome(home.path(), true);
    return qv::e2e::runEndToEndTests(argc, argv);
}

/*
 * Drives a real Console through its public calls and through events sent to its text view, while
 * fakes stand in for the runner, debugger, document and renderer. RunningConsole connects the
 * fakes, picks the text type and begins a run; a test then compares text, scopes and prompt range
 * with what the fakes recorded. Typed text ends in one of three places: with the program, with the
 * debugger in REPL mode, or in the command line behind a waiting prompt, from where a line feed
 * sends it. The later tests cover console types, scrolling, filters and the split view. A
 * QApplication must exist before the first widget is built.
 */
#include "controls/text_fields.h"
#include "platform/text/scroll_view.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_output_filter.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Keeps what it is sent in two lists, so a test can tell which road the text took: input for the
// running program, commands for finished debugger command lines.
class FakeRunner : public ConsoleRunnerLink {
public:
    void sendInput(const QString& text) override { input.append(text); }
    void sendDebuggerCommand(const QString& command) override { commands.append(command); }
    QString historicalDebuggerCommand(bool older) override
    {
        // The direction is noted before the answer is chosen, so a history request that finds
        // nothing still shows up in the list.
        asked.append(older);
        // A null string means there is no such command. Asking for a newer one gives null every
        // time, asking for an older one only until a test fills olderCommand.
        return older ? olderCommand : QString();
    }
    bool isDebugging() const override { return debugging; }
    void stop() override { ++stops; }

    QStringList input;
    QStringList commands;
    QList<bool> asked;
    QString olderCommand;
    bool debugging = false;
    int stops = 0;
};

// The name ends up as the last part of the prompt and command scopes, as in
// console.prompt.debugger.active.lldb. Setting repl sends typed text to this fake's input instead
// of the command line.
class FakeDebugger : public ConsoleDebugController {
public:
    QString debugger() const override { return name; }
    QString name = QStringLiteral("lldb");
    bool replMode() const override { return repl; }
    void sendInput(const QString& text) override { input.append(text); }
    bool repl = false;
    QStringList input;
};

class FakeDocument : public ConsoleDocument {
public:
    bool liveConsole() const override { return live; }
    void setLiveConsole(bool on) override { live = on; }
    QVariant languageSetting(const QString& key) const override
    {
        // Only ConsoleType has a value; for other keys the invalid QVariant says that the language
        // sets nothing.
        return key == QLatin1String("ConsoleType") ? QVariant(languageConsoleType) : QVariant();
    }
    bool live = false;
    int languageConsoleType = 1;
};

// A console of a running program, its neighbours faked.
struct RunningConsole {
    RunningConsole()
    {
        console.setRunner(&runner);
        console.setDebugController(&debugger);
        console.setDocument(&document);
        console.setDefaults(&defaults);
        // The lambda holds a pointer to this object, so a RunningConsole has to stay where it was
        // built. Tests keep it as a local variable.
        console.setBeep([this] { ++beeps; });
        // A new console has type -1, so the text type has to be chosen before the run begins.
        console.setConsoleType(ConsoleTypeText);
        console.beginRunning();
    }
    QString text() const { return console.string(); }
    ConsoleEditor& view() { return *console.textView(); }
    // The user types: the editor's own road for typed text.
    void type(const QString& text) { view().insertText(text, { NotFound, 0 }); }
    QString scopesAt(Index index) const
    {
        QStringList names;
        // Looks at the single character at index. A reported scope counts only if its range really
        // contains that index, which leaves out one that merely touches it.
        console.textStorage()->enumerateScopesForKey(
            ConsoleScopesKey, Range(index, 1), [&](const ScopePtr& scope, Index, bool&) {
                if (scope->range().contains(index))
                    names.append(scope->name()->text());
            });
        // Sorting makes the result independent of the order of enumeration, so tests can compare
        // it with a fixed string.
        names.sort();
        return names.join(u' ');
    }

    // Member order matters: defaults takes its path from folder, and console, which is given
    // pointers to defaults and the fakes, comes after them so that it is destroyed before them.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    FakeRunner runner;
    FakeDebugger debugger;
    FakeDocument document;
    Console console;
    int beeps = 0;
};

// The third argument of appendString asks for the output to begin on its own line. A line feed is
// added only if there is text before it and neither side brings one: "x" and "abc" give "x\nabc",
// while "x\n" and "abc" get no second one.
TEST(ConsoleTest, BreakLineStartsOutputOnANewLineOnlyWhenNeeded)
{
    struct Case {
        const char* name;
        QString before;
        QString appended;
        QString expected;
    } cases[] = {
        { "empty console", "", "abc", "abc" },
        { "after text", "x", "abc", "x\nabc" },
        { "after a line feed", "x\n", "abc", "x\nabc" },
        { "string starts with a line feed", "x", "\nabc", "x\nabc" },
    };
    for (const Case& c : cases) {
        RunningConsole console;
        console.console.appendString(c.before, {});
        console.console.appendString(c.appended, {}, true);
        EXPECT_EQ(console.text(), c.expected) << c.name;
    }
    RunningConsole console;
    // With nothing to append and nothing before it, even the flag must not leave a lone line feed.
    console.console.appendString(QString(), {}, true);
    EXPECT_EQ(console.text(), QString());
}

TEST(ConsoleTest, OutputLandsBeforeAWaitingPromptAndTheTypedCommandSurvives)
{
    RunningConsole console;
    console.console.appendString(QStringLiteral("start\n"), { QStringLiteral("console.stdout") });
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)  "));
    // The prompt came with two trailing spaces and is shown with one. "start\n" takes 6 characters
    // and "(lldb) " takes 7, hence the range (6, 7).
    EXPECT_EQ(console.text(), QStringLiteral("start\n(lldb) "));
    EXPECT_EQ(console.console.debuggerPromptRange(), Range(6, 7));
    EXPECT_EQ(console.scopesAt(6), QStringLiteral("console.prompt.debugger.active.lldb"));
    console.type(QStringLiteral("p tot"));
    EXPECT_EQ(console.text(), QStringLiteral("start\n(lldb) p tot"));
    // The command starts at 6 + 7 = 13, so this selects "to" in "p tot".
    console.view().setSelectedRange({ 15, 2 });

    console.console.appendString(QStringLiteral("more output\n"), { QStringLiteral("console.stdout") });
    // The 12 characters of "more output\n" go in before the prompt, so what follows moves by 12:
    // the prompt from 6 to 18, the selection from 15 to 27 and the command's first character from
    // 13 to 25.
    EXPECT_EQ(console.text(), QStringLiteral("start\nmore output\n(lldb) p tot"));
    EXPECT_EQ(console.console.debuggerPromptRange(), Range(18, 7));
    EXPECT_EQ(console.view().selectedRange(), Range(27, 2));
    EXPECT_TRUE(console.scopesAt(25).contains(QStringLiteral("console.command.typed.active.debugger.lldb")));
}

TEST(ConsoleTest, ClearingLeavesExactlyThePromptAndTheTypedCommand)
{
    RunningConsole console;
    console.console.appendString(QStringLiteral("output"), {});
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    // The output did not end its line, so the prompt brings its own line feed. Clearing has to
    // take that line feed away too, or the prompt would not start at 0.
    EXPECT_EQ(console.text(), QStringLiteral("output\n(lldb) "));
    console.type(QStringLiteral("bt"));
    console.console.clear();
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) bt"));
    EXPECT_EQ(console.console.debuggerPromptRange(), Range(0, 7));
}

TEST(ConsoleTest, PromptRulesForNewLinesBlanksAndDeletion)
{
    RunningConsole console;
    console.console.appendString(QStringLiteral("line\n"), {});
    // An empty prompt is replaced by "> ", so there is still something to type behind.
    console.console.displayDebuggerPrompt(QString());
    EXPECT_EQ(console.text(), QStringLiteral("line\n> "));
    console.console.removeDebuggerPrompt();
    EXPECT_EQ(console.text(), QStringLiteral("line\n"));
    EXPECT_FALSE(console.console.debuggerPromptRange().isValid());

    console.console.displayDebuggerPrompt(QStringLiteral("(Pdb) "));
    // The prompt stands at (5, 6) behind "line\n". Deleting 2 to 6 takes three characters before
    // it and its first two, so the remaining "db) " is tracked at (2, 4).
    console.console.deleteCharactersInRange({ 2, 5 }); // "ne\n(P"
    EXPECT_EQ(console.text(), QStringLiteral("lidb) "));
    EXPECT_EQ(console.console.debuggerPromptRange(), Range(2, 4));
}

TEST(ConsoleTest, TypingAtThePromptEditsTheCommandLine)
{
    RunningConsole console;
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    // The caret inside the prompt goes to its end; typing appends at the end.
    console.view().setSelectedRange({ 2, 0 });
    // Position 2 lies within the 7 characters of "(lldb) ", so the caret is pushed to 7, the first
    // place where a command can stand.
    EXPECT_EQ(console.view().selectedRange(), Range(7, 0));
    console.view().setSelectedRange({ 0, 0 });
    console.type(QStringLiteral("p"));
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) p"));
    // A selection across the prompt replaces only its part after the prompt.
    console.view().setSelectedRange({ 3, 5 });
    // The selection runs from 3 to 7, but only the "p" at 7 lies behind the prompt. That one
    // character becomes "bt" and the prompt stays whole.
    console.type(QStringLiteral("bt"));
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) bt"));
    EXPECT_TRUE(console.runner.input.isEmpty());

    console.type(QStringLiteral("\n"));
    // The line feed both ends the line in the text and goes out with the command. From here no
    // prompt is waiting, so its range turns invalid.
    EXPECT_EQ(console.runner.commands, QStringList { QStringLiteral("bt\n") });
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) bt\n"));
    EXPECT_FALSE(console.console.debuggerPromptRange().isValid());
    // Sending changes the scopes of what stays in the text: the prompt loses its "active" part,
    // and the command goes from "active" to "sent". Index 8 is the "t" of "bt".
    EXPECT_EQ(console.scopesAt(0), QStringLiteral("console.prompt.debugger.lldb"));
    EXPECT_TRUE(console.scopesAt(8).contains(QStringLiteral("console.command.typed.sent.debugger.lldb")));
}

TEST(ConsoleTest, AnEnteredPromptWithoutADebuggerNameIsNoLongerActive)
{
    RunningConsole console;
    // Without a name the scope has no last part for the debugger, so "active" itself stands at the
    // end. It must be dropped there as well as in the middle of a longer name.
    console.debugger.name.clear();
    console.console.displayDebuggerPrompt(QStringLiteral(">"));
    EXPECT_EQ(console.scopesAt(0), QStringLiteral("console.prompt.debugger.active"));
    // Text and line feed arrive in one insertion, which types the command and sends it.
    console.type(QStringLiteral("run\n"));
    EXPECT_EQ(console.scopesAt(0), QStringLiteral("console.prompt.debugger"));
}

TEST(ConsoleTest, ReturnOnAnEmptyLineResendsThePreviousCommand)
{
    RunningConsole console;
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    console.type(QStringLiteral("\n"));
    // With no older command to repeat, Return on the empty line only beeps; no empty command is
    // sent.
    EXPECT_EQ(console.beeps, 1);
    EXPECT_TRUE(console.runner.commands.isEmpty());

    console.runner.olderCommand = QStringLiteral("next");
    console.type(QStringLiteral("\n"));
    EXPECT_EQ(console.runner.commands, QStringList { QStringLiteral("next\n") });
    // The repeated command is also written behind the prompt, as if it had been typed. It starts
    // at 7, so index 9 checks the "x" of "next".
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) next\n"));
    EXPECT_TRUE(console.scopesAt(9).contains(QStringLiteral("console.command.typed.sent.debugger.lldb")));
}

TEST(ConsoleTest, ArrowsWalkTheCommandHistoryOrBeep)
{
    RunningConsole console;
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    // Down asks for a newer command, which the fake never has, so it beeps. The event is sent
    // straight to the text view and does not depend on keyboard focus.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(console.console.textView(), &down);
    EXPECT_EQ(console.beeps, 1);
    console.runner.olderCommand = QStringLiteral("frame variable");
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(console.console.textView(), &up);
    // Up only fills the command line; sending it would still take a Return.
    EXPECT_EQ(console.text(), QStringLiteral("(lldb) frame variable"));
    EXPECT_EQ(console.runner.asked, QList<bool>({ false, true }));
}

TEST(ConsoleTest, TypedInputGoesToTheProgramNotIntoTheText)
{
    RunningConsole console;
    // This is plain output that merely looks like a prompt. No debugger prompt is waiting, so
    // typed text goes to the runner at once and is not echoed into the view.
    console.console.appendString(QStringLiteral("prompt> "), {});
    console.type(QStringLiteral("a"));
    EXPECT_EQ(console.runner.input, QStringList { QStringLiteral("a") });
    EXPECT_EQ(console.text(), QStringLiteral("prompt> "));

    console.runner.input.clear();
    console.view().setSelectedRange({ 7, 1 });
    console.view().deleteBackward(nullptr);
    // Deleting backward sends the DEL character, 0x7F, and leaves the text alone, even though the
    // selection covers the last character of the output.
    EXPECT_EQ(console.runner.input, QStringList { QString(QChar(0x7F)) });

    console.runner.input.clear();
    // A selection in the output is not replaced by typing: "pro" stays and "xy" goes to the
    // program.
    console.view().setSelectedRange({ 0, 3 });
    console.type(QStringLiteral("xy"));
    EXPECT_EQ(console.runner.input, QStringList { QStringLiteral("xy") });
    EXPECT_EQ(console.text(), QStringLiteral("prompt> "));
}

TEST(ConsoleTest, AComposingInputMethodEventReachesTheTextView)
{
    RunningConsole console;
    // The event carries only preedit text and commits nothing. That text has to be visible in the
    // view while it is composed, but the program must not get it yet.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(console.console.textView(), &composing);
    EXPECT_EQ(console.text(), QStringLiteral("ka"));
    EXPECT_TRUE(console.runner.input.isEmpty());
}

TEST(ConsoleTest, InREPLModeInputGoesToTheDebugger)
{
    RunningConsole console;
    console.debugger.repl = true;
    console.console.displayDebuggerPrompt(QStringLiteral(">>>"));
    console.type(QStringLiteral("1+1"));
    // In REPL mode the text goes over as it is typed, without waiting for a Return and although a
    // prompt is showing.
    EXPECT_EQ(console.debugger.input, QStringList { QStringLiteral("1+1") });
    EXPECT_TRUE(console.runner.input.isEmpty());
}

TEST(ConsoleTest, TypesWaitForTheTerminalAndTheSwitchTogglesTheLiveConsole)
{
    RunningConsole console;
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeText);
    // While the terminal is forced the type stays at text. A request for another one is kept as
    // the wanted type and applied when the force ends; a click on the switch beeps.
    console.console.setTerminalForced(true);
    console.console.setConsoleType(ConsoleTypeHTML);
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeText);
    EXPECT_EQ(console.console.wantedConsoleType(), ConsoleTypeHTML);
    console.console.consoleTypeSegmentedControlDidClick(1);
    EXPECT_EQ(console.beeps, 1);
    console.console.setTerminalForced(false);
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeHTML);
    EXPECT_TRUE(console.console.textView()->enclosingScrollView()->isHidden());

    // Segment 0 selects the text type and turns the live console off, segment 1 selects HTML and
    // turns it on. It is set by hand here so that the first click has something to turn off.
    console.document.live = true;
    console.console.consoleTypeSegmentedControlDidClick(0);
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeText);
    EXPECT_FALSE(console.document.live);
    console.console.consoleTypeSegmentedControlDidClick(1);
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeHTML);
    EXPECT_TRUE(console.document.live);

    // A number that is no console type is ignored and the current type stays.
    console.console.setConsoleType(7);
    EXPECT_EQ(console.console.consoleType(), ConsoleTypeHTML);
}

// Output keeps the view at its end while it stands there; a user who scrolled up keeps their place, and
// scrolling back down to the end makes the view follow again.
TEST(ConsoleTest, OutputIsFollowedOnlyWhileTheViewStandsAtTheEnd)
{
    RunningConsole console;
    // Small enough that 100 lines overflow the view; otherwise there would be nothing to scroll.
    console.console.resize(400, 200);
    console.console.show();
    QApplication::processEvents();
    ConsoleEditor& view = console.view();
    QScrollBar* bar = view.enclosingScrollView()->verticalScrollBar();
    auto appendLines = [&](int from) {
        for (int i = from; i < from + 100; ++i)
            console.console.appendString(QStringLiteral("line %1\n").arg(i), {});
        // Pending layout and scroll events have to run before the geometry is read, or the checks
        // would see old values.
        QApplication::processEvents();
    };
    // One unit of tolerance absorbs rounding between the visible rectangle and the height of the
    // text.
    auto atEnd = [&] { return view.visibleRect().bottom() >= view.bounds().height() - 1; };
    // A scroll by the user ends its live session after a moment.
    auto settle = [&] {
        // Waits at most 100 times 20 ms, about 2 s. qWait runs the event loop, which timers need
        // in order to fire.
        for (int i = 0; i < 100 && view.isLiveScrolling() > 0; ++i)
            QTest::qWait(20);
    };

    appendLines(0);
    EXPECT_TRUE(atEnd());
    EXPECT_GT(view.visibleRect().top(), 0);

    // Moving the scroll bar stands for the user's scroll. Appending waits until that scroll has
    // settled, so the view's place is decided before new output arrives.
    bar->setValue(0);
    settle();
    appendLines(100);
    EXPECT_EQ(view.visibleRect().top(), 0);
    EXPECT_FALSE(atEnd());

    bar->setValue(bar->maximum());
    settle();
    appendLines(200);
    EXPECT_TRUE(atEnd()) << view.visibleRect().bottom() << " of " << view.bounds().height();
}

TEST(ConsoleTest, TheFirstTextTypeAppliesInFull)
{
    Console console;
    // Before the first choice the type is -1, equal to no real type, so choosing text counts as a
    // change and sets up the controls.
    EXPECT_EQ(console.consoleType(), -1);
    console.show();
    console.setConsoleType(ConsoleTypeText);
    EXPECT_EQ(console.consoleType(), ConsoleTypeText);
    // isHidden tells whether a widget was hidden explicitly, so the check does not depend on the
    // window really being on screen.
    EXPECT_FALSE(console.clearConsoleButton()->isHidden());
    EXPECT_FALSE(console.filter()->isHidden());
    EXPECT_TRUE(console.liveConsoleButton()->isHidden());
    console.setConsoleType(ConsoleTypeHTML);
    EXPECT_TRUE(console.clearConsoleButton()->isHidden());
    EXPECT_FALSE(console.liveConsoleButton()->isHidden());
}

// Records what the console asks of its renderer.
class FakeRenderer : public ConsoleRenderer {
public:
    void leaveType(int oldType, int newType) override
    {
        calls.append(QStringLiteral("leave %1 %2").arg(oldType).arg(newType));
    }
    QWidget* viewForType(int type) override
    {
        // The same widget is returned for every type, so only the log tells which type was asked
        // for.
        calls.append(QStringLiteral("view %1").arg(type));
        return &view;
    }
    void render(int type) override { calls.append(QStringLiteral("render %1").arg(type)); }
    void setWebMagnification(double magnification) override
    {
        calls.append(QStringLiteral("zoom %1").arg(magnification));
    }
    void documentWillClose() override { calls.append(QStringLiteral("close")); }
    QStringList calls;
    QWidget view;
};

TEST(ConsoleTest, RenderedTypesGoThroughTheRenderer)
{
    FakeRenderer* renderer = nullptr;
    // The console takes ownership of the renderer; the raw pointer is kept for the checks and is
    // valid only while that console lives.
    Console::setRendererFactory([&renderer](Console&) {
        auto made = std::make_unique<FakeRenderer>();
        renderer = made.get();
        return made;
    });
    {
        RunningConsole console;
        // The text type needs no renderer.
        EXPECT_EQ(renderer, nullptr);
        console.console.setConsoleType(ConsoleTypeHTML);
        ASSERT_NE(renderer, nullptr);
        // Ending the run renders the current type again, which is the second "render 1" in the
        // list.
        console.console.endRunning();
        console.console.setConsoleType(ConsoleTypeWebResource);
        console.console.setConsoleType(ConsoleTypePDF);
        console.console.setConsoleType(ConsoleTypeText);
        const QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));
        console.console.setConsoleType(ConsoleTypeHTML);
        console.console.setWebViewMagnification(2.0);
        EXPECT_TRUE(console.console.performKeyEquivalent(zero));
        console.console.documentWillClose();
        // The order is the contract: leave the old type, get the view, render. Here leaving is
        // reported from types 2 and 3, while the changes from 1 to 2 and from 0 to 1 report none.
        // Control+0 puts the zoom from 2 back to 1.
        EXPECT_EQ(renderer->calls,
            QStringList({ QStringLiteral("view 1"), QStringLiteral("render 1"), QStringLiteral("render 1"),
                QStringLiteral("view 2"), QStringLiteral("render 2"), QStringLiteral("leave 2 3"),
                QStringLiteral("view 3"), QStringLiteral("render 3"), QStringLiteral("leave 3 0"),
                QStringLiteral("view 1"), QStringLiteral("render 1"), QStringLiteral("zoom 2"),
                QStringLiteral("zoom 1"), QStringLiteral("close") }));
    }
    // The factory is static and its lambda refers to a local variable of this test, so it must not
    // remain set for the tests that follow.
    Console::setRendererFactory({});
}

TEST(ConsoleTest, ZoomKeysStopAtTheirLimits)
{
    RunningConsole console;
    console.console.setConsoleType(ConsoleTypeHTML);
    console.console.setWebViewMagnification(0.2);
    const QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::ControlModifier, QStringLiteral("-"));
    // At the lower limit the key still counts as handled, so it goes no further; the beep tells
    // that 0.2 was kept.
    EXPECT_TRUE(console.console.performKeyEquivalent(minus));
    EXPECT_EQ(console.beeps, 1);
    EXPECT_DOUBLE_EQ(console.console.webViewMagnification(), 0.2);
    const QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));
    EXPECT_TRUE(console.console.performKeyEquivalent(zero));
    EXPECT_DOUBLE_EQ(console.console.webViewMagnification(), 1.0);
    console.console.setConsoleType(ConsoleTypeText);
    // The text type has no web view to zoom, so the same key is left for others to handle.
    EXPECT_FALSE(console.console.performKeyEquivalent(zero));
}

TEST(ConsoleFilterTest, SelectorsCombineAsUnions)
{
    using Opt = std::optional<QString>;
    const Opt stdoutOnly = QStringLiteral("console.stdout");
    const Opt both = filterScopeSelectorAddingSelector(stdoutOnly, QStringLiteral("console.stderr"));
    // A union puts each member in parentheses, including the first one that stood alone. Adding a
    // member that is already there changes nothing.
    EXPECT_EQ(both, Opt(QStringLiteral("(console.stdout),(console.stderr)")));
    EXPECT_EQ(filterScopeSelectorAddingSelector(both, QStringLiteral("console.stderr")), both);
    EXPECT_EQ(filterScopeSelectorAddingSelector(std::nullopt, QStringLiteral("x")), Opt(QStringLiteral("x")));
    EXPECT_EQ(filterScopeSelectorRemovingSelector(both, QStringLiteral("console.stdout")),
        Opt(QStringLiteral("(console.stderr)")));
    // Removing the last member gives nullopt, which means no filter at all, and not an empty
    // selector.
    EXPECT_EQ(
        filterScopeSelectorRemovingSelector(Opt(QStringLiteral("(console.stderr)")), QStringLiteral("console.stderr")),
        std::nullopt);
    EXPECT_EQ(filterScopeSelectorRemovingSelector(stdoutOnly, QStringLiteral("console.stdout")), std::nullopt);
    EXPECT_EQ(filterScopeSelectorRemovingSelector(stdoutOnly, QStringLiteral("other")), stdoutOnly);
    EXPECT_EQ(combinedFilterScopeSelectors({}), std::nullopt);

    // Only a whole member of the union counts. A longer scope name that begins alike does not, nor
    // does a selector that is subtracted with "-".
    struct Case {
        const char* filter;
        bool member;
    } cases[] = { { "(console.stdout),(console.stderr)", true }, { "console.stdout", true },
        { "console.stdout.more", false }, { "(console.stderr)-(console.stdout)", false }, { "", false } };
    for (const Case& c : cases)
        EXPECT_EQ(filterScopeSelectorContainsSelector(QString::fromLatin1(c.filter), QStringLiteral("console.stdout")),
            c.member)
            << c.filter;
}

TEST(ConsoleFilterTest, APromptAddsTheDebuggingFilterOnlyOverAUserFilter)
{
    RunningConsole console;
    console.console.textView()->setFilterScopeSelector(
        ScopeSelector::compile(QStringLiteral("console.stdout"), ConsoleScopesKey));
    console.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    // The user's filter would hide the prompt and the command being typed, so a selector for both
    // joins the union while the prompt waits. Removing the prompt takes out just that member; the
    // parentheses remain.
    EXPECT_EQ(console.console.currentFilterSelectorText(),
        QStringLiteral("(console.stdout),((console.prompt.debugger.active, console.command.typed.active))"));
    console.console.removeDebuggerPrompt();
    EXPECT_EQ(console.console.currentFilterSelectorText(), QStringLiteral("(console.stdout)"));

    RunningConsole unfiltered;
    unfiltered.console.appendString(QStringLiteral("out\n"), {});
    unfiltered.console.filter()->setStringValue(QStringLiteral("zzz"));
    unfiltered.console.displayDebuggerPrompt(QStringLiteral("(lldb)"));
    // The text "zzz" in the filter field is not a scope filter, so the prompt adds no selector. It
    // hides the 4 characters of "out\n" while the prompt stays visible.
    EXPECT_EQ(unfiltered.console.currentFilterSelectorText(), QString());
    EXPECT_EQ(unfiltered.console.textView()->hiddenRanges(), RangeArray({ Range(0, 4) }));
}

TEST(ConsoleFilterTest, TitlesAndTheCancelledCustomPrompt)
{
    // The numbers 2, 4 and 8 are separate bits, and Program carries 6 = 2 + 4. Standard output and
    // standard error together therefore show its title, while 2 + 8 matches no item and joins the
    // two titles.
    QList<OutputMenuItem> items { { "All Output", {}, 0 },
        { "Standard Output Only", QStringLiteral("console.stdout"), 2 },
        { "Standard Error Only", QStringLiteral("console.stderr"), 4 },
        { "Errors", QStringLiteral("console.error"), 8 }, { "Program", qint64(6), 0 }, { "marker", {}, 0, false },
        { "dropped", QStringLiteral("x"), 0 } };
    const auto title = [&](const QString& selector) {
        // updateOutputMenuItems changes the list it is given and cuts it after the marker, so each
        // title starts from a fresh copy.
        QList<OutputMenuItem> copy = items;
        updateOutputMenuItems(copy, selector);
        return outputPopUpTitle(copy);
    };
    EXPECT_EQ(title(QString()), QStringLiteral("All Output"));
    // A single choice loses its " Only" in the button title; in a joined title it is kept.
    EXPECT_EQ(title(QStringLiteral("console.stderr")), QStringLiteral("Standard Error"));
    EXPECT_EQ(
        title(QStringLiteral("(console.stdout),(console.error)")), QStringLiteral("Standard Output Only + Errors"));
    EXPECT_EQ(title(QStringLiteral("(console.stdout),(console.stderr)")), QStringLiteral("Program"));
    EXPECT_EQ(
        title(QStringLiteral("(console.stdout),(console.stderr),(console.error)")), QStringLiteral("Custom Output"));
    QList<OutputMenuItem> copy = items;
    updateOutputMenuItems(copy, QString());
    EXPECT_EQ(copy.size(), 6); // the item after the marker is gone

    RunningConsole console;
    QAction* stderrItem = nullptr;
    QAction* customItem = nullptr;
    for (QAction* action : console.console.outputMenu()->actions()) {
        if (action->data().toString() == QLatin1String("console.stderr"))
            stderrItem = action;
        if (action->property("tag").toInt() == 1)
            customItem = action;
    }
    ASSERT_TRUE(stderrItem && customItem);
    console.console.outputPopUpButtonClicked(stderrItem);
    EXPECT_EQ(console.console.outputPopUpButton()->text(), QStringLiteral("Standard Error"));
    // This prompt answers at once with nullopt, as when the user cancels. The filter, the check
    // marks and the title must then stay with the earlier choice.
    console.console.setSelectorPrompt(
        [](const QString&, std::function<void(std::optional<QString>)> done) { done(std::nullopt); });
    console.console.outputPopUpButtonClicked(customItem);
    EXPECT_EQ(console.console.currentFilterSelectorText(), QStringLiteral("console.stderr"));
    EXPECT_TRUE(stderrItem->isChecked());
    EXPECT_FALSE(customItem->isChecked());
    EXPECT_EQ(console.console.outputPopUpButton()->text(), QStringLiteral("Standard Error"));
}

TEST(ConsoleSplitTest, PanesAreNeverBothCollapsedAndTheWidthComesFromTheTextView)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    ConsoleSplitView split(new QWidget, new QWidget); // the split owns its panes
    split.setDefaults(&defaults);
    EXPECT_TRUE(split.isDebuggerViewCollapsed());
    // Collapsing one pane opens the other if that was collapsed, so one of them stays visible in
    // either direction.
    split.setConsoleViewCollapsed(true);
    EXPECT_FALSE(split.isDebuggerViewCollapsed());
    EXPECT_TRUE(split.isConsoleViewCollapsed());
    split.setDebuggerViewCollapsed(true);
    EXPECT_TRUE(split.isDebuggerViewCollapsed());
    EXPECT_FALSE(split.isConsoleViewCollapsed());

    // The result fits (700 - 2 * 5) / 7 = 98.6, rounded down. With 300 it would be 41, which is
    // raised to the minimum of 80.
    EXPECT_EQ(ConsoleSplitRules::terminalColumns(700, 5, 7), 98);
    EXPECT_EQ(ConsoleSplitRules::terminalColumns(300, 5, 7), 80);
    // With true a position too far down is raised to 200; with false 450 is brought back to 400,
    // which is 100 short of the total of 500.
    EXPECT_EQ(ConsoleSplitView::constrainedPosition(10, 500, true), 200);
    EXPECT_EQ(ConsoleSplitView::constrainedPosition(450, 500, false), 400);
}

} // namespace
} // namespace qv

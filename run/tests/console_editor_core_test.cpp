/*
 * Drives the console's editing core through a fake editor that records text, scopes, selection,
 * scrolling and beeps. Output goes in with the scope of its kind, control sequences are resolved
 * against the output cursor, and colours end up as further scopes on the text. The tests follow
 * that path through overwriting, sequences split between pieces, the display and scrollback
 * limits, scrolling and debugger prompts. The last one checks the mapping from codes and commands
 * to scope and grammar names.
 */
#include "run/console_editor_core.h"
#include "run/console_scopes.h"
#include "run/tests/fake_console_editor.h"
#include "run/tests/terminal_test_support.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::terminalText;

const QStringList stdoutScope { QStringLiteral("console.stdout") };
const QStringList stderrScope { QStringLiteral("console.stderr") };

TEST(ConsoleEditorCoreTest, ColourCodesBecomeANSIScopesBesideTheOutputKind)
{
    test::FakeConsoleEditor editor;
    Range lines;
    // The escape sequences take no room in the text, so the reported range is the four characters
    // of "fail".
    editor.core.appendString(terminalText("␛[31mfail␛[0m"), stderrScope, &lines);
    EXPECT_EQ(editor.storage.string().toQString(), QStringLiteral("fail"));
    EXPECT_EQ(editor.scopesAt(0), QStringLiteral("console.ansi.color.foreground.red.regular console.stderr"))
        << editor.scopesAt(0).toStdString();
    // The colour code attribute must be gone from the storage once it has been turned into scopes.
    EXPECT_FALSE(editor.storage.attribute(SGRCodeAttributeName, 0, nullptr).isValid());
    EXPECT_EQ(lines, Range(0, 4));
    EXPECT_EQ(editor.core.cursorLocation(), 4);
    EXPECT_EQ(editor.selection, Range(4, 0));
    EXPECT_FALSE(editor.programmatic); // restored after the insertion

    // The line feed is at 4, so X is at 5 and Y at 6. The second sequence replaces the red
    // foreground by green and leaves bold in force, so attributes carry over from one character to
    // the next until changed.
    editor.core.appendString(terminalText("\n␛[1;31mX␛[38;5;2mY"), stdoutScope);
    EXPECT_EQ(editor.scopesAt(5),
        QStringLiteral("console.ansi.bold console.ansi.color.foreground.red.regular console.stdout"));
    EXPECT_EQ(editor.scopesAt(6),
        QStringLiteral("console.ansi.bold console.ansi.color.foreground.green.regular console.stdout"));
}

TEST(ConsoleEditorCoreTest, OverwrittenOutputTakesTheScopesOfItsOwnKind)
{
    test::FakeConsoleEditor editor;
    editor.core.appendString(QStringLiteral("abc"), stdoutScope);
    // The return takes the cursor back to 0, and X replaces "a" along with its scope. The cursor
    // then stays at 1, right after X, rather than going to the end.
    editor.core.appendString(QStringLiteral("\rX"), stderrScope);
    EXPECT_EQ(editor.storage.string().toQString(), QStringLiteral("Xbc"));
    EXPECT_TRUE(editor.scopesAt(0).contains(QStringLiteral("console.stderr")));
    EXPECT_EQ(editor.scopesAt(1), QStringLiteral("console.stdout"));
    EXPECT_EQ(editor.core.cursorLocation(), 1);
}

TEST(ConsoleEditorCoreTest, OutputAwayFromTheEndIsResolvedByItself)
{
    test::FakeConsoleEditor editor;
    editor.core.appendString(QStringLiteral("line one\nline two"), stdoutScope);
    editor.core.setCursorLocation(3);
    // Range {5, 3} is the word "one". The return goes back to the start of the inserted piece, not
    // of the line, so "ab" becomes "Xb" and "line " survives. The colour code leaves neither text
    // nor an ANSI scope here, and the cursor goes to the end of the storage although it was set to
    // 3.
    editor.core.insertString(terminalText("␛[31mab\rX"), { 5, 3 }, stderrScope);
    EXPECT_EQ(editor.storage.string().toQString(), QStringLiteral("line Xb\nline two"));
    EXPECT_TRUE(editor.scopesAt(5).contains(QStringLiteral("console.stderr")));
    EXPECT_FALSE(editor.scopesAt(5).contains(QStringLiteral("ansi")));
    EXPECT_EQ(editor.core.cursorLocation(), editor.storage.length());
}

TEST(ConsoleEditorCoreTest, ASequenceCutBetweenPiecesOfOutputActs)
{
    test::FakeConsoleEditor editor;
    // The unfinished sequence is held back, so nothing of it shows yet. With "2D" it is complete
    // and moves the cursor from 3 to 1, where X replaces "b".
    editor.core.appendString(terminalText("abc␛["), stdoutScope);
    EXPECT_EQ(editor.storage.string().toQString(), QStringLiteral("abc"));
    editor.core.appendString(QStringLiteral("2DX"), stdoutScope);
    EXPECT_EQ(editor.storage.string().toQString(), QStringLiteral("aXc"));
    // Held output of one kind shows before output of another; held output shows at the end of a run.
    editor.core.appendString(terminalText("␛[3"), stdoutScope);
    // A different kind of output must not complete the held sequence. The held characters are
    // written out as text at cursor 2, over the "c", and "e" follows them with its own scope.
    editor.core.appendString(QStringLiteral("e"), stderrScope);
    EXPECT_EQ(editor.storage.string().toQString(), terminalText("aX␛[3e")); // written at the cursor, after X
    editor.core.appendString(terminalText("␛"), stdoutScope);
    // Without this call the lone escape character would stay held, since more output could still
    // complete it.
    editor.core.flushHeldOutput();
    EXPECT_EQ(editor.storage.string().toQString(), terminalText("aX␛[3e␛"));
}

// The pipe cuts program output anywhere: the console must show the same text, with the output cursor in
// the same place and as many beeps, whether a piece came whole or in two.
TEST(ConsoleEditorCoreTest, OutputCutAnywhereGivesTheSameTextAsTheWhole)
{
    // One row of output to be cut at each position. The text in "before" is shown first and the
    // cursor is then placed over it, which lets a row start above the last line or, as in the last
    // row, beyond the end of the text.
    struct Case {
        const char* name;
        const char* before; // output already shown
        Index cursor; // the output cursor over it
        const char* output;
    };
    const Case cases[] = {
        // clang-format off
        { "bell without other controls", "",              0, "ab␇cd" },
        { "bell beside a return",        "",              0, "ab␇cd\r" },
        { "progress line",               "",              0, "  5%\r 25%\r100%\ndone" },
        { "progress with bells",         "",              0, "2␇d\r2d5o%␇nd s\r2d5o%" },
        { "backspaces",                  "",              0, "abc␈␈X␇␈Y" },
        { "erase the line",              "",              0, "50%␛[2K\r60%␛[K" },
        { "erase to the start",          "",              0, "abc␛[1K\rZ␛[0Jq" },
        { "cursor moves",                "",              0, "abcdef␛[3D␛[KX␛[5Cy␛[2Gz␛[0D␛[C!" },
        { "colours and cursor up",       "",              0, "␛[31mred␛[0m\n␛[1A␛[1mbold␛[0m" },
        { "CRLF line ends",              "",              0, "one\r\ntwo\r\n\r\nthree" },
        { "private modes",               "",              0, "a␛[?25lb␛[?1049hc␛[?2004l" },
        { "line feed above the last line","first\nsecond", 2, "\nZ" },
        { "controls above the last line","first\nsecond", 2, "X\nY\r␛[1mW␇" },
        { "CRLF above the last line",    "first\nsecond", 2, "Q\r\nR␈S" },
        { "overwrite across lines",      "ab\ncd",        1, "XYZ␛[DW" },
        { "cursor beyond the end",       "ab",             4, "x␛[2D\ry" },
        // clang-format on
    };
    // What must not depend on the cut: the text, the output cursor and the number of beeps.
    struct Shown {
        QString text;
        Index cursor = 0;
        int beeps = 0;
    };
    // Each run gets a fresh editor, so no held output or attributes leak from one cut to the next.
    // The final flush makes held characters part of the compared text.
    const auto show = [](const Case& row, const QStringList& pieces) {
        test::FakeConsoleEditor editor;
        editor.core.appendString(terminalText(row.before), stdoutScope);
        editor.core.setCursorLocation(row.cursor);
        for (const QString& piece : pieces)
            editor.core.appendString(piece, stdoutScope);
        editor.core.flushHeldOutput();
        return Shown { editor.storage.string().toQString(), editor.core.cursorLocation(), editor.beeps };
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString output = terminalText(row.output);
        const Shown whole = show(row, { output });
        // Both pieces are non-empty for each cut from 1 to size - 1, so the cuts also fall inside
        // escape sequences and between a return and its line feed.
        for (qsizetype cut = 1; cut < output.size(); ++cut) {
            const Shown split = show(row, { output.left(cut), output.mid(cut) });
            ASSERT_EQ(test::visibleTerminalText(split.text), test::visibleTerminalText(whole.text)) << "cut at " << cut;
            ASSERT_EQ(split.cursor, whole.cursor) << "cut at " << cut;
            ASSERT_EQ(split.beeps, whole.beeps) << "cut at " << cut;
        }
    }
    // The whole texts themselves, where the rules decide something worth seeing.
    const auto wholeText = [&](qsizetype index) { return show(cases[index], { terminalText(cases[index].output) }).text; };
    // The numbers index the table above, so a row inserted or moved there shifts them.
    EXPECT_EQ(wholeText(0), QStringLiteral("abcd"));
    // A return moves the cursor without erasing: the last "2d5o%" overwrites the first five
    // characters of "2d5o%nd s" and the rest stays.
    EXPECT_EQ(wholeText(3), QStringLiteral("2d5o%nd s"));
    EXPECT_EQ(wholeText(8), QStringLiteral("red\nbold")); // cursor up is not a move on a flat text
    // A line feed above the last line goes to the end of the text and starts a new line there,
    // instead of splitting "first" or stepping into "second".
    EXPECT_EQ(wholeText(11), QStringLiteral("first\nsecond\nZ"));
    // X replaces the "r" at 2, the line feed leads to a new last line, and the return lets W
    // replace Y.
    EXPECT_EQ(wholeText(12), QStringLiteral("fiXst\nsecond\nW"));
}

TEST(ConsoleEditorCoreTest, HidesTheHeadBeyondTheLengthLimit)
{
    test::FakeConsoleEditor editor;
    editor.core.clear(); // an empty console: only the limit changes
    EXPECT_EQ(editor.core.lengthLimit(), ConsoleEditorCore::DefaultLengthLimit);
    EXPECT_TRUE(editor.history.empty());
    editor.core.setLengthLimit(10); // the default limit with a shorter text
    // Fifteen characters against a limit of 10 hide the oldest five. They stay in the storage, as
    // the placeholder and forceDisplay() below rely on.
    editor.core.appendString(QString(15, u'x'), stdoutScope);
    EXPECT_EQ(editor.core.rangeNotDisplayed(), Range(0, 5));
    // The range to invalidate is stretched back to the start of the text and keeps its end at 13,
    // so that it takes in the hidden head.
    EXPECT_EQ(editor.core.hiddenRangesInvalidationRange({ 12, 1 }), Range(0, 13));

    // The head {0, 5} overlaps {3, 4}, so the two merge into {0, 7}, while {9, 1} does not touch
    // it and stays.
    RangeArray hidden { Range(3, 4), Range(9, 1) };
    const auto head = editor.core.addHiddenHead(hidden, { 0, 15 });
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->placeholder, QStringLiteral(" ... 5 more characters not displayed ... "));
    EXPECT_EQ(head->replacedCells, 1); // the head swallowed the first hidden range and takes its cell
    EXPECT_EQ(hidden, (RangeArray { Range(0, 7), Range(9, 1) }));
    RangeArray none;
    EXPECT_EQ(editor.core.addHiddenHead(none, { 0, 15 })->replacedCells, 0);
    // The asked range starts at 6, past the five hidden characters, so there is no head to add.
    EXPECT_FALSE(editor.core.addHiddenHead(none, { 6, 9 }).has_value());

    // Showing everything empties the hidden range, reports the old one for invalidation and
    // collapses the selection to its start.
    editor.selection = { 4, 3 };
    editor.core.forceDisplay();
    EXPECT_EQ(editor.core.rangeNotDisplayed(), Range(0, 0));
    EXPECT_EQ(editor.selection, Range(4, 0));
    EXPECT_EQ(editor.invalidatedHiddenRanges.back(), Range(0, 5));

    // Clearing also puts the length limit back to its default, so a custom limit has to be set
    // after it, as is done above.
    editor.core.clear();
    EXPECT_EQ(editor.storage.length(), 0);
    EXPECT_EQ(editor.core.cursorLocation(), 0);
    EXPECT_EQ(editor.core.lengthLimit(), ConsoleEditorCore::DefaultLengthLimit);
}

TEST(ConsoleEditorCoreTest, OutputPastTheScrollbackLimitDropsTheOldestLines)
{
    test::FakeConsoleEditor editor;
    // Dropping text shifts every location, so after each piece the loop compares text, cursor,
    // selection and scopes with what a plain concatenation predicts.
    editor.core.setScrollbackLimit(1000);
    QString all;
    for (int n = 0; n < 400; ++n) {
        // Coloured and plain pieces of both kinds, some ending inside a line.
        const QString piece = n % 3 == 0 ? QStringLiteral("line %1 ").arg(n) : QStringLiteral("out %1\n").arg(n);
        const bool error = n % 5 == 0;
        editor.core.appendString(error ? terminalText("␛[31m") + piece + terminalText("␛[0m") : piece,
            error ? stderrScope : stdoutScope);
        all += piece;
        const Index length = editor.storage.length();
        // The text is held to 800 characters here, below the limit of 1000 itself.
        ASSERT_LE(length, 800) << n;
        ASSERT_EQ(editor.storage.string().toQString(), all.right(length)) << n;
        // The character just before the kept text is the last one dropped. It must be a line feed,
        // unless nothing has been dropped yet.
        ASSERT_TRUE(length == all.size() || all[all.size() - length - 1] == u'\n') << n; // whole lines
        // Cursor and selection must move back by as much as was dropped, or they would point past
        // the end of the shortened text.
        ASSERT_EQ(editor.core.cursorLocation(), length) << n;
        ASSERT_EQ(editor.selection, Range(length, 0)) << n;
        // The scopes moved with the text: the last piece still carries its own kind.
        const QString scopes = editor.scopesAt(length - 1);
        ASSERT_TRUE(scopes.contains(error ? QStringLiteral("console.stderr") : QStringLiteral("console.stdout")))
            << n << scopes.toStdString();
        ASSERT_EQ(scopes.contains(QStringLiteral("color.foreground.red")), error) << n;
    }
    EXPECT_GT(editor.storage.length(), 700); // the oldest lines go down to seven tenths of the limit

    // One line longer than the limit keeps its newest characters.
    editor.core.appendString(QString(3000, u'y') + QStringLiteral("z"), stdoutScope);
    // With no line end to cut at, the cut falls inside the line: seven tenths of 1000 leaves 700
    // characters, 699 "y" and the "z".
    EXPECT_EQ(editor.storage.string().toQString(), QString(699, u'y') + QStringLiteral("z"));

    // Nothing is dropped under a debugger prompt.
    editor.promptRange = { editor.storage.length(), 0 };
    // The 500 characters join the 700 kept ones and give 1200, which is allowed to exceed the
    // limit while a prompt range is valid, even an empty one.
    editor.core.appendString(QString(500, u'p'), stdoutScope);
    EXPECT_EQ(editor.storage.length(), 1200);
}

TEST(ConsoleEditorCoreTest, FollowsOutputOnlyNearTheBottom)
{
    test::FakeConsoleEditor editor;
    struct Case {
        ConsoleScrollGeometry geometry;
        bool follows;
    };
    // The distance from the bottom is the content height less the scroll position and the visible
    // height: 1000 - 900 - 60 = 40 follows, 1000 - 800 - 60 = 140 does not. The last row is
    // exactly at the bottom, yet scrolling by the user takes precedence.
    const Case cases[] = {
        { { false, false, 0, 1000, 900, 60 }, true }, // 40 points above the bottom
        { { false, false, 0, 1000, 800, 60 }, false }, // 140 points above
        { { false, true, -10, 1000, 0, 60 }, true }, // anchored at the end
        { { true, true, 0, 1000, 940, 60 }, false }, // the user is scrolling
    };
    for (const Case& row : cases) {
        editor.geometry = row.geometry;
        EXPECT_EQ(editor.core.shouldScrollToBottom(), row.follows);
    }
    editor.geometry = cases[0].geometry;
    editor.core.appendString(QStringLiteral("x"), stdoutScope);
    EXPECT_EQ(editor.scrolledToEnd, 1);
    // The count stays at 1, so output that arrives while the view is far from the bottom leaves
    // the scroll position alone.
    editor.geometry = cases[1].geometry;
    editor.core.appendString(QStringLiteral("x"), stdoutScope);
    EXPECT_EQ(editor.scrolledToEnd, 1);
}

TEST(ConsoleEditorCoreTest, KeepsTheOutputCursorAcrossADebuggerPrompt)
{
    test::FakeConsoleEditor editor;
    editor.core.appendString(QStringLiteral("abcdef"), stdoutScope);
    // Saves location 6, the end of the program's output, before the prompt text moves the cursor
    // on.
    editor.core.saveCursorLocation();
    editor.promptRange = { 6, 0 };
    editor.selection = { 2, 0 };
    editor.core.appendString(QStringLiteral("(gdb) "), { QStringLiteral("console.prompt") });
    EXPECT_EQ(editor.selection, Range(2, 0)); // a prompt keeps the selection where it was
    editor.core.addDebuggerPromptCommandScope(QStringLiteral("lldb"), { 8, 2 });
    ASSERT_NE(editor.core.debuggerPromptCommandScope(), nullptr);
    EXPECT_EQ(editor.core.debuggerPromptCommandScope()->name()->text(),
        QStringLiteral("console.command.typed.active.debugger.lldb"));
    editor.core.removeDebuggerPromptCommandScope();
    EXPECT_EQ(editor.core.debuggerPromptCommandScope(), nullptr);
    editor.promptRange = Range::invalid();
    // Inserting an empty string over {6, 6} deletes the prompt and brings the text back to
    // "abcdef", so the saved location fits again.
    editor.core.insertString(QString(), { 6, 6 }, {});
    editor.core.restoreSavedCursorLocation();
    EXPECT_EQ(editor.core.cursorLocation(), 6);
    // The saved location outlives the first restore. With three characters left, the saved 6 is
    // limited to the text length of 3, and the selection goes along with the cursor.
    editor.core.insertString(QString(), { 3, 3 }, {});
    editor.core.restoreSavedCursorLocation();
    EXPECT_EQ(editor.core.cursorLocation(), 3); // the text got shorter
    EXPECT_EQ(editor.selection, Range(3, 0));
}

TEST(ConsoleScopesTest, NamesAndGrammars)
{
    struct Case {
        quint32 code;
        const char* name;
    };
    // The last digit picks the colour and the tens pick the group: 31 is regular foreground 1,
    // red, and 106 is bright background 6, cyan. Codes without a scope give an empty name; 38 is
    // one, as it needs further parameters to name a colour.
    const Case cases[] = {
        { 1, "console.ansi.bold" },
        { 21, "console.ansi.underline.double" },
        { 31, "console.ansi.color.foreground.red.regular" },
        { 47, "console.ansi.color.background.white.regular" },
        { 90, "console.ansi.color.foreground.black.bright" },
        { 106, "console.ansi.color.background.cyan.bright" },
        { 7, "" },
        { 38, "" },
    };
    for (const Case& row : cases)
        EXPECT_EQ(scopeNameForANSIEscapeCode(row.code), QString::fromUtf8(row.name)) << row.code;
    // The grammar is the host language plus the last part of the command scope, with two special
    // cases: pdb becomes "pdb-python", and xdebug uses the PHP host whatever language is passed
    // in. A bare debugger name without dots works too.
    EXPECT_EQ(grammarNameForTypedCommand("source.c", "console.command.typed.active.debugger.lldb"), "source.c.lldb");
    EXPECT_EQ(grammarNameForTypedCommand("source.python", "console.command.typed.active.debugger.pdb"),
        "source.python.pdb-python");
    EXPECT_EQ(
        grammarNameForTypedCommand("source.js", "console.command.typed.active.debugger.xdebug"), "source.php.xdebug");
    EXPECT_EQ(grammarNameForTypedCommand("source.c", "gdb"), "source.c.gdb");
    // The host variable is supplied for the "syntax" key; the "console" key gets no variables at
    // all, rather than an empty map.
    EXPECT_EQ(ConsoleEditorCore::includeVariablesForKey("syntax", "source.c"),
        (QVariantMap { { QStringLiteral("host"), QStringLiteral("source.c") } }));
    EXPECT_FALSE(ConsoleEditorCore::includeVariablesForKey("console", "source.c").has_value());
}

} // namespace
} // namespace qv

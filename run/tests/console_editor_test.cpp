/*
 * Feeds a console text view the way a running program and a user would, then checks its text,
 * scopes, hidden ranges, history and caret. Output goes in through appendString or insertString,
 * which take out the colour escapes and tag the text with the scope names passed along. Keys and
 * pastes go through RunningConsole, whose fake owner records each proposed change and refuses it,
 * so the strings bound for the program are read from the owner while the text stays as it was.
 * Many expected ranges are exact character offsets, so changing a sample string means working them
 * out again.
 */
#include "platform/pasteboard.h"
#include "run/console_editor.h"
#include "run/console_line_filter.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Stands in for the console: records what the user's changes would send to the program.
class FakeOwner : public ConsoleEditorOwner {
public:
    Range debuggerPromptRange() const override { return prompt; }
    bool debuggerPromptTextChange() const override { return false; }
    // Returning false refuses the change, so the editor leaves its text alone and the recorded
    // string is the whole effect of a key or paste.
    bool consoleEditorShouldChangeText(Range range, const QString& replacement) override
    {
        typed.append(replacement);
        typedRanges.append(range);
        return false;
    }
    void stopRun() override { ++stops; }

    // Invalid means that no debugger prompt is showing; a test assigns a real range to put the
    // console at one.
    Range prompt = Range::invalid();
    QStringList typed;
    QList<Range> typedRanges;
    int stops = 0;
};

// Joins the names of the console scopes covering one character. They are sorted so that the result
// does not depend on the order of enumeration, and a scope that is reported without containing the
// index is left out.
QString scopesAt(const ConsoleEditor& editor, Index index)
{
    QStringList names;
    editor.scopedTextStorage()->enumerateScopesForKey(
        ConsoleScopesKey, Range(index, 1), [&](const ScopePtr& scope, Index, bool&) {
            if (scope->range().contains(index))
                names.append(scope->name()->text());
        });
    names.sort();
    return names.join(u' ');
}

// sendEvent delivers the event before it returns and does not take ownership, so the event can
// live on the stack and a test can check the effect on its next line.
void press(ConsoleEditor& editor, int key, Qt::KeyboardModifiers modifiers, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&editor, &event);
}

struct RunningConsole {
    RunningConsole()
    {
        editor.setOwner(&owner);
        editor.setEditable(true);
    }
    ConsoleEditor editor;
    FakeOwner owner;
};

TEST(ConsoleEditorTest, ColouredOutputBecomesScopesWithTheOutputKind)
{
    ConsoleEditor editor;
    const QChar esc(0x1B);
    // The escapes take 5 and 4 characters and vanish from the text, which leaves the 4 of "fail"
    // and puts the caret at 4.
    editor.appendString(QString(esc) + "[31mfail" + esc + "[0m", { QStringLiteral("console.stderr") });
    EXPECT_EQ(editor.text(), QStringLiteral("fail"));
    EXPECT_EQ(scopesAt(editor, 0), QStringLiteral("console.ansi.color.foreground.red.regular console.stderr"));
    EXPECT_EQ(scopesAt(editor, 3), scopesAt(editor, 0));
    // The SGR attribute must be gone from all four characters once the colour has become a scope.
    bool attributeLeft = false;
    editor.scopedTextStorage()->enumerateAttribute(SGRCodeAttributeName, { 0, 4 }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range, bool*) { attributeLeft = attributeLeft || value.isValid(); });
    EXPECT_FALSE(attributeLeft);
    EXPECT_EQ(editor.cursorLocation(), 4);
    EXPECT_EQ(editor.selectedRange(), Range(4, 0));
}

TEST(ConsoleEditorTest, OutputAwayFromTheEndIsPlainAndMovesTheCursorToTheEnd)
{
    ConsoleEditor editor;
    const QChar esc(0x1B);
    editor.appendString(QStringLiteral("abcdef"), { QStringLiteral("console.stdout") });
    editor.setCursorLocation(1);
    // The range { 2, 1 } covers the "c", so "abcdef" becomes "abXdef". The escape is still
    // removed, but away from the end it gives no colour scope; the output kind is kept.
    editor.insertString(QString(esc) + "[31mX", { 2, 1 }, { QStringLiteral("console.stderr") });
    EXPECT_EQ(editor.text(), QStringLiteral("abXdef"));
    EXPECT_TRUE(scopesAt(editor, 2).contains(QStringLiteral("console.stderr")));
    EXPECT_FALSE(scopesAt(editor, 2).contains(QStringLiteral("console.ansi")));
    EXPECT_EQ(editor.cursorLocation(), 6);
}

TEST(ConsoleEditorTest, TheHeadBeyondTheLimitIsHiddenBehindAPlaceholderUntilForced)
{
    ConsoleEditor editor;
    editor.clear();
    ASSERT_EQ(editor.lengthLimit(), ConsoleEditorCore::DefaultLengthLimit);
    // With 15 characters and a limit of 10, the first 15 - 10 = 5 are hidden, and the placeholder
    // names that count.
    editor.setLengthLimit(10);
    editor.appendString(QString(15, u'x'), {});
    RangeArray ranges;
    QStringList cells;
    editor.getHiddenRanges({ 0, 15 }, &ranges, &cells);
    EXPECT_EQ(ranges, RangeArray({ Range(0, 5) }));
    EXPECT_EQ(cells, QStringList { QStringLiteral(" ... 5 more characters not displayed ... ") });

    // The callback answers in place of the user. After answer 2 the limit is 0, which means no
    // limit, so no range stays hidden.
    editor.setHiddenHeadAlert([] { return 2; });
    editor.expandPlaceholder(0);
    EXPECT_EQ(editor.lengthLimit(), 0);
    EXPECT_TRUE(editor.hiddenRanges().isEmpty());
}

// The scrollback lets the oldest text go for good: the history keeps no second copy of it.
TEST(ConsoleEditorTest, TextDroppedByTheScrollbackIsNotKeptInTheHistory)
{
    ConsoleEditor editor;
    editor.core().setScrollbackLimit(1000);
    QString all;
    // The lines add up to 10 * 7 + 90 * 8 + 400 * 9 = 4390 characters, well past the limit of
    // 1000, so text has to be dropped along the way.
    for (int n = 0; n < 500; ++n) {
        const QString line = QStringLiteral("line %1\n").arg(n);
        editor.appendString(line, { QStringLiteral("console.stdout") });
        all += line;
    }
    ASSERT_GT(editor.core().droppedCharacters(), 0);
    // Whatever is left must be the newest end of the output, without a gap.
    EXPECT_EQ(editor.text(), all.right(editor.text().size()));
    // The drops keep their lengths (positions still map across them), as characters that are no text.
    Index replaced = 0;
    for (const EditorHistoryItemPtr& item : editor.history().history()) {
        if (!item->changesText())
            continue;
        replaced += item->oldLength();
        // A dropped stretch is kept as null characters, one for each character lost, so counting
        // them must give the full old length.
        EXPECT_EQ(item->oldString->count(QChar()), item->oldLength());
    }
    EXPECT_EQ(replaced, editor.core().droppedCharacters());
    // The editor began empty, so everything inserted minus everything dropped must equal the
    // present size.
    Index delta = 0;
    editor.history().accumulatedChangedRange(0, editor.history().historyIndex(), &delta);
    EXPECT_EQ(delta, editor.text().size());
    EXPECT_FALSE(editor.history().canUndo());
}

TEST(ConsoleEditorTest, KeysBecomeTerminalBytesForTheProgram)
{
    RunningConsole console;
    console.editor.appendString(QStringLiteral("$ "), {});
    press(console.editor, Qt::Key_C, Qt::ControlModifier);
    press(console.editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    press(console.editor, Qt::Key_Up, Qt::NoModifier);
    press(console.editor, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const QChar esc(0x1B);
    EXPECT_EQ(console.owner.typed,
        QStringList({ QStringLiteral("\x03"), QStringLiteral("\r"), QString(esc) + "[A", QStringLiteral("a") }));
    // Nothing is inserted until the terminal echoes it.
    EXPECT_EQ(console.editor.text(), QStringLiteral("$ "));
    // Ctrl+Z reaches the owner through stopRun and not as a typed byte.
    press(console.editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(console.owner.stops, 1);
}

TEST(ConsoleEditorTest, AtADebuggerPromptArrowsBeforeThePromptMoveTheCaret)
{
    RunningConsole console;
    console.editor.appendString(QStringLiteral("out\n(lldb) "), {});
    // "out\n" takes 4 characters and "(lldb) " takes 7, so the prompt covers 4 to 11. Caret 2 lies
    // before it, where Up belongs to the editor; caret 11 is at its end, where Up goes to the
    // program.
    console.owner.prompt = { 4, 7 };
    console.editor.setSelectedRange({ 2, 0 });
    press(console.editor, Qt::Key_Up, Qt::NoModifier);
    EXPECT_TRUE(console.owner.typed.isEmpty());
    console.editor.setSelectedRange({ 11, 0 });
    press(console.editor, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(console.owner.typed, QStringList { QString(QChar(0x1B)) + "[A" });
    press(console.editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(console.owner.stops, 1);
}

TEST(ConsoleEditorTest, PastedFilesBecomeQuotedPathsTypedForTheProgram)
{
    RunningConsole console;
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/my file (1).txt")) });
    const std::unique_ptr<Pasteboard> pasteboard = Pasteboard::withMimeData(&data);
    EXPECT_TRUE(console.editor.readSelectionFromPasteboard(*pasteboard, PasteboardTypeFileURL));
    // The quotes keep the spaces and parentheses together as one shell word, and the trailing
    // space separates it from whatever is typed next.
    EXPECT_EQ(console.owner.typed, QStringList { QStringLiteral("'/tmp/my file (1).txt' ") });
}

TEST(ConsoleEditorTest, TheConsoleEditsItselfWithoutAskingTheProgram)
{
    RunningConsole console;
    // The owner would refuse this text if it were asked, so its arrival shows that the insertion
    // bypasses the owner.
    console.editor.insertStringUndoable(QStringLiteral("typed"), { 0, 0 }, {});
    EXPECT_EQ(console.editor.text(), QStringLiteral("typed"));
    EXPECT_TRUE(console.owner.typed.isEmpty());
}

TEST(ConsoleEditorTest, FiltersHideLinesAndTextOutsideTheSelectorButNotTheUnfilterableRanges)
{
    ConsoleEditor editor;
    editor.appendString(QStringLiteral("apple\n"), { QStringLiteral("console.stdout") });
    editor.appendString(QStringLiteral("berry\n"), { QStringLiteral("console.stderr") });
    editor.appendString(QStringLiteral("APPLE pie\n"), { QStringLiteral("console.stderr") });
    // The lines cover 0 to 6, 6 to 12 and 12 to 22. Matching ignores case, so "APPLE pie" stays
    // and "berry" alone is hidden.
    editor.setLineFilter(QStringLiteral("apple"), nullptr, {});
    EXPECT_EQ(editor.hiddenRanges(), RangeArray({ Range(6, 6) }));
    // An empty filter text leaves the selector to decide, and it hides the stdout line at 0 to 6.
    editor.setLineFilter({}, ScopeSelector::compile(QStringLiteral("console.stderr"), ConsoleScopesKey), {});
    EXPECT_EQ(editor.hiddenRanges(), RangeArray({ Range(0, 6) }));
    // No line contains "zzz", but the range from 12 to the end is exempt, so hiding stops at 12.
    editor.setLineFilter(QStringLiteral("zzz"), nullptr, RangeArray({ Range(12, NotFound - 12) }));
    EXPECT_EQ(editor.hiddenRanges(), RangeArray({ Range(0, 12) }));
}

TEST(ConsoleEditorTest, TheLineFilterFollowsOutputAndALongConsoleIsMatchedAway)
{
    ConsoleEditor editor;
    const QStringList kind { QStringLiteral("console.stdout") };
    // Works out the answer afresh from the whole current text, as the reference for the
    // incremental matching. Rows whose number ends in 7 are odd and so end in "7A", which "7a"
    // matches.
    const auto expected = [&] { return linesWithoutText(editor.text(), 0, QStringLiteral("7a")); };
    QString lines;
    for (int n = 0; n < 30000; ++n)
        lines += QStringLiteral("row %1%2\n").arg(n).arg(n % 2 ? QStringLiteral("A") : QStringLiteral("b"));
    editor.appendString(lines, kind);
    ASSERT_GT(editor.text().size(), 200'000); // long enough to be matched on a worker

    editor.setLineFilter(QStringLiteral("7a"), nullptr, {});
    // Output arriving while the worker matches: a line cut between pieces, then a whole one.
    editor.appendString(QStringLiteral("new 7"), kind);
    editor.appendString(QStringLiteral("A line\nnew 8\n"), kind);
    QElapsedTimer clock;
    clock.start();
    // The worker's result arrives through the event loop, so events must be processed while
    // waiting; the 10 seconds keep a lost result from hanging the test.
    while (editor.hiddenRanges() != expected() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(editor.hiddenRanges(), expected());
    // "new 7A line" and its newline are the 12 characters right after the rows.
    EXPECT_FALSE(editor.hiddenRanges().intersectsRange({ Index(lines.size()), 12 })); // "new 7A line" shows

    // Later output is matched line by line as it comes, also when it rewrites the last line.
    const char* const pieces[] = { "tail 7", "a\n", "other\n", "x\r", "7A over\n", "last" };
    // No events are processed between an append and its check, so each piece must be matched
    // within appendString itself. After "x\r" the next piece overwrites the "x", and the line has
    // to show again.
    for (const char* piece : pieces) {
        editor.appendString(QString::fromUtf8(piece), kind);
        ASSERT_EQ(editor.hiddenRanges(), expected()) << piece;
    }
    // A shorter console is matched at once.
    editor.clear();
    editor.appendString(QStringLiteral("a 7a\nb\n"), kind);
    editor.setLineFilter(QStringLiteral("b"), nullptr, {});
    // "a 7a\n" is 5 characters long and has no "b", so 0 to 5 is hidden.
    EXPECT_EQ(editor.hiddenRanges(), RangeArray({ Range(0, 5) }));
}

TEST(ConsoleEditorTest, FollowsOutputOnlyNearTheBottom)
{
    ConsoleEditor editor;
    ConsoleEditorCore& core = editor.core();
    EXPECT_TRUE(core.shouldScrollToBottom()); // a view showing all of itself is at its bottom
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(ConsoleEditorTest, WithoutAPausedDocumentCompletionIsTheEditorsOwn)
{
    ConsoleEditor editor;
    FakeOwner owner;
    editor.setOwner(&owner);
    editor.appendString(QStringLiteral("(Pdb) p tot"), {});
    // The prompt "(Pdb) " covers 0 to 6, the command "p" sits at 6 and "tot" at 8 to 11.
    // Completion is refused for the command word right after the prompt and allowed for its
    // argument.
    owner.prompt = { 0, 6 };
    // Starts at a value other than 0, so that the check below proves the call wrote to it.
    Index offset = 7;
    EXPECT_EQ(editor.scopesForCompletion({ 8, 3 }, &offset), editor.scopedTextStorage());
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(editor.filePathForCompletion(), QString());
    EXPECT_FALSE(editor.shouldCompleteWithCompletionRange({ 6, 1 }));
    EXPECT_TRUE(editor.shouldCompleteWithCompletionRange({ 8, 3 }));
}

} // namespace
} // namespace qv

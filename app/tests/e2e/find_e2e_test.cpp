// Find next and previous, find and select, and taking the selection as the search text, driven through
// the Find menu and its keys in the assembled program.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"

#include <QMainWindow>
#include <QWidget>

namespace qv::e2e {
namespace {

// Each test puts a caret into a small text, takes the search text from there with a key or menu
// item, and then compares the selections after every further step. The find bar is not opened in
// these tests, so the finder works from the selection alone. Steps build on each other: a find
// starts from the selection that the step before it left, and so their order cannot be changed
// freely.
class Find : public E2ETest {
protected:
    Editor& openText(const QString& name, const QByteArray& bytes, Index caret)
    {
        Editor& opened = open(writeFile(name, bytes));
        opened.setSelectedRanges({ Range(caret, 0) });
        processEvents();
        return opened;
    }
    // The badge is looked up by object name on every call and is null while there is none. Hidden
    // children are found as well, so a null result means that the badge is gone from the window,
    // not just invisible.
    QWidget* badge() const { return window()->findChild<QWidget*>(QStringLiteral("wrapAroundBadge")); }
};

TEST_F(Find, FindNextAndPreviousWalkTheMatchesOfTheSelectedWordAndWrapAround)
{
    // The matches start at 0, 8 and 16, and the caret at 1 is inside the first one.
    openText(QStringLiteral("walk.txt"), "foo bar foo baz foo\n", 1);
    // This needs a finder without any search text, so it has to come before the first Ctrl+E.
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Find/Find Next"))) << "nothing to find yet";
    press(QStringLiteral("Ctrl+E"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 3) })) << "the word at the caret is selected";
    press(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(8, 3) })) << "the next match, not the selected one";
    menu(QStringLiteral("Edit/Find/Find Next"));
    EXPECT_EQ(selections(), QList<Range>({ Range(16, 3) }));
    EXPECT_FALSE(badge());
    press(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 3) })) << "past the end, from the start again";
    EXPECT_TRUE(badge()) << "the wrap-around badge shows";
    // Going back from 0 wraps to 16, the last match.
    press(QStringLiteral("Ctrl+Shift+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(16, 3) })) << "backwards from the start: from the end";
    EXPECT_TRUE(waitUntil([&] { return !badge(); }, 3000)) << "the badge fades away";
    EXPECT_EQ(text(), QStringLiteral("foo bar foo baz foo\n"));
}

TEST_F(Find, FoldedTextIsNeverFound)
{
    Editor& e = openText(QStringLiteral("fold.txt"), "foo one\nfoo two\nfoo one\n", 0);
    // The middle line is hidden.
    e.setLineFilter(QStringLiteral("one"));
    processEvents();
    // Makes sure that the filter really hid something. Without a hidden range, the finds below
    // would not test folding at all.
    ASSERT_FALSE(e.hiddenRanges().isEmpty());
    press(QStringLiteral("Ctrl+E"));
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 3) }));
    // The lines start at 0, 8 and 16, and only the one at 8 lacks "one". The find therefore goes
    // from 0 straight to 16.
    press(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(16, 3) })) << "the hidden match is passed over";
    press(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 3) })) << "and wraps to the first";
    press(QStringLiteral("Ctrl+Shift+E"));
    press(QStringLiteral("Ctrl+Shift+E"));
    for (const Range r : selections())
        EXPECT_NE(r.location, 8) << "select all occurrences leaves the hidden match alone";
}

TEST_F(Find, FindAndSelectAddsMatchesAndTakesTheLastStepBack)
{
    // "word" at 10, 20 and 30.
    openText(QStringLiteral("select.txt"), "aaaaaaaaa word bbbb word cccc word\n", 11);
    press(QStringLiteral("Ctrl+E"));
    ASSERT_EQ(selections(), QList<Range>({ Range(10, 4) }));
    const struct {
        const char* keys;
        QList<Range> expected;
    } steps[] = {
        { "Ctrl+Alt+G", { Range(10, 4), Range(20, 4) } },
        { "Ctrl+Alt+G", { Range(10, 4), Range(20, 4), Range(30, 4) } },
        { "Ctrl+Alt+Shift+G", { Range(10, 4), Range(20, 4) } },
        // The match at 30 is skipped now: the walk wraps to 10, which stays selected once.
        { "Ctrl+Alt+G", { Range(10, 4), Range(20, 4) } },
    };
    // The steps share one selection, each starting where the one before ended, so a failing step
    // can make those after it fail too.
    for (const auto& step : steps) {
        press(QString::fromLatin1(step.keys));
        EXPECT_EQ(selections(), step.expected) << step.keys;
    }
    // The list is ordered by position, not by time. After the wrap the latest selection is the
    // match at 10, though the one at 20 stands last in the list.
    EXPECT_EQ(editor().selectedRanges().at(editor().latestSelection()), Range(10, 4));
}

TEST_F(Find, UsingTheSelectionAgainAddsTheNextMatch)
{
    openText(QStringLiteral("again.txt"), "word x word y word\n", 2);
    press(QStringLiteral("Ctrl+E"));
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 4) }));
    // The selection is already the search text, so the same key now extends it: the match at 0
    // stays and the one at 7 joins, while the third at 14 is left for another press.
    press(QStringLiteral("Ctrl+E"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 4), Range(7, 4) }));
}

TEST_F(Find, TheSelectionVariantsPickTheWordAndTheMatching)
{
    // Each case gives the menu item, the caret, the range that the item selects and the range that
    // Ctrl+G selects after it. Caret 6 lies between the two spaces: forward takes "beta" at 7,
    // backwards takes "alpha" at 0. Only the pick runs backwards; the find after it still goes
    // forward, to 12.
    const struct {
        const char* name;
        const char* item;
        Index caret;
        Range taken;
        Range next;
    } cases[] = {
        { "caret between spaces, forward", "Edit/Find/Use Selection for Find", 6, Range(7, 4), Range(21, 4) },
        { "caret between spaces, backwards", "Edit/Find/Use Selection for Find Backwards", 6, Range(0, 5),
            Range(12, 5) },
        { "contains matching finds inside words", "Edit/Find/Use Selection for Find", 1, Range(0, 5), Range(12, 5) },
        { "whole-word matching passes over alphabet", "Edit/Find/Use Selection for Find (Whole Word)", 1,
            Range(0, 5), Range(26, 5) },
    };
    for (const auto& c : cases) {
        // "alpha" at 0, inside "alphabet" at 12 and whole at 26; "beta" at 7 and 21.
        openText(QStringLiteral("variants.txt"), "alpha  beta alphabet beta alpha\n", c.caret);
        menu(QString::fromLatin1(c.item));
        EXPECT_EQ(selections(), QList<Range>({ c.taken })) << c.name;
        press(QStringLiteral("Ctrl+G"));
        EXPECT_EQ(selections(), QList<Range>({ c.next })) << c.name;
        // Every case opens the same file name, so the windows are closed to let the next one start
        // with a fresh document and its own caret.
        program().closeAllWindows();
    }
}

TEST_F(Find, SelectAllOccurrencesEndsWithEveryMatchSelected)
{
    Editor& e = openText(QStringLiteral("all.py"), "item = item + item\n", 1);
    // The test waits until the file is known as Python, so that the key presses meet an editor
    // with its grammar in place.
    ASSERT_TRUE(waitUntil([&] { return e.grammar() == QStringLiteral("source.python"); }));
    processEvents(50);
    // The first press may go to the editor's own editing of all occurrences; the second selects them all.
    press(QStringLiteral("Ctrl+Shift+E"));
    press(QStringLiteral("Ctrl+Shift+E"));
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 4), Range(7, 4), Range(14, 4) }));
}

} // namespace
} // namespace qv::e2e

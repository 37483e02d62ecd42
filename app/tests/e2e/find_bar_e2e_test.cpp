// The find bar in the front document window: shown by Ctrl+F and the Find menu, searched by typing,
// walked with Return, hidden with Escape, and the editor's undo reached from its field.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace qv::e2e {
namespace {

// Each test writes its own file, opens it in the front window, sends keys, menu items or clicks,
// and reads back the selections, the text and the focus. The helpers start from the current editor
// on each call, so they follow the bar as it appears and goes. Showing, hiding and focus changes
// are polled with waitUntil, while the selections after typing or a find are read at once, which
// holds these searches to finishing within the key press.
class FindBar : public E2ETest {
protected:
    Editor& openText(const QString& name, const QByteArray& bytes, Index caret)
    {
        Editor& opened = open(writeFile(name, bytes));
        // A zero-length range is a caret. Searches start from it, so each test fixes it instead of
        // relying on where the editor puts the caret on opening.
        opened.setSelectedRanges({ Range(caret, 0) });
        processEvents();
        return opened;
    }
    // The cast to a reference throws std::bad_cast if the editor's text finder is of another type,
    // so a wrong setup ends the test here instead of passing a null on.
    EditorFindBar& findBar() const { return dynamic_cast<EditorFindBar&>(editor().textFinder()); }
    // The bar as the window shows it: null when it is not in the window or not shown.
    QWidget* shownBar() const
    {
        EditorViewManager* manager = editor().viewManager();
        QWidget* bar = manager ? manager->findBarView() : nullptr;
        // Existing is not enough: the view must be visible and belong to the front window. A bar
        // that is kept but hidden, or sits in another window, counts as not shown.
        return bar && bar->isVisible() && bar->window() == window() ? bar : nullptr;
    }
    FindBarFieldEditor* searchField() const
    {
        FindBarViewController* controller = findBar().driver().findBarViewController();
        // The controller may be null, and then the field is null too. A focus check against this
        // result therefore means something only once the bar is known to be up.
        return controller ? controller->findSearchField() : nullptr;
    }
};

TEST_F(FindBar, CtrlFShowsTheBarTypingSearchesReturnGoesOnEscapeHidesIt)
{
    Editor& e = openText(QStringLiteral("bar.txt"), "one foo two foo three foo\n", 0);
    // Measured before the bar appears. The same number serves twice: the text must start lower
    // while the bar is up, and exactly here again once it is hidden.
    const int textTopBefore = e.viewManager()->scrollView()->geometry().top();
    press(QStringLiteral("Ctrl+F"));
    ASSERT_TRUE(waitUntil([&] { return shownBar() != nullptr; })) << "the bar shows in the window";
    QWidget* bar = shownBar();
    EXPECT_GE(bar->height(), 20) << "the bar has a real height";
    EXPECT_GT(bar->width(), 200);
    // Both geometries are relative to the parent widget, so the comparison relies on the bar and
    // the scroll view being placed in the same one.
    EXPECT_LE(bar->geometry().bottom(), e.viewManager()->scrollView()->geometry().top())
        << "the text sits below the bar, not under it";
    EXPECT_GT(e.viewManager()->scrollView()->geometry().top(), textTopBefore);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }))
        << "the focus is in the search field";

    type(QStringLiteral("foo"));
    EXPECT_EQ(searchField()->text(), QStringLiteral("foo"));
    // The matches start at 4, 12 and 22. Typing selects the one at 4, and each Return moves on by
    // one, so two of them reach the last.
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 3) })) << "typing finds the first match";
    press(QStringLiteral("Return"));
    EXPECT_EQ(selections(), QList<Range>({ Range(12, 3) })) << "Return goes to the next match";
    EXPECT_EQ(QApplication::focusWidget(), searchField()) << "and the focus stays in the field";
    press(QStringLiteral("Return"));
    EXPECT_EQ(selections(), QList<Range>({ Range(22, 3) }));

    press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return shownBar() == nullptr; })) << "Escape hides the bar";
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &e; })) << "the focus is back in the text";
    EXPECT_EQ(e.viewManager()->scrollView()->geometry().top(), textTopBefore) << "the text has its room back";
    // The selection is still the match at 22, the last one, so the next find wraps to 4. It also
    // shows that the search text outlives the hidden bar.
    press(QStringLiteral("Ctrl+G"));
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 3) })) << "the search goes on from the keyboard";
    EXPECT_EQ(text(), QStringLiteral("one foo two foo three foo\n"));
}

// The finder's match count shows in the bar's search field, and the replace field's text is what
// Replace writes.
TEST_F(FindBar, TheBarShowsTheMatchCountAndReplacesWithItsReplaceField)
{
    openText(QStringLiteral("count.txt"), "word one word two word\n", 0);
    press(QStringLiteral("Ctrl+Alt+F"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
    type(QStringLiteral("word"));
    FindBarViewController* controller = findBar().driver().findBarViewController();
    // The count arrives some time after the typing, so it is polled, and the label is printed on
    // failure to show what stood there instead.
    EXPECT_TRUE(waitUntil([&] { return controller->label() == QStringLiteral("3 matches"); }))
        << controller->label().toStdString();
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == controller->replaceField(); }));
    type(QStringLiteral("term"));
    // The menu item is used while the focus is still in the replace field, so the replacement must
    // reach the finder without the field being left first.
    menu(QStringLiteral("Edit/Find/Replace All"));
    EXPECT_EQ(text(), QStringLiteral("term one term two term\n"));
}

TEST_F(FindBar, TheFindMenuShowsTheBarAndTheReplaceRow)
{
    openText(QStringLiteral("menu.txt"), "alpha beta\n", 0);
    // The ellipsis is one character and part of the item's path, so a changed menu title breaks
    // the lookup here.
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Find…")));
    menu(QStringLiteral("Edit/Find/Find…"));
    ASSERT_TRUE(waitUntil([&] { return shownBar() != nullptr; }));
    // Taken while only the search row shows. It is the unit for the check below: the full bar must
    // be twice as high, and 52 in all makes each row 26.
    const int findOnly = shownBar()->height();
    menu(QStringLiteral("Edit/Find/Find and Replace…"));
    FindBarViewController* controller = findBar().driver().findBarViewController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(waitUntil([&] { return controller->replaceView()->isVisible(); })) << "the replace row shows";
    // The bar is asked for again on every poll and tested for null first, because it may be
    // missing from the window while the layout changes.
    EXPECT_TRUE(waitUntil([&] { return shownBar() && shownBar()->height() == 2 * findOnly; }))
        << "the bar grows by the replace row";
    EXPECT_EQ(shownBar()->height(), 52);
    // The bottom of a QRect is its top plus height minus one. A bar 52 high at top 0 has its
    // bottom at 51, and the text must start at 52, with no gap and no overlap.
    EXPECT_EQ(editor().viewManager()->scrollView()->geometry().top(), shownBar()->geometry().bottom() + 1)
        << "the text begins right below the bar";
    EXPECT_LE(shownBar()->geometry().bottom(), editor().viewManager()->scrollView()->geometry().top());
    // Shown again while shown: the field takes the focus with its text selected.
    press(QStringLiteral("Ctrl+F"));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
}

TEST_F(FindBar, TypingOnAfterATextWithoutMatchesDoesNotBeep)
{
    openText(QStringLiteral("beep.txt"), "nothing to see here\n", 0);
    int beeps = 0;
    // The signal is counted at the finder, so the test needs no sound and tells a silent search
    // from one that beeps.
    const QMetaObject::Connection counting
        = QObject::connect(&findBar().finder(), &TextFinder::beep, [&] { ++beeps; });
    press(QStringLiteral("Ctrl+F"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
    type(QStringLiteral("zq"));
    // The first text already has no match, and this one makes a failing search longer. Both cases
    // must stay quiet and leave the caret at 0.
    type(QStringLiteral("xyz"));
    EXPECT_EQ(beeps, 0) << "no beep at every key";
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 0) })) << "the selection stays";
    // An explicit find still beeps when nothing is found.
    press(QStringLiteral("Return"));
    EXPECT_EQ(beeps, 1);
    // The lambda writes to a local variable by reference, so the connection has to end before that
    // variable goes out of scope.
    QObject::disconnect(counting);
}

TEST_F(FindBar, UndoInTheSearchFieldUndoesTheLastChangeOfTheText)
{
    // The caret stands at 3, after "abc" and before the line break, so the typed letters land at
    // the end of the first line.
    Editor& e = openText(QStringLiteral("undo.txt"), "abc\n", 3);
    type(QStringLiteral("XY"));
    ASSERT_EQ(text(), QStringLiteral("abcXY\n"));
    press(QStringLiteral("Ctrl+F"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
    // Now both the field and the document hold a fresh change, so the undo below has to choose
    // between them. One undo removes "XY" whole, since the two letters form one step.
    type(QStringLiteral("b"));
    press(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(text(), QStringLiteral("abc\n")) << "the editor's last change is undone";
    EXPECT_EQ(QApplication::focusWidget(), &e) << "and the focus is in the editor";
    EXPECT_EQ(searchField()->text(), QStringLiteral("b")) << "the field keeps what was typed";
}

TEST_F(FindBar, QuotesAndDashesStayAsTyped)
{
    openText(QStringLiteral("quotes.txt"), "say \"it\" -- 'so'\n", 0);
    press(QStringLiteral("Ctrl+F"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
    // The match starts at the quote at 4 and is 7 long: four characters for the quoted word, a
    // space and two hyphens. Curled quotes or a joined dash would change the field's text and
    // match nothing in the file.
    type(QStringLiteral("\"it\" --"));
    EXPECT_EQ(searchField()->text(), QStringLiteral("\"it\" --"));
    EXPECT_EQ(selections(), QList<Range>({ Range(4, 7) }));
}

TEST_F(FindBar, TheArrowsFindAndAltClickFindsAndSelects)
{
    openText(QStringLiteral("arrows.txt"), "ab ab ab ab\n", 0);
    press(QStringLiteral("Ctrl+F"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(); }));
    type(QStringLiteral("ab"));
    // The matches start at 0, 3, 6 and 9. The caret is at 0, and a match that begins right at the
    // caret counts, so the first one is taken.
    ASSERT_EQ(selections(), QList<Range>({ Range(0, 2) }));
    FindBarSegmentedControl* arrows = findBar().driver().findBarViewController()->previousNextControl();
    // Button 0 is the previous arrow and button 1 the next; the rest of the test depends on this
    // order.
    QWidget* previous = arrows->button(0);
    QWidget* next = arrows->button(1);
    clickWidget(next);
    EXPECT_EQ(selections(), QList<Range>({ Range(3, 2) })) << "next";
    clickWidget(next, std::nullopt, Qt::AltModifier);
    EXPECT_EQ(selections(), QList<Range>({ Range(3, 2), Range(6, 2) })) << "Alt-click adds the next match";
    clickWidget(next, std::nullopt, Qt::AltModifier);
    EXPECT_EQ(selections(), QList<Range>({ Range(3, 2), Range(6, 2), Range(9, 2) }));
    // With Alt, previous drops the match at 9 that was added last. It does not add the one at 0,
    // although that lies before the selection.
    clickWidget(previous, std::nullopt, Qt::AltModifier);
    EXPECT_EQ(selections(), QList<Range>({ Range(3, 2), Range(6, 2) })) << "Alt-click on previous takes the step back";
    // A plain click gives up the multiple selection. The result is the match at 0, so the step
    // back starts from the first selected range at 3; from the one at 6 it would give 3.
    clickWidget(previous);
    EXPECT_EQ(selections(), QList<Range>({ Range(0, 2) })) << "previous";
    EXPECT_EQ(text(), QStringLiteral("ab ab ab ab\n"));
}

} // namespace
} // namespace qv::e2e

// The search shared by every window's finder, the recent searches, the validation of the Find menu and
// the find bar's keys and pattern menus, in the assembled program.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_shared_search.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

namespace qv::e2e {
namespace {

// Drives the running program with keystrokes, menu items and clicks, then compares the find bar's
// fields, the finder's state and the text's selection with fixed ranges. A test opens files,
// brings up the bar and waits for the focus before it types, because keys go to whatever holds the
// focus. The helpers without an editor argument ask for the current editor when called, so after a
// window switch they give the other window's fields. The search and the recents are shared by the
// windows, so the order of steps within a test matters.
class FindShared : public E2ETest {
protected:
    // The cast is to a reference, so a text finder of another type throws std::bad_cast instead of
    // giving null.
    static EditorFindBar& findBarOf(Editor& e) { return dynamic_cast<EditorFindBar&>(e.textFinder()); }
    static FindBarViewController* controllerOf(Editor& e) { return findBarOf(e).driver().findBarViewController(); }
    // Gives null while the window has no find bar controller; focusIn turns that into a failed
    // wait rather than a crash.
    FindBarFieldEditor* searchField() const
    {
        FindBarViewController* controller = controllerOf(editor());
        return controller ? controller->findSearchField() : nullptr;
    }
    FindBarFieldEditor* replaceField() const
    {
        FindBarViewController* controller = controllerOf(editor());
        return controller ? controller->replaceField() : nullptr;
    }
    // The widget is looked up once, by the caller, and only the focus is polled. A null widget
    // therefore waits out the whole timeout and returns false.
    bool focusIn(QWidget* widget) { return waitUntil([&] { return widget && QApplication::focusWidget() == widget; }); }
    // Brings a window to the front with the focus in its text, as a click into it does.
    void activate(Editor& e)
    {
        e.window()->activateWindow();
        e.setFocus(Qt::OtherFocusReason);
        processEvents(50);
    }
    void openFindBar()
    {
        press(QStringLiteral("Ctrl+F"));
        // A failed ASSERT leaves only this helper, not the test that called it. The macro also
        // needs the function to return void.
        ASSERT_TRUE(focusIn(searchField()));
    }
    static QAction* itemTitled(QMenu* menu, const QString& title)
    {
        for (QAction* item : menu->actions()) {
            // A menu text may carry its shortcut after a tab, so only the part before the tab is
            // compared, and it must match exactly.
            if (item->text().section(QLatin1Char('\t'), 0, 0) == title)
                return item;
        }
        return nullptr;
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        // The patterns live in the standard defaults, which outlast a test, so they would
        // otherwise show up in the next one. Removing the key last also drops a value written
        // during the base teardown.
        UserDefaults::standard().removeObjectForKey(FindBarViewController::UserPatternsKey);
    }
};

TEST_F(FindShared, ASearchInOneWindowFillsAnotherWindowsFieldWhenItComesToTheFront)
{
    Editor& a = open(writeFile(QStringLiteral("a.txt"), "alpha Foo foo\n"));
    Editor& b = open(writeFile(QStringLiteral("b.txt"), "beta foo Foo\n"));
    ASSERT_NE(a.window(), b.window());
    activate(a);
    openFindBar();
    menu(QStringLiteral("Edit/Find/Regular Expression"));
    menu(QStringLiteral("Edit/Find/Ignore Case"));
    EXPECT_FALSE(menuItem(QStringLiteral("Edit/Find/Ignore Case"))->isChecked());
    type(QStringLiteral("fo+"));
    // In "alpha Foo foo" the words start at 6 and 10. With case ignored the match would be Foo at
    // 6, so 10 shows that the toggle took effect.
    EXPECT_EQ(selections(), QList<Range>({ Range(10, 3) })) << "case matters now";

    activate(b);
    // Checked before B's bar is opened: coming to the front must be enough to hand over the
    // search.
    EXPECT_EQ(findBarOf(b).finder().searchString(), QStringLiteral("fo+"));
    openFindBar();
    EXPECT_EQ(searchField()->text(), QStringLiteral("fo+")) << "B's field shows A's search";
    EXPECT_EQ(findBarOf(b).finder().matchingType(), TextFinderMatchingType::RegularExpression);
    EXPECT_FALSE(findBarOf(b).finder().ignoreCase());
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Regular Expression")));
    EXPECT_TRUE(menuItem(QStringLiteral("Edit/Find/Regular Expression"))->isChecked());
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(focusIn(&b));
    b.setSelectedRanges({ Range(0, 0) });
    press(QStringLiteral("Ctrl+G"));
    // "beta foo Foo" has foo at 5. Taken literally, "fo+" occurs nowhere in this text, so a match
    // needs the regular expression option to have come along.
    EXPECT_EQ(selections(), QList<Range>({ Range(5, 3) })) << "B searches with A's options";

    // Another search in B reaches A when A comes to the front again.
    openFindBar();
    // Relies on the reopened field having its old text selected; otherwise the search would become
    // "fo+beta".
    type(QStringLiteral("beta"));
    activate(a);
    EXPECT_EQ(controllerOf(a)->findSearchField()->text(), QStringLiteral("beta"));
}

TEST_F(FindShared, TheFindMenuIsEnabledWhereItsActionsCanRun)
{
    Editor& e = open(writeFile(QStringLiteral("menu.txt"), "one two one\n"));
    e.setSelectedRanges({ Range(0, 0) });
    // One menu item and its expected state in three situations, which check picks by column number
    // 0, 1 or 2.
    struct Row {
        const char* item;
        bool withoutSearch;
        bool withSearchAndCaret;
        bool withSearchAndSelection;
    };
    const Row rows[] = {
        { "Find…", true, true, true },
        { "Find Next", false, true, true },
        { "Find Previous", false, true, true },
        { "Find and Select Next", false, true, true },
        { "Select All Matches", false, true, true },
        { "Select All Matches in Selection", false, false, true },
        { "Replace", false, true, true },
        { "Replace All", false, true, true },
        { "Replace All in Selection", false, false, true },
        { "Replace and Find", true, true, true },
        { "Use Selection for Find", true, true, true },
        { "Insert Pattern…", true, true, true },
    };
    const auto check = [&](int column, const char* situation) {
        for (const Row& row : rows) {
            const bool expected = column == 0 ? row.withoutSearch : column == 1 ? row.withSearchAndCaret
                                                                                : row.withSearchAndSelection;
            EXPECT_EQ(menuItemEnabled(QStringLiteral("Edit/Find/") + QString::fromUtf8(row.item)), expected)
                << row.item << ", " << situation;
        }
    };
    // Has to run before anything is typed, since the search text stays set after the bar is
    // closed.
    check(0, "no search text");
    openFindBar();
    type(QStringLiteral("one"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(focusIn(&e));
    e.setSelectedRanges({ Range(4, 0) });
    check(1, "a caret");
    // Covers "one two", characters 0 to 6. Only a selection with length enables the two "in
    // Selection" items.
    e.setSelectedRanges({ Range(0, 7) });
    check(2, "a selection");
}

TEST_F(FindShared, KeysOfTheFieldsReplaceFindAndMoveTheFocus)
{
    Editor& e = open(writeFile(QStringLiteral("keys.txt"), "cat dog cat dog\n"));
    // Showing the replace row with a word selected makes it the search text and focuses the replace field.
    e.setSelectedRanges({ Range(4, 3) });
    press(QStringLiteral("Ctrl+Alt+F"));
    ASSERT_TRUE(focusIn(replaceField()));
    EXPECT_EQ(searchField()->text(), QStringLiteral("dog"));

    type(QStringLiteral("fox"));
    press(QStringLiteral("Return"));
    EXPECT_EQ(text(), QStringLiteral("cat fox cat dog\n")) << "on a match, Return replaces";
    // Replacing dog at 4 with fox keeps the length, so the second dog is still at 12.
    EXPECT_EQ(selections(), QList<Range>({ Range(12, 3) })) << "and finds the next";
    // The caret now sits on no match while the keys still go to the replace field, so Return has
    // nothing to replace.
    e.setSelectedRanges({ Range(0, 0) });
    press(QStringLiteral("Return"));
    EXPECT_EQ(text(), QStringLiteral("cat fox cat dog\n")) << "elsewhere it only finds";
    EXPECT_EQ(selections(), QList<Range>({ Range(12, 3) }));

    // Tab without a replace row goes to the text; Escape in the search field hides the bar.
    menu(QStringLiteral("Edit/Find/Find…"));
    ASSERT_TRUE(focusIn(searchField()));
    // The row is still shown from Ctrl+Alt+F, and Tab would go to its field. The focus is already
    // in the search field, so hiding the row does not take it away.
    findBarOf(e).driver().hideReplaceInterface();
    press(QStringLiteral("Tab"));
    EXPECT_TRUE(focusIn(&e)) << "Tab without the replace row goes to the text";
    EXPECT_EQ(text(), QStringLiteral("cat fox cat dog\n")) << "no tab typed";
    openFindBar();
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(focusIn(&e));
    EXPECT_FALSE(findBarOf(e).driver().isFindBarVisible());
}

TEST_F(FindShared, TypingMakesOneRecentSearchAndRecentsAreStoredForTheNextStart)
{
    Editor& e = open(writeFile(QStringLiteral("recent.txt"), "foo food fool\n"));
    openFindBar();
    type(QStringLiteral("fo"));
    type(QStringLiteral("o"));
    press(QStringLiteral("Ctrl+G"));
    EXPECT_TRUE(focusIn(&e)) << "a find action shows its selection in the text";
    openFindBar();
    type(QStringLiteral("food"));
    const QList<TextFinderSearch> recents = TextFinderSharedSearch::shared().recents();
    // At least two, not exactly two, because the recents are shared and may hold searches from
    // earlier tests.
    ASSERT_GE(recents.size(), 2);
    EXPECT_EQ(recents.at(0).searchString, QStringLiteral("food")) << "after an action, typing starts an entry";
    EXPECT_EQ(recents.at(1).searchString, QStringLiteral("foo")) << "f, fo, foo made one entry";

    // The operation menu lists them; picking one searches for it again.
    QMenu* operations = controllerOf(e)->operationPopUp()->menu();
    // Emitting the signal stands in for opening the pop-up, so the items are brought up to date
    // without a menu on screen.
    Q_EMIT operations->aboutToShow();
    // The four leading spaces belong to the title, and the options in it must match those the
    // search was made with.
    QAction* foo = itemTitled(operations, QStringLiteral("    Find \"foo\", Contains, Ignore Case"));
    ASSERT_TRUE(foo);
    e.setSelectedRanges({ Range(13, 0) });
    foo->trigger();
    EXPECT_EQ(searchField()->text(), QStringLiteral("foo"));
    // Picking an entry moves it to the front: food, foo becomes foo, food, the order the stored
    // file must show below.
    EXPECT_EQ(TextFinderSharedSearch::shared().recents().first().searchString, QStringLiteral("foo"));

    // What the next start reads: the stored settings file, read afresh.
    ASSERT_TRUE(bool(UserDefaults::standard().synchronize()));
    // A second object on the same path reads what was written to disk, not the values the running
    // program holds in memory.
    UserDefaults stored(UserDefaults::standard().storagePath());
    TextFinderSharedSearch restarted(stored);
    ASSERT_GE(restarted.recents().size(), 2);
    EXPECT_EQ(restarted.recents().at(0).searchString, QStringLiteral("foo"));
    EXPECT_EQ(restarted.recents().at(1).searchString, QStringLiteral("food"));
    EXPECT_EQ(restarted.pasteboardString(), QStringLiteral("foo"));
}

TEST_F(FindShared, ThePatternMenuOpensFromTheFieldAndInsertsAtTheCaret)
{
    Editor& e = open(writeFile(QStringLiteral("pattern.txt"), "a.b a1b a.b7\n"));
    openFindBar();
    type(QStringLiteral("a.b"));

    // The field's pattern button opens the menu under the caret.
    FindBarFieldEditor* field = searchField();
    QToolButton* button = nullptr;
    for (QToolButton* candidate : field->findChildren<QToolButton*>()) {
        if (candidate->defaultAction() && candidate->defaultAction()->objectName() == QLatin1String("findPatternButton"))
            button = candidate;
    }
    ASSERT_TRUE(button);
    clickWidget(button);
    // The controller is asked again on each poll, since the menu may not exist until the click has
    // been handled.
    ASSERT_TRUE(waitUntil([&] { return controllerOf(e)->patternMenu() && controllerOf(e)->patternMenu()->isVisible(); }));
    QMenu* patterns = controllerOf(e)->patternMenu();
    EXPECT_TRUE(itemTitled(patterns, QStringLiteral("Current Search As Regular Expression")));
    QAction* digits = itemTitled(patterns, QStringLiteral("Digits"));
    ASSERT_TRUE(digits);
    patterns->setActiveAction(digits);
    // The menu is a window of its own, so the key is sent to that window and not to the one with
    // the field.
    press(QStringLiteral("Return"), patterns->windowHandle());
    // Inserting Digits turns the literal search into a regular expression first: a.b becomes a\.b,
    // then \d goes in at the caret. That makes six characters, hence the cursor position 6.
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("a\\.b\\d"); }));
    EXPECT_EQ(field->cursorPosition(), 6);
    EXPECT_EQ(findBarOf(e).finder().matchingType(), TextFinderMatchingType::RegularExpression);
    // In "a.b a1b a.b7" only a.b7, at 8 with length 4, has a real dot and a digit after the b.
    EXPECT_EQ(selections(), QList<Range>({ Range(8, 4) })) << "the search follows the field";

    // The Find menu's item opens it too, from the text.
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(focusIn(&e));
    menu(QStringLiteral("Edit/Find/Insert Pattern…"));
    ASSERT_TRUE(waitUntil([&] { return controllerOf(e)->patternMenu() && controllerOf(e)->patternMenu()->isVisible(); }));
    EXPECT_FALSE(itemTitled(controllerOf(e)->patternMenu(), QStringLiteral("Current Search As Regular Expression")))
        << "already a regular expression";
    // An open pop-up takes the keyboard and mouse, so it is closed before the test ends.
    controllerOf(e)->patternMenu()->close();
}

} // namespace
} // namespace qv::e2e

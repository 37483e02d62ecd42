/*
 * Checks how WindowController keeps its tabs: where a new one goes, which one is selected after a
 * close or a step, how tabs move, and when the tab bar and menu titles change. The fixture turns
 * on "PreferTabs", so documents opened one after another share a window. Expected results are then
 * read from the order of the documents, the selected tab and the back history. Tests that depend
 * on tab order set "InsertNewTabs" themselves, and tests with a table run TearDown and SetUp for
 * each row so that no row sees the tabs of the one before.
 */
#include "documents/windows/tests/window_test_support.h"

namespace qv {
namespace {

using testing::WindowTest;

// Every document opens as a tab of one window.
class WindowControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base goes first, so the preference is written after whatever the base does to the
        // defaults.
        WindowTest::SetUp();
        UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    }
    QList<Document*> openAll(const QStringList& list)
    {
        QList<Document*> opened;
        for (const QString& name : list)
            opened.append(open(name));
        return opened;
    }
};

TEST_F(WindowControllerTest, InsertNewTabsPlacesTheNewTab)
{
    struct Case {
        int setting;
        int expectedIndex;
    };
    // With B selected at index 1 of A, B, C, setting 0 puts D at the end (3), setting 1 at the
    // front (0) and setting 2 right after the selected tab (2).
    for (const Case row : { Case { 0, 3 }, Case { 1, 0 }, Case { 2, 2 } }) {
        SCOPED_TRACE(row.setting);
        // The framework has already run SetUp when the body starts, so a row begins by undoing it;
        // the SetUp of the last row is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        const QList<Document*> three = openAll({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") });
        WindowController* window = windowOf(three.first());
        UserDefaults::standard().setInteger(0, QStringLiteral("InsertNewTabs"));
        ASSERT_EQ(names(window->documents()), (QStringList { "A", "B", "C" }));
        // Opening leaves the last tab selected, where "at the end" and "after the selected one"
        // would both give 3. Selecting B keeps the two settings apart.
        window->selectTabForDocument(three.at(1));
        UserDefaults::standard().setInteger(row.setting, QStringLiteral("InsertNewTabs"));
        Document* added = open(QStringLiteral("D"));
        EXPECT_EQ(window->tabViewItemForDocument(added), row.expectedIndex);
        EXPECT_EQ(window->tabView()->selectedDocument(), added);
        EXPECT_EQ(window->document(), added);
    }
}

TEST_F(WindowControllerTest, ClosingTheSelectedTabSelectsTheNextPlaceToShow)
{
    struct Case {
        const char* name;
        const char* visitFirst; // a tab selected before the one that closes, or none
        const char* closing;
        const char* expected;
    };
    // Opening leaves D selected. In the first row A and then C are visited, so closing C goes back
    // to A. With the history emptied, closing D at the right end falls to C on its left, and
    // closing B at index 1 selects C, which slides from 2 to 1. Closing A, which is not selected,
    // leaves D as it was.
    const Case cases[] = {
        { "back history names another tab", "A", "C", "A" },
        { "last tab: its left neighbour", nullptr, "D", "C" },
        { "middle tab: the one sliding into its place", nullptr, "B", "C" },
        { "a tab that is not selected", nullptr, "A", "D" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        UserDefaults::standard().setInteger(0, QStringLiteral("InsertNewTabs"));
        const QList<Document*> all = openAll({ "A", "B", "C", "D" });
        WindowController* window = windowOf(all.first());
        const auto named = [&](const char* name) {
            for (Document* document : all) {
                if (document->displayName() == QLatin1String(name))
                    return document;
            }
            // The cast gives both return statements the same type, which a lambda with a deduced
            // return type needs; a bare nullptr would not compile here.
            return static_cast<Document*>(nullptr);
        };
        if (row.visitFirst)
            window->selectTabForDocument(named(row.visitFirst));
        // A is closed just in the row about a tab that is not selected, so it must not be selected
        // first.
        if (QLatin1String(row.closing) != QLatin1String("A"))
            window->selectTabForDocument(named(row.closing));
        // Opening the tabs can itself leave places in the history, and a place in the history
        // comes before a neighbour. Emptying it lets the neighbour rule decide.
        if (!row.visitFirst)
            window->setNavigationBackStack({});
        named(row.closing)->close();
        EXPECT_EQ(window->tabView()->selectedDocument(), named(row.expected));
        // A place that still named the closed document would let going back lead to a tab that no
        // longer exists.
        for (const NavigationItemPtr& item : window->navigationBackStack())
            EXPECT_NE(item->documentIdentifier(), named(row.closing)->identifier());
    }
}

TEST_F(WindowControllerTest, TabBarHiddenHidesTheBarOfASingleTab)
{
    UserDefaults::standard().setBool(true, QStringLiteral("TabBarHidden"));
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    // The preference hides the bar just while there is a single tab: B brings it back, and closing
    // B hides it again.
    EXPECT_TRUE(window->isTabBarHidden());
    Document* b = open(QStringLiteral("B"));
    EXPECT_FALSE(window->isTabBarHidden());
    b->close();
    EXPECT_TRUE(window->isTabBarHidden());

    // Hidden by command while several tabs are open, the bar stays hidden as tabs are added.
    UserDefaults::standard().setBool(false, QStringLiteral("TabBarHidden"));
    // A is still open, so these make three tabs, and with the preference off the bar shows.
    openAll({ "C", "D" });
    ASSERT_FALSE(window->isTabBarHidden());
    // The command does more than hide the bar: it marks it as explicitly hidden and writes the
    // preference. The mark separates this from the case above, where a further tab brought the bar
    // back; a second toggle clears it.
    window->toggleTabBarVisible();
    EXPECT_TRUE(window->isTabBarHidden());
    EXPECT_TRUE(window->tabBarControlExplicitlyHidden());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("TabBarHidden")));
    open(QStringLiteral("E"));
    EXPECT_TRUE(window->isTabBarHidden());
    window->toggleTabBarVisible();
    EXPECT_FALSE(window->isTabBarHidden());
    EXPECT_FALSE(window->tabBarControlExplicitlyHidden());
}

TEST_F(WindowControllerTest, NextAndPreviousTabWrapAround)
{
    const QList<Document*> all = openAll({ "A", "B", "C" });
    WindowController* window = windowOf(all.first());
    UserDefaults::standard().setInteger(0, QStringLiteral("InsertNewTabs"));
    // Indices start at 0: from C at 2 the next tab is A at 0, and from there the previous ones are
    // C at 2 and B at 1.
    window->selectTabAtIndex(2);
    window->selectNextTab();
    EXPECT_EQ(window->tabView()->selectedIndex(), 0);
    window->selectPreviousTab();
    EXPECT_EQ(window->tabView()->selectedIndex(), 2);
    window->selectPreviousTab();
    EXPECT_EQ(window->tabView()->selectedIndex(), 1);

    // With C alone, both directions wrap round to the same tab and must leave it selected.
    all.at(0)->close();
    all.at(1)->close();
    window->selectNextTab();
    window->selectPreviousTab();
    EXPECT_EQ(window->tabView()->selectedDocument(), all.at(2));
}

TEST_F(WindowControllerTest, SelectingTabsByNumberOrIndex)
{
    const QList<Document*> two = openAll({ "A", "B" });
    WindowController* window = windowOf(two.first());
    // selectTab counts from 1 and selectTabAtIndex from 0. A number past the end, 3 with two tabs,
    // ends on the last tab and does not beep.
    window->selectTab(3);
    EXPECT_EQ(window->tabView()->selectedDocument(), two.at(1));
    window->selectTab(1);
    EXPECT_EQ(window->tabView()->selectedDocument(), two.at(0));
    EXPECT_EQ(beeps, 0);
    window->selectTabAtIndex(0); // already selected
    window->selectTabAtIndex(2); // no such tab
    EXPECT_EQ(beeps, 2);
}

TEST_F(WindowControllerTest, MovingTabsWithinAWindowAndIntoAnother)
{
    UserDefaults::standard().setInteger(0, QStringLiteral("InsertNewTabs"));
    const QList<Document*> all = openAll({ "A", "B", "C" });
    WindowController* window = windowOf(all.first());
    window->selectTabForDocument(all.at(0));
    // The move takes the selection along: A goes from index 0 to 1 and is still the selected tab,
    // which is why the next command takes A, not B, to a new window.
    window->moveTabRight();
    EXPECT_EQ(names(window->documents()), (QStringList { "B", "A", "C" }));
    EXPECT_EQ(window->tabView()->selectedDocument(), all.at(0));

    window->moveTabToNewWindow();
    ASSERT_EQ(registry->windowControllers().size(), 2);
    WindowController* other = windowOf(all.at(0));
    EXPECT_NE(other, window);
    EXPECT_EQ(names(window->documents()), (QStringList { "B", "C" }));

    // Dropping at index 0 puts C before A and selects it, unlike the registry's moveDocument,
    // which leaves the selection of a window with tabs alone.
    window->tabBarShouldMoveTab(all.at(2), other->tabView(), 0);
    EXPECT_EQ(names(other->documents()), (QStringList { "C", "A" }));
    EXPECT_EQ(other->tabView()->selectedDocument(), all.at(2));
    EXPECT_EQ(names(window->documents()), QStringList { "B" });
}

TEST_F(WindowControllerTest, MenuItemTitlesFollowTheTabsAndTheHistory)
{
    const QList<Document*> all = openAll({ "A", "B" });
    WindowController* window = windowOf(all.first());
    UserDefaults::standard().setBool(false, QStringLiteral("TabBarHidden"));
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("performClose:"), true).title, QStringLiteral("Close Tab"));
    // B was opened after A, so the place to go back to is A and the title names it. There is no
    // place ahead, so the forward item keeps its plain title and is disabled.
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("navigateBack:")).title,
        QStringLiteral("Go Back to Tab \"") + all.at(0)->fullDisplayName() + QLatin1Char('"'));
    EXPECT_FALSE(window->validateMenuItem(QStringLiteral("navigateForward:")).enabled);
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("navigateForward:")).title, QStringLiteral("Go Forward"));
    EXPECT_TRUE(window->validateMenuItem(QStringLiteral("selectNextTab:")).enabled);

    // Both changes are needed before the titles are read again: the bar is hidden and one tab is
    // left, so closing now means the window, and the items that need a second tab are disabled.
    window->setTabBarHidden(true, false);
    all.at(1)->close();
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("performClose:"), true).title, QStringLiteral("Close Window"));
    EXPECT_EQ(window->validateMenuItem(QStringLiteral("toggleTabBarVisible:")).title, QStringLiteral("Show Tab Bar"));
    EXPECT_FALSE(window->validateMenuItem(QStringLiteral("selectNextTab:")).enabled);
    EXPECT_FALSE(window->validateMenuItem(QStringLiteral("closeOtherTabsThanSelected:")).enabled);
}

TEST_F(WindowControllerTest, TabsFollowTheDocumentsNames)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    a->setDisplayName(QStringLiteral("Renamed"));
    window->synchronizeTitleForDocument(a);
    EXPECT_EQ(window->tabView()->labelAt(0), a->fullDisplayName());
    // Qt keeps the "[*]" placeholder for the modified mark in the title it returns, so it is taken
    // out before the comparison.
    EXPECT_EQ(window->window()->windowTitle().remove(QStringLiteral("[*]")), a->fullDisplayName());
}

} // namespace
} // namespace qv

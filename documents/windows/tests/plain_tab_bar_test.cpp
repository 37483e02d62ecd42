/*
 * Checks that the plain tab strip and its tab view follow each other, and that closing a window
 * closes its documents. Selection travels both ways between strip and view, while closing and
 * moving are only requested from the delegate, which decides what happens to the items. The first
 * test is one long sequence whose steps build on the order and selection left by the earlier ones.
 */
#include "documents/windows/plain_tab_bar.h"
#include "documents/windows/tests/window_test_support.h"

#include <QMenu>
#include <QTabBar>

namespace qv {
namespace {

using testing::WindowTest;

// What the strip asks of its owner.
class RecordingDelegate : public TabBarDelegate {
public:
    void tabBarShouldCloseTab(Document* document) override { closed.append(document); }
    void tabBarShouldCloseAllTabsExcept(Document* document) override { kept.append(document); }
    // Records the request and carries it out as an owner would. The label is read before the
    // removal, since the index names another item afterwards. The new index counts the items
    // without the moved one: B moved to 0 in A, B, C leaves A, C and then gives B, A, C.
    void tabBarShouldMoveTab(Document* document, TabView* destination, int index) override
    {
        moves.append({ document, index });
        TabViewDelegate* saved = destination->delegate();
        const int from = destination->indexOfDocument(document);
        const QString label = destination->labelAt(from);
        QWidget* view = destination->removeItem(from);
        destination->insertItem(index, document, label, view);
        destination->setDelegate(saved);
    }

    QList<Document*> closed;
    QList<Document*> kept;
    QList<QPair<Document*, int>> moves;
};

using PlainTabBarTest = WindowTest;

TEST_F(PlainTabBarTest, TheStripMirrorsItsTabViewAndReportsRequests)
{
    TabView tabView;
    PlainTabBar bar;
    RecordingDelegate delegate;
    bar.setDelegate(&delegate);
    bar.setTabView(&tabView);
    const QList<Document*> all { newDocument("A"), newDocument("B"), newDocument("C") };
    for (Document* document : all)
        tabView.insertItem(tabView.count(), document, document->displayName(), nullptr);
    tabView.selectItem(0);
    QTabBar* strip = bar.tabBar();
    ASSERT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->tabText(2), QStringLiteral("C"));

    strip->setCurrentIndex(2); // a click
    EXPECT_EQ(tabView.selectedIndex(), 2);
    tabView.selectItem(1);
    EXPECT_EQ(strip->currentIndex(), 1);

    // Grouped changes show at the end.
    bar.beginLayoutGrouping();
    tabView.setLabel(0, QStringLiteral("Renamed"));
    EXPECT_EQ(strip->tabText(0), QStringLiteral("A"));
    bar.endLayoutGrouping();
    EXPECT_EQ(strip->tabText(0), QStringLiteral("Renamed"));

    // The delegate only notes the request, so C stays in the view and the steps below still work
    // with three tabs.
    Q_EMIT strip->tabCloseRequested(2);
    EXPECT_EQ(delegate.closed, QList<Document*> { all.at(2) });

    bar.moveTabLeft(); // the selected B goes first
    EXPECT_EQ(tabView.documents(), (QList<Document*> { all.at(1), all.at(0), all.at(2) }));
    bar.moveTabLeft(); // already first: nothing
    EXPECT_EQ(delegate.moves.size(), 1);

    // Tab numbers start at 1 here, so 3 is the item at index 2. With three tabs, 4 names none and
    // leaves the selection alone.
    bar.selectTab(3);
    EXPECT_EQ(tabView.selectedDocument(), all.at(2));
    bar.selectTab(4);
    EXPECT_EQ(tabView.selectedDocument(), all.at(2));

    tabView.removeItem(0);
    EXPECT_EQ(strip->count(), 2);
}

TEST_F(PlainTabBarTest, TheWindowsCloseButtonClosesItsDocuments)
{
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* window = windowOf(a);
    window->window()->close();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(registry->documentWithIdentifier(a->identifier()), nullptr);
    EXPECT_EQ(registry->documentWithIdentifier(b->identifier()), nullptr);
}

} // namespace
} // namespace qv

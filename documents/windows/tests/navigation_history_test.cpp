/*
 * Drives a window controller through its back and forward history and checks what the two lists
 * hold afterwards. A place enters the back list when another tab is selected, when an editor
 * announces a jump, or directly through addNavigationItem() and setNavigationBackStack(). Going
 * back takes the newest place off that list and puts the place being left on the forward list.
 * Opening documents can leave entries of its own, so several tests first set an empty or known
 * back list.
 */
#include "documents/windows/tests/window_test_support.h"
#include "platform/notification_center.h"

#include <QMenu>
#include <QToolButton>

namespace qv {
namespace {

using testing::WindowTest;

class NavigationHistoryTest : public WindowTest {
protected:
    // The preferences are written before a document is opened. With tabs preferred, the documents
    // of a test share one window, so windowOf() of the first one gives the controller for them
    // all.
    void SetUp() override
    {
        WindowTest::SetUp();
        UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
        UserDefaults::standard().setInteger(0, QStringLiteral("InsertNewTabs"));
    }
    // Lines "line 1" ... "line n".
    static QString numberedLines(int count)
    {
        QString text;
        for (int i = 1; i <= count; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        return text;
    }
    static Index startOfLine(const QString& text, int line)
    {
        return text.indexOf(QStringLiteral("line %1\n").arg(line));
    }
};

TEST_F(NavigationHistoryTest, BackAndForwardReturnAcrossTabs)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* window = windowOf(a);
    // Drops whatever opening A and B recorded, so the two selections below make up the whole
    // history.
    window->setNavigationBackStack({});
    window->selectTabForDocument(a);
    window->selectTabForDocument(b);
    ASSERT_TRUE(window->canGoBack());
    EXPECT_TRUE(window->backButton()->isEnabled());
    EXPECT_FALSE(window->forwardButton()->isEnabled());
    window->navigateBack();
    EXPECT_EQ(window->document(), a);
    EXPECT_TRUE(window->canGoForward());
    EXPECT_TRUE(window->forwardButton()->isEnabled());
    window->navigateForward();
    EXPECT_EQ(window->document(), b);
    EXPECT_FALSE(window->canGoForward());
    EXPECT_FALSE(window->forwardButton()->isEnabled());
}

TEST_F(NavigationHistoryTest, NoTwoNeighboursAreEqual)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* window = windowOf(a);
    window->setNavigationBackStack({});
    window->selectTabForDocument(a); // records B
    window->selectTabForDocument(b); // records A
    window->selectTabForDocument(a); // records B
    // The newest entry is already B, so an equal place is not added and the list stays at B, A, B.
    window->addNavigationItem(std::make_shared<NavigationItem>(registry.get(), b->identifier()));
    const QList<NavigationItemPtr>& back = window->navigationBackStack();
    ASSERT_EQ(back.size(), 3);
    for (qsizetype i = 1; i < back.size(); ++i)
        EXPECT_FALSE(back.at(i)->isEqual(*back.at(i - 1)));

    // Places equal in document and (mapped) selection are equal; one without selection is another place.
    NavigationItem withSelection(registry.get(), a->identifier(), RangeArray { Range { 3, 2 } });
    NavigationItem same(registry.get(), a->identifier(), RangeArray { Range { 3, 2 } });
    NavigationItem documentOnly(registry.get(), a->identifier());
    EXPECT_TRUE(withSelection.isEqual(same));
    EXPECT_FALSE(withSelection.isEqual(documentOnly));
}

TEST_F(NavigationHistoryTest, GoingBackAfterAJumpFindsTheSameTextAfterEditsAboveIt)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    testing::HistoryEditor& editor = editorOf(a);
    QWidget view;
    editor.view = &view;
    editor.setString(numberedLines(300), true);
    const Range line200 { startOfLine(editor.text, 200), 8 };
    editor.selection = RangeArray { line200 };

    // The editor says it is about to jump (to line 5) from line 200.
    NotificationCenter::defaultCenter().post(QStringLiteral("EditorWillJumpNotification"), &view);
    // The selection moves only after the notification, because the entry has to hold the place
    // being left and not the target of the jump.
    editor.selection = RangeArray { Range { startOfLine(editor.text, 5), 0 } };
    ASSERT_EQ(window->navigationBackStack().size(), 1);
    ASSERT_TRUE(window->navigationBackStack().first()->ranges().has_value());
    EXPECT_EQ(*window->navigationBackStack().first()->ranges(), RangeArray { line200 });

    // Ten lines typed at the top.
    editor.performTextChange(Range { 0, 0 }, QStringLiteral("new\n").repeated(10));
    window->navigateBack();
    EXPECT_EQ(window->navigationForwardStack().size(), 1);
    EXPECT_EQ(window->navigationBackStack().size(), 0);
    ASSERT_EQ(editor.selection.count(), 1);
    const Range selected = editor.selection.at(0);
    // Ten times 4 characters went in above the line, so the recorded range has to move from 1683
    // to 1723. Comparing the text as well shows that it still covers the same words.
    EXPECT_EQ(selected.location, line200.location + 40);
    EXPECT_EQ(editor.text.mid(selected.location, selected.length), QStringLiteral("line 200"));
    // The view is a local of this test and the editor is not, so the editor has to let go of it
    // first.
    editor.view = nullptr;
}

TEST_F(NavigationHistoryTest, TheBackHistoryKeepsThirtyPlaces)
{
    QList<Document*> all;
    for (const char* name : { "A", "B", "C", "D", "E" })
        all.append(open(QString::fromLatin1(name)));
    WindowController* window = windowOf(all.first());
    // Neighbouring steps name different documents, so no step is swallowed as a place equal to the
    // one before it.
    for (int i = 0; i < 40; ++i)
        window->selectTabForDocument(all.at(i % all.size()));
    // Recording does not trim the list, going back does: it is still over 30 here and exactly at
    // the limit after one step back.
    EXPECT_GT(window->navigationBackStack().size(), 30);
    window->navigateBack();
    EXPECT_EQ(window->navigationBackStack().size(), WindowController::MaximumBackStackCount);
}

TEST_F(NavigationHistoryTest, ALoneEntryNamingTheShownDocumentIsPruned)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    // An entry without ranges for the document already on the screen leads nowhere, so pruning
    // drops it, and the menu command is disabled with it.
    window->setNavigationBackStack({ std::make_shared<NavigationItem>(registry.get(), a->identifier()) });
    window->pruneNavigationStacks();
    EXPECT_FALSE(window->canGoBack());
    EXPECT_FALSE(window->validateMenuItem(QStringLiteral("navigateBack:")).enabled);

    // An entry of a document that is no longer open goes too.
    window->setNavigationBackStack({ std::make_shared<NavigationItem>(registry.get(), QStringLiteral("gone")),
        std::make_shared<NavigationItem>(registry.get(), a->identifier(), RangeArray { Range { 0, 0 } }) });
    window->pruneNavigationStacks();
    // The place in A stays although A is shown, because it carries a range and can still move the
    // selection.
    EXPECT_EQ(window->navigationBackStack().size(), 1);
}

TEST_F(NavigationHistoryTest, TheBackMenuListsTheNewestPlaceFirstWithItsLine)
{
    Document* a = open(QStringLiteral("A"));
    Document* b = open(QStringLiteral("B"));
    WindowController* window = windowOf(a);
    editorOf(a).setString(numberedLines(20), true);
    const Index line12 = startOfLine(editorOf(a).text, 12);
    window->setNavigationBackStack({ std::make_shared<NavigationItem>(registry.get(), b->identifier()),
        std::make_shared<NavigationItem>(registry.get(), a->identifier(), RangeArray { Range { line12 + 2, 3 } }) });
    QMenu menu;
    window->fillNavigationMenu(&menu, false);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(0)->text(), a->fullDisplayName() + QStringLiteral(" \u2013 Line 12"));
    EXPECT_EQ(menu.actions().at(1)->text(), b->fullDisplayName());

    // Choosing an older entry moves the newer ones onto the forward history.
    menu.actions().at(1)->trigger();
    EXPECT_EQ(window->document(), b);
    EXPECT_TRUE(window->navigationBackStack().isEmpty());
    // One of the two is the place that was showing; the skipped place in A lies at the end of the
    // list.
    ASSERT_EQ(window->navigationForwardStack().size(), 2);
    EXPECT_EQ(window->navigationForwardStack().last()->documentIdentifier(), a->identifier());
}

TEST_F(NavigationHistoryTest, PlacesSurviveTheirDictionaryForm)
{
    Document* a = open(QStringLiteral("A"));
    NavigationItem place(registry.get(), a->identifier(), RangeArray { Range { 4, 2 }, Range { 9, 0 } });
    const QVariantMap map = place.dictionaryRepresentation();
    const NavigationItemPtr restored = NavigationItem::fromDictionary(registry.get(), map);
    EXPECT_TRUE(restored->isEqual(place));
    EXPECT_EQ(restored->historyIndex(), 0);

    // One unreadable range is skipped and the readable one is kept, so a damaged entry still leads
    // somewhere.
    QVariantMap damaged = map;
    damaged.insert(QStringLiteral("ranges"), QVariantList { QStringLiteral("{1, 2}"), QStringLiteral("garbage") });
    EXPECT_EQ(NavigationItem::fromDictionary(registry.get(), damaged)->ranges(), (RangeArray { Range { 1, 2 } }));
    // Without stored ranges the optional stays null, the form of a place that names only a
    // document.
    EXPECT_FALSE(NavigationItem::fromDictionary(registry.get(), { { "documentIdentifier", "7" } })->ranges());
}

} // namespace
} // namespace qv

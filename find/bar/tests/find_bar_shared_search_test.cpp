/*
 * Checks how find bars pass one shared search among each other. A key typed in one finder's field
 * changes the shared search, and the other finders load it when a window becomes active or when
 * the delayed change notification arrives. Each test declares a SharedSearchScope before its
 * finders, so they start from a search of the test's own and are gone before the scope ends.
 */
#include "find/bar/tests/shown_find_bar.h"
#include "find/finder/text_finder_shared_search.h"
#include "find/tests/shared_search_scope.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The project pane's kind of client, as far as the shared search is concerned: another class.
class PaneClient : public test::SelectionClient { };

// Two finders with the default client count as the same kind; with PaneClient on one side, a
// setting that stays within one kind can be told from those that cross over.
template<typename Client = test::SelectionClient>
struct Finder : test::ShownFindBar<Client> {
    explicit Finder(const QString& text = QStringLiteral("foo fo+ bar foo"))
        : test::ShownFindBar<Client>(text)
    {
    }
};

// Sends the signal by hand, so a takeover can be checked without a real window change or the wait
// for the delay.
void windowBecomesKey()
{
    Q_EMIT TextFinderSharedSearch::shared().windowDidBecomeKey(nullptr);
    QApplication::processEvents();
}

} // namespace

TEST(SharedSearch, AnotherFinderTakesOverTheSearchWhenAWindowBecomesActive)
{
    test::SharedSearchScope scope;
    Finder a;
    Finder b;
    a.driver.setMatchingType(TextFinderMatchingType::RegularExpression);
    a.driver.setIgnoreCase(false);
    a.driver.setWrapAround(false);
    a.driver.setOperation(TextFinderOperation::Replace);
    a.driver.setReplacement(QStringLiteral("X"));
    a.type(QStringLiteral("fo\\+"));

    windowBecomesKey();
    EXPECT_EQ(b.field()->text(), QStringLiteral("fo\\+"));
    EXPECT_EQ(b.finder.searchString(), QStringLiteral("fo\\+"));
    EXPECT_EQ(b.finder.matchingType(), TextFinderMatchingType::RegularExpression);
    EXPECT_FALSE(b.finder.ignoreCase());
    EXPECT_EQ(b.driver.operation(), TextFinderOperation::Replace);
    EXPECT_EQ(b.driver.replacement(), QStringLiteral("X"));
    EXPECT_FALSE(b.finder.wrapAround()) << "an editor's wrap around goes to other editors";

    // A finder does not load its own search back over later changes of its own.
    a.driver.setIgnoreCase(true);
    windowBecomesKey();
    EXPECT_TRUE(a.finder.ignoreCase());
}

// Wrap around is not passed between different client classes: the pane turns both settings off,
// and the editor must still keep its own true.
TEST(SharedSearch, ASearchOfThePaneChangesAnEditorsIgnoreCaseButNotItsWrapAround)
{
    test::SharedSearchScope scope;
    Finder<PaneClient> pane;
    Finder editor;
    pane.driver.setIgnoreCase(false);
    pane.driver.setWrapAround(false);
    pane.type(QStringLiteral("bar"));

    windowBecomesKey();
    EXPECT_EQ(editor.field()->text(), QStringLiteral("bar"));
    EXPECT_FALSE(editor.finder.ignoreCase());
    EXPECT_TRUE(editor.finder.wrapAround());
}

TEST(SharedSearch, TwoQuickChangesPostOneNotificationAfterTheLast)
{
    test::SharedSearchScope scope;
    Finder a;
    Finder b;
    int posted = 0;
    QElapsedTimer sinceLast;
    qint64 delay = -1;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        TextFinderSharedSearch::SharedSearchDidChangeNotification, &a.finder, [&](const Notification&) {
            ++posted;
            delay = sinceLast.elapsed();
        });
    a.type(QStringLiteral("f"));
    // The pause has to stay below the delay, or the first key would get a notification of its own.
    QTest::qWait(40);
    // Started before the key: the delay's timer starts inside it.
    sinceLast.start();
    a.type(QStringLiteral("o"));
    EXPECT_EQ(posted, 0);
    EXPECT_NE(b.field()->text(), QStringLiteral("fo")) << "nothing before the notification";
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted > 0; }, 1000));
    // Five milliseconds of slack, as a timer may fire slightly early.
    EXPECT_GE(delay, TextFinderSharedSearch::NotificationDelay - 5);
    // Two more delays give a second notification time to arrive; without this wait a count of one
    // would prove little.
    QTest::qWait(2 * TextFinderSharedSearch::NotificationDelay);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(b.field()->text(), QStringLiteral("fo")) << "the other finder took it over";

    // The same search written again is no change.
    a.finder.setSearchStringToPasteboard(QStringLiteral("fo"));
    EXPECT_FALSE(scope.shared->isNotificationPending(&a.finder));
}

TEST(SharedSearch, AnEmptiedFieldIsNotRefilledWithTheSameText)
{
    test::SharedSearchScope scope;
    Finder a;
    Finder b;
    a.type(QStringLiteral("foo"));
    a.field()->selectAll();
    QTest::keyClick(a.field(), Qt::Key_Backspace);
    ASSERT_EQ(a.field()->text(), QString());
    windowBecomesKey();
    EXPECT_EQ(a.field()->text(), QString()) << "the user emptied it";

    // Selected first, as typing adds to whatever the field took over earlier.
    b.field()->selectAll();
    b.type(QStringLiteral("bar"));
    windowBecomesKey();
    EXPECT_EQ(a.field()->text(), QStringLiteral("bar")) << "a different text comes in";
}

TEST(SharedSearch, RecentsAndThePasteboardTextSurviveARestart)
{
    test::SharedSearchScope scope;
    // Finalizing each entry makes the next search a new one instead of an update. Of w1 to w11 and
    // then "kept", ten remain: "kept" and w11 down to w3.
    for (int i = 1; i <= 11; ++i) {
        TextFinderSearch search;
        search.searchString = QStringLiteral("w%1").arg(i);
        search.matchingType = i == 11 ? TextFinderMatchingType::RegularExpression : TextFinderMatchingType::Contains;
        search.ignoreCase = true;
        scope.shared->addRecent(search);
        scope.shared->finalizeMostRecent();
    }
    {
        // The finder is gone before the restart, so its text can come back only from what was
        // stored.
        Finder a;
        a.type(QStringLiteral("kept"));
    }
    scope.shared->finalizeMostRecent();
    ASSERT_EQ(scope.shared->recents().size(), TextFinderSharedSearch::MaximumRecents);
    EXPECT_EQ(scope.shared->recents().last().searchString, QStringLiteral("w3")) << "the oldest were dropped";

    scope.restart();
    const QList<TextFinderSearch>& recents = scope.shared->recents();
    ASSERT_EQ(recents.size(), TextFinderSharedSearch::MaximumRecents);
    EXPECT_EQ(recents.at(0).searchString, QStringLiteral("kept"));
    EXPECT_EQ(recents.at(1).searchString, QStringLiteral("w11"));
    EXPECT_EQ(recents.at(1).matchingType, TextFinderMatchingType::RegularExpression);
    EXPECT_TRUE(recents.at(1).ignoreCase);
    EXPECT_TRUE(recents.at(0).finalized) << "typing after a restart starts a new entry";

    Finder fresh;
    EXPECT_EQ(fresh.field()->text(), QStringLiteral("kept")) << "a new finder starts from the pasteboard text";
}

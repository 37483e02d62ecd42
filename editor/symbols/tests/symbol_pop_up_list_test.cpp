#include "editor/symbols/symbol_pop_up_list.h"

#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

QList<SymbolRecord> recordsTitled(const QStringList& titles)
{
    QList<SymbolRecord> records;
    for (int i = 0; i < titles.size(); ++i) {
        SymbolRecord record;
        record.scopeRange = Range(i * 10, 5);
        record.range = record.scopeRange;
        record.title = titles[i];
        records.append(record);
    }
    return records;
}

// What a user reads: the titles of the rows the query leaves, the highlighted one in brackets.
QString shown(const SymbolPopUpList& list)
{
    QStringList rows;
    for (int row = 0; row < list.shownCount(); ++row) {
        const int entry = list.entryAtShownRow(row);
        const QString title = list.itemAt(entry).separator ? QStringLiteral("-") : list.titleAt(entry);
        rows << (entry == list.highlightedEntry() ? u'[' + title + u']' : title);
    }
    return rows.join(u' ');
}

class SymbolPopUpListTest : public ::testing::Test {
protected:
    void open(const QStringList& titles, int highlighted)
    {
        list.setSymbols(recordsTitled(titles));
        list.popUpAt(QPoint(10, 10), highlighted);
    }
    // Types the keys and waits for a typed query's match to land.
    void keys(const QString& text)
    {
        QTest::keyClicks(&list, text);
        ASSERT_TRUE(waitUntil([&] { return !list.isFiltering(); }));
    }
    void key(Qt::Key key)
    {
        QTest::keyClick(&list, key);
        ASSERT_TRUE(waitUntil([&] { return !list.isFiltering(); }));
    }

    SymbolPopUpList list;
};

TEST_F(SymbolPopUpListTest, TypingFiltersBoldsAndHighlightsTheBestMatch)
{
    open({ QStringLiteral("alpha"), QStringLiteral("-"), QStringLiteral("area(w, h)"), QStringLiteral("beta"),
             QStringLiteral("radius") },
        3);
    EXPECT_EQ(shown(list), "alpha - area(w, h) [beta] radius");
    keys(QStringLiteral("ar"));
    EXPECT_EQ(list.query(), "ar");
    // Letters in any order match; the run at the start of "area" wins.
    EXPECT_EQ(shown(list), "[area(w, h)] radius");
    EXPECT_EQ(list.matchedRanges(2), (QList<Range> { { 0, 2 } }));
    EXPECT_TRUE(list.matchedRanges(0).isEmpty()) << "a row left out has no matched letters";

    // A letter that would leave nothing is dropped, and the rows stay.
    keys(QStringLiteral("q"));
    EXPECT_EQ(list.query(), "ar");
    EXPECT_EQ(shown(list), "[area(w, h)] radius");
    // A longer query matches among the rows left; Backspace widens again.
    keys(QStringLiteral("d"));
    EXPECT_EQ(shown(list), "[radius]");
    key(Qt::Key_Backspace);
    EXPECT_EQ(shown(list), "[area(w, h)] radius");
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(list.query(), "");
    EXPECT_EQ(list.shownCount(), 5);
    key(Qt::Key_Backspace); // nothing left to remove: a beep
    EXPECT_EQ(list.shownCount(), 5);

    // Escape clears the query first, then closes.
    QSignalSpy closed(&list, &PopUpList::closed);
    keys(QStringLiteral("be"));
    EXPECT_EQ(shown(list), "[beta]");
    key(Qt::Key_Escape);
    EXPECT_EQ(list.query(), "");
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(shown(list), "alpha - area(w, h) [beta] radius");
    key(Qt::Key_Escape);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(SymbolPopUpListTest, KeysMoveOverSeparatorsAndReturnChoosesTheEntry)
{
    QStringList titles { QStringLiteral("first"), QStringLiteral("-"), QStringLiteral("second") };
    for (int i = 0; i < 500; ++i)
        titles << QStringLiteral("more_%1").arg(i);
    open(titles, 0);
    QSignalSpy chosen(&list, &PopUpList::chosen);
    key(Qt::Key_Down);
    EXPECT_EQ(list.highlightedEntry(), 2) << "the separator is passed";
    key(Qt::Key_Up);
    EXPECT_EQ(list.highlightedEntry(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(list.highlightedEntry(), 502);
    EXPECT_FALSE(list.rowRectOfEntry(502).isEmpty()) << "the highlighted row is scrolled into view";
    EXPECT_TRUE(list.rowRectOfEntry(0).isEmpty());
    key(Qt::Key_PageUp);
    EXPECT_LT(list.highlightedEntry(), 502);
    EXPECT_FALSE(list.rowRectOfEntry(list.highlightedEntry()).isEmpty());
    key(Qt::Key_Home);
    EXPECT_EQ(list.highlightedEntry(), 0);

    // Return typed before the match landed chooses what the match highlights.
    QTest::keyClicks(&list, QStringLiteral("more_42"));
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return chosen.count() == 1; }));
    EXPECT_EQ(chosen.first().first().toInt(), 3 + 42);
    EXPECT_FALSE(list.isVisible());
}

TEST_F(SymbolPopUpListTest, PlaceholdersCannotBeChosenAndNewRecordsKeepTheHighlight)
{
    QSignalSpy chosen(&list, &PopUpList::chosen);
    list.popUpAt(QPoint(10, 10), 0);
    EXPECT_EQ(shown(list), "Loading Symbols...");
    EXPECT_FALSE(list.itemAt(0).enabled);
    key(Qt::Key_Return);
    list.setSymbols(QList<SymbolRecord>());
    EXPECT_EQ(shown(list), "No Symbols");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 0);

    // A build installed while the list is open: the rows are the new records, the highlight stays.
    list.setSymbols(recordsTitled({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    key(Qt::Key_End);
    list.setSymbols(recordsTitled({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c2"), QStringLiteral("d") }));
    EXPECT_EQ(shown(list), "a b [c2] d");
    key(Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toInt(), 2);
}

} // namespace
} // namespace qv

/*
 * Drives the real panel over a real SearchManager, through key presses, text changes and direct
 * calls. A search text starts the fixture's generator on the engine's pool; it emits what the test
 * put in "offered", and the updates reach the panel while the test waits. The clock and the
 * openers are replaced, so time moves only when a test moves it and nothing is opened for real.
 * Tests fill "offered" before they search, and use a new text when they need the generator to run
 * again.
 */
#include "browser/quicknav/quick_nav_results_view.h"
#include "browser/quicknav/quick_nav_window_controller.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

QuickNavSearchResult named(const QString& title, const QString& identifier = {}, qint64 priority = 0)
{
    QuickNavSearchResult result;
    result.title = title;
    result.identifier = identifier;
    result.priority = priority;
    return result;
}

// The panel over an engine with one provider whose results the test sets, in front of a main window.
class QuickNavPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set on the class, not on one panel, and it captures this fixture, so TearDown has to
        // take it out again.
        QuickNavWindowController::setClockForTesting([this] { return clock; });
        mainWindow.resize(800, 600);
        mainWindow.move(100, 100);
        mainWindow.show();
        mainWindow.activateWindow();
        // The answer is ignored: where the window never becomes active, this costs two seconds but
        // does not fail the setup.
        waitUntil([&] { return QApplication::activeWindow() == &mainWindow; }, 2000);
        // QueryDependent makes the generator run for each new text; without it, the results of the
        // first search would be kept and later changes to "offered" would go unseen.
        engine.addSearchProvider(&owner, "test", QuickNavEngine::QueryDependent, {},
            [this](const QString&, const QuickNavEngine::Emit& emit) {
                // Runs on a pool thread, hence the atomics. "offered" has no lock; the tests
                // change it only while no generator is running.
                QThread::msleep(delayMs.load());
                while (held)
                    QThread::msleep(5);
                for (const QuickNavSearchResult& r : offered) {
                    // A refusal means the generation is stale, so the remaining results are
                    // pointless.
                    if (!emit(r))
                        return;
                }
            });
        auto made = std::make_unique<QuickNavWindowController>(engine);
        // The engine takes ownership below; this pointer is only for looking at the panel and is
        // valid while the engine keeps it.
        panel = made.get();
        panel->setFileOpener([this](const QString& path) { openedFiles.append(path); });
        panel->setUrlOpener([this](const QUrl& url) { openedUrls.append(url); });
        engine.setController(std::move(made));
    }
    void TearDown() override
    {
        // A test that stops early may leave a generator looping on "held"; the engine's destructor
        // waits for it and would hang.
        held = false;
        QuickNavWindowController::setClockForTesting({});
    }

    void present()
    {
        // Toggling hides the panel if it is the active window, so call this only after it was
        // dismissed or before it was first shown. A failed ASSERT leaves only this helper, not the
        // calling test.
        engine.toggle();
        ASSERT_TRUE(panel->isVisible());
    }
    // Types the text and waits for the final update.
    void search(const QString& text)
    {
        // Relies on the text change clearing the finished state before setText returns; otherwise
        // the wait would end on the previous search's final update.
        panel->searchField()->setText(text);
        ASSERT_TRUE(waitUntil([&] { return panel->hasFinishedUpdate(); }, 10000));
    }
    // Keys go to the search field, never to the table, as they do when a user types and moves
    // through the rows without changing focus.
    void key(Qt::Key key) { QTest::keyClick(panel->searchField(), key); }
    int rowHeight() const { return panel->tableView()->verticalHeader()->defaultSectionSize(); }

    QDateTime clock = QDateTime::fromSecsSinceEpoch(2000000000);
    QWidget mainWindow;
    QObject owner;
    QList<QuickNavSearchResult> offered;
    std::atomic<int> delayMs { 0 };
    // Keeps the results back until the test lets them go.
    std::atomic<bool> held { false };
    QStringList openedFiles;
    QList<QUrl> openedUrls;
    // Last, so that it goes first: it waits for generators that read the fields above.
    SearchManager engine;
    QuickNavWindowController* panel = nullptr;
};

TEST_F(QuickNavPanelTest, TheTextStaysForFiveMinutesAndIsEmptiedAfter)
{
    offered = { named("alpha") };
    present();
    search("al");
    key(Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    // Exactly the limit still keeps the text; one second more, further down, empties it.
    clock = clock.addSecs(QuickNavWindowController::KeepTextSeconds);
    present();
    EXPECT_EQ(panel->searchField()->text(), "al");
    // The kept text comes back selected, so that typing replaces it.
    EXPECT_EQ(panel->searchField()->selectedText(), "al");
    ASSERT_TRUE(waitUntil([&] { return panel->hasFinishedUpdate(); }, 10000));
    EXPECT_EQ(panel->items().size(), 1) << "searched again after the dismissal";
    key(Qt::Key_Escape);
    clock = clock.addSecs(QuickNavWindowController::KeepTextSeconds + 1);
    present();
    EXPECT_EQ(panel->searchField()->text(), "");
    EXPECT_EQ(panel->resultsHeight(), 0);
}

TEST_F(QuickNavPanelTest, ThePanelIsCentredAgainOnlyWhenTheMainWindowMoved)
{
    // The frame last centred on belongs to the process: start from a place no other test used.
    mainWindow.move(mainWindow.pos() + QPoint(7, 3));
    present();
    const QRect reference = mainWindow.frameGeometry();
    const QRect frame = panel->frameGeometry();
    // Two pixels of tolerance absorb the rounding of halved sizes. Vertically the panel sits above
    // the middle.
    EXPECT_NEAR(frame.center().x(), reference.center().x(), 2);
    EXPECT_LT(frame.center().y(), reference.center().y());
    key(Qt::Key_Escape);
    // Stands for a user dragging the panel away. As the main window's frame has not changed, the
    // next showing must leave the panel there.
    panel->move(frame.topLeft() + QPoint(40, 30));
    const QPoint moved = panel->pos();
    mainWindow.activateWindow();
    present();
    EXPECT_EQ(panel->pos(), moved);
    key(Qt::Key_Escape);
    mainWindow.move(mainWindow.pos() + QPoint(120, 0));
    mainWindow.activateWindow();
    present();
    EXPECT_NEAR(panel->frameGeometry().center().x(), mainWindow.frameGeometry().center().x(), 2);
}

TEST_F(QuickNavPanelTest, TheResultsAreaShowsUpToFourRowsExactly)
{
    present();
    const int inset = panel->tableView()->frameWidth();
    const int counts[] = { 1, 2, 4, 5, 9 };
    for (int i = 0; i < 5; ++i) {
        const int count = counts[i];
        SCOPED_TRACE(count);
        offered.clear();
        for (int n = 0; n < count; ++n)
            offered.append(named(QStringLiteral("row%1").arg(n), QString::number(n)));
        // A new query each time, so that the provider runs again.
        search(i % 2 ? "ro" : "row");
        // Up to four rows get the frame at top and bottom; longer lists are cut after the fourth
        // row and get only the top one. With an inset of 1 and rows of 20, two rows take 42 and
        // nine take 81.
        const int expected = count <= 4 ? 2 * inset + count * rowHeight() : inset + 4 * rowHeight();
        EXPECT_EQ(panel->resultsHeight(), expected);
        EXPECT_EQ(panel->selectedRow(), 0);
    }
}

TEST_F(QuickNavPanelTest, TheNoResultsLabelShowsOnlyForAFinishedSearchWithText)
{
    offered = { named("alpha") };
    present();
    // "zz" does not match "alpha", so the provider delivers a result and the ranking drops it: the
    // label depends on the rows left, not on what arrived.
    search("zz");
    EXPECT_TRUE(panel->noResultsLabel()->isVisible());
    EXPECT_EQ(panel->resultsHeight(), panel->noResultsLabel()->sizeHint().height() + 10);
    search("");
    EXPECT_FALSE(panel->noResultsLabel()->isVisible());
    EXPECT_EQ(panel->resultsHeight(), 0);
}

TEST_F(QuickNavPanelTest, OneRowPerIdentifierAcrossProviders)
{
    QObject other;
    // The engine merges identifiers only within one provider, so both main.cpp results reach the
    // panel, which has to merge them itself.
    engine.addSearchProvider(&other, "open", 0, {}, [](const QString&, const QuickNavEngine::Emit& emit) {
        emit(named("main.cpp", "/p/main.cpp", 5));
    });
    offered = { named("main.cpp", "/p/main.cpp", 1), named("main.h", "/p/main.h", 1) };
    present();
    search("main");
    ASSERT_EQ(panel->items().size(), 2);
    EXPECT_EQ(panel->items().first()->priority, 5);
}

TEST_F(QuickNavPanelTest, UpAndDownMoveAndWrapFromTheField)
{
    offered = { named("a1", "1"), named("a2", "2"), named("a3", "3") };
    present();
    search("a");
    ASSERT_EQ(panel->selectedRow(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(panel->selectedRow(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    // From row 1, two steps down pass row 2 and wrap to row 0.
    EXPECT_EQ(panel->selectedRow(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(panel->selectedRow(), 2);
    panel->tableView()->clearSelection();
    key(Qt::Key_Down);
    // No selection counts as row 0: Down leads to 1 and Up wraps to 2.
    EXPECT_EQ(panel->selectedRow(), 1) << "with nothing selected, Down picks the second row";
    panel->tableView()->clearSelection();
    key(Qt::Key_Up);
    EXPECT_EQ(panel->selectedRow(), 2);
    EXPECT_EQ(panel->searchField()->text(), "a");
}

TEST_F(QuickNavPanelTest, ReturnWaitsHalfASecondAtMostForAFirstResult)
{
    QuickNavSearchResult file = named("late.txt", "/tmp/late.txt");
    file.url = QUrl::fromLocalFile("/tmp/late.txt");
    offered = { file };
    present();
    // Arrives within the wait (let go as Return starts waiting): chosen.
    held = true;
    panel->searchField()->setText("late");
    // A zero timer fires only once events are processed, which first happens inside the wait that
    // Return starts. Releasing "held" earlier could let the result arrive before the key press.
    QTimer::singleShot(0, [&] { held = false; });
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !openedFiles.isEmpty(); }, 30000));
    EXPECT_EQ(openedFiles, QStringList({ "/tmp/late.txt" }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->searchField()->text(), "") << "a choice empties the text";

    // Too late: Return comes back after its wait while the result is still kept back, and nothing happens.
    openedFiles.clear();
    present();
    held = true;
    // A different text from before, so that the generator runs again and is held back.
    panel->searchField()->setText("lat");
    QElapsedTimer timer;
    timer.start();
    key(Qt::Key_Return);
    // 50 ms less than the half second, as timers may fire a little early.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_TRUE(openedFiles.isEmpty());
    EXPECT_TRUE(panel->isVisible());
    held = false;
    ASSERT_TRUE(waitUntil([&] { return panel->hasFinishedUpdate(); }, 30000));
    EXPECT_TRUE(openedFiles.isEmpty()) << "a result after the wait is not chosen";
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(QuickNavPanelTest, ChoosingOpensFilesHereAndOnlyWebAndOwnLinksOutside)
{
    struct Case {
        QString url;
        QString file; // handed to the file opener
        bool toUrlOpener;
    };
    const Case cases[] = {
        { "file:///tmp/a.sh", "/tmp/a.sh", false },
        { "file:///tmp", "/tmp", false },
        { "https://example.org/x", "", true },
        { "http://example.org/x", "", true },
        { "quorvel://open?url=file:///tmp/a", "", true },
        { "smb://server/share/run.exe", "", false },
        { "javascript:alert(1)", "", false },
    };
    present();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        openedFiles.clear();
        openedUrls.clear();
        QuickNavSearchResult result = named("x");
        result.url = QUrl(c.url);
        panel->openSearchResult(result);
        // Opening may happen after the call returns. Where nothing should open, the full 750 ms
        // pass, which gives a wrong call time to show up.
        QTest::qWait(50);
        waitUntil([&] { return !openedFiles.isEmpty() || !openedUrls.isEmpty(); }, 700);
        EXPECT_EQ(openedFiles, c.file.isEmpty() ? QStringList() : QStringList({ c.file }));
        EXPECT_EQ(openedUrls.size(), c.toUrlOpener ? 1 : 0);
    }
    bool ran = false;
    QuickNavSearchResult command = named("Command");
    command.url = QUrl("https://example.org");
    // The URL is one that would otherwise go to the URL opener. The last case above opened
    // nothing, so that list is still empty here.
    command.block = [&] { ran = true; };
    panel->openSearchResult(command);
    EXPECT_TRUE(waitUntil([&] { return ran; }, 2000));
    EXPECT_TRUE(openedUrls.isEmpty()) << "a result's block runs in place of its URL";
}

TEST_F(QuickNavPanelTest, DraggingRowsCarriesTheirFiles)
{
    QuickNavResultsModel model;
    auto file = std::make_shared<QuickNavSearchResult>(named("f"));
    file->url = QUrl::fromLocalFile("/tmp/f.txt");
    auto command = std::make_shared<QuickNavSearchResult>(named("c"));
    model.setItems({ file, command }, {});
    // The caller owns the returned data.
    std::unique_ptr<QMimeData> data(model.mimeData({ model.index(0), model.index(1) }));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({ QUrl::fromLocalFile("/tmp/f.txt") }));
    // Without any URL there is no data at all, and Qt's views start no drag then.
    EXPECT_EQ(model.mimeData({ model.index(1) }), nullptr);
}

} // namespace
} // namespace qv

// Stopping a project search in the assembled program: "Stop Searching" at the large-result question and
// Escape in the field end the search there, and nothing of it arrives afterwards; the field's label and
// the footer count the same results; the editor stays responsive while a large folder is searched.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"
#include "testsupport/own_time_clock.h"

#include <QAbstractButton>
#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <iostream>

namespace qv::e2e {
namespace {

class ProjectSearchStopE2E : public E2ETest {
protected:
    SearchViewController* pane() const { return window()->findChild<SearchViewController*>(); }
    FindBarFieldEditor* field() const
    {
        FindBarViewController* bar = pane()->driver().findBarViewController();
        return bar ? bar->findSearchField() : nullptr;
    }
    ProjectSearch& search() const { return pane()->projectSearch(); }

    // Shows the pane over `folder` with the focus in its field.
    void showPane(const QString& folder)
    {
        if (!window())
            open(writeFile(QStringLiteral("doc.txt"), "x\n"));
        press(QStringLiteral("Ctrl+Shift+F"));
        ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && field() && field()->hasFocus(); }));
        pane()->setSearchURLs({ QUrl::fromLocalFile(folder) });
        pane()->setSearchMode(1);
        field()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
    }

    QMessageBox* largeSearchQuestion() const
    {
        auto* box = window()->findChild<QMessageBox*>(QStringLiteral("largeSearchQuestion"));
        return box && box->isVisible() ? box : nullptr;
    }

    // A folder of `files` files of `lines` lines holding `needle` four times each.
    QString needleFolder(const QString& name, int files, int lines)
    {
        QByteArray body;
        for (int i = 0; i < lines; ++i)
            body += "needle and needle, needle or needle\n";
        QString path;
        for (int i = 0; i < files; ++i)
            path = writeFile(QStringLiteral("%1/f%2.txt").arg(name).arg(i), body);
        return QFileInfo(path).absolutePath();
    }
};

// The question waits without a nested event loop; Stop Searching ends the search with fewer results than
// it asked about, and none come later; the same text starts again only when the user asks.
TEST_F(ProjectSearchStopE2E, StopSearchingAtTheLargeResultQuestionEndsTheSearch)
{
    const QString folder = needleFolder(QStringLiteral("large"), 30, 1000); // 120,000 matches
    showPane(folder);
    type(QStringLiteral("needle"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return largeSearchQuestion() != nullptr; }, 60000));
    QMessageBox* box = largeSearchQuestion();
    EXPECT_FALSE(box->isModal()) << "the results so far stay usable";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(search().isSearching()) << "the search waits for the answer";
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Stop Searching"))
            stop = button;
    }
    ASSERT_TRUE(stop);
    stop->click();
    ASSERT_TRUE(waitUntil([&] { return !search().isSearching(); }, 2000));
    const qsizetype shown = search().matchCount();
    EXPECT_LE(shown, ProjectSearch::LargeResultCount);
    processEvents(1500);
    EXPECT_FALSE(search().isSearching()) << "reading the results for the label starts no new search";
    EXPECT_EQ(search().matchCount(), shown) << "no result arrives after Stop Searching";
    EXPECT_EQ(largeSearchQuestion(), nullptr);
}

// Escape in the field while a search of many files runs ends it at once, clears the field, its label and
// the footer, and nothing arrives later.
TEST_F(ProjectSearchStopE2E, EscapeEndsARunningSearch)
{
    QString folder;
    for (int i = 0; i < 10000; ++i)
        folder = writeFile(QStringLiteral("many/d%1/f%2.txt").arg(i % 100).arg(i), "one needle\n");
    folder = QFileInfo(folder).absolutePath().section(QLatin1Char('/'), 0, -2);
    showPane(folder);
    type(QStringLiteral("needle"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return search().isSearching(); }, 5000));
    processEvents(300);
    const bool stillRunning = search().isSearching();
    press(QStringLiteral("Escape"));
    EXPECT_FALSE(search().isSearching()) << "Escape stops the search at once";
    EXPECT_EQ(field()->text(), QString());
    const qsizetype shown = search().matchCount();
    processEvents(1500);
    EXPECT_FALSE(search().isSearching());
    EXPECT_EQ(search().matchCount(), shown) << "no result arrives after Escape";
    EXPECT_TRUE(field()->label().isEmpty()) << field()->label().toStdString();
    EXPECT_TRUE(pane()->footerLabel()->text().isEmpty()) << pane()->footerLabel()->text().toStdString();
    if (!stillRunning)
        std::cout << "[ NOTE ] the search had ended before Escape\n";
}

// After every batch the field's label is the footer's count; an emptied field clears both.
TEST_F(ProjectSearchStopE2E, TheFieldLabelCountsWhatTheFooterCounts)
{
    const QString folder = needleFolder(QStringLiteral("batches"), 40, 50);
    showPane(folder);
    search().batchLimit = 4000; // a few files a batch
    QStringList mismatches;
    int batches = 0;
    // Looked at once the batch's update is done, before anything else runs.
    const QMetaObject::Connection watch = QObject::connect(&search(), &ProjectSearch::resultsChanged, pane(), [&] {
        QTimer::singleShot(0, pane(), [&] {
            const QString footer = pane()->footerLabel()->text();
            if (search().matchCount() == 0)
                return;
            ++batches;
            if (footer.isEmpty() || !footer.startsWith(field()->label()) || field()->label().isEmpty())
                mismatches << field()->label() + QStringLiteral(" | ") + footer;
        });
    });
    type(QStringLiteral("needle"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return search().currentSearch() && !search().isSearching(); }, 60000));
    processEvents(200);
    QObject::disconnect(watch);
    EXPECT_GT(batches, 1);
    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(field()->label(), QStringLiteral("8,000 matches").replace(QLatin1Char(','), QLocale().groupSeparator()));

    field()->selectAll();
    press(QStringLiteral("Backspace"));
    ASSERT_TRUE(waitUntil([&] { return field()->label().isEmpty() && pane()->footerLabel()->text().isEmpty(); }, 3000))
        << field()->label().toStdString() << " | " << pane()->footerLabel()->text().toStdString();
}

// While a search of the system's headers runs, the main thread keeps turning: a key typed in the editor
// shows in its text, and no turn of the event loop takes long (the bound is generous for a loaded
// machine; the figure is measured in the benchmark).
TEST_F(ProjectSearchStopE2E, TheEditorStaysResponsiveWhileALargeFolderIsSearched)
{
    if (!QFileInfo(QStringLiteral("/usr/include")).isDir())
        GTEST_SKIP() << "no /usr/include";
    Editor& typed = open(writeFile(QStringLiteral("typed.txt"), "\n"));
    showPane(QStringLiteral("/usr/include"));
    type(QStringLiteral("size_t"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return search().isSearching(); }, 5000));
    // In the main thread's own time: what a loaded machine's scheduler keeps it waiting for a processor is
    // not a stall of the program's.
    OwnTimeClock clock;
    qint64 last = 0;
    qint64 longest = 0;
    clock.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start(5);
    typed.setFocus();
    ASSERT_TRUE(waitUntil([&] { return typed.hasFocus(); }));
    type(QStringLiteral("k"));
    EXPECT_TRUE(waitUntil([&] { return text().startsWith(QLatin1Char('k')); }, 30000));
    waitUntil([&] { return !search().isSearching() || largeSearchQuestion(); }, 20000);
    if (QMessageBox* box = largeSearchQuestion())
        box->buttons().first()->click();
    probe.stop();
    EXPECT_LT(longest, 2000) << "the main thread stalled for " << longest << " ms";
    std::cout << "[ NOTE ] longest turn of the main thread during the search: " << longest << " ms\n";
}

// A bar made only after Use Selection for Find and Find Next shows the count at once; a bad pattern's
// reason is the field's tool tip.
TEST_F(ProjectSearchStopE2E, AFindBarMadeAfterFindActionsShowsTheCountAndAPatternsError)
{
    Editor& e = open(writeFile(QStringLiteral("count.txt"), "foo bar foo baz foo\n"));
    e.setSelectedRanges({ Range(0, 3) });
    processEvents();
    press(QStringLiteral("Ctrl+E"));
    press(QStringLiteral("Ctrl+G"));
    press(QStringLiteral("Ctrl+F"));
    auto& bar = dynamic_cast<EditorFindBar&>(e.textFinder());
    auto fieldOf = [&]() -> FindBarFieldEditor* {
        FindBarViewController* controller = bar.driver().findBarViewController();
        return controller ? controller->findSearchField() : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return fieldOf() && fieldOf()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return fieldOf()->label() == QStringLiteral("3 matches"); }, 3000))
        << fieldOf()->label().toStdString();

    FindBarViewController* controller = bar.driver().findBarViewController();
    QAction* regex = nullptr;
    for (QAction* item : controller->matchingTypePopUp()->menu()->actions()) {
        if (item->text() == QStringLiteral("Regular Expression"))
            regex = item;
    }
    ASSERT_TRUE(regex);
    regex->trigger();
    fieldOf()->setFocus();
    fieldOf()->selectAll();
    type(QStringLiteral("fo(o"));
    ASSERT_TRUE(waitUntil([&] { return fieldOf()->label().startsWith(QStringLiteral("Regex Invalid")); }, 3000))
        << fieldOf()->label().toStdString();
    const QString reason = fieldOf()->toolTip();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Error: ")) && reason.size() > 10) << reason.toStdString();
    EXPECT_EQ(fieldOf()->labelView()->toolTip(), reason);
}

} // namespace
} // namespace qv::e2e

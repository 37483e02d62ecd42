/*
 * Drives the quick navigation panel of the assembled program by keys and menu, then checks what a
 * choice did to the document window behind it. Each test opens a document and shows the panel
 * before it searches, because the search helper asserts a visible panel. Searching waits until the
 * panel reports its list finished, so the titles read next are settled, and choosing sends Return
 * to that same panel and waits for it to hide. The effect on the document is awaited separately by
 * the tests.
 */
#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "browser/quicknav/quick_nav_window_controller.h"
#include "browser/quicknav/search_manager.h"
#include "documents/document.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>

namespace qv::e2e {
namespace {

class QuickNav : public E2ETest {
protected:
    // Looked up afresh on each call; null while the service or its controller does not exist, or
    // when the controller is of another type.
    QuickNavWindowController* panel() const
    {
        SearchManager* engine = Program::shared().services().quickNav.get();
        return engine ? dynamic_cast<QuickNavWindowController*>(engine->controller()) : nullptr;
    }
    // Types into the panel and waits for the final list.
    void search(const QString& text)
    {
        QuickNavWindowController* shown = panel();
        ASSERT_TRUE(shown && shown->isVisible());
        {
            // Cleared with signals blocked, so listeners of the field hear of the typed text but
            // not of an empty one in between.
            const QSignalBlocker quiet(shown->searchField());
            shown->searchField()->clear();
        }
        type(text, shown->windowHandle());
        // Shows that the keys reached this field before up to ten seconds are spent waiting for
        // results.
        ASSERT_EQ(shown->searchField()->text(), text);
        ASSERT_TRUE(waitUntil([&] { return shown->hasFinishedUpdate(); }, 10000));
    }
    QStringList titles() const
    {
        QStringList list;
        for (const QuickNavResultPtr& result : panel()->items())
            list.append(result->title);
        return list;
    }
    void choose()
    {
        press(QStringLiteral("Return"), panel()->windowHandle());
        EXPECT_TRUE(waitUntil([&] { return !panel()->isVisible(); }));
    }
    // A copy of the foundation library's sources, the folder of the opened file.
    QString copySources()
    {
        const QDir from(QStringLiteral(QV_SOURCE_DIR "/foundation"));
        // Links in the test folder's path are resolved, so the returned path is the canonical one.
        const QString to = QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/foundation");
        QDir().mkpath(to);
        for (const QString& name : from.entryList({ QStringLiteral("*.h"), QStringLiteral("*.cpp") }, QDir::Files))
            QFile::copy(from.filePath(name), to + u'/' + name);
        return to;
    }
};

TEST_F(QuickNav, TheMenuItemAndItsKeyOpenThePanelAndEscapeClosesIt)
{
    open(writeFile("a.txt", "one\n"));
    ASSERT_TRUE(menuItemEnabled("File/Open Quickly…"));
    press("Ctrl+Shift+O");
    ASSERT_TRUE(panel());
    EXPECT_TRUE(waitUntil([&] { return panel()->isVisible() && panel()->isActiveWindow(); }));
    EXPECT_TRUE(panel()->searchField()->hasFocus());
    press("Escape", panel()->windowHandle());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window(); })) << "the keys go back to the document";
    EXPECT_EQ(text(), "one\n") << "nothing typed into the document";
    menu("File/Open Quickly…");
    EXPECT_TRUE(waitUntil([&] { return panel()->isVisible() && panel()->isActiveWindow(); }));
    // Sent to the panel's window, which is the active one by now, so this tests the key from
    // inside the panel.
    press("Ctrl+Shift+O", panel()->windowHandle());
    EXPECT_FALSE(panel()->isVisible()) << "the key hides the panel it shows";
}

TEST_F(QuickNav, TypingPartOfAFileNameListsItFirstAndReturnOpensIt)
{
    const QString sources = copySources();
    open(sources + QStringLiteral("/fuzzy_matcher.cpp"));
    press("Ctrl+Shift+O");
    search("utf8str");
    const QStringList listed = titles();
    ASSERT_GE(listed.size(), 2) << listed.join(u' ').toStdString();
    // The header and the source may come in either order, so the first two are sorted for the
    // comparison; the unsorted first title is kept to check which file Return opens.
    QStringList top = listed.mid(0, 2);
    top.sort();
    EXPECT_EQ(top, QStringList({ "utf8_string.cpp", "utf8_string.h" })) << listed.join(u' ').toStdString();
    const QString first = listed.first();
    QMainWindow* over = window();
    const auto documentWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<QMainWindow*>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    };
    const int windowsBefore = documentWindows();
    choose();
    // The panel may hide before the document is open, so the file name is waited for too.
    EXPECT_TRUE(waitUntil([&] {
        return Program::shared().document() && QFileInfo(Program::shared().document()->filePath()).fileName() == first;
    }));
    EXPECT_TRUE(window()->isVisible());
    // A tab of the window the panel was opened over, as a click in the file browser opens it.
    EXPECT_EQ(window(), over);
    EXPECT_EQ(documentWindows(), windowsBefore);
    EXPECT_EQ(text().toUtf8(), fileBytes(sources + u'/' + first));
}

TEST_F(QuickNav, ALineAndACommandAreReachableFromTheSamePanel)
{
    const QString content = QStringLiteral("first\nsecond\nthird\nfourth\n");
    open(writeFile("lines.txt", content.toUtf8()));
    press("Ctrl+Shift+O");
    search("line 3");
    ASSERT_FALSE(titles().isEmpty());
    EXPECT_EQ(titles().first(), "Line 3");
    choose();
    ASSERT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().location == 13; }))
        << selections().first().location;

    press("Ctrl+Shift+O");
    search("select all");
    ASSERT_FALSE(titles().isEmpty());
    EXPECT_TRUE(titles().first().startsWith("Select All")) << titles().join(u'|').toStdString();
    EXPECT_TRUE(panel()->items().first()->subtitle.contains("Edit"));
    choose();
    EXPECT_TRUE(waitUntil([&] {
        // The four lines hold 6 + 7 + 6 + 7 = 26 characters, so the selection must be 0 to 26, in
        // place of the one at 13 left by the line jump.
        return selections().size() == 1 && selections().first() == Range(0, content.size());
    }));
}

} // namespace
} // namespace qv::e2e

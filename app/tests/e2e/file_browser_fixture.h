#pragma once

#include "app/tests/e2e/e2e_program.h"

#include "browser/file_outline_view.h"
#include "browser/file_view_controller.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace qv::e2e {

// The file browser of the front window, shown through the View menu, on a test's folder.
class FileBrowserTest : public E2ETest {
protected:
    void SetUp() override
    {
        // A new window's browser starts at the last root; these tests start without one.
        UserDefaults::standard().removeObjectForKey(QStringLiteral("FileViewDirectory"));
        root = QFileInfo(folder.path()).canonicalFilePath();
    }

    // The sidebar shown here is remembered for new windows: later tests start as the program does.
    void TearDown() override
    {
        E2ETest::TearDown();
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(false, QStringLiteral("SidebarVisible"));
        for (const char* key : { "FileViewDirectory", "OpenPresetsEnabled", "PreferTabs", "GoToFolderPath" })
            defaults.removeObjectForKey(QString::fromLatin1(key));
        for (const QString& mount : std::as_const(mounts))
            QProcess::execute(QStringLiteral("umount"), { mount });
    }

    // A file holding bytes in a read-only tmpfs folder "ro" of the root, unmounted when the test ends.
    // Empty, with the reason in skipReason, where the test cannot mount one.
    QString readOnlyFile(const QString& name, const QByteArray& bytes, QString* skipReason)
    {
        if (::geteuid() != 0) {
            *skipReason = QStringLiteral("a read-only mount needs root");
            return {};
        }
        const QString mount = root + QStringLiteral("/ro");
        QDir(root).mkdir(QStringLiteral("ro"));
        if (QProcess::execute(QStringLiteral("mount"), { "-t", "tmpfs", "tmpfs", mount }) != 0) {
            *skipReason = QStringLiteral("cannot mount");
            return {};
        }
        mounts.append(mount);
        QFile file(mount + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
        file.close();
        EXPECT_EQ(QProcess::execute(QStringLiteral("mount"), { "-o", "remount,ro", mount }), 0);
        return file.fileName();
    }

    // Opens the file and shows the sidebar through the View menu; the tree has the focus.
    FileViewController* openWithSidebar(const QString& path)
    {
        open(path);
        if (menuItem(QStringLiteral("View/Show File Navigator")))
            menu(QStringLiteral("View/Show File Navigator"));
        browser = window()->findChild<FileViewController*>();
        EXPECT_TRUE(browser);
        if (!browser)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return browser->isVisible() && browser->outlineView()->height() > 50; }));
        browser->outlineView()->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(waitUntil([&] { return browser->outlineView()->hasFocus(); }));
        return browser;
    }

    QModelIndex row(const QString& name) const
    {
        FileOutlineView* outline = browser->outlineView();
        for (QModelIndex index = outline->indexAt(QPoint(4, 1)); index.isValid(); index = outline->indexBelow(index)) {
            if (index.data().toString() == name)
                return index;
        }
        return {};
    }

    QPoint rowCentre(const QString& name) const
    {
        const QModelIndex index = row(name);
        if (!index.isValid())
            ADD_FAILURE() << "no row " << name.toStdString();
        return browser->outlineView()->visualRect(index).center();
    }

    // The names of the rows, top to bottom; with visibleOnly those inside the outline's visible area.
    QStringList shownNames(bool visibleOnly = false) const
    {
        QStringList names;
        FileOutlineView* outline = browser->outlineView();
        const QRect visible = outline->viewport()->rect();
        for (QModelIndex index = outline->indexAt(QPoint(4, 1)); index.isValid(); index = outline->indexBelow(index)) {
            if (visibleOnly && !visible.intersects(outline->visualRect(index)))
                break;
            names.append(index.data().toString());
        }
        return names;
    }

    void clickRow(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = row(name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        QTest::mouseClick(browser->outlineView()->viewport(), Qt::LeftButton, modifiers,
            browser->outlineView()->visualRect(index).center());
    }

    void selectRows(const QStringList& names)
    {
        browser->outlineView()->clearSelection();
        for (const QString& name : names) {
            const QModelIndex index = row(name);
            ASSERT_TRUE(index.isValid()) << name.toStdString();
            browser->outlineView()->selectionModel()->select(index, QItemSelectionModel::Select);
            browser->outlineView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        // A closed alert may leave its window to be activated again by the window system.
        browser->window()->activateWindow();
        waitUntil([&] { return browser->window()->isActiveWindow(); }, 1000);
        browser->outlineView()->setFocus(Qt::OtherFocusReason);
    }

    // Right-clicks the row (the empty space below the rows when name is empty) and answers the context
    // menu that opens, as it shows.
    QMenu* openContextMenu(const QString& name)
    {
        FileOutlineView* outline = browser->outlineView();
        QPoint point(20, outline->viewport()->height() - 5);
        if (!name.isEmpty()) {
            const QModelIndex index = row(name);
            EXPECT_TRUE(index.isValid()) << name.toStdString();
            point = outline->visualRect(index).center();
        }
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, outline->viewport()->mapToGlobal(point));
        QApplication::sendEvent(outline->viewport(), &event);
        QMenu* shown = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
        return shown;
    }

    // Right-clicks the row and chooses the context menu's item of that title.
    void contextMenuCommand(const QString& name, const QString& title)
    {
        QMenu* shown = openContextMenu(name);
        ASSERT_TRUE(shown);
        QAction* chosen = nullptr;
        for (QAction* item : shown->actions()) {
            if (item->text() == title && item->isVisible())
                chosen = item;
        }
        ASSERT_TRUE(chosen) << title.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << title.toStdString();
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(chosen).center());
        processEvents(50);
    }

    QString root;
    FileViewController* browser = nullptr;
    QStringList mounts;
};

} // namespace qv::e2e

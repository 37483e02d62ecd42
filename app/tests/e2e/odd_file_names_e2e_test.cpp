#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"
#include "platform/file_name_encoding.h"
#include "testsupport/raw_file_names.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include <unistd.h>

namespace qv::e2e {
namespace {

using namespace qv::test;

// Names a shell or a careless program would read as something else: an option, quotes, blanks, a command
// substitution, a line break, bytes that are not UTF-8 and a menu's mnemonic mark. Each is only a name: its file is the one read and
// written, and it shows readably on one line wherever the program names the document.
class OddFileNames : public E2ETest {
protected:
    void SetUp() override { program().closeAllWindows(); }
    // Qt's own removal cannot name some of these files.
    void TearDown() override
    {
        E2ETest::TearDown();
        for (const QByteArray& name : entryNames(folder.path()))
            ::unlink(QByteArray(QFile::encodeName(folder.path()) + '/' + name).constData());
    }
    QString pathOf(const QByteArray& name) const
    {
        return decodeFileName(QByteArray(QFile::encodeName(folder.path()) + '/' + name));
    }
    Document* document() const { return program().document(); }
    // The File menu's item that closes the front document (its title names what it closes).
    QString closeItemTitle() const
    {
        QAction* save = menuItem(QStringLiteral("File/Save"));
        auto* file = save ? qobject_cast<QMenu*>(save->parent()) : nullptr;
        for (QAction* item : file ? file->actions() : QList<QAction*>()) {
            if (item->shortcut() == QKeySequence(QKeySequence::Close))
                return item->text();
        }
        return QStringLiteral("Close");
    }

    // The items of File > Open Recent as the menu lists them when it opens.
    QList<QAction*> recentItems()
    {
        QAction* clear = menuItem(QStringLiteral("File/Open Recent/Clear Menu"));
        auto* recent = clear ? qobject_cast<QMenu*>(clear->parent()) : nullptr;
        if (!recent)
            return {};
        Q_EMIT recent->aboutToShow();
        QList<QAction*> items;
        for (QAction* item : recent->actions()) {
            if (!item->isSeparator() && item->text() != QStringLiteral("Clear Menu"))
                items.append(item);
        }
        return items;
    }
};

TEST_F(OddFileNames, EachIsOpenedEditedSavedSavedAsAndClosedAsItsOwnFile)
{
    const QList<QByteArray> names = { "-n leading dash.txt", "say \"hi\" it's.txt", "  blanks  around  .txt",
        "$(touch made).txt", "two\nlines.txt", "bad\xff\xfe.txt", "R&D notes.txt" };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writeEntry(folder.path(), name, "old\n"));
        const QString path = pathOf(name);
        const QString shown = shownFileName(decodeFileName(name));
        ASSERT_FALSE(shown.contains(u'\n'));

        open(path);
        EXPECT_EQ(text(), QStringLiteral("old\n"));
        EXPECT_TRUE(window()->windowTitle().contains(shown)) << window()->windowTitle().toStdString();
        EXPECT_FALSE(window()->windowTitle().contains(u'\n'));
        type(QStringLiteral("new "));
        press(QStringLiteral("Ctrl+S"));
        ASSERT_TRUE(waitUntil([&] { return bytesOfEntry(folder.path(), name) == "new old\n"; }))
            << bytesOfEntry(folder.path(), name).toStdString();

        // Save As another odd name, then an edit closed with the question, answered Save.
        const QByteArray copyName = "copy of " + name;
        const QString copy = pathOf(copyName);
        Document::setSavePanelRunner([copy](const Document&, const QString&, const QString&) { return copy; });
        menu(QStringLiteral("File/Save As..."));
        Document::setSavePanelRunner(nullptr);
        ASSERT_TRUE(waitUntil([&] { return bytesOfEntry(folder.path(), copyName) == "new old\n"; }))
            << bytesOfEntry(folder.path(), copyName).toStdString();
        EXPECT_EQ(document()->filePath(), copy);
        const QString copyShown = shownFileName(decodeFileName(copyName));
        EXPECT_TRUE(waitUntil([&] { return window()->windowTitle().contains(copyShown); }))
            << window()->windowTitle().toStdString();
        type(QStringLiteral("more "));
        QString asked;
        answerNextMessageBox(&asked, 0);
        menu(QStringLiteral("File/") + closeItemTitle());
        ASSERT_TRUE(waitUntil([&] { return bytesOfEntry(folder.path(), copyName) == "new more old\n"; }))
            << bytesOfEntry(folder.path(), copyName).toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("“%1”").arg(copyShown))) << asked.toStdString();
        EXPECT_FALSE(asked.section(u'\n', 0, 0).contains(u'\n'));
        EXPECT_EQ(bytesOfEntry(folder.path(), name), "new old\n");
        program().closeAllWindows();

        // The recent documents show both names on one line each, and the first reopens its own file.
        const QList<QAction*> items = recentItems();
        QAction* item = nullptr;
        for (QAction* candidate : items) {
            EXPECT_FALSE(candidate->text().contains(u'\n')) << candidate->text().toStdString();
            if (candidate->text() == QString(shown).replace(u'&', QStringLiteral("&&")))
                item = candidate;
        }
        ASSERT_TRUE(item) << "no recent item";
        item->trigger();
        ASSERT_TRUE(waitUntil([&] { return document() && document()->filePath() == path; }));
        EXPECT_EQ(text(), QStringLiteral("new old\n"));
        program().closeAllWindows();
    }
    // Only the named files were written: nothing ran, and no name stood for another file.
    QList<QByteArray> expected;
    for (const QByteArray& name : names)
        expected << name << "copy of " + name;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryNames(folder.path()), expected);
}

} // namespace
} // namespace qv::e2e

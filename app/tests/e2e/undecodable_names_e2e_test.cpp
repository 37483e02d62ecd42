#include "app/tests/e2e/file_browser_fixture.h"

#include "documents/document.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"
#include "testsupport/raw_file_names.h"

#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::e2e {
namespace {

using namespace qv::test;

// File names that are not UTF-8 (Latin-1 names from an old disk, a broken archive): the program reads,
// writes, renames and trashes exactly the file of those bytes, and shows the bytes it cannot decode as
// replacement characters.
class UndecodableNames : public FileBrowserTest {
protected:
    void SetUp() override
    {
        // The untitled document made at launch has a window of its own, which keys would go to.
        program().closeAllWindows();
        FileBrowserTest::SetUp();
    }

    // Qt's own removal cannot name these files: they go here, and the trash's copies with them.
    void TearDown() override
    {
        FileBrowserTest::TearDown();
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
        for (const QString& folder : QStringList { root, trash + QStringLiteral("/files"), trash + QStringLiteral("/info") }) {
            for (const QByteArray& name : entryNames(folder)) {
                if (QByteArrayView(name).isValidUtf8())
                    continue;
                const QByteArray path = QFile::encodeName(folder) + '/' + name;
                ::unlink(QByteArray(path + "/inside.txt").constData());
                if (::unlink(path.constData()) != 0)
                    ::rmdir(path.constData());
            }
        }
    }

    // Makes a file of the root named by raw bytes; answers its path as the program holds it.
    QString writeRawFile(const QByteArray& name, const QByteArray& bytes)
    {
        EXPECT_TRUE(writeEntry(root, name, bytes)) << name.toStdString();
        return decodeFileName(QByteArray(QFile::encodeName(root) + '/' + name));
    }
};

TEST_F(UndecodableNames, AFileOpenedByItsBytesIsSavedIntoItselfAndShowsReplacementCharacters)
{
    const QByteArray name = "bad\xff\xfename.txt";
    const QString path = writeRawFile(name, "old\n");
    open(path);
    EXPECT_EQ(text(), QStringLiteral("old\n"));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("bad\uFFFD\uFFFDname.txt")))
        << window()->windowTitle().toStdString();

    type(QStringLiteral("new "));
    press(QStringLiteral("Ctrl+S"));
    ASSERT_TRUE(waitUntil([&] { return bytesOfEntry(root, name) == "new old\n"; })) << bytesOfEntry(root, name).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isDocumentEdited(); }));
    // The same file holds the text; nothing was written beside it.
    EXPECT_EQ(entryNames(root), QList<QByteArray> { name });
}

TEST_F(UndecodableNames, TheBrowserListsOpensRenamesAndTrashesSuchAFile)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    const QByteArray renamedName = "caf\xe9.txt";
    const QByteArray trashedName = "gone\xff.txt";
    writeRawFile(renamedName, "latin\n");
    writeRawFile(trashedName, "gone\n");
    const QString folderOfBytes = decodeFileName(QByteArray(QFile::encodeName(root) + "/d\xfe"));
    ASSERT_EQ(::mkdir(encodeFileName(folderOfBytes).constData(), 0755), 0);
    ASSERT_TRUE(writeEntry(root, "d\xfe/inside.txt", "inside\n"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    const QString shownRenamed = QStringLiteral("caf\uFFFD.txt");
    const QString shownTrashed = QStringLiteral("gone\uFFFD.txt");
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(shownRenamed) && shownNames().contains(shownTrashed); }))
        << shownNames().join(u' ').toStdString();

    // A folder of such a name opens and lists what it holds.
    browser->setExpanded(folderOfBytes, true);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("inside.txt")).isValid(); })) << shownNames().join(u' ').toStdString();
    clickRow(QStringLiteral("inside.txt"));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("inside\n"); })) << text().toStdString();
    browser->setExpanded(folderOfBytes, false);
    // The click's double-click time runs out before the next key, as a user's would.
    processEvents(QApplication::doubleClickInterval() + 200);

    // Renamed in place: the field holds the name on disk, so an edit of its extension keeps the other bytes.
    selectRows({ shownRenamed });
    press(QStringLiteral("F2"));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (field = browser->outlineView()->findChild<QLineEdit*>(QStringLiteral("FileNameField"))) && field->isVisible();
    }));
    EXPECT_EQ(encodeFileName(field->text()), renamedName);
    press(QStringLiteral("End"));
    for (int i = 0; i < 3; ++i)
        press(QStringLiteral("Backspace"));
    type(QStringLiteral("md"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return entryNames(root).contains("caf\xe9.md"); }));
    EXPECT_FALSE(entryNames(root).contains(renamedName));
    EXPECT_EQ(bytesOfEntry(root, "caf\xe9.md"), "latin\n");
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("caf\uFFFD.md")).isValid(); }));

    // Opens the file of those bytes.
    clickRow(shownTrashed);
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("gone\n"); })) << text().toStdString();
    EXPECT_EQ(encodeFileName(program().document()->filePath()), QByteArray(QFile::encodeName(root) + '/' + trashedName));

    // Trashed: the trash holds the same bytes, and its info file the name percent-encoded byte for byte.
    selectRows({ shownTrashed });
    QString texts;
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !entryNames(root).contains(trashedName); }));
    EXPECT_EQ(texts, QStringLiteral("Are you sure you want to delete the file \"gone\uFFFD.txt\"?\nThe file will be moved to the Trash."));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    EXPECT_EQ(bytesOfEntry(trash + QStringLiteral("/files"), trashedName), "gone\n");
    const QByteArray info = bytesOfEntry(trash + QStringLiteral("/info"), trashedName + ".trashinfo");
    EXPECT_TRUE(info.contains(QByteArray("\nPath=" + QFile::encodeName(root).toPercentEncoding("/") + "/gone%FF.txt\n")))
        << info.toStdString();
    EXPECT_EQ(entryNames(root), (QList<QByteArray> { "a.txt", "caf\xe9.md", "d\xfe" }));
}

// New File in a folder of such a name makes its file there, not in the folder its replacement characters
// name, which stands beside it, and the file named in place takes its language's template.
TEST_F(UndecodableNames, NewFileInSuchAFolderIsMadeNamedAndFilledThere)
{
    UserDefaults::standard().setBool(true, QStringLiteral("OpenPresetsEnabled"));
    const QString script = writeFile(QStringLiteral("script.py"), "print(1)\n");
    const QByteArray folder = QFile::encodeName(root);
    for (const QByteArray& name : { QByteArray("d\xfe"), QByteArray("d\xef\xbf\xbd") })
        ASSERT_EQ(::mkdir(QByteArray(folder + '/' + name).constData(), 0755), 0);
    ASSERT_TRUE(writeEntry(root, "d\xfe/inner.py", ""));
    const auto exists = [&](const QByteArray& name) { return bytesOfEntry(root, name) != "(no such file)"; };
    const auto cleanUp = qScopeGuard([&] {
        for (const char* name : { "inner.py", "untitled file.py", "tool.py" })
            ::unlink(QByteArray(folder + "/d\xfe/" + name).constData());
    });
    browser = openWithSidebar(script);
    ASSERT_TRUE(browser);
    browser->setExpanded(decodeFileName(QByteArray(folder + "/d\xfe")), true);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("inner.py")).isValid(); })) << shownNames().join(u' ').toStdString();
    selectRows({ QStringLiteral("inner.py") });
    contextMenuCommand(QStringLiteral("inner.py"), QStringLiteral("New File"));
    ASSERT_TRUE(waitUntil([&] { return exists("d\xfe/untitled file.py"); }));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (field = browser->outlineView()->findChild<QLineEdit*>(QStringLiteral("FileNameField"))) && field->isVisible();
    }));
    type(QStringLiteral("tool"));
    press(QStringLiteral("Return"));
    // Named, the empty file takes the language's template.
    ASSERT_TRUE(waitUntil([&] { return exists("d\xfe/tool.py") && !bytesOfEntry(root, "d\xfe/tool.py").isEmpty(); }))
        << bytesOfEntry(root, "d\xfe/tool.py").toStdString();
    EXPECT_FALSE(exists("d\xfe/untitled file.py"));
    EXPECT_EQ(entryNames(root + QStringLiteral("/d\uFFFD")), QList<QByteArray>());
}

} // namespace
} // namespace qv::e2e

/*
 * Checks how files are named, created, trashed, duplicated and renamed, working on real temporary
 * folders without a window. The naming helpers are run through small tables, while the browser
 * tests share a fixture that points a browser at one temporary folder and the trash at another.
 * Entries are often put on disk behind the browser's back, so a test refreshes it and, where the
 * rows matter, waits for them before acting. Outcomes are then read back from disk, in places as
 * raw bytes, since a shown name can hide what is stored.
 */
#include "browser/file_name_delegate.h"
#include "browser/file_names.h"
#include "browser/file_view_controller.h"
#include "platform/file_name_encoding.h"
#include "platform/file_operations.h"
#include "testsupport/raw_file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

TEST(FileNames, UntitledDuplicateAndRefusedNames)
{
    struct Case {
        UntitledKind kind;
        int number;
        const char* extension;
        const char* expected;
    } untitled[] = {
        { UntitledKind::Folder, 1, "", "untitled folder" },
        { UntitledKind::Folder, 2, "", "untitled folder 2" },
        { UntitledKind::File, 1, "py", "untitled file.py" },
        { UntitledKind::File, 3, "py", "untitled file 3.py" },
        { UntitledKind::File, 1, "", "untitled file" },
    };
    // Number 1 leaves the number out; from 2 on it goes before the extension, as in "untitled file
    // 3.py".
    for (const Case& c : untitled)
        EXPECT_EQ(untitledName(c.kind, c.number, QString::fromUtf8(c.extension)), QString::fromUtf8(c.expected));

    const std::pair<const char*, const char*> copies[] = {
        { "report.txt", "report copy.txt" },
        { "report copy.txt", "report copy copy.txt" },
        { "src", "src copy" },
        { "archive.tar.gz", "archive.tar copy.gz" },
        { ".bashrc", ".bashrc copy" },
    };
    // The mark goes before the last dot, so "archive.tar.gz" splits into "archive.tar" and "gz". A
    // leading dot starts no extension, which is why ".bashrc" gets it at the end. The helper sees
    // just a name, not the disk, so a copy of a copy gains a second "copy" instead of a number.
    for (const auto& [name, expected] : copies)
        EXPECT_EQ(duplicateName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;

    // An empty answer means the name is fine. A colon is an ordinary character here, while a slash
    // separates folders, a null character ends a name in system calls and ".." names the parent.
    EXPECT_TRUE(fileNameProblem(QStringLiteral("a:b.txt")).isEmpty());
    EXPECT_FALSE(fileNameProblem(QStringLiteral("sub/a.txt")).isEmpty());
    EXPECT_FALSE(fileNameProblem(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).isEmpty());
    EXPECT_FALSE(fileNameProblem(QStringLiteral("..")).isEmpty());

    // "untitled file 3" has 15 characters, the part before ".py". A name with no dot, or with just
    // a leading one, counts in full: 8 for both names below.
    EXPECT_EQ(FileNameDelegate::baseNameLength(QStringLiteral("untitled file 3.py")), 15);
    EXPECT_EQ(FileNameDelegate::baseNameLength(QStringLiteral("Makefile")), 8);
    EXPECT_EQ(FileNameDelegate::baseNameLength(QStringLiteral(".profile")), 8);
}

TEST(FileNames, NewFilesAreMadeOnlyWhereNothingIs)
{
    QTemporaryDir folder;
    const QString taken = folder.filePath(QStringLiteral("untitled file.py"));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep\n");
    file.close();
    // A dangling link is something too: creating through it would make its target.
    const QString target = folder.filePath(QStringLiteral("elsewhere.txt"));
    const QString link = folder.filePath(QStringLiteral("untitled file 2.py"));
    ASSERT_TRUE(QFile::link(target, link));

    // The file holds the first name and the dangling link the second, so 3 is the first free
    // number. A check that followed links would take the second name for free.
    EXPECT_EQ(freeUntitledPath(folder.path(), UntitledKind::File, QStringLiteral("py")),
        folder.filePath(QStringLiteral("untitled file 3.py")));
    for (const QString& path : { taken, link }) {
        // A Result tests false on failure, and error() is read after that has been asserted.
        const Result<void> made = createEmptyFile(path);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, TargetExists);
    }
    // Had creation followed the link, its target would exist now.
    EXPECT_FALSE(QFileInfo::exists(target));
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old contents show that the refused call did not truncate the file either.
    EXPECT_EQ(kept.readAll(), "keep\n");
    EXPECT_TRUE(createEmptyFile(folder.filePath(QStringLiteral("untitled file 3.py"))));
}

TEST(FolderPopUp, ListsTheFolderItsAncestorsAndTheComputer)
{
    QStringList paths;
    QStringList titles;
    // Places run from the folder itself up to "/", with the computer after them. The computer's
    // title is checked just for not being empty, so the test does not depend on its wording.
    for (const PathPlace& place : FileViewController::pathMenuItemsForPath(QStringLiteral("/srv/project"))) {
        paths.append(place.path);
        titles.append(place.title);
    }
    EXPECT_EQ(paths, (QStringList { "/srv/project", "/srv", "/", FileViewController::ComputerPath }));
    EXPECT_EQ(titles.mid(0, 3), (QStringList { "project", "srv", "/" }));
    EXPECT_FALSE(titles.last().isEmpty());
    // Nothing lies above the computer, so it is its own single entry.
    EXPECT_EQ(FileViewController::pathMenuItemsForPath(FileViewController::ComputerPath).size(), 1);
}

// A browser without a window: the trash of a throw-away data folder.
class BrowserTrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sends whatever a test trashes into a temporary folder instead of the user's trash.
        // TearDown drops the variable again, because that folder goes away with the fixture.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // The temporary path may itself run through a link. Resolving it once lets the tests
        // compare row paths with root + "/name" as plain strings.
        root = QFileInfo(folder.path()).canonicalFilePath();
        browser.setPath(root);
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // Creates a file, with its missing parent folders, and writes its own relative path into it.
    // The contents thus tell which file it was after a rename or a copy: "start.txt" still says so
    // under another name.
    QString make(const QString& relative)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(relative.toUtf8());
        return path;
    }

    QTemporaryDir data;
    QTemporaryDir folder;
    QString root;
    // Declared last, so it is destroyed first, while its folders still exist.
    FileViewController browser { nullptr };
};

TEST_F(BrowserTrashTest, AFolderTakesItsContentsAlongAndAVanishedItemIsSkipped)
{
    const QString inside = make(QStringLiteral("dir/inside.txt"));
    const QString gone = make(QStringLiteral("gone.txt"));
    const QString kept = make(QStringLiteral("kept.txt"));
    // Leaves a path with nothing behind it, which trashPaths below must pass over without giving
    // up on the rest.
    QFile::remove(gone);
    browser.refresh();
    ASSERT_TRUE(browser.allRowPaths().contains(root + QStringLiteral("/dir")));
    // The spy has to be connected before the work starts, or it could miss the signal.
    QSignalSpy finished(&browser, &FileViewController::trashFinished);
    browser.trashPaths({ root + QStringLiteral("/dir"), inside, gone });
    ASSERT_TRUE(finished.wait(20000));
    // The rows follow once the folder is read again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.allRowPaths().contains(root + QStringLiteral("/dir")); }, 20000));
    EXPECT_TRUE(browser.allRowPaths().contains(kept));
    const QString trash = data.path() + QStringLiteral("/Trash");
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/dir/inside.txt")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/dir.trashinfo")));
    // The file was asked for both by itself and as part of "dir". It must go once, inside the
    // folder, and not get an entry of its own in the trash.
    EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/files/inside.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/dir")));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(BrowserTrashTest, DuplicatesAreNumberedAndNeverReplaceAnything)
{
    const QString report = make(QStringLiteral("report.txt"));
    EXPECT_EQ(browser.duplicatePaths({ report }), QStringList { root + QStringLiteral("/report copy.txt") });
    // "report copy.txt" is taken by the first call, so the same source now gets the number 2.
    EXPECT_EQ(browser.duplicatePaths({ report }), QStringList { root + QStringLiteral("/report copy 2.txt") });
    // Dropping the last path section turns ".../src/main.c" into ".../src", the folder to copy.
    // The local name hides the fixture's temporary folder of the same name.
    const QString folder = make(QStringLiteral("src/main.c")).section(QLatin1Char('/'), 0, -2);
    EXPECT_EQ(browser.duplicatePaths({ folder }), QStringList { root + QStringLiteral("/src copy") });
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/src copy/main.c")));

    // A copy is named after the name's bytes, not after what its row shows in place of a stray byte and
    // a newline.
    const QByteArray odd = "odd\xff\nname.txt";
    ASSERT_TRUE(test::writeEntry(root, odd, "odd\n"));
    // Runs on leaving the test, also after a failed assertion, and names the entries by their
    // bytes. unlink() fails on the folders made above, which are left to the temporary folder's
    // own removal.
    const auto cleanUp = qScopeGuard([&] {
        for (const QByteArray& name : test::entryNames(root))
            ::unlink(QByteArray(QFile::encodeName(root) + '/' + name).constData());
    });
    const QString oddPath = decodeFileName(QByteArray(QFile::encodeName(root) + '/' + odd));
    EXPECT_EQ(browser.duplicatePaths({ oddPath }), QStringList { decodeFileName(QByteArray(QFile::encodeName(root) + "/odd\xff\nname copy.txt")) });
    EXPECT_EQ(test::bytesOfEntry(root, "odd\xff\nname copy.txt"), "odd\n");
}

TEST_F(BrowserTrashTest, ARenameRefusesTakenNamesAndSlashes)
{
    const QString a = make(QStringLiteral("a.txt"));
    const QString b = make(QStringLiteral("b.txt"));
    QDir(root).mkdir(QStringLiteral("sub"));
    browser.refresh();
    EXPECT_FALSE(browser.renameItem(a, QStringLiteral("b.txt")));
    // "sub" exists, so a plain system rename to this name would succeed and move the file. The
    // refusal has to come from the slash.
    EXPECT_FALSE(browser.renameItem(a, QStringLiteral("sub/a.txt")));
    EXPECT_FALSE(browser.renameItem(a, QString()));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/sub/a.txt")));
    QFile bFile(b);
    ASSERT_TRUE(bFile.open(QIODevice::ReadOnly));
    // make() wrote the name "b.txt" into this file, so the text shows that a.txt did not replace
    // it.
    EXPECT_EQ(bFile.readAll(), "b.txt");
    EXPECT_TRUE(browser.renameItem(a, QStringLiteral("a:b.txt")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/a:b.txt")));
}

// A new file or folder in a folder whose name is not UTF-8 is made there, not in the folder its
// replacement characters would name.
TEST_F(BrowserTrashTest, NewItemsAreMadeInTheFolderOfThoseBytes)
{
    const QByteArray folder = QFile::encodeName(root);
    // The byte fe is not valid UTF-8, and ef bf bd is the UTF-8 form of U+FFFD, the usual
    // replacement for such a byte. With both folders present, a path that lost the byte would lead
    // to the wrong folder instead of failing.
    for (const QByteArray& name : { QByteArray("d\xfe"), QByteArray("d\xef\xbf\xbd") })
        ASSERT_EQ(::mkdir(QByteArray(folder + '/' + name).constData(), 0755), 0);
    browser.setPath(decodeFileName(QByteArray(folder + "/d\xfe")));
    browser.refresh();
    const Result<QString> madeFolder = browser.createNewItem(true);
    const Result<QString> madeFile = browser.createNewItem(false);
    ASSERT_TRUE(madeFolder && madeFile);
    // The new file and folder go first, because rmdir() removes just empty folders.
    const auto cleanUp = qScopeGuard([&] {
        ::unlink(encodeFileName(*madeFile).constData());
        ::rmdir(encodeFileName(*madeFolder).constData());
        ::rmdir(QByteArray(folder + "/d\xfe").constData());
    });
    EXPECT_EQ(encodeFileName(*madeFolder), folder + "/d\xfe/untitled folder");
    EXPECT_TRUE(encodeFileName(*madeFile).startsWith(QByteArray(folder + "/d\xfe/"))) << madeFile->toStdString();
    struct stat status;
    EXPECT_EQ(::lstat(encodeFileName(*madeFolder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(::lstat(encodeFileName(*madeFile).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The neighbour must stay empty: anything in it was made through replacement characters.
    EXPECT_EQ(test::entryNames(root + QStringLiteral("/d\uFFFD")), QList<QByteArray>());

    // Without the other folder beside it, the folder is still the browser's root when it is chosen.
    ASSERT_EQ(::rmdir(QByteArray(folder + "/d\xef\xbf\xbd").constData()), 0);
    // Going to the root first makes the next call a real change of folder.
    browser.setPath(root);
    browser.setPath(decodeFileName(QByteArray(folder + "/d\xfe")));
    EXPECT_EQ(encodeFileName(browser.rootPath()), QByteArray(folder + "/d\xfe"));
}

// Any name the system takes is taken as typed, byte for byte, and one it refuses leaves the item as it was.
TEST_F(BrowserTrashTest, ARenameTakesAnyNameTheSystemTakesAsTyped)
{
    QString current = make(QStringLiteral("start.txt"));
    browser.refresh();
    // 251 + 4 = 255 bytes, the longest name that common Linux file systems accept.
    const QString longest = QString(251, QLatin1Char('n')) + QStringLiteral(".txt");
    // The tab's shown symbol typed for the tab is a name of its own.
    const QStringList names { QStringLiteral("-rf.txt"), QStringLiteral("tab\tname.txt"), QStringLiteral("tab\u2409name.txt"),
        QStringLiteral("new\nline.txt"),
        QStringLiteral(" spaced "), QStringLiteral("caf\u00e9.txt"), QStringLiteral("cafe\u0301.txt"), longest };
    // Each round renames the result of the one before, so it waits until the current name has its
    // row.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.allRowPaths().contains(current); }, 20000));
        ASSERT_TRUE(browser.renameItem(current, name));
        current = root + QLatin1Char('/') + name;
        // One entry with exactly these bytes shows that the old name is gone and nothing was
        // normalised: "é" as one character is c3 a9, as "e" with a combining accent 65 cc 81.
        EXPECT_EQ(test::entryNames(root), QList<QByteArray> { name.toUtf8() });
        EXPECT_EQ(test::bytesOfEntry(root, name.toUtf8()), "start.txt");
    }
    // One byte too long: the system's refusal, and nothing moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.allRowPaths().contains(current); }, 20000));
    // 1 + 255 = 256 bytes.
    EXPECT_FALSE(browser.renameItem(current, QStringLiteral("n") + longest));
    EXPECT_EQ(test::entryNames(root), QList<QByteArray> { longest.toUtf8() });
    // Names that differ only in their composition or case are other names: neither takes the other's place.
    make(QStringLiteral("Case.txt"));
    browser.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.allRowPaths().contains(root + QStringLiteral("/Case.txt")); }, 20000));
    EXPECT_TRUE(browser.renameItem(current, QStringLiteral("case.txt")));
    // The contents tell the two apart: this file still holds its own name, the renamed one
    // "start.txt".
    EXPECT_EQ(test::bytesOfEntry(root, "Case.txt"), "Case.txt");
    EXPECT_EQ(test::bytesOfEntry(root, "case.txt"), "start.txt");
    // A name of dots is a name like another, but for "." and "..", which name other folders.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.allRowPaths().contains(root + QStringLiteral("/case.txt")); }, 20000));
    EXPECT_FALSE(browser.renameItem(root + QStringLiteral("/case.txt"), QStringLiteral("..")));
    EXPECT_TRUE(browser.renameItem(root + QStringLiteral("/case.txt"), QStringLiteral("...")));
    EXPECT_EQ(test::bytesOfEntry(root, "..."), "start.txt");
}

} // namespace
} // namespace qv

/*
 * Checks what a file item lists as its children and in which order, how it treats links and
 * filters, and when it counts as writable. Items are built on temporary folders with no parent and
 * with a fake context that supplies the filter and the expanded folders. Hidden files and folder
 * order depend on shared user defaults, so these are reset before each test, and a test that needs
 * another value sets it before building the item that reads it.
 */
#include "browser/file_system_item.h"
#include "browser/file_tree_context.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv {
namespace {

// Answers from plain fields that a test fills in before it asks for children. Expanded folders are
// matched as exact strings, so they must be written as the item spells its full path.
class FakeContext : public FileTreeContext {
public:
    QString filter() const override { return filterText; }
    bool isItemExpandedForPath(const QString& path) const override { return expanded.contains(path); }

    QString filterText;
    QStringList expanded;
};

class FileSystemItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are shared by the whole process, so a value set by one test would otherwise
        // carry over to the next.
        UserDefaults::standard().setBool(false, QStringLiteral("ShowHiddenFiles"));
        UserDefaults::standard().setBool(false, QStringLiteral("SortFoldersOnTop"));
    }

    // A trailing slash asks for a folder, anything else for an empty file with its parent folders.
    // The returned path has no trailing slash: "empty/" gives ".../empty".
    QString make(const QString& relative)
    {
        const QString path = folder.filePath(relative);
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        }
        return QDir::cleanPath(path);
    }

    QStringList names(FileSystemItem& item)
    {
        QStringList list;
        for (const auto& child : item.children())
            list.append(child->displayName());
        return list;
    }

    // Items below the listed folder carry resolved paths, as the link test expects, so comparisons
    // start from the resolved folder too.
    QString root() const { return QFileInfo(folder.path()).canonicalFilePath(); }

    QTemporaryDir folder;
    FakeContext context;
};

TEST_F(FileSystemItemTest, SiblingsSortByNameWithHeadersFirstAndFoldersOnTopWhenAsked)
{
    struct Case {
        QStringList files;
        bool foldersOnTop;
        QStringList expected;
    };
    // Case does not matter, so "alpha" comes before "Beta". Names are compared without their
    // extension first, which puts "parse.c" before both "parser" files; among equal ones the
    // header leads and the others follow by extension.
    const Case cases[] = {
        { { "zeta/", "alpha.txt" }, true, { "zeta", "alpha.txt" } },
        { { "zeta/", "alpha.txt" }, false, { "alpha.txt", "zeta" } },
        { { "Beta", "alpha" }, false, { "alpha", "Beta" } },
        { { "view.m", "view.c", "view.h" }, false, { "view.h", "view.c", "view.m" } },
        { { "parser.cpp", "parser.h", "parse.c" }, false, { "parse.c", "parser.h", "parser.cpp" } },
        // Only a lower-case "h" counts.
        { { "View.m", "View.H", "View.c" }, false, { "View.c", "View.H", "View.m" } },
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the files of earlier cases out of the list.
        QTemporaryDir fresh;
        for (const QString& name : c.files) {
            const QString path = fresh.filePath(name);
            if (name.endsWith(QLatin1Char('/')))
                QDir().mkpath(path);
            else
                QFile(path).open(QIODevice::WriteOnly);
        }
        UserDefaults::standard().setBool(c.foldersOnTop, QStringLiteral("SortFoldersOnTop"));
        FileSystemItem item(fresh.path(), nullptr, &context);
        EXPECT_EQ(names(item), c.expected) << c.files.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(FileSystemItemTest, FilesHaveNoChildrenAndEmptyFoldersNone)
{
    const QString file = make(QStringLiteral("a.txt"));
    const QString empty = make(QStringLiteral("empty/"));
    FileSystemItem fileItem(file, nullptr, &context);
    FileSystemItem emptyItem(empty, nullptr, &context);
    FileSystemItem gone(folder.filePath(QStringLiteral("gone")), nullptr, &context);
    // -1 says that the item is no folder, 0 that it is a folder with nothing in it. A path that
    // does not exist also gives -1.
    EXPECT_EQ(fileItem.numberOfChildren(), -1);
    EXPECT_TRUE(fileItem.children().empty());
    EXPECT_EQ(emptyItem.numberOfChildren(), 0);
    EXPECT_EQ(gone.numberOfChildren(), -1);
}

TEST_F(FileSystemItemTest, DotNamesShowOnlyWithShowHiddenFiles)
{
    make(QStringLiteral(".hidden"));
    make(QStringLiteral(".config/"));
    make(QStringLiteral("shown"));
    FileSystemItem hidden(folder.path(), nullptr, &context);
    EXPECT_EQ(names(hidden), QStringList { "shown" });
    UserDefaults::standard().setBool(true, QStringLiteral("ShowHiddenFiles"));
    // A second item is built after the setting changes, so the result does not rest on the first
    // one listing its folder again.
    FileSystemItem all(folder.path(), nullptr, &context);
    EXPECT_EQ(names(all), (QStringList { ".config", ".hidden", "shown" }));
}

TEST_F(FileSystemItemTest, ALinkShowsItsOwnNameAndALinkBackToTheListingPathIsLeftOut)
{
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.filePath(QStringLiteral("target/inner")));
    const QString target = QFileInfo(elsewhere.filePath(QStringLiteral("target"))).canonicalFilePath();
    QFile notes(elsewhere.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    make(QStringLiteral("sub/file.txt"));
    ASSERT_TRUE(QFile::link(target, folder.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(notes.fileName(), folder.filePath(QStringLiteral("todo.txt"))));
    // The relative target resolves to "sub" itself, the next one to the listed root: two ways for
    // a tree to contain itself.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), folder.filePath(QStringLiteral("sub/self"))));
    ASSERT_TRUE(QFile::link(root(), folder.filePath(QStringLiteral("sub/up"))));
    // Back to the root through the link's own path, which names the root by no path of the listing.
    ASSERT_TRUE(QFile::link(root(), elsewhere.filePath(QStringLiteral("target/inner/home"))));

    UserDefaults::standard().setBool(true, QStringLiteral("SortFoldersOnTop"));
    FileSystemItem item(folder.path(), nullptr, &context);
    ASSERT_EQ(names(item), (QStringList { "link", "sub", "todo.txt" }));
    FileSystemItem* link = item.childAtIndex(0);
    // The full path keeps the link's own name, and the resolved place is available apart from it
    // as the target path.
    EXPECT_EQ(link->fullPath(), root() + QStringLiteral("/link"));
    EXPECT_TRUE(link->isDirectory());
    EXPECT_EQ(link->targetPath(), target);
    EXPECT_EQ(names(*link), QStringList { "inner" });
    EXPECT_EQ(link->childAtIndex(0)->fullPath(), root() + QStringLiteral("/link/inner"));
    // "home" is the one entry in this folder and leads back to the root, so nothing is left to
    // list.
    EXPECT_EQ(names(*link->childAtIndex(0)), QStringList {});
    FileSystemItem* file = item.childAtIndex(2);
    EXPECT_FALSE(file->isDirectory());
    EXPECT_EQ(file->targetPath(), QFileInfo(notes.fileName()).canonicalFilePath());
    // "self -> ." and a link to the root would nest the tree in itself.
    FileSystemItem* sub = item.childAtIndex(1);
    EXPECT_EQ(names(*sub), QStringList { "file.txt" });
}

TEST_F(FileSystemItemTest, AFilterKeepsExpandedFoldersWithKeptInsidesAndDropsCollapsedOnes)
{
    make(QStringLiteral("collapsed/widget.cpp"));
    make(QStringLiteral("open/widget.h"));
    make(QStringLiteral("open/other.txt"));
    make(QStringLiteral("quiet/notes.txt"));
    make(QStringLiteral("widgets/"));
    make(QStringLiteral("readme.md"));
    // The letters need to appear in order but not side by side: "wdg" is found in "widget" as w,
    // d, g.
    context.filterText = QStringLiteral("wdg");
    context.expanded = { root() + QStringLiteral("/open"), root() + QStringLiteral("/quiet") };
    FileSystemItem item(folder.path(), nullptr, &context);
    // "open" stays because it is expanded and holds a match, "widgets" because its own name
    // matches. "collapsed" goes although widget.cpp is inside, and "quiet" is expanded but has no
    // match.
    EXPECT_EQ(names(item), (QStringList { "open", "widgets" }));
    EXPECT_EQ(names(*item.childAtIndex(0)), QStringList { "widget.h" });
}

TEST_F(FileSystemItemTest, RenamingNeedsTheFolderWritableNotTheItem)
{
    // The super-user may write to a locked folder, so the second expectation would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    const QString readOnlyFile = make(QStringLiteral("open/locked.txt"));
    QFile::setPermissions(readOnlyFile, QFile::ReadOwner);
    const QString inLockedFolder = make(QStringLiteral("closed/free.txt"));
    // Read and execute let the folder be listed and entered, but no entry in it can be renamed.
    // That takes write permission on the folder, whatever the file's own mode is.
    QFile::setPermissions(QFileInfo(inLockedFolder).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_TRUE(FileSystemItem(readOnlyFile, nullptr, &context).isWritable());
    EXPECT_FALSE(FileSystemItem(inLockedFolder, nullptr, &context).isWritable());
    // Gives the write permission back, since the temporary folder could not otherwise delete the
    // file inside.
    QFile::setPermissions(QFileInfo(inLockedFolder).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
} // namespace qv

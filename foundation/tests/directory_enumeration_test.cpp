/*
 * Checks two ways of going through a folder tree: a fuzzy search that matches a typed path part by
 * part, and a walk that reports each entry to a handler. The fixture builds a small real tree with
 * a hidden folder, names in mixed case and a link back to its own root. Results are turned into
 * paths relative to that root, so they can be compared whatever the temporary folder is called.
 * Callbacks steer both operations: a flag ends either one, and the walk's handler can also keep it
 * out of a folder by its return value.
 */
#include "foundation/directory_enumeration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

using namespace qv;

namespace {

// Builds the tree anew for each test. The temporary folder is a member, so it is deleted together
// with the fixture.
class DirectoryEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        // Folders come first, since opening a file for writing does not create the folder it lies
        // in.
        for (const char* folder : {"a/aa", "B", ".hidden", "src/deep"})
            ASSERT_TRUE(QDir(m_root).mkpath(QString::fromLatin1(folder)));
        for (const char* file : {"a/a1.txt", "a/aa/x.txt", "B/b1.txt", ".hidden/secret.txt", "readme.md",
                                 "src/deep/main.cpp", "src/main.cpp"})
            touch(QString::fromLatin1(file));
        // A link back to the root: a loop for anything that follows links without bound.
        ASSERT_TRUE(QFile::link(m_root, path("loop")));
    }

    void touch(const QString& relative)
    {
        // Opening for writing is enough to create the file; its content does not matter here.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    // Works on the text of the path only. A ".." is folded away, so a/../B/b1.txt becomes
    // B/b1.txt, but links are not resolved, and loop/loop stays as it is.
    QString relative(const QString& p) const { return QDir(m_root).relativeFilePath(p); }

    // Relative path -> rank of every match.
    QMap<QString, int> fuzzyMatches(const QString& query, const QString& folder,
                                    DirectoryEnumerationOptions options = {})
    {
        // Keyed by path, so the results come out sorted, and a path reported twice would show up
        // once.
        QMap<QString, int> matches;
        enumerateFuzzySearchMatches(query, folder, {}, options, [&](const QString& p, FuzzyRank rank, bool&) {
            matches.insert(relative(p), rank);
        });
        return matches;
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(DirectoryEnumerationTest, FuzzyPathSearchMatchesComponentByComponent)
{
    // Two parts reach two levels down, so src/deep/main.cpp is not found although its name matches
    // as well.
    const QMap<QString, int> matches = fuzzyMatches(QStringLiteral("src/main"), m_root);
    EXPECT_EQ(matches.keys(), QStringList{QStringLiteral("src/main.cpp")});

    // Each part needs only some letters of a name, in order: "dp" finds "deep".
    const QMap<QString, int> level = fuzzyMatches(QStringLiteral("sr/dp/mai"), m_root);
    EXPECT_EQ(level.keys(), QStringList{QStringLiteral("src/deep/main.cpp")});

    // A file where a folder is needed matches nothing below it.
    EXPECT_TRUE(fuzzyMatches(QStringLiteral("readme.md/x"), m_root).isEmpty());
}

TEST_F(DirectoryEnumerationTest, DotDotListsTheParent)
{
    const QMap<QString, int> matches = fuzzyMatches(QStringLiteral(".."), path(QStringLiteral("a")));
    // The options are empty here, so the hidden folder is listed too.
    for (const char* name : {"a", "B", ".hidden", "readme.md", "src", "loop"})
        EXPECT_TRUE(matches.contains(QString::fromLatin1(name))) << name;
    for (int rank : matches)
        EXPECT_GE(rank, 1);

    // After going up, the search continues in the parent, and the result lies outside the folder
    // it started from.
    EXPECT_EQ(fuzzyMatches(QStringLiteral("../B/b1"), path(QStringLiteral("a"))).keys(),
              QStringList{QStringLiteral("B/b1.txt")});
}

TEST_F(DirectoryEnumerationTest, HiddenFoldersAreFoundOnlyByName)
{
    const auto hidden = DirectoryEnumerationOption::SkipsHiddenFiles;
    EXPECT_TRUE(fuzzyMatches(QStringLiteral("hid/secret"), m_root, hidden).isEmpty());
    // With hidden files skipped, the folder opens only when its name is typed in full with the
    // dot; upper or lower case does not matter.
    EXPECT_EQ(fuzzyMatches(QStringLiteral(".HIDDEN/secret"), m_root, hidden).keys(),
              QStringList{QStringLiteral(".hidden/secret.txt")});
    EXPECT_EQ(fuzzyMatches(QStringLiteral("hid/secret"), m_root).keys(),
              QStringList{QStringLiteral(".hidden/secret.txt")});
}

TEST_F(DirectoryEnumerationTest, FuzzySearchFollowsLinksOnlyAsDeepAsTheQuery)
{
    // The query has four parts, so the link is followed three times and then the search ends. A
    // search that kept going would never finish in this tree.
    const QMap<QString, int> matches = fuzzyMatches(QStringLiteral("loop/loop/loop/readme"), m_root);
    EXPECT_EQ(matches.keys(), QStringList{QStringLiteral("loop/loop/loop/readme.md")});
}

TEST_F(DirectoryEnumerationTest, FuzzySearchStopsWhenAsked)
{
    int calls = 0;
    // The folder src holds two entries, deep and main.cpp, so a single call shows that the flag
    // was obeyed at once.
    enumerateFuzzySearchMatches(QStringLiteral("src/"), m_root, {}, {}, [&](const QString&, FuzzyRank, bool& stop) {
        ++calls;
        stop = true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryEnumerationTest, SortedBreadthFirstWalkEntersFoldersInNameOrder)
{
    QStringList entered;
    QStringList reported;
    breadthFirstEnumerateDirectory(m_root, DirectoryEnumerationOption::SkipsHiddenFiles, true,
                                   [&](const QString& p, const std::optional<Error>& error, bool&) {
                                       EXPECT_FALSE(error.has_value());
                                       const QString parent = relative(QFileInfo(p).path());
                                       // Notes a folder when the parent of the reported entry
                                       // changes. This works because a folder's entries arrive
                                       // together; if they were mixed, a name would appear twice
                                       // in the list.
                                       if (entered.isEmpty() || entered.last() != parent)
                                           entered << parent;
                                       reported << relative(p);
                                       return true;
                                   });
    // A folder's entries are all reported before its subfolders are entered, but each subfolder is
    // then finished with all it contains before the next one starts. That is why a/aa comes before
    // B. The "." is the root itself.
    EXPECT_EQ(entered, (QStringList{".", "a", "a/aa", "B", "src", "src/deep"}));
    // Names are sorted without regard to case, or "B" would come before "a".
    EXPECT_EQ(reported.mid(0, 5), (QStringList{"a", "B", "loop", "readme.md", "src"}));
    EXPECT_FALSE(reported.contains(QStringLiteral(".hidden")));
    // The link to the root is reported, not entered.
    EXPECT_FALSE(reported.contains(QStringLiteral("loop/readme.md")));
}

TEST_F(DirectoryEnumerationTest, NoPrunesAFolderAndStopEndsTheWalk)
{
    QStringList reported;
    breadthFirstEnumerateDirectory(m_root, {}, true, [&](const QString& p, const std::optional<Error>&, bool&) {
        reported << relative(p);
        // A false return keeps the walk out of folder a, yet a itself has been reported by then.
        // Its siblings are still visited.
        return relative(p) != QLatin1String("a");
    });
    EXPECT_TRUE(reported.contains(QStringLiteral("a")));
    EXPECT_FALSE(reported.contains(QStringLiteral("a/a1.txt")));
    EXPECT_TRUE(reported.contains(QStringLiteral("B/b1.txt")));

    int calls = 0;
    breadthFirstEnumerateDirectory(m_root, {}, false, [&](const QString&, const std::optional<Error>&, bool& stop) {
        ++calls;
        // The return value still says to go on, so it is the flag alone that ends the walk. The
        // order is unsorted here, so only the number of calls can be checked.
        stop = true;
        return true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryEnumerationTest, ListingErrorsReachTheHandler)
{
    const QString missing = path(QStringLiteral("missing"));
    QStringList errors;
    breadthFirstEnumerateDirectory(missing, {}, false, [&](const QString& p, const std::optional<Error>& error, bool&) {
        // A folder that cannot be listed reaches the handler as a call with its own path and an
        // error, and the walk does not fail in another way.
        if (error)
            errors << p;
        return true;
    });
    EXPECT_EQ(errors, QStringList{missing});
    // The fuzzy search has no error to pass to its callback, so a missing folder just gives no
    // matches.
    EXPECT_TRUE(fuzzyMatches(QStringLiteral("x"), missing).isEmpty());
}

TEST_F(DirectoryEnumerationTest, UnsortedWalkStaysOneLevelWhenAsked)
{
    QStringList reported;
    breadthFirstEnumerateDirectory(m_root, DirectoryEnumerationOption::SkipsSubdirectoryDescendants, false,
                                   [&](const QString& p, const std::optional<Error>&, bool&) {
                                       reported << relative(p);
                                       return true;
                                   });
    // The walk was asked for no order, so the list is sorted before comparing. This sort goes by
    // character code, which puts "B" before "a", unlike the walk's own order.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{".hidden", "B", "a", "loop", "readme.md", "src"}));
}

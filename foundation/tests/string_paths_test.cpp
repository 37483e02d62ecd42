/*
 * Checks path comparison, link resolution, directory placeholders and URL schemes. Purely textual
 * rules run from tables, link handling works on real files in a temporary folder, and the user
 * folders are compared with what the xdg-user-dir program prints. Placeholders have the form
 * $(NAME) and are matched without regard to case. A path in which nothing is replaced comes back
 * exactly as it was given.
 */
#include "foundation/string_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace qv;

TEST(StringPaths, SubPaths)
{
    struct Case {
        const char* path;
        const char* parent;
        bool inside;
    };
    // A parent matches whole components only, so "/ab" is not inside "/a". A path is inside
    // itself, a trailing "/" on either side makes no difference, and an empty parent contains
    // nothing.
    const Case cases[] = {
        {"/a/b",  "/a",    true},
        {"/a",    "/a",    true},
        {"/a",    "/a/",   true},
        {"/ab",   "/a",    false},
        {"/x",    "/",     true},
        {"/a/b/", "/a/b",  true},
        {"/a",    "",      false},
        {"/a",    "/a/b",  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.parent);
        EXPECT_EQ(isSubPathOfPath(QString::fromUtf8(c.path), QString::fromUtf8(c.parent)), c.inside);
    }
}

TEST(StringPaths, CommonPathsAndDistances)
{
    struct Case {
        const char* a;
        const char* b;
        const char* common;
        int distance;
    };
    // The distance counts the components of both paths below the common one: "/a/b/c" and "/a/b/d"
    // have one each, which makes 2. With nothing in common, "/a" counts as two, the root and "a",
    // so with "b" the distance is 3.
    const Case cases[] = {
        {"/a/b/c", "/a/b/d", "/a/b", 2},
        {"/a",     "b",      "",     3},
        {"/a/b",   "/a/c",   "/a",   2},
        {"/a/b/c", "/a",     "/a",   2},
        {"/a/b",   "/a/b",   "/a/b", 0},
        {"/x",     "/y",     "/",    2},
        {"a/b",    "a/c",    "a",    2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(commonPathWithPath(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), QString::fromUtf8(c.common));
        EXPECT_EQ(distanceFromPath(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.distance);
    }
}

TEST(StringPaths, EqualityThroughLinksAndForMissingPaths)
{
    // The folder and its contents are removed when this object goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    // Opening for writing creates the file, which the links need as an existing target.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(target, link));
    // This link points back at the folder that holds it, so a path through folderLink names the
    // same place as the path without it.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("folderLink"))));

    EXPECT_TRUE(isEqualToPath(link, target));
    EXPECT_TRUE(isEqualToPath(dir.path() + QStringLiteral("/./target.txt"), target));
    // One path is missing and the other exists, so they cannot be the same file.
    EXPECT_FALSE(isEqualToPath(dir.filePath(QStringLiteral("other.txt")), target));
    EXPECT_FALSE(isEqualToPath(target, QString()));

    // Missing files compare as strings, through linked folders and with a trailing "/" dropped.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    EXPECT_TRUE(isEqualToPath(missing + QLatin1Char('/'), missing));
    EXPECT_TRUE(isEqualToPath(dir.filePath(QStringLiteral("folderLink/missing/x")), missing + QStringLiteral("/x")));
    EXPECT_FALSE(isEqualToPath(missing, missing + QStringLiteral("2")));

    // The part that exists is resolved and the missing tail is appended unchanged. The expected
    // value uses the canonical folder because the temporary folder may itself lie behind a link.
    EXPECT_EQ(stringByReallyResolvingSymlinksInPath(dir.filePath(QStringLiteral("folderLink/missing/x"))),
              QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/missing/x"));
    // When not even the first folder exists, ".." is still removed, by text alone.
    EXPECT_EQ(stringByReallyResolvingSymlinksInPath(QStringLiteral("/nonexistent-qv/a/../b")),
              QStringLiteral("/nonexistent-qv/b"));
}

TEST(StringPaths, ResolvesPlaceholders)
{
    const QString tmp = QDir::tempPath();
    // A path with a replaced placeholder is also cleaned, which turns "a//b" into "a/b".
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(TMP)/a//b")), QDir::cleanPath(tmp + "/a/b"));
    // The suffix _DIR is optional here, and case does not matter.
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(HOME_DIR)/x")),
              pathByResolvingDirectoryPlaceholders(QStringLiteral("$(home)/x")));
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(home)")), QDir::homePath());
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(Application_Support_Dir)")),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(TRASH)")),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files"));
    // The value of this placeholder is not fixed by the test, so it checks just that the tail
    // survives and that the placeholder itself is gone.
    EXPECT_TRUE(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(QV_TMPDIR)/f")).endsWith(QStringLiteral("/f")));
    EXPECT_FALSE(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(QV_TMPDIR)")).startsWith(QLatin1Char('$')));

    // An unknown name, a missing ")" and a path without placeholders all leave the text as it is.
    // The double slashes stay as well, so cleaning depends on a replacement having happened.
    for (const char* unchanged : {"$(NOSUCH)/a//b", "$(TMP/a", "$(developer)/x", "plain//path"}) {
        SCOPED_TRACE(unchanged);
        EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QString::fromUtf8(unchanged)), QString::fromUtf8(unchanged));
    }
    // Built at run time so that isSharedWith can show the same buffer coming back, not an equal
    // copy.
    const QString plain = QString::fromLatin1("/no/placeholders");
    EXPECT_TRUE(pathByResolvingDirectoryPlaceholders(plain).isSharedWith(plain));

    // Only the inner of two nested placeholders is one.
    EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QStringLiteral("$(A$(TMP))")),
              QStringLiteral("$(A") + tmp + QStringLiteral(")"));
}

TEST(StringPaths, UserFoldersAgreeWithXdgUserDir)
{
    // The program serves as the reference, so without it there is nothing to compare with and the
    // test is skipped.
    const QString xdgUserDir = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
    if (xdgUserDir.isEmpty())
        GTEST_SKIP() << "xdg-user-dir is not installed";
    // The test main points XDG_CONFIG_HOME at a scratch folder; configure the user folders there. The
    // public share folder is left out: both fall back to the home folder.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Most entries are relative to $HOME; the videos entry is absolute, so both forms the file
    // allows are covered.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/QvDesk\"\nXDG_DOCUMENTS_DIR=\"$HOME/QvDocs\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/QvDown\"\nXDG_MUSIC_DIR=\"$HOME/QvMusic\"\n"
               "XDG_PICTURES_DIR=\"$HOME/QvPics\"\nXDG_VIDEOS_DIR=\"/srv/videos\"\n");
    // Closing writes the buffered data to disk before the resolver and the child processes read
    // it.
    dirs.close();

    // The placeholders vary in case and suffix, and some differ from the XDG name: MOVIES stands
    // for VIDEOS, SHARED_PUBLIC for PUBLICSHARE.
    const std::pair<const char*, const char*> folders[] = {
        {"DESKTOP", "$(DESKTOP)"}, {"DOCUMENTS", "$(DOCUMENT_DIR)"}, {"DOWNLOAD", "$(downloads)"},
        {"MUSIC", "$(MUSIC)"},     {"PICTURES", "$(Pictures)"},      {"VIDEOS", "$(MOVIES)"},
        {"PUBLICSHARE", "$(SHARED_PUBLIC)"},
    };
    for (const auto& [xdgName, placeholder] : folders) {
        SCOPED_TRACE(xdgName);
        QProcess process;
        // The child inherits this process's environment and so reads the same configuration
        // folder.
        process.start(xdgUserDir, {QString::fromLatin1(xdgName)});
        ASSERT_TRUE(process.waitForFinished(60000));
        // Trimming removes the line end that the program prints after the path.
        const QString expected = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        EXPECT_EQ(pathByResolvingDirectoryPlaceholders(QString::fromLatin1(placeholder)), expected);
    }
}

TEST(StringPaths, UrlSchemes)
{
    // The scheme is returned in lower case. It needs the colon but not "//", as the mailto case
    // shows.
    EXPECT_EQ(urlScheme(QStringLiteral("HTTPS://example.org")), QStringLiteral("https"));
    EXPECT_EQ(urlScheme(QStringLiteral("mailto:someone")), QStringLiteral("mailto"));
    EXPECT_EQ(urlScheme(QStringLiteral("example.org/path")), std::nullopt);
    // A colon alone is not enough: the text before it must be a valid scheme, so spaces or nothing
    // at all are rejected.
    EXPECT_EQ(urlScheme(QStringLiteral("not a scheme: text")), std::nullopt);
    EXPECT_EQ(urlScheme(QStringLiteral(":nothing")), std::nullopt);

    // https is the default, added only when no scheme is there.
    EXPECT_EQ(stringByAddingMissingURLScheme(QStringLiteral("example.org")), QStringLiteral("https://example.org"));
    EXPECT_EQ(stringByAddingMissingURLScheme(QStringLiteral("ftp://host")), QStringLiteral("ftp://host"));
}

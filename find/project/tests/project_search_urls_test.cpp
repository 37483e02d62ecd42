/*
 * Checks how paths become file URLs and how those URLs follow a file or folder that was moved. The
 * first tests call the URL helpers directly. The later ones write real files under the fixture's
 * root, run a search for a word and look at the headers and items it leaves in the shared search
 * object. The folder is renamed on disk first and the search is told afterwards, so the checks see
 * how headers, an open document and the searched places catch up.
 */
#include "find/project/tests/project_search_fixture.h"
#include "find/project/project_search_urls.h"

#include "platform/document/document_base.h"

using namespace qv;
using namespace qv::test;

namespace {

TEST(ProjectSearchUrls, FileURLFromPath)
{
    const QString home = QDir::homePath();
    const struct {
        QString path;
        // No value means the path is refused, as for a relative path, another user's home or an
        // empty string.
        std::optional<QString> expected;
    } cases[] = {
        { QStringLiteral("~/src/"), home + QStringLiteral("/src") },
        { QStringLiteral("~"), home },
        { QStringLiteral("/a//b/../c///"), QStringLiteral("/a/c") },
        { QStringLiteral("/"), QStringLiteral("/") },
        { QStringLiteral("relative/path"), std::nullopt },
        { QStringLiteral("~other/x"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = fileURLFromPath(c.path);
        // Stops here on a mismatch, so a URL that exists below has an expected path to be compared
        // with.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << qPrintable(c.path);
        if (url)
            EXPECT_EQ(url->toLocalFile(), *c.expected) << qPrintable(c.path);
    }
}

TEST(ProjectSearchUrls, RemovingTrailingSlashesKeepsTheRootFolder)
{
    // All the trailing slashes go, but the root's single slash is its whole path and has to stay.
    EXPECT_EQ(URLByRemovingTrailingSlashes(QUrl(QStringLiteral("file:///p/dir///"))), QUrl(QStringLiteral("file:///p/dir")));
    EXPECT_EQ(URLByRemovingTrailingSlashes(QUrl(QStringLiteral("file:///"))), QUrl(QStringLiteral("file:///")));
    // Compared as a local path, so the encoding of the space in the URL plays no part.
    EXPECT_EQ(URLByRemovingTrailingSlashes(QUrl::fromLocalFile(QStringLiteral("/p/with space/"))).toLocalFile(),
        QStringLiteral("/p/with space"));
}

class MovedFilesTest : public ProjectSearchFixture { };

// The least a document needs here: reading and writing succeed with no content, as only its file
// path matters to the test.
class PlainDocument : public DocumentBase {
public:
    Result<void> readFromData(const QByteArray&, const QString&) override { return {}; }
    Result<QByteArray> dataOfType(const QString&) const override { return QByteArray(); }
};

TEST_F(MovedFilesTest, UpdateURLForMove)
{
    mkdir(QStringLiteral("new"));
    write(QStringLiteral("file2.txt"), "x");
    const QUrl from = QUrl::fromLocalFile(root + QStringLiteral("/old"));
    const QUrl to = QUrl::fromLocalFile(root + QStringLiteral("/new"));
    // Dereferences the result unchecked, so it is for real URLs only; the null input has its own
    // check below.
    const auto moved = [&](const QString& name) { return updateURLForMove(QUrl::fromLocalFile(root + name), from, to)->toLocalFile(); };
    EXPECT_EQ(moved(QStringLiteral("/old/sub/b.txt")), root + QStringLiteral("/new/sub/b.txt"));
    EXPECT_EQ(moved(QStringLiteral("/old")), root + QStringLiteral("/new"));
    // "/older" begins with the same letters as "/old". A bare prefix replacement would give
    // "/newer/c.txt", so the match has to end at a path separator.
    EXPECT_EQ(moved(QStringLiteral("/older/c.txt")), root + QStringLiteral("/older/c.txt"));
    EXPECT_FALSE(updateURLForMove(std::nullopt, from, to));
    // A file: only the file itself moves.
    const QUrl file1 = QUrl::fromLocalFile(root + QStringLiteral("/file1.txt"));
    const QUrl file2 = QUrl::fromLocalFile(root + QStringLiteral("/file2.txt"));
    EXPECT_EQ(updateURLForMove(file1, file1, file2), file2);
    EXPECT_EQ(updateURLForMove(QUrl::fromLocalFile(root + QStringLiteral("/file1.txt/x")), file1, file2),
        QUrl::fromLocalFile(root + QStringLiteral("/file1.txt/x")));
}

TEST_F(MovedFilesTest, RenamingAFolderMovesTheHeadersInsideItOnly)
{
    const QStringList files { QStringLiteral("old/a.txt"), QStringLiteral("old/sub/b.txt"), QStringLiteral("older/c.txt") };
    for (const QString& file : files)
        write(file, "needle");
    run(QStringLiteral("needle"));
    // One header for each file; the index used below depends on there being three.
    ASSERT_EQ(search.items().size(), 3);
    // An open document in the moved folder follows its file.
    PlainDocument document;
    document.setFilePath(root + QStringLiteral("/old/sub/b.txt"));
    search.items().at(2)->document = &document; // breadth first: old/a, older/c, old/sub/b

    ASSERT_TRUE(QDir(root).rename(QStringLiteral("old"), QStringLiteral("new")));
    // Filled by the call below with the headers in path order, while the search's own list keeps
    // its order from before the move.
    std::optional<QList<SearchResultHeaderPtr>> sorted;
    search.reflectMovedItem(QUrl::fromLocalFile(root + QStringLiteral("/old")), QUrl::fromLocalFile(root + QStringLiteral("/new")),
        nullptr, sorted);
    QStringList paths;
    for (const SearchResultHeaderPtr& header : search.items())
        paths << header->URL.toLocalFile().mid(root.size() + 1);
    EXPECT_EQ(paths, (QStringList { QStringLiteral("new/a.txt"), QStringLiteral("older/c.txt"), QStringLiteral("new/sub/b.txt") }));
    EXPECT_EQ(document.filePath(), root + QStringLiteral("/new/sub/b.txt"));
    ASSERT_TRUE(sorted);
    QStringList sortedPaths;
    for (const SearchResultHeaderPtr& header : *sorted)
        sortedPaths << header->URL.toLocalFile().mid(root.size() + 1);
    EXPECT_EQ(sortedPaths, (QStringList { QStringLiteral("new/a.txt"), QStringLiteral("new/sub/b.txt"), QStringLiteral("older/c.txt") }));

    // The search's root follows a move of itself.
    ASSERT_TRUE(QDir().rename(root, root + QStringLiteral("-moved")));
    search.reflectMovedItem(QUrl::fromLocalFile(root), QUrl::fromLocalFile(root + QStringLiteral("-moved")), nullptr, sorted);
    EXPECT_EQ(search.searchURLs(), (QList<QUrl> { QUrl::fromLocalFile(root + QStringLiteral("-moved")) }));
    // Puts the folder back so that root names a real place again. The check above is an EXPECT, so
    // this runs even when it fails.
    QDir().rename(root + QStringLiteral("-moved"), root);
}

TEST_F(MovedFilesTest, AMatchInAClosedFileKeepsItsRangeAndSettingARangeStoresIt)
{
    write(QStringLiteral("a.txt"), "xx needle");
    run(QStringLiteral("needle"));
    const SearchResultItemPtr item = search.items().first()->children.first();
    EXPECT_TRUE(item->editor.isNull());
    // "xx " takes three characters, so the match starts at 3 and is 6 long. With no editor, the
    // range comes from the item itself.
    EXPECT_EQ(item->matchRange(), Range(3, 6));
    Range fromThread;
    // Joined at once, so the result is complete before it is read.
    std::thread([&] { fromThread = item->matchRange(); }).join();
    EXPECT_EQ(fromThread, Range(3, 6));
    item->setMatchRange(Range(1, 2));
    EXPECT_EQ(item->matchRange(), Range(1, 2));
    // The parent is a weak reference that must be locked, so an item does not keep its header
    // alive.
    EXPECT_EQ(item->parent.lock(), search.items().first());
}

} // namespace

/*
 * Checks the text that describes a file browser selection and the conversion between a typed list
 * of paths and file URLs. The list test needs real entries on disk, because paths that do not
 * exist are dropped, and it feeds the parsed URLs back through the writer and the parser to show
 * that nothing is lost.
 */
#include "find/project/pane/search_locations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using SearchLocations::BrowserItem;

TEST(SearchLocations, BrowserSelectionTitleSaysWhatIsSelected)
{
    const BrowserItem folder { QStringLiteral("/a"), true };
    const BrowserItem file { QStringLiteral("/a/f"), false };
    // One kind of item gives its own noun and a mixture gives "Items" with the total: two folders
    // and a file make 3. A repeated item counts again.
    struct Case {
        QList<BrowserItem> selection;
        QString title;
    } cases[] = {
        { {}, QStringLiteral("Selected Items in File Navigator") },
        { { folder }, QStringLiteral("Selected Folder in File Navigator") },
        { { folder, folder }, QStringLiteral("2 Selected Folders in File Navigator") },
        { { file }, QStringLiteral("Selected File in File Navigator") },
        { { file, file, file }, QStringLiteral("3 Selected Files in File Navigator") },
        { { folder, folder, file }, QStringLiteral("3 Selected Items in File Navigator") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchLocations::browserSelectionTitle(c.selection), c.title);
}

TEST(SearchLocations, PathListKeepsOnlyExistingPathsInOrder)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    QDir().mkpath(a);
    // Opening for writing creates the file, which must exist before the list is parsed.
    QFile file(b);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The arguments are replaced in one pass, so a percent sign in a path is left alone. Of the
    // five lines with text, the missing path and the web address are dropped.
    const QString text = QStringLiteral("\n   %1/  \n\n\tfile://%2\n%3/missing\nhttps://example.com/x\n%4\n")
                             .arg(a, b, dir.path(), a);
    const QList<QUrl> urls = SearchLocations::arrayFromPathList(text);
    // The folder is listed twice and stays twice, without its trailing slash.
    EXPECT_EQ(urls, (QList<QUrl> { QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(a) }));

    // Written back one a line, and read back the same.
    const QString written = SearchLocations::pathListFromArray(urls);
    EXPECT_EQ(written, a + QLatin1Char('\n') + b + QLatin1Char('\n') + a + QLatin1Char('\n'));
    EXPECT_EQ(SearchLocations::arrayFromPathList(written), urls);
}

} // namespace
} // namespace qv

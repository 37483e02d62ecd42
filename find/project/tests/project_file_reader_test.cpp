#include "find/project/project_file_reader.h"

#include "find/project/project_search_byte_matcher.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A search reads a file with the size its folder walk saw, which may be out of date by the time the
// file is read: what is read is the file as it is then, within the size limit.
TEST(ProjectFileReader, ReadsTheFileAsItIsNowWhateverSizeTheWalkSaw)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr qint64 limit = 200'000;
    const QByteArray big(150'000, 'x');
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 walkedSize;
        std::optional<QByteArray> text;
    };
    const Case cases[] = {
        { "unchanged", "a needle\n", 9, QByteArray("a needle\n") },
        { "grown since", "a needle and more\n", 9, QByteArray("a needle and more\n") },
        { "shrunk since", "short\n", 9, QByteArray("short\n") },
        { "telling no size", "a needle\n", 0, QByteArray("a needle\n") },
        { "empty", "", 0, QByteArray("") },
        { "grown past a step", big + "needle", 10, big + "needle" },
        { "exactly the limit", QByteArray(limit, 'y'), 10, QByteArray(limit, 'y') },
        { "grown past the limit", QByteArray(limit + 1, 'y'), 10, std::nullopt },
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath(QStringLiteral("file.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const ProjectFileReader::SearchRead read
            = ProjectFileReader::readForSearch(path, TextEncoding::utf8(), limit, false, nullptr, nullptr, {}, c.walkedSize);
        ASSERT_EQ(read.text.has_value(), c.text.has_value()) << c.what;
        if (c.text)
            EXPECT_EQ(read.text->text, QString::fromUtf8(*c.text)) << c.what;
    }
    // A file that tells no size and answers a page a read.
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        const QByteArray expected = cpuinfo.readAll();
        for (const qint64 walkedSize : { qint64(-1), qint64(0) }) {
            const ProjectFileReader::SearchRead read = ProjectFileReader::readForSearch(QStringLiteral("/proc/cpuinfo"),
                TextEncoding::utf8(), limit, false, nullptr, nullptr, {}, walkedSize);
            ASSERT_TRUE(read.text);
            EXPECT_EQ(read.text->text.size(), QString::fromUtf8(expected).size()) << walkedSize;
        }
    }
    // A path that is no longer there.
    EXPECT_FALSE(ProjectFileReader::readForSearch(folder.filePath(QStringLiteral("gone.txt")), TextEncoding::utf8(),
        limit, false, nullptr, nullptr, {}, 9)
                     .text);
}

// A literal is matched as the file is read, a piece at a time: what it finds is what matching the whole
// file finds, also where a piece's edge cuts a match, and the file is read as it is, within the limit and
// as text only when it looks like text.
TEST(ProjectFileReader, MatchesALiteralAsTheFileIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::optional<ProjectSearchByteMatcher> matcher = ProjectSearchByteMatcher::forSearch(
        { .searchString = QStringLiteral("needle"), .matchingType = TextFinderMatchingType::Contains, .ignoreCase = false });
    ASSERT_TRUE(matcher);
    constexpr qint64 limit = 400'000;
    constexpr qsizetype piece = 128 * 1024;
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 walkedSize;
        bool checkIfText;
        std::optional<QList<Index>> found; // nullopt: nothing read; empty: decoded (no matches kept)
    };
    // The first read fills a piece and room for a needle's length: the edge is six bytes after the piece.
    const QByteArray edge = QByteArray(piece + 3, 'x') + "needle" + QByteArray(piece, 'y') + "needle";
    const QByteArray wide = QByteArray(piece + 5, 'x') + "\xC3\xA9" + "needle";
    const Case cases[] = {
        { "unchanged", "a needle\n", 9, false, QList<Index> { 2 } },
        { "grown since", "a needle and a needle\n", 9, false, QList<Index> { 2, 15 } },
        { "telling no size", "a needle\n", 0, false, QList<Index> { 2 } },
        { "cut by the edge of a piece", edge, 10, false, QList<Index> { piece + 3, 2 * piece + 9 } },
        { "a character cut by the edge", wide, -1, false, QList<Index> { piece + 6 } },
        { "a byte-order mark", "\xEF\xBB\xBFneedle", -1, true, QList<Index> { 0 } },
        { "grown past the limit", QByteArray(limit - 6, 'y') + "needle" + "z", 10, false, std::nullopt },
        { "a NUL beyond the first piece, not text", QByteArray(piece + 10, 'x') + "needle" + '\0', -1, true, std::nullopt },
        { "a NUL, searched as a root", QByteArray(piece + 10, 'x') + "needle" + '\0', -1, false, QList<Index> { piece + 10 } },
        { "Latin-1, decoded", "caf\xE9 needle", -1, false, QList<Index> {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("file.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const ProjectFileReader::SearchRead read = ProjectFileReader::readForSearch(
            path, TextEncoding::utf8(), limit, c.checkIfText, nullptr, &*matcher, {}, c.walkedSize);
        if (!c.found) {
            EXPECT_FALSE(read.text || read.matches);
            continue;
        }
        if (c.found->isEmpty()) {
            ASSERT_TRUE(read.text);
            EXPECT_EQ(read.text->text, QString::fromLatin1(c.bytes));
            continue;
        }
        ASSERT_TRUE(read.matches);
        QList<Index> starts;
        for (const Range range : read.matches->ranges)
            starts.append(range.location);
        EXPECT_EQ(starts, *c.found);
        EXPECT_EQ(read.matches->length, QString::fromUtf8(c.bytes).remove(QChar(0xFEFF)).size());
    }
}

} // namespace
} // namespace qv

#include "find/project/project_file_reader.h"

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

} // namespace
} // namespace qv

#include "platform/document/safe_write.h"
#include "platform/file_name_encoding.h"
#include "platform/trash.h"
#include "testsupport/raw_file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

TEST(FileNameEncoding, EveryNameComesBackByteForByteAndShowsStrayBytesAndControlCharactersAsSymbols)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        { "plain.txt", QStringLiteral("plain.txt") },
        { "caf\xc3\xa9 \xf0\x9f\x98\x80.md", QStringLiteral("café 😀.md") },
        { "bad\xff\xfename.txt", QStringLiteral("bad\uFFFD\uFFFDname.txt") },
        // A real replacement character stays what it is, apart from a stray byte beside it.
        { "\xef\xbf\xbd\xff", QStringLiteral("\uFFFD\uFFFD") },
        // Latin-1, an encoded surrogate, an overlong slash, a sequence cut short at the end, a byte past
        // U+10FFFF's leads: none of them is UTF-8.
        { "na\xefve", QStringLiteral("na\uFFFDve") },
        { "\xed\xa0\x80x", QStringLiteral("\uFFFD\uFFFD\uFFFDx") },
        { "\xc0\xaf", QStringLiteral("\uFFFD\uFFFD") },
        { "end\xe2\x82", QStringLiteral("end\uFFFD\uFFFD") },
        { "\xf5\x80\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD") },
        // A stray byte right after a character outside the basic plane.
        { "\xf0\x9f\x98\x80\x80", QStringLiteral("😀\uFFFD") },
        // Control characters show as their visible symbols: a name stays on its one line.
        { "new\nline\ttab\r.txt", QStringLiteral("new\u240Aline\u2409tab\u240D.txt") },
        { "\x01\x1f\x7f\xff", QStringLiteral("\u2401\u241F\u2421\uFFFD") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString decoded = decodeFileName(c.bytes);
        EXPECT_EQ(encodeFileName(decoded), c.bytes);
        EXPECT_EQ(shownFileName(decoded), c.shown);
        EXPECT_EQ(hasUndecodableBytes(decoded), !QByteArrayView(c.bytes).isValidUtf8());
    }
    // Two different stray bytes are two different names.
    EXPECT_NE(decodeFileName("a\xff"), decodeFileName("a\xfe"));
}

// A name that is not UTF-8 is written, read and trashed as itself: no file of another name appears.
TEST(FileNameEncoding, ASafeWriteAndTheTrashKeepTheNamesBytes)
{
    QTemporaryDir folder;
    QTemporaryDir data;
    ASSERT_TRUE(folder.isValid() && data.isValid());
    const QByteArray name = "bad\xff\xfename.txt";
    ASSERT_TRUE(writeEntry(folder.path(), name, "old\n"));
    const QString path = decodeFileName(QByteArray(QFile::encodeName(folder.path()) + '/' + name));

    ASSERT_TRUE(SafeWrite::writeFile(path, "new\n", 0666));
    EXPECT_EQ(entryNames(folder.path()), QList<QByteArray> { name });
    EXPECT_EQ(bytesOfEntry(folder.path(), name), "new\n");
    QFile file;
    ASSERT_TRUE(openFileForReading(file, path));
    EXPECT_EQ(file.readAll(), "new\n");
    EXPECT_TRUE(modificationDateOfFile(path).isValid());

    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const Result<QString> trashed = moveToTrash(path);
    qputenv("XDG_DATA_HOME", savedData);
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ(entryNames(folder.path()), QList<QByteArray>());
    const QString trash = data.path() + QStringLiteral("/Trash");
    EXPECT_EQ(entryNames(trash + QStringLiteral("/files")), QList<QByteArray> { name });
    EXPECT_EQ(entryNames(trash + QStringLiteral("/info")), QList<QByteArray> { name + ".trashinfo" });
    const QByteArray info = bytesOfEntry(trash + QStringLiteral("/info"), name + ".trashinfo");
    EXPECT_TRUE(info.contains(QByteArray("\nPath=" + QFile::encodeName(folder.path()).toPercentEncoding("/") + "/bad%FF%FEname.txt\n")))
        << info.toStdString();
}

} // namespace
} // namespace qv

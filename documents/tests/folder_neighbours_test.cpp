#include "documents/detail/folder_neighbours.h"
#include "testsupport/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::detail {
namespace {

void write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(test::writeTestFile(path, bytes)) << path.toStdString();
}

QByteArray read(const QString& path)
{
    return test::testFileBytes(path);
}

QString linkOf(const QString& path)
{
    return QFileInfo(path).symLinkTarget();
}

// The copy's folder links to every neighbour of the file, hidden ones and folders too, and keeps its copy;
// a second pass keeps what still holds and takes out what a program left there, what went from the file's
// folder and what points elsewhere, without following a link or writing the file's folder.
TEST(FolderNeighbours, TheCopysFolderLinksToTheNeighboursAndNothingElse)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("project"));
    const QString copies = dir.filePath(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(copies));
    write(real + QStringLiteral("/prog.py"), "saved\n");
    write(real + QStringLiteral("/helper.py"), "helper\n");
    write(real + QStringLiteral("/.env"), "hidden\n");
    write(real + QStringLiteral("/lib/inner.py"), "inner\n");
    write(real + QStringLiteral("/name with 'quotes' and $x"), "odd\n");
    write(copies + QStringLiteral("/prog.py"), "unsaved\n");

    ASSERT_TRUE(mirrorFolderNeighbours(real, copies, QStringLiteral("prog.py")));
    const QStringList all = QDir(copies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    EXPECT_EQ(all, QStringList({ QStringLiteral(".env"), QStringLiteral("helper.py"), QStringLiteral("lib"),
                       QStringLiteral("name with 'quotes' and $x"), QStringLiteral("prog.py") }));
    EXPECT_EQ(linkOf(copies + QStringLiteral("/helper.py")), real + QStringLiteral("/helper.py"));
    EXPECT_EQ(read(copies + QStringLiteral("/lib/inner.py")), "inner\n");
    EXPECT_EQ(read(copies + QStringLiteral("/prog.py")), "unsaved\n");
    EXPECT_FALSE(QFileInfo(copies + QStringLiteral("/prog.py")).isSymLink());

    // What a program wrote beside its copy, a link somewhere else and a neighbour that went.
    write(copies + QStringLiteral("/out.txt"), "left\n");
    write(copies + QStringLiteral("/made/deeper/file"), "left\n");
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(copies + QStringLiteral("/made/up")).constData()), 0);
    ASSERT_TRUE(QFile::remove(copies + QStringLiteral("/.env")));
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(copies + QStringLiteral("/.env")).constData()), 0);
    ASSERT_TRUE(QFile::remove(real + QStringLiteral("/helper.py")));
    write(real + QStringLiteral("/added.py"), "added\n");

    ASSERT_TRUE(mirrorFolderNeighbours(real, copies, QStringLiteral("prog.py")));
    EXPECT_EQ(QDir(copies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({ QStringLiteral(".env"), QStringLiteral("added.py"), QStringLiteral("lib"),
            QStringLiteral("name with 'quotes' and $x"), QStringLiteral("prog.py") }));
    EXPECT_EQ(linkOf(copies + QStringLiteral("/.env")), real + QStringLiteral("/.env"));
    EXPECT_EQ(read(copies + QStringLiteral("/prog.py")), "unsaved\n");
    // The folder the removed folder linked to is untouched, as is every file of the project.
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ QStringLiteral(".env"), QStringLiteral("added.py"), QStringLiteral("lib"),
            QStringLiteral("name with 'quotes' and $x"), QStringLiteral("prog.py") }));
    EXPECT_EQ(read(real + QStringLiteral("/prog.py")), "saved\n");
    EXPECT_EQ(read(real + QStringLiteral("/lib/inner.py")), "inner\n");

    // A folder that cannot be read, or a copy folder that is a link, is refused.
    EXPECT_FALSE(mirrorFolderNeighbours(dir.filePath(QStringLiteral("missing")), copies, QStringLiteral("prog.py")));
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(linked).constData()), 0);
    EXPECT_FALSE(mirrorFolderNeighbours(real, linked, QStringLiteral("prog.py")));
    EXPECT_EQ(read(real + QStringLiteral("/prog.py")), "saved\n");
}

} // namespace
} // namespace qv::detail

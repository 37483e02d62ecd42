/*
 * Checks how console output becomes a file that a web view can load: the document's own file when
 * the output matches its text, otherwise a hidden file beside it or, for an unsaved document, in a
 * private temporary folder. A stub document supplies the path, name and text and counts the
 * requests to save it. Files are really written, and the tests read them back.
 */
#include "platform/paths.h"
#include "run/console_links.h"
#include "run/web/console_web_file.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

class FileDocument : public ConsoleDocument {
public:
    QString filePath() const override { return path; }
    QString fullDisplayName() const override { return name; }
    QString editorText() const override { return text; }
    QString savedPathStealth(bool) override
    {
        ++saves;
        return path;
    }
    QString path;
    QString name;
    QString text;
    int saves = 0;
};

QString readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as a null string, which equals none of the texts the
    // tests expect.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ConsoleWebFile, TheDocumentStandsInOnlyWhenEveryLineMatchesAndExtraLinesAreBlank)
{
    const QString document = QStringLiteral("<p>a</p>\n<p>b</p>");
    // The second case passes although it has a carriage return and blank lines at its end. One
    // character more in either line, a third line with text or a missing line makes the match
    // fail.
    const struct {
        QString output;
        bool matches;
    } cases[] = {
        { QStringLiteral("<p>a</p>\n<p>b</p>"), true },
        { QStringLiteral("<p>a</p>\r\n<p>b</p>\n\n  \n"), true },
        { QStringLiteral("<p>a</p>\n<p>b</p>x"), false },
        { QStringLiteral("<p>a</p>!\n<p>b</p>"), false },
        { QStringLiteral("<p>a</p>\n<p>b</p>\n<p>more</p>"), false },
        { QStringLiteral("<p>a</p>"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleWebFile::outputMatchesDocumentText(c.output, document), c.matches) << c.output.toStdString();
}

TEST(ConsoleWebFile, OutputGoesToAHiddenFileBesideTheDocumentUnlessItIsTheDocument)
{
    QTemporaryDir folder;
    FileDocument document;
    document.path = folder.filePath(QStringLiteral("page.html"));
    document.name = QStringLiteral("page.html");
    document.text = QStringLiteral("<p>hi</p>\n");
    ConsoleWebFile::Options options;

    ConsoleWebFile::Result same = ConsoleWebFile::webFileWithString(document.text, document, options);
    EXPECT_TRUE(same.isDocumentFile);
    EXPECT_EQ(same.path, document.path);
    // A page is loaded from disk, not from the editor, so using the document's own file goes with
    // one request to save it.
    EXPECT_EQ(document.saves, 1);

    ConsoleWebFile::Result other = ConsoleWebFile::webFileWithString(QStringLiteral("<p>hi!</p>\n"), document, options);
    EXPECT_FALSE(other.isDocumentFile);
    EXPECT_EQ(other.path, folder.filePath(QStringLiteral(".page.html.tmp.html")));
    EXPECT_EQ(readFile(other.path), QStringLiteral("<p>hi!</p>\n"));

    options.write = false;
    // The file of the previous step is removed first, so that its absence below shows that nothing
    // was written; the path is still worked out.
    QFile::remove(other.path);
    EXPECT_EQ(ConsoleWebFile::webFileWithString(QStringLiteral("x"), document, options).path, other.path);
    EXPECT_FALSE(QFileInfo::exists(other.path));
}

TEST(ConsoleWebFile, AnUnsavedDocumentWritesToThePrivateTemporaryFolder)
{
    FileDocument document;
    document.name = QStringLiteral("page.html");
    ConsoleWebFile::Options options;
    const ConsoleWebFile::Result result
        = ConsoleWebFile::webFileWithString(QStringLiteral("<b>x</b>"), document, options);
    const QString folder = *Paths::privateTemporaryFolder();
    // The name already ends in .html, so only the dot is put in front; untitled.py below also gets
    // .tmp.html.
    EXPECT_EQ(result.path, folder + QStringLiteral("/.page.html"));
    EXPECT_EQ(readFile(result.path), QStringLiteral("<b>x</b>"));
    // The private folder is not a QTemporaryDir of this test, so the file has to be removed by
    // hand.
    QFile::remove(result.path);
    EXPECT_EQ(document.saves, 0);

    document.name = QStringLiteral("untitled.py");
    EXPECT_EQ(ConsoleWebFile::temporaryFilePath({}, document.name), folder + QStringLiteral("/.untitled.py.tmp.html"));
    // A name never leaves its folder.
    EXPECT_EQ(ConsoleWebFile::temporaryFilePath(QStringLiteral("/d/f.html"), QStringLiteral("../x")),
        QStringLiteral("/d/...:x.tmp.html"));
}

TEST(ConsoleWebFile, AnUnsavedDocumentsPageNeverGoesToATemporaryFolderOthersMadeFirst)
{
    QTemporaryDir shared;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    const QString fixed = shared.path() + QStringLiteral("/quorvel-") + QString::number(geteuid());
    ASSERT_TRUE(QDir().mkdir(fixed));
    // The mode given to a new folder is cut by the umask; chmod makes it exactly 0777, open to
    // every user.
    ASSERT_EQ(chmod(QFile::encodeName(fixed).constData(), 0777), 0);
    FileDocument document;
    document.name = QStringLiteral("page.html");
    const ConsoleWebFile::Result result
        = ConsoleWebFile::webFileWithString(QStringLiteral("<b>x</b>"), document, ConsoleWebFile::Options());
    // The variable holds for the whole process, so it is put back before the result is checked: a
    // failing ASSERT leaves the test at once.
    qputenv("TMPDIR", saved);
    ASSERT_FALSE(result.path.isEmpty());
    EXPECT_FALSE(result.path.startsWith(fixed + u'/')) << qPrintable(result.path);
    EXPECT_EQ(readFile(result.path), QStringLiteral("<b>x</b>"));
    // lstat describes the entry itself, so a symbolic link to some other folder would not pass for
    // a folder of mode 0700.
    struct stat st { };
    ASSERT_EQ(lstat(QFile::encodeName(QFileInfo(result.path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be 0700
    // and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(QDir(fixed).isEmpty());
}

TEST(ConsoleWebFile, AnUnwritableFolderGivesNoFile)
{
    FileDocument document;
    // No folder can be created under /proc, even by root, so the write fails whoever runs the
    // test. An empty path is how the failure is told.
    document.path = QStringLiteral("/proc/nonexistent-folder/page.html");
    document.name = QStringLiteral("page.html");
    ConsoleWebFile::Options options;
    EXPECT_TRUE(ConsoleWebFile::webFileWithString(QStringLiteral("<p>x</p>"), document, options).path.isEmpty());
}

} // namespace
} // namespace qv

/*
 * Checks how qvdocs addresses become requests for a manual page or a Python name, and what HTML
 * comes back for them. The first test looks at parsing alone. The others go through pageFor, which
 * starts a LocalDocsPage and waits for its finished signal with the bytes. The expected texts come
 * from the manual pages and the Python installed on the machine, so both must be present for these
 * tests to pass.
 */
#include "docs/local_docs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

namespace qv {
namespace {

// A word may not begin with a dash or contain a slash or a space, also when these are
// percent-encoded. Dots are accepted for pydoc between names, as in os.path.join, but not for man,
// where os.path is refused.
TEST(LocalDocs, AnAddressNamesAToolOnlyWithAPlainWord)
{
    const struct {
        const char* url;
        // When this is false, the loop goes on to the next row and the remaining columns are not
        // compared.
        bool made;
        LocalDocsRequest::Kind kind;
        const char* word;
        const char* sections;
    } cases[] = {
        { "qvdocs://man/printf?section=3,3type,2", true, LocalDocsRequest::Kind::ManPage, "printf", "3,3type,2" },
        { "qvdocs://man/_exit", true, LocalDocsRequest::Kind::ManPage, "_exit", "" },
        { "QVDOCS://MAN/printf", true, LocalDocsRequest::Kind::ManPage, "printf", "" },
        { "qvdocs://pydoc/len", true, LocalDocsRequest::Kind::Pydoc, "len", "" },
        { "qvdocs://pydoc/os.path.join", true, LocalDocsRequest::Kind::Pydoc, "os.path.join", "" },
        // What could read as an option, a path, a second argument or a shell's word.
        { "qvdocs://man/-Hfirefox", false, {}, "", "" },
        { "qvdocs://man/--html%3Dx", false, {}, "", "" },
        { "qvdocs://man/../../etc/passwd", false, {}, "", "" },
        { "qvdocs://man/%2Fetc%2Fpasswd", false, {}, "", "" },
        { "qvdocs://man/printf%20ls", false, {}, "", "" },
        { "qvdocs://man/$(touch%20x)", false, {}, "", "" },
        { "qvdocs://man/os.path", false, {}, "", "" },
        { "qvdocs://man/", false, {}, "", "" },
        { "qvdocs://man/printf?section=-Hx", false, {}, "", "" },
        { "qvdocs://man/printf?section=3%20-H", false, {}, "", "" },
        { "qvdocs://pydoc/-k", false, {}, "", "" },
        { "qvdocs://pydoc/os..path", false, {}, "", "" },
        { "qvdocs://pydoc/.hidden", false, {}, "", "" },
        { "qvdocs://pydoc/1abc", false, {}, "", "" },
        // Another host or scheme.
        { "qvdocs://info/printf", false, {}, "", "" },
        { "https://man/printf", false, {}, "", "" },
    };
    for (const auto& c : cases) {
        const std::optional<LocalDocsRequest> request = localDocsRequest(QUrl(QString::fromLatin1(c.url)));
        ASSERT_EQ(request.has_value(), c.made) << c.url;
        if (!request)
            continue;
        EXPECT_EQ(request->kind, c.kind) << c.url;
        EXPECT_EQ(request->word, QString::fromLatin1(c.word)) << c.url;
        EXPECT_EQ(request->sections, QString::fromLatin1(c.sections)) << c.url;
    }
}

QString pageFor(const QString& url)
{
    LocalDocsPage page { QUrl(url) };
    QSignalSpy finished(&page, &LocalDocsPage::finished);
    // The page has to finish from the event loop and not inside start(): QSignalSpy::wait looks
    // for signals that arrive after it begins, so an earlier one would end in a timeout. This goes
    // for refused addresses too.
    page.start();
    // Three times the tool's own limit, so a tool stopped at that limit still leaves time for its
    // page to arrive. The text returned on a timeout holds none of the expected phrases, so the
    // caller's checks fail visibly.
    if (!finished.wait(LocalDocsPage::ToolTimeLimitMs * 3))
        return QStringLiteral("(no page)");
    EXPECT_EQ(finished.size(), 1);
    return QString::fromUtf8(finished.first().first().toByteArray());
}

TEST(LocalDocs, PagesComeFromTheInstalledManualAndPydoc)
{
    const QString printf = pageFor(QStringLiteral("qvdocs://man/printf?section=3,2"));
    EXPECT_TRUE(printf.contains(QLatin1String("<title>printf(3)</title>"))) << printf.left(400).toStdString();
    EXPECT_TRUE(printf.contains(QLatin1String("formatted output conversion"))) << printf.left(400).toStdString();
    // Shows both halves of the conversion: the manual's bold type becomes a tag, while the angle
    // brackets of its text are escaped and can't be taken for markup.
    EXPECT_TRUE(printf.contains(QLatin1String("<b>#include &lt;stdio.h&gt;</b>")));

    // A page that only points to another one shows the other one.
    const QString vprintf = pageFor(QStringLiteral("qvdocs://man/vprintf?section=3"));
    EXPECT_TRUE(vprintf.contains(QLatin1String("formatted output conversion"))) << vprintf.left(400).toStdString();

    const QString len = pageFor(QStringLiteral("qvdocs://pydoc/len"));
    EXPECT_TRUE(len.contains(QStringLiteral("<title>len \u2013 pydoc</title>")));
    EXPECT_TRUE(len.contains(QLatin1String("Return the number of items in a container."))) << len.toStdString();
    EXPECT_TRUE(len.contains(QLatin1String("len(obj, /)")));
}

TEST(LocalDocs, AMissingWordOrARefusedAddressGivesAPageThatSaysSo)
{
    const struct {
        const char* url;
        // A part of the page, not the whole of it. The last row is an address the parser refuses,
        // and it still has to yield a page, not silence.
        const char* says;
    } cases[] = {
        { "qvdocs://man/qv_no_such_function_anywhere", "No manual entry for \u201cqv_no_such_function_anywhere\u201d." },
        { "qvdocs://pydoc/qv_no_such_name", "No Python documentation found for 'qv_no_such_name'." },
        { "qvdocs://man/-Hx", "names nothing to look up on this machine" },
    };
    for (const auto& c : cases) {
        const QString page = pageFor(QString::fromUtf8(c.url));
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.says))) << c.url << ": " << page.toStdString();
        // A failed lookup must give a complete HTML document too, not a bare message.
        EXPECT_TRUE(page.startsWith(QLatin1String("<!DOCTYPE html>"))) << c.url;
    }
}

// pydoc puts its working folder first on the import path: a module of the looked-up name in the
// program's working folder (a project the user opened) must not run.
TEST(LocalDocs, PydocImportsNothingFromTheWorkingFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Exists afterwards only if the module's code has run, since its first statement creates this
    // file.
    const QString marker = folder.filePath(QStringLiteral("ran"));
    QFile module(folder.filePath(QStringLiteral("qv_docs_probe.py")));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(QStringLiteral("open(%1, 'w').write('x')\n\"\"\"The probe module.\"\"\"\n").arg(QStringLiteral("'") + marker + QStringLiteral("'")).toUtf8());
    // Closed before the lookup, so the module is complete on disk if something tries to import it.
    module.close();
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process and is passed on to programs it starts. It
    // is put back as soon as the page is there, before the checks, so later tests and the removal
    // of the folder are not affected.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QString page = pageFor(QStringLiteral("qvdocs://pydoc/qv_docs_probe"));
    QDir::setCurrent(previous);
    // The message alone would not be enough, since a module could run and still end up
    // undocumented. The missing marker file shows that it was not executed.
    EXPECT_TRUE(page.contains(QLatin1String("No Python documentation found"))) << page.toStdString();
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
} // namespace qv

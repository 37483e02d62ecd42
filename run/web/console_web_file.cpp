/*
 * Chooses the file an HTML page is loaded from. webFileWithString() first tries the document's own
 * file, which needs an html suffix, a matching saved path and text equal to the output. Otherwise
 * it names a temporary file and, if asked to write, encodes the page into it. An empty path in the
 * result means there is no file to load, but the html is still filled in.
 */
#include "run/web/console_web_file.h"

#include "platform/log.h"
#include "platform/paths.h"
#include "run/console_links.h"
#include "run/web/html_rewrites.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QUrl>

namespace qv {

namespace {

QStringList lines(const QString& text)
{
    // "\r\n" comes first in the pattern so that it counts as one break, not two.
    static const QRegularExpression newline(QStringLiteral("\r\n|\n|\r"));
    return text.split(newline);
}

QUrl folderURL(const QString& folder)
{
    // The final slash matters: "a.css" resolves to /w/doc/a.css against /w/doc/, but to /w/a.css
    // against /w/doc.
    return QUrl::fromLocalFile(folder.endsWith(u'/') ? folder : folder + u'/');
}

} // namespace

bool ConsoleWebFile::outputMatchesDocumentText(const QString& output, const QString& documentText)
{
    const QStringList outputLines = lines(output);
    const QStringList documentLines = lines(documentText);
    // A final line break counts as one more, empty line: the document "a\n" has two lines, so the
    // output "a" does not match it, while "a\n\n" does.
    if (outputLines.size() < documentLines.size())
        return false;
    for (qsizetype i = 0; i < outputLines.size(); ++i) {
        if (i < documentLines.size() ? outputLines[i] != documentLines[i] : !outputLines[i].trimmed().isEmpty())
            return false;
    }
    return true;
}

QString ConsoleWebFile::temporaryFilePath(const QString& documentPath, const QString& fullDisplayName)
{
    QString name = fullDisplayName;
    // The name becomes one path component.
    name.replace(u'/', u':');
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("untitled");
    QString folder;
    if (documentPath.isEmpty()) {
        const auto temporary = Paths::privateTemporaryFolder();
        if (!temporary) {
            qCWarning(QuorvelLog).noquote() << temporary.error().message;
            return {};
        }
        folder = *temporary;
        // A name that already ends in .html is kept here: page.html becomes .page.html in the
        // private folder, and notes becomes .notes.tmp.html.
        if (!name.endsWith(QLatin1String(".html")))
            name += QStringLiteral(".tmp.html");
    } else {
        folder = QFileInfo(documentPath).absolutePath();
        name += QStringLiteral(".tmp.html");
    }
    // Hidden, as a leading dot hides files here.
    return folder + u'/' + u'.' + name;
}

ConsoleWebFile::Result ConsoleWebFile::webFileWithString(
    const QString& html, ConsoleDocument& document, const Options& options)
{
    Result result;
    result.html = html;
    const QString documentPath = document.filePath();
    // The comparison is case-sensitive, so page.HTML and page.htm go to a temporary file.
    if (options.compare && QFileInfo(documentPath).suffix() == u"html") {
        if (options.resolveRelativeURLs) {
            result.html
                = stringByResolvingRelativeURLsInString(result.html, folderURL(QFileInfo(documentPath).absolutePath()));
            result.resolvedRelativeURLs = true;
        }
        const QString saved = document.savedPathStealth(options.stealth);
        // The saved path must be the one read at the start, or the document's file is not used.
        if (!saved.isEmpty() && saved == documentPath
            && outputMatchesDocumentText(result.html, document.editorText())) {
            result.path = documentPath;
            result.isDocumentFile = true;
            return result;
        }
        result.resolvedRelativeURLs = true;
    }
    const QString path = temporaryFilePath(documentPath, document.fullDisplayName());
    if (path.isEmpty())
        return result;
    if (!options.write) {
        result.path = path;
        return result;
    }
    if (!result.resolvedRelativeURLs && options.resolveRelativeURLs) {
        result.html = stringByResolvingRelativeURLsInString(result.html, folderURL(QFileInfo(path).absolutePath()));
        result.resolvedRelativeURLs = true;
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier page file
    // as it was.
    QSaveFile file(path);
    QStringEncoder encoder(options.encoding);
    const QByteArray bytes = encoder.encode(result.html);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Console Error: could not write the page file %1: %2").arg(path, file.errorString());
        // The path is still empty here, which tells the caller that nothing was written.
        return result;
    }
    result.path = path;
    return result;
}

} // namespace qv

/*
 * Turns links, paths and program arguments into calls on the document windows. openArguments()
 * sorts each argument into a link for handle(), a path for openPath() or a new file. The public
 * handle() overloads meet in the private one, which splits the link with parse() and takes a
 * target with a leading slash as a path, any other as the name of an open document. Files pass
 * checkFile() before openFile(), whose callback selects the place through locate() once the
 * document is there.
 */
#include "app/url_handler.h"

#include "app/document_windows.h"
#include "app/url_location.h"
#include "controls/url_opening.h"
#include "platform/file_name_encoding.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace qv {

namespace {

QString decoded(QStringView text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

bool isSystemFolderPath(const QString& path)
{
    for (const QString& folder : { QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev") }) {
        // The added slash keeps names that merely begin alike apart: "/proc/1/maps" matches,
        // "/process/a.txt" does not.
        if (path == folder || path.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

UrlHandler::UrlHandler(DocumentWindows& windows)
    : m_windows(windows)
{
}

std::optional<UrlHandler::Parts> UrlHandler::parse(const QString& urlText)
{
    // Read by hand rather than by QUrl, which lower-cases hosts and refuses the blanks that display
    // names of untitled documents can hold.
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch scheme = schemePattern.match(urlText);
    if (!scheme.hasMatch())
        return std::nullopt;
    Parts parts;
    parts.scheme = scheme.captured(1);
    QStringView rest = QStringView(urlText).mid(scheme.capturedLength());
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = decoded(rest.mid(hash + 1));
        rest = rest.left(hash);
    }
    const qsizetype query = rest.indexOf(QLatin1Char('?'));
    if (query >= 0)
        rest = rest.left(query);
    QStringView host;
    QStringView path = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        const QStringView authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(QLatin1Char('/'));
        host = slash >= 0 ? authority.left(slash) : authority;
        path = slash >= 0 ? authority.mid(slash) : QStringView();
    }
    parts.target = path.isEmpty() ? decoded(host) : decoded(path);
    return parts;
}

void UrlHandler::handle(const QString& urlText, Source source)
{
    handle(urlText, source, false);
}

void UrlHandler::handle(const QUrl& url, Source source)
{
    // Full encoding keeps "#" and "?" within names escaped, or parse() would split the link at
    // them.
    handle(url.toString(QUrl::FullyEncoded), source, true);
}

void UrlHandler::handle(const QString& urlText, Source source, bool hostLowerCased)
{
    m_windows.activateApplication();
    const std::optional<Parts> parts = parse(urlText);
    if (!parts) {
        beep();
        return;
    }
    if (parts->scheme != ApplicationUrlScheme)
        return;
    const QString& target = parts->target;

    if (target.startsWith(QLatin1Char('/'))) {
        const QFileInfo file(target);
        if (!file.exists()) {
            beep();
            return;
        }
        if (file.isDir()) {
            m_windows.revealInFileBrowser(target, true);
            return;
        }
        if (!checkFile(target, source))
            return;
        if (!parts->fragment.isEmpty()) {
            openFile(target, parts->fragment);
            return;
        }
        // A leading dot starts a name, not an extension.
        const QString extension
            = file.completeBaseName().isEmpty() && !file.fileName().mid(1).contains(QLatin1Char('.')) ? QString()
                                                                                                      : file.suffix();
        if (extension.isEmpty()) {
            m_windows.revealInFileBrowser(target, false);
            return;
        }
        // The claim gets the extension as written; "txt" in any letter case opens even when
        // nothing claims it.
        if ((m_claim && m_claim(extension, target)) || extension.toLower() == QLatin1String("txt"))
            openFile(target, {});
        else
            m_windows.revealInFileBrowser(target, false);
        return;
    }

    const QList<DocumentWindows::Tab> documents = m_windows.allDocuments();
    auto named = std::find_if(documents.begin(), documents.end(),
        [&target](const DocumentWindows::Tab& document) { return document.displayName == target; });
    // A second pass, so that with "readme" and "README" both open an exact match wins whatever the
    // order of the documents.
    if (named == documents.end() && hostLowerCased) {
        named = std::find_if(documents.begin(), documents.end(), [&target](const DocumentWindows::Tab& document) {
            return document.displayName.compare(target, Qt::CaseInsensitive) == 0;
        });
    }
    if (named == documents.end()) {
        beep();
        return;
    }
    m_windows.showDocument(named->identifier);
    locate(m_windows, named->identifier, parts->fragment);
}

void UrlHandler::openFile(const QString& path, const QString& fragment)
{
    // The handler may be gone when the document arrives; the windows stay.
    DocumentWindows& windows = m_windows;
    // The fragment is captured by value because the callback can run after this call has returned.
    // An empty identifier means there is no document to select in.
    m_windows.openFile(path, [&windows, fragment](const QString& identifier, bool wasAlreadyOpen) {
        if (identifier.isEmpty())
            return;
        locate(windows, identifier, fragment);
        if (!wasAlreadyOpen)
            windows.removeTrailingBackEntry(identifier);
    });
}

void UrlHandler::locate(DocumentWindows& windows, const QString& identifier, const QString& fragment)
{
    if (fragment.isEmpty())
        return;
    const QString text = windows.documentText(identifier);
    // A fragment that names no place leaves the document shown without a selection and without a
    // beep.
    if (const std::optional<UrlLocation> location
        = UrlLocation::locate(fragment, text, windows.documentEncoding(identifier)))
        windows.jumpToRange(identifier, location->range, false, true, location->flashAnnotations);
}

bool UrlHandler::checkFile(const QString& path, Source source)
{
    struct stat info { };
    // stat() follows symbolic links, so a link to a FIFO is judged as the FIFO it leads to.
    if (::stat(encodeFileName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode)) {
        beep();
        return false;
    }
    if (!S_ISREG(info.st_mode) || (source == Source::Outside && isSystemFolderPath(path))) {
        beep();
        return false;
    }
    // Inside links are not asked about size. For outside ones 52428800 bytes still pass; one byte
    // more needs a confirmation callback that answers true, and without a callback the file is
    // refused.
    return source == Source::Inside || info.st_size <= LargeFileSize || (m_confirm && m_confirm(path, info.st_size));
}

void UrlHandler::openPath(const QString& path, Source source)
{
    if (const std::optional<struct stat> status = fileStatus(path); status && S_ISDIR(status->st_mode)) {
        m_windows.revealInFileBrowser(path, true);
        return;
    }
    if (checkFile(path, source))
        openFile(path, {});
}

void UrlHandler::openArguments(const QStringList& arguments, const QString& workingDirectory)
{
    const QDir folder(workingDirectory);
    // After "--" every argument is a file, also one whose name begins with "-".
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-'))))
            continue;
        if (argument.startsWith(ApplicationUrlScheme + QLatin1Char(':'))) {
            handle(argument, Source::Outside);
            continue;
        }
        const QUrl url(argument);
        // An absolute argument ignores the working folder; in "/home/a" the argument "../b/x.py"
        // becomes "/home/b/x.py".
        const QString path = url.isLocalFile() ? url.toLocalFile() : QDir::cleanPath(folder.absoluteFilePath(argument));
        // A name that is not there yet is a file to write, as in other editors of this system.
        struct stat info { };
        // lstat() sees a dangling symbolic link as present, so it goes to openPath() and beeps
        // instead of becoming a new file. Other errors than ENOENT, such as a folder that may not
        // be searched, take that way too.
        if (::lstat(encodeFileName(path).constData(), &info) != 0 && errno == ENOENT && !isSystemFolderPath(path))
            m_windows.openNewFile(path);
        else
            openPath(path, Source::Outside);
    }
    if (arguments.isEmpty())
        m_windows.activateApplication();
}

void UrlHandler::beep()
{
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

} // namespace qv

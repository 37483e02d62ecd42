/*
 * Turns typed paths into file URLs, trims and rewrites such URLs, and makes lookup keys for paths.
 * A typed path is cleaned as text, then goes through the same slash trimming as a URL rebuilt
 * below a moved folder. The move and the key look at the disk, so their results depend on what
 * exists when they are called.
 */
#include "find/project/project_search_urls.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace qv {

std::optional<QUrl> fileURLFromPath(const QString& path)
{
    QString standard = path;
    if (standard == QLatin1String("~") || standard.startsWith(QLatin1String("~/")))
        standard = QDir::homePath() + standard.mid(1);
    if (!standard.startsWith(QLatin1Char('/')))
        return std::nullopt;
    standard = QDir::cleanPath(standard);
    while (standard.size() > 1 && standard.endsWith(QLatin1Char('/')))
        standard.chop(1);
    return URLByRemovingTrailingSlashes(QUrl::fromLocalFile(standard));
}

QUrl URLByRemovingTrailingSlashes(const QUrl& url)
{
    QUrl result = url;
    if (result.isLocalFile() && !result.path().isEmpty() && !result.toString().contains(result.path()))
        result = QUrl::fromLocalFile(result.toLocalFile());
    const QString text = result.toString();
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme < 0 || text.size() - (scheme + 3) < 2)
        return result;
    qsizetype end = text.size();
    while (end > scheme + 4 && text.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == text.size())
        return result;
    return QUrl(text.left(end));
}

std::optional<QUrl> updateURLForMove(const std::optional<QUrl>& url, const QUrl& from, const QUrl& to)
{
    if (!url)
        return std::nullopt;
    if (from == to)
        return url;
    // The target is looked up on disk, so the folder case applies only once a folder is there;
    // otherwise just an exact match changes.
    const QFileInfo target(to.toLocalFile());
    if (target.exists() && target.isDir()) {
        const QStringList components = url->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList old = from.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Whole components are compared: with `from` at /a/b, /a/b/d.txt follows the move but
        // /a/bc/d.txt stays.
        if (components.size() < old.size() || components.mid(0, old.size()) != old)
            return url;
        const QStringList moved
            = to.path().split(QLatin1Char('/'), Qt::SkipEmptyParts) + components.mid(old.size());
        return URLByRemovingTrailingSlashes(QUrl::fromLocalFile(QLatin1Char('/') + moved.join(QLatin1Char('/'))));
    }
    return *url == from ? to : *url;
}

QString canonicalPathKey(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace qv

/*
 * Builds the title for a file browser selection and converts the custom path list between URLs and
 * text. The round trip can lose entries: URLs that are not local files are written out but skipped
 * on reading, as are files that do not exist by then.
 */
#include "find/project/pane/search_locations.h"

#include "find/project/project_search_urls.h"
#include <QRegularExpression>

#include <QFileInfo>
#include <QLocale>

namespace qv::SearchLocations {

QString browserSelectionTitle(const QList<BrowserItem>& selection)
{
    const qsizetype count = selection.size();
    if (count == 0)
        return QStringLiteral("Selected Items in File Navigator");
    const qsizetype folders = std::count_if(selection.begin(), selection.end(), [](const BrowserItem& item) { return item.isFolder; });
    const QString number = QLocale().toString(count);
    if (folders == count)
        return count == 1 ? QStringLiteral("Selected Folder in File Navigator")
                          : QStringLiteral("%1 Selected Folders in File Navigator").arg(number);
    if (folders == 0)
        return count == 1 ? QStringLiteral("Selected File in File Navigator")
                          : QStringLiteral("%1 Selected Files in File Navigator").arg(number);
    // Reached by mixed selections only: with two folders and one file, folders is 2 and count is
    // 3, so neither test above matches.
    return QStringLiteral("%1 Selected Items in File Navigator").arg(number);
}

QString pathListFromArray(const QList<QUrl>& urls)
{
    QString text;
    for (const QUrl& url : urls) {
        QString line = url.isLocalFile() ? url.toLocalFile() : url.toString();
        // One path, one line.
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // An empty URL gives an empty string and adds no line.
        if (!line.isEmpty())
            text += line + QLatin1Char('\n');
    }
    return text;
}

QList<QUrl> arrayFromPathList(const QString& text)
{
    QList<QUrl> urls;
    // "\r\n" stands first so that the pair is taken as one break.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n|\u2028|\u2029")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("file://"))) {
            const QUrl url(line);
            if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
                urls.append(URLByRemovingTrailingSlashes(url));
            // Outside the inner test, so that a file URL that fails it is dropped and not tried
            // again as a path.
            continue;
        }
        // A link of another kind names no file here.
        if (QUrl(line).scheme().size() > 1 && line.contains(QLatin1String("://")))
            continue;
        const std::optional<QUrl> url = fileURLFromPath(line);
        if (url && QFileInfo::exists(url->toLocalFile()))
            urls.append(*url);
    }
    return urls;
}

} // namespace qv::SearchLocations

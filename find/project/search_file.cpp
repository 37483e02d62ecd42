/*
 * Gives a searched file's text from what is held, or reads the file again when only its matches
 * are left. The main thread never waits for that read: it gets blanks with the matches filled in.
 */
#include "find/project/search_file.h"

#include "find/project/project_file_reader.h"
#include "find/project/project_search.h"

#include <QCoreApplication>
#include <QThread>

namespace qv {

QString SearchFile::text() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMainThread = app && QThread::currentThread() == app->thread();
    if (searchString || !matches || !matches->text.isEmpty() || onMainThread)
        return heldText();
    // Positions of the batch hold this length, whatever the file holds now.
    QString text = ProjectFileReader::readText(path, TextEncoding::utf8(), usedEncoding, ProjectSearch::FileSizeLimit)
                       .value_or(ProjectFileText {})
                       .text;
    // A failed read gives an empty text, which becomes all spaces here.
    text.resize(matches->length, QLatin1Char(' '));
    return text;
}

QString SearchFile::heldText() const
{
    if (searchString)
        return *searchString;
    if (!matches)
        return QString();
    if (!matches->text.isEmpty())
        return matches->text.toQString();
    // With length 10 and "foo" matched at 4, this gives four spaces, "foo" and three spaces.
    QString text(matches->length, QLatin1Char(' '));
    for (qsizetype i = 0; i < matches->ranges.size() && i < matches->matchedCharacters.size(); ++i) {
        const Range range = matches->ranges.at(i);
        const QString& matched = matches->matchedCharacters.at(i);
        // Equal lengths keep each replacement from shifting the ranges after it.
        if (range.location >= 0 && range.end() <= text.size() && matched.size() == range.length)
            text.replace(range.location, range.length, matched);
    }
    return text;
}

} // namespace qv

#include "find/project/search_file.h"

#include "find/project/project_file_reader.h"
#include "find/project/project_search.h"

namespace qv {

QString SearchFile::text() const
{
    if (searchString)
        return *searchString;
    if (!matches)
        return QString();
    if (!matches->text.isEmpty())
        return matches->text.toQString();
    // Positions of the batch hold this length, whatever the file holds now.
    QString text = ProjectFileReader::readText(path, TextEncoding::utf8(), usedEncoding, ProjectSearch::FileSizeLimit)
                       .value_or(ProjectFileText {})
                       .text;
    text.resize(matches->length, QLatin1Char(' '));
    return text;
}

} // namespace qv

/*
 * Maps a marker line in tool output back to columns of a document line. The document line is
 * searched for without its outer whitespace, so an echo with other indentation is found too.
 * Marker columns are therefore counted from the echo's first character and shifted by the document
 * line's own leading space at the end. Echoes are tried in turn until one has a usable line below
 * it.
 */
#include "diagnostics/caret_highlight.h"

#include <QSet>

namespace qv {

namespace {

bool isMarker(QChar c)
{
    return c == QLatin1Char('^') || c == QLatin1Char('~') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

Range asciiHighlightedRange(const QString& line, const QString& consoleText, QList<Range>* exclusionRanges)
{
    qsizetype lead = 0;
    while (lead < line.size() && line.at(lead).isSpace())
        ++lead;
    const QString stripped = line.trimmed();
    if (stripped.isEmpty())
        return Range::invalid();

    for (qsizetype at = consoleText.indexOf(stripped); at >= 0; at = consoleText.indexOf(stripped, at + 1)) {
        const qsizetype lineStart = at == 0 ? 0 : consoleText.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
        qsizetype lineEnd = consoleText.indexOf(QLatin1Char('\n'), at);
        if (lineEnd < 0)
            return Range::invalid(); // the echo is the console's last line: nothing below it
        // The match must fill its console line apart from outer whitespace: "x" found inside "max
        // = 1" is no echo.
        if (QStringView(consoleText).mid(lineStart, lineEnd - lineStart).trimmed() != stripped)
            continue;
        const qsizetype column = at - lineStart;
        const qsizetype echoEndColumn = column + stripped.size();
        const qsizetype nextStart = lineEnd + 1;
        qsizetype nextEnd = consoleText.indexOf(QLatin1Char('\n'), nextStart);
        if (nextEnd < 0)
            nextEnd = consoleText.size();
        // The line below may reach one column past the echo's end, as a caret there can point at
        // something missing; a longer one is taken for ordinary text.
        if (nextEnd - nextStart > echoEndColumn + 1)
            continue;

        QList<Index> positions;
        QSet<QChar> kinds;
        for (qsizetype i = nextStart + column; i < nextEnd; ++i) {
            const QChar c = consoleText.at(i);
            if (c == QLatin1Char(' '))
                continue;
            if (!isMarker(c) && !isLineBreak(c))
                positions.clear();
            positions.append(i - nextStart - column);
            kinds.insert(c);
        }
        if (kinds.size() >= 3)
            continue;

        Range result = Range::invalid();
        QList<Range> gaps;
        for (qsizetype i = 0; i < positions.size();) {
            qsizetype j = i;
            while (j + 1 < positions.size() && positions.at(j + 1) == positions.at(j) + 1)
                ++j;
            // With lead 4 and markers under trimmed columns 2, 3 and 6, the runs are (6, 2) and
            // (10, 1). The gap is then (2, 2), counted from the result's start, and the result
            // grows to (6, 5).
            const Range run(positions.at(i) + lead, positions.at(j) - positions.at(i) + 1);
            if (!result.isValid()) {
                result = run;
            } else {
                gaps.append(Range(result.end() - result.location, run.location - result.end()));
                result = unionRange(result, run);
            }
            i = j + 1;
        }
        if (result.isValid() && exclusionRanges)
            *exclusionRanges = gaps;
        return result;
    }
    return Range::invalid();
}

} // namespace qv

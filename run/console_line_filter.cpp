/*
 * Walks a text line by line and collects the lines that lack the filter as sorted ranges, merging
 * neighbours so that a run of such lines becomes one range.
 */
#include "run/console_line_filter.h"

#include "platform/text/text_string.h"

namespace qv {

void appendJoiningRange(RangeArray& ranges, Range range)
{
    if (range.length <= 0)
        return;
    if (!ranges.isEmpty() && ranges.at(ranges.count() - 1).end() >= range.location) {
        const Range last = ranges.at(ranges.count() - 1);
        // The larger end wins, so a range lying inside the last one cannot shorten it; {0, 5} and
        // {5, 3} give {0, 8}.
        ranges.replace(ranges.count() - 1, { last.location, std::max(last.end(), range.end()) - last.location });
        return;
    }
    ranges.append(range);
}

RangeArray linesWithoutText(QStringView text, Index offset, const QString& filter)
{
    RangeArray hidden;
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype contentsEnd = start;
        while (contentsEnd < length && !TextString::isLineSeparator(text[contentsEnd].unicode()))
            ++contentsEnd;
        qsizetype end = contentsEnd;
        if (end < length)
            end += text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n' ? 2 : 1;
        // An empty filter is contained in every line and hides nothing. For "ok\r\nbad\n", filter
        // "ok" and offset 10, the result is {14, 4}.
        if (!text.mid(start, end - start).contains(filter, Qt::CaseInsensitive))
            appendJoiningRange(hidden, { offset + start, end - start });
        start = end;
    }
    return hidden;
}

} // namespace qv

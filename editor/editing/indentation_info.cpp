/*
 * Measures the leading white space of lines and answers which measured line holds an index. The
 * lines are gathered in text order, and the lookup relies on that order for its binary search.
 * Columns become levels by rounding, so uneven indentation still gets a level. A separate helper
 * reads a signed level change out of a scope name.
 */
#include "editor/editing/indentation_info.h"

#include "foundation/string_lines.h"

#include <algorithm>

namespace qv {

namespace {

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

qsizetype IndentationInfo::lineNumberAt(Index index) const
{
    if (m_lines.isEmpty() || index < m_lines.first().line.location)
        return -1;
    // Finds the first line that starts after the index; the line before it is the one wanted. The
    // check above ensures that there is one.
    const auto it = std::upper_bound(
        m_lines.begin(), m_lines.end(), index, [](Index i, const LineIndentation& l) { return i < l.line.location; });
    return (it - m_lines.begin()) - 1;
}

const LineIndentation* IndentationInfo::lineAt(Index index) const
{
    const qsizetype n = lineNumberAt(index);
    if (n < 0)
        return nullptr;
    const LineIndentation& line = m_lines[n];
    // A gap between the stored lines (a line outside the queried range) finds nothing.
    if (n + 1 < m_lines.size() && index >= line.line.end())
        return nullptr;
    return &line;
}

LineIndentation* IndentationInfo::lineAt(Index index)
{
    return const_cast<LineIndentation*>(std::as_const(*this).lineAt(index));
}

// With width 4, 5 columns give level 1 and 6 give level 2. A width of 0 counts as 1 so the
// division is defined.
Index indentLevelForColumns(Index columns, EditorTabMode mode)
{
    const Index width = Index(std::max<std::uint64_t>(mode.width, 1));
    return columns / width + (2 * (columns % width) < width ? 0 : 1);
}

IndentationInfo indentationInfoInString(QStringView text, Range range, EditorTabMode mode)
{
    IndentationInfo info;
    const Index size = text.size();
    const Index width = Index(std::max<std::uint64_t>(mode.width, 1));
    // An empty range before the text's end is widened to one character, so that the loop below
    // reports the line holding it.
    if (range.length == 0 && range.location < size)
        range.length = 1;
    if (range.length > 0) {
        Index start = lineStartForLocation(text, range.location);
        while (start < range.end()) {
            Index end = 0, contentsEnd = 0;
            getLineStart(text, nullptr, &end, &contentsEnd, { start, 0 });
            Index column = 0, k = start;
            if (start >= range.location) {
                for (; k < range.end() && k < contentsEnd && isBlankOrTab(text[k]); ++k)
                    column = text[k] == u'\t' ? column + width - column % width : column + 1;
            }
            LineIndentation line;
            line.line = { start, end - start };
            line.existingWhitespace = { start, k - start };
            line.existingVisualWidth = column;
            line.existingLevel = indentLevelForColumns(column, mode);
            // Also true for a line of blanks and tabs, provided the range did not cut the run
            // short.
            line.emptyLine = k == contentsEnd;
            info.lines().append(line);
            // A line of no length would keep `start` in place and loop forever.
            if (end == start)
                break;
            start = end;
        }
    }
    const bool endsWithTerminator = size > 0 && isLineTerminator(text[size - 1].unicode());
    // The empty line after a final terminator starts at the text's end, where the loop never gets.
    // "a\n" over its full range gives lines at 0 and 2; an empty text gives one line at 0.
    if (range.end() == size && (range.length == 0 || endsWithTerminator)) {
        LineIndentation last;
        last.line = { size, 0 };
        last.existingWhitespace = { size, 0 };
        last.emptyLine = true;
        info.lines().append(last);
    }
    return info;
}

Index indentationLevelDeltaFromScopeName(QStringView name)
{
    for (QStringView prefix : { u"indentation.level.", u"indentation.shift.", u"indentation.align." }) {
        const qsizetype at = name.indexOf(prefix);
        if (at < 0)
            continue;
        const QStringView rest = name.mid(at + prefix.size());
        // The first prefix found decides: without a number after it the result is 0, and the other
        // prefixes are not tried.
        if (rest.isEmpty() || !QStringView(u"0123456789-+").contains(rest[0]))
            return 0;
        qsizetype n = 1;
        while (n < rest.size() && rest[n].isDigit())
            ++n;
        bool ok = false;
        const Index value = rest.left(n).toLongLong(&ok);
        // A sign without digits or a number too large for the type fails to convert and counts as
        // 0.
        return ok ? value : 0;
    }
    return 0;
}

} // namespace qv

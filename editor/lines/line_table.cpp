#include "editor/lines/line_table.h"

#include "foundation/array_extensions.h"
#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"

#include <algorithm>

namespace qv {

QList<Range> StringViewLineTableText::linesInRange(Range range, bool includeExtraEmptyLine) const
{
    return getLinesWithRange(m_text, range, includeExtraEmptyLine);
}

Index UTF8StringLineTableText::length() const
{
    return m_text.length();
}

char16_t UTF8StringLineTableText::characterAt(Index index) const
{
    return m_text.characterAt(index);
}

QList<Range> UTF8StringLineTableText::linesInRange(Range range, bool includeExtraEmptyLine) const
{
    return m_text.getLinesWithRange(range, includeExtraEmptyLine);
}

LineTable::LineTable(std::size_t logCapacity)
    : m_lines { Line { 0, 0 } }
    , m_logCapacity(std::max<std::size_t>(1, logCapacity))
{
}

Index LineTable::lineLocation(Index lineIndex) const
{
    const std::size_t i = std::size_t(std::clamp<Index>(lineIndex, 0, numberOfLines() - 1));
    Line& line = m_lines[i];
    if (line.stamp < m_logCount) {
        std::uint64_t location = line.location;
        for (std::size_t k = line.stamp; k < m_logCount; ++k) {
            if (location >= m_log[k].location)
                location = std::uint64_t(std::int64_t(location) + m_log[k].delta);
        }
        line = { location, m_logCount };
    }
    return Index(line.location);
}

Range LineTable::lineRange(const LineTableText& text, Index lineIndex) const
{
    const Index last = numberOfLines() - 1;
    const Index index = std::clamp<Index>(lineIndex, 0, last);
    const Index start = lineLocation(index);
    const Index end = index < last ? lineLocation(index + 1) : text.length();
    return { start, std::max<Index>(0, end - start) };
}

Index LineTable::lineIndexForCharacterIndex(const LineTableText& text, Index characterIndex) const
{
    return lineIndexForCharacterIndex(text, characterIndex, { 0, numberOfLines() });
}

Index LineTable::lineIndexForCharacterIndex(const LineTableText& text, Index characterIndex, Range lineIndexes) const
{
    Index found = NotFound;
    if (characterIndex >= 0 && characterIndex <= text.length()) {
        found = binarySearchRangeIndexComparator(
            numberOfLines(), lineIndexes, BinarySearchOption::FirstEqual, [&](Index i) -> int {
                const Range line = lineRange(text, i);
                if (characterIndex < line.location)
                    return -1;
                if (characterIndex - line.location >= line.length)
                    return 1;
                return 0;
            });
    }
    if (found != NotFound)
        return found;
    return std::max<Index>(0, numberOfLines() - 1);
}

void LineTable::updateLinesForEdit(const LineTableText& text, Range edit, Index delta)
{
    const Index n = numberOfLines();
    // A carriage return just before the edit may join the newline the edit brings or uncovers, so the
    // line holding it is split again too.
    const Index firstProbe
        = edit.location > 0 && edit.location <= text.length() && text.characterAt(edit.location - 1) == u'\r'
        ? edit.location - 1
        : edit.location;
    const Index first = lineIndexForCharacterIndex(text, firstProbe, { 0, n });
    Index last = first;
    if (first + 1 < n)
        last = lineIndexForCharacterIndex(text, edit.end() - delta, { first, n - first });
    const bool lastIsFinal = last + 1 == n;

    const Index spanStart = lineLocation(first);
    const Index spanEnd = lastIsFinal ? text.length() : lineLocation(last + 1) + delta;
    const QList<Range> ranges = text.linesInRange({ spanStart, spanEnd - spanStart }, lastIsFinal);

    if (!m_log)
        m_log = std::make_unique<LogEntry[]>(m_logCapacity);
    ++m_logCount;
    std::vector<Line> replacement;
    replacement.reserve(std::size_t(ranges.size()));
    for (const Range& r : ranges)
        replacement.push_back({ std::uint64_t(r.location), m_logCount });
    if (replacement.empty())
        replacement.push_back({ std::uint64_t(spanStart), m_logCount });

    const auto from = m_lines.begin() + first;
    const auto to = m_lines.begin() + last + 1;
    const std::ptrdiff_t common = std::min<std::ptrdiff_t>(to - from, std::ptrdiff_t(replacement.size()));
    std::copy(replacement.begin(), replacement.begin() + common, from);
    if (std::ptrdiff_t(replacement.size()) > common)
        m_lines.insert(from + common, replacement.begin() + common, replacement.end());
    else
        m_lines.erase(from + common, to);

    m_log[m_logCount - 1] = { std::uint64_t(spanStart), delta };
    if (m_logCount == m_logCapacity)
        foldLog();
}

void LineTable::foldLog()
{
    for (Index i = 0; i < numberOfLines(); ++i)
        lineLocation(i);
    for (Line& line : m_lines)
        line.stamp = 0;
    m_logCount = 0;
}

void LineTable::reset(const LineTableText& text)
{
    m_lines.clear();
    for (const Range& r : text.linesInRange({ 0, text.length() }, true))
        m_lines.push_back({ std::uint64_t(r.location), 0 });
    if (m_lines.empty())
        m_lines.push_back({ 0, 0 });
    m_logCount = 0;
}

QList<Range> LineTable::lineRanges(const LineTableText& text) const
{
    QList<Range> ranges;
    ranges.reserve(numberOfLines());
    for (Index i = 0; i < numberOfLines(); ++i)
        ranges.push_back(lineRange(text, i));
    return ranges;
}

} // namespace qv

#include "editor/lines/line_table.h"

#include "foundation/array_extensions.h"
#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"
#include "platform/large_buffer.h"

#include <algorithm>

namespace qv {

void StringViewLineTableText::enumerateLinesInRange(
    Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const
{
    qv::enumerateLinesInRange(m_text, range, includeExtraEmptyLine, line);
}

Index UTF8StringLineTableText::length() const
{
    return m_text.length();
}

char16_t UTF8StringLineTableText::characterAt(Index index) const
{
    return m_text.characterAt(index);
}

void UTF8StringLineTableText::enumerateLinesInRange(
    Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const
{
    m_text.enumerateLinesInRange(range, includeExtraEmptyLine, line);
}

LineTable::LineTable(std::size_t logCapacity)
    : m_lines { Line { 0, 0 } }
    , m_logCapacity(std::clamp<std::size_t>(logCapacity, 1, MaximumLogCapacity))
{
}

Index LineTable::lineLocation(Index lineIndex) const
{
    const std::size_t i = std::size_t(std::clamp<Index>(lineIndex, 0, numberOfLines() - 1));
    Line& line = m_lines[qsizetype(i)];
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

    // A shift logged for an edit through the last line would reach only the lines it re-splits, which
    // are stored up to date: it is not logged, so that appending at the end never fills the log.
    const bool logged = !lastIsFinal;
    if (logged) {
        if (!m_log)
            m_log = std::make_unique<LogEntry[]>(m_logCapacity);
        ++m_logCount;
    }
    const Range span { spanStart, spanEnd - spanStart };
    const std::uint64_t stamp = m_logCount;
    const qsizetype replaced = last + 1 - first;
    if (first == 0 && replaced == m_lines.size()) {
        // Every line is new (a whole text put in): the table is made afresh, not as a copy of the old
        // one grown a line at a time.
        m_lines = linesOf(text, span, lastIsFinal, stamp);
    } else {
        std::vector<Line> replacement;
        text.enumerateLinesInRange(
            span, lastIsFinal, [&](Range line) { replacement.push_back({ std::uint64_t(line.location), stamp }); });
        if (replacement.empty())
            replacement.push_back({ std::uint64_t(spanStart), stamp });
        replaceLines(first, replaced, replacement);
    }

    if (!logged)
        return;
    m_log[m_logCount - 1] = { std::uint64_t(spanStart), delta };
    if (m_logCount == m_logCapacity)
        foldLog();
}

QList<LineTable::Line> LineTable::linesOf(
    const LineTableText& text, Range span, bool includeExtraEmptyLine, std::uint64_t stamp)
{
    QList<Line> lines;
    qsizetype advised = 0;
    text.enumerateLinesInRange(span, includeExtraEmptyLine, [&](Range line) {
        lines.append({ std::uint64_t(line.location), stamp });
        // Each growth (in place, see m_lines) asks for huge pages for the part not yet written.
        if (lines.capacity() != advised) {
            advised = lines.capacity();
            adviseHugePages(lines.data(), advised * qsizetype(sizeof(Line)));
        }
    });
    if (lines.isEmpty())
        lines.append({ std::uint64_t(span.location), stamp });
    // The room grown ahead would stay for as long as the text does.
    lines.squeeze();
    return lines;
}

void LineTable::replaceLines(Index first, qsizetype replaced, const std::vector<Line>& replacement)
{
    const qsizetype added = qsizetype(replacement.size());
    const qsizetype common = std::min(replaced, added);
    std::copy(replacement.begin(), replacement.begin() + common, m_lines.begin() + first);
    const qsizetype at = first + common;
    if (added > common && at == m_lines.size()) {
        for (auto it = replacement.begin() + common; it != replacement.end(); ++it)
            m_lines.append(*it);
    } else if (added > common) {
        m_lines.insert(at, added - common, Line {});
        std::copy(replacement.begin() + common, replacement.end(), m_lines.begin() + at);
    } else {
        m_lines.remove(at, replaced - common);
    }
}

// Brings every line up to date with the whole log. Lines stamped 0 (untouched since the last fold) are
// most of the table; they are still real lines, in order, in every version of the text the log spans, so
// each logged update shifts a suffix of them. A Fenwick tree of suffix shifts applies the log to all of
// them in O(lines + updates x log^2 lines) instead of lines x updates; the few newer lines read the log
// from their own stamp.
void LineTable::foldLog()
{
    std::vector<std::size_t> untouched;
    untouched.reserve(std::size_t(m_lines.size()));
    for (std::size_t i = 0; i < std::size_t(m_lines.size()); ++i) {
        if (m_lines[qsizetype(i)].stamp == 0)
            untouched.push_back(i);
        else
            lineLocation(Index(i));
    }
    const std::size_t m = untouched.size();
    std::vector<std::int64_t> tree(m + 1, 0);
    const auto addFrom = [&](std::size_t j, std::int64_t delta) {
        for (std::size_t k = j + 1; k <= m; k += k & (~k + 1))
            tree[k] += delta;
    };
    const auto shiftAt = [&](std::size_t j) {
        std::int64_t sum = 0;
        for (std::size_t k = j + 1; k > 0; k -= k & (~k + 1))
            sum += tree[k];
        return sum;
    };
    const auto locationAt = [&](std::size_t j) {
        return std::uint64_t(std::int64_t(m_lines[qsizetype(untouched[j])].location) + shiftAt(j));
    };
    for (std::size_t k = 0; k < m_logCount; ++k) {
        std::size_t low = 0;
        std::size_t high = m;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (locationAt(mid) >= m_log[k].location)
                high = mid;
            else
                low = mid + 1;
        }
        if (low < m)
            addFrom(low, m_log[k].delta);
    }
    for (std::size_t j = 0; j < m; ++j)
        m_lines[qsizetype(untouched[j])].location = locationAt(j);
    for (Line& line : m_lines)
        line.stamp = 0;
    m_logCount = 0;
}

void LineTable::reset(const LineTableText& text)
{
    m_lines = linesOf(text, { 0, text.length() }, true, 0);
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

#include "editor/editing/text_around.h"

#include "foundation/string_lines.h"

#include <algorithm>

namespace qv {

namespace {

// What a part grows by at least: a line or two of ordinary code, so that walking up a few lines copies
// once.
constexpr Index Margin = 1024;

} // namespace

void TextAround::cover(Index from, Index to)
{
    from = std::clamp<Index>(from, 0, m_length);
    to = std::clamp<Index>(to, from, m_length);
    if (m_text.isEmpty() && m_start == 0) {
        m_start = std::max<Index>(0, from - Margin);
        m_text = m_string.substringWithRange({ m_start, std::min(m_length, to + Margin) - m_start });
        return;
    }
    if (from < m_start) {
        const Index grown = std::max<Index>(0, std::min(from, m_start - std::max<Index>(Margin, m_text.size())));
        m_text.prepend(m_string.substringWithRange({ grown, m_start - grown }));
        m_start = grown;
    }
    if (to > end()) {
        const Index grown = std::min(m_length, std::max(to, end() + std::max<Index>(Margin, m_text.size())));
        m_text.append(m_string.substringWithRange({ end(), grown - end() }));
    }
}

QChar TextAround::at(Index index)
{
    cover(index, index + 1);
    return m_text.at(index - m_start);
}

void TextAround::bounds(Index location, Index* start, Index* lineEnd, Index* contentsEnd)
{
    location = std::clamp<Index>(location, 0, m_length);
    // The unit before the location decides a start between CR and LF; the one after a CR decides its end.
    cover(location - 1, location + 2);
    for (;;) {
        Index s = 0, e = 0, c = 0;
        getLineStart(m_text, &s, &e, &c, { location - m_start, 0 });
        const bool startKnown = s > 0 || m_start == 0;
        const bool endKnown = e < Index(m_text.size()) || end() == m_length;
        if (startKnown && endKnown) {
            if (start)
                *start = s + m_start;
            if (lineEnd)
                *lineEnd = e + m_start;
            if (contentsEnd)
                *contentsEnd = c + m_start;
            return;
        }
        cover(startKnown ? m_start : m_start - 1, endKnown ? end() : end() + 1);
    }
}

Index TextAround::lineStart(Index location)
{
    Index start = 0;
    bounds(location, &start, nullptr, nullptr);
    return start;
}

Index TextAround::lineEnd(Index location)
{
    Index end = 0;
    bounds(location, nullptr, &end, nullptr);
    return end;
}

Index TextAround::lineContentsEnd(Index location)
{
    Index contentsEnd = 0;
    bounds(location, nullptr, nullptr, &contentsEnd);
    return contentsEnd;
}

Range TextAround::lineRange(Index location)
{
    Index start = 0, end = 0;
    bounds(location, &start, &end, nullptr);
    return { start, end - start };
}

Range TextAround::linesOf(Range range)
{
    if (range.location < 0 || range.location > m_length)
        range = { m_length, 0 };
    else if (range.length < 0 || range.length > m_length - range.location)
        range.length = m_length - range.location;
    const Index start = lineStart(range.location);
    return { start, lineEnd(range.length > 0 ? range.end() - 1 : range.location) - start };
}

IndentationInfo TextAround::indentation(Range range, EditorTabMode mode)
{
    // The lines the range touches, and a unit past its end: the final empty line is added only where the
    // part held ends with the text.
    const Index first = lineStart(range.location);
    lineEnd(range.length > 0 ? range.end() - 1 : range.location);
    cover(first, range.end() + 1);
    IndentationInfo info = indentationInfoInString(m_text, { range.location - m_start, range.length }, mode);
    for (LineIndentation& line : info.lines()) {
        line.line.location += m_start;
        line.existingWhitespace.location += m_start;
    }
    return info;
}

} // namespace qv

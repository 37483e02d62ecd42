#pragma once

#include "editor/editing/indentation_info.h"
#include "platform/text/text_string.h"

#include <QString>

namespace qv {

// The part of a text that questions about a few of its lines read, copied from the string as they reach
// it: the answers are those of the same functions over the whole text (lineStartForLocation,
// lineRangeForRange, indentationInfoInString), in the whole text's indices, but a question about the
// lines around the caret copies those lines, not the text. Read it only while the text is unchanged.
class TextAround {
public:
    explicit TextAround(const TextString& string)
        : m_string(string)
        , m_length(string.length())
    {
    }

    Index size() const { return m_length; }
    // The unit at the index, which lies inside the text.
    QChar at(Index index);
    // Line bounds of (location, 0), the location at most the text's length.
    Index lineStart(Index location);
    Index lineEnd(Index location);
    Index lineContentsEnd(Index location);
    Range lineRange(Index location);
    // lineRangeForRange() of the range cut to the text as safeRange() cuts it.
    Range linesOf(Range range);
    // indentationInfoInString() over the whole text.
    IndentationInfo indentation(Range range, EditorTabMode mode);

private:
    // Copies what [from, to) (clamped to the text) adds to the part held, and a margin beyond it.
    void cover(Index from, Index to);
    Index end() const { return m_start + m_text.size(); }
    // The line bounds of the location in the part held, once the part holds the whole line.
    void bounds(Index location, Index* start, Index* end, Index* contentsEnd);

    const TextString& m_string;
    const Index m_length;
    QString m_text;
    Index m_start = 0;
};

} // namespace qv

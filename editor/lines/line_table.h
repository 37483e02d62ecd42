#pragma once

#include "platform/range.h"

#include <QList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

class UTF8String;

// The text a line table describes: its length, single units and its lines. Offsets are UTF-16 units.
class LineTableText {
public:
    virtual ~LineTableText() = default;
    virtual Index length() const = 0;
    virtual char16_t characterAt(Index index) const = 0;
    // Calls `line` with each line that meets `range` (terminators included, first and last cut at the
    // range), then with the empty line after a final newline when `includeExtraEmptyLine` is set. The
    // table keeps only the lines' starts: no list of the lines is made or kept for it.
    virtual void enumerateLinesInRange(
        Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const
        = 0;
};

class StringViewLineTableText : public LineTableText {
public:
    explicit StringViewLineTableText(QStringView text)
        : m_text(text)
    {
    }
    Index length() const override { return m_text.size(); }
    char16_t characterAt(Index index) const override { return m_text[index].unicode(); }
    void enumerateLinesInRange(
        Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const override;

private:
    QStringView m_text;
};

class UTF8StringLineTableText : public LineTableText {
public:
    explicit UTF8StringLineTableText(const UTF8String& text)
        : m_text(text)
    {
    }
    Index length() const override;
    char16_t characterAt(Index index) const override;
    void enumerateLinesInRange(
        Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line) const override;

private:
    const UTF8String& m_text;
};

// The start of every line of a text, kept up to date lazily. An edit re-splits only the lines it touched
// and logs the shift it causes; a later line applies the logged shifts when it is next read, each once.
// When the log is full, every line is brought up to date and the log starts empty again.
//
// A line runs from its start to the next line's start (its terminator included); the last line runs to
// the end of the text, and a text ending with a newline has an empty last line at its length. There is
// always at least one line, and line 0 starts at 0. Every query takes the text the table describes now.
// Main thread only (reads update records in place).
class LineTable {
public:
    static constexpr std::size_t DefaultLogCapacity = 1024;

    // Stamps are kept in 16 bits.
    static constexpr std::size_t MaximumLogCapacity = 0xFFFF;

    // A capacity above the maximum is taken as the maximum.
    explicit LineTable(std::size_t logCapacity = DefaultLogCapacity);

    Index numberOfLines() const { return Index(m_lines.size()); }
    // The start of the line; an index past the last line answers the last line.
    Index lineLocation(Index lineIndex) const;
    // From the line's start to the next line's start, or to the text's end for the last line.
    Range lineRange(const LineTableText& text, Index lineIndex) const;
    // The line holding the character; a character at or past the text's end gives the last line.
    Index lineIndexForCharacterIndex(const LineTableText& text, Index characterIndex) const;
    // The same, searching only the run of line indexes (which must lie inside the table).
    Index lineIndexForCharacterIndex(const LineTableText& text, Index characterIndex, Range lineIndexes) const;

    // Takes in one edit: `edit` is the changed range as it stands in the current text (location and new
    // length), `delta` the new length minus the old. The table still describes the text before it.
    void updateLinesForEdit(const LineTableText& text, Range edit, Index delta);
    // Replaces the table by the lines of the whole text, with an empty log.
    void reset(const LineTableText& text);

    // The number of logged updates not yet folded into every line.
    std::size_t logCount() const { return m_logCount; }
    std::size_t logCapacity() const { return m_logCapacity; }
    // The stamp of a line: how many logged updates its stored start has taken in.
    std::uint64_t stamp(Index lineIndex) const { return m_lines.at(lineIndex).stamp; }
    // Every line's range, "{loc, len} ..." (brings each line up to date).
    QList<Range> lineRanges(const LineTableText& text) const;

private:
    // Eight bytes a line: a stamp never exceeds the log's capacity.
    struct Line {
        std::uint64_t location : 48;
        std::uint64_t stamp : 16;
    };
    struct LogEntry {
        std::uint64_t location;
        std::int64_t delta;
    };

    void foldLog();
    // The lines of `span` as a whole table, stamped `stamp`.
    static QList<Line> linesOf(const LineTableText& text, Range span, bool includeExtraEmptyLine, std::uint64_t stamp);
    // Replaces `replaced` lines from `first` by `replacement`.
    void replaceLines(Index first, qsizetype replaced, const std::vector<Line>& replacement);

    // A QList: appending one line at a time reallocates in place, where a vector copies every line when
    // it grows (a long console's output would stall on it).
    mutable QList<Line> m_lines;
    std::unique_ptr<LogEntry[]> m_log;
    std::size_t m_logCount = 0;
    std::size_t m_logCapacity;
};

} // namespace qv

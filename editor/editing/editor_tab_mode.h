#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

namespace qv {

// How an editor indents: with tabs or with blanks, `width` columns per level and between tab stops.
struct EditorTabMode {
    bool usesSpaces = false;
    std::uint64_t width = 4;

    friend bool operator==(const EditorTabMode&, const EditorTabMode&) = default;
};

// One replacement of a conversion, in the positions of the unchanged text.
using IndentationEdit = std::pair<Range, QString>;

// The text that indents `level` levels: empty for 0 or less. Levels 1 and 2 in the common modes are
// shared strings.
QString indentStringForIndentLevel(std::int64_t level, EditorTabMode mode);

// The tab mode that the leading white space of the range's lines suggests. Unless `examineEntireRange`,
// the scan stops after a little more than 500 indented lines; `scanEnd`, when given, receives where the
// scan stopped (the range's end when it read every line).
EditorTabMode guessTabMode(
    QStringView text, Range range, EditorTabMode defaultMode, bool examineEntireRange, Index* scanEnd = nullptr);

// guessTabMode() over a text read one stretch of whole lines after another (a large text is never copied
// whole): the counts go on from stretch to stretch, and the guess is the one of the stretches joined.
class TabModeSampler {
public:
    explicit TabModeSampler(bool examineEntireRange)
        : m_examineEntireRange(examineEntireRange)
    {
    }
    // Counts the lines that begin in the range; where the scan stopped (the range's end when it read every
    // line, earlier once it has enough lines).
    Index scan(QStringView text, Range range);
    // Enough indented lines were read: the rest of the text would not change the guess.
    bool isDone() const { return !m_examineEntireRange && m_samples > 500; }
    EditorTabMode guess(EditorTabMode defaultMode) const;

private:
    bool m_examineEntireRange = false;
    Index m_samples = 0;
    Index m_tabLines = 0;
    std::map<Index, Index> m_linesByBlanks;
};

// The replacements that rewrite the leading white space of every line of the range from one mode to the
// other, each line keeping its level (white space between levels is rounded to the nearest level). In
// text order; empty when the modes write the same indentation.
QList<IndentationEdit> indentationConversionEdits(QStringView text, Range range, EditorTabMode from, EditorTabMode to);
void convertIndentationInString(QString& text, Range range, EditorTabMode from, EditorTabMode to);

// With blank indentation treated as one unit: the `width` blanks of the level holding `index` when the
// blanks from the line start reach the end of that level; otherwise an invalid range.
Range blankIndentationUnitAtIndex(QStringView text, Index index, EditorTabMode mode);

// Tab and the horizontal space characters (no line breaks).
bool isIndentationWhiteSpace(QChar c);

} // namespace qv

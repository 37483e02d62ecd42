#pragma once

#include "editor/editing/editor_tab_mode.h"

#include <QList>

#include <optional>

namespace qv {

// How one line is indented now and, when asked, how it ought to be.
struct LineIndentation {
    Range line; // with its terminator
    Range existingWhitespace; // line start and the length of its leading blanks and tabs
    Index existingVisualWidth = 0; // the columns of that run
    Index existingLevel = 0; // rounded to the nearest level, a half rounding up
    bool emptyLine = false; // nothing but blanks and tabs
    std::optional<Index> autoLevel;
    std::optional<Index> autoShift; // the delta of the last shift applied to the line

    Index autoLevelOrZero() const { return autoLevel.value_or(0); }
};

// Line indentations in text order. The last line also answers for every index after the text's end.
class IndentationInfo {
public:
    const QList<LineIndentation>& lines() const { return m_lines; }
    QList<LineIndentation>& lines() { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // The line holding `index`; the last line for an index at or past its end; null before the first.
    const LineIndentation* lineAt(Index index) const;
    LineIndentation* lineAt(Index index);
    qsizetype lineNumberAt(Index index) const;

private:
    QList<LineIndentation> m_lines;
};

// The existing indentation of every line that `range` touches. The range starts at a line start; a line
// that begins before it has no leading run, and the run of the last line ends at the range's end.
IndentationInfo indentationInfoInString(QStringView text, Range range, EditorTabMode mode);

// The level delta written in a level, shift or alignment scope name ("indentation.level.-1.x" gives -1).
Index indentationLevelDeltaFromScopeName(QStringView name);

// Columns divided by the width, rounded to the nearest level, a half rounding up.
Index indentLevelForColumns(Index columns, EditorTabMode mode);

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// What a scroll marker needs of an inline annotation (diagnostics, debugger stops). The editor reads
// them through scrollMarkerAnnotations(), in its own order.
struct EditorMarkerAnnotation {
    Range range;
    QColor scrollMarkerColor; // invalid: the annotation gets no mark
    int type = 0; // 1 debugger error, 2 paused, 3 runtime error, 4 runtime warning, 5 error, 6 warning, 7-8 notice
    bool markedForRemoval = false;
    bool isHighlightedLine = false; // the annotation of the debugger's highlighted line
    QString plainText; // the highlighted line's string without attributes; empty for the others
};

// What a scroll marker needs of a breakpoint.
struct EditorMarkerBreakpoint {
    Index lineNumber = 0; // 1-based
    std::optional<QColor> color; // absent while the user keeps the default breakpoint colour
};

// Scroll markers of long lists: with more than 400 items, an item is kept only when it lies at least
// length / 400 characters past the last kept one. The first item is always kept. Answers the indexes kept.
QList<qsizetype> thinnedScrollMarkerIndexes(const QList<Range>& items, Index textLength);

// The tooltip of an annotation's mark; `highlightedLineText` is the text of the highlighted line's
// annotation, if any.
QString scrollMarkerTitleForAnnotationType(int type, const QString& highlightedLineText);

} // namespace qv

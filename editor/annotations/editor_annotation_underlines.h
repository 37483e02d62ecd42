#pragma once

#include "platform/range.h"

#include <QList>

namespace qv {

// One annotation as the underline choice sees it, in the editor's set order.
struct AnnotationUnderlineCandidate {
    Range attributeRange; // already judged: an empty-range annotation at a line start is left out
    QList<Range> exclusionRanges; // counted from attributeRange's start
    int type = 0;
};

// The annotation whose underline is drawn from the start of `effective`: the earliest-starting piece,
// on equal starts the lower type (the shorter piece), cut where a higher-priority piece begins.
// `chosen` is -1 when nothing is underlined in `effective`.
struct AnnotationUnderlineChoice {
    qsizetype chosen = -1;
    Range piece;
};

AnnotationUnderlineChoice chooseAnnotationUnderline(
    const QList<AnnotationUnderlineCandidate>& candidates, Range effective);

} // namespace qv

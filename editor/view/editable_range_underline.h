#pragma once

#include "platform/range.h"
#include "platform/text/text_attributes.h"

#include <QColor>
#include <QList>

#include <functional>
#include <optional>

namespace qv {

// The drawing attributes of a run while editable highlighted ranges are drawn: inside such a range the
// text is underlined in its own colour at 40 % opacity. `effectiveRange` comes in as the run being drawn
// and goes out narrowed so that it never crosses the boundary of an editable range, so the layout manager
// asks again at each boundary. `editableRanges` are sorted; `foregroundAt` gives the text's colour at an
// index (nullopt for none).
Attributes editableRangeUnderlineAttributes(const Attributes& attributes, Range* effectiveRange,
    const QList<Range>& editableRanges, const std::function<std::optional<QColor>(Index)>& foregroundAt);

} // namespace qv

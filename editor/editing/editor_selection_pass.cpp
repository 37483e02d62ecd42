#include "editor/editing/editor_selection_pass.h"

#include "editor/history/editor_selection_fixing.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"

namespace qv {

void performBlockPerSelectedRange(
    EditorEditingHost& host, int options, const std::function<void(const QList<Range>& selections)>& block)
{
    EditorHistory& history = host.history();
    const QString text = host.text();
    const QList<Range> selections = RangeArray(host.selectedRanges()).validRangeArrayForSelection(text.size()).ranges();
    QList<QList<Range>> groups;
    Index lastLineEnd = -1;
    for (Range r : selections) {
        const Range lines = lineRangeForRange(text, r);
        if ((options & GroupSelectionsOnOneLine) && !groups.isEmpty() && lines.location < lastLineEnd)
            groups.last().append(r);
        else
            groups.append({ r });
        lastLineEnd = std::max(lastLineEnd, lines.end() > lines.location ? lines.end() : lines.end() + 1);
    }
    const Index start = history.historyIndex();
    const EditorSelectionFixing fixing(history);
    QList<std::pair<QList<Range>, Index>> results;
    for (const QList<Range>& group : std::as_const(groups)) {
        const QList<Range> current = fixing.fixedLiveSelection(group, start);
        host.setSelectedRanges(current);
        block(current);
        results.append({ host.selectedRanges(), history.historyIndex() });
    }
    QList<Range> all;
    for (const auto& [ranges, at] : std::as_const(results))
        all.append(fixing.fixedLiveSelection(ranges, at));
    host.setSelectedRanges(RangeArray(all).validRangeArrayForSelection(host.text().size()).ranges());
    if ((options & BeepWhenNothingChanged) && !history.isTextChanged(start, history.historyIndex()))
        host.beep();
}

} // namespace qv

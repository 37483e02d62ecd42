#pragma once

#include "editor/editing/editor_editing_host.h"

namespace qv {

enum SelectionPassOption {
    GroupSelectionsOnOneLine = 0x2, // the selections that share a line come in one call
    BeepWhenNothingChanged = 0x4,
};

// Runs `block` once per selection (or group of selections). Each call sees its selections as the
// editor's only ones, moved through the changes of the earlier calls; what the calls leave selected,
// moved to the present, becomes the selection.
void performBlockPerSelectedRange(
    EditorEditingHost& host, int options, const std::function<void(const QList<Range>& selections)>& block);

} // namespace qv

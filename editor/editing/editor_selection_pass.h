#pragma once

#include "editor/editing/editor_editing_host.h"

namespace qv {

// Runs `block` once per selection (or group of selections) through the editor's per-selection runner;
// `options` are EditorPerSelectionOption bits.
void performBlockPerSelectedRange(
    EditorEditingHost& host, int options, const std::function<void(const QList<Range>& selections)>& block);

} // namespace qv

/*
 * Hands a per-selection block to a runner made just for the call, with the options as unsigned
 * bits.
 */
#include "editor/editing/editor_selection_pass.h"

namespace qv {

void performBlockPerSelectedRange(
    EditorEditingHost& host, int options, const std::function<void(const QList<Range>& selections)>& block)
{
    EditorPerSelection(host).perform(unsigned(options), block);
}

} // namespace qv

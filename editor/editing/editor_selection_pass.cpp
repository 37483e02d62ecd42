#include "editor/editing/editor_selection_pass.h"

namespace qv {

void performBlockPerSelectedRange(
    EditorEditingHost& host, unsigned options, const std::function<void(const QList<Range>& selections)>& block)
{
    EditorPerSelection(host).perform(options, block);
}

} // namespace qv

/*
 * Runs the closures attached to a recorded change and decides whether two neighbouring changes
 * undo as one step.
 */
#include "editor/history/editor_history_item.h"

namespace qv {

void EditorHistoryItem::addBlock(Block block)
{
    // A new vector each time: copies of this item share the old one.
    auto grown = blocks ? std::make_shared<std::vector<Block>>(*blocks) : std::make_shared<std::vector<Block>>();
    grown->push_back(std::move(block));
    blocks = std::move(grown);
}

void EditorHistoryItem::runBlocks(bool before, bool redo) const
{
    if (!blocks)
        return;
    for (const Block& block : *blocks)
        block(before, redo);
}

bool EditorHistoryItem::shouldBreakCoalescingWithNextItem(const EditorHistoryItem& next) const
{
    const bool sameName = name == next.name;
    // Within one event positions do not matter: entries of the same name stay together unless a
    // break is flagged.
    if (eventCounter == next.eventCounter) {
        if (!sameName)
            return !hasFlag(MultiSelectionOperation);
        if (hasFlag(BreakCoalescingAfter))
            return !(hasFlag(MultiSelectionOperation) && next.hasFlag(MultiSelectionOperation));
        return false;
    }
    if (!sameName || hasFlag(BreakCoalescingAfter) || changesText() != next.changesText()
        || hasFlag(MultiSelectionOperation) != next.hasFlag(MultiSelectionOperation))
        return true;
    if (!changesText())
        return false;
    if (hasFlag(SingleWordCharacter) != next.hasFlag(SingleWordCharacter) || name != QLatin1String("Typing"))
        return true;
    if (hasFlag(MultiSelectionOperation))
        return false;
    // Continued forward deletion at one place, continued typing, continued backward deletion.
    if (changedRange.location + oldLength() == next.changedRange.location)
        return false;
    // Typing "a" at 0 and "b" at 1 joins here, as 1 equals 1 + 0. Once undone, the entries are {0,
    // 0} with old "a" and {1, 0} with old "b", and the test above joins them for redo, as 0 + 1
    // equals 1.
    return changedRange.end() != next.changedRange.location + next.oldLength();
}

} // namespace qv

/*
 * Applies text changes, records them as items, and replays those items for undo, redo and
 * rollback. A change passes through performTextChange(), which asks the host, builds the item,
 * edits the storage and hands the item to addHistoryItem(); undo(), redo() and
 * restoreToHistoryIndex() send their replacements down the same path. Items go to m_history, which
 * is appended to and not cut here, and, unless m_restoringHistory is set, also to m_userHistory,
 * where m_userHistoryIndex divides done entries from redoable ones. performTextChange() opens an
 * event when none is open but leaves closing it to the caller.
 */
#include "editor/history/editor_history.h"

#include "foundation/character_set.h"

namespace qv {

namespace {

// One character is one or two UTF-16 units: a longer replacement (a whole opened file) is never converted.
bool isSingleWordCharacter(const QString& s)
{
    if (s.isEmpty() || s.size() > 2)
        return false;
    // A surrogate pair becomes one code point and can qualify; two plain letters such as "ab"
    // become two and do not.
    const QList<uint> units = s.toUcs4();
    return units.size() == 1 && CharacterSet::wordCharacterSet().contains(char32_t(units.first()));
}

qsizetype storedSelectionCount(const EditorHistoryItem& item)
{
    if (!item.properties)
        return 0;
    return item.properties->value(QStringLiteral("selectedRanges")).value<QList<Range>>().size();
}

} // namespace

EditorHistory::EditorHistory(EditorHistoryHost& host)
    : m_host(host)
{
}

void EditorHistory::beginEvent()
{
    // Events do not nest: an inner begin is ignored, and the first endEvent() closes the whole
    // event.
    if (m_inEvent)
        return;
    m_inEvent = true;
    ++m_eventCounter;
    // Both snapshots must predate the first change: the index shows a rollback that the event came
    // to nothing, and the properties give undo a selection to return to.
    m_preEventHistoryIndex = historyIndex();
    m_preEventProperties = m_host.historyProperties();
}

void EditorHistory::endEvent()
{
    if (!m_inEvent)
        return;
    m_inEvent = false;
    // The event's state is reset before the host is told, so a change made from didChangeText()
    // starts a fresh event.
    const bool changed = m_hasChangedText;
    m_hasChangedText = false;
    m_didAskPermission = false;
    // The name, the pending properties and the programmatic switch last for one event and must be
    // set again for the next.
    m_historyName.clear();
    m_propertiesForNextItem.reset();
    m_programmatic = false;
    if (changed)
        m_host.didChangeText();
}

void EditorHistory::performTextChange(Range range, const QString& replacement)
{
    if (range.length == 0 && replacement.isEmpty())
        return;
    beginEvent();
    if (!m_didAskPermission && !m_programmatic) {
        // Set before asking, so a change made from inside shouldChangeText() does not ask again.
        // One yes covers the rest of the event; a refusal clears the flag, so the next change asks
        // anew.
        m_didAskPermission = true;
        if (!m_host.shouldChangeText(range, replacement)) {
            m_didAskPermission = false;
            return;
        }
    }
    const bool firstChangeOfEvent = !m_hasChangedText;
    m_hasChangedText = true;
    if (!m_restoringHistory)
        clearUserHistoryFromIndex(m_userHistoryIndex);

    auto item = std::make_shared<EditorHistoryItem>();
    // Without UserChange, canUndo() stays false while this entry is the last one done.
    item->flags = m_programmatic ? 0 : std::int64_t(UserChange);
    item->changedRange = { range.location, replacement.size() };
    {
        const bool wholeText = range.location == 0 && range.length == m_host.textLength();
        // A whole-text replacement shares the old text instead of copying it.
        item->oldString = wholeText ? m_host.text() : m_host.textInRange(range);
    }
    // Only the first text change of an event carries the selection from before it; undoing the
    // group ends on that item and finds the selection there.
    if (firstChangeOfEvent)
        item->properties = m_preEventProperties;
    if (isSingleWordCharacter(replacement))
        item->flags |= SingleWordCharacter;
    item->name = m_historyName.isEmpty() ? m_host.currentActionName() : m_historyName;

    // Published before textWillChange(), so that the host can attach blocks to the item while it
    // adjusts to the change.
    m_pendingItem = item;
    m_host.textWillChange(range, replacement);
    m_host.beginStorageEditing();
    // The storage asks storageShouldReplaceCharacters() during this call; the flag makes it answer
    // yes instead of recording the change again.
    m_performingStorageChange = true;
    m_host.replaceCharactersInStorage(range, replacement);
    m_performingStorageChange = false;
    // Recorded before storage editing ends, so whatever the host does in endStorageEditing() finds
    // the history index matching the text.
    addHistoryItem(item);
    m_pendingItem.reset();
    m_host.endStorageEditing();
}

bool EditorHistory::storageShouldReplaceCharacters(Range range, const QString& replacement)
{
    if (m_performingStorageChange)
        return true;
    // The re-issued change skips the permission question. Restoring the old value lets later
    // changes of the event still ask if nobody has yet.
    const bool asked = m_didAskPermission;
    m_didAskPermission = true;
    performTextChange(range, replacement);
    m_didAskPermission = asked;
    // The nested call has already made the replacement; a yes here would make it twice.
    return false;
}

void EditorHistory::addHistoryItem(EditorHistoryItemPtr item)
{
    item->eventCounter = m_eventCounter;
    // Properties set for the next item replace the event snapshot and are used up by this one
    // item, even a marker.
    if (m_propertiesForNextItem) {
        item->properties = std::move(m_propertiesForNextItem);
        m_propertiesForNextItem.reset();
    }
    m_history.push_back(item);
    if (!m_restoringHistory) {
        // A text change has cut the redo tail already; a marker goes in front of it and keeps it.
        m_userHistory.insert(m_userHistory.begin() + m_userHistoryIndex, std::move(item));
        ++m_userHistoryIndex;
    }
}

void EditorHistory::addMarker()
{
    auto item = std::make_shared<EditorHistoryItem>();
    item->properties = m_host.historyProperties();
    addHistoryItem(std::move(item));
}

bool EditorHistory::discardUnchangingItemsSince(Index userIndex)
{
    if (userIndex > m_userHistoryIndex)
        return false;
    // Checked in full before anything is erased, so a false answer leaves the list intact.
    // Redoable entries and m_history are not touched.
    for (Index i = userIndex; i < m_userHistoryIndex; ++i) {
        if (m_userHistory[std::size_t(i)]->changesText())
            return false;
    }
    m_userHistory.erase(m_userHistory.begin() + userIndex, m_userHistory.begin() + m_userHistoryIndex);
    m_userHistoryIndex = userIndex;
    return true;
}

void EditorHistory::breakUndoCoalescing()
{
    if (m_userHistoryIndex > 0)
        m_userHistory[m_userHistoryIndex - 1]->flags |= BreakCoalescingAfter;
}

bool EditorHistory::canUndo() const
{
    return m_userHistoryIndex > 0 && m_userHistory[m_userHistoryIndex - 1]->hasFlag(UserChange);
}

bool EditorHistory::canRedo() const
{
    return m_userHistoryIndex < Index(m_userHistory.size());
}

QString EditorHistory::undoActionName() const
{
    return canUndo() ? m_userHistory[m_userHistoryIndex - 1]->name : QString();
}

QString EditorHistory::redoActionName() const
{
    return canRedo() ? m_userHistory[m_userHistoryIndex]->name : QString();
}

QString EditorHistory::undoMenuTitleForUndoActionName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString EditorHistory::redoMenuTitleForUndoActionName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void EditorHistory::undo()
{
    if (!canUndo()) {
        m_host.beep();
        return;
    }
    // Finds the first entry of the group. With "a", "b" and "c" typed as entries 0 to 2 and the
    // index at 3, p falls from 2 to 0 and one undo removes all three.
    Index p = m_userHistoryIndex - 1;
    while (p > 0 && !m_userHistory[p - 1]->shouldBreakCoalescingWithNextItem(*m_userHistory[p]))
        --p;
    restoreToUserHistoryIndex(p);
}

void EditorHistory::redo()
{
    if (!canRedo()) {
        m_host.beep();
        return;
    }
    // The mirror of undo(): a stops on the last entry of the group, and the target lies one past
    // it.
    Index a = m_userHistoryIndex;
    while (a + 1 < Index(m_userHistory.size())
        && !m_userHistory[a]->shouldBreakCoalescingWithNextItem(*m_userHistory[a + 1]))
        ++a;
    restoreToUserHistoryIndex(a + 1);
}

void EditorHistory::restoreToUserHistoryIndex(Index target)
{
    const Index start = m_userHistoryIndex;
    if (target == start)
        return;
    const bool redoing = start < target;
    // Leaving the newest end closes its group, so after a redo further typing does not merge with
    // the restored entry.
    if (start == Index(m_userHistory.size()))
        breakUndoCoalescing();
    const Index h0 = historyIndex();
    m_host.beginStorageEditing();
    EditorHistoryItemPtr lastHandled;
    for (Index i = start; i != target; i += redoing ? 1 : -1) {
        const Index at = redoing ? i : i - 1;
        m_restoringHistory = true;
        EditorHistoryItemPtr worked = m_userHistory[at];
        worked->runBlocks(true, redoing);
        if (worked->changesText()) {
            const Range range = worked->changedRange;
            // Each replay turns the entry into its own inverse. A typed "b" is {1, 1} with old
            // text ""; undoing takes "b" out and leaves {1, 0} with old text "b", which is what
            // redo needs.
            const QString taken = m_host.textInRange(range);
            const QString replacement = *worked->oldString;
            performTextChange(range, replacement);
            std::int64_t added = RedoneInEvent;
            if (!redoing) {
                // m_history may share this item, and the mapping functions read it as a fixed
                // record, so undo inverts a copy. Redo can work in place, since undo has already
                // put a copy there.
                worked = std::make_shared<EditorHistoryItem>(*worked);
                m_userHistory[at] = worked;
                added = 0;
            }
            worked->changedRange = { range.location, replacement.size() };
            worked->oldString = taken;
            worked->flags = (worked->flags & ~std::int64_t(RedoneInEvent)) | added;
        }
        worked->runBlocks(false, redoing);
        lastHandled = worked;
    }
    m_userHistoryIndex = target;

    // The last entry handled by an undo is the earliest of the group, so its snapshot is the
    // selection from before the group.
    const bool restored
        = !redoing && lastHandled->properties && lastHandled->properties->contains(QStringLiteral("selectedRanges"));
    if (restored) {
        m_host.restoreHistoryProperties(*lastHandled->properties);
    } else {
        const QList<Range> changed = changedRanges(h0, historyIndex());
        // The first item this restore recorded may hold the selection from the start of the event.
        // The comparison guards the access when only markers were passed and nothing was recorded.
        const qsizetype stored = h0 < historyIndex() ? storedSelectionCount(*m_history[h0]) : 0;
        if (changed.isEmpty()) {
            m_host.setSelectedRanges(m_host.selectedRanges());
        } else if (changed.size() > 10 && changed.size() > stored) {
            m_host.setSelectedRanges({ unionRange(changed.first(), changed.last()) });
        } else {
            // With one stored selection, 12 changed places get a single enclosing range; with 12
            // stored, each place gets a caret at its end.
            QList<Range> carets;
            for (const Range& r : changed)
                carets.append({ r.end(), 0 });
            m_host.setSelectedRanges(carets);
        }
    }
    m_restoringHistory = false;
    m_host.endStorageEditing();
}

void EditorHistory::restoreToHistoryIndex(Index target)
{
    // Fixed before the loop because every reversal appends to m_history: rolling back from 5 to 3
    // over two text changes leaves 7 items.
    const Index count = historyIndex();
    if (target < count) {
        m_host.beginStorageEditing();
        m_restoringHistory = true;
        for (Index k = count - 1; k >= target; --k) {
            // The pointer is copied, since appending to m_history may reallocate it and leave a
            // reference dangling.
            const EditorHistoryItemPtr item = m_history[k];
            item->runBlocks(true, false);
            if (item->changesText()) {
                // Compared by value because undo replaces user entries with copies, so pointers
                // may differ for the same change.
                auto matches = [&](const EditorHistoryItemPtr& other) {
                    return other && other->oldString == item->oldString && other->changedRange == item->changedRange;
                };
                const Index done = m_userHistoryIndex;
                const EditorHistoryItemPtr previous = done > 0 ? m_userHistory[done - 1] : nullptr;
                const EditorHistoryItemPtr next = done < Index(m_userHistory.size()) ? m_userHistory[done] : nullptr;
                if (matches(previous)) {
                    m_userHistory.erase(m_userHistory.begin() + done - 1);
                    --m_userHistoryIndex;
                } else if (matches(next)) {
                    m_userHistory.erase(m_userHistory.begin() + done);
                } else {
                    // Recorded as a new change of the user's.
                    m_restoringHistory = false;
                }
                performTextChange(item->changedRange, *item->oldString);
                m_restoringHistory = true;
            }
            item->runBlocks(false, false);
            if (k == 0)
                break;
        }
    }
    if (!m_history.empty()) {
        // The item at the target holds the state from before its change; a target past the end
        // falls back to the last item.
        const EditorHistoryItemPtr& item = target < Index(m_history.size()) ? m_history[target] : m_history.back();
        if (item->properties)
            m_host.restoreHistoryProperties(*item->properties);
    }
    if (m_restoringHistory) {
        m_restoringHistory = false;
        m_host.endStorageEditing();
    }
    // Back at the event's starting text, so endEvent() has no change to announce.
    if (m_hasChangedText && target == m_preEventHistoryIndex)
        m_hasChangedText = false;
}

EditorHistoryItemPtr EditorHistory::lastUserHistoryItem() const
{
    return m_userHistoryIndex > 0 ? m_userHistory[m_userHistoryIndex - 1] : nullptr;
}

void EditorHistory::clearUserHistoryFromIndex(Index index)
{
    // During a restore the redo entries are still being walked, so nothing is cut then.
    if (m_restoringHistory || index >= Index(m_userHistory.size()))
        return;
    m_userHistory.erase(m_userHistory.begin() + index, m_userHistory.end());
    m_userHistoryIndex = index;
}

} // namespace qv

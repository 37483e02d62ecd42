#pragma once

#include "editor/history/editor_history_host.h"
#include "editor/history/editor_history_item.h"
#include "foundation/range_mutation_policy.h"

#include <QSet>

#include <map>
#include <vector>

namespace qv {

// An editor's record of every change of its text, and undo and redo over it. The history only grows:
// an item's position is its history index, and the item count stamps one version of the text. Anything
// that must survive edits keeps the index it was valid at and is mapped to the present when read.
class EditorHistory {
public:
    explicit EditorHistory(EditorHistoryHost& host);

    // Event grouping: every change belongs to an event; the text-changed notification fires once at its end.
    void beginEvent();
    void endEvent();
    bool isInEvent() const { return m_inEvent; }
    std::uint64_t eventCounter() const { return m_eventCounter; }

    // The only way the text changes.
    void performTextChange(Range range, const QString& replacement);
    // The storage's question before it replaces characters: yes while the history itself changes it; any
    // other replacement is re-issued as a change of the history and refused.
    bool storageShouldReplaceCharacters(Range range, const QString& replacement);

    const std::vector<EditorHistoryItemPtr>& history() const { return m_history; }
    Index historyIndex() const { return Index(m_history.size()); }
    const std::vector<EditorHistoryItemPtr>& userHistory() const { return m_userHistory; }
    Index userHistoryIndex() const { return m_userHistoryIndex; }
    bool isRestoringHistory() const { return m_restoringHistory; }
    bool hasChangedText() const { return m_hasChangedText; }

    QString historyName() const { return m_historyName; }
    void setHistoryName(const QString& name) { m_historyName = name; }
    void setHistoryPropertiesForNextHistoryItem(const QVariantMap& p) { m_propertiesForNextItem = p; }
    void setProgrammaticTextChange(bool on) { m_programmatic = on; }
    bool isProgrammaticTextChange() const { return m_programmatic; }
    // The item of the change in progress, for closures that undo side effects of that change.
    EditorHistoryItem* pendingHistoryItem() const { return m_pendingItem.get(); }
    // Appends an item that records no text change (a marker carrying the current properties).
    void addMarker();
    // Takes what the user history recorded since it stood at `userIndex` back out when none of it changes
    // text (markers; changes rolled back have left it already), so a run that left the text as it was
    // leaves no undo step and no edit. False, and nothing changes, when something there changes text.
    bool discardUnchangingItemsSince(Index userIndex);
    void breakUndoCoalescing();

    // Undo and redo.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    QString undoActionName() const;
    QString redoActionName() const;
    static QString undoMenuTitleForUndoActionName(const QString& name);
    static QString redoMenuTitleForUndoActionName(const QString& name);
    void restoreToUserHistoryIndex(Index target);
    // Rolls the text back to an absolute history index.
    void restoreToHistoryIndex(Index target);
    EditorHistoryItemPtr lastUserHistoryItem() const;
    void clearUserHistory() { clearUserHistoryFromIndex(0); }
    void clearUserHistoryFromIndex(Index index);

    // Mapping between history indexes.
    QList<Range> mutatedRanges(const QList<Range>& ranges, RangeMutationPolicy policy, Index from, Index to) const;
    // The smallest range of the text at `to` enclosing every change since `from`, and the total length
    // difference; {NotFound, 0} and 0 when nothing changed.
    Range accumulatedChangedRange(Index from, Index to, Index* delta = nullptr) const;
    bool isTextChanged(Index from, Index to) const;
    bool hasChangedTextSinceCurrentEvent() const;
    // The places of the text at max(a, b) changed between the two, in text order, touching places merged.
    // Changes named in `ignoring` are not reported but still move the others.
    QList<Range> changedRanges(Index a, Index b, const QSet<QString>& ignoring = {}) const;
    QString stringAtHistoryIndex(Index index) const;
    // The index at `to` of the line that had index `line` at `from`, or NotFound when the line is gone.
    // With `force`, a line replaced wholesale maps to where the replacement starts.
    Index lineIndexAdjusted(Index line, Index from, Index to, bool force) const;
    std::vector<Index> cachedStringIndexes() const;

    static constexpr int MaxCachedStrings = 11;

private:
    void addHistoryItem(EditorHistoryItemPtr item);

    EditorHistoryHost& m_host;
    std::vector<EditorHistoryItemPtr> m_history;
    std::vector<EditorHistoryItemPtr> m_userHistory;
    Index m_userHistoryIndex = 0;

    std::uint64_t m_eventCounter = 0;
    bool m_inEvent = false;
    Index m_preEventHistoryIndex = 0;
    QVariantMap m_preEventProperties;

    QString m_historyName;
    std::optional<QVariantMap> m_propertiesForNextItem;
    EditorHistoryItemPtr m_pendingItem;
    bool m_restoringHistory = false;
    bool m_performingStorageChange = false;
    bool m_didAskPermission = false;
    bool m_hasChangedText = false;
    bool m_programmatic = false;

    // Older texts rebuilt on demand, kept for the nearest later requests.
    mutable std::map<Index, QString> m_stringCache;
};

} // namespace qv

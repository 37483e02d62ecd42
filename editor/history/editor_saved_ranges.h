#pragma once

#include "editor/history/editor_history.h"
#include "foundation/range_mutation_policy.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// A named set of ranges (or a saved selection) kept at the history index it was valid at and brought up
// to date lazily, when it is read.
struct EditorSavedRanges {
    Index historyIndex = 0;
    Index originalHistoryIndex = 0;
    QList<Range> ranges;
    // A pending union: replaces `ranges` (sorted, overlaps merged) at the next fix.
    std::optional<QList<Range>> mutableRanges;
    bool isSelection = false;
    RangeMutationPolicy mutationPolicy;
    QList<int> keyboardSelectionMovingEdges;
    Index latestSelection = 0;
    int affinity = 0;
};

// The editor's saved ranges by name. A saved selection follows edits with the selection rules, a plain
// set with its own mutation policy. The empty name is an ordinary name.
class EditorSavedRangesTable {
public:
    EditorSavedRangesTable(EditorHistory& history, EditorHistoryHost& host)
        : m_history(history)
        , m_host(host)
    {
    }

    void saveRanges(const QList<Range>& ranges, const QString& name, RangeMutationPolicy policy);
    void unionSavedRanges(
        const QString& name, const QList<Range>& ranges, bool isSelection, RangeMutationPolicy policy);
    void saveSelection(const QString& name);
    void restoreSelection(const QString& name);
    // Restores the named selection and keeps the current one under the name.
    void swapSavedSelection(const QString& name);
    // Up to date, without {NotFound, 0} entries; empty when there is no such set.
    QList<Range> savedRangesForName(const QString& name);
    Index originalHistoryIndexOfSavedRangesForName(const QString& name) const;
    void clearSavedRanges(const QString& name);
    void clearSavedSelections();
    bool contains(const QString& name) const { return m_sets.contains(name); }

    EditorSavedRanges newSavedSelection() const;

private:
    EditorSavedRanges newSavedRanges(const QList<Range>& ranges) const;
    void fix(EditorSavedRanges& set) const;

    EditorHistory& m_history;
    EditorHistoryHost& m_host;
    QHash<QString, EditorSavedRanges> m_sets;
};

} // namespace qv

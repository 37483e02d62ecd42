#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace qv {

// What the history asks of the editor that owns it: the text in its storage, its selection state and
// the notifications around a change. The history does the bookkeeping; the editor draws and lays out.
class EditorHistoryHost {
public:
    virtual ~EditorHistoryHost() = default;

    virtual QString text() const = 0;
    // Parts of the text, for hosts that can answer without copying all of it.
    virtual QString textInRange(Range range) const { return text().mid(range.location, range.length); }
    virtual Index textLength() const { return text().size(); }
    // Replaces characters in the text storage. The storage asks the history first
    // (EditorHistory::storageShouldReplaceCharacters) and applies the change only on yes.
    virtual void replaceCharactersInStorage(Range range, const QString& replacement) = 0;
    virtual void beginStorageEditing() { }
    virtual void endStorageEditing() { }

    // Permission for a user change; a refusal leaves everything untouched.
    virtual bool shouldChangeText(Range range, const QString& replacement) { return true; }
    // Before the storage changes: breakpoints, annotations, hidden ranges, scroll anchor follow here.
    virtual void textWillChange(Range range, const QString& replacement) { }
    // Once per event in which text changed.
    virtual void didChangeText() { }

    // Snapshot of the selection state ("selectedRanges", "latestSelection", ...).
    virtual QVariantMap historyProperties() const = 0;
    virtual void restoreHistoryProperties(const QVariantMap& properties) = 0;
    virtual QList<Range> selectedRanges() const = 0;
    virtual void setSelectedRanges(const QList<Range>& ranges) = 0;
    // Per selected range, the edge that keyboard extension moves (-1 start, 1 end, 0 undecided).
    virtual QList<int> keyboardSelectionMovingEdges() const { return {}; }
    virtual void setKeyboardSelectionMovingEdges(const QList<int>&) { }
    // Index of the primary range among the selected ones.
    virtual Index latestSelection() const { return 0; }
    virtual void setLatestSelection(Index) { }
    virtual int affinityOfSelection() const { return 0; }
    virtual void setAffinityOfSelection(int) { }

    // Ranges of placeholder tokens that are selected as soon as they are inserted, in text order.
    virtual QList<Range> autoSelectedPlaceholderRanges(Range within) const { return {}; }
    // Whether a caret in blank indentation steps over the blanks of a level at once (blank tab mode and
    // the single-unit setting on).
    virtual bool treatsIndentationBlanksAsOneUnit() const { return false; }

    // Title of the menu item whose action is running, used when the event has no history name.
    virtual QString currentActionName() const { return {}; }
    virtual void beep() { }
};

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qv {

class EditorEditingHost;

enum EditorPerSelectionOption : unsigned {
    // An edit that reaches over the next selection drops it and ends the run; the later ones stay.
    StopAtFirstOverrun = 0x1,
    // The selections that start on the line of the current one come in one call.
    GroupSelectionsOnOneLine = 0x2,
    BeepWhenNothingChanged = 0x4,
    // The block runs at the first selection; its change is replayed at the others.
    ReplicateFirstChange = 0x8,
    // With ReplicateFirstChange: the block runs where the replay does not fit.
    CallBlockForFailedReplications = 0x10,
};

// What the first call of a replicating run did: the text and selections before and after it.
struct EditorReplicationInfo {
    QString preString;
    Index preHistoryIndex = 0;
    QList<Range> preSelectedRanges;
    QString postString;
    std::optional<Index> postHistoryIndex; // absent until the first call is done
    QList<Range> postSelectedRanges;
};

// The state of a per-selection run, kept by the editor so that nested runs and the commands inside a
// run can see it. `selections` is absent while no run is under way.
struct EditorPerSelectionState {
    std::optional<QList<Range>> selections;
    Range selectionsRange;
    QList<int> movingEdges;
    Index preBlockHistoryIndex = 0;
    QList<Range> newSelections;
    QList<int> newMovingEdges;
    QVariantMap firstAutoclose;
    QVariantMap extraData;
    std::optional<EditorReplicationInfo> replication;
    bool didBeginEditing = false;
    bool negateEditableForThisMultipleSelection = false;
    bool negateEditableForNextMultipleSelection = false;
    bool stopped = false;
    bool replicating = false;
    bool callBlockForFailedReplications = false;
    bool hasReplicationInfo = false;

    bool isRunning() const { return selections.has_value(); }
    // A run over two or more selections: scrolling and similar work wait for its end.
    bool isRunningOverSeveralSelections() const { return selections && selections->size() > 1; }
    // The index of the selection the current call handles.
    Index currentSelectionIndex() const { return selectionsRange.location; }
};

// Runs an operation once per selection (or per group of selections on one line). Each call sees its
// selections as the editor's only ones, shifted by the edits of the calls before; selections that an
// edit swallows are dropped; what the calls leave selected becomes the selection. All changes of one
// run are one undo step that restores the starting selections.
class EditorPerSelection {
public:
    using Block = std::function<void(const QList<Range>& selections)>;

    explicit EditorPerSelection(EditorEditingHost& host)
        : m_host(host)
    {
    }

    void perform(unsigned options, const Block& block);
    // Replays the recorded change at the current selections; false when it does not fit there.
    bool performReplication(const EditorReplicationInfo& info);

private:
    void runOverSeveral(unsigned options, const Block& block, Index h0);
    void callBlock(const Block& block, const QList<Range>& ranges);
    void finishRun(const QList<Range>& s0, Index l0, const QVariantMap& p0, Index h0);

    EditorEditingHost& m_host;
};

} // namespace qv

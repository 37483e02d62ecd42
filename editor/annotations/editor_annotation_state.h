#pragma once

#include "editor/annotations/editor_annotation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <limits>
#include <optional>
#include <vector>

namespace qv {

class EditorAnnotationView;
class TextString;

// The annotations of one editor, in insertion order, with a membership table and a look-up by position
// that is rebuilt when ranges or members have changed since it was made. GUI thread only.
//
// Edits move annotations lazily: beside each member the set keeps the stretch of text it and its actions
// cover, so that an edit visits (through the full rules) only the members that stretch reaches; the
// members wholly after the edit just add its shift to a sum they owe, and take it (range and actions)
// when one of them is next read. Members wholly before it are left as they are.
class EditorAnnotationSet {
public:
    EditorAnnotationSet() = default;
    EditorAnnotationSet(const EditorAnnotationSet&) = delete;
    EditorAnnotationSet& operator=(const EditorAnnotationSet&) = delete;
    ~EditorAnnotationSet();

    const QList<EditorAnnotationPtr>& list() const { return m_list; }
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    bool contains(const EditorAnnotation* annotation) const { return m_members.contains(annotation); }
    // The position in insertion order, or -1.
    qsizetype indexOf(const EditorAnnotation* annotation) const;
    void insert(qsizetype index, const EditorAnnotationPtr& annotation);
    void replace(qsizetype index, const EditorAnnotationPtr& annotation);
    void remove(const QSet<const EditorAnnotation*>& annotations);

    // Positions (in insertion order, ascending) of the annotations whose range, clipped to a text of
    // `textLength` units, starts within [from, to].
    QList<qsizetype> positionsStartingIn(Index from, Index to, Index textLength) const;

    // Before `replaced` becomes `replacementLength` units: moves the members the edit cannot touch and
    // returns, in insertion order and with their earlier moves applied, those the edit rules must visit.
    // Call annotationsEdited() with them once the rules have run.
    QList<EditorAnnotationPtr> annotationsForEdit(Range replaced, Index replacementLength);
    void annotationsEdited(const QList<EditorAnnotationPtr>& visited);

    // Called by a member whose range, actions, persistence or removal mark changed.
    void annotationChanged(const EditorAnnotation* annotation);
    // Hands a member the moves it is owed.
    void settle(const EditorAnnotation* annotation) const;

private:
    // What the edits need to know of one member without reading it: the stretch from the least start of
    // its range and its actions (low) to their greatest end (low + span). A member with an invalid range,
    // or one whose persistence removes it on edits near it, is visited by every edit ("always").
    //
    // The members are kept sorted by low (m_order) with a gap in it, as in a gap buffer: lows before the
    // gap are positions in the text, lows after it count from the sum of all shifts so far, so an edit
    // moves everything after it by changing that sum. An edit moves the gap to itself first, which costs
    // the members between the two places. Members with a stretch too wide to bound a search, and those
    // that are always visited, stay out of the order ("loose") and are visited by every edit.
    struct Reach {
        Index startOffset = 0; // the range's start (the look-up's key) less low
        Index start = 0; // the range's start, for members visited always
        Index settledLow = 0; // low when the member last took its moves
        bool always = false;
        bool afterGap = false;
        bool ordered = false;
    };
    static constexpr Index AlwaysLow = std::numeric_limits<Index>::min() / 4;
    static constexpr Index AlwaysSpan = std::numeric_limits<Index>::max() / 2;
    static constexpr Index WideSpan = 4096;
    void setReach(size_t position, const EditorAnnotation& annotation) const;
    Index lowAt(size_t position) const
    {
        return m_low[position] + (m_reach[position].afterGap ? m_totalShift : 0);
    }
    Index startAt(size_t position) const;
    void rebuildOrder() const;
    void adopt(const EditorAnnotationPtr& annotation);
    void release(const EditorAnnotation* annotation);
    void changed();

    QList<EditorAnnotationPtr> m_list;
    // Parallel to m_list.
    mutable std::vector<Index> m_low; // see Reach
    mutable std::vector<Index> m_span;
    mutable std::vector<Reach> m_reach;
    quint64 m_editGeneration = 1;
    QSet<const EditorAnnotation*> m_members;
    mutable QHash<const EditorAnnotation*, qsizetype> m_positions;
    mutable bool m_positionsValid = false;
    mutable std::vector<qsizetype> m_order; // positions of the ordered members, by low
    mutable std::vector<qsizetype> m_loose; // positions of the others
    mutable size_t m_gap = 0; // m_order[m_gap...] count from m_totalShift
    mutable Index m_maxSpan = 0; // of the ordered members
    mutable bool m_orderValid = false;
    Index m_totalShift = 0;
    // While the rules run on the visited members: the part of m_order they came from.
    bool m_editing = false;
    size_t m_windowBegin = 0;
    size_t m_windowEnd = 0;
};

// What an editor keeps for its annotations, made with the first insertion.
struct EditorAnnotationState {
    EditorAnnotationSet annotations;
    QMap<Index, EditorAnnotationView*> views; // owned through their widgets, children of the editor
    QMap<Index, QDateTime> animateLines;
    QSet<Index> layoutLines;
    QSet<Index> groupLines; // deferred while the open layout group lasts
    unsigned grouping = 0;
    // Marked for removal while no view showed them: nothing will animate them away, and their lines may
    // never be drawn, so they leave the set when the open group (or the edit) ends, or at once.
    QList<EditorAnnotationPtr> unshownRemovals;
    unsigned removalHolds = 0;
    bool holdsRemovals() const { return grouping > 0 || removalHolds > 0; }
    void removeUnshownAnnotations();
    // While held, changes to the scroll markers are gathered into one update at the release.
    unsigned markerHolds = 0;
    bool markersChanged = false;
    EditorAnnotationPtr highlightedLineAnnotation;
    QString lintIdentifier;
    std::optional<QString> stringForLinting;
    QStringList disabledDiagnosticsUUIDs;
    QString ignoredDiagnostics;
    // The visible area's x and width at the last scroll, when views were laid out for it.
    double scrolledX = 0;
    double scrolledWidth = -1;
};

} // namespace qv

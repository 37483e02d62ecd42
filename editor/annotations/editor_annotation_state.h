#pragma once

#include "editor/annotations/editor_annotation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace qv {

class EditorAnnotationView;
class TextString;

// The annotations of one editor, in insertion order, with a membership table and a look-up by position
// that is rebuilt when ranges or members have changed since it was made. GUI thread only.
class EditorAnnotationSet {
public:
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

private:
    void changed();
    void ensureIndex(Index textLength) const;

    QList<EditorAnnotationPtr> m_list;
    QSet<const EditorAnnotation*> m_members;
    mutable QHash<const EditorAnnotation*, qsizetype> m_positions;
    mutable bool m_positionsValid = false;
    // (clipped start, position) sorted by start.
    mutable std::vector<std::pair<Index, qsizetype>> m_byStart;
    mutable bool m_byStartValid = false;
    mutable quint64 m_byStartGeneration = 0;
    mutable Index m_byStartTextLength = -1;
};

// What an editor keeps for its annotations, made with the first insertion.
struct EditorAnnotationState {
    EditorAnnotationSet annotations;
    QMap<Index, EditorAnnotationView*> views; // owned through their widgets, children of the editor
    QMap<Index, QDateTime> animateLines;
    QSet<Index> layoutLines;
    unsigned grouping = 0;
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

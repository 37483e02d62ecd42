#include "editor/annotations/editor_annotation_state.h"

#include <algorithm>
#include <utility>

namespace qv {

qsizetype EditorAnnotationSet::indexOf(const EditorAnnotation* annotation) const
{
    if (!m_members.contains(annotation))
        return -1;
    if (!m_positionsValid) {
        m_positions.clear();
        m_positions.reserve(m_list.size());
        for (qsizetype i = 0; i < m_list.size(); ++i)
            m_positions.insert(m_list.at(i).get(), i);
        m_positionsValid = true;
    }
    return m_positions.value(annotation, -1);
}

EditorAnnotationSet::~EditorAnnotationSet()
{
    for (const EditorAnnotationPtr& annotation : m_list)
        release(annotation.get());
}

void EditorAnnotationSet::insert(qsizetype index, const EditorAnnotationPtr& annotation)
{
    if (!annotation || m_members.contains(annotation.get()))
        return;
    annotation->settle(); // from a set it may still be in elsewhere
    index = std::clamp<qsizetype>(index, 0, m_list.size());
    m_list.insert(index, annotation);
    m_low.insert(m_low.begin() + index, 0);
    m_span.insert(m_span.begin() + index, 0);
    m_reach.insert(m_reach.begin() + index, Reach());
    setReach(size_t(index), *annotation);
    m_members.insert(annotation.get());
    adopt(annotation);
    // Appending moves no other member: the positions stay good.
    const bool positionsKept = m_positionsValid && index == m_list.size() - 1;
    changed();
    if (positionsKept) {
        m_positions.insert(annotation.get(), index);
        m_positionsValid = true;
    }
}

void EditorAnnotationSet::replace(qsizetype index, const EditorAnnotationPtr& annotation)
{
    if (index < 0 || index >= m_list.size() || !annotation || m_members.contains(annotation.get()))
        return;
    annotation->settle();
    const EditorAnnotation* previous = m_list.at(index).get();
    const bool positionsKept = m_positionsValid;
    if (positionsKept)
        m_positions.remove(previous);
    release(previous);
    m_members.remove(previous);
    m_list[index] = annotation;
    setReach(size_t(index), *annotation);
    m_members.insert(annotation.get());
    adopt(annotation);
    changed();
    // The new member takes the old one's place; no other moves.
    if (positionsKept) {
        m_positions.insert(annotation.get(), index);
        m_positionsValid = true;
    }
}

void EditorAnnotationSet::remove(const QSet<const EditorAnnotation*>& annotations)
{
    if (annotations.isEmpty())
        return;
    for (const EditorAnnotation* annotation : annotations) {
        if (m_members.contains(annotation))
            release(annotation);
    }
    // Where each member moves to (-1: it leaves), so that the order can follow without sorting again.
    const bool keepOrder = m_orderValid && !m_editing;
    std::vector<qsizetype> moved;
    if (keepOrder)
        moved.assign(size_t(m_list.size()), -1);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        if (annotations.contains(m_list.at(i).get()))
            continue;
        if (keepOrder)
            moved[size_t(i)] = kept;
        if (kept != i) {
            m_list[kept] = m_list.at(i);
            m_low[size_t(kept)] = m_low[size_t(i)];
            m_span[size_t(kept)] = m_span[size_t(i)];
            m_reach[size_t(kept)] = m_reach[size_t(i)];
        }
        ++kept;
    }
    if (kept == m_list.size())
        return;
    m_list.resize(kept);
    m_low.resize(size_t(kept));
    m_span.resize(size_t(kept));
    m_reach.resize(size_t(kept));
    for (const EditorAnnotation* annotation : annotations)
        m_members.remove(annotation);
    changed();
    if (!keepOrder)
        return;
    // What is left of a sorted order is still sorted (the widest stretch stays a bound).
    size_t orderKept = 0;
    size_t gap = m_gap;
    for (size_t i = 0; i < m_order.size(); ++i) {
        const qsizetype to = moved[size_t(m_order[i])];
        if (to < 0) {
            if (i < m_gap)
                --gap;
            continue;
        }
        m_order[orderKept++] = to;
    }
    m_order.resize(orderKept);
    m_gap = gap;
    size_t looseKept = 0;
    for (const qsizetype position : m_loose) {
        if (moved[size_t(position)] >= 0)
            m_loose[looseKept++] = moved[size_t(position)];
    }
    m_loose.resize(looseKept);
    m_orderValid = true;
}

void EditorAnnotationSet::adopt(const EditorAnnotationPtr& annotation)
{
    annotation->m_owner = this;
    annotation->m_settledGeneration = m_editGeneration;
}

void EditorAnnotationSet::release(const EditorAnnotation* annotation)
{
    if (annotation->m_owner != this)
        return;
    settle(annotation);
    const_cast<EditorAnnotation*>(annotation)->m_owner = nullptr;
}

void EditorAnnotationSet::setReach(size_t position, const EditorAnnotation& annotation) const
{
    const Range range = annotation.m_range;
    Reach& reach = m_reach[position];
    reach.start = range.location;
    bool always = !range.isValid();
    if (!annotation.m_markedForRemoval) {
        const EditorAnnotationPersistence persistence = annotation.m_persistence;
        always = always || persistence == EditorAnnotationPersistence::RemovedWhenLineTouched
            || persistence == EditorAnnotationPersistence::RemovedByAnyEdit;
    }
    Index low = range.location;
    Index high = always ? low : range.end();
    for (const EditorAnnotationActionPtr& action : annotation.m_actions) {
        if (!action->range.isValid()) {
            always = true;
            break;
        }
        low = std::min(low, action->range.location);
        high = std::max(high, action->range.end());
    }
    reach.always = always;
    if (always) {
        low = AlwaysLow;
        m_span[position] = AlwaysSpan;
        reach.startOffset = 0;
    } else {
        m_span[position] = high - low;
        reach.startOffset = range.location - low;
    }
    m_low[position] = reach.afterGap ? low - m_totalShift : low;
    reach.settledLow = low;
}

Index EditorAnnotationSet::startAt(size_t position) const
{
    const Reach& reach = m_reach[position];
    return reach.always ? reach.start : lowAt(position) + reach.startOffset;
}

void EditorAnnotationSet::rebuildOrder() const
{
    m_order.clear();
    m_loose.clear();
    m_maxSpan = 0;
    for (size_t i = 0; i < m_low.size(); ++i) {
        Reach& reach = m_reach[i];
        m_low[i] = lowAt(i);
        reach.afterGap = false;
        reach.ordered = !reach.always && m_span[i] <= WideSpan;
        if (reach.ordered) {
            m_order.push_back(qsizetype(i));
            m_maxSpan = std::max(m_maxSpan, m_span[i]);
        } else {
            m_loose.push_back(qsizetype(i));
        }
    }
    std::stable_sort(m_order.begin(), m_order.end(), [&](qsizetype a, qsizetype b) { return m_low[a] < m_low[b]; });
    m_gap = m_order.size();
    m_orderValid = true;
}

void EditorAnnotationSet::annotationChanged(const EditorAnnotation* annotation)
{
    const qsizetype position = indexOf(annotation);
    if (position < 0)
        return;
    const Index low = lowAt(size_t(position));
    const Index span = m_span[size_t(position)];
    setReach(size_t(position), *annotation);
    const Reach& reach = m_reach[size_t(position)];
    // Outside an edit a moved member may break the order (rare: a range set again); an edit checks the
    // part of the order its members came from when it ends.
    if (reach.ordered && !m_editing
        && (reach.always || span != m_span[size_t(position)] || low != lowAt(size_t(position))))
        m_orderValid = false;
}

void EditorAnnotationSet::settle(const EditorAnnotation* annotation) const
{
    if (annotation->m_settledGeneration == m_editGeneration)
        return;
    annotation->m_settledGeneration = m_editGeneration;
    const qsizetype position = indexOf(annotation);
    if (position < 0)
        return;
    Reach& reach = m_reach[size_t(position)];
    if (reach.always)
        return;
    const Index low = lowAt(size_t(position));
    const Index shift = low - reach.settledLow;
    if (shift == 0)
        return;
    reach.settledLow = low;
    annotation->m_range.location += shift;
    annotation->m_attributeRange = Range::invalid();
    annotation->m_attributeRangeString = nullptr;
    for (const EditorAnnotationActionPtr& action : annotation->m_actions)
        action->range.location += shift;
}

QList<EditorAnnotationPtr> EditorAnnotationSet::annotationsForEdit(Range replaced, Index replacementLength)
{
    const Index B = replaced.location;
    const Index C = replaced.end();
    if (!m_orderValid)
        rebuildOrder();
    // The gap moves to the first member whose range and actions all start at or after the replaced text:
    // the rules only move those, which the new sum of shifts does.
    while (m_gap > 0 && lowAt(size_t(m_order[m_gap - 1])) >= C) {
        const size_t position = size_t(m_order[--m_gap]);
        m_low[position] -= m_totalShift;
        m_reach[position].afterGap = true;
    }
    while (m_gap < m_order.size() && lowAt(size_t(m_order[m_gap])) < C) {
        const size_t position = size_t(m_order[m_gap++]);
        m_low[position] += m_totalShift;
        m_reach[position].afterGap = false;
    }
    // Before the gap, a member that ends before the replaced text is left as it is; one that reaches it
    // is visited, and none starting more than the widest stretch before it can.
    QList<qsizetype> visited(m_loose.begin(), m_loose.end());
    size_t begin = m_gap;
    while (begin > 0 && m_low[size_t(m_order[begin - 1])] >= B - m_maxSpan) {
        const size_t position = size_t(m_order[--begin]);
        if (m_low[position] + m_span[position] >= B)
            visited.append(qsizetype(position));
    }
    std::sort(visited.begin(), visited.end()); // the rules run in insertion order
    m_windowBegin = begin;
    m_windowEnd = m_gap;
    m_totalShift += replacementLength - replaced.length;

    QList<EditorAnnotationPtr> annotations;
    annotations.reserve(visited.size());
    for (const qsizetype position : visited) {
        // A visited member takes the moves it owes from earlier edits, none from this one.
        const EditorAnnotationPtr& annotation = m_list.at(position);
        annotation->m_settledGeneration = 0;
        settle(annotation.get());
        annotations.append(annotation);
    }
    ++m_editGeneration;
    for (const EditorAnnotationPtr& annotation : annotations)
        annotation->m_settledGeneration = m_editGeneration;
    m_editing = true;
    return annotations;
}

void EditorAnnotationSet::annotationsEdited(const QList<EditorAnnotationPtr>& visited)
{
    m_editing = false;
    for (const EditorAnnotationPtr& annotation : visited) {
        const qsizetype position = indexOf(annotation.get());
        if (position < 0)
            continue;
        setReach(size_t(position), *annotation);
        const Reach& reach = m_reach[size_t(position)];
        if (reach.ordered && (reach.always || m_span[size_t(position)] > WideSpan))
            m_orderValid = false; // leaves the order
        else if (reach.ordered)
            m_maxSpan = std::max(m_maxSpan, m_span[size_t(position)]);
    }
    if (!m_orderValid)
        return;
    // The visited members came from m_order[m_windowBegin, m_windowEnd) (all before the gap); the rules
    // may have moved them out of their places.
    auto low = [&](size_t index) { return lowAt(size_t(m_order[index])); };
    auto sortedAt = [&](size_t index) { // m_order[index - 1] <= m_order[index], where both exist
        return index == 0 || index >= m_order.size() || low(index - 1) <= low(index);
    };
    bool sorted = true;
    for (size_t i = m_windowBegin; i <= m_windowEnd && sorted; ++i)
        sorted = sortedAt(i);
    if (sorted)
        return;
    std::stable_sort(m_order.begin() + qsizetype(m_windowBegin), m_order.begin() + qsizetype(m_windowEnd),
        [&](qsizetype a, qsizetype b) { return m_low[a] < m_low[b]; });
    if (!sortedAt(m_windowBegin) || !sortedAt(m_windowEnd))
        m_orderValid = false; // moved past members outside the part (a long deletion): sort them all again
}

void EditorAnnotationState::removeUnshownAnnotations()
{
    QSet<const EditorAnnotation*> gone;
    for (const EditorAnnotationPtr& annotation : std::exchange(unshownRemovals, {})) {
        // Taken back, shown since, or gone already: not this list's to remove.
        if (!annotation->isMarkedForRemoval() || annotation->view() || !annotations.contains(annotation.get()))
            continue;
        gone.insert(annotation.get());
        annotation->setMarkedForRemoval(false);
    }
    annotations.remove(gone);
}

void EditorAnnotationSet::changed()
{
    m_positionsValid = false;
    m_orderValid = false;
}

QList<qsizetype> EditorAnnotationSet::positionsStartingIn(Index from, Index to, Index textLength) const
{
    if (!m_orderValid)
        rebuildOrder();
    // A start clipped to the text: past its end counts as its end.
    auto wanted = [&](size_t position) {
        const Index start = startAt(position);
        const Index clipped = start >= 0 && start != NotFound ? std::min(start, textLength) : textLength;
        return from <= clipped && clipped <= to;
    };
    QList<qsizetype> positions;
    for (const qsizetype position : m_loose) {
        if (wanted(size_t(position)))
            positions.append(position);
    }
    // A start lies at most the widest stretch after its member's low.
    auto it = std::lower_bound(m_order.begin(), m_order.end(), from - m_maxSpan,
        [&](qsizetype position, Index value) { return lowAt(size_t(position)) < value; });
    for (; it != m_order.end() && (to >= textLength || lowAt(size_t(*it)) <= to); ++it) {
        if (wanted(size_t(*it)))
            positions.append(*it);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace qv

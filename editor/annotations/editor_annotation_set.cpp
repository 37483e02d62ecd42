#include "editor/annotations/editor_annotation_state.h"

#include <algorithm>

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
    changed();
}

void EditorAnnotationSet::replace(qsizetype index, const EditorAnnotationPtr& annotation)
{
    if (index < 0 || index >= m_list.size() || !annotation || m_members.contains(annotation.get()))
        return;
    annotation->settle();
    release(m_list.at(index).get());
    m_members.remove(m_list.at(index).get());
    m_list[index] = annotation;
    setReach(size_t(index), *annotation);
    m_members.insert(annotation.get());
    adopt(annotation);
    changed();
}

void EditorAnnotationSet::remove(const QSet<const EditorAnnotation*>& annotations)
{
    if (annotations.isEmpty())
        return;
    for (const EditorAnnotation* annotation : annotations) {
        if (m_members.contains(annotation))
            release(annotation);
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        if (annotations.contains(m_list.at(i).get()))
            continue;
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
        m_low[position] = AlwaysLow;
        m_span[position] = AlwaysSpan;
        reach.startOffset = 0;
    } else {
        m_low[position] = low;
        m_span[position] = high - low;
        reach.startOffset = range.location - low;
    }
    reach.settledLow = m_low[position];
}

Index EditorAnnotationSet::startAt(size_t position) const
{
    const Reach& reach = m_reach[position];
    return reach.always ? reach.start : m_low[position] + reach.startOffset;
}

void EditorAnnotationSet::annotationChanged(const EditorAnnotation* annotation)
{
    const qsizetype position = indexOf(annotation);
    if (position < 0)
        return;
    setReach(size_t(position), *annotation);
    m_byStartValid = false;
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
    const Index shift = m_low[size_t(position)] - reach.settledLow;
    if (reach.always || shift == 0)
        return;
    reach.settledLow = m_low[size_t(position)];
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
    const Index shift = replacementLength - replaced.length;
    // Two plain passes over packed arrays (no member is read): those the edit reaches, then the move of
    // those wholly after it, whose range and actions all start at or after the replaced text.
    QList<qsizetype> visited;
    Index* low = m_low.data();
    const Index* span = m_span.data();
    const size_t count = m_low.size();
    for (size_t i = 0; i < count; ++i) {
        if ((low[i] < C) & (low[i] + span[i] >= B))
            visited.append(qsizetype(i));
    }
    for (size_t i = 0; i < count; ++i)
        low[i] += low[i] >= C ? shift : 0;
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
    return annotations;
}

void EditorAnnotationSet::annotationsEdited(const QList<EditorAnnotationPtr>& visited)
{
    for (const EditorAnnotationPtr& annotation : visited)
        annotationChanged(annotation.get());
    m_byStartValid = false;
}

void EditorAnnotationSet::changed()
{
    m_positionsValid = false;
    m_byStartValid = false;
}

void EditorAnnotationSet::ensureIndex(Index textLength) const
{
    if (m_byStartValid && m_byStartGeneration == EditorAnnotation::rangeGeneration()
        && m_byStartEditGeneration == m_editGeneration && m_byStartTextLength == textLength)
        return;
    auto startOf = [&](qsizetype position) {
        const Index start = startAt(size_t(position));
        return start >= 0 && start != NotFound ? std::min(start, textLength) : textLength;
    };
    if (m_byStartValid) {
        // Only ranges moved: an edit keeps their order nearly always, so the old order is tried first.
        for (auto& entry : m_byStart)
            entry.first = startOf(entry.second);
    } else {
        m_byStart.clear();
        m_byStart.reserve(size_t(m_list.size()));
        for (qsizetype i = 0; i < m_list.size(); ++i)
            m_byStart.emplace_back(startOf(i), i);
    }
    if (!std::is_sorted(m_byStart.begin(), m_byStart.end()))
        std::sort(m_byStart.begin(), m_byStart.end());
    m_byStartValid = true;
    m_byStartGeneration = EditorAnnotation::rangeGeneration();
    m_byStartEditGeneration = m_editGeneration;
    m_byStartTextLength = textLength;
}

QList<qsizetype> EditorAnnotationSet::positionsStartingIn(Index from, Index to, Index textLength) const
{
    ensureIndex(textLength);
    QList<qsizetype> positions;
    auto it = std::lower_bound(m_byStart.begin(), m_byStart.end(), std::pair<Index, qsizetype>(from, -1));
    for (; it != m_byStart.end() && it->first <= to; ++it)
        positions.append(it->second);
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace qv

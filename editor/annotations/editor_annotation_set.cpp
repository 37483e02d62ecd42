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

void EditorAnnotationSet::insert(qsizetype index, const EditorAnnotationPtr& annotation)
{
    if (!annotation || m_members.contains(annotation.get()))
        return;
    m_list.insert(std::clamp<qsizetype>(index, 0, m_list.size()), annotation);
    m_members.insert(annotation.get());
    changed();
}

void EditorAnnotationSet::replace(qsizetype index, const EditorAnnotationPtr& annotation)
{
    if (index < 0 || index >= m_list.size() || !annotation || m_members.contains(annotation.get()))
        return;
    m_members.remove(m_list.at(index).get());
    m_list[index] = annotation;
    m_members.insert(annotation.get());
    changed();
}

void EditorAnnotationSet::remove(const QSet<const EditorAnnotation*>& annotations)
{
    if (annotations.isEmpty())
        return;
    const qsizetype removed = m_list.removeIf(
        [&](const EditorAnnotationPtr& annotation) { return annotations.contains(annotation.get()); });
    if (removed == 0)
        return;
    for (const EditorAnnotation* annotation : annotations)
        m_members.remove(annotation);
    changed();
}

void EditorAnnotationSet::changed()
{
    m_positionsValid = false;
    m_byStartValid = false;
}

void EditorAnnotationSet::ensureIndex(Index textLength) const
{
    if (m_byStartValid && m_byStartGeneration == EditorAnnotation::rangeGeneration()
        && m_byStartTextLength == textLength)
        return;
    auto startOf = [&](qsizetype position) {
        const Range range = m_list.at(position)->range();
        return range.isValid() ? std::min(range.location, textLength) : textLength;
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

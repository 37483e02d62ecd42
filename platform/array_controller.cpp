/*
 * Keeps a list of variants and presents it filtered and sorted without changing the list's own
 * order. m_arranged holds indexes into m_content, and m_selection holds indexes into m_arranged,
 * so a selected object is reached in two steps. Setting the content, filter or order and adding,
 * removing or replacing an object go through rearrange, which rebuilds m_arranged and sends the
 * signals. Key paths read, write and observe the same state.
 */
#include "platform/array_controller.h"

#include "platform/call_stack.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace qv {

ArrayController::ArrayController(QObject* parent)
    : QObject(parent)
{
}

void ArrayController::setContent(const QVariantList& content)
{
    m_content = content;
    rearrange();
}

void ArrayController::setFilter(Filter filter)
{
    m_filter = std::move(filter);
    rearrange();
}

void ArrayController::setLessThan(LessThan lessThan)
{
    m_lessThan = std::move(lessThan);
    rearrange();
}

// With content {c, a, b} sorted by letter, m_arranged becomes {1, 2, 0}. The selection is kept by
// position, not by object: indexes past the new end are dropped, and selectionChanged goes out
// only if some were.
void ArrayController::rearrange()
{
    m_arranged.clear();
    for (int i = 0; i < m_content.size(); ++i)
        if (!m_filter || m_filter(m_content.at(i)))
            m_arranged.append(i);
    // The sort is stable, so objects that compare equal stay in the order of the content.
    if (m_lessThan)
        std::stable_sort(m_arranged.begin(), m_arranged.end(),
            [this](int a, int b) { return m_lessThan(m_content.at(a), m_content.at(b)); });
    Q_EMIT contentChanged();
    QList<int> kept;
    for (int index : std::as_const(m_selection))
        if (index < m_arranged.size())
            kept.append(index);
    if (kept != m_selection) {
        m_selection = kept;
        Q_EMIT selectionChanged();
    }
}

QVariantList ArrayController::arrangedObjects() const
{
    QVariantList objects;
    objects.reserve(m_arranged.size());
    for (int index : m_arranged)
        objects.append(m_content.at(index));
    return objects;
}

int ArrayController::contentIndexOfArrangedIndex(int arrangedIndex) const
{
    return arrangedIndex >= 0 && arrangedIndex < m_arranged.size() ? m_arranged.at(arrangedIndex) : -1;
}

void ArrayController::setSelectionIndexes(QList<int> indexes)
{
    // unique drops only equal neighbours, so the sort has to come first. With four arranged
    // objects, {3, 1, 3, -1} becomes {-1, 1, 3, 3}, then {-1, 1, 3}, then {1, 3}.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.removeIf([this](int index) { return index < 0 || index >= m_arranged.size(); });
    if (indexes == m_selection)
        return;
    m_selection = indexes;
    Q_EMIT selectionChanged();
}

void ArrayController::setSelectionIndex(int index)
{
    setSelectionIndexes(index < 0 ? QList<int>() : QList<int> { index });
}

QVariantList ArrayController::selectedObjects() const
{
    QVariantList objects;
    for (int index : m_selection)
        objects.append(m_content.at(m_arranged.at(index)));
    return objects;
}

void ArrayController::addObject(const QVariant& object)
{
    m_content.append(object);
    rearrange();
    // The new object is last in the content, but its arranged place depends on the sort. If the
    // filter hides it, indexOf gives -1 and it is not selected.
    const int arranged = int(m_arranged.indexOf(int(m_content.size() - 1)));
    if (arranged >= 0)
        setSelectionIndex(arranged);
}

void ArrayController::removeObjectAtArrangedIndex(int index)
{
    // index counts in the arranged list: with m_arranged {1, 2, 0}, index 0 removes the second
    // object of the content.
    const int contentIndex = contentIndexOfArrangedIndex(index);
    if (contentIndex < 0)
        throw Traced<std::out_of_range>("ArrayController: arranged index " + std::to_string(index) + " out of range");
    m_content.removeAt(contentIndex);
    rearrange();
}

void ArrayController::replaceObjectAtArrangedIndex(int index, const QVariant& object)
{
    const int contentIndex = contentIndexOfArrangedIndex(index);
    if (contentIndex < 0)
        throw Traced<std::out_of_range>("ArrayController: arranged index " + std::to_string(index) + " out of range");
    m_content[contentIndex] = object;
    // The new object may sort elsewhere or be filtered out, so the arrangement is built again.
    rearrange();
}

QVariant ArrayController::valueForKeyPath(const QString& keyPath) const
{
    // "selection.name" splits into "selection" and "name"; a path without a dot leaves rest empty.
    const QString first = keyPath.section(u'.', 0, 0);
    const QString rest = keyPath.section(u'.', 1);
    if (first == QLatin1String("content"))
        return KeyValueCoding::valueForKeyPath(QVariant(m_content), rest);
    if (first == QLatin1String("arrangedObjects"))
        return KeyValueCoding::valueForKeyPath(QVariant(arrangedObjects()), rest);
    if (keyPath == QLatin1String("selectionIndex"))
        return selectionIndex();
    if (keyPath == QLatin1String("selectionIndexes"))
        return QVariant::fromValue(m_selection);
    if (first == QLatin1String("selection")) {
        const QVariantList selected = selectedObjects();
        if (selected.isEmpty())
            return {};
        const QVariant value = KeyValueCoding::valueForKeyPath(selected.first(), rest);
        // Selected objects whose values differ give an invalid variant, the same as an empty
        // selection.
        for (const QVariant& object : selected)
            if (KeyValueCoding::valueForKeyPath(object, rest) != value)
                return {};
        return value;
    }
    return {};
}

bool ArrayController::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    if (keyPath == QLatin1String("content")) {
        setContent(value.toList());
        return true;
    }
    if (keyPath == QLatin1String("selectionIndex")) {
        setSelectionIndex(value.toInt());
        return true;
    }
    if (keyPath == QLatin1String("selectionIndexes")) {
        setSelectionIndexes(value.value<QList<int>>());
        return true;
    }
    if (!keyPath.startsWith(QLatin1String("selection.")))
        return false;
    const QString rest = keyPath.mid(10);
    bool changedContent = false;
    for (int index : std::as_const(m_selection)) {
        QVariant& object = m_content[m_arranged.at(index)];
        // An object is changed in place, so its variant stays the same and contentChanged is not
        // sent for it here. A map is a value, so it is changed as a copy and stored back.
        if (QObject* o = KeyValueCoding::objectFromVariant(object)) {
            KeyValueCoding::setValueForKeyPath(o, rest, value);
        } else if (object.metaType().id() == QMetaType::QVariantMap && !rest.contains(u'.')) {
            QVariantMap map = object.toMap();
            map.insert(rest, value);
            object = map;
            changedContent = true;
        }
    }
    // Sent once for the whole selection. Nothing is rearranged, so the filter and the order are
    // not applied to the new values here.
    if (changedContent)
        Q_EMIT contentChanged();
    return true;
}

ObserverToken ArrayController::observeKeyPath(const QString& keyPath, std::function<void()> changed)
{
    // The path plays no part: changed runs on either signal, and twice when one change sends both.
    auto content = connect(this, &ArrayController::contentChanged, this, changed);
    auto selection = connect(this, &ArrayController::selectionChanged, this, changed);
    return ObserverToken([content, selection] {
        disconnect(content);
        disconnect(selection);
    });
}

} // namespace qv

#pragma once

#include "platform/key_value_coding.h"

#include <QList>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace qv {

// A list of objects (maps or QObject*s) with the order and filter a view shows them in (the arranged
// objects) and a selection among those. Bindable through the key paths "content", "arrangedObjects",
// "arrangedObjects.key" (the list of each object's value), "selectionIndex", "selectionIndexes" and
// "selection.key" (the selected object's value; with several selected objects, their common value or
// nothing). Setting "selection.key" sets the key on every selected object; a map held in the content is
// replaced by its changed copy. Main thread only.
class ArrayController : public QObject, public KeyValueCodable {
    Q_OBJECT
public:
    using Filter = std::function<bool(const QVariant& object)>;
    using LessThan = std::function<bool(const QVariant& a, const QVariant& b)>;

    explicit ArrayController(QObject* parent = nullptr);

    QVariantList content() const { return m_content; }
    // Replaces the content; the selection keeps the indexes still in range.
    void setContent(const QVariantList& content);

    // How the content is arranged: kept in content order when both are empty. Setting either rearranges.
    void setFilter(Filter filter);
    void setLessThan(LessThan lessThan);
    QVariantList arrangedObjects() const;
    // The content index of an arranged index; -1 when out of range.
    int contentIndexOfArrangedIndex(int arrangedIndex) const;

    // Indexes into the arranged objects, ascending. Out-of-range indexes are dropped.
    QList<int> selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(QList<int> indexes);
    // The first selected index; -1 when nothing is selected.
    int selectionIndex() const { return m_selection.isEmpty() ? -1 : m_selection.first(); }
    void setSelectionIndex(int index);
    QVariantList selectedObjects() const;

    // Edits of the content at arranged positions; out-of-range indexes are the caller's bug
    // (std::out_of_range). addObject appends to the content and selects the new object when it is shown.
    void addObject(const QVariant& object);
    void removeObjectAtArrangedIndex(int index);
    void replaceObjectAtArrangedIndex(int index, const QVariant& object);

    QVariant valueForKeyPath(const QString& keyPath) const override;
    bool setValueForKeyPath(const QVariant& value, const QString& keyPath) override;
    ObserverToken observeKeyPath(const QString& keyPath, std::function<void()> changed) override;

Q_SIGNALS:
    // The content or its arrangement changed.
    void contentChanged();
    void selectionChanged();

private:
    void rearrange();

    QVariantList m_content;
    QList<int> m_arranged; // content index of each arranged position
    QList<int> m_selection;
    Filter m_filter;
    LessThan m_lessThan;
};

} // namespace qv

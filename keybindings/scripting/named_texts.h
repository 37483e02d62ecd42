#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace qv {

// The named texts of compound commands: one string per selection index under each name, shared by
// every editor of the process. They stay in process memory; only an explicit command copies one to the
// clipboard. Main thread only.
class NamedTexts {
public:
    static NamedTexts& shared();

    // Whether the name has been written (an item with at least one string).
    bool contains(const QString& name) const { return m_texts.contains(name); }
    // The strings of the name's item; empty when it has none.
    QStringList strings(const QString& name) const { return m_texts.value(name); }
    // The string for a selection index: the index modulo the item's count; empty without an item.
    QString string(const QString& name, qsizetype index) const;
    void setStrings(const QString& name, const QStringList& strings);
    void remove(const QString& name) { m_texts.remove(name); }
    void clear() { m_texts.clear(); }

private:
    QHash<QString, QStringList> m_texts;
};

} // namespace qv

/*
 * Keeps the named strings in one process-wide table and picks the one that belongs to a selection
 * index.
 */
#include "keybindings/scripting/named_texts.h"

namespace qv {

NamedTexts& NamedTexts::shared()
{
    static NamedTexts texts;
    return texts;
}

QString NamedTexts::string(const QString& name, qsizetype index) const
{
    const auto it = m_texts.constFind(name);
    if (it == m_texts.constEnd() || it->isEmpty())
        return {};
    return it->at(index % it->size());
}

void NamedTexts::setStrings(const QString& name, const QStringList& strings)
{
    // An empty list is stored as one empty string, so the name still counts as written.
    if (strings.isEmpty())
        m_texts.insert(name, { QString() });
    else
        m_texts.insert(name, strings);
}

} // namespace qv

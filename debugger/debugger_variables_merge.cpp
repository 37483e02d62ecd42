/*
 * Turns a JSON reply into a tree of variable records while reusing the objects of the tree that
 * was there before. The old records are first indexed by identifier; then the reply is walked
 * depth first, and each object in it is parsed, given a unique identifier and matched against that
 * index. Containers whose members differ are noted on the way, so that the caller can reload just
 * those. Sorting is a separate step for the top level.
 */
#include "debugger/debugger_variables_merge.h"

#include "foundation/string_transforms.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

// Serves a single merge: the identifiers in use and the noted changes pile up during the walk, so
// a second reply needs a new instance.
class Merge {
public:
    Merge(DebuggerVariables& variables, quint64 activeDepth)
        : m_activeDepth(activeDepth)
    {
        collect(variables);
    }

    DebuggerVariables mergeArray(const QJsonArray& array)
    {
        DebuggerVariables merged;
        merged.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (DebuggerVariablePtr record = mergeElement(element, array.size()))
                merged.append(std::move(record));
        }
        return merged;
    }

    DebuggerVariablesChange change;

private:
    // Must finish before the walk, which replaces the member lists of the records it keeps.
    void collect(const DebuggerVariables& records)
    {
        for (const DebuggerVariablePtr& record : records) {
            m_old.insert(record->identifier, record);
            collect(record->children());
        }
    }

    // Marks the record's nearest parent (or, for a shrunk container, the record itself) as changed,
    // unless it or a record above it is already; at the top level the whole tree changed.
    void noteChanged(const DebuggerVariablePtr& container)
    {
        if (change.structureChanged)
            return;
        if (!container) {
            change.structureChanged = true;
            return;
        }
        auto marked = [this](const DebuggerVariablePtr& record) {
            return std::any_of(change.changedParents.cbegin(), change.changedParents.cend(),
                [&](const DebuggerVariablePtr& parent) { return parent == record; });
        };
        // m_parents holds the records above the element being merged. A mark on one of them
        // already reloads everything below it, so a second mark would only repeat that work.
        if (marked(container) || std::any_of(m_parents.cbegin(), m_parents.cend(), marked))
            return;
        change.changedParents.append(container);
    }

    // The order matters: the name is settled before the identifier is built from it, and the
    // identifier before the members, whose own identifiers begin with it.
    DebuggerVariablePtr mergeElement(const QJsonValue& element, qsizetype siblings)
    {
        if (!element.isObject())
            return nullptr;
        const QJsonObject object = element.toObject();
        DebuggerVariablePtr record = DebuggerVariable::fromJson(object);
        const qsizetype level = m_parents.size();
        // Levels count from 0 at the top: with an active depth of 1, a lone "..." at level 2
        // becomes the placeholder, one at level 1 does not.
        if (quint64(level) > m_activeDepth && siblings == 1
            && (record->name.isEmpty() || record->name.endsWith(QLatin1String("...")))) {
            record->name = QString::fromLatin1(DebuggerVariable::PlaceholderName);
            record->value = std::monostate();
        }
        const DebuggerVariablePtr parent = m_parents.isEmpty() ? nullptr : m_parents.last();
        QString identifier;
        if (parent) {
            identifier = parent->identifier + QLatin1Char('/') + record->name;
            record->isChild = true;
        } else {
            identifier = record->name;
            // Grows with gaps, as m_used counts members too: after a first variable with three
            // plain members (order 0), the next top-level one gets 4.
            record->order = quint64(m_used.size());
        }
        // Siblings can share a name. The first keeps the plain identifier and later ones get a
        // numbered one, so namesakes are matched across replies by their position.
        if (m_used.contains(identifier))
            identifier = uniqueNumberedStringWithUsedStrings(
                identifier, [this](const QString& candidate) { return m_used.contains(candidate); });
        m_used.insert(identifier);
        record->identifier = identifier;

        const QJsonArray members = object.value(QStringLiteral("value")).toArray();
        bool changedOrNew = true;
        const auto found = m_old.find(identifier);
        if (found != m_old.end()) {
            DebuggerVariablePtr old = found.value();
            if (!change.structureChanged && old->isContainer() && record->isContainer()) {
                if (old->equalFieldsButValue(*record)) {
                    // The same container: its members are merged below; fewer of them is a change of it.
                    const qsizetype previous = old->children().size();
                    record = old;
                    changedOrNew = false;
                    if (members.size() < previous)
                        noteShrunk(record);
                }
            } else if (!change.structureChanged && old->equalFields(*record)) {
                record = old;
                changedOrNew = false;
            }
            // The fields move into the old object, so pointers to it still lead to this variable.
            if (changedOrNew) {
                *old = std::move(*record);
                record = old;
                m_old.erase(m_old.find(identifier));
            }
        }
        if (changedOrNew)
            noteChanged(parent);
        // On the stack only while its members are merged, which gives them their level and
        // identifier prefix.
        if (record->isContainer()) {
            m_parents.append(record);
            record->value = mergeArray(members);
            m_parents.removeLast();
        }
        return record;
    }

    void noteShrunk(const DebuggerVariablePtr& container)
    {
        noteChanged(container);
    }

    quint64 m_activeDepth;
    QHash<QString, DebuggerVariablePtr> m_old;
    QSet<QString> m_used;
    DebuggerVariables m_parents;
};

} // namespace

DebuggerVariablesChange mergeDebuggerVariables(const QJsonArray& reply, DebuggerVariables& variables, quint64 activeDepth)
{
    Merge merge(variables, activeDepth);
    // The walk sees only what the reply lists, so a variable that is gone shows by the count. With
    // three before and three now, a replaced one is noted as new instead.
    merge.change.structureChanged = reply.size() < variables.size();
    variables = merge.mergeArray(reply);
    return merge.change;
}

// Moves only the pointers; the records keep their order field, so mode 1 can undo a sort by name.
// Names compare by character code: "10" comes before "2", and "Z" before "a".
void sortDebuggerVariables(DebuggerVariables& variables, int mode)
{
    if (mode == 0) {
        std::stable_sort(variables.begin(), variables.end(),
            [](const DebuggerVariablePtr& a, const DebuggerVariablePtr& b) { return a->name < b->name; });
    } else if (mode == 1) {
        std::stable_sort(variables.begin(), variables.end(),
            [](const DebuggerVariablePtr& a, const DebuggerVariablePtr& b) { return a->order < b->order; });
    } else {
        std::stable_sort(variables.begin(), variables.end(),
            [](const DebuggerVariablePtr& a, const DebuggerVariablePtr& b) { return a->order > b->order; });
    }
}

} // namespace qv

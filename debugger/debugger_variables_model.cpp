/*
 * Presents the variable records as a Qt item model with three columns. Two hashes keyed by record
 * address mirror the tree as last shown: one gives the members under a record, the other its
 * parent, with nullptr standing for the invisible root. An index carries the record's address, and
 * lookups go through the hashes rather than the records, because a merge alters the records before
 * apply is called. apply then brings the hashes up to date between the begin and end calls that
 * views rely on.
 */
#include "debugger/debugger_variables_model.h"

namespace qv {

// Enters every record, a leaf with an empty list, so a record missing from m_children is one that
// is not shown.
void DebuggerVariablesModel::show(const DebuggerVariable* parent, const DebuggerVariables& children)
{
    m_children.insert(parent, children);
    for (const DebuggerVariablePtr& child : children) {
        m_parents.insert(child.get(), parent);
        show(child.get(), child->children());
    }
}

// Follows the mirrored shape, since the records' own lists may already hold the new members.
// Entries left behind could be mistaken for those of a later record at the same address.
void DebuggerVariablesModel::forget(const DebuggerVariable* parent)
{
    const DebuggerVariables children = m_children.take(parent);
    for (const DebuggerVariablePtr& child : children) {
        m_parents.remove(child.get());
        forget(child.get());
    }
}

void DebuggerVariablesModel::apply(const DebuggerVariables& variables, const DebuggerVariablesChange& change)
{
    if (change.structureChanged) {
        beginResetModel();
        m_children.clear();
        m_parents.clear();
        show(nullptr, variables);
        endResetModel();
        return;
    }
    for (const DebuggerVariablePtr& parent : change.changedParents) {
        if (!m_children.contains(parent.get()))
            continue;
        const QModelIndex at = indexOf(parent.get());
        // Counted from the mirror, as a removal must describe the rows views still know. With
        // three rows shown and two members now, rows 0 to 2 go and rows 0 to 1 come.
        const qsizetype shown = m_children.value(parent.get()).size();
        if (shown > 0) {
            beginRemoveRows(at, 0, int(shown) - 1);
            forget(parent.get());
            // forget took the parent's own entry too; an empty one keeps the parent known and
            // makes its row count 0 when the removal ends.
            m_children.insert(parent.get(), {});
            endRemoveRows();
        }
        const DebuggerVariables& members = parent->children();
        if (!members.isEmpty()) {
            beginInsertRows(at, 0, int(members.size()) - 1);
            show(parent.get(), members);
            endInsertRows();
        }
        Q_EMIT dataChanged(indexOf(parent.get(), 0), indexOf(parent.get(), TypeColumn));
    }
}

// An invalid index gives nullptr, which is also the key of the top level, so callers can look up
// either without a special case.
DebuggerVariable* DebuggerVariablesModel::variableAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<DebuggerVariable*>(index.internalPointer()) : nullptr;
}

QModelIndex DebuggerVariablesModel::indexOf(const DebuggerVariable* variable, int column) const
{
    // m_parents yields nullptr for a top-level record and an unknown one alike, so presence has to
    // be asked first.
    if (!variable || !m_parents.contains(variable))
        return {};
    const DebuggerVariables& siblings = m_children.value(m_parents.value(variable));
    for (qsizetype row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == variable)
            return createIndex(int(row), column, const_cast<DebuggerVariable*>(variable));
    }
    return {};
}

QModelIndex DebuggerVariablesModel::index(int row, int column, const QModelIndex& parent) const
{
    const auto found = m_children.constFind(variableAt(parent));
    if (found == m_children.cend() || row < 0 || row >= found->size() || column < 0 || column > TypeColumn)
        return {};
    return createIndex(row, column, found->at(row).get());
}

QModelIndex DebuggerVariablesModel::parent(const QModelIndex& child) const
{
    // A top-level record has nullptr as its parent, for which indexOf returns the invalid index Qt
    // expects there. Other parents are given in column 0, the one that has children.
    return indexOf(m_parents.value(variableAt(child)));
}

int DebuggerVariablesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(m_children.value(variableAt(parent)).size());
}

int DebuggerVariablesModel::columnCount(const QModelIndex&) const
{
    return TypeColumn + 1;
}

QVariant DebuggerVariablesModel::data(const QModelIndex& index, int role) const
{
    const DebuggerVariable* variable = variableAt(index);
    if (!variable || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    switch (index.column()) {
    case NameColumn:
        return variable->displayName();
    case ValueColumn: {
        // A value "5" with the summary "five" reads "5 five"; without a value the summary stands
        // alone.
        QString value = variable->valueText();
        if (!variable->summary.isEmpty())
            value = value.isEmpty() ? variable->summary : value + QLatin1Char(' ') + variable->summary;
        return value;
    }
    default:
        return variable->type;
    }
}

bool DebuggerVariablesModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_children.value(nullptr).isEmpty();
    const DebuggerVariable* variable = variableAt(parent);
    return parent.column() == 0 && variable && variable->isContainer();
}

Qt::ItemFlags DebuggerVariablesModel::flags(const QModelIndex& index) const
{
    const DebuggerVariable* variable = variableAt(index);
    if (!variable)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A record without a value, such as the "Loading..." placeholder, has nothing to edit.
    if (index.column() == 0 && !std::holds_alternative<std::monostate>(variable->value))
        flags |= Qt::ItemIsEditable;
    return flags;
}

DebuggerVariables DebuggerVariablesModel::pathTo(const QModelIndex& index) const
{
    DebuggerVariables path;
    // Climbs from the record to the root, putting each one in front. An index holds just a raw
    // address, so the owning pointer is looked up among the siblings.
    for (const DebuggerVariable* variable = variableAt(index); variable; variable = m_parents.value(variable)) {
        const DebuggerVariables& siblings = m_children.value(m_parents.value(variable));
        const auto found = std::find_if(siblings.cbegin(), siblings.cend(),
            [variable](const DebuggerVariablePtr& sibling) { return sibling.get() == variable; });
        if (found == siblings.cend())
            break;
        path.prepend(*found);
    }
    return path;
}

QVariant DebuggerVariablesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles follow the order of the Column enum; the range check keeps other sections from
    // reading past the array.
    static const char* const titles[] = { "Name", "Value", "Type" };
    return section >= 0 && section <= TypeColumn ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace qv

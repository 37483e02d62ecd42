#pragma once

#include "debugger/debugger_variables_merge.h"

#include <QAbstractItemModel>
#include <QHash>

namespace qv {

// The variables tree as item views show it: name, value and type of each record. It keeps the shape it
// last showed, so that a merged reply reloads only the members of the changed parents and a view keeps
// its expansion and selection elsewhere; a changed structure resets it. Main thread.
class DebuggerVariablesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ValueColumn = 1, TypeColumn = 2 };
    using QAbstractItemModel::QAbstractItemModel;

    void apply(const DebuggerVariables& variables, const DebuggerVariablesChange& change);
    DebuggerVariable* variableAt(const QModelIndex& index) const;
    QModelIndex indexOf(const DebuggerVariable* variable, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A container can be expanded even when it holds no members; a value can be edited.
    bool hasChildren(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The records from the top level down to the one at the index.
    DebuggerVariables pathTo(const QModelIndex& index) const;

private:
    void show(const DebuggerVariable* parent, const DebuggerVariables& children);
    void forget(const DebuggerVariable* parent);

    // The members shown under each record (nullptr: the top level), held so that a removal can still be
    // described after the merge has let go of them.
    QHash<const DebuggerVariable*, DebuggerVariables> m_children;
    QHash<const DebuggerVariable*, const DebuggerVariable*> m_parents;
};

} // namespace qv

#pragma once

#include "debugger/debugger_variables_merge.h"

#include <QObject>
#include <QPointer>

namespace qv {

class DebugController;
class DebuggerVariablesModel;
class ThemeSelectionOutlineView;
class VariableCell;

// Keeps the variables outline in step with the controller: containers the user expanded are expanded
// again after every reply and every step (their members asked for as deep as needed), the selection and
// the scroll position survive a reply, and those of the moment the program went on come back at the next
// stop. The row under the pointer shows the cell's buttons; Ctrl- or Alt-click prints a variable.
class DebuggerVariablesOutline : public QObject {
    Q_OBJECT
public:
    DebuggerVariablesOutline(DebugController& controller, ThemeSelectionOutlineView& view, DebuggerVariablesModel& model,
        VariableCell& cell);

private:
    void apply(const DebuggerVariablesChange& change);
    void restoreRows(const QSet<QString>& selected);
    void saveState();
    void restoreSavedState();
    void willUserExpand(const QModelIndex& index);
    void didExpand(const QModelIndex& index, bool withChildren);
    void didCollapse(const QModelIndex& index, bool withChildren);
    void updateRow(int row);
    QString identifierAt(const QModelIndex& index) const;

    QPointer<DebugController> m_controller;
    ThemeSelectionOutlineView& m_view;
    DebuggerVariablesModel& m_model;
    bool m_restoringExpandedVariables = false;
};

} // namespace qv

#pragma once

#include "debugger/debugger_locations.h"
#include "debugger/debugger_variable.h"
#include "platform/observer_token.h"

#include <QPointer>
#include <QWidget>

class QMenu;
class QStandardItemModel;
class QModelIndex;

namespace qv {

class DebugController;
class DebuggerSplitView;
class DebuggerVariablesModel;
class DebuggerVariablesOutline;
class ThemeSelectionOutlineView;
class VariableCell;

// The debugger pane above the console: the frames of the paused program (by thread when there are
// several) beside the variables of the current frame. Only a click on a frame makes it current. Main thread.
class DebuggerPane : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerPane(DebugController& controller, QWidget* parent = nullptr);

    ThemeSelectionOutlineView* stackView() const { return m_stackView; }
    ThemeSelectionOutlineView* variablesView() const { return m_variablesView; }
    DebuggerVariablesModel* variablesModel() const { return m_variablesModel; }
    VariableCell* variableCell() const { return m_variableCell; }
    DebuggerSplitView* splitView() const { return m_split; }
    // The rows of the frames list as drawn ("0 main b.c:12"; threads by their display names, with their
    // frames indented by two blanks when there are several).
    QStringList stackRows() const;
    // The frame of the selected row, if a frame row is selected.
    std::optional<DebuggerFrame> selectedFrame() const;
    // The rows of the variables outline as drawn, members indented by two blanks per level (those of
    // collapsed containers too, below `all`).
    QStringList variableRows(bool all = false) const;
    // The menu of a variable row (none: only the view settings); the caller pops it up.
    QMenu* variableMenu(const QModelIndex& index);
    // Expands the containers of the variable (top level first) and selects its row alone; false when it
    // has no row.
    bool revealVariable(const DebuggerVariables& path);

private:
    void showVariableMenu(const QModelIndex& index, const QPoint& globalPoint);
    void reloadStack();
    bool frameClicked(const QModelIndex& index);
    void threadExpanded(const QModelIndex& index);
    void updateMetrics();
    void updateColors();

    QPointer<DebugController> m_controller;
    DebuggerSplitView* m_split = nullptr;
    ThemeSelectionOutlineView* m_stackView = nullptr;
    ThemeSelectionOutlineView* m_variablesView = nullptr;
    QStandardItemModel* m_stackModel = nullptr;
    DebuggerVariablesModel* m_variablesModel = nullptr;
    VariableCell* m_variableCell = nullptr;
    DebuggerVariablesOutline* m_variablesOutline = nullptr;
    ObserverToken m_colorsObserver;
};

} // namespace qv

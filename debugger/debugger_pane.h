#pragma once

#include "debugger/debugger_locations.h"

#include <QPointer>
#include <QWidget>

class QStandardItemModel;
class QTreeView;
class QModelIndex;

namespace qv {

class DebugController;
class DebuggerVariablesModel;

// The debugger pane above the console: the frames of the paused program (by thread when there are
// several) beside the variables of the current frame. A click on a frame makes it current. Main thread.
class DebuggerPane : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerPane(DebugController& controller, QWidget* parent = nullptr);

    QTreeView* stackView() const { return m_stackView; }
    QTreeView* variablesView() const { return m_variablesView; }
    DebuggerVariablesModel* variablesModel() const { return m_variablesModel; }
    // The rows of the frames list as shown: "name — file:line" (threads by their display names, with
    // their frames indented by two blanks when there are several).
    QStringList stackRows() const;
    // The frame of the selected row, if a frame row is selected.
    std::optional<DebuggerFrame> selectedFrame() const;

private:
    void reloadStack();
    void frameClicked(const QModelIndex& index);

    QPointer<DebugController> m_controller;
    QTreeView* m_stackView = nullptr;
    QTreeView* m_variablesView = nullptr;
    QStandardItemModel* m_stackModel = nullptr;
    DebuggerVariablesModel* m_variablesModel = nullptr;
};

} // namespace qv

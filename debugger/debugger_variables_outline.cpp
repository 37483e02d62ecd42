/*
 * Carries expansion, selection and scroll position of the variables view across changes of its
 * model. Rows are remembered by identifier, since model indexes do not survive a reset or a reload
 * of their parent. The expanded set and the state saved at a step live in the controller, and the
 * expand and collapse handlers keep that set current. A reply runs through apply, which updates
 * the model, reopens and reselects rows, and finally restores a state saved before the variables
 * were dropped, if there is one.
 */
#include "debugger/debugger_variables_outline.h"

#include "debugger/debug_controller.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "debugger/variable_cell.h"

#include <QApplication>
#include <QScrollBar>

namespace qv {

// The view owns this object, while the controller may go first: m_controller then turns null,
// which the handlers check. The model is held by plain reference and must outlive this object.
DebuggerVariablesOutline::DebuggerVariablesOutline(
    DebugController& controller, ThemeSelectionOutlineView& view, DebuggerVariablesModel& model, VariableCell& cell)
    : QObject(&view)
    , m_controller(&controller)
    , m_view(view)
    , m_model(model)
{
    connect(&controller, &DebugController::variablesChanged, this, &DebuggerVariablesOutline::apply);
    connect(&controller, &DebugController::variablesWillBeDropped, this, &DebuggerVariablesOutline::saveState);
    connect(&view, &ThemeSelectionOutlineView::mouseEnteredRow, this, &DebuggerVariablesOutline::updateRow);
    connect(&view, &ThemeSelectionOutlineView::mouseExitedRow, this, &DebuggerVariablesOutline::updateRow);
    connect(&view, &ThemeSelectionOutlineView::willUserExpandItem, this, &DebuggerVariablesOutline::willUserExpand);
    connect(&view, &ThemeSelectionOutlineView::didExpandSingleItem, this, &DebuggerVariablesOutline::didExpand);
    connect(&view, &ThemeSelectionOutlineView::didCollapseSingleItem, this, &DebuggerVariablesOutline::didCollapse);
    // The signal does not tell the modifier keys, so they are read from the application at the
    // press.
    connect(&view, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        if (m_controller && (QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            m_controller->printVariable(m_model.pathTo(index));
    });
    // The closure holds this object, which must therefore exist for as long as the cell calls it.
    cell.setDisplayTypes([this] { return m_controller && m_controller->variablesDisplayTypes(); });
}

QString DebuggerVariablesOutline::identifierAt(const QModelIndex& index) const
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    return variable ? variable->identifier : QString();
}

void DebuggerVariablesOutline::updateRow(int row)
{
    // Relies on rows of equal height and a scroll bar that counts pixels: row 10 at height 20,
    // scrolled by 150, is repainted from y = 50.
    const int h = m_view.rowHeight();
    m_view.viewport()->update(QRect(0, row * h - m_view.verticalScrollBar()->value(), m_view.viewport()->width(), h));
}

// ---- Replies

void DebuggerVariablesOutline::apply(const DebuggerVariablesChange& change)
{
    if (!m_controller)
        return;
    // Taken before the model changes, while the indexes still lead to their records. A selected
    // row has an index per column, so column 0 alone is enough.
    QSet<QString> selected;
    for (const QModelIndex& index : m_view.selectionModel()->selectedIndexes())
        if (index.column() == 0)
            selected.insert(identifierAt(index));
    const int y = m_view.verticalScrollBar()->value();
    m_model.apply(m_controller->variables(), change);
    restoreRows(selected);
    // The layout has to be redone first, or the maximum would still be that of the old rows. A
    // position of 400 with a new maximum of 250 ends at 250.
    m_view.doItemsLayout();
    m_view.verticalScrollBar()->setValue(std::min(y, m_view.verticalScrollBar()->maximum()));
    // Comes last, so that a saved scroll position wins over the one just set and finds its
    // containers open.
    restoreSavedState();
}

void DebuggerVariablesOutline::restoreRows(const QSet<QString>& selected)
{
    // Identifiers without a row now stay in the set, so a variable that comes back in a later
    // reply is opened again.
    const QSet<QString>& expanded = m_controller->expandedVariables();
    m_view.selectionModel()->clearSelection();
    // Walked top down, so that the members an expansion reveals are visited too.
    for (QModelIndex index = m_model.index(0, 0); index.isValid(); index = m_view.indexBelow(index)) {
        const QString identifier = identifierAt(index);
        if (selected.contains(identifier))
            m_view.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (expanded.contains(identifier) && !m_view.isExpanded(index)) {
            // While this is set didExpand returns at once, so reopening rows neither alters the
            // set being read here nor requests another reply.
            m_restoringExpandedVariables = true;
            m_view.expandItem(index);
            m_restoringExpandedVariables = false;
        }
    }
}

// ---- Steps

void DebuggerVariablesOutline::saveState()
{
    if (!m_controller)
        return;
    DebugController::VariablesOutlineState state;
    const QModelIndex top = m_view.indexAt(QPoint(0, 0));
    if (top.isValid()) {
        state.scrollItem = identifierAt(top);
        // How many pixels of the top row are scrolled out of sight: a row starting at y = -7 gives
        // 7.
        state.scrollOffset = -m_view.visualRect(top).top();
    }
    for (const QModelIndex& index : m_view.selectionModel()->selectedIndexes())
        if (index.column() == 0)
            state.selected.insert(identifierAt(index));
    m_controller->savedVariablesOutlineState() = state;
}

void DebuggerVariablesOutline::restoreSavedState()
{
    std::optional<DebugController::VariablesOutlineState>& saved = m_controller->savedVariablesOutlineState();
    // With no rows yet the state is kept for a later reply.
    if (!saved || m_model.rowCount() == 0)
        return;
    for (QModelIndex index = m_model.index(0, 0); index.isValid(); index = m_view.indexBelow(index)) {
        const QString identifier = identifierAt(index);
        // Puts the row back where it was: at y = 93, with the bar at 200 and an offset of 7, the
        // bar moves to 300 and the row to y = -7.
        if (!saved->scrollItem.isEmpty() && identifier == saved->scrollItem)
            m_view.verticalScrollBar()->setValue(
                m_view.verticalScrollBar()->value() + m_view.visualRect(index).top() + saved->scrollOffset);
        if (saved->selected.contains(identifier))
            m_view.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Used once; later replies keep whatever the user has scrolled to or selected since.
    saved.reset();
}

// ---- Expansion

void DebuggerVariablesOutline::willUserExpand(const QModelIndex& index)
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    if (m_controller && variable)
        m_controller->variablesWillUserExpand(*variable);
}

void DebuggerVariablesOutline::didExpand(const QModelIndex& index, bool withChildren)
{
    const DebuggerVariable* container = m_model.variableAt(index);
    if (m_restoringExpandedVariables || !m_controller || !container)
        return;
    QSet<QString>& expanded = m_controller->expandedVariables();
    expanded.insert(container->identifier);
    // The set already holds this container, so with a size of 1 no member can be in it. Otherwise
    // members that were open before are opened again along with it.
    if (expanded.size() > 1) {
        // Opening a member can lead to changes in the model, so the parent is held by a persistent
        // index and checked on each turn.
        const QPersistentModelIndex parent(index);
        for (int row = 0; parent.isValid() && row < m_model.rowCount(parent); ++row) {
            const QModelIndex child = m_model.index(row, 0, parent);
            if (expanded.contains(identifierAt(child)))
                m_view.expandItem(child, withChildren);
        }
    }
    // A lone placeholder means the members were not listed. With an active depth of 1 and a
    // desired depth of 2 they are requested; with both at 2 nothing deeper is wanted.
    const DebuggerVariables& members = container->children();
    if (members.size() == 1 && members.first()->isPlaceholder()
        && m_controller->desiredVariablesDepth() > m_controller->activeVariablesDepth())
        m_controller->requestVariablesUpdate();
}

void DebuggerVariablesOutline::didCollapse(const QModelIndex& index, bool withChildren)
{
    const DebuggerVariable* container = m_model.variableAt(index);
    if (!m_controller || !container)
        return;
    // When the container alone is collapsed, just its own identifier goes. Open containers inside
    // it stay in the set, and didExpand reopens them with it.
    if (withChildren)
        m_controller->expandedVariables().clear();
    else
        m_controller->expandedVariables().remove(container->identifier);
}

} // namespace qv

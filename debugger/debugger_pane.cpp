/*
 * Shows the program's stack beside its variables and turns clicks, menu choices and edits into
 * calls on the controller. The stack list is rebuilt from the controller whenever it signals a
 * change; its rows carry their frame or thread as a map under EntryRole, and clicks and selection
 * queries read that map back. On the other side, one variables model is shared by the view, the
 * cell that draws it and the outline, and a variable is handed to the controller as its path
 * through its containers. Handlers test the controller pointer before using it, as they can run
 * long after construction.
 */
#include "debugger/debugger_pane.h"

#include "controls/drawn_image.h"
#include "debugger/debug_controller.h"
#include "debugger/debugger_hover.h"
#include "debugger/debugger_split_view.h"
#include "debugger/debugger_variable_actions.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/debugger_variables_outline.h"
#include "debugger/stack_cell.h"
#include "debugger/theme_selection_outline_view.h"
#include "debugger/variable_cell.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace qv {

namespace {

// The "threadName" key is what isThread() looks for, so it has to be present even when the name is
// empty. "frames" holds the number of frames, not the frames themselves.
QVariantMap threadEntry(const DebuggerStackThread& thread)
{
    QVariantMap entry { { QStringLiteral("threadName"), thread.name },
        { QStringLiteral("threadDisplayName"), thread.displayName },
        { QStringLiteral("frames"), int(thread.frames.size()) } };
    if (!thread.description.isEmpty())
        entry.insert(QStringLiteral("threadDescription"), thread.description);
    return entry;
}

QStandardItem* entryItem(const QVariantMap& entry)
{
    auto* item = new QStandardItem;
    item->setData(entry, StackCell::EntryRole);
    // The row's wording is stored as display text too, which is where stackRows() reads it.
    item->setData(StackCell::rowText(QJsonObject::fromVariantMap(entry)), Qt::DisplayRole);
    item->setEditable(false);
    return item;
}

bool isThread(const QModelIndex& index)
{
    return index.data(StackCell::EntryRole).toMap().contains(QStringLiteral("threadName"));
}

} // namespace

DebuggerPane::DebuggerPane(DebugController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
{
    setObjectName(QStringLiteral("debuggerPane"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_split = new DebuggerSplitView(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("debuggerSplitView"));
    layout->addWidget(m_split);

    m_stackModel = new QStandardItemModel(this);
    m_stackView = new ThemeSelectionOutlineView(m_split);
    m_stackView->setObjectName(QStringLiteral("debuggerStackView"));
    m_stackView->setModel(m_stackModel);
    m_stackView->setItemDelegate(new StackCell(m_stackView));
    m_stackView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stackView->setSelectionMode(QAbstractItemView::SingleSelection);
    // frameClicked() answers false for frames and threads alike. The selection is then set by
    // reloadStack(), once the controller has reported a changed stack.
    m_stackView->setClickSelectionFilter([this](const QModelIndex& index) { return frameClicked(index); });
    connect(m_stackView, &ThemeSelectionOutlineView::didClickSelectedRow, this, [this] {
        if (m_controller)
            m_controller->showCurrentFrameDocument();
    });
    connect(m_stackView, &ThemeSelectionOutlineView::didExpandSingleItem, this, &DebuggerPane::threadExpanded);

    m_variablesModel = new DebuggerVariablesModel(this);
    m_variablesView = new ThemeSelectionOutlineView(m_split);
    m_variablesView->setObjectName(QStringLiteral("debuggerVariablesView"));
    m_variablesView->setModel(m_variablesModel);
    // One column draws the whole row.
    m_variablesView->header()->hideSection(DebuggerVariablesModel::ValueColumn);
    m_variablesView->header()->hideSection(DebuggerVariablesModel::TypeColumn);
    m_variablesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_variablesView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_variableCell = new VariableCell(*m_variablesView, *m_variablesModel, m_variablesView);
    m_variablesView->setItemDelegate(m_variableCell);
    // The button below copies this helper, because the local variable is gone by the time the
    // button is pressed.
    auto pathAt = [this](const QModelIndex& index) { return m_variablesModel->pathTo(index); };
    m_variableCell->addButton({ imageNamed(QStringLiteral("info")), QStringLiteral("Print Description"),
        [this, pathAt](const QModelIndex& index) {
            if (m_controller)
                m_controller->printVariable(pathAt(index));
        } });
    m_variableCell->addButton({ imageNamed(QStringLiteral("actions")), QStringLiteral("Actions..."),
        [this](const QModelIndex& index) {
            // Below the buttons, left-aligned with the last one.
            const QRectF frame = m_variableCell->cellFrame(index);
            const QRectF button = m_variableCell->rightButtonRect(frame, m_variableCell->layoutFor(index));
            // The cell rectangles are in viewport coordinates, so the viewport does the mapping to
            // the screen, not the view.
            showVariableMenu(index, m_variablesView->viewport()->mapToGlobal(QPoint(int(button.left()), int(frame.bottom()) + 3)));
        } });
    m_variablesView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_variablesView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showVariableMenu(m_variablesView->indexAt(at), m_variablesView->viewport()->mapToGlobal(at));
    });
    m_variableCell->setEditing([this](const DebuggerVariable&) { return bool(m_controller); },
        [this](DebuggerVariable& variable, const QString& text) {
            if (!m_controller)
                return;
            // The cell hands over only the variable. Its row is looked up in the model to recover
            // the containers around it, which the controller receives as the path.
            const QModelIndex index = m_variablesModel->indexOf(&variable);
            m_controller->setVariableValue(m_variablesModel->pathTo(index), text);
        });
    // Takes references to the view, the model and the cell, so it is created after all three.
    m_variablesOutline = new DebuggerVariablesOutline(controller, *m_variablesView, *m_variablesModel, *m_variableCell);

    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 2);
    // Applied once by hand, since the observer below runs only when a notification arrives.
    updateMetrics();
    updateColors();
    connect(&controller, &DebugController::stackChanged, this, &DebuggerPane::reloadStack);
    connect(&controller, &DebugController::variablesDisplayChanged, this, [this] {
        m_variablesView->doItemsLayout();
        m_variablesView->viewport()->update();
    });
    m_colorsObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) {
            // Row heights are refreshed together with the colors, so a changed editor font is
            // picked up here as well.
            updateMetrics();
            updateColors();
        });
}

// Builds the menu without showing it. When the index leads to no variable, the actions on a
// variable are disabled while the display settings stay usable. The menu deletes itself once
// closed; one that is never shown goes with the pane, its parent.
QMenu* DebuggerPane::variableMenu(const QModelIndex& index)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("debuggerVariablesMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Everything below asks the controller for its state, so without one the menu stays empty.
    if (!m_controller)
        return menu;
    const DebuggerVariables path = m_variablesModel->pathTo(index);
    const DebuggerVariablePtr variable = path.isEmpty() ? nullptr : path.last();
    // A row can exist without a value; it then offers no printing, watching, editing or copying.
    const bool hasValue = variable && !std::holds_alternative<std::monostate>(variable->value);
    // Only a variable at the top level is named in the titles. For a nested one the path has
    // several parts, and its own name alone would not identify it.
    const bool topLevel = hasValue && path.size() == 1;
    // The persistent index follows its row if the model changes while the menu is open, and turns
    // invalid if the row disappears, which the edit action checks.
    const QPersistentModelIndex row(index);
    QAction* print = menu->addAction(
        topLevel ? QStringLiteral("Print Description of \"%1\"").arg(variable->name) : QStringLiteral("Print Description"),
        this, [this, path] {
            if (m_controller)
                m_controller->printVariable(path);
        });
    print->setEnabled(hasValue);
    // The command is fetched here only to learn whether there is one: an empty answer disables the
    // item. The action itself passes the path again.
    const QString watch = hasValue ? m_controller->watchCommand(path) : QString();
    QAction* watchItem = menu->addAction(
        topLevel ? QStringLiteral("Watch \"%1\"").arg(variable->name) : QStringLiteral("Watch"), this, [this, path] {
            if (m_controller)
                m_controller->watchVariable(path);
        });
    watchItem->setEnabled(!watch.isEmpty());
    QAction* edit = menu->addAction(QStringLiteral("Edit Value"), this, [this, row] {
        if (row.isValid()) {
            m_variablesView->setCurrentIndex(row);
            m_variablesView->edit(row);
        }
    });
    edit->setEnabled(hasValue && m_controller->canSetVariable(path));
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this,
        [variable] { QApplication::clipboard()->setText(plainTextValueOfVariable(*variable)); });
    copy->setEnabled(hasValue);
    menu->addSeparator();
    // Takes a pointer to the controller method to run. The inner lambda copies that pointer
    // because it runs after this function has returned, when the outer lambda's references are no
    // longer valid.
    auto addToggle = [&](const QString& title, bool on, void (DebugController::*toggle)()) {
        QAction* item = menu->addAction(title, this, [this, toggle] {
            if (m_controller)
                (m_controller->*toggle)();
        });
        item->setCheckable(true);
        // The check mark shows the state at the time the menu is built; showVariableMenu() builds
        // a new one for each opening.
        item->setChecked(on);
    };
    addToggle(QStringLiteral("Show Types"), m_controller->variablesDisplayTypes(), &DebugController::toggleShowTypes);
    addToggle(QStringLiteral("Show All Variables"), m_controller->variablesShowAll(), &DebugController::toggleShowAllVariables);
    QMenu* sort = menu->addMenu(QStringLiteral("Sort Variables"));
    const qint64 mode = UserDefaults::standard().integerForKey(QStringLiteral("DebuggerVariablesSortMode"));
    const std::pair<int, const char*> modes[] = { { 0, "By Name" }, { 1, "In Debugger Order" }, { 2, "In Reverse Debugger Order" } };
    for (const auto& [tag, title] : modes) {
        // The tag is copied into the closure because the loop's binding does not outlive its pass.
        QAction* item = sort->addAction(QLatin1String(title), this, [this, tag = tag] {
            if (m_controller)
                m_controller->setVariablesSortMode(tag);
        });
        item->setCheckable(true);
        // The mark follows the stored setting. A stored value other than 0, 1 or 2 leaves all
        // three unchecked.
        item->setChecked(mode == tag);
    }
    addToggle(QStringLiteral("Show Variables"), m_controller->displaysVariables(), &DebugController::toggleDisplayVariables);
    addToggle(QStringLiteral("Show Variables on Hover"), DebuggerHover::isEnabled(), &DebugController::toggleHoverVariables);
    return menu;
}

// Opens the containers from the outside in and then selects the last variable: for the path a, b,
// c it expands a and b and selects c without expanding it. If a part is not in the model it
// returns false, and containers opened so far stay open. An empty path also gives false.
bool DebuggerPane::revealVariable(const DebuggerVariables& path)
{
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QModelIndex container = m_variablesModel->indexOf(path[i].get());
        if (!container.isValid())
            return false;
        m_variablesView->expandItem(container);
    }
    const QModelIndex row = path.isEmpty() ? QModelIndex() : m_variablesModel->indexOf(path.last().get());
    if (!row.isValid())
        return false;
    m_variablesView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_variablesView->scrollTo(row);
    return true;
}

void DebuggerPane::showVariableMenu(const QModelIndex& index, const QPoint& globalPoint)
{
    // popup() returns at once, so the menu lives on after this call until it closes.
    variableMenu(index)->popup(globalPoint);
}

void DebuggerPane::updateMetrics()
{
    const int h = DebuggerRowMetrics::rowHeight(DebuggerRowMetrics::editorFont().pointSizeF());
    m_stackView->setRowHeight(h);
    m_variablesView->setRowHeight(h);
}

void DebuggerPane::updateColors()
{
    for (ThemeSelectionOutlineView* view : { m_stackView, m_variablesView }) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, ColorController::shared().currentBackgroundColor());
        palette.setColor(QPalette::Window, ColorController::shared().currentBackgroundColor());
        palette.setColor(QPalette::Text, ColorController::shared().currentForegroundColor());
        view->setPalette(palette);
        view->viewport()->update();
    }
}

void DebuggerPane::reloadStack()
{
    if (!m_controller)
        return;
    // Keeps the selection model silent during the rebuild, so restoring the controller's frame
    // does not look like a new choice to its listeners. The view does not hear of the new
    // selection either, which is why the viewport is repainted at the end.
    const QSignalBlocker blocker(m_stackView->selectionModel());
    m_stackModel->clear();
    const DebuggerStack& stack = m_controller->stack();
    const qint64 selected = m_controller->selectedFrameIndex();
    QModelIndex selectedIndex;
    auto addFrames = [&](QStandardItem* under, const DebuggerStackThread& thread) {
        for (const DebuggerFrame& frame : thread.frames) {
            QStandardItem* item = entryItem(frame.toVariantMap());
            under->appendRow(item);
            // Frames are matched by the "index" that prepare() gave them, because "frame_number"
            // can repeat from one thread to the next. A frame without an index counts as -1.
            if (frame.value(QStringLiteral("index")).toInteger(-1) == selected)
                selectedIndex = item->index();
        }
    };
    // A single thread gets no row of its own; its frames stand at the top level. An empty stack
    // takes the other branch and adds nothing.
    if (stack.size() == 1) {
        addFrames(m_stackModel->invisibleRootItem(), stack.first());
    } else {
        for (const DebuggerStackThread& thread : stack) {
            QStandardItem* item = entryItem(threadEntry(thread));
            // The thread's row must join the model before its frames are added: addFrames() asks
            // the items for their index, and an item outside a model has only an invalid one.
            m_stackModel->appendRow(item);
            addFrames(item, thread);
        }
    }
    if (selectedIndex.isValid()) {
        // Opens the thread that holds the frame. With a single thread the parent is the invalid
        // root index, for which expand() does nothing.
        m_stackView->expand(selectedIndex.parent());
        m_stackView->selectionModel()->select(selectedIndex, QItemSelectionModel::ClearAndSelect);
        m_stackView->scrollTo(selectedIndex, QAbstractItemView::EnsureVisible);
    } else {
        m_stackView->clearSelection();
    }
    m_stackView->viewport()->update();
}

bool DebuggerPane::frameClicked(const QModelIndex& index)
{
    if (!m_controller || isThread(index))
        return false;
    // Made current once the press is over: choosing a frame rebuilds the list.
    const DebuggerFrame frame = QJsonObject::fromVariantMap(index.data(StackCell::EntryRole).toMap());
    // The lambda carries a copy of the frame, since the index may no longer be valid when the
    // queued call runs. With `this` as the context, the call is dropped if the pane is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this, frame] {
        if (m_controller)
            m_controller->selectStackFrameByClick(frame);
    }, Qt::QueuedConnection);
    return false;
}

void DebuggerPane::threadExpanded(const QModelIndex& index)
{
    // A selection that already exists is left alone. Otherwise, opening a thread selects its first
    // current frame, or nothing if it has none.
    if (!isThread(index) || m_stackView->selectionModel()->hasSelection())
        return;
    for (int row = 0; row < m_stackModel->rowCount(index); ++row) {
        const QModelIndex frame = m_stackModel->index(row, 0, index);
        if (DebuggerLocations::isCurrent(QJsonObject::fromVariantMap(frame.data(StackCell::EntryRole).toMap()))) {
            m_stackView->selectionModel()->select(frame, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

// Reads the model and not the view, so frames of collapsed threads are listed too. Frames under a
// thread are indented by two spaces; those of a single thread are not, as they are top-level rows.
QStringList DebuggerPane::stackRows() const
{
    QStringList rows;
    for (int row = 0; row < m_stackModel->rowCount(); ++row) {
        const QStandardItem* item = m_stackModel->item(row);
        rows.append(item->text());
        for (int child = 0; child < item->rowCount(); ++child)
            rows.append(QStringLiteral("  ") + item->child(child)->text());
    }
    return rows;
}

std::optional<DebuggerFrame> DebuggerPane::selectedFrame() const
{
    const QModelIndexList selected = m_stackView->selectionModel()->selectedIndexes();
    // A thread row is no frame, so selecting one gives the same answer as selecting nothing.
    if (selected.isEmpty() || isThread(selected.first()))
        return std::nullopt;
    return QJsonObject::fromVariantMap(selected.first().data(StackCell::EntryRole).toMap());
}

QStringList DebuggerPane::variableRows(bool all) const
{
    QStringList rows;
    // A std::function, because the walk calls itself by name for nested rows.
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& indent) {
        for (int row = 0; row < m_variablesModel->rowCount(parent); ++row) {
            const QModelIndex index = m_variablesModel->index(row, 0, parent);
            if (const DebuggerVariable* variable = m_variablesModel->variableAt(index))
                rows.append(indent + m_variableCell->rowText(*variable).text());
            // A collapsed row's children are listed only when `all` is set. With "a" expanded and
            // holding "b", the rows are "a" and then "b" two spaces further in.
            if (all || m_variablesView->isExpanded(index))
                walk(index, indent + QStringLiteral("  "));
        }
    };
    walk({}, QString());
    return rows;
}

} // namespace qv

#include "debugger/debugger_pane.h"

#include "debugger/debug_controller.h"
#include "debugger/debugger_variables_model.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>

namespace qv {

namespace {

constexpr int FrameRole = Qt::UserRole + 1;

QString frameTitle(const DebuggerFrame& frame)
{
    QString name = frame.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = QStringLiteral("?");
    const QString file = frame.value(QStringLiteral("file")).toString();
    if (file.isEmpty())
        return name;
    const QJsonValue line = frame.value(QStringLiteral("line"));
    const QString lineText = line.isDouble() ? QString::number(line.toInteger()) : line.toString();
    return name + QStringLiteral(" — ") + QFileInfo(file).fileName()
        + (lineText.isEmpty() ? QString() : QLatin1Char(':') + lineText);
}

QStandardItem* frameItem(const DebuggerFrame& frame)
{
    auto* item = new QStandardItem(frameTitle(frame));
    item->setData(QVariant::fromValue(frame.toVariantMap()), FrameRole);
    item->setToolTip(frame.value(QStringLiteral("file")).toString());
    item->setEditable(false);
    return item;
}

} // namespace

DebuggerPane::DebuggerPane(DebugController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
{
    setObjectName(QStringLiteral("debuggerPane"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    m_stackModel = new QStandardItemModel(this);
    m_stackView = new QTreeView(split);
    m_stackView->setObjectName(QStringLiteral("debuggerStackView"));
    m_stackView->setModel(m_stackModel);
    m_stackView->setHeaderHidden(true);
    m_stackView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stackView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_stackView, &QTreeView::clicked, this, &DebuggerPane::frameClicked);

    m_variablesModel = new DebuggerVariablesModel(this);
    m_variablesView = new QTreeView(split);
    m_variablesView->setObjectName(QStringLiteral("debuggerVariablesView"));
    m_variablesView->setModel(m_variablesModel);
    m_variablesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_variablesView->header()->setStretchLastSection(true);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);

    connect(&controller, &DebugController::stackChanged, this, &DebuggerPane::reloadStack);
    connect(&controller, &DebugController::variablesChanged, this, [this](const DebuggerVariablesChange& change) {
        if (m_controller)
            m_variablesModel->apply(m_controller->variables(), change);
    });
}

void DebuggerPane::reloadStack()
{
    if (!m_controller)
        return;
    const QSignalBlocker blocker(m_stackView->selectionModel());
    m_stackModel->clear();
    const DebuggerStack& stack = m_controller->stack();
    const qint64 selected = m_controller->selectedFrameIndex();
    QModelIndex selectedIndex;
    auto addFrames = [&](QStandardItem* under, const DebuggerStackThread& thread) {
        for (const DebuggerFrame& frame : thread.frames) {
            QStandardItem* item = frameItem(frame);
            under->appendRow(item);
            if (frame.value(QStringLiteral("index")).toInteger(-1) == selected)
                selectedIndex = item->index();
        }
    };
    if (stack.size() == 1) {
        addFrames(m_stackModel->invisibleRootItem(), stack.first());
    } else {
        for (const DebuggerStackThread& thread : stack) {
            auto* item = new QStandardItem(
                thread.description.isEmpty() ? thread.displayName : thread.displayName + QStringLiteral(" — ") + thread.description);
            item->setEditable(false);
            item->setSelectable(false);
            m_stackModel->appendRow(item);
            addFrames(item, thread);
        }
    }
    if (selectedIndex.isValid()) {
        m_stackView->expand(selectedIndex.parent());
        m_stackView->selectionModel()->setCurrentIndex(selectedIndex, QItemSelectionModel::ClearAndSelect);
        m_stackView->scrollTo(selectedIndex);
    } else {
        m_stackView->clearSelection();
    }
    m_stackView->viewport()->update();
}

void DebuggerPane::frameClicked(const QModelIndex& index)
{
    const QVariant frame = index.data(FrameRole);
    if (!m_controller || !frame.isValid())
        return;
    m_controller->selectStackFrameByClick(QJsonObject::fromVariantMap(frame.toMap()));
}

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
    if (selected.isEmpty() || !selected.first().data(FrameRole).isValid())
        return std::nullopt;
    return QJsonObject::fromVariantMap(selected.first().data(FrameRole).toMap());
}

} // namespace qv

/*
 * Finds out at paint time whether the row behind the label is selected, and draws the text in an
 * inverted grey if it is. The nearest item view among the ancestors is looked up and cached
 * together with a connection to its selection model, so later selection changes can trigger a
 * repaint. A new parent or style clears that cache, and the next paint fills it again.
 */
#include "controls/selection_inverting_label.h"

#include "controls/detail/appearance.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>

namespace qv {

SelectionInvertingLabel::SelectionInvertingLabel(QWidget* parent)
    : QLabel(parent)
{
}

QColor SelectionInvertingLabel::invertedColor(const QColor& color)
{
    // The comparison uses 8-bit channels, so a colour counts as grey only when all three are
    // equal.
    if (color.red() != color.green() || color.green() != color.blue())
        return color;
    // Red stands for all three channels here, and alpha is kept: black at alpha 0.85 becomes white
    // at 0.85.
    return QColor::fromRgbF(1 - color.redF(), 1 - color.redF(), 1 - color.redF(), color.alphaF());
}

void SelectionInvertingLabel::updateTableViewAndSelectedState()
{
    if (detail::drawsDark(this) && !m_alsoInvertDarkMode)
        return;
    QAbstractItemView* view = nullptr;
    for (QWidget* ancestor = parentWidget(); ancestor && !view; ancestor = ancestor->parentWidget())
        view = qobject_cast<QAbstractItemView*>(ancestor);
    // The connection is replaced only when the view changes, since this runs on every paint.
    if (view != m_tableView) {
        disconnect(m_selectionConnection);
        m_tableView = view;
        if (view && view->selectionModel()) {
            m_selectionConnection
                = connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                      const bool was = m_selected;
                      updateSelectedState();
                      // Rows selected elsewhere cause no repaint; this label must have been
                      // selected before or be selected now.
                      if (was || m_selected)
                          update();
                  });
        }
    }
    updateSelectedState();
}

void SelectionInvertingLabel::updateSelectedState()
{
    // Starting from false lets the early return below mean "not selected".
    m_selected = false;
    if ((detail::drawsDark(this) && !m_alsoInvertDarkMode) || !m_tableView || !m_tableView->selectionModel())
        return;
    // indexAt expects viewport coordinates, so the label's centre decides which row it belongs to.
    const QPoint centre = mapTo(m_tableView->viewport(), rect().center());
    const QModelIndex index = m_tableView->indexAt(centre);
    // isRowSelected needs the whole row selected, so one selected cell among several is not
    // enough.
    m_selected = index.isValid() && m_tableView->selectionModel()->isRowSelected(index.row(), index.parent());
}

void SelectionInvertingLabel::paintEvent(QPaintEvent* event)
{
    updateTableViewAndSelectedState();
    if (!m_selected) {
        QLabel::paintEvent(event);
        return;
    }
    // A copy is changed, because setting the label's own palette while painting would request
    // another repaint.
    QPalette inverted = palette();
    inverted.setColor(QPalette::WindowText, invertedColor(palette().color(QPalette::WindowText)));
    QPainter painter(this);
    style()->drawItemText(
        &painter, contentsRect(), int(alignment()), inverted, isEnabled(), text(), QPalette::WindowText);
}

bool SelectionInvertingLabel::event(QEvent* event)
{
    const bool result = QLabel::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        reset();
    return result;
}

void SelectionInvertingLabel::reset()
{
    m_selected = false;
    if (m_tableView) {
        disconnect(m_selectionConnection);
        m_tableView = nullptr;
    }
}

} // namespace qv

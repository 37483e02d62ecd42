/*
 * Turns a list of segments into a row of tool buttons that report their clicks through one signal.
 * The position in the list is the segment number used everywhere: button, tag and menu are looked
 * up by it. A mouse event first passes the event filter, which stores the modifier keys, and then
 * reaches the button, whose click sends them on with the index.
 */
#include "find/bar/find_bar_segmented_control.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace qv {

FindBarSegmentedControl::FindBarSegmentedControl(const QList<Segment>& segments, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Segment& segment : segments) {
        auto* button = new QToolButton(this);
        button->setText(segment.title);
        button->setToolTip(segment.toolTip);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        // Taken before the append, so it equals the position this button and its tag get in the
        // two parallel lists.
        const int index = int(m_buttons.size());
        connect(button, &QToolButton::clicked, this, [this, index] {
            // Set before the signal, so a receiver already reads the new selectedSegment().
            m_selected = index;
            Q_EMIT clicked(index, m_pressModifiers);
        });
        layout->addWidget(button);
        m_buttons.append(button);
        m_tags.append(segment.tag);
    }
}

int FindBarSegmentedControl::tag(int segment) const
{
    // An index out of range gives 0.
    return m_tags.value(segment, 0);
}

void FindBarSegmentedControl::setSegmentEnabled(int segment, bool enabled)
{
    if (QToolButton* b = button(segment))
        b->setEnabled(enabled);
}

bool FindBarSegmentedControl::isSegmentEnabled(int segment) const
{
    const QToolButton* b = button(segment);
    return b && b->isEnabled();
}

void FindBarSegmentedControl::setMenu(int segment, QMenu* menu)
{
    QToolButton* b = button(segment);
    if (!b)
        return;
    b->setMenu(menu);
    // With a menu the arrow opens it and the rest of the button still clicks.
    b->setPopupMode(menu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    updateGeometry();
}

QMenu* FindBarSegmentedControl::menu(int segment) const
{
    const QToolButton* b = button(segment);
    return b ? b->menu() : nullptr;
}

QSize FindBarSegmentedControl::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QWidget::sizeHint();
}

bool FindBarSegmentedControl::eventFilter(QObject* watched, QEvent* event)
{
    // The click is reported on release; the keys that count are the ones held then, as the user sees it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        m_pressModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

} // namespace qv

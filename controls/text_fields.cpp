/*
 * Implements line edits that react to focus, clicks and labels beyond what QLineEdit does. The
 * first two hook into the focus events: one may refuse the focus or announce it, the other
 * installs an application-wide event filter while it is being edited. The labelled field reserves
 * room for its label through the text margins, which are worked out again on each resize and label
 * change. The filter field makes setting its text from code visible to observers as if it had been
 * typed.
 */
#include "controls/text_fields.h"

#include "controls/drawn_image.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace qv {

FirstResponderTextField::FirstResponderTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

// The veto is asked before the base class sees the event, so a refused field never starts editing
// and announces nothing. clearFocus() only drops the focus; it is not handed back to the widget
// that had it before.
void FirstResponderTextField::focusInEvent(QFocusEvent* event)
{
    if (m_shouldBeginEditing && !m_shouldBeginEditing()) {
        clearFocus();
        return;
    }
    QLineEdit::focusInEvent(event);
    Q_EMIT willBecomeFirstResponder();
    NotificationCenter::defaultCenter().post(FirstResponderTextFieldWillBecomeFirstResponderNotification, this);
}

ResignFirstResponderOnClickOutsideTextField::ResignFirstResponderOnClickOutsideTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

ResignFirstResponderOnClickOutsideTextField::~ResignFirstResponderOnClickOutsideTextField()
{
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

// Installs or removes the filter only when the wanted state differs from m_monitoring, so the two
// calls stay paired however often this runs.
void ResignFirstResponderOnClickOutsideTextField::updateMonitor()
{
    const bool wanted = hasFocus() && window()->isActiveWindow();
    if (wanted == m_monitoring)
        return;
    m_monitoring = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool ResignFirstResponderOnClickOutsideTextField::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter also sees events for objects that are not widgets, such as native
    // windows, so the type must be checked before the cast.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is compared in global coordinates because the event belongs to another
        // widget. Clicks in other windows, including popups, leave the focus alone.
        if (mouse->button() == Qt::LeftButton && target->window() == window() && hasFocus()
            && !rect().contains(mapFromGlobal(mouse->globalPosition().toPoint()))) {
            clearFocus();
        }
    }
    return false; // the click goes on to its target
}

void ResignFirstResponderOnClickOutsideTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Delayed until the event loop runs again, so that focus and window activation have settled
    // when they are read. With the field as context, the timer is dropped if the field is
    // destroyed first.
    QTimer::singleShot(0, this, &ResignFirstResponderOnClickOutsideTextField::updateMonitor);
}

void ResignFirstResponderOnClickOutsideTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    deselect();
    setCursorPosition(0);
    // Called directly, so the filter is gone as soon as editing ends.
    updateMonitor();
}

bool ResignFirstResponderOnClickOutsideTextField::event(QEvent* event)
{
    // The focus widget can stay the same while its window is activated or deactivated, so the
    // filter has to follow these events too.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        QTimer::singleShot(0, this, &ResignFirstResponderOnClickOutsideTextField::updateMonitor);
    return QLineEdit::event(event);
}

LabeledSearchField::LabeledSearchField(QWidget* parent)
    : QLineEdit(parent)
{
}

void LabeledSearchField::setLabel(const QString& label)
{
    if (label == m_rawLabel || (label == m_label && !label.contains(QLatin1Char('\n'))))
        return;
    m_rawLabel = label;
    const QString trimmed = label.trimmed();
    // A label of one line is its own tool tip, so a text cut off by the narrow space can still be
    // read.
    QString tip = trimmed;
    m_label = trimmed;
    // "12 matches\n  in 3 files" is split into the label "12 matches" and the tip "in 3 files". As
    // the text is trimmed first, the first line cannot be empty here.
    if (const qsizetype line = trimmed.indexOf(QLatin1Char('\n')); line >= 0) {
        m_label = trimmed.left(line);
        tip = trimmed.mid(line + 1).trimmed();
    }
    // The second line (an invalid pattern's reason) is the whole field's tool tip, not only the label's.
    if (tip != trimmed || !m_labelTipOnField.isEmpty()) {
        // An empty value takes back a tip set by an earlier label. If no label ever set one, this
        // is skipped and a tool tip given to the field by its owner survives.
        m_labelTipOnField = tip != trimmed ? tip : QString();
        setToolTip(m_labelTipOnField);
    }
    if (m_label.isEmpty()) {
        if (m_labelView) {
            m_labelView->hide();
            m_labelView->setToolTip(QString());
        }
    } else {
        // Created with the first label that is not blank and kept from then on; the field owns it
        // as its parent.
        if (!m_labelView) {
            m_labelView = new QLabel(this);
            QPalette palette = m_labelView->palette();
            QColor secondary = palette.color(QPalette::WindowText);
            secondary.setAlphaF(0.5f);
            palette.setColor(QPalette::WindowText, secondary);
            m_labelView->setPalette(palette);
            QFont small = m_labelView->font();
            small.setPointSizeF(small.pointSizeF() * 11 / 13);
            m_labelView->setFont(small);
        }
        m_labelView->setText(m_label);
        m_labelView->setToolTip(tip);
        m_labelView->show();
    }
    // Must come after show() or hide(), because placeLabel() decides by that state.
    placeLabel();
}

void LabeledSearchField::placeLabel()
{
    if (!m_labelView || m_labelView->isHidden()) {
        setTextMargins(0, 0, 0, 0);
        return;
    }
    // At most half of the field goes to the label. In a field 300 wide, a label of 60 gets 60 + 8
    // = 68, while one of 200 is held to 150. The text margin takes the same value, so typed text
    // stops before the label.
    const int room = std::min(m_labelView->sizeHint().width() + 8, width() / 2);
    m_labelView->setGeometry(width() - room, (height() - m_labelView->sizeHint().height()) / 2 - 2 + 2, room - 4,
        m_labelView->sizeHint().height());
    setTextMargins(0, 0, room, 0);
}

void LabeledSearchField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeLabel();
}

FilterField::FilterField(QWidget* parent)
    : SearchField(parent)
{
    // The images must be registered before "filter" can be looked up by name.
    registerCodeDrawnImages();
    if (const auto filter = imageNamed(QStringLiteral("filter")))
        addAction(filter->icon(), QLineEdit::LeadingPosition);
    // textEdited is sent for user edits but not for setText(), so setStringValue() emits the
    // signal itself without doubling it.
    connect(this, &QLineEdit::textEdited, this, &FilterField::controlTextDidChange);
}

void FilterField::setStringValue(const QString& value)
{
    // Setting the same text again must stay silent, or observers would filter their lists for
    // nothing.
    if (value == text())
        return;
    setText(value);
    NotificationCenter::defaultCenter().post(ControlTextDidChangeNotification, this);
    Q_EMIT controlTextDidChange();
}

} // namespace qv

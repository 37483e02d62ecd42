/*
 * Shows one-line labels in the editor bar, adds a clickable status icon or spinner to one kind of
 * label, and lets another kind of item host a widget. Text and attribute setters refresh the
 * measured size in m_stringSize, from which the required width and the text rectangle are both
 * derived, so measuring has to come before updateLabelWidth. The icon item reuses the label's
 * drawing with the bounds moved right and adds the same distance to its width. Its clicks pass
 * through the action block twice, first as a question and then as the click.
 */
#include "editor/document/label_editor_bar_item.h"

#include "controls/small_progress_indicator.h"
#include "controls/symbol_kind_image.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace qv {

// ---- LabelEditorBarItem

LabelEditorBarItem::LabelEditorBarItem(QWidget* parent)
    : EditorBarItem(parent)
{
}

double LabelEditorBarItem::requiredWidthForText(double leftMargin, double textWidth, double rightMargin)
{
    // Margins of 4 and 4 around a text 50.3 wide give 58.3, hence 59; rounding down would leave
    // the text short of room.
    return std::ceil(leftMargin + textWidth + rightMargin);
}

void LabelEditorBarItem::setString(const QString& string)
{
    // The cached size is still right here, because setAttributes measures again whenever the
    // attributes change.
    if (string == m_string) {
        update();
        return;
    }
    m_string = string;
    m_stringSize = m_attributes.measure(m_string);
    updateLabelWidth();
    update();
}

void LabelEditorBarItem::setAttributes(const EditorBarTextAttributes& attributes)
{
    // Entries left unset in the argument keep their present value, and truncatesTail can be
    // switched on this way but not off. The font may have changed, so the old size no longer
    // counts.
    m_attributes.merge(attributes);
    m_stringSize = m_attributes.measure(m_string);
    updateLabelWidth();
    update();
}

// The colour goes into the attributes as well because drawWithBounds prefers their foreground; an
// earlier foreground would otherwise keep winning. Colour does not affect the size, so nothing is
// measured.
void LabelEditorBarItem::setTextColor(const QColor& color)
{
    m_attributes.foreground = color;
    EditorBarItem::setTextColor(color);
}

double LabelEditorBarItem::labelRequiredWidth() const
{
    return requiredWidthForText(leftMargin(), m_stringSize.width(), rightMargin());
}

void LabelEditorBarItem::updateLabelWidth()
{
    setRequiredWidth(labelRequiredWidth());
}

QRectF LabelEditorBarItem::textRectForBounds(const QRectF& bounds) const
{
    // In bounds 22 high, a text 15 high starts 3.5 down; alignment makes that 4 at a pixel ratio
    // of 1 and leaves 3.5 at a ratio of 2.
    const QRectF rect(bounds.x() + leftMargin(), bounds.y() + (bounds.height() - m_stringSize.height()) * 0.5,
        std::ceil(m_stringSize.width()), std::ceil(m_stringSize.height()));
    return pixelAlignedRect(rect, devicePixelRatioF());
}

void LabelEditorBarItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawWithBounds(painter, QRectF(rect()));
}

void LabelEditorBarItem::drawWithBounds(QPainter& painter, const QRectF& bounds)
{
    if (m_string.isEmpty())
        return;
    const QRectF textRect = textRectForBounds(bounds);
    // The status icon item passes in a painter it has already used, so opacity, font and pen are
    // put back afterwards.
    painter.save();
    if (textAlpha() != 1.0)
        painter.setOpacity(textAlpha());
    painter.setFont(m_attributes.effectiveFont());
    painter.setPen(m_attributes.foreground.value_or(textColor().isValid() ? textColor() : palette().windowText().color()));
    // The text is not clipped to the item.
    painter.drawText(QRectF(textRect.topLeft(), QSizeF(textRect.width() + 1, textRect.height())),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, m_string);
    painter.restore();
}

// ---- StatusIconEditorBarItem

StatusIconEditorBarItem::StatusIconEditorBarItem(QWidget* parent)
    : LabelEditorBarItem(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
}

QString StatusIconEditorBarItem::imageKindForStatus(int status)
{
    // Status 1 has no image because a child widget shows the spinner; the empty name makes
    // paintEvent skip the icon.
    switch (status) {
    case 2:
        return QStringLiteral("success");
    case 3:
        return QStringLiteral("error");
    case 4:
        return QStringLiteral("warning");
    case 5:
        return QStringLiteral("notice");
    case 6:
        return QStringLiteral("paused");
    default:
        return {};
    }
}

QRectF StatusIconEditorBarItem::iconRect() const
{
    const QRectF bounds(rect());
    // At a height of 22 the top is 3 + 0.5 = 3.5, which becomes 4 at a pixel ratio of 1.
    return pixelAlignedRect(QRectF(bounds.x() + leftMargin(), bounds.y() + (bounds.height() - StatusSize) * 0.5 + 0.5,
                               StatusSize, StatusSize),
        devicePixelRatioF());
}

void StatusIconEditorBarItem::setStatus(int status)
{
    m_status = status;
    if (status == 1) {
        // The indicator is made at the first spin and then kept, only stopped and restarted. It
        // needs its geometry here because resizeEvent places only an indicator that already
        // exists.
        if (!m_progressIndicator) {
            m_progressIndicator = new SmallProgressIndicator(this);
            m_progressIndicator->setGeometry(iconRect().toAlignedRect());
        }
        m_progressIndicator->startAnimating();
    } else if (m_progressIndicator) {
        m_progressIndicator->stopAnimating();
    }
    update();
    m_actionBlock = nullptr;
}

bool StatusIconEditorBarItem::performAction()
{
    if (!actionAvailable())
        return false;
    // The action may change the status (and so drop itself): call a copy.
    const ActionBlock action = m_actionBlock;
    action(false);
    return true;
}

void StatusIconEditorBarItem::updateLabelWidth()
{
    // Hidden by its owner, not merely waiting for the bar to be shown.
    const bool hidden = isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
    // A text needing 59 with its margins gives 59 + 16 + 5 = 80. paintEvent shifts the text by the
    // same 21, so the two must change together.
    setRequiredWidth(hidden ? 0 : labelRequiredWidth() + StatusSize + IconTextGap);
}

bool StatusIconEditorBarItem::event(QEvent* event)
{
    const bool handled = LabelEditorBarItem::event(event);
    // These events report an explicit show or hide even while the parent is invisible, so the bar
    // gets the new width before it appears.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        updateLabelWidth();
    return handled;
}

void StatusIconEditorBarItem::resizeEvent(QResizeEvent* event)
{
    LabelEditorBarItem::resizeEvent(event);
    if (m_progressIndicator)
        m_progressIndicator->setGeometry(iconRect().toAlignedRect());
}

void StatusIconEditorBarItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString kind = imageKindForStatus(m_status);
    if (!kind.isEmpty()) {
        if (const auto image = SymbolKindImage::imageForKind(kind, SymbolKindImage::Badge)) {
            const QRectF icon = iconRect();
            if (m_mouseDown) {
                // The pressed look: the icon at half opacity.
                painter.save();
                painter.setOpacity(0.5);
                image->draw(painter, icon, false);
                painter.restore();
            } else {
                image->draw(painter, icon, false);
            }
        }
    }
    QRectF bounds(rect());
    const double shift = StatusSize + IconTextGap;
    bounds.setLeft(bounds.left() + shift);
    drawWithBounds(painter, bounds);
}

void StatusIconEditorBarItem::updateCursor(QPointF position)
{
    // The position is tested first, so moves outside the icon do not call the action block.
    if (iconRect().contains(position) && actionAvailable())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void StatusIconEditorBarItem::mouseMoveEvent(QMouseEvent* event)
{
    LabelEditorBarItem::mouseMoveEvent(event);
    updateCursor(event->position());
}

void StatusIconEditorBarItem::mousePressEvent(QMouseEvent* event)
{
    LabelEditorBarItem::mousePressEvent(event);
    m_mouseDown = iconRect().contains(event->position()) && actionAvailable();
    update();
}

void StatusIconEditorBarItem::mouseReleaseEvent(QMouseEvent* event)
{
    LabelEditorBarItem::mouseReleaseEvent(event);
    // The click counts only if it began and ended on the icon. performAction asks the action
    // again, so a status set between press and release, which drops the action, leaves nothing to
    // run.
    const bool perform = m_mouseDown && iconRect().contains(event->position());
    m_mouseDown = false;
    update();
    if (perform)
        performAction();
}

// ---- ViewEditorBarItem

ViewEditorBarItem::ViewEditorBarItem(QWidget* parent)
    : EditorBarItem(parent)
{
}

void ViewEditorBarItem::setView(QWidget* view)
{
    // Without this return, handing in the current view again would delete it and then use it.
    if (m_view == view)
        return;
    if (m_view) {
        m_view->removeEventFilter(this);
        delete m_view.data();
    }
    m_view = view;
    if (m_view) {
        // Changing the parent hides a widget, hence the show() below.
        m_view->setParent(this);
        m_view->move(m_viewOrigin.toPoint());
        m_view->installEventFilter(this);
        m_view->show();
    }
    updateRequiredWidth();
}

void ViewEditorBarItem::setViewOrigin(QPointF origin)
{
    m_viewOrigin = origin;
    if (m_view)
        m_view->move(origin.toPoint());
    updateRequiredWidth();
}

void ViewEditorBarItem::updateRequiredWidth()
{
    const double viewWidth = m_view ? m_view->width() : 0;
    // A view 24 wide at x 2 with margins of 4 and 4 needs 34; without a view, only the origin and
    // margins count.
    setRequiredWidth(viewWidth + m_viewOrigin.x() + leftMargin() + rightMargin());
}

bool ViewEditorBarItem::eventFilter(QObject* watched, QEvent* event)
{
    // The view already has its new width when its resize event arrives, so the item follows
    // changes the view makes itself.
    if (watched == m_view && event->type() == QEvent::Resize)
        updateRequiredWidth();
    return EditorBarItem::eventFilter(watched, event);
}

} // namespace qv

/*
 * Implements an image-only button, a combo box that fits its width to the current title, a
 * checkable button with a state-dependent tool tip, and functions that pass state or clicks
 * between buttons. The image button's paintEvent hands its own state to the static drawImage,
 * which other views can call too. The state functions all go through stateOf, so a partially
 * checked box is told apart from a checked one.
 */
#include "controls/borderless_button.h"

#include "controls/detail/appearance.h"

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionComboBox>

#include <cmath>

namespace qv {

namespace {

Qt::CheckState stateOf(const QAbstractButton* button)
{
    // isChecked() is also true for a partially checked box, so check boxes must be asked for their
    // check state.
    if (const auto* box = qobject_cast<const QCheckBox*>(button))
        return box->checkState();
    return button->isChecked() ? Qt::Checked : Qt::Unchecked;
}

void setStateOf(QAbstractButton* button, Qt::CheckState state)
{
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        box->setCheckState(state);
        return;
    }
    // A plain button has no partial state, so partial turns it off. Qt ignores the call if the
    // button is not checkable.
    button->setChecked(state == Qt::Checked);
}

} // namespace

BorderlessButton::BorderlessButton(QWidget* parent)
    : QAbstractButton(parent)
{
}

void BorderlessButton::setImage(std::shared_ptr<const DrawnImage> image)
{
    m_image = std::move(image);
    // sizeHint follows the main image, so layouts must be told; the alternate image has no
    // influence on the size.
    updateGeometry();
    update();
}

void BorderlessButton::setAlternateImage(std::shared_ptr<const DrawnImage> image)
{
    m_alternateImage = std::move(image);
    update();
}

QSize BorderlessButton::sizeHint() const
{
    return m_image ? m_image->size().toSize() : QSize(16, 16);
}

QColor BorderlessButton::textColorForControlView(const QWidget* view, bool pressed, bool enabled)
{
    const float white = detail::drawsDark(view) ? 1.0f : 0.0f;
    double alpha = enabled ? 0.75 : 0.375;
    // An enabled button that is not pressed ends at 0.75 × 0.75 = 0.5625, a disabled one at
    // 0.28125.
    if (!pressed)
        alpha *= 0.75;
    return QColor::fromRgbF(white, white, white, float(alpha));
}

double BorderlessButton::imageOpacity(bool isTemplate, double fraction, bool pressed, bool enabled)
{
    // With a fraction of 1, an unpressed template gets 0.75 when enabled and 0.375 when disabled;
    // a non-template image ignores pressed.
    double opacity = enabled ? fraction : fraction / 2;
    if (isTemplate && !pressed)
        opacity *= 0.75;
    return opacity;
}

void BorderlessButton::drawImage(QPainter& painter, const QRectF& frame, const DrawnImage& image, double fraction,
    const QWidget* view, bool pressed, bool enabled, bool scaleImage)
{
    // The view supplies the pixel ratio and the appearance, so nothing can be drawn without one.
    if (!view)
        return;
    const QSizeF size = scaleImage ? frame.size() : image.size();
    QRectF rect(frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2,
        size.width(), size.height());
    const double ratio = view->devicePixelRatioF();
    // Snaps the origin to whole device pixels, rightwards in x and upwards in y. A 16-point image
    // in a 21-point square frame starts at 2.5: at ratio 1 that becomes x = 3 and y = 2, at ratio
    // 2 both stay 2.5.
    rect.moveLeft(std::ceil(rect.left() * ratio) / ratio);
    rect.moveTop(std::floor(rect.top() * ratio) / ratio);
    const double opacity = imageOpacity(image.isTemplate(), fraction, pressed, enabled);
    painter.save();
    if (!image.isTemplate()) {
        painter.setOpacity(opacity);
        image.draw(painter, rect);
        painter.restore();
        return;
    }
    // The tint pass: the image at the opacity, tinted source-atop, then drawn at the opacity again.
    QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the source-atop fill would tint any leftover alpha.
    layer.fill(Qt::transparent);
    // Lets the inner painter work in points: 16 points at ratio 2 cover the layer's 32 pixels. It
    // must be set before that painter is created.
    layer.setDevicePixelRatio(ratio);
    {
        // The block ends this painter before the layer is drawn to the target.
        QPainter inner(&layer);
        inner.setOpacity(opacity);
        image.draw(inner, QRectF(QPointF(0, 0), rect.size()));
        inner.setOpacity(1);
        // Source-atop keeps the layer's alpha, so the fill recolours the image's shape and leaves
        // transparent areas empty.
        inner.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        inner.fillRect(QRectF(QPointF(0, 0), rect.size()), detail::drawsDark(view) ? Qt::white : Qt::black);
    }
    // The opacity counts twice for templates: 0.75 in the layer and 0.75 here give 0.5625.
    painter.setOpacity(opacity);
    painter.drawImage(rect, layer);
    painter.restore();
}

void BorderlessButton::paintEvent(QPaintEvent*)
{
    // A checked button without an alternate image keeps showing the main one.
    const std::shared_ptr<const DrawnImage>& shown = isChecked() && m_alternateImage ? m_alternateImage : m_image;
    if (!shown)
        return;
    QPainter painter(this);
    drawImage(painter, rect(), *shown, 1.0, this, isDown(), isEnabled());
}

AutoresizingPopUpButton::AutoresizingPopUpButton(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &AutoresizingPopUpButton::resizeWithCell);
}

int AutoresizingPopUpButton::naturalWidth() const
{
    // Zero stands for no title and makes resizeWithCell leave the width alone.
    if (currentText().isEmpty())
        return 0;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().horizontalAdvance(currentText()), fontMetrics().height());
    // The style adds its frame and arrow to the bare text size.
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width();
}

void AutoresizingPopUpButton::resizeWithCell()
{
    const int width = naturalWidth();
    if (width > 0) {
        resize(width, height());
        m_pendingResize = false;
    } else if (!isVisible()) {
        // Reached only when the button is hidden and has no title yet; showEvent then tries again.
        m_pendingResize = true;
    }
}

void AutoresizingPopUpButton::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    // The flag is cleared before the retry, so one request leads to one retry.
    if (std::exchange(m_pendingResize, false))
        resizeWithCell();
}

AutoToolTipButton::AutoToolTipButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
    , m_onStateWord(tr("Enabled"))
    , m_offStateWord(tr("Disabled"))
{
    setCheckable(true);
}

void AutoToolTipButton::setOnStateWord(const QString& word)
{
    // An empty word restores the default.
    m_onStateWord = word.isEmpty() ? tr("Enabled") : word;
}
void AutoToolTipButton::setOffStateWord(const QString& word)
{
    m_offStateWord = word.isEmpty() ? tr("Disabled") : word;
}

QString AutoToolTipButton::currentToolTip() const
{
    return text() + QLatin1Char(' ') + (isChecked() ? m_onStateWord : m_offStateWord);
}

bool AutoToolTipButton::event(QEvent* event)
{
    // The text is refreshed before the base class handles the event and shows it, so changes of
    // title or state need no tracking. A checked button titled Grid gives "Grid Enabled".
    if (event->type() == QEvent::ToolTip)
        setToolTip(currentToolTip());
    return QPushButton::event(event);
}

void takeStateFrom(QAbstractButton* receiver, const QAbstractButton* sender)
{
    setStateOf(receiver, stateOf(sender));
}

void takeNegatedStateFrom(QAbstractButton* receiver, const QAbstractButton* sender)
{
    setStateOf(receiver, stateOf(sender) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void performClickIfOff(QAbstractButton* receiver)
{
    // click() toggles a checkable receiver and emits its signals as a user's click would, and does
    // nothing on a disabled one. A partial receiver is left alone.
    if (stateOf(receiver) == Qt::Unchecked)
        receiver->click();
}

void performClickIfOn(QAbstractButton* receiver)
{
    if (stateOf(receiver) == Qt::Checked)
        receiver->click();
}

void performClickIfSenderOff(QAbstractButton* receiver, const QAbstractButton* sender)
{
    // Only the sender is tested, so the click can turn a checkable receiver either on or off.
    if (stateOf(sender) == Qt::Unchecked)
        receiver->click();
}

void performClickIfSenderOn(QAbstractButton* receiver, const QAbstractButton* sender)
{
    if (stateOf(sender) == Qt::Checked)
        receiver->click();
}

} // namespace qv

#include "documents/detail/document_bar_items.h"

#include "controls/borderless_button.h"
#include "controls/drawn_image.h"
#include "controls/symbol_kind_image.h"
#include "platform/appearance.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace qv::detail {

namespace {
QFont barFont()
{
    QFont font;
    font.setPointSizeF(11);
    return font;
}
} // namespace

DocumentBarLabelItem::DocumentBarLabelItem(QWidget* parent)
    : EditorBarItem(parent)
{
    setFont(barFont());
}

void DocumentBarLabelItem::setString(const QString& string)
{
    m_string = string;
    setRequiredWidth(m_textIndent + std::ceil(QFontMetricsF(font()).horizontalAdvance(string)));
    update();
}

void DocumentBarLabelItem::setTextIndent(int indent)
{
    m_textIndent = indent;
    setString(m_string);
}

void DocumentBarLabelItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = textColor().isValid() ? textColor() : palette().color(QPalette::WindowText);
    color.setAlphaF(color.alphaF() * textAlpha());
    painter.setPen(color);
    painter.drawText(rect().adjusted(m_textIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_string);
}

namespace {
const char* kindForStatus(int status)
{
    switch (status) {
    case 2:
        return "success";
    case 3:
        return "error";
    case 4:
        return "warning";
    case 5:
        return "notice";
    case 6:
        return "paused";
    default:
        return nullptr;
    }
}
} // namespace

DocumentBarStatusItem::DocumentBarStatusItem(QWidget* parent)
    : DocumentBarLabelItem(parent)
{
    setMouseTracking(true);
}

void DocumentBarStatusItem::setStatus(int status)
{
    m_status = status;
    if (status == 1 && !m_spinTimer) {
        m_spinTimer = new QTimer(this);
        m_spinTimer->setInterval(80);
        connect(m_spinTimer, &QTimer::timeout, this, [this] {
            m_spinAngle = (m_spinAngle + 30) % 360;
            update();
        });
    }
    if (m_spinTimer) {
        if (status == 1)
            m_spinTimer->start();
        else
            m_spinTimer->stop();
    }
    setTextIndent(status == 0 ? 0 : IconSize + 4);
    update();
}

QImage DocumentBarStatusItem::image() const
{
    const char* kind = kindForStatus(m_status);
    if (!kind)
        return {};
    const auto badge = SymbolKindImage::imageForKind(QString::fromLatin1(kind));
    return badge ? badge->image(devicePixelRatioF(), Appearance::darkMode(this)) : QImage();
}

bool DocumentBarStatusItem::click()
{
    if (!m_action || !m_action(true))
        return false;
    return m_action(false);
}

void DocumentBarStatusItem::paintEvent(QPaintEvent* event)
{
    DocumentBarLabelItem::paintEvent(event);
    if (m_status == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, (height() - IconSize) / 2.0, IconSize, IconSize);
    if (m_status == 1) {
        QColor color = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            color.setAlphaF(0.15 + 0.85 * ((i + 12 - m_spinAngle / 30) % 12) / 11.0);
            painter.save();
            painter.translate(box.center());
            painter.rotate(i * 30);
            painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -IconSize * 0.22), QPointF(0, -IconSize * 0.45));
            painter.restore();
        }
        return;
    }
    if (const char* kind = kindForStatus(m_status)) {
        if (const auto badge = SymbolKindImage::imageForKind(QString::fromLatin1(kind)))
            badge->draw(painter, box, Appearance::darkMode(this));
    }
}

void DocumentBarStatusItem::mouseMoveEvent(QMouseEvent* event)
{
    const bool overIcon = event->position().x() < IconSize;
    setCursor(overIcon && m_action && m_action(true) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    DocumentBarLabelItem::mouseMoveEvent(event);
}

void DocumentBarStatusItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->position().x() < IconSize && rect().contains(event->pos()))
        click();
    DocumentBarLabelItem::mouseReleaseEvent(event);
}

DocumentBarViewItem::DocumentBarViewItem(QWidget* view, QWidget* parent)
    : EditorBarItem(parent)
    , m_view(view)
{
    m_view->setParent(this);
    setRequiredWidth(m_view->width());
}

void DocumentBarViewItem::resizeEvent(QResizeEvent*)
{
    m_view->setGeometry(0, (height() - m_view->height()) / 2, m_view->width(), m_view->height());
}

QAbstractButton* makeShowConsoleButton(int barHeight)
{
    auto* button = new BorderlessButton();
    button->setImage(imageNamed(QStringLiteral("UpwardFacingTriangleTemplate")));
    button->setToolTip(QObject::tr("Show the Console"));
    button->setFixedSize(32, std::max(1, barHeight - 2));
    return button;
}

} // namespace qv::detail

#include "documents/detail/document_bar_items.h"

#include "controls/borderless_button.h"
#include "controls/drawn_image.h"

#include <QFontMetricsF>
#include <QPainter>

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
    setRequiredWidth(std::ceil(QFontMetricsF(font()).horizontalAdvance(string)));
    update();
}

void DocumentBarLabelItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = textColor().isValid() ? textColor() : palette().color(QPalette::WindowText);
    color.setAlphaF(color.alphaF() * textAlpha());
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_string);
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

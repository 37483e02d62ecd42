/*
 * Draws a tool button that names a folder and previews a file or folder dragged over it. Drag
 * enter stores a title, an icon and an arrow flag and sets m_dragging; painting and showsArrow()
 * use them until a leave, a drop or a refused drag clears it, and then the button's own text, icon
 * and menu count again. A drop checks its data afresh and emits the path, without changing the
 * button's own text or icon.
 */
#include "browser/source_pop_up_button.h"

#include "browser/file_system_item.h"
#include "controls/url_opening.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QUrl>

namespace qv {

namespace {

// The one existing local path a drag carries, or an empty string.
QString singleExistingPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    // A symbolic link whose target is missing counts as not existing, so it is refused as well.
    return QFileInfo::exists(path) ? path : QString();
}

constexpr int IconSize = 16;
constexpr int IconX = 9;
constexpr int TextX = 30;

} // namespace

SourcePopUpButton::SourcePopUpButton(QWidget* parent)
    : QToolButton(parent)
{
    setAcceptDrops(true);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(IconSize, IconSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// During a drag the stored flag decides and the menu is not asked. Otherwise a menu with one
// action gives no arrow and one with two does.
bool SourcePopUpButton::showsArrow() const
{
    if (m_dragging)
        return m_draggingArrow;
    return menu() && menu()->actions().size() >= 2;
}

QSize SourcePopUpButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(TextX + metrics.horizontalAdvance(text()) + 24, std::max(24, metrics.height() + 8));
}

void SourcePopUpButton::mousePressEvent(QMouseEvent* event)
{
    // A right press stops here even without a context menu, so it does not open the button's own
    // menu.
    if (event->button() == Qt::RightButton) {
        if (m_contextMenu)
            m_contextMenu->popup(event->globalPosition().toPoint());
        return;
    }
    QToolButton::mousePressEvent(event);
}

void SourcePopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor textColor = palette().color(QPalette::ButtonText);
    QString title = text();
    QIcon image = icon();
    if (m_dragging && !m_draggingTitle.isEmpty()) {
        title = m_draggingTitle;
        textColor.setAlphaF(0.5);
    }
    if (m_dragging && !m_draggingIcon.isNull())
        image = m_draggingIcon;
    const int textX = image.isNull() ? IconX : TextX;
    const QFontMetrics metrics(font());
    // Keeps 20 pixels free on the right for the arrow: a button 200 wide with an icon leaves 200 -
    // 30 - 20 = 150. The lower bound stops a very narrow button from giving a negative width.
    const int available = std::max(0, width() - textX - 20);
    const int textWidth = std::min(metrics.horizontalAdvance(title), available);
    if (isDown() || m_dragging) {
        const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
        const QColor fill = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 18);
        QRectF highlight = QRectF(rect()).adjusted(4, 4, -4, -4);
        // The highlight starts at x = 4 and hugs the preview. With an icon, text 60 wide and an
        // arrow it is 26 + 60 + 8 + 12 = 106 wide.
        if (m_dragging)
            highlight.setWidth(textX - 4 + textWidth + 8 + (showsArrow() ? 12 : 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(highlight, 3, 3);
    }
    if (!image.isNull()) {
        painter.setOpacity(m_dragging ? 0.5 : 1.0);
        image.paint(&painter, QRect(IconX, (height() - IconSize) / 2, IconSize, IconSize));
        painter.setOpacity(1.0);
    }
    painter.setPen(textColor);
    const QRect textRect(textX, 0, textWidth, height());
    painter.drawText(QRect(textX, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft,
        metrics.elidedText(title, Qt::ElideRight, available));
    if (showsArrow()) {
        QStyleOption arrow;
        arrow.initFrom(this);
        // QRect::right() is left + width - 1, so text 60 wide from 30 ends at 89 and the arrow
        // starts at 95.
        arrow.rect = QRect(textRect.right() + 6, (height() - 8) / 2, 8, 8);
        painter.setOpacity(0.65);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    }
}

void SourcePopUpButton::dragEnterEvent(QDragEnterEvent* event)
{
    QString path = singleExistingPath(event->mimeData());
    if (path.isEmpty()) {
        m_dragging = false;
        event->ignore();
        update();
        return;
    }
    m_dragging = true;
    // Changes the preview alone: dropEvent emits the file's own path.
    if (!QFileInfo(path).isDir() && !m_allowFileOnDrag)
        path = QFileInfo(path).absolutePath();
    m_draggingTitle = FileSystemItem::displayNameForPath(path);
    m_draggingIcon = BundledIcons::iconForFile(path, true);
    m_draggingArrow = path != QLatin1String("/");
    update();
    event->acceptProposedAction();
}

void SourcePopUpButton::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dragging = false;
    update();
}

void SourcePopUpButton::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the preview must end here, before the path can be
    // refused.
    m_dragging = false;
    update();
    const QString path = singleExistingPath(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT pathDropped(path);
}

} // namespace qv

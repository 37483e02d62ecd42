/*
 * Lays out and paints a horizontal bar of item widgets. layoutItems() turns required widths into
 * fractional frames, keeps them in m_frames and gives the widgets the rounded version; the
 * dividers are painted from the same frames. A changed width, an item shown or hidden, and a
 * resize all lead back to layoutItems(). setBackgroundColor() derives the text colour and the dark
 * flag that items and painting rely on. Items are held by QPointer, so one deleted elsewhere drops
 * out of items().
 */
#include "controls/editor_bar.h"

#include "controls/detail/appearance.h"
#include "controls/detail/geometry.h"
#include "controls/view_extensions.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

EditorBarItem::EditorBarItem(QWidget* parent)
    : QWidget(parent)
{
}

EditorBarItem* EditorBarItem::flexibleSpaceItem()
{
    auto* item = new EditorBarItem;
    item->m_leftMargin = 0;
    item->m_rightMargin = 0;
    item->m_flexible = true;
    return item;
}

void EditorBarItem::setRequiredWidth(double width)
{
    // The signal makes the bar lay out again, so an unchanged width stays silent.
    if (m_requiredWidth == width)
        return;
    m_requiredWidth = width;
    Q_EMIT requiredWidthChanged();
}

void EditorBarItem::setFlexible(bool flexible)
{
    m_flexible = flexible;
    if (m_editorBar)
        m_editorBar->layoutItems();
}

void EditorBarItem::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void EditorBarItem::setTextAlpha(double alpha)
{
    m_textAlpha = alpha;
    update();
}

EditorBar::EditorBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize EditorBar::sizeHint() const
{
    // The items' text is the system font at 11 points; the top point row is the edge line.
    QFont small = font();
    small.setPointSizeF(11);
    const int height = std::max(MinimumHeight, int(std::ceil(QFontMetricsF(small).height())) + 8);
    double width = 0;
    // Each item not hidden by its owner adds a point for its gap: widths 40 and 60 give 102.
    for (const EditorBarItem* item : items())
        width += detail::isHiddenByOwner(item) ? 0 : item->requiredWidth() + 1;
    return QSize(int(std::ceil(width)), height);
}

QSize EditorBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

EditorBar::~EditorBar()
{
    // The items are child widgets that live until QWidget's destructor deletes them, so the filter
    // is taken off while the bar is still whole.
    for (const QPointer<EditorBarItem>& item : m_items) {
        if (item)
            item->removeEventFilter(this);
    }
}

// Brightness is the largest colour channel, not the perceived lightness: pure blue counts as
// light, while a grey of 127 (0.498) counts as dark.
QColor EditorBar::textColorForBackgroundColor(const QColor& background, double* textAlpha)
{
    if (textAlpha)
        *textAlpha = 1.0;
    // Dark means an HSB brightness of at most 0.5.
    if (background.isValid() && background.valueF() <= 0.5)
        return QColor::fromRgbF(1, 1, 1, 0.847f);
    return QColor::fromRgbF(0.109804f, 0.109804f, 0.12549f, 1.0f);
}

void EditorBar::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    double alpha = 1.0;
    m_foregroundColor = textColorForBackgroundColor(color, &alpha);
    // This must stay the same test as in textColorForBackgroundColor(), or the text would not suit
    // the background.
    m_dark = color.isValid() && color.valueF() <= 0.5;
    // The background covers every pixel (a light bar's gradient is opaque), so the widgets behind the
    // bar need no paint when its label changes at every key.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_dark || color.alpha() == 255);
    for (EditorBarItem* item : items()) {
        item->setTextColor(m_foregroundColor);
        item->setTextAlpha(alpha);
    }
    update();
}

QList<EditorBarItem*> EditorBar::items() const
{
    QList<EditorBarItem*> result;
    // Deleted items leave null entries that are skipped, not erased, so an index passed to
    // insertItem() still counts them.
    for (const QPointer<EditorBarItem>& item : m_items) {
        if (item)
            result.append(item);
    }
    return result;
}

void EditorBar::addItem(EditorBarItem* item)
{
    insertItem(item, m_items.size());
}

void EditorBar::insertItem(EditorBarItem* item, qsizetype index)
{
    if (!item || m_items.contains(item))
        return;
    double alpha = 1.0;
    textColorForBackgroundColor(m_backgroundColor, &alpha);
    // Until setBackgroundColor() has run there is no foreground colour, and the item keeps its
    // own.
    if (m_foregroundColor.isValid())
        item->setTextColor(m_foregroundColor);
    item->setTextAlpha(alpha);
    item->m_editorBar = this;
    // Out-of-range positions are accepted: with three items, 9 appends and -1 inserts at the
    // front.
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), item);
    item->setParent(this);
    // setParent() leaves a widget invisible, so it is shown again here unless its owner hid it.
    if (!detail::isHiddenByOwner(item))
        item->show();
    layoutItems();
    // Connected and filtered only now, so the show() above causes no layout of its own.
    connect(item, &EditorBarItem::requiredWidthChanged, this, &EditorBar::layoutItems);
    item->installEventFilter(this);
}

void EditorBar::removeItem(EditorBarItem* item)
{
    if (!item || !m_items.contains(item))
        return;
    m_items.removeAll(item);
    m_frames.remove(item);
    // The filter and connections go before setParent(nullptr), which can hide the item and would
    // otherwise start a layout halfway through the removal.
    item->removeEventFilter(this);
    disconnect(item, nullptr, this, nullptr);
    item->setParent(nullptr);
    item->m_editorBar = nullptr;
    layoutItems();
}

bool EditorBar::eventFilter(QObject* watched, QEvent* event)
{
    // These two events report a show or hide of the item itself, even while the bar is not on
    // screen.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        layoutItems();
    return QWidget::eventFilter(watched, event);
}

void EditorBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

QRectF EditorBar::itemFrame(const EditorBarItem* item) const
{
    return m_frames.value(item, QRectF(item->geometry()));
}

void EditorBar::layoutItems()
{
    const QList<EditorBarItem*> all = items();
    if (all.isEmpty())
        return;
    const double barWidth = width();
    const double h = height() - 1;
    double x = 0;
    bool changed = false;
    auto widthOf
        = [](const EditorBarItem* item) { return detail::isHiddenByOwner(item) ? 0.0 : item->requiredWidth(); };
    // In a bar 200 wide, an item of 50 at x 0 moves x to 51. One that reaches the right edge adds
    // no gap, and one of width 0 gets an empty frame and leaves x alone.
    auto place = [&](EditorBarItem* item, double w) {
        const QRectF frame(x, 1, w, h);
        if (m_frames.value(item) != frame || item->geometry() != detail::pixelRect(frame))
            changed = true;
        m_frames.insert(item, frame);
        item->setGeometry(detail::pixelRect(frame));
        if (w > 0)
            x = x + w < barWidth ? x + w + 1 : x + w;
    };
    bool flexiblePlaced = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        EditorBarItem* item = all[i];
        const double own = widthOf(item);
        if (!item->isFlexible() || flexiblePlaced) {
            place(item, own);
            continue;
        }
        // The gap before each later item that shows is taken from the flexible width too, so the
        // last item ends at the bar's right edge.
        double after = 0;
        for (qsizetype j = i + 1; j < all.size(); ++j) {
            const double w = widthOf(all[j]);
            if (w > 0)
                after += w + 1;
        }
        // With a bar of 300, a fixed 50, this item and a fixed 60, x is 51 and after is 61, so it
        // gets 188 and the last item ends at 300. If space runs short it keeps its own width and
        // later items run past the edge.
        place(item, std::max(barWidth - x - after, own));
        flexiblePlaced = true;
    }
    if (changed)
        update();
}

void EditorBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    drawBackground(painter, event->rect());
    drawDividers(painter, event->rect());
}

void EditorBar::drawBackground(QPainter& painter, const QRectF& dirty)
{
    const QRectF bounds = rect();
    // The edge line is the top half point; the gradient runs from the bottom up.
    const QRectF edge = QRectF(bounds.x(), bounds.y(), bounds.width(), 0.5).intersected(dirty);
    // Spans the full height even when less is dirty, so the shades do not depend on which part is
    // repainted.
    const QRectF band(dirty.x(), bounds.y(), dirty.width(), bounds.height());
    QLinearGradient gradient(band.bottomLeft(), band.topLeft());
    if (m_dark) {
        painter.fillRect(dirty, m_backgroundColor);
        gradient.setColorAt(0, withAlpha(m_foregroundColor, 0.05));
        gradient.setColorAt(1, withAlpha(m_foregroundColor, 0.075));
        painter.fillRect(band, gradient);
        if (!edge.isEmpty())
            painter.fillRect(edge, QColor::fromRgbF(0, 0, 0, 0.05f));
    } else {
        // A light background colour shows only in the edge line; the body has these fixed greys.
        gradient.setColorAt(0, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
        gradient.setColorAt(1, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
        painter.fillRect(band, gradient);
        if (!edge.isEmpty() && m_backgroundColor.isValid())
            painter.fillRect(edge, m_backgroundColor);
    }
    if (!edge.isEmpty())
        drawBorderInRect(painter, this, edge);
}

void EditorBar::drawDividers(QPainter& painter, const QRectF& dirty)
{
    const QList<EditorBarItem*> all = items();
    const QColor color
        = withAlpha(m_foregroundColor.isValid() ? m_foregroundColor : textColorForBackgroundColor(QColor()), 0.3);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QRectF frame = itemFrame(all[i]);
        // No divider touches a flexible item that has width: for A, B, flexible, C the only one
        // before the flexible item is between A and B.
        if (all[i]->isFlexible() && frame.width() > 0)
            continue;
        if (i + 1 < all.size()) {
            qsizetype next = i + 1;
            while (next < all.size() && itemFrame(all[next]).width() <= 0)
                ++next;
            // Everything after this item is empty, so no later item can need a divider either.
            if (next == all.size())
                return;
            if (all[next]->isFlexible())
                continue;
        }
        const double right = frame.x() + frame.width();
        if (frame.width() > 0 && right < width()) {
            // In a bar 22 high the line runs from y 3.5 to 19, inside the gap after the item.
            const QRectF line = QRectF(right, 3.5, 0.5, height() - 6.5).intersected(dirty);
            if (!line.isEmpty())
                painter.fillRect(line, color);
        }
    }
}

} // namespace qv

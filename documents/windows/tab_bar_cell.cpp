/*
 * Paints one tab and turns mouse input on it into calls on the bar and the tab view. A press
 * selects the document and arms dragging, moves report a horizontal offset to the bar, and a
 * release or a tear-off disarms it again. Frame changes use one animation at a time; reaching its
 * end or being stopped, it clears m_animation and then runs a one-shot completion handler.
 * Painting depends on the neighbouring cells, the selection and the detached state read from the
 * bar, so a cell's edges can change without the cell itself changing.
 */
#include "documents/windows/tab_bar_cell.h"

#include "controls/small_progress_indicator.h"
#include "documents/document.h"
#include "documents/windows/tab_bar.h"
#include "documents/windows/tab_bar_buttons.h"
#include "documents/windows/tab_view.h"
#include "platform/appearance.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// titleRect() measures and paintEvent() draws with this same font, so the computed width fits the
// drawn text.
QFont titleFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(11);
    return font;
}

} // namespace

TabBarCell::TabBarCell(TabBar* bar, Document* document)
    : QWidget(bar)
    , m_bar(bar)
    , m_document(document)
{
    if (!document) { // the placeholder of a dropped tab
        // Mouse events go to the widget underneath. Returning here leaves m_closeButton null,
        // which is why the other methods test it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
    }
    m_closeButton = new TabBarCloseButton(this);
    const int h = bar->height();
    // The bar's height is used because this new cell has not been laid out yet. With h = 24 the
    // button is 16 wide at x = 4 + 1 = 5 and y = 4; in tall bars the side stops at 20 and x at 7.
    const int side = std::min(int(std::round(2.0 * h / 3)), 20);
    m_closeButton->setGeometry(std::min(int(std::round(h / 6.0)), 6) + 1, int((h - side) * 0.5), side, side);
    if (!bar->closeButtonToolTip().isEmpty())
        m_closeButton->setToolTip(bar->closeButtonToolTip());
    setForceCloseButtonVisible(false);
    m_closeButton->setAction([this] { close(QGuiApplication::keyboardModifiers()); });
    // The edited mark is painted by the cell, so a change of the edited state needs a repaint.
    connect(document, &DocumentBase::editedChanged, this, qOverload<>(&QWidget::update));
}

void TabBarCell::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    // The tooltip keeps the whole title readable when paintEvent() shortens it in the middle.
    setToolTip(title);
    update();
}

// Acts only when the busy state differs from the cached one, so repeated calls do not restart the
// indicator. The indicator is made on the first busy state and reused afterwards.
void TabBarCell::updateProcessing()
{
    const bool processing = m_document && m_document->isProcessing();
    if (processing == m_processing)
        return;
    // Must be set before progressIndicatorRect() is called below, which returns an empty rectangle
    // while m_processing is false.
    m_processing = processing;
    if (processing) {
        if (!m_progressIndicator)
            m_progressIndicator = new SmallProgressIndicator(this);
        m_progressIndicator->setGeometry(progressIndicatorRect());
        m_progressIndicator->startAnimating();
    } else if (m_progressIndicator) {
        m_progressIndicator->stopAnimating();
    }
    update();
}

QRect TabBarCell::progressIndicatorRect() const
{
    if (!m_processing)
        return {};
    const int size = SmallProgressIndicator::Size;
    return { width() - size - 4, int(std::round((height() - size) * 0.5)), size, size };
}

void TabBarCell::setDragPicture(const QPixmap& picture)
{
    m_dragPicture = picture;
    update();
}

// titleRect() limits the title by this value and not by the widget's current width, so the elision
// does not change with each animation step.
void TabBarCell::setRenderWidth(double width)
{
    if (width != m_renderWidth) {
        m_renderWidth = width;
        update();
    }
}

QRect TabBarCell::animatorFrame() const
{
    return m_animation ? m_animatorFrame : geometry();
}

bool TabBarCell::isAnimating() const
{
    return m_animation != nullptr;
}

// Leaves the geometry at the last step, unlike finishAnimation(), which moves the cell to the end
// frame.
void TabBarCell::stopAnimation()
{
    if (!m_animation)
        return;
    QVariantAnimation* running = m_animation;
    // Cleared before stop(), so that finishAnimation() returns early should stop() emit finished;
    // the end frame is then not applied and the handler runs once.
    m_animation = nullptr;
    running->stop();
    running->deleteLater();
    // The handler is taken out before it is called, so it can start another animation or set a new
    // handler without that being overwritten here.
    if (auto completion = std::exchange(m_completion, nullptr))
        completion();
}

// Stopping the running animation uses up the handler set so far, so a handler meant for the new
// animation has to be set after this call. If the cell is already at the frame, no animation is
// made and isAnimating() stays false.
void TabBarCell::setAnimatorFrame(const QRect& frame)
{
    // A new request stops the running animation where it is.
    stopAnimation();
    m_animatorFrame = frame;
    // Read after the stop, so a redirected tab sets off from the place it had reached.
    m_animatorOldFrame = geometry();
    if (m_animatorFrame == m_animatorOldFrame)
        return;
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(AnimationMilliseconds);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animation's own value runs evenly from 0 to 1; the curve is applied here.
        const double e = tabBarEase(value.toDouble());
        const QRectF from(m_animatorOldFrame);
        const QRectF to(m_animatorFrame);
        const double left = from.left() + (to.left() - from.left()) * e;
        const double right = from.right() + 1 + (to.right() + 1 - from.right() - 1) * e;
        // Only the horizontal edges are eased. The y position and height take their end values
        // with the first step.
        setGeometry(int(std::floor(left)), m_animatorFrame.y(), int(std::ceil(right) - std::floor(left)),
            m_animatorFrame.height());
    });
    connect(m_animation, &QVariantAnimation::finished, this, &TabBarCell::finishAnimation);
    m_animation->start();
}

void TabBarCell::finishAnimation()
{
    if (!m_animation)
        return;
    // This runs inside the animation's own signal, so the object must outlive the call and is
    // deleted later.
    m_animation->deleteLater();
    m_animation = nullptr;
    // Puts the cell on the exact end frame, whatever the last step rounded to, before the handler
    // can read the geometry.
    setGeometry(m_animatorFrame);
    if (auto completion = std::exchange(m_completion, nullptr))
        completion();
}

void TabBarCell::setForceCloseButtonVisible(bool visible)
{
    if (m_closeButton)
        m_closeButton->setVisible(visible);
    // Hiding or showing the button also shows or hides the edited dot, which the cell paints.
    update();
}

bool TabBarCell::showsEditedMark() const
{
    // isHidden() reports only an explicit hide, so the answer does not depend on whether the
    // window is on screen.
    return m_document && m_document->isDocumentEdited() && m_closeButton && m_closeButton->isHidden();
}

void TabBarCell::close(Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is ignored, but other modifiers count: Alt with Shift closes just this tab.
    if ((modifiers & ~Qt::KeypadModifier) == Qt::AltModifier)
        m_bar->closeOtherTabs(this);
    else
        m_bar->closeTab(this);
}

// Puts the delegate's own actions between the bar's commands. The move commands are left out, not
// disabled, when they cannot apply.
std::unique_ptr<QMenu> TabBarCell::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(tr("New Tab"), m_bar, [bar = m_bar] { bar->addTab(); });
    menu->addSeparator();
    if (TabBarDelegate* delegate = m_bar->delegate(); delegate && m_document) {
        if (std::unique_ptr<QMenu> own = delegate->tabBarMenuForTab(m_document)) {
            const QList<QAction*> actions = own->actions();
            for (QAction* action : actions) {
                own->removeAction(action);
                // The delegate's menu is destroyed at the end of this block and would take the
                // actions it owns with it, so they are handed to the new menu first.
                action->setParent(menu.get());
                menu->addAction(action);
            }
            if (!actions.isEmpty() && !actions.last()->isSeparator())
                menu->addSeparator();
        }
    }
    // The cell can be deleted while the menu is open, so the actions hold a guarded pointer and do
    // nothing once it is null.
    QPointer<TabBarCell> self(this);
    menu->addAction(tr("Close Tab"), m_bar, [self] {
        if (self)
            self->m_bar->closeTab(self);
    });
    menu->addAction(tr("Close Other Tabs"), m_bar, [self] {
        if (self)
            self->m_bar->closeOtherTabs(self);
    });
    TabView* tabView = m_bar->tabView();
    // An index of -1, from a missing tab view or an unknown document, rules out both move
    // commands. Of three tabs, index 0 gets only the right move, index 1 both and index 2 only the
    // left.
    const int index = tabView ? tabView->indexOfDocument(m_document) : -1;
    const int count = tabView ? tabView->count() : 0;
    if (index > 0)
        menu->addAction(tr("Move Tab Left"), m_bar, [self] {
            if (self)
                self->m_bar->moveTab(self, -1);
        });
    if (index >= 0 && index < count - 1)
        menu->addAction(tr("Move Tab Right"), m_bar, [self] {
            if (self)
                self->m_bar->moveTab(self, 1);
        });
    if (count > 1)
        menu->addAction(tr("Move Tab to New Window"), m_bar, [self] {
            if (self)
                self->m_bar->moveTabToNewWindow(self);
        });
    menu->addSeparator();
    menu->addAction(tr("Hide Tab Bar"), m_bar, [bar = m_bar] { bar->hideTabBar(); });
    return menu;
}

// Limits the title to the render width, then centres it if that does not push it into the close
// button. With a button ending at 21 and both widths 121, the title starts no further left than 23
// and has 121 - 23 - 8 = 90 points. A 50 point title moves to 36; a 110 point one would centre at
// 6, so it stays at 23 and is elided.
QRectF TabBarCell::titleRect() const
{
    const QFontMetricsF metrics(titleFont(this));
    const double closeRight = m_closeButton ? m_closeButton->geometry().right() + 1 : 0;
    QRectF rect(closeRight + 2, std::floor((height() - metrics.height()) * 0.5),
        std::ceil(metrics.horizontalAdvance(m_title)), std::ceil(metrics.height()));
    const double indicatorWidth = m_processing ? SmallProgressIndicator::Size : 0;
    rect.setWidth(std::max(0.0, std::min(rect.width(), m_renderWidth - rect.x() - indicatorWidth - 8)));
    // Centred in the cell, but never over the close button.
    const bool growing = m_animation && m_animatorOldFrame.width() == 0;
    const double width = growing ? m_renderWidth : this->width();
    const double centred = std::round((width - std::ceil(metrics.horizontalAdvance(m_title))) * 0.5);
    if (rect.x() < centred)
        rect.moveLeft(centred);
    return rect;
}

void TabBarCell::paintEvent(QPaintEvent* event)
{
    (void)event;
    if (!m_document) {
        if (!m_dragPicture.isNull())
            QPainter(this).drawPixmap(0, 0, m_dragPicture);
        return;
    }
    QPainter painter(this);
    const bool dark = Appearance::darkMode(this);
    const double px = tabBarPixel(this);
    TabView* tabView = m_bar->tabView();
    const bool selected = tabView && tabView->selectedDocument() == m_document;
    const QRect frame = geometry();

    // Neighbours among the bar's visible cells.
    bool hasLeft = false;
    bool rightSelected = false;
    TabBarCell* selectedCell = nullptr;
    for (TabBarCell* other : m_bar->cells()) {
        if (other == this || other->isHidden())
            continue;
        const QRect g = other->geometry();
        // At px 1 neighbours overlap by one pixel: a cell at 7 with width 101 ends at 108, and the
        // next starts at 107. At a smaller px int(px) is 0 and the edges have to meet exactly.
        if (g.right() + 1 == frame.x() + int(px))
            hasLeft = true;
        if (g.x() + int(px) == frame.right() + 1 && tabView && tabView->selectedDocument() == other->document())
            rightSelected = true;
        if (tabView && other->document() && tabView->selectedDocument() == other->document())
            selectedCell = other;
    }
    // Nothing is drawn over the selected tab.
    QRegion clip(rect());
    // The selected cell's frame is moved into this cell's coordinates; cutting it out protects the
    // shared pixel column.
    if (selectedCell)
        clip -= QRect(selectedCell->geometry().x() - frame.x(), 0, selectedCell->width(), height());
    painter.setClipRegion(clip);

    // Lines start at y = 1. In a cell 24 high they end at 23 when px is 1 and at 24 otherwise.
    const double lineHeight = height() - (px == 1.0 ? 2 : 1);
    const bool detached = m_bar->detachedCell() == this;
    // A shared edge is left to the right line of the cell before it, so a left line is needed only
    // without such a neighbour, and not at the left margin. Selected and detached tabs draw theirs
    // regardless.
    if ((!hasLeft && frame.x() != int(TabBarLayout::LeftMargin)) || selected || detached)
        painter.fillRect(QRectF(0, 1, px, lineHeight),
            selected ? TabBarColors::topLine(dark, px) : TabBarColors::separator(dark, px));
    const QWidget* overflow = m_bar->overflowButton();
    const bool touchesButton = overflow && overflow->isVisible() && overflow->x() == frame.right() + 1 - int(px);
    if (!touchesButton || detached)
        painter.fillRect(QRectF(width() - px, 1, px, lineHeight),
            selected || rightSelected ? TabBarColors::topLine(dark, px) : TabBarColors::separator(dark, px));
    if (detached) {
        // The picture of a torn-out tab is closed at the top corners and the bottom.
        const QColor separator = TabBarColors::separator(dark, px);
        painter.fillRect(QRectF(0, 0, px, px), separator);
        painter.fillRect(QRectF(width() - px, 0, px, px), separator);
        painter.fillRect(QRectF(0, height() - px, width(), px), separator);
    }

    painter.setFont(titleFont(this));
    QColor color = dark ? QColor::fromRgbF(1, 1, 1, 0.7f) : QColor::fromRgbF(0, 0, 0, 0.75f);
    if (dark && selected)
        color = palette().color(QPalette::Text);
    const QRectF title = titleRect();
    // The extra half point keeps rounding from eliding a title that just fits.
    const QString shown = QFontMetricsF(painter.font()).elidedText(m_title, Qt::ElideMiddle, title.width() + 0.5);
    if (!dark) {
        // In light mode a pale copy one point lower is drawn first, so the dark text lies over it
        // like an engraving.
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
        painter.drawText(title.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    painter.setPen(color);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, shown);

    if (showsEditedMark()) {
        const QRectF button = m_closeButton->geometry();
        // A 16 point button gives a dot of 6; small buttons still get 4.
        const double diameter = std::max(4.0, std::round(button.height() * 0.4));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(button.center() - QPointF(diameter, diameter) * 0.5, QSizeF(diameter, diameter)));
    }
}

void TabBarCell::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // While another tab is being dragged, passing over this one does not bring up its close
    // button.
    if (!m_bar->draggedCell() || m_bar->draggedCell() == this)
        setForceCloseButtonVisible(true);
}

void TabBarCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setForceCloseButtonVisible(false);
}

void TabBarCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_document)
        return QWidget::mousePressEvent(event);
    // Taken in window coordinates, because the cell moves under the mouse during a drag and its
    // own coordinates would shift with it.
    m_mouseDownX = event->scenePosition().x();
    // A press in the button's area neither selects the tab nor arms a drag, even while the button
    // is hidden.
    if (m_closeButton && m_closeButton->geometry().contains(event->position().toPoint()))
        return;
    if (TabView* tabView = m_bar->tabView())
        tabView->selectItem(tabView->indexOfDocument(m_document));
    m_dragAllowed = true;
}

void TabBarCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragAllowed)
        return;
    const double y = event->position().y();
    // In a cell 24 high the drag stays in the bar while y lies between -65 and 89; reaching either
    // value tears the tab off.
    if (y > -TearOffDistance && y < height() + TearOffDistance) {
        m_bar->setDraggedCell(this, event->scenePosition().x() - m_mouseDownX);
        return;
    }
    // Far enough above or below the bar, the tab leaves it in a drag of its own.
    m_dragAllowed = false;
    // Dragging is already disarmed, so moves or a release arriving during or after this call are
    // ignored.
    m_bar->tearOff(this);
}

void TabBarCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragAllowed)
        return;
    (void)event;
    m_dragAllowed = false;
    // Also reached after a plain click, as a press arms the drag before any movement; endDrag()
    // can therefore come without a setDraggedCell() before it.
    m_bar->endDrag(m_bar);
}

void TabBarCell::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_document)
        return;
    std::unique_ptr<QMenu> menu = makeMenu();
    // Blocks until the menu closes. The cell may be gone by then, so no member may be used after
    // this line.
    menu->exec(event->globalPos());
}

void TabBarCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The indicator sits at the right edge and has to follow each width change, animation steps
    // included.
    if (m_progressIndicator)
        m_progressIndicator->setGeometry(progressIndicatorRect());
}

} // namespace qv

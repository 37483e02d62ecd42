/*
 * Lays out toggle buttons or a title in a strip and reports selection, clicks and height changes
 * to a delegate. The state is two parallel lists, titles and identifiers, with an index into them;
 * layoutButtons throws the buttons away and builds new ones from that state instead of adjusting
 * them. A click goes through buttonClicked to selectItemWithIdentifier, which moves the check mark
 * and tells the delegate. A resize from outside queues a relayout, which may change the bar's own
 * height in turn. Title and buttons each have a fade, and applyOpacity multiplies it by the
 * window's dimming.
 */
#include "docs/filter_bar.h"

#include "controls/small_progress_indicator.h"
#include "platform/appearance.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QTimer>
#include <QtMath>

namespace qv {

namespace {

constexpr int Margin = 7; // before the first button and after the last
constexpr int Gap = 3; // between buttons and rows
constexpr int SpinnerRoom = 20; // kept free at the right for the spinner
constexpr int Top = 5; // the first row's distance from the top

QFont twelvePointFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(12);
    return font;
}

} // namespace

// ---- FilterBarButton

FilterBarButton::FilterBarButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    // A checkable button flips its own state before clicked is emitted, so a click on the selected
    // button turns it off; selectItemWithIdentifier turns it on again.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(title);
}

QFont FilterBarButton::titleFont() const
{
    return twelvePointFont(this);
}

void FilterBarButton::sizeToFit()
{
    // A title measuring 40.2 gives 41 + 18 = 59. The 18 is the 9 that paintEvent keeps free on
    // each side, so a button of this width shows its title without truncation.
    const int width = qCeil(QFontMetricsF(titleFont()).horizontalAdvance(text())) + 18;
    setGeometry(x(), y(), width, Height);
}

void FilterBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::darkMode(this);
    const QRectF bounds(0, 0, width(), height() - 1);
    // The order matters: pressed wins over the other states, and hovering a checked button must be
    // tested before checked alone. No value means no background.
    std::optional<double> alpha;
    if (isDown())
        alpha = 0.35;
    else if (m_mouseOver && isChecked())
        alpha = 0.3;
    else if (isChecked())
        alpha = 0.25;
    else if (m_mouseOver)
        alpha = 0.2;
    if (alpha) {
        QColor background = dark ? QColor(Qt::white) : QColor(Qt::black);
        background.setAlphaF(float(*alpha));
        QPainterPath path;
        path.addRoundedRect(bounds, 4, 4);
        painter.fillPath(path, background);
    }
    QColor textColour;
    if (dark)
        textColour = palette().color(QPalette::Text);
    else if (alpha)
        textColour = Qt::white;
    else
        textColour = QColor::fromRgbF(0.388f, 0.388f, 0.388f, 1.0f);
    painter.setPen(textColour);
    painter.setFont(titleFont());
    const QRectF textRect = bounds.adjusted(9, -1, -9, -1);
    const QString shown = QFontMetricsF(titleFont()).elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignCenter, shown);
}

void FilterBarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_mouseOver = true;
    update();
}

void FilterBarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_mouseOver = false;
    update();
}

// ---- FilterBar

FilterBar::FilterBar(QWidget* parent)
    : QWidget(parent)
{
    // 17 + 3 + 6 = 26, the height layoutButtons computes for one row, so a first layout with one
    // row changes nothing and the delegate hears of no height change.
    setFixedHeight(RowHeight + Gap + 6);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("filterBarTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setFont(twelvePointFont(this));
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleOpacity = new QGraphicsOpacityEffect(m_titleLabel);
    m_titleOpacity->setOpacity(0);
    m_titleLabel->setGraphicsEffect(m_titleOpacity);

    m_buttonContainer = new QWidget(this);
    m_buttonContainer->setObjectName(QStringLiteral("filterBarButtons"));
    m_buttonOpacity = new QGraphicsOpacityEffect(m_buttonContainer);
    m_buttonOpacity->setOpacity(1);
    m_buttonContainer->setGraphicsEffect(m_buttonOpacity);
    m_buttonContainer->setGeometry(rect());
    // The container lies over the label and covers the whole bar. A plain widget ignores mouse
    // events, so a click beside the buttons still travels up to the bar's mouseReleaseEvent.
    m_buttonContainer->raise();
    adjustTitleLabelFrame();
}

FilterBar::~FilterBar() = default;

void FilterBar::tellSelection()
{
    if (m_delegate)
        m_delegate->didSelectItemWithIdentifier(*this, selectedItemIdentifier());
}

void FilterBar::setItems(const QStringList& items, const QVariantList& identifiers, std::optional<int> selectedItem)
{
    // Checked before any member changes, so a bad index leaves the bar as it was.
    if (selectedItem && (*selectedItem < 0 || *selectedItem >= identifiers.size()))
        throw std::invalid_argument("FilterBar::setItems: the selected item is not one of the identifiers");
    m_items = items;
    m_identifiers = identifiers;
    m_selectedItemIndex = selectedItem.value_or(0);
    layoutButtons(false);
    tellSelection();
}

// A known identifier is ignored, even with a different title. The first item becomes the
// selection, and the delegate hears of it before its button exists. While a title shows, no
// buttons are built; clearing the title builds them from the lists.
void FilterBar::addItem(const QString& item, const QVariant& identifier)
{
    if (m_identifiers.contains(identifier))
        return;
    m_items << item;
    m_identifiers << identifier;
    if (m_identifiers.size() == 1) {
        m_selectedItemIndex = 0;
        tellSelection();
    }
    if (!m_title)
        layoutButtons(false);
}

// Keeps the index on the same item: with item 2 selected, removing item 0 makes it 1. Removing the
// selected item selects the first one left and tells the delegate; when none is left, the delegate
// is not told.
void FilterBar::removeItemWithIdentifier(const QVariant& identifier)
{
    const int index = int(m_identifiers.indexOf(identifier));
    if (index < 0)
        return;
    m_items.removeAt(index);
    m_identifiers.removeAt(index);
    if (index == m_selectedItemIndex) {
        m_selectedItemIndex = 0;
        if (!m_identifiers.isEmpty())
            tellSelection();
    } else if (index < m_selectedItemIndex) {
        --m_selectedItemIndex;
    }
    if (!m_title)
        layoutButtons(false);
}

// An invalid or unknown identifier changes nothing. The bounds checks on m_buttons are needed
// because that list is empty while a title shows, yet the selection may still move; the next
// layout then checks the right button. The delegate is told even if the item was already selected.
void FilterBar::selectItemWithIdentifier(const QVariant& identifier)
{
    if (!identifier.isValid() || m_identifiers.isEmpty())
        return;
    const int index = int(m_identifiers.indexOf(identifier));
    if (index < 0)
        return;
    if (m_selectedItemIndex >= 0 && m_selectedItemIndex < m_buttons.size())
        m_buttons[m_selectedItemIndex]->setChecked(false);
    m_selectedItemIndex = index;
    if (index < m_buttons.size())
        m_buttons[index]->setChecked(true);
    tellSelection();
}

QVariant FilterBar::selectedItemIdentifier() const
{
    if (m_selectedItemIndex < 0 || m_selectedItemIndex >= m_identifiers.size())
        return {};
    return m_identifiers[m_selectedItemIndex];
}

// Starts from the tracked alpha, so a fade that replaces a running one carries on from where that
// one stood. The lambda keeps a reference to the Fade, which must therefore be a member of the bar
// and not a local.
void FilterBar::fade(Fade& fade, double to, bool animate)
{
    // A running fade gives way.
    if (fade.animation)
        fade.animation->stop();
    if (!animate) {
        fade.alpha = to;
        applyOpacity();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    fade.animation = animation;
    animation->setDuration(TitleFadeMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(fade.alpha);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, &fade](const QVariant& value) {
        fade.alpha = value.toDouble();
        applyOpacity();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The bar dims as a whole while its window is inactive; its parts carry the product, so that no effect
// nests in another.
void FilterBar::applyOpacity()
{
    m_titleOpacity->setOpacity(m_titleFade.alpha * m_windowAlpha);
    m_buttonOpacity->setOpacity(m_buttonFade.alpha * m_windowAlpha);
    if (m_loaderOpacity)
        m_loaderOpacity->setOpacity(m_windowAlpha);
}

void FilterBar::setTitleColor(const QColor& color)
{
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_titleLabel->setPalette(palette);
}

void FilterBar::setTitle(const std::optional<QString>& title, const QString& underlinedTail)
{
    if (title == m_title)
        return;
    m_underlinedTail = title ? underlinedTail : QString();
    // One title replacing another starts from 0, so that the new text fades in instead of
    // appearing at the old strength.
    if (title && m_title) {
        m_titleFade.alpha = 0;
        applyOpacity();
    }
    // Set before layoutButtons runs, which decides by m_title whether to build buttons.
    m_title = title;
    if (m_title) {
        fade(m_titleFade, 0.8, true);
        m_titleLabel->setToolTip(*m_title);
    } else {
        fade(m_titleFade, 0, !m_multipleRows);
        m_titleLabel->setToolTip(QString());
    }
    adjustTitleLabelFrame();
    layoutButtons(true);
}

// Rebuilds the buttons unless a title shows, then fits the bar's height to the rows. With a title
// it builds none and counts one row, so a bar that had grown shrinks back.
void FilterBar::layoutButtons(bool animate)
{
    // The old buttons go; with a title fading in, they fade out with their container first.
    if (animate && m_title) {
        const QList<FilterBarButton*> old = m_buttons;
        fade(m_buttonFade, 0, !m_multipleRows);
        if (!m_multipleRows) {
            QList<QPointer<FilterBarButton>> guarded(old.begin(), old.end());
            QTimer::singleShot(TitleFadeMilliseconds, this, [guarded] {
                for (const QPointer<FilterBarButton>& button : guarded)
                    delete button.data();
            });
        } else {
            qDeleteAll(old);
        }
    } else {
        qDeleteAll(m_buttons);
    }
    // Emptied at once, even while the old buttons are still fading, so that selection code cannot
    // reach a button due for deletion.
    m_buttons.clear();

    int rows = 1;
    int rowHeight = RowHeight;
    if (!m_title) {
        // A bar 300 wide has its limit at 273. QRect::right() is one less than the true edge,
        // hence the + 1 in the comparisons below.
        const int limit = width() - Margin - SpinnerRoom;
        int x = 0;
        int y = Top;
        for (int index = 0; index < m_items.size(); ++index) {
            x += index == 0 ? Margin : Gap;
            auto* button = new FilterBarButton(m_items[index], m_buttonContainer);
            button->move(x, y);
            button->sizeToFit();
            rowHeight = button->height();
            if (button->geometry().right() + 1 > limit) {
                const int previousY = y;
                const int previousRows = rows;
                y += rowHeight + Gap;
                ++rows;
                button->setGeometry(Margin, y, button->width(), button->height());
                if (button->geometry().right() + 1 > limit) {
                    // Too wide for any row: clipped, its title truncated.
                    if (index == 0) {
                        y = previousY;
                        rows = previousRows;
                    }
                    // At a width of 300 this is 266, which from x 7 ends exactly at the limit of
                    // 273. The first item stays in the first row, since moving it down would leave
                    // that row empty.
                    button->setGeometry(Margin, y, width() - Margin - Margin - SpinnerRoom, button->height());
                }
            }
            x = button->geometry().right() + 1;
            button->setChecked(index == m_selectedItemIndex);
            connect(button, &QAbstractButton::clicked, this, [this, button] { buttonClicked(button); });
            m_buttons << button;
            button->show();
        }
        fade(m_buttonFade, 1, animate);
    }

    // One row needs 26, two need 34 + 6 + 6 = 46.
    const int needed = rows * rowHeight + rows * Gap + 6;
    // Stays set once the bar has wrapped; from then on the buttons vanish at once when a title
    // comes, and the title when it goes.
    if (rows > 1)
        m_multipleRows = true;
    if (height() != needed) {
        const int oldHeight = height();
        // The top edge stays; the resize this makes is the bar's own and needs no relayout.
        m_settingOwnHeight = true;
        setFixedHeight(needed);
        // Done here because resizeEvent returns early while the flag is set. The delegate is
        // called last, when the children are in place.
        m_buttonContainer->setGeometry(rect());
        m_settingOwnHeight = false;
        adjustTitleLabelFrame();
        if (m_loader)
            m_loader->move(width() - SmallProgressIndicator::Size - 6, Top);
        if (m_delegate)
            m_delegate->didChangeFrameHeight(*this, oldHeight);
    }
}

// Makes room for the spinner while loading. In a bar 300 wide, a title of up to 250 gives up 20 on
// both sides and stays centred in the bar; a longer one keeps its left edge at 5 and gives up 20
// on the right only.
void FilterBar::adjustTitleLabelFrame()
{
    QRect frame(5, 4, width() - 10, height() - 4);
    if (isLoading()) {
        const double textWidth = QFontMetricsF(m_titleLabel->font()).horizontalAdvance(title());
        if (textWidth <= (width() - 10) - 40)
            frame = QRect(25, 4, width() - 50, height() - 4);
        else
            frame = QRect(5, 4, width() - 30, height() - 4);
    }
    m_titleLabel->setGeometry(frame);
    const QString shown = QFontMetrics(m_titleLabel->font()).elidedText(title(), Qt::ElideRight, frame.width());
    // Truncation cuts the end of the title, so the tail may be gone; the text is then shown plain,
    // without an underline.
    if (m_underlinedTail.isEmpty() || !shown.endsWith(m_underlinedTail)) {
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_titleLabel->setText(shown);
        return;
    }
    const QString head = shown.left(shown.size() - m_underlinedTail.size());
    m_titleLabel->setTextFormat(Qt::RichText);
    // Both pieces are escaped because the label now reads its text as markup; a title with a < in
    // it would otherwise lose characters.
    m_titleLabel->setText(head.toHtmlEscaped() + QStringLiteral("<u>") + m_underlinedTail.toHtmlEscaped() + QStringLiteral("</u>"));
}

void FilterBar::startLoading()
{
    if (!m_loader) {
        m_loader = new SmallProgressIndicator(this);
        m_loader->setObjectName(QStringLiteral("filterBarSpinner"));
        m_loaderOpacity = new QGraphicsOpacityEffect(m_loader);
        m_loader->setGraphicsEffect(m_loaderOpacity);
        applyOpacity();
        m_loader->setHidesWhenStopped(true);
        m_loader->setGeometry(width() - SmallProgressIndicator::Size - 6, Top, SmallProgressIndicator::Size,
            SmallProgressIndicator::Size);
        m_loader->raise();
    }
    // The animation must start before the title is adjusted, as isLoading reads it. A repeated
    // call does nothing.
    if (!m_loader->isAnimating()) {
        m_loader->startAnimating();
        adjustTitleLabelFrame();
    }
}

void FilterBar::stopLoading()
{
    if (m_loader && m_loader->isAnimating()) {
        m_loader->stopAnimating();
        adjustTitleLabelFrame();
    }
}

bool FilterBar::isLoading() const
{
    return m_loader && m_loader->isAnimating();
}

double FilterBar::barOpacity() const
{
    return m_windowAlpha;
}

// Leaves out the window's dimming: a title at 0.8 in an inactive window reports 0.8 but is drawn
// at 0.48.
double FilterBar::titleOpacity() const
{
    return m_titleFade.alpha;
}

double FilterBar::buttonContainerOpacity() const
{
    return m_buttonFade.alpha;
}

void FilterBar::buttonClicked(FilterBarButton* button)
{
    const int index = int(m_buttons.indexOf(button));
    // There may be more items than identifiers. A button without an identifier cannot be selected,
    // so the state its click flipped is put back.
    if (index >= 0 && index < m_identifiers.size())
        selectItemWithIdentifier(m_identifiers[index]);
    else if (index >= 0)
        button->setChecked(index == m_selectedItemIndex);
}

void FilterBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_settingOwnHeight)
        return;
    // After the current event, as the frame settles.
    QMetaObject::invokeMethod(this, [this] {
        // The container takes the new width first; layoutButtons may then change the height and
        // sets the container's geometry again itself.
        m_buttonContainer->setGeometry(rect());
        layoutButtons(false);
        if (m_loader)
            m_loader->move(width() - SmallProgressIndicator::Size - 6, Top);
        adjustTitleLabelFrame();
    }, Qt::QueuedConnection);
}

void FilterBar::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (m_delegate)
        m_delegate->didClickTitle(*this);
}

bool FilterBar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The window's activation reaches its children as these two.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        windowMainDidChange();
    return handled;
}

void FilterBar::showEvent(QShowEvent* event)
{
    // Takes up the window's current state, which may have changed without an event reaching the
    // bar.
    QWidget::showEvent(event);
    windowMainDidChange();
}

void FilterBar::windowMainDidChange()
{
    m_windowAlpha = isActiveWindow() ? 1.0 : 0.6;
    applyOpacity();
}

} // namespace qv

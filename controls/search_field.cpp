/*
 * Paints a rounded text field around QLineEdit's own text and keeps a small button strip in step
 * with text, focus and mode. These changes run through configureFindSegmentedControl, which
 * builds, keeps or deletes the strip; updateMargins reserves room for strip and labels, and
 * paintEvent draws the labels into that room from the same strings. Find mode and the disabled
 * state share one stashed placeholder: the first to start takes it, and it comes back once both
 * are over.
 */
#include "controls/search_field.h"

#include "controls/detail/appearance.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace qv {

namespace {

constexpr int ArrowSegmentWidth = 20;
constexpr int LabelLeft = 6;

} // namespace

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setClearButtonEnabled(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = palette();
    // QLineEdit fills its base colour when it paints; a transparent one keeps the background that
    // paintEvent drew beforehand visible.
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    connect(this, &QLineEdit::textChanged, this, [this] {
        configureFindSegmentedControl();
        update();
    });
}

void SearchField::setSearchLabel(const QString& label)
{
    m_searchLabel = label;
    updateMargins();
    update();
}

void SearchField::setFindResultsLabel(const QString& label)
{
    m_findResultsLabel = label;
    updateMargins();
    update();
}

void SearchField::setGeneralPurposeLabel(const QString& label)
{
    m_generalPurposeLabel = label;
    updateMargins();
    update();
}

void SearchField::setVibrantOnlyWhenDark(bool only)
{
    m_vibrantOnlyWhenDark = only;
    update();
}

void SearchField::setSearchButtonText(const QString& text)
{
    m_searchButtonText = text;
    configureFindSegmentedControl();
}

void SearchField::setOnlyShowSearchButtonWhenNonEmptyAndEditing(bool only)
{
    m_onlyShowButtonWhenNonEmpty = only;
    configureFindSegmentedControl();
}

void SearchField::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    update();
}

double SearchField::alpha() const
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void SearchField::setTextFindModeEnabled(bool enabled)
{
    if (enabled == m_findMode)
        return;
    m_findMode = enabled;
    if (enabled) {
        // A field disabled earlier has already stashed its placeholder and emptied m_placeholder,
        // so stashing again would overwrite the real text with an empty one.
        if (!m_placeholderTemp)
            m_placeholderTemp = m_placeholder;
        m_placeholder.clear();
        m_stringTemp = text();
        // clear() emits textChanged, whose handler would rebuild the strip halfway through the
        // switch; the flag holds that off until the explicit call below.
        m_configuring = true;
        clear();
        m_configuring = false;
        configureFindSegmentedControl();
        setSearchLabel(tr("Find"));
        return;
    }
    // While the field is disabled the stash stays put, and changeEvent hands it back on
    // re-enabling, since m_findMode is already false by then.
    if (isEnabled() && m_placeholderTemp)
        m_placeholder = *std::exchange(m_placeholderTemp, std::nullopt);
    setText(m_stringTemp);
    removeSegments();
    m_findResultsLabel.clear();
    setSearchLabel(QString());
    if (isEditing())
        selectAll();
}

void SearchField::removeSegments()
{
    if (m_segments)
        delete m_segments;
    // The buttons died with their parent widget, so these plain pointers would dangle; m_segments
    // is a QPointer and turns null by itself.
    m_segmentButtons.clear();
    updateMargins();
}

void SearchField::configureFindSegmentedControl()
{
    if (m_configuring)
        return;
    const QString s = text();
    // The strip needs find mode or a button title, and either focus or text. The last clause hides
    // a titled button in a focused empty field when the option is on: with the title "Go", nothing
    // shows until a character is typed.
    const bool wanted = (m_findMode || !m_searchButtonText.isEmpty()) && !(!isEditing() && s.isEmpty())
        && !(
            isEditing() && !m_searchButtonText.isEmpty() && m_onlyShowButtonWhenNonEmpty && !m_findMode && s.isEmpty());
    if (!wanted) {
        if (m_segments)
            removeSegments();
        return;
    }
    // Outside find mode a wanted strip has a title, so it is a single button. In find mode empty
    // text gives the single Done button and any text gives the two arrows.
    const bool single = s.isEmpty() || (!m_searchButtonText.isEmpty() && !m_findMode);
    if (m_segments && (m_segmentButtons.size() == 1) == single) {
        m_segmentButtons.first()->setEnabled(!(m_segmentButtons.size() == 1 && !m_findMode && s.isEmpty()));
        return;
    }
    removeSegments();
    m_segments = new QWidget(this);
    auto* layout = new QHBoxLayout(m_segments);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    auto addSegment = [&](int index) {
        auto* button = new QToolButton(m_segments);
        button->setAutoRaise(true);
        button->setFixedHeight(18);
        connect(button, &QToolButton::clicked, this, [this, index] { clickSegment(index); });
        layout->addWidget(button);
        m_segmentButtons.append(button);
        return button;
    };
    if (single) {
        QToolButton* button = addSegment(0);
        const QString title = m_findMode ? tr("Done") : m_searchButtonText;
        button->setText(title);
        button->setToolTip(title);
        button->setFixedWidth(int(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(title))) + 8);
        button->setEnabled(!(!m_findMode && s.isEmpty()));
    } else {
        QToolButton* previous = addSegment(0);
        previous->setArrowType(Qt::UpArrow);
        previous->setToolTip(tr("Find Previous"));
        QToolButton* next = addSegment(1);
        next->setArrowType(Qt::DownArrow);
        next->setToolTip(tr("Find Next"));
        for (QToolButton* button : { previous, next })
            button->setFixedWidth(ArrowSegmentWidth);
    }
    // Fixed widths resize the buttons at once, so they can be summed before the layout runs. The
    // extra 8 is the layout's side margins: two arrows give 20 + 20 + 8 = 48.
    int segmentsWidth = 0;
    for (QToolButton* button : m_segmentButtons)
        segmentsWidth += button->width();
    m_segments->setGeometry(segmentsX(segmentsWidth + 8), (height() - 18) / 2, segmentsWidth + 8, 18);
    m_segments->show();
    updateMargins();
}

QStringList SearchField::segmentTitles() const
{
    QStringList titles;
    for (const QToolButton* button : m_segmentButtons)
        titles.append(button->text().isEmpty() ? button->toolTip() : button->text());
    return titles;
}

bool SearchField::isSegmentEnabled(int segment) const
{
    return segment >= 0 && segment < m_segmentButtons.size() && m_segmentButtons[segment]->isEnabled();
}

// The meaning of a click follows from the number of buttons and the mode. The index counts only
// with two arrows, where 0 is previous and anything else next; without a strip nothing is emitted.
void SearchField::clickSegment(int segment)
{
    if (m_segmentButtons.size() == 1 && !m_findMode)
        Q_EMIT returnPressed(); // as if Return had been pressed
    else if (m_segmentButtons.size() == 1)
        Q_EMIT performTextFinderAction(HideFindInterface);
    else if (m_segmentButtons.size() == 2)
        Q_EMIT performTextFinderAction(segment == 0 ? PreviousMatch : NextMatch);
}

QString SearchField::findResultsLabelText() const
{
    if (!m_findMode || m_findResultsLabel.isEmpty() || text().isEmpty())
        return {};
    return QLatin1Char(' ') + m_findResultsLabel;
}

QString SearchField::generalPurposeLabelText() const
{
    return m_generalPurposeLabel.isEmpty() ? QString() : QLatin1Char(' ') + m_generalPurposeLabel;
}

// The prefix takes room only when it is drawn beside text or a cursor. On the right, a strip of 48
// with labels of 20 and 30 gives 48 + 4 + 20 + 30 = 102.
void SearchField::updateMargins()
{
    const QFontMetricsF metrics(font());
    int left = LabelLeft;
    if (!m_searchLabel.isEmpty() && (isEditing() || !text().isEmpty()))
        left += int(std::ceil(metrics.horizontalAdvance(m_searchLabel + QStringLiteral(": "))));
    int right = m_segments ? m_segments->width() + 4 : 4;
    right += int(std::ceil(metrics.horizontalAdvance(findResultsLabelText())));
    right += int(std::ceil(metrics.horizontalAdvance(generalPurposeLabelText())));
    setTextMargins(left, 0, right, 0);
}

QColor SearchField::placeholderColor() const
{
    QColor color = palette().color(QPalette::Text);
    color.setAlphaF(detail::drawsDark(this) ? 0.4f : 0.35f);
    return color;
}

void SearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    if (m_wasEnabled && !isEnabled()) {
        if (!m_placeholderTemp)
            m_placeholderTemp = m_placeholder;
        m_placeholder.clear();
        clear();
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.8);
        setGraphicsEffect(effect);
    } else {
        // In find mode the placeholder has to stay hidden, so the stash is left for
        // setTextFindModeEnabled(false) to restore.
        if (!m_findMode && m_placeholderTemp)
            m_placeholder = *std::exchange(m_placeholderTemp, std::nullopt);
        setGraphicsEffect(nullptr);
    }
    m_wasEnabled = isEnabled();
}

void SearchField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    configureFindSegmentedControl();
    // configureFindSegmentedControl returns early when the strip doesn't change, but the prefix
    // width depends on focus, so the margins are refreshed here in any case.
    updateMargins();
}

void SearchField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    configureFindSegmentedControl();
    updateMargins();
    update();
}

void SearchField::resizeEvent(QResizeEvent* event)
{
    // The line edit places its clear button in its own resize handler, and segmentsX reads that
    // button's x, so the base call comes first.
    QLineEdit::resizeEvent(event);
    if (m_segments)
        m_segments->move(segmentsX(m_segments->width()), (height() - 18) / 2);
}

QSize SearchField::minimumSizeHint() const
{
    // Without what the labels and the control take from the text, which come and go with typing: a
    // minimum that grew with them would widen the layout around the field as the user types.
    QSize hint = QLineEdit::minimumSizeHint();
    // The base hint includes the text margins. Margins of 40 and 52 lose 34 and 48, leaving the
    // constant 6 and 4; max(0, ...) keeps margins still at 0 from widening the hint.
    const QMargins margins = textMargins();
    hint.rwidth() -= std::max(0, margins.left() - LabelLeft) + std::max(0, margins.right() - 4);
    // The clear button too, which shows with text (the line edit keeps its width and a margin of 4).
    if (const QToolButton* clear = clearButton(); clear && clear->isVisible())
        hint.rwidth() -= clear->width() + 4;
    return hint;
}

int SearchField::segmentsX(int segmentsWidth) const
{
    // Left of the line edit's clear button, which shows at the right end whenever there is text.
    if (const QToolButton* clear = clearButton())
        return clear->x() - segmentsWidth;
    // For a field 200 wide and 20 high, a strip of 48 starts at 200 - 48 + 8 - 5 = 155 and ends at
    // 203, so only its empty layout margin passes the edge.
    return width() - segmentsWidth + 8 - (height() > 20 ? 9 : 5);
}

const QToolButton* SearchField::clearButton() const
{
    if (!isClearButtonEnabled())
        return nullptr;
    // This is Qt's internal name for its clear action. Searching direct children leaves out the
    // strip's buttons, which belong to m_segments; without a match segmentsX falls back to the
    // field's edge.
    const auto* clear = findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    for (const QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (clear && button->defaultAction() == clear)
            return button;
    }
    return nullptr;
}

void SearchField::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own on the same
        // widget. Painting first also puts the text on top of the background.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!window()->isActiveWindow())
            painter.setOpacity(0.66);
        const bool retina = devicePixelRatioF() >= 2;
        const double lineWidth = retina ? 0.5 : 1.0;
        const double factor = retina ? 1.0 : 0.66;
        QPainterPath path;
        path.addRoundedRect(
            QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2), 4, 4);
        QColor fill, stroke;
        if (detail::drawsDark(this)) {
            fill = QColor::fromRgbF(0, 0, 0, 0.2f);
            stroke = QColor::fromRgbF(1, 1, 1, float(factor * (isEnabled() ? 0.2 : 0.1)));
        } else {
            fill = m_vibrantOnlyWhenDark ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, 0.08f);
            stroke = QColor::fromRgbF(0, 0, 0, float(factor * (isEnabled() ? 0.32 : 0.16)));
        }
        painter.fillPath(path, fill);
        painter.setPen(QPen(stroke, lineWidth));
        painter.drawPath(path);

        // Prefix, placeholder and the right-hand labels, in placeholder style.
        painter.setPen(placeholderColor());
        painter.setFont(font());
        const QRectF textArea = QRectF(rect()).adjusted(LabelLeft, 0, 0, 0);
        const bool showsText = isEditing() || !text().isEmpty();
        QString prefix;
        if (!m_searchLabel.isEmpty())
            prefix = showsText ? m_searchLabel + QStringLiteral(": ") : m_searchLabel;
        else if (text().isEmpty())
            prefix = m_placeholder;
        if (!prefix.isEmpty())
            painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, prefix);
        const QFontMetricsF metrics(font());
        double right = width() - (m_segments ? m_segments->width() + 4 : 4);
        // Labels are placed from right to left: at width 200 without a strip, a general label of
        // 30 takes 166 to 196 and a results label of 20 takes 146 to 166.
        for (const QString& label : { generalPurposeLabelText(), findResultsLabelText() }) {
            if (label.isEmpty())
                continue;
            const double w = metrics.horizontalAdvance(label);
            painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
            right -= w;
        }
    }
    QLineEdit::paintEvent(event);
}

} // namespace qv

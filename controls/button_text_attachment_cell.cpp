/*
 * Puts a button-like cell into text as an attachment: it measures itself for layout, paints a
 * rounded plate with a title or image, and runs an action on a click. Layout comes first:
 * cellFrameForTextContainer stores the layout manager, view and glyph index that setHighlighted
 * later needs for its redraw, and may replace the cell's font. A press highlights the cell and
 * leaves a watcher on the view, which ends the highlight on release and reports whether the mouse
 * was still inside.
 */
#include "controls/button_text_attachment_cell.h"

#include "controls/detail/appearance.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

double pointSizeOf(const QFont& font)
{
    // Qt reports a negative point size for a font set in pixels, so the pixel size stands in.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

QFont fontAt(LayoutManager* layoutManager, Index index)
{
    // The index is checked against the storage first; an index outside it, or a character without
    // a font attribute, gets the layout manager's default font.
    if (layoutManager && layoutManager->textStorage() && index >= 0 && index < layoutManager->textStorage()->length()) {
        const QVariant font = layoutManager->textStorage()->attribute(FontAttributeName, index, nullptr);
        if (font.canConvert<QFont>())
            return font.value<QFont>();
    }
    return LayoutManager::defaultFont();
}

// Ends the tracking of a press in a cell when the button goes up.
class ReleaseWatcher : public QObject {
public:
    // The view owns the watcher, so it goes away with the view if no release ever comes.
    ReleaseWatcher(QWidget* view, QRectF frame, std::function<void(bool inside)> done)
        : QObject(view)
        , m_frame(frame)
        , m_done(std::move(done))
    {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool inside = m_frame.contains(mouse->position());
        // The callback is moved out and deletion scheduled before it runs, and no member is
        // touched afterwards. deleteLater() is needed because the object is still inside its own
        // event filter.
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(inside);
        // The release is consumed here and does not reach the view.
        return true;
    }

private:
    QRectF m_frame;
    std::function<void(bool)> m_done;
};

} // namespace

ButtonTextAttachmentCell::ButtonTextAttachmentCell(QString title, QImage image)
    : m_title(std::move(title))
    , m_image(std::move(image))
    , m_font(QApplication::font())
{
}

AttributedStringValue ButtonTextAttachmentCell::attributedStringWithButtonCell(
    std::unique_ptr<ButtonTextAttachmentCell> cell)
{
    // The attachment takes over the cell. The text is a single attachment character that carries
    // it as an attribute.
    auto attachment = std::make_shared<TextAttachment>(std::move(cell));
    return AttributedStringValue(QString(QChar(AttachmentCharacter)),
        Attributes { { AttachmentAttributeName, QVariant::fromValue(TextAttachmentPointer(attachment)) } });
}

QColor ButtonTextAttachmentCell::plateColor(bool dark, bool highlighted)
{
    if (dark)
        return QColor::fromRgbF(1, 1, 1, highlighted ? 0.35f : 0.25f);
    return QColor::fromRgbF(0, 0, 0, highlighted ? 0.2f : 0.12f);
}

QSizeF ButtonTextAttachmentCell::cellSize() const
{
    const QFontMetricsF metrics(m_font);
    // An image replaces the title for measuring, and its size is in points: 32 pixels at ratio 2
    // count as 16.
    QSizeF size = m_image.isNull() ? QSizeF(metrics.horizontalAdvance(m_title), metrics.height())
                                   : QSizeF(m_image.deviceIndependentSize());
    // With a 12-point font and a factor of 10 the content is at most 120 wide. A factor of 0 means
    // no cap.
    if (m_dynamicallyResizes && m_maxWidthPointSizeFactor != 0)
        size.setWidth(std::min(size.width(), pointSizeOf(m_font) * m_maxWidthPointSizeFactor));
    return size;
}

QRectF ButtonTextAttachmentCell::cellFrameForTextContainer(
    TextContainer* container, QRectF, QPointF, Index characterIndex)
{
    LayoutManager* layoutManager = container ? container->layoutManager() : nullptr;
    m_layoutManager = layoutManager;
    m_view = layoutManager ? static_cast<QWidget*>(layoutManager->firstTextView()) : nullptr;
    m_glyphIndex = layoutManager ? layoutManager->glyphIndexForCharacterAtIndex(characterIndex) : NotFound;
    const QFont font = fontAt(layoutManager, characterIndex);
    // Must come before cellSize(), which measures the title with m_font.
    if (m_dynamicallyResizes)
        m_font = font;
    const double w0 = cellSize().width();
    const double points = pointSizeOf(font);

    double height = QFontMetricsF(font).ascent();
    if (layoutManager && layoutManager->textStorage()) {
        const TextString& text = layoutManager->textStorage()->string();
        const Index length = layoutManager->textStorage()->length();
        auto isBreak = [&](Index i) {
            const char16_t c = text.characterAtIndex(i);
            return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
        };
        // Both tests check the text's bounds before reading a neighbour. A cell alone in its
        // paragraph gets the full default line height, while one among other text gets only the
        // font's ascent.
        const bool startsLine = characterIndex == 0 || isBreak(characterIndex - 1);
        const bool endsLine = characterIndex + 1 >= length || isBreak(characterIndex + 1);
        if (startsLine && endsLine)
            height = layoutManager->defaultLineHeightForFont(font);
    }
    // At 13 points each side gets round(4.55) + 1 = 6, so content 40.2 wide gives 12 + 41 = 53.
    double width = 2 * (std::round(points * 0.35) + 1) + std::ceil(w0);
    if (container) {
        Attributes attributes;
        if (layoutManager && layoutManager->textStorage() && characterIndex < layoutManager->textStorage()->length())
            attributes = layoutManager->textStorage()->attributesAtIndex(characterIndex, nullptr);
        // A container 200 wide with a head indent of 20 allows 175; a longer title is clipped when
        // drawn.
        const double limit = container->size().width() - 5 - ParagraphStyle::fromAttributes(attributes).headIndent;
        width = std::min(width, limit);
    }
    return QRectF(0, 0, width, height);
}

void ButtonTextAttachmentCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    // Only this one glyph is redrawn, and only if the last layout stored a view and a manager in
    // which the index is still valid.
    if (m_view && m_layoutManager && m_layoutManager->isValidGlyphIndex(m_glyphIndex))
        m_layoutManager->invalidateDisplayForGlyphRange({ m_glyphIndex, 1 });
}

void ButtonTextAttachmentCell::drawWithFrame(
    QPainter& painter, QRectF frame, QWidget* view, Index characterIndex, LayoutManager* layoutManager)
{
    // Callers may pass no manager; the one stored by the last layout then serves.
    if (!layoutManager)
        layoutManager = m_layoutManager;
    const QFont font = fontAt(layoutManager, characterIndex);
    const QFontMetricsF metrics(font);
    const bool dark = detail::drawsDark(view);
    // Without custom drawing only the centred title appears; the image, the plate and the
    // highlight are not used.
    if (!m_usesCustomDrawing) {
        painter.save();
        painter.setFont(m_font);
        painter.setPen(view ? view->palette().color(QPalette::ButtonText) : QColor(Qt::black));
        painter.drawText(frame, Qt::AlignCenter, m_title);
        painter.restore();
        return;
    }
    // The plate spans the line fragment, then shrinks to the font's height around the baseline.
    double baselineFromBottom = metrics.descent();
    if (layoutManager && layoutManager->isValidGlyphIndex(characterIndex)) {
        Range fragment;
        QRectF line = layoutManager->lineFragmentRectForGlyphAtIndex(characterIndex, &fragment, true);
        // The fragment is in container coordinates; adding the origin turns it into view
        // coordinates like those of frame.
        if (auto* textView = qobject_cast<TextView*>(view))
            line.translate(textView->textContainerOrigin());
        baselineFromBottom = std::max(
            std::ceil(metrics.descent()), line.height() - layoutManager->baselineOffsetForGlyphAtIndex(characterIndex));
        // setTop() moves only the top edge and so changes the height; the height must be set after
        // it.
        frame.setTop(line.top());
        frame.setHeight(line.height());
    }
    QRectF plate = frame.adjusted(1, 0, -1, 0);
    const double fontHeight = metrics.ascent() + metrics.descent();
    const double rounded = std::round(fontHeight);
    // Centres the rounded font height on the glyphs' extent. With the baseline at 15, ascent 11
    // and descent 3.4, the height 14.4 rounds to 14 and the top is 15 - 14 + 3.4 - 0.2 = 4.2,
    // snapped to 4. At a pixel ratio of 2 or more, the snapping is to half points.
    if (frame.height() > rounded) {
        const double scale = view && view->devicePixelRatioF() >= 2 ? 2 : 1;
        const double baseline = frame.top() + frame.height() - baselineFromBottom;
        plate.setHeight(rounded);
        plate.moveTop(
            std::round((baseline - rounded + metrics.descent() + (rounded - fontHeight) * 0.5) * scale) / scale);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A plate 14 high gets a radius of round(2.8) = 3.
    const double radius = std::round(plate.height() * 0.2);
    path.addRoundedRect(plate, radius, radius);
    painter.fillPath(path, plateColor(dark, m_highlighted));
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        // Rounding puts the image's corner on whole points.
        const QPointF origin(
            std::round(plate.center().x() - size.width() / 2), std::round(plate.center().y() - size.height() / 2));
        painter.drawImage(QRectF(origin, size), m_image);
    } else {
        const double pad = std::ceil(pointSizeOf(m_font) * 0.35);
        // The text colour follows the brightness of the view's base colour, whereas the plate
        // follows drawsDark. Without a view the text is black.
        const bool darkBackground = view && view->palette().color(QPalette::Base).valueF() <= 0.5;
        painter.setFont(m_font);
        painter.setPen(darkBackground ? Qt::white : Qt::black);
        const double baseline = frame.top() + frame.height() - baselineFromBottom;
        // Cuts off a title wider than the space between the pads; restore() below removes the clip
        // again.
        painter.setClipRect(frame.adjusted(pad, 0, -pad, 0));
        painter.drawText(QPointF(frame.x() + pad, baseline), m_title);
    }
    painter.restore();
}

bool ButtonTextAttachmentCell::trackMouse(const Event& event, QRectF frame, QWidget* view, bool untilMouseUp)
{
    if (!untilMouseUp || !view)
        return false;
    if (event.type() == EventType::LeftMouseDown)
        setHighlighted(true);
    // trackMouse returns at once and the watcher finishes the press later. The callback captures
    // the cell, so the cell must live until the release. The frame is the one from the time of the
    // press.
    new ReleaseWatcher(view, frame, [this](bool inside) {
        setHighlighted(false);
        // The highlight is already off when the action runs, and a release outside the frame
        // cancels the click.
        if (inside && m_action)
            m_action(this);
    });
    return true;
}

} // namespace qv

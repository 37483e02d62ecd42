/*
 * Measures and paints a placeholder's pill from its string, using whatever font and theme apply at
 * the time of the call. Layout calls cellFrameForTextContainer, which settles the width;
 * drawWithFrame keeps that width but takes top and height from the line fragment. Both get the
 * font from fontOfView, so text is drawn at the size it was measured. Of the cell's own fields
 * only the string matters here. The static helpers hold the arithmetic for width, vertical
 * placement and selected brightness.
 */
#include "editor/view/editor_placeholder_cell.h"

#include "editor/view/editor.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"
#include "platform/text/layout_manager.h"
#include "platform/text/string_drawing.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace qv {

namespace {

// An editor answers with its own font. Another view gives the font from its typing attributes, and
// a null view, or one without such a font, falls back to the layout default.
QFont fontOfView(const TextView* view)
{
    if (const auto* editor = qobject_cast<const Editor*>(view))
        return editor->font();
    if (view) {
        const QVariant font = view->typingAttributes().value(FontAttributeName);
        if (font.canConvert<QFont>())
            return font.value<QFont>();
    }
    return LayoutManager::defaultFont();
}

Attributes pillAttributes(QColor foreground)
{
    // Text too wide for a capped pill is cut at its tail instead of wrapping.
    ParagraphStyle style;
    style.lineBreakMode = ParagraphStyle::LineBreakMode::ByTruncatingTail;
    return { { ForegroundColorAttributeName, foreground },
        { ParagraphStyleAttributeName, QVariant::fromValue(style) } };
}

bool isDark(QColor color)
{
    // HSV value is the largest of the three channels, so pure blue (0, 0, 255) scores 1.0 and
    // counts as light. An invalid colour counts as light too, which gives black text.
    return color.isValid() && color.toHsv().valueF() < 0.5;
}

} // namespace

EditorPlaceholderCell::EditorPlaceholderCell(const QString& string)
    : m_string(string)
{
}

std::size_t EditorPlaceholderCell::hash() const
{
    // Uses the string alone, to agree with isEqual. Changing the string changes the hash, so do
    // not do it while the cell is a key in a hashed container.
    return std::hash<QString> {}(m_string);
}

Attributes EditorPlaceholderCell::attributes()
{
    return pillAttributes(isDark(Editor::themeColors().background) ? Qt::white : Qt::black);
}

Attributes EditorPlaceholderCell::selectedAttributes()
{
    // The selected fill is an opaque shade of the foreground, so the text takes the background
    // colour to stand out from it.
    return pillAttributes(Editor::themeColors().background);
}

double EditorPlaceholderCell::pillWidth(double pointSize, double textWidth, double containerWidth, double headIndent)
{
    // At 13 points with text 40.2 wide this is 2 x 7 + 41 = 55. A container 50 wide with no indent
    // caps it at 45.
    const double width = 2 * std::round(pointSize * 0.5) + std::ceil(textWidth);
    return std::min(width, containerWidth - 5 - headIndent);
}

QRectF EditorPlaceholderCell::cellFrameForTextContainer(TextContainer* container, QRectF, QPointF, Index characterIndex)
{
    if (!container)
        return {};
    const QFont font = fontOfView(container->textView());
    Attributes measured = attributes();
    measured.insert(FontAttributeName, font);
    const double textWidth = sizeWithAttributes(singleLineString(m_string), measured).width();
    double headIndent = 0;
    double height = QFontMetricsF(font).ascent();
    if (LayoutManager* lm = container->layoutManager(); lm && lm->textStorage()) {
        TextStorage* storage = lm->textStorage();
        // An index outside the storage keeps the defaults: no indent and a height of one ascent.
        if (characterIndex >= 0 && characterIndex < storage->length()) {
            headIndent = ParagraphStyle::fromAttributes(storage->attributesAtIndex(characterIndex, nullptr)).headIndent;
            Index start = 0, end = 0, contentsEnd = 0;
            storage->string().getLineStart(&start, &end, &contentsEnd, { characterIndex, 1 });
            // A pill that is its line's only character has no neighbours to give the line its
            // height, so it claims a full default line.
            if (start == characterIndex && end == characterIndex + 1)
                height = lm->defaultLineHeightForFont(font);
        }
    }
    return QRectF(0, 0, pillWidth(font.pointSizeF(), textWidth, container->size().width(), headIndent), height);
}

QRectF EditorPlaceholderCell::verticallyPlacedShape(
    QRectF frame, double pixelRatio, double descent, double fontHeight, QRectF shape, double verticalOffset)
{
    const double h = std::round(1.15 * fontHeight);
    if (frame.height() <= h)
        return shape;
    // Whole points below a ratio of 2, half points from there on.
    const double scale = pixelRatio >= 2 ? 2 : 1;
    // Y grows downwards here: the baseline lies verticalOffset above the frame's bottom, and the
    // font's box reaches descent below it.
    const double baseline = frame.bottom() - verticalOffset;
    const double boxBottom = baseline + descent;
    // With fontHeight 16, h is 18. A frame bottom of 100, offset 5 and descent 4 put the font's
    // box at 83 to 99, so y is 99 - 16 - 1 = 82 and the pill runs from 82 to 100, centred on 91
    // like the box.
    const double y = std::round((boxBottom - fontHeight - (h - fontHeight) * 0.5) * scale) / scale;
    // QRectF::setY moves the top edge and leaves the bottom, which alters the height, so setHeight
    // has to come second.
    shape.setY(y);
    shape.setHeight(h);
    return shape;
}

double EditorPlaceholderCell::selectedFillBrightness(double backgroundBrightness, bool darkBackground)
{
    // On dark backgrounds the result stays between 0.65 and 0.85: 0.1 gives 0.75, and anything
    // from 0.2 up gives 0.85.
    return darkBackground ? std::min(0.2, backgroundBrightness) + 0.65 : 0.6;
}

void EditorPlaceholderCell::drawWithFrame(
    QPainter& painter, QRectF frame, QWidget* controlView, Index characterIndex, LayoutManager* lm)
{
    TextView* view = lm ? lm->firstTextView() : nullptr;
    if (!view)
        return;
    const QRectF line
        = lm->lineFragmentRectForGlyphAtIndex(characterIndex, nullptr, true).translated(view->textContainerOrigin());
    frame.setY(line.y());
    frame.setHeight(line.height());
    const bool selected = RangeArray(view->selectedRanges()).containsRange({ characterIndex, 1 }, false);
    const QFont font = fontOfView(view);
    const QFontMetricsF metrics(font);
    Attributes text = selected ? selectedAttributes() : attributes();
    text.insert(FontAttributeName, font);
    double baselineOffset = lm->typesetter().baselineOffsetInLayoutManager(lm, characterIndex);
    // Keeps at least the font's descent below the baseline, so that descenders fit inside the
    // frame.
    if (baselineOffset < metrics.descent())
        baselineOffset = std::ceil(metrics.descent());
    const double fontHeight = metrics.ascent() + metrics.descent();
    const double ratio = controlView ? controlView->devicePixelRatioF() : 1;
    const QRectF shape = verticallyPlacedShape(frame, ratio, metrics.descent(), fontHeight, frame, baselineOffset);

    const EditorThemeColors colors = Editor::themeColors();
    const bool dark = isDark(colors.background);
    QColor fill = colors.foreground.isValid() ? colors.foreground : QColor(Qt::black);
    if (!selected) {
        fill.setAlphaF(fill.alphaF() * (dark ? 0.35 : 0.15));
    } else {
        const QColor hsv = fill.toHsv();
        // Qt reports a hue of -1 for greys. Raising it to 0 is harmless because their saturation
        // is 0.
        fill = QColor::fromHsvF(std::max(0.0f, hsv.hsvHueF()), hsv.hsvSaturationF(),
            selectedFillBrightness(colors.background.toHsv().valueF(), dark), 1.0);
    }
    QPainterPath path;
    // Rounding up makes the ends full half circles: a height of 19 asks for 10, which Qt limits to
    // 9.5.
    const double radius = std::ceil(shape.height() * 0.5);
    path.addRoundedRect(shape, radius, radius);
    painter.save();
    // Intersecting keeps any clip the caller has set, while stopping a pill that is placed partly
    // outside the frame from painting over other lines.
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    const double pad = std::ceil(font.pointSizeF() * 0.5);
    // The rectangle's y is the text's baseline, the same one verticallyPlacedShape centres the
    // pill around, not the top of the text.
    drawWithRect(painter, m_string,
        QRectF(frame.x() + pad, frame.bottom() - baselineOffset, frame.width() - 2 * pad, frame.height()),
        UsesDeviceMetrics, text);
    painter.restore();
}

} // namespace qv

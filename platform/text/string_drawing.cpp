/*
 * Measures and draws short texts by building a QTextLayout, laying out its lines and dropping it
 * again. Both drawWithRect() overloads turn their attributes into format ranges and pass them to
 * draw(), which handles truncation, wrapping, alignment and the choice between baseline and
 * top-left origin. Measuring uses the same font lookup as drawing, but lays out its lines without
 * a width limit.
 */
#include "platform/text/string_drawing.h"

#include "platform/text/attributed_string.h"
#include "platform/text/layout_manager.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace qv {

namespace {

QFont fontOf(const Attributes& attributes)
{
    const QVariant font = attributes.value(FontAttributeName);
    return font.canConvert<QFont>() ? font.value<QFont>() : LayoutManager::defaultFont();
}

QTextCharFormat formatOf(const Attributes& attributes)
{
    QTextCharFormat format;
    // All font properties are set, so that a run takes nothing from the layout's own font.
    format.setFont(fontOf(attributes), QTextCharFormat::FontPropertiesAll);
    const QVariant color = attributes.value(ForegroundColorAttributeName);
    // Black is set explicitly, so the painter's current pen does not colour the text.
    format.setForeground(color.canConvert<QColor>() ? color.value<QColor>() : QColor(Qt::black));
    return format;
}

void draw(QPainter& painter, QString text, const QList<QTextLayout::FormatRange>& formats, const Attributes& first,
    QRectF rect, StringDrawingOptions options)
{
    // The first character's attributes decide the paragraph style and the base font for the whole
    // text.
    const ParagraphStyle style = ParagraphStyle::fromAttributes(first);
    const QFont font = fontOf(first);
    const bool multiLine = options & UsesLineFragmentOrigin;
    if (style.lineBreakMode == ParagraphStyle::LineBreakMode::ByTruncatingTail) {
        // Only the first line is shown, cut with an ellipsis where it does not fit.
        text = text.section(QLatin1Char('\n'), 0, 0);
        text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    } else if (!multiLine) {
        // QTextLayout breaks lines at U+2028 even without wrapping. One character replaces one, so
        // the format ranges still fit.
        text.replace(QLatin1Char('\n'), QChar(0x2028));
    }
    QTextLayout layout(text, font);
    QList<QTextLayout::FormatRange> clipped;
    for (QTextLayout::FormatRange range : formats) {
        // Truncation may have shortened the text. If 8 characters are left, a run at 6 of length 5
        // is cut to 2, and a run at 9 gets -1 and is dropped.
        range.length = std::min(range.length, int(text.size()) - range.start);
        if (range.length > 0)
            clipped.append(range);
    }
    layout.setFormats(clipped);
    QTextOption option;
    // Truncated text stays on one line even with a line-fragment origin.
    option.setWrapMode(multiLine && style.lineBreakMode != ParagraphStyle::LineBreakMode::ByTruncatingTail
            ? QTextOption::WrapAtWordBoundaryOrAnywhere
            : QTextOption::NoWrap);
    option.setAlignment(style.qtAlignment());
    layout.setTextOption(option);
    double y = style.paragraphSpacingBefore;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the height and ascent are read; it also drives wrapping
        // and alignment.
        line.setLineWidth(rect.width());
        // Without a line-fragment origin the rect's origin is the first baseline.
        if (!multiLine && line.lineNumber() == 0)
            y -= line.ascent();
        line.setPosition(QPointF(0, y));
        y += line.height() + style.lineSpacing;
    }
    layout.endLayout();
    painter.save();
    // Line positions are relative to the rect's corner: with top 50, ascent 12 and no spacing
    // before, the first line starts at 38 and its baseline is at 50. The rect's height is not
    // read, so lines below it are drawn as well.
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

} // namespace

QSizeF sizeWithAttributes(const QString& string, const Attributes& attributes)
{
    // Newlines become line breaks, so "ab\ncd" yields the width of the wider line and the height
    // of both. Of the attributes, just the font counts.
    QTextLayout layout(QString(string).replace(QLatin1Char('\n'), QChar(0x2028)), fontOf(attributes));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double width = 0, height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Wide enough not to limit a short text; naturalTextWidth() then gives the width really
        // used.
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    return { width, height };
}

void drawWithRect(
    QPainter& painter, const QString& string, QRectF rect, StringDrawingOptions options, const Attributes& attributes)
{
    QTextLayout::FormatRange all;
    all.start = 0;
    all.length = int(string.size());
    all.format = formatOf(attributes);
    draw(painter, string, { all }, attributes, rect, options);
}

void drawWithRect(QPainter& painter, const AttributedString& string, QRectF rect, StringDrawingOptions options)
{
    QList<QTextLayout::FormatRange> formats;
    // Neighbouring runs with equal attributes need not be joined, since they draw the same either
    // way.
    string.enumerateAttributes({ 0, string.length() }, AttributeEnumerationOption::LongestEffectiveRangeNotRequired,
        [&](const Attributes& attributes, Range run, bool*) {
            QTextLayout::FormatRange range;
            range.start = int(run.location);
            range.length = int(run.length);
            range.format = formatOf(attributes);
            formats.append(range);
        });
    // An empty string has no index 0 to ask for, so it gets empty attributes and thus the
    // defaults.
    const Attributes first = string.length() > 0 ? string.attributesAtIndex(0, nullptr) : Attributes();
    draw(painter, string.string().toQString(), formats, first, rect, options);
}

} // namespace qv

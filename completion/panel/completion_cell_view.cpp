/*
 * Paints one row of the completion list into whatever rectangle the view passes in. The static
 * helpers turn a row's height and width into rectangles and a candidate into emphasis ranges,
 * colours and fonts; paint looks the candidate up by row number, then combines their results.
 * Drawing runs in layers: selection fill, icon, docs button, type, then display text piece by
 * piece. Painting also records which rows were drawn and which did not fit, so isTruncated answers
 * for a row's latest painting, not for its current data.
 */
#include "completion/panel/completion_cell_view.h"

#include "controls/symbol_kind_image.h"
#include "foundation/fuzzy_matcher.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace qv {

namespace {

// Halves go away from zero, so 2.5 becomes 3.
double roundHalfAway(double value)
{
    return std::round(value);
}

// Text segments of the display string with their emphasis, in order.
struct Segment {
    QString text;
    bool emphasized = false;
};

// The ranges are expected in ascending order. Each is clamped to start no earlier than the
// previous one ended and to stay inside the text, so overlapping or overlong ranges never repeat
// characters and the pieces joined together give the display string back. For "fooBar" with ranges
// (0,1) and (3,1) the result is "f" emphasised, "oo" plain, "B" emphasised, "ar" plain.
QList<Segment> segmentsOf(const QString& display, const QList<Range>& emphasized)
{
    QList<Segment> segments;
    Index at = 0;
    for (const Range& range : emphasized) {
        const Index start = std::clamp<Index>(range.location, at, display.size());
        const Index end = std::clamp<Index>(range.location + range.length, start, display.size());
        if (start > at)
            segments.append({ display.mid(at, start - at), false });
        if (end > start)
            segments.append({ display.mid(start, end - start), true });
        at = end;
    }
    if (at < display.size())
        segments.append({ display.mid(at), false });
    return segments;
}

// The bookmark glyph of the docs button: a ribbon with a notch at its foot.
void drawBookmark(QPainter& painter, const QRectF& rect)
{
    QPainterPath path;
    path.moveTo(rect.left(), rect.top());
    path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.right(), rect.bottom());
    // The notch reaches up by 0.35 of the width: 3.85 for a glyph 11 wide.
    path.lineTo(rect.center().x(), rect.bottom() - rect.width() * 0.35);
    path.lineTo(rect.left(), rect.bottom());
    path.closeSubpath();
    painter.fillPath(path, Qt::white);
}

} // namespace

// The callback is kept and called at every painting, so what it captures must stay valid as long
// as rows are drawn.
CompletionCellView::CompletionCellView(RowValue rowValue, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rowValue(std::move(rowValue))
{
}

// The square depends on the height alone: height 20 gives a margin of 2 and a side of 16, height
// 25 a margin of 3 and a side of 19.
QRectF CompletionCellView::imageRectForBounds(const QRectF& bounds)
{
    const double h = bounds.height();
    const double m = roundHalfAway(h / 10);
    const double s = roundHalfAway(h - 2 * m);
    return QRectF(m, m, s, s);
}

double CompletionCellView::xMarginForBounds(const QRectF& bounds)
{
    return std::ceil(bounds.height() / 2);
}

// The values are fractional: for a row 300 by 20 the left edge is 277.6 and the top 2.4.
// rowGeometry rounds them.
QRectF CompletionCellView::docsButtonRectForBounds(const QRectF& bounds)
{
    const double h = bounds.height();
    return QRectF(bounds.width() - 0.12 * h - h, 0.12 * h, h, 0.76 * h);
}

// For a row 300 by 20 with a type width of 60, the icon ends at 18, the type starts at 28 and the
// text at 98. With a type width of 0 the first margin is dropped, so the text starts at 28, one
// margin after the icon rather than two.
CompletionCellView::RowGeometry CompletionCellView::rowGeometry(const QRectF& bounds, double typeWidth, bool showsDocsButton)
{
    const double h = bounds.height();
    const QRectF image = imageRectForBounds(bounds);
    const double x = xMarginForBounds(bounds);
    RowGeometry geometry;
    geometry.type = QRectF(image.right() + (typeWidth > 0 ? x : 0), 0, typeWidth, h);
    geometry.display = QRectF(geometry.type.x() + typeWidth + x, 0, 0, h);
    geometry.display.setRight(bounds.right());
    if (showsDocsButton) {
        const QRectF button = docsButtonRectForBounds(bounds);
        // The edges are rounded, not the size, so the button lands on whole units: 277.6 to 297.6
        // becomes 278 to 298.
        geometry.docsButton = QRectF(QPointF(std::round(button.left()), std::round(button.top())),
            QPointF(std::round(button.right()), std::round(button.bottom())));
        geometry.display.setRight(geometry.docsButton.left());
    }
    return geometry;
}

// Explicit ranges from the candidate win. Otherwise the place of the string in the display is
// worked out in three steps: the whole string, then a shared beginning, then single words. The
// matcher then looks for the typed word with those places as its search ranges.
QList<Range> CompletionCellView::emphasisedRanges(const Completion& completion)
{
    const QString display = completion.display.isEmpty() ? completion.string : completion.display;
    const QString& string = completion.string;
    QList<Range> search = completion.stringRangesInDisplay;
    if (search.isEmpty() && !string.isEmpty()) {
        if (const qsizetype found = display.indexOf(string, 0, Qt::CaseInsensitive); found >= 0) {
            search.append(Range(found, string.size()));
        } else {
            qsizetype common = 0;
            while (common < display.size() && common < string.size()
                && display.at(common).toCaseFolded() == string.at(common).toCaseFolded())
                ++common;
            // One shared character is too likely a coincidence. "foreach" shown as "for (x)"
            // shares three, so the first three characters are searched.
            if (common >= 2) {
                search.append(Range(0, common));
            } else {
                // Words of the display, each claiming its first unclaimed occurrence in the string.
                QList<Range> claimed;
                QTextBoundaryFinder words(QTextBoundaryFinder::Word, display);
                qsizetype start = 0;
                while (words.toNextBoundary() >= 0) {
                    const qsizetype end = words.position();
                    const QString word = display.mid(start, end - start);
                    const bool isWord = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
                    if (isWord) {
                        // Tries later occurrences until one is free. With display "to to" and
                        // string "x_to", the first "to" claims position 2 and the second finds
                        // nothing left, so it is not searched.
                        for (qsizetype from = 0;;) {
                            const qsizetype at = string.indexOf(word, from, Qt::CaseInsensitive);
                            if (at < 0)
                                break;
                            const Range place(at, word.size());
                            const bool taken = std::any_of(claimed.begin(), claimed.end(),
                                [&](const Range& r) { return intersectionRange(r, place).length > 0; });
                            if (!taken) {
                                // The claim is a position in the string, while the search range
                                // below is the word's position in the display; the two must not be
                                // mixed.
                                claimed.append(place);
                                search.append(Range(start, word.size()));
                                break;
                            }
                            from = at + 1;
                        }
                    }
                    start = end;
                }
            }
        }
    }
    // With nothing typed or no place found, the text is drawn without emphasis.
    if (search.isEmpty() || completion.word.isEmpty())
        return {};
    QList<Range> found;
    fuzzySearch(display, completion.word, &search, &found, {}, nullptr);
    return found;
}

QColor CompletionCellView::typeColor(bool dark, bool selected)
{
    if (dark)
        return selected ? QColor::fromRgbF(0.8f, 0.8f, 0.8f) : QColor::fromRgbF(0.531f, 0.719f, 1.0f);
    return selected ? QColor::fromRgbF(0.9f, 0.9f, 0.9f) : QColor::fromRgbF(0, 0.255f, 1.0f);
}

// Emphasis uses weight when the font has a distinct bold. When it has none, or is bold already,
// plain text is made fainter instead, so the typed characters still stand out.
CompletionCellView::TextStyle CompletionCellView::stringStyle(const QFont& font, bool emphasized, bool dark, bool selected)
{
    QFont bold = font;
    bold.setBold(true);
    const bool hasBold = QFontInfo(bold).bold() && !QFontInfo(font).bold();
    const double base = hasBold ? 0.9 : 0.8;
    TextStyle style { emphasized && hasBold ? bold : font, {} };
    const auto white = [](double level, double alpha = 1.0) {
        return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
    };
    if (dark) {
        const double alpha = !hasBold && !emphasized ? 0.8 : 1.0;
        if (!selected)
            style.color = white(emphasized ? 0.9 : 0.8, alpha);
        else
            style.color = white(emphasized ? 1.0 : base, alpha);
    } else {
        const double alpha = emphasized || hasBold ? 1.0 : (selected ? 0.8 : 0.75);
        style.color = selected ? white(1.0, alpha) : white(0.1, alpha);
    }
    return style;
}

// A press whose mouse has moved off the button falls back to the idle value.
double CompletionCellView::docsButtonOpacity(bool hover, bool pressed)
{
    if (pressed && hover)
        return 0.6;
    return hover ? 0.5 : 0.4;
}

// This stores the state without asking for a repaint; the caller has to update the affected rows.
void CompletionCellView::setDocsButtonState(int hoverRow, int pressedRow)
{
    m_hoverRow = hoverRow;
    m_pressedRow = pressedRow;
}

// The width is a token value, since paint takes the real one from the option's rectangle.
QSize CompletionCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(1, m_rowHeight);
}

void CompletionCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    // Recorded before the candidate is looked up, so rows without one count too, and a row drawn
    // twice appears twice.
    m_paintedRows.append(row);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    // From here on coordinates are relative to the row, as the geometry helpers expect. Each way
    // out must restore the painter, or the shift would carry into the next row.
    painter->translate(option.rect.topLeft());
    const QRectF bounds(0, 0, option.rect.width(), option.rect.height());
    if (selected && m_drawsSelection)
        painter->fillRect(bounds, m_selectionColor.isValid() ? m_selectionColor : option.palette.highlight().color());

    const CompletionPtr item = m_rowValue ? m_rowValue(row) : nullptr;
    if (!item) {
        painter->restore();
        return;
    }
    const QVariantMap& extra = item->extraData;
    const QFont font = extra.value(QStringLiteral("_font")).canConvert<QFont>()
        ? extra.value(QStringLiteral("_font")).value<QFont>()
        : option.font;
    // A missing key reads as 0, which means no type column.
    const double typeWidth = extra.value(QStringLiteral("_typeWidth")).toDouble();
    const bool showsDocsButton = extra.value(QStringLiteral("_showsDocsButton")).toBool();
    const double h = bounds.height();

    // Icon.
    const QRectF imageRect = imageRectForBounds(bounds);
    const QVariant image = extra.value(QStringLiteral("_image"));
    // The candidate's own image goes before the kind's symbol; a null image falls through to the
    // symbol.
    if (image.canConvert<QImage>() && !image.value<QImage>().isNull())
        painter->drawImage(imageRect, image.value<QImage>());
    else if (const auto kindImage = SymbolKindImage::imageForKind(item->kind))
        kindImage->draw(*painter, imageRect, m_dark);

    // The button takes room on the selected row alone, so the same text may fit unselected and be
    // cut when selected.
    const RowGeometry geometry = rowGeometry(bounds, typeWidth, selected && showsDocsButton);
    const QRectF typeRect = geometry.type;
    const QRectF displayRect = geometry.display;
    const QString display = item->display.isEmpty() ? item->string : item->display;
    const QList<Segment> segments = segmentsOf(display, emphasisedRanges(*item));

    if (!geometry.docsButton.isEmpty()) {
        const QRectF button = geometry.docsButton;
        const double radius = roundHalfAway(0.1 * h);
        QPainterPath rounded;
        rounded.addRoundedRect(button, radius, radius);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(rounded, QColor::fromRgbF(1, 1, 1, float(docsButtonOpacity(m_hoverRow == row, m_pressedRow == row))));
        const double glyphWidth = std::round(0.55 * h);
        const double glyphHeight = std::round(glyphWidth * 1.25);
        drawBookmark(*painter, QRectF(button.center().x() - glyphWidth / 2, button.center().y() - glyphHeight / 2,
                                   glyphWidth, glyphHeight)
                                   .intersected(button));
    }

    // Truncation.
    const QString type = item->type;
    const QFontMetricsF typeMetrics(font);
    const double typeTextWidth = typeMetrics.horizontalAdvance(type);
    double displayTextWidth = 0;
    for (const Segment& segment : segments)
        displayTextWidth += QFontMetricsF(stringStyle(font, segment.emphasized, m_dark, selected).font).horizontalAdvance(segment.text);
    // Each piece was measured in its own font because bold text can be wider. An exact fit is not
    // truncated, while a type wider than its column is, even when the display text fits.
    m_truncated.insert(row, displayRect.width() < displayTextWidth || typeWidth < typeTextWidth);

    // Texts, vertically centred in the row.
    if (!type.isEmpty() && typeWidth > 0) {
        painter->setFont(font);
        painter->setPen(typeColor(m_dark, selected));
        painter->drawText(typeRect, Qt::AlignRight | Qt::AlignVCenter,
            typeMetrics.elidedText(type, Qt::ElideRight, typeRect.width()));
    }
    painter->setClipRect(displayRect);
    double penX = displayRect.x();
    const double available = displayRect.right();
    for (const Segment& segment : segments) {
        const TextStyle style = stringStyle(font, segment.emphasized, m_dark, selected);
        const QFontMetricsF metrics(style.font);
        QString text = segment.text;
        const double width = metrics.horizontalAdvance(text);
        // The first piece that overflows is shortened to the room left, and later pieces are
        // dropped. With the text ending at 278 and the pen at 198, a piece 90 wide would reach
        // 288, so it is elided to 80.
        const bool last = penX + width > available;
        if (last)
            text = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, available - penX));
        painter->setFont(style.font);
        painter->setPen(style.color);
        painter->drawText(QRectF(penX, 0, available - penX, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        penX += metrics.horizontalAdvance(text);
        if (last)
            break;
    }
    // This also removes the clip set for the display text.
    painter->restore();
}

} // namespace qv

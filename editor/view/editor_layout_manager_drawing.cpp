// Drawing of the editor's layout manager: backgrounds and the selection around hidden text,
// placeholder cells, invisible-character marks and underline bars of its own geometry.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_placeholder_cell.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace qv {

namespace {

// Paints an editor's text in two passes. The background pass fills attribute backgrounds, marked
// text and the selection, then puts placeholder cells on top. The glyph pass draws the pieces
// outside hidden ranges, each with its invisible marks underneath, and adds underline bars last.
// Choosing the marks (invisiblesToMark) works on plain text and is separate from placing and
// painting them. Colours travel to drawInvisibleMark and drawCustomUnderline through the painter's
// brush, so callers set the brush first.
QColor colorOf(const Attributes& attributes, const QString& name)
{
    const QVariant value = attributes.value(name);
    return value.canConvert<QColor>() ? value.value<QColor>() : QColor();
}

// Text without a usable font attribute is measured with the default font.
QFont fontOf(const Attributes& attributes)
{
    const QVariant value = attributes.value(FontAttributeName);
    return value.canConvert<QFont>() ? value.value<QFont>() : LayoutManager::defaultFont();
}

// Rounds the edges and not the size, so two rects that share an edge at 10.4 both put it at 10 and
// leave no gap or overlap.
QRectF pixelAligned(QRectF rect)
{
    return QRectF(QPointF(std::round(rect.left()), std::round(rect.top())),
        QPointF(std::round(rect.right()), std::round(rect.bottom())));
}

// Only these two count as indentation; isWhitespace is wider and also accepts line breaks and the
// no-break space.
bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isWhitespace(char16_t c)
{
    return QChar(c).isSpace();
}

} // namespace

QColor EditorLayoutManager::inactiveSelectionColor(QColor color)
{
    const QColor rgb = color.toRgb();
    // A colour of (0.2, 0.4, 0.9) becomes a grey of 0.5, and full opacity becomes 0.7.
    const double white = (rgb.redF() + rgb.greenF() + rgb.blueF()) / 3;
    return QColor::fromRgbF(float(white), float(white), float(white), float(rgb.alphaF() * 0.7));
}

void EditorLayoutManager::drawBackgroundForGlyphRange(QPainter& painter, Range glyphRange, QPointF origin)
{
    TextView* view = firstTextView();
    Editor* e = editor();
    // Hidden ranges and placeholders belong to an Editor; for another view the base class draws
    // the background.
    if (!view || !textStorage() || !e)
        return LayoutManager::drawBackgroundForGlyphRange(painter, glyphRange, origin);
    const Range range = characterRangeForGlyphRange(glyphRange, nullptr);
    const Index length = numberOfGlyphs();
    painter.save();
    painter.setPen(Qt::NoPen);
    // Background runs, except over hidden text (a placeholder's first character still counts).
    const RangeArray pieces = RangeArray { range }.minusRanges(e->hiddenRangesExcludingAttachmentCells());
    RunStyles& styles = runStyles();
    styles.trim();
    for (const Range piece : pieces) {
        for (Index position = piece.location; position < std::min(piece.end(), length);) {
            Range run;
            const QColor& background = styles.of(attributesForDrawingAtIndex(position, &run)).background;
            // A run may reach beyond the piece, into hidden text or past what is to be drawn, so
            // it is cut to the piece and to the text.
            const Index end = std::min({ run.end(), piece.end(), length });
            if (background.isValid()) {
                for (const QRectF& rect :
                    rectArrayForCharacterRange({ position, end - position }, Range::invalid(), container()))
                    painter.fillRect(pixelAligned(rect.translated(origin)), background);
            }
            // Moves on by at least one character, so an empty run cannot stall the loop.
            position = std::max(end, position + 1);
        }
    }
    // Marked text is filled over the run backgrounds and under the selection; the order of these
    // blocks decides what covers what.
    const QColor marked = colorOf(view->markedTextAttributes(), BackgroundColorAttributeName);
    if (view->hasMarkedText() && marked.isValid()) {
        const Range inside = intersectionRange(view->markedRange(), range);
        if (inside.length > 0) {
            for (const QRectF& rect : rectArrayForCharacterRange(inside, Range::invalid(), container()))
                painter.fillRect(pixelAligned(rect.translated(origin)), marked);
        }
    }
    // The selection; a placeholder selected exactly draws its own selected look.
    const QColor selected = colorOf(view->selectedTextAttributes(), BackgroundColorAttributeName);
    if (selected.isValid()) {
        // The normal colour needs both the focus and an active window, unless the setting asks for
        // the same colour everywhere.
        const bool active = (view->hasFocus() && view->window() && view->window()->isActiveWindow())
            || m_useSameSelectionColorWhenInactive;
        const QColor fill = active ? selected : inactiveSelectionColor(selected);
        const QList<Range> selections = view->selectedRangesForLayoutManager();
        QPainterPath path;
        for (const Range selection : selections) {
            // An empty drawn range is treated as one character long, so a selection that covers
            // that position is still found. That position may be the end of the text, hence the
            // check against length before the hidden range is looked up.
            const Range x = intersectionRange(selection, { range.location, std::max<Index>(range.length, 1) });
            if (selection.length == 0 || x.length == 0)
                continue;
            EditorPlaceholderCell* cell = nullptr;
            const Range hidden
                = x.location < length ? e->hiddenRangeEnclosingCharacterIndex(x.location, &cell) : Range();
            // Skipped only if the selection is exactly the placeholder's range and all of it is
            // being drawn. A selection that reaches further is filled behind the cell as usual.
            if (cell && hidden == x && selection == x)
                continue;
            // Passing x as the selected range too asks for selection rects; the background runs
            // above pass an invalid range there.
            for (const QRectF& rect : rectArrayForCharacterRange(x, x, container()))
                path.addRect(pixelAligned(rect.translated(origin)));
        }
        painter.fillPath(path, fill);
    }
    painter.restore();
    // Placeholder cells in place of their token's first character.
    if (range.length > 0) {
        // Runs after the selection fill, so the cells lie on top of it, and after the painter is
        // restored, so they do not inherit the missing pen. The box is that of a single character,
        // the one at the reported index.
        e->hiddenRangesEnumerateAttachmentCellsInRange(
            range, false, [&](Index index, EditorPlaceholderCell* cell, Range, bool&) {
                const QRectF box = boundingRectForGlyphRange({ index, 1 }, container()).translated(origin);
                showAttachmentCell(painter, cell, box, index);
            });
    }
}

void EditorLayoutManager::drawGlyphsForGlyphRange(QPainter& painter, Range glyphRange, QPointF origin)
{
    Editor* e = editor();
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, m_antialiasesFonts);
    const Range range = characterRangeForGlyphRange(glyphRange, nullptr);
    // Without hidden ranges the whole range is drawn in one go; otherwise each visible piece gets
    // its own marks and glyphs.
    if (!e || e->hiddenRanges().isEmpty()) {
        drawGlyphsAndInvisiblesForGlyphRange(painter, range, origin);
    } else {
        // Hidden glyphs are never drawn.
        for (const Range piece : RangeArray { range }.minusRanges(e->hiddenRanges().ranges()))
            drawGlyphsAndInvisiblesForGlyphRange(painter, piece, origin);
    }
    // Comes after the glyphs of every piece, so the bars lie over the text.
    drawCustomUnderlineForGlyphRange(painter, range, origin);
    painter.restore();
}

// The indexes in range, in selectedRanges and in the result all count from the start of text. The
// text should hold whole lines, because leading and trailing whitespace are judged by scanning to
// both ends of the line, beyond range if necessary.
QList<Index> EditorLayoutManager::invisiblesToMark(const QString& text, Range range, const QString& invisibles,
    qint64 mode, bool usesSpacesIndentation, const QList<Range>& selectedRanges)
{
    QList<Index> marked;
    const RangeArray selections(selectedRanges);
    const Index length = text.size();
    auto lineStartOf = [&](Index i) {
        while (i > 0 && text.at(i - 1) != u'\n' && text.at(i - 1) != u'\r')
            --i;
        return i;
    };
    auto contentsEndOf = [&](Index i) {
        while (i < length && text.at(i) != u'\n' && text.at(i) != u'\r')
            ++i;
        return i;
    };
    for (Index i = range.location; i < std::min(range.end(), length); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!invisibles.contains(QChar(c)))
            continue;
        const Index start = lineStartOf(i);
        const Index contentsEnd = contentsEndOf(i);
        // Leading means that everything from the line start up to and including this character is
        // a space or tab.
        bool leading = true;
        for (Index k = start; k < i && leading; ++k)
            leading = isBlank(text.at(k).unicode());
        leading = leading && isBlank(c);
        // Steps back over whitespace to just after the last visible character. In "ab  " followed
        // by a line break the contents end at 4 and this stops at 2, so indexes 2 and 3 are
        // trailing. On a blank line it stops at the line start, which makes the blanks there both
        // leading and trailing.
        Index lastContent = contentsEnd;
        while (lastContent > start && isWhitespace(text.at(lastContent - 1).unicode()))
            --lastContent;
        const bool terminator = c == u'\n' || c == u'\r';
        const bool trailing = !terminator && i >= lastContent && i < contentsEnd;
        // Marks whitespace that stands out: indentation of the kind the setting does not use, and
        // blanks at the line's end. Leading is tested first, so on a blank line indented in the
        // expected way nothing is marked.
        auto modeTwo = [&] {
            if (leading)
                return (c == u'\t' && usesSpacesIndentation) || (c == u' ' && !usesSpacesIndentation);
            if ((c == u' ' || c == u'\t') && trailing) {
                // Not while the caret (the next selection) stands later on the line.
                for (const Range s : selectedRanges) {
                    // The first selection that starts after i decides, so the ranges are expected
                    // in ascending order. In "ab  " with the caret at 4, neither blank is marked;
                    // with the caret at 3, only the one at index 3 is.
                    if (s.location > i)
                        return s.location > contentsEnd;
                }
                return true;
            }
            return false;
        };
        bool mark = false;
        // Bit 4 limits marks to selected characters; with bit 2 as well, the mode 2 marks and
        // no-break spaces are added outside the selection. Without bit 4, modes 0 and 3 mark each
        // listed character, mode 1 marks leading and trailing whitespace and line ends, and other
        // values above 3 mark nothing.
        if (mode & 4) {
            if (selections.containsRange({ i, 1 }, false))
                mark = true;
            else if (mode & 2)
                mark = modeTwo() || c == 0x00A0;
        } else if (mode == 0 || mode == 3) {
            mark = true;
        } else if (mode == 1) {
            mark = leading || terminator || trailing;
        } else if (mode == 2) {
            mark = modeTwo();
        }
        if (mark)
            marked.append(i);
    }
    return marked;
}

void EditorLayoutManager::drawInvisibleMark(QPainter& painter, char16_t c, QRectF square, QRectF tabBand, double s)
{
    const QPointF o = square.topLeft();
    // Mark coordinates are fractions of the side s, counted from the square's top left, so the
    // shapes scale with the font.
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    QPen pen(painter.brush().color(), 0.15 * s);
    // Flat caps end the strokes exactly at the given points; other caps would lengthen them by
    // half the pen width.
    pen.setCapStyle(Qt::FlatCap);
    switch (c) {
    // A dot in the middle of the square: with a side of 10 it spans 3 to 7 in both directions.
    case u' ': {
        QPainterPath dot;
        dot.addEllipse(QRectF(at(0.3, 0.3), QSizeF(0.4 * s, 0.4 * s)));
        painter.fillPath(dot, painter.brush());
        break;
    }
    // The line follows the whole tab and not the square: a band 40 wide and 6 high gets a line
    // from 1.2 to 38.8.
    case u'\t': {
        painter.setPen(pen);
        const double h = tabBand.height();
        painter.drawLine(QPointF(tabBand.left() + 0.2 * h, tabBand.center().y()),
            QPointF(tabBand.right() - 0.2 * h, tabBand.center().y()));
        break;
    }
    // A stroke to the right that turns down at its end; the carriage return below has a full
    // upright there instead, which tells the two apart.
    case u'\n': {
        painter.setPen(pen);
        QPainterPath path(at(0.2, 0.5));
        path.lineTo(at(1, 0.5));
        path.lineTo(at(1, 0.9));
        painter.strokePath(path, pen);
        break;
    }
    case u'\r':
        painter.setPen(pen);
        painter.drawLine(at(0.2, 0.5), at(1, 0.5));
        painter.drawLine(at(1, 0.1), at(1, 0.9));
        break;
    // Two uprights joined by a crossbar; the right one begins where the bar ends, at 0.075 + 0.85
    // = 0.925.
    case 0x00A0:
        painter.fillRect(QRectF(at(0.075, 0.25), QSizeF(0.15 * s, 0.5 * s)), painter.brush());
        painter.fillRect(QRectF(at(0.075, 0.425), QSizeF(0.85 * s, 0.15 * s)), painter.brush());
        painter.fillRect(QRectF(at(0.925, 0.25), QSizeF(0.15 * s, 0.5 * s)), painter.brush());
        break;
    // Other characters can be listed in the preference and chosen by invisiblesToMark, but they
    // have no mark to draw.
    default:
        break;
    }
}

void EditorLayoutManager::drawGlyphsAndInvisiblesForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    Editor* e = editor();
    if (m_showInvisibles && e && textStorage() && range.length > 0 && !m_invisibleChars.isEmpty()) {
        const Index length = numberOfGlyphs();
        // The whole lines around the range, so that leading and trailing whitespace are known.
        const Range lines = textStorage()->string().lineRangeForRange(range);
        const QString text = textStorage()->string().substringWithRange(lines);
        // Positions are made relative to the first line: if the lines start at 100, a selection at
        // {103, 4} becomes {3, 4}. One that starts above these lines gets a negative location.
        const QList<Index> marks = invisiblesToMark(text, { range.location - lines.location, range.length },
            m_invisibleChars, m_invisiblesMode, m_usesSpacesIndentation, [&] {
                QList<Range> shifted;
                for (Range s : e->selectedRanges())
                    shifted.append({ s.location - lines.location, s.length });
                return shifted;
            }());
        QColor color = m_invisiblesColor;
        // Only this fallback is made faint; a configured colour keeps its own opacity.
        if (!color.isValid()) {
            color = e->themeColors().foreground.isValid() ? e->themeColors().foreground : QColor(Qt::black);
            color.setAlphaF(0.2f);
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        for (const Index relative : marks) {
            const Index i = lines.location + relative;
            const char16_t c = text.at(relative).unicode();
            Range fragmentRange;
            const QRectF fragment = lineFragmentRectForGlyphAtIndex(i, &fragmentRange);
            const double x = boundingRectForGlyphRange({ i, 0 }, container()).x();
            // A character's width is the distance to the next character's left edge, or to the
            // fragment's right edge if it is the last on its line. A tab in last place takes its
            // own glyph's width instead.
            double width = fragment.right() - x;
            if (i + 1 < fragmentRange.end() && i + 1 < length)
                width = boundingRectForGlyphRange({ i + 1, 0 }, container()).x() - x;
            if (c == u'\t' && i + 1 >= fragmentRange.end())
                width = boundingRectForGlyphRange({ i, 1 }, container()).width();
            const QRectF box = QRectF(x, fragment.y(), width, fragment.height()).translated(origin);
            const QFont font = fontOf(textStorage()->attributesAtIndex(i, nullptr));
            const double xh = QFontMetricsF(font).tightBoundingRect(QStringLiteral("x")).height();
            QRectF band;
            // True for a line break on an otherwise empty line. A line feed after a carriage
            // return does not count, as the two form one line end.
            const bool onlyTerminator = (c == u'\n' || c == u'\r')
                && (relative == 0 || text.at(relative - 1) == u'\n' || (text.at(relative - 1) == u'\r' && c != u'\n'));
            // A font without a measurable x gets the middle 40 percent of the line: in a box 20
            // high, from 6 to 14.
            if (xh <= 0) {
                band = QRectF(box.x(), box.y() + 0.3 * box.height(), box.width(), 0.4 * box.height());
            } else if (onlyTerminator) {
                // There is no text on this line to align with, so the mark is centred in its
                // height.
                band = QRectF(box.x(), box.center().y() - xh / 2, box.width(), xh);
            } else {
                // The baseline offset counts upward from the line's bottom. The band is one
                // x-height tall and ends a tenth of that above the baseline: with a baseline at
                // 100 and an x-height of 8 it spans 91.2 to 99.2.
                const double baseline = box.bottom() - typesetter().baselineOffsetInLayoutManager(this, i);
                band = QRectF(box.x(), baseline - 0.1 * xh - xh, box.width(), xh);
            }
            // The square's side is the smaller of the band's width and height. A narrow band gets
            // it centred vertically; in a wide one it sits at the left.
            QRectF square = band;
            if (band.height() > band.width())
                square = QRectF(band.x(), band.center().y() - band.width() / 2, band.width(), band.width());
            else
                square.setWidth(band.height());
            const double side = square.width();
            // Moves the line feed's mark to the right of the carriage return's, or the two would
            // be painted over each other.
            if (c == u'\n' && relative > 0 && text.at(relative - 1) == u'\r')
                square.translate(1.15 * side, 0);
            drawInvisibleMark(painter, c, square, band, side);
        }
        painter.restore();
    }
    // Runs whether or not marks were drawn, and after them, so the text lies on top.
    LayoutManager::drawGlyphsForGlyphRange(painter, range, origin);
}

void EditorLayoutManager::drawUnderlineForGlyphRange(QPainter& painter, Range range, int type, double baselineOffset,
    QRectF fragmentRect, Range fragmentGlyphRange, QPointF origin)
{
    // Underlines of styles 1 and 9 that do not come from the text itself are drawn as bars of their own.
    if (type == UnderlineStyleSingle || type == UnderlineStyleDouble) {
        // The first character of the range stands for all of it.
        const bool fromStorage = textStorage() && range.location < numberOfGlyphs()
            && textStorage()->attributesAtIndex(range.location, nullptr).value(UnderlineStyleAttributeName).toInt()
                != 0;
        // drawCustomUnderlineForGlyphRange tests the same condition the other way round, so an
        // underline of these styles is painted by one of the two. Change both together, or bars
        // will appear twice or not at all.
        if (!fromStorage || m_usesCustomUnderlineDrawing)
            return;
    }
    LayoutManager::drawUnderlineForGlyphRange(
        painter, range, type, baselineOffset, fragmentRect, fragmentGlyphRange, origin);
}

void EditorLayoutManager::drawCustomUnderlineForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!textStorage() || range.length == 0)
        return;
    // Nothing to do when no temporary attribute and no highlighted range can underline here.
    Range plain;
    Editor* e = editor();
    // One lookup is enough: the run of empty temporary attributes that starts at the first
    // character must reach the end of the range.
    if (!m_usesCustomUnderlineDrawing && (!e || !e->isDrawingHighlightedRanges())
        && temporaryAttributesAtCharacterIndex(range.location, &plain).isEmpty() && plain.end() >= range.end())
        return;
    const Index length = numberOfGlyphs();
    // The last character that got a bar; -1 while there is none.
    Index lastUnderlined = -1;
    for (Index position = range.location; position < std::min(range.end(), length);) {
        Range run;
        const Attributes attributes = attributesForDrawingAtIndex(position, &run);
        Index end = std::min({ run.end(), range.end(), length });
        const int style = attributes.value(UnderlineStyleAttributeName).toInt();
        const bool fromStorage
            = textStorage()->attributesAtIndex(position, nullptr).value(UnderlineStyleAttributeName).toInt() != 0;
        if ((style == UnderlineStyleSingle || style == UnderlineStyleDouble)
            && (!fromStorage || m_usesCustomUnderlineDrawing)) {
            // The underline's own colour comes first, then the text colour, then black.
            QColor color = colorOf(attributes, UnderlineColorAttributeName);
            if (!color.isValid())
                color = colorOf(attributes, ForegroundColorAttributeName);
            if (!color.isValid())
                color = Qt::black;
            Range piece { position, end - position };
            if (piece.length > 1) {
                // Whitespace at both ends of a longer run is not underlined.
                const QString text = textStorage()->string().substringWithRange(piece);
                // A run at 10 holding "  ab " becomes {12, 2}. A run of whitespace alone shrinks
                // to nothing and gets no bar, while a run of a single character is not trimmed and
                // can still get one.
                qsizetype a = 0, b = text.size();
                while (a < b && text.at(a).isSpace())
                    ++a;
                while (b > a && text.at(b - 1).isSpace())
                    --b;
                piece = { position + a, b - a };
            }
            bool nextUnderlined = false;
            if (end < length) {
                Range nextRun;
                nextUnderlined
                    = attributesForDrawingAtIndex(end, &nextRun).value(UnderlineStyleAttributeName).toInt() != 0;
            }
            if (piece.length > 0) {
                painter.setBrush(color);
                // A run that wraps gets one bar for each line it touches.
                enumerateLineFragmentsForGlyphRange(
                    piece, [&](QRectF fragment, QRectF, TextContainer*, Range glyphs, bool*) {
                        const Range inside = intersectionRange(piece, glyphs);
                        if (inside.length == 0)
                            return;
                        // Single means a lone character with no underlined neighbour on either
                        // side. The test for a location above 0 is needed because lastUnderlined
                        // starts at -1, which would make character 0 look like a continuation.
                        const bool single = inside.length == 1
                            && !(inside.location > 0 && inside.location == lastUnderlined + 1) && !nextUnderlined;
                        drawCustomUnderline(painter, inside, style,
                            typesetter().baselineOffsetInLayoutManager(this, glyphs.location), fragment, glyphs, origin,
                            single);
                        lastUnderlined = inside.end() - 1;
                    });
            }
        }
        position = std::max(end, position + 1);
    }
}

void EditorLayoutManager::drawCustomUnderline(QPainter& painter, Range range, int type, double baselineOffset,
    QRectF fragment, Range fragmentGlyphRange, QPointF origin, bool single)
{
    if (type != UnderlineStyleSingle && type != UnderlineStyleDouble)
        return;
    QRectF box = boundingRectForGlyphRange(range, container());
    const QFont font = fontOf(textStorage()->attributesAtIndex(range.location, nullptr));
    // A font sized in pixels reports a negative point size; 12 stands in for it.
    const double p = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    // At 12 points the bar starts 1.38 below the baseline and is 1.02 thick.
    double offset = 0.115 * p;
    const char16_t c = textStorage()->string().characterAtIndex(range.location);
    const bool lineBreak = range.length == 1 && (c == u'\n' || c == u'\r');
    if (lineBreak) {
        // A line break gets a bar only when it stands alone, and then half the width of an x,
        // since it has no visible glyph to measure.
        if (!single)
            return;
        box.setWidth(QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')) / 2);
    }
    // A lone glyph that reaches below the baseline pushes the bar down by half that depth,
    // rounded: a depth of 3 adds 2. Longer runs keep the standard offset, so their bars stay
    // level.
    if (single && ((range.length == 1 && !lineBreak) || fragmentGlyphRange.length == 1)) {
        const double depth = QFontMetricsF(font).boundingRect(QChar(c)).bottom();
        if (depth > 0)
            offset += std::round(depth / 2);
    }
    const double baseline = fragment.bottom() - baselineOffset;
    QRectF bar(fragment.x(), baseline + offset, fragment.width(), 0.085 * p);
    // The bar starts as wide as the line and is cut to the sides of the underlined text. Downward
    // the limit is one font size below the line, so a bar under the line's bottom edge is not cut
    // off. The origin is added last because everything before is in container coordinates.
    bar = bar.intersected(QRectF(box.x(), fragment.y(), box.width(), fragment.height() + p)).translated(origin);
    // Minimum edges inward, maximum edges outward, on whole pixels.
    bar = QRectF(
        QPointF(std::ceil(bar.left()), std::ceil(bar.top())), QPointF(std::ceil(bar.right()), std::ceil(bar.bottom())));
    painter.fillRect(bar, painter.brush().color());
}

} // namespace qv

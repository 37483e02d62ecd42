/*
 * Paints text in layers: run backgrounds, then the selection, then glyphs, then optional custom
 * underline bars, while layout itself stays with LayoutManager. For underlines,
 * drawUnderlineForGlyphRange holds back the inherited ones, drawCustomUnderlineForGlyphRange cuts
 * runs into trimmed pieces of lines, and customUnderlineRect computes each bar, which
 * drawCustomUnderline fills with the pen colour. A change to either font default invalidates the
 * layout, so that the next drawing reads the new values.
 */
#include "controls/secondary_layout_manager.h"

#include "controls/detail/appearance.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

QFont fontOrDefault(const Attributes& attributes)
{
    const auto it = attributes.constFind(FontAttributeName);
    if (it != attributes.constEnd() && it->canConvert<QFont>())
        return it->value<QFont>();
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    return font;
}

// A missing, unconvertible or invalid colour gives the fallback, so callers can pass an invalid
// QColor and test isValid() to learn that no colour was set.
QColor colorOr(const Attributes& attributes, const QString& name, const QColor& fallback)
{
    const auto it = attributes.constFind(name);
    if (it != attributes.constEnd() && it->canConvert<QColor>() && it->value<QColor>().isValid())
        return it->value<QColor>();
    return fallback;
}

double pointSizeOf(const QFont& font)
{
    // pointSizeF() is -1 for a font sized in pixels, so the pixel size stands in.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

bool isNewline(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)
        || c == QChar(0x85);
}

bool isBlank(QChar c)
{
    return c.isSpace() || isNewline(c);
}

// Rounds edges instead of position and size, so neighbours that share an edge still meet: 0 to
// 10.4 and 10.4 to 20.6 become 0 to 10 and 10 to 21.
QRectF alignedNearest(const QRectF& rect)
{
    const double left = std::round(rect.left()), top = std::round(rect.top());
    return QRectF(left, top, std::round(rect.right()) - left, std::round(rect.bottom()) - top);
}

} // namespace

// A UserDefaults passed in is held by reference and has to outlive this object. The observers
// capture this, so their tokens are kept as a member.
SecondaryLayoutManager::SecondaryLayoutManager(UserDefaults* defaults)
    : m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    setUsesFontLeading(false);
    for (const QString& key : { FontAntialiasingKey, FontSmoothingKey })
        m_observers.push_back(m_defaults.observe(key, [this](const QVariant&) { invalidateLayout(); }));
}

SecondaryLayoutManager::~SecondaryLayoutManager() = default;

QColor SecondaryLayoutManager::inactiveSelectionColor(const QColor& selection)
{
    const float white = (selection.redF() + selection.greenF() + selection.blueF()) / 3;
    return QColor::fromRgbF(white, white, white, selection.alphaF() * 0.7f);
}

SecondaryLayoutManager::UnderlineBar SecondaryLayoutManager::underlineBarForPointSize(double pointSize)
{
    return { 0.115 * pointSize, 0.085 * pointSize };
}

void SecondaryLayoutManager::invalidateLayout()
{
    // A default can change before a text storage is attached; there is nothing to invalidate then.
    if (!textStorage())
        return;
    invalidateGlyphsForCharacterRange({ 0, textStorage()->length() }, 0, nullptr);
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

void SecondaryLayoutManager::drawBackgroundForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!textStorage())
        return;
    TextContainer* container = textContainers().value(0);
    range = glyphRangeForCharacterRange(range, nullptr);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (Index position = range.location; position < range.end();) {
        Range run;
        const Attributes attributes = attributesForDrawingAtIndex(position, &run);
        // Taking at least position + 1 guarantees progress even if the reported run is empty, and
        // the outer min stops at the range: with a range ending at 10, a run to 15 gives 10.
        const Index end = std::min(std::max(run.end(), position + 1), range.end());
        const QColor background = colorOr(attributes, BackgroundColorAttributeName, QColor());
        if (background.isValid()) {
            QPainterPath path;
            for (const QRectF& rect :
                rectArrayForCharacterRange({ position, end - position }, Range::invalid(), container))
                path.addRect(alignedNearest(rect.translated(origin)));
            painter.fillPath(path, background);
        }
        position = end;
    }
    TextView* view = firstTextView();
    // Without a text view the colour stays invalid, so the branch below, which uses view
    // unchecked, is skipped.
    const QColor selection
        = view ? colorOr(view->selectedTextAttributes(), BackgroundColorAttributeName, QColor()) : QColor();
    if (selection.isValid()) {
        QPainterPath path;
        for (const Range selected : view->selectedRangesForLayoutManager()) {
            const Range visible = intersectionRange(selected, range);
            if (visible.length == 0)
                continue;
            for (const QRectF& rect : rectArrayForCharacterRange(visible, visible, container))
                path.addRect(detail::alignedOutward(rect.translated(origin), 1));
        }
        const bool active = view->hasFocus() && view->window()->isActiveWindow();
        painter.fillPath(
            path, active || m_useSameSelectionColorWhenInactive ? selection : inactiveSelectionColor(selection));
    }
    painter.restore();
}

void SecondaryLayoutManager::drawGlyphsForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    // Unset keys count as on: the program registers both as true.
    auto flag = [this](const QString& key) {
        const QVariant value = m_defaults.objectForKey(key);
        return !value.isValid() || value.toBool();
    };
    const bool smoothing = flag(FontSmoothingKey);
    const bool antialiasing = flag(FontAntialiasingKey);
    if (smoothing && antialiasing) {
        LayoutManager::drawGlyphsForGlyphRange(painter, range, origin);
        drawCustomUnderlineForGlyphRange(painter, range, origin);
        return;
    }
    // Qt has one switch for text: smoothing without antialiasing cannot be asked for.
    painter.save();
    // Reached with at least one key off. Antialiasing alone sets the hint, so turning off only
    // smoothing leaves it on; restore() keeps the hint from reaching the caller's later drawing.
    painter.setRenderHint(QPainter::TextAntialiasing, antialiasing);
    LayoutManager::drawGlyphsForGlyphRange(painter, range, origin);
    drawCustomUnderlineForGlyphRange(painter, range, origin);
    painter.restore();
}

void SecondaryLayoutManager::drawUnderlineForGlyphRange(QPainter& painter, Range range, int underlineType,
    double baselineOffset, QRectF fragmentRect, Range fragmentGlyphRange, QPointF origin)
{
    // With 8 masked out, types 1 and 9 both match. drawCustomUnderline draws those, so passing
    // them on would give two lines; a type such as 2 still goes to the base class.
    if (m_usesCustomUnderlineDrawing && (underlineType & ~8) == 1)
        return;
    LayoutManager::drawUnderlineForGlyphRange(
        painter, range, underlineType, baselineOffset, fragmentRect, fragmentGlyphRange, origin);
}

void SecondaryLayoutManager::drawCustomUnderlineForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!m_usesCustomUnderlineDrawing || !textStorage())
        return;
    const TextString& text = textStorage()->string();
    // The clipped range also indexes the string directly, so glyph and character indices are taken
    // as equal here.
    range = intersectionRange(range, { 0, textStorage()->length() });
    Index lastDrawn = NotFound;
    for (Index position = range.location; position < range.end();) {
        Range run;
        const Attributes attributes = attributesForDrawingAtIndex(position, &run);
        const Index end = std::min(std::max(run.end(), position + 1), range.end());
        const int style = attributes.value(UnderlineStyleAttributeName).toInt();
        if (style == 0) {
            position = end;
            continue;
        }
        const QColor color = colorOr(attributes, UnderlineColorAttributeName,
            colorOr(attributes, ForegroundColorAttributeName, QColor(Qt::black)));
        for (Index lineStart = position; lineStart < end;) {
            // Each pass takes one line with its terminator. With a carriage return and line feed,
            // the first ends the line and the second forms a line of its own, which trims to
            // nothing.
            Index lineEnd = lineStart;
            while (lineEnd < end && !isNewline(text.characterAtIndex(lineEnd)))
                ++lineEnd;
            if (lineEnd < end)
                ++lineEnd;
            // Trimming "  ab " from 0 to 5 leaves a = 2 and b = 4; an all-blank line leaves a == b
            // and draws nothing.
            Index a = lineStart, b = lineEnd;
            while (a < b && isBlank(text.characterAtIndex(a)))
                ++a;
            while (b > a && isBlank(text.characterAtIndex(b - 1)))
                --b;
            if (a < b) {
                const Range piece { a, b - a };
                // A lone character counts as single unless it directly follows the last one
                // underlined. With lastDrawn at 4, a piece at 5 continues that bar at its height,
                // while one at 7 may be lowered for its own descent.
                const bool single = piece.length == 1 && (a == 0 || lastDrawn == NotFound || a != lastDrawn + 1);
                enumerateLineFragmentsForGlyphRange(
                    piece, [&](QRectF rect, QRectF, TextContainer*, Range fragmentRange, bool*) {
                        const Range common = intersectionRange(piece, fragmentRange);
                        if (common.length == 0)
                            return;
                        // Turns a baseline measured from the top into one from the bottom: 16 high
                        // with the baseline at 12 gives 4. Using the fragment's first glyph gives
                        // all bars in that line the same baseline.
                        const double fromBottom = rect.height() - baselineOffsetForGlyphAtIndex(fragmentRange.location);
                        painter.save();
                        // The pen is how the colour reaches drawCustomUnderline, which fills with
                        // painter.pen().color().
                        painter.setPen(color);
                        drawCustomUnderline(painter, common, style, fromBottom, rect, fragmentRange, origin, single);
                        painter.restore();
                        lastDrawn = common.end() - 1;
                    });
            }
            lineStart = lineEnd;
        }
        position = end;
    }
}

void SecondaryLayoutManager::drawCustomUnderline(QPainter& painter, Range range, int underlineType,
    double baselineOffset, QRectF fragmentRect, Range fragmentGlyphRange, QPointF origin, bool singleGlyph)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF bar = customUnderlineRect(
        range, underlineType, baselineOffset, fragmentRect, fragmentGlyphRange, origin, singleGlyph, ratio);
    if (!bar.isEmpty())
        painter.fillRect(bar, painter.pen().color());
}

QRectF SecondaryLayoutManager::customUnderlineRect(Range range, int underlineType, double baselineOffset,
    QRectF fragmentRect, Range fragmentGlyphRange, QPointF origin, bool singleGlyph, double ratio)
{
    if ((underlineType & ~8) != 1 || range.length <= 0 || !textStorage())
        return {};
    QRectF bounds = boundingRectForGlyphRange(range, textContainers().value(0));
    const QFont font = fontOrDefault(attributesForDrawingAtIndex(range.location, nullptr));
    const UnderlineBar metrics = underlineBarForPointSize(pointSizeOf(font));
    double offset = metrics.offset;
    const QChar first = textStorage()->string().characterAtIndex(range.location);
    // For a 12 point font the bar starts 0.115 * 12 = 1.38 below the baseline; a descent of 3 adds
    // round(1.5) = 2 and moves it to 3.38.
    auto applyDescent = [&] {
        // A glyph that reaches below the baseline pushes the bar down by half its descent.
        const double below = QFontMetricsF(font).boundingRect(QString(first)).bottom();
        if (below > 0)
            offset += std::round(below / 2);
    };
    // The newline cases matter to direct callers only, because drawCustomUnderlineForGlyphRange
    // trims newlines away. A lone newline gets a bar up to half an x wide if singleGlyph is set,
    // otherwise none.
    if (!singleGlyph) {
        if (range.length == 1 && isNewline(first))
            return {};
    } else if (range.length == 1) {
        if (isNewline(first))
            bounds.setWidth(QFontMetricsF(font).horizontalAdvance(QLatin1Char('x')) / 2);
        else
            applyDescent();
    } else if (fragmentGlyphRange.length == 1) {
        applyDescent();
    }
    const double baseline = fragmentRect.y() + fragmentRect.height() - baselineOffset;
    QRectF bar(fragmentRect.x(), baseline + offset, fragmentRect.width(), metrics.thickness);
    // Only the glyphs' horizontal extent cuts the bar: the bar lies below their box.
    bar.setLeft(std::max(bar.left(), bounds.left()));
    bar.setRight(std::min(bar.right(), bounds.right()));
    if (bar.width() <= 0)
        return {};
    bar.translate(origin);
    // Each edge is rounded up to a device pixel after the origin is added. At ratio 2, a bar from
    // 13.38 to 14.40 becomes 13.5 to 14.5.
    const double scale = ratio > 0 ? ratio : 1.0;
    const double left = std::ceil(bar.left() * scale) / scale;
    const double top = std::ceil(bar.top() * scale) / scale;
    const double right = std::ceil(bar.right() * scale) / scale;
    const double bottom = std::ceil(bar.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void SecondaryLayoutManager::setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect)
{
    // The base class goes first so that the hook runs with the fragment already set. The test is
    // needed because calling an empty std::function throws.
    LayoutManager::setLineFragmentRect(fragmentRect, glyphRange, usedRect);
    if (m_didSetLineFragmentRect)
        m_didSetLineFragmentRect(fragmentRect, glyphRange, usedRect);
}

void SecondaryLayoutManager::setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer* container)
{
    LayoutManager::setExtraLineFragmentRect(fragmentRect, usedRect, container);
    if (m_didSetExtraLineFragmentRect)
        m_didSetExtraLineFragmentRect(fragmentRect, usedRect, container);
}

} // namespace qv

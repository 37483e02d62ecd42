// Measuring the annotation view for the layout, keeping its height, and painting one rounded band per
// annotation behind its text (neighbours of one colour join into one band).
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/view/editor.h"
#include "platform/appearance.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "preferences/editor_preferences.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

// Every edge to the nearest device pixel.
QRectF alignedToNearest(QRectF rect, double scale)
{
    // At scale 2 an edge at 10.3 becomes round(20.6) / 2 = 10.5. The edges are rounded one by one
    // instead of rounding the width, so two rectangles that share an edge still share it
    // afterwards.
    const double left = std::round(rect.left() * scale) / scale;
    const double right = std::round(rect.right() * scale) / scale;
    const double top = std::round(rect.top() * scale) / scale;
    const double bottom = std::round(rect.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

// At 12 points the result is 180 without wrapping, 120 with wrapping in a frame wider than 400,
// and 36 in a narrower one. Half of a frame over 400 is itself over 200, so it is the smaller
// value only for fonts above 20 points.
double EditorAnnotationView::minimumWidthForEditor(const Editor& editor)
{
    const double pt = editor.font().pointSizeF();
    const EditorPreferences* preferences = editor.preferences();
    if (!preferences || !preferences->wrapLinesEnabled())
        return std::round(pt * 15);
    if (editor.frame().width() > 400)
        return std::min(std::round(editor.frame().width() * 0.5), std::round(pt * 10));
    return std::round(pt * 3);
}

// Lays the text out in a trial frame of W by H, reads the used rectangles of the line fragments
// back, and restores the frame the view had. It leaves the line count and the bounds size behind
// as well as W and H, which the next call compares to find out whether it can skip the layout.
QSizeF EditorAnnotationView::sizeWithMaxWidth(double W, bool unexpandIfNeeded)
{
    const QRectF remembered = frame();
    double H = m_lineHeight;
    // An expanded view measured again at its last width gets a height that lets all its lines be
    // laid out. At another width it is collapsed first and measured at the height of one line; a
    // remembered width of 0 counts as a match.
    if (unexpandIfNeeded && m_expanded) {
        if (m_currentStringMaxSize.width() == 0 || m_currentStringMaxSize.width() == W) {
            H = 1000000.0;
        } else {
            if (Editor* owner = editor())
                owner->toggleAnnotationViewExpanded(this);
            else
                setExpanded(false);
            H = m_lineHeight;
        }
    }
    // m_expanded is read again because the collapse above may have changed it.
    if (!(unexpandIfNeeded && m_expanded))
        m_numberOfLineFragments = 1;
    // With the text unchanged and W and H as in the last measurement, the layout is skipped. A
    // completion size set for an animation goes before the size of the present frame.
    if (!m_stringNeedsUpdate && QSizeF(W, H) == m_currentStringMaxSize)
        return !m_animationCompletionFrameSize.isEmpty() ? m_animationCompletionFrameSize : remembered.size();

    ++m_measurementCount;
    // The widget stays where it is while the text is laid out in the measuring frame.
    m_measuringFrame = presentationFrame();
    // The old value is kept and put back, so a call made while the flag is already set does not
    // clear it for its caller.
    const bool updating = std::exchange(m_updatingString, true);
    TextView::setFrameSize({ W, H });
    m_updatingString = updating;
    m_stringNeedsUpdate = true;
    updateString();

    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    QRectF used;
    Index count = 0;
    if (lm && container && lm->numberOfGlyphs() > 0) {
        // Collapsed, the used rectangle is that of the first fragment alone, while the count still
        // runs over all fragments; expanded, the rectangle is the union of them all.
        lm->enumerateLineFragmentsForGlyphRange(
            { 0, lm->numberOfGlyphs() }, [&](QRectF, QRectF usedRect, TextContainer*, Range, bool*) {
                if (count == 0)
                    used = usedRect;
                else if (m_expanded)
                    used = used.united(usedRect);
                ++count;
            });
    }
    // Padding is added only as far as W leaves room. With W 200 and padding 16, a text 150 wide
    // becomes 166, and one 190 wide becomes 200.
    used.setWidth(used.width() + std::min(rightPadding(), std::max(W - used.width(), 0.0)));
    // An empty text counts as one line, so the view never gets a height of zero lines.
    m_numberOfLineFragments = std::max<Index>(count, 1);
    // x outwards, y to the nearest pixel.
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // At scale 1 a text from 0.4 to 99.2 is given 0 to 100; rounding the right edge to the nearest
    // pixel could make the width smaller than the text needs.
    const double left = std::floor(used.left() * scale) / scale;
    const double right = std::ceil(used.right() * scale) / scale;
    const double top = std::round(used.top() * scale) / scale;
    const double bottom = std::round(used.bottom() * scale) / scale;
    const double width = right - left;
    // Three fragments at a line height of 14 give at least 42, even if the glyphs use only 40.5.
    const double height = std::max(double(m_numberOfLineFragments) * m_lineHeight, bottom - top);
    m_currentStringBoundsSize = { width, height };
    m_currentStringMaxSize = { W, H };

    m_updatingString = true;
    m_measuringFrame.reset();
    setFrame(remembered);
    m_updatingString = updating;
    return { width, height };
}

// Grows the frame to hold the line count of the last measurement and never shrinks it: with 3
// lines of 14, a frame of 30 becomes 42 and one of 60 stays.
void EditorAnnotationView::boundsChanged()
{
    const double needed = double(m_numberOfLineFragments) * m_lineHeight;
    if (frame().height() < needed)
        TextView::setFrameSize({ frame().width(), needed });
}

// Turns the annotated character runs into rectangles by way of the layout manager. Collapsed bands
// lie side by side, the first and last stretched to the view's edges; expanded bands take the full
// width.
QList<EditorAnnotationView::Band> EditorAnnotationView::backgroundBands()
{
    if (m_stringNeedsUpdate)
        updateString();
    QList<Band> bands;
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    if (!storage || !lm || !container || storage->length() == 0)
        return bands;
    QList<std::pair<Range, EditorAnnotationPtr>> runs;
    Index expected = 0;
    storage->enumerateAttribute(AnnotationAttributeName, { 0, storage->length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool* stop) {
            const auto annotation = value.value<EditorAnnotationPtr>();
            if (!annotation)
                return;
            // Text without an annotation does not advance the expected position, so the first run
            // after such a gap stops the enumeration. Only one unbroken stretch of annotated text
            // gets bands.
            if (!runs.isEmpty() && range.location != expected) {
                *stop = true;
                return;
            }
            // Adjacent runs of one annotation (a copied icon) are one band.
            if (!runs.isEmpty() && runs.last().second == annotation && runs.last().first.end() == range.location)
                runs.last().first.length += range.length;
            else
                runs.append({ range, annotation });
            expected = range.end();
        });
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const QRectF area = bounds();
    const qsizetype n = runs.size();
    for (qsizetype i = 0; i < n; ++i) {
        QRectF rect;
        for (const QRectF& piece : lm->rectArrayForCharacterRange(runs.at(i).first, Range::invalid(), container))
            rect = rect.isNull() ? piece : rect.united(piece);
        rect.translate(textContainerOrigin());
        if (rect.height() < m_lineHeight)
            rect.setHeight(m_lineHeight);
        if (!m_expanded) {
            if (i == 0)
                rect.setLeft(0);
            if (i == n - 1)
                rect.setRight(area.right());
        } else {
            rect.setLeft(0);
            rect.setRight(area.right());
            // The last band reaches the bottom of the view, so a frame higher than its text leaves
            // no bare strip below.
            if (i == n - 1)
                rect.setBottom(area.bottom());
        }
        bands.append({ alignedToNearest(rect, scale), backgroundColorForAnnotation(runs.at(i).second), false });
    }
    // Expanded bands are not side by side and never join. For collapsed colours red, red, blue
    // only the first band joins its neighbour.
    if (!m_expanded) {
        for (qsizetype i = 0; i + 1 < bands.size(); ++i)
            bands[i].joinsNext = bands.at(i).color == bands.at(i + 1).color;
    }
    return bands;
}

void EditorAnnotationView::drawRect(QPainter& painter, QRectF rect)
{
    if (m_stringNeedsUpdate)
        updateString();
    const double radius = m_lineHeight * 0.1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The scaling is wrapped in two translations so that it works around the centre of the view
    // instead of its top left corner.
    if (m_flashScale != 1.0) {
        const QPointF centre = bounds().center();
        painter.translate(centre);
        painter.scale(m_flashScale, m_flashScale);
        painter.translate(-centre);
    }
    for (const Band& band : backgroundBands()) {
        QPainterPath path;
        path.addRoundedRect(band.rect, radius, radius);
        if (band.joinsNext)
            path.addRect(QRectF(band.rect.right(), band.rect.top(), std::ceil(2 * radius), band.rect.height()));
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, band.color);
    }
    // The text goes on after the bands, which would otherwise cover it.
    TextView::drawRect(painter, rect);
    painter.restore();
}

// The colour is replaced in a copy handed back for drawing, so the attributes passed in keep their
// own colour.
std::optional<Attributes> EditorAnnotationView::layoutManagerShouldUseTemporaryAttributes(
    LayoutManager*, const Attributes& attributes, bool, Index, Range*)
{
    Attributes drawn = attributes;
    drawn.insert(ForegroundColorAttributeName, isDark() ? QColor(Qt::white) : QColor(Qt::black));
    return drawn;
}

void AnnotationIconCell::drawWithFrame(QPainter& painter, QRectF frame, QWidget* view, Index, LayoutManager*)
{
    if (!m_image)
        return;
    frame.translate(0.05 * m_size, 0);
    const bool dark = Appearance::darkMode(view);
    const QTransform& device = painter.deviceTransform();
    // The cached picture holds pixels for a plain, opaque drawing at whole device pixels. A
    // painter with a scale, an opacity or another composition mode gets the image drawn directly.
    if (device.type() > QTransform::TxTranslate || painter.opacity() < 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        m_image->draw(painter, frame, dark);
        return;
    }
    // Drawn into pixels that keep the badge's place within a device pixel, so that the copy lands on the
    // pixels a direct drawing would cover.
    const QPointF origin = device.map(frame.topLeft());
    // An origin at 12.25 gives 0.25 and one at -0.25 gives 0.75; floor keeps the fraction from 0
    // up to, but not including, 1 on either side of zero.
    const QPointF fraction(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
    const QRgb accent = SymbolKindImage::selectedMenuItemColor().rgba();
    Picture& picture = m_picture;
    // Position within the pixel, size, appearance and accent colour all change the pixels, so a
    // difference in one of them redraws the picture.
    if (picture.pixels.isNull() || picture.fraction != fraction || picture.size != frame.size() || picture.dark != dark
        || picture.accent != accent) {
        // A fraction of 0.25 and a width of 14 give ceil(14.25) + 1 = 16 pixels, which leaves a
        // spare one beyond the badge.
        const QSize pixels(int(std::ceil(fraction.x() + frame.width())) + 1, int(std::ceil(fraction.y() + frame.height())) + 1);
        picture = { QImage(pixels, QImage::Format_ARGB32_Premultiplied), fraction, frame.size(), dark, accent };
        picture.pixels.fill(Qt::transparent);
        QPainter badge(&picture.pixels);
        m_image->draw(badge, QRectF(fraction, frame.size()), dark);
    }
    // The badge sits inside the picture shifted by the fraction, so the picture is moved back by
    // the same amount and its corner falls on a whole device pixel: 12.25 - 0.25 = 12.
    painter.drawImage(frame.topLeft() - fraction, picture.pixels);
}

} // namespace qv

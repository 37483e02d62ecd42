/*
 * Draws the program's icons in code and keeps them in one hash, looked up by name.
 * registerCodeDrawnImages() turns the rows of imageTable() into DrawnImage objects, then adds
 * accent-coloured copies made from images already in the hash; it has to run before imageNamed()
 * can find one of them. Each row carries a function that paints with QPainter, in black for
 * template rows and in the palette's highlight colour for the selected variants. Registration and
 * lookup take the same mutex around the hash.
 */
#include "controls/bezier_path.h"
#include "controls/detail/appearance.h"
#include "controls/drawn_image.h"

#include <QApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <mutex>

namespace qv {

namespace {

// Guards the hash behind registry(). It is not recursive, so code that runs while registration
// holds it has to look images up in the hash directly; going through imageNamed() there would
// deadlock.
QMutex registryMutex;
// A function-local static is built on the first call, so it does not depend on the order in which
// globals are initialised. No lock is taken here: callers hold registryMutex for as long as they
// use the reference.
QHash<QString, std::shared_ptr<const DrawnImage>>& registry()
{
    static QHash<QString, std::shared_ptr<const DrawnImage>> images;
    return images;
}

// Asks the application palette on each call and stores nothing, so a drawing that calls it while
// painting gets the highlight colour in force at that moment.
QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

enum class Variant { Plain, Selected };
enum class Position { Left, Right, Bottom, Centre, Top };

// A square cap runs half the width past each end: a 1 wide line from y 3 to y 13.5 covers 2.5 to
// 14. Coordinates in the drawings below allow for that, so changing the default cap would shorten
// their open lines.
QPen pen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::SquareCap)
{
    return QPen(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
}

// Points are joined in the order given. Closing adds the segment back to the first point and makes
// a mitred corner there, where an open path would show two caps.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

// The pen is passed along with the path, so the painter's own pen and brush play no part and need
// no restoring afterwards.
void stroke(
    QPainter& painter, const QPainterPath& path, const QColor& color, double width, Qt::PenCapStyle cap = Qt::SquareCap)
{
    painter.strokePath(path, pen(color, width, cap));
}

// Each braced group is x, y, width and height, not a pair of corners as the points of polyline()
// might suggest. No outline is added, so a 1 wide bar on whole coordinates fills exactly one unit.
void fillRects(QPainter& painter, std::initializer_list<QRectF> rects, const QColor& color)
{
    for (const QRectF& rect : rects)
        painter.fillRect(rect, color);
}

QPainterPath oval(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

// ---- Drawings with a plain and a selected variant ----

void layoutGlyph(QPainter& painter, const QRectF& r, Position position, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    QPainterPath frame;
    // The inset is half the pen width, so the outer edge of the stroke meets the edge of r: a 1
    // wide pen inset by 0.5 covers 0 to 1, a 2 wide pen inset by 1 covers 0 to 2.
    frame.addRect(selected ? r.adjusted(1, 1, -1, -1) : r.adjusted(0.5, 0.5, -0.5, -0.5));
    stroke(painter, frame, color, selected ? 2 : 1);
    // Measuring the bar from the inset rectangle keeps the gap between frame and bar at 1 for both
    // variants. Plain: the frame ends at 1 and the left bar starts at 2. Selected: the frame ends
    // at 2 and the bar starts at 1 + 2 = 3.
    const QRectF f = selected ? r.adjusted(1, 1, -1, -1) : r;
    const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    QRectF bar;
    switch (position) {
    case Position::Left:
        bar = QRectF(x + 2, y + 2, 2, h - 4);
        break;
    case Position::Right:
        // For a width of 18 the bar covers 14 to 16, which leaves 16 to 17 free before the frame
        // at 17 to 18.
        bar = QRectF(x + w - 4, y + 2, 2, h - 4);
        break;
    case Position::Bottom:
        bar = QRectF(x + 2, y + h - 4, w - 4, 2);
        break;
    case Position::Centre:
        // Centres the 2 wide bar: for a width of 18 it starts at (18 - 2) / 2 = 8 and ends at 10.
        bar = QRectF(x + (w - 2) / 2, y + 2, 2, h - 4);
        break;
    case Position::Top:
        // The small y is the top edge because the layout rows are registered as flipped, with y
        // growing downward.
        bar = QRectF(x + 2, y + 2, w - 4, 2);
        break;
    }
    painter.fillRect(bar, color);
}

void eye(QPainter& painter, const QRectF&, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    QPainterPath outline(QPointF(7.942, 1.0));
    outline.cubicTo(QPointF(3.923, 1.0), QPointF(1.001, 5.499), QPointF(1.001, 5.499));
    outline.cubicTo(QPointF(1.001, 5.499), QPointF(3.923, 9.999), QPointF(7.942, 9.999));
    outline.cubicTo(QPointF(11.962, 9.999), QPointF(14.884, 5.499), QPointF(14.884, 5.499));
    outline.cubicTo(QPointF(14.884, 5.499), QPointF(11.962, 1.0), QPointF(7.942, 1.0));
    outline.closeSubpath();
    // Enlarges the outline about its own centre. Qt applies the leftmost transform first, so the
    // centre goes to the origin, the scale acts there, and the centre moves back; in another order
    // the eye would drift. The width grows from 13.883 to about 15.13.
    if (selected) {
        const QPointF centre = outline.boundingRect().center();
        outline = (QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(1.09, 1.09)
            * QTransform::fromTranslate(centre.x(), centre.y()))
                      .map(outline);
    }
    // The iris and pupil are ovals of four curves round the outline's centre, near (7.94, 5.5).
    // Selection changes only their colour, so the thicker, larger outline grows away from them.
    QPainterPath iris(QPointF(7.942, 8.124));
    iris.cubicTo(QPointF(6.53, 8.124), QPointF(5.385, 6.95), QPointF(5.385, 5.499));
    iris.cubicTo(QPointF(5.385, 4.05), QPointF(6.53, 2.875), QPointF(7.942, 2.875));
    iris.cubicTo(QPointF(9.355, 2.875), QPointF(10.5, 4.05), QPointF(10.5, 5.499));
    iris.cubicTo(QPointF(10.5, 6.95), QPointF(9.355, 8.124), QPointF(7.942, 8.124));
    iris.closeSubpath();
    QPainterPath pupil(QPointF(7.942, 4.375));
    pupil.cubicTo(QPointF(7.337, 4.375), QPointF(6.846, 4.878), QPointF(6.846, 5.5));
    pupil.cubicTo(QPointF(6.846, 6.121), QPointF(7.337, 6.625), QPointF(7.942, 6.625));
    pupil.cubicTo(QPointF(8.548, 6.625), QPointF(9.038, 6.121), QPointF(9.038, 5.5));
    pupil.cubicTo(QPointF(9.038, 4.878), QPointF(8.548, 4.375), QPointF(7.942, 4.375));
    pupil.closeSubpath();
    // Centres the eye in its 20 by 15 image: the middle of the outline, near (7.94, 5.5), lands at
    // about (9.94, 7.5). It comes after the scaling, which works in the unshifted coordinates.
    painter.translate(2, 2);
    stroke(painter, outline, color, selected ? 2 : 1);
    stroke(painter, iris, color, 1);
    painter.fillPath(pupil, color);
}

void console(QPainter& painter, const QRectF& r, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    QPainterPath frame;
    // Both variants keep the inner edge of the frame at 2: the plain 1 wide pen covers 1 to 2, the
    // selected 2 wide pen covers 0 to 2. The selected frame thus grows outward and the fixed
    // prompt and text lines below fit either one.
    frame.addRoundedRect(selected ? r.adjusted(1, 1, -1, -1) : r.adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    stroke(painter, frame, color, selected ? 2 : 1);
    stroke(painter, polyline({ { 5, 5 }, { 7.5, 7 }, { 5, 9 } }), color, 2, Qt::RoundCap);
    fillRects(painter, { { 9, 4.5, 4, 1 }, { 10, 6.5, 3, 1 }, { 9, 8.5, 4, 1 } }, color);
}

void inspector(QPainter& painter, const QRectF& r, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    // The ring follows the same scheme as the console frame: its inner edge stays at 2 and
    // selection thickens it outward, so the letter inside needs no second set of coordinates.
    stroke(
        painter, oval(selected ? r.adjusted(1, 1, -1, -1) : r.adjusted(1.5, 1.5, -1.5, -1.5)), color, selected ? 2 : 1);
    // These rows are not flipped, so y grows upward: the foot of the letter is at 3, the stem runs
    // from 4 to 8, and the dot drawn next sits above it at 8.5 to 11.
    fillRects(painter, { { 5, 3, 4, 1 }, { 6, 4, 2, 4 }, { 5, 7, 3, 1 } }, color);
    painter.fillPath(oval({ 5.5, 8.5, 2.5, 2.5 }), color);
}

void searchGlass(QPainter& painter, const QRectF&, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    stroke(painter, oval({ 1.875, 4.125, 8.5, 8.5 }), color, selected ? 2 : 1);
    painter.save();
    // Keeps only the part of the diagonal beyond the line y = x - 4, so the handle starts at
    // (9.25, 5.25) and does not cross the lens. That point is about 4.42 from the ring's centre at
    // (6.125, 8.375), just past its radius of 4.25. The clip also cuts the inner end straight,
    // leaving the round cap at the outer end.
    painter.setClipPath(polyline({ { 3.75, -0.25 }, { 14.75, 10.75 }, { 14.75, -0.25 } }, true));
    stroke(painter, polyline({ { -0.25, 14.75 }, { 12.25, 2.25 } }), color, selected ? 3 : 1.5, Qt::RoundCap);
    painter.restore();
}

void windowed(QPainter& painter, const QRectF&, Variant variant)
{
    // The variants have separate coordinates because the pen widths differ: a 1 wide pen fills
    // whole units when centred on halves, a 2 wide pen when centred on whole numbers.
    if (variant == Variant::Plain) {
        QPainterPath path;
        path.addRect(5.5, 6.5, 9, 7);
        // The rear window is left open where the front one covers it. Its ends stop at x 3.5 and y
        // 4.5, and with their caps reach 4 and 5, one unit short of the front frame's outer edges
        // at 5 and 6.
        path.addPath(polyline({ { 3.5, 9.5 }, { 1.5, 9.5 }, { 1.5, 2.5 }, { 10.5, 2.5 }, { 10.5, 4.5 } }));
        stroke(painter, path, Qt::black, 1);
        return;
    }
    QPainterPath path;
    path.addRect(5, 6, 10, 8);
    path.addPath(polyline({ { 3.5, 10 }, { 1, 10 }, { 1, 2 }, { 11, 2 }, { 11, 4.5 } }));
    stroke(painter, path, accent(), 2);
}

void filter(QPainter& painter, const QRectF&, Variant variant)
{
    const bool selected = variant == Variant::Selected;
    const QColor color = selected ? accent() : QColor(Qt::black);
    stroke(painter, oval(selected ? QRectF(1, 1, 13, 13) : QRectF(1.5, 1.5, 12, 12)), color, selected ? 2 : 1);
    // The bars are 7, 5 and 3 wide and start at 4, 5 and 6, so each is centred on 7.5, the middle
    // of the 15 wide image.
    fillRects(painter, { { 4, 5, 7, 1 }, { 5, 7, 5, 1 }, { 6, 9, 3, 1 } }, color);
}

// ---- Single drawings ----

void arrowHead(QPainter& painter, QPointF a, QPointF p, QPointF b)
{
    // The tip has to be the middle point: there the two arms meet in a mitred corner, while the
    // outer ends get caps.
    stroke(painter, polyline({ a, p, b }), Qt::black, 1);
}

void pencil(QPainter& painter, const QRectF&)
{
    QPainterPath path;
    QPointF at(10.127, 25.564);
    path.moveTo(at);
    // The steps are relative and add up to zero, so the triangle for the tip ends where it began,
    // at (10.127, 25.564). The offset to the shaft below counts from that point; changing one step
    // without balancing it would shift the shaft too.
    for (const QPointF step : { QPointF(-7.126, 1.436), QPointF(1.438, -7.125), QPointF(5.688, 5.689) }) {
        at += step;
        path.lineTo(at);
    }
    path.closeSubpath();
    at += QPointF(-4.274, -7.104);
    path.moveTo(at);
    // These four steps also cancel out, tracing the shaft as a closed rectangle from (5.853,
    // 18.46). It is a second subpath, so the gap between tip and shaft stays unfilled.
    for (const QPointF step :
        { QPointF(5.688, 5.689), QPointF(15.46, -15.46), QPointF(-5.689, -5.689), QPointF(-15.459, 15.46) }) {
        at += step;
        path.lineTo(at);
    }
    path.closeSubpath();
    // Turns both parts together about (15, 15), the middle of the 30 by 30 image, so they keep
    // their positions relative to each other.
    BezierPath::rotateAroundPoint(path, { 15, 15 }, -10);
    painter.fillPath(path, Qt::black);
}

// One row of imageTable(), used up by registration, which moves the drawing out of it.
struct Entry {
    QString name;
    QSizeF size;
    // Set for the rows that paint in black and clear for those that paint in accent(); a new row
    // has to match its drawing in this.
    bool isTemplate;
    // Decides which way the drawing's y runs: downward from the top when set, upward from the
    // bottom otherwise. Changing it on a row turns an asymmetric drawing upside down.
    bool flipped;
    DrawnImage::Drawing drawing;
};

// Returns a new list by value, so registration may move the drawings out of it. Names are the hash
// keys: if two rows had the same one, the later would replace the earlier.
QList<Entry> imageTable()
{
    using V = Variant;
    using P = Position;
    // Captures by value, because the returned closure is kept in a DrawnImage long after this
    // function has returned. The same holds for the helper below.
    auto layout = [](P position, V variant) {
        return [position, variant](QPainter& painter, const QRectF& r) { layoutGlyph(painter, r, position, variant); };
    };
    auto variant = [](void (*draw)(QPainter&, const QRectF&, Variant), V which) {
        return [draw, which](QPainter& painter, const QRectF& r) { draw(painter, r, which); };
    };
    // The sideways and vertical reach of a diagonal arrow arm: with both equal to d, the arm is
    // about d × 1.414 = 6 long, the same as the straight arms of the step-over arrow.
    const double d = 4.2426813746287655;
    QList<Entry> table = {
        { QStringLiteral("viewControlLeft"), { 18, 14 }, true, true, layout(P::Left, V::Plain) },
        { QStringLiteral("viewControlRight"), { 18, 14 }, true, true, layout(P::Right, V::Plain) },
        { QStringLiteral("viewControlBottom"), { 18, 14 }, true, true, layout(P::Bottom, V::Plain) },
        { QStringLiteral("viewControlCenter"), { 18, 14 }, true, true, layout(P::Centre, V::Plain) },
        { QStringLiteral("viewControlSmallLeft"), { 12, 12 }, true, true, layout(P::Left, V::Plain) },
        { QStringLiteral("viewControlSmallRight"), { 12, 12 }, true, true, layout(P::Right, V::Plain) },
        { QStringLiteral("viewControlSmallBottom"), { 12, 12 }, true, true, layout(P::Bottom, V::Plain) },
        { QStringLiteral("viewControlSmallTop"), { 12, 12 }, true, true, layout(P::Top, V::Plain) },
        { QStringLiteral("viewControlSmallLeftSelected"), { 14, 14 }, false, true, layout(P::Left, V::Selected) },
        { QStringLiteral("viewControlSmallRightSelected"), { 14, 14 }, false, true, layout(P::Right, V::Selected) },
        { QStringLiteral("viewControlSmallBottomSelected"), { 14, 14 }, false, true, layout(P::Bottom, V::Selected) },
        { QStringLiteral("viewControlSmallTopSelected"), { 14, 14 }, false, true, layout(P::Top, V::Selected) },
        { QStringLiteral("viewControlSmallWindowed"), { 16, 16 }, true, true, variant(windowed, V::Plain) },
        { QStringLiteral("viewControlSmallWindowedSelected"), { 16, 16 }, false, true, variant(windowed, V::Selected) },
        { QStringLiteral("filter"), { 15, 15 }, true, true, variant(filter, V::Plain) },
        { QStringLiteral("filterSelected"), { 15, 15 }, false, true, variant(filter, V::Selected) },
        { QStringLiteral("trash"), { 15, 15 }, true, true,
            [](QPainter& painter, const QRectF&) {
                // One stroke draws both can and lid: from the left side it runs out to x 1, back
                // across to 14, then in to 12.5 and down. Closing the path adds the bottom, from
                // (11.5, 13.5) to (3.5, 13.5).
                QPainterPath path = polyline(
                    { { 3.5, 13.5 }, { 2.5, 2.5 }, { 1, 2.5 }, { 14, 2.5 }, { 12.5, 2.5 }, { 11.5, 13.5 } }, true);
                path.addPath(polyline({ { 5.5, 2 }, { 5.5, 0.5 }, { 9.5, 0.5 }, { 9.5, 2 } }));
                stroke(painter, path, Qt::black, 1);
                fillRects(painter, { { 5, 4, 1, 8 }, { 7, 4, 1, 8 }, { 9, 4, 1, 8 } }, Qt::black);
            } },
        { QStringLiteral("eye"), { 20, 15 }, true, true, variant(eye, V::Plain) },
        { QStringLiteral("eyeSelected"), { 20, 15 }, false, true, variant(eye, V::Selected) },
        { QStringLiteral("console"), { 17, 14 }, true, true, variant(console, V::Plain) },
        { QStringLiteral("consoleSelected"), { 17, 14 }, false, true, variant(console, V::Selected) },
        { QStringLiteral("inspector"), { 14, 14 }, true, false, variant(inspector, V::Plain) },
        { QStringLiteral("inspectorSelected"), { 14, 14 }, false, false, variant(inspector, V::Selected) },
        { QStringLiteral("close"), { 10, 10 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                // The corners come from r, so the cross keeps a margin of 1 at whatever size it is
                // given: at 10 by 10 it runs from (1, 1) to (9, 9).
                QPainterPath path = polyline({ { 1, 1 }, { r.width() - 1, r.height() - 1 } });
                path.addPath(polyline({ { 1, r.height() - 1 }, { r.width() - 1, 1 } }));
                stroke(painter, path, Qt::black, 1);
            } },
        { QStringLiteral("closeFreestanding"), { 10, 10 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                painter.fillPath(oval(r), Qt::black);
                painter.save();
                // Clear makes the covered pixels transparent whatever the pen's colour, so the
                // cross becomes a hole in the disc and black only stands for coverage. The mode is
                // part of the saved state, and restore() ends it.
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                QPainterPath path = polyline({ { 3, 3 }, { r.width() - 3, r.height() - 3 } });
                path.addPath(polyline({ { 3, r.height() - 3 }, { r.width() - 3, 3 } }));
                stroke(painter, path, Qt::black, 1);
                painter.restore();
            } },
        { QStringLiteral("pencil"), { 30, 30 }, true, true, pencil },
        { QStringLiteral("disabled"), { 10, 10 }, true, true,
            [](QPainter& painter, const QRectF& r) {
                QPainterPath path = oval(r.adjusted(0.75, 0.75, -0.75, -0.75));
                // The ends lie on the outer edge of the ring, a circle of radius 5 round (5, 5): 5
                // / 1.41421 = 3.53553, and 5 - 3.53553 = 1.46447.
                path.addPath(polyline({ { 1.46447, 8.53553 }, { 8.53553, 1.46447 } }));
                stroke(painter, path, Qt::black, 1.5);
            } },
        { QStringLiteral("showConsole"), { 18, 12 }, true, true,
            [](QPainter& painter, const QRectF&) {
                QPainterPath path;
                path.addRect(0.5, 0.5, 17, 11);
                path.addPath(polyline({ { 6, 7.5 }, { 9, 4.5 }, { 12, 7.5 } }));
                stroke(painter, path, Qt::black, 1);
            } },
        { QStringLiteral("info"), { 14, 14 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                stroke(painter, oval(r.adjusted(1.5, 1.5, -1.5, -1.5)), Qt::black, 0.75);
                fillRects(painter, { { 5.5, 3, 3, 1 }, { 6.5, 4, 1, 4 }, { 5.5, 7, 2, 1 } }, Qt::black);
                painter.fillPath(oval({ 5.75, 9, 2, 2 }), Qt::black);
            } },
        { QStringLiteral("actions"), { 14, 14 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                stroke(painter, oval(r.adjusted(1.5, 1.5, -1.5, -1.5)), Qt::black, 0.75);
                // Dots 2 wide starting at 3, 6 and 9 have their centres at 4, 7 and 10, so the row
                // is centred on the ring's middle at 7.
                for (double x : { 3.0, 6.0, 9.0 })
                    painter.fillPath(oval({ x, 6, 2, 2 }), Qt::black);
            } },
        { QStringLiteral("DebuggerBarPause"), { 16, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                QPainterPath path;
                path.addRect(3.5, 2, 3, 12);
                path.addRect(9.5, 2, 3, 12);
                stroke(painter, path, Qt::black, 1);
            } },
        { QStringLiteral("DebuggerBarRun"), { 16, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                QPainterPath bar;
                bar.addRect(2.5, 3, 3, 10);
                stroke(painter, bar, Qt::black, 1);
                painter.save();
                // Trims the triangle to the height of the bar, whose 1 wide outline covers 2.5 to
                // 13.5. The mitred corners at (7.5, 3) and (7.5, 13) would otherwise stick out
                // past it.
                painter.setClipRect(QRectF(0, 2.5, 16, 11));
                stroke(painter, polyline({ { 7.5, 3 }, { 7.5, 13 }, { 15, 8 } }, true), Qt::black, 1);
                painter.restore();
            } },
        { QStringLiteral("DebuggerBarStepOver"), { 18, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                painter.save();
                // Cuts the slanted start of the line level at y 3.5, which is also the lower edge
                // of the arrow's horizontal arm: that arm lies at y 4 with a 1 wide pen.
                painter.setClipRect(QRectF(0, 3.5, 20, 12.5));
                const QPointF p(17.5, 4);
                stroke(painter, polyline({ { 0.5, 3.5 }, { 9.5, 12.5 }, p }), Qt::black, 1);
                arrowHead(painter, { p.x() - 6, p.y() }, p, { p.x(), p.y() + 6 });
                painter.restore();
            } },
        { QStringLiteral("DebuggerBarStepIn"), { 16, 16 }, true, false,
            [d](QPainter& painter, const QRectF&) {
                // With y growing upward the tip at 3 is below the tail at 13.5, so the arrow
                // points down and its arms are at p.y() + d.
                const QPointF p(8, 3);
                stroke(painter, polyline({ { 8, 13.5 }, p }), Qt::black, 1);
                arrowHead(painter, { p.x() - d, p.y() + d }, p, { p.x() + d, p.y() + d });
            } },
        { QStringLiteral("DebuggerBarStepOut"), { 16, 16 }, true, false,
            [d](QPainter& painter, const QRectF&) {
                // The step-in arrow mirrored in the 16 high image: 16 - 3 = 13 for the tip and 16
                // - 13.5 = 2.5 for the tail. The arms change sign with it.
                const QPointF p(8, 13);
                stroke(painter, polyline({ { 8, 2.5 }, p }), Qt::black, 1);
                arrowHead(painter, { p.x() - d, p.y() - d }, p, { p.x() + d, p.y() - d });
            } },
        // The debugger pane's view control: a frame with the half it toggles filled.
        { QStringLiteral("YTViewControlSmallLeft"), { 16, 12 }, true, true,
            [](QPainter& painter, const QRectF&) {
                QPainterPath frame;
                frame.addRect(0.5, 0.5, 15, 11);
                stroke(painter, frame, Qt::black, 1);
                // The frame's stroke covers 0 to 1, so the fill starts at 1 and touches it without
                // a gap. It takes 6 of the 14 units inside; the other side's fill starts at 9 to
                // end at 15.
                painter.fillRect(QRectF(1, 1, 6, 10), Qt::black);
            } },
        { QStringLiteral("YTViewControlSmallRight"), { 16, 12 }, true, true,
            [](QPainter& painter, const QRectF&) {
                QPainterPath frame;
                frame.addRect(0.5, 0.5, 15, 11);
                stroke(painter, frame, Qt::black, 1);
                painter.fillRect(QRectF(9, 1, 6, 10), Qt::black);
            } },
        { QStringLiteral("YTViewControlSmallTop"), { 16, 12 }, true, true,
            [](QPainter& painter, const QRectF&) {
                QPainterPath frame;
                frame.addRect(0.5, 0.5, 15, 11);
                stroke(painter, frame, Qt::black, 1);
                // Takes 4 of the 10 units inside the frame. The row is flipped, so y 1 is at the
                // top; the bottom counterpart starts at 7 and ends at 11.
                painter.fillRect(QRectF(1, 1, 14, 4), Qt::black);
            } },
        { QStringLiteral("YTViewControlSmallBottom"), { 16, 12 }, true, true,
            [](QPainter& painter, const QRectF&) {
                QPainterPath frame;
                frame.addRect(0.5, 0.5, 15, 11);
                stroke(painter, frame, Qt::black, 1);
                painter.fillRect(QRectF(1, 7, 14, 4), Qt::black);
            } },
        { QStringLiteral("debuggerStepCircle"), { 14, 14 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                stroke(painter, oval(r.adjusted(1.5, 1.5, -1.5, -1.5)), Qt::black, 0.75);
                const QPointF p(10, 5);
                stroke(painter, polyline({ { 2.5, 5.5 }, { 6, 9 }, p }), Qt::black, 1);
                arrowHead(painter, { p.x() - 3.5, p.y() }, p, { p.x(), p.y() + 3.5 });
            } },
        { QStringLiteral("UpwardFacingTriangleTemplate"), { 12, 12 }, true, false,
            [](QPainter& painter, const QRectF&) {
                // The row is not flipped, so the middle point at y 9 is above the ends at 4 and
                // the angle points up.
                stroke(painter, polyline({ { 1, 4 }, { 6, 9 }, { 11, 4 } }), Qt::black, 1);
            } },
        { QStringLiteral("DownwardFacingTriangleTemplate"), { 12, 12 }, true, false,
            [](QPainter& painter, const QRectF&) {
                stroke(painter, polyline({ { 1, 8 }, { 6, 3 }, { 11, 8 } }), Qt::black, 1);
            } },
        { QStringLiteral("search"), { 15, 15 }, true, false, variant(searchGlass, V::Plain) },
        { QStringLiteral("searchSelected"), { 15, 15 }, false, false, variant(searchGlass, V::Selected) },
        { QStringLiteral("addTemplate"), { 11, 11 }, true, false,
            [](QPainter& painter, const QRectF&) {
                // The odd size gives the 1 wide bars a true middle: 5 units lie on either side of
                // the one at 5.
                fillRects(painter, { { 0, 5, 11, 1 }, { 5, 0, 1, 11 } }, Qt::black);
            } },
        // The toolbar's run, stop and run-settings images, for icon themes that have none of their own.
        { QStringLiteral("play.fill"), { 16, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                painter.fillPath(polyline({ { 3.5, 1.5 }, { 3.5, 14.5 }, { 14.5, 8 } }, true), Qt::black);
            } },
        { QStringLiteral("stop.fill"), { 16, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                QPainterPath square;
                square.addRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
                painter.fillPath(square, Qt::black);
            } },
        { QStringLiteral("runSettings"), { 16, 16 }, true, false,
            [](QPainter& painter, const QRectF&) {
                // Three sliders, their knobs at different places.
                fillRects(painter, { { 1, 3, 14, 1.25 }, { 1, 7.5, 14, 1.25 }, { 1, 12, 14, 1.25 } }, Qt::black);
                // Each point is the centre of a knob on the middle of its rail, such as 3 + 1.25 /
                // 2 = 3.625 for the first. Subtracting the radius of 2.25 gives the corner of its
                // 4.5 wide circle.
                for (const QPointF knob : { QPointF(5, 3.625), QPointF(11, 8.125), QPointF(7, 12.625) })
                    painter.fillPath(oval(QRectF(knob - QPointF(2.25, 2.25), QSizeF(4.5, 4.5))), Qt::black);
            } },
        { QStringLiteral("goLeftTemplate"), { 8, 14 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                const double w = r.width(), h = r.height();
                stroke(painter, polyline({ { w - 1, h - 1 }, { 1, h / 2 }, { w - 1, 1 } }), Qt::black, 1.125);
            } },
        { QStringLiteral("goRightTemplate"), { 8, 14 }, true, false,
            [](QPainter& painter, const QRectF& r) {
                const double w = r.width(), h = r.height();
                stroke(painter, polyline({ { 1, h - 1 }, { w - 1, h / 2 }, { 1, 1 } }), Qt::black, 1.125);
            } },
    };
    return table;
}

// Images made from another registered image: the shape in the accent colour.
DrawnImage::Drawing accentCopy(std::shared_ptr<const DrawnImage> source, double inset)
{
    // Holds shared ownership of the source, so it stays alive as long as the copy does. The colour
    // and tint are worked out inside the closure on each draw and so follow palette changes.
    return [source, inset](QPainter& painter, const QRectF& r) {
        // A null source is allowed and paints nothing; the globe copy relies on this.
        if (!source)
            return;
        QColor color = accent();
        // The inset also decides whether the colour is lightened: a copy made with inset 0 keeps
        // the plain accent on dark backgrounds too.
        if (inset > 0 && detail::drawsDark(nullptr)) {
            // Lighter on dark backgrounds: 0.2 of the way to white.
            color = QColor::fromRgbF(color.redF() + (1 - color.redF()) * 0.2f,
                color.greenF() + (1 - color.greenF()) * 0.2f, color.blueF() + (1 - color.blueF()) * 0.2f);
        }
        const std::shared_ptr<const DrawnImage> tinted = imageWithColor(source, color);
        // Drawn y down whatever this image's orientation: the source knows its own.
        const QTransform current = painter.transform();
        painter.save();
        // A negative m22 means the painter's y axis points up. Moving by the height and mirroring
        // maps y to height - y, so in an 18 high image 0 becomes 18 and y runs down again. This
        // takes r to start at y 0.
        if (current.m22() < 0) {
            painter.translate(0, r.height());
            painter.scale(1, -1);
        }
        // Leaves the margin that the larger size was made for: with inset 2, a 12 by 18 image
        // gives the source its own 8 by 14.
        tinted->draw(painter, r.adjusted(inset, inset, -inset, -inset));
        painter.restore();
    };
}

} // namespace

void registerCodeDrawnImages()
{
    static std::once_flag once;
    // Later calls do nothing, and a call made on another thread during the first one waits until
    // the table is complete.
    std::call_once(once, [] {
        QMutexLocker lock(&registryMutex);
        QHash<QString, std::shared_ptr<const DrawnImage>>& images = registry();
        // The rows are taken by non-const reference so that their drawings can be moved instead of
        // copied. The derived images have to follow this loop, since they find their sources in
        // the hash it fills.
        for (Entry& entry : imageTable())
            images.insert(
                entry.name, DrawnImage::make(entry.size, entry.isTemplate, entry.flipped, std::move(entry.drawing)));
        // "GlobeTemplate" is a bundle image that has not been drawn here: its selected copy is empty.
        const std::shared_ptr<const DrawnImage> globe = images.value(QStringLiteral("GlobeTemplate"));
        // With no source the size is a default QSizeF, which counts as invalid, yet the name is
        // still registered, so looking it up gives an image and not null.
        images.insert(QStringLiteral("globeTemplateSelected"),
            DrawnImage::make(globe ? globe->size() : QSizeF(), false, false, accentCopy(globe, 0)));
        // The goLeftTemplate row in imageTable() is required: its size is read through this
        // pointer, so renaming the row means changing this name too.
        const std::shared_ptr<const DrawnImage> goLeft = images.value(QStringLiteral("goLeftTemplate"));
        // The 4 added to each dimension is twice the inset of 2, one margin per side; the two
        // numbers have to change together.
        images.insert(QStringLiteral("goLeftHighlighted"),
            DrawnImage::make(goLeft->size() + QSizeF(4, 4), false, false, accentCopy(goLeft, 2)));
    });
}

// Gives null for an unknown name, and for all names before registration. value() does not insert,
// so a failed lookup leaves the hash as it was.
std::shared_ptr<const DrawnImage> imageNamed(const QString& name)
{
    QMutexLocker lock(&registryMutex);
    return registry().value(name);
}

} // namespace qv

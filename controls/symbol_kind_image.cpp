/*
 * Turns a kind name and style flags into a badge painted on demand. A static table maps the kind
 * to a colour number, glyph, font and scale; the colour functions turn that number and the style
 * into colours for each part, and draw layers the parts from the outer ring inwards to the glyph.
 * Badges without custom colours are shared through a mutex-guarded registry, while custom ones are
 * built for each call. Both image and icon end in draw, the first with a given appearance and the
 * second choosing it at each paint.
 */
#include "controls/symbol_kind_image.h"

#include "controls/detail/appearance.h"
#include "controls/detail/painted_icon.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <stdexcept>

// Qt exports this function but declares it in no public header, so it is declared by hand.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace qv {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Fill in the light appearance, by colour number.
QColor lightFill(int number)
{
    switch (number) {
    case 1:
        return rgb(0.25, 0.45, 0.9);
    case 2:
        return rgb(0.69, 0.6, 0.47);
    case 3:
        return rgb(0.75, 0.75, 0.75);
    case 4:
        return rgb(0.3, 0.7, 0.4);
    case 5:
        return rgb(0.8, 0.5, 0.8);
    case 6:
        return rgb(1.0, 0.12, 0.05);
    case 7:
        return rgb(242 / 255.0, 159 / 255.0, 25 / 255.0);
    case 8:
        return rgb(1.0, 185 / 255.0, 0.0);
    case 9:
        return rgb(0, 0, 0);
    case 10:
        return rgb(1, 1, 1);
    case 11:
        return rgb(1, 1, 1);
    default:
        // An invalid colour makes draw skip the part, so number 0 has no fill of its own.
        return QColor();
    }
}

// Inner ring in the dark appearance, by colour number.
QColor darkInner(int number)
{
    switch (number) {
    case 1:
        return rgb(0.349, 0.624, 1.0);
    case 2:
        return lightFill(2);
    case 3:
        return rgb(0.75, 0.75, 0.75);
    case 4:
        return rgb(0.182, 0.85, 0.3);
    case 5:
        return rgb(1.0, 0.254, 0.993);
    case 6:
        return rgb(1.0, 0.023, 0.052);
    case 7:
    case 8:
        return rgb(1.0, 0.797, 0.001);
    case 9:
    case 11:
        return rgb(0.5, 0.5, 0.5);
    case 10:
        return rgb(2 / 3.0, 2 / 3.0, 2 / 3.0);
    default:
        return QColor();
    }
}

// Scales the channels and leaves alpha alone: a fraction of 0.7 keeps 30% of each, so 1.0 becomes
// 0.3.
QColor blendedTowardBlack(const QColor& color, double fraction)
{
    return rgb(
        color.redF() * (1 - fraction), color.greenF() * (1 - fraction), color.blueF() * (1 - fraction), color.alphaF());
}

// The pointers refer to string literals, which live as long as the program, so entries can be
// copied freely. A null glyph or fontName means that the kind sets none.
struct KindEntry {
    int colorNumber = 0;
    const char* glyph = nullptr;
    const char* fontName = nullptr;
    double scale = 1.0;
    double kern = 0;
    double baselineOffset = 0;
};

// The table is built once, on first use, and initialisation of a function's static is thread-safe.
// It is constant afterwards, so lookups need no lock.
const QHash<QString, KindEntry>& kindTable()
{
    static const QHash<QString, KindEntry> table = [] {
        QHash<QString, KindEntry> t;
        auto add = [&t](std::initializer_list<const char*> kinds, KindEntry entry) {
            // All names in one list share an entry. Adding a kind a second time would replace its
            // earlier entry.
            for (const char* kind : kinds)
                t.insert(QString::fromUtf8(kind), entry);
        };
        add({ "attribute" }, { 4, "A" });
        // U+FE0E after the sign asks for its text form rather than a coloured emoji, so that its
        // outline can be filled in the glyph colour.
        add({ "advanced" }, { 9, "\u2699\uFE0E", "AppleSymbols" });
        add({ "block" }, { 1, "{}", nullptr, 0.85, 1.0 });
        add({ "changed" }, { 10, "+" });
        add({ "class" }, { 5, "C" });
        add({ "code" }, { 10, "{}", nullptr, 0.85, 1.0 });
        // Number 0 without a glyph means that these kinds show only when the caller supplies a
        // colour.
        add({ "color", "image", "instance", "keyword" }, { 0 });
        add({ "colors" }, { 9, "RGB" });
        add({ "command", "shell" }, { 9, ">_", nullptr, 0.75, -1.0 });
        add({ "command option" }, { 9, "opt" });
        add({ "configuration" }, { 10, "!", "ArialRoundedMTBold" });
        add({ "constant" }, { 4, "K" });
        add({ "CSS class" }, { 3, "C" });
        add({ "enum" }, { 7, "E" });
        add({ "error" }, { 6, "\u2715", nullptr, 0.8 });
        add({ "runtime_error" }, { 0, "\u2715", nullptr, 0.8 });
        add({ "exception" }, { 6, "Ex" });
        add({ "extension" }, { 7, "Ex" });
        add({ "field" }, { 4, "F" });
        add({ "fixme" }, { 10, "\u270E" });
        add({ "function" }, { 4, "f", "Georgia-Italic", 0.9 });
        add({ "global" }, { 5, "G" });
        add({ "ID" }, { 3, "ID" });
        add({ "interface" }, { 5, "I" });
        add({ "keybinding" }, { 9, "\u2318" });
        add({ "languages" }, { 1, "{}" });
        add({ "local" }, { 4, "L" });
        add({ "macro" }, { 6, "#" });
        add({ "menuitem" }, { 11 });
        add({ "method" }, { 1, "M" });
        add({ "module" }, { 2, "M" });
        add({ "namespace" }, { 2, "N" });
        add({ "notice" }, { 10, "!" });
        add({ "package" }, { 1, "Pk" });
        add({ "parameter", "param", "argument", "arg" }, { 4, "x" });
        add({ "paused" }, { 10 });
        add({ "property" }, { 1, "P" });
        add({ "protocol" }, { 5, "Pr" });
        add({ "return_value" }, { 9, "\u21A9\uFE0E" });
        add({ "searchresult", "section" }, { 10 });
        add({ "snippet" }, { 3, "{}", nullptr, 0.85, 1.0 });
        add({ "string" }, { 3, "\"\"", "Menlo", 1.0, 0, 1.0 });
        add({ "static" }, { 6, "S" });
        add({ "struct" }, { 5, "S" });
        add({ "success" }, { 4, "\u2713", nullptr, 0.9 });
        add({ "tag" }, { 1, "<>", nullptr, 0.7 });
        add({ "text" }, { 9 });
        add({ "thread" }, { 5, "\u2263", nullptr, 1.5 });
        add({ "todo" }, { 10, "\u2022\u2022\u2022" });
        add({ "type", "typealias" }, { 7, "T" });
        add({ "union" }, { 5, "U" });
        add({ "value" }, { 7, "V" });
        add({ "variable" }, { 4, "V" });
        add({ "warning" }, { 8, "!", "ArialRoundedMTBold" });
        add({ "runtime_warning" }, { 0, "!", "ArialRoundedMTBold" });
        return t;
    }();
    return table;
}

// Text paths are measured in the units of the badge: a point is one unit, whatever the screen's
// resolution.
void setSizeInPoints(QFont& font, double size)
{
    // At 96 dpi a size of 10.8 becomes 8.1 points, which Qt turns back into 10.8 units in the
    // path.
    font.setPointSizeF(size * 72.0 / qt_defaultDpiY());
}

// Named fonts of the badge table become generic roles.
QFont fontNamed(const QString& name, double size)
{
    // Names not handled below, such as "AppleSymbols" or an empty one, keep the application font
    // and change only its size.
    QFont font = QApplication::font();
    if (name == QLatin1String("Menlo")) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (name == QLatin1String("ArialRoundedMTBold")) {
        font.setBold(true);
    } else if (name == QLatin1String("Georgia-Italic")) {
        font.setFamilies({ QStringLiteral("serif") });
        font.setStyleHint(QFont::Serif);
        font.setItalic(true);
    }
    setSizeInPoints(font, size);
    return font;
}

// The drawn glyphs, in a 16-point badge with y down.
QPainterPath glyphPathForKind(const QString& kind)
{
    QPainterPath path;
    if (kind == QLatin1String("section") || kind == QLatin1String("searchresult")) {
        // The two rectangles of a row touch at x = 6 and form one bar 8 points wide.
        for (double y : { 10.5, 8.5, 6.5, 4.5 }) {
            path.addRect(4, y, 2, 1);
            path.addRect(6, y, 6, 1);
        }
    } else if (kind == QLatin1String("paused")) {
        path.addRect(5, 4.5, 2, 7);
        path.addRect(9, 4.5, 2, 7);
    }
    return path;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // The clamp accepts oversized and negative radii. A round badge relies on it: its radius of 16
    // in a 16-point rectangle becomes 8, which gives a circle.
    radius = std::max(0.0, std::min({ radius, rect.width() / 2, rect.height() / 2 }));
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Hold this lock for every use of registry(), including the time a reference into the hash is in
// use, since an insertion by another thread could move the entries.
QMutex registryMutex;
QHash<QString, std::shared_ptr<const SymbolKindImage>>& registry()
{
    static QHash<QString, std::shared_ptr<const SymbolKindImage>> images;
    return images;
}

} // namespace

SymbolKindImage::SymbolKindImage(QString kind, int style, QColor customLight, QColor customDark, QString name)
    : m_kind(std::move(kind))
    , m_style(style)
    , m_customLight(std::move(customLight))
    , m_customDark(std::move(customDark))
    , m_name(std::move(name))
{
}

std::shared_ptr<const SymbolKindImage> SymbolKindImage::imageForKind(const QString& kind, int style)
{
    return imageForKind(kind, style, QColor(), QColor());
}

std::shared_ptr<const SymbolKindImage> SymbolKindImage::imageForKind(
    const QString& kind, int style, const QColor& customLight, const QColor& customDark)
{
    if (kind.isEmpty())
        return nullptr;
    if (!customLight.isValid() && !customDark.isValid()) {
        // The style is written in hex, so "class" with Light and Badge is named
        // "SymbolKindImage_class_5". Passing both arguments to one arg call keeps a "%2" inside a
        // kind from being replaced.
        const QString name = QStringLiteral("SymbolKindImage_%1_%2").arg(kind, QString::number(qulonglong(style), 16));
        QMutexLocker lock(&registryMutex);
        // operator[] inserts an empty slot for a new name, which is then filled under the same
        // lock, so two threads asking at once get the same badge.
        std::shared_ptr<const SymbolKindImage>& slot = registry()[name];
        if (!slot)
            slot.reset(new SymbolKindImage(kind, style, QColor(), QColor(), name));
        // The pointer is copied out before the lock is released. Nothing removes entries, so a
        // named badge stays alive until the registry is destroyed.
        return slot;
    }
    QColor light = customLight;
    QColor dark = customDark;
    if (!light.isValid() || !dark.isValid()) {
        // Just one colour is valid here, as the case with neither was handled above. Without a
        // fixed appearance it is unclear which colour the other appearance should use.
        if (!(style & (Light | Dark)))
            throw std::invalid_argument("Must supply both custom light and custom dark color");
        light = dark = light.isValid() ? light : dark;
    }
    // The constructor is private, so make_shared could not call it. The empty name marks the badge
    // as unregistered, which icon() relies on.
    return std::shared_ptr<const SymbolKindImage>(new SymbolKindImage(kind, style, light, dark, QString()));
}

void SymbolKindImage::parametersForKind(const QString& kind, int* style, Parameters* parameters)
{
    const auto it = kindTable().constFind(kind);
    // An unknown kind leaves the outputs as they were. From draw's defaults that means colour
    // number 0 and no glyph, so a custom colour still gives a plain badge.
    if (it == kindTable().constEnd())
        return;
    const KindEntry& entry = *it;
    parameters->colorNumber = entry.colorNumber;
    if (entry.glyph)
        parameters->glyph = QString::fromUtf8(entry.glyph);
    if (entry.fontName)
        parameters->fontName = QString::fromUtf8(entry.fontName);
    // "function" replaces the caller's scale and other kinds multiply it: starting from 2.0,
    // "function" ends at 0.9 and "block" at 1.7. Starting from 1.0, as draw does, the two ways
    // agree.
    if (kind == QLatin1String("function"))
        parameters->fontScale = entry.scale;
    else
        parameters->fontScale *= entry.scale;
    parameters->kern = entry.kern;
    parameters->baselineOffset = entry.baselineOffset;
    // Clearing Badge makes this kind square even when a round one was asked for. A null style is
    // allowed and skips the step.
    if (kind == QLatin1String("configuration") && style)
        *style &= ~Badge;
    // Returning here keeps "notice" in the plain application font, although its glyph is also "!".
    if (kind == QLatin1String("notice"))
        return;
    if (parameters->glyph == QLatin1String("!") && parameters->fontName.isEmpty())
        parameters->fontName = QStringLiteral("ArialRoundedMTBold");
}

QColor SymbolKindImage::selectedMenuItemColor()
{
    return QApplication::palette().color(QPalette::Highlight);
}

// Light is tested first here and in the functions below, so it wins if both appearance flags are
// set.
QColor SymbolKindImage::fillColor(int n, int style, const QColor& custom)
{
    if (style & Light)
        return custom.isValid() ? custom : lightFill(n);
    // These numbers are white in the light appearance and turn fully black in the dark one,
    // instead of a darkened ring colour.
    if (!custom.isValid() && (n == 10 || n == 11))
        return rgb(0, 0, 0);
    const QColor inner = innerStrokeColor(n, style, custom);
    // The dark fill is derived from the ring: number 1 has a ring of (0.349, 0.624, 1.0) and so a
    // fill of about (0.105, 0.187, 0.3).
    return inner.isValid() ? blendedTowardBlack(inner, 0.7) : QColor();
}

QColor SymbolKindImage::innerStrokeColor(int n, int style, const QColor& custom)
{
    if (style & Light)
        return rgb(0, 0, 0, 0.4);
    return custom.isValid() ? custom : darkInner(n);
}

QColor SymbolKindImage::outerStrokeColor(int, int style, const QColor&)
{
    if (style & Light)
        return (style & Badge) ? QColor() : rgb(1, 1, 1, 0.8);
    return rgb(0, 0, 0, 0.5);
}

QColor SymbolKindImage::glyphColor(int n, int style, const QColor&, const QString& kind)
{
    // The kind is tested before the number, because "searchresult" shares number 10 with kinds
    // that get the usual glyph colours.
    if (kind == QLatin1String("searchresult"))
        return (style & Light) ? rgb(0.5, 0.5, 0.0) : rgb(1.0, 0.988, 0.118, 0.5);
    if (n == 11)
        return selectedMenuItemColor();
    // Number 10 has a white fill in the light appearance, where the white glyph used below would
    // vanish.
    if (n == 10 && (style & Light))
        return rgb(0, 0, 0);
    return rgb(1, 1, 1);
}

QColor SymbolKindImage::glyphStrokeColor(int n, int style, const QColor&)
{
    return ((style & Light) && n == 8) ? rgb(0, 0, 0, 0.66) : QColor();
}

void SymbolKindImage::draw(QPainter& painter, const QRectF& rect, bool darkAppearance) const
{
    // The member stays untouched, so one badge can be drawn light and dark in turn. The appearance
    // must be settled before the colour functions, which treat a style without Light as dark.
    int style = m_style;
    if (!(style & (Light | Dark)))
        style |= darkAppearance ? Dark : Light;
    Parameters parameters;
    parametersForKind(m_kind, &style, &parameters);
    const QColor custom = (style & Light) ? m_customLight : m_customDark;
    // With neither a palette number nor a custom colour nothing is drawn, not even the rings,
    // whose colours alone would be valid.
    if (parameters.colorNumber == 0 && !custom.isValid())
        return;

    const double w = rect.width();
    QPainterPath glyphPath = glyphPathForKind(m_kind);
    if (!glyphPath.isEmpty()) {
        QTransform scale;
        scale.translate(rect.x(), rect.y());
        // The drawn glyphs are laid out on a 16-point grid and are stretched here to the target,
        // each axis on its own.
        scale.scale(w / Size, rect.height() / Size);
        glyphPath = scale.map(glyphPath);
    }
    const QColor outer = outerStrokeColor(parameters.colorNumber, style, custom);
    const QColor inner = innerStrokeColor(parameters.colorNumber, style, custom);
    const QColor fill = fillColor(parameters.colorNumber, style, custom);
    const QColor glyph = glyphColor(parameters.colorNumber, style, custom, m_kind);
    const QColor shadow = glyphStrokeColor(parameters.colorNumber, style, custom);

    const bool light = style & Light;
    // A round badge asks for the full width and leaves it to roundedRect to clamp that to half the
    // side.
    const double radius = (style & Badge) ? w : w * (light ? 0.2 : 0.18);
    const double o = w * 0.0625;
    // In a light 16-point badge the outer ring is 1 point wide and the inner one 0.7; in a dark
    // badge both are 1 point.
    const double i = light ? 0.7 * o : o;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath outerShape = roundedRect(rect, radius);
    // Reducing the radius by the inset keeps the corners concentric: 3.2 outside gives 2.2 here in
    // a light 16-point badge.
    const QPainterPath fillShape = roundedRect(rect.adjusted(o, o, -o, -o), radius - o);
    if (outer.isValid()) {
        QPainterPath ring = outerShape;
        ring.addPath(fillShape);
        // The odd-even rule paints only the band between the nested outlines. A filled shape would
        // let this translucent colour cover the whole badge.
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, outer);
    }
    if (fill.isValid())
        painter.fillPath(fillShape, fill);
    if (inner.isValid()) {
        // This ring is painted after the fill and lies on its edge, so its translucent light
        // colour darkens the fill below it.
        QPainterPath ring = fillShape;
        ring.addPath(roundedRect(rect.adjusted(o + i, o + i, -o - i, -o - i), radius - (o + i)));
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, inner);
    }

    auto fillGlyph = [&](const QPainterPath& path) {
        if (shadow.isValid()) {
            // A blur of w × 0.04 is a fraction of a pixel at badge sizes: a soft offset copy stands in.
            painter.fillPath(path.translated(0, w * 0.04), shadow);
        }
        painter.fillPath(path, glyph);
    };
    if (!glyphPath.isEmpty()) {
        fillGlyph(glyphPath);
    } else if (!parameters.glyph.isEmpty()) {
        // Without further scaling a 16-point badge gets a font size of 10.8.
        double size = w * 0.675 * parameters.fontScale;
        QFont font = fontNamed(parameters.fontName, size);
        if (parameters.kern != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, parameters.kern);
        QPainterPath text;
        text.addText(0, 0, font, parameters.glyph);
        QRectF bounds = text.boundingRect();
        // Only glyphs at scale 1.0 are shrunk to half the badge; kinds with a scale of their own
        // keep the size the table gives them. Ink 12 wide in a 16-point badge divides the size by
        // 1.5, from 10.8 to 7.2.
        if (parameters.fontScale == 1.0 && bounds.width() > w / 2) {
            size /= bounds.width() / (w / 2);
            setSizeInPoints(font, size);
            // The path must be emptied first, because addText appends and would leave the larger
            // text in place.
            text = QPainterPath();
            text.addText(0, 0, font, parameters.glyph);
            bounds = text.boundingRect();
        }
        // The ink, not the advance, is centred on the badge.
        fillGlyph(text.translated(rect.center() - bounds.center()));
    }
    // This kind has no glyph in the table; a small panel with a highlighted row is drawn instead,
    // on the same 16-point grid.
    if (m_kind == QLatin1String("menuitem")) {
        const double unit = w / Size;
        auto scaled = [&](double x, double y, double width, double height) {
            return QRectF(rect.x() + x * unit, rect.y() + y * unit, width * unit, height * unit);
        };
        painter.fillPath(
            roundedRect(scaled(3, 3, 10, 10), 0.5 * unit), light ? rgb(0, 0, 0, 0.166) : rgb(1, 1, 1, 0.33));
        painter.fillPath(roundedRect(scaled(3.5, 7, 9, 2), 0.5 * unit), selectedMenuItemColor());
    }
    painter.restore();
}

QImage SymbolKindImage::image(double devicePixelRatio, bool dark) const
{
    const int pixels = int(std::lround(Size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before the painter is opened, drawing uses points: at ratio 2 the image
    // has 32 pixels a side and is still drawn into a 16 by 16 rectangle.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has uninitialised pixels, and the badge leaves its corners unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRectF(0, 0, Size, Size), dark);
    return image;
}

QIcon SymbolKindImage::icon() const
{
    // The engine keeps the badge alive; named badges live in the registry anyway.
    std::shared_ptr<const SymbolKindImage> self;
    if (!m_name.isEmpty()) {
        QMutexLocker lock(&registryMutex);
        self = registry().value(m_name);
    }
    if (!self)
        self = std::make_shared<const SymbolKindImage>(*this);
    // The appearance is worked out at each paint rather than here, so one icon can follow a
    // change. The cast gives null when the painter's device is not a widget, for instance a
    // pixmap.
    return detail::paintedIcon([self](QPainter& painter, const QRect& rect) {
        self->draw(painter, rect, detail::drawsDark(dynamic_cast<const QWidget*>(painter.device())));
    });
}

} // namespace qv

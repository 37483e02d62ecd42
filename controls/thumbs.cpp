/*
 * Turns a file extension into a short coloured badge and paints it over a generic document page.
 * The extension is classified through the MIME database, then a fixed table may replace its label,
 * category and letter spacing. The drawing code reads only the finished badge, shrinks its text to
 * fit a box and fills the glyph outlines. Icons run the same drawing code from a paint callback,
 * so nothing is drawn until an icon is rendered. No file is opened on the way: the name alone
 * decides.
 */
#include "controls/thumbs.h"

#include "controls/detail/painted_icon.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// Qt's GUI library exports this function but declares it in a private header, hence the
// declaration here. It must stay outside namespace qv to name Qt's symbol.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace qv {

namespace {

// Matches an invented name, "file." plus the extension, so no such file has to exist. An extension
// the database does not know gets the default type and ends as Other.
int categoryFromMimeType(const QString& extension)
{
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    static const QStringList scripts = { QStringLiteral("application/x-shellscript"), QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"), QStringLiteral("application/x-perl"), QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"), QStringLiteral("text/x-tcl"), QStringLiteral("text/x-lua"),
        QStringLiteral("application/javascript"), QStringLiteral("text/javascript"),
        QStringLiteral("application/x-awk"), QStringLiteral("application/x-csh") };
    // Scripts are tested before source code because the two overlap: "text/x-python" also starts
    // with "text/x-" and would come out as SourceCode if the order were reversed.
    if (type.inherits(QStringLiteral("application/x-executable")))
        return ExtensionBadge::Script;
    for (const QString& script : scripts) {
        if (type.inherits(script))
            return ExtensionBadge::Script;
    }
    // allAncestors() leaves out the type itself, so its own name is added before the prefix test.
    QStringList names = type.allAncestors();
    names.append(type.name());
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("text/x-")) && name != QLatin1String("text/x-log"))
            return ExtensionBadge::SourceCode;
    }
    return ExtensionBadge::Other;
}

void setSizeInPoints(QFont& font, double size)
{
    // Qt draws a font of p points p * dpi / 72 pixels high, so this undoes the factor and size
    // comes out in logical pixels. At 96 dpi, 13 becomes 9.75 points.
    font.setPointSizeF(size * 72.0 / qt_defaultDpiY());
}

// Measures the glyph outlines rather than the advance widths. The baseline starts at (0, 0), so
// letters rising above it give a negative top, and a caller must place the text by these bounds,
// not by its size alone.
QRectF inkBounds(const QFont& font, const QString& text)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path.boundingRect();
}

void drawGenericDocument(QPainter& painter, const QRectF& rect)
{
    const QIcon generic = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    if (!generic.isNull()) {
        generic.paint(&painter, rect.toAlignedRect());
        return;
    }
    // A page with a folded corner where the desktop has no icon theme.
    const double w = rect.width(), h = rect.height(), fold = w * 0.25;
    // For a rect 16 wide the page runs from x 2.4 to 13.6 and the fold is 4, so the top edge stops
    // at 9.6 and slants down to the right edge.
    QPainterPath page;
    page.moveTo(rect.x() + w * 0.15, rect.y() + h * 0.05);
    page.lineTo(rect.x() + w * 0.85 - fold, rect.y() + h * 0.05);
    page.lineTo(rect.x() + w * 0.85, rect.y() + h * 0.05 + fold);
    page.lineTo(rect.x() + w * 0.85, rect.y() + h * 0.95);
    page.lineTo(rect.x() + w * 0.15, rect.y() + h * 0.95);
    page.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(page, Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 90), w / 32));
    painter.drawPath(page);
    painter.restore();
}

} // namespace

QColor ExtensionBadge::color() const
{
    // category is a plain int, so the default branch takes any value outside the enum as well as
    // Other.
    switch (category) {
    case Script:
        return QColor::fromRgbF(0.6862745098f, 0.1333333333f, 0.2156862745f);
    case SourceCode:
        return QColor::fromRgbF(0.1f, 0.2f, 0.5f);
    default:
        return QColor::fromRgbF(0.0549019608f, 0.4588235294f, 0.2549019608f);
    }
}

ExtensionBadge Thumbs::badgeForExtension(const QString& extension)
{
    const QString ext = extension.toLower();
    // An empty extension skips the database. Its empty label later tells drawThumb() to draw no
    // text.
    ExtensionBadge badge { ext, ext.isEmpty() ? int(ExtensionBadge::Other) : categoryFromMimeType(ext), 1.0 };
    struct Row {
        QStringList extensions;
        QString label; // empty: the extension
        int category; // -1: no change
        double kerning;
    };
    // The first matching row wins. Extensions are compared after lower-casing, so a key with
    // capitals would never match; capitals belong in the label. "CPP" becomes "cpp", is labelled
    // "C++", and its factor 1.5 gives a spacing of -1.125.
    static const QList<Row> table = {
        { { QStringLiteral("txt") }, QStringLiteral("txt"), -1, 1.0 },
        { { QStringLiteral("qvtheme") }, QStringLiteral("qvTheme"), -1, 1.0 },
        { { QStringLiteral("tmtheme") }, QStringLiteral("tmTheme"), -1, 1.0 },
        { { QStringLiteral("tmlanguage") }, QStringLiteral("tmLanguage"), -1, 1.0 },
        { { QStringLiteral("qvlanguage") }, QStringLiteral("qvLanguage"), -1, 1.0 },
        { { QStringLiteral("qvdebugger") }, QStringLiteral("qvDebugger"), -1, 1.0 },
        { { QStringLiteral("hh"), QStringLiteral("hp"), QStringLiteral("hpp"), QStringLiteral("hxx"),
              QStringLiteral("h++"), QStringLiteral("h"), QStringLiteral("pch") },
            QString(), ExtensionBadge::Script, 1.0 },
        { { QStringLiteral("cpp"), QStringLiteral("c++"), QStringLiteral("cc"), QStringLiteral("cxx") },
            QStringLiteral("C++"), ExtensionBadge::SourceCode, 1.5 },
        { { QStringLiteral("plist") }, QStringLiteral("PLIST"), -1, 1.0 },
        { { QStringLiteral("c") }, QStringLiteral("c"), ExtensionBadge::SourceCode, 1.0 },
        { { QStringLiteral("cs") }, QStringLiteral("C#"), -1, 1.0 },
    };
    for (const Row& row : table) {
        if (!row.extensions.contains(ext))
            continue;
        if (!row.label.isEmpty())
            badge.label = row.label;
        // Script is 0, so the test has to include zero; only -1 keeps the category from the MIME
        // database.
        if (row.category >= 0)
            badge.category = row.category;
        badge.kerningFactor = row.kerning;
        break;
    }
    return badge;
}

QIcon Thumbs::iconForUrl(const QUrl& fileUrl)
{
    // The URL is captured by value because the callback runs after this function has returned.
    // drawThumb() draws from the origin, hence the translation to the rect's corner.
    return detail::paintedIcon([fileUrl](QPainter& painter, const QRect& rect) {
        painter.save();
        painter.translate(rect.topLeft());
        drawThumb(painter, rect.size(), fileUrl);
        painter.restore();
    });
}

bool Thumbs::drawThumb(QPainter& painter, QSizeF size, const QUrl& fileUrl, bool withIcon)
{
    const double w = size.width();
    if (withIcon)
        drawGenericDocument(painter, QRectF(QPointF(), size));
    // suffix() takes what follows the last dot: "a.tar.gz" gives "gz".
    const ExtensionBadge badge = badgeForExtension(QFileInfo(fileUrl.path()).suffix());
    if (badge.label.isEmpty())
        return true;
    // The badge box, (0.25 w, 0.15 w, 0.5 w, 0.45 w) from the bottom-left corner.
    const QRectF box(0.25 * w, size.height() - 0.6 * w, 0.5 * w, 0.45 * w);
    // The box is wider than high, so the target is half the icon's width. At 32 by 32 the box
    // starts at (8, 12.8), measures 16 by 14.4, and the target is 16.
    const double target = std::max(box.width(), box.height());
    QFont font = QApplication::font();
    double points = 13;
    setSizeInPoints(font, points);
    font.setLetterSpacing(QFont::AbsoluteSpacing, badge.kerning());
    QRectF bounds = inkBounds(font, badge.label);
    // Text that already fits keeps the size 13. Letter spacing is a fixed amount that does not
    // scale with the glyphs, so the text is measured again after every change, for ten rounds at
    // most.
    for (int round = 0; round < 10 && std::max(bounds.width(), bounds.height()) > target; ++round) {
        // At width 16 the target is 8 and the cap 7: text 32 wide shrinks to 3.25, while text 12
        // wide would get about 8.7 and is held at 7.
        points = std::min(points * target / std::max(bounds.width(), bounds.height()), 0.4375 * w);
        setSizeInPoints(font, points);
        font.setLetterSpacing(QFont::AbsoluteSpacing, badge.kerning());
        bounds = inkBounds(font, badge.label);
    }
    QPainterPath text;
    text.addText(0, 0, font, badge.label);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the ink itself, so the baseline and descenders do not push the label off the middle
    // of the box.
    painter.fillPath(text.translated(box.center() - bounds.center()), badge.color());
    painter.restore();
    return true;
}

} // namespace qv

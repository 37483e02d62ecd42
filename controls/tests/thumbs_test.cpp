/*
 * Checks file type badges as data and as painted pixels, then the redrawing and hover behaviour of
 * two small views. The badge tests go from the extension to label, category and kerning, and from
 * the category to the colour that must show up in the drawn icon. The view tests count draw calls
 * and feed mouse positions in by hand, so they need no real pointer.
 */
#include "controls/block_draw_rect_view.h"
#include "controls/thumbs.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The lookup ignores case ("CPP" gives "C++"), yet an extension without its own label keeps its
// spelling, as "tmTheme" does. Labels of one letter or none have a kerning of 0.
TEST(Thumbs, BadgeTable)
{
    struct Case {
        const char* extension;
        const char* label;
        int category;
        double kerning;
    } const cases[] = {
        { "cpp", "C++", ExtensionBadge::SourceCode, -1.125 },
        { "CPP", "C++", ExtensionBadge::SourceCode, -1.125 },
        { "py", "py", ExtensionBadge::Script, -0.75 },
        { "sh", "sh", ExtensionBadge::Script, -0.75 },
        { "txt", "txt", ExtensionBadge::Other, -0.75 },
        { "h", "h", ExtensionBadge::Script, 0 },
        { "c", "c", ExtensionBadge::SourceCode, 0 },
        { "tmTheme", "tmTheme", ExtensionBadge::Other, -0.75 },
        { "plist", "PLIST", ExtensionBadge::Other, -0.75 },
        { "", "", ExtensionBadge::Other, 0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.extension);
        const ExtensionBadge badge = Thumbs::badgeForExtension(QString::fromUtf8(row.extension));
        EXPECT_EQ(badge.label, QString::fromUtf8(row.label));
        EXPECT_EQ(badge.category, row.category);
        // The expected kernings are exact binary fractions, so rounding does not blur the
        // comparison.
        EXPECT_DOUBLE_EQ(badge.kerning(), row.kerning);
    }
    EXPECT_EQ(Thumbs::badgeForExtension(QStringLiteral("cpp")).color(), QColor::fromRgbF(0.1f, 0.2f, 0.5f));
}

TEST(Thumbs, IconCarriesTheBadgeColour)
{
    struct Case {
        const char* file;
        QColor colour;
    } const cases[] = {
        { "/tmp/a.cpp", ExtensionBadge { {}, ExtensionBadge::SourceCode, 1 }.color() },
        { "/tmp/a.py", ExtensionBadge { {}, ExtensionBadge::Script, 1 }.color() },
        { "/tmp/a.txt", ExtensionBadge { {}, ExtensionBadge::Other, 1 }.color() },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without the fill, leftovers could be counted as
        // matches.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Thumbs::drawThumb(painter, QSizeF(64, 64), QUrl::fromLocalFile(QString::fromUtf8(row.file)), false);
        // The painter must finish before the pixels are read.
        painter.end();
        int matching = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Nearly transparent pixels are skipped, and red and blue may be off by up to 2 to
                // allow for blending. More than 10 matches among the 4096 pixels are enough, as
                // the badge covers only part of the icon.
                if (c.alpha() > 100 && std::abs(c.red() - row.colour.red()) < 3
                    && std::abs(c.blue() - row.colour.blue()) < 3)
                    ++matching;
            }
        }
        EXPECT_GT(matching, 10);
    }
    // The test does not create the file; the icon has to come out even so.
    EXPECT_FALSE(Thumbs::iconForUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/x.rs"))).pixmap(16).isNull());
}

TEST(BlockDrawRectView, ResizingRedrawsAndHoverFollowsTheMouse)
{
    BlockDrawRectView view;
    int draws = 0;
    view.setDrawBlock([&](BlockDrawRectView*, QPainter&, const QRectF&) { ++draws; });
    view.resize(40, 40);
    // grab() paints the view without showing it, so the block runs at a known moment.
    view.grab();
    const int before = draws;
    view.resize(60, 40);
    view.grab();
    EXPECT_GT(draws, before);

    DocumentListCellView cell;
    auto* hover = new QWidget(&cell);
    cell.setHoverView(hover);
    cell.resize(100, 20);
    // The cell must be shown, because isVisible() on a child is false while its parent is hidden.
    cell.show();
    EXPECT_FALSE(hover->isVisible());
    cell.hoverPoint({ 10, 10 });
    EXPECT_TRUE(hover->isVisible());
    // x = 150 lies outside the cell's width of 100, which counts as the mouse having left.
    cell.hoverPoint({ 150, 10 });
    EXPECT_FALSE(hover->isVisible());
}

} // namespace
} // namespace qv

#include "app/tests/e2e/e2e_program.h"

#include "editor/margins/editor_ruler_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace qv::e2e {
namespace {

using Gutter = E2ETest;

// Pixels of the gutter's band that differ from its background, as the window shows it.
int inkBelow(const QImage& window, const QRect& band)
{
    const QColor background = window.pixelColor(band.left() + 1, band.bottom() - 1);
    int ink = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right() - 3; ++x) {
            const QColor c = window.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 90)
                ++ink;
        }
    return ink;
}

// Scrolled to the end of a file, the gutter below the last line is blank: no number the gutter showed
// before the scroll stays behind.
TEST_F(Gutter, BelowTheLastLineNothingIsLeftFromBeforeAScroll)
{
    QByteArray lines;
    for (int i = 1; i <= 400; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    Editor& editor = open(writeFile(QStringLiteral("gutter.txt"), lines));
    EditorRulerView* gutter = editor.viewManager() ? editor.viewManager()->rulerView() : nullptr;
    ASSERT_TRUE(gutter);
    processEvents(100);
    press(QStringLiteral("Ctrl+End"));
    processEvents(300);
    // Under the last number the gutter shows, everything is past the text.
    double lastBottom = 0;
    for (const auto& number : gutter->numbersInRect(QRectF(gutter->rect())))
        lastBottom = std::max(lastBottom, number.rect.bottom());
    const int below = int(std::ceil(lastBottom)) + 2;
    ASSERT_LT(below, gutter->height() - 20) << "the view is not scrolled past the last line";
    const QPoint origin = gutter->mapTo(window(), QPoint(0, below));
    const QImage shown = window()->screen()->grabWindow(window()->winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    const QRect band(origin.x(), origin.y(), gutter->width(), gutter->height() - below);
    EXPECT_EQ(inkBelow(shown, band), 0);
}

} // namespace
} // namespace qv::e2e

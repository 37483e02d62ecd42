/*
 * Computes row heights, font sizes and rectangles for the completion panel with no access to a
 * window, so results depend on the arguments alone. Vertical placement picks a side of the glyph
 * and drops rows until the list fits, while the horizontal correction is a separate step that
 * leaves y and height alone.
 */
#include "completion/panel/completion_panel_layout.h"

#include <QFont>

#include <algorithm>
#include <cmath>

namespace qv::CompletionPanelLayout {

// A 12 point font gives ceil(19.32) = 20.
int rowHeightForFont(const QFont& font)
{
    return int(std::ceil(1.61 * font.pointSizeF()));
}

double descriptionPointSize(double listPointSize)
{
    // 13 points give round(11.7) = 12; 11 points give 10, which is under 11 and so becomes 11; 10
    // points stay 10.
    const double size = std::round(0.9 * listPointSize);
    return size < 11 ? std::min(listPointSize, 11.0) : size;
}

Placement placeVertically(int rows, int rowHeight, const QRectF& glyph, int x, int width, const QRect& visible,
    bool aboveText)
{
    const int visibleTop = visible.y();
    const int visibleBottom = visible.y() + visible.height();
    const int glyphTop = int(std::round(glyph.top()));
    const int glyphBottom = int(std::round(glyph.bottom()));
    rows = std::clamp(rows, 0, MaximumVisibleRows);
    for (;;) {
        int height = rows * rowHeight;
        const bool fitsBelow = glyphBottom + height <= visibleBottom;
        if (fitsBelow && !aboveText)
            return { QRect(x, glyphBottom, width, height), rows, false };
        // Equal room on both sides keeps the panel below. Once set, the flag survives the later
        // passes, so shrinking rows cannot bring the panel back down.
        if (!fitsBelow && glyph.top() - visibleTop > visibleBottom - glyph.bottom())
            aboveText = true;
        if (!aboveText) {
            if (rows > MinimumShrinkRows) {
                --rows;
                continue;
            }
            // Resting on the bottom of the visible area.
            return { QRect(x, glyphBottom, width, std::max(0, visibleBottom - glyphBottom)), rows, false };
        }
        const int overflow = height - (glyphTop - visibleTop);
        if (overflow > 0) {
            if (rows > MinimumShrinkRows) {
                --rows;
                continue;
            }
            // The space above the glyph and one row more.
            height = height - overflow + rowHeight;
        }
        return { QRect(x, glyphTop - height, width, height), rows, true };
    }
}

QRect adjustFrameToScreen(QRect frame, const QRect& screen)
{
    frame.moveLeft(std::max(frame.x(), screen.x()));
    const int screenRight = screen.x() + screen.width();
    if (frame.x() + frame.width() > screenRight) {
        // A right overhang shifts the frame left before any narrowing, so the width shrinks only
        // when it exceeds the screen's.
        frame.moveLeft(screenRight - frame.width());
        if (frame.x() < screen.x()) {
            frame.moveLeft(screen.x());
            frame.setWidth(screen.width());
        }
    }
    return frame;
}

} // namespace qv::CompletionPanelLayout

#pragma once

#include <QRect>
#include <QRectF>

class QFont;

namespace qv {

// The sizes and the placement of the completion panel, apart from the window, so that each rule can be
// checked on its own. Rectangles are in global coordinates with y growing downwards.
namespace CompletionPanelLayout {

inline constexpr int MaximumVisibleRows = 8;
inline constexpr int MinimumShrinkRows = 3;
inline constexpr int MeasuredRows = 8;
inline constexpr int MaximumTypeLength = 28;
inline constexpr int MaximumDisplayLength = 120;
inline constexpr double MinimumColumnWidth = 250;
inline constexpr double WidePanelColumnWidth = 350;
inline constexpr int EmptyListCloseMs = 3000;
inline constexpr int FadeMs = 150;
inline constexpr int DynamicDescriptionDelayMs = 200;

// ceil(1.61 × point size).
int rowHeightForFont(const QFont& font);
// round(0.9 × point size), or min(point size, 11) when that is below 11.
double descriptionPointSize(double listPointSize);

// What vertical placement decides: the frame (x and width as given) and whether the panel sits above
// the glyph from now on.
struct Placement {
    QRect frame;
    int rows = 0;
    bool aboveText = false;
};

// The panel's frame for `rows` rows of height `rowHeight` under (or above) the glyph rectangle, within
// the visible area of the screen. Once above, a panel stays above until it hides (`aboveText`).
Placement placeVertically(int rows, int rowHeight, const QRectF& glyph, int x, int width, const QRect& visible,
    bool aboveText);

// The frame moved (and narrowed) to lie within the screen's full area horizontally; y and height stay.
QRect adjustFrameToScreen(QRect frame, const QRect& screen);

} // namespace CompletionPanelLayout
} // namespace qv

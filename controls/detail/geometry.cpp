/*
 * Rounds fractional frames to whole pixels and reads whether a widget was itself hidden.
 */
#include "controls/detail/geometry.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qv::detail {

QRect pixelRect(const QRectF& frame)
{
    // Edges are rounded, not the width: left 10.4 and right 20.6 give x 10, width 11.
    const int left = int(std::lround(frame.left()));
    const int top = int(std::lround(frame.top()));
    return QRect(left, top, std::max(0, int(std::lround(frame.right())) - left),
        std::max(0, int(std::lround(frame.bottom())) - top));
}

bool isHiddenByOwner(const QWidget* view)
{
    return view->testAttribute(Qt::WA_WState_ExplicitShowHide) && view->testAttribute(Qt::WA_WState_Hidden);
}

} // namespace qv::detail

/*
 * Works out a new window's rectangle by arithmetic on the rectangles passed in; applying the
 * result is left to the caller.
 */
#include "documents/windows/main_window_frames.h"

#include <cmath>

namespace qv::MainWindowFrames {

QRect cascadedFrame(const QRect& window, const QRect& front, const QRect& visible, bool resize)
{
    QRect frame(front.topLeft() + QPoint(CascadeRight, CascadeDown), resize ? front.size() : window.size());
    // Moves up by the spare height, not just to the edge. With a visible area from 0 to 1000, a
    // frame 600 high at y 423 would end at 1023, so it moves up 400 to 23.
    if (frame.y() + frame.height() > visible.y() + visible.height())
        frame.moveTop(frame.y() - (visible.height() - frame.height()));
    if (frame.x() + frame.width() > visible.x() + visible.width())
        frame.moveLeft(frame.x() - (visible.width() - frame.width()));
    return frame;
}

QRect firstLaunchFrame(const QRect& visible)
{
    // For a visible width of 2560 the inset is 256, leaving 2048. That is 536 too wide, so the
    // left edge moves 268 to 524 and the width becomes 1512.
    const int insetX = int(std::lround(visible.width() * 0.1));
    const int insetY = int(std::lround(visible.height() * 0.1));
    QRect frame = visible.adjusted(insetX, insetY, -insetX, -insetY);
    if (frame.width() > FirstLaunchMaximumWidth) {
        frame.moveLeft(frame.x() + int(std::lround((frame.width() - FirstLaunchMaximumWidth) / 2.0)));
        frame.setWidth(FirstLaunchMaximumWidth);
    }
    if (frame.height() > FirstLaunchMaximumHeight) {
        frame.moveTop(frame.y() + int(std::lround((frame.height() - FirstLaunchMaximumHeight) / 2.0)));
        frame.setHeight(FirstLaunchMaximumHeight);
    }
    return frame;
}

std::optional<QRect> frameForNewWindow(
    const QRect& window, const std::optional<QRect>& front, const QRect& visible, bool firstLaunch, bool resize)
{
    if (front)
        return cascadedFrame(window, *front, visible, resize);
    if (firstLaunch)
        return firstLaunchFrame(visible);
    return std::nullopt;
}

} // namespace qv::MainWindowFrames

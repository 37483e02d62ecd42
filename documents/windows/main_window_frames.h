#pragma once

#include <QRect>

#include <optional>

namespace qv {

// Where a new document window goes: below and to the right of the front window, kept on the screen, or at
// the very first launch a centred default frame. Frames are in screen coordinates, y growing downwards.
namespace MainWindowFrames {

constexpr int CascadeRight = 21;
constexpr int CascadeDown = 23;
constexpr int FirstLaunchMaximumWidth = 1512;
constexpr int FirstLaunchMaximumHeight = 945;

// The frame of a new window cascaded from the front window's frame: its own size (the front window's
// with resize), moved back into the visible frame when it would leave it at the bottom or the right.
QRect cascadedFrame(const QRect& window, const QRect& front, const QRect& visible, bool resize);
// The visible frame inset by 10 % on each side, at most 1512 by 945, centred.
QRect firstLaunchFrame(const QRect& visible);
// The new window's frame: cascaded from the front window when there is one, the first-launch frame at the
// first launch, else none (the frame stays).
std::optional<QRect> frameForNewWindow(
    const QRect& window, const std::optional<QRect>& front, const QRect& visible, bool firstLaunch, bool resize);

} // namespace MainWindowFrames

} // namespace qv

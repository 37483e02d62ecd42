#pragma once

#include <QRect>
#include <QRectF>

class QWidget;

namespace qv::detail {

// The whole-pixel rect whose edges are the nearest to those of frame.
QRect pixelRect(const QRectF& frame);

// Hidden by its owner: a child that merely waits for its parent to be shown counts as shown.
bool isHiddenByOwner(const QWidget* view);

} // namespace qv::detail

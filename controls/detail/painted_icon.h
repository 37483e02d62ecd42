#pragma once

#include <QIcon>

#include <functional>

class QPainter;
class QRect;

namespace qv::detail {

// An icon drawn by paint whenever it is rendered, at whatever size and resolution is asked for.
QIcon paintedIcon(std::function<void(QPainter& painter, const QRect& rect)> paint);

} // namespace qv::detail

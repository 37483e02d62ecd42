#pragma once

#include "platform/text/text_attributes.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace qv {

class AttributedString;

enum StringDrawingOption {
    UsesDeviceMetrics = 0, // rect's origin is the baseline of the (single) line
    UsesLineFragmentOrigin = 1, // rect's origin is the top left; lines wrap at the rect's width
};
using StringDrawingOptions = int;

// Drawing of short texts outside any layout manager, one throwaway QTextLayout per call. Honours
// font, foreground colour, paragraph alignment, spacing before and truncation of the tail.

// The size of string on one line.
QSizeF sizeWithAttributes(const QString& string, const Attributes& attributes);
void drawWithRect(
    QPainter& painter, const QString& string, QRectF rect, StringDrawingOptions options, const Attributes& attributes);
void drawWithRect(QPainter& painter, const AttributedString& string, QRectF rect, StringDrawingOptions options);

} // namespace qv

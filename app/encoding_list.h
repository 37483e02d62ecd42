#pragma once

#include <QList>
#include <QString>

namespace qv {

// The text encodings offered in encoding menus and settings, as stored encoding numbers: the common
// ones first (UTF-8, UTF-16, Mac OS Roman, the Latin and Windows code pages, the East Asian ones, ASCII),
// then a separator (0), then the rest by name. Built once.
namespace EncodingList {

const QList<quint64>& orderedEncodings();
// The name shown for an encoding number; empty for one the program does not offer.
QString localizedName(quint64 encoding);

} // namespace EncodingList
} // namespace qv

#pragma once

#include "platform/range.h"

#include <QStringView>

#include <functional>

namespace qv {

// How far an inserted completion may swallow the text after the range it replaces, because it repeats
// that text: a following ";" or "()" that the completion ends with, never unrelated text and never
// trailing line breaks. Answers the range's new length (at least its old one). isWordCharacter is the
// word set of the place.
Index fudgedReplacementLength(
    QStringView text, Range range, QStringView replacement, const std::function<bool(QChar)>& isWordCharacter);

} // namespace qv

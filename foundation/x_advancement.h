#pragma once

#include <QSizeF>

class QFont;

namespace qv {

// The advance of the character "x" in font: the width of one character cell for the editor, the
// console and printing. A font without an "x" gives its widest advance instead. Cached per font;
// safe to call from any thread.
QSizeF xAdvancement(const QFont& font);

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QStringView>

namespace qv {

// The next word or subword boundary from `location`, leftward or rightward, as the word moves of a code
// editor step: a word step skips non-word characters and then one word; a subword step also stops
// inside identifiers (fooBar, XMLParser, foo_bar, abc123). At a line's start a leftward step continues
// on the line before; at its end a rightward step continues on the next line that has any text.
// NotFound when the computation failed.
Index locationForMovingLocationByWord(QStringView text, Index location, bool subword, bool moveLeft);

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QStringView>

namespace qv::detail {

inline constexpr char16_t kEscape = 0x1B;

// A control sequence ESC "[" digits, parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F) and
// one final character (0x40-0x7E), read at an ESC.
struct ControlSequence {
    // Length of the whole sequence; 0 when there is none at that ESC.
    Index length = 0;
    // The text ends inside what could still become a sequence (no longer than the bound).
    bool incomplete = false;
    // The first run of digits as a number (saturated); -1 when it is empty.
    Index parameter = -1;
    char16_t final = 0;
};

// Reads the sequence at `escape` (an ESC of `text`); a sequence longer than `maxLength` is none.
ControlSequence scanControlSequence(QStringView text, Index escape, Index maxLength);

// Length of a trailing piece of `text` that may be the start of a control sequence cut at the end (ESC,
// ESC "[", ESC "[" and parameter bytes...), at most `maxLength` long; 0 when there is none.
Index incompleteSequenceTailLength(QStringView text, Index maxLength);

} // namespace qv::detail

#pragma once

#include "platform/range.h"
#include "platform/text/text_attributes.h"

#include <QString>

#include <functional>

namespace qv {

class AttributedString;
class MutableAttributedString;
class MutableTextString;

// Applies chunks of program output to a growing text the way a simple line-oriented terminal would.
// The text is a flat string, not a screen: only the cursor's own line can be overwritten, erased and
// extended; new lines are appended below it. Positions are UTF-16 units. Main thread only; the
// functions keep no state between calls: the cursor belongs to the caller, who passes the returned
// value with the next chunk (and holds back escape sequences cut at a chunk's end with
// TerminalChunkJoiner).
//
// Handled: carriage return, backspace, bell, ESC[nC, ESC[nD, ESC[nG (cursor moves), ESC[nK (erase in
// line), ESC[0J and ESC[1J (erase towards the cursor); the private modes of kTerminalPrivateModes are
// removed; every other complete control sequence is dropped. Terminal output is untrusted: no byte
// sequence fails, a sequence longer than kMaxTerminalSequenceLength is text, and cursor moves pad at
// most to kMaxTerminalPadding columns (or to the column count when the text has a width).

// How long a control sequence may be (ESC included) before it counts as plain text.
inline constexpr Index kMaxTerminalSequenceLength = 256;
// How far right of its line start a cursor move may pad with spaces when there is no terminal width.
inline constexpr Index kMaxTerminalPadding = 10000;

struct TerminalOutputOptions {
    // The attributed string whose mutable string is the target text. Pieces of output are written into
    // it with their attributes from `attributedCopy`; padding gets `defaultAttributes`; bells sound.
    MutableAttributedString* representing = nullptr;
    // The new text with attributes (the same characters as the chunk). Normalised in place with it.
    MutableAttributedString* attributedCopy = nullptr;
    // Given to space padding when `representing` is set.
    const Attributes* defaultAttributes = nullptr;
    // Receives the range of the target that this application may have changed.
    Range* modifiedRange = nullptr;
    // Terminal width in characters; 0: the text has no width.
    Index columns = 0;
    // Sounds the bell (only with `representing`).
    std::function<void()> beep;
};

// Applies `newText` at `cursorLocation` (which may lie beyond the end: the gap is padded with spaces)
// and returns the new cursor.
Index addANSIEscapedString(
    MutableTextString& target, const QString& newText, Index cursorLocation, const TerminalOutputOptions& options = {});
// The same over a plain QString target, as the runner's and the debugger's output copies use it.
Index addANSIEscapedString(
    QString& target, const QString& newText, Index cursorLocation, Index columns = 0, Range* modifiedRange = nullptr);

// The eight private-mode sequences removed wherever they occur (bracketed paste, alternate screen,
// cursor shown and hidden, modes saved and restored).
const QStringList& terminalPrivateModes();

} // namespace qv

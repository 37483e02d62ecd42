#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>

// Text that goes to or comes from a command line, a script or a terminal: command-line splitting, quoted
// stretches, escaping for shell single quotes, script strings and given characters, decoding of backslash
// escapes and removal of terminal escape sequences. Positions are UTF-16 units. Nothing here raises.
namespace qv {

// True when the unit at `index` is preceded by an odd run of `escapeChar` (only ASCII escape characters
// match). False at index 0 and at or past the end.
bool charEscapedAtIndex(QStringView text, Index index, char escapeChar = '\\');

// The command line split into arguments: blanks and tabs separate words, double and single quotes group
// them (a quote always begins and ends a word), a backslash escapes the next character, also inside
// quotes; line breaks are ordinary characters. Words are trimmed and empty ones dropped. When the text
// ends inside quotes, the open quote is stored in `unclosedQuote` (left untouched otherwise).
QStringList argumentsArrayWithUnclosedQuote(const QString& text, QChar* unclosedQuote = nullptr);

// The stretches between matching quotes (without the quotes), in text order. A stretch still open at
// the end runs to the end of the text, and its quote is stored in `unclosedQuote`.
QList<Range> quotedRangesWithUnclosedQuote(QStringView text, QChar& unclosedQuote);

// For use inside a single-quoted shell word: every "'" becomes "'\''".
QString stringByEscapingSingleQuotesInShellCommand(const QString& text);
// For use inside a single- or double-quoted JavaScript string: the text escaped as the body of a JSON
// string literal, with "'" escaped too, U+2028 and U+2029 as \u escapes and "</" as "<\/", so that it
// can neither end the string nor an enclosing script element.
QString stringByEscapingSingleQuotedJavaScriptString(const QString& text);
// Every backslash doubled, then every unit of `characters` preceded by a backslash.
QString stringByEscapingCharacters(const QString& text, QStringView characters);

// Backslash escapes decoded as C, shells and JSON write them: \a \b \e \f \n \r \t \v, \xH..H, \x{H..},
// \u{H..}, \uHHHH, \UHHHHHHHH, octal \NNN and \cX. An unknown escape keeps its backslash. When the
// escapes cannot be decoded (\u with fewer than four digits, a trailing backslash), the text comes back
// unchanged.
QString stringByUnescapingBackslashEscapes(const QString& text);

// Terminal escape sequences (ESC [ ... final byte, ESC and one character) removed. When the text ends
// inside a sequence, `endsWithIncompleteSequence` (when given) is set; it is cleared otherwise.
QString stringByRemovingANSIEscapeSequences(const QString& text, bool* endsWithIncompleteSequence = nullptr);

} // namespace qv

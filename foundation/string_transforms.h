#pragma once

#include "foundation/string_search_options.h"
#include "platform/range.h"

#include <QString>
#include <QStringList>
#include <functional>

// Small text transformations shared by the whole program: identifiers and numbered names, integer
// conversions, capitalisation, camel case, common prefixes and suffixes, reversal and white-space
// normalisation. Positions are UTF-16 units. Every function may be called from any thread.
namespace qv {

// A new random UUID: 36 characters, upper-case hex digits in groups of 8-4-4-4-12.
QString stringWithUUID();
// "0" to "9" are shared constants; other values are written in decimal, negative ones with "-".
QString stringWithInteger(qint64 value);
// 0 for the empty text; otherwise leading white space skipped, an optional sign and the decimal digits up
// to the first non-digit (0 when there are none).
qint64 fastIntegerValue(QStringView text);

// The first UTF-16 unit upper-cased (which may give more than one character), the rest unchanged.
QString stringByCapitalizingFirstCharacter(const QString& text);
// A text that begins with a lower-case English word of two or more letters followed by a blank or the
// end ("hello world") gets that word capitalised, when the spelling dictionary knows the capitalised
// word. Anything else, or no English dictionary on the machine, leaves the text as it is.
QString stringByCapitalizingFirstCharacterIfEnglishWord(const QString& text);
// Loads the dictionary that function reads on a worker thread: loading it takes a few hundred
// milliseconds, which the first message capitalised on the main thread would otherwise wait for.
void loadEnglishWordsInBackground();
// All-lower-case words get an upper-case first letter, except the minor words ("a", "the", "of", ...),
// which are written in lower case wherever they stand. Words with other capitals or digits are kept.
QString titlecaseString(const QString& text);
// A blank between each ASCII lower-case letter and the ASCII upper-case letter after it: fooBar -> foo Bar.
QString stringByResolvingCamelCase(const QString& text);

// The number of equal units at the starts (ends) of `range` of `text` and `otherRange` of `other`.
// CaseInsensitive compares lower-cased units; other options have no effect. A null `other` gives 0.
// Ranges outside their texts throw RangeException.
Index lengthOfCommonPrefixWithString(
    QStringView text, QStringView other, StringSearchOptions options, Range range, Range otherRange);
Index lengthOfCommonSuffixWithString(
    QStringView text, QStringView other, StringSearchOptions options, Range range, Range otherRange);
// The last units of `text` that it shares with the end of `other`.
QString commonSuffixWithString(const QString& text, QStringView other, StringSearchOptions options = {});

// `text` itself when unused; else numbered on: "Untitled" -> "Untitled 2" -> "Untitled 3", "file9" ->
// "file10", "file1" -> "file1 2".
QString uniqueNumberedStringWithUsedStrings(const QString& text, const QStringList& used);
QString uniqueNumberedStringWithUsedStrings(const QString& text, const std::function<bool(const QString&)>& isUsed);

// The units in reverse order; a surrogate pair keeps its inner order.
QString reversedString(const QString& text);
// Reversed, and every bracket of "()[]{}<>" replaced by its mirror: a closing delimiter for an opening one.
QString reversedAndMirroredString(const QString& text);

// Leading and trailing white space removed and every inner run made one blank; a run of exactly one blank
// is left alone. White space is blank and tab, and line feed and carriage return when
// `includingNewlines`. `text` is changed (and detached) only when the result differs.
void trimAndNormalizeWhitespaceIncludingNewlines(QString& text, bool includingNewlines);

} // namespace qv

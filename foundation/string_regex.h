#pragma once

#include "foundation/onig_result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <functional>
#include <optional>
#include <variant>

// Searching strings with OnigRegexp: first match, the range or text of a group, all matches with a
// handler, the last match, splitting.
//
// The searched text is a QString or a UTF8String (a MutableUTF8String included); a UTF8String is searched
// in place, a QString is copied once per operation (only the part searched). Positions are UTF-16 units
// of the text. Ranges outside the text throw RangeException.
//
// The enumerations let the handler edit the very string being walked (through its own reference), at or
// before the reported match: the text's length is read again after each call, and later matches are
// reported at their positions in the edited text. The search itself continues over the text as it was
// when the enumeration began.
namespace qv {

// The pattern of a string operation: a compiled OnigRegexp, or pattern text compiled with options 0
// through the cache. Text that does not compile finds nothing; no error is reported.
class RegexPattern {
public:
    // No pattern: finds nothing.
    RegexPattern() = default;
    RegexPattern(OnigRegexpPtr regexp)
        : m_regexp(std::move(regexp))
        , m_hasText(false)
    {
    }
    RegexPattern(const QString& text)
        : m_text(text)
        , m_hasText(true)
    {
    }
    RegexPattern(const char* text)
        : m_text(QString::fromUtf8(text))
        , m_hasText(true)
    {
    }

    // The compiled pattern; null for no pattern or text that does not compile.
    OnigRegexpPtr regexp() const;
    // Pattern text given as text (not as a compiled OnigRegexp).
    std::optional<QString> text() const { return m_hasText ? std::optional(m_text) : std::nullopt; }

private:
    OnigRegexpPtr m_regexp;
    QString m_text;
    bool m_hasText = false;
};

// Which part of a match: the whole match, a group number or a group name.
class RegexGroup {
public:
    RegexGroup() = default;
    template <std::integral T>
    RegexGroup(T index)
        : m_group(Index(index))
    {
    }
    RegexGroup(const QString& name)
        : m_group(name)
    {
    }
    RegexGroup(const char* name)
        : m_group(QString::fromUtf8(name))
    {
    }

    Range rangeIn(const OnigResult& match) const;

private:
    std::variant<std::monostate, Index, QString> m_group;
};

// The text searched: a QString or a UTF8String, referred to (not copied) for the length of one call.
class RegexText {
public:
    RegexText(const QString& text)
        : m_utf16(&text)
    {
    }
    RegexText(const UTF8String& text)
        : m_utf8(&text)
    {
    }

    // The current length, read anew each time.
    Index length() const;
    QString substring(Range range) const;
    QString toQString() const;
    const QString* utf16() const { return m_utf16; }
    const UTF8String* utf8() const { return m_utf8; }

private:
    const QString* m_utf16 = nullptr;
    const UTF8String* m_utf8 = nullptr;
};

using RegexMatchHandler = std::function<void(const OnigResult& match, bool& stop)>;

// ---- Range and text of a match ----

// The range of `group` in the first match inside `range` (the whole text by default);
// Range::invalid() for no pattern, no match or an undefined group name.
Range rangeOfRegex(const RegexText& text, const RegexPattern& pattern, const RegexGroup& group = {});
Range rangeOfRegex(const RegexText& text, const RegexPattern& pattern, const RegexGroup& group, Range range);
std::optional<QString> substringOfRegex(
    const RegexText& text, const RegexPattern& pattern, const RegexGroup& group = {});
std::optional<QString> substringOfRegex(
    const RegexText& text, const RegexPattern& pattern, const RegexGroup& group, Range range);

// ---- First match ----

std::optional<OnigResult> firstMatchOfRegex(const RegexText& text, const RegexPattern& pattern);
std::optional<OnigResult> firstMatchOfRegex(const RegexText& text, const RegexPattern& pattern, Range range);
// The first match lying inside `range` while the pattern sees all of `transparentRange` (see
// enumerateMatchesOfRegexEnclosingTransparentRange).
std::optional<OnigResult> firstMatchOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, Range transparentRange);

// ---- Enumeration ----

void enumerateMatchesOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, const RegexMatchHandler& handler);
// Matches inside `range` that begin inside `startOfMatchRange` (its end included for the first search).
// After a match the next search starts at its end; after an empty match one unit further.
void enumerateMatchesOfRegexStartOfMatchRange(const RegexText& text, const RegexPattern& pattern, Range range,
    Range startOfMatchRange, const RegexMatchHandler& handler);
// Matches lying wholly inside `range`, while look-behind, look-ahead, anchors and word boundaries see the
// text of `transparentRange`, which must enclose `range` (else std::invalid_argument).
void enumerateMatchesOfRegexEnclosingTransparentRange(const RegexText& text, const RegexPattern& pattern, Range range,
    Range transparentRange, const RegexMatchHandler& handler);
QList<OnigResult> matchesOfRegex(const RegexText& text, const RegexPattern& pattern);
QList<OnigResult> matchesOfRegex(const RegexText& text, const RegexPattern& pattern, Range range);
// The matches of matchesOfRegex, last first.
void enumerateAllMatchesOfRegexInReverse(
    const RegexText& text, const RegexPattern& pattern, Range range, const RegexMatchHandler& handler);
// The last match inside `range` (seeing `transparentRange`), found without scanning `range` from its
// start: line by line from the end when no match can hold a line feed, else in growing windows that end
// at the range's end.
std::optional<OnigResult> lastMatchOfRegex(
    const RegexText& text, const RegexPattern& pattern, Range range, Range transparentRange);

// ---- Splitting ----

// The pieces between matches; captured groups are not added. The pattern text " " splits at runs of
// white space after trimming white space at both ends. A limit above 0 gives at most that many pieces
// (the last holding the rest); without one, empty pieces at the end are dropped, unless the limit is
// negative. An empty pattern splits into characters.
QStringList split(const RegexText& text, const RegexPattern& pattern, std::optional<int> limit);
QStringList splitByRegex(const RegexText& text, const RegexPattern& pattern);
QStringList splitByRegex(const RegexText& text, const RegexPattern& pattern, int limit);
// Split at white space.
QStringList split(const RegexText& text);

} // namespace qv

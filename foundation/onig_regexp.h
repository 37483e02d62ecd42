#pragma once

#include "platform/error.h"
#include "platform/range.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct re_pattern_buffer; // Oniguruma's compiled program (regex_t)

namespace qv {

class OnigResult;
class OnigRegexp;
class UTF8String;

namespace detail {
struct OnigSearch;
}

// A compiled pattern is shared: compile() hands out the cached object, results keep it alive.
using OnigRegexpPtr = std::shared_ptr<const OnigRegexp>;

// Oniguruma's option bits, passed to the library unchanged. The first group applies when compiling,
// the second when searching.
enum class OnigOption : unsigned {
    None = 0,
    IgnoreCase = 1u << 0,
    Extend = 1u << 1,
    Multiline = 1u << 2, // "." also matches a line feed
    SingleLine = 1u << 3,
    FindLongest = 1u << 4,
    FindNotEmpty = 1u << 5,
    NegateSingleLine = 1u << 6,
    DontCaptureGroup = 1u << 7,
    CaptureGroup = 1u << 8, // plain groups capture beside named ones

    NotBol = 1u << 9,
    NotEol = 1u << 10,
};
Q_DECLARE_FLAGS(OnigOptions, OnigOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(OnigOptions)

// Oniguruma's syntaxes. The program uses Default everywhere; only Default compiles are cached.
enum class OnigSyntax { Default, Ruby, Perl, PerlNG, Python, Java, PosixExtended, Emacs, Grep, Asis };

// The program's regular expression: one pattern compiled by Oniguruma for UTF-8.
//
// Searches run over the UTF-8 bytes of a UTF8String (a QString is first copied, only the searched part)
// and every position they report is in UTF-16 units of the caller's string. Text outside the search range
// is invisible to the pattern: "^", "\A", word boundaries and look-behind see the range's start as the
// start of the text.
//
// Compiled patterns are cached per (pattern text, options), failures included, so call sites pass
// pattern text freely; the cache keeps the CacheCapacity most recently used ones. An OnigRegexp never changes once
// made; any number of threads may search with one object at once.
//
// Every search is bounded by a retry limit, so a pattern that backtracks catastrophically (from a user
// grammar, a linter, the find panel) ends as "no match" instead of hanging; the first such search of a
// pattern is logged.
class OnigRegexp : public std::enable_shared_from_this<OnigRegexp> {
    struct Private { };

public:
    // Error domain of compile failures; the code is Oniguruma's negative error code.
    static inline const QString ErrorDomain = QStringLiteral("Tarnwick");

    // The compiled pattern, or null when the pattern does not compile.
    static OnigRegexpPtr compile(const QString& pattern, OnigOptions options = {});
    // The same, with Oniguruma's error text when the pattern does not compile. A syntax other than
    // Default compiles afresh every time.
    static Result<OnigRegexpPtr> compileWithError(
        const QString& pattern, OnigOptions options = {}, OnigSyntax syntax = OnigSyntax::Default);

    static constexpr qsizetype CacheCapacity = 4096;
    static qsizetype cachedPatternCount();
    // Drops every cached pattern and turns caching on.
    static void initCaches();
    // Off: every compile compiles afresh and nothing is stored. On again: fresh, empty caches.
    static void setCachesDisabled(bool disabled);

    // `text` with every pattern metacharacter escaped, so that the result matches `text` literally (also
    // under the Extend option).
    static QString escapedPatternForString(QStringView text);
    // `text` made safe as a replacement template: backslashes doubled, then "$" escaped as "\$".
    static QString escapedTemplateForString(QStringView text);

    // Searches of a UTF8String use its bytes directly. `range` is the part of the text that is searched;
    // a match must begin inside `startOfMatchRange`, which lies inside `range`. Ranges outside the text
    // throw RangeException; a start-of-match range outside `range` throws std::invalid_argument. No match,
    // and a search that Oniguruma gives up on, give nullopt.
    std::optional<OnigResult> search(const UTF8String& string) const;
    std::optional<OnigResult> search(const UTF8String& string, Range range, OnigOptions options = {}) const;
    std::optional<OnigResult> search(
        const UTF8String& string, Range range, Range startOfMatchRange, OnigOptions options = {}) const;
    // Searches of UTF-16 text copy the searched range once into a UTF8String.
    std::optional<OnigResult> search(QStringView string) const;
    std::optional<OnigResult> search(QStringView string, Range range, OnigOptions options = {}) const;
    std::optional<OnigResult> search(
        QStringView string, Range range, Range startOfMatchRange, OnigOptions options = {}) const;

    // The searches of the calling thread that Oniguruma gave up on (a retry limit reached, or another
    // error) since the thread started. They answer nullopt like a mismatch; code that runs many searches
    // compares the count before and after them, so as to stop at the first instead of trying each.
    static quint64 givenUpSearchCount();

    // Capture groups, group 0 (the whole match) not counted.
    Index captureCount() const;
    // The names of the named groups in Oniguruma's name-table order (not necessarily pattern order).
    QStringList captureNames() const;
    const QString& expression() const { return m_expression; }
    OnigOptions options() const { return m_options; }
    // The compiled program, borrowed; for code that calls Oniguruma directly.
    re_pattern_buffer* entity() const { return m_entity; }

    // False only when no match of the pattern can contain `c` (in practice asked for the line feed, so
    // that a search may run line by line); true whenever that cannot be ruled out, and for any c above
    // 127.
    bool canProduceMatchesContainingCharacter(char16_t c) const;

    OnigRegexp(Private, re_pattern_buffer* entity, QString expression, OnigOptions options, OnigSyntax syntax);
    ~OnigRegexp();
    OnigRegexp(const OnigRegexp&) = delete;
    OnigRegexp& operator=(const OnigRegexp&) = delete;

private:
    friend struct detail::OnigSearch;

    static Result<OnigRegexpPtr> compileNow(const QString& pattern, OnigOptions options, OnigSyntax syntax);
    // The pattern between two callouts that bound where a match begins and ends (see OnigSearch), made
    // on first use; null when it does not compile.
    const OnigRegexp* limitedRegexp() const;

    re_pattern_buffer* m_entity;
    QString m_expression;
    OnigOptions m_options;
    OnigSyntax m_syntax;
    // The line-feed answer, asked before many searches: -1 until known, else 0 or 1.
    mutable std::atomic<int> m_lineFeedAnswer { -1 };
    mutable std::atomic<bool> m_searchFailureLogged { false };
    mutable std::once_flag m_limitedOnce;
    mutable OnigRegexpPtr m_limited;
};

} // namespace qv

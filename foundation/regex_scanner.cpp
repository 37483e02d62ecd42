/*
 * Searches and replaces text with compiled patterns taken from one process-wide bounded cache. The
 * member scanPattern keeps its place in m_string, so successive calls walk through the text, while
 * the static overloads hold no position and funnel into the one that takes both kinds of options.
 * Each path gets its expression from compiled and treats a null result as no match.
 */
#include "foundation/regex_scanner.h"

#include "foundation/bounded_cache.h"

namespace qv {

namespace {

constexpr IcuPatternOptions ScanOptions = IcuPatternOption::DotMatchesLineSeparators;

// The options belong to the key because the same pattern text compiled with other options is a
// different expression.
struct Key {
    QString pattern;
    unsigned options;
    friend bool operator==(const Key&, const Key&) = default;
    friend std::size_t qHash(const Key& key, std::size_t seed = 0) { return qHash(key.pattern, seed ^ key.options); }
};

using PatternCache = BoundedCache<Key, std::shared_ptr<const IcuRegularExpression>>;

PatternCache& patternCache()
{
    static PatternCache cache(RegexScanner::CacheCapacity);
    return cache;
}

std::shared_ptr<const IcuRegularExpression> compiled(const QString& pattern, IcuPatternOptions options)
{
    PatternCache& cache = patternCache();
    const Key key { pattern, options.toInt() };
    if (auto found = cache.object(key))
        return *found;
    // Only a successful compile is stored. The shared pointer keeps an expression alive for its
    // user even after the cache drops the entry.
    auto regex = IcuRegularExpression::compile(pattern, options);
    if (regex)
        cache.setObject(key, regex);
    return regex;
}

} // namespace

qsizetype RegexScanner::cachedPatternCount()
{
    return patternCache().count();
}

void RegexScanner::setString(const QString& string)
{
    m_string = string;
    m_scanLocation = 0;
}

bool RegexScanner::scanPattern(const QString& pattern, QString* intoString, Index group, Range* range)
{
    const auto regex = compiled(pattern, ScanOptions);
    // A location equal to the size is allowed: the search range is then empty, and a pattern that
    // matches empty text can still succeed.
    if (!regex || m_scanLocation > m_string.size())
        return false;
    const auto match = regex->firstMatch(m_string, Range(m_scanLocation, m_string.size() - m_scanLocation));
    if (!match)
        return false;
    // Moves past the whole match, whichever group was asked for. In "a=1;b=2" the pattern
    // "(\w)=(\d)" with group 2 yields "1" and location 3, then "2" and location 7.
    m_scanLocation = match->range().end();
    if (group >= 0 && group < match->numberOfRanges()) {
        const Range found = match->rangeAt(group);
        // Written even when the group took no part, so the caller can see an invalid range while
        // intoString keeps its old text.
        if (range)
            *range = found;
        if (intoString && found.isValid())
            *intoString = m_string.mid(found.location, found.length);
    }
    return true;
}

bool RegexScanner::scanPattern(const QString& pattern, const QString& string, Range range, QString* intoString,
    Index group, Range* matchRange, IcuPatternOptions regexOptions, IcuMatchingOptions matchingOptions)
{
    const auto regex = compiled(pattern, regexOptions);
    if (!regex)
        return false;
    const auto match = regex->firstMatch(string, range, matchingOptions);
    if (!match)
        return false;
    // This is the whole match, whereas the member overload reports the range of the chosen group.
    if (matchRange)
        *matchRange = match->range();
    if (intoString && group >= 0 && group < match->numberOfRanges() && match->rangeAt(group).isValid())
        *intoString = string.mid(match->rangeAt(group).location, match->rangeAt(group).length);
    return true;
}

bool RegexScanner::scanPattern(const QString& pattern, const QString& string, Range range, QString* intoString,
    Index group, Range* matchRange, IcuMatchingOptions options)
{
    return scanPattern(pattern, string, range, intoString, group, matchRange, ScanOptions, options);
}

bool RegexScanner::scanPattern(
    const QString& pattern, const QString& string, Range range, QString* intoString, Index group, Range* matchRange)
{
    return scanPattern(pattern, string, range, intoString, group, matchRange, IcuMatchingOptions());
}

bool RegexScanner::scanPattern(const QString& pattern, const QString& string, QString* intoString, Index group)
{
    return scanPattern(pattern, string, Range(0, string.size()), intoString, group);
}

std::shared_ptr<const IcuRegularExpression> RegexScanner::regularExpressionWithPattern(const QString& pattern)
{
    // Without options this is a separate cache entry from the one scanPattern makes for the same
    // text.
    return compiled(pattern, {});
}

QString RegexScanner::stringByReplacingMatchesInString(
    const QString& string, const QString& pattern, const QString& templ)
{
    const auto regex = compiled(pattern, {});
    // A pattern that does not compile gives the input back, just as one without matches does.
    if (!regex)
        return string;
    return regex->stringByReplacingMatches(string, Range(0, string.size()), templ);
}

} // namespace qv

/*
 * Wraps ICU regular expressions for QString text, with ranges counted in UTF-16 units. A pattern
 * is compiled once into an immutable shared object, and each query then creates its own matcher,
 * limited to a range and a time budget. The text is lent to ICU without copying, so the string,
 * its ICU view and the matcher have to be destroyed in the reverse of that order. ICU errors do
 * not reach the caller as such: they appear as a null pointer, no match, fewer matches or
 * unchanged text.
 */
#include "foundation/icu_regular_expression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace qv {

struct IcuRegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

uint32_t icuFlags(IcuPatternOptions options)
{
    uint32_t flags = 0;
    const struct {
        IcuPatternOption option;
        uint32_t flag;
    } table[] = {
        { IcuPatternOption::CaseInsensitive, UREGEX_CASE_INSENSITIVE },
        { IcuPatternOption::AllowCommentsAndWhitespace, UREGEX_COMMENTS },
        { IcuPatternOption::IgnoreMetacharacters, UREGEX_LITERAL },
        { IcuPatternOption::DotMatchesLineSeparators, UREGEX_DOTALL },
        { IcuPatternOption::AnchorsMatchLines, UREGEX_MULTILINE },
        { IcuPatternOption::UseUnixLineSeparators, UREGEX_UNIX_LINES },
        { IcuPatternOption::UseUnicodeWordBoundaries, UREGEX_UWORD },
    };
    for (const auto& row : table) {
        if (options.testFlag(row.option))
            flags |= row.flag;
    }
    return flags;
}

// The text as ICU sees it, without copying: the QString must outlive the view.
icu::UnicodeString alias(const QString& text)
{
    // The first argument tells ICU not to count on a terminating zero after the given length.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// ICU's time limit of one match, in its matching steps (each on the order of a millisecond): a pattern
// that backtracks catastrophically over tool output answers "no match" well within a second.
constexpr int32_t MatchTimeLimit = 300;

// A matcher over `input` limited to `range`, or nullptr.
std::unique_ptr<icu::RegexMatcher> matcher(
    const icu::RegexPattern& pattern, const icu::UnicodeString& input, Range range, IcuMatchingOptions options)
{
    // The matcher keeps referring to `input` and to the pattern, so both must outlive it; callers
    // therefore declare the view before the matcher.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> result(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    result->setTimeLimit(MatchTimeLimit, status);
    // ICU takes an end position here, not a length. Its calls do nothing once `status` holds a
    // failure, so one check at the end covers both this call and the time limit.
    result->region(range.location, range.end(), status);
    result->useTransparentBounds(options.testFlag(IcuMatchingOption::WithTransparentBounds));
    // Anchoring bounds let ^ and $ match at the edges of the region; the option is phrased as a
    // negative, hence the inversion.
    result->useAnchoringBounds(!options.testFlag(IcuMatchingOption::WithoutAnchoringBounds));
    return U_SUCCESS(status) ? std::move(result) : nullptr;
}

IcuMatch currentMatch(icu::RegexMatcher& matcher)
{
    IcuMatch match;
    UErrorCode status = U_ZERO_ERROR;
    // Group 0 is the whole match and is not included in groupCount(), so the loop runs up to and
    // including the count.
    for (int32_t group = 0; group <= matcher.groupCount(); ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        // A group that took no part has start -1 and still gets an entry, so that list indices
        // equal group numbers: (a)|(b) on "b" gives a whole match, an invalid range and a valid
        // one.
        match.ranges.append(U_SUCCESS(status) && start >= 0 ? Range(start, end - start) : Range::invalid());
    }
    return match;
}

// The next match: anchored at the region's start on the first call when asked to be.
bool nextMatch(icu::RegexMatcher& matcher, IcuMatchingOptions options, bool first)
{
    UErrorCode status = U_ZERO_ERROR;
    if (options.testFlag(IcuMatchingOption::Anchored)) {
        // lookingAt() begins at the region's start each time, so a second call would return the
        // same match and the loop in matches() would not end.
        if (!first)
            return false;
        return matcher.lookingAt(status) && U_SUCCESS(status);
    }
    // Running out of time sets a failure status, which is reported here like an ordinary end of
    // matches.
    return matcher.find(status) && U_SUCCESS(status);
}

} // namespace

IcuRegularExpression::IcuRegularExpression(
    Private, QString pattern, IcuPatternOptions options, std::unique_ptr<Compiled> compiled)
    : m_pattern(std::move(pattern))
    , m_options(options)
    , m_compiled(std::move(compiled))
{
}

// Defined where Compiled is a complete type, as deleting one through a std::unique_ptr requires.
IcuRegularExpression::~IcuRegularExpression() = default;

std::shared_ptr<const IcuRegularExpression> IcuRegularExpression::compile(
    const QString& pattern, IcuPatternOptions options)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU requires this argument; the error position it receives is not passed on, and callers see
    // only a null result.
    UParseError parseError {};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(alias(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled)
        return nullptr;
    auto holder = std::make_unique<Compiled>();
    holder->pattern = std::move(compiled);
    return std::make_shared<const IcuRegularExpression>(Private {}, pattern, options, std::move(holder));
}

Index IcuRegularExpression::numberOfCaptureGroups() const
{
    UErrorCode status = U_ZERO_ERROR;
    // The group count is asked of a matcher, so one is made without any input. A failure gives 0,
    // the same as a pattern without groups.
    std::unique_ptr<icu::RegexMatcher> m(m_compiled->pattern->matcher(status));
    return m && U_SUCCESS(status) ? m->groupCount() : 0;
}

std::optional<IcuMatch> IcuRegularExpression::firstMatch(
    const QString& text, Range range, IcuMatchingOptions options) const
{
    checkRange(range, text.size());
    const icu::UnicodeString input = alias(text);
    const auto m = matcher(*m_compiled->pattern, input, range, options);
    if (!m || !nextMatch(*m, options, true))
        return std::nullopt;
    return currentMatch(*m);
}

QList<IcuMatch> IcuRegularExpression::matches(const QString& text, Range range, IcuMatchingOptions options) const
{
    checkRange(range, text.size());
    QList<IcuMatch> result;
    const icu::UnicodeString input = alias(text);
    const auto m = matcher(*m_compiled->pattern, input, range, options);
    // A missing matcher gives an empty list. If a later search fails, for example by running out
    // of time, the matches gathered so far are returned.
    for (bool first = true; m && nextMatch(*m, options, first); first = false)
        result.append(currentMatch(*m));
    return result;
}

QString IcuRegularExpression::stringByReplacingMatches(const QString& text, Range range, const QString& templ) const
{
    checkRange(range, text.size());
    const icu::UnicodeString input = alias(text);
    const auto m = matcher(*m_compiled->pattern, input, range, {});
    if (!m)
        return text;
    icu::UnicodeString replaced;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString replacement = alias(templ);
    // ICU expands group references such as $1 in the template. A bad reference sets `status`,
    // which also ends the loop.
    while (m->find(status) && U_SUCCESS(status))
        m->appendReplacement(replaced, replacement, status);
    // After any failure the original text is returned, so a half-replaced string does not get out.
    if (U_FAILURE(status))
        return text;
    // Adds what follows the last match, or the whole input when there was none. Replacing \d by
    // "<$0>" in the first two units of "a1b2" gives "a<1>b2".
    m->appendTail(replaced);
    // The replacement copies the input from its start to its end, around the matches in the range.
    return QString(reinterpret_cast<const QChar*>(replaced.getBuffer()), replaced.length());
}

} // namespace qv

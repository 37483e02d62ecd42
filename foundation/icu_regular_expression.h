#pragma once

#include "platform/range.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace qv {

// Options of ICU-syntax patterns, with the values callers have always passed.
enum class IcuPatternOption : unsigned {
    CaseInsensitive = 1u << 0,
    AllowCommentsAndWhitespace = 1u << 1,
    IgnoreMetacharacters = 1u << 2,
    DotMatchesLineSeparators = 1u << 3,
    AnchorsMatchLines = 1u << 4,
    UseUnixLineSeparators = 1u << 5,
    UseUnicodeWordBoundaries = 1u << 6,
};
Q_DECLARE_FLAGS(IcuPatternOptions, IcuPatternOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(IcuPatternOptions)

enum class IcuMatchingOption : unsigned {
    ReportProgress = 1u << 0, // accepted, no effect
    ReportCompletion = 1u << 1, // accepted, no effect
    Anchored = 1u << 2, // the match must begin at the start of the range
    WithTransparentBounds = 1u << 3, // look-around sees the text outside the range
    WithoutAnchoringBounds = 1u << 4, // "^" and "$" do not match at the range's ends
};
Q_DECLARE_FLAGS(IcuMatchingOptions, IcuMatchingOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(IcuMatchingOptions)

// One match: the UTF-16 range of the whole match (index 0) and of each group; Range::invalid() for a
// group that took no part.
struct IcuMatch {
    QList<Range> ranges;

    Index numberOfRanges() const { return ranges.size(); }
    Range rangeAt(Index index) const { return ranges.value(index, Range::invalid()); }
    Range range() const { return rangeAt(0); }
};

// A pattern of ICU's regular-expression syntax, for parsing tool output and source text with short
// patterns. Immutable once compiled; any number of threads may match with one object at once.
class IcuRegularExpression {
    struct Private { };

public:
    // The compiled pattern, or nullptr when it does not compile.
    static std::shared_ptr<const IcuRegularExpression> compile(const QString& pattern, IcuPatternOptions options = {});

    const QString& pattern() const { return m_pattern; }
    IcuPatternOptions options() const { return m_options; }
    Index numberOfCaptureGroups() const;

    // The first match inside `range` (throws RangeException for a range outside the text).
    std::optional<IcuMatch> firstMatch(const QString& text, Range range, IcuMatchingOptions options = {}) const;
    QList<IcuMatch> matches(const QString& text, Range range, IcuMatchingOptions options = {}) const;
    // Every match inside `range` replaced by the template ("$1", "${name}", "\$").
    QString stringByReplacingMatches(const QString& text, Range range, const QString& templ) const;

    struct Compiled; // ICU's pattern, kept out of this header

    IcuRegularExpression(Private, QString pattern, IcuPatternOptions options, std::unique_ptr<Compiled> compiled);
    ~IcuRegularExpression();
    IcuRegularExpression(const IcuRegularExpression&) = delete;
    IcuRegularExpression& operator=(const IcuRegularExpression&) = delete;

private:
    QString m_pattern;
    IcuPatternOptions m_options;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace qv

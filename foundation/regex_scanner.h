#pragma once

#include "foundation/icu_regular_expression.h"

#include <QString>

#include <memory>

namespace qv {

// Reads a string from left to right with ICU-syntax patterns (not the Oniguruma patterns of OnigRegexp):
// the completion modules, the symbol list, the documentation browser, the runner and the debugger parse
// tool output and source text with it. Compiled patterns are shared process-wide, per pattern text and
// options; a pattern that does not compile never matches (and is compiled again on its next use).
//
// The scanning operations compile with DotMatchesLineSeparators unless given options;
// regularExpressionWithPattern and stringByReplacingMatchesInString compile with none. A scanner is used
// by one thread at a time.
class RegexScanner {
public:
    RegexScanner() = default;
    explicit RegexScanner(QString string)
        : m_string(std::move(string))
    {
    }
    static RegexScanner scannerWithString(const QString& string) { return RegexScanner(string); }
    // Compiled patterns are kept for the CacheCapacity most recently used (pattern, options).
    static constexpr qsizetype CacheCapacity = 256;
    static qsizetype cachedPatternCount();

    const QString& string() const { return m_string; }
    // Also moves the scan location back to 0.
    void setString(const QString& string);
    Index scanLocation() const { return m_scanLocation; }
    void setScanLocation(Index location) { m_scanLocation = location; }
    bool isAtEnd() const { return m_scanLocation == m_string.size(); }
    QString remainingString() const { return m_string.mid(m_scanLocation); }

    // Finds the first match from the scan location on (it need not begin there) and moves the scan
    // location to its end. The text and range of group `group` go to the outputs when the pattern has
    // that group (the text only when the group took part). False, and nothing changed, when nothing
    // matches.
    bool scanPattern(const QString& pattern, QString* intoString = nullptr, Index group = 0, Range* range = nullptr);

    // One-shot: the first match inside `range`. `matchRange` receives the range of the whole match,
    // `intoString` the text of `group` when it took part.
    static bool scanPattern(const QString& pattern, const QString& string, Range range, QString* intoString,
        Index group, Range* matchRange, IcuPatternOptions regexOptions, IcuMatchingOptions matchingOptions);
    static bool scanPattern(const QString& pattern, const QString& string, Range range, QString* intoString,
        Index group, Range* matchRange, IcuMatchingOptions options);
    static bool scanPattern(const QString& pattern, const QString& string, Range range, QString* intoString,
        Index group, Range* matchRange = nullptr);
    static bool scanPattern(const QString& pattern, const QString& string, QString* intoString, Index group);

    // The shared compiled pattern (options 0), or nullptr when it does not compile.
    static std::shared_ptr<const IcuRegularExpression> regularExpressionWithPattern(const QString& pattern);
    // A copy of `string` with every match of `pattern` replaced by the template ("$1", "\$").
    static QString stringByReplacingMatchesInString(
        const QString& string, const QString& pattern, const QString& templ);

private:
    Index m_scanLocation = 0;
    QString m_string;
};

} // namespace qv

/*
 * Supplies a default grammar engine, line arithmetic built on it, and the process-wide slot for
 * the installed engine. The range helpers reach line bounds through the virtual parseLineBounds(),
 * so a subclass that overrides it changes their results as well. The parsing methods give empty or
 * pass-through answers. shared() and setShared() go through one mutex.
 */
#include "syntax/scopes_parser.h"

#include <mutex>
#include <typeinfo>

namespace qv {

namespace {

std::mutex& sharedLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ScopesParser>& sharedParser()
{
    static std::shared_ptr<ScopesParser> parser = std::make_shared<ScopesParser>();
    return parser;
}

Range clampedToText(const UTF8String& text, Range range)
{
    // With a text of length 10, {8, 5} becomes {8, 2} and {20, 5} becomes {10, 0}.
    const Index location = std::min(range.location, text.length());
    return { location, std::min(range.end(), text.length()) - location };
}

} // namespace

void ScopesParser::parseLineBounds(const UTF8String& text, Index* start, Index* end, Range range) const
{
    text.getLineStart(start, end, nullptr, range);
}

Index ScopesParser::parseLineEnd(const UTF8String& text, Index location) const
{
    if (location >= text.length())
        return text.length();
    Index end = location;
    parseLineBounds(text, nullptr, &end, { location, 0 });
    return end;
}

Range ScopesParser::lineRangeForEdit(const UTF8String& text, Range range) const
{
    Index start = 0;
    Index end = 0;
    parseLineBounds(text, &start, &end, range);
    // In a text of the two lines "ab\n" and "cd\n", {0, 3} ends at a line end and gives {0, 6},
    // while {0, 2} gives {0, 3}. At the end of the text parseLineEnd() adds nothing. The range is
    // not clamped here, unlike in the two methods below.
    if (range.end() == end)
        end = parseLineEnd(text, end);
    return { start, end - start };
}

Range ScopesParser::rangeExtendedToLineEnd(const UTF8String& text, Range range) const
{
    const Range safe = clampedToText(text, range);
    Index end = safe.end();
    parseLineBounds(text, nullptr, &end, safe);
    return { safe.location, end - safe.location };
}

Range ScopesParser::rangeExtendedToLineStart(const UTF8String& text, Range range) const
{
    const Range safe = clampedToText(text, range);
    Index start = safe.location;
    parseLineBounds(text, &start, nullptr, { safe.location, 0 });
    return { start, safe.end() - start };
}

std::unique_ptr<Scopes> ScopesParser::parseString(const UTF8String&, const QString&, Range, const QList<ScopePtr>&,
    QList<ScopePtr>* succeedingScopes, const std::optional<QVariantMap>&, const AssertionHandler&)
{
    // Cleared so that scopes left in the caller's list are not taken for scopes still open.
    if (succeedingScopes)
        succeedingScopes->clear();
    return std::make_unique<Scopes>();
}

bool ScopesParser::findsNothingInsideRootWithGrammar(const QString&) const
{
    return false;
}

bool ScopesParser::findsNothingWithGrammar(const QString&) const
{
    // This class has no grammars; a subclass finds what its own parseString() finds.
    return typeid(*this) == typeid(ScopesParser);
}

std::shared_ptr<GrammarPattern> ScopesParser::rootPatternForGrammar(const QString&) const
{
    return nullptr;
}

std::shared_ptr<GrammarPatternArray> ScopesParser::patternsWithInjections(
    const std::shared_ptr<GrammarPatternArray>& list, const ScopeNameList&, const std::optional<QVariantMap>&) const
{
    return list;
}

bool ScopesParser::endPatternsMatch(const Scope& oldScope, const Scope& newScope) const
{
    const auto firstMatch = [](const Scope& scope) -> std::optional<QString> {
        const std::shared_ptr<GrammarPatternArray> patterns = scope.subpatterns();
        if (!patterns || patterns->patterns().empty() || !patterns->patterns().front())
            return std::nullopt;
        return patterns->patterns().front()->match();
    };
    // Two scopes without a first pattern compare equal; one with and one without do not.
    return firstMatch(oldScope) == firstMatch(newScope);
}

std::shared_ptr<ScopesParser> ScopesParser::shared()
{
    std::lock_guard guard(sharedLock());
    // Returned as a shared copy, so a caller still using the old parser keeps it alive when
    // setShared() installs another.
    return sharedParser();
}

void ScopesParser::setShared(std::shared_ptr<ScopesParser> parser)
{
    std::lock_guard guard(sharedLock());
    // Null brings back the base class, so shared() has a parser to return.
    sharedParser() = parser ? std::move(parser) : std::make_shared<ScopesParser>();
}

} // namespace qv

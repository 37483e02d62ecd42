#pragma once

#include "foundation/utf8_string.h"
#include "platform/range.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class GrammarPattern;
class GrammarPatternArray;
class ScopeSelector;

// What a scoped text storage asks of the grammar engine, which implements it and installs one shared
// instance (setShared): the bounds of parse lines, and the parse of a range of a text with a grammar,
// resuming in the state of the scopes open before the range.
//
// The base class is usable as it stands: parse lines are the text's lines, and parsing is the parse of a
// grammar that matches nothing. Every operation may be called from any thread at once.
class ScopesParser {
public:
    // Answers a selector question about another scopes key of the text being parsed: the selector's
    // result over a range covering `range`, whose extent goes to `coveredRange`; nullopt for no answer.
    using AssertionHandler = std::function<std::optional<ScopeSelectorResult>(
        const ScopeSelector& selector, Range range, Range* coveredRange)>;

    virtual ~ScopesParser() = default;

    // -- Parse lines (UTF-16 positions) --

    // Start of the parse line holding range.location, and end of the parse line holding the range's last
    // character (for an empty range: the one holding its location). Either pointer may be null.
    virtual void parseLineBounds(const UTF8String& text, Index* start, Index* end, Range range) const;
    // End of the parse line that begins at location (location itself at the end of the text).
    virtual Index parseLineEnd(const UTF8String& text, Index location) const;

    // From the start of the parse line holding the range's start to the end of the one holding its end;
    // when the range ends exactly at a parse-line end, the next parse line too.
    Range lineRangeForEdit(const UTF8String& text, Range range) const;
    // From the (clamped) range's start to the end of the parse line holding its end.
    Range rangeExtendedToLineEnd(const UTF8String& text, Range range) const;
    // From the start of the parse line holding the (clamped) range's start to the range's end.
    Range rangeExtendedToLineStart(const UTF8String& text, Range range) const;

    // -- Parsing --

    // Parses `range` of `text` with the grammar named (falling back as the registry does, so that there
    // is always a grammar). precedingScopes are the scopes open at the range's start, outermost first;
    // the result holds every scope made in the range, and records (setScopeHasScopeToPatch) which of its
    // scopes continue a preceding one. succeedingScopes, when given, receives the scopes still open at the
    // range's end, outermost first, each replaced by the preceding scope it continues where there is one.
    // Tests the current thread's cancellation flag and returns what it has when cancelled.
    virtual std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString& grammarName, Range range,
        const QList<ScopePtr>& precedingScopes, QList<ScopePtr>* succeedingScopes,
        const std::optional<QVariantMap>& includeVariables, const AssertionHandler& assertionHandler);

    // Whether parseString() with the grammar named finds no scope in any text when no scope is open at
    // the range's start, so that such a parse need not run. True in this class, which has no grammars;
    // false in a subclass unless it says otherwise.
    virtual bool findsNothingWithGrammar(const QString& grammarName) const;
    // Whether parseString() with the grammar named, over a range where only the grammar's root scope is open
    // at either end, continues that scope and finds nothing inside it: a grammar without rules (plain text)
    // into which nothing is injected. False unless a subclass knows it without loading a grammar.
    virtual bool findsNothingInsideRootWithGrammar(const QString& grammarName) const;

    // -- Grammar instances (keys parsed over dependency regions) --

    // The root rule of the grammar named (looked up as parseString looks it up), where a new instance of
    // the grammar starts; null when there is none (the base class has no grammars).
    virtual std::shared_ptr<GrammarPattern> rootPatternForGrammar(const QString& grammarName) const;
    // The rule list with the injections in force under the names (the list itself in the base class).
    virtual std::shared_ptr<GrammarPatternArray> patternsWithInjections(
        const std::shared_ptr<GrammarPatternArray>& list, const ScopeNameList& nameStack,
        const std::optional<QVariantMap>& includeVariables) const;

    // Whether a scope that a new parse left open at the end of its range (newScope) ends the way the
    // old scope open at the same place (oldScope) would: their end rules have equal match texts. The base
    // class compares the first rule of their rule lists.
    virtual bool endPatternsMatch(const Scope& oldScope, const Scope& newScope) const;

    // The installed parser; the base class until one is installed.
    static std::shared_ptr<ScopesParser> shared();
    static void setShared(std::shared_ptr<ScopesParser> parser);
};

} // namespace qv

#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class Scope;
class ScopeName;
namespace detail {
class SimpleSelectorMatches;
}

// One simple selector of a compiled selector: a path of elements such as "source.python string" or
// "meta.function > string$" (marks are described in simple_selector_matcher.h). Its text is kept as
// written; when the text is a valid scope name, the interned name is kept as well.
class SimpleSelector {
public:
    explicit SimpleSelector(const QString& text);

    const QString& text() const { return m_text; }
    std::string_view utf8() const { return m_utf8; }
    // The interned scope name when the whole text is a valid scope name, else nullptr.
    const ScopeName* scopeName() const { return m_scopeName; }
    // The number of "."-separated components of the text.
    int componentCount() const;
    // Whether the scope's path matches this selector, and with which rank (0 when it does not). Answers
    // are remembered per scope path (see Scope::pathKey) and shared by copies of the selector. Thread-safe.
    bool matchesScope(const Scope& scope, std::uint16_t* rank) const;

    // Which scopes of a collection the selector is asked about: all of them, those whose name is (or
    // extends) an interned name, or those a name pattern picks (see Scopes::enumerateScopes). Taken from
    // the last element that does not begin with "!", without its "prefix:", "^" and trailing "$".
    struct LookupName {
        bool all = false;
        const ScopeName* name = nullptr;
        QString pattern;
    };
    const LookupName& lookupName() const { return m_lookupName; }

    friend bool operator==(const SimpleSelector& a, const SimpleSelector& b) { return a.m_text == b.m_text; }

private:
    QString m_text;
    std::string m_utf8;
    const ScopeName* m_scopeName = nullptr;
    LookupName m_lookupName;
    std::shared_ptr<detail::SimpleSelectorMatches> m_matches;
};

// A compiled scope selector: picks the regions of a text by the scopes that cover them, as in
// "source.java - (string | comment)". Compiled once per (text, key) and shared: compile() returns the same
// immutable object for the same pair, from any thread.
//
// The language: simple selectors combined by "&" and "|" (tightest, grouped from the right), "-"
// (difference, grouped from the left; a leading "-" subtracts from the whole range), "," (union) and "<",
// "=" (loosest, grouped from the right); "(" ")" group, a missing ")" is supplied and a surplus one
// ignored. "A < B" is B's scopes that contain a scope matching A; "A = B" is B's scopes where the innermost
// scope matching A is one of them. "X$" is X less the scopes nested in X that do not match X's last
// element, unless the text starts with "@". A text may start with a key prefix "<key>" naming the scopes
// it applies to, and with a hypothetical insertion "'text'=" (exact) or "'text':". Every text compiles;
// operators without operands are dropped and a text without simple selectors matches nothing.
//
// The program (expression) is postfix over "#" (the next simple selector), "~" (the whole range), "&",
// "|", "-", "<" and "=".
class ScopeSelector : public std::enable_shared_from_this<ScopeSelector> {
public:
    using Ptr = std::shared_ptr<const ScopeSelector>;

    // The cached selector for the text and key, compiling it on the first request. Never null.
    static Ptr compile(const QString& text, const QString& key);
    // The same program for another key: this selector when the key is its own.
    Ptr scopeSelectorWithKey(const QString& key) const;
    // This selector evaluated as if `text` had been inserted at the evaluated range; this selector when
    // text and flag are its own. Variants are cached by value (key, selector text, insertion, flag).
    Ptr scopeSelectorWithHypotheticalInsertionString(const std::optional<QString>& text,
                                                     bool requiresExactMatch) const;

    // The prose regions of a text, for the "syntax" key.
    static Ptr plainTextScopeSelector();
    // The regions whose words are spell-checked, for the "syntax" key.
    static Ptr spellingScopeSelector();

    // The scopes key the selector applies to (for example "syntax").
    const QString& key() const { return m_key; }
    // The text exactly as passed to compile().
    const QString& selector() const { return m_selector; }
    const QString& expression() const { return m_expression; }
    const QList<SimpleSelector>& simpleSelectors() const { return m_simpleSelectors; }
    // At least one of these must match in a range for the whole selector to match there, most specific
    // first; nullopt for an empty program.
    const std::optional<QList<SimpleSelector>>& requiredSelectors() const { return m_requiredSelectors; }
    const std::optional<QString>& hypotheticalInsertionString() const { return m_hypotheticalInsertionString; }
    bool hypotheticalInsertionStringRequiresExactMatch() const { return m_requiresExactMatch; }

    QString description() const;

private:
    struct Token {};
    friend class ScopeSelectorCompiler;

public:
    explicit ScopeSelector(Token) {}

private:
    // A copy sharing the program, without insertion text.
    std::shared_ptr<ScopeSelector> copy() const;

    QString m_key;
    QString m_selector;
    QString m_expression;
    QList<SimpleSelector> m_simpleSelectors;
    std::optional<QList<SimpleSelector>> m_requiredSelectors;
    std::optional<QString> m_hypotheticalInsertionString;
    bool m_requiresExactMatch = false;
};

} // namespace qv

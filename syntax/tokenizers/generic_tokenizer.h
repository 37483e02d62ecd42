#pragma once

#include "foundation/onig_regexp.h"
#include "syntax/scope_descriptor.h"
#include "syntax/tokenizers/tokenizer.h"

#include <vector>

namespace qv {

class ScopesProtocol;

// A search that declares names of one kind.
struct GenericTokenizerTokenSearch {
    TokenType tokenType = TokenTypeNone;
    OnigRegexpPtr nameSubRegex; // narrows a name to its first match; no match drops the name
    OnigRegexpPtr namePrecedingRegex; // must match in the name's line up to the name
    QString symbolNamespace; // names of different namespaces never meet

    // Scope-based: the names are the ranges the selector matches; the token covers the enclosing scope
    // matching `fullSimpleSelector`, when given.
    ScopeSelector::Ptr nameSelector;
    QString fullSimpleSelector;
    // Regex-based (when `regex` is set): the group "name" is the name, the group "full" (when not empty)
    // the token's range, which `matchScopeSelector` (when given) must cover.
    OnigRegexpPtr regex;
    ScopeSelector::Ptr matchScopeSelector;
};

// A construct that moves a name into another symbol scope.
struct GenericTokenizerScopeModifier {
    enum Type { Inactive = 0, Global = 1, Outer = 2, Pop = 3 };
    int type = Inactive;
    OnigRegexpPtr precedingRegex; // applies when its last match in the line ends at the name
    ScopeSelector::Ptr scopeSelector; // or when this covers the name
    QString simplePopSelector; // Pop: the enclosing symbol scope whose name matches this
};

// Finds tokens from the grammar scopes and regular expressions alone, driven by the tables a subclass
// gives: the first occurrence of a name in a symbol scope declares it there and fixes the type of the later
// ones, and all share one identifier. The tables are built once per class and never changed.
class GenericTokenizer : public Tokenizer {
public:
    // A symbol scope; the global one covers everything.
    struct SymbolScope {
        ScopeDescriptor descriptor; // null for the global scope
        bool isGlobal() const { return descriptor.isNull(); }
        QString name() const;
        bool overlaps(Range range) const;
        QString rangeText() const; // "location-length"
    };

    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const override;
    virtual ScopeSelector::Ptr symbolScopeSelector() const { return nullptr; }
    virtual const std::vector<GenericTokenizerTokenSearch>& searches() const;
    virtual const std::vector<GenericTokenizerScopeModifier>& scopeModifiers() const;

    // Runs the job over a snapshot of the editor's text.
    void generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler) override;

    // The job's work over a text with its scopes and the text selector the document gave (null: the whole
    // text): the tokens, or nullopt when the thread was cancelled.
    std::optional<QList<Token>> tokensForText(const ScopesProtocol& text, const ScopeSelector::Ptr& textSelector) const;
    // The symbol scopes meeting the range, innermost first, the global scope last.
    std::vector<SymbolScope> symbolScopesInRange(Range range, const ScopesProtocol& text) const;

protected:
    // The text this tokenizer handles (null for the whole text); main thread.
    virtual ScopeSelector::Ptr textSelector(const TokenizableDocument* document) const;
};

// PHP variables, properties and parameters, with function and class scopes.
class PHPTokenizer : public GenericTokenizer {
public:
    ScopeSelector::Ptr symbolScopeSelector() const override;
    const std::vector<GenericTokenizerTokenSearch>& searches() const override;
    const std::vector<GenericTokenizerScopeModifier>& scopeModifiers() const override;

protected:
    ScopeSelector::Ptr textSelector(const TokenizableDocument* document) const override;
};

// Variables and parameters in all source text the editor's other tokenizers leave alone.
class SourceTokenizer : public GenericTokenizer {
public:
    const std::vector<GenericTokenizerTokenSearch>& searches() const override;

protected:
    ScopeSelector::Ptr textSelector(const TokenizableDocument* document) const override;
};

// Shell variables, assignments and parameters.
class ShellTokenizer : public GenericTokenizer {
public:
    const std::vector<GenericTokenizerTokenSearch>& searches() const override;

protected:
    ScopeSelector::Ptr textSelector(const TokenizableDocument* document) const override;
};

} // namespace qv

/*
 * Lets a test lay scopes over a text by hand and prints tokens in a form that is easy to compare.
 * Scopes are first gathered per key by add(), and finish() builds the collections that the query
 * methods read, so a query before finish() finds nothing. Queries are passed on to the collection
 * of the key asked for.
 */
#pragma once

// A text with hand-made scopes per scopes key, for the tokenizers' tests.

#include "platform/text/text_string.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"
#include "syntax/tests/scopes_test_support.h"
#include "syntax/tokenizers/token.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::test {

// An override hides base overloads of the same name, so the using declarations bring them back for
// callers that hold a FakeText.
class FakeText : public ScopesProtocol {
public:
    using ScopesProtocol::applyScopeSelector;
    using ScopesProtocol::enumerateScopesForKey;

    explicit FakeText(QString text)
        : m_text(std::move(text))
    {
    }

    // Adds a scope over the n-th occurrence (from 0) of `needle` (from `offset` into it), nested in
    // `ancestors`; returns its range.
    Range add(const QString& key, const char* name, const QString& needle, int n = 0, ScopeNameList ancestors = {},
        Index offset = 0)
    {
        // Starting at -1 lets the first search begin at 0. Each later one begins one character
        // after the last hit, so overlapping occurrences count.
        Index at = -1;
        for (int i = 0; i <= n; ++i)
            at = m_text.qString().indexOf(needle, at + 1);
        EXPECT_GE(at, 0) << needle.toStdString();
        // The offset trims the front only: a needle of 4 characters found at 10, with offset 2,
        // gives {12, 2}.
        const Range range { at + offset, needle.size() - offset };
        add(key, name, range, std::move(ancestors));
        return range;
    }
    void add(const QString& key, const char* name, Range range, ScopeNameList ancestors = {})
    {
        m_pending[key].push_back(Scope::scopeWithName(N(name), range, std::move(ancestors)));
    }
    // Call after the last add().
    void finish()
    {
        // The gathered scopes stay in m_pending, so a later add() followed by another finish()
        // builds collections with the old and the new ones.
        for (const auto& [key, scopes] : m_pending)
            m_scopes[key] = collectionOf(scopes);
    }

    const TextString& string() const override { return m_text; }
    // Lists the keys in the map's sorted order, not in the order they were added.
    QStringList scopesKeys() const override
    {
        QStringList keys;
        for (const auto& entry : m_scopes)
            keys.append(entry.first);
        return keys;
    }
    // An unknown key gives no result at all, which differs from a known key whose scopes do not
    // match. The last index is ignored.
    std::optional<ScopeSelectorResult> applyScopeSelector(
        const ScopeSelector& selector, Range range, Index) const override
    {
        const auto scopes = m_scopes.find(selector.key());
        if (scopes == m_scopes.end())
            return std::nullopt;
        return scopes->second->applyScopeSelector(selector, range);
    }
    void enumerateScopesForKey(
        const QString& key, QStringView name, Range range, Index, const Scopes::ScopeBlock& block) const override
    {
        // For an unknown key the block is not called.
        if (const auto scopes = m_scopes.find(key); scopes != m_scopes.end())
            scopes->second->enumerateScopes(name, range, block);
    }

private:
    QStringTextString m_text;
    std::map<QString, std::vector<ScopePtr>> m_pending;
    std::map<QString, std::unique_ptr<Scopes>> m_scopes;
};

// "text scope-or-type identifier @location" of each token, in text order, one per line.
inline QString describeTokens(const QList<Token>& tokens, const QString& text)
{
    QList<Token> sorted = tokens;
    // Tokens at the same location keep the order of the list they came in, so expected texts can
    // rely on it.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const Token& a, const Token& b) { return a.range.location < b.range.location; });
    QStringList lines;
    // A missing identifier prints as nothing and leaves two spaces, as in "x 2  @4".
    for (const Token& token : sorted)
        lines << QStringLiteral("%1 %2 %3 @%4")
                     .arg(text.mid(token.range.location, token.range.length))
                     .arg(token.scopeName ? *token.scopeName : QString::number(token.type))
                     .arg(token.identifier.value_or(QString()))
                     .arg(token.range.location);
    return lines.join(u'\n');
}

} // namespace qv::test

/*
 * Lets scope tests build their input from C strings and compare the outcome as plain values.
 * Scopes made here are gathered into a collection, which is then read back by enumeration, with a
 * name or pattern and a range, or by index. The readers flatten scopes into strings and pairs, so
 * a failed comparison prints something legible.
 */
#pragma once

#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <string>
#include <utility>
#include <vector>

namespace qv::test {

inline const ScopeName* N(const char* text) { return ScopeName::scopeNameWithUTF8(text); }

inline ScopePtr grammarScope(const char* name, Range range, ScopeNameList ancestors = {})
{
    return Scope::scopeWithName(N(name), range, std::move(ancestors));
}

inline ScopePtr manualScope(const char* name, Range range, std::uint16_t policy = 0)
{
    return Scope::manualScopeWithName(QString::fromUtf8(name), range, policy);
}

// A sorted collection of the scopes.
inline std::unique_ptr<Scopes> collectionOf(const std::vector<ScopePtr>& scopes)
{
    auto c = std::make_unique<Scopes>();
    // Every add sits inside one editing bracket, closed before the collection is returned, so
    // callers never get one still being edited.
    c->beginEditing();
    for (const ScopePtr& s : scopes)
        c->addScope(s);
    c->endEditing();
    return c;
}

// "name@location+length" of each offered scope, in the order offered.
inline std::vector<std::string> offered(const Scopes& scopes, const ScopeName* name, Range range)
{
    std::vector<std::string> out;
    scopes.enumerateScopes(name, range, [&](const ScopePtr& s, Index, bool&) {
        const Range r = s->range();
        // A scope named "a.b" at location 3 with length 4 becomes "a.b@3+4".
        out.push_back(s->name()->utf8() + "@" + std::to_string(r.location) + "+" + std::to_string(r.length));
    });
    return out;
}

inline std::vector<std::string> offered(const Scopes& scopes, QStringView pattern, Range range)
{
    std::vector<std::string> out;
    scopes.enumerateScopes(pattern, range, [&](const ScopePtr& s, Index, bool&) {
        const Range r = s->range();
        out.push_back(s->name()->utf8() + "@" + std::to_string(r.location) + "+" + std::to_string(r.length));
    });
    return out;
}

// Every scope of the collection, in array order.
inline std::vector<std::pair<std::string, Range>> contents(const Scopes& scopes)
{
    std::vector<std::pair<std::string, Range>> out;
    // Goes by index, so no name or range filters the outcome.
    for (Index i = 0; i < scopes.count(); ++i)
        out.emplace_back(scopes.scopeAt(i)->name()->utf8(), scopes.scopeAt(i)->range());
    return out;
}

} // namespace qv::test

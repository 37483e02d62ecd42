#include "editor/editing/storage_indentation_scopes.h"

#include "syntax/scope_name.h"
#include "syntax/scopes_protocol.h"

namespace qv {

QList<IndentationScope> StorageIndentationScopes::scopes(const QString& key, const QString& name, Range range) const
{
    QList<IndentationScope> found;
    m_storage.enumerateScopesForKey(key, name, range, range.end(), [&](const ScopePtr& scope, Index, bool&) {
        const Range r = scope->range();
        // An empty range meets a scope that ends there; the engine wants the scopes holding it.
        if (range.length == 0 && r.end() == range.location && r.length > 0)
            return;
        found.append({ r, scope->name() ? scope->name()->text() : QString(), int(scope->depth()) });
    });
    return found;
}

} // namespace qv

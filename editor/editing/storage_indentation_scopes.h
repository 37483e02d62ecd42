#pragma once

#include "editor/editing/indentation_scope_provider.h"

namespace qv {

class ScopesProtocol;

// The indentation engine's view of a scoped text storage: the key's scopes of a name, brought up to
// date over the asked range first.
class StorageIndentationScopes : public IndentationScopeProvider {
public:
    explicit StorageIndentationScopes(const ScopesProtocol& storage)
        : m_storage(storage)
    {
    }

    QList<IndentationScope> scopes(const QString& key, const QString& name, Range range) const override;

private:
    const ScopesProtocol& m_storage;
};

} // namespace qv

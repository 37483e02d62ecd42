#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>

namespace qv {

// One scope of the text storage as the indentation engine sees it.
struct IndentationScope {
    Range range;
    QString name;
    int depth = 0; // nesting depth in the scope tree
};

// The scopes the indentation engine and the comment commands read: the storage's "indentation" and
// "syntax" scopes, brought up to date for the asked range first.
class IndentationScopeProvider {
public:
    virtual ~IndentationScopeProvider() = default;
    // Scopes of `key` named `name` or below it (a dot and more) that intersect `range` or, for an empty
    // range, contain it; full scope ranges.
    virtual QList<IndentationScope> scopes(const QString& key, const QString& name, Range range) const = 0;
};

// True when `name` is `prefix` or lies below it.
bool scopeNameMatchesPrefix(QStringView name, QStringView prefix);

} // namespace qv

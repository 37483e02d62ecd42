#pragma once

#include "diagnostics/linter.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace qv {

class ImmutableScopedTextStorage;

// Reports every scope the grammar marked "invalid.illegal" as an error, unless the editor's
// "diagnosticsInvalidSyntax" setting is off. Touching scopes with the same message become one record.
class InvalidSyntaxLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    // "invalid.illegal.unexpected-token.ruby" -> "unexpected token"; "invalid.illegal.character.js" ->
    // "Invalid Syntax: character"; a third component that only repeats an enclosing scope's last
    // component ("invalid.illegal.ruby" inside "source.ruby") says nothing: "Invalid Syntax".
    static QString messageForInvalidScope(const QString& name, const QStringList& ancestorNames);

    struct Found {
        Range range;
        QString message;
    };
    // The records of the found scopes: sorted by location (longer first at one location), touching or
    // overlapping ones with equal messages merged.
    static QVariantList recordsForScopes(QList<Found> found);
    // The scan itself, over a snapshot; stops early on a cancelled thread.
    static QVariantList lint(const ImmutableScopedTextStorage& snapshot);
};

} // namespace qv

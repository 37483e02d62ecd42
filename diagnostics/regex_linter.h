#pragma once

#include "diagnostics/linter.h"
#include "platform/range.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qv {

class ImmutableScopedTextStorage;

// Compiles every regular-expression literal of the document with the program's regex engine and reports
// what does not compile: an error in a regular-expression document, elsewhere a warning beginning
// "Regex: ".
class RegexLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    // The record of a pattern that does not compile, the literal's body being at `range` in the
    // document; nullopt when it compiles or fails for a reason of the engine's own (memory, encoding).
    static std::optional<QVariantMap> recordForPattern(const QString& pattern, Range range, bool regexDocument);
    static QVariantList lint(const ImmutableScopedTextStorage& snapshot);
};

} // namespace qv

#pragma once

#include "diagnostics/linter.h"

#include <QString>
#include <QVariantList>

namespace qv {

// Reports each version-control conflict block ("<<<<<<<", "=======", ">>>>>>>" at line starts, with the
// "|||||||" base section of diff3 and zdiff3 blocks) with three fixes: keep the first side, the last side
// or both. Works on the calling thread and answers before it returns.
class ConflictLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    // The records of the text's conflict blocks, in order. The scan starts at the first "<<<<<<<".
    static QVariantList recordsForText(const QString& text);
};

} // namespace qv

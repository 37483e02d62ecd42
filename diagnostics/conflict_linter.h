#pragma once

#include "diagnostics/linter.h"
#include "foundation/utf8_string.h"

#include <QString>
#include <QVariantList>

namespace qv {

// Reports each version-control conflict block ("<<<<<<<", "=======", ">>>>>>>" at line starts, with the
// "|||||||" base section of diff3 and zdiff3 blocks) with three fixes: keep the first side, the last side
// or both. Works on the calling thread and answers before it returns.
class ConflictLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    // The records of the text's conflict blocks, in order. The scan starts at the line of the first
    // "<<<<<<<"; the text before it is only searched for that marker, never converted.
    static QVariantList recordsForText(const QString& text);
    static QVariantList recordsForText(const UTF8String& text);

private:
    // The blocks of `text` from the UTF-16 position `start` on, their ranges moved by `offset`.
    static QVariantList recordsFrom(const UTF8String& text, Index start, Index offset);
};

} // namespace qv

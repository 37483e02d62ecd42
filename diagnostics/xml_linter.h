#pragma once

#include "diagnostics/linter.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace qv {

class ImmutableScopedTextStorage;

// Parses every stretch of the document scoped as XML and reports the parser's error. In an XML document
// the error is an error; XML embedded in another language gives a warning beginning "XML: ", and an
// embedded stretch without a declaration of its own may end unfinished.
class XMLLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;

    // The records for the XML fragments of the text (the document counts as embedded XML when the first
    // fragment does not start at 0). Each fragment is parsed from a copy of its own, in which a declared
    // encoding other than UTF-8 is rewritten to "UTF-8" (the text is already decoded); positions are
    // mapped back to the document.
    static QVariantList lintFragments(const QString& text, const QList<Range>& fragments);
    static QVariantList lint(const ImmutableScopedTextStorage& snapshot);
};

} // namespace qv

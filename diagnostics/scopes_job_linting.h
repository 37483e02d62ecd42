#pragma once

#include "diagnostics/linter.h"

#include <QVariantList>

#include <functional>

namespace qv {

class ImmutableScopedTextStorage;

// Runs `body` on a thread of its own over a read-only snapshot of the document's editor's text storage
// (once its scopes are complete) and answers on the main thread with the records it made. A job cancelled
// by an edit or by an exception in `body` answers with no records, and so does a document without an
// editor: a pass always hears back from its built-in linters. A job cancelled while the text stayed as it
// was (its scopes invalidated) runs again.
using ScopesJobBody = std::function<QVariantList(const ImmutableScopedTextStorage& snapshot)>;
void lintInScopesJob(LintableDocument& document, ScopesJobBody body, Linter::CompletionHandler completion);

// The whole text of a snapshot.
QString snapshotText(const ImmutableScopedTextStorage& snapshot);

} // namespace qv

#include "diagnostics/scopes_job_linting.h"

#include "editor/view/editor.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QTimer>

#include <memory>
#include <optional>

namespace qv {

void lintInScopesJob(LintableDocument& document, ScopesJobBody body, Linter::CompletionHandler completion)
{
    Editor* editor = document.editor();
    ScopedTextStorage* storage = editor && !editor->isTornDown() ? editor->scopedTextStorage() : nullptr;
    if (!storage) {
        // Nothing to read; the pass still gets its answer, after the current event like every other one.
        QTimer::singleShot(0, [completion] { completion(QVariantList()); });
        return;
    }
    // Made inside the job, so a job that never ran leaves it empty.
    auto result = std::make_shared<std::optional<QVariantList>>();
    storage->performThreadedScopesBlock(
        [body = std::move(body), result](const ImmutableScopedTextStorage& snapshot) { *result = body(snapshot); },
        [result, completion](bool cancelled) {
            completion(cancelled || !*result ? QVariantList() : **result);
        });
}

QString snapshotText(const ImmutableScopedTextStorage& snapshot)
{
    const TextString& string = snapshot.string();
    return string.substringWithRange(Range(0, string.length()));
}

} // namespace qv

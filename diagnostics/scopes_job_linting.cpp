#include "diagnostics/scopes_job_linting.h"

#include "editor/view/editor.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

namespace qv {

namespace {

ScopedTextStorage* storageOf(LintableDocument& document)
{
    Editor* editor = document.editor();
    return editor && !editor->isTornDown() ? editor->scopedTextStorage() : nullptr;
}

void submitScopesJob(LintableDocument& document, std::shared_ptr<const ScopesJobBody> body,
    Linter::CompletionHandler completion)
{
    ScopedTextStorage* storage = storageOf(document);
    if (!storage) {
        // Nothing to read; the pass still gets its answer, after the current event like every other one.
        QTimer::singleShot(0, [completion] { completion(QVariantList()); });
        return;
    }
    // Made inside the job, so a job that never ran leaves it empty.
    auto result = std::make_shared<std::optional<QVariantList>>();
    auto threw = std::make_shared<std::atomic<bool>>(false);
    const quint64 edits = storage->characterEditCount();
    storage->performThreadedScopesBlock(
        [body, result, threw](const ImmutableScopedTextStorage& snapshot) {
            try {
                *result = (*body)(snapshot);
            } catch (...) {
                // Reported by the storage; running it again would only fail again.
                *threw = true;
                throw;
            }
        },
        [result, threw, edits, body, completion, guard = QPointer<ScopedTextStorage>(storage),
            document = QPointer<LintableDocument>(&document)](bool cancelled) {
            // The job was cancelled for something other than an edit (scopes invalidated, a language
            // change): the text it would have read is still the text to lint, so it runs again once the
            // scopes are complete, rather than leaving the pass with nothing.
            if (cancelled && !*threw && guard && document && storageOf(*document) == guard.data()
                && guard->characterEditCount() == edits) {
                submitScopesJob(*document, body, completion);
                return;
            }
            completion(cancelled || !*result ? QVariantList() : **result);
        });
}

} // namespace

void lintInScopesJob(LintableDocument& document, ScopesJobBody body, Linter::CompletionHandler completion)
{
    submitScopesJob(document, std::make_shared<const ScopesJobBody>(std::move(body)), std::move(completion));
}

QString snapshotText(const ImmutableScopedTextStorage& snapshot)
{
    const TextString& string = snapshot.string();
    return string.substringWithRange(Range(0, string.length()));
}

} // namespace qv

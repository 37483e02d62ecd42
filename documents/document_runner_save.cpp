/*
 * Turns the outcome of a document's save into a run's next step: a path goes to the completion, an
 * error stops the runner.
 */
#include "documents/document_runner_save.h"

#include "documents/document.h"
#include "run/run_command.h"
#include "run/runner.h"

#include <QPointer>

namespace qv {

namespace {

Document::SavedPathHandler handingOverTo(Runner& runner, const std::function<void(const QString& path)>& completion)
{
    // The runner may be deleted before a late answer; the guard then reads null and a failure is
    // dropped.
    QPointer<Runner> guarded(&runner);
    // The path may come after this call has returned: the completion is kept by value.
    return [guarded, completion](Result<QString> path) {
        if (path) {
            // Runs even when the runner is gone, so the completion must guard its own use of it.
            completion(*path);
        } else if (guarded) {
            guarded->stopRunningWithStatus(int(RunStatus::TemporaryFileNotWritten));
        }
    };
}

} // namespace

void saveDocumentForRunner(
    Document& document, Runner& runner, bool stealth, const std::function<void(const QString& path)>& completion)
{
    document.savedURLForRunning(stealth, handingOverTo(runner, completion));
}

// Unlike a run, which may wait for a pool thread to link neighbours, this answers before
// returning.
void saveDocumentForLinting(Document& document, Runner& runner, const std::function<void(const QString& path)>& completion)
{
    document.savedURLForLinting(handingOverTo(runner, completion));
}

} // namespace qv

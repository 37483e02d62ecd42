#include "documents/document_runner_save.h"

#include "documents/document.h"
#include "run/run_command.h"
#include "run/runner.h"

#include <QPointer>

namespace qv {

void saveDocumentForRunner(
    Document& document, Runner& runner, bool stealth, const std::function<void(const QString& path)>& completion)
{
    QPointer<Runner> guarded(&runner);
    document.savedURLStealth(stealth, false, [guarded, &completion](Result<QString> path) {
        if (path) {
            completion(*path);
        } else if (guarded) {
            guarded->stopRunningWithStatus(int(RunStatus::TemporaryFileNotWritten));
        }
    });
}

} // namespace qv

#pragma once

#include "completion/controller/completion_merge.h"
#include "completion/items/completion.h"
#include "completion/modules/completion_module.h"
#include "foundation/character_set.h"
#include "platform/range.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CompletionController;
class IncludedScopesCache;
class ScopesProtocol;

// When the gathering hands partial lists on, from the job's start: the first list after `withIntermediate`
// (when earlier candidates were kept) or `first`, and an empty list after `empty` when nothing came. Besides,
// whenever a module's candidates arrive while others still work, the list so far is handed on, but not
// before `settle` (so that a job whose modules all answer at once delivers once). A module that has not
// answered after `moduleLimit` is given up: the final list comes without it, and its tool is named as timed
// out.
struct CompletionDeliverySchedule {
    std::chrono::milliseconds withIntermediate { 200 };
    std::chrono::milliseconds first { 500 };
    std::chrono::milliseconds empty { 1000 };
    std::chrono::milliseconds settle { 100 };
    std::chrono::milliseconds moduleLimit { 30000 };
};

// One generation of candidates, run on the "Completion" thread.
struct CompletionJobInput {
    std::shared_ptr<const ScopesProtocol> scopes;
    quint32 job = 0;
    Range completionRange = Range::invalid();
    QList<CompletionModulePtr> modules;
    QString filePath;
    CharacterSet charset;
    QHash<CompletionModule*, CompletionContextPtr> contexts;
    CompletionList intermediateCompletions;
    std::shared_ptr<IncludedScopesCache> cachedScopes;
    // Handed to the modules' target computation; used on the main thread only through `controllerGuard`.
    CompletionController* controller = nullptr;
    QPointer<CompletionController> controllerGuard;
    CompletionDeliverySchedule schedule;
    // Cleans a list and hands it to the main thread (dispatchCompletions by default).
    std::function<void(CompletionList, const CompletionDelivery&, bool mayCancel)> deliver;
};

// The job: included files, the modules' dynamic results, the target, the candidates of every module's
// entries, and partial and final deliveries on the schedule however slow the modules are.
void runCompletionJob(CompletionJobInput input);

// Cleans the list on the calling thread (stopping when the current thread is cancelled and `mayCancel`)
// and applies it on the main thread when the job is still the controller's current one.
void dispatchCompletions(const QPointer<CompletionController>& controller, CompletionList completions, quint32 job,
    const CompletionDelivery& delivery, bool mayCancel);

// The bytes of a file that a document names, or nullopt: only regular files, opened without blocking, of at
// most `limit` bytes (so a device or a FIFO named in a document never stalls the gathering).
std::optional<QByteArray> readIncludedFile(const QString& path, qint64 limit = 4 * 1024 * 1024);

} // namespace qv

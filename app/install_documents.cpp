#include "app/app_services.h"
#include "app/application.h"
#include "app/document_layer.h"
#include "platform/document/safe_write.h"
#include "platform/paths.h"

namespace qv {

void installDocuments(AppServices& services)
{
    // Safe writes journal the hidden files they name, so that what a killed run left beside its
    // targets (in the moment between naming a new file and its rename) goes at the next start.
    if (const Result<QString> state = Paths::stateFolder()) {
        SafeWrite::removeTemporariesOfEndedWriters(*state);
        SafeWrite::setJournalFolder(*state);
    }
    services.documents = std::make_unique<DocumentLayer>(services.delegate);
    DocumentLayer& documents = *services.documents;
    services.application.setTerminationReview(
        [&documents](std::function<void(bool)> reply) { documents.reviewForQuit(std::move(reply)); });
}

} // namespace qv

#include "app/app_services.h"
#include "app/application.h"
#include "app/document_layer.h"

namespace qv {

void installDocuments(AppServices& services)
{
    services.documents = std::make_unique<DocumentLayer>(services.delegate);
    DocumentLayer& documents = *services.documents;
    services.application.setTerminationReview(
        [&documents](std::function<void(bool)> reply) { documents.reviewForQuit(std::move(reply)); });
}

} // namespace qv

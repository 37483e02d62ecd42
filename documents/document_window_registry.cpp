/*
 * Supplies the default documentShouldClose(): true closes the document, false leaves it as is.
 */
#include "documents/document_window_registry.h"

#include "documents/document.h"

namespace qv {

void DocumentWindowRegistry::documentShouldClose(Document* document, bool shouldClose)
{
    if (shouldClose)
        document->close();
}

} // namespace qv

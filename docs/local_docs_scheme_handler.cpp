#include "docs/local_docs_scheme_handler.h"

#include "docs/local_docs.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace qv {

void LocalDocsSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The page belongs to the job: a request the engine gives up ends its tools with it.
    auto* page = new LocalDocsPage(job->requestUrl(), job);
    connect(page, &LocalDocsPage::finished, job, [job](const QByteArray& html) {
        auto* buffer = new QBuffer(job);
        buffer->setData(html);
        job->reply(QByteArrayLiteral("text/html"), buffer);
    });
    page->start();
}

} // namespace qv

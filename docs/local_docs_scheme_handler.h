#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace qv {

// Answers the documentation profile's requests for "qvdocs" addresses with the pages LocalDocsPage
// makes. Only the panel's own loads reach it: the scheme is local, so web pages cannot ask for it.
class LocalDocsSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace qv

#pragma once

#include <QMutex>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace qv {

// Whether a file lies inside the folder of a console's output (symbolic links resolved, so that a link
// cannot lead out of it). An empty folder holds nothing.
bool isInsideOutputFolder(const QString& path, const QString& folder);

// Keeps an output page to its own folder: a file:// request (a page, a script, an image, an XHR) for
// anything outside the folder is refused. Remote requests pass. Main thread for the setter; the web
// engine asks from its own thread, so the folder is read under a lock.
class OutputFolderInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // The folder the page may read; empty: no file at all.
    void setAllowedFolder(const QString& folder);
    QString allowedFolder() const;
    // Whether a request for the URL passes.
    bool allows(const QUrl& url) const;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    mutable QMutex m_mutex;
    QString m_folder;
};

} // namespace qv

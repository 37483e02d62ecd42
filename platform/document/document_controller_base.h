#pragma once

#include "platform/error.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class DocumentBase;

// The program's open documents: at most one per file (compared by canonical path, so a file opened by a
// symbolic link and by its own path is one document), made by type, new untitled ones named "Untitled",
// "Untitled 2", ..., a list of recent paths, and the review of unsaved documents before quitting.
// Documents are owned here from the moment they are added until they close.
class DocumentControllerBase : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<DocumentBase>()>;

    explicit DocumentControllerBase(QObject* parent = nullptr);
    ~DocumentControllerBase() override;

    // Makers of documents by MIME type name; a file's type falls back to a registered type it inherits
    // from (text/x-python is text/plain), then to defaultType().
    void registerDocumentType(const QString& type, Factory factory);
    QString defaultType() const { return m_defaultType; }
    void setDefaultType(const QString& type) { m_defaultType = type; }
    QString typeForPath(const QString& path) const;
    virtual std::unique_ptr<DocumentBase> makeDocument(const QString& type) const;

    QList<DocumentBase*> documents() const;
    DocumentBase* addDocument(std::unique_ptr<DocumentBase> document);
    // The open document of that file, whatever path (link or hard path) names it.
    DocumentBase* documentForPath(const QString& path) const;

    // The open document of the file, else a new one read from it; the path is noted as recent.
    Result<DocumentBase*> openDocument(const QString& path);
    // A new empty document of the default type with the next free untitled name.
    DocumentBase* openUntitledDocument();
    // "Untitled", else "Untitled 2" and on: the first name no other untitled document has. When
    // `sameKind` is given, only the untitled documents it accepts count (those named in the same extension).
    QString nextUntitledName(const std::function<bool(const DocumentBase&)>& sameKind = {}) const;
    // A document for path (empty: untitled) whose contents come from contentsPath, as after a crash or
    // a quit with unsaved changes: when the two differ, the document is edited, its changes autosaved.
    Result<DocumentBase*> reopenDocument(const QString& path, const QString& contentsPath, const QString& type);

    // Most recent first, without duplicates, at most maximumRecentDocumentCount().
    QStringList recentDocumentPaths() const { return m_recentDocumentPaths; }
    virtual void noteNewRecentDocumentPath(const QString& path);
    void clearRecentDocuments() { m_recentDocumentPaths.clear(); }
    int maximumRecentDocumentCount() const { return 10; }

    // Asks each edited document in turn (save / don't save / cancel); done(true) when all may close,
    // done(false) at the first cancel, leaving the rest open.
    void reviewUnsavedDocuments(const std::function<void(bool)>& done);

Q_SIGNALS:
    void documentAdded(DocumentBase* document);
    void documentRemoved(DocumentBase* document);

private:
    void removeDocument(DocumentBase* document);

    std::vector<std::unique_ptr<DocumentBase>> m_documents;
    QHash<QString, Factory> m_factories;
    QString m_defaultType = QStringLiteral("text/plain");
    QStringList m_recentDocumentPaths;
};

} // namespace qv

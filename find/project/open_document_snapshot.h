#pragma once

#include "find/project/file_identity.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

class Editor;

// One open document as a project search saw it when it started: its unsaved text is searched in place
// of the file on disk.
struct OpenDocumentText {
    QString text;
    quint64 encoding = 0; // stored encoding number
    // The editor's history count when the text was taken: match ranges are valid at it.
    qsizetype historyIndex = 0;
    QPointer<QObject> document;
    // Only dereferenced on the main thread.
    QPointer<Editor> editor;
};

// The open documents by canonical path, taken on the main thread when a search starts and read by the
// search's threads from then on, so that no thread of the search has to wait for the main thread.
class OpenDocumentSnapshot {
public:
    using Provider = std::function<OpenDocumentSnapshot()>;

    void insert(const QString& path, OpenDocumentText document);
    // The document of the file at `path` (any spelling of it, links included); null when none is open.
    const OpenDocumentText* find(const QString& path) const;
    // The same for a file whose identity is known, as a search's folder walk knows it: a file that is
    // none of the documents' files is answered without resolving its path, which costs a look at every
    // folder on the way.
    const OpenDocumentText* find(const QString& path, const FileIdentity& identity) const;
    bool isEmpty() const { return m_byPath.isEmpty(); }

    // What the program installs to list its open documents; without one a search sees none.
    static void setProvider(Provider provider);
    static std::shared_ptr<const OpenDocumentSnapshot> take();

private:
    QHash<QString, OpenDocumentText> m_byPath;
    // The documents' files as they were when taken; a document whose file could not be looked at makes
    // every lookup go by its path.
    QSet<FileIdentity> m_identities;
    bool m_unidentified = false;
};

} // namespace qv

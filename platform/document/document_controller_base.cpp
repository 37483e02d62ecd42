/*
 * Owns the open documents and keeps the list of recent files. Opening resolves a path to a type,
 * the type to a registered factory, and reads the contents before the new document joins the list,
 * so a failed read leaves the list as it was. A document leaves when it emits willClose(), which
 * addDocument() connects to the removal. Factories have to be registered before anything can be
 * opened or created.
 */
#include "platform/document/document_controller_base.h"

#include "platform/document/document_base.h"
#include "platform/file_name_encoding.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <cstdlib>

namespace qv {

namespace {

// The path with links followed, or the absolute path of a file that does not exist.
QString canonicalPath(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Called with a null buffer, realpath() allocates the result, which is freed below once
    // decoded. On failure the absolute path still gives something to compare, so a document whose
    // file was removed can be found by its name.
    char* resolved = ::realpath(encodeFileName(absolute).constData(), nullptr);
    if (!resolved)
        return absolute;
    const QString canonical = decodeFileName(resolved);
    std::free(resolved);
    return canonical;
}

} // namespace

DocumentControllerBase::DocumentControllerBase(QObject* parent)
    : QObject(parent)
{
}

DocumentControllerBase::~DocumentControllerBase() = default;

void DocumentControllerBase::registerDocumentType(const QString& type, Factory factory)
{
    m_factories.insert(type, std::move(factory));
}

// An exact match wins, then the first registered ancestor, then the default type. With only
// text/plain registered, a C++ source file (text/x-c++src) gives text/plain.
QString DocumentControllerBase::typeForPath(const QString& path) const
{
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    if (m_factories.contains(mime.name()))
        return mime.name();
    for (const QString& ancestor : mime.allAncestors()) {
        if (m_factories.contains(ancestor))
            return ancestor;
    }
    return m_defaultType;
}

// Uses the default type's factory when the type has none of its own, yet the document keeps the
// type asked for. Null when neither factory is registered or the chosen one returns null.
std::unique_ptr<DocumentBase> DocumentControllerBase::makeDocument(const QString& type) const
{
    const auto factory = m_factories.constFind(type);
    const auto fallback = m_factories.constFind(m_defaultType);
    std::unique_ptr<DocumentBase> document;
    if (factory != m_factories.cend())
        document = (*factory)();
    else if (fallback != m_factories.cend())
        document = (*fallback)();
    if (document)
        document->setFileType(type);
    return document;
}

QList<DocumentBase*> DocumentControllerBase::documents() const
{
    QList<DocumentBase*> list;
    for (const auto& document : m_documents)
        list.append(document.get());
    return list;
}

DocumentBase* DocumentControllerBase::addDocument(std::unique_ptr<DocumentBase> document)
{
    DocumentBase* added = document.get();
    m_documents.push_back(std::move(document));
    // Connected only now, so a path set while the document was being opened is not noted here;
    // openDocument() does that itself.
    connect(added, &DocumentBase::willClose, this, [this, added] { removeDocument(added); });
    // A file the document takes later (Save As, Rename, Move To) is one the user opens again as well.
    connect(added, &DocumentBase::filePathChanged, this, [this](const QString& path) {
        if (!path.isEmpty())
            noteNewRecentDocumentPath(QFileInfo(path).absoluteFilePath());
    });
    Q_EMIT documentAdded(added);
    return added;
}

void DocumentControllerBase::removeDocument(DocumentBase* document)
{
    const auto it = std::find_if(
        m_documents.begin(), m_documents.end(), [document](const auto& owned) { return owned.get() == document; });
    if (it == m_documents.end())
        return;
    // Deletion waits for the event loop, so documentRemoved() below still passes a live object,
    // though one no longer in the list.
    it->release()->deleteLater(); // it may be inside its own signal
    m_documents.erase(it);
    Q_EMIT documentRemoved(document);
}

DocumentBase* DocumentControllerBase::documentForPath(const QString& path) const
{
    // Both sides are resolved, so opening a file through a symbolic link finds the document
    // already showing it.
    const QString wanted = canonicalPath(path);
    for (const auto& document : m_documents) {
        if (!document->filePath().isEmpty() && canonicalPath(document->filePath()) == wanted)
            return document.get();
    }
    return nullptr;
}

Result<DocumentBase*> DocumentControllerBase::openDocument(const QString& path)
{
    if (DocumentBase* open = documentForPath(path))
        return open;
    auto opened = reopenDocument(path, path, typeForPath(path));
    if (opened)
        noteNewRecentDocumentPath(QFileInfo(path).absoluteFilePath());
    return opened;
}

Result<DocumentBase*> DocumentControllerBase::reopenDocument(
    const QString& path, const QString& contentsPath, const QString& type)
{
    std::unique_ptr<DocumentBase> document = makeDocument(type);
    if (!document)
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            QStringLiteral("No kind of document opens %1 (%2)").arg(contentsPath, type) };
    if (auto read = document->readFromFile(contentsPath, type); !read)
        return read.error();
    if (!path.isEmpty()) {
        document->setFilePath(path);
        document->takeFileStateOnDisk();
    } else {
        document->setDisplayName(QFileInfo(contentsPath).completeBaseName());
    }
    // The contents came from an autosave file, which is also so for every untitled document
    // reopened here. The order of the two changes matters: the first raises the count from 0 to 1,
    // the second remembers 1 as autosaved, leaving the document edited but with nothing new to
    // autosave.
    if (QFileInfo(contentsPath).absoluteFilePath() != document->filePath()) {
        document->setAutosavedContentsPath(QFileInfo(contentsPath).absoluteFilePath());
        document->updateChangeCount(DocumentBase::ChangeDone);
        document->updateChangeCount(DocumentBase::ChangeAutosaved);
    }
    return addDocument(std::move(document));
}

DocumentBase* DocumentControllerBase::openUntitledDocument()
{
    std::unique_ptr<DocumentBase> document = makeDocument(m_defaultType);
    if (!document)
        return nullptr;
    document->setDisplayName(nextUntitledName());
    return addDocument(std::move(document));
}

QString DocumentControllerBase::nextUntitledName() const
{
    QSet<QString> taken;
    for (const auto& document : m_documents) {
        if (document->filePath().isEmpty())
            taken.insert(document->displayName());
    }
    const QString untitled = tr("Untitled");
    QString name = untitled;
    // Takes the lowest free number: with "Untitled" and "Untitled 3" open, the next is "Untitled
    // 2".
    for (int n = 2; taken.contains(name); ++n)
        name = untitled + QLatin1Char(' ') + QString::number(n);
    return name;
}

void DocumentControllerBase::noteNewRecentDocumentPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // Removing first moves a known path to the front instead of listing it twice.
    m_recentDocumentPaths.removeAll(path);
    m_recentDocumentPaths.prepend(path);
    while (m_recentDocumentPaths.size() > maximumRecentDocumentCount())
        m_recentDocumentPaths.removeLast();
}

void DocumentControllerBase::reviewUnsavedDocuments(const std::function<void(bool)>& done)
{
    // Walks a copy of the list, since close() leads to removeDocument(), which changes the
    // original. Unedited documents are skipped and stay open; after a refusal, those closed
    // earlier in the loop stay closed.
    for (DocumentBase* document : documents()) {
        if (!document->isDocumentEdited())
            continue;
        bool mayClose = false;
        // The callback writes to a local variable, so the answer has to arrive before canClose()
        // returns.
        document->canClose([&mayClose](bool answer) { mayClose = answer; });
        if (!mayClose)
            return done(false);
        document->close();
    }
    done(true);
}

} // namespace qv

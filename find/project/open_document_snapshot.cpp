/*
 * Keeps the texts of open documents under canonical path keys, with a set of file identities
 * beside them that can end a lookup before its path is resolved. The installed provider builds the
 * snapshot, and take() hands it out as shared const data.
 */
#include "find/project/open_document_snapshot.h"

#include "find/project/project_search_urls.h"

namespace qv {

namespace {
OpenDocumentSnapshot::Provider& provider()
{
    static OpenDocumentSnapshot::Provider shared;
    return shared;
}
} // namespace

void OpenDocumentSnapshot::insert(const QString& path, OpenDocumentText document)
{
    m_byPath.insert(canonicalPathKey(path), std::move(document));
    // A document without an identity turns off the shortcut in find() for the whole snapshot,
    // since an identity missing from the set would no longer prove that a file is not open.
    if (const std::optional<FileIdentity> identity = FileIdentity::ofPath(path))
        m_identities.insert(*identity);
    else
        m_unidentified = true;
}

const OpenDocumentText* OpenDocumentSnapshot::find(const QString& path) const
{
    if (m_byPath.isEmpty())
        return nullptr;
    const auto found = m_byPath.constFind(canonicalPathKey(path));
    return found == m_byPath.cend() ? nullptr : &found.value();
}

const OpenDocumentText* OpenDocumentSnapshot::find(const QString& path, const FileIdentity& identity) const
{
    if (m_byPath.isEmpty())
        return nullptr;
    // A file replaced since the documents were taken (saved by renaming over it) has a new identity but
    // is still found by its path.
    if (identity.isValid() && !m_unidentified && !m_identities.contains(identity) && !m_byPath.contains(path))
        return nullptr;
    return find(path);
}

void OpenDocumentSnapshot::setProvider(Provider newProvider)
{
    provider() = std::move(newProvider);
}

std::shared_ptr<const OpenDocumentSnapshot> OpenDocumentSnapshot::take()
{
    // Without a provider the result is an empty snapshot, not a null pointer.
    return std::make_shared<const OpenDocumentSnapshot>(provider() ? provider()() : OpenDocumentSnapshot());
}

} // namespace qv

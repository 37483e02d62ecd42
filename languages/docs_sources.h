#pragma once

#include "languages/language_definition.h"
#include "platform/range.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

class LanguageController;
class ScopesProtocol;
class UserDefaults;

// One documentation source as the panel works on it: a copy of an entry of a language's "Docs" array or
// of the "GlobalDocs" default, with the panel's own keys added.
using DocsEntry = QVariantMap;

namespace DocsKey {
// Stored keys (see EntryKey for uuid, Name, Type, URL, POST and Enabled).
inline const QString Scope = QStringLiteral("Scope");
inline const QString AlternativeAutolookup = QStringLiteral("AlternativeAutolookup");
// The panel's own keys.
inline const QString EffectiveScope = QStringLiteral("scope");
inline const QString Language = QStringLiteral("_language");
inline const QString Rank = QStringLiteral("rank");
inline const QString StyleSheetPath = QStringLiteral("styleSheetPath");
inline const QString ScriptPath = QStringLiteral("scriptPath");
inline const QString DirectoryPath = QStringLiteral("directoryPath");
} // namespace DocsKey

// Entry types: looked up as the user types, opened with an empty query (any other value too), looked up
// on Return.
enum DocsType { DocsTypeDocumentation = 0, DocsTypeBookmark = 1, DocsTypeSearch = 2 };

// The type is one a term is looked up with (a bookmark only opens).
inline bool isLookupDocsType(int type)
{
    return type == DocsTypeDocumentation || type == DocsTypeSearch;
}

// What the source list of a document is built from.
struct DocsSourceInputs {
    QList<LanguageRef> languages; // the language store's list, in its order
    QString documentLanguageUUID;
    // The document's text with its scopes, and the caret; without a storage no entry is ranked.
    const ScopesProtocol* storage = nullptr;
    Index caret = 0;
    QVariantList globalDocs; // the "GlobalDocs" default
    std::optional<QString> preferredGlobalUUID; // set when "UsePreferredGlobalDocsUUID" is on
};

struct DocsSourceList {
    QList<DocsEntry> entries;
    QString preferredLookupUUID;
    bool preferredLookupUsesForeignScheme = false;
};

// The documentation sources offered for a document: the enabled entries of every language whose scope
// applies at the caret (those of the document's language always), best rank first, then the enabled
// global entries; a repeated uuid is listed once; the document's language's entries lead. Paths, URL
// schemes and display names are the caller's (they need the language store). Main thread.
DocsSourceList buildDocsSourceList(const DocsSourceInputs& inputs);

// The inputs of a document of the language: the store's languages and the global sources of the defaults.
DocsSourceInputs docsSourceInputs(const LanguageController& store, const UserDefaults& defaults,
    const QString& documentLanguageUUID, const ScopesProtocol* storage, Index caret);

// The list has a source to look a term up in: one of a look-up type with a name to show.
bool canLookUpInDocsSources(const DocsSourceList& list);

// How well the entry's effective scope matches the code at the caret (1 for an empty scope, 0 for no
// match). A compound selector that matches is reduced to its first scope name in the entry.
std::uint16_t rankDocsEntry(DocsEntry& entry, const ScopesProtocol& storage, Index caret, const QByteArray& caretScope);

// "http://" in front of a URL template that names no scheme.
QString urlWithScheme(const QString& url);
// The title a source shows: its name, or the host of its URL (braces removed); empty when neither.
QString docsDisplayName(const DocsEntry& entry);
// The URL names a scheme that is none of http, https and file.
bool usesForeignScheme(const QString& url);

// The uuids among `identifiers` in list order, the best first: the highest rank; on equal ranks the
// source `preferredUUID` names, else the one used last. Null when no entry has a rank above 0 or a
// "lastUsed" date.
QString highestRankedDocsUUID(const QList<DocsEntry>& docs, const QVariantList& identifiers,
    const QString& preferredUUID, const std::function<QDateTime(const QString& uuid)>& lastUsed);

// State kept per source in the "DocsState" default: "DocsState"[uuid][key], or "DocsState"[key] without
// a uuid.
class DocsState {
public:
    explicit DocsState(UserDefaults& defaults)
        : m_defaults(defaults)
    {
    }
    QVariant value(const QString& key, const QString& uuid = {}) const;
    // An invalid value removes the key.
    void setValue(const QVariant& value, const QString& key, const QString& uuid = {});

    static inline const QString DefaultsKey = QStringLiteral("DocsState");
    static inline const QString LastUsed = QStringLiteral("lastUsed");
    static inline const QString ZoomLevel = QStringLiteral("ZoomLevel");
    static inline const QString Transparency = QStringLiteral("Transparency");
    static inline const QString Suppress404Alert = QStringLiteral("Suppress404Alert");
    static inline const QString ExpectsRedirectFromSearchResults = QStringLiteral("expectsRedirectFromSearchResults");

private:
    UserDefaults& m_defaults;
};

} // namespace qv

// Where the files of a language live: its folder, scripts, documentation files and linter parsers.

#include "languages/language_controller.h"
#include "platform/file_operations.h"
#include "platform/trash.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

// A name from data that may become one path component as it stands.
bool isSinglePathComponent(const QString& name)
{
    // An empty name or "." would give the parent folder itself, ".." the folder above it, and a
    // slash further levels. A NUL character would end the path early in system calls that take C
    // strings.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString normalizedDocsURL(const QString& url)
{
    QString normalized = url.toLower();
    normalized.remove(QLatin1Char('{'));
    normalized.remove(QLatin1Char('}'));
    if (QUrl(normalized).scheme().isEmpty())
        normalized.prepend(QStringLiteral("http://"));
    return normalized;
}

// Removes one leading scheme so that http and https addresses compare equal. The test is
// case-sensitive, so callers pass lower-case text.
QString withoutHTTPScheme(const QString& url)
{
    for (const QString& prefix : { QStringLiteral("http://"), QStringLiteral("https://") }) {
        if (url.startsWith(prefix))
            return url.mid(prefix.size());
    }
    return url;
}

} // namespace

// Base of the script, documentation and diagnostics paths of a language. A null language or an
// unusable filename gives an empty string, which callers check before they append: an empty folder
// plus "/Scripts" would name a folder at the root of the file system.
QString LanguageController::languageDirectoryForLanguage(const LanguageRef& language) const
{
    const QString filename = language ? language->filename() : QString();
    if (!isSinglePathComponent(filename))
        return {};
    return m_folders.languageDirectory() + QLatin1Char('/') + filename;
}

QString LanguageController::languagePlistPathForLanguage(const LanguageRef& language) const
{
    const QString folder = languageDirectoryForLanguage(language);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Language.plist");
}

QString LanguageController::scriptDirectoryForLanguage(const LanguageRef& language) const
{
    const QString folder = languageDirectoryForLanguage(language);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Scripts");
}

QString LanguageController::compileScriptPathForLanguage(const LanguageRef& language) const
{
    const QString folder = scriptDirectoryForLanguage(language);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/compile.sh");
}

QString LanguageController::debuggerScriptPathForLanguage(const LanguageRef& language) const
{
    if (!canRunLanguage(language) || language->runCommand().trimmed().isEmpty())
        return {};
    return debuggerScriptPathForDebuggerName(language->value(LanguageKey::Debugger));
}

QString LanguageController::debuggerScriptPathForDebuggerName(const QVariant& name) const
{
    // The type is tested first because toString() would also turn a number such as 5 into a usable
    // name.
    if (name.typeId() != QMetaType::QString || !isSinglePathComponent(name.toString()))
        return {};
    return m_folders.debuggerDirectory() + QLatin1Char('/') + name.toString()
        + QStringLiteral(".qvDebugger/debugger.sh");
}

QString LanguageController::docsDirectoryForLanguage(const LanguageRef& language) const
{
    // Null stands for the global documentation here, so it gives a folder, unlike in
    // languageDirectoryForLanguage().
    if (!language)
        return m_folders.globalDocsDirectory();
    const QString folder = languageDirectoryForLanguage(language);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Docs");
}

QString LanguageController::docsStyleSheetPathForLanguage(
    const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const
{
    return docsFilePathWithFilename(QStringLiteral("style.css"), language, docsUUID, useSharedFile);
}

QString LanguageController::docsScriptPathForLanguage(
    const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const
{
    return docsFilePathWithFilename(QStringLiteral("script.js"), language, docsUUID, useSharedFile);
}

// Returns the entry's own path if sharing is off or the file exists there; otherwise looks for the
// same file under another documentation source on the same host. When nothing fits, the result is
// still the entry's own path, so callers may get the path of a file that does not exist.
QString LanguageController::docsFilePathWithFilename(
    const QString& filename, const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const
{
    const auto fileOf = [this, &filename](const LanguageRef& owner, const QString& uuid) -> QString {
        const QString folder = docsDirectoryForLanguage(owner);
        if (folder.isEmpty() || !isCanonicalUUID(uuid))
            return QString();
        return folder + QLatin1Char('/') + uuid + QLatin1Char('/') + filename;
    };
    const QString own = fileOf(language, docsUUID);
    if (own.isEmpty() || !useSharedFile || QFileInfo::exists(own))
        return own;

    struct Candidate {
        QVariantMap entry;
        LanguageRef language; // null for a global source
    };
    QList<Candidate> candidates;
    for (const LanguageRef& owner : m_content) {
        for (const QVariant& item : owner->arrayValue(LanguageKey::Docs))
            candidates.append({ item.toMap(), owner });
    }
    for (const QVariant& item : m_defaults.arrayForKey(QStringLiteral("GlobalDocs")))
        candidates.append({ item.toMap(), nullptr });

    const auto source = std::find_if(candidates.begin(), candidates.end(),
        [&](const Candidate& c) { return c.entry.value(EntryKey::Uuid).toString() == docsUUID; });
    if (source == candidates.end())
        return own;
    // Read before erase(), which invalidates the iterator. The source leaves the list so that it
    // is not offered as its own substitute.
    const QString sourceURL = normalizedDocsURL(source->entry.value(EntryKey::URL).toString());
    candidates.erase(source);
    // Going on without a host would pair this address with every other one that lacks a host.
    const QString host = QUrl(sourceURL).host();
    if (host.isEmpty())
        return own;
    const QString target = withoutHTTPScheme(sourceURL);

    QList<Candidate> kept;
    for (const Candidate& c : candidates) {
        if (QUrl(normalizedDocsURL(c.entry.value(EntryKey::URL).toString())).host() != host)
            continue;
        // Only sources that already have the file count, so the one chosen below needs no further
        // check.
        const QString file = fileOf(c.language, c.entry.value(EntryKey::Uuid).toString());
        if (!file.isEmpty() && QFileInfo::exists(file))
            kept.append(c);
    }
    if (kept.isEmpty())
        return own;
    // Ranks by enabled entry, then by enabled language, then by address. A global source has no
    // language, so among entries that are equally enabled it falls behind those of enabled
    // languages.
    std::stable_sort(kept.begin(), kept.end(), [&](const Candidate& a, const Candidate& b) {
        const bool aEnabled = a.entry.value(EntryKey::Enabled).toBool();
        const bool bEnabled = b.entry.value(EntryKey::Enabled).toBool();
        if (aEnabled != bEnabled)
            return aEnabled;
        const bool aLanguage = a.language && a.language->isEnabled();
        const bool bLanguage = b.language && b.language->isEnabled();
        if (aLanguage != bLanguage)
            return aLanguage;
        // The address that agrees with the source's at the first position where the two differ wins.
        const QString urlA = withoutHTTPScheme(a.entry.value(EntryKey::URL).toString().toLower());
        const QString urlB = withoutHTTPScheme(b.entry.value(EntryKey::URL).toString().toLower());
        // For the target "h/lib/map", "h/lib/set" beats "h/std/map": at index 2 only the first has
        // the "l". Later agreement, such as "map" at the end, no longer counts. A position past
        // the end of an address is a mismatch.
        for (qsizetype i = 0; i < target.size(); ++i) {
            const bool matchA = i < urlA.size() && urlA[i] == target[i];
            const bool matchB = i < urlB.size() && urlB[i] == target[i];
            if (matchA != matchB)
                return matchA;
        }
        // Equal rank: the stable sort keeps the order of collection, languages before global
        // sources.
        return false;
    });
    return fileOf(kept.first().language, kept.first().entry.value(EntryKey::Uuid).toString());
}

QString LanguageController::diagnosticsDirectoryForLanguage(const LanguageRef& language) const
{
    const QString folder = languageDirectoryForLanguage(language);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Diagnostics");
}

QString LanguageController::diagnosticsDirectoryForLanguage(
    const LanguageRef& language, const QString& diagnosticsUUID) const
{
    const QString folder = diagnosticsDirectoryForLanguage(language);
    if (folder.isEmpty() || !isCanonicalUUID(diagnosticsUUID))
        return {};
    return folder + QLatin1Char('/') + diagnosticsUUID;
}

// With sharing allowed, an entry that names another entry of the same language in OutputScriptUUID
// gets that entry's parser path. A UUID that matches no entry is ignored, and the entry's own path
// is used.
QString LanguageController::diagnosticsScriptPathForLanguage(
    const LanguageRef& language, const QString& diagnosticsUUID, bool useSharedFile) const
{
    if (useSharedFile && language) {
        const QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
        const auto entryWith = [&](const QString& uuid) {
            return std::find_if(entries.cbegin(), entries.cend(),
                [&](const QVariant& item) { return item.toMap().value(EntryKey::Uuid).toString() == uuid; });
        };
        const auto entry = entryWith(diagnosticsUUID);
        if (entry != entries.cend()) {
            const QString shared = entry->toMap().value(EntryKey::OutputScriptUUID).toString();
            // The call passes false, so only one step is followed: if A names B and B names C, A
            // gets B's parser. Two entries that name each other therefore cannot recurse without
            // end.
            if (!shared.isEmpty() && entryWith(shared) != entries.cend())
                return diagnosticsScriptPathForLanguage(language, shared, false);
        }
    }
    const QString folder = diagnosticsDirectoryForLanguage(language, diagnosticsUUID);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/parser");
}

QString LanguageController::defaultDiagnosticsScriptPath() const
{
    const QString path = m_folders.defaultDiagnosticsInterpreter();
    return QFileInfo::exists(path) ? path : QString();
}

// Makes the entries that borrow this entry's parser independent of it: the parser is copied to the
// path under their own UUID, and their reference is cleared. Nothing happens if storedLanguage()
// finds no language.
void LanguageController::resolveSharedDiagnosticsScript(const LanguageRef& language, const QString& diagnosticsUUID)
{
    LanguageRef stored = storedLanguage(language);
    if (!stored)
        return;
    const QString lentParser = diagnosticsScriptPathForLanguage(stored, diagnosticsUUID, false);
    for (const QVariant& item : stored->arrayValue(LanguageKey::Diagnostics)) {
        const QVariantMap entry = item.toMap();
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        if (uuid == diagnosticsUUID || entry.value(EntryKey::OutputMode).toLongLong() != 2
            || entry.value(EntryKey::OutputScriptUUID).toString() != diagnosticsUUID)
            continue;
        const QString folder = diagnosticsDirectoryForLanguage(stored, uuid);
        if (!folder.isEmpty() && !lentParser.isEmpty()) {
            QDir().mkpath(folder);
            const QString ownParser = diagnosticsScriptPathForLanguage(stored, uuid, false);
            // QFile::copy() does not overwrite, so a parser left at the destination has to go
            // first.
            if (QFileInfo::exists(ownParser))
                (void)moveToTrash(ownParser);
            QFile::copy(lentParser, ownParser);
        }
        // From here on diagnosticsScriptPathForLanguage() gives the entry's own path, so the copy
        // comes first.
        setDiagnosticKey(EntryKey::OutputScriptUUID, QString(), uuid, stored);
    }
}

} // namespace qv

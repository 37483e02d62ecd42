/*
 * Supplies quick navigation with three kinds of results: file-system matches for a typed path, the
 * open documents, and commands that set or start a document in a language. Each kind pairs a
 * validator with a generator. The validator copies window or language state into members under
 * m_mutex, and the generator copies it out under the same lock and emits with the lock released. A
 * generator therefore shows the state of its last validation, not the live windows.
 */
#include "app/quick_nav_providers.h"

#include "app/document_windows.h"
#include "foundation/directory_enumeration.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>

#include <algorithm>

namespace qv {

namespace {

// Trailing slashes go first, because the last section of "/usr/lib/" would be empty; this way it
// is "lib".
QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.section(QLatin1Char('/'), -1);
}

// The title loses a folder's final slash while identifier and subtitle keep it: "/usr/lib/" is
// titled "lib".
QuickNavSearchResult pathResult(const QString& path)
{
    QuickNavSearchResult result;
    result.identifier = path;
    result.title = lastComponent(path);
    result.subtitle = path;
    result.url = QUrl::fromLocalFile(path);
    return result;
}

// The icon the desktop shows for a file of that name; nothing is created.
QIcon iconForUntitledFile(const QStringList& extensions)
{
    QString name = QStringLiteral("/tmp/Untitled");
    if (!extensions.isEmpty() && !extensions.first().isEmpty())
        name += QLatin1Char('.') + extensions.first();
    // MatchExtension decides by the name alone, so the file need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // Falls back in steps from the exact type's theme icon to its generic one, then to the plain
    // file icon, since a theme may lack either.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

} // namespace

// Only a reference to the windows is kept, and the language results hold a pointer to them, so the
// windows must outlive both this object and those results.
QuickNavProviders::QuickNavProviders(DocumentWindows& windows, LanguagesSource languages)
    : m_windows(windows)
    , m_languagesSource(std::move(languages))
{
}

// The callbacks capture this object, so it must stay alive as long as the engine can call them.
// Only the path generator reads the query; the other two ignore it and are registered without
// QueryDependent.
void QuickNavProviders::registerWith(QuickNavEngine& engine, QObject* owner)
{
    engine.addSearchProvider(
        owner, QStringLiteral("absoluteFile"), QuickNavEngine::QueryDependent,
        [this] { return validateAbsoluteFiles(); },
        [this](const QString& query, const QuickNavEngine::Emit& emit) { generateAbsoluteFiles(query, emit); });
    const int options = QuickNavEngine::RegenerateAfterCancel | QuickNavEngine::DropResultsBetweenSearches;
    engine.addSearchProvider(
        owner, QStringLiteral("openDocument"), options, [this] { return validateOpenDocuments(); },
        [this](const QString&, const QuickNavEngine::Emit& emit) { generateOpenDocuments(emit); });
    engine.addSearchProvider(
        owner, QStringLiteral("languages"), options, [this] { return validateLanguages(); },
        [this](const QString&, const QuickNavEngine::Emit& emit) { generateLanguages(emit); });
}

// With the base "/home/u/docs", "../b.txt" becomes "/home/u/docs/../b.txt" and then
// "/home/u/b.txt". The slash after the dots is required: ".." alone yields nothing.
std::optional<QString> QuickNavProviders::pathQuery(const QString& query, const QString& baseFolder)
{
    if (query.startsWith(QLatin1String("../"))) {
        if (baseFolder.isEmpty())
            return query;
        return QDir::cleanPath(baseFolder + QLatin1Char('/') + query);
    }
    if (query.startsWith(QLatin1Char('~'))) {
        // mid(1) drops only the tilde, so "~/src" adds "/src" to the home path and "~" adds
        // nothing.
        if (query == QLatin1String("~") || query.startsWith(QLatin1String("~/")))
            return QDir::homePath() + query.mid(1);
        return query; // another user's home is not expanded
    }
    if (query.startsWith(QLatin1Char('/')))
        return query;
    return std::nullopt;
}

void QuickNavProviders::generateAbsoluteFiles(
    const QString& query, const QString& baseFolder, const QuickNavEngine::Emit& emit)
{
    const std::optional<QString> path = pathQuery(query, baseFolder);
    if (!path)
        return;
    enumerateFuzzySearchMatches(*path, QStringLiteral("/"), {}, DirectoryEnumerationOption::SkipsHiddenFiles,
        [&](const QString& match, FuzzyRank rank, bool& stop) {
            QString matchPath = match;
            // isDir() also holds for a link to a folder, so such links get the slash too. The
            // endsWith test prevents a doubled one.
            if (QFileInfo(match).isDir() && !matchPath.endsWith(QLatin1Char('/')))
                matchPath += QLatin1Char('/');
            QuickNavSearchResult result = pathResult(matchPath);
            result.priority = PathPriority;
            // Ranks above 65535 are capped, so 70000 becomes 65535 and smaller ranks pass
            // unchanged.
            result.fuzzySearchRank = std::min<FuzzyRank>(rank, 65535);
            // A false answer from emit means no more results are wanted; stop passes that on to
            // the enumeration.
            if (!emit(std::move(result)))
                stop = true;
        });
}

// An empty folder does not fail validation: "/" and "~" queries need no base, and pathQuery then
// leaves a "../" query as typed.
bool QuickNavProviders::validateAbsoluteFiles()
{
    // The "../" base is read here, on the main thread, for the generator that runs elsewhere.
    const QString base = m_windows.currentDocumentFolder();
    QMutexLocker lock(&m_mutex);
    m_baseFolder = base;
    return true;
}

void QuickNavProviders::generateAbsoluteFiles(const QString& query, const QuickNavEngine::Emit& emit) const
{
    QString base;
    {
        // Held only for the copy, so a validator on the main thread does not wait for the disk
        // search.
        QMutexLocker lock(&m_mutex);
        base = m_baseFolder;
    }
    generateAbsoluteFiles(query, base, emit);
}

bool QuickNavProviders::validateOpenDocuments()
{
    QList<QString> paths;
    QString keyPath;
    for (const DocumentWindows::OpenDocument& document : m_windows.openDocuments()) {
        paths.append(document.path);
        // The first key-window document with a non-empty path wins; later ones do not replace it.
        if (document.inKeyWindow && keyPath.isEmpty())
            keyPath = document.path;
    }
    // Both values change under one lock, so the generator cannot pair a new list with an old key
    // path.
    QMutexLocker lock(&m_mutex);
    m_documentPaths = paths;
    m_keyWindowPath = keyPath;
    return true;
}

void QuickNavProviders::generateOpenDocuments(const QuickNavEngine::Emit& emit) const
{
    QList<QString> paths;
    QString keyPath;
    {
        QMutexLocker lock(&m_mutex);
        paths = m_documentPaths;
        keyPath = m_keyWindowPath;
    }
    for (const QString& path : paths) {
        QuickNavSearchResult result = pathResult(path);
        // With "/a" and "/b" open and "/b" in the key window, "/a" gets 5 and "/b" gets 4. The
        // isEmpty test keeps a document without a path from matching when no key path was
        // recorded.
        result.priority = !keyPath.isEmpty() && path == keyPath ? 4 : 5;
        if (!emit(std::move(result)))
            return;
    }
}

bool QuickNavProviders::validateLanguages()
{
    QList<RecordedLanguage> languages;
    // Plain text comes first and is present even without a languages source; its empty uuid is
    // what the result blocks later pass on.
    languages.append(RecordedLanguage { { QStringLiteral("Plain Text"), {}, { QStringLiteral("txt") }, true }, {} });
    if (m_languagesSource) {
        for (const Language& language : m_languagesSource())
            languages.append(RecordedLanguage { language, {} });
    }
    // Icons are looked up here so that the generator only copies them. Disabled languages are
    // recorded too and skipped when generating.
    for (RecordedLanguage& language : languages)
        language.newDocumentIcon = iconForUntitledFile(language.language.fileExtensions);

    // Stays null when no window has the current number or its selected tab is out of range, for
    // example -1.
    QIcon documentIcon;
    const int current = m_windows.currentWindowNumber();
    for (const DocumentWindows::Window& window : m_windows.windows()) {
        if (window.windowNumber == current && window.selectedTab >= 0 && window.selectedTab < window.tabs.size())
            documentIcon = window.tabs.at(window.selectedTab).icon;
    }
    QMutexLocker lock(&m_mutex);
    m_languages = languages;
    // These window calls run with the mutex held. QMutex is not recursive, so they must not lead
    // back into a method here that locks it. Without a document the second call is skipped and the
    // flag is false.
    m_hasDocument = m_windows.hasCurrentDocument();
    m_documentIsNew = m_hasDocument && m_windows.currentDocumentIsNew();
    m_documentIcon = documentIcon;
    return true;
}

void QuickNavProviders::generateLanguages(const QuickNavEngine::Emit& emit) const
{
    QList<RecordedLanguage> languages;
    bool hasDocument = false;
    bool documentIsNew = false;
    QIcon documentIcon;
    {
        QMutexLocker lock(&m_mutex);
        languages = m_languages;
        hasDocument = m_hasDocument;
        documentIsNew = m_documentIsNew;
        documentIcon = m_documentIcon;
    }
    // The blocks run later, when a result is chosen, so they capture this pointer and the uuid by
    // value, not the locals of this call.
    DocumentWindows* windows = &m_windows;
    const auto pass = [&](bool withDocument) {
        const QString prefix = withDocument ? QStringLiteral("Set Language: ") : QStringLiteral("New Document: ");
        for (const RecordedLanguage& entry : languages) {
            if (!entry.language.enabled)
                continue;
            QuickNavSearchResult result;
            result.title = prefix + entry.language.name;
            // Marks the language name without the prefix. Both prefixes are 14 characters long, so
            // "Python" gives 14 and 6.
            result.titleSearchRanges = { { prefix.size(), entry.language.name.size() } };
            const QString uuid = entry.language.uuid;
            if (withDocument) {
                result.subtitle = QStringLiteral("Set the language of the current document");
                result.image = documentIcon;
                result.block = [windows, uuid] { windows->setCurrentDocumentLanguage(uuid); };
            } else {
                result.subtitle = QStringLiteral("Create a new untitled document");
                result.image = entry.newDocumentIcon;
                result.block = [windows, uuid] { windows->openUntitledDocument(uuid); };
            }
            // Only setting the language of a new document gets 6; starting a document stays at 5,
            // as does setting the language of one that is not new.
            result.priority = withDocument && documentIsNew ? 6 : 5;
            if (!emit(std::move(result)))
                return;
        }
    };
    // Without a current document there is nothing to set, so only the commands for new documents
    // are offered.
    if (hasDocument)
        pass(true);
    pass(false);
}

} // namespace qv

/*
 * Links the window to text search and to quick navigation by file name. The find commands take the
 * document and selected text from the focused widget, choose a scope, show the search pane and
 * then start the search or just its interface. setupNav registers a file provider in two halves: a
 * validator that copies the window's state under a mutex and a generator that works from that copy
 * on another thread. A change in the file browser invalidates the provider.
 */
#include "documents/document.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/quick_navigation_engine.h"
#include "documents/windows/search_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "foundation/directory_enumeration.h"
#include "foundation/string_paths.h"
#include "platform/notification_center.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace qv {

namespace {

// Search scopes of the project search pane.
constexpr int SearchLocationCurrentFolder = 1;
constexpr int SearchModeTextAroundDocument = 3;
constexpr int SearchModeTextInDocument = 1;
constexpr int FilesProviderOptions = 3;
const QString FilesProviderKey = QStringLiteral("files");

// One provider serves all windows. The static inside the function is created on first use, so it
// does not depend on the order in which other globals are initialized.
std::function<QWidget*()>& firstResponderProvider()
{
    static std::function<QWidget*()> provider;
    return provider;
}

QString homeFolderOfUser()
{
    // The folder comes from the user database, not from the HOME variable. The entry lies in
    // storage that later calls may overwrite, so the path is copied out at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QString();
}

// Folders too wide to search: the user's home and the tops of the file system.
bool isExcludedSearchFolder(const QString& path)
{
    // Cleaning makes "/home/" and "/home" compare equal. Only the folder itself is excluded: a
    // project folder below the home folder can still be searched.
    const QString clean = QDir::cleanPath(path);
    const QString home = homeFolderOfUser();
    if (!home.isEmpty() && clean == QDir::cleanPath(home))
        return true;
    static const QStringList excluded { QStringLiteral("/home"), QStringLiteral("/"), QStringLiteral("/media"),
        QStringLiteral("/mnt"), QStringLiteral("/run/media") };
    return excluded.contains(clean);
}

QString parentFolder(const QString& path)
{
    return QFileInfo(path).path();
}

// "/a/b" has the components "/", "a", "b".
int componentCount(const QString& path)
{
    return int(pathComponents(QDir::cleanPath(path)).size());
}

SearchResult fileResult(const QString& path, const QString& currentPath)
{
    SearchResult result;
    result.identifier = path;
    result.title = QFileInfo(path).fileName();
    result.url = QUrl::fromLocalFile(path).toString();
    result.subtitle = path;
    // A smaller distance gives a higher priority: distance 1 gives 2, the same as having no
    // current document, and distance 4 gives -1.
    result.priority = currentPath.isEmpty() ? 2 : 3 - distanceFromPath(path, currentPath);
    return result;
}

} // namespace

void WindowController::setFirstResponderProvider(std::function<QWidget*()> provider)
{
    firstResponderProvider() = std::move(provider);
}

WindowController::FirstResponder WindowController::firstResponder() const
{
    // An unset or empty provider falls back to the platform's first responder.
    const auto& provider = firstResponderProvider();
    QWidget* responder = provider ? provider() : Responder::firstResponder();
    FirstResponder answer;
    if (!responder)
        return answer;
    for (Document* candidate : m_registry.allDocuments()) {
        DocumentEditorInterface* editor = candidate->editor();
        QWidget* view = editor ? editor->widget() : nullptr;
        // The focus can lie on a child inside the editor's widget, so ancestors count as well as
        // the widget itself.
        if (view && (view == responder || view->isAncestorOf(responder))) {
            answer.document = candidate;
            const RangeArray selection = editor->selectedRanges();
            // With several selected ranges only the first supplies the text. Without a range
            // selectedText stays unset, which the find commands treat like an empty text.
            if (!selection.isEmpty())
                answer.selectedText = editor->string().mid(selection.at(0).location, selection.at(0).length);
            return answer;
        }
    }
    // Outside the editors a text field can still supply the text, but document stays null.
    if (const auto* field = qobject_cast<QLineEdit*>(responder))
        answer.selectedText = field->selectedText();
    else if (const auto* text = qobject_cast<QTextEdit*>(responder))
        answer.selectedText = text->textCursor().selectedText();
    else if (const auto* plain = qobject_cast<QPlainTextEdit*>(responder))
        answer.selectedText = plain->textCursor().selectedText();
    return answer;
}

void WindowController::showSearchPane()
{
    m_sidebarViewController->selectViewController(m_searchPane);
}

void WindowController::findInFilesystem()
{
    showSearchPane();
    m_searchPane->performTextFinderAction(SearchPane::ShowFindInterface);
}

// Picks the folder to search for a document. The file browser's root wins when it contains the
// file and is not one of the excluded wide folders; otherwise the choice is the file's own folder
// or that folder's parent. An empty result means the document has no file.
QString WindowController::searchFolderForDocument(const Document* document) const
{
    if (!document || document->filePath().isEmpty())
        return QString();
    const QString path = document->filePath();
    const QString root = m_fileBrowser->rootPath();
    if (!root.isEmpty() && !isExcludedSearchFolder(root) && isSubPathOfPath(path, root))
        return root;
    // With /a/b/x.c and /a/c/y.c open, the folder /a/b has three components and the other file
    // lies under /a but not under /a/b, so /a is returned. For /a/x.c the folder has just two
    // components, so the search never widens to the root.
    const QString folder = parentFolder(path);
    // Documents of this window in sibling folders widen the search to the common parent.
    if (componentCount(folder) > 2) {
        const QString parent = parentFolder(folder);
        for (const Document* other : documents()) {
            const QString otherPath = other->filePath();
            if (other == document || otherPath.isEmpty())
                continue;
            if (isSubPathOfPath(otherPath, parent) && !isSubPathOfPath(otherPath, folder))
                return parent;
        }
    }
    return folder;
}

void WindowController::findSelectedTextInFilesystem()
{
    // Read before the pane is shown, so that the text and document come from where the focus was
    // when the command was given.
    const FirstResponder responder = firstResponder();
    const QString folder = searchFolderForDocument(responder.document);
    if (!folder.isEmpty())
        m_searchPane->setSearchPaths({ folder });
    else
        m_searchPane->setSearchLocation(SearchLocationCurrentFolder);
    showSearchPane();
    m_searchPane->setSearchMode(SearchModeTextAroundDocument);
    m_searchPane->setSearchString(responder.selectedText);
    // With text the search runs straight to the next match; without any, the interface opens so
    // that the user can type.
    m_searchPane->performTextFinderAction(
        responder.selectedText.value_or(QString()).isEmpty() ? SearchPane::ShowFindInterface : SearchPane::NextMatch);
}

void WindowController::findSelectedTextInCurrentDocument()
{
    const FirstResponder responder = firstResponder();
    // Here a document is required, since it is the scope. findSelectedTextInFilesystem instead
    // accepts text from a plain field and falls back to the current folder.
    if (!responder.document) {
        beep();
        return;
    }
    // An untitled document never autosaved has no file to search yet: the pane keeps its last scope.
    const QString url = responder.document->url();
    if (!url.isEmpty())
        m_searchPane->setSearchPaths({ url });
    showSearchPane();
    m_searchPane->setSearchMode(SearchModeTextInDocument);
    m_searchPane->setSearchString(responder.selectedText);
    m_searchPane->performTextFinderAction(
        responder.selectedText.value_or(QString()).isEmpty() ? SearchPane::ShowFindInterface : SearchPane::NextMatch);
}

// Registers this window as a source of files for quick navigation. Does nothing when the services
// offer no engine.
void WindowController::setupNav()
{
    QuickNavigationEngine* engine = m_registry.services().quickNavigation;
    if (!engine)
        return;
    // Filled by each validation on the main thread, read by the following generation on the engine's
    // queue.
    struct Shared {
        std::mutex mutex;
        QSet<QString> folders;
        QString currentPath;
        QStringList rowPaths;
        bool showHiddenFiles = false;
    };
    // Both lambdas own the state jointly, so it stays valid for a generation that is still running
    // after the window has gone.
    auto shared = std::make_shared<Shared>();
    QPointer<WindowController> self(this);
    const auto validator = [self, shared]() -> bool {
        std::lock_guard lock(shared->mutex);
        shared->folders.clear();
        // A window that is not the current one declines, so the files offered are those of the
        // window in use. The folders are cleared first and do not linger from an earlier
        // validation.
        if (!self || self->m_registry.currentWindowController(false) != self)
            return false;
        const Document* current = self->document();
        shared->currentPath = current ? current->filePath() : QString();
        const QString root = self->m_fileBrowser->rootPath();
        if (!root.isEmpty())
            shared->folders.insert(root);
        // The rows and documents are gathered here because the generator must not touch widgets or
        // documents from the engine's queue.
        shared->rowPaths = self->m_fileBrowser->allRowPaths();
        for (const Document* document : self->documents()) {
            if (!document->filePath().isEmpty())
                shared->folders.insert(parentFolder(document->filePath()));
        }
        shared->showHiddenFiles = UserDefaults::standard().boolForKey(QStringLiteral("ShowHiddenFiles"));
        return !shared->folders.isEmpty();
    };
    // Captures the shared state but not the window, which belongs to the main thread.
    const auto generator = [shared](const QString& query, const QuickNavigationEngine::ResultCallback& result) {
        QStringList rowPaths;
        QStringList folders;
        QString currentPath;
        bool showHiddenFiles = false;
        {
            // The lock covers just the copying. Holding it during the slow folder enumeration
            // would block the next validation, and with it the main thread.
            std::lock_guard lock(shared->mutex);
            rowPaths = shared->rowPaths;
            folders = QStringList(shared->folders.cbegin(), shared->folders.cend());
            currentPath = shared->currentPath;
            showHiddenFiles = shared->showHiddenFiles;
        }
        // A set has no defined order; sorting gives the folders the same order from one query to
        // the next.
        std::sort(folders.begin(), folders.end());
        // A file can be reached more than once: as a browser row, through its folder, and again
        // when /a and /a/b are both in the list. The first report counts.
        QSet<QString> seen;
        // The browser's rows are passed on without being matched against the query here and carry
        // no fuzzy rank from this code.
        for (const QString& path : std::as_const(rowPaths)) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (!result(fileResult(path, currentPath)))
                break;
        }
        const DirectoryEnumerationOptions options
            = showHiddenFiles ? DirectoryEnumerationOptions() : DirectoryEnumerationOption::SkipsHiddenFiles;
        for (const QString& folder : std::as_const(folders)) {
            enumerateFuzzySearchMatches(
                query, folder, {}, options, [&](const QString& path, FuzzyRank rank, bool& stop) {
                    if (seen.contains(path))
                        return;
                    seen.insert(path);
                    SearchResult match = fileResult(path, currentPath);
                    match.fuzzySearchRank = std::min<int>(rank, 65535);
                    // A false answer from the callback means no more results are wanted, so the
                    // enumeration of this folder is told to stop.
                    if (!result(match))
                        stop = true;
                });
        }
    };
    engine->addSearchProvider(this, FilesProviderKey, FilesProviderOptions, validator, generator);
    // The row paths and root copied by the validator are out of date after a refresh or a new
    // root, so the provider has to be invalidated. The guarded pointer covers a notification that
    // arrives after the window is destroyed.
    m_fileBrowserObserver = NotificationCenter::defaultCenter().addObserver(
        FileBrowserPane::DidRefreshOrChangeRootPathNotification, m_fileBrowser, [self, engine](const Notification&) {
            if (self)
                engine->invalidateSearchProvider(self.data(), FilesProviderKey);
        });
}

} // namespace qv

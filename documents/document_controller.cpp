/*
 * Opens, creates and imports documents, remembers recent files and asks about unsaved changes
 * before quitting. An open request first looks for a document already open; otherwise the path is
 * resolved if it is a link, then goes to the file browser, an importer or the document loader.
 * Outcomes that leave no document and need no further message travel back as a silent error.
 * Questions to the user go through replaceable callbacks that fall back to message boxes. The quit
 * review is a chain of callbacks sharing m_review, which takes one unsaved document at a time.
 */
#include "documents/document_controller.h"

#include "documents/document.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_registry.h"
#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <sys/stat.h>

namespace qv {

namespace {

// Relative paths are taken from the current directory. Symbolic links are not resolved, so two
// names for one file still compare as different.
QString absolutePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The files of a bundle folder that can run: executables and scripts, relative to the bundle.
QStringList runnableFilesOf(const QString& path)
{
    // A plain file is listed by its own name without checking whether it can run.
    if (!QFileInfo(path).isDir())
        return { QFileInfo(path).fileName() };
    QStringList found;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const QString suffix = file.suffix().toLower();
        // Scripts count even without the execute permission, since an interpreter can run them.
        // The suffix is what follows the last dot, lowercased, so "tool.run.SH" matches as "sh".
        if (file.isExecutable() || suffix == u"sh" || suffix == u"py" || suffix == u"js" || suffix == u"rb"
            || suffix == u"pl")
            found.append(QDir(path).relativeFilePath(file.filePath()));
    }
    // The directory iterator promises no order; sorting gives the same list each time for the same
    // bundle.
    found.sort();
    return found;
}

// The commands a key-binding set runs: the values of its "Load" entries (the whole set when unreadable).
QStringList loadCommandsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { QFileInfo(path).fileName() };
    QStringList commands;
    const QString text = QString::fromUtf8(file.readAll());
    // Captures the text between the string tags: "<key>Load</key> <string>a.b</string>" gives
    // "a.b". Only white space may stand between the two elements, and XML entities stay as
    // written.
    const QRegularExpression load(QStringLiteral(R"(<key>Load</key>\s*<string>([^<]*)</string>)"));
    for (auto match = load.globalMatch(text); match.hasNext();)
        commands.append(match.next().captured(1));
    return commands;
}

} // namespace

DocumentController::DocumentController(WindowRegistry& registry, UserDefaults& defaults, QObject* parent)
    : DocumentControllerBase(parent)
    , m_registry(registry)
    , m_defaults(defaults)
{
    // The static casts from DocumentBase to Document in this class rely on registered factories
    // making Document objects, as this one does.
    registerDocumentType(defaultType(), [] { return std::make_unique<Document>(); });
    // An empty set installs all the defaults, so the callbacks can be called even if setDialogs is
    // never called again.
    setDialogs({});
}

DocumentController::~DocumentController() = default;

// Replaces the whole set: a callback left empty gets its default here, not the one installed
// earlier. Other methods call the callbacks without testing them, so each new one needs a fallback
// in this method.
void DocumentController::setDialogs(Dialogs dialogs)
{
    m_dialogs = std::move(dialogs);
    if (!m_dialogs.confirmImport) {
        m_dialogs.confirmImport = [](const QString& title, const QString& path, const QStringList& runs) {
            QMessageBox box(QMessageBox::Warning, tr("Import"), title);
            // Both values go into one arg call, so a "%2" inside a file name is not taken for a
            // placeholder.
            box.setInformativeText(
                tr("“%1” will be able to run:\n%2\n\nImport it only when you trust where it "
                   "came from.")
                    .arg(QFileInfo(path).fileName(), runs.isEmpty() ? tr("(nothing)") : runs.join(u'\n')));
            QPushButton* import = box.addButton(tr("Import"), QMessageBox::AcceptRole);
            box.addButton(QMessageBox::Cancel);
            box.exec();
            // Cancelling or closing the box leaves a different clicked button or none, and both
            // count as a refusal.
            return box.clickedButton() == import;
        };
    }
    if (!m_dialogs.showMessage) {
        m_dialogs.showMessage = [](const QString& message, const QString& informative, bool critical) {
            QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::Information,
                QCoreApplication::applicationName(), message);
            box.setInformativeText(informative);
            box.exec();
        };
    }
    if (!m_dialogs.askQuitReview) {
        m_dialogs.askQuitReview = [](const QString& message, const QString& informative, bool cancellable) {
            QMessageBox box(QMessageBox::Warning, tr("Unsaved Changes"), message);
            box.setInformativeText(informative);
            QPushButton* review = box.addButton(tr("Review Changes..."), QMessageBox::AcceptRole);
            QPushButton* discard = box.addButton(tr("Discard Changes"), QMessageBox::DestructiveRole);
            if (cancellable)
                box.addButton(tr("Cancel"), QMessageBox::RejectRole);
            box.exec();
            // The numbers are a contract with reviewUnsavedDocumentsForQuit: 0 reviews, 1
            // discards, and 2 covers cancelling or closing the box.
            return box.clickedButton() == review ? 0 : box.clickedButton() == discard ? 1 : 2;
        };
    }
    // Asks the window system for the keys held right now, instead of the state as of the last
    // event Qt handled.
    if (!m_dialogs.keyboardModifiers)
        m_dialogs.keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    if (!m_dialogs.isModalWindowShown)
        m_dialogs.isModalWindowShown = [] { return QApplication::activeModalWidget() != nullptr; };
    if (!m_dialogs.hideApplication) {
        m_dialogs.hideApplication = [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                window->hide();
        };
    }
    if (!m_dialogs.beep)
        m_dialogs.beep = [] { QApplication::beep(); };
}

// Stands for "no document, and nothing to report". Code 0 with an empty message sets it apart from
// the errors numbered 1 and 2 in this domain.
Error DocumentController::silentError()
{
    return Error { ErrorDomain, 0, QString() };
}

// ---- New documents

Result<Document*> DocumentController::openUntitledDocument(bool display)
{
    // No untitled document is made while windows are being restored; the caller gets the silent
    // error until endReopening has counted down.
    if (isReopeningWindows())
        return silentError();
    auto* document = static_cast<Document*>(DocumentControllerBase::openUntitledDocument());
    if (!document)
        return Error { ErrorDomain, 1, tr("No untitled document could be made.") };
    // With display false the document has no window made here, and the caller must make and show
    // one itself.
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

Result<Document*> DocumentController::newDocument(int mode)
{
    // The number is cast unchecked, so callers must pass a valid OpeningMode value. The mode is
    // set before opening because it applies to the next document.
    m_registry.setModeForOpeningNextDocument(static_cast<WindowRegistry::OpeningMode>(mode));
    return openUntitledDocument(true);
}

// Opens an untitled copy of each local file on the clipboard, or a single untitled document filled
// from the clipboard when there are none.
void DocumentController::newDocumentFromClipboard(bool otherPlacement)
{
    using Mode = WindowRegistry::OpeningMode;
    bool firstInNewWindow = false;
    if (otherPlacement) {
        // The other placement is the opposite of the effective one: Tab becomes Window, and
        // anything else becomes Tab. The flag records the first case for the loop below.
        firstInNewWindow = m_registry.effectiveModeForOpeningNextDocument() == Mode::Tab;
        m_registry.setModeForOpeningNextDocument(firstInNewWindow ? Mode::Window : Mode::Tab);
    }
    QStringList paths;
    // The clipboard may offer no data at all, hence the null test.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
        for (const QUrl& url : data->urls()) {
            // Remote URLs are skipped, so a clipboard holding just web links ends up in the
            // untitled document branch.
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
    }
    const auto report = [this](const Error& error) {
        if (!isSilentError(error) && m_dialogs.showMessage)
            m_dialogs.showMessage(error.message, QString(), true);
    };
    if (paths.isEmpty()) {
        const Result<Document*> opened = openUntitledDocument(true);
        if (opened)
            (*opened)->readDocumentContentsFromClipboard(false);
        else
            report(opened.error());
        return;
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The later copies join the first one's new window as tabs.
        if (i > 0 && firstInNewWindow)
            m_registry.setModeForOpeningNextDocument(Mode::Default);
        // A failed copy is reported and the loop goes on, so one bad path does not stop the rest.
        const Result<Document*> copy = Document::openUntitledCopy(*this, paths.at(i), typeForPath(paths.at(i)), {});
        if (!copy)
            report(copy.error());
    }
}

// Names the placement that newDocumentFromClipboard(true) would pick, so the two tests of the
// effective mode must stay in step.
QString DocumentController::newDocumentFromClipboardAlternateTitle() const
{
    return m_registry.effectiveModeForOpeningNextDocument() == WindowRegistry::OpeningMode::Tab
        ? tr("New Window from Clipboard")
        : tr("New Tab from Clipboard");
}

// ---- Opening

QString DocumentController::autosaveFolder()
{
    // A failed lookup becomes an empty string, which isInAutosaveFolder treats as "not inside".
    const Result<QString> folder = DocumentBase::defaultAutosaveDirectory();
    return folder ? *folder : QString();
}

bool DocumentController::isInAutosaveFolder(const QString& path)
{
    const QString folder = autosaveFolder();
    return !folder.isEmpty() && !path.isEmpty() && isSubPathOfPath(absolutePath(path), folder);
}

Result<Document*> DocumentController::openDocumentWithPath(const QString& path, bool display)
{
    // Autosaved files are matched by url() because makeDocumentWithPath reopens them with an empty
    // first path. If no open document matches, control falls through to openAndShow.
    if (isInAutosaveFolder(path)) {
        const QString wanted = absolutePath(path);
        for (DocumentBase* open : documents()) {
            auto* document = static_cast<Document*>(open);
            if (absolutePath(document->url()) == wanted) {
                if (display)
                    document->showWindows();
                return document;
            }
        }
    } else if (DocumentBase* open = documentForPath(path)) {
        if (display)
            static_cast<Document*>(open)->showWindows();
        return static_cast<Document*>(open);
    }
    return openAndShow(path, display);
}

Result<Document*> DocumentController::openAndShow(const QString& path, bool display)
{
    Result<Document*> made = makeDocumentWithPath(path);
    if (!made)
        return made;
    Document* document = *made;
    // Documents without a file path, such as unsaved ones restored from autosave, stay out of the
    // recent list.
    if (!document->filePath().isEmpty())
        noteNewRecentDocumentPath(absolutePath(document->filePath()));
    if (display) {
        document->makeWindowControllers();
        document->showWindows();
    }
    return document;
}

// Makes a document without showing it. The order matters: links first, so that the later tests see
// the target's name and kind, then folders, imports, autosaved files and ordinary files. The
// silent error means the path was dealt with but gave no document.
Result<Document*> DocumentController::makeDocumentWithPath(const QString& path)
{
    QFileInfo info(path);
    // A symbolic link stands for its target. The file system is asked with the path's own bytes.
    struct stat link { };
    // lstat describes the link itself, where stat would follow it and hide that it is one.
    if (::lstat(encodeFileName(info.absoluteFilePath()).constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // With a null buffer realpath allocates the result, which must be released with free. It
        // returns null for a missing target or a loop of links.
        char* target = ::realpath(encodeFileName(info.absoluteFilePath()).constData(), nullptr);
        if (!target)
            return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
                tr("The link “%1” leads nowhere.").arg(shownFileName(path)) };
        info = QFileInfo(decodeFileName(target));
        std::free(target);
    }
    const QString file = info.absoluteFilePath();
    const std::optional<struct stat> status = fileStatus(file);
    if (status && S_ISDIR(status->st_mode)) {
        const QString extension = info.suffix().toLower();
        // These two kinds of folder are bundles and go on to importFile; other folders are shown
        // in the file browser.
        if (extension != u"qvlanguage" && extension != u"qvdebugger") {
            showFolder(file);
            return silentError();
        }
    }
    const QString extension = info.suffix().toLower();
    if (!extension.isEmpty()) {
        // An empty optional means the extension is no import and the file should open normally. A
        // filled one ends the call, whether it holds the silent error or a real one.
        if (std::optional<Result<Document*>> imported = importFile(file, extension))
            return *imported;
    }
    if (isInAutosaveFolder(file)) {
        // The empty first path keeps the autosave location from being passed as the document's own
        // file, unlike the ordinary case below, which passes the file twice.
        Result<DocumentBase*> reopened = reopenDocument(QString(), file, typeForPath(file));
        if (!reopened)
            return reopened.error();
        return static_cast<Document*>(*reopened);
    }
    Result<DocumentBase*> made = reopenDocument(file, file, typeForPath(file));
    if (!made)
        return made.error();
    auto* document = static_cast<Document*>(*made);
    NotificationCenter::defaultCenter().post(DidOpenDocumentNotification, document);
    return document;
}

// Makes an empty document bound to the path without reading anything from disk. A document already
// open under that path is shown instead.
Result<Document*> DocumentController::openNewDocumentWithPath(const QString& path)
{
    const QString file = absolutePath(path);
    for (DocumentBase* open : documents()) {
        if (open->filePath() == file) {
            static_cast<Document*>(open)->showWindows();
            return static_cast<Document*>(open);
        }
    }
    const QString type = typeForPath(file);
    std::unique_ptr<DocumentBase> made = makeDocument(type);
    // The raw pointer is taken before ownership moves into addDocument. On the early returns the
    // unique pointer destroys the document, so a failed one is never added.
    auto* document = qobject_cast<Document*>(made.get());
    if (!document)
        return Error { DocumentBase::ErrorDomain, DocumentBase::ReadFailed,
            tr("No kind of document opens “%1”.").arg(QFileInfo(file).fileName()) };
    if (Result<void> read = document->readFromData(QByteArray(), type); !read)
        return read.error();
    document->setFilePath(file);
    addDocument(std::move(made));
    NotificationCenter::defaultCenter().post(DidOpenDocumentNotification, document);
    document->makeWindowControllers();
    document->showWindows();
    return document;
}

// The silent error for a handled import, a shown error for a failed one, nothing when the extension is
// not an import.
std::optional<Result<Document*>> DocumentController::importFile(const QString& path, const QString& extension)
{
    const auto failed = [](const Error& error) { return Result<Document*>(error); };
    const auto refused = [&path] {
        return Result<Document*>(
            Error { ErrorDomain, 2, tr("“%1” cannot be imported here.").arg(QFileInfo(path).fileName()) });
    };
    // These comparisons are case sensitive and rely on the caller having lowercased the extension.
    if (extension == u"qvtheme" || extension == u"tmtheme") {
        if (!m_importers.importTheme)
            return refused();
        if (Result<void> done = m_importers.importTheme(path); !done)
            return failed(done.error());
        return Result<Document*>(silentError());
    }
    if (extension == u"tmlanguage") {
        // A missing importer is turned into an error, so it ends in the same failure message as an
        // import that went wrong.
        const Result<QString> name = m_importers.importGrammar ? m_importers.importGrammar(path)
                                                               : Result<QString>(Error { ErrorDomain, 2, QString() });
        if (name)
            m_dialogs.showMessage(tr("Language grammar successfully imported."),
                tr("You can select the imported language grammar by choosing Text -> Syntax Mode -> %1.").arg(*name),
                false);
        else
            m_dialogs.showMessage(tr("Failed to import language grammar."), QString(), true);
        // The outcome has already been shown above, so the silent error prevents a second message.
        return silentError();
    }
    if (extension == u"qvlanguage") {
        if (!m_importers.importLanguage)
            return refused();
        if (Result<void> done = m_importers.importLanguage(path); done)
            (void)newDocument(0);
        return silentError();
    }
    if (extension == u"qvdebugger" || extension == u"qvbindings") {
        const bool debugger = extension == u"qvdebugger";
        const auto& import = debugger ? m_importers.importDebugger : m_importers.importKeyBindings;
        if (!import)
            return refused();
        const QString title = debugger ? tr("Import the debugger “%1”?") : tr("Import the key bindings “%1”?");
        const QStringList runs = debugger ? runnableFilesOf(path) : loadCommandsOf(path);
        // Nothing is imported before the user agrees to the listed files or commands. Declining
        // returns the silent error, because an empty optional would open the file as a document.
        if (!m_dialogs.confirmImport(title.arg(QFileInfo(path).completeBaseName()), path, runs))
            return silentError();
        if (Result<void> done = import(path); !done)
            return failed(done.error());
        return silentError();
    }
    return std::nullopt;
}

void DocumentController::showFolder(const QString& path)
{
    WindowController* controller = nullptr;
    // Qt maps ControlModifier to the Command key on macOS. This branch relies on the new window's
    // controller being first in the registry's list.
    if (m_dialogs.keyboardModifiers() & Qt::ControlModifier) {
        m_registry.newWindow();
        if (!m_registry.windowControllers().isEmpty())
            controller = m_registry.windowControllers().first();
    } else {
        controller = m_registry.currentWindowController(true);
    }
    if (!controller)
        return;
    controller->setSidebarVisible(true, false);
    if (SidebarViewController* sidebar = controller->sidebarViewController())
        sidebar->selectIndex(0);
    if (FileBrowserPane* browser = controller->fileViewController())
        browser->setRootPath(path);
}

// ---- Reopening

void DocumentController::setShouldSuppressReopeningOfWindows(bool suppress)
{
    // The flag is static, so it holds for the whole process and not for one controller.
    s_suppressReopening = suppress;
}

bool DocumentController::shouldSuppressReopeningOfWindows()
{
    return s_suppressReopening;
}

bool DocumentController::isReopeningWindows()
{
    return s_reopenCounter > 0;
}

// Each call ends one pending reopening. From 3, two calls count down to 1 and the third announces
// the finish; calls after that do nothing.
void DocumentController::endReopening()
{
    if (s_reopenCounter == 1) {
        // Set before the announcements, so listeners already see isReopeningWindows as false and
        // can make untitled documents. The large negative value keeps the finish from being
        // announced again by later calls.
        s_reopenCounter = -10000;
        Q_EMIT didFinishReopeningWindows();
        NotificationCenter::defaultCenter().post(
            QStringLiteral("DocumentControllerDidFinishReopeningWindowsNotification"), this);
    } else if (s_reopenCounter > 1) {
        --s_reopenCounter;
    }
}

// ---- Recent documents

void DocumentController::noteNewRecentDocumentPath(const QString& path)
{
    // Two lists are kept, one in the base class and one in the user defaults; clearRecentPaths has
    // to empty both.
    DocumentControllerBase::noteNewRecentDocumentPath(path);
    addRecentDocumentPath(path);
}

void DocumentController::addRecentDocumentPath(const QString& path)
{
    if (path.isEmpty() || isInAutosaveFolder(path))
        return;
    QStringList paths = recentPaths();
    // Removing before prepending moves a known path to the front without a duplicate: noting b in
    // a, b, c gives b, a, c.
    paths.removeAll(path);
    paths.prepend(path);
    // A loop, not a single removal, also trims a stored list that is longer than the limit.
    while (paths.size() > MaximumRecentDocumentPaths)
        paths.removeLast();
    m_defaults.setObject(paths, RecentDocumentPathsKey);
}

QStringList DocumentController::recentPaths() const
{
    QStringList paths;
    for (const QVariant& entry : m_defaults.arrayForKey(RecentDocumentPathsKey))
        paths.append(entry.toString());
    return paths;
}

void DocumentController::clearRecentPaths()
{
    clearRecentDocuments();
    m_defaults.removeObjectForKey(RecentDocumentPathsKey);
}

QList<DocumentController::RecentResult> DocumentController::recentResults(const QString& currentPath) const
{
    QList<RecentResult> results;
    for (const QString& path : recentPaths()) {
        // Files that no longer exist are left out of the results but stay in the stored list.
        if (!QFileInfo::exists(path))
            continue;
        // Nearer files get a higher number: distance 1 gives 2, distance 5 gives -2. Without a
        // current path all results share 2.
        const int priority = currentPath.isEmpty() ? 2 : 3 - distanceFromPath(path, currentPath);
        results.append({ path, QFileInfo(path).fileName(), priority });
    }
    return results;
}

// ---- Quit review

QString DocumentController::quitReviewMessage(int count)
{
    // A count of 1 gives "1 document" and "this change"; 3 gives "3 documents" and "these
    // changes".
    return tr("Quorvel has %1 document%2 with unsaved changes. Would you like to review %3 before quitting?")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"),
            count == 1 ? tr("this change") : tr("these changes"));
}

// Calls done with true when quitting may go on and false when it is called off. That can happen
// before this method returns, or later from the event loop once documents have been reviewed.
void DocumentController::reviewUnsavedDocumentsForQuit(bool cancellable, std::function<void(bool)> done)
{
    bool keepsWindows = m_defaults.boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows"));
    // Holding Alt reverses the setting for this quit. With the setting on and Alt held, skip is
    // false and the user is asked.
    if (m_dialogs.keyboardModifiers() & Qt::AltModifier)
        keepsWindows = !keepsWindows;
    const bool skip = keepsWindows && m_defaults.boolForKey(QStringLiteral("Autosave"));

    // Guarded pointers turn null if a document is destroyed while a dialog or a close question is
    // open.
    QList<QPointer<Document>> unsaved;
    const QList<WindowController*>& controllers = m_registry.windowControllers();
    // Walked backwards because reviewNext takes from the end: the first controller's documents are
    // reviewed first, starting with the last in its list.
    for (auto it = controllers.crbegin(); it != controllers.crend(); ++it) {
        for (Document* document : (*it)->unsavedDocuments())
            unsaved.append(document);
    }
    if (unsaved.isEmpty())
        return done(true);
    if (skip) {
        m_dialogs.hideApplication();
        return done(true);
    }
    // A single unsaved document skips the summary question and goes straight to its own close
    // question.
    if (unsaved.size() > 1) {
        if (m_dialogs.isModalWindowShown()) {
            m_dialogs.beep();
            return done(false);
        }
        const int answer = m_dialogs.askQuitReview(quitReviewMessage(int(unsaved.size())),
            tr("If you don’t review your documents, all your changes will be lost."), cancellable);
        if (answer == 1) {
            m_dialogs.hideApplication();
            for (const QPointer<Document>& document : unsaved) {
                // Closing one document may destroy another in the list, so each pointer is tested
                // just before use. Discarding does not ask canCloseDocument.
                if (document)
                    document->close();
            }
            return done(true);
        }
        if (answer != 0)
            return done(false);
    }
    // The state lives in a member because the answers may arrive after this method has returned.
    m_review = Review { unsaved, std::move(done) };
    reviewNext();
}

void DocumentController::reviewNext()
{
    if (!m_review)
        return;
    // Drops documents destroyed since the list was made. The empty test must come first, as last()
    // needs an element.
    while (!m_review->unsaved.isEmpty() && !m_review->unsaved.last())
        m_review->unsaved.removeLast();
    if (m_review->unsaved.isEmpty())
        return finishReview(true);
    QPointer<Document> document = m_review->unsaved.last();
    document->showWindows();
    // The answer may come after the review has ended, so the callback checks m_review before
    // touching it.
    document->canCloseDocument([this, document](bool shouldClose) {
        if (!m_review)
            return;
        if (!shouldClose)
            return finishReview(false);
        // The entry goes before the document closes, so the list no longer offers it for review.
        // The captured guarded pointer shows whether the document still exists.
        m_review->unsaved.removeAll(document);
        if (document)
            document->close();
        // The next question starts from the event loop, after this callback has returned, so
        // reviews do not nest on the stack. With this as context, the timer does not fire once the
        // controller is destroyed.
        QTimer::singleShot(0, this, [this] { reviewNext(); });
    });
}

// Must be called with m_review set. The callback is moved out and the state cleared first, so done
// can start a new review without it being wiped afterwards.
void DocumentController::finishReview(bool quit)
{
    std::function<void(bool)> done = std::move(m_review->done);
    m_review.reset();
    if (done)
        done(quit);
}

} // namespace qv

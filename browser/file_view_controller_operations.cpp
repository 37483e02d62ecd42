// Making, trashing, duplicating, copying and pasting items, the context menu and the browser's commands.
#include "browser/file_view_controller.h"

#include "browser/file_names.h"
#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "foundation/string_paths.h"
#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "languages/template_controller.h"
#include "platform/action_registry.h"
#include "platform/file_manager.h"
#include "platform/file_name_encoding.h"
#include "platform/file_operations.h"
#include "platform/main_thread.h"
#include "platform/responder.h"
#include "platform/trash.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPromise>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace qv {

namespace {

// The payload under this type is a line naming the operation, then one encoded URL per line, as
// copyItems() builds it.
const QString GnomeCopiedFilesType = QStringLiteral("x-special/gnome-copied-files");

// lstat looks at the entry itself and does not follow a link, so a symbolic link whose target is
// gone still counts as existing. Any failure of the call, not only a missing entry, gives false.
bool existsAt(const QString& path)
{
    struct stat status;
    return ::lstat(encodeFileName(path).constData(), &status) == 0;
}

// Only URLs of local files come through, in clipboard order. A clipboard holding nothing but web
// links gives an empty list, which canPaste() and paste() treat as nothing to paste.
QStringList clipboardPaths()
{
    QStringList paths;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// Empty when there is no window, no document or no language set on the document, so callers test
// the result before using it.
LanguageRef currentLanguage(WindowController* window)
{
    Document* document = window ? window->document() : nullptr;
    if (!document || document->currentLanguageUUID().isEmpty())
        return {};
    return LanguageController::shared().languageWithUUID(document->currentLanguageUUID());
}

} // namespace

// The row the context menu was opened on. It is valid only from showContextMenu() until just after
// that menu hides; at other times callers fall back to the selection or the root.
QModelIndex FileViewController::clickedIndex() const
{
    return m_contextIndex;
}

// A clicked row wins even when it is outside the selection. Without one the selection counts only
// if it is a single row: none or several selected give an invalid index.
QModelIndex FileViewController::clickedOrSoleSelectedIndex() const
{
    if (const QModelIndex clicked = clickedIndex(); clicked.isValid())
        return clicked;
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    return selected.size() == 1 ? selected.first() : QModelIndex();
}

// With rows A and B selected, a menu opened on C acts on C alone, while one opened on A acts on
// both A and B. Without a clicked row it is the selection.
QStringList FileViewController::targetPaths() const
{
    QStringList paths;
    const QModelIndex clicked = clickedIndex();
    if (clicked.isValid() && !m_outline->selectionModel()->isSelected(clicked)) {
        if (const FileSystemItem* item = m_model->itemAt(clicked))
            paths.append(item->fullPath());
        return paths;
    }
    return selectedItemPaths();
}

void FileViewController::displayAlertWithError(const QString& text)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), tr("The requested file operation could not be completed."),
        QMessageBox::Ok, window());
    alert->setInformativeText(text);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the event loop, so the caller finishes its own work first. The alert is also the
    // context of the call: if it is destroyed along with its parent window before then, the call
    // is dropped.
    QMetaObject::invokeMethod(alert, [alert] { alert->open(); }, Qt::QueuedConnection);
}

// ---- New items

QString FileViewController::extensionForNewFile() const
{
    Document* document = m_windowController ? m_windowController->document() : nullptr;
    if (!document)
        return {};
    // The language's default template decides the extension before the document's own does.
    if (const LanguageRef language = currentLanguage(m_windowController)) {
        for (const QVariant& entry : language->arrayValue(LanguageKey::Templates)) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("Default")).toBool()) {
                const QString extension = map.value(QStringLiteral("Extension")).toString();
                if (!extension.isEmpty())
                    return extension;
                // Only the first template marked as default is asked. If it has no extension, the
                // search ends and the document's extension is used.
                break;
            }
        }
    }
    return document->fileNameExtension();
}

// Makes the item on disk first, then shows its row and starts naming it. The path is returned as
// soon as the item exists, which can be before its row does. For a folder the template reference
// is ignored.
Result<QString> FileViewController::createNewItem(bool folder, const std::optional<QVariantMap>& templateReference)
{
    // Moving the focus to the outline takes it away from a name editor still open in a row, before
    // the rows change.
    if (m_outline->isEditing())
        m_outline->setFocus(Qt::OtherFocusReason);
    if (window() && !window()->isActiveWindow()) {
        window()->raise();
        window()->activateWindow();
    }
    const QString directory = directoryPathForNewFiles();
    if (directory.isEmpty() || directory == ComputerPath) {
        beep();
        return Error { FileOperationsErrorDomain, FileOperationFailed, tr("There is no folder for new items.") };
    }
    QString extension;
    if (!folder) {
        extension = templateReference ? TemplateController::shared().extensionForTemplate(*templateReference)
                                      : extensionForNewFile();
    }
    // Noted before anything is made, so that the note is in place when the change reaches the
    // disk.
    noteOwnChanges({ directory });
    QString path;
    Result<void> made = Error {};
    // A name another program takes between the choice and the making is passed over for the next one.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The name is chosen anew on each round, since the one before may have been taken in
        // between.
        path = freeUntitledPath(directory, folder ? UntitledKind::Folder : UntitledKind::File, extension);
        if (folder) {
            // By the path's bytes: Qt's own call would make the folder in another of a folder name that is not UTF-8.
            made = ::mkdir(encodeFileName(path).constData(), 0777) == 0 ? Result<void> {}
                : Result<void>(Error { FileOperationsErrorDomain, errno == EEXIST ? int(TargetExists) : int(FileOperationFailed),
                      tr("The folder \"%1\" could not be made.").arg(shownFileName(path)) });
        } else {
            made = createEmptyFile(path);
            if (made && templateReference)
                made = TemplateController::shared().writeTemplate(*templateReference, path, false);
        }
        // Only a name clash is worth another round. Any other failure, such as a folder without
        // write permission, would come back the same and ends the loop at once.
        if (made || made.error().code != TargetExists)
            break;
    }
    if (!made) {
        displayAlertWithError(made.error().message);
        return made.error();
    }
    // A filter could keep the new row from showing. It is cleared only after the item was made, so
    // a failed attempt leaves it as it was.
    clearFilter();
    // This may run after a refresh in the background, when the item can be gone again, so the row
    // is looked up at that moment. The path is held by copy because createNewItem() has returned
    // by then.
    const auto nameItsRow = [this, path] {
        if (!itemForPath(path)) {
            m_newFilePathBeingEdited.clear();
            return;
        }
        selectItem(path);
        m_newFilePathBeingEdited = path;
        editNameLater(path);
    };
    // Its row shows at once, to be named; the folder is read again off the main thread for what else
    // changed in it, or, when the row could not be placed, to show it.
    if (changeRowsAtOnce(directory, {}, FolderEntry { path, folder })) {
        refreshFolders({ directory });
        nameItsRow();
    } else {
        refreshFolders({ directory }, nameItsRow);
    }
    return path;
}

void FileViewController::newFolder()
{
    (void)createNewItem(true);
}

// Pops up a menu below the sender, or below the outline without one. With two templates for the
// current language it reads: New File, a separator, the two templates, a separator, and a submenu
// with the rest.
void FileViewController::newFile(QWidget* sender)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("New File")), &QAction::triggered, this, [this] { (void)createNewItem(false); });
    QMenu* templates = TemplateController::shared()
                           .templateMenu([this](const QVariant& represented) {
                               // The templates menu hands over either a list of references, for
                               // templates sharing a name, or a single reference as a map.
                               if (represented.typeId() == QMetaType::QVariantList) {
                                   // Several templates of one name ask for the name and place themselves.
                                   QVariantList references = represented.toList();
                                   if (references.isEmpty())
                                       return;
                                   // toMap() gives a copy, so the changed map has to be put back
                                   // into the list to take effect.
                                   QVariantMap first = references.first().toMap();
                                   first.insert(QStringLiteral("NameOnCreation"), true);
                                   references[0] = first;
                                   TemplateController::shared().templateMenuItemClicked(references);
                                   return;
                               }
                               (void)createNewItem(false, represented.toMap());
                           })
                           .release();
    // The builder's ownership was released, so the new menu becomes the parent and deletes this
    // one with itself. The flags are passed again because setParent() would otherwise clear those
    // that make it a popup.
    templates->setParent(menu, templates->windowFlags());
    // The current language's templates come first, as "New <name>"; the rest stays in the submenu.
    int moved = 0;
    // actions() returns a copy of the list, so removing entries does not disturb the loop. The
    // first entry with a submenu marks the end of the current language's templates.
    for (QAction* item : templates->actions()) {
        if (item->menu())
            break;
        templates->removeAction(item);
        if (!item->isSeparator()) {
            item->setText(tr("New %1").arg(item->text()));
            ++moved;
            menu->addAction(item);
        }
    }
    // Position 1 is the first template, right after New File, and the separator goes in front of
    // it. A single template follows New File directly.
    if (moved > 1)
        menu->insertSeparator(menu->actions().value(1));
    if (!templates->actions().isEmpty()) {
        menu->addSeparator();
        // "Other Languages" makes sense only when templates of the current language were listed
        // above it.
        templates->setTitle(moved ? tr("Other Languages") : tr("New from Template"));
        menu->addMenu(templates);
    }
    const QWidget* anchor = sender ? sender : m_outline;
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Writes the best matching template into the file, preferring the current language where several
// fit. Without a match the file is left as it is.
void FileViewController::fillNewFileTemplate(const QString& path)
{
    TemplateController& templates = TemplateController::shared();
    if (const std::optional<QVariantMap> reference
        = templates.bestTemplateForFilePathPreferredLanguage(path, currentLanguage(m_windowController)))
        (void)templates.writeTemplate(*reference, path, false);
}

// ---- Trash

void FileViewController::deleteItems()
{
    const QStringList paths = targetPaths();
    if (paths.isEmpty())
        return;
    QString message;
    QString informative;
    if (paths.size() == 1) {
        // A path need not have a row in the tree; then the disk and the path itself supply the
        // kind and the name.
        const FileSystemItem* item = itemForPath(paths.first());
        const bool folder = item ? item->isDirectory() : QFileInfo(paths.first()).isDir();
        const QString kind = folder ? tr("folder") : tr("file");
        message = tr("Are you sure you want to delete the %1 \"%2\"?")
                      .arg(kind, item ? item->displayName() : FileSystemItem::displayNameForPath(paths.first()));
        informative = tr("The %1 will be moved to the Trash.").arg(kind);
    } else {
        message = tr("Are you sure you want to delete the %1 selected items?").arg(paths.size());
        informative = tr("The items will be moved to the Trash.");
    }
    // The alert is opened without blocking, so this method returns before the question is
    // answered; the finished handler below does the rest.
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window());
    alert->setInformativeText(informative);
    QPushButton* deleteButton = alert->addButton(tr("Delete"), QMessageBox::AcceptRole);
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(deleteButton);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The paths, not the rows: a refresh while the alert is open cannot change what goes.
    connect(alert, &QMessageBox::finished, this, [this, alert, deleteButton, paths] {
        // With custom buttons the dialog's result code is no guide, so the clicked button is
        // compared. Cancelling leaves everything in place.
        if (alert->clickedButton() == deleteButton)
            trashPaths(paths);
    });
    alert->open();
}

namespace {

// What the worker hands back to the main thread: the paths moved, in the order they were given,
// and one message for each failed move. Items skipped on the way are in neither list.
struct TrashOutcome {
    QStringList taken;
    QStringList failures;
};

} // namespace

// Returns before the items are moved. trashDidFinish() runs later on the main thread and emits
// trashFinished() once documents and rows have been dealt with.
void FileViewController::trashPaths(const QStringList& paths)
{
    // The moves run on a worker: a thousand items take long enough to stop the window painting. What
    // follows them (documents, rows, the alert) is the main thread's, once they are all done.
    auto promise = std::make_shared<QPromise<TrashOutcome>>();
    // The watcher belongs to the browser, so its handlers go when the browser does. The promise is
    // shared with the worker, which can still finish it then; sharing also makes the worker's
    // lambda copyable, which a promise itself is not.
    auto* watcher = new QFutureWatcher<TrashOutcome>(this);
    // A count and not a flag, because a second trash can start while the first still runs. The
    // finished handler takes it down again.
    ++m_trashesRunning;
    // The dialog is a child of the window and can be destroyed before the worker is done, hence
    // the guarded pointer.
    QPointer<QProgressDialog> progress;
    if (paths.size() >= TrashProgressMinimumCount) {
        progress = new QProgressDialog(tr("Moving %n items to the Trash\u2026", nullptr, int(paths.size())), tr("Stop"), 0,
            int(paths.size()), window());
        progress->setObjectName(QStringLiteral("trashProgress"));
        progress->setWindowModality(Qt::NonModal);
        // The worker raises the progress before it moves an item: with 200 items the value reaches
        // 200 while the last one is still being moved. Left on, auto close and auto reset would
        // end the dialog at that point.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(TrashProgressDelayMs);
        progress->setValue(0);
        // Cancelling only marks the future. The worker looks at the mark between items, so a move
        // already begun runs to its end.
        connect(progress, &QProgressDialog::canceled, watcher, [watcher] { watcher->future().cancel(); });
        connect(watcher, &QFutureWatcherBase::progressValueChanged, progress, &QProgressDialog::setValue);
    }
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, progress] {
        watcher->deleteLater();
        if (progress)
            progress->deleteLater();
        --m_trashesRunning;
        const TrashOutcome outcome = watcher->future().resultCount() > 0 ? watcher->future().takeResult() : TrashOutcome {};
        trashDidFinish(outcome.taken, outcome.failures);
    });
    // Set after the signals are connected, so that none is missed however quickly the worker
    // finishes.
    watcher->setFuture(promise->future());
    promise->setProgressRange(0, int(paths.size()));
    promise->start();
    backgroundPool()->start([promise, paths] {
        TrashOutcome outcome;
        QSet<QString> taken;
        // Looked up by the path's folders, not against every item taken: tens of thousands of items.
        const auto isInTaken = [&taken](const QString& path) {
            // Tries the path itself and then each folder above it: for "/a/b/c.txt" it looks up
            // "/a/b/c.txt", "/a/b" and "/a", and stops when the next slash is at 0. A path listed
            // twice is caught by the first lookup.
            for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf(QLatin1Char('/'), end - 1)) {
                if (taken.contains(path.left(end)))
                    return true;
            }
            return false;
        };
        int done = 0;
        for (const QString& path : paths) {
            // A stopped trash leaves the rest where they are.
            if (promise->isCanceled())
                break;
            // Counted before the checks below, so skipped items move the bar too and it can reach
            // its maximum.
            promise->setProgressValue(++done);
            // A folder's contents go with it; an item that is gone meanwhile is skipped.
            if (isInTaken(path))
                continue;
            if (!existsAt(path))
                continue;
            // One failed move does not stop the others; its message is kept for the single alert
            // at the end.
            if (const Result<QString> trashed = moveToTrash(path); !trashed) {
                outcome.failures.append(trashed.error().message);
                continue;
            }
            outcome.taken.append(path);
            taken.insert(path);
        }
        // The result goes in before finish(), since the finished handler reads it from the future.
        promise->addResult(std::move(outcome));
        promise->finish();
    });
}

void FileViewController::trashDidFinish(const QStringList& taken, const QStringList& failures)
{
    for (const QString& path : taken)
        m_expandedPaths.remove(path);
    // Only documents whose files really went close; one with unsaved edits stays open with them.
    if (m_windowController && !taken.isEmpty()) {
        WindowRegistry& registry = m_windowController->registry();
        for (Document* document : openDocuments()) {
            const QString file = document->filePath();
            // A document counts when its file lies under a trashed path, so trashing a folder also
            // reaches the documents of files deep inside it. Documents without a file, such as
            // untitled ones, are left alone.
            const bool gone = !file.isEmpty()
                && std::any_of(taken.begin(), taken.end(), [&](const QString& path) { return isSubPathOfPath(file, path); });
            if (!gone || document->isDocumentEdited())
                continue;
            WindowController* holder = registry.windowControllerForDocument(document, false);
            // The window stays, with a new untitled document, when this was its only tab.
            if (holder && holder->documents().size() == 1 && holder == registry.currentWindowController(false)
                && registry.services().newDocumentTab)
                registry.services().newDocumentTab(*holder);
            registry.documentShouldClose(document, true);
        }
    }
    // A set, so that a hundred items taken from one folder lead to one refresh of that folder.
    QSet<QString> folders;
    for (const QString& path : taken)
        folders.insert(QFileInfo(path).path());
    refreshFolders(QStringList(folders.begin(), folders.end()));
    // Emitted even when nothing was taken or some moves failed, and before the alert is shown.
    Q_EMIT trashFinished();
    if (!failures.isEmpty())
        displayAlertWithError(failures.join(QLatin1Char('\n')));
}

// ---- Duplicate, copy and paste

void FileViewController::duplicateItems()
{
    duplicatePaths(targetPaths());
}

// Copies each path next to its original and returns the copies that were made. A failure does not
// stop the remaining paths, and the alert shows only the message of the last one. The copying runs
// on the calling thread.
QStringList FileViewController::duplicatePaths(const QStringList& paths)
{
    QStringList made;
    QString lastError;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).path();
        noteOwnChanges({ folder });
        Result<void> copied = Error {};
        QString target;
        for (int attempt = 0; attempt < 50; ++attempt) {
            // The copy is named after the name on disk, not the shown one, which stands in for the bytes
            // and characters it cannot show.
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            // Worked out again on each round: if another program takes the name before copyItem()
            // gets there, the next round looks for a free one.
            target = uniqueCopyDestinationPath(folder + QLatin1Char('/') + duplicateName(name));
            copied = copyItem(path, target);
            if (copied || copied.error().code != TargetExists)
                break;
        }
        if (copied)
            made.append(target);
        else
            lastError = copied.error().message;
    }
    if (!lastError.isEmpty())
        displayAlertWithError(lastError);
    if (!made.isEmpty()) {
        // The copies need rows before they can be selected, so the refresh comes first.
        refresh(RefreshSender::Browser);
        selectItemsWithPaths(made);
    }
    return made;
}

// Offers the same paths in three forms: URLs, the file managers' own type, and plain text with one
// path per line for pasting into a document.
void FileViewController::copyItems()
{
    const QStringList paths = targetPaths();
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
        copied += '\n' + urls.last().toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // File managers of the desktop paste what this type names.
    data->setData(GnomeCopiedFilesType, copied);
    data->setText(paths.join(QLatin1Char('\n')));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

bool FileViewController::canPaste() const
{
    return !clipboardPaths().isEmpty();
}

// Files are always copied, even if another program put them on the clipboard to be moved, because
// only the URLs are read and not the operation stored beside them.
void FileViewController::paste()
{
    const QStringList paths = clipboardPaths();
    const QString destination = directoryPathForNewFiles();
    if (paths.isEmpty() || destination.isEmpty() || destination == ComputerPath) {
        beep();
        return;
    }
    // Copies take as long as the files are large: on a worker, the rows and the selection following.
    noteOwnChanges({ destination });
    auto promise = std::make_shared<QPromise<TransferResult>>();
    auto* watcher = new QFutureWatcher<TransferResult>(this);
    // Whether a single item was pasted is worked out now and kept for the handler. Only then is
    // the new item selected, and not before the refresh has given it a row.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, destination, single = paths.size() == 1] {
        watcher->deleteLater();
        const TransferResult result = watcher->future().resultCount() > 0 ? watcher->future().takeResult() : TransferResult {};
        if (result.anySucceeded) {
            refreshFolders({ destination }, [this, single, target = result.lastTarget] {
                if (single)
                    selectItem(target);
            });
        }
        // Separate from the check above: a paste that partly worked both refreshes the folder and
        // beeps.
        if (result.anyFailed)
            beep();
    });
    watcher->setFuture(promise->future());
    promise->start();
    backgroundPool()->start([promise, paths, destination] {
        promise->addResult(qv::moveOrCopyPaths(paths, TransferOperation::Copy, destination));
        promise->finish();
    });
}

void FileViewController::showInFileManager()
{
    // Only the clicked row counts here, not the selection. Without one the root folder is shown.
    const QModelIndex clicked = clickedIndex();
    const FileSystemItem* item = clicked.isValid() ? m_model->itemAt(clicked) : nullptr;
    QString path = item ? item->fullPath() : rootPath();
    // ComputerPath stands for no folder a file manager could show, so the file system's root is
    // used in its place.
    if (path.isEmpty() || path == ComputerPath)
        path = QStringLiteral("/");
    // A revealer set on the controller takes precedence over the platform's own function.
    const Revealer reveal = m_revealer ? m_revealer : Revealer(&revealInFileManager);
    if (!reveal(path))
        beep();
}

// ---- Context menu and commands

namespace {

// The entries are told apart by this property and not by their titles, which are translated and
// partly change with the clicked row.
constexpr const char* MenuActionProperty = "browserAction";
constexpr const char* MenuTagProperty = "tag";
// Tags of the context menu's items: shown only for writable items; separators kept without a row.
constexpr int WritableOnlyTag = 1;
// Other separators show only when a row was clicked, since most of the commands they set apart are
// hidden without one.
constexpr int KeptSeparatorTag = 2;

QString menuAction(const QAction* item)
{
    return item->property(MenuActionProperty).toString();
}

} // namespace

// Builds the full set of commands each time and lets prepareContextMenu() hide, disable or retitle
// them. The action strings are what that method compares against, so a string changed here has to
// be changed there too. The menu has no parent: the caller owns it.
std::unique_ptr<QMenu> FileViewController::contextMenuForIndex(const QModelIndex& index)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("FileViewContextMenu"));
    QMenu* items = menu.get();
    const auto add = [this, items](const QString& title, const char* action, auto perform) {
        QAction* entry = items->addAction(title);
        entry->setProperty(MenuActionProperty, QString::fromLatin1(action));
        connect(entry, &QAction::triggered, this, perform);
        return entry;
    };
    const auto separator = [items](int tag = 0) { items->addSeparator()->setProperty(MenuTagProperty, tag); };
    add(tr("Open"), "open:", [this] { open(); });
    add(tr("Open in New Window"), "openAlternatively:", [this] { openAlternatively(); });
    add(tr("Open With Default Application"), "openWithFinder:", [this] { openWithDefaultApplication(); });
    separator();
    add(tr("Show in File Manager"), "showInFinder:", [this] { showInFileManager(); });
    add(tr("Open Terminal Window"), "openInTerminal:", [this] { openInTerminal(); });
    separator(KeptSeparatorTag);
    // The title stays empty here because it names what will be searched; prepareContextMenu()
    // fills it in whenever the entry is visible.
    add(QString(), "beginSearchInSelectedFiles:", [this] { beginSearchInSelectedFiles(); });
    separator(KeptSeparatorTag);
    add(tr("New File"), "newFile:", [this] { (void)createNewItem(false); });
    add(tr("New Folder"), "newFolder:", [this] { newFolder(); });
    separator();
    add(tr("Rename"), "renameItem:", [this] { beginRenamingItem(); });
    add(tr("Duplicate"), "duplicateItems:", [this] { duplicateItems(); });
    add(tr("Move to Trash"), "deleteItems:", [this] { deleteItems(); });
    separator();
    add(tr("Copy"), "copy:", [this] { copyItems(); });
    add(tr("Paste"), "paste:", [this] { paste(); });
    separator(KeptSeparatorTag);
    // This tag shares its property with the two above, so its value has to differ from
    // WritableOnlyTag, or the command would disappear whenever the items are not writable.
    add(tr("Go to File or Folder…"), "goToFolder:", [this] { goToFolder(GoToSender::GoMenuItem); })
        ->setProperty(MenuTagProperty, GoToFolderGoTag);
    add(tr("Refresh"), "refresh:", [this] { refreshListedFolders(); });
    prepareContextMenu(items, index);
    return menu;
}

void FileViewController::prepareContextMenu(QMenu* menu, const QModelIndex& index)
{
    QItemSelectionModel* selection = m_outline->selectionModel();
    const FileSystemItem* item = m_model->itemAt(index);
    const bool clicked = item != nullptr;
    const QModelIndexList selectedRows = selection->selectedRows();
    // The same rule as in targetPaths(): a click outside the selection concerns that row alone,
    // however many others are selected.
    const bool multi = clicked && selection->isSelected(index) && selectedRows.size() > 1;
    const bool single = clicked && !multi;
    // Without a clicked row this stays false. The loop can only take it away: one selected row
    // that is not writable is enough.
    bool writable = clicked && item->isWritable();
    for (const QModelIndex& row : selectedRows) {
        const FileSystemItem* selected = m_model->itemAt(row);
        writable = writable && selected && selected->isWritable();
    }
    const bool paste = canPaste();
    const FileSystemItem* root = rootItem();
    for (QAction* entry : menu->actions()) {
        const QString action = menuAction(entry);
        if (action == QLatin1String("open:") || action == QLatin1String("openAlternatively:")
            || action == QLatin1String("openWithFinder:") || action == QLatin1String("renameItem:")) {
            // With several items these commands stay visible but greyed out; with no row clicked
            // they are hidden altogether.
            entry->setEnabled(single);
            entry->setVisible(clicked);
        } else if (action == QLatin1String("showInFinder:")) {
            entry->setEnabled(!multi);
        } else if (action == QLatin1String("openInTerminal:")) {
            entry->setText(clicked && item->isDirectory() ? tr("Open Terminal Window") : tr("Open Terminal Window Here"));
            entry->setEnabled(!multi);
        } else if (action == QLatin1String("beginSearchInSelectedFiles:")) {
            if (multi) {
                // targetPaths() reads the clicked row from m_contextIndex, not from the index
                // passed in, which is why showContextMenu() sets it before building the menu.
                const int count = int(targetPaths().size());
                entry->setText(tr("Search %1 Items...").arg(count));
            } else if (clicked) {
                entry->setText(tr("Search \"%1\"...").arg(item->displayName()));
            } else if (root) {
                entry->setText(tr("Search \"%1\"...").arg(root->displayName()));
            }
            entry->setVisible(clicked || root);
        } else if (action == QLatin1String("deleteItems:") || action == QLatin1String("duplicateItems:")
            || action == QLatin1String("copy:")) {
            entry->setEnabled(clicked);
            entry->setVisible(clicked);
        } else if (action == QLatin1String("paste:")) {
            entry->setEnabled(paste);
            entry->setVisible(paste);
        }
        if (entry->isSeparator())
            entry->setVisible(clicked || entry->property(MenuTagProperty).toInt() == KeptSeparatorTag);
        // This has to come after the branches above, because it hides entries that they have just
        // made visible.
        if ((action == QLatin1String("deleteItems:") || action == QLatin1String("renameItem:")
                || entry->property(MenuTagProperty).toInt() == WritableOnlyTag)
            && !writable)
            entry->setVisible(false);
    }
}

void FileViewController::showContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    // Set before the menu is built, as both its titles and its commands depend on the clicked row.
    m_contextIndex = index;
    QMenu* menu = contextMenuForIndex(index).release();
    // The flags are passed along because setParent() would otherwise clear them and turn the popup
    // into an ordinary child widget.
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen command runs right after the menu hides: the row stays the clicked one until then.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(this, [this] { m_contextIndex = QModelIndex(); }, Qt::QueuedConnection);
    });
    menu->popup(globalPosition);
}

// Registers the commands once per process, for the class and not for an instance; later calls
// return at once. The receiver is handed over when a command runs.
void FileViewController::registerActions()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    ActionRegistry& actions = ActionRegistry::shared();
    const QMetaObject* cls = &FileViewController::staticMetaObject;
    // The cast relies on the registry passing only receivers of the class the action was
    // registered for.
    const auto add = [&](const char* selector, void (FileViewController::*method)()) {
        actions.registerAction(cls, QString::fromLatin1(selector),
            [method](QObject* receiver, QObject*) { (static_cast<FileViewController*>(receiver)->*method)(); });
    };
    add("copy:", &FileViewController::copyItems);
    add("paste:", &FileViewController::paste);
    add("delete:", &FileViewController::deleteItems);
    add("deleteItems:", &FileViewController::deleteItems);
    add("duplicateItems:", &FileViewController::duplicateItems);
    add("renameItem:", &FileViewController::beginRenamingItem);
    add("newFolder:", &FileViewController::newFolder);
    add("showInFinder:", &FileViewController::showInFileManager);
    actions.setValidator(cls, [](QObject* receiver, const QString& selector) -> std::optional<bool> {
        auto* browser = static_cast<FileViewController*>(receiver);
        // The filter field keeps the text commands for its own text.
        if (QApplication::focusWidget() && QApplication::focusWidget() == static_cast<QWidget*>(browser->filterField()))
            return false;
        // The validator goes by the selection alone. Renaming needs exactly one row, pasting needs
        // files on the clipboard, and the copy, delete and duplicate commands that reach the last
        // line need at least one row.
        const int selected = int(browser->outlineView()->selectionModel()->selectedRows().size());
        if (selector == QLatin1String("paste:"))
            return browser->canPaste();
        if (selector == QLatin1String("renameItem:"))
            return selected == 1;
        if (selector == QLatin1String("newFolder:") || selector == QLatin1String("showInFinder:"))
            return true;
        return selected > 0;
    });
}

} // namespace qv

// Where the browser's items lead: a document of this window or a new one, the desktop's default
// application, a terminal, and the go-to prompt.
#include "browser/file_view_controller.h"

#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "browser/go_to_path.h"
#include "controls/prompt_window.h"
#include "documents/document.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "foundation/string_paths.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace qv {

namespace {

// Holds the text last confirmed in the go-to prompt, as typed and not as resolved; the prompt
// offers it again next time.
const QString GoToFolderPathKey = QStringLiteral("GoToFolderPath");

// The terminal to start: the user's $TERMINAL (a program, perhaps with its own options), else the
// system's choice.
QStringList terminalCommand()
{
    // Splitting respects double quotes: foo --title "My shell" becomes foo, --title and My shell.
    const QString chosen = qEnvironmentVariable("TERMINAL").trimmed();
    QStringList command = chosen.isEmpty() ? QStringList() : QProcess::splitCommand(chosen);
    // Covers an unset and a blank variable alike. The list returned is not empty, which takeFirst
    // in openInTerminal relies on.
    if (command.isEmpty())
        command.append(QStringLiteral("x-terminal-emulator"));
    return command;
}

// "/usr/lib" gives "/usr". "/usr" has its last slash at 0 and gives "/", as does a text without a
// slash, where the index is -1.
QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// ---- Documents

void FileViewController::openDocumentWithURL(const QString& path)
{
    // The mark set by openAlternatively holds for one opening: it is read and cleared in the same
    // step, so the next file opens the normal way.
    const bool alternatively = std::exchange(m_openingAlternatively, false);
    if (m_windowController && !alternatively) {
        WindowRegistry& registry = m_windowController->registry();
        // A user who prefers tabs gets the document here even when another window shows it.
        if (registry.effectiveModeForOpeningNextDocument() == WindowRegistry::OpeningMode::Tab) {
            for (Document* document : openDocuments()) {
                if (document->filePath().isEmpty() || !isEqualToPath(document->filePath(), path))
                    continue;
                // Nothing is moved when no window holds the document or this one already does. The
                // search ends at the first document with this path either way.
                WindowController* holder = registry.windowHoldingDocument(document);
                if (holder && holder != m_windowController && !m_windowController->isClosed())
                    registry.moveDocument(document, m_windowController);
                break;
            }
        }
    }
    // Called whether or not a document was moved above. The second argument is false for an
    // alternative opening.
    if (m_opener)
        m_opener(path, !alternatively);
}

// A clicked folder gets a new window whose browser shows it; a file goes through open() with the
// next document set to open in a window.
void FileViewController::openAlternatively()
{
    const QModelIndex clicked = clickedIndex();
    const FileSystemItem* item = clicked.isValid() ? m_model->itemAt(clicked) : nullptr;
    if (item && item->isDirectory() && m_windowController) {
        WindowRegistry& registry = m_windowController->registry();
        // The new window is found by comparison: the first one in the registry that was not in
        // this list.
        const QList<WindowController*> before = registry.windowControllers();
        // Copied before newWindow, so nothing after that call relies on item.
        const QString folder = item->fullPath();
        registry.newWindow();
        for (WindowController* window : registry.windowControllers()) {
            if (before.contains(window))
                continue;
            window->setSidebarVisible(true, false);
            if (auto* browser = qobject_cast<FileViewController*>(window->fileViewController())) {
                window->sidebarViewController()->selectViewController(browser);
                browser->setPath(folder);
            }
            break;
        }
        return;
    }
    if (m_windowController)
        m_windowController->registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
    // Keeps openDocumentWithURL from pulling the document into this window as a tab. It must be
    // set before open(), which may get there directly.
    m_openingAlternatively = true;
    open();
}

void FileViewController::openWithDefaultApplication()
{
    const QModelIndex index = clickedOrSoleSelectedIndex();
    if (!index.isValid())
        return;
    const FileSystemItem* item = m_model->itemAt(index);
    if (!item)
        return;
    // m_defaultOpener replaces the desktop's service when it is set. fromLocalFile keeps
    // characters such as # and % in a file name from being read as parts of a URL.
    const bool opened = m_defaultOpener ? m_defaultOpener(item->fullPath())
                                        : QDesktopServices::openUrl(QUrl::fromLocalFile(item->fullPath()));
    if (!opened)
        beep();
}

// ---- Terminal

QString FileViewController::terminalFolder() const
{
    const QString root = rootPath();
    const QModelIndex clicked = clickedIndex();
    const FileSystemItem* item = clicked.isValid() ? m_model->itemAt(clicked) : nullptr;
    // One clicked item decides the folder; without one, or with several rows selected, it is the
    // root. A click on /a/b.txt gives /a, a click on the folder /a/c gives /a/c.
    if (!item || m_outline->selectionModel()->selectedRows().size() > 1)
        return root;
    const QString folder = item->isDirectory() ? item->fullPath() : folderOfPath(item->fullPath());
    return folder.isEmpty() ? root : folder;
}

void FileViewController::openInTerminal()
{
    const QString folder = terminalFolder();
    // The folder is checked on disk again because it may have gone since the tree was read.
    if (folder.isEmpty() || folder == ComputerPath || !QFileInfo(folder).isDir()) {
        beep();
        return;
    }
    // The folder is the terminal's working folder only; it never becomes part of a command line.
    QStringList command = terminalCommand();
    const QString program = command.takeFirst();
    if (QProcess::startDetached(program, command, folder))
        return;
    // Shown with open(), which returns at once, so the box is made on the heap and deletes itself
    // when closed.
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Open Terminal Window"),
        tr("No terminal could be started: \"%1\" was not found.").arg(program), QMessageBox::Ok, window());
    alert->setInformativeText(tr("Install a terminal program, or name the one to use in the TERMINAL environment variable."));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

// ---- Going to a path

void FileViewController::goToFolder(GoToSender sender)
{
    // Alt changes the meaning of the button alone; the menu items ignore the key.
    if (sender == GoToSender::Button && (QApplication::keyboardModifiers() & Qt::AltModifier)) {
        goToCurrentFile();
        return;
    }
    UserDefaults& defaults = UserDefaults::standard();
    const QString root = rootPath();
    const QString stored = defaults.stringForKey(GoToFolderPathKey);
    // Going moves the browser even for a file, while opening a path moves it just for a folder.
    const bool goMode = sender == GoToSender::Button || sender == GoToSender::GoMenuItem;
    // Shared by the validator, which writes the resolved place, and the completion handler, which
    // reads it. Both outlive this function, so a local variable would not do. The handler relies
    // on the validator having run on the accepted text.
    auto resolved = std::make_shared<QString>();

    PromptOptions options;
    options.title = goMode ? tr("Go to the file or folder:") : tr("Open Path:");
    options.goButtonText = goMode ? tr("Go") : tr("Open");
    // The last confirmed text comes first, then the root; the computer is no path to type, so the
    // field starts empty there.
    options.defaultText = stored.isEmpty() ? (root == ComputerPath ? QString() : root) : stored;
    options.validator = [this, resolved](const QString& text) {
        const std::optional<QString> place = resolveGoToPath(text, rootPath());
        *resolved = place.value_or(QString());
        return place.has_value();
    };
    options.textCompleter = [this](const QString& typed) { return completeGoToPath(typed, rootPath()); };
    // The prompt may finish after this browser is gone; the handler then does nothing.
    QPointer<FileViewController> guarded(this);
    options.completionHandler = [guarded, resolved, goMode](const std::optional<QString>& text) {
        if (!guarded || !text)
            return;
        UserDefaults::standard().setObject(*text, GoToFolderPathKey);
        QString place = *resolved;
        // In go mode /etc/hosts is opened and the browser moves to /etc; otherwise the work ends
        // once the file is opened. The opener is called directly, without the file kind and size
        // checks of openFileAtPath.
        if (!QFileInfo(place).isDir()) {
            if (guarded->m_opener)
                guarded->m_opener(place, false);
            if (place != QLatin1String("/"))
                place = folderOfPath(place);
            if (!goMode)
                return;
        }
        guarded->setPath(place);
        if (guarded->m_windowController)
            guarded->m_windowController->setSidebarVisible(true, true);
        guarded->showInSidebar();
    };
    PromptWindow::present(window(), std::move(options));
}

// Beeps when there is no window, no document or a document not yet saved to a file. A path that is
// not empty therefore implies a window controller, which is used below without another check.
void FileViewController::goToCurrentFile()
{
    const Document* document = m_windowController ? m_windowController->document() : nullptr;
    const QString path = document ? document->filePath() : QString();
    if (path.isEmpty()) {
        beep();
        return;
    }
    // The file's folder becomes the root first, so that the file can be found in the tree when it
    // is selected at the end.
    setPath(folderOfPath(path));
    m_windowController->setSidebarVisible(true, true);
    showInSidebar();
    selectItemWithPath(path);
}

} // namespace qv

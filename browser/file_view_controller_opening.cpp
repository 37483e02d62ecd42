// Clicks that open files, and renaming items in place.
#include "browser/file_view_controller.h"

#include "browser/file_name_delegate.h"
#include "browser/file_names.h"
#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"
#include "platform/file_operations.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

// Kinds a click leaves closed: the editor is no place for them unless the user insists.
bool isBinaryKind(const QString& path)
{
    static const QSet<QString> extensions { "png", "jpg", "jpeg", "gif", "tiff", "tif", "psd", "pdf", "rtf", "zip",
        "tar", "gz", "rar", "7z", "deb", "sit", "sitx", "bin", "iso", "dmg", "mkv", "avi", "mp3", "mp4", "mpg", "mpeg",
        "mov", "wav", "m4v", "m4a", "wma", "aif", "doc", "docx", "odt", "exe" };
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && extensions.contains(name.mid(dot + 1).toLower()))
        return true;
    // Scripts count as executables too, but they are text.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("text/plain")))
        return false;
    for (const char* executable : { "application/x-executable", "application/x-pie-executable", "application/x-sharedlib" }) {
        if (type.inherits(QLatin1String(executable)))
            return true;
    }
    return false;
}

} // namespace

QList<Document*> FileViewController::openDocuments() const
{
    return m_windowController ? m_windowController->registry().allDocuments() : QList<Document*>();
}

bool FileViewController::isDocumentOpenForPath(const QString& path) const
{
    const QList<Document*> documents = openDocuments();
    return std::any_of(documents.begin(), documents.end(), [&](const Document* document) {
        return !document->filePath().isEmpty() && isEqualToPath(document->filePath(), path);
    });
}

void FileViewController::didClickCell(bool forceOpen)
{
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    const FileSystemItem* item = m_model->itemAt(selected.first());
    if (!item || item->isDirectory())
        return;
    openFileAtPath(item->targetPath(), forceOpen);
}

void FileViewController::openFileAtPath(const QString& path, bool forceOpen)
{
    if (!forceOpen && isBinaryKind(path) && !isDocumentOpenForPath(path))
        return;
    const std::optional<struct stat> status = fileStatus(path);
    const qint64 size = status ? qint64(status->st_size) : 0;
    if (size <= MaximumFileSizeToOpenUnasked || !status) {
        openDocumentWithURL(path);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(),
        tr("The file you selected is too large to be opened safely in the editor."), QMessageBox::NoButton, window());
    alert->setInformativeText(tr("Opening this file may result in unexpected behavior."));
    QPushButton* openAnyway = alert->addButton(tr("Open Anyway"), QMessageBox::AcceptRole);
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert, openAnyway, path] {
        if (alert->clickedButton() == openAnyway)
            openDocumentWithURL(path);
    });
    alert->open();
}

void FileViewController::open()
{
    if (window() && !window()->isActiveWindow()) {
        window()->raise();
        window()->activateWindow();
    }
    const QModelIndex index = clickedOrSoleSelectedIndex();
    if (!index.isValid())
        return;
    const FileSystemItem* item = m_model->itemAt(index);
    if (!item)
        return;
    if (item->isDirectory()) {
        setPath(item->fullPath());
        return;
    }
    selectIndexes({ index });
    openFileAtPath(item->targetPath(), true);
}

// ---- Renaming

void FileViewController::beginRenamingItem()
{
    const QModelIndex index = clickedOrSoleSelectedIndex();
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsEditable)) {
        beep();
        return;
    }
    selectIndexes({ index });
    editNameLater(m_model->itemAt(index)->fullPath());
}

void FileViewController::editNameLater(const QString& path, int attempt)
{
    // Only once the menu that asked for it has closed and its window is active again: the activation
    // gives the focus back to the window's last focus widget, which would end an edit begun before it.
    QTimer::singleShot(attempt == 0 ? 0 : 20, this, [this, path, attempt] {
        if (window() && !window()->isActiveWindow() && QApplication::activePopupWidget() == nullptr && attempt < 25) {
            editNameLater(path, attempt + 1);
            return;
        }
        if (QApplication::activePopupWidget() && attempt < 25) {
            editNameLater(path, attempt + 1);
            return;
        }
        FileSystemItem* item = itemForPath(path);
            if (!item)
            return;
        m_outline->setFocus(Qt::OtherFocusReason);
        const QModelIndex index = m_model->indexOf(item);
        m_outline->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_outline->edit(index);
    });
}

void FileViewController::nameEntered(const QString& path, const QString& name)
{
    // The field is still open while its delegate reports: the rename changes the rows after it closed.
    QMetaObject::invokeMethod(
        this,
        [this, path, name] {
            m_editedPath.clear();
            m_oldEditedPath.clear();
            renameItem(path, name);
            // Once a row shows the new name.
            if (m_editedPath.isEmpty() || itemForPath(m_editedPath))
                nameEditingEnded();
            else
                whenListingsAreRead([this] { nameEditingEnded(); });
        },
        Qt::QueuedConnection);
}

bool FileViewController::renameItem(const QString& oldPath, const QString& newName)
{
    FileSystemItem* item = itemForPath(oldPath);
    if (!item)
        return false;
    if (newName.isEmpty() || !item->isWritable())
        return false;
    if (const QString problem = fileNameProblem(newName); !problem.isEmpty()) {
        displayAlertWithError(problem);
        return false;
    }
    const bool folder = item->isDirectory();
    const QString parentFolder = QFileInfo(oldPath).path();
    const QString newPath = (parentFolder.endsWith(QLatin1Char('/')) ? parentFolder : parentFolder + QLatin1Char('/')) + newName;
    // Compared with the name on disk: the shown name stands in for what it cannot show (a stray byte, a
    // tab), and a name typed as it is shown is another name.
    const bool unchanged = newPath == oldPath;
    if (unchanged) {
        // The name of a just-made item, confirmed as it is.
        if (m_newFilePathBeingEdited.isEmpty() || m_newFilePathBeingEdited != oldPath)
            return false;
        m_editedPath = oldPath;
        m_oldEditedPath = oldPath;
        return true;
    }
    noteOwnChanges({ parentFolder });
    // Never over another item: the rename fails when the name is taken, also by an empty folder.
    if (const Result<void> moved = moveItem(oldPath, newPath); !moved) {
        displayAlertWithError(moved.error().code == TargetExists
                ? tr("An item named \"%1\" already exists in this location.").arg(newName)
                : moved.error().message);
        return false;
    }
    documentsFollowRename(oldPath, newPath, folder);
    if (folder) {
        // The folder and the folders inside it that were open stay open under the new name.
        const QSet<QString> expanded = m_expandedPaths;
        for (const QString& path : expanded) {
            if (isSubPathOfPath(path, oldPath)) {
                m_expandedPaths.remove(path);
                m_expandedPaths.insert(newPath + path.mid(oldPath.size()));
            }
        }
    }
    m_editedPath = newPath;
    m_oldEditedPath = oldPath;
    // The row takes its new name at once; the folder is read again off the main thread for what else
    // changed in it.
    if (changeRowsAtOnce(parentFolder, item->fullPath(), FolderEntry { newPath, folder })) {
        refreshFolders({ parentFolder });
        selectItem(newPath);
    } else {
        refreshFolders({ parentFolder }, [this, newPath] { selectItem(newPath); });
    }
    return true;
}

void FileViewController::documentsFollowRename(const QString& oldPath, const QString& newPath, bool folder)
{
    const auto follow = [this](Document* document, const QString& path) {
        document->setFilePath(path);
        if (!m_windowController)
            return;
        if (WindowController* window = m_windowController->registry().windowControllerForDocument(document, false)) {
            window->synchronizeTitleForDocument(document);
            window->updateTabLabelForDocument(document);
        }
        document->updateCurrentLanguageForFileExtension();
    };
    for (Document* document : openDocuments()) {
        const QString path = document->filePath();
        if (path.isEmpty())
            continue;
        if (!folder) {
            if (path == oldPath || path == newPath)
                follow(document, newPath);
            continue;
        }
        // Walk up from the document's file: an ancestor that was the folder puts the rest below its new name.
        QString ancestor = path;
        QStringList below;
        for (int steps = int(path.count(QLatin1Char('/'))); steps > 0 && ancestor.size() > 1; --steps) {
            below.prepend(ancestor.mid(ancestor.lastIndexOf(QLatin1Char('/')) + 1));
            ancestor = QFileInfo(ancestor).path();
            if (ancestor == oldPath) {
                follow(document, newPath + QLatin1Char('/') + below.join(QLatin1Char('/')));
                break;
            }
        }
    }
}

void FileViewController::nameEditingEnded()
{
    const QString created = m_newFilePathBeingEdited;
    m_newFilePathBeingEdited.clear();
    if (m_editedPath.isEmpty())
        return;
    const std::optional<struct stat> status = created.isEmpty() ? std::nullopt : fileStatus(m_editedPath);
    if (!created.isEmpty() && created == m_oldEditedPath
        && UserDefaults::standard().boolForKey(QStringLiteral("OpenPresetsEnabled")) && status && S_ISREG(status->st_mode)
        && status->st_size == 0)
        fillNewFileTemplate(m_editedPath);
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    if (itemForPath(m_editedPath) && selected.size() == 1 && m_model->itemAt(selected.first())->fullPath() == m_editedPath)
        didClickCell();
}

} // namespace qv

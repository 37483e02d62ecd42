#include "documents/detail/document_context.h"
#include "documents/detail/folder_neighbours.h"
#include "documents/document.h"
#include "documents/document_file_browser.h"
#include "documents/document_language_services.h"
#include "documents/text_file_reader.h"
#include "foundation/string_paths.h"
#include "platform/document/document_controller_base.h"
#include "platform/document/safe_write.h"
#include "platform/file_name_encoding.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Document::FileBrowserProvider& fileBrowserProvider()
{
    static Document::FileBrowserProvider provider;
    return provider;
}

Document::SavePanelRunner& savePanelRunner()
{
    static Document::SavePanelRunner runner;
    return runner;
}

DocumentFileBrowser* fileBrowserOf(const Document& document)
{
    return fileBrowserProvider() ? fileBrowserProvider()(document) : nullptr;
}

Error saveError(const QString& message)
{
    return Error { DocumentBase::ErrorDomain, DocumentBase::NotSaved, message };
}

QString folderOf(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The name without its last extension ("a.tar.gz" -> "a.tar"); a leading dot is part of the name.
QString withoutPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Writes the bytes as a new file of the private folder, replacing a file of that name but following no
// link: the copy a run falls back to when the document cannot be saved.
Result<void> writePrivateFile(const QString& folder, const QString& name, const QByteArray& data, mode_t mode)
{
    const int directory = open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        return saveError(QStringLiteral("%1: %2").arg(folder, qt_error_string(errno)));
    const QByteArray fileName = encodeFileName(name);
    unlinkat(directory, fileName.constData(), 0); // an earlier run's copy
    const int fd = openat(directory, fileName.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, mode);
    const int openError = errno;
    if (fd < 0) {
        close(directory);
        return saveError(QStringLiteral("%1/%2: %3").arg(folder, name, qt_error_string(openError)));
    }
    const char* bytes = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    while (left > 0 && ok) {
        const ssize_t n = ::write(fd, bytes, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        bytes += std::max<ssize_t>(n, 0);
        left -= std::max<ssize_t>(n, 0);
    }
    const int writeError = errno;
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlinkat(directory, fileName.constData(), 0);
    close(directory);
    if (!ok)
        return saveError(QStringLiteral("%1/%2: %3").arg(folder, name, qt_error_string(writeError)));
    return {};
}

} // namespace

void Document::setFileBrowserProvider(FileBrowserProvider provider)
{
    fileBrowserProvider() = std::move(provider);
}

// ---- Writing

Result<void> Document::writeToFile(const QString& path, const QString& type, SaveOperation operation)
{
    if (m_editor)
        m_editor->breakUndoCoalescing();
    if (!m_encoding)
        m_encoding = defaultFileEncoding();
    // A text the encoding cannot store fails here, before the file or its attributes are touched.
    auto data = dataOfType(type);
    if (!data)
        return data.error();
    const bool isNew = isNewDocument();
    SafeWrite::Options options;
    options.newFileMode = operation == AutosaveElsewhere ? 0600 : 0666;
    // Set on the new file before it replaces the old one: text and attributes change together.
    options.attributes = fileFormatAttributes();
    if (!isNew) {
        options.attributes += serializedExtendedAttributes();
        const bool script = m_editor ? m_editor->utf8String().utf8().startsWith("#!")
                                     : m_fileContents.value_or(QString()).startsWith(QStringLiteral("#!"));
        if (script)
            options.addedModeBits = S_IXUSR;
    }
    const QString invalidated = std::exchange(m_invalidatedAutosavedContentsPath, QString());
    if (auto written = SafeWrite::writeFile(path, *data, options); !written) {
        m_invalidatedAutosavedContentsPath = invalidated; // still to be removed after a good write
        return written;
    }
    if (!invalidated.isEmpty() && !isEqualToPath(invalidated, path))
        QFile::remove(invalidated);
    return {};
}

Result<void> Document::saveToPath(const QString& path, const QString& type, SaveOperation operation)
{
    DocumentFileBrowser* browser = nullptr;
    if (operation <= SaveTo && !isEqualToPath(filePath(), path)) {
        browser = fileBrowserOf(*this);
        if (browser && !browser->listsContentsOfFolder(folderOf(QFileInfo(path).absoluteFilePath())))
            browser = nullptr;
    }
    auto saved = DocumentBase::saveToPath(path, type, operation);
    if (saved && browser && fileBrowserOf(*this) == browser)
        browser->refresh();
    return saved;
}

DocumentBase::Snapshot Document::snapshotOfType(const QString&) const
{
    return snapshotOfText(m_editor ? m_editor->utf8Snapshot() : UTF8StringSnapshot());
}

DocumentBase::Snapshot Document::snapshotOfText(UTF8StringSnapshot text) const
{
    const TextEncoding encoding = m_encoding.value_or(defaultFileEncoding());
    // The text is taken as the editor keeps it; turning it into bytes happens when the snapshot runs
    // (on the autosave thread for an autosave). UTF-8 with line feeds is written as it is kept.
    // An editor's text is valid Unicode; text held without one may not be, and goes through the encoder.
    return [text = std::move(text), hasEditor = bool(m_editor),
               contents = m_editor ? QString() : m_fileContents.value_or(QString()), encoding, mark = m_byteOrderMark,
               lineEnding = m_lineEnding, name = fullDisplayName()]() -> Result<QByteArray> {
        const UTF8String utf8 = text.text();
        if (hasEditor && encoding == TextEncoding::utf8() && lineEnding == QLatin1String("\n"))
            return mark ? encoding.byteOrderMark() + utf8.toUtf8() : utf8.toUtf8();
        if (auto bytes = fileBytesOfText(hasEditor ? utf8.toQString() : contents, encoding, mark, lineEnding))
            return *bytes;
        return saveError(
            tr("The document “%1” holds characters that the encoding %2 cannot store.").arg(name, encoding.name()));
    };
}

Result<void> Document::writeToURLAndUpdateChangedState(
    const QString& path, const QString& type, SaveOperation operation)
{
    if (path.isEmpty())
        return saveError(tr("The document “%1” has no place to be saved.").arg(displayName()));
    auto written = saveToPath(path, type, operation);
    if (written && filePath().isEmpty() && path == autosavedContentsFileURL())
        m_didWriteInitialAutosave = true;
    return written;
}

void Document::updateChangedStateForURL(const QString& path, SaveOperation operation)
{
    updateChangeCount(operation == Save ? ChangeCleared : ChangeAutosaved);
    if (!filePath().isEmpty() && path == filePath())
        takeFileStateOnDisk();
}

Document::SerializedAttributes Document::fileFormatAttributes() const
{
    // The encoding goes with the file, so that the next reading (of the file, or of an autosaved copy
    // after a crash) needs no guess.
    return { { CharsetAttribute, m_encoding.value_or(defaultFileEncoding()).name().toLatin1() } };
}

// ---- The save a run asks for

void Document::savedURLStealth(bool stealth, bool async, const SavedPathHandler& handler)
{
    (void)async;
    std::optional<Error> failure;
    auto saveStep = [&](const QString& path, SaveOperation operation) {
        if (auto written = writeToURLAndUpdateChangedState(path, fileType(), operation); !written)
            failure = written.error();
    };
    const QString file = filePath();
    if (!file.isEmpty()) {
        if (!autosavesInPlace()) {
            if (isDocumentEdited())
                saveStep(file, Save);
        } else if (stealth) {
            if (hasUnautosavedChanges())
                saveStep(file, AutosaveInPlace); // the document stays edited
        } else if (!isDocumentEdited() || !hasUnautosavedChanges()) {
            updateChangedStateForURL(file, Save); // the file already holds the text
        } else {
            saveStep(file, Save);
        }
    } else if (hasUnautosavedChanges() || isNewDocument() || !m_didWriteInitialAutosave) {
        saveStep(autosavedContentsFileURL(), AutosaveElsewhere);
    }
    if (!failure) {
        handler(url());
        return;
    }
    qCWarning(QuorvelLog) << "Saving" << displayName() << "for a run failed:" << failure->message;
    Result<QString> copy = writeTemporaryCopy();
    if (!copy)
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Unable to write to temp directory: %1").arg(copy.error().message);
    handler(copy);
}

void Document::savedURLForLinting(const SavedPathHandler& handler)
{
    savedURLInPrivateCopy(QStringLiteral("Lint "), true, false, handler);
}

void Document::savedURLForRunning(bool stealth, const SavedPathHandler& handler)
{
    savedURLInPrivateCopy(QStringLiteral("Run "), stealth, true, handler);
}

void Document::savedURLInPrivateCopy(
    const QString& purpose, bool stealth, bool withNeighbours, const SavedPathHandler& handler)
{
    // A file removed from under the document is not brought back for a tool, even where documents
    // autosave in place.
    const bool inPlace = autosavesInPlace() && fileStateOnDisk() != FileStateOnDisk::Missing;
    if (filePath().isEmpty() || inPlace || !isDocumentEdited()) {
        savedURLStealth(stealth, false, handler);
        return;
    }
    auto data = dataOfType(fileType());
    if (!data)
        return handler(data.error());
    auto parent = temporaryCopyFolder();
    if (!parent)
        return handler(parent.error());
    // A folder of this document's, so that the copy keeps the file's name beside other documents' copies.
    auto folder = Paths::ensurePrivateFolder(*parent + QLatin1Char('/') + purpose + fileNameForName(identifier()));
    if (!folder)
        return handler(folder.error());
    const QString name = QFileInfo(filePath()).fileName();
    // A script run by its own name keeps the file's permission to be run.
    const mode_t mode = QFileInfo(filePath()).isExecutable() ? 0700 : 0600;
    if (auto written = writePrivateFile(*folder, name, *data, mode); !written)
        return handler(written.error());
    const QString copy = *folder + QLatin1Char('/') + name;
    if (!withNeighbours)
        return handler(copy);
    // The copy finds what the file finds beside it (a module required by a relative path, the sources a
    // compile gathers, a script sourced from its own folder): the private folder links to the file's
    // neighbours, made on a pool thread since the folder may be large; the file itself is never written.
    const QString neighbours = QFileInfo(filePath()).absolutePath();
    const auto guard = std::make_shared<QPointer<Document>>(this);
    startOnThreadPool(*backgroundPool(), [guard, handler, neighbours, folder = *folder, name, copy] {
        {
            static QMutex mirroring; // two runs of one document do not sort its folder at once
            const QMutexLocker locker(&mirroring);
            if (!detail::mirrorFolderNeighbours(neighbours, folder, name))
                qCWarning(QuorvelLog) << "The neighbours of" << name << "in" << neighbours << "could not be linked";
        }
        runOnMainThread([guard, handler, copy] {
            if (*guard)
                handler(copy);
        });
    });
}

Result<QString> Document::temporaryCopyFolder()
{
    auto folder = Paths::privateTemporaryFolder();
    if (!folder)
        return folder;
    return Paths::ensurePrivateFolder(*folder + QStringLiteral("/Quorvel"));
}

Result<QString> Document::writeTemporaryCopy()
{
    auto folder = temporaryCopyFolder();
    if (!folder)
        return folder.error();
    auto data = dataOfType(fileType());
    if (!data)
        return data.error();
    const QString text = m_editor ? m_editor->string() : m_fileContents.value_or(QString());
    const mode_t mode = text.startsWith(QStringLiteral("#!")) ? 0700 : 0600;
    const QString name = fileNameForName(fullDisplayName());
    if (auto written = writePrivateFile(*folder, name, *data, mode); !written)
        return written.error();
    return QString(*folder + QLatin1Char('/') + name);
}

// ---- Autosave

bool Document::autosavesInPlace() const
{
    return UserDefaults::standard().boolForKey(QStringLiteral("Autosave"));
}

Result<QString> Document::autosaveDirectory() const
{
    const QString setting = UserDefaults::standard().stringForKey(QStringLiteral("AutosaveDocumentsDirectory"));
    if (setting.isEmpty())
        return DocumentBase::autosaveDirectory();
    const QString folder = pathByResolvingDirectoryPlaceholders(setting);
    if (!QDir().mkpath(folder))
        return saveError(tr("The autosave folder “%1” cannot be made.").arg(folder));
    return QFileInfo(folder).absoluteFilePath();
}

QString Document::autosavedContentsFileURL() const
{
    if (autosavedContentsPath().isEmpty() && filePath().isEmpty() && !m_settingAutosavedContentsPath) {
        // An untitled document always has an autosave location, even when only asked for it.
        const_cast<Document*>(this)->invalidateAutosavedContentsFileURL();
    }
    return autosavedContentsPath();
}

QString Document::nextAutosavePath() const
{
    if (filePath().isEmpty()) {
        if (const QString path = autosavedContentsFileURL(); !path.isEmpty())
            return path;
    }
    return DocumentBase::nextAutosavePath();
}

void Document::invalidateAutosavedContentsFileURL()
{
    if (!filePath().isEmpty())
        return;
    const bool wasSetting = std::exchange(m_settingAutosavedContentsPath, true);
    computeAutosavedContentsPath();
    m_settingAutosavedContentsPath = wasSetting;
}

void Document::computeAutosavedContentsPath()
{
    const QString old = autosavedContentsPath();
    auto folder = autosaveDirectory();
    QString moved;
    if (folder) {
        QString name = displayName();
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        const QString base = *folder + QLatin1Char('/') + fileNameForName(withoutPathExtension(name));
        const QString extension = fileNameExtension();
        const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
        moved = base + suffix;
        // A file that is not this document's (another untitled document's, or one a reopening document
        // will claim) is never replaced: the name gets a number instead.
        auto taken = [&](const QString& path) {
            if (path == old || path == m_invalidatedAutosavedContentsPath)
                return false;
            const QList<Document*> documents = liveDocuments();
            return QFileInfo::exists(path)
                || std::any_of(documents.begin(), documents.end(),
                    [&](const Document* other) { return other != this && other->autosavedContentsPath() == path; });
        };
        for (int n = 2; taken(moved); ++n)
            moved = base + QLatin1Char(' ') + QString::number(n) + suffix;
    }
    if (moved == old)
        return;
    m_invalidatedAutosavedContentsPath = old;
    setAutosavedContentsPath(moved);
    if (old.isEmpty() || moved.isEmpty() || isNewDocument())
        return;
    // The file at the old place holds the last autosaved text until the next write to the new place;
    // the copy lets a crash before that write find it under the new name. An autosave being written
    // finishes first, so the copy is of whole contents.
    waitForAutosaveWrite();
    if (QFileInfo::exists(old)) {
        QFile::remove(moved); // only ever a file of this document's (see `taken`)
        if (!QFile::copy(old, moved))
            qCWarning(QuorvelLog) << "Cannot copy the autosave file" << old << "to" << moved;
    }
}

// ---- File, type and extension

void Document::setFilePath(const QString& path)
{
    if (path == filePath())
        return;
    if (!path.isEmpty()) {
        m_templateExtension.clear();
        // An autosave place picked while the document had no file (asked for before the file was set, as
        // when a file is read) names it "Untitled": the document's own autosave place is found afresh.
        if (filePath().isEmpty() && !autosavedContentsPath().isEmpty() && !QFileInfo::exists(autosavedContentsPath()))
            setAutosavedContentsPath(QString());
    }
    DocumentBase::setFilePath(
        path.isEmpty() ? path : stringByReallyResolvingSymlinksInPath(QFileInfo(path).absoluteFilePath()));
}

void Document::setFileType(const QString& type)
{
    DocumentBase::setFileType(type);
    invalidateAutosavedContentsFileURL();
}

void Document::setTemplateExtension(const QString& extension)
{
    const QString value = filePath().isEmpty() ? extension : QString();
    if (value == m_templateExtension)
        return;
    m_templateExtension = value;
    invalidateAutosavedContentsFileURL();
}

QString Document::fileNameExtension() const
{
    if (!filePath().isEmpty())
        return QFileInfo(filePath()).suffix();
    if (!m_templateExtension.isEmpty())
        return m_templateExtension;
    const QStringList extensions = detail::languageServices().languageFileExtensions(m_currentLanguageUUID);
    if (!extensions.isEmpty() && !extensions.first().isEmpty())
        return extensions.first();
    return DocumentBase::fileNameExtension();
}

void Document::updateCurrentLanguageForFileExtension()
{
    m_languageChosenByHand = false;
    setCurrentLanguageUUID(detail::languageServices().languageUUIDForFileExtension(QFileInfo(filePath()).suffix()));
}

// ---- Save As, revert, rename and move

void Document::withSavePanelPath(const std::function<Result<void>(const QString& path)>& action)
{
    const QString path = runSavePanel();
    if (path.isEmpty())
        return;
    if (auto done = action(path); !done && done.error().code != UserCancelled)
        presentError(done.error());
}

void Document::saveDocumentAs()
{
    withSavePanelPath([this](const QString& path) { return saveAsToPath(path); });
}

Result<void> Document::saveAsToPath(const QString& path)
{
    const QString oldExtension = fileNameExtension();
    if (auto saved = saveToPath(path, fileType(), SaveAs); !saved)
        return saved;
    // "Untitled 2" was the name of the document without a file: from now on the file names it.
    setDisplayName(QString());
    adoptLanguageOfNewExtension(oldExtension);
    return {};
}

void Document::adoptLanguageOfNewExtension(const QString& oldExtension)
{
    const QString extension = QFileInfo(filePath()).suffix();
    if (extension.isEmpty() || extension.compare(oldExtension, Qt::CaseInsensitive) == 0)
        return;
    const QString uuid = detail::languageServices().languageUUIDForFileExtension(extension);
    if (uuid.isEmpty())
        return;
    // The name chose it, not the user: what the file's attributes said of the old language goes.
    m_languageChosenByHand = false;
    setCurrentLanguageUUID(uuid);
    updateLanguageExtendedAttributes();
}

void Document::revertDocumentToSaved()
{
    if (auto reverted = revertToContentsOfFile(); !reverted)
        presentError(reverted.error());
}

void Document::moveDocument()
{
    withSavePanelPath([this](const QString& path) -> Result<void> {
        if (isEqualToPath(path, filePath()))
            return {};
        const QString oldExtension = fileNameExtension();
        const bool untitled = filePath().isEmpty();
        if (auto moved = moveToPath(path); !moved)
            return moved;
        if (untitled)
            setDisplayName(QString());
        adoptLanguageOfNewExtension(oldExtension);
        return {};
    });
}

void Document::renameDocument()
{
    if (filePath().isEmpty()) {
        bool ok = false;
        const QString name
            = QInputDialog::getText(windowForSheet(), tr("Rename"), tr("Name:"), QLineEdit::Normal, displayName(), &ok);
        if (ok && !name.trimmed().isEmpty())
            setDisplayName(name.trimmed());
        return;
    }
    withSavePanelPath([this](const QString& path) { return renameToPath(path); });
}

Result<void> Document::renameToPath(const QString& path)
{
    const QString old = filePath();
    const QString oldExtension = QFileInfo(old).suffix();
    if (auto saved = saveToPath(path, fileType(), SaveAs); !saved)
        return saved;
    // The new file is complete (text and attributes) before the old one goes.
    if (!old.isEmpty() && old != filePath() && !isEqualToPath(old, filePath())
        && QFileInfo(old).canonicalFilePath() != QFileInfo(filePath()).canonicalFilePath())
        QFile::remove(old);
    if (QFileInfo(filePath()).suffix().compare(oldExtension, Qt::CaseInsensitive) != 0) {
        updateCurrentLanguageForFileExtension();
        updateLanguageExtendedAttributes();
    }
    return {};
}

Result<void> Document::moveToPath(const QString& path)
{
    const QString old = filePath();
    if (old.isEmpty()) {
        if (auto saved = saveToPath(path, fileType(), SaveAs); !saved)
            return saved;
        return {};
    }
    const QString target = QFileInfo(path).absoluteFilePath();
    if (QFileInfo::exists(target) && !isEqualToPath(target, old))
        return saveError(tr("“%1” already exists.").arg(target));
    if (::rename(encodeFileName(old).constData(), encodeFileName(target).constData()) == 0) {
        setFilePath(target);
        takeFileStateOnDisk();
        return {};
    }
    if (errno != EXDEV)
        return saveError(tr("“%1” cannot be moved to “%2”: %3").arg(old, target, qt_error_string(errno)));
    // Another file system: the document's text written there, then the old file removed.
    if (auto saved = saveToPath(target, fileType(), SaveAs); !saved)
        return saved;
    QFile::remove(old);
    return {};
}

// ---- Save panel

QString Document::defaultSaveDirectoryURL() const
{
    if (!filePath().isEmpty())
        return folderOf(filePath());
    if (!m_duplicatedFromPath.isEmpty())
        return folderOf(m_duplicatedFromPath);
    if (DocumentFileBrowser* browser = fileBrowserOf(*this))
        return browser->directoryPathForNewFiles();
    return QString();
}

void Document::setSavePanelRunner(SavePanelRunner runner)
{
    savePanelRunner() = std::move(runner);
}

QString Document::runSavePanel()
{
    if (const SavePanelRunner& runner = savePanelRunner())
        return runner(*this, defaultSaveDirectoryURL(), fullDisplayName());
    QFileDialog dialog(windowForSheet());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (const QString folder = defaultSaveDirectoryURL(); !folder.isEmpty())
        dialog.setDirectory(folder);
    dialog.selectFile(fullDisplayName());
    dialog.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.height() > 600)
        dialog.resize(dialog.width(), 600);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// ---- Duplicate

Result<Document*> Document::duplicateDocument(DocumentControllerBase& controller)
{
    std::optional<Result<QString>> saved;
    savedURLStealth(true, false, [&](Result<QString> path) { saved = std::move(path); });
    if (!saved || !*saved)
        return saved ? saved->error() : saveError(tr("The document could not be saved."));
    auto folder = temporaryCopyFolder();
    if (!folder)
        return folder.error();
    const QString extension = QFileInfo(**saved).suffix();
    QString copy = *folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!extension.isEmpty())
        copy += QLatin1Char('.') + extension;
    auto data = dataOfType(fileType());
    if (!data)
        return data.error();
    // The copy carries the attributes, so the duplicate reads the same language (whether picked by hand
    // or not) and run settings.
    SafeWrite::Options options;
    options.newFileMode = 0600;
    const bool chosenByHand = std::exchange(m_languageChosenByHand, true);
    options.attributes = fileFormatAttributes() + serializedExtendedAttributes();
    m_languageChosenByHand = chosenByHand;
    if (auto written = SafeWrite::writeFile(copy, *data, options); !written)
        return written.error();

    Result<Document*> duplicate = openUntitledCopy(controller, copy, fileType(), filePath());
    QFile::remove(copy);
    if (duplicate)
        (*duplicate)->setLanguageChosenByHand(chosenByHand);
    return duplicate;
}

Result<Document*> Document::openUntitledCopy(
    DocumentControllerBase& controller, const QString& contentsPath, const QString& type, const QString& original)
{
    std::unique_ptr<DocumentBase> made = controller.makeDocument(type);
    auto* duplicate = qobject_cast<Document*>(made.get());
    Result<void> read = duplicate ? duplicate->readFromFile(contentsPath, type)
                                  : saveError(tr("No document can be made of the type %1.").arg(type));
    if (!read)
        return read.error();
    duplicate->setFileType(type);
    duplicate->setDisplayName(controller.nextUntitledName());
    if (!original.isEmpty())
        duplicate->setDuplicatedFromURL(original);
    controller.addDocument(std::move(made));
    duplicate->updateChangeCount(ChangeDone);
    duplicate->makeWindowControllers();
    const QString extension = QFileInfo(contentsPath).suffix();
    if (!extension.isEmpty() && extension != duplicate->extension())
        duplicate->setTemplateExtension(extension);
    duplicate->showWindows();
    return duplicate;
}

} // namespace qv

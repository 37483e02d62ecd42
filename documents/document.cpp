/*
 * Carries a document from creation to closing: its identifier, editor, editor bar, display in a
 * window, checks on typed text, the questions before closing, and its names. What documents share
 * lies in one context, set through the static setters; the constructor reads the editor factory
 * from it, so that must be set before a document is made. makeWindowControllers places the
 * document in a window and then does the one-time set-up, which hands the text read from the file
 * to the editor. Without a window registry the list of existing documents stands in for the open
 * ones, and the window steps are skipped.
 */
#include "documents/document.h"

#include "controls/editor_bar.h"
#include "documents/detail/document_bar_items.h"
#include "documents/detail/document_context.h"
#include "documents/detail/document_run_links.h"
#include "documents/detail/document_view.h"
#include "documents/document_language_services.h"
#include "documents/document_window_registry.h"
#include "documents/documentation_panel.h"
#include "documents/text_file_reader.h"
#include "foundation/string_regex.h"
#include "platform/appearance.h"
#include "platform/file_name_encoding.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "run/runner_console_link.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <sys/stat.h>

namespace qv {

namespace detail {

DocumentContext& documentContext()
{
    // Made on the first call and shared by all documents from then on.
    static DocumentContext context;
    return context;
}

DocumentLanguageServices& languageServices()
{
    DocumentContext& context = documentContext();
    // Services that were set come first; without them the shared ones serve.
    return context.languageServices ? *context.languageServices : DocumentLanguageServices::shared();
}

QList<Document*> openDocuments()
{
    DocumentContext& context = documentContext();
    return context.windowRegistry ? context.windowRegistry->allDocuments() : context.liveDocuments;
}

} // namespace detail

using detail::documentContext;

void Document::setEditorFactory(EditorFactory factory)
{
    documentContext().editorFactory = std::move(factory);
}

void Document::setLanguageServices(DocumentLanguageServices* services)
{
    // Only the pointer is kept: the services must outlive their use here, or be set back to null,
    // which brings back the shared ones.
    documentContext().languageServices = services;
}

void Document::setWindowRegistry(DocumentWindowRegistry* registry)
{
    documentContext().windowRegistry = registry;
}

void Document::setIdentifierGenerator(std::function<quint32()> generator)
{
    // The generator has to come up with an unused number sooner or later, since drawIdentifier
    // asks until it gets one.
    documentContext().identifierGenerator = std::move(generator);
}

QList<Document*> Document::liveDocuments()
{
    return documentContext().liveDocuments;
}

void Document::setThemeDarknessProvider(std::function<bool()> provider)
{
    documentContext().themeDarknessProvider = std::move(provider);
}

Document::Document(QObject* parent)
    : DocumentBase(parent)
{
    // The order matters: the bar is offered to the editor, so the editor comes first, and
    // colorThemeChanged needs the bar.
    m_identifier = drawIdentifier();
    documentContext().liveDocuments.append(this);
    if (documentContext().editorFactory)
        m_editor = documentContext().editorFactory(*this);
    buildEditorBar();
    observeEditor();
    m_colorsObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) { colorThemeChanged(); });
    colorThemeChanged();
    observeLanguageNotifications();
    // The static's initializer runs once per process, so the actions are registered with the first
    // document and not again.
    static const bool actionsRegistered = (registerActions(), true);
    (void)actionsRegistered;
    // Once an autosave has happened while the document had no file, the flag stays set, even after
    // the document gets a path.
    connect(this, &DocumentBase::autosaved, this, [this] { m_didWriteInitialAutosave |= filePath().isEmpty(); });
}

Document::~Document()
{
    // Taken off the list first, so that code running during the teardown does not find a
    // half-destroyed document there.
    documentContext().liveDocuments.removeOne(this);
    removeLinterWait();
    if (m_runner) {
        // The run is stopped while the delegate is still set; after that the runner has no way
        // back to the document.
        m_runner->stopRunningWithStatus(int(RunStatus::Replaced));
        m_runner->setDelegate(nullptr);
    }
    // The view holds the editor's widget, the editor bar and the console, which the document owns.
    if (m_documentView) {
        if (QWidget* view = m_editor ? m_editor->widget() : nullptr)
            view->setParent(nullptr);
        m_editorBar->setParent(nullptr);
        if (m_documentationPanel && m_documentationPanel->view())
            m_documentationPanel->view()->setParent(nullptr);
    }
    if (m_console)
        m_console->setParent(nullptr);
    m_documentView.reset();
    m_runner.reset();
    // The console was taken out of the view above, so it still exists here unless something else
    // deleted it; deleting null does nothing.
    delete m_console.data();
}

// The registry and window restoration key on identifiers, so one is drawn again while an open document
// has it.
QString Document::drawIdentifier() const
{
    const auto& generator = documentContext().identifierGenerator;
    // Both lists are searched, because the registry's documents need not be the same as the ones
    // that exist. If the generator gives 7 and "7" is taken, it is asked again.
    QSet<QString> used;
    for (const Document* document : documentContext().liveDocuments)
        used.insert(document->identifier());
    for (const Document* document : detail::openDocuments())
        used.insert(document->identifier());
    for (;;) {
        const quint32 number = generator ? generator() : QRandomGenerator::global()->generate();
        QString identifier = QString::number(number);
        if (!used.contains(identifier))
            return identifier;
    }
}

void Document::buildEditorBar()
{
    m_editorBar = std::make_unique<EditorBar>();
    // The editor gets the bar while it is still empty; the document's own items follow.
    if (m_editor)
        m_editor->editorBarDidLoad(m_editorBar.get());
    auto* runStatus = new detail::DocumentBarStatusItem();
    runStatus->setObjectName(QStringLiteral("runStatusItem"));
    runStatus->setLeftMargin(7);
    m_runStatusItem = runStatus;
    const char* names[] = { "exitStatusItem", "infoItem1", "infoItem2" };
    QList<EditorBarItem*> items { runStatus };
    for (const char* name : names) {
        auto* item = new detail::DocumentBarLabelItem();
        item->setObjectName(QString::fromLatin1(name));
        items.append(item);
    }
    m_exitStatusItem = items[1];
    m_infoItem1 = items[2];
    m_infoItem2 = items[3];
    // Positions 0 to 3 put the run status first, then the exit status and the two information
    // items, ahead of anything the editor added. They start hidden, having nothing to show yet.
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setHidden(true);
        m_editorBar->insertItem(items[i], i);
    }
    // A bar without a usable size hint counts as 24 tall, which makes the button 22.
    QAbstractButton* button
        = detail::makeShowConsoleButton(m_editorBar->sizeHint().height() > 0 ? m_editorBar->sizeHint().height() : 24);
    // Slots run in the order they were connected, so listeners hear of the request before the
    // console is shown.
    connect(button, &QAbstractButton::clicked, this, &Document::toggleConsoleRequested);
    connect(button, &QAbstractButton::clicked, this, [this] { setConsoleVisible(true, false); });
    auto* showConsole = new detail::DocumentBarViewItem(button);
    showConsole->setObjectName(QStringLiteral("showConsoleItem"));
    showConsole->setLeftMargin(0);
    showConsole->setRightMargin(7);
    showConsole->updateRequiredWidth();
    m_showConsoleItem = showConsole;
    m_editorBar->addItem(showConsole);
}

bool Document::isNewDocument() const
{
    // All three must hold: no unsaved edits, no history being restored, and no file.
    // replaceUntitledDocument relies on this to close a document without asking.
    return !isDocumentEdited() && !(m_editor && m_editor->isRestoringHistory()) && filePath().isEmpty();
}

void Document::setIgnoredDiagnostics(const std::optional<QString>& ignored)
{
    // An unchanged value does not touch the file's attributes. Unset and empty are different
    // values here, so going from one to the other is written.
    if (ignored == m_ignoredDiagnostics)
        return;
    m_ignoredDiagnostics = ignored;
    updateDiagnosticsExtendedAttributes();
}

void Document::setDisabledDiagnosticsUUIDs(const std::optional<QStringList>& uuids)
{
    if (uuids == m_disabledDiagnosticsUUIDs)
        return;
    m_disabledDiagnosticsUUIDs = uuids;
    updateDiagnosticsExtendedAttributes();
}

// ---- One-time set-up

void Document::windowControllerDidLoadNib()
{
    // A second call does nothing; otherwise it would choose the language again and could replace
    // another document.
    if (m_windowControllerDidLoadNib)
        return;
    m_windowControllerDidLoadNib = true;
    if (!m_encoding)
        m_encoding = defaultFileEncoding();
    chooseLanguage();
    // The text waits in m_fileContents until there is an editor to take it, and is then dropped so
    // that the editor holds the current text. The language is chosen before this, while the text
    // is still waiting.
    if (m_fileContents && m_editor) {
        m_editor->setString(*m_fileContents, true);
        m_fileContents.reset();
    }
    replaceUntitledDocument();
}

void Document::replaceUntitledDocument()
{
    DocumentWindowRegistry* registry = documentContext().windowRegistry;
    if (!registry || filePath().isEmpty())
        return;
    // Replacing is the rule unless the user turned it off.
    const QVariant setting = UserDefaults::standard().objectForKey(QStringLiteral("ReplaceUntitledDocument"));
    // A missing setting counts as on. The setting is looked up first because a plain boolean could
    // not tell missing from off.
    bool replace = !setting.isValid() || UserDefaults::standard().boolForKey(QStringLiteral("ReplaceUntitledDocument"));
    const Qt::KeyboardModifiers modifiers = keyboardModifiers();
    // Alt turns the choice around for this one time: on becomes off and off becomes on. Together
    // with Shift or Control it has no effect.
    if ((modifiers & Qt::AltModifier) && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
        replace = !replace;
    if (!replace)
        return;
    // Replaces only when the window holds exactly two documents and the other, in first place, is
    // new and not running. With three tabs, or an edited first one, nothing is closed.
    const QList<Document*> documents = registry->documentsInWindowOf(this);
    if (documents.size() == 2 && documents.first() != this && documents.first()->isNewDocument()
        && !documents.first()->isProcessing())
        registry->closeDocumentWithoutAnimation(documents.first());
}

// ---- Windows

void Document::makeWindowControllers()
{
    // Placing comes first, because the set-up below looks at the documents in this one's window to
    // replace an untitled one.
    if (DocumentWindowRegistry* registry = documentContext().windowRegistry)
        registry->placeDocument(this);
    windowControllerDidLoadNib();
}

void Document::showWindows()
{
    DocumentWindowRegistry* registry = documentContext().windowRegistry;
    if (!registry || registry->documentsInWindowOf(this).isEmpty())
        return;
    // Has to be read before the selection changes. The editor takes the focus only when another
    // tab was selected; if this one was already in front, the focus stays where it is.
    const Document* selectedBefore = registry->selectedDocumentInWindowOf(this);
    registry->selectTabAndShowWindow(this);
    if (selectedBefore && selectedBefore != this)
        focusEditor();
}

void Document::documentWillBecomeActiveInWindowController()
{
    NotificationCenter::defaultCenter().post(WillBecomeActiveNotification, this);
    // While a run is in progress its console takes the focus instead. The editor's focus waits until the
    // tab switch is over, or the switch would move it again.
    if (!m_processing)
        QTimer::singleShot(0, this, &Document::focusEditor);
    if (m_editor)
        m_editor->lintIfNeeded();
}

void Document::focusEditor()
{
    if (QWidget* view = m_editor ? m_editor->widget() : nullptr)
        view->setFocus(Qt::OtherFocusReason);
}

void Document::colorThemeChanged()
{
    // The bar and the editor follow the theme at once. The window is shared by its tabs, so only
    // the selected document may set its appearance.
    const auto& provider = documentContext().themeDarknessProvider;
    const bool dark = provider ? provider() : ColorController::shared().isDarkTheme();
    Appearance::setDarkMode(m_editorBar.get(), dark);
    if (QWidget* view = m_editor ? m_editor->widget() : nullptr)
        Appearance::setDarkMode(view, dark);
    DocumentWindowRegistry* registry = documentContext().windowRegistry;
    if (!registry || registry->selectedDocumentInWindowOf(this) != this)
        return;
    if (UserDefaults::standard().boolForKey(QStringLiteral("MatchAppearanceToTheme")))
        registry->setWindowDarkMode(this, dark);
    else
        registry->setWindowDarkMode(this, std::nullopt);
}

Qt::KeyboardModifiers Document::keyboardModifiers() const
{
    // Asks for the keys held down right now, not those of the last event handled.
    return QGuiApplication::queryKeyboardModifiers();
}

// ---- Typing

bool Document::shouldChangeText(Range range, const std::optional<QString>& replacement)
{
    // Returning true lets the editor make the change; false means that it is refused or has
    // already been made here.
    if (!replacement)
        return false;
    // The file's own text coming back (a reload or a revert) is no edit of the user's: it fits the
    // encoding it was read with, and a locked file takes it.
    if (m_reverting)
        return true;
    // This change is refused whatever the answer. After a successful unlock the next one gets past
    // this check.
    if (autosavesInPlace() && isLocked()) {
        resolveLock();
        return false;
    }
    const TextEncoding encoding = m_encoding.value_or(TextEncoding::utf8());
    if (encoding.canEncode(*replacement))
        return true;
    // U+FFFC is the character that stands for an embedded object. Text that fits the encoding
    // without it is accepted, so an attachment alone does not raise the question.
    QString withoutAttachments = *replacement;
    withoutAttachments.remove(QChar(0xfffc));
    if (encoding.canEncode(withoutAttachments))
        return true;
    // Insert and Promote make the change here, through the editor, and the method still returns
    // false; with true the original text would go in as well.
    switch (askAboutUnrepresentableText()) {
    case EncodingChoice::Insert:
        if (m_editor) {
            // Encoding with losses and decoding again gives the text just as the file can hold it,
            // so the editor shows what will be saved.
            const QString fitted = encoding.decode(encoding.encodeLossy(*replacement)).value_or(QString());
            m_editor->performTextChange(range, fitted);
        }
        break;
    case EncodingChoice::PromoteToUTF8:
        // Set before the text changes, so that a check made during the change already goes by
        // UTF-8.
        m_encoding = TextEncoding::utf8();
        if (m_editor)
            m_editor->performTextChange(range, *replacement);
        break;
    case EncodingChoice::Cancel:
        break;
    }
    return false;
}

Document::EncodingChoice Document::askAboutUnrepresentableText()
{
    QMessageBox box(QMessageBox::Warning, tr("File Encoding"), tr("File Encoding"), QMessageBox::NoButton,
        m_editor ? m_editor->widget() : nullptr);
    box.setInformativeText(tr("You are trying to insert characters which cannot be handled by the current "
                              "encoding without losing information."));
    QPushButton* insert = box.addButton(tr("Insert"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* promote = box.addButton(tr("Promote to UTF-8"), QMessageBox::ActionRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    if (box.clickedButton() == insert)
        return EncodingChoice::Insert;
    if (box.clickedButton() == promote)
        return EncodingChoice::PromoteToUTF8;
    // Closing the box in another way than by its buttons also ends here, and the text stays as it
    // was.
    return EncodingChoice::Cancel;
}

bool Document::resolveLock()
{
    QMessageBox box(QMessageBox::Warning, tr("Locked File"), tr("The file “%1” is locked.").arg(fullDisplayName()),
        QMessageBox::NoButton, m_editor ? m_editor->widget() : nullptr);
    box.setInformativeText(tr("Unlock the file to make changes to it."));
    QPushButton* unlock = box.addButton(tr("Unlock"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // True only when the user chose Unlock and the unlocking worked; after Cancel the file is not
    // touched.
    return box.clickedButton() == unlock && unlockFile();
}

Result<void> Document::unlockFile()
{
    struct stat info { };
    const QByteArray path = encodeFileName(filePath());
    // errno is picked up at once, before another call can overwrite it.
    int error = ::stat(path.constData(), &info) == 0 ? 0 : errno;
    if (error == 0) {
        changeOwnFileMetadata([&] {
            // Adds write permission for the owner and leaves the other bits alone: 0444 becomes
            // 0644.
            if (::chmod(path.constData(), info.st_mode | S_IWUSR) != 0)
                error = errno;
        });
    }
    if (error != 0)
        return Error { ErrorDomain, NotSaved,
            tr("The file “%1” cannot be unlocked: %2").arg(filePath(), qt_error_string(error)) };
    // A chmod that succeeds need not make the file writable for this process, so the lock is
    // checked again.
    if (isLocked())
        return Error { ErrorDomain, NotSaved, tr("The file “%1” stays locked.").arg(filePath()) };
    return {};
}

// ---- Closing

bool Document::closesWithoutAsking() const
{
    // A document with a file is left to the usual review in canClose.
    if (!filePath().isEmpty())
        return false;
    // Before the editor has taken the text, it is still in m_fileContents.
    const QString text = m_editor ? m_editor->string() : m_fileContents.value_or(QString());
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // Besides the usual line ends, U+2028 (line separator) and U+0085 (next line) count as line
    // breaks.
    const bool oneLine = !trimmed.contains(QLatin1Char('\n')) && !trimmed.contains(QLatin1Char('\r'))
        && !trimmed.contains(QChar(0x2028)) && !trimmed.contains(QChar(0x85));
    // A lone "#!/bin/sh" is not worth a question, even with blank lines around it. With a second
    // line such as "echo hi" the review goes ahead. The editor must also see a comment at position
    // 0, so without an editor this is false.
    return oneLine && trimmed.startsWith(QStringLiteral("#!")) && m_editor && m_editor->isCommentAt(0);
}

void Document::canCloseDocument(const std::function<void(bool)>& done)
{
    // The run is asked about first, and a refusal ends the matter. Otherwise the answer comes from
    // here at once or from canClose, perhaps later.
    if (m_processing && !confirmCloseWhileRunning()) {
        done(false);
        return;
    }
    if (closesWithoutAsking()) {
        done(true);
        return;
    }
    canClose(done);
}

void Document::closeAction()
{
    DocumentWindowRegistry* registry = documentContext().windowRegistry;
    // Outside a registry's window there is no tab to manage, so the document closes directly.
    if (!registry || registry->documentsInWindowOf(this).isEmpty()) {
        close();
        return;
    }
    // Brings the document to the front, so that the user sees what the questions are about.
    registry->selectTabAndShowWindow(this);
    // The review may finish later (a sheet): by then the document or the registry may be gone.
    canCloseDocument([document = QPointer<Document>(this)](bool shouldClose) {
        if (!document)
            return;
        // The registry hears of a refusal too; without one, only a yes has an effect.
        if (DocumentWindowRegistry* registry = documentContext().windowRegistry)
            registry->documentShouldClose(document, shouldClose);
        else if (shouldClose)
            document->close();
    });
}

bool Document::confirmCloseWhileRunning()
{
    QMessageBox box(QMessageBox::Warning, QString(),
        tr("\"%1\" is currently running. Are you sure you want to close it?").arg(fullDisplayName()),
        QMessageBox::NoButton, m_editor ? m_editor->widget() : nullptr);
    box.setInformativeText(tr("Closing the document will stop the run."));
    QPushButton* close = box.addButton(tr("Close"), QMessageBox::AcceptRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Anything but the Close button, such as Escape, keeps the document open and the run going.
    return box.clickedButton() == close;
}

// ---- Names

QString Document::url() const
{
    // An untitled document goes by the place of its autosaved contents, which may be empty too;
    // the name and extension methods below build on this.
    return filePath().isEmpty() ? autosavedContentsFileURL() : filePath();
}

QString Document::fullDisplayName() const
{
    const QFileInfo file(url());
    const QString fileName = file.fileName();
    const QString fileExtension = extension();
    // The file name without its extension: "main.cpp" gives "main". A name that does not end in
    // the extension is kept whole.
    const QString base = fileExtension.isEmpty() || !fileName.endsWith(QLatin1Char('.') + fileExtension)
        ? fileName
        : fileName.chopped(fileExtension.size() + 1);
    QString display = displayName();
    // A trailing dot goes, so that adding the extension does not make two: "notes." with "txt"
    // becomes "notes.txt".
    if (display.endsWith(QLatin1Char('.')))
        display.chop(1);
    if (!fileExtension.isEmpty() && display.endsWith(QLatin1Char('.') + fileExtension))
        display.chop(fileExtension.size() + 1);
    // For the file "main.cpp", both "main" and "main.cpp" as display names have become "main" by
    // now and give "main.cpp". A different display name is kept and gets the extension: "Untitled
    // 2" with "py" becomes "Untitled 2.py".
    if (!fileName.isEmpty() && display == base)
        return fileName;
    if (!fileExtension.isEmpty())
        return display + QLatin1Char('.') + fileExtension;
    return display;
}

void Document::setDisplayName(const QString& name)
{
    QString adjusted = name;
    if (filePath().isEmpty()) {
        // Matches a number repeated after "copy", as in "Untitled 2 copy 2". Names of documents
        // with a file are left alone.
        static const RegexPattern copyPattern(QStringLiteral(" (\\d+)( copy \\1)\\b"));
        if (auto match = firstMatchOfRegex(name, copyPattern)) {
            QSet<QString> names;
            for (const Document* document : detail::openDocuments()) {
                if (document != this)
                    names.insert(document->displayName());
            }
            const Range whole = match->rangeAt(0);
            const Range number = match->rangeAt(1);
            // Counts up from the number in the name: "Untitled 2 copy 2" becomes "Untitled 2", or
            // "Untitled 3" when another open document has that name. The search ends because the
            // set of names is finite.
            for (qint64 n = name.mid(number.location, number.length).toLongLong();; ++n) {
                QString candidate = name;
                candidate.replace(whole.location, whole.length, QLatin1Char(' ') + QString::number(n));
                if (!names.contains(candidate)) {
                    adjusted = candidate;
                    break;
                }
            }
        }
    }
    DocumentBase::setDisplayName(adjusted);
    // The autosave place is dropped after the new name is set, so that it is not kept from the old
    // name.
    invalidateAutosavedContentsFileURL();
}

QString Document::extension() const
{
    // The first source with an answer wins: the file's suffix, the template's extension, the
    // language's first extension, then the file type. Only the last suffix counts, so "a.tar.gz"
    // gives "gz".
    const QString suffix = QFileInfo(url()).suffix();
    if (!suffix.isEmpty())
        return suffix;
    if (!m_templateExtension.isEmpty())
        return m_templateExtension;
    const QStringList languageExtensions = detail::languageServices().languageFileExtensions(m_currentLanguageUUID);
    if (!languageExtensions.isEmpty() && !languageExtensions.first().isEmpty())
        return languageExtensions.first();
    return fileType().isEmpty() ? QString() : DocumentBase::fileNameExtension();
}

QIcon Document::icon() const
{
    QMimeDatabase mimes;
    // Without a file, the made-up name "x." plus the extension is matched by name alone, so no
    // such file has to exist; the file type is the last resort.
    const QMimeType type = !url().isEmpty() ? mimes.mimeTypeForFile(url())
        : !extension().isEmpty()
        ? mimes.mimeTypeForFile(QStringLiteral("x.") + extension(), QMimeDatabase::MatchExtension)
        : mimes.mimeTypeForName(fileType());
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // A theme without a fitting icon gives a null icon, which callers must expect.
    if (icon.isNull())
        return icon;
    QIcon sized;
    sized.addPixmap(icon.pixmap(16, 16));
    return sized;
}

QString Document::description() const
{
    return QStringLiteral("<Document %1> \"%2\" (id: %3)")
        .arg(QString::number(quintptr(this), 16), fullDisplayName(), m_identifier);
}

} // namespace qv

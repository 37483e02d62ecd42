/*
 * Builds the objects that hold documents and windows, ties them to each other and to the main menu
 * through callbacks, and carries out the menu's document commands. Construction follows
 * dependency: the window registry, then the document controller on top of it, then the adapter
 * over both, which the application delegate receives. Many callbacks capture the layer and read
 * its members when they run, so a callback handed out early must not run before the member it
 * needs exists. Commands look up a window, then leave closing to the closer and opening to the
 * document controller. At quit the event filter settles what is stored of the windows, and
 * m_quitting then changes how a window's close request is handled.
 */
#include "app/document_layer.h"

#include "app/app_delegate.h"
#include "app/document_editor_adapter.h"
#include "app/document_editor_host_adapter.h"
#include "app/document_windows_adapter.h"
#include "app/front_window_actions.h"
#include "app/main_menu.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/language_controller_syntax_source.h"
#include "documents/windows/main_window_frames.h"
#include "documents/windows/window_closer.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "documents/windows/window_states.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_paths.h"
#include "languages/language_bundle_dialogs.h"
#include "languages/language_controller.h"
#include "languages/template_save_panel.h"
#include "platform/action_registry.h"
#include "platform/desktop_notifications.h"
#include "platform/document/window_restoration.h"
#include "platform/file_name_encoding.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "run/console_renderer_module.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace qv {

namespace {

// closeWindow() compares for equality with the whole set, so holding one or two of these keys
// changes nothing.
constexpr Qt::KeyboardModifiers WithoutSaving = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Copies the file into the folder under a name no file there has yet.
Result<QString> copyInto(const QString& path, const QString& folder)
{
    // mkpath() also succeeds when the folder is already there, so the first import creates it and
    // later ones pass straight through.
    if (!QDir().mkpath(folder))
        return Error { QStringLiteral("Quorvel"), 3, QObject::tr("Could not create the folder %1.").arg(folder) };
    const QFileInfo source(path);
    QString target = QDir(folder).filePath(source.fileName());
    // Numbers start at 2: with "Keys.plist" and "Keys 2.plist" in the folder, the copy becomes
    // "Keys 3.plist". The number goes before the last dot, so "a.b.plist" gives "a.b 2.plist".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(
            QStringLiteral("%1 %2.%3").arg(source.completeBaseName()).arg(n).arg(source.suffix()));
    // QFile::copy() refuses to overwrite, so a file that takes the name after the check above
    // leads to an error and keeps its contents.
    if (!QFile::copy(path, target))
        return Error { QStringLiteral("Quorvel"), 3, QObject::tr("Could not copy %1.").arg(path) };
    // The path of the copy, whose file name can differ from the source's.
    return target;
}

// A theme file the user opens is imported as the Themes pane imports it, and becomes current.
Result<void> importTheme(const QString& path)
{
    return ColorController::shared().importWithURL(path);
}

} // namespace

// The closer and the restoration need nothing from the other members and are made at once. The
// registry and the controller are made in the body, because their callbacks have to be assembled
// first.
DocumentLayer::DocumentLayer(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_closer(std::make_unique<WindowCloser>())
    , m_restoration(std::make_unique<WindowRestoration>(WindowRestoration::defaultFilePath()))
{
    // Set before this constructor makes the controller that opens documents, so the factory is in
    // place for the first of them.
    Document::setEditorFactory([](Document& document) { return std::make_unique<DocumentEditorAdapter>(document); });
    // Editors parse their text with the grammar engine over the program's grammars.
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    DocumentEditorHostAdapter::Services editorServices;
    editorServices.hasWindow = [this](const Document& document) {
        // The registry is created further down, so until then the answer is no. The look-up takes
        // a non-const pointer, hence the cast.
        return m_registry && m_registry->windowControllerForDocument(const_cast<Document*>(&document), false);
    };
    editorServices.frontDocument = [this]() -> const Document* {
        // Null without a registry or a current window, in which case no document counts as the
        // front one.
        WindowController* window = m_registry ? m_registry->currentWindowController(false) : nullptr;
        return window ? window->document() : nullptr;
    };
    // Asked of the delegate at each call, so no pointer to the engine is kept here.
    editorServices.quickNavEngine = [this] { return m_delegate.quickNavEngine(); };
    DocumentEditorHostAdapter::setServices(std::move(editorServices));

    // Several of these callbacks use m_documents or m_registry unchecked, and both are assigned
    // only after the registry has taken the callbacks. The registry must therefore not call them
    // while it is being constructed.
    WindowServices services;
    services.openUntitledDocument = [this] { return m_documents->openUntitledDocument(false); };
    services.isReopeningWindows = [] { return DocumentController::isReopeningWindows(); };
    services.newDocumentTab = [this](WindowController&) { (void)m_documents->newDocument(1); };
    services.closeDocument = [this](Document* document) {
        // A document without a window has no tab to close, and the request is dropped.
        if (WindowController* window = m_registry->windowControllerForDocument(document, false))
            m_closer->closeTab(*window, document);
    };
    services.closeAllDocumentsExcept = [this](Document* document) {
        if (WindowController* window = m_registry->windowControllerForDocument(document, false))
            m_closer->closeAllDocumentsExcept(*window, document);
    };
    services.closeWindow = [this](WindowController& window) {
        // Once the quit has begun, the window closes directly, past the held-key test and the
        // closer. eventFilter() sets the flag.
        if (m_quitting)
            window.close();
        else
            closeWindow(window);
    };
    services.beep = [] { QApplication::beep(); };
    // The language pop-up of each window lists the program's languages and grammars.
    services.syntaxSource = &LanguageControllerSyntaxSource::shared();
    // The toolbar's run menu offers the Run menu's variants as they stand now.
    services.runMenuItems = [this] {
        QMenu* run = m_delegate.mainMenu().runMenu();
        // Validation comes before the actions are read, so the toolbar gets their present state.
        // The actions returned are the Run menu's own objects and stay owned by it.
        Responder::validateMenuItems(run);
        return run->actions();
    };
    // The callbacks are moved into the registry, so they must all be filled in by this point. The
    // signal is connected right after, before this constructor does anything that could open a
    // window.
    m_registry = std::make_unique<WindowRegistry>(std::move(services));
    connect(m_registry.get(), &WindowRegistry::windowControllerCreated, this, &DocumentLayer::windowControllerCreated);
    Document::setWindowRegistry(m_registry.get());
    // A click on a run's desktop notification shows its document, if it is still open.
    DesktopNotifications::setActivationHandler([this](const QString& identifier) {
        // The search goes by identifier and not by a kept pointer, so a notification that outlives
        // its document finds no match and does nothing.
        for (Document* document : m_registry->allDocuments()) {
            if (document->identifier() == identifier) {
                document->showWindows();
                return;
            }
        }
    });
    // Consoles render HTML and PDF output with a module loaded when the first of them is shown.
    ConsoleRendererModule::installLazily();

    // The controller refers to the registry, which therefore has to exist first.
    m_documents = std::make_unique<DocumentController>(*m_registry, UserDefaults::standard());
    DocumentController::Importers importers;
    importers.importTheme = importTheme;
    importers.importGrammar = [](const QString& path) -> Result<QString> {
        QString error;
        // A null grammar means failure, with the reason in the error string. On success the caller
        // gets the grammar's name.
        const GrammarPtr grammar = GrammarController::sharedInstance().importGrammarFileAtPath(path, &error);
        if (!grammar)
            return Error { QStringLiteral("Quorvel"), 4, error };
        return grammar->name();
    };
    importers.importLanguage = [](const QString& path) -> Result<void> {
        // A false answer becomes an error with code 0 and no text. The code here that opens files
        // asks isSilentError() before it shows or logs an error.
        if (!importLanguageBundle(LanguageController::shared(), path, QApplication::activeWindow()))
            return Error { DocumentController::ErrorDomain, 0, QString() };
        return {};
    };
    importers.importDebugger = [](const QString& path) -> Result<void> {
        // The string returned on success is dropped, since this importer reports only success or
        // an error.
        const Result<QString> imported = LanguageController::shared().importDebuggerWithPath(path);
        if (!imported)
            return imported.error();
        return {};
    };
    // An imported set joins the sets at the next start; it is not made the active one.
    importers.importKeyBindings = [](const QString& path) -> Result<void> {
        // A file of the same name already in the directory is kept, and the new one gets a number.
        const Result<QString> copied = copyInto(path, KeyBindings::userKeyBindingsDirectory());
        if (!copied)
            return copied.error();
        return {};
    };
    m_documents->setImporters(std::move(importers));

    // The adapter refers to both the registry and the controller, so it is made after them. The
    // delegate receives a bare pointer while ownership stays here, which is why the destructor has
    // to set it back to null.
    m_adapter = std::make_unique<DocumentWindowsAdapter>(*m_registry, *m_documents);
    m_delegate.setDocumentWindows(m_adapter.get());
    registerActions();
    QMenu* recent = m_delegate.mainMenu().openRecentMenu();
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        // The menu is rebuilt at every opening, so files deleted or opened since the last time are
        // accounted for. Validation has to follow, because the items are new.
        fillRecentMenu(recent);
        Responder::validateMenuItems(recent);
    });
    // Searches of the main menu (key bindings) see it filled.
    MenuFiller::install(recent, [this](QMenu* menu) { fillRecentMenu(menu); });
    QMenu* file = m_delegate.mainMenu().fileMenu();
    connect(file, &QMenu::aboutToShow, this, [this, file] {
        // The plain item and its alternate can share one action name, so the alternate flag
        // decides which one is retitled. The title is asked for afresh at each opening.
        for (QAction* item : file->actions()) {
            if (MainMenu::isAlternate(item) && Responder::itemAction(item) == QLatin1String("newDocumentFromClipboard:"))
                item->setText(m_documents->newDocumentFromClipboardAlternateTitle());
        }
        updateCloseItems(file);
    });
    // Hidden items lose their keys: the window's own Close Window is hidden only while the menu is open.
    connect(file, &QMenu::aboutToHide, this, [file] {
        if (QAction* whole = MainMenu::itemWithAction(file, QStringLiteral("closeWindow:")))
            whole->setVisible(true);
    });
    // Qt delivers the Quit event to the application object, so the filter has to sit there.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

// Shared hooks that point into this object are cleared first, then the remaining windows are
// closed while the registry still exists. The members are destroyed afterwards in reverse order of
// declaration, so the adapter and the controller go before the registry they refer to.
DocumentLayer::~DocumentLayer()
{
    ScopesParser::setShared(nullptr);
    DocumentEditorHostAdapter::setServices({});
    m_delegate.setDocumentWindows(nullptr);
    DesktopNotifications::setActivationHandler(nullptr);
    Document::setWindowRegistry(nullptr);
    for (WindowController* controller : m_registry->windowControllers())
        controller->close();
}

// Runs on the registry's signal for a new window: gives it the menu bar, adds it to the
// restoration and places it. Without a primary screen the window keeps the geometry it has.
void DocumentLayer::windowControllerCreated(WindowController* controller)
{
    QMainWindow* window = controller->mainWindow();
    m_delegate.mainMenu().installIn(window->menuBar());
    // Null once the quit has settled the stored state, and a window made after that is not added.
    if (m_restoration)
        m_restoration->addWindowController(controller);
    const QScreen* screen = QApplication::primaryScreen();
    if (!screen)
        return;
    std::optional<QRect> front;
    // Takes the geometry of the first visible window in the registry's list. The new window can be
    // in that list already and must not be placed relative to itself.
    for (WindowController* other : m_registry->windowControllers()) {
        if (other != controller && other->mainWindow()->isVisible()) {
            front = other->mainWindow()->geometry();
            break;
        }
    }
    // A stored count of 0 or 1 means the first launch.
    const bool firstLaunch = UserDefaults::standard().integerForKey(QStringLiteral("launches")) <= 1;
    // The last argument tells whether the new window is the only visible one.
    const std::optional<QRect> frame = MainWindowFrames::frameForNewWindow(
        window->geometry(), front, screen->availableGeometry(), firstLaunch, !front.has_value());
    // Without a proposed frame, a window that stands alone gets 1200 by 800, cut to the screen:
    // with 1366 by 728 available it becomes 1200 by 728. Beside another visible window it keeps
    // its own size.
    if (frame)
        window->setGeometry(*frame);
    else if (!front)
        window->resize(
            std::min(1200, screen->availableGeometry().width()), std::min(800, screen->availableGeometry().height()));
}

void DocumentLayer::restoreWindows()
{
    // The restoration is gone once the quit has begun, and then there is nothing to read.
    if (!m_restoration || DocumentController::shouldSuppressReopeningOfWindows())
        return;
    QVariantList states;
    int order = 0;
    // Each state is copied so that its position can be added. The front window comes first and
    // gets windowOrder 0, the next one 1.
    for (QVariantMap state : m_restoration->savedWindowStates()) {
        state.insert(QStringLiteral("windowOrder"), order++);
        states.append(state);
    }
    if (!states.isEmpty())
        WindowStates::restore(states, *m_documents);
    // Runs after the windows are restored, so that they come first in taking up their autosaves,
    // and runs even when no window state was stored.
    WindowStates::reopenUnclaimedAutosaves(*m_documents);
    // The front window stored without a tab to reopen (its one document was new, or its files are
    // gone): it comes back with the document a start without windows opens.
    m_frontStateWithoutWindow = m_registry->windowControllers().isEmpty() && !states.isEmpty()
        ? states.first().toMap()
        : QVariantMap();
}

void DocumentLayer::openUntitledDocumentWhenNoWindow()
{
    // Taken out and cleared in one step, before the test for windows, so the state is used at most
    // once. A later call starts with an empty map.
    const QVariantMap frontState = std::exchange(m_frontStateWithoutWindow, QVariantMap());
    if (!m_registry->windowControllers().isEmpty())
        return;
    const Result<Document*> opened = m_documents->newDocument(0);
    if (!opened || frontState.isEmpty())
        return;
    // The new document's window takes on the stored state of the last session's front window.
    if (WindowController* controller = m_registry->windowControllerForDocument(*opened, false))
        WindowStates::applyWindowState(*controller, frontState, *m_registry);
}

void DocumentLayer::openPaths(const QStringList& paths)
{
    // Restoring comes first, so the paths open into the windows already brought back. A path that
    // fails is logged and the next one is tried, and an untitled document follows only when no
    // window came of either step.
    restoreWindows();
    for (const QString& path : paths) {
        const Result<Document*> opened = m_documents->openDocumentWithPath(path);
        if (!opened && !DocumentController::isSilentError(opened.error()))
            qWarning().noquote() << opened.error().message;
    }
    openUntitledDocumentWhenNoWindow();
}

void DocumentLayer::reviewForQuit(std::function<void(bool)> reply)
{
    m_documents->reviewUnsavedDocumentsForQuit(true, std::move(reply));
}

TemplateController::DocumentHooks DocumentLayer::templateHooks()
{
    TemplateController::DocumentHooks hooks;
    // The hooks are handed to a caller that may keep them longer than this layer lives. The
    // pointer turns null when the layer is destroyed.
    QPointer<DocumentLayer> self(this);
    hooks.currentLanguageUUID = [self]() -> QString {
        WindowController* window = self ? self->m_registry->currentWindowController(false) : nullptr;
        return window && window->document() ? window->document()->currentLanguageUUID() : QString();
    };
    hooks.openFile = [self](const QString& path) {
        // After the caller has finished writing its files.
        QTimer::singleShot(0, self, [self, path] {
            // The layer is the timer's context object, so if it is destroyed before the timer
            // fires, this call is dropped.
            const Result<Document*> opened = self->m_documents->openDocumentWithPath(path);
            if (!opened && !DocumentController::isSilentError(opened.error()))
                QMessageBox::warning(QApplication::activeWindow(), tr("Open"), opened.error().message);
        });
    };
    hooks.openUntitled = [self](const QString& languageUUID, const QString& extension, const QString& text) {
        if (!self)
            return;
        const Result<Document*> opened = self->m_documents->newDocument(0);
        if (!opened)
            return;
        Document* document = *opened;
        // Language and extension are set before the name, because the numbering below compares
        // extensions.
        document->setCurrentLanguageUUID(languageUUID);
        if (!extension.isEmpty())
            document->setTemplateExtension(extension);
        // Numbered among the untitled documents of its extension: beside "Untitled.sh" a new Python
        // document is "Untitled.py", not "Untitled 2.py".
        const QString ownExtension = document->extension();
        // The new document is left out of the comparison, or it would count its own present name
        // as taken. Documents of another class fail the cast and do not count either.
        document->setDisplayName(self->m_documents->nextUntitledName([&](const DocumentBase& other) {
            const auto* untitled = qobject_cast<const Document*>(&other);
            return untitled && untitled != document && untitled->extension() == ownExtension;
        }));
        // Comes last because the template text is filled in with the document's display name,
        // which has to be final by now.
        if (DocumentEditorInterface* editor = document->editor())
            editor->loadPreset(TemplateController::templateStringWithTemplate(text, document->fullDisplayName()));
    };
    hooks.requestName = [self](const QVariantList& references) {
        if (!self)
            return;
        WindowController* window = self->m_registry->currentWindowController(false);
        TemplateSavePanel::run(TemplateController::shared(), references, window ? window->mainWindow() : nullptr);
    };
    return hooks;
}

bool DocumentLayer::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the first Quit event alone: m_quitting stops a second one from saving or deleting
    // again. The event is passed on in either case, so the quit goes ahead.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_quitting && m_restoration) {
        m_quitting = true;
        bool keepsWindows = UserDefaults::standard().boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows"));
        // Alt reverses the preference for this one quit: with the setting on, the windows are
        // dropped; with it off, they are kept.
        if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)
            keepsWindows = !keepsWindows;
        // Windows that are not kept are not stored: the next launch starts without them.
        if (keepsWindows) {
            // A failed save is only logged and does not hold up the quit.
            if (const Result<void> saved = m_restoration->saveNow(); !saved)
                qWarning().noquote() << saved.error().message;
        } else {
            QFile::remove(m_restoration->filePath());
        }
        // Dropped before the windows close, so that their closing can no longer change what was
        // just stored. The other users of m_restoration test it for null.
        m_restoration.reset();
    }
    return QObject::eventFilter(watched, event);
}

void DocumentLayer::openDocument()
{
    // Cancelling the panel gives an empty list and nothing happens. With several files, each
    // failure gets its own message and the rest are still opened.
    const QStringList paths = QFileDialog::getOpenFileNames(QApplication::activeWindow(), tr("Open"));
    for (const QString& path : paths) {
        const Result<Document*> opened = m_documents->openDocumentWithPath(path);
        if (!opened && !DocumentController::isSilentError(opened.error()))
            QMessageBox::warning(QApplication::activeWindow(), tr("Open"), opened.error().message);
    }
}

// Matches only when the active window is itself a document window. With a dialog or another kind
// of window in front the result is null, even while document windows are open.
WindowController* DocumentLayer::activeWindowController() const
{
    const QWidget* active = QApplication::activeWindow();
    for (WindowController* controller : m_registry->windowControllers()) {
        if (controller->mainWindow() == active)
            return controller;
    }
    return nullptr;
}

void DocumentLayer::updateCloseItems(QMenu* file)
{
    QAction* close = m_delegate.mainMenu().closeWindowMenuItem();
    QAction* whole = MainMenu::itemWithAction(file, QStringLiteral("closeWindow:"));
    if (!close)
        return;
    // Close names what it closes in a document window; any other window it closes whole.
    if (WindowController* controller = activeWindowController())
        close->setText(controller->validateMenuItem(QStringLiteral("performClose:"), true).title.value_or(tr("Close")));
    else
        close->setText(tr("Close Window"));
    // When Close closes the window, the window's own item would say the same again.
    if (whole)
        whole->setVisible(whole->text() != close->text());
}

void DocumentLayer::performClose(bool wholeWindow)
{
    WindowController* controller = activeWindowController();
    // A window that holds no documents is closed whole, whichever of the two commands was given.
    // With no active window there is only a beep.
    if (!controller) {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
        else
            QApplication::beep();
        return;
    }
    if (wholeWindow)
        closeWindow(*controller);
    else
        m_closer->closeSelectedTab(*controller);
}

void DocumentLayer::closeWindow(WindowController& window)
{
    // Shift is part of the mask, so it must be up: Ctrl+Alt+Meta matches, while
    // Ctrl+Alt+Meta+Shift leaves an extra bit and takes the usual way. Modifiers outside the mask,
    // such as the keypad flag, are ignored.
    if ((QGuiApplication::queryKeyboardModifiers() & (WithoutSaving | Qt::ShiftModifier)) == WithoutSaving) {
        for (Document* document : window.documents())
            document->close();
        return;
    }
    m_closer->closeWindow(window);
}

void DocumentLayer::fillRecentMenu(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        // removeAction() only takes the item off the menu. Items the menu owns are deleted as
        // well, or they would pile up with every refill; an item owned elsewhere lives on.
        menu->removeAction(item);
        if (item->parent() == menu)
            item->deleteLater(); // the item being triggered may be one of them
    }
    int listed = 0;
    for (const QString& path : m_documents->recentPaths()) {
        // Counts the items added, not the paths read: with a limit of 2 and the first of three
        // files missing, the second and third are listed.
        if (listed == m_documents->maximumRecentDocumentCount())
            break;
        // By the path's bytes: Qt's own file classes would look for another file where a name is not UTF-8.
        if (!fileStatus(path))
            continue;
        // A name shows on one line, with its ampersands as they are rather than as a mnemonic's mark.
        QString title = shownFileName(path.section(u'/', -1));
        // "R&D.txt" is stored as "R&&D.txt" and appears as "R&D.txt".
        title.replace(u'&', QStringLiteral("&&"));
        QAction* item = menu->addAction(title);
        // The path is kept unchanged beside the shown title, since openRecentDocument: opens the
        // file from this value.
        item->setData(path);
        item->setToolTip(shownFileName(path));
        Responder::setItemAction(item, QStringLiteral("openRecentDocument:"), this);
        ++listed;
    }
    menu->addSeparator();
    Responder::setItemAction(
        menu->addAction(tr("Clear Menu")), QStringLiteral("clearRecentDocuments:"), this);
}

void DocumentLayer::registerActions()
{
    // Actions are registered per class: those under the layer's own class serve the items
    // fillRecentMenu() aims at this object, those under AppDelegate serve the general menu
    // commands. The handlers capture this layer and need it alive when they run.
    ActionRegistry& actions = ActionRegistry::shared();
    const QMetaObject* layer = &DocumentLayer::staticMetaObject;
    actions.registerAction(layer, QStringLiteral("openRecentDocument:"), [this](QObject*, QObject* sender) {
        // The path travels in the menu item, so a sender of another kind gives nothing to open.
        const auto* item = qobject_cast<QAction*>(sender);
        if (!item)
            return;
        const Result<Document*> opened = m_documents->openDocumentWithPath(item->data().toString());
        if (!opened && !DocumentController::isSilentError(opened.error()))
            QMessageBox::warning(QApplication::activeWindow(), tr("Open Recent"), opened.error().message);
    });
    actions.registerAction(
        layer, QStringLiteral("clearRecentDocuments:"), [this](QObject*, QObject*) { m_documents->clearRecentPaths(); });
    actions.setValidator(layer, [this](QObject*, const QString& selector) -> std::optional<bool> {
        // Clear Menu is enabled while there are recent paths, even if none of their files still
        // exists. For other selectors the validator returns no verdict.
        if (selector == QLatin1String("clearRecentDocuments:"))
            return !m_documents->recentPaths().isEmpty();
        return std::nullopt;
    });
    // Duplicate makes its copy through this layer's document controller.
    actions.registerAction(&Document::staticMetaObject, QStringLiteral("duplicateDocument:"),
        [this](QObject* receiver, QObject*) {
            // The cast relies on the registration under Document's meta-object, which makes the
            // receiver a Document.
            auto* document = static_cast<Document*>(receiver);
            if (const Result<Document*> copy = document->duplicateDocument(*m_documents); !copy)
                document->presentError(copy.error());
        });
    const QMetaObject* cls = &AppDelegate::staticMetaObject;
    actions.registerAction(cls, QStringLiteral("openDocument:"), [this](QObject*, QObject*) { openDocument(); });
    actions.registerAction(
        cls, QStringLiteral("newDocument:"), [this](QObject*, QObject*) { (void)m_documents->newDocument(0); });
    actions.registerAction(cls, QStringLiteral("performClose:"), [this](QObject*, QObject*) { performClose(false); });
    actions.registerAction(cls, QStringLiteral("closeWindow:"), [this](QObject*, QObject*) { performClose(true); });
    actions.registerAction(cls, QStringLiteral("toggleFileView:"), [this](QObject*, QObject*) {
        if (WindowController* controller = activeWindowController())
            controller->toggleFileView();
        else
            QApplication::beep();
    });
    actions.registerAction(cls, QStringLiteral("performMiniaturize:"), [](QObject*, QObject*) {
        // Works on whatever window is active, including one without documents, unlike the file
        // view command above.
        if (QWidget* window = QApplication::activeWindow())
            window->showMinimized();
        else
            QApplication::beep();
    });
    registerFrontWindowAction(*m_registry, "selectNextTab:", &WindowController::selectNextTab);
    registerFrontWindowAction(*m_registry, "selectPreviousTab:", &WindowController::selectPreviousTab);
    actions.registerAction(cls, QStringLiteral("closeOtherTabsThanSelected:"), [this](QObject*, QObject*) {
        if (WindowController* controller = activeWindowController())
            m_closer->closeOtherTabsThanSelected(*controller);
    });
    actions.registerAction(cls, QStringLiteral("newDocumentFromClipboard:"), [this](QObject*, QObject* sender) {
        const auto* item = qobject_cast<QAction*>(sender);
        // The alternate form is used only when the sender is a menu item marked as alternate. A
        // call from anything else gives the plain form.
        m_documents->newDocumentFromClipboard(item && MainMenu::isAlternate(item));
    });
    actions.registerAction(cls, QStringLiteral("closeSelectedTabWithoutSaving:"), [this](QObject*, QObject*) {
        if (WindowController* controller = activeWindowController())
            m_closer->closeSelectedTabWithoutSaving(*controller);
    });
}

} // namespace qv

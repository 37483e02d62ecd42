/*
 * Turns the open document windows into plain property maps and builds windows back from such maps.
 * Saving walks the registry's windows and each window's documents; restoring reads the same string
 * keys, so a key has to be changed on both sides together. In restore() each tab's document is
 * reopened first, then placed in a window and registered, then given its stored settings;
 * selection and showing wait until all windows are filled. A second way in scans the autosave
 * folder for texts that no open document claims and reopens them through the same helper that
 * reopens a stored tab.
 */
#include "documents/windows/window_states.h"

#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/navigation_item.h"
#include "documents/windows/tab_view.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/document/safe_write.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/log.h"
#include "platform/trash.h"
#include "run/console.h"
#include "run/console_state.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QScreen>
#include <QSet>

#include <algorithm>

namespace qv::WindowStates {

namespace {

// Property lists have no null: an absent value is an absent key.
void insertUnlessEmpty(QVariantMap& map, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        map.insert(key, value);
}

// Accepts only a value that really is a string: a missing key or a number gives a null string,
// where toString() alone would turn the number 5 into "5".
QString stringOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The keys written here are read back by reopen(), applyUntitledName(), applyTab() and
// applyConsoleSettings(), and "identifier" and "selected" by restore() itself.
QVariantMap tabState(const Document& document, bool selected)
{
    QVariantMap tab;
    tab.insert(QStringLiteral("identifier"), document.identifier());
    insertUnlessEmpty(tab, QStringLiteral("fileURL"), document.filePath());
    // A saved file's unsaved changes live in its autosave file until it is saved: after a crash they come
    // back from there.
    if (document.filePath().isEmpty() || document.isDocumentEdited())
        insertUnlessEmpty(tab, QStringLiteral("autosavedContentsFileURL"), document.autosavedContentsPath());
    tab.insert(QStringLiteral("filename"), document.fullDisplayName());
    // Stored as a number because restore() compares it with 1.
    tab.insert(QStringLiteral("selected"), selected ? 1 : 0);
    if (const DocumentEditorInterface* editor = document.editor()) {
        // Each range becomes a pair of location and length, in that order; applyTab() drops the
        // whole selection when an entry does not have exactly two members.
        QVariantList ranges;
        const auto selection = editor->selectedRanges(); // a value: the loop must not outlive it
        for (const Range& range : selection.ranges())
            ranges.append(QVariant(QVariantList { qint64(range.location), qint64(range.length) }));
        tab.insert(QStringLiteral("selectedRanges"), ranges);
        const DocumentEditorInterface::TabMode mode = editor->guessedTabMode();
        tab.insert(QStringLiteral("tabModeWidth"), mode.width);
        tab.insert(QStringLiteral("tabModeUsesSpaces"), mode.usesSpaces);
    }
    tab.insert(QStringLiteral("liveConsole"), document.liveConsole());
    tab.insert(QStringLiteral("consolePosition"), document.consolePosition());
    tab.insert(QStringLiteral("usingDefaultConsolePosition"), document.usingDefaultConsolePosition());
    tab.insert(QStringLiteral("isRightViewVisible"), document.isRightViewVisible());
    // A console that was never made has nothing of its own to keep.
    if (const Console* console = document.consoleIfMade()) {
        // The console is reached through consoleIfMade(), so taking the state for a session does
        // not itself ask the document for a console.
        tab.insert(QStringLiteral("consoleState"), console->consoleState().toDictionary());
        if (document.consoleTypeSwitchable() && !console->isTerminalForced())
            tab.insert(QStringLiteral("consoleType"), console->consoleType());
    }
    // Only a changed command is stored. Without the key, applyTab() leaves the document with the
    // command it already has.
    if (document.didChangeRunCommand())
        tab.insert(QStringLiteral("runCommand"), document.runCommand());
    return tab;
}

// Tells a stored number or flag from an absent key. An invalid QVariant converts to false or 0, so
// without this test a tab lacking "liveConsole" would switch the live console off.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Each setting is applied on its own, and one that is absent or of the wrong type leaves the
// document's present value alone.
void applyConsoleSettings(Document& document, const QVariantMap& tab)
{
    // The setter runs only when the stored flag differs from the present one.
    const QVariant live = tab.value(QStringLiteral("liveConsole"));
    if (isNumber(live) && live.toBool() != document.liveConsole())
        document.setLiveConsole(live.toBool());
    const QVariant position = tab.value(QStringLiteral("consolePosition"));
    if (isNumber(position))
        document.setConsolePosition(position.toLongLong());
    const QVariant usingDefault = tab.value(QStringLiteral("usingDefaultConsolePosition"));
    if (isNumber(usingDefault))
        document.setUsingDefaultConsolePosition(usingDefault.toBool());
    // The console is asked for only when a type or a state was stored. The type goes first, so
    // that the state is restored into a console already switched to it.
    const QVariant type = tab.value(QStringLiteral("consoleType"));
    const QVariant state = tab.value(QStringLiteral("consoleState"));
    if (isNumber(type))
        document.console().setConsoleType(type.toInt());
    if (state.typeId() == QMetaType::QVariantMap)
        document.console().restoreConsoleState(ConsoleState::fromDictionary(state.toMap()));
    // Only a stored true acts: false or a missing key does not hide a view that is already
    // visible.
    if (tab.value(QStringLiteral("isRightViewVisible")).toBool())
        document.setRightViewVisible(true);
}

// Reopens the document of a tab: its file, with the unsaved changes of its autosave file when it has
// one, or for an untitled tab its autosaved text.
Document* reopen(const QVariantMap& tab, DocumentController& documents)
{
    const QString path = stringOf(tab.value(QStringLiteral("fileURL")));
    const QString autosaved = stringOf(tab.value(QStringLiteral("autosavedContentsFileURL")));
    // The path may name an autosave file that has been removed since the state was stored, so it
    // counts only while a regular file is there.
    const bool hasAutosave = !autosaved.isEmpty() && QFileInfo(autosaved).isFile();
    // This error stands when neither branch below applies, such as a file gone without an autosave
    // file, or an untitled tab whose autosaved text is gone. The function then answers null.
    Result<DocumentBase*> reopened = Error { DocumentController::ErrorDomain, 0, QString() };
    // An autosave file is enough even if the document's own file is gone: the text comes back and
    // still belongs to the old path.
    if (!path.isEmpty() && (hasAutosave || QFileInfo(path).isFile())) {
        if (auto* open = static_cast<Document*>(documents.documentForPath(path))) {
            // Opened again before the session came back (from the command line): the changes still apply.
            if (hasAutosave && !open->isDocumentEdited())
                static_cast<void>(open->readAutosavedContents(autosaved));
            // The caller gets the document that is already open, possibly in another window and
            // possibly with its own newer edits, which are not overwritten.
            return open;
        }
        // The first argument is the path the document belongs to, the second the file its text is
        // read from. The type is taken from the document's path, so the name of the autosave file
        // has no say in it.
        reopened = documents.reopenDocument(path, hasAutosave ? autosaved : path, documents.typeForPath(path));
        // The text was read from the autosave file, so the per-file settings have to be fetched by
        // the document's own path.
        if (reopened && hasAutosave)
            static_cast<Document*>(*reopened)->restorePerFileSettings(path);
    } else if (path.isEmpty() && hasAutosave) {
        // The autosave file of an untitled document carries the extension of its language: its type
        // names the language the document comes back in.
        const QString type = QMimeDatabase().mimeTypeForFile(autosaved, QMimeDatabase::MatchExtension).name();
        reopened = documents.reopenDocument(QString(), autosaved, type);
    }
    return reopened ? static_cast<Document*>(*reopened) : nullptr;
}

// An untitled document keeps the name it showed ("Untitled 2.py" is "Untitled 2" in its language), set
// once its language is known, so that its autosave file keeps the language's extension.
void applyUntitledName(Document& document, const QVariantMap& tab)
{
    if (!document.filePath().isEmpty())
        return;
    QString name = stringOf(tab.value(QStringLiteral("filename")));
    // The stored name is the full display name. With extension "py", "Untitled 2.py" loses 2 + 1
    // characters and becomes "Untitled 2"; a name with another ending is kept whole.
    const QString extension = document.extension();
    if (!extension.isEmpty() && name.endsWith(QLatin1Char('.') + extension))
        name.chop(extension.size() + 1);
    if (!name.isEmpty() && name != document.displayName())
        document.setDisplayName(name);
}

// Needs the document's text to be loaded, because the stored selection is checked against the
// editor's present length.
void applyTab(Document& document, const QVariantMap& tab)
{
    if (DocumentEditorInterface* editor = document.editor()) {
        QList<Range> ranges;
        const qsizetype length = editor->length();
        bool fits = true;
        for (const QVariant& entry : tab.value(QStringLiteral("selectedRanges")).toList()) {
            const QVariantList pair = entry.toList();
            if (pair.size() != 2) {
                fits = false;
                break;
            }
            const Range range { Index(pair.at(0).toLongLong()), Index(pair.at(1).toLongLong()) };
            // One bad range spoils the whole selection, since fits never turns true again. In a
            // text of length 10 the range at 8 with length 2 fits, as it ends exactly at 10; with
            // length 3 it does not.
            fits = fits && range.location >= 0 && range.length >= 0 && range.location + range.length <= length;
            ranges.append(range);
        }
        // A selection that no longer fits the text is skipped.
        if (fits && !ranges.isEmpty()) {
            editor->setSelectedRanges(RangeArray(ranges));
            editor->scrollSelectionToVisible();
        }
        editor->setTabMode({ tab.value(QStringLiteral("tabModeUsesSpaces")).toBool(),
            tab.value(QStringLiteral("tabModeWidth")).toLongLong() });
    }
    applyConsoleSettings(document, tab);
    const QVariant runCommand = tab.value(QStringLiteral("runCommand"));
    if (runCommand.typeId() == QMetaType::QString)
        document.setRunCommand(runCommand.toString());
}

// The window takes its stored frame, unless no screen shows any of it now (a screen that was unplugged):
// then it keeps the place every new window gets.
void applyFrame(WindowController& controller, const QString& frameString)
{
    // A string that cannot be read as a frame leaves the window where it is.
    const std::optional<QRect> frame = WindowControllerBase::frameFromString(frameString);
    if (!frame)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Any overlap with a screen's available area is enough. With one screen 1920 wide starting at
    // 0, a frame starting at x 1900 is still taken, while one starting at x 2000 is not.
    const bool shown = std::any_of(
        screens.begin(), screens.end(), [&](const QScreen* screen) { return screen->availableGeometry().intersects(*frame); });
    if (shown)
        controller.mainWindow()->setGeometry(*frame);
}

// The window's sidebar with its file browser, and its back history.
void applySidebarAndHistory(WindowController& controller, const QVariantMap& state, WindowRegistry& registry)
{
    if (FileBrowserPane* browser = controller.fileViewController())
        browser->applyRestorableState(state.value(QStringLiteral("fileViewState")).toMap());
    // A state without this key reads as false and so hides the sidebar.
    controller.setSidebarVisible(state.value(QStringLiteral("fileViewVisible")).toBool(), false);
    // An empty history is not stored, so a missing key means that there is nothing to apply, and
    // the window's present history stays.
    if (state.contains(QStringLiteral("navigationBackStack"))) {
        QList<NavigationItemPtr> stack;
        for (const QVariant& item : state.value(QStringLiteral("navigationBackStack")).toList()) {
            // An item that can no longer be built from its dictionary is left out, and the rest
            // keep their order.
            if (NavigationItemPtr navigation = NavigationItem::fromDictionary(&registry, item.toMap()))
                stack.append(navigation);
        }
        controller.setNavigationBackStack(stack);
        controller.pruneNavigationStacks();
    }
}

} // namespace

void applyWindowState(WindowController& controller, const QVariantMap& state, WindowRegistry& registry)
{
    const quint64 number = state.value(QStringLiteral("windowNumber")).toULongLong();
    const QList<WindowController*> windows = registry.windowControllers();
    // The number is taken only if no other window bears it, so two windows do not end up sharing
    // one. The window itself is left out of the test, as it may already have this number.
    if (std::none_of(windows.begin(), windows.end(), [&](const WindowController* other) {
            return other != &controller && other->windowNumber() == number;
        })) {
        controller.setWindowNumber(number);
        // The registry hands out the numbers of new windows, so it has to hear of one that was set
        // from outside.
        registry.noteWindowNumber(number);
    }
    applyFrame(controller, stringOf(state.value(QStringLiteral("frameString"))));
    applySidebarAndHistory(controller, state, registry);
}

QVariantMap restorableWindowState(const WindowController& controller, int windowOrder)
{
    QVariantMap state;
    state.insert(QStringLiteral("windowNumber"), controller.windowNumber());
    QVariantList tabs;
    const Document* selected = controller.document();
    for (const Document* document : controller.documents()) {
        // New documents are not stored. A window holding nothing else is saved with an empty tab
        // list, for which restore() makes no window; if the selected document is left out, no tab
        // is marked as selected.
        if (!document->isNewDocument())
            tabs.append(tabState(*document, document == selected));
    }
    state.insert(QStringLiteral("tabs"), tabs);
    state.insert(QStringLiteral("frameString"), controller.stringWithSavedFrame());
    if (!controller.navigationBackStack().isEmpty()) {
        QVariantList stack;
        for (const NavigationItemPtr& item : controller.navigationBackStack())
            stack.append(item->dictionaryRepresentation());
        state.insert(QStringLiteral("navigationBackStack"), stack);
    }
    state.insert(QStringLiteral("windowOrder"), windowOrder);
    if (const FileBrowserPane* browser = controller.fileViewController())
        state.insert(QStringLiteral("fileViewState"), browser->restorableState());
    state.insert(QStringLiteral("fileViewVisible"), controller.isSidebarVisible());
    state.insert(QStringLiteral("fullscreen"), controller.mainWindow() && controller.mainWindow()->isFullScreen());
    return state;
}

QVariantList sessionState(const WindowRegistry& registry)
{
    QVariantList states;
    for (WindowController* controller : registry.windowControllers()) {
        // Counts the document windows in front of this one, which gives places without gaps:
        // activation indexes 3, 0 and 5 become orders 1, 0 and 2. Windows with equal indexes share
        // an order.
        int order = 0;
        for (WindowController* other : registry.windowControllers()) {
            if (other != controller && registry.orderedIndex(other) < registry.orderedIndex(controller))
                ++order;
        }
        states.append(restorableWindowState(*controller, order));
    }
    return states;
}

// The result also turns false for a tab whose document was already placed by an earlier tab. An
// empty list of states restores nothing and answers true.
bool restore(const QVariantList& states, DocumentController& documents)
{
    WindowRegistry& registry = documents.registry();
    bool complete = true;
    documents.beginReopening();
    QList<QPair<int, WindowController*>> restored;
    // Selection is put off until all tabs are in place, because setDocument() below runs for each
    // tab in turn and the last one would otherwise win.
    QList<Document*> selected;
    // One tab per document: a file a damaged or older session stored in several windows comes back once.
    QSet<Document*> placed;
    for (const QVariant& entry : states) {
        const QVariantMap state = entry.toMap();
        const QVariantList tabs = state.value(QStringLiteral("tabs")).toList();
        // The window is made only once a first document has been reopened, so a stored window
        // whose files are all gone does not come back empty.
        WindowController* controller = nullptr;
        for (const QVariant& tabEntry : tabs) {
            const QVariantMap tab = tabEntry.toMap();
            Document* document = reopen(tab, documents);
            if (!document || placed.contains(document)) {
                complete = false;
                continue;
            }
            placed.insert(document);
            if (!controller) {
                controller = registry.makeWindowController();
                const quint64 number = state.value(QStringLiteral("windowNumber")).toULongLong();
                controller->setWindowNumber(number);
                registry.noteWindowNumber(number);
                applyFrame(*controller, stringOf(state.value(QStringLiteral("frameString"))));
                restored.append({ state.value(QStringLiteral("windowOrder")).toInt(), controller });
            }
            // Taken before the document is added, so each tab lands behind those already restored
            // and the stored order is kept, with skipped tabs leaving no gap.
            const int end = int(controller->documents().size());
            // A document already open in a window (opened before the session came back) moves here, so
            // that it is shown once, in the window the session gives it.
            if (WindowController* holder = registry.windowHoldingDocument(document); holder && holder != controller)
                registry.moveDocument(document, controller, end);
            const QString identifier = stringOf(tab.value(QStringLiteral("identifier")));
            // The stored identifier is taken back only when no other document is registered under
            // it; otherwise the document keeps its present one.
            if (!identifier.isEmpty() && identifier != document->identifier()
                && !registry.documentWithIdentifier(identifier)) {
                // The registry maps documents by their present identifier, so the old entry has to
                // go before the identifier changes. Registering again below files the document
                // under the new one.
                registry.unregisterDocument(document);
                document->setIdentifier(identifier);
            }
            registry.registerDocument(document, controller);
            controller->insertTabForDocument(document, end);
            controller->setDocument(document);
            // The set-up of a document in its window (its language first of all) before the tab's own
            // settings, which override the language's.
            document->windowControllerDidLoadNib();
            applyUntitledName(*document, tab);
            applyTab(*document, tab);
            if (tab.value(QStringLiteral("selected")).toInt() == 1)
                selected.append(document);
        }
        if (!controller)
            continue;
        // Done after the window's tabs, because the history items are built with the registry,
        // which by now knows these documents under their restored identifiers.
        applySidebarAndHistory(*controller, state, registry);
        // The count is 1 only while the first restored window is being handled, so no later window
        // gets the mark. Whether it stays the only one is not known yet, hence the second test
        // before showing.
        if (restored.size() == 1 && state.value(QStringLiteral("fullscreen")).toBool())
            restored.last().second->setProperty("qvRestoreFullScreen", true);
    }
    for (Document* document : selected) {
        // The window is looked up through the registry, and passing false keeps the lookup from
        // making a new one.
        if (WindowController* controller = registry.windowControllerForDocument(document, false))
            controller->selectTabForDocument(document);
    }
    documents.endReopening();

    // Back to front, so the front-most window is shown last; full screen only for a single window.
    std::stable_sort(restored.begin(), restored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Order 0 is the front-most window: stored orders 0, 2 and 1 are shown as 2, 1, 0. Equal
    // orders keep the sequence in which they were restored.
    for (const auto& [order, controller] : restored) {
        (void)order;
        // If two windows came back and the first was stored as full screen, the mark is set but
        // the count is 2, so both open as normal windows.
        if (restored.size() == 1 && controller->property("qvRestoreFullScreen").toBool())
            controller->mainWindow()->showFullScreen();
        controller->showWindow();
    }
    return complete;
}

// Documents that are already open must be known to the controller before this runs, since their
// autosave files are recognised only through its list. Run before the session is restored, it
// would take the session's own autosave files for unclaimed ones.
QList<Document*> reopenUnclaimedAutosaves(DocumentController& documents)
{
    const QString folder = DocumentController::autosaveFolder();
    if (folder.isEmpty())
        return {};
    // Holds absolute paths, the same form in which the folder's entries are compared below.
    QSet<QString> claimed;
    for (DocumentBase* open : documents.documents()) {
        // An untitled document's autosave file that moved with its name stays its own until the next write.
        for (const QString& path : { open->autosavedContentsPath(),
                 static_cast<Document*>(open)->invalidatedAutosavedContentsFileURL() }) {
            if (!path.isEmpty())
                claimed.insert(QFileInfo(path).absoluteFilePath());
        }
    }
    QList<Document*> reopened;
    // Sorting by time puts the newest first, and Reversed turns that round, so the oldest autosave
    // files are opened first. Symbolic links are left out.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo& entry : entries) {
        const QString autosaved = entry.absoluteFilePath();
        // Temporary names belong to writes made through SafeWrite and are not taken for autosaved
        // documents.
        if (claimed.contains(autosaved) || SafeWrite::isTemporaryName(entry.fileName()))
            continue;
        // The autosave file carries the path of its document in an extended attribute. If that
        // cannot be read, the path stays empty and the text is reopened as an untitled document.
        const Result<QByteArray> original = extendedAttribute(DocumentBase::AutosavedFileAttribute, autosaved);
        const QString path = original ? decodeFileName(*original) : QString();
        // The file must be strictly newer to win. Text autosaved at 10:00 gives way to a file
        // saved at 10:05, but is reopened when the file dates from 9:55 or from the very same
        // time.
        if (!path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).lastModified() > entry.lastModified()) {
            // The file was saved after this text was autosaved: the file holds what the user kept.
            if (const Result<QString> trashed = moveToTrash(autosaved); !trashed)
                qCWarning(QuorvelLog) << "Cannot move an old autosave file to the trash:" << trashed.error().message;
            // The entry is skipped even when the move to the trash failed, so the outdated text is
            // not opened over the newer file.
            continue;
        }
        // A tab with just these two keys is all that reopen() reads.
        const QVariantMap tab { { QStringLiteral("fileURL"), path }, { QStringLiteral("autosavedContentsFileURL"), autosaved } };
        Document* document = reopen(tab, documents);
        // An open document that already has edits comes back from reopen() without taking this
        // text in. Its autosave path then differs from the entry, so it is not reported as
        // reopened and the entry stays in the folder.
        if (!document || QFileInfo(document->autosavedContentsPath()).absoluteFilePath() != autosaved)
            continue;
        claimed.insert(autosaved);
        // The document may already have been open in a window, which then serves; only one without
        // a window gets a new one.
        if (!documents.registry().windowControllerForDocument(document, false)) {
            document->makeWindowControllers();
            document->showWindows();
        }
        reopened.append(document);
    }
    return reopened;
}

} // namespace qv::WindowStates

/*
 * Builds the main menu as a tree below a root menu that is itself not put in the bar, and adds the
 * menus of that tree to a given menu bar. Items carry the name of an action, which Responder
 * handles, and where several share one action a number tells them apart. When a menu opens, the
 * app delegate first brings its contents up to date and Responder then validates its items. After
 * a top-level menu closes, the keyboard focus returns to where it was, unless another menu is open
 * or a command has put it elsewhere.
 */
#include "app/main_menu.h"

#include "app/app_delegate.h"
#include "diagnostics/diagnostics_commands.h"
#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_search.h"
#include "keybindings/menu_paths.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qv {

namespace {

// Read and written by tag() and setTag(). The find items and matching types store their numbers
// under the plain name "tag" instead, so tag() does not see those and gives 0 for them.
constexpr const char* TagProperty = "qvTag";
// Set on the second of two items with the same action, so that the two can be told apart.
constexpr const char* AlternateProperty = "qvAlternate";

} // namespace

// Top-level menus come from addMenu(), and the order of those calls is the order of the titles in
// the bar. The delegate is kept by reference and called when menus open, so it must outlive the
// menus.
MainMenu::MainMenu(AppDelegate& delegate)
    : m_delegate(delegate)
    , m_root(new QMenu(Title))
{
    // The "&" marks the letter that opens the menu from the keyboard, here F with Alt.
    m_file = addMenu(QStringLiteral("&File"));
    // Standard keys such as QKeySequence::New follow the platform; keys written out as text are
    // the same everywhere.
    addItem(m_file, QStringLiteral("New File"), QStringLiteral("newFile:"), QKeySequence::New);
    addItem(m_file, QStringLiteral("New Window"), QStringLiteral("newWindow:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    // Starts empty. It comes from QMenu's own addMenu(), so it lacks the handlers that the
    // addMenu() of this class connects; the loop at the end of the constructor connects the update
    // and validation for it.
    m_template = m_file->addMenu(QStringLiteral("New from Template"));
    // Shares its action with the item below. itemWithAction() finds this one, as it comes first.
    addItem(m_file, QStringLiteral("New from Clipboard"), QStringLiteral("newDocumentFromClipboard:"));
    // The other placement: titled by the document layer when the menu opens.
    addItem(m_file, QStringLiteral("New Tab from Clipboard"), QStringLiteral("newDocumentFromClipboard:"))
        ->setProperty(AlternateProperty, true);
    m_file->addSeparator();
    addItem(m_file, QStringLiteral("Open…"), QStringLiteral("openDocument:"), QKeySequence::Open);
    addItem(m_file, QStringLiteral("Open Quickly…"), QStringLiteral("openQuickly:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    // The front window's file browser asks for a path and opens it.
    addItem(m_file, QStringLiteral("Open Path…"), QStringLiteral("goToFolder:"));
    // Filled by the document layer when it opens.
    m_openRecent = m_file->addMenu(QStringLiteral("Open Recent"));
    m_file->addSeparator();
    m_closeWindow = addItem(m_file, QStringLiteral("Close"), QStringLiteral("performClose:"), QKeySequence::Close);
    addItem(m_file, QStringLiteral("Close Window"), QStringLiteral("closeWindow:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    addItem(m_file, QStringLiteral("Save"), QStringLiteral("saveDocument:"), QKeySequence::Save);
    addItem(m_file, QStringLiteral("Save As…"), QStringLiteral("saveDocumentAs:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    addItem(m_file, QStringLiteral("Duplicate"), QStringLiteral("duplicateDocument:"));
    addItem(m_file, QStringLiteral("Rename…"), QStringLiteral("renameDocument:"));
    addItem(m_file, QStringLiteral("Move To…"), QStringLiteral("moveDocument:"));
    addItem(m_file, QStringLiteral("Revert to Saved"), QStringLiteral("revertDocumentToSaved:"));
    // Starts empty and is handled like the template menu: the delegate fills it when it opens.
    m_encoding = m_file->addMenu(QStringLiteral("Text Encoding"));
    m_file->addSeparator();
    addItem(m_file, QStringLiteral("Print…"), QStringLiteral("printDocument:"), QKeySequence::Print);
    m_file->addSeparator();
    addItem(m_file, QStringLiteral("Quit Quorvel"), QStringLiteral("terminate:"), QKeySequence::Quit);

    QMenu* edit = addMenu(QStringLiteral("&Edit"));
    addItem(edit, QStringLiteral("Undo"), QStringLiteral("undo:"), QKeySequence::Undo);
    // Written out because QKeySequence::Redo differs between platforms; on Windows its first key
    // is Ctrl+Y.
    addItem(edit, QStringLiteral("Redo"), QStringLiteral("redo:"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), QStringLiteral("cut:"), QKeySequence::Cut);
    addItem(edit, QStringLiteral("Copy"), QStringLiteral("copy:"), QKeySequence::Copy);
    addItem(edit, QStringLiteral("Paste"), QStringLiteral("paste:"), QKeySequence::Paste);
    addItem(edit, QStringLiteral("Delete"), QStringLiteral("delete:"));
    addItem(edit, QStringLiteral("Select All"), QStringLiteral("selectAll:"), QKeySequence::SelectAll);
    edit->addSeparator();
    // The editor's commands on lines, with the keys the text view also answers for them.
    addItem(edit, QStringLiteral("Shift Right"), QStringLiteral("shiftRightSelection:"), QKeySequence(QStringLiteral("Ctrl+]")));
    addItem(edit, QStringLiteral("Shift Left"), QStringLiteral("shiftLeftSelection:"), QKeySequence(QStringLiteral("Ctrl+[")));
    addItem(edit, QStringLiteral("Auto-Indent"), QStringLiteral("autoIndent:"));
    addItem(edit, QStringLiteral("Un/Comment Lines"), QStringLiteral("toggleCommentedSelection:"),
        QKeySequence(QStringLiteral("Ctrl+/")));
    addItem(edit, QStringLiteral("Duplicate Line"), QStringLiteral("duplicateLine:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    addItem(edit, QStringLiteral("Delete Line"), QStringLiteral("deleteLine:"), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    addItem(edit, QStringLiteral("Move Line Up"), QStringLiteral("moveLineUp:"), QKeySequence(QStringLiteral("Alt+Up")));
    addItem(edit, QStringLiteral("Move Line Down"), QStringLiteral("moveLineDown:"), QKeySequence(QStringLiteral("Alt+Down")));
    QMenu* transformations = edit->addMenu(QStringLiteral("Transformations"));
    // Submenus made with QMenu's addMenu() have no validation of their own, since only the
    // addMenu() of this class connects it. Each submenu with items that depend on the focus needs
    // this call.
    Responder::installMenuValidation(transformations);
    addItem(transformations, QStringLiteral("Make Upper Case"), QStringLiteral("uppercaseWord:"),
        QKeySequence(QStringLiteral("Alt+U")));
    addItem(transformations, QStringLiteral("Make Lower Case"), QStringLiteral("lowercaseWord:"),
        QKeySequence(QStringLiteral("Alt+L")));
    addItem(transformations, QStringLiteral("Capitalize"), QStringLiteral("capitalizeWord:"),
        QKeySequence(QStringLiteral("Alt+C")));
    QMenu* surround = edit->addMenu(QStringLiteral("Surround Selection"));
    Responder::installMenuValidation(surround);
    addItem(surround, QStringLiteral("Parentheses"), QStringLiteral("parenthesizeSelection:"));
    addItem(surround, QStringLiteral("Square Brackets"), QStringLiteral("bracketSelection:"));
    addItem(surround, QStringLiteral("Braces"), QStringLiteral("braceSelection:"));
    addItem(surround, QStringLiteral("Single Quotes"), QStringLiteral("singleQuoteSelection:"));
    addItem(surround, QStringLiteral("Double Quotes"), QStringLiteral("doubleQuoteSelection:"));
    addItem(surround, QStringLiteral("Custom String…"), QStringLiteral("surroundSelectionWithCustomString:"));
    QMenu* find = edit->addMenu(QStringLiteral("Find"));
    Responder::installMenuValidation(find);
    // The find items send their find action's number as their tag to the front editor's finder.
    const auto findItem = [this, find](const QString& title, TextFinderAction action, const QString& key = {}) {
        addItem(find, title, QStringLiteral("performTextFinderAction:"), QKeySequence(key))
            ->setProperty("tag", int(action));
    };
    // The titles and keys vary but the action is the same for all of these, so the number is what
    // tells the finder what to do. An item given no key gets an empty sequence, which means no
    // shortcut.
    findItem(QStringLiteral("Find…"), TextFinderAction::ShowFindInterface, QStringLiteral("Ctrl+F"));
    findItem(QStringLiteral("Find and Replace…"), TextFinderAction::ShowReplaceInterface, QStringLiteral("Ctrl+Alt+F"));
    findItem(QStringLiteral("Find Next"), TextFinderAction::NextMatch, QStringLiteral("Ctrl+G"));
    findItem(QStringLiteral("Find Previous"), TextFinderAction::PreviousMatch, QStringLiteral("Ctrl+Shift+G"));
    findItem(QStringLiteral("Find and Select Next"), TextFinderAction::FindAndSelectNext, QStringLiteral("Ctrl+Alt+G"));
    findItem(QStringLiteral("Find and Select Previous"), TextFinderAction::FindAndSelectPrevious,
        QStringLiteral("Ctrl+Alt+Shift+G"));
    findItem(QStringLiteral("Select All Occurrences"), TextFinderAction::SelectAllOccurrences,
        QStringLiteral("Ctrl+Shift+E"));
    findItem(QStringLiteral("Select All Matches"), TextFinderAction::SelectAll, QStringLiteral("Ctrl+Alt+A"));
    findItem(QStringLiteral("Select All Matches in Selection"), TextFinderAction::SelectAllInSelection);
    find->addSeparator();
    findItem(QStringLiteral("Replace"), TextFinderAction::Replace, QStringLiteral("Ctrl+Alt+R"));
    findItem(QStringLiteral("Replace and Find"), TextFinderAction::ReplaceAndFind, QStringLiteral("Ctrl+Alt+N"));
    findItem(QStringLiteral("Replace and Find Previous"), TextFinderAction::ReplaceAndFindPrevious,
        QStringLiteral("Ctrl+Alt+Shift+N"));
    findItem(QStringLiteral("Replace All"), TextFinderAction::ReplaceAll, QStringLiteral("Ctrl+Alt+Shift+R"));
    findItem(QStringLiteral("Replace All in Selection"), TextFinderAction::ReplaceAllInSelection);
    find->addSeparator();
    findItem(QStringLiteral("Use Selection for Find"), TextFinderAction::SetSearchString, QStringLiteral("Ctrl+E"));
    findItem(QStringLiteral("Use Selection for Find Backwards"), TextFinderAction::SetSearchStringBackwards,
        QStringLiteral("Ctrl+Alt+E"));
    findItem(QStringLiteral("Use Selection for Find (Whole Word)"), TextFinderAction::SetSearchStringFullWord);
    find->addSeparator();
    // The project search of the front window's sidebar.
    addItem(find, QStringLiteral("Find in Project…"), QStringLiteral("findInFilesystem:"),
        QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    addItem(find, QStringLiteral("Search for Selected Text in Project"), QStringLiteral("findSelectedTextInFilesystem:"));
    addItem(find, QStringLiteral("Search for Selected Text in Current Document"),
        QStringLiteral("findSelectedTextInCurrentDocument:"));
    find->addSeparator();
    // The matching types (their titles also title the find bar's type menu) and the search options.
    for (const auto& [title, type] : { std::pair { QStringLiteral("Contains"), TextFinderMatchingType::Contains },
             { QStringLiteral("Starts With"), TextFinderMatchingType::StartsWith },
             { QStringLiteral("Full Word"), TextFinderMatchingType::FullWord },
             { QStringLiteral("Ends With"), TextFinderMatchingType::EndsWith },
             { QStringLiteral("Regular Expression"), TextFinderMatchingType::RegularExpression },
             { QStringLiteral("Flexible Whitespace"), TextFinderMatchingType::FlexibleWhitespace } }) {
        // One action serves all six types, with the type's number as the tag. The first pair in
        // the list above is spelled out because the compiler takes the element type from it; the
        // others are converted to that.
        QAction* item = addItem(find, title, QStringLiteral("setTextFinderMatchingType:"));
        item->setProperty("tag", qint64(type));
        // Makes room for a check mark; none is set here, so at first no type is marked.
        item->setCheckable(true);
    }
    addItem(find, QStringLiteral("Ignore Case"), QStringLiteral("toggleTextFinderIgnoreCase:"))->setCheckable(true);
    addItem(find, QStringLiteral("Wrap Around"), QStringLiteral("toggleTextFinderWrapAround:"))->setCheckable(true);
    find->addSeparator();
    findItem(QStringLiteral("Insert Pattern…"), TextFinderAction::InsertPattern);
    addItem(edit, QStringLiteral("Go to Line…"), QStringLiteral("goToLine:"), QKeySequence(QStringLiteral("Ctrl+J")));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Preferences…"), QStringLiteral("showPreferences:"),
        QKeySequence(QStringLiteral("Ctrl+,")));

    m_view = addMenu(QStringLiteral("&View"));
    addItem(m_view, QStringLiteral("Show Console"), QStringLiteral("toggleConsole:"));
    addItem(m_view, QStringLiteral("Show File Navigator"), QStringLiteral("toggleFileView:"));
    addItem(m_view, QStringLiteral("Show Current File in File Navigator"), QStringLiteral("goToCurrentFile:"));
    addItem(m_view, QStringLiteral("Show Documentation View"), QStringLiteral("toggleRightView:"));
    addItem(m_view, QStringLiteral("Clear Console"), QStringLiteral("clearConsole:"));
    // Both items trigger the same action, and the tag is the only difference: 0 for bottom, 1 for
    // right.
    QMenu* position = m_view->addMenu(QStringLiteral("Console Position"));
    setTag(addItem(position, QStringLiteral("Bottom"), QStringLiteral("consolePositionMenuItemClicked:")), 0);
    setTag(addItem(position, QStringLiteral("Right"), QStringLiteral("consolePositionMenuItemClicked:")), 1);
    // Needed for the same reason as in the Edit submenus; the order relative to adding the items
    // differs here.
    Responder::installMenuValidation(position);
    m_view->addSeparator();
    addItem(m_view, QStringLiteral("Font…"), QStringLiteral("orderFrontFontPanel:"),
        QKeySequence(QStringLiteral("Ctrl+T")));
    addItem(m_view, QStringLiteral("Bigger"), QStringLiteral("increaseFontSize:"), QKeySequence::ZoomIn);
    addItem(m_view, QStringLiteral("Smaller"), QStringLiteral("decreaseFontSize:"), QKeySequence::ZoomOut);
    addItem(m_view, QStringLiteral("Text Editing Preferences…"), QStringLiteral("textEditingPreferences:"));

    // The run items carry the run variant as their tag; the item that runs this document shows only
    // while Run runs another document ("Run Again").
    m_run = addMenu(QStringLiteral("&Run"));
    // Run, Debug and Run Without Debugger all send "run:", so a wrong or missing tag would make
    // one act as another. itemWithAction() with "run:" gives this item, the first of the three.
    setTag(
        addItem(m_run, QStringLiteral("Run"), QStringLiteral("run:"), QKeySequence(QStringLiteral("Ctrl+R"))), RunTag);
    // Has the title and tag of the first item but an action of its own, by which it can be found.
    // It starts hidden so that two items called "Run" are not shown together.
    QAction* runThis = addItem(m_run, QStringLiteral("Run"), QStringLiteral("runThisDocument:"));
    setTag(runThis, RunTag);
    runThis->setVisible(false);
    setTag(addItem(m_run, QStringLiteral("Debug"), QStringLiteral("run:")), DebugTag);
    setTag(addItem(m_run, QStringLiteral("Run Without Debugger"), QStringLiteral("run:")), PlainRunTag);
    // Sends "build:" rather than "run:", yet still carries a tag like the other run items.
    setTag(addItem(m_run, QStringLiteral("Run Diagnostics"), QStringLiteral("build:")), BuildTag);
    setTag(addItem(m_run, QStringLiteral("Stop"), QStringLiteral("stop:"), QKeySequence(QStringLiteral("Ctrl+."))),
        StopTag);
    m_run->addSeparator();
    addItem(m_run, QStringLiteral("Run Settings…"), QStringLiteral("showInputSheet:"));
    m_run->addSeparator();
    addItem(m_run, QStringLiteral("Toggle Breakpoint"), QStringLiteral("toggleBreakpoint:"));
    addItem(m_run, QStringLiteral("Clear Breakpoints"), QStringLiteral("clearBreakpoints:"));
    m_run->addSeparator();
    addItem(m_run, QStringLiteral("Continue Execution"), QStringLiteral("debuggerRunPause:"));
    addItem(m_run, QStringLiteral("Step Over"), QStringLiteral("debuggerStepOver:"));
    addItem(m_run, QStringLiteral("Step Into"), QStringLiteral("debuggerStepIn:"));
    addItem(m_run, QStringLiteral("Step Out"), QStringLiteral("debuggerStepOut:"));

    // Diagnostics: the lint controller's commands rebuild the top (the active document's linters) each
    // time it opens; these fixed items move through the diagnostics, apply fixes and edit ignore lists.
    DiagnosticsCommands& diagnostics = DiagnosticsCommands::shared();
    QMenu* diagnosticsMenu = addMenu(QStringLiteral("&Diagnostics"));
    // Wraps addItem() for this menu. The keys are optional, and an empty string gives no shortcut.
    const auto diagnosticsItem = [&](const QString& title, const char* selector, const QString& keys = {}) {
        QAction* item = addItem(diagnosticsMenu, title, QString::fromLatin1(selector), QKeySequence(keys));
        // addItem() has already set this action without a target; setting it again names the
        // shared DiagnosticsCommands object as well.
        Responder::setItemAction(item, QString::fromLatin1(selector), &diagnostics);
        setTag(item, 0);
    };
    diagnosticsItem(QStringLiteral("Next Diagnostic"), DiagnosticsCommands::JumpToNextDiagnostic, QStringLiteral("F8"));
    diagnosticsItem(
        QStringLiteral("Previous Diagnostic"), DiagnosticsCommands::JumpToPreviousDiagnostic, QStringLiteral("Shift+F8"));
    diagnosticsItem(QStringLiteral("Next Error"), DiagnosticsCommands::JumpToNextError, QStringLiteral("Ctrl+F8"));
    diagnosticsItem(
        QStringLiteral("Previous Error"), DiagnosticsCommands::JumpToPreviousError, QStringLiteral("Ctrl+Shift+F8"));
    diagnosticsMenu->addSeparator();
    diagnosticsItem(QStringLiteral("Apply Next Fix"), DiagnosticsCommands::ApplyNextFix, QStringLiteral("Alt+F8"));
    diagnosticsItem(QStringLiteral("Apply All Fixes"), DiagnosticsCommands::ApplyAllFixes, QStringLiteral("Alt+Shift+F8"));
    diagnosticsMenu->addSeparator();
    diagnosticsItem(QStringLiteral("Ignored Messages For Document..."), DiagnosticsCommands::EditDocumentIgnoredDiagnostics);
    diagnosticsItem(QStringLiteral("Globally Ignored Messages..."), DiagnosticsCommands::EditGlobalIgnoredDiagnostics);
    // Comes after the fixed items, so they are in the menu when it is handed over.
    diagnostics.installMenu(diagnosticsMenu);

    // Kept in a member, as the delegate is also asked to fill it when the main menu is searched,
    // not just when it opens.
    m_window = addMenu(QStringLiteral("&Window"));
    addItem(m_window, QStringLiteral("Minimize"), QStringLiteral("performMiniaturize:"),
        QKeySequence(QStringLiteral("Ctrl+M")));
    addItem(m_window, QStringLiteral("Bring All to Front"), QStringLiteral("arrangeInFront:"));
    addItem(m_window, QStringLiteral("Merge All Windows"), QStringLiteral("mergeAllWindows:"));
    m_window->addSeparator();
    // Their keys are the "Default" set's, two each (Ctrl+PgUp/PgDown and Ctrl+Shift+Tab/Ctrl+Tab).
    addItem(m_window, QStringLiteral("Show Previous Tab"), QStringLiteral("selectPreviousTab:"));
    addItem(m_window, QStringLiteral("Show Next Tab"), QStringLiteral("selectNextTab:"));

    QMenu* help = addMenu(QStringLiteral("&Help"));
    addItem(help, QStringLiteral("Quorvel Help"), QStringLiteral("showHelp:"), QKeySequence::HelpContents);
    addItem(help, QStringLiteral("Quorvel Website"), QStringLiteral("visitWebsite:"));
    addItem(help, QStringLiteral("Quorvel Support"), QStringLiteral("visitSupportWebsite:"));
    addItem(help, QStringLiteral("Quorvel Documentation"), QStringLiteral("viewDocumentation:"));
    addItem(help, QStringLiteral("Software Attributions"), QStringLiteral("displaySoftwareAttributions:"));
    help->addSeparator();
    addItem(help, QStringLiteral("About Quorvel"), QStringLiteral("orderFrontQuorvelAboutPanel:"));

    // These two submenus get the same two steps as top-level menus. The update must come first:
    // items it adds would otherwise show without having been validated. The handler has the menu
    // as its context, so the connection ends with the menu.
    for (QMenu* menu : { m_template, m_encoding }) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
            m_delegate.menuNeedsUpdate(menu);
            Responder::validateMenuItems(menu);
        });
    }
    // Searches of the main menu (key bindings, quick navigation) see the menus made on demand filled.
    for (QMenu* menu : { m_template, m_encoding, m_view, m_window })
        MenuFiller::install(menu, [this](QMenu* filled) { m_delegate.menuNeedsUpdate(filled); });
}

// Adding an existing QMenu to another menu or to a bar does not pass on ownership, so deleting the
// root leaves the top-level menus alive and they are deleted here. Their items and submenus are
// their children and go with them.
MainMenu::~MainMenu()
{
    delete m_root;
    qDeleteAll(m_menus);
}

namespace {

// Where the keys were when a menu opened.
struct KeysBeforeMenu {
    // The first two can be destroyed while the menu is open or by the chosen command; QPointer
    // then turns null and nothing is done for them.
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
    // Plain pointers, which may be stale by the time they are used. They are only compared and
    // must never be followed.
    QWidgetList shownWindows;
};

// The keys go back to where they were when the menu closes without another menu open: Escape left them in
// the menu bar, so that typing went to its titles and the menus found no document to act on (Save, Save
// As and the other file commands greyed); with no window manager to give the focus back the window was
// left inactive too. A window the chosen command showed keeps the keys.
void giveKeysBackAfterMenu(const KeysBeforeMenu& before)
{
    // Happens when the user moves from one title to the next: the keys are still needed by the
    // menu now open, and its own closing leads here again.
    if (QApplication::activePopupWidget())
        return;
    // A visible window that was not there when the menu opened was shown by the command, for
    // example a dialog, and it keeps the keys. Menus are left out, as they are top-level widgets
    // too.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && !qobject_cast<QMenu*>(top) && !before.shownWindows.contains(top))
            return;
    }
    QWidget* window = before.window;
    // Only when the program has no active window at all; a window the command brought forward is
    // not pushed back.
    if (window && window->isVisible() && !QApplication::activeWindow())
        window->activateWindow();
    // The focus moves back only if nothing has it or the menu bar does. If the command focused a
    // field in the same window, that field keeps it. A menu bar recorded as the earlier focus is
    // not used either, since that would leave the keys in the bar.
    QWidget* focus = QApplication::focusWidget();
    if (before.focus && before.focus->isVisible() && !qobject_cast<QMenuBar*>(before.focus.data())
        && (!focus || qobject_cast<QMenuBar*>(focus)))
        before.focus->setFocus(Qt::OtherFocusReason);
}

} // namespace

QMenu* MainMenu::addMenu(const QString& title)
{
    // Made without a parent: m_menus records it for the destructor to delete, and for installIn().
    auto* menu = new QMenu(title);
    m_menus.append(menu);
    m_root->addMenu(menu);
    // One record for each menu, shared by its two handlers: opening fills it, closing reads it.
    // The delayed call gets a copy, because the menu could open again before the timer fires and
    // overwrite the record.
    auto keys = std::make_shared<KeysBeforeMenu>();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, keys] {
        *keys = { QApplication::activeWindow(), QApplication::focusWidget(), {} };
        // Taken before the delegate is called, so the record shows the windows as they were when
        // the user opened the menu.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                keys->shownWindows.append(top);
        }
        // The contents are settled before validation, so that items added or changed by the
        // delegate are validated too.
        m_delegate.menuNeedsUpdate(menu);
        Responder::validateMenuItems(menu);
    });
    // After the chosen command has run, and after the menu's window has gone.
    QObject::connect(menu, &QMenu::aboutToHide, menu,
        [keys] { QTimer::singleShot(0, qApp, [before = *keys] { giveKeysBackAfterMenu(before); }); });
    return menu;
}

// Sets the action without a target, leaving it to Responder to find who handles it; the item is
// returned so that callers can add a tag or property. Giving the same action to several items is
// allowed.
QAction* MainMenu::addItem(QMenu* menu, const QString& title, const QString& selector, const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(title);
    // A standard key is reduced to the platform's first key for it, and an empty sequence leaves
    // the item without a shortcut.
    item->setShortcut(shortcut);
    Responder::setItemAction(item, selector);
    return item;
}

// Menus stay owned by this object, so it must live as long as a bar shows them. Their order is
// that in which the constructor made them.
void MainMenu::installIn(QMenuBar* bar) const
{
    for (QMenu* menu : m_menus)
        bar->addMenu(menu);
}

// Looks only at the menu's own items, not inside submenus, and returns the first match or null.
// Where items share an action the earlier one wins: "newDocumentFromClipboard:" in the File menu
// gives the regular item, not the alternate.
QAction* MainMenu::itemWithAction(const QMenu* menu, const QString& selector)
{
    for (QAction* item : menu->actions()) {
        if (Responder::itemAction(item) == selector)
            return item;
    }
    return nullptr;
}

// An item without the property gives an invalid value, which reads as false, so ordinary items
// need no mark.
bool MainMenu::isAlternate(const QAction* item)
{
    return item->property(AlternateProperty).toBool();
}

// Gives 0 for an item that was never tagged, the same as for one tagged 0 such as the console's
// "Bottom". Callers must know from the item's action whether the number means anything.
int MainMenu::tag(const QAction* item)
{
    return item->property(TagProperty).toInt();
}

// Stored as a dynamic property, so a second call replaces the earlier number.
void MainMenu::setTag(QAction* item, int tag)
{
    item->setProperty(TagProperty, tag);
}

} // namespace qv

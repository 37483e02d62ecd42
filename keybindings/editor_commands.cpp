/*
 * Tells a key bindings manager which selectors an editor understands and how they may be used.
 * registerWith collects them from the fixed lists here and from the actions of Editor and its base
 * classes, and marks them in the manager's registry as bindable or as taking arguments. The
 * commands with an argument also get handlers in the shared command table, through which a
 * compound command's values reach the editor. An observer adds actions that are registered later.
 */
#include "keybindings/editor_commands.h"

#include "editor/view/editor.h"
#include "editor/view/editor_text_operations.h"
#include "keybindings/command_table.h"
#include "keybindings/key_bindings.h"
#include "platform/action_registry.h"
#include "platform/text/text_view_commands.h"

#include <QPointer>
#include <QSet>

namespace qv::EditorCommands {

namespace {

QStringList standardTextCommands()
{
    QStringList selectors;
// The selectors come from the text view's own command list, so a command added there is listed
// here too.
#define QV_LIST_TEXT_VIEW_COMMAND(method, selector) selectors.append(QStringLiteral(selector));
    QV_TEXT_VIEW_COMMANDS(QV_LIST_TEXT_VIEW_COMMAND)
#undef QV_LIST_TEXT_VIEW_COMMAND
    // "noop:" stays unregistered: it is what a key a command moved away from is bound to, and such a
    // binding must be refused so that the key goes on to the normal path.
    selectors.removeAll(QStringLiteral("noop:"));
    return selectors;
}

// Actions of the editor classes that are menu plumbing, not commands: they need their menu item.
bool isCommand(const QString& selector)
{
    static const QSet<QString> plumbing { QStringLiteral("noop:"), QStringLiteral("syntaxMenuItemClicked:") };
    return !plumbing.contains(selector);
}

bool isEditorClass(const QMetaObject* cls)
{
    // inherits holds for Editor itself and for its base classes, so a subclass of Editor does not
    // count. Leaving out QObject ends the walk up the classes in registerWith.
    return cls && Editor::staticMetaObject.inherits(cls) && cls != &QObject::staticMetaObject;
}

void registerAction(CommandRegistry& registry, const QString& selector)
{
    if (!isCommand(selector))
        return;
    // Registered without Bindable, they are not offered by bindableCommandNames, yet a compound
    // command can name them with an argument.
    if (unbindableProtocol().contains(selector)) {
        registry.registerSelector(selector, CommandOption::TakesArguments);
        return;
    }
    registry.registerSelector(selector, CommandOption::Bindable);
}

// The commands that take an argument reach an editor through the command table with it.
void addArgumentCommands()
{
    static bool done = false;
    // The table is shared by all managers, so one filling serves each later call.
    if (done)
        return;
    done = true;
    CommandTable& table = CommandTable::shared();
    const QMetaObject* cls = &Editor::staticMetaObject;
    table.add(cls, QStringLiteral("insertText:"), 1, [](QObject* receiver, const QVariantList& arguments) {
        const QVariant text = arguments.value(0);
        // Anything but text is ignored. The invalid result lets the interpreter take the command
        // as done and go on.
        if (text.typeId() == QMetaType::QString)
            static_cast<Editor*>(receiver)->insertText(text.toString(), Range::invalid());
        return QVariant();
    });
    for (const QString& selector : { QStringLiteral("insertTextAndSelect:"), QStringLiteral("insertSnippet:") }) {
        // The selector is captured by copy, because the handler outlives the loop variable.
        table.add(cls, selector, 1, [selector](QObject* receiver, const QVariantList& arguments) {
            auto* editor = static_cast<Editor*>(receiver);
            if (!editor->isTornDown())
                editor->textOperations().doCommandBySelectorWithArgument(selector, arguments.value(0));
            return QVariant();
        });
    }
    table.add(cls, QStringLiteral("doCommandBySelector:"), 1, [](QObject* receiver, const QVariantList& arguments) {
        const QVariant selector = arguments.value(0);
        // An empty name or a value that is not text is passed over without failing the compound
        // command.
        if (selector.typeId() == QMetaType::QString && !selector.toString().isEmpty())
            static_cast<Editor*>(receiver)->doCommandBySelector(selector.toString());
        return QVariant();
    });
}

} // namespace

const CommandProtocol& bindableProtocol()
{
    // protocol keeps a bare pointer to standard, so both are static, and standard is built first
    // and destroyed last. methodNames later merges the two lists and drops repeats.
    static const CommandProtocol standard { QStringLiteral("StandardKeyBindingResponding"), standardTextCommands() };
    // A selector without a colon, such as moveToEndOfIndentation, must be spelt as it is
    // registered: selectorForCommandName then finds it as it stands and appends no colon.
    static const CommandProtocol protocol { QStringLiteral("EditorKeyBindingResponding"),
        {
            // Indentation, lines and comments
            QStringLiteral("insertIndentation:"),
            QStringLiteral("autoIndent:"),
            QStringLiteral("shiftRightSelection:"),
            QStringLiteral("shiftLeftSelection:"),
            QStringLiteral("duplicateLine:"),
            QStringLiteral("deleteLine:"),
            QStringLiteral("deleteLineUp:"),
            QStringLiteral("moveLineUp:"),
            QStringLiteral("moveLineDown:"),
            QStringLiteral("toggleCommentedSelection:"),
            QStringLiteral("singleQuoteSelection:"),
            QStringLiteral("doubleQuoteSelection:"),
            QStringLiteral("parenthesizeSelection:"),
            QStringLiteral("bracketSelection:"),
            QStringLiteral("braceSelection:"),
            QStringLiteral("surroundSelectionWithCustomString:"),
            // Movement and selection
            QStringLiteral("moveToBeginningOfIndentation:"),
            QStringLiteral("moveToEndOfIndentation"),
            QStringLiteral("moveSubwordLeft:"),
            QStringLiteral("moveSubwordRight:"),
            QStringLiteral("moveSubwordLeftAndModifySelection:"),
            QStringLiteral("moveSubwordRightAndModifySelection:"),
            QStringLiteral("moveParagraphUp:"),
            QStringLiteral("moveParagraphDown:"),
            QStringLiteral("moveParagraphUpAndModifySelection:"),
            QStringLiteral("moveParagraphDownAndModifySelection:"),
            QStringLiteral("moveParagraphForwardAndModifySelection:"),
            QStringLiteral("moveParagraphBackwardAndModifySelection:"),
            QStringLiteral("moveToBeginningOfVisibleArea:"),
            QStringLiteral("moveToCenterOfVisibleArea:"),
            QStringLiteral("moveToEndOfVisibleArea:"),
            QStringLiteral("moveToBeginningOfVisibleAreaAndModifySelection:"),
            QStringLiteral("moveToCenterOfVisibleAreaAndModifySelection:"),
            QStringLiteral("moveToEndOfVisibleAreaAndModifySelection:"),
            QStringLiteral("centerPreviousSelectionInVisibleArea:"),
            QStringLiteral("scrollSelectionToTop:"),
            QStringLiteral("goToLine:"),
            QStringLiteral("lookUpSymbolInDocs:"),
            // Kill ring and marks
            QStringLiteral("yank:"),
            QStringLiteral("yankAndSelect:"),
            QStringLiteral("setMark:"),
            QStringLiteral("selectToMark:"),
            QStringLiteral("swapWithMark:"),
            QStringLiteral("deleteToMark:"),
            // Balancing, columns and several selections
            QStringLiteral("balanceDelimiters:"),
            QStringLiteral("balanceDelimitersInwards:"),
            QStringLiteral("balanceDelimitersLeft:"),
            QStringLiteral("balanceDelimitersRight:"),
            QStringLiteral("selectColumnUp:"),
            QStringLiteral("selectColumnDown:"),
            QStringLiteral("splitSelectionByLines:"),
            QStringLiteral("splitSelectionByWords:"),
            QStringLiteral("singleSelection:"),
            QStringLiteral("collapseSelection:"),
            QStringLiteral("collapseSelectionToStart:"),
            QStringLiteral("collapseSelectionToEnd:"),
            QStringLiteral("setSelectionMovingEdgeToStart:"),
            QStringLiteral("setSelectionMovingEdgeToEnd:"),
            // Insertion
            QStringLiteral("insertNewlineBelow:"),
            QStringLiteral("insertNewlineBelowAndSelect:"),
            QStringLiteral("insertTabCharacter:"),
            QStringLiteral("insertNewlineCharacter:"),
            QStringLiteral("insertSelectionNumber:"),
            QStringLiteral("insertZeroIndexedSelectionNumber:"),
            QStringLiteral("pasteAndSelect:"),
        },
        { &standard } };
    return protocol;
}

const CommandProtocol& unbindableProtocol()
{
    // A selector added here also becomes TakesArguments, through withArgumentsProtocol, and needs
    // its own handler in addArgumentCommands for the command table to give it its argument.
    static const CommandProtocol protocol { QStringLiteral("EditorKeyBindingRespondingUnbindable"),
        { QStringLiteral("insertText:"), QStringLiteral("insertTextAndSelect:"), QStringLiteral("insertSnippet:"),
            QStringLiteral("doCommandBySelector:") } };
    return protocol;
}

const CommandProtocol& withArgumentsProtocol()
{
    static const CommandProtocol protocol { QStringLiteral("EditorKeyBindingRespondingWithArguments"),
        unbindableProtocol().selectors };
    return protocol;
}

// It can be called again for the same manager: registering or-s the same bits in, and the checks
// keep the handlers and the observer from being added twice.
void registerWith(KeyBindings& manager)
{
    using namespace CommandOption;
    CommandRegistry& registry = manager.registry();
    // The text operations register their commands with the first editor; the list is wanted before.
    EditorTextOperations::registerActions();
    ActionRegistry& actions = ActionRegistry::shared();
    // The fixed list makes its selectors bindable even when no editor class has registered an
    // action for them.
    registry.registerProtocol(bindableProtocol(), Bindable);
    for (const QMetaObject* cls = &Editor::staticMetaObject; isEditorClass(cls); cls = cls->superClass()) {
        for (const QString& selector : actions.selectors(cls))
            registerAction(registry, selector);
    }
    // Plain registration can add bits but not take them away, so the override is used to clear
    // Bindable where an earlier step set it. Registered, TakesArguments and Bindable together are
    // 11, which becomes 3. A selector not yet known has 0 and is stored with Registered alone.
    for (const QString& selector : unbindableProtocol().methodNames())
        registry.registerSelector(selector, registry.optionsForCommand(selector) & ~Bindable, true);
    // Adds TakesArguments to the bits just stored, so 1 becomes 3. Without it the interpreter
    // would pass no arguments and run the text after "insertText:" as a command.
    registry.registerProtocol(withArgumentsProtocol(), TakesArguments);
    addArgumentCommands();

    // These pointers turn null when their manager is destroyed, and such entries are dropped
    // first. A manager still listed already has its observer.
    static QList<QPointer<KeyBindings>> observed;
    observed.removeAll(nullptr);
    if (observed.contains(&manager))
        return;
    observed.append(&manager);
    // Actions an editor class registers later (with its first instance, or in a part added since) are
    // bindable as soon as they exist.
    actions.addRegistrationObserver([guard = QPointer<KeyBindings>(&manager)](
                                        const QMetaObject* cls, const QString& selector) {
        // The observer holds the manager weakly, so the guard is tested before the manager's
        // registry is touched.
        if (guard && isEditorClass(cls))
            registerAction(guard->registry(), selector);
    });
}

} // namespace qv::EditorCommands

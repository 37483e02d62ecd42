/*
 * Binds selector strings to Document's methods in the shared ActionRegistry, keyed by Document's
 * meta-object. An action arrives with a receiver and a sender; small helpers turn the sender into
 * a language identifier or a run variant before the document is called. Two validators registered
 * alongside answer whether a menu item or a bare selector is enabled. DocumentView copies the list
 * of selectors once, when the first view is made, so registerActions has to run before that for
 * the views to forward these actions.
 */
#include "documents/document.h"
#include "platform/action_registry.h"
#include "platform/event.h"
#include "platform/event_funnel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>

namespace qv {

namespace {

// The language item a sender stands for: a menu item, or the selected item of a pop-up button.
std::optional<QString> languageOfSender(QObject* sender)
{
    // A null sender fails both casts and ends as nullopt, which the caller answers with a beep. An
    // item without data gives an empty string instead, and that still counts as a language.
    if (auto* item = qobject_cast<QAction*>(sender))
        return item->data().toString();
    if (auto* popUp = qobject_cast<QComboBox*>(sender))
        return popUp->currentData().toString();
    return std::nullopt;
}

// Tells the language actions whether a key press or release is the event being handled at this
// moment. It has to be asked while the action runs, since the answer depends on the current event.
bool isKeyEventNow()
{
    const std::uint64_t keys = eventMaskForType(EventType::KeyDown) | eventMaskForType(EventType::KeyUp);
    return EventFunnel::shared().currentEventWithMask(keys).isValid();
}

// The run variant a menu item or button stands for (its tag); Run when it has none.
int runTagOfSender(QObject* sender)
{
    if (!sender)
        return 100;
    // The property "qvTag" wins over "tag". A missing property and a non-numeric one both convert
    // to 0, so 0 can't serve as a variant: qvTag 0 with tag 3 gives 3, and 0 in both gives 100.
    for (const char* name : { "qvTag", "tag" }) {
        if (const int tag = sender->property(name).toInt(); tag != 0)
            return tag;
    }
    return 100;
}

} // namespace

// The actions of saving, the language menus and the run settings sheet, by their selector strings, so
// that menus, the toolbar and key bindings reach them.
void Document::registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    // The stored closure holds its own copy of the action, because it outlives this function,
    // while the registry reference is used just during registration. The static cast relies on the
    // receiver being a Document, which is the class the action is registered under.
    auto add = [&](const char* selector, std::function<void(Document&, QObject*)> action) {
        registry.registerAction(&Document::staticMetaObject, QString::fromLatin1(selector),
            [action](QObject* receiver, QObject* sender) { action(*static_cast<Document*>(receiver), sender); });
    };
    add("renameDocument:", [](Document& document, QObject*) { document.renameDocument(); });
    add("showInputSheet:", [](Document& document, QObject*) { document.showInputSheet(); });
    add("endInputSheet:", [](Document& document, QObject*) { document.endInputSheet(); });
    add("revertRunCommand:", [](Document& document, QObject*) { document.revertRunCommand(); });
    add("makeRunCommandDefault:", [](Document& document, QObject*) { document.makeRunCommandDefault(); });
    add("revertCompileFlags:", [](Document& document, QObject*) { document.revertCompileFlags(); });
    add("makeCompileFlagsDefault:", [](Document& document, QObject*) { document.makeCompileFlagsDefault(); });
    // A save the user cancelled comes back as an error too, but stays silent. Both domain and code
    // are compared, since a code has meaning just within its domain.
    add("saveDocument:", [](Document& document, QObject*) {
        if (const Result<void> saved = document.save(); !saved
            && !(
                saved.error().domain == DocumentBase::ErrorDomain && saved.error().code == DocumentBase::UserCancelled))
            QMessageBox::warning(nullptr, QString(), saved.error().message);
    });
    add("saveDocumentAs:", [](Document& document, QObject*) { document.saveDocumentAs(); });
    add("revertDocumentToSaved:", [](Document& document, QObject*) { document.revertDocumentToSaved(); });
    add("moveDocument:", [](Document& document, QObject*) { document.moveDocument(); });
    add("run:", [](Document& document, QObject* sender) { document.run(runTagOfSender(sender)); });
    add("runThisDocument:",
        [](Document& document, QObject* sender) { document.runThisDocument(runTagOfSender(sender)); });
    add("stop:", [](Document& document, QObject*) { document.stop(); });
    add("build:", [](Document& document, QObject*) { document.build(); });
    add("toggleConsole:", [](Document& document, QObject*) { document.toggleConsole(); });
    add("toggleRightView:", [](Document& document, QObject*) { document.toggleRightView(); });
    add("toggleRightViewExpanded:", [](Document& document, QObject*) { document.toggleRightViewExpanded(); });
    // No sender, or one without a tag, means position 0, which stacks the console under the
    // editor.
    add("consolePositionMenuItemClicked:", [](Document& document, QObject* sender) {
        document.consolePositionMenuItemClicked(sender ? sender->property("qvTag").toInt() : 0);
    });
    add("clearBreakpoints:", [](Document& document, QObject*) {
        if (document.editor())
            document.editor()->setBreakpoints({});
    });
    add("encodingMenuItemClicked:", [](Document& document, QObject* sender) {
        if (auto* item = qobject_cast<QAction*>(sender))
            document.encodingMenuItemClicked(item->data().toULongLong());
    });
    // A sender that isn't a QAction reaches clearConsole as null.
    add("clearConsole:",
        [](Document& document, QObject* sender) { document.clearConsole(qobject_cast<QAction*>(sender)); });
    add("printDocument:", [](Document& document, QObject*) { document.printDocument(); });
    add("chooseGrammarFile:", [](Document& document, QObject*) { document.chooseGrammarFile(); });
    // The four debugger actions share one handler that gets the selector itself as its argument,
    // colon included, so these strings must match what debuggerAction compares with.
    for (const char* debuggerAction : { "debuggerRunPause:", "debuggerStepOver:", "debuggerStepIn:", "debuggerStepOut:" }) {
        const QString action = QString::fromLatin1(debuggerAction);
        add(debuggerAction, [action](Document& document, QObject*) { document.debuggerAction(action); });
    }
    registry.setItemValidator(&Document::staticMetaObject, [](QObject* receiver, QAction* item) {
        return std::optional<bool>(static_cast<Document*>(receiver)->validateMenuItem(item));
    });
    // Answers for a selector alone, with no menu item at hand. An empty optional means that the
    // document has no opinion on that selector, which differs from false.
    registry.setValidator(&Document::staticMetaObject, [](QObject* receiver, const QString& selector) {
        const auto& document = *static_cast<Document*>(receiver);
        if (selector == QLatin1String("run:") || selector == QLatin1String("runThisDocument:")
            || selector == QLatin1String("build:"))
            return std::optional<bool>(document.isRunEnabled() || selector == QLatin1String("build:"));
        if (selector == QLatin1String("stop:"))
            return std::optional<bool>(document.isStopEnabled());
        if (selector == QLatin1String("revertDocumentToSaved:"))
            return std::optional<bool>(!document.filePath().isEmpty() && document.isDocumentEdited());
        return std::optional<bool>();
    });
    add("languageMenuItemClicked:", [](Document& document, QObject* sender) {
        if (const std::optional<QString> uuid = languageOfSender(sender))
            document.languageMenuItemClicked(*uuid, isKeyEventNow());
        else
            QApplication::beep();
    });
    // Choosing the parent item of a submenu passes on all the languages below it, in menu order.
    // Items without data, such as separators, are left out, so the list can be empty.
    add("languageSubmenuAction:", [](Document& document, QObject* sender) {
        auto* item = qobject_cast<QAction*>(sender);
        if (!item || !item->menu())
            return;
        QStringList uuids;
        for (const QAction* language : item->menu()->actions()) {
            if (!language->data().toString().isEmpty())
                uuids.append(language->data().toString());
        }
        document.languageSubmenuAction(uuids, isKeyEventNow());
    });
}

} // namespace qv

// Key-event dispatch: the binding index, the handling of key-down events and compound commands.
#include "controls/alert.h"
#include "foundation/key_equivalent.h"
#include "keybindings/compound_command_interpreter.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_items_by_key.h"
#include "keybindings/menu_key_tracking.h"
#include "platform/application_base.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QWidget>

namespace qv {

namespace {

using namespace CompoundCommandResult;

// While an application-modal dialog is open its keys are its own: the bindings, which act on the
// windows it blocks, wait until it closes.
bool isBehindModalDialog()
{
    return QApplication::activeModalWidget() != nullptr;
}

// Lets a bound key reach the bindings before any QAction shortcut takes it.
class ShortcutOverrideFilter : public QObject {
public:
    // Keeps a reference, so the manager must outlive the filter; installInApplication() stores the
    // filter in the manager itself.
    explicit ShortcutOverrideFilter(KeyBindings& manager)
        : m_manager(manager)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees the events of all objects in its thread, so
        // the cheap type test comes first. It also makes the cast below valid.
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType() || isBehindModalDialog())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The shortcut map looks for a shortcut right after this event: the main-menu items of the key
        // are validated first, so that their state is what the first responder says now.
        m_manager.validateMenuItemsForKeyEvent(key);
        // Accepted and kept from the widget, whose own answer would not matter any more.
        if (m_manager.hasBindingForKeyEvent(key)) {
            // An accepted override tells Qt to deliver the press as an ordinary key event instead
            // of running a shortcut. The handler set in installInApplication() then gets to see
            // it.
            event->accept();
            return true;
        }
        return false;
    }

private:
    KeyBindings& m_manager;
};

bool isZeroNumber(const QVariant& value)
{
    return PropertyList::isNumber(value) && value.toDouble() == 0;
}

} // namespace

// Builds the index on first use and again when the generation has moved on. The reference is good
// until the next rebuild, so it should not be kept across calls that may change the sets.
const BindingIndex& KeyBindings::index()
{
    if (!m_index || m_indexBuiltForGeneration != m_indexGeneration) {
        m_index = computeIndex(true);
        m_indexBuiltForGeneration = m_indexGeneration;
    }
    return *m_index;
}

// Builds a new index on each call and stores nothing; index() does the caching.
BindingIndex KeyBindings::computeIndex(bool addMissingDefaultOverrides)
{
    // By the first key press every command is registered: the user's sets in force are judged in full.
    for (const KeyBindingSet* set : std::initializer_list<const KeyBindingSet*> { m_activeSet, m_globalSet }) {
        // Sets that are read-only are not the user's to correct, so their problems are not
        // reported.
        if (set && !set->readOnly())
            reportProblemsOfSet(*set, set->filePath(), true);
    }
    BindingIndex::Sources sources;
    sources.activeSet = m_activeSet;
    sources.globalSet = m_globalSet;
    sources.defaultSet = m_defaultSet;
    sources.registry = &m_registry;
    // The provider is optional. Without one, the index is built from the sets and the registry
    // alone.
    if (m_commandBindingsProvider)
        sources.activeCommandBindings = m_commandBindingsProvider();
    return BindingIndex::build(sources, addMissingDefaultOverrides);
}

void KeyBindings::setCommandBindingsProvider(CommandBindingsProvider provider)
{
    m_commandBindingsProvider = std::move(provider);
    // The present index may contain bindings from the former provider and has to be rebuilt.
    invalidateIndex();
}

// Gives the focus widget of the event's window, or the window itself if nothing in it has the
// focus. The result is null only for an event without a widget.
QObject* KeyBindings::firstResponderForEvent(const Event& event) const
{
    QWidget* widget = event.widget();
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    QWidget* focus = window->focusWidget();
    return focus ? focus : window;
}

// Collects the bindable commands on a key. A compound command counts too if its one step is the
// name of a bindable command; longer sequences are left out.
QStringList KeyBindings::boundCommandNamesForKeyEquivalent(const QString& key)
{
    QStringList names;
    if (key.isEmpty())
        return names;
    for (const KeyBindingPtr& binding : index().bindingsForKey(key)) {
        if (m_registry.isBindableCommandName(binding->command())) {
            names.append(binding->command());
        } else if (binding->compoundCommandArray().size() == 1) {
            const QVariant only = binding->compoundCommandArray().constFirst();
            if (only.typeId() == QMetaType::QString && m_registry.isBindableCommandName(only.toString()))
                names.append(only.toString());
        }
    }
    return names;
}

namespace {

QStringList keyStringsOfPress(const QKeyEvent* event)
{
    // A shortcut override carries the press it stands for.
    const QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), event->text());
    return KeyEquivalents::keyEquivalentStrings(&press);
}

} // namespace

// Brings the enabled state of the items on this key up to date, since Qt does not run the shortcut
// of a disabled action.
void KeyBindings::validateMenuItemsForKeyEvent(const QKeyEvent* event)
{
    // A typed character is no menu item's key: typing walks no menu.
    const bool typed = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        && !event->text().isEmpty() && event->text().front().isPrint();
    // "a" or Shift+A stops here. Ctrl+A has a modifier, F5 has no text and the text of Escape is
    // not printable, so these go on.
    if (typed)
        return;
    QMenu* root = m_menuPaths.mainMenu();
    if (!root)
        return;
    if (!m_menuItemsByKey)
        m_menuItemsByKey = std::make_unique<MenuItemsByKey>();
    for (QAction* item : m_menuItemsByKey->itemsWithKeys(root, keyStringsOfPress(event))) {
        // Without an action there is nothing to ask a responder about, so such an item keeps its
        // state.
        if (!Responder::itemAction(item).isEmpty())
            item->setEnabled(Responder::validateMenuItem(item));
    }
}

// Tells whether the bindings want this press, without running anything. ShortcutOverrideFilter
// uses the answer to hold back QAction shortcuts.
bool KeyBindings::hasBindingForKeyEvent(const QKeyEvent* event)
{
    const BindingIndex& bindings = index();
    // A binding for any key makes each press a bound one, so the strings of this press need not be
    // worked out.
    if (bindings.containsKey(QString(QChar(BindingIndex::AnyKey))))
        return true;
    const QStringList keys = keyStringsOfPress(event);
    return std::any_of(
        keys.begin(), keys.end(), [&](const QString& key) { return !key.isEmpty() && bindings.containsKey(key); });
}

// Connects the bindings to the application in three places: the event funnel for key presses, menu
// tracking for the displayed keys, and the filter that holds back shortcuts. The funnel handler
// captures this object, which must live as long as the handler is in use.
void KeyBindings::installInApplication()
{
    EventFunnel::shared().setKeyBindingHandler([this](const Event& event) {
        if (isBehindModalDialog())
            return false;
        if (handleKeyEvent(event))
            return true;
        // Bound keys were kept from the QAction shortcuts (ShortcutOverride): one that no binding
        // took still reaches the main-menu item with that key, as an unbound key would.
        const auto* key = event.type() == EventType::KeyDown ? dynamic_cast<QKeyEvent*>(event.qtEvent()) : nullptr;
        // An unbound key is left to Qt, which was not kept from its shortcut; triggering the item
        // here as well could run it twice. For events other than a key-down the pointer is null.
        if (!key || !hasBindingForKeyEvent(key) || !m_menuPaths.mainMenu())
            return false;
        QAction* item = m_menuPaths.menuItemForKeyEquivalentString(event.keyEquivalentString(), m_menuPaths.mainMenu());
        // The item of a submenu opens a menu and has no command to trigger.
        if (!item || MenuPaths::submenu(item))
            return false;
        // The menu is validated first, so that isEnabled() below reflects the present state.
        if (QMenu* menu = MenuPaths::menuOfItem(item))
            Responder::validateMenuItems(menu);
        // The item is not available: returning false lets the press go on to its normal receiver.
        if (!item->isEnabled())
            return false;
        item->trigger();
        return true;
    });
    if (!m_menuItemsByKey)
        m_menuItemsByKey = std::make_unique<MenuItemsByKey>();
    // Passes a function instead of the menu, so the main menu is fetched at the time of the build.
    m_menuItemsByKey->buildWhenIdle([this] { return m_menuPaths.mainMenu(); });
    // Open menus show the keys of the active set.
    m_menuKeyTracking->installInApplication();
    // A second call must not add another filter, or overrides would be handled twice.
    if (!m_shortcutOverrideFilter) {
        m_shortcutOverrideFilter = std::make_unique<ShortcutOverrideFilter>(*this);
        if (qApp)
            qApp->installEventFilter(m_shortcutOverrideFilter.get());
    }
}

// Collects the bindings of the pressed key, narrows them if there are several, and tries them in
// order until one settles the press. Returns true if the key was taken. With dryRun the candidate
// loop triggers no menu item and passes the flag on to the command calls.
bool KeyBindings::handleKeyEvent(const Event& event, bool dryRun)
{
    if (event.type() != EventType::KeyDown)
        return false;
    // While the event is on the stack, handlingEvent() can return it to the conflict menu and to
    // custom responders. It must be matched by popEvent(), so there is no return between the two.
    pushEvent(event);

    const BindingIndex& bindings = index();
    QStringList keys = KeyEquivalents::keyEquivalentStrings(event.qtEvent());
    const QString anyKey { QChar(BindingIndex::AnyKey) };
    // Appended last, so bindings for the actual key come before those for any key.
    if (bindings.containsKey(anyKey))
        keys.append(anyKey);
    QList<KeyBindingPtr> candidates;
    QSet<const KeyBinding*> seen;
    for (const QString& key : std::as_const(keys)) {
        if (key.isEmpty())
            continue;
        for (const KeyBindingPtr& binding : bindings.bindingsForKey(key)) {
            // One press can have several key strings, and a binding may be found under more than
            // one of them. It must be tried once.
            if (!seen.contains(binding.get())) {
                seen.insert(binding.get());
                candidates.append(binding);
            }
        }
    }

    int response = Negative;
    // Without candidates the loop is skipped, but the event is still popped and the notification
    // still posted.
    bool decided = candidates.isEmpty();
    // Even if this returns false it may have shortened the list that the loop below goes through.
    if (candidates.size() > 1 && handleConflictingBindings(candidates)) {
        response = Positive;
        decided = true;
    }
    bool askedForResponder = false;
    QObject* responder = nullptr;
    // Looks for the responder when it is first needed and remembers the answer, even a null one.
    // Menu items are triggered without it.
    auto firstResponder = [&] {
        if (!askedForResponder) {
            responder = firstResponderForEvent(event);
            askedForResponder = true;
        }
        return responder;
    };
    for (qsizetype i = 0; !decided && i < candidates.size(); ++i) {
        // Candidates may run commands that change the sets: hold each binding while it runs.
        const KeyBindingPtr binding = candidates.at(i);
        const QString command = binding->command();
        if (!command.isEmpty()) {
            // A plain command ends the search whether it succeeds or not. A compound command that
            // answers Negative passes the turn to the next candidate.
            decided = true;
            // A command moved off its default key leaves "noop" there: the key is taken, so that
            // the menu item's own shortcut does not still run the command.
            if (command == BindingIndex::noopCommand()) {
                response = Positive;
                break;
            }
            // Commands and menu paths share one lookup: if the main menu has the item, it is
            // triggered there. If the item turns out disabled, the response stays Negative and the
            // key is not taken.
            if (QAction* item = m_menuPaths.menuItemForPath(command, m_menuPaths.mainMenu())) {
                if (QMenu* menu = MenuPaths::menuOfItem(item)) {
                    Responder::validateMenuItems(menu);
                    if (item->isEnabled()) {
                        if (!dryRun)
                            item->trigger();
                        response = Positive;
                    }
                } else {
                    if (!dryRun)
                        item->trigger();
                    response = Positive;
                }
                break;
            }
            const QString selector = m_registry.selectorForCommandName(command);
            const unsigned options = m_registry.optionsForCommand(selector);
            // Three cases cannot be called here: a menu path that led to no item, a press without
            // a responder, and a command that needs arguments, since a plain binding has none to
            // give.
            if (command.contains(u'/') || !firstResponder() || (options & CommandOption::TakesArguments))
                break;
            QVariant result;
            if (!trySelector(selector, firstResponder(), dryRun, {}, &result))
                break;
            // A command that returns a result can decline the key by returning 0: the response
            // stays Negative and the press goes on. Any other result, or a command without this
            // option, takes the key.
            if (!((options & CommandOption::ReturnsResult) && isZeroNumber(result)))
                response = Positive;
            break;
        }
        QVariantList list;
        if (binding->hasCompoundCommandArray())
            list = binding->compoundCommandArray();
        else if (binding->hasCompoundCommandDictionary())
            list = { binding->compoundCommandDictionary() };
        // Moves on to the next candidate, since nothing was tried.
        if (list.isEmpty() || !firstResponder())
            continue;
        const int result = performCompoundCommands(list, binding.get(), firstResponder(), dryRun);
        if (result == Positive) {
            response = Positive;
            decided = true;
        } else if (result == ErrorResult) {
            showCompoundCommandError(list);
            // The key counts as taken after a failure too, so the press does not also act
            // elsewhere once the user has seen the message.
            response = Positive;
            decided = true;
        }
    }

    // Popped before the notification, so that for its observers this event is no longer the one
    // being handled.
    popEvent();
    // Posted for each key-down that gets here, taken or not; observers tell the cases apart by
    // "response".
    NotificationCenter::defaultCenter().post(DidHandleKeyEventNotification, nullptr,
        { { QStringLiteral("response"), response }, { QStringLiteral("event"), QVariant::fromValue(event) } });
    return response == Positive;
}

// Runs the steps through the interpreter unless a custom responder steps in. The result is one of
// the CompoundCommandResult values or a non-zero number the custom responder chose.
int KeyBindings::performCompoundCommands(const QVariantList& list, KeyBinding* binding, QObject* responder, bool dryRun)
{
    // A step source that was set takes the place of waiting for real key presses.
    std::function<QStringList()> keySource = m_keyStepSource;
    if (!keySource) {
        keySource = [] {
            QStringList keys;
            // Waits for the next key-down of a sequence and stops at the first one. If the loop
            // ends without a key, the list stays empty.
            EventFunnel::shared().loopForKeyEventsWithHandler([&keys](const Event& keyDown, bool* stop) {
                keys = KeyEquivalents::keyEquivalentStrings(keyDown.qtEvent());
                *stop = true;
                return std::optional<Event>();
            });
            return keys;
        };
    }
    // The lambda refers to local variables, so a custom responder may call it during
    // keyBindingsOverrideCommands() but must not keep it.
    auto perform = [&] { return CompoundCommandInterpreter(*this, binding, responder, dryRun, keySource).run(list); };
    auto* custom = customResponderFor(responder);
    if (!custom)
        return perform();
    // Lets a custom responder send the current key event on its normal way. Outside of event
    // handling there is no such event and the call does nothing.
    auto sendEventNormally = [this] {
        const Event* event = handlingEvent();
        if (event && event->qtEvent() && event->receiver() && ApplicationBase::instance())
            ApplicationBase::instance()->superSendEvent(event->receiver(), event->qtEvent());
    };
    const std::optional<int> result = custom->keyBindingsOverrideCommands(list, perform, sendEventNormally);
    // No value means that the custom responder did not take over, so the commands run as usual. A
    // value of 0 becomes Negative, and others are passed on unchanged.
    if (!result)
        return perform();
    return *result == 0 ? Negative : *result;
}

// Runs the first compound command with this title, the active set before the global one. True
// means that it was found and started; its own result is not reported.
bool KeyBindings::callCompoundCommand(const QString& title, QObject* responder)
{
    if (title.isEmpty())
        return false;
    for (KeyBindingSet* set : { m_activeSet, m_globalSet }) {
        if (!set)
            continue;
        for (const KeyBindingPtr& binding : set->keyBindings()) {
            if (binding->title() != title || !binding->hasCompoundCommandArray())
                continue;
            QObject* target = responder ? responder : Responder::firstResponder();
            if (!target)
                return false;
            // The command may change the sets, which could release the binding while it is still
            // in use.
            const KeyBindingPtr held = binding;
            performCompoundCommands(held->compoundCommandArray(), held.get(), target, false);
            return true;
        }
    }
    return false;
}

// Finds the title by comparing the failed list with the bindings of both sets. If no binding
// matches, the message speaks of a key binding command in general.
void KeyBindings::showCompoundCommandError(const QVariantList& list)
{
    QString title;
    bool found = false;
    for (KeyBindingSet* set : { m_activeSet, m_globalSet }) {
        for (const KeyBindingPtr& binding : set ? set->keyBindings() : QList<KeyBindingPtr>()) {
            const bool own = binding->hasCompoundCommandArray() && binding->compoundCommandArray() == list;
            const bool inDictionary = binding->hasCompoundCommandDictionary()
                && binding->compoundCommandDictionary().values().contains(QVariant(list));
            if (own || inDictionary) {
                title = binding->title();
                found = true;
                break;
            }
        }
        // The break above leaves just the inner loop. The flag is tested instead of the title,
        // because the binding found may have an empty title.
        if (found)
            break;
    }
    const QString what
        = found ? QStringLiteral("the key binding command \"%1\"").arg(title) : QStringLiteral("a key binding command");
    const QString message = QStringLiteral("An error occurred when performing %1.").arg(what);
    const QString informative = QStringLiteral(
        "Check that all commands called have arguments that are valid and of the correct number and type. "
        "Configure key binding commands in Quorvel Preferences -> Keyboard -> Compound Commands.");
    // A presenter that was set receives both texts in place of the alert.
    if (m_errorPresenter)
        m_errorPresenter(message, informative);
    else
        Alert::quickMessage(message, nullptr, informative, false, nullptr);
}

} // namespace qv

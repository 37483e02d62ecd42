/*
 * Runs named scripting commands on an editor. Installation puts a handler for the vocabulary's
 * names in the shared command table; a handler finds or makes the editor's scripting child and
 * passes it the selector with its arguments. A composed command is split into components that fill
 * in one search description from left to right, which testStrings then carries out. Other commands
 * are offered to four families in turn until one reports them handled. The installed manager and
 * the two hooks are shared by all editors, while a typed key is kept in the state of the current
 * run.
 */
#include "keybindings/scripting/editor_scripting.h"

#include "editor/view/editor.h"
#include "foundation/string_lines.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting_vocabulary.h"
#include "keybindings/scripting/named_texts.h"
#include "keybindings/scripting/scripting_arguments.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"

#include <algorithm>

namespace qv {

using namespace scripting;

// Starts out empty, and showDebugAlert then falls back to its own message box.
EditorScripting::DebugAlert& EditorScripting::debugAlertHook()
{
    static DebugAlert alert;
    return alert;
}

EditorScripting::KeySource& EditorScripting::keySourceHook()
{
    static KeySource source;
    return source;
}

// Passing an empty function brings the default message box back.
void EditorScripting::setDebugAlert(DebugAlert alert)
{
    debugAlertHook() = std::move(alert);
}

void EditorScripting::setTypedKeySource(KeySource source)
{
    keySourceHook() = std::move(source);
}

// The pointer becomes null when the manager is destroyed, so callers must test it; showDebugAlert
// then uses the shared manager's registry.
QPointer<KeyBindings>& EditorScripting::manager()
{
    static QPointer<KeyBindings> installed;
    return installed;
}

void EditorScripting::install(KeyBindings& manager)
{
    // This and the vocabulary registration run on every call, so a later manager replaces the
    // earlier one and gets its names too. What follows touches process-wide tables and must run
    // once only.
    EditorScripting::manager() = &manager;
    EditorScriptingVocabulary::registerWith(manager.registry());
    static bool done = false;
    if (done)
        return;
    done = true;
    CommandTable& table = CommandTable::shared();
    const QMetaObject* cls = &Editor::staticMetaObject;
    auto add = [&](const QString& selector) {
        // The handler outlives this loop, so it holds its own copy of the selector. The number of
        // colons is the argument count: a selector with two colons is registered as taking two.
        // The cast relies on the entry being registered under the Editor class.
        table.add(cls, selector, int(selector.count(u':')), [selector](QObject* receiver, const QVariantList& args) {
            return EditorScripting::forEditor(*static_cast<Editor*>(receiver)).perform(selector, args);
        });
    };
    for (const QString& name : EditorScriptingVocabulary::commands())
        add(name);
    // Both groups of extra methods share the handler above; a method without a result simply
    // answers an invalid QVariant.
    for (const QString& name : EditorScriptingVocabulary::extraMethodsNoResult().selectors)
        add(name);
    for (const QString& name : EditorScriptingVocabulary::extraMethodsWithResult().selectors)
        add(name);
    // The manager refuses text-inserting commands to a responder whose isEditable answers false, so a
    // command list that made the editor not editable cannot insert into it.
    table.add(cls, QStringLiteral("isEditable"), 0,
        [](QObject* receiver, const QVariantList&) { return QVariant(static_cast<Editor*>(receiver)->isEditable()); });
    // Any object that is not an Editor gets null here. For an editor the scripting child is made
    // on the first request.
    addCustomResponderProvider([](QObject* object) -> KeyBindingsCustomResponder* {
        auto* editor = qobject_cast<Editor*>(object);
        return editor ? &EditorScripting::forEditor(*editor) : nullptr;
    });
}

EditorScripting& EditorScripting::forEditor(Editor& editor)
{
    // The lookup is limited to direct children, which is where the constructor's parent argument
    // puts the object. This keeps one instance per editor, and the editor deletes it.
    if (auto* existing = editor.findChild<EditorScripting*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new EditorScripting(editor);
}

EditorScripting::EditorScripting(Editor& editor)
    : QObject(&editor)
    , m_editor(editor)
{
    // This notification closes an editing batch that a successful command list left open. A
    // missing "response" entry reads as 0.
    m_keyEventObserver = NotificationCenter::defaultCenter().addObserver(
        KeyBindings::DidHandleKeyEventNotification, nullptr, [this](const Notification& notification) {
            keyBindingsDidHandleKeyEvent(notification.userInfo.value(QStringLiteral("response")).toInt());
        });
}

EditorScripting::~EditorScripting() = default;

QVariant EditorScripting::perform(const QString& selector, const QVariantList& arguments)
{
    if (EditorScriptingVocabulary::commands().contains(selector))
        return performComposedCommand(selector, arguments);
    return performExtra(selector, arguments);
}

QVariant EditorScripting::performExtra(const QString& selector, const QVariantList& arguments)
{
    bool handled = false;
    // A family that doesn't know the selector must leave handled false so that the next one is
    // asked. The order decides if two families accept the same selector.
    QVariant result = performSelectionCommand(selector, arguments, &handled);
    if (!handled)
        result = performTextCommand(selector, arguments, &handled);
    if (!handled)
        result = performNumberCommand(selector, arguments, &handled);
    if (!handled)
        result = performStateCommand(selector, arguments, &handled);
    return result;
}

QString EditorScripting::selectedTextOfFirstRange() const
{
    const Range first = m_editor.selectedRanges().value(0);
    return m_editor.textInRange(first);
}

// Components that say what to find change only their own option bits and those for where to look
// change only the direction, so these two kinds may come in either order. Unknown components are
// skipped.
QVariant EditorScripting::performComposedCommand(const QString& selector, const QVariantList& arguments)
{
    using namespace ComposedSearchOption;
    const QStringList components = EditorScriptingVocabulary::componentsForCommand(selector);
    const QString text = m_editor.text();
    const Index length = text.size();
    // Positions below are measured from the first selected range. With a length of 10 and a
    // selection at 3 of length 2, a backward search covers {0, 3} and a forward one {5, 5}.
    const Range selection = m_editor.selectedRanges().value(0);
    const Index s = selection.location;
    const Index n = selection.length;

    ComposedSearch search;
    search.range = { 0, length };
    qsizetype cursor = 0;
    QString position;
    // Each component ending in a colon takes the next argument, so "text:", "inScope:" and
    // "replace:" use arguments 0, 1 and 2. A missing argument arrives as an invalid QVariant.
    auto argument = [&] { return arguments.value(cursor++); };
    auto backwards = [&](bool on) {
        if (on)
            search.options |= Backwards;
        else
            search.options &= ~Backwards;
    };
    for (const QString& c : components) {
        if (c.isEmpty())
            continue;
        if (c == QLatin1String("test")) {
            search.select = false;
        } else if (c == QLatin1String("find")) {
            search.select = true;
        } else if (c == QLatin1String("text:")) {
            search.strings = argument();
            search.options &= ~RegularExpression;
        } else if (c == QLatin1String("textIgnoreCase:")) {
            search.strings = argument();
            search.options = (search.options | CaseInsensitive) & ~RegularExpression;
        } else if (c == QLatin1String("scope:")) {
            search.strings = argument();
            search.options &= ~(CaseInsensitive | RegularExpression);
            search.scope = true;
        } else if (c == QLatin1String("regularExpression:")) {
            search.strings = argument();
            search.options |= RegularExpression;
        } else if (c == QLatin1String("selectedText")) {
            search.strings = selectedTextOfFirstRange();
            search.options &= ~RegularExpression;
        } else if (c == QLatin1String("copiedTextWithName:")) {
            const QVariant name = argument();
            // The local variable text hides the method of that name, hence the explicit this.
            search.strings = this->text(name.typeId() == QMetaType::QString ? name : QVariant(QString()));
            search.options &= ~RegularExpression;
        } else if (c == QLatin1String("typedCharacter")) {
            // This may wait for a key press. The case and regular expression bits stay as earlier
            // components left them.
            search.strings = typedCharacter();
        } else if (c == QLatin1String("toBeginningOfDocument") || c == QLatin1String("backwards")
            || c == QLatin1String("backwardsAnchored") || c == QLatin1String("locallyBackwards")) {
            search.range = { 0, s };
            backwards(true);
            // The range ends where the selection starts, so an end anchor demands a match that
            // touches the selection.
            if (c == QLatin1String("backwardsAnchored"))
                search.endAnchor = true;
            if (c == QLatin1String("locallyBackwards"))
                search.matchPredicate = ComposedMatchPredicate::Local;
        } else if (c == QLatin1String("toBeginningOfLine")) {
            backwards(true);
            const Index lineStart = lineStartForLocation(text, s);
            search.range = { lineStart, s - lineStart };
        } else if (c == QLatin1String("inSelection") || c == QLatin1String("selected")) {
            backwards(false);
            search.range = selection;
            // Remembered for a later "is" or "not", which picks its anchors by it.
            position = c;
        } else if (c == QLatin1String("inSelectionBackwards")) {
            backwards(true);
            search.range = selection;
        } else if (c == QLatin1String("toEndOfLine")) {
            backwards(false);
            const Range lines = lineRangeForRange(text, selection);
            search.range = { s + n, std::max<Index>(lines.end() - (s + n), 0) };
        } else if (c == QLatin1String("toEndOfDocument") || c == QLatin1String("forwards")
            || c == QLatin1String("forwardsAnchored") || c == QLatin1String("locallyForwards")
            || c == QLatin1String("succeeding")) {
            backwards(false);
            search.range = { s + n, length - (s + n) };
            if (c == QLatin1String("forwardsAnchored"))
                search.startAnchor = true;
            if (c == QLatin1String("locallyForwards"))
                search.matchPredicate = ComposedMatchPredicate::Local;
            position = c;
        } else if (c == QLatin1String("preceding")) {
            search.range = { 0, s };
            backwards(true);
            position = c;
        } else if (c == QLatin1String("toSelectionWithName:") || c == QLatin1String("locallyToSelectionWithName:")) {
            const QVariant name = argument();
            const QList<Range> saved
                = name.typeId() == QMetaType::QString ? savedRangesForName(name.toString()) : QList<Range>();
            // An unknown, empty or non-string name makes the current selection the range.
            if (saved.isEmpty()) {
                backwards(false);
                search.range = selection;
            } else {
                // The saved ranges count as one enclosing range. With the selection at 10 of
                // length 2, saved ranges {4, 3} and {20, 5} enclose {4, 21}; that starts before
                // 10, so the search runs backwards over {4, 6}. With {20, 5} alone it runs
                // forwards over {12, 13}.
                Range enclosing = saved.first();
                for (Range r : saved)
                    enclosing = unionRange(enclosing, r);
                if (enclosing.location < s) {
                    backwards(true);
                    search.range = { enclosing.location, s - enclosing.location };
                } else {
                    backwards(false);
                    // A saved range that ends within the selection leaves nothing ahead to search,
                    // so the selection itself is used.
                    search.range = enclosing.end() <= s + n ? selection : Range(s + n, enclosing.end() - (s + n));
                }
            }
            if (c.startsWith(QLatin1String("locally")))
                search.matchPredicate = ComposedMatchPredicate::Local;
        } else if (c == QLatin1String("is") || c == QLatin1String("not")) {
            // The position component must come earlier in the name. "preceding" keeps only the end
            // anchor and "succeeding" only the start anchor, so the match must touch the
            // selection; any other position sets both, and the match must fill the range.
            search.startAnchor = position != QLatin1String("preceding");
            search.endAnchor = position != QLatin1String("succeeding");
            search.negated = c == QLatin1String("not");
        } else if (c == QLatin1String("contains") || c == QLatin1String("containsNot")) {
            search.startAnchor = search.endAnchor = false;
            search.negated = c == QLatin1String("containsNot");
        } else if (c == QLatin1String("inScope:")) {
            search.inScope = argument();
        } else if (c == QLatin1String("replace:")) {
            search.replace = argument();
            // An invalid replacement means that nothing is replaced, so a missing argument is
            // turned into empty text to keep this a replacing command.
            if (!search.replace.isValid())
                search.replace = QString();
            search.limit = ComposedSearch::Unlimited;
        } else if (c == QLatin1String("replaceOnce:")) {
            search.replace = argument();
            if (!search.replace.isValid())
                search.replace = QString();
            search.limit = 1;
        }
    }
    // The location is limited first because the room left for the length depends on it. With a
    // length of 10, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    search.range.location = std::clamp<Index>(search.range.location, 0, length);
    search.range.length = std::clamp<Index>(search.range.length, 0, length - search.range.location);
    return testStrings(search);
}

qsizetype EditorScripting::selectionIndex() const
{
    // No selections are recorded outside a per-selection run, and registers then use slot 0.
    const EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
    return state.selections ? state.selectionsRange.location : 0;
}

QString EditorScripting::typedCharacter()
{
    EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
    const QString key = QStringLiteral("typedCharacter");
    // Testing for the key rather than for non-empty text means that a wait which gave no
    // characters is not repeated for the next selection.
    if (state.extraData.contains(key))
        return state.extraData.value(key).toString();
    QString characters;
    if (keySourceHook()) {
        characters = keySourceHook()();
    } else {
        // The first key down ends the loop. If the loop ends without one, the characters stay
        // empty.
        EventFunnel::shared().loopForKeyEventsWithHandler([&characters](const Event& keyDown, bool* stop) {
            characters = keyDown.characters();
            *stop = true;
            return std::optional<Event>();
        });
    }
    // Return arrives as a carriage return and is turned into the newline character for the search.
    if (characters == QLatin1String("\r"))
        characters = QStringLiteral("\n");
    // Stored only during a run, so a call outside one never leaves a stale key for later commands.
    if (state.isRunning())
        state.extraData.insert(key, characters);
    return characters;
}

} // namespace qv

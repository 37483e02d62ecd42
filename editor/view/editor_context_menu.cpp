// The editor's context menu (its own groups around the text view's edit items), menu validation, the
// web search for a selection and copying links.
#include "editor/view/editor.h"
#include "editor/view/editor_editing_commands.h"
#include "editor/view/editor_spelling.h"
#include "platform/action_registry.h"
#include "platform/event.h"
#include "platform/pasteboard.h"
#include "platform/responder.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_view_delegate.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <typeinfo>

namespace qv {

namespace {

// The selected text leaves the machine, so only over https.
const QString WebSearchURL = QStringLiteral("https://duckduckgo.com/");

// The value is of no interest; initialising this constant runs the lambda, which registers the
// actions during static initialisation.
const bool editorActionsRegistered = [] {
    ActionRegistry& registry = ActionRegistry::shared();
    QV_REGISTER_ACTION(registry, Editor, "toggleBreakpoint:", toggleBreakpoint);
    QV_REGISTER_ACTION(registry, Editor, "copyWithColors:", copyWithColors);
    QV_REGISTER_ACTION(registry, Editor, "pasteAndPreserveFormatting:", pasteAndPreserveFormatting);
    QV_REGISTER_ACTION(registry, Editor, "performGoogleSearchFromContextMenu:", performGoogleSearchFromContextMenu);
    QV_REGISTER_ACTION(registry, Editor, "copySelectedLink:", copySelectedLink);
    QV_REGISTER_ACTION(registry, Editor, "undo:", undo);
    QV_REGISTER_ACTION(registry, Editor, "redo:", redo);
    QV_REGISTER_ACTION(registry, Editor, "print:", print);
    registry.setValidator(
        &Editor::staticMetaObject, [](QObject* receiver, const QString& selector) -> std::optional<bool> {
            // An answer from the editing commands wins; the list below is consulted only when they
            // have none.
            if (const auto editing = EditorEditingCommands::validate(*static_cast<Editor*>(receiver), selector))
                return editing;
            // Selectors with a branch of their own in validateMenuItem. For others the answer is
            // nullopt rather than that method's fallback, which would report unknown actions as
            // enabled.
            static const QSet<QString> validated { QStringLiteral("copy:"), QStringLiteral("cut:"),
                QStringLiteral("copyWithColors:"), QStringLiteral("complete:"), QStringLiteral("undo:"),
                QStringLiteral("redo:"), QStringLiteral("toggleBreakpoint:") };
            if (!validated.contains(selector))
                return std::nullopt;
            // Validation by selector has no menu item, so a temporary one carries the selector
            // through validateMenuItem. Titles and enabled states set on it vanish with it.
            QAction probe;
            Responder::setItemAction(&probe, selector, receiver);
            return static_cast<Editor*>(receiver)->validateMenuItem(&probe);
        });
    return true;
}();

// Compares the dynamic type, so an instance of exactly the base class counts as none and a
// subclass counts as a controller.
bool hasCompletionController(const Editor& editor)
{
    // The do-nothing stand-in is no controller.
    const EditorCompletionController& controller = editor.completionController();
    return typeid(controller) != typeid(EditorCompletionController);
}

// The item becomes a child of the menu but is not inserted in it; the caller adds it or deletes
// it.
QAction* itemWithAction(QMenu* menu, const QString& title, const QString& selector, QObject* target)
{
    auto* item = new QAction(title, menu);
    Responder::setItemAction(item, selector, target);
    return item;
}

// An empty menu gets no separator either, so groups that turn out empty leave neither a leading
// nor a doubled one.
void addSeparatorUnlessLast(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    if (!actions.isEmpty() && !actions.last()->isSeparator())
        menu->addSeparator();
}

} // namespace

QList<QAction*> Editor::otherPriorityMenuItems(QMenu* menu)
{
    // The word of the first clickable editable range: choosing the item edits all its occurrences.
    if (m_editableHighlightedRangesClickableRects.isEmpty())
        return {};
    // The first member of the clickable entry is the key into m_editableHighlightedRanges.
    const QString word
        = textInRange(m_editableHighlightedRanges.value(m_editableHighlightedRangesClickableRects.first().first));
    QString key;
    auto* item = new QAction(editHighlightedRangeWordLabelStringForWord(word, &key), menu);
    // The word is captured by value, so the item edits the word it was titled with even if the
    // highlighted ranges change while the menu is open.
    connect(item, &QAction::triggered, this, [this, word] { editHighlightedRangeWord(word); });
    // The key comes in the desktop's form ("Ctrl+E"), which is also Qt's portable one.
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
    if (!sequence.isEmpty())
        item->setShortcut(sequence);
    return { item };
}

QList<QAction*> Editor::otherLowPriorityMenuItems(QMenu* menu)
{
    // Unlike the other items built here, this one has no fixed target.
    QAction* item = itemWithAction(menu, tr("Show Color Scopes"), QStringLiteral("showColorScope:"), nullptr);
    item->setShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_P));
    return { item };
}

// Items are created unattached to the menu's list: menuForEvent shows them only after checking the
// scope of the selection and deletes them otherwise.
QList<QAction*> Editor::sourceEditingContextMenuItems(QMenu* menu)
{
    QAction* autoIndent = itemWithAction(menu, tr("Auto-Indent"), QStringLiteral("autoIndent:"), this);
    QAction* right = itemWithAction(menu, tr("Shift Right"), QStringLiteral("shiftRightSelection:"), this);
    right->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    QAction* left = itemWithAction(menu, tr("Shift Left"), QStringLiteral("shiftLeftSelection:"), this);
    left->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    QAction* comment = itemWithAction(menu, tr("Un/Comment Lines"), QStringLiteral("toggleCommentedSelection:"), this);
    return { autoIndent, right, left, comment };
}

// Puts the groups together in display order: spelling, highlighted word, completion, debugging,
// documentation, web search, source editing, then the text view's edit items. The delegate sees
// the result last and may replace or refuse it. A null result means that no menu is to open.
QMenu* Editor::menuForEvent(const Event& event)
{
    const std::uint64_t flags = event.modifierFlags();
    const QVariantList masks = m_preferences ? m_preferences->multipleSelectionsEventMasks() : QVariantList();
    // That click works on the selections and opens no menu.
    if ((flags & EventModifier::Control) && matchingMultipleSelectionsMask(flags, masks))
        return nullptr;
    // Comes before the items are built, since several of them depend on the latest selected range.
    selectEditorPlaceholderCellWithMouseEvent(event);
    // The text view's own items, built without the delegate, which is asked once at the end.
    TextViewDelegate* delegate = this->delegate();
    setDelegate(nullptr);
    QMenu* inherited = TextView::menuForEvent(event);
    // The delegate has to be put back here, or the editor would go on without one after the menu
    // closes.
    setDelegate(delegate);
    const QList<QAction*> editItems = inherited->actions();

    auto* menu = new QMenu(this);
    // Reparenting ties the lifetime of the items to the menu, whoever created them.
    const auto addAll = [menu](const QList<QAction*>& items) {
        for (QAction* item : items) {
            item->setParent(menu);
            menu->addAction(item);
        }
    };
    // At prose, the spelling items lead (guesses for a misspelled word, ignore and learn, and the switch
    // off), as the text view's own menu offers them; elsewhere there are none.
    if (m_spelling && m_textStorage) {
        const Index at = characterIndexForEditorPoint(event.location() + QPointF(bandOrigin()), false);
        const Index length = m_textStorage->length();
        // The range covers the clicked character, or is empty at the end of the text. In a text of
        // length 10, index 4 gives {4, 1} and index 10 gives {10, 0}.
        const QList<QAction*> spelling
            = m_spelling->contextMenuItems(at, { std::min(at, length), at < length ? 1 : 0 }, menu);
        addAll(spelling);
        if (!spelling.isEmpty())
            addSeparatorUnlessLast(menu);
    }
    const QList<QAction*> priority = otherPriorityMenuItems(menu);
    addAll(priority);
    if (!priority.isEmpty())
        addSeparatorUnlessLast(menu);
    if (isEditable()) {
        QAction* complete = itemWithAction(menu, tr("Show Completions"), QStringLiteral("complete:"), this);
        complete->setShortcut(QKeySequence(Qt::Key_Escape));
        // Without a completion controller the item is left out rather than shown greyed. It is
        // already a child of the menu, so it is deleted instead of lingering there unseen.
        if (validateMenuItem(complete))
            menu->addAction(complete);
        else
            delete complete;
    }
    addAll(debuggingContextMenuItems(menu));
    addAll(docsContextMenuItems(menu));
    if (latestSelectedRange().length > 0)
        menu->addAction(
            itemWithAction(menu, tr("Search the Web"), QStringLiteral("performGoogleSearchFromContextMenu:"), this));
    addSeparatorUnlessLast(menu);
    const QList<QAction*> source = isEditable() ? sourceEditingContextMenuItems(menu) : QList<QAction*>();
    if (!source.isEmpty() && m_textStorage) {
        const ScopeSelector::Ptr selector
            = ScopeSelector::compile(QStringLiteral("source|text=source"), QStringLiteral("syntax"));
        // The scope is tested at the latest selected range, not at the clicked point.
        if (m_textStorage->matchesScopeSelector(*selector, latestSelectedRange())) {
            addAll(source);
            addSeparatorUnlessLast(menu);
        } else {
            qDeleteAll(source);
        }
    } else {
        qDeleteAll(source);
    }
    // editItems is a copy of the list, so removing actions from the inherited menu does not
    // disturb the loop. The items must be reparented before that menu is deleted, because a
    // QObject deletes its children.
    for (QAction* item : editItems) {
        inherited->removeAction(item);
        item->setParent(menu);
        menu->addAction(item);
        // Sets the enabled state against this editor's own rules, such as cut: needing an editable
        // text.
        validateMenuItem(item);
    }
    delete inherited;
    if (delegate) {
        // The delegate may answer this menu, another one or null. In the last two cases the menu
        // built here is scheduled for deletion, and null ends the request without a menu.
        QMenu* answer = delegate->textViewMenu(this, menu, event, latestSelectedRange().location);
        if (answer != menu)
            menu->deleteLater();
        menu = answer;
        if (!menu)
            return nullptr;
    }
    const QList<QAction*> low = otherLowPriorityMenuItems(menu);
    if (!low.isEmpty() && !low.first()->isSeparator())
        addSeparatorUnlessLast(menu);
    addAll(low);
    return menu;
}

// With an empty name webSearchUrl searches for the selected text alone.
QString Editor::webSearchLanguageName(Index) const
{
    return {};
}

QUrl Editor::webSearchUrl(const QString& languageName, const QString& text)
{
    // The two-argument form of arg() fills both places in one pass, so a "%1" inside the selected
    // text is kept as it is.
    QString query = languageName.isEmpty() ? text : QStringLiteral("%1 %2").arg(languageName, text);
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Runs of white space, line breaks included, become one plus sign. Language "Swift" and text
    // "map  filter" give "Swift+map+filter".
    query.replace(whiteSpace, QStringLiteral("+"));
    QUrl url(WebSearchURL);
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("q"), query);
    url.setQuery(items);
    return url;
}

void Editor::performGoogleSearchFromContextMenu(QObject*)
{
    // The same range decides whether the menu offers the search; this test also covers calls that
    // reach the action by its selector.
    const Range range = latestSelectedRange();
    if (range.length == 0)
        return;
    QDesktopServices::openUrl(webSearchUrl(webSearchLanguageName(range.location), textInRange(range)));
}

// Goes through the selected ranges in order and copies the first link found as plain text, then
// stops. Carets are passed over, and without a link the command acts as an ordinary copy.
void Editor::copySelectedLink(QObject* sender)
{
    if (m_textStorage) {
        for (Range range : selectedRanges()) {
            QVariant link;
            if (range.length > 0) {
                m_textStorage->enumerateAttribute(LinkAttributeName, range,
                    AttributeEnumerationOption::LongestEffectiveRangeNotRequired,
                    [&](const QVariant& value, Range, bool* stop) {
                        // Stretches without a link can be reported with an invalid value, so the
                        // search goes on until a valid one turns up.
                        if (value.isValid()) {
                            link = value;
                            *stop = true;
                        }
                    });
            }
            if (link.isValid()) {
                // The attribute may hold a QUrl or a string; both end up as text on the
                // pasteboard.
                const QString text = link.typeId() == QMetaType::QUrl ? link.toUrl().toString() : link.toString();
                writeString(text, Pasteboard::generalPasteboard());
                return;
            }
        }
    }
    copy(sender);
}

// The branches may adjust the item's title or check mark and set enabled. If enabled stays unset,
// the text view rules further down decide. The outcome is both applied to the item and returned,
// which the validator registered above relies on.
bool Editor::validateMenuItem(QAction* item)
{
    const QString action = Responder::itemAction(item);
    std::optional<bool> enabled;
    if (action == QLatin1String("copyWithColors:") || action == QLatin1String("copy:")
        || action == QLatin1String("cut:")) {
        const QList<Range> ranges = selectedRanges();
        // One non-empty range among several is enough; cut: also needs an editable text.
        enabled = std::any_of(ranges.begin(), ranges.end(), [](Range r) { return r.length > 0; })
            && (action != QLatin1String("cut:") || isEditable());
    } else if (action == QLatin1String("complete:")) {
        enabled = hasCompletionController(*this);
    } else if (action == QLatin1String("undo:")) {
        item->setText(EditorHistory::undoMenuTitleForUndoActionName(m_history.undoActionName()));
        enabled = m_history.canUndo();
    } else if (action == QLatin1String("redo:")) {
        item->setText(EditorHistory::redoMenuTitleForUndoActionName(m_history.redoActionName()));
        enabled = m_history.canRedo();
    } else if (action == QLatin1String("syntaxMenuItemClicked:")) {
        item->setCheckable(true);
        // Marks the item whose data equals the current grammar. This branch leaves enabled unset
        // and so goes on to the fallback.
        item->setChecked(item->data().toString() == m_grammar);
    } else if (action == QLatin1String("toggleBreakpoint:")) {
        // Breakpoints are nullopt until a list is set, and an empty list counts as set, so the
        // first breakpoint can be added.
        enabled = breakpoints().has_value();
    }
    if (!enabled) {
        // Everything else as the text view validates it.
        if (const ActionRegistry::Entry* own = ActionRegistry::shared().ownEntry(&TextView::staticMetaObject, action)) {
            Q_UNUSED(own);
            // For actions the text view registers, only paste: can fail here: it needs an editable
            // text and a readable type on the pasteboard. In a read-only editor paste: gives
            // false, while another registered action gives true.
            enabled = !(action == QLatin1String("paste:"))
                || (isEditable()
                    && !Pasteboard::generalPasteboard().availableTypeFromArray(readablePasteboardTypes()).isEmpty());
        } else {
            enabled = true;
        }
    }
    item->setEnabled(*enabled);
    return *enabled;
}

// The action can be reached by its selector without a validated menu item, so an empty history is
// checked here again and answered with a beep.
void Editor::undo(QObject*)
{
    if (m_history.canUndo())
        m_history.undo();
    else
        beep();
}

void Editor::redo(QObject*)
{
    if (m_history.canRedo())
        m_history.redo();
    else
        beep();
}

} // namespace qv

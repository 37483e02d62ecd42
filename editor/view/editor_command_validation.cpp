// Menu validation of the editor's text commands: an item is enabled only when its command would do
// something, and Undo and Redo name the change they would take back or make again.
#include "editor/history/editor_history.h"
#include "editor/view/editor.h"
#include "editor/view/editor_kill_ring.h"
#include "editor/view/editor_text_operations.h"
#include "platform/action_registry.h"
#include "platform/responder.h"

#include <QAction>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

// Commands that change the text, so that a read-only editor cannot run them.
bool changesText(const QString& selector)
{
    // A command missing here is not disabled by the read-only test in validateEditorItem.
    // splitSelectionByLines: is left out because it changes the text only when there are just
    // carets; it has its own test there.
    static const QSet<QString> names {
        QStringLiteral("yank:"),
        QStringLiteral("yankAndSelect:"),
        QStringLiteral("delete:"),
        QStringLiteral("deleteToMark:"),
        QStringLiteral("deleteToBeginningOfLine:"),
        QStringLiteral("deleteToEndOfLine:"),
        QStringLiteral("deleteToBeginningOfParagraph:"),
        QStringLiteral("deleteToEndOfParagraph:"),
        QStringLiteral("transpose:"),
        QStringLiteral("transposeWords:"),
        QStringLiteral("insertTextAndSelect:"),
        QStringLiteral("insertTabCharacter:"),
        QStringLiteral("insertNewlineCharacter:"),
        QStringLiteral("insertSelectionNumber:"),
        QStringLiteral("insertZeroIndexedSelectionNumber:"),
        QStringLiteral("insertNewlineBelow:"),
        QStringLiteral("insertNewlineBelowAndSelect:"),
        QStringLiteral("insertSnippet:"),
        QStringLiteral("pasteAndSelect:"),
    };
    return names.contains(selector);
}

// These are the three selectors that registerValidation registers in its loop; the two lists must
// stay in step, or an option would run without being validated by the text finder.
bool isFindOption(const QString& selector)
{
    return selector == QLatin1String("setTextFinderMatchingType:")
        || selector == QLatin1String("toggleTextFinderIgnoreCase:")
        || selector == QLatin1String("toggleTextFinderWrapAround:");
}

// Answers true or false where it can decide and nullopt where it has no opinion. The cast is
// unchecked and relies on the validator being registered for the Editor class.
std::optional<bool> validateEditorItem(QObject* receiver, QAction* item)
{
    auto* editor = static_cast<Editor*>(receiver);
    const QString selector = Responder::itemAction(item);
    const EditorHistory& history = editor->history();
    if (selector == QLatin1String("undo:")) {
        item->setText(EditorHistory::undoMenuTitleForUndoActionName(history.undoActionName()));
        return history.canUndo();
    }
    if (selector == QLatin1String("redo:")) {
        item->setText(EditorHistory::redoMenuTitleForUndoActionName(history.redoActionName()));
        return history.canRedo();
    }
    // Undo and redo are answered above from the history alone; a torn down editor gets no further
    // questions about its finder, marks or selections.
    if (editor->isTornDown())
        return std::nullopt;
    // An item without a tag property validates as action 0, since an invalid QVariant converts to
    // 0.
    if (selector == QLatin1String("performTextFinderAction:"))
        return editor->textFinder().validateAction(item->property("tag").toInt());
    if (isFindOption(selector))
        return editor->textFinder().validateFindOptionItem(item);
    // Must come before the kill ring and mark tests: yank: with a filled ring would otherwise be
    // enabled in a read-only editor.
    if (changesText(selector) && !editor->isEditable())
        return false;
    // The kill ring is asked through a static call, so the answer does not depend on this editor.
    if (selector == QLatin1String("yank:") || selector == QLatin1String("yankAndSelect:"))
        return !EditorKillRing::isEmpty();
    // selectToMark: leaves the text alone and so stays available in a read-only editor that has a
    // mark.
    if (selector == QLatin1String("selectToMark:") || selector == QLatin1String("deleteToMark:"))
        return !editor->marks().isEmpty();
    if (selector == QLatin1String("splitSelectionByLines:")) {
        // With carets only it opens a new line below.
        const QList<Range> ranges = editor->selectedRanges();
        // A read-only editor needs at least one non-empty range, because splitting that changes
        // just the selection.
        return editor->isEditable() || std::any_of(ranges.begin(), ranges.end(), [](Range r) { return r.length > 0; });
    }
    return std::nullopt;
}

} // namespace

// Installs the validator and the find actions under the Editor class, which is what makes the
// static casts in the callbacks valid.
void EditorTextOperations::registerValidation(ActionRegistry& registry)
{
    registry.setItemValidator(&Editor::staticMetaObject, validateEditorItem);
    // The find menu items and key bindings carry the find action's number as their tag.
    registry.registerAction(&Editor::staticMetaObject, QStringLiteral("performTextFinderAction:"),
        [](QObject* receiver, QObject* sender) {
            // Without a sender there is no tag to tell which find action is meant, so nothing
            // runs.
            if (sender)
                static_cast<Editor*>(receiver)->textFinder().performAction(sender->property("tag").toInt());
        });
    for (const char* option : { "setTextFinderMatchingType:", "toggleTextFinderIgnoreCase:", "toggleTextFinderWrapAround:" }) {
        const QString selector = QString::fromLatin1(option);
        // The selector is captured by value because the callback outlives the loop variable, and
        // it tells performFindOptionAction which of the three options to change.
        registry.registerAction(&Editor::staticMetaObject, selector, [selector](QObject* receiver, QObject* sender) {
            static_cast<Editor*>(receiver)->textFinder().performFindOptionAction(selector, sender);
        });
    }
}

} // namespace qv

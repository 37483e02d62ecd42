/*
 * Carries key presses, edits and menu actions from a find bar field to the driver held in
 * m_finder. Tab and Shift-Tab are caught in event(), the other special keys in keyPressEvent(),
 * and most of them go as selector strings through doCommand(), whose false result lets the field
 * fall back to its own handling. Typed text goes to fieldTextDidChange(), while undo and redo try
 * the editor first. The driver can disappear before the field, so each use of m_finder is guarded
 * by a null check.
 */
#include "find/bar/find_bar_field_editor.h"

#include "find/bar/find_bar_driver.h"
#include "platform/action_registry.h"
#include "platform/responder.h"

#include <QAction>
#include <QKeyEvent>

namespace qv {

FindBarFieldEditor::FindBarFieldEditor(FindBarDriver* finder, QWidget* parent)
    : LabeledSearchField(parent)
    , m_finder(finder)
{
    // textEdited, unlike textChanged, stays silent when the program calls setText(), so loading a
    // search into the field is not taken for typing.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_finder)
            m_finder->fieldTextDidChange(this);
    });
}

bool FindBarFieldEditor::doCommand(const QString& selector)
{
    return m_finder && m_finder->fieldDoCommand(this, selector);
}

// QWidget::event() turns Tab into a focus change before keyPressEvent() runs, so these two keys
// have to be caught here. Returning true consumes the key.
bool FindBarFieldEditor::event(QEvent* event)
{
    // Tab and Shift-Tab are the finder's, before the widget's focus chain sees them.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag says only where the key sits, so it must not count as a modifier.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier && doCommand(QStringLiteral("insertTab:")))
            return true;
        // Qt reports Shift-Tab as Key_Backtab with Shift still set, so a test for no modifiers
        // would never match here.
        if (key->key() == Qt::Key_Backtab && doCommand(QStringLiteral("insertBacktab:")))
            return true;
    }
    return LabeledSearchField::event(event);
}

void FindBarFieldEditor::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (returnKey && mods == Qt::NoModifier && m_finder && !m_finder->searchesAutomatically()) {
        // The field's editing, not the field: the one search that a finder searching only on request runs.
        m_finder->search(nullptr);
        return;
    }
    // Return with a modifier, or in a finder that searches automatically. A refused Return is
    // ignored so that it travels on to the parent widget; the line edit does not see it.
    if (returnKey) {
        if (!doCommand(QStringLiteral("insertNewline:")))
            event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (!doCommand(QStringLiteral("cancelOperation:")))
            LabeledSearchField::keyPressEvent(event);
        return;
    }
    // Taken before the base class, whose own handling would undo the field's text even when the
    // bar serves an editor.
    if (event->matches(QKeySequence::Undo)) {
        undo(nullptr);
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo(nullptr);
        return;
    }
    LabeledSearchField::keyPressEvent(event);
}

void FindBarFieldEditor::performTextFinderAction(QObject* sender)
{
    // A sender without a "tag" property reads as action 0; a null sender does nothing.
    if (m_finder && sender)
        m_finder->performAction(sender->property("tag").toInt());
}

void FindBarFieldEditor::setTextFinderMatchingType(QObject* sender)
{
    if (m_finder)
        m_finder->setTextFinderMatchingType(sender);
}

void FindBarFieldEditor::toggleTextFinderIgnoreCase(QObject* sender)
{
    if (m_finder)
        m_finder->toggleTextFinderIgnoreCase(sender);
}

void FindBarFieldEditor::toggleTextFinderWrapAround(QObject* sender)
{
    if (m_finder)
        m_finder->toggleTextFinderWrapAround(sender);
}

bool FindBarFieldEditor::makeEditorFirstResponder()
{
    QWidget* editor = m_finder ? m_finder->editor() : nullptr;
    if (!editor || !editor->window())
        return false;
    editor->activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
    // An inactive window's widget has no focus yet, and activation may come later, so being the
    // window's chosen focus widget counts as success too.
    return editor->hasFocus() || editor->window()->focusWidget() == editor;
}

void FindBarFieldEditor::undoOrRedo(bool redo, QObject* sender)
{
    const QString selector = redo ? QStringLiteral("redo:") : QStringLiteral("undo:");
    // Success means that both the finder and its editor exist, so the call below needs no check.
    // The field's own history stays untouched even if the editor does not perform the selector.
    if (makeEditorFirstResponder()) {
        // The document's own history, not the field's text.
        Responder::tryToPerform(m_finder->editor(), selector, sender);
        return;
    }
    if (redo ? isRedoAvailable() : isUndoAvailable())
        redo ? QLineEdit::redo() : QLineEdit::undo();
}

void FindBarFieldEditor::undo(QObject* sender)
{
    undoOrRedo(false, sender);
}

void FindBarFieldEditor::redo(QObject* sender)
{
    undoOrRedo(true, sender);
}

void FindBarFieldEditor::centerSelectionInVisibleArea(QObject*)
{
    // Within a one-line field the selection is always in view; only the editor has anything to centre.
    makeEditorFirstResponder();
}

std::optional<bool> FindBarFieldEditor::validateItem(QAction* item)
{
    const QString selector = Responder::itemAction(item);
    if (selector == QLatin1String("performTextFinderAction:"))
        return m_finder && m_finder->validateAction(item->property("tag").toInt());
    if (m_finder) {
        // Tests whether there is an answer, not what it is: an option that validates to false is
        // still returned here.
        if (const std::optional<bool> option = m_finder->validateOptionItem(item))
            return option;
    }
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        // Asks the editor without moving the focus, since validating a menu item must not have
        // side effects.
        if (QWidget* editor = m_finder ? m_finder->editor() : nullptr)
            return ActionRegistry::shared().validateItem(editor, item, selector);
        return selector == QLatin1String("undo:") ? isUndoAvailable() : isRedoAvailable();
    }
    return std::nullopt;
}

void FindBarFieldEditor::registerActions(ActionRegistry& registry)
{
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "performTextFinderAction:", performTextFinderAction);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "setTextFinderMatchingType:", setTextFinderMatchingType);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "toggleTextFinderIgnoreCase:", toggleTextFinderIgnoreCase);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "toggleTextFinderWrapAround:", toggleTextFinderWrapAround);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "undo:", undo);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "redo:", redo);
    QV_REGISTER_ACTION(registry, FindBarFieldEditor, "centerSelectionInVisibleArea:", centerSelectionInVisibleArea);
    // The cast is unchecked, so the validator must be called only with receivers of the class it
    // is registered for.
    registry.setItemValidator(&FindBarFieldEditor::staticMetaObject,
        [](QObject* receiver, QAction* item) { return static_cast<FindBarFieldEditor*>(receiver)->validateItem(item); });
}

} // namespace qv

/*
 * Turns Backspace, Delete and the word deletions into one range of text to remove. The character
 * deletions work from the first selection and hand their range to deleteRange, which edits the
 * text and sets the caret. Backspace tries its cases in a fixed order and stops at the one that
 * applies: Shift, a selection, leading white space, a character pair, then the text before the
 * caret. The word deletions select the word and leave its removal to the kill ring.
 */
#include "editor/view/editor_deletion.h"

#include "editor/editing/editor_comments_and_pairs.h"
#include "editor/editing/editor_indentation.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/history/editor_saved_ranges.h"
#include "editor/view/editor.h"
#include "editor/view/editor_editing.h"
#include "editor/view/editor_kill_ring.h"
#include "editor/view/editor_movement.h"
#include "foundation/character_set.h"
#include "syntax/scoped_text_storage.h"

#include <QGuiApplication>

namespace qv {

EditorDeletion::EditorDeletion(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorDeletion::registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry&)
{
    // The handlers capture nothing and find the object through the operations passed in, so the
    // table is not tied to one editor.
    own.insert(
        QStringLiteral("deleteBackward:"), [](EditorTextOperations& o, QObject* s) { o.deletion().deleteBackward(s); });
    own.insert(
        QStringLiteral("deleteForward:"), [](EditorTextOperations& o, QObject*) { o.deletion().deleteForward(); });
    own.insert(QStringLiteral("deleteWordBackward:"),
        [](EditorTextOperations& o, QObject*) { o.deletion().deleteWord(false); });
    own.insert(
        QStringLiteral("deleteWordForward:"), [](EditorTextOperations& o, QObject*) { o.deletion().deleteWord(true); });
}

void EditorDeletion::deleteRange(Range range)
{
    // An empty range leaves both text and selection alone, so callers can pass Range() when there
    // is nothing to delete.
    if (range.length <= 0)
        return;
    m_editor.performTextChangeInRange(range, {});
    m_editor.setSelectedRanges({ Range(range.location, 0) });
}

void EditorDeletion::deleteBackward(QObject* sender)
{
    const Editor::KeyPath keyPath;
    m_editor.history().setHistoryName(QStringLiteral("Typing"));
    // The modifiers of the key being handled, as its event gave them: asking the window system for the
    // keys held now is a round trip to it on every Backspace.
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ShiftModifier) {
        m_operations.superPerformSelector(QStringLiteral("deleteBackward:"), sender);
        return;
    }
    // Deleting the start of a word asks for completion at the new caret.
    const auto deleteAndComplete = [this](Range range) {
        const ScopedTextStorageString& text = m_editor.scopedTextStorage()->string();
        // Read before the deletion, because afterwards the same index holds different text.
        const bool word = range.length > 0 && range.location < text.length()
            && CharacterSet::wordCharacterSet().contains(text.characterAtIndex(range.location));
        deleteRange(range);
        if (word)
            m_editor.completionController().scheduleCompletionCancelIfSelectionChanges(true);
    };
    const Range s = m_editor.selectedRanges().value(0);
    if (s.length > 0) {
        deleteAndComplete(s);
        return;
    }
    const Index x = s.location;
    const ScopedTextStorageString& text = m_editor.scopedTextStorage()->string();
    EditorEditing host(m_editor);
    EditorIndentation indentation(host);
    EditorIndentationCommands commands(host, indentation);
    Index lineStart = 0;
    text.getLineStart(&lineStart, nullptr, nullptr, { std::min<Index>(x, text.length()), 0 });
    if (lineStart < x) {
        const Range leading = indentation.indentationRangeForLineStartingAtIndex(lineStart);
        if (leading.isValid() && x <= leading.end()) {
            // In the indentation the whole line shifts one level left. If the caret is still at x
            // afterwards, a second shift is tried from the caret itself. Either way Backspace ends
            // here and does not go on to delete a character.
            commands.shiftRange(text.lineRangeForRange({ x, 0 }), -1);
            const Range after = m_editor.selectedRanges().value(0);
            if (after == Range(x, 0))
                commands.shiftRange(after, -1);
            return;
        }
    }
    EditorSavedRangesTable saved(m_editor.history(), m_editor);
    // The pair is tried before the single-character path, which would remove only one half. The x
    // == 0 test protects the x - 1 below.
    if (EditorCommentsAndPairs(host, commands, saved).deleteCharacterPairAtIndex(x) || x == 0)
        return;
    bool placeholder = false;
    // Hidden text that is no placeholder stays, and the character before it goes: with hidden {5,
    // 3} and the caret at 8, the sequence at 4 is deleted.
    const Range hidden = m_editor.enclosingHiddenRange(x - 1, &placeholder);
    if (hidden.isValid() && placeholder)
        deleteAndComplete(hidden);
    else if (hidden.isValid())
        deleteAndComplete(
            hidden.location > 0 ? text.rangeOfComposedCharacterSequenceAtIndex(hidden.location - 1) : Range());
    else
        deleteAndComplete(text.rangeOfComposedCharacterSequenceAtIndex(x - 1));
}

void EditorDeletion::deleteForward()
{
    m_editor.history().setHistoryName(QStringLiteral("Typing"));
    const Range s = m_editor.selectedRanges().value(0);
    if (s.length > 0) {
        deleteRange(s);
        return;
    }
    const Index x = s.location;
    const Index length = m_editor.textLength();
    if (x >= length)
        return;
    bool placeholder = false;
    const Range hidden = m_editor.enclosingHiddenRange(x, &placeholder);
    const ScopedTextStorageString& string = m_editor.scopedTextStorage()->string();
    if (hidden.isValid() && placeholder)
        deleteRange(hidden);
    else if (hidden.isValid())
        deleteRange(hidden.end() < length ? string.rangeOfComposedCharacterSequenceAtIndex(hidden.end()) : Range());
    else
        deleteRange(string.rangeOfComposedCharacterSequenceAtIndex(x));
    // deleteRange leaves the caret where the removed text began. With x = 5 and hidden {5, 3} that
    // is 8, behind the hidden text, so the caret is put back at 5.
    m_editor.setSelectedRanges({ Range(x, 0) });
}

void EditorDeletion::deleteWord(bool forward)
{
    const Index x = m_editor.selectedRanges().value(0).location;
    const Index w = m_operations.movement().locationForMovingLocationByWord(x, false, !forward);
    if (w == NotFound)
        return;
    // Positions 3 and 8 give {3, 5} in both directions; only the end that x stands on differs.
    const Range word = forward ? Range(x, w - x) : Range(w, x - w);
    if (word.length <= 0)
        return;
    // The kill ring deletes the current selection, so the word has to be selected first.
    m_editor.setSelectedRanges({ word });
    m_operations.killRing().deleteSelection();
}

} // namespace qv

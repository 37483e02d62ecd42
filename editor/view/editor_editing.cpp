// The editor's side of the editing commands: the Tab key, moving to the indentation, and blank
// indentation read as one character.
#include "editor/view/editor_editing.h"

#include "controls/prompt_window.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/editing/storage_indentation_scopes.h"
#include "editor/view/editor.h"
#include "foundation/key_equivalent.h"
#include "platform/action_registry.h"
#include "platform/event_funnel.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>

namespace qv {

namespace {

// Tab typed as a key (not chosen from a menu or sent by a script).
bool handlingTabKey()
{
    // Looks at the event being handled, which may be absent or carry no Qt event; both count as
    // not typed.
    const Event event = EventFunnel::shared().currentEventWithMask(eventMaskForType(EventType::KeyDown));
    return event.isValid() && event.qtEvent()
        && KeyEquivalents::keyEquivalentStrings(event.qtEvent()).contains(QStringLiteral("\t"));
}

} // namespace

bool EditorEditing::deterministicIndentationAtIndex(Index index) const
{
    // Without grammar support, or without the entry, the answer is false.
    EditorGrammarSupport* support = m_editor.grammarSupport();
    return support
        && support->grammarSupportDictionaryForLocation(index)
               .value(QStringLiteral("deterministicIndentation"))
               .toBool();
}

bool EditorEditing::autoIndentWhileTyping() const
{
    // Auto-indenting counts as on when the editor has no preferences.
    return !m_editor.preferences() || m_editor.preferences()->autoIndentWhileTyping();
}

QString EditorEditing::lineCommentMarker(Index index) const
{
    EditorGrammarSupport* support = m_editor.grammarSupport();
    // An empty string means that no line comment is known at this index, either because there is
    // no grammar support or because the entry is absent.
    return support ? support->commentDictionaryForLocation(index).value(QStringLiteral("line")).toString() : QString();
}

std::pair<QString, QString> EditorEditing::blockCommentMarkers(Index index) const
{
    EditorGrammarSupport* support = m_editor.grammarSupport();
    if (!support)
        return {};
    const QVariantList block = support->commentDictionaryForLocation(index).value(QStringLiteral("block")).toList();
    // Both markers or neither: a list that does not hold exactly two entries gives two empty
    // strings, so callers do not get an opening marker without its closing one.
    if (block.size() != 2)
        return {};
    return { block[0].toString(), block[1].toString() };
}

void EditorEditing::promptForString(
    const QString& placeholder, const QString& button, const std::function<void(const QString&)>& completion)
{
    PromptOptions options;
    options.placeholder = placeholder;
    options.goButtonText = button;
    options.small = true;
    // The editor may be gone by the time the sheet ends.
    QPointer<Editor> editor(&m_editor);
    // The handler keeps its own copy of the completion, as the reference passed in may not outlive
    // this call. QPointer covers an editor that was destroyed, isTornDown one that still exists
    // but is shut down. A dismissed prompt or empty text does not reach the completion.
    options.completionHandler = [editor, completion](const std::optional<QString>& text) {
        if (editor && !editor->isTornDown() && text && !text->isEmpty())
            completion(*text);
    };
    PromptWindow::present(m_editor.window(), std::move(options));
}

void Editor::registerEditingCommands()
{
    QV_REGISTER_ACTION(ActionRegistry::shared(), Editor, "moveToBeginningOfIndentation:", moveToBeginningOfIndentation);
}

void Editor::insertTab(QObject*)
{
    if (!m_textStorage)
        return;
    // A typed Tab goes first to the completion list and then to the placeholders, and indents only
    // if neither takes it. Tab sent in another way skips both, so it leaves an open completion or
    // a placeholder alone.
    if (handlingTabKey()
        && (m_completionController->takesInsertCompletionEvent() || selectPlaceholderForTab(selectedRanges().value(0))))
        return;
    // The helpers are built for this one call. The host comes first because the indentation is
    // constructed from it, and the commands from both.
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    EditorIndentationCommands(host, indentation).insertTab();
}

void Editor::insertNewline(QObject*)
{
    if (!m_textStorage)
        return;
    const KeyPath keyPath;
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    EditorIndentationCommands(host, indentation).insertNewline();
}

void Editor::moveToBeginningOfIndentation(QObject* sender)
{
    moveToBeginningOfParagraph(sender);
}

Range Editor::rangeOfComposedCharacterSequenceAtIndex(Index index) const
{
    // Without a storage there is no text to examine, so the index is treated as a single unit.
    if (!m_textStorage)
        return { index, 1 };
    const ScopedTextStorageString& string = m_textStorage->string();
    // With this preference on, a space in the indentation can stand for its whole level, so that
    // several spaces act as one character. Other characters go straight to the plain lookup at the
    // end.
    if (m_tabMode.usesSpaces && m_preferences && m_preferences->spacesIndentationSingleUnit() && index >= 0
        && index < string.length() && string.characterAtIndex(index) == u' ') {
        Index lineStart = 0;
        string.getLineStart(&lineStart, nullptr, nullptr, { index, 0 });
        const Index width = Index(m_tabMode.width);
        // The end of the level that holds the index, counted from the line start. With width 4,
        // index 5 of a line starting at 0 gives (5 / 4 + 1) * 4 = 8.
        const Index levelEnd = lineStart + ((index - lineStart) / width + 1) * width;
        // A level that would run past the end of the text is no full unit, so the space is then
        // handled like any other character.
        if (levelEnd <= string.length()) {
            const QString head = string.substringWithRange({ lineStart, levelEnd - lineStart });
            // Only the line's text up to the level end is passed, with an index relative to the
            // line start; the unit that comes back is relative too and is shifted by lineStart.
            const Range unit = blankIndentationUnitAtIndex(head, index - lineStart, { true, m_tabMode.width });
            if (unit.isValid())
                return { lineStart + unit.location, unit.length };
        }
    }
    return string.rangeOfComposedCharacterSequenceAtIndex(index);
}

} // namespace qv

namespace qv {

Index Editor::autoIndentLevelForLineStartingAtIndex(Index lineStart)
{
    // Level 0 stands in when there is no text to measure.
    if (!m_textStorage)
        return 0;
    EditorEditing host(*this);
    return EditorIndentation(host).autoIndentLevelForLineStartingAtIndex(lineStart);
}

void Editor::autoIndentRange(Range range)
{
    if (!m_textStorage)
        return;
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    EditorIndentationCommands(host, indentation).autoIndentRange(range);
}

void Editor::braceRangeAndAutoIndent(Range range)
{
    // Bracing and indenting both edit the text, so without a storage the call does nothing.
    if (!m_textStorage)
        return;
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    EditorIndentationCommands(host, indentation).braceRangeAndAutoIndent(range);
}

} // namespace qv

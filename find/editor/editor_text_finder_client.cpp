/*
 * Answers the finder's questions about an editor and carries out its commands on it. A replacement
 * runs in a fixed order: shouldReplaceCharactersInRanges opens an editing batch on the text
 * storage, replaceCharactersInRange makes the changes, and didReplaceCharacters closes the batch,
 * with m_batchOpen keeping the begin and the end paired. Search ranges have folded text cut out,
 * and the editor may take over selecting all occurrences.
 */
#include "find/editor/editor_text_finder_client.h"

#include "editor/view/editor.h"
#include "find/finder/text_finder_action.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

EditorTextFinderClient::EditorTextFinderClient(Editor* editor)
    : m_editor(editor)
{
}

EditorTextFinderClient::~EditorTextFinderClient() = default;

Editor* EditorTextFinderClient::editor() const
{
    return m_editor;
}

void EditorTextFinderClient::setEditor(Editor* editor)
{
    m_editor = editor;
}

bool EditorTextFinderClient::canSetSelectedRanges() const
{
    return !m_editor.isNull();
}

std::optional<QString> EditorTextFinderClient::string() const
{
    const QPointer<Editor> editor = m_editor;
    // The optional holds an empty string here, which is not the same answer as nullopt.
    if (!editor)
        return QString();
    return editor->string().toQString();
}

std::optional<Range> EditorTextFinderClient::firstSelectedRange() const
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return Range(0, 0);
    const QList<Range> ranges = editor->selectedRanges();
    if (ranges.isEmpty())
        return Range(0, 0);
    // An index outside the list falls back to the first range: with 2 ranges and a latest index of
    // 5, range 0 is returned.
    const Index latest = editor->latestSelection();
    return ranges.at(latest < Index(ranges.size()) ? latest : 0);
}

std::optional<QList<Range>> EditorTextFinderClient::selectedRanges() const
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return QList<Range> { Range(0, 0) };
    return editor->selectedRanges();
}

bool EditorTextFinderClient::setSelectedRanges(const QList<Range>& ranges)
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return false;
    editor->ensureEditorEventGrouping();
    editor->setSelectedRanges(QList<Range>(ranges));
    editor->setDidDoFindSelectionChange(true);
    return true;
}

bool EditorTextFinderClient::scrollRangeToVisible(Range range)
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return false;
    editor->scrollRangeToVisible(range);
    return true;
}

bool EditorTextFinderClient::isEditable() const
{
    return m_editor && m_editor->isEditable();
}

std::optional<bool> EditorTextFinderClient::shouldReplaceCharactersInRanges(const QList<Range>&, const QStringList&)
{
    const QPointer<Editor> editor = m_editor;
    // Asking again before didReplaceCharacters leaves the open batch alone, so a single endEditing
    // balances it.
    if (editor && !m_batchOpen) {
        editor->scopedTextStorage()->beginEditing();
        m_batchOpen = true;
    }
    return true;
}

bool EditorTextFinderClient::replaceCharactersInRange(Range range, const QString& string)
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return false;
    editor->performTextChangeInRange(range, string);
    return true;
}

void EditorTextFinderClient::didReplaceCharacters()
{
    const QPointer<Editor> editor = m_editor;
    if (editor && m_batchOpen)
        editor->scopedTextStorage()->endEditing();
    // Cleared even when the editor has gone, so that the next replacement can open a batch of its
    // own.
    m_batchOpen = false;
}

std::optional<QObject*> EditorTextFinderClient::contentViewAtIndex(Index, Range* effectiveCharacterRange) const
{
    const QPointer<Editor> editor = m_editor;
    // One view shows the whole text, so the same range is reported whatever the index; a caller
    // that does not need it may pass null.
    if (effectiveCharacterRange)
        *effectiveCharacterRange = Range(0, editor ? editor->string().length() : 0);
    return editor.data();
}

std::optional<RangeArray> EditorTextFinderClient::searchRangesForMatchingType(
    const TextFinder&, TextFinderMatchingType, const QString&, const RangeArray& proposedRanges) const
{
    const QPointer<Editor> editor = m_editor;
    if (!editor || editor->hiddenRanges().isEmpty())
        return proposedRanges;
    // A fold can split a proposed range: location 0, length 100 with a fold at 40 of length 20
    // leaves 0 to 40 and 60 to 100.
    return proposedRanges.minusRanges(editor->hiddenRanges().ranges());
}

bool EditorTextFinderClient::showFindIndicatorForRange(const TextFinder&, Range range)
{
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return false;
    editor->showFindIndicatorForRange(range);
    return true;
}

std::optional<bool> EditorTextFinderClient::shouldPerformTextFinderAction(const TextFinder&, int action)
{
    if (action != int(TextFinderAction::SelectAllOccurrences))
        return true;
    const QPointer<Editor> editor = m_editor;
    if (!editor)
        return false;
    // True lets the finder carry out the action itself.
    if (editor->blueFindRanges())
        return true;
    // The call does the editor's own editing and tells whether it took the action; the result is
    // inverted because true from here would make the finder act as well.
    return !editor->editHighlightedRangeWordAndAllowingSingleWord(true);
}

} // namespace qv

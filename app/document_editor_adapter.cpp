#include "app/document_editor_adapter.h"

#include "editor/view/editor.h"
#include "platform/text/text_string.h"

#include <algorithm>

namespace qv {

DocumentEditorAdapter::DocumentEditorAdapter()
    : m_editor(std::make_unique<Editor>())
{
}

DocumentEditorAdapter::~DocumentEditorAdapter()
{
    m_editor->prepareForDealloc();
}

QWidget* DocumentEditorAdapter::widget() const
{
    return m_editor.get();
}

QString DocumentEditorAdapter::string() const
{
    return m_editor->string().toQString();
}

void DocumentEditorAdapter::setString(const QString& text, bool clearUndo)
{
    m_editor->setString(text, clearUndo);
}

void DocumentEditorAdapter::performTextChange(Range range, const QString& replacement)
{
    m_editor->performTextChangeInRange(range, replacement);
}

void DocumentEditorAdapter::setHistoryName(const QString& name)
{
    m_editor->history().setHistoryName(name);
}

qsizetype DocumentEditorAdapter::historyCount() const
{
    return m_editor->history().historyIndex();
}

void DocumentEditorAdapter::markHistoryItemsReadFromFile(qsizetype from)
{
    const auto& items = m_editor->history().history();
    for (auto i = std::size_t(std::max<qsizetype>(from, 0)); i < items.size(); ++i)
        items[i]->flags |= EditorHistoryItemFlag::ReadFromFile;
}

qsizetype DocumentEditorAdapter::userHistoryIndex() const
{
    return m_editor->history().userHistoryIndex();
}

bool DocumentEditorAdapter::isRestoringHistory() const
{
    return m_editor->history().isRestoringHistory();
}

QString DocumentEditorAdapter::grammar() const
{
    return m_editor->grammar();
}

void DocumentEditorAdapter::setGrammar(const QString& scopeName)
{
    m_editor->setGrammar(scopeName);
}

RangeArray DocumentEditorAdapter::selectedRanges() const
{
    return RangeArray(m_editor->selectedRanges());
}

void DocumentEditorAdapter::setSelectedRanges(const RangeArray& ranges)
{
    m_editor->setSelectedRanges(ranges.ranges());
}

void DocumentEditorAdapter::scrollSelectionToVisible()
{
    m_editor->scrollSelectionToVisible();
}

RangeArray DocumentEditorAdapter::mutatedRanges(const RangeArray& ranges, qsizetype from, qsizetype to) const
{
    return RangeArray(m_editor->history().mutatedRanges(ranges.ranges(), RangeMutationPolicy(), from, to));
}

bool DocumentEditorAdapter::isCommentAt(Index location) const
{
    (void)location;
    return false;
}

void DocumentEditorAdapter::replaceAllWithClipboard()
{
    m_editor->doCommandBySelector(QStringLiteral("selectAll:"));
    m_editor->doCommandBySelector(QStringLiteral("paste:"));
}

void DocumentEditorAdapter::setTabMode(TabMode mode)
{
    qv::TabMode editorMode = m_editor->tabMode();
    editorMode.usesSpaces = mode.usesSpaces;
    if (mode.width > 0)
        editorMode.width = quint64(mode.width);
    m_editor->setTabMode(editorMode);
}

DocumentEditorInterface::TabMode DocumentEditorAdapter::guessedTabMode() const
{
    const qv::TabMode guessed = m_editor->guessTabModeInRange(Range { 0, m_editor->string().length() }, false);
    return { guessed.usesSpaces, qint64(guessed.width) };
}

void DocumentEditorAdapter::clearUndoHistory()
{
    m_editor->history().clearUserHistory();
}

void DocumentEditorAdapter::breakUndoCoalescing()
{
    m_editor->history().breakUndoCoalescing();
}

void DocumentEditorAdapter::addBlockToLastHistoryItem(std::function<void(bool redo)> block)
{
    if (const EditorHistoryItemPtr item = m_editor->history().lastUserHistoryItem()) {
        item->addBlock([block = std::move(block)](bool before, bool redo) {
            if (before)
                block(redo);
        });
    }
}

void DocumentEditorAdapter::moveToBeginning()
{
    m_editor->setSelectedRanges(QList<Range> { Range { 0, 0 } });
    m_editor->scrollSelectionToVisible();
}

} // namespace qv

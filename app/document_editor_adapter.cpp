/*
 * Presents an editor view to the document through the document's editor interface, converting
 * breakpoints, tab modes and range arrays between the types of the two sides. When it is built for
 * a document the link runs both ways: a host adapter lets the editor reach the document, and a
 * change guard puts each proposed edit to the document first. Text, history and breakpoints are
 * read from the editor at each call and not cached here, so there is no second copy to keep in
 * step.
 */
#include "app/document_editor_adapter.h"
#include "syntax/scoped_text_storage.h"

#include "app/document_editor_host_adapter.h"
#include "documents/document.h"
#include "editor/document/document_editor.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_string.h"
#include "platform/text/text_view_delegate.h"

#include <algorithm>

namespace qv {

// The editor's delegate: every change to the text goes by the document first, which refuses what its
// encoding cannot hold (and lets the user choose) and what a locked file must not take.
class DocumentEditorAdapter::ChangeGuard : public TextViewDelegate {
public:
    explicit ChangeGuard(Document& document)
        : m_document(document)
    {
    }
    std::optional<bool> textViewShouldChangeTextInRange(TextView*, Range range, const QString* replacement) override
    {
        // A null pointer becomes nullopt, which stays distinct from a pointer to an empty string,
        // so the document can tell "no replacement text given" from "replace with nothing".
        return m_document.shouldChangeText(range, replacement ? std::optional(*replacement) : std::nullopt);
    }

private:
    Document& m_document;
};

// Members are built in the header's order, container before editor, so the editor can be handed
// its container here. Destruction runs in reverse, so the editor goes while the container still
// exists; reordering the fields would break both.
DocumentEditorAdapter::DocumentEditorAdapter()
    : m_container(std::make_unique<EditorContainerView>())
    , m_editor(std::make_unique<DocumentEditor>(QRectF(0, 0, 100, 100), m_container.get()))
{
    m_container->setObjectName(QStringLiteral("editorContainer"));
    m_container->setFocusProxy(m_editor.get());
    m_editor->viewManager(); // builds the scroll view and the gutter around the editor
}

DocumentEditorAdapter::DocumentEditorAdapter(Document& document)
    : DocumentEditorAdapter()
{
    // The delegated constructor has already built the editor. It receives only raw pointers to the
    // host and the guard, which are owned here and declared before m_editor so that they outlive
    // it.
    m_host = std::make_unique<DocumentEditorHostAdapter>(document);
    documentEditor().setHost(m_host.get());
    m_changeGuard = std::make_unique<ChangeGuard>(document);
    m_editor->setDelegate(m_changeGuard.get());
    DocumentEditor* editor = &documentEditor();
    // The editor is the context object of the connection, so Qt drops the connection when the
    // editor is destroyed and the captured pointer is not used after that.
    QObject::connect(&document, &DocumentBase::willClose, editor, [editor] { editor->documentWillClose(); });
}

DocumentEditorAdapter::~DocumentEditorAdapter()
{
    // With the delegate gone first, nothing the editor does to its text during the teardown can
    // reach the guard and, through it, the document.
    m_editor->setDelegate(nullptr);
    m_editor->prepareForDealloc();
}

DocumentEditor& DocumentEditorAdapter::documentEditor() const
{
    // The cast is unchecked. It holds because the constructor that fills m_editor creates a
    // DocumentEditor; putting another kind of Editor there would make this undefined behaviour.
    return static_cast<DocumentEditor&>(*m_editor);
}

void DocumentEditorAdapter::breakUndoCoalescing()
{
    m_editor->history().breakUndoCoalescing();
    documentEditor().reportHistoryMovementSoFar();
}

void DocumentEditorAdapter::editorBarDidLoad(EditorBar* bar)
{
    documentEditor().setEditorBar(bar);
}

bool DocumentEditorAdapter::print()
{
    m_editor->print(nullptr);
    return true;
}

QWidget* DocumentEditorAdapter::widget() const
{
    return m_container.get();
}

QString DocumentEditorAdapter::string() const
{
    return m_editor->string().toQString();
}

Index DocumentEditorAdapter::length() const
{
    return m_editor->textLength();
}

UTF8String DocumentEditorAdapter::utf8String() const
{
    // The scoped storage hands over its UTF-8 form directly; without one, the text goes through a
    // QString and is converted from that.
    if (const ScopedTextStorage* storage = m_editor->scopedTextStorage())
        return storage->string().utf8String();
    return UTF8String(string());
}

UTF8StringSnapshot DocumentEditorAdapter::utf8Snapshot() const
{
    if (const ScopedTextStorage* storage = m_editor->scopedTextStorage())
        return UTF8StringSnapshot(storage->string().utf8String());
    return UTF8StringSnapshot(UTF8String(string()));
}

void DocumentEditorAdapter::setString(const QString& text, bool clearUndo)
{
    m_editor->setString(text, clearUndo);
}

void DocumentEditorAdapter::loadPreset(const QString& text)
{
    m_editor->loadPreset(text);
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
    // A negative start is raised to 0 before the cast, since as an unsigned number it would become
    // huge and the loop would mark nothing. With 5 items, from = 2 marks items 2, 3 and 4, and
    // from = 5 marks none. The flag is added to those an item already has.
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

QList<DocumentEditorInterface::Breakpoint> DocumentEditorAdapter::breakpoints() const
{
    QList<Breakpoint> list;
    // An editor that keeps no breakpoints at all holds nullopt; here that reads the same as an
    // empty list.
    for (const qv::Breakpoint& breakpoint : m_editor->breakpoints().value_or(QList<qv::Breakpoint>()))
        list.append({ qint64(breakpoint.line), breakpoint.temporary });
    return list;
}

void DocumentEditorAdapter::setBreakpoints(const QList<Breakpoint>& breakpoints)
{
    QList<qv::Breakpoint> list;
    for (const Breakpoint& breakpoint : breakpoints) {
        // Lines of a stored list may be anything; the editor drops those past the text's end.
        if (breakpoint.line > 0)
            list.append(qv::Breakpoint::withLine(quint64(breakpoint.line), breakpoint.temporary));
    }
    // Lines of 0 or less were left out above, because -1 cast to quint64 would become an enormous
    // line number. Even when nothing remains, the editor gets an empty list and not nullopt, so it
    // goes on keeping breakpoints.
    m_editor->setBreakpoints(list);
}

void DocumentEditorAdapter::setKeepsBreakpoints(bool keeps)
{
    // Nullopt means that breakpoints are not kept, an empty list that they are but none is set.
    // Switching on when a list exists leaves it alone, so repeated calls lose no breakpoints.
    if (!keeps)
        m_editor->setBreakpoints(std::nullopt);
    else if (!m_editor->breakpoints())
        m_editor->setBreakpoints(QList<qv::Breakpoint>());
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

void DocumentEditorAdapter::jumpToRange(Range range, bool highlight, bool center, bool flashAnnotations)
{
    m_editor->jumpToRange(range, highlight, center, flashAnnotations);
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
    // Pasting replaces the selection, so everything has to be selected first; in the other order
    // the old text would remain beside the pasted one.
    m_editor->doCommandBySelector(QStringLiteral("selectAll:"));
    m_editor->doCommandBySelector(QStringLiteral("paste:"));
}

void DocumentEditorAdapter::setTabMode(TabMode mode)
{
    // Starting from the editor's present mode keeps the width when none is given: with a current
    // width of 4, a mode of spaces and width 0 gives spaces with width 4. The check also keeps
    // negative widths from the unsigned cast.
    qv::TabMode editorMode = m_editor->tabMode();
    editorMode.usesSpaces = mode.usesSpaces;
    if (mode.width > 0)
        editorMode.width = quint64(mode.width);
    m_editor->setTabMode(editorMode);
}

DocumentEditorInterface::TabMode DocumentEditorAdapter::tabMode() const
{
    const qv::TabMode mode = m_editor->tabMode();
    return { mode.usesSpaces, qint64(mode.width) };
}

std::optional<DocumentEditorInterface::TabMode> DocumentEditorAdapter::indentationTabMode() const
{
    const std::optional<qv::TabMode> shown = m_editor->indentationTabMode();
    if (!shown)
        return std::nullopt;
    return TabMode { shown->usesSpaces, qint64(shown->width) };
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

void DocumentEditorAdapter::addBlockToLastHistoryItem(std::function<void(bool redo)> block)
{
    // With no user history item the block is dropped. Otherwise the item owns it and calls the
    // wrapper with a before flag; only calls with before set are passed on, so the block does not
    // run a second time for the after call.
    if (const EditorHistoryItemPtr item = m_editor->history().lastUserHistoryItem()) {
        item->addBlock([block = std::move(block)](bool before, bool redo) {
            if (before)
                block(redo);
        });
    }
}

void DocumentEditorAdapter::moveToBeginning()
{
    // An empty range at 0 is a caret ahead of the first character and is valid in an empty text
    // too. It is set before scrolling, because the scroll follows the selection.
    m_editor->setSelectedRanges(QList<Range> { Range { 0, 0 } });
    m_editor->scrollSelectionToVisible();
}

} // namespace qv

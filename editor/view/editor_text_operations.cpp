/*
 * Routes text commands by name so that a listed command runs for each selection, and passes
 * selection changes, clicks and event ends on to the helpers that hold the command behaviour. A
 * per-selection name reaching performWrapped with an empty command stack goes through the editor
 * to doCommandBySelector, which pushes the name and hands it to the text view selection by
 * selection. When the name comes back to performWrapped, the stack is no longer empty and the
 * command's own behaviour runs. The move flags set on the way are used and cleared in eventDidEnd.
 * The editor's entry points to this path stand at the end.
 */
#include "editor/view/editor_text_operations.h"

#include "editor/view/editor.h"
#include "editor/view/editor_column_selection.h"
#include "editor/view/editor_deletion.h"
#include "editor/view/editor_delimiter_balancing.h"
#include "editor/view/editor_editing.h"
#include "editor/view/editor_editing_commands.h"
#include "editor/view/editor_kill_ring.h"
#include "editor/view/editor_movement.h"
#include "editor/view/editor_selection_commands.h"
#include "editor/view/editor_vertical_movement.h"
#include "platform/action_registry.h"
#include "syntax/scoped_text_storage.h"

#include <QEvent>

namespace qv {

// Names must match exactly, colon included: the dispatch test and the wrapper registration both
// work from this list. A name added here gets a wrapper in registerActions, and without an entry
// in ownCommands() it falls back to the text view's behaviour, still run per selection.
const QStringList& EditorTextOperations::perSelectionCommands()
{
    static const QStringList names {
        QStringLiteral("moveForward:"),
        QStringLiteral("moveRight:"),
        QStringLiteral("moveBackward:"),
        QStringLiteral("moveLeft:"),
        QStringLiteral("moveUp:"),
        QStringLiteral("moveDown:"),
        QStringLiteral("moveWordForward:"),
        QStringLiteral("moveWordBackward:"),
        QStringLiteral("moveToBeginningOfLine:"),
        QStringLiteral("moveToEndOfLine:"),
        QStringLiteral("moveToBeginningOfParagraph:"),
        QStringLiteral("moveToEndOfParagraph:"),
        QStringLiteral("moveBackwardAndModifySelection:"),
        QStringLiteral("moveForwardAndModifySelection:"),
        QStringLiteral("moveWordForwardAndModifySelection:"),
        QStringLiteral("moveWordBackwardAndModifySelection:"),
        QStringLiteral("moveUpAndModifySelection:"),
        QStringLiteral("moveDownAndModifySelection:"),
        QStringLiteral("moveToBeginningOfLineAndModifySelection:"),
        QStringLiteral("moveToEndOfLineAndModifySelection:"),
        QStringLiteral("moveToBeginningOfParagraphAndModifySelection:"),
        QStringLiteral("moveToEndOfParagraphAndModifySelection:"),
        QStringLiteral("moveToEndOfDocumentAndModifySelection:"),
        QStringLiteral("moveToBeginningOfDocumentAndModifySelection:"),
        QStringLiteral("pageDownAndModifySelection:"),
        QStringLiteral("pageUpAndModifySelection:"),
        QStringLiteral("moveParagraphForwardAndModifySelection:"),
        QStringLiteral("moveParagraphBackwardAndModifySelection:"),
        QStringLiteral("moveWordRight:"),
        QStringLiteral("moveWordLeft:"),
        QStringLiteral("moveRightAndModifySelection:"),
        QStringLiteral("moveLeftAndModifySelection:"),
        QStringLiteral("moveWordRightAndModifySelection:"),
        QStringLiteral("moveWordLeftAndModifySelection:"),
        QStringLiteral("moveToLeftEndOfLine:"),
        QStringLiteral("moveToRightEndOfLine:"),
        QStringLiteral("moveToLeftEndOfLineAndModifySelection:"),
        QStringLiteral("moveToRightEndOfLineAndModifySelection:"),
        QStringLiteral("transpose:"),
        QStringLiteral("transposeWords:"),
        QStringLiteral("selectParagraph:"),
        QStringLiteral("selectLine:"),
        QStringLiteral("selectWord:"),
        QStringLiteral("indent:"),
        QStringLiteral("insertBacktab:"),
        QStringLiteral("insertParagraphSeparator:"),
        QStringLiteral("insertNewlineIgnoringFieldEditor:"),
        QStringLiteral("insertTabIgnoringFieldEditor:"),
        QStringLiteral("insertLineBreak:"),
        QStringLiteral("insertContainerBreak:"),
        QStringLiteral("insertSingleQuoteIgnoringSubstitution:"),
        QStringLiteral("insertDoubleQuoteIgnoringSubstitution:"),
        QStringLiteral("changeCaseOfLetter:"),
        QStringLiteral("uppercaseWord:"),
        QStringLiteral("lowercaseWord:"),
        QStringLiteral("capitalizeWord:"),
        QStringLiteral("deleteForward:"),
        QStringLiteral("deleteBackward:"),
        QStringLiteral("deleteBackwardByDecomposingPreviousCharacter:"),
        QStringLiteral("deleteWordForward:"),
        QStringLiteral("deleteWordBackward:"),
        QStringLiteral("moveSubwordLeft:"),
        QStringLiteral("moveSubwordRight:"),
        QStringLiteral("moveSubwordLeftAndModifySelection:"),
        QStringLiteral("moveSubwordRightAndModifySelection:"),
        QStringLiteral("moveParagraphDown:"),
        QStringLiteral("moveParagraphDownAndModifySelection:"),
        QStringLiteral("moveParagraphUp:"),
        QStringLiteral("moveParagraphUpAndModifySelection:"),
        QStringLiteral("showFindIndicator:"),
        QStringLiteral("insertTextAndSelect:"),
        QStringLiteral("showFindIndicatorForBalancedCharacter:"),
        QStringLiteral("insertIndentation:"),
        QStringLiteral("insertTabCharacter:"),
        QStringLiteral("insertNewlineBelow:"),
        QStringLiteral("insertNewlineCharacter:"),
        QStringLiteral("insertSelectionNumber:"),
        QStringLiteral("insertZeroIndexedSelectionNumber:"),
    };
    return names;
}

bool EditorTextOperations::shouldDoCommandBySelectorPerSelectedRange(const QString& selector)
{
    // Built once from the list, so that dispatching a command costs a hash lookup and not a scan
    // of all the names.
    static const QSet<QString> names(perSelectionCommands().cbegin(), perSelectionCommands().cend());
    return names.contains(selector);
}

// One table serves all editors, which is why a command gets its EditorTextOperations as an
// argument and must not capture one. As a local static it exists from its first use, so
// registration can fill it at any time.
QHash<QString, EditorTextOperations::Command>& EditorTextOperations::ownCommands()
{
    static QHash<QString, Command> commands;
    return commands;
}

void EditorTextOperations::registerActions()
{
    // The initializer of a local static runs once, so later editors skip the registration. Nothing
    // called inside it may call registerActions() again, because re-entering the initialization of
    // a local static is undefined behaviour.
    static const bool registered = [] {
        ActionRegistry& registry = ActionRegistry::shared();
        QHash<QString, Command>& own = ownCommands();
        EditorMovement::registerCommands(own, registry);
        EditorVerticalMovement::registerCommands(own, registry);
        EditorKillRing::registerCommands(own, registry);
        EditorColumnSelection::registerCommands(own, registry);
        EditorSelectionCommands::registerCommands(own, registry);
        EditorDeletion::registerCommands(own, registry);
        EditorDelimiterBalancing::registerCommands(registry);
        EditorEditingCommands::registerCommands(own, registry);
        registerValidation(registry);
        // For a per-selection name the registry gets a wrapper that carries just the name. What
        // the command does is looked up in ownCommands() when performWrapped runs, so the wrapper
        // can first send the name round through the dispatch.
        for (const QString& selector : perSelectionCommands()) {
            auto wrapped = [selector](QObject* receiver, QObject* sender) {
                static_cast<Editor*>(receiver)->textOperations().performWrapped(selector, sender);
            };
            registry.registerAction(&Editor::staticMetaObject, selector, wrapped, wrapped);
        }
        return true;
    }();
    Q_UNUSED(registered);
}

void EditorTextOperations::registerEditorCommand(ActionRegistry& registry, const QString& selector, Command command)
{
    // The operations object is taken from the receiver at call time, so one registration serves
    // every editor. The cast relies on the registration below being made for Editor's meta object.
    auto action = [command](QObject* receiver, QObject* sender) {
        auto* editor = static_cast<Editor*>(receiver);
        // A torn-down editor has no text to work on.
        if (!editor->isTornDown())
            command(editor->textOperations(), sender);
    };
    registry.registerAction(&Editor::staticMetaObject, selector, action, action);
}

// The helpers receive this object while it is still being built, in the order the members are
// declared. The editor reference, the command stack and the flags are declared before them and so
// are ready; a helper declared later is not yet there for an earlier one to use.
EditorTextOperations::EditorTextOperations(Editor& editor)
    : m_editor(editor)
    , m_movement(std::make_unique<EditorMovement>(*this))
    , m_vertical(std::make_unique<EditorVerticalMovement>(*this))
    , m_killRing(std::make_unique<EditorKillRing>(*this))
    , m_column(std::make_unique<EditorColumnSelection>(*this))
    , m_selectionCommands(std::make_unique<EditorSelectionCommands>(*this))
    , m_deletion(std::make_unique<EditorDeletion>(*this))
    , m_balancing(std::make_unique<EditorDelimiterBalancing>(*this))
{
    registerActions();
    m_editor.installEventFilter(this);
}

// Defined here because the header only forward-declares the helper classes, and unique_ptr needs
// the complete types to delete them.
EditorTextOperations::~EditorTextOperations() = default;

namespace {

// The commands whose paragraph bounds see hidden text as part of the paragraph around it.
bool isParagraphCommand(const QString& selector)
{
    // Narrower than the list of per-selection commands: moveParagraphUp: and moveParagraphDown:,
    // for example, are not in it and run without the string proxy.
    static const QSet<QString> names {
        QStringLiteral("moveForward:"),
        QStringLiteral("moveBackward:"),
        QStringLiteral("moveToBeginningOfParagraph:"),
        QStringLiteral("moveToEndOfParagraph:"),
        QStringLiteral("moveBackwardAndModifySelection:"),
        QStringLiteral("moveForwardAndModifySelection:"),
        QStringLiteral("moveToBeginningOfParagraphAndModifySelection:"),
        QStringLiteral("moveToEndOfParagraphAndModifySelection:"),
        QStringLiteral("moveParagraphForwardAndModifySelection:"),
        QStringLiteral("moveParagraphBackwardAndModifySelection:"),
        QStringLiteral("selectParagraph:"),
    };
    return names.contains(selector);
}

} // namespace

void EditorTextOperations::getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    m_movement->getParagraphBounds(start, end, contentsEnd, range);
}

void EditorTextOperations::doCommandBySelector(const QString& selector)
{
    // The storage is remembered because the command may leave the editor with another one. The
    // proxy is installed around the whole dispatch, so it covers the runs for all the selections,
    // and it is removed only from the storage it was installed on, if the editor still has that
    // one.
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    const bool proxy = storage && isParagraphCommand(selector);
    if (proxy)
        storage->installStringProxy(this, StringProxySelector::GetParagraphStart);
    doCommandWithoutProxy(selector);
    if (proxy && m_editor.scopedTextStorage() == storage)
        storage->removeStringProxy(this, StringProxySelector::GetParagraphStart);
}

void EditorTextOperations::doCommandWithoutProxy(const QString& selector)
{
    // The name must be on the stack before the text view gets the command. Otherwise
    // performWrapped would take the returning name for a new command and dispatch it again without
    // end.
    m_commandStack.append(selector);
    // The flags add up over all commands of one event until eventDidEnd reads them. The tests go
    // by prefix, so moveUpAndModifySelection: counts as a vertical move too, while moveRight: sets
    // only the first flag.
    if (selector.startsWith(u"move")) {
        m_didDoMoveCommand = true;
        if (selector.startsWith(u"moveUp") || selector.startsWith(u"moveDown")
            || selector.startsWith(u"moveParagraphUp") || selector.startsWith(u"moveParagraphDown"))
            m_didDoXAnchorMoveCommand = true;
    }
    if (shouldDoCommandBySelectorPerSelectedRange(selector)) {
        const qsizetype count = m_editor.selectedRanges().size();
        // Running a move selection by selection can change which selection counts as the latest,
        // so its index is put back afterwards. That is done only if the number of selections is
        // unchanged: when, say, three carets have merged into two, the old index may mean another
        // selection or none.
        const bool keepLatest = count >= 2 && selector.startsWith(u"move");
        const Index latest = keepLatest ? m_editor.latestSelection() : 0;
        m_editor.performBlockPerSelectedRange(
            0, [&](const QList<Range>&) { m_editor.TextView::doCommandBySelector(selector); });
        if (keepLatest && m_editor.selectedRanges().size() == count)
            m_editor.setLatestSelection(latest);
    } else {
        m_editor.TextView::doCommandBySelector(selector);
    }
    m_commandStack.removeLast();
}

void EditorTextOperations::doCommandBySelectorWithArgument(const QString& selector, const QVariant& argument)
{
    // The previous argument is put back after the command, so a command with an argument sent from
    // inside another leaves the outer one's argument in place for its remaining selections.
    const QVariant previous = m_argument;
    m_argument = argument;
    doCommandBySelector(selector);
    m_argument = previous;
}

void EditorTextOperations::performWrapped(const QString& selector, QObject* sender)
{
    if (m_editor.isTornDown())
        return;
    // An empty stack means that nothing is being dispatched, so the name takes the full path with
    // its loop over the selections. Otherwise the loop is already under way and the behaviour runs
    // here directly, for the current selection; this also holds for a different command sent by
    // the one running.
    if (m_commandStack.isEmpty()) {
        m_editor.doCommandBySelector(selector);
        return;
    }
    const auto own = ownCommands().constFind(selector);
    if (own != ownCommands().constEnd())
        (*own)(*this, sender);
    else
        superPerformSelector(selector, sender);
}

void EditorTextOperations::superPerformSelector(const QString& selector, QObject* sender)
{
    // Skips ownCommands(), so an own command can call this for its own name without ending up in
    // itself.
    m_editor.performTextViewCommand(selector, sender);
}

// Compares the history before and after the block and lays the changed ranges over the selections
// by position. Selections beyond the number of changes stay as they are, and without changes the
// selection is set again unaltered.
void EditorTextOperations::doTextChangesAndSelect(const std::function<void()>& block)
{
    EditorHistory& history = m_editor.history();
    const Index h0 = history.historyIndex();
    block();
    const QList<Range> changed = history.changedRanges(h0, history.historyIndex(), { QStringLiteral("Auto-Indent") });
    QList<Range> selection = m_editor.selectedRanges();
    for (qsizetype i = 0; i < selection.size() && i < changed.size(); ++i) {
        // The last selection takes in all the changes left over. With two selections and changes
        // {3, 2}, {10, 1} and {20, 4}, the first becomes {3, 2} and the second {10, 14}, reaching
        // to 24, the end of the last change.
        if (i == selection.size() - 1)
            selection[i] = { changed[i].location, std::max<Index>(changed.last().end() - changed[i].location, 0) };
        else
            selection[i] = changed[i];
    }
    m_editor.setSelectedRanges(selection);
}

QList<Range> EditorTextOperations::rangesForSelectToRanges(
    const QList<Range>& targets, const QList<Range>& sources, Index length)
{
    QList<Range> result;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // A source without a target is joined with itself and so only clipped. For target {4, 5},
        // source {2, 3} and length 6 the union runs from 2 to 9 and the result is {2, 4}. A range
        // wholly past the end becomes empty at `length`.
        const Range joined = unionRange(targets.value(i, sources[i]), sources[i]);
        const Index start = std::min(joined.location, length);
        result.append({ start, std::min(joined.end(), length) - start });
    }
    return result;
}

Index EditorTextOperations::closingBracketIndexForBracketAtIndex(Index index, bool* isBracket) const
{
    bool validSourceBracket = false;
    const Index partner = m_editor.closingBracketIndexForBracketAtIndex(index, &validSourceBracket);
    if (isBracket) {
        // A bracket without partner still ends a search, in plain text too.
        const QString character
            = index >= 0 && index < m_editor.textLength() ? m_editor.textInRange({ index, 1 }) : QString();
        *isBracket = partner != NotFound || validSourceBracket
            || (!character.isEmpty() && QStringLiteral("()[]{}").contains(character));
    }
    return partner;
}

void EditorTextOperations::selectionDidChange()
{
    // A selection change reported before the movement helper exists has nobody to go to and is
    // dropped.
    if (!m_movement)
        return;
    m_movement->selectionDidChange();
    m_killRing->selectionDidChange();
    m_column->selectionDidChange();
}

void EditorTextOperations::eventDidEnd()
{
    // Up and down moves keep their columns from one event to the next, and any other move makes
    // them out of date. An event that did both kinds keeps them.
    if (m_didDoMoveCommand && !m_didDoXAnchorMoveCommand)
        m_vertical->invalidateXAnchors();
    m_didDoMoveCommand = false;
    m_didDoXAnchorMoveCommand = false;
    m_commandStack.clear();
}

bool EditorTextOperations::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_editor && event->type() == QEvent::MouseButtonPress)
        mouseDown();
    // The click is only observed; returning false lets the editor handle it as usual.
    return false;
}

void EditorTextOperations::mouseDown()
{
    m_vertical->invalidateXAnchors();
}

} // namespace qv

// ---- the editor's entry points

namespace qv {

void Editor::performBlockPerSelectedRange(int options, const std::function<void(const QList<Range>&)>& block)
{
    if (!m_textStorage)
        return;
    EditorEditing host(*this);
    EditorPerSelection(host).perform(options, block);
    // A nested call stops here and leaves the selection and the insertion point to the outermost
    // run, which still has selections to go through.
    if (m_perSelectionState.isRunning())
        return;
    // The text view's selection waited for the end of the run.
    if (!m_textStorage->isEditing())
        undeferSuperSetSelectedRanges();
    updateInsertionPointStateAndRestartTimer(true);
}

bool Editor::performMultipleSelectionsReplication(const EditorReplicationInfo& info)
{
    // False here means that nothing was replicated, as there is no text to change.
    if (!m_textStorage)
        return false;
    EditorEditing host(*this);
    return EditorPerSelection(host).performReplication(info);
}

void Editor::doCommandBySelector(const QString& selector)
{
    // Without the operations object the command goes straight to the text view, once and not per
    // selection.
    if (m_textOperations)
        m_textOperations->doCommandBySelector(selector);
    else
        TextView::doCommandBySelector(selector);
}

} // namespace qv

// The document editor's link to its document: forwarding, the change count from the history,
// breakpoints, the context menu's items and the quick-navigation providers.
#include "editor/document/document_editor.h"

#include "controls/symbol_kind_image.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/symbols/symbol_list.h"
#include "editor/view/editor_selection_commands.h"
#include "platform/action_registry.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>

namespace qv {

namespace {

// The key under which editorContextInfoForWritingSelectionToPasteboard stores the language uuid in
// each context.
const QString LanguageUUIDPasteboardKey = QStringLiteral("EditorPasteboardQuorvelLanguageUUID");

// The lambda runs while the program's static objects are initialised, so both action names are
// registered before any editor handles them. The value itself carries nothing; the constructor
// only mentions it.
const bool documentEditorActionsRegistered = [] {
    ActionRegistry& registry = ActionRegistry::shared();
    QV_REGISTER_ACTION(registry, DocumentEditor, "lookUpSymbolInDocs:", lookUpSymbolInDocs);
    QV_REGISTER_ACTION(registry, DocumentEditor, "lookupSelectedStringInDocs:", lookupSelectedStringInDocs);
    return true;
}();

// A value a validator (main thread) hands to the generators of its provider (background threads).
template <typename T>
class SnapshotSlot {
public:
    // Swaps the pointer and never edits the old value, so a generator that already holds the
    // previous snapshot goes on reading it unchanged.
    void set(std::shared_ptr<const T> value)
    {
        const std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    // Hands out a shared owner, so the lock covers only the pointer copy and the caller reads the
    // value without it. The result is null until the first set.
    std::shared_ptr<const T> get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_value;
};

// Everything the "line" generator needs, copied so that it never reads the editor. The editor
// pointer is only passed on to the result's block, which checks it before use.
struct LineSnapshot {
    Index lineCount = 0;
    QIcon icon;
    QString displayName;
    QPointer<DocumentEditor> editor;
};

// The "symbols" counterpart of LineSnapshot. Rows are finished on the main thread because line
// numbers and ranges have to be asked of the editor.
struct SymbolSnapshot {
    struct Entry {
        QString title;
        QIcon image;
        Index location = 0; // of the symbol
        Range line; // the line that holds it, terminator included
        Index lineNumber = 0; // 1-based
    };
    QList<Entry> entries;
    QString path;
    bool front = false;
    QPointer<DocumentEditor> editor;
};

} // namespace

DocumentEditor::DocumentEditor(QRectF frame, QWidget* parent)
    : Editor(frame, parent)
{
    (void)documentEditorActionsRegistered;
    // Ctrl+I looks up the symbol at the caret, as the context menu's item does.
    auto* lookUp = new QAction(this);
    lookUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    lookUp->setShortcutContext(Qt::WidgetShortcut);
    connect(lookUp, &QAction::triggered, this, [this] { lookUpSymbolInDocs(this); });
    addAction(lookUp);
    // Only single additions and removals (the gutter, the menu item) are written to the file at once. The
    // removals an editor announces as it goes (closing, quitting) are not the user's: the file keeps them.
    for (const QString& name : { EditorDidAddBreakpointNotification, EditorDidRemoveBreakpointNotification }) {
        const QPointer<DocumentEditor> self(this);
        // Three cases are left out: no host to write through, breakpoints being set by
        // setBreakpointsFromDocument, whose values came from the document, and an editor already
        // torn down.
        m_observers.push_back(NotificationCenter::defaultCenter().addObserver(name, this, [self](const Notification&) {
            if (self && self->m_host && !self->m_settingBreakpointsFromDocument && !self->isTornDown())
                self->m_host->updateBreakpointExtendedAttributes();
        }));
    }
}

DocumentEditor::~DocumentEditor()
{
    // Called here while this class's members still exist. When the owner has torn the editor down
    // before, the isTornDown check makes this second call do nothing.
    prepareForDealloc();
}

// Accepts null to detach. The old host drops this editor's providers before the pointer changes,
// since afterwards there is no way back to it.
void DocumentEditor::setHost(DocumentEditorHost* host)
{
    if (m_host == host)
        return;
    if (m_host)
        m_host->removeSearchProviders(this);
    m_host = host;
    if (m_host) {
        setAccessibleName(tr("Editor for document %1").arg(m_host->fullDisplayName()));
        // Must follow the assignment of m_host, because registerSearchProviders returns at once
        // without a host.
        registerSearchProviders();
    }
}

QObject* DocumentEditor::document() const
{
    return m_host ? m_host->documentObject() : nullptr;
}

// The host stays set, so forwarding still works after this. prepareForDealloc later makes the same
// two removals again, so both have to bear being repeated.
void DocumentEditor::documentWillClose()
{
    EditorLintController::shared().unregisterDocument(this);
    if (m_host)
        m_host->removeSearchProviders(this);
}

void DocumentEditor::prepareForDealloc()
{
    if (isTornDown())
        return;
    EditorLintController::shared().unregisterDocument(this);
    if (m_host)
        m_host->removeSearchProviders(this);
    // The timer is null until it has been created. Stopping it keeps a pending symbol rebuild from
    // running on an editor that is going away.
    if (m_symbolTimer)
        m_symbolTimer->stop();
    // The base teardown comes last, after this class has withdrawn from everything that could
    // still call it.
    Editor::prepareForDealloc();
}

QString DocumentEditor::currentLanguageUUID() const
{
    return m_host ? m_host->currentLanguageUUID() : QString();
}

void DocumentEditor::setCurrentLanguageUUID(const QString& uuid)
{
    if (m_host && m_host->currentLanguageUUID() != uuid)
        m_host->setCurrentLanguageUUID(uuid);
}

QString DocumentEditor::filePathForCompletion() const
{
    if (!m_host)
        return {};
    const QString path = m_host->filePath();
    return path.isEmpty() ? m_host->fullDisplayName() : path;
}

QString DocumentEditor::documentFilePath() const
{
    return m_host ? m_host->filePath() : QString();
}

QString DocumentEditor::documentDisplayName() const
{
    return m_host ? m_host->fullDisplayName() : QString();
}

QString DocumentEditor::additionalCompileFlags() const
{
    return m_host ? m_host->additionalCompileFlags() : QString();
}

bool DocumentEditor::isActiveForLinting() const
{
    // All three must hold: the editor is fully set up, it has a host, and that host has a window.
    return isFinishedInstantiating() && m_host && m_host->hasWindow();
}

QString DocumentEditor::lintIdentifier()
{
    // Without a host, or with one that gives an empty identifier, the base class's identifier is
    // used instead.
    const QString identifier = m_host ? m_host->identifier() : QString();
    return identifier.isEmpty() ? Editor::lintIdentifier() : identifier;
}

// ---- Editing hooks

void DocumentEditor::setTabMode(TabMode mode)
{
    // The base call comes first so that the pop-up and the label are refreshed from the new mode.
    Editor::setTabMode(mode);
    updateTabPopUpItem();
    updateSelectionLabel();
}

void DocumentEditor::setGrammar(const QString& grammarName)
{
    if (grammarName == grammar())
        return;
    Editor::setGrammar(grammarName);
    if (m_host)
        m_host->setConsoleGrammar(grammarName);
    willInvalidateSymbolList();
    // The range spans the whole text, since another grammar can change what counts as a symbol
    // anywhere in it.
    if (m_symbolList)
        m_symbolList->invalidateAffectedRange({ 0, textLength() }, 0);
}

void DocumentEditor::syntaxMenuItemClicked(const QString& grammarName)
{
    Editor::syntaxMenuItemClicked(grammarName);
    // Only this path writes the attribute; a grammar set through setGrammar alone leaves the
    // file's attributes as they are.
    if (m_host)
        m_host->updateLanguageExtendedAttributes();
}

QList<QVariantMap> DocumentEditor::editorContextInfoForWritingSelectionToPasteboard()
{
    QList<QVariantMap> contexts = Editor::editorContextInfoForWritingSelectionToPasteboard();
    const QString uuid = currentLanguageUUID();
    if (!uuid.isEmpty()) {
        for (QVariantMap& context : contexts)
            context.insert(LanguageUUIDPasteboardKey, uuid);
    }
    return contexts;
}

void DocumentEditor::paste(QObject* sender)
{
    const Range first = selectedRanges().value(0);
    // Only the first selection is examined. An empty document also qualifies: the caret at 0 has
    // length 0, which equals the text length.
    if (first.location == 0 && first.length == textLength() && m_host && m_host->filePath().isEmpty()) {
        m_host->readContentsFromClipboardAsPaste();
        return;
    }
    Editor::paste(sender);
}

// The movement of the user history during the event, as change counts of the document: a clear, or each
// item done or redone, or each item undone. Changes read from the file count for nothing.
void DocumentEditor::willEndEditorEventGrouping()
{
    Editor::willEndEditorEventGrouping();
    reportHistoryMovement();
    // Forgets the mid-event point, so the next event is measured from its own pre-event values.
    m_reportedEvent.reset();
}

// Does nothing outside an event. Example: the index is 5 when the event starts and 7 at the save,
// so items 5 and 6 are reported here; if the event ends at 8, only item 7 is left to report.
void DocumentEditor::reportHistoryMovementSoFar()
{
    if (eventGroupingActivity() == EditorEventGroupingActivity::None)
        return;
    reportHistoryMovement();
    m_reportedEvent = ReportedPoint { eventCounter(), history().userHistoryIndex(), Index(history().userHistory().size()) };
}

// Compares the history index at the start point with the present one. A higher index means items
// done or redone, a lower one items undone, and an equal one reports nothing.
void DocumentEditor::reportHistoryMovement()
{
    if (!m_host)
        return;
    using Kind = DocumentEditorHost::ChangeKind;
    const auto& items = history().userHistory();
    // A save during the event counted the movement up to it already.
    const bool reported = m_reportedEvent && m_reportedEvent->eventCounter == eventCounter();
    // A reported point counts only if its event counter matches the current event; otherwise the
    // values from before the event are the start.
    const Index before = reported ? m_reportedEvent->userHistoryIndex : preEventUserHistoryIndex();
    const Index countBefore = reported ? m_reportedEvent->userHistoryCount : preEventUserHistoryCount();
    const Index now = history().userHistoryIndex();
    // Items existed and now there are none, so the history was cleared. That is reported once and
    // the indexes, which no longer refer to anything, are not compared.
    if (countBefore != 0 && items.empty()) {
        m_host->updateChangeCount(Kind::Cleared);
        return;
    }
    if (before < now) {
        // Walks oldest to newest: from 3 to 5 it reports items 3 and 4. The second bound keeps the
        // index inside the list.
        for (Index i = before; i < now && i < Index(items.size()); ++i) {
            EditorHistoryItem& item = *items[std::size_t(i)];
            if (item.hasFlag(ReadFromFile)) {
                // The flag is used up here, so a later undo or redo of the same item does count.
                item.flags &= ~std::int64_t(ReadFromFile);
            } else if (item.hasFlag(RedoneInEvent)) {
                m_host->updateChangeCount(Kind::Redone);
                // Cleared once reported, so that the mark does not carry over into a later event.
                item.flags &= ~std::int64_t(RedoneInEvent);
            } else {
                // An item without changes text is reported as discardable and not as done.
                m_host->updateChangeCount(item.changesText() ? Kind::Done : Kind::Discardable);
            }
        }
        return;
    }
    // Walks newest to oldest: from 5 down to 3 it reports items 4 and 3.
    for (Index i = before - 1; i >= now; --i) {
        // The list may have become shorter than the starting index; positions past its end are
        // skipped and report nothing.
        if (i >= Index(items.size()))
            continue;
        EditorHistoryItem& item = *items[std::size_t(i)];
        if (item.hasFlag(ReadFromFile))
            item.flags &= ~std::int64_t(ReadFromFile);
        else
            m_host->updateChangeCount(Kind::Undone);
    }
}

void DocumentEditor::preferenceChanged(const QString& name, const QVariant& value)
{
    Editor::preferenceChanged(name, value);
    if (name == QLatin1String("symbolListIncludesEditorAnnotations")) {
        willInvalidateSymbolList();
        if (m_symbolList)
            m_symbolList->invalidateAnnotations();
    }
}

void DocumentEditor::endAnnotationLayoutGrouping()
{
    Editor::endAnnotationLayoutGrouping();
    willInvalidateSymbolList();
    if (m_symbolList)
        m_symbolList->invalidateAnnotations();
}

void DocumentEditor::scrollViewDidScroll()
{
    Editor::scrollViewDidScroll();
    // With a single selection, scrolling leaves the label alone; with several, it is rebuilt on
    // each scroll.
    if (selectedRanges().size() > 1)
        updateSelectionLabel();
}

void DocumentEditor::noteSelectionChangedWithOldRanges(const QList<Range>& oldRanges)
{
    Editor::noteSelectionChangedWithOldRanges(oldRanges);
    updateSelectionLabel();
    // Several changes within one pass of the event loop update the symbol pop-up once.
    if (m_symbolSelectionScheduled)
        return;
    m_symbolSelectionScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the update, so a selection change made during it can schedule another pass.
        // Passing this as the timer's context drops the call if the editor is destroyed first.
        m_symbolSelectionScheduled = false;
        updateSymbolListSelection();
    });
}

// ---- Breakpoints and menus

bool DocumentEditor::breakpointsEnabled() const
{
    // A disabled list wins over everything. Otherwise only a run in progress matters, and then
    // breakpoints count just when it is a debugging run.
    if (!breakpointList().breakpointsEnabled())
        return false;
    if (m_host && m_host->isProcessing())
        return m_host->isDebugging();
    return true;
}

void DocumentEditor::setBreakpointsFromDocument(const std::optional<QList<Breakpoint>>& breakpoints)
{
    // The previous value is put back instead of false, so a nested call does not lift the
    // suppression for the outer one.
    const bool was = std::exchange(m_settingBreakpointsFromDocument, true);
    setBreakpoints(breakpoints);
    m_settingBreakpointsFromDocument = was;
}

void DocumentEditor::didChangeBreakpoints()
{
    Editor::didChangeBreakpoints();
}

QList<QAction*> DocumentEditor::debuggingContextMenuItems(QMenu* menu)
{
    QList<QAction*> items = Editor::debuggingContextMenuItems(menu);
    if (!breakpoints())
        return items;
    const QList<Range> selections = selectedRanges();
    // This neutral title stays when there are several selections, as some of their lines may have
    // a breakpoint and others not.
    QString title = tr("Set/Remove Breakpoint");
    if (selections.size() == 1) {
        const quint64 line = quint64(lineIndexForCharacterIndex(selections.first().location) + 1);
        title = breakpointList().breakpointAtLine(line) ? tr("Remove Breakpoint") : tr("Set Breakpoint");
    }
    auto* item = new QAction(title, menu);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    const QPointer<DocumentEditor> self(this);
    connect(item, &QAction::triggered, this, [self] {
        if (self)
            self->toggleBreakpoint(self);
    });
    items.append(item);
    return items;
}

// ---- Quick navigation

bool DocumentEditor::isLineQuery(const QString& query)
{
    // The whole query is a line request: "l", "li", "line", "ln 12", or a number.
    static const QRegularExpression expression(QStringLiteral("^(?i:li?n?e? ?\\d*|\\d+)$"));
    return expression.match(query).hasMatch();
}

void DocumentEditor::registerSearchProviders()
{
    if (!m_host)
        return;
    // "line": one result per line for a query that asks for lines. The line count, name and icon are
    // taken on the main thread before each generation.
    auto lines = std::make_shared<SnapshotSlot<LineSnapshot>>();
    // The closures hold this weak pointer, not the editor itself, and test it on each use. The
    // snapshot slots live as long as the closures that share them.
    const QPointer<DocumentEditor> self(this);
    m_host->addSearchProvider(this, QStringLiteral("line"),
        DocumentEditorHost::QueryDependent | DocumentEditorHost::RegenerateAfterCancel,
        [self, lines]() {
            if (!self || !self->m_host || !self->m_host->isFrontDocument())
                return false;
            // A fresh object each time, because a background generator may still be reading the
            // last one.
            auto snapshot = std::make_shared<LineSnapshot>();
            snapshot->lineCount = self->numberOfLines();
            snapshot->icon = self->m_host->icon();
            snapshot->displayName = self->m_host->fullDisplayName();
            snapshot->editor = self;
            lines->set(std::move(snapshot));
            return true;
        },
        [lines](const QString& query, const DocumentEditorHost::Emit& emit) {
            if (!isLineQuery(query))
                return;
            const std::shared_ptr<const LineSnapshot> snapshot = lines->get();
            if (!snapshot)
                return;
            for (Index n = 1; n <= snapshot->lineCount; ++n) {
                DocumentEditorSearchResult result;
                result.identifier = QString::number(n);
                result.title = QStringLiteral("Line %1").arg(n);
                result.image = snapshot->icon;
                result.subtitle = snapshot->displayName;
                result.priority = 4;
                result.block = [editor = snapshot->editor, n] {
                    if (editor && !editor->isTornDown())
                        EditorSelectionCommands(editor->textOperations()).goToLineNumber(n);
                };
                // A false answer from emit ends the generation early.
                if (!emit(std::move(result)))
                    return;
            }
        });

    // "symbols": the symbol list as it stood when the validator ran. The front-document mark, once set,
    // stays for the life of the provider.
    auto symbols = std::make_shared<SnapshotSlot<SymbolSnapshot>>();
    // Shared between runs of the validator, which alone touches it, so it needs no lock.
    // Generators see the copy in the snapshot.
    auto front = std::make_shared<bool>(false);
    m_host->addSearchProvider(this, QStringLiteral("symbols"),
        DocumentEditorHost::RegenerateAfterCancel | DocumentEditorHost::DropResultsBetweenSearches,
        [self, symbols, front]() {
            if (!self || !self->m_host || !self->m_symbolList)
                return false;
            if (self->m_host->isFrontDocument())
                *front = true;
            auto snapshot = std::make_shared<SymbolSnapshot>();
            snapshot->path = self->m_host->filePath();
            snapshot->front = *front;
            snapshot->editor = self;
            const QIcon documentIcon = self->m_host->icon();
            const Index length = self->textLength();
            const auto& records = self->m_symbolList->symbols();
            // A row goes to its line: a title twice on one line would be two rows that look and go alike.
            QSet<std::pair<Index, QString>> shown;
            for (qsizetype i = 0; records && i < records->size(); ++i) {
                const SymbolRecord& record = records->at(i);
                if (record.isAnnotation)
                    continue;
                SymbolSnapshot::Entry entry;
                entry.title = record.title;
                const Range range = self->m_symbolList->rangeForSymbolIndex(i);
                // The symbol list is rebuilt with a delay, so its ranges can lie beyond a text
                // that has since shrunk. A location of 120 in a text of 100 becomes 100.
                entry.location = std::clamp<Index>(range.location, 0, length);
                const Index lineIndex = self->lineIndexForCharacterIndex(entry.location);
                if (shown.contains({ lineIndex, entry.title }))
                    continue;
                shown.insert({ lineIndex, entry.title });
                // The record's own image comes first, then the image of its kind, then the
                // document's icon.
                if (!record.image.isNull())
                    entry.image = record.image;
                else if (const auto kindImage = record.hasKind() ? SymbolKindImage::imageForKind(record.kind()) : nullptr)
                    entry.image = kindImage->icon();
                else
                    entry.image = documentIcon;
                entry.line = self->lineRangeForLineIndex(lineIndex);
                entry.lineNumber = lineIndex + 1;
                snapshot->entries.append(std::move(entry));
            }
            // Has to be read before the next line, which moves the snapshot away and leaves the
            // pointer null.
            const bool any = !snapshot->entries.isEmpty();
            symbols->set(std::move(snapshot));
            return any;
        },
        [symbols](const QString&, const DocumentEditorHost::Emit& emit) {
            const std::shared_ptr<const SymbolSnapshot> snapshot = symbols->get();
            if (!snapshot)
                return;
            for (const SymbolSnapshot::Entry& entry : snapshot->entries) {
                DocumentEditorSearchResult result;
                // The location keeps symbols of equal titles apart.
                result.identifier = QStringLiteral("%1:%2 %3").arg(snapshot->path).arg(entry.location).arg(entry.title);
                result.title = entry.title;
                result.image = entry.image;
                result.priority = snapshot->front ? 7 : 4;
                if (!snapshot->path.isEmpty())
                    result.subtitle = QStringLiteral("%1:%2").arg(snapshot->path).arg(entry.lineNumber);
                // The whole line is captured as it stood at the snapshot, so the jump selects by
                // old positions.
                result.block = [editor = snapshot->editor, line = entry.line] {
                    if (!editor || editor->isTornDown())
                        return;
                    const Index length = editor->textLength();
                    // Fits the old range to the present text. A line at 90 of length 20 becomes 90
                    // and 10 in a text of 100, and an empty range at 80 in a text of 80.
                    const Index start = std::min(line.location, length);
                    editor->jumpToRange({ start, std::min(line.length, length - start) }, false, true, false);
                };
                if (!emit(std::move(result)))
                    return;
            }
        });
}

} // namespace qv

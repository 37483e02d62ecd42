/*
 * Puts the console's text view on top of the base editor, deciding which changes go in, which text
 * is hidden and what keys, pastes and clicks do. The console's own changes run inside consoleEdit,
 * whose counter makes shouldChangeTextInRange accept them; a user's change is put to the owner.
 * Whether a change starts at the editor or the storage, m_inTextChange lets it pass through the
 * core once. When the storage reports an edit, the filtered ranges are updated before the core
 * hears of it. Long texts are line-filtered on a worker, whose answer counts while its generation
 * is current.
 */
#include "run/console_editor.h"

#include "controls/url_opening.h"
#include "foundation/mutable_utf8_string.h"
#include "platform/event.h"
#include "platform/main_thread.h"
#include "platform/pasteboard.h"
#include "platform/text/text_storage.h"
#include "preferences/editor_preferences.h"
#include "run/console_keys.h"
#include "run/console_line_filter.h"
#include "run/console_links.h"
#include "run/console_scopes.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <sys/mman.h>

namespace qv {

namespace {

// A text of `length` NUL characters that holds no memory of its own: it reads read-only pages of
// zeros, which the system maps on demand to its one shared zero page. The pages are never unmapped,
// since the texts may outlive any later need. Main thread only.
QString zeroText(Index length)
{
    // The newest mapping and its size in characters. A larger request replaces the pair, while
    // texts made earlier go on pointing into the older pages.
    static const QChar* zeros = nullptr;
    static Index capacity = 0;
    if (length > capacity) {
        // Growing at least twofold keeps the number of abandoned mappings small: with a capacity
        // of 1000, a request for 1001 maps 2000.
        const Index wanted = std::max(length, 2 * capacity);
        void* pages = ::mmap(nullptr, std::size_t(wanted) * sizeof(QChar), PROT_READ,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // If the mapping fails, the caller gets an ordinary string that does own its memory; the
        // old pair stays in place for shorter requests.
        if (pages == MAP_FAILED)
            return QString(length, QChar());
        zeros = static_cast<const QChar*>(pages);
        capacity = wanted;
    }
    // fromRawData does not copy the characters. A QString made this way copies them before it is
    // modified, so the read-only pages are not written to.
    return QString::fromRawData(zeros, length);
}

// Reads the pasteboard data as one encoded URL per line, with '#' starting a comment line.
// Trimming also removes the carriage return that CRLF line ends leave behind. URLs that are not
// local files are dropped, so the list can be empty although the pasteboard held data.
QList<QUrl> fileURLsFromPasteboard(const Pasteboard& pasteboard)
{
    QList<QUrl> urls;
    const QByteArray data = pasteboard.dataForType(PasteboardTypeFileURL);
    for (const QByteArray& line : data.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed);
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

} // namespace

// The core and the completion take references to the storage, so the base constructor must have
// created it by the time they are initialised.
ConsoleEditor::ConsoleEditor(QRectF frame, QWidget* parent)
    : Editor(frame, parent)
    , m_core(*scopedTextStorage(), *this)
    , m_completion(*scopedTextStorage())
{
    setShowsRulerView(false);
    if (EditorPreferences* settings = preferences()) {
        const std::pair<const char*, QVariant> overrides[]
            = { { "allowScrollPastEnd", false }, { "highlightCurrentLine", false }, { "showPageGuide", false },
                  { "autoIndentOnPaste", false }, { "autoIndentWhileTyping", false }, { "invisiblesMode", qint64(4) },
                  { "tokenizersEnabled", false }, { "checkSpellingWhileTyping", false } };
        for (const auto& [name, value] : overrides)
            settings->setPreference(QString::fromLatin1(name), value, true);
    }
    // Program output is never parsed: only the console's own scopes and the typed commands' syntax.
    ScopedTextStorage& storage = *scopedTextStorage();
    storage.removeScopesForKey(QStringLiteral("indentation"));
    storage.removeScopesForKey(QStringLiteral("token"));
    // This must come before addScopesForGrammarName, which returns without doing anything while
    // the storage lacks the console scopes key.
    m_core.addConsoleScopesKey();
    addScopesForGrammarName(grammar());
    // The console starts read-only: until it is made editable, keyDown leaves keys to the base and
    // shouldChangeTextInRange refuses the user's changes. Changes made through consoleEdit are
    // accepted all the same.
    setEditable(false);
}

ConsoleEditor::~ConsoleEditor()
{
    // Must run in the destructor's body, while m_core and m_completion still exist; members are
    // destroyed after it.
    prepareForDealloc();
}

// Marks everything `edit` does as the console's own change. A counter is used instead of a flag so
// that the end of a nested call does not end the marking for the outer one. Without a storage
// `edit` is not run at all, so the callers' output ranges then keep the values they had.
void ConsoleEditor::consoleEdit(const std::function<void()>& edit)
{
    if (!scopedTextStorage())
        return;
    ++m_consoleEditing;
    edit();
    --m_consoleEditing;
}

void ConsoleEditor::insertString(
    const QString& string, Range replacementRange, const QStringList& scopeNames, Range* modifiedLineRange)
{
    consoleEdit([&] { m_core.insertString(string, replacementRange, scopeNames, modifiedLineRange); });
}

void ConsoleEditor::insertStringUndoable(const QString& string, Range replacementRange, const QStringList& scopeNames)
{
    consoleEdit([&] { m_core.insertStringUndoable(string, replacementRange, scopeNames); });
}

void ConsoleEditor::appendString(const QString& string, const QStringList& scopeNames, Range* appendedLines)
{
    consoleEdit([&] { m_core.appendString(string, scopeNames, appendedLines); });
}

void ConsoleEditor::performConsoleTextChange(Range range, const QString& replacement)
{
    // Goes through the virtual method, so the core still sees the change, while the raised counter
    // keeps shouldChangeTextInRange from asking the owner.
    consoleEdit([&] { performTextChangeInRange(range, replacement); });
}

void ConsoleEditor::clear()
{
    consoleEdit([&] { m_core.clear(); });
}

void ConsoleEditor::setHideTextChanges(bool hide)
{
    if (hide == m_hideTextChanges)
        return;
    // Painting is switched off for the whole widget while hidden. Whatever changed in that time
    // has not been drawn, hence the full redraw when it is shown again.
    m_hideTextChanges = hide;
    setUpdatesEnabled(!hide);
    if (!hide)
        setNeedsDisplay();
}

void ConsoleEditor::addDebuggerPromptCommandScope(const QString& debuggerName, Range range)
{
    consoleEdit([&] { m_core.addDebuggerPromptCommandScope(debuggerName, range); });
}

void ConsoleEditor::removeDebuggerPromptCommandScope()
{
    consoleEdit([&] { m_core.removeDebuggerPromptCommandScope(); });
}

// ---- Hidden text ----

void ConsoleEditor::setLineFilter(
    const QString& lineFilter, ScopeSelector::Ptr selector, const RangeArray& unfilterableRanges)
{
    const QString filter = lineFilter.isEmpty() ? QString() : lineFilter;
    const auto selectorText = [](const ScopeSelector::Ptr& s) { return s ? s->selector() : QString(); };
    bool changed = false;
    if (filter != m_lineFilter) {
        m_lineFilter = filter;
        changed = true;
    }
    // Selectors are compared by their text, so an equal selector parsed anew does not cause
    // another matching. The second test tells a missing selector from one whose text is empty,
    // which the text alone cannot.
    if (selectorText(selector) != selectorText(m_filterScopeSelector)
        || bool(selector) != bool(m_filterScopeSelector)) {
        m_filterScopeSelector = std::move(selector);
        changed = true;
    }
    if (!(unfilterableRanges == m_unfilterableRanges)) {
        m_unfilterableRanges = unfilterableRanges;
        changed = true;
    }
    if (changed)
        recomputeFilteredRanges();
}

void ConsoleEditor::setFilterScopeSelector(ScopeSelector::Ptr selector)
{
    setLineFilter(m_lineFilter, std::move(selector), m_unfilterableRanges);
}

// Hides the union of the lines without the filter text and the text the selector does not match,
// less the unfilterable ranges. `lines` must be whole lines, because the line filter judges the
// substring line by line and a cut line could lose its match.
RangeArray ConsoleEditor::filteredRangesInLines(Range lines, bool withLineFilter) const
{
    const ScopedTextStorage* storage = scopedTextStorage();
    RangeArray hidden;
    if (!storage || lines.length <= 0)
        return hidden;
    const Index length = storage->length();
    if (withLineFilter && !m_lineFilter.isEmpty())
        hidden = linesWithoutText(storage->string().substringWithRange(lines), lines.location, m_lineFilter);
    if (m_filterScopeSelector) {
        RangeArray matched;
        if (const std::optional<ScopeSelectorResult> result
            = storage->applyScopeSelector(*m_filterScopeSelector, lines, length))
            matched = RangeArray(result->ranges()).intersectRanges(RangeArray { lines });
        // The selector names what stays visible, so its inverse is hidden: for lines {10, 20} and
        // a match {12, 5}, that is {10, 2} and {17, 13}. If the storage gave no result, `matched`
        // is empty and all of `lines` is hidden.
        hidden = hidden.unionRanges(matched.coalesceRanges().invertedRangeArrayInRange(lines));
    }
    RangeArray unfilterable;
    for (const Range range : m_unfilterableRanges) {
        // Clips the range to the text and to `lines`. A length that reaches NotFound means "to the
        // end of the text", and it is recognised by subtraction so that end() is not computed for
        // it. With a text of 100, lines {40, 30} and a range {50, NotFound}, the result is {50,
        // 20}.
        const Index start = std::max(std::min(range.location, length), lines.location);
        const Index end = std::min(
            range.length >= NotFound - range.location ? length : std::min(range.end(), length), lines.end());
        if (end > start)
            unfilterable.append({ start, end - start });
    }
    // Subtracted last, so an unfilterable range stays visible whichever of the two filters would
    // hide it.
    if (!unfilterable.isEmpty())
        hidden = hidden.minusRanges(unfilterable.coalesceRanges());
    return hidden;
}

// Rebuilds the hidden ranges of the whole text. It works at once if there is no line filter or the
// text is shorter than SynchronousLineFilterLength; otherwise the scope selector is applied now
// and the line filter follows from a worker.
void ConsoleEditor::recomputeFilteredRanges()
{
    ScopedTextStorage* storage = scopedTextStorage();
    if (!storage)
        return;
    // Raising the generation makes the answer of any worker still running stale. The pending flag
    // is cleared as well, since this pass replaces that job; the branch for long texts sets it
    // again.
    ++m_filterGeneration;
    m_filterJobPending = false;
    const Index length = storage->length();
    if (m_lineFilter.isEmpty() && !m_filterScopeSelector) {
        m_filteredRanges = RangeArray();
    } else if (m_lineFilter.isEmpty() || length < SynchronousLineFilterLength) {
        m_filteredRanges = filteredRangesInLines({ 0, length }, true);
    } else {
        // Matching every line of a long console would hold up typing in the filter field: the lines are
        // matched on a worker over a copy of the text, and output appended meanwhile is matched when the
        // answer arrives. Until then the text shows as the other filters leave it.
        m_filteredRanges = filteredRangesInLines({ 0, length }, false);
        m_filterJobPending = true;
        // The last line may still grow, so the worker's verdict on it is not used. For the text
        // "ab\ncd" this is 3: the answer counts for positions 0 to 2, and the rest is matched
        // again on arrival.
        m_filterSnapshotLineStart = storage->string().lineRangeForRange({ length, 0 }).location;
        const quint64 generation = m_filterGeneration;
        const QString filter = m_lineFilter;
        const MutableUTF8String snapshot = storage->string().utf8String().mutableUTF8StringCopy();
        // Reads null once the editor has been destroyed; the lambda on the main thread tests it
        // before it delivers the answer.
        QPointer<ConsoleEditor> self(this);
        startOnThreadPool(*backgroundPool(), [self, generation, filter, snapshot] {
            // The conversion to QString is left to the worker, so the main thread pays for the
            // copy of the UTF-8 text alone.
            const QString text = snapshot.toQString();
            RangeArray hidden = linesWithoutText(text, 0, filter);
            runOnMainThread(self.data(), [self, generation, hidden = std::move(hidden)] {
                if (self)
                    self->applyLineFilterAnswer(generation, hidden);
            });
        });
    }
    setNeedsDisplay();
}

// Joins the worker's answer for the head of the text with a matching of the lines from the
// snapshot's last line on. The result replaces the provisional ranges and equals what a
// synchronous pass over the present text would give.
void ConsoleEditor::applyLineFilterAnswer(quint64 generation, const RangeArray& linesWithoutFilter)
{
    ScopedTextStorage* storage = scopedTextStorage();
    // A later recomputation has raised the generation or cleared the flag, and then this answer
    // describes filters or text that no longer apply.
    if (!storage || generation != m_filterGeneration || !m_filterJobPending)
        return;
    m_filterJobPending = false;
    const Index length = storage->length();
    // Lines after the copy's last line start came or changed since; they are matched here.
    const Index fresh = std::min(m_filterSnapshotLineStart, length);
    RangeArray hidden;
    // The ranges come in text order, so the first one at or past `fresh` ends the loop. One that
    // crosses it is cut: with `fresh` at 300, {280, 40} becomes {280, 20}.
    for (const Range range : linesWithoutFilter) {
        if (range.location >= fresh)
            break;
        appendJoiningRange(hidden, { range.location, std::min(range.end(), fresh) - range.location });
    }
    if (m_filterScopeSelector || !m_unfilterableRanges.isEmpty()) {
        // The other filters over the same head, as a synchronous pass would give them.
        const RangeArray others = filteredRangesInLines({ 0, fresh }, false);
        RangeArray unfilterable;
        for (const Range range : m_unfilterableRanges) {
            const Index start = std::min(range.location, fresh);
            const Index end = range.length >= NotFound - range.location ? fresh : std::min(range.end(), fresh);
            if (end > start)
                unfilterable.append({ start, end - start });
        }
        // `others` has already had the unfilterable ranges taken out, so they are subtracted from
        // the worker's ranges before the union. Subtracting changes nothing in `others`, and both
        // filters end up treated alike.
        hidden = hidden.minusRanges(unfilterable.coalesceRanges()).unionRanges(others);
    }
    // Here both filters apply. When nothing lies past `fresh`, the length is 0 and the call
    // returns no ranges.
    for (const Range range : filteredRangesInLines({ fresh, length - fresh }, true))
        appendJoiningRange(hidden, range);
    m_filteredRanges = hidden;
    setNeedsDisplay();
}

// Repairs m_filteredRanges after one edit without matching the whole text again. `editedCharRange`
// is in positions after the edit, whereas the stored ranges are still in positions before it;
// `changeInLength` converts between the two.
void ConsoleEditor::updateFilteredRangesForEdit(Range editedCharRange, Index changeInLength)
{
    ScopedTextStorage* storage = scopedTextStorage();
    if (!storage)
        return;
    const Index length = storage->length();
    const Index location = std::min(editedCharRange.location, length);
    const Range edited { location, std::min(editedCharRange.end(), length) - location };
    // This test has to come before the repair: once the text before the snapshot's last line has
    // changed, the positions in the worker's answer would no longer fit.
    if (m_filterJobPending && edited.location < m_filterSnapshotLineStart) {
        // The copy being matched no longer shows the text: match again.
        recomputeFilteredRanges();
        return;
    }
    // The whole lines the edit touched (positions after it), and where they ended before it.
    const Range lines = storage->string().lineRangeForRange(edited);
    // For example, four characters typed into the line {100, 20} make it {100, 24}; its end is now
    // 124 and was 120 before.
    const Index oldEnd = lines.end() - changeInLength;
    // Ranges before the lines stay, ranges after them move; those within are matched again. Program
    // output is appended, so this is work at the end of the list.
    RangeArray tail;
    // Walks back from the end, taking off ranges until one ends at or before the edited lines. A
    // range that crosses the lines is split. With lines {100, 24}, a change of 4 and a hidden
    // range {90, 50}, the part past 120 goes to the tail as {124, 20}, and {90, 10} is put back.
    // That piece ends at 100, so it stops the loop on the next round.
    while (!m_filteredRanges.isEmpty()) {
        const qsizetype last = m_filteredRanges.count() - 1;
        const Range r = m_filteredRanges.at(last);
        if (r.end() <= lines.location)
            break;
        m_filteredRanges.removeAt(last);
        if (r.end() > oldEnd) {
            const Index start = std::max(r.location, oldEnd);
            tail.insert(0, { start + changeInLength, r.end() - start });
        }
        if (r.location < lines.location)
            m_filteredRanges.append({ r.location, lines.location - r.location });
    }
    // While a worker is busy these lines are left to it: applyLineFilterAnswer matches everything
    // from the snapshot's last line on, and an edit that gets here starts no earlier.
    const bool withLineFilter = !m_filterJobPending;
    // The rematched lines go in before the moved tail, which keeps the list in text order as the
    // backward walk and the early break in applyLineFilterAnswer require.
    for (const Range range : filteredRangesInLines(lines, withLineFilter))
        appendJoiningRange(m_filteredRanges, range);
    for (const Range range : tail)
        appendJoiningRange(m_filteredRanges, range);
}

// Builds two parallel lists, the hidden ranges and one cell per range. A range of the filters has
// an empty cell, and the head beyond the length limit has its placeholder text. Either output may
// be null.
void ConsoleEditor::getHiddenRanges(Range range, RangeArray* ranges, QStringList* attachmentCells) const
{
    RangeArray hidden = m_filteredRanges.intersectRanges(RangeArray { range });
    QStringList cells;
    for (qsizetype i = 0; i < hidden.count(); ++i)
        cells.append(QString());
    // The cells must follow what the core does to `hidden`. If the head took the place of two of
    // three filter ranges, two empty cells are removed and the placeholder is put first, leaving
    // two cells for two ranges. The minimum keeps the removal within the list.
    if (const std::optional<ConsoleEditorCore::HiddenHead> head = m_core.addHiddenHead(hidden, range)) {
        if (head->replacedCells == 0)
            cells.prepend(head->placeholder);
        else {
            cells.remove(0, std::min<qsizetype>(head->replacedCells, cells.size()));
            cells.prepend(head->placeholder);
        }
    }
    if (ranges)
        *ranges = hidden;
    if (attachmentCells)
        *attachmentCells = cells;
}

RangeArray ConsoleEditor::hiddenRanges() const
{
    RangeArray ranges;
    const ScopedTextStorage* storage = scopedTextStorage();
    getHiddenRanges({ 0, storage ? storage->length() : 0 }, &ranges, nullptr);
    return ranges;
}

void ConsoleEditor::expandPlaceholder(qsizetype index)
{
    // getHiddenRanges puts the head's placeholder first, so another index belongs to a range of
    // the filters, which does not open this way. With no hidden head there is nothing to ask about
    // either.
    if (index != 0 || m_core.rangeNotDisplayed().length == 0)
        return;
    int answer = 0;
    // A callback that has been set stands in for the message box and uses the same answers, so the
    // choice can be made without a dialog.
    if (m_hiddenHeadAlert) {
        answer = m_hiddenHeadAlert();
    } else {
        QMessageBox box(QMessageBox::Warning, QString(),
            tr("The console contains too many characters to be displayed safely. What would you like to do?"),
            QMessageBox::NoButton, window());
        box.setInformativeText(tr("Displaying the full contents may hang the application."));
        QPushButton* force = box.addButton(tr("Force Display"), QMessageBox::DestructiveRole);
        QPushButton* copy = box.addButton(tr("Copy To Clipboard"), QMessageBox::AcceptRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        // The box owns its buttons, so they are compared while it still exists. Cancel, or closing
        // the box, gives 0 and changes nothing.
        answer = clicked == static_cast<QAbstractButton*>(copy) ? 1
            : clicked == static_cast<QAbstractButton*>(force)   ? 2
                                                                : 0;
    }
    if (answer == 1) {
        // Copying replaces the user's selection with the whole text, and that selection remains
        // afterwards.
        selectAll(nullptr);
        copy(nullptr);
    } else if (answer == 2) {
        m_core.forceDisplay();
    }
}

// ---- Completion of typed debugger commands ----

ScopedTextStorage* ConsoleEditor::scopesForCompletion(Range completionRange, Index* scopesOffset)
{
    // Set first, because the paths that return this editor's own storage need offset 0;
    // m_completion can set another one for its copy.
    if (scopesOffset)
        *scopesOffset = 0;
    ScopedTextStorage* own = scopedTextStorage();
    if (!own || !m_owner)
        return own;
    std::optional<Range> command;
    if (const ScopePtr scope = m_core.debuggerPromptCommandScope())
        command = scope->range();
    if (ScopedTextStorage* copy = m_completion.scopesForCompletion(
            completionRange, m_owner->pausedDocument(), command, history().historyIndex(), scopesOffset))
        return copy;
    // A range that starts past the end cannot be completed in the console's own text. A start
    // exactly at the end is allowed, as that is where one types.
    if (completionRange.location != NotFound && completionRange.location > own->length())
        return nullptr;
    return own;
}

bool ConsoleEditor::shouldCompleteWithCompletionRange(Range completionRange) const
{
    return ConsoleDebuggerCompletion::shouldCompleteWithCompletionRange(
        completionController().mode(), debuggerPromptRange(), Editor::text(), completionRange, true);
}

QString ConsoleEditor::filePathForCompletion() const
{
    ConsolePausedDocument* paused = m_owner ? m_owner->pausedDocument() : nullptr;
    return paused ? paused->filePath() : QString();
}

std::optional<QVariantMap> ConsoleEditor::documentationContextForCompletion(Range completionRange) const
{
    if (!m_owner || !m_owner->pausedDocument())
        return std::nullopt;
    return m_completion.documentationContext(completionRange);
}

// ---- Editor ----

void ConsoleEditor::setGrammar(const QString& grammarName)
{
    Editor::setGrammar(grammarName);
    // The owner is told the grammar the editor now reports, read back after the base has handled
    // the name.
    if (m_owner)
        m_owner->consoleEditorGrammarChanged(grammar());
}

void ConsoleEditor::addScopesForGrammarName(const QString& grammarName)
{
    // Called by the base set-up before the core exists; the constructor adds the keys afterwards.
    if (!scopedTextStorage() || !scopedTextStorage()->scopesKeys().contains(ConsoleScopesKey))
        return;
    m_core.addSyntaxScopesKey(grammarName);
}

void ConsoleEditor::performTextChangeInRange(Range range, const QString& replacement)
{
    // The base implementation can lead back here or into
    // scopedTextStorageShouldReplaceCharactersInRange. Such an inner call goes straight to the
    // base, otherwise the core would process one change twice.
    if (m_inTextChange) {
        Editor::performTextChangeInRange(range, replacement);
        return;
    }
    m_inTextChange = true;
    m_core.performTextChange(range, replacement, [&] { Editor::performTextChangeInRange(range, replacement); });
    m_inTextChange = false;
}

// The counterpart of performTextChangeInRange for replacements that begin at the storage. It sets
// the same flag, so whichever of the two methods is entered first is the one that involves the
// core.
bool ConsoleEditor::scopedTextStorageShouldReplaceCharactersInRange(
    ScopedTextStorage& storage, Range range, const QString& string)
{
    if (m_inTextChange)
        return Editor::scopedTextStorageShouldReplaceCharactersInRange(storage, range, string);
    // Stays false if the core does not run the callback, and the replacement is then refused.
    bool answer = false;
    m_inTextChange = true;
    m_core.performTextChange(range, string,
        [&] { answer = Editor::scopedTextStorageShouldReplaceCharactersInRange(storage, range, string); });
    m_inTextChange = false;
    return answer;
}

// The order of the tests matters. The console's own changes pass even when the editor is
// read-only, composed text passes without the owner being asked, and the base decides if there is
// no owner. A null replacement reaches the owner as an empty string.
bool ConsoleEditor::shouldChangeTextInRange(Range range, const QString* replacement)
{
    if (m_consoleEditing > 0)
        return true;
    if (!isEditable() || range.location == NotFound)
        return false;
    if (m_composing)
        return true;
    if (m_owner)
        return m_owner->consoleEditorShouldChangeText(range, replacement ? *replacement : QString());
    return Editor::shouldChangeTextInRange(range, replacement);
}

void ConsoleEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // Taken before the base handles the event, so that the history can afterwards show which
    // ranges the event changed.
    const Index before = history().historyIndex();
    const Index cursor = cursorLocation();
    m_composing = true;
    Editor::inputMethodEvent(event);
    m_composing = false;
    // Composed text typed at the output cursor stands where the echo will come.
    const QList<Range> changed = history().changedRanges(before, history().historyIndex());
    // The cursor moves if the event changed exactly one range, one character long, at the cursor:
    // with the cursor at 50, a composed character there moves it to 51. Longer changes or changes
    // elsewhere leave it alone.
    if (changed.size() == 1 && changed.first() == Range(cursor, 1))
        setCursorLocation(cursor + 1);
}

void ConsoleEditor::keyDown(const Event& event)
{
    const auto* keyEvent = dynamic_cast<const QKeyEvent*>(event.qtEvent());
    if (!isEditable() || !keyEvent) {
        Editor::keyDown(event);
        return;
    }
    // An event with neither characters nor a key code is treated like input-method work: the base
    // handles it, and the changes it makes are accepted without asking the owner.
    if (event.characters().isEmpty() && keyEvent->key() == 0) {
        m_composing = true;
        Editor::keyDown(event);
        m_composing = false;
        return;
    }
    const Range prompt = debuggerPromptRange();
    ConsoleKeyContext context;
    context.editable = true;
    context.promptShown = prompt.isValid();
    context.promptStart = prompt.isValid() ? prompt.location : NotFound;
    context.selection = Editor::selectedRange();
    const ConsoleKeyAction action = consoleKeyAction({ keyEvent->key(), keyEvent->modifiers() }, context);
    switch (action.effect) {
    case ConsoleKeyEffect::EditorBehaviour:
        Editor::keyDown(event);
        return;
    case ConsoleKeyEffect::Insert: {
        // The bytes count as the user's typing, so the programmatic mark is lifted for the change
        // and restored afterwards. They go in at the end of the selection with length 0, so
        // selected text is not replaced: for a selection {10, 5} the position is 15.
        const bool wasProgrammatic = Editor::isProgrammaticTextChange();
        Editor::setIsProgrammaticTextChange(false);
        performTextChangeInRange({ context.selection.end(), 0 }, action.bytes);
        Editor::setIsProgrammaticTextChange(wasProgrammatic);
        return;
    }
    case ConsoleKeyEffect::StopRun:
        if (m_owner)
            m_owner->stopRun();
        return;
    case ConsoleKeyEffect::Nothing:
        return;
    }
}

// File URLs become quoted paths, inserted as text. If the pasteboard has the type but yields no
// local file, its plain text is used instead, and without any text the paste is refused.
bool ConsoleEditor::readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type)
{
    if (type == PasteboardTypeFileURL) {
        const QString paths = shellQuotedPathsForPaste(fileURLsFromPasteboard(pasteboard));
        if (!paths.isEmpty()) {
            insertText(paths, { NotFound, 0 });
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (pasteboard.availableTypeFromArray({ PasteboardTypeString }).isEmpty())
            return false;
        return Editor::readSelectionFromPasteboard(pasteboard, PasteboardTypeString);
    }
    return Editor::readSelectionFromPasteboard(pasteboard, type);
}

QStringList ConsoleEditor::readablePasteboardTypes() const
{
    QStringList types = Editor::readablePasteboardTypes();
    // Removed before it is put in front so that the type is listed once even if the base already
    // has it. Being first, it lets files that also carry a text form arrive as paths.
    types.removeAll(PasteboardTypeFileURL);
    types.prepend(PasteboardTypeFileURL);
    return types;
}

// Three cases: the core may ask for the end of the text, it may report that output has moved on
// past the selection, in which case the view stays where it is, or the base scrolls as usual.
void ConsoleEditor::scrollSelectionToVisible()
{
    if (m_core.selectionVisibleMeansScrollToEnd())
        Editor::scrollToEndOfDocument(nullptr);
    else if (!m_core.selectionLeftBehindByOutput())
        Editor::scrollSelectionToVisible();
}

void ConsoleEditor::setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    // The base goes first so that the owner sees the new selection when told. Steps of a selection
    // still being dragged are not reported.
    Editor::setSelectedRanges(ranges, affinity, stillSelecting);
    if (m_owner && !stillSelecting)
        m_owner->consoleEditorDidChangeSelection();
}

QList<QAction*> ConsoleEditor::otherPriorityMenuItems(QObject* parent)
{
    QList<QAction*> items;
    auto* clearItem = new QAction(tr("Clear Console"), parent);
    clearItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // The owner is looked up when the item is chosen, not when the menu is built, because setOwner
    // may have changed it in between.
    connect(clearItem, &QAction::triggered, this, [this] {
        if (m_owner)
            m_owner->clearConsole();
    });
    // Ctrl+Shift+C copies in the console, as in Linux terminals, so this item shows no key.
    auto* hideItem = new QAction(tr("Hide Console"), parent);
    connect(hideItem, &QAction::triggered, this, [this] {
        if (m_owner)
            m_owner->toggleConsole();
    });
    items << clearItem << hideItem;
    const auto separator = [parent] {
        auto* item = new QAction(parent);
        item->setSeparator(true);
        return item;
    };
    items << separator();
    if (m_owner)
        items << m_owner->consoleOptionsMenuItems(parent);
    // With no option items two separators stand side by side here; QMenu shows such neighbours as
    // one by default.
    items << separator();
    if (m_owner && m_owner->canShowDebuggerLog()) {
        auto* logItem = new QAction(tr("Show Debugger Log"), parent);
        connect(logItem, &QAction::triggered, this, [this] {
            if (m_owner)
                m_owner->showDebuggerLog();
        });
        items << logItem << separator();
    }
    return items;
}

QMenu* ConsoleEditor::menuForEvent(const Event& event)
{
    QMenu* menu = Editor::menuForEvent(event);
    if (!menu)
        menu = new QMenu(this);
    // The cast selects this class's overload, which takes a QObject*, over the forms inherited
    // from the base.
    const QList<QAction*> items = otherPriorityMenuItems(static_cast<QObject*>(menu));
    // Null for an empty menu, and insertAction then appends. Inserting each item before this same
    // action keeps the items in their order.
    QAction* first = menu->actions().value(0);
    for (QAction* item : items)
        menu->insertAction(first, item);
    return menu;
}

QString ConsoleEditor::accessibilityLabelForWindowTitle(const QString& title) const
{
    return tr("Console text view for %1").arg(title);
}

void ConsoleEditor::processEditingForScopedTextStorage(
    ScopedTextStorage& storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength)
{
    Editor::processEditingForScopedTextStorage(storage, editedCharRange, editedAttrsRange, changeInLength);
    // A change of attributes alone has no valid character range; it moves no text, so the hidden
    // ranges and the core need no update.
    if (!editedCharRange.isValid())
        return;
    // Must happen before the last hidden range is read below, since until then the stored ranges
    // are in positions from before the edit.
    if (!m_lineFilter.isEmpty() || m_filterScopeSelector)
        updateFilteredRangesForEdit(editedCharRange, changeInLength);
    // Only the end of the last hidden range matters: the later of the filters' last range and the head.
    Range lastHidden = m_filteredRanges.isEmpty() ? Range::invalid() : m_filteredRanges.at(m_filteredRanges.count() - 1);
    // The later end wins: if the filters' last range is {900, 50} and the head is {0, 1000}, the
    // head is passed on.
    if (const Range head = m_core.rangeNotDisplayed(); head.length > 0 && (!lastHidden.isValid() || head.end() > lastHidden.end()))
        lastHidden = head;
    if (m_core.processEditing(editedCharRange, changeInLength, lastHidden))
        updateInsertionPointStateAndRestartTimer(true);
}

std::optional<QVariantMap> ConsoleEditor::scopedTextStorageIncludeVariablesForKey(
    ScopedTextStorage&, const QString& key)
{
    if (key != ConsoleSyntaxScopesKey)
        return std::nullopt;
    // The outer optional says whether a document is paused, the inner one whether it has
    // variables. An empty inner value is returned as it is; the grammar's own variables are used
    // when nothing is paused.
    if (m_owner)
        if (const auto paused = m_owner->pausedIncludeVariables())
            return *paused;
    return ConsoleEditorCore::includeVariablesForKey(key, grammar());
}

// ---- ConsoleEditorHost ----

void ConsoleEditor::performEditorTextChange(Range range, const QString& replacement)
{
    performTextChangeInRange(range, replacement);
}

Range ConsoleEditor::changedRangeSinceHistoryIndex(Index historyIndex) const
{
    const Index now = history().historyIndex();
    // Nothing was added since that index, or the history has since gone back to or before it, so
    // there is no range to report.
    if (historyIndex >= now)
        return Range::invalid();
    const Range changed = history().accumulatedChangedRange(historyIndex, now);
    return changed.location == NotFound ? Range::invalid() : changed;
}

ConsoleScrollGeometry ConsoleEditor::scrollGeometry() const
{
    ConsoleScrollGeometry geometry;
    geometry.liveScrolling = isLiveScrolling() > 0;
    // Scrolling to the end anchors the position at the last character; output appended since moved
    // that anchor along, and the user's own scrolling re-anchors it at the top of what they see.
    const EditorScrollPosition position = scrollPosition();
    geometry.anchoredAtEnd = position.characterIndex >= string().length();
    geometry.anchorOffset = position.offset.y();
    const QRectF visible = visibleRect();
    geometry.viewHeight = bounds().height();
    geometry.visibleTop = visible.top();
    geometry.visibleHeight = visible.height();
    return geometry;
}

void ConsoleEditor::hiddenRangesInvalidateRange(Range, Index)
{
    setNeedsDisplay();
}

Range ConsoleEditor::debuggerPromptRange() const
{
    return m_owner ? m_owner->debuggerPromptRange() : Range::invalid();
}

bool ConsoleEditor::debuggerPromptTextChange() const
{
    return m_owner && m_owner->debuggerPromptTextChange();
}

void ConsoleEditor::dispatchRunOutput(Range range, Index changeInLength)
{
    if (m_owner)
        m_owner->dispatchRunOutput(range, changeInLength);
}

void ConsoleEditor::beep()
{
    QApplication::beep();
}

void ConsoleEditor::forgetDroppedText(Index fromHistoryIndex)
{
    // The history keeps the changes' lengths, which map positions across them, but not the dropped text:
    // a second copy would grow with every drop of a long run. Undo can no longer reach across them.
    const std::vector<EditorHistoryItemPtr>& items = history().history();
    // A negative index is raised to 0 first, as the conversion to an unsigned type would turn it
    // into a huge one and skip the loop.
    for (std::size_t k = std::size_t(std::max<Index>(fromHistoryIndex, 0)); k < items.size(); ++k) {
        EditorHistoryItem& item = *items[k];
        if (item.changesText() && !item.oldString->isEmpty())
            item.oldString = zeroText(item.oldString->size());
    }
    // Must follow the replacement: undoing one of these items would put NUL characters into the
    // text.
    history().clearUserHistory();
}

// Puts the drop off to the event loop. Requests made while one is waiting are merged into it, and
// because the timer is bound to this object it does not fire after the editor is destroyed.
void ConsoleEditor::dropOldestTextLater()
{
    if (std::exchange(m_dropPending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before anything else so that a call made below can schedule again; with the flag
        // still set, the retry for a storage in the middle of an edit would return at once.
        m_dropPending = false;
        ScopedTextStorage* storage = scopedTextStorage();
        if (!storage)
            return;
        if (storage->isEditing()) {
            dropOldestTextLater();
            return;
        }
        // Asked before the drop, because removing text changes the scroll geometry that the answer
        // depends on.
        const bool follow = m_core.shouldScrollToBottom();
        consoleEdit([&] { m_core.dropOldestText(); });
        if (follow)
            Editor::scrollToEndOfDocument(nullptr);
    });
}

// ---- Links

QUrl ConsoleEditor::linkAtEditorPoint(QPointF point)
{
    ScopedTextStorage* storage = scopedTextStorage();
    if (!storage || storage->length() == 0)
        return {};
    const Index index = characterIndexForEditorPoint(point + QPointF(bandOrigin()), false);
    // The position after the last character is a valid place for the caret but has no attributes
    // to read.
    if (index < 0 || index >= storage->length())
        return {};
    // The attribute may hold a QUrl or a text. If it is absent, the conversion ends in an invalid
    // QUrl, which callers take as no link.
    const QVariant link = storage->attribute(LinkAttributeName, index, nullptr);
    return link.typeId() == QMetaType::QUrl ? link.toUrl() : QUrl(link.toString());
}

void ConsoleEditor::mousePressEvent(QMouseEvent* event)
{
    // Any other press resets the remembered link, so a release that follows it opens nothing.
    m_pressedLink = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier
        ? linkAtEditorPoint(event->position())
        : QUrl();
    m_pressPoint = event->position();
    Editor::mousePressEvent(event);
}

void ConsoleEditor::mouseMoveEvent(QMouseEvent* event)
{
    // Tolerates a slight shake of the hand: a move by (2, 1) sums to 3 and is still a click, while
    // (2, 2) sums to 4 and counts as a drag. The link stays forgotten even if the pointer returns.
    if (m_pressedLink.isValid() && (event->position() - m_pressPoint).manhattanLength() > 3)
        m_pressedLink = QUrl();
    Editor::mouseMoveEvent(event);
    // Done after the base has handled the move, so that the hand is the last cursor set. With a
    // button held the cursor is left to the base.
    if (event->buttons() == Qt::NoButton && linkAtEditorPoint(event->position()).isValid())
        setCursor(Qt::PointingHandCursor);
}

void ConsoleEditor::mouseReleaseEvent(QMouseEvent* event)
{
    Editor::mouseReleaseEvent(event);
    // Taking the link out clears it, so one press can open it at most once. The release must also
    // be over the same link as the press.
    const QUrl link = std::exchange(m_pressedLink, QUrl());
    if (event->button() != Qt::LeftButton || !link.isValid() || linkAtEditorPoint(event->position()) != link)
        return;
    const QString scheme = link.scheme().toLower();
    if (scheme == ApplicationUrlScheme || scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        openUrl(link);
}

} // namespace qv

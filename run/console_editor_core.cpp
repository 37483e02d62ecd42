/*
 * Writes program output and typed text into a scoped text storage and records which scopes the new
 * characters carry. Text enters through insertString, which may hold back an unfinished control
 * sequence, and continues to insertResolved, which turns SGR codes into attributes, changes the
 * text and adds the scopes gathered in m_pendingScopes in one go. Text changes that pass through
 * performTextChange during an insertion contribute to that list, so m_scopeNamesForNewCharacters
 * has to be set before the change and cleared after it. The rest keeps positions right when old
 * text is dropped from the front, works out the hidden head, and decides whether the view follows
 * the output.
 */
#include "run/console_editor_core.h"

#include "foundation/range_mutation_policy.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "run/chromalux.h"
#include "run/console_editor_host.h"
#include "run/console_scopes.h"
#include "run/terminal_output.h"
#include "syntax/scope.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>
#include <set>
#include <vector>

namespace qv {

namespace {

const Chromalux& sharedParser()
{
    // Built once, on first use, and shared by all consoles. Only SGR codes are taken out in this
    // pass: the clean text goes through addANSIEscapedString afterwards, which still needs the
    // other sequences.
    static const Chromalux parser = [] {
        Chromalux chromalux;
        chromalux.setLeaveNonGraphicalSequencesIntact(true);
        return chromalux;
    }();
    return parser;
}

// The clean text with, on each character, the list of the codes whose ranges cover it (in the order
// the codes were found).
AttributedStringValue attributedCopy(const QString& clean, const QList<SgrCodeRange>& ranges)
{
    AttributedStringValue copy(clean);
    // Sweeps over the points where some range starts or ends; between two neighbouring points the
    // set of covering codes is constant. With ranges (0,5) and (3,4) the points are 0, 3, 5, 7,
    // giving the first code on 0-3, both on 3-5 and the second on 5-7.
    std::vector<Index> boundaries;
    for (const SgrCodeRange& entry : ranges) {
        if (entry.range.length == 0)
            continue;
        boundaries.push_back(entry.range.location);
        boundaries.push_back(entry.range.end());
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    std::vector<qsizetype> order(ranges.size());
    for (qsizetype i = 0; i < ranges.size(); ++i)
        order[size_t(i)] = i;
    // Sorted by start so that the sweep can take ranges with one forward index. Ties may come out
    // in either order, because the set below orders by index again.
    std::sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return ranges[a].range.location < ranges[b].range.location; });
    // Holds indexes into `ranges`, so walking it yields the codes in the order they were found,
    // not by position.
    std::set<qsizetype> active;
    size_t next = 0;
    copy.beginEditing();
    for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
        const Index start = boundaries[b];
        for (auto it = active.begin(); it != active.end();)
            it = ranges[*it].range.end() <= start ? active.erase(it) : std::next(it);
        // An empty range has no boundary of its own; it is consumed here without becoming active,
        // since its end is not past `start`.
        for (; next < order.size() && ranges[order[next]].range.location <= start; ++next)
            if (ranges[order[next]].range.end() > start)
                active.insert(order[next]);
        if (active.empty())
            continue;
        QList<int> codes;
        for (const qsizetype index : active)
            codes.append(int(ranges[index].code));
        // The value is a QList<int>, the type collectANSIScopes reads back.
        copy.addAttribute(SGRCodeAttributeName, QVariant::fromValue(codes), { start, boundaries[b + 1] - start });
    }
    copy.endEditing();
    return copy;
}

} // namespace

ConsoleEditorCore::ConsoleEditorCore(ScopedTextStorage& storage, ConsoleEditorHost& host)
    : m_storage(storage)
    , m_host(host)
{
}

ConsoleEditorCore::~ConsoleEditorCore() = default;

void ConsoleEditorCore::addConsoleScopesKey()
{
    // addSyntaxScopesKey registers the same four attributes with 2, so keep the two sets of
    // numbers in step when changing either.
    const QHash<QString, int> priorities { { ForegroundColorAttributeName, 100 }, { BackgroundColorAttributeName, 100 },
        { UnderlineStyleAttributeName, 100 }, { QStringLiteral("FontStyle"), 100 } };
    m_storage.addScopesForKey(ConsoleScopesKey, std::nullopt, priorities, 2, {});
}

void ConsoleEditorCore::addSyntaxScopesKey(const QString& grammarName)
{
    // Compiled against the console key: the syntax key depends on scopes that live in
    // ConsoleScopesKey. Both dependencies share this one selector.
    const ScopeSelector::Ptr selector = ScopeSelector::compile(QStringLiteral("console.command"), ConsoleScopesKey);
    auto parsed = std::make_shared<ScopesDependency>();
    parsed->selector = selector;
    parsed->grammarName = grammarName;
    parsed->mode = 0;
    // Only this dependency chooses its grammar per scope name; the second one has just the fixed
    // grammarName.
    parsed->grammarNameProvider = [](const QString& grammar, const QString& scopeName) -> std::optional<QString> {
        return grammarNameForTypedCommand(grammar, scopeName);
    };
    auto restarted = std::make_shared<ScopesDependency>();
    restarted->selector = selector;
    restarted->grammarName = grammarName;
    restarted->mode = 1;
    const QHash<QString, int> priorities { { ForegroundColorAttributeName, 2 }, { BackgroundColorAttributeName, 2 },
        { UnderlineStyleAttributeName, 2 }, { QStringLiteral("FontStyle"), 2 } };
    m_storage.addScopesForKey(ConsoleSyntaxScopesKey, std::nullopt, priorities, 1, { parsed, restarted });
}

std::optional<QVariantMap> ConsoleEditorCore::includeVariablesForKey(const QString& key, const QString& grammarName)
{
    if (key != ConsoleSyntaxScopesKey)
        return std::nullopt;
    return QVariantMap { { QStringLiteral("host"), grammarName } };
}

void ConsoleEditorCore::insertString(
    const QString& string, Range replacementRange, const QStringList& scopeNames, Range* modifiedLineRange)
{
    const bool append = replacementRange.location >= m_storage.length();
    if (!append || m_insertStringUndoable) {
        // Held output came first, so it goes in before the new text. That can change the length,
        // which is why an appending range is computed again afterwards.
        if (m_joiner.hasPending())
            flushHeldOutput();
        if (append)
            replacementRange = { m_storage.length(), 0 };
        insertResolved(string, replacementRange, scopeNames, modifiedLineRange);
        return;
    }
    // Program output: a control sequence cut at the end of one piece waits for the next piece of the
    // same kind, so that it acts instead of showing as text.
    if (m_joiner.hasPending() && scopeNames != m_heldScopeNames)
        flushHeldOutput();
    // Kept so that flushHeldOutput can later insert the held piece under the names it arrived
    // with.
    m_heldScopeNames = scopeNames;
    const QString ready = m_joiner.take(string);
    // The whole piece was held back, so nothing changes yet and the caller gets an empty range at
    // the end. An empty input string is not stopped here.
    if (ready.isEmpty() && !string.isEmpty()) {
        if (modifiedLineRange)
            *modifiedLineRange = { m_storage.length(), 0 };
        return;
    }
    insertResolved(ready, { m_storage.length(), 0 }, scopeNames, modifiedLineRange);
}

void ConsoleEditorCore::insertStringUndoable(
    const QString& string, Range replacementRange, const QStringList& scopeNames)
{
    // Restored afterwards instead of set to false, so a nested call leaves the outer call's mode
    // alone.
    const bool wasUndoable = m_insertStringUndoable;
    m_insertStringUndoable = true;
    insertString(string, replacementRange, scopeNames, nullptr);
    m_insertStringUndoable = wasUndoable;
}

void ConsoleEditorCore::appendString(const QString& string, const QStringList& scopeNames, Range* appendedLines)
{
    insertString(string, { m_storage.length(), 0 }, scopeNames, appendedLines);
}

void ConsoleEditorCore::flushHeldOutput()
{
    if (!m_joiner.hasPending())
        return;
    // Goes straight to insertResolved; through insertString the joiner could hold the same
    // unfinished sequence again.
    insertResolved(m_joiner.flush(), { m_storage.length(), 0 }, m_heldScopeNames, nullptr);
}

void ConsoleEditorCore::insertResolved(
    const QString& string, Range replacementRange, const QStringList& scopeNames, Range* modifiedLineRange)
{
    QString clean;
    const QList<SgrCodeRange> codeRanges = sharedParser().codeRangesForString(string, &clean);
    // Stays empty when there are no codes. It has to outlive the addANSIEscapedString call,
    // because the options carry a plain pointer to it.
    std::optional<AttributedStringValue> copy;
    if (!codeRanges.isEmpty())
        copy = attributedCopy(clean, codeRanges);

    m_scopeNamesForNewCharacters = scopeNames;
    const bool wasProgrammatic = m_host.isProgrammaticTextChange();
    m_host.setIsProgrammaticTextChange(!m_insertStringUndoable);
    // Asked before the text changes: once output has made the view taller, a view that was at the
    // end would no longer look so.
    const bool followOutput = shouldScrollToBottom();
    m_storage.beginEditing();
    Range modified;
    // At the end, writing starts at the output cursor, not at replacementRange.location, so output
    // can overwrite text already there after the cursor has moved back.
    if (replacementRange.location >= m_storage.length()) {
        TerminalOutputOptions options;
        options.representing = &m_storage;
        options.attributedCopy = copy ? &*copy : nullptr;
        options.modifiedRange = &modified;
        options.beep = [this] { m_host.beep(); };
        m_cursorLocation = addANSIEscapedString(m_storage.mutableString(), clean, m_cursorLocation, options);
    } else {
        // Resolved in a scratch string starting at 0, so control sequences act only within the
        // inserted text. The SGR attributes are not passed along, so this branch adds no ANSI
        // scopes.
        QString resolved;
        addANSIEscapedString(resolved, clean, 0);
        m_host.performEditorTextChange(replacementRange, resolved);
        modified = { replacementRange.location, resolved.size() };
        m_cursorLocation = m_storage.length();
    }
    collectANSIScopes(modified);
    // Later changes in the same insertion may have invalidated a gathered range; such entries are
    // left out.
    QList<ScopePtr> scopes;
    for (const PendingScope& pending : m_pendingScopes)
        if (pending.range.isValid())
            scopes.append(Scope::manualScopeWithName(pending.name, pending.range, ConsoleOutputScopePolicy));
    m_pendingScopes.clear();
    m_storage.addManualScopes(scopes, ConsoleScopesKey);
    if (modifiedLineRange)
        *modifiedLineRange = m_storage.string().lineRangeForRange(modified);
    // While a debugger prompt is showing, the selection is left where it is.
    if (!m_host.debuggerPromptRange().isValid()) {
        const Range selection { std::min(m_cursorLocation, m_storage.length()), 0 };
        m_host.setSelectedRange(selection);
        // Remembered only when the view is not following, for selectionLeftBehindByOutput to
        // compare with.
        m_unfollowedOutputSelection = followOutput ? Range::invalid() : selection;
    }
    // Cleared before the batch closes, so a text change made in response to endEditing is not
    // given these names.
    m_scopeNamesForNewCharacters.clear();
    m_host.setIsProgrammaticTextChange(wasProgrammatic);
    m_storage.endEditing();
    if (m_storage.length() > dropThreshold()) {
        // Dropped in an edit of its own: one batch with the output at the end would make the whole text
        // one changed range, laid out again. Inside a caller's batch that waits for the batch's end.
        if (!m_storage.isEditing()) {
            // The reported lines move back with the text: with 300 characters dropped, (900,50)
            // becomes (600,50), and (100,400), partly dropped, becomes (0,200).
            const Index dropped = dropOldestText();
            if (modifiedLineRange && dropped > 0) {
                const Index start = std::max<Index>(modifiedLineRange->location - dropped, 0);
                *modifiedLineRange = { start, std::max<Index>(modifiedLineRange->end() - dropped, start) - start };
            }
        } else {
            m_host.dropOldestTextLater();
        }
    }
    if (followOutput)
        m_host.scrollToEndOfDocument();
}

void ConsoleEditorCore::setScrollbackLimit(Index limit)
{
    // A limit of 500 becomes 1000. Nothing is dropped here; the new limit counts from the next
    // insertion or call to dropOldestText.
    m_scrollbackLimit = limit > 0 ? std::max(limit, MinimumScrollbackLimit) : DefaultLengthLimit;
}

Index ConsoleEditorCore::dropOldestText()
{
    const Index length = m_storage.length();
    // Never under a debugger prompt: its range and the typed command are held in positions elsewhere.
    if (length <= dropThreshold() || m_host.debuggerPromptRange().isValid())
        return 0;
    // Past eight tenths of the limit the text goes down to seven tenths: output arriving in small pieces
    // does not move the whole text each time, and output that arrives while a drop waits for the end of
    // an editing batch has room below the limit. The cut moves on to the next line start, unless the
    // rest is a single line.
    const Index keep = m_scrollbackLimit / 10 * 7;
    const auto& string = m_storage.string();
    // With a limit of 1000 and 850 characters, 700 are to stay and the cut is 150. If the line
    // there is (120,60), the cut moves to 180 and 670 stay. If that line runs to the end of the
    // text, the cut stays at 150, or goes one further when it would split a surrogate pair.
    Index cut = length - keep;
    const Range line = string.lineRangeForRange({ cut, 0 });
    if (line.location != cut && line.end() < length)
        cut = line.end();
    else if (QChar::isLowSurrogate(string.characterAtIndex(cut)))
        ++cut;
    // Read before the deletion, so that it is in old positions when `moved` shifts it.
    const Range selection = m_host.selectedRange();
    const bool wasProgrammatic = m_host.isProgrammaticTextChange();
    m_host.setIsProgrammaticTextChange(true);
    // Taken before the deletion, so the host can tell the history that existed then from what the
    // deletion added.
    const Index historyCount = m_host.historyCount();
    m_storage.beginEditing();
    m_storage.mutableString().deleteCharactersInRange({ 0, cut });
    m_storage.endEditing();
    m_host.forgetDroppedText(historyCount);
    m_host.setIsProgrammaticTextChange(wasProgrammatic);
    m_droppedCharacters += cut;
    m_cursorLocation = std::max<Index>(m_cursorLocation - cut, 0);
    m_savedCursorLocation = std::max<Index>(m_savedCursorLocation - cut, 0);
    // A range wholly inside the dropped text collapses to (0,0); one that straddles the cut keeps
    // its remaining part. With a cut of 180, (150,60) becomes (0,30).
    const auto moved = [cut](Range r) {
        const Index start = std::max<Index>(r.location - cut, 0);
        return Range(start, std::max<Index>(r.end() - cut, start) - start);
    };
    m_host.setSelectedRange(moved(selection));
    // Has to move exactly as the selection did, or selectionLeftBehindByOutput would stop matching
    // after a drop.
    if (m_unfollowedOutputSelection.isValid())
        m_unfollowedOutputSelection = moved(m_unfollowedOutputSelection);
    return cut;
}

void ConsoleEditorCore::collectANSIScopes(Range modifiedRange)
{
    if (modifiedRange.length <= 0)
        return;
    bool found = false;
    m_storage.enumerateAttribute(SGRCodeAttributeName, modifiedRange, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range run, bool*) {
            // A run covered by several codes yields one scope per code, all with the same range.
            const QList<int> codes = value.value<QList<int>>();
            for (const int code : codes)
                m_pendingScopes.push_back({ scopeNameForANSIEscapeCode(quint32(code)), run });
            found = found || !codes.isEmpty();
        });
    // The attribute only carries codes from the parser to this point. It is removed after the
    // enumeration, not during it, and only if codes were found.
    if (found)
        m_storage.removeAttribute(SGRCodeAttributeName, modifiedRange);
}

void ConsoleEditorCore::performTextChange(Range range, const QString& replacement, const std::function<void()>& perform)
{
    m_storage.beginEditing();
    const Index historyCount = m_host.historyCount();
    perform();
    // Scopes gathered earlier in this insertion follow the change as the storage would move them.
    for (PendingScope& pending : m_pendingScopes)
        pending.range
            = rangeAfterEdit(pending.range, range, replacement.size(), RangeMutationPolicy(ConsoleOutputScopePolicy));
    // New scopes are added after the loop above, so they are not shifted by the very change that
    // created them. They are added only if the host reports a non-empty change, and they cover the
    // replacement: "hello" put over (10,3) gives (10,5).
    if (!m_scopeNamesForNewCharacters.isEmpty() && !replacement.isEmpty()) {
        const Range changed = m_host.changedRangeSinceHistoryIndex(historyCount);
        if (changed.isValid() && changed.length > 0)
            for (const QString& name : std::as_const(m_scopeNamesForNewCharacters))
                m_pendingScopes.push_back({ name, { range.location, replacement.size() } });
    }
    m_storage.endEditing();
}

bool ConsoleEditorCore::processEditing(Range editedCharRange, Index changeInLength, Range lastHiddenRange)
{
    if (!editedCharRange.isValid())
        return false;
    // Changes to the debugger prompt's own text are not passed on as run output.
    if (!m_host.debuggerPromptTextChange())
        m_host.dispatchRunOutput(editedCharRange, changeInLength);
    const Index end = m_storage.length();
    return editedCharRange.end() == end && !(lastHiddenRange.isValid() && lastHiddenRange.end() == end);
}

void ConsoleEditorCore::restoreSavedCursorLocation()
{
    // The text may have become shorter since the cursor was saved.
    m_cursorLocation = std::min(m_savedCursorLocation, m_storage.length());
    if (m_host.selectedRange().length == 0)
        m_host.setSelectedRange({ m_cursorLocation, 0 });
}

void ConsoleEditorCore::resetCursorLocation()
{
    m_cursorLocation = m_storage.length();
    if (m_host.selectedRange().length == 0)
        m_host.setSelectedRange({ m_cursorLocation, 0 });
}

void ConsoleEditorCore::clear()
{
    // Held output is discarded first; otherwise insertString would flush it into the text being
    // cleared.
    m_joiner.reset();
    if (m_cursorLocation != 0 || m_storage.length() != 0) {
        m_cursorLocation = 0;
        insertString(QString(), { 0, m_storage.length() }, {}, nullptr);
    }
    // Also ends the unlimited display that forceDisplay turns on.
    setLengthLimit(DefaultLengthLimit);
}

void ConsoleEditorCore::setLengthLimit(Index limit)
{
    if (limit == m_lengthLimit)
        return;
    // Read before the limit changes, because rangeNotDisplayed is computed from it.
    const Range old = rangeNotDisplayed();
    m_lengthLimit = limit;
    m_host.hiddenRangesInvalidateRange(old, 0);
}

Range ConsoleEditorCore::rangeNotDisplayed() const
{
    const Index length = m_storage.length();
    // A limit of 0 means nothing is hidden. With a limit of 10,000,000 and 10,000,500 characters,
    // the first 500 are hidden.
    if (m_lengthLimit == 0 || length <= m_lengthLimit)
        return { 0, 0 };
    return { 0, length - m_lengthLimit };
}

Range ConsoleEditorCore::hiddenRangesInvalidationRange(Range editorRange) const
{
    const Range head = rangeNotDisplayed();
    if (head.length == 0)
        return editorRange;
    const Index start = std::min(editorRange.location, head.location);
    return { start, std::max(editorRange.end(), head.end()) - start };
}

std::optional<ConsoleEditorCore::HiddenHead> ConsoleEditorCore::addHiddenHead(
    RangeArray& hiddenRanges, Range askedRange) const
{
    const Range head = rangeNotDisplayed();
    const Index start = std::max(askedRange.location, head.location);
    const Index end = std::min(askedRange.end(), head.end());
    if (end <= start)
        return std::nullopt;
    const qsizetype before = hiddenRanges.count();
    hiddenRanges = hiddenRanges.unionRange({ start, end - start });
    const qsizetype after = hiddenRanges.count();
    // The change in count tells how many existing ranges the head merged with. From 3 ranges, a
    // separate head gives 4, so 0 cells are replaced; merging with one leaves 3, so 1; merging
    // with two leaves 2, so 2.
    return HiddenHead { placeholderText(end - start), after > before ? 0 : before - after + 1 };
}

QString ConsoleEditorCore::placeholderText(Index hiddenCharacters)
{
    return QStringLiteral(" ... %1 more characters not displayed ... ").arg(hiddenCharacters);
}

void ConsoleEditorCore::forceDisplay()
{
    setLengthLimit(0);
    m_host.setSelectedRange({ m_host.selectedRange().location, 0 });
}

bool ConsoleEditorCore::shouldScrollToBottom() const
{
    const ConsoleScrollGeometry geometry = m_host.scrollGeometry();
    if (geometry.liveScrolling)
        return false;
    if (geometry.anchoredAtEnd && geometry.anchorOffset > -50)
        return true;
    // Less than 50 units below the visible part still counts as being at the end: height 1000 with
    // 560 + 400 visible leaves 40 and follows, while 500 + 400 leaves 100 and does not. An
    // anchored view with an offset of -50 or lower is also decided here.
    return geometry.viewHeight - (geometry.visibleTop + geometry.visibleHeight) < 50;
}

bool ConsoleEditorCore::selectionVisibleMeansScrollToEnd() const
{
    return m_host.selectedRange() == Range(m_storage.length(), 0) && shouldScrollToBottom();
}

bool ConsoleEditorCore::selectionLeftBehindByOutput() const
{
    // Turns false as soon as the selection differs from the one output left, for example after a
    // click elsewhere.
    return m_unfollowedOutputSelection.isValid() && m_host.selectedRange() == m_unfollowedOutputSelection;
}

void ConsoleEditorCore::addDebuggerPromptCommandScope(const QString& debuggerName, Range range)
{
    // The member holds a single scope, so an earlier one must leave the storage before it is
    // overwritten.
    removeDebuggerPromptCommandScope();
    m_promptCommandScope
        = Scope::manualScopeWithName(debuggerPromptCommandScopeName(debuggerName), range, DebuggerPromptCommandScopePolicy);
    m_storage.addManualScope(m_promptCommandScope, ConsoleScopesKey);
}

void ConsoleEditorCore::removeDebuggerPromptCommandScope()
{
    // The prompt comes and goes around every append while it waits: the console's other scopes, as many
    // as its output made, are not walked for it.
    if (const ScopePtr scope = std::exchange(m_promptCommandScope, {}))
        m_storage.removeManualScope(ConsoleScopesKey, scope);
}

ScopePtr ConsoleEditorCore::debuggerPromptCommandScope() const
{
    ScopePtr found;
    // Searches the storage by name instead of returning m_promptCommandScope, and stops at the
    // first match; the result is null if there is none.
    m_storage.enumerateScopesForKey(
        ConsoleScopesKey, TypedCommandScopeName, [&](const ScopePtr& scope, Index, bool& stop) {
            found = scope;
            stop = true;
        });
    return found;
}

} // namespace qv

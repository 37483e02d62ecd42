// The breakpoints of the text: how lines move with edits, the list with its notifications and undo, the
// highlighted line and the line adjustments of a debug session.
#include "editor/view/editor_breakpoints.h"

#include "editor/annotations/editor_annotation_line_marker.h"
#include "editor/view/editor.h"
#include "foundation/string_lines.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>

namespace qv {

namespace {

const QString BreakpointKey = QStringLiteral("breakpoint");
const QString OriginalLineKey = QStringLiteral("originalLine");
// A batch of removals is posted as an array of records under this key, while a single addition or
// removal posts its record directly, so a listener has to accept both shapes.
const QString ArrayKey = QStringLiteral("array");
constexpr int HighlightedLineAnnotationType = 2;
constexpr int HighlightedLineAnnotationPersistence = 3;

// Returned by reference so that setAnnotationFactory can replace the factory in place. The static
// is shared by all editors and is set to the default on the first call.
EditorBreakpoints::AnnotationFactory& annotationFactory()
{
    static EditorBreakpoints::AnnotationFactory factory = EditorAnnotationLineMarker::make;
    return factory;
}

Index lineCountOf(QStringView text)
{
    return getLinesWithRange(text, { 0, text.size() }).size();
}

// Line breaks are not blank here, so a check that reads to the end of a line has to ask isNewline
// as well.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isNewline(QChar c)
{
    return c == u'\n' || c == u'\r';
}

} // namespace

// Works out where a 1-based line ends up when changed is replaced, using the text and line ranges
// from before the change. The cases run from the most destructive to the least: whole line
// covered, line joined to the one before, change inside the line, change before it. A result of 0
// means that the line is gone or that the input was out of bounds.
quint64 calculateLineNumberChange(quint64 line, QStringView text, Index lineCount,
    const std::function<Range(Index)>& lineRange, Range changed, QStringView replacement, bool ignoreLineDeletion)
{
    if (line == 0 || Index(line) > lineCount || changed.location < 0 || changed.end() > text.size())
        return 0;
    const Index l = Index(line);
    const Range own = lineRange(l - 1);
    const Index ls = own.location;
    // The line's range takes in its terminator, which is why the checks up to lineEnd below let
    // line breaks pass.
    const Index lineEnd = own.end();
    const QStringView replaced = text.mid(changed.location, changed.length);
    const Index replacedLines = lineCountOf(replaced);
    const Index replacementLines = lineCountOf(replacement);
    // Line breaks removed and added by the change.
    const Index shift = replacementLines - replacedLines;

    // Replacing exactly the last line counts as rewriting it, not deleting it. If it has text, it
    // reaches the checks inside the line below and keeps its number.
    const bool exactlyLastLine = l == lineCount && changed == own;
    if (changed.location <= ls && changed.end() >= lineEnd && !exactlyLastLine) {
        if (!ignoreLineDeletion)
            return 0;
        if (replacementLines < replacedLines) {
            const Index first = std::count(text.begin(), text.begin() + changed.location, u'\n') + 1;
            if (first + replacementLines - 1 < l)
                return quint64(first + replacementLines - 1);
        }
        return line;
    }
    if (ls > 0 && changed.location <= ls - 1 && changed.end() >= ls && !replacement.contains(u'\n')
        && !replacement.contains(u'\r')) {
        // Joined to the line before: it moves up by the line breaks the change removed.
        const Index joined = std::max<Index>(l + shift, 1);
        if (ignoreLineDeletion)
            return quint64(joined);
        // Only what is left of the line after the change counts. If that is nothing but its
        // terminator, no text moves up and the line is reported as gone.
        const QStringView rest = text.mid(changed.end(), std::max<Index>(lineEnd - changed.end(), 0));
        return std::any_of(rest.begin(), rest.end(), [](QChar c) { return !isNewline(c); }) ? quint64(joined) : 0;
    }
    if (changed.end() > ls) {
        // A change that begins after the line cannot move it, and one that begins before it and
        // ends inside it leaves the number as it is.
        if (changed.location < ls || changed.location >= lineEnd)
            return line;
        const QStringView before = text.mid(ls, changed.location - ls);
        // Text other than indentation stands before the change, so the start of the line stays in
        // place, even if a line break is inserted further on.
        if (!std::all_of(before.begin(), before.end(), isBlank))
            return line;
        // Nothing but indentation is left of the line and the change runs on past its end, so its
        // content is gone.
        if (changed.end() > lineEnd)
            return 0;
        const QStringView after = text.mid(changed.end(), lineEnd - changed.end());
        if (std::all_of(after.begin(), after.end(), [](QChar c) { return isBlank(c) || isNewline(c); }))
            return line;
    }
    return quint64(std::max<Index>(l + shift, 1));
}

// An empty factory restores the default marker. The setting applies to all editors, not just one.
void EditorBreakpoints::setAnnotationFactory(AnnotationFactory factory)
{
    annotationFactory() = factory ? std::move(factory) : EditorAnnotationLineMarker::make;
}

EditorBreakpoints::EditorBreakpoints(Editor& editor)
    : m_editor(editor)
{
}

EditorBreakpoints::~EditorBreakpoints() = default;

// Has to be called while the editor still holds the text from before the edit, because the line
// count and line ranges are read from it and must agree with text. Deleted lines give 0.
quint64 EditorBreakpoints::lineAfterChange(quint64 line, const QString& text, Range changed, const QString& replacement)
{
    const Index count = m_editor.numberOfLines();
    return calculateLineNumberChange(
        line, text, count, [this](Index index) { return m_editor.lineRangeForLineIndex(index); }, changed, replacement,
        false);
}

// Describes additions as well as removals. The original line is computed at the time of the call,
// so during an edit it has to be built before the text changes.
QVariantMap EditorBreakpoints::removalRecord(const Breakpoint& breakpoint)
{
    return { { BreakpointKey, QVariant::fromValue(breakpoint) },
        { OriginalLineKey, adjustCurrentLineToOriginal(breakpoint.line) } };
}

// Holds back notifications only; didChange still reaches the change handler while they are
// prevented.
void EditorBreakpoints::post(const QString& name, const QVariantMap& userInfo)
{
    if (!m_preventNotifications)
        NotificationCenter::defaultCenter().post(name, &m_editor, userInfo);
}

void EditorBreakpoints::setBreakpointsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    didChange();
}

void EditorBreakpoints::didChange()
{
    if (m_changeHandler)
        m_changeHandler();
}

// Runs before the edit is applied, since the new lines are computed from the old text. The list is
// rebuilt aside and stored in one go, and only then are the removals posted together and the
// change handler called.
void EditorBreakpoints::updateBreakpointsBeforeTextChange(Range range, const QString& replacement)
{
    if (!m_breakpoints || m_breakpoints->isEmpty())
        return;
    QList<Breakpoint> sorted = *m_breakpoints;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Breakpoint& a, const Breakpoint& b) { return a.line < b.line; });
    QVariantList removed;
    QList<Breakpoint> result;
    quint64 previousOldLine = 0;
    // Without a pending history item, the removals below are not tied to undo.
    EditorHistoryItem* pending = m_editor.history().pendingHistoryItem();
    const QString text = m_editor.text();
    for (const Breakpoint& breakpoint : sorted) {
        const quint64 newLine = lineAfterChange(breakpoint.line, text, range, replacement);
        const quint64 oldLine = breakpoint.line;
        const bool duplicate = previousOldLine != 0 && newLine == previousOldLine;
        previousOldLine = oldLine;
        if (newLine == oldLine) {
            result.append(breakpoint);
            continue;
        }
        if (newLine == 0 || duplicate) {
            removed.append(removalRecord(breakpoint));
            if (pending) {
                // Undoing the edit brings the breakpoint back. Redoing it deletes the line again, which
                // removes the breakpoint here once more; removing it by value as well would take away
                // another breakpoint that has moved onto its line number meanwhile.
                pending->addBlock([this, breakpoint](bool before, bool redo) {
                    // The copy carries the line number from before the edit, which fits the text
                    // again only once the undo has been applied, hence the wait for the call after
                    // it.
                    if (!before && !redo)
                        addBreakpoint(breakpoint);
                });
            }
            continue;
        }
        result.append(Breakpoint::withLine(newLine));
    }
    // The comparison depends on order, so a list that was not sorted by line counts as changed and
    // is stored sorted.
    if (result == *m_breakpoints && removed.isEmpty())
        return;
    m_breakpoints = result;
    if (!removed.isEmpty())
        post(EditorDidRemoveBreakpointNotification, { { ArrayKey, removed } });
    didChange();
}

// No list at all differs from an empty one: without a list, addBreakpoint does nothing, so
// toggling has no effect.
void EditorBreakpoints::setBreakpoints(const std::optional<QList<Breakpoint>>& breakpoints)
{
    if (breakpoints == m_breakpoints)
        return;
    setBreakpoints(breakpoints, { 0, m_editor.textLength() });
}

// Makes the given breakpoints the ones in range. Existing ones in range that are not given go,
// those outside it stay, and given ones are added even if they lie outside it.
void EditorBreakpoints::setBreakpoints(const std::optional<QList<Breakpoint>>& given, Range range)
{
    std::optional<QList<Breakpoint>> kept;
    if (given) {
        const quint64 lineCount = quint64(m_editor.numberOfLines());
        kept = QList<Breakpoint>();
        for (const Breakpoint& breakpoint : *given) {
            // Lines past the end of the text and repeated entries are dropped first, so the steps
            // below compare against a clean list.
            if (breakpoint.line <= lineCount && !kept->contains(breakpoint))
                kept->append(breakpoint);
        }
    }
    QVariantList removed;
    if (m_breakpoints) {
        // The loop runs over a list returned by value, so removing from m_breakpoints does not
        // disturb it.
        for (const Breakpoint& breakpoint : breakpointsInRange(range)) {
            if (kept && kept->contains(breakpoint))
                continue;
            m_breakpoints->removeOne(breakpoint);
            removed.append(removalRecord(breakpoint));
        }
    }
    // Only a missing list given for the whole text switches the list off. For a part of the text
    // it just clears that part, and a list exists afterwards.
    if (!kept && range.location == 0 && range.length == m_editor.textLength()) {
        m_breakpoints.reset();
    } else {
        if (!m_breakpoints)
            m_breakpoints = QList<Breakpoint>();
        for (const Breakpoint& breakpoint : kept.value_or(QList<Breakpoint>())) {
            if (m_breakpoints->contains(breakpoint))
                continue;
            m_breakpoints->append(breakpoint);
            post(EditorDidAddBreakpointNotification, removalRecord(breakpoint));
        }
    }
    if (!removed.isEmpty())
        post(EditorDidRemoveBreakpointNotification, { { ArrayKey, removed } });
    didChange();
}

QList<Breakpoint> EditorBreakpoints::breakpointsInRange(Range range)
{
    if (!m_breakpoints)
        return {};
    const Index length = m_editor.textLength();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const quint64 first = quint64(m_editor.lineIndexForCharacterIndex(start)) + 1;
    const quint64 last
        = quint64(m_editor.lineIndexForCharacterIndex(std::clamp<Index>(range.end(), start, length))) + 1;
    QList<Breakpoint> result;
    for (const Breakpoint& breakpoint : *m_breakpoints) {
        if (breakpoint.line >= first && breakpoint.line <= last)
            result.append(breakpoint);
    }
    return result;
}

std::optional<Breakpoint> EditorBreakpoints::breakpointAtLine(quint64 line)
{
    if (!m_breakpoints || line == 0 || Index(line) > m_editor.numberOfLines())
        return std::nullopt;
    for (const Breakpoint& breakpoint : *m_breakpoints) {
        if (breakpoint.line == line)
            return breakpoint;
    }
    return std::nullopt;
}

void EditorBreakpoints::addBreakpoint(const Breakpoint& breakpoint)
{
    if (!m_breakpoints || breakpoint.line == 0)
        return;
    const bool occupied = std::any_of(m_breakpoints->begin(), m_breakpoints->end(),
        [&](const Breakpoint& other) { return isDuplicate(other, breakpoint); });
    if (occupied) {
        // The debugger still sets a temporary one, but the line keeps its breakpoint.
        if (breakpoint.temporary)
            post(EditorDidAddBreakpointNotification, removalRecord(breakpoint));
        return;
    }
    m_breakpoints->append(breakpoint);
    didChange();
    post(EditorDidAddBreakpointNotification, removalRecord(breakpoint));
}

void EditorBreakpoints::removeBreakpoint(const Breakpoint& breakpoint)
{
    if (!m_breakpoints || !m_breakpoints->removeOne(breakpoint))
        return;
    didChange();
    post(EditorDidRemoveBreakpointNotification, removalRecord(breakpoint));
}

void EditorBreakpoints::toggleBreakpointAtLine(quint64 line)
{
    if (line != 0) {
        if (const std::optional<Breakpoint> existing = breakpointAtLine(line))
            removeBreakpoint(*existing);
        else
            addBreakpoint(Breakpoint::withLine(line));
        return;
    }
    QList<quint64> lines;
    for (Range range : m_editor.selectedRanges()) {
        const quint64 at = quint64(m_editor.lineIndexForCharacterIndex(range.location)) + 1;
        if (!lines.contains(at))
            lines.append(at);
    }
    if (lines.size() == 1) {
        // The line is at least 1 here, so this call takes the branch above and does not recurse
        // again.
        toggleBreakpointAtLine(lines.first());
        return;
    }
    const bool all
        = std::all_of(lines.begin(), lines.end(), [this](quint64 l) { return breakpointAtLine(l).has_value(); });
    for (quint64 l : lines) {
        const std::optional<Breakpoint> existing = breakpointAtLine(l);
        if (all)
            removeBreakpoint(*existing);
        else if (!existing)
            addBreakpoint(Breakpoint::withLine(l));
    }
}

// A temporary breakpoint is removed when setHighlightedLine reaches its line.
void EditorBreakpoints::addTemporaryBreakpointAtLine(quint64 line)
{
    addBreakpoint(Breakpoint::withLine(line, true));
}

void EditorBreakpoints::setHighlightedLine(
    quint64 line, bool adjust, bool scroll, bool center, std::shared_ptr<EditorLineAnnotation> reason)
{
    // An original line that no longer exists becomes 0 and so clears the highlight below.
    if (adjust && line != 0)
        line = adjustOriginalLineToCurrent(line);
    if (line == 0) {
        if (m_highlightedLineAnnotation)
            m_highlightedLineAnnotation->removeFromEditor(m_editor);
        m_highlightedLineAnnotation.reset();
        didChange();
        return;
    }
    if (line > 1 && Index(line) > m_editor.numberOfLines())
        return;
    std::shared_ptr<EditorLineAnnotation> annotation = std::move(reason);
    if (!annotation)
        annotation = annotationFactory()(QStringLiteral("Paused"), HighlightedLineAnnotationType);
    // The old annotation goes before the new one is added, so passing the same one as reason again
    // also works: it is taken out and put back.
    if (m_highlightedLineAnnotation)
        m_highlightedLineAnnotation->removeFromEditor(m_editor);
    m_highlightedLineAnnotation = annotation;
    annotation->setPersistence(HighlightedLineAnnotationPersistence);
    const Index lineStart = m_editor.lineLocationForLineIndex(Index(line) - 1);
    annotation->addToEditor(m_editor, { lineStart, 0 });
    if (const std::optional<Breakpoint> reached = breakpointAtLine(line); reached && reached->temporary)
        removeBreakpoint(*reached);
    if (scroll) {
        const bool centre = center || UserDefaults::standard().boolForKey(QStringLiteral("CenterDuringStepping"));
        m_editor.jumpToRange({ lineStart, 0 }, false, false, centre, true, false);
    }
    didChange();
}

// The line is derived from the annotation's present location rather than stored, and is 0 when
// there is no highlight or it has no location.
quint64 EditorBreakpoints::highlightedLine()
{
    if (!m_highlightedLineAnnotation)
        return 0;
    const Index location = m_highlightedLineAnnotation->location(m_editor);
    if (location == NotFound)
        return 0;
    return quint64(m_editor.lineIndexForCharacterIndex(location)) + 1;
}

Range EditorBreakpoints::highlightedLineRange()
{
    const quint64 line = highlightedLine();
    return line == 0 ? Range(NotFound, 0) : m_editor.lineRangeForLineIndex(Index(line) - 1);
}

// The present history index becomes the baseline that "original" lines refer to. While it is
// NotFound, both adjustments return the line unchanged.
void EditorBreakpoints::beginRecordingLineAdjustmentTextChanges()
{
    m_lineAdjustmentHistoryIndex = m_editor.history().historyIndex();
}

// Maps from the present state back to the baseline. The history counts lines from 0 and
// breakpoints from 1, hence the conversions; a line without a counterpart gives 0.
quint64 EditorBreakpoints::adjustCurrentLineToOriginal(quint64 line)
{
    if (m_lineAdjustmentHistoryIndex == NotFound || line == 0)
        return line;
    const Index adjusted = m_editor.history().lineIndexAdjusted(
        Index(line) - 1, m_editor.history().historyIndex(), m_lineAdjustmentHistoryIndex, true);
    return adjusted == NotFound ? 0 : quint64(adjusted) + 1;
}

// The inverse direction, with the two history indexes swapped.
quint64 EditorBreakpoints::adjustOriginalLineToCurrent(quint64 line)
{
    if (m_lineAdjustmentHistoryIndex == NotFound || line == 0)
        return line;
    const Index adjusted = m_editor.history().lineIndexAdjusted(
        Index(line) - 1, m_lineAdjustmentHistoryIndex, m_editor.history().historyIndex(), true);
    return adjusted == NotFound ? 0 : quint64(adjusted) + 1;
}

} // namespace qv

// ---- the editor's entry points

namespace qv {

// Without a breakpoint list object this gives the same answer as a list that is switched off.
std::optional<QList<Breakpoint>> Editor::breakpoints() const
{
    return m_breakpointList ? m_breakpointList->breakpoints() : std::nullopt;
}

void Editor::setBreakpoints(const std::optional<QList<Breakpoint>>& breakpoints)
{
    if (m_breakpointList)
        m_breakpointList->setBreakpoints(breakpoints);
}

void Editor::toggleBreakpoint(QObject*)
{
    if (m_breakpointList)
        m_breakpointList->toggleBreakpointAtLine(0);
}

} // namespace qv

/*
 * Stores killed text in a ring of slots and runs the kill, yank and mark commands on the editor's
 * selections. A slot holds one string per selection, so a yank with the same number of selections
 * can give each its own piece back. A kill widens empty selections, copies their texts to the ring
 * and then deletes them; the copy must come first because it reads the current selections. The
 * index marks the slot written next, so the newest entry lies one before it. The slots are one
 * static list shared by all rings in the process.
 */
#include "editor/view/editor_kill_ring.h"

#include "editor/view/editor.h"
#include "editor/view/editor_movement.h"
#include "foundation/string_lines.h"
#include "platform/action_registry.h"
#include "platform/text/layout_manager.h"

#include <QApplication>

#include <algorithm>

namespace qv {

namespace {

const QString DeleteToBeginningOfLine = QStringLiteral("deleteToBeginningOfLine:");
const QString DeleteToEndOfLine = QStringLiteral("deleteToEndOfLine:");
const QString DeleteToBeginningOfParagraph = QStringLiteral("deleteToBeginningOfParagraph:");
const QString DeleteToEndOfParagraph = QStringLiteral("deleteToEndOfParagraph:");

// The end of the line terminator at x (CR LF counts as one).
Index terminatorEnd(QStringView text, Index x)
{
    if (x >= text.size())
        return x;
    // With CR LF at 5 and 6 the result is 7, so a kill never leaves half a terminator behind.
    if (text[x] == u'\r' && x + 1 < text.size() && text[x + 1] == u'\n')
        return x + 2;
    // On an ordinary character the result is x itself, which gives callers an empty range.
    return isLineTerminator(text[x].unicode()) ? x + 1 : x;
}

} // namespace

EditorKillRing::EditorKillRing(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorKillRing::registerCommands(QHash<QString, EditorTextOperations::Command>&, ActionRegistry& registry)
{
    using Ops = EditorTextOperations;
    // The ring is taken from the operations object when the command runs, so the registered
    // function holds no particular ring.
    auto command = [&registry](const QString& selector, std::function<void(EditorKillRing&)> f) {
        Ops::registerEditorCommand(registry, selector, [f](Ops& o, QObject*) { f(o.killRing()); });
    };
    for (const QString& kill :
        { DeleteToBeginningOfLine, DeleteToEndOfLine, DeleteToBeginningOfParagraph, DeleteToEndOfParagraph }) {
        command(kill, [kill](EditorKillRing& k) {
            // killWithSelector handles all selections and starts its own pass over them, so inside
            // a running pass the command goes to superPerformSelector and writes nothing to the
            // ring here.
            if (k.m_editor.performingMultipleSelectionsState().isRunning())
                k.m_operations.superPerformSelector(kill, nullptr);
            else
                k.killWithSelector(kill);
        });
    }
    command(QStringLiteral("delete:"), [](EditorKillRing& k) { k.deleteSelection(); });
    command(QStringLiteral("yank:"), [](EditorKillRing& k) { k.yank(); });
    command(QStringLiteral("yankAndSelect:"), [](EditorKillRing& k) { k.yankAndSelect(); });
    command(QStringLiteral("setMark:"), [](EditorKillRing& k) { k.setMark(); });
    command(QStringLiteral("selectToMark:"), [](EditorKillRing& k) { k.selectToMark(); });
    command(QStringLiteral("swapWithMark:"), [](EditorKillRing& k) { k.swapWithMark(); });
    command(QStringLiteral("deleteToMark:"), [](EditorKillRing& k) { k.deleteToMark(); });
}

QList<QStringList>& EditorKillRing::slots()
{
    static QList<QStringList> shared;
    return shared;
}

bool EditorKillRing::isEmpty()
{
    // A ring without slots counts as empty, and so does one whose slots hold only empty strings.
    return std::all_of(slots().cbegin(), slots().cend(), [](const QStringList& entry) {
        return std::all_of(entry.cbegin(), entry.cend(), [](const QString& piece) { return piece.isEmpty(); });
    });
}

Index EditorKillRing::ringSize() const
{
    // A ring of size 0 keeps the newest kill only.
    const EditorPreferences* preferences = m_editor.preferences();
    return std::max<Index>(preferences ? Index(preferences->textKillRingSize()) : 0, 1);
}

// Fits the index and the list to the preferred size, which can change between commands: with the
// index at 4 and a new size of 3, the index becomes 2. The list only grows here. Call this before
// indexing the slots, as it makes sure that they exist.
Index EditorKillRing::currentSlot()
{
    const Index size = ringSize();
    if (m_killRingIdx >= size)
        m_killRingIdx = size - 1;
    if (slots().size() < size)
        slots().resize(size);
    return m_killRingIdx;
}

QStringList EditorKillRing::selectedTexts() const
{
    const QString text = m_editor.text();
    QStringList texts;
    for (Range r : m_editor.selectedRanges())
        texts.append(substringWithRangeSafe(text, r));
    return texts;
}

void EditorKillRing::writeSelectionToKillRing(bool append)
{
    const Index size = ringSize();
    QStringList texts = selectedTexts();
    if (append) {
        // The text killed now joins the newest entry, piece by piece.
        const Index newest = (currentSlot() + size - 1) % size;
        const QStringList before = slots()[newest];
        const QString joined = before.join(QLatin1Char('\n'));
        // With equal counts the pieces pair up: "a", "b" followed by "c", "d" gives "ac", "bd".
        // Otherwise each new text gets the whole older entry, joined by line feeds, in front of
        // it. The index does not move, so the entry stays the newest.
        for (qsizetype i = 0; i < texts.size(); ++i)
            texts[i] = (before.size() == texts.size() ? before[i] : joined) + texts[i];
        slots()[newest] = texts;
        return;
    }
    slots()[currentSlot()] = texts;
    // In a ring of size 1 the index stays 0 and each new kill replaces the last.
    m_killRingIdx = (m_killRingIdx + 1) % size;
}

// Steps back to the entry before the index and types it at each selection. With size 3 and index 1
// it reads slot 0; rotating leaves the index at 0, so the next read takes slot 2.
void EditorKillRing::readSelectionFromKillRing(bool rotate)
{
    const Index size = ringSize();
    const Index slot = currentSlot();
    m_killRingIdx = slot == 0 ? size - 1 : slot - 1;
    const QStringList entry = slots().value(m_killRingIdx);
    // Counted before the pass starts, because the block sets selections of its own while it runs.
    const qsizetype count = m_editor.selectedRanges().size();
    const QString joined = entry.join(QLatin1Char('\n'));
    m_editor.performBlockPerSelectedRange(0, [&](const QList<Range>& ranges) {
        const Index i = m_editor.performingMultipleSelectionsState().currentSelectionIndex();
        const QString piece = entry.size() == count && i < entry.size() ? entry[i] : joined;
        const Range r = ranges.first();
        m_editor.performTextChangeInRange(r, piece);
        m_editor.setSelectedRanges({ Range(r.location + piece.size(), 0) });
    });
    // Undoes the step back, so a plain yank reads the same entry again next time.
    if (!rotate)
        m_killRingIdx = (m_killRingIdx + 1) % size;
}

// Gives the range a kill takes from a caret at x. The line selectors follow the laid-out line, so
// a wrapped line ends at its wrap; the paragraph selectors use the paragraph bounds.
Range EditorKillRing::widenedRange(const QString& selector, Index x) const
{
    const QString text = m_editor.text();
    const Index length = text.size();
    LayoutManager* lm = m_editor.layoutManager();
    auto visualLine = [&](Index at) {
        Range fragment { 0, length };
        // A caret at the end of the text has no glyph of its own, so the lookup is held to the
        // last one.
        if (lm && length > 0)
            lm->lineFragmentRectForGlyphAtIndex(std::min(at, length - 1), &fragment);
        return fragment;
    };
    if (selector == DeleteToBeginningOfLine) {
        if (x == 0 || length == 0)
            return { x, 0 };
        if (x >= length) {
            // After a final terminator the caret stands on an empty last line, with nothing before
            // it to kill. In "ab" with x at 2 the range is instead 0 to 2.
            if (isLineTerminator(text[length - 1].unicode()))
                return { x, 0 };
            const Index start = visualLine(length - 1).location;
            return { start, x - start };
        }
        const Index start = visualLine(x).location;
        return { start, x - start };
    }
    if (selector == DeleteToEndOfLine) {
        if (x >= length)
            return { x, 0 };
        const Range line = visualLine(x);
        Index end = line.end();
        // The terminator is spared while text remains before it. In "ab CR" with x at 1 only "b"
        // goes; with x at 2 nothing else is left on the line, so the terminator itself is taken.
        while (end > x && isLineTerminator(text[end - 1].unicode()))
            --end;
        if (end <= x)
            end = terminatorEnd(text, x);
        return { x, end - x };
    }
    Index start = 0, contentsEnd = 0;
    m_operations.movement().getParagraphBounds(&start, nullptr, &contentsEnd, { x, 0 });
    if (selector == DeleteToBeginningOfParagraph)
        return { start, std::max<Index>(x - start, 0) };
    // The same rule as for lines: at the end of the contents the kill takes the terminator and
    // joins the paragraphs.
    if (contentsEnd <= x)
        contentsEnd = terminatorEnd(text, x);
    return { x, contentsEnd - x };
}

void EditorKillRing::killWithSelector(const QString& selector)
{
    EditorHistory& history = m_editor.history();
    // Read before the selection is widened, so the history item set below carries the state the
    // user started from.
    const QVariantMap properties = m_editor.historyProperties();
    const QList<Range> selection = m_editor.selectedRanges();
    // A forward kill leaves the caret in place, so a repeat finds the same ranges and extends the
    // entry: killing "b" and then the line end after it yields one entry with both. Backward kills
    // start a new entry.
    const bool append
        = (selector == DeleteToEndOfLine || selector == DeleteToEndOfParagraph) && m_recentlyKilledRanges == selection;
    QList<Range> widened;
    // A selection that already has text is killed as it is; only carets are widened.
    for (Range r : selection)
        widened.append(r.length > 0 ? r : unionRange(r, widenedRange(selector, r.location)));
    if (widened != selection)
        m_editor.setSelectedRanges(widened);
    writeSelectionToKillRing(append);
    const Index before = history.historyIndex();
    m_editor.performBlockPerSelectedRange(0, [&](const QList<Range>& ranges) {
        const Range r = ranges.first();
        if (r.length > 0) {
            m_editor.performTextChangeInRange(r, {});
            m_editor.setSelectedRanges({ Range(r.location, 0) });
        }
    });
    // A kill that removed nothing adds no history item, and without this test the properties of an
    // earlier, unrelated item would be overwritten.
    if (history.historyIndex() > before)
        if (const EditorHistoryItemPtr last = history.lastUserHistoryItem())
            last->properties = properties;
    // Taken after the deletion, since the next kill compares it with the selection it finds.
    m_recentlyKilledRanges = m_editor.selectedRanges();
}

void EditorKillRing::deleteSelection()
{
    // Nothing is widened here, so a bare caret contributes an empty piece.
    writeSelectionToKillRing(false);
    m_editor.performBlockPerSelectedRange(0, [&](const QList<Range>& ranges) {
        const Range r = ranges.first();
        if (r.length > 0) {
            m_editor.performTextChangeInRange(r, {});
            m_editor.setSelectedRanges({ Range(r.location, 0) });
        }
    });
}

void EditorKillRing::yank()
{
    readSelectionFromKillRing(false);
}

void EditorKillRing::yankAndSelect()
{
    // Rotating makes a repeat reach the next older entry, which replaces whatever is selected at
    // that moment.
    m_operations.doTextChangesAndSelect([this] { readSelectionFromKillRing(true); });
}

void EditorKillRing::setMark()
{
    m_editor.setMarks(m_editor.selectedRanges());
}

void EditorKillRing::selectToMark()
{
    const QList<Range> marks = m_editor.marks();
    if (marks.isEmpty()) {
        QApplication::beep();
        return;
    }
    const QList<Range> selection = m_editor.selectedRanges();
    const QList<Range> ranges = EditorTextOperations::rangesForSelectToRanges(marks, selection, m_editor.text().size());
    // The edge is -1 where the mark lies before the selection and 1 otherwise: a mark at 3 and a
    // caret at 10 give -1.
    QList<int> edges;
    for (qsizetype i = 0; i < ranges.size(); ++i)
        edges.append(i < marks.size() && marks[i].location < selection[i].location ? -1 : 1);
    m_editor.setSelectedRanges(ranges);
    m_editor.setKeyboardSelectionMovingEdges(edges);
}

void EditorKillRing::swapWithMark()
{
    // Read before setMark overwrites the marks. Without earlier marks the command just sets them
    // and leaves the selection alone.
    const QList<Range> previous = m_editor.marks();
    setMark();
    if (previous.isEmpty())
        return;
    m_editor.setSelectedRanges(previous);
}

void EditorKillRing::deleteToMark()
{
    selectToMark();
    // Without marks selectToMark only beeps, and this test keeps the current selection from being
    // deleted.
    if (!m_editor.marks().isEmpty())
        deleteSelection();
}

} // namespace qv

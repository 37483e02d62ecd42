// The named registers of compound commands: selections that follow edits, texts shared by every
// editor, and integers. Inside a per-selection run each selection reads and writes its own entry.

#include "editor/view/editor.h"
#include "foundation/regex_template.h"
#include "foundation/string_lines.h"
#include "foundation/string_occurrences.h"
#include "foundation/string_regex.h"
#include "keybindings/scripting/editor_scripting.h"
#include "keybindings/scripting/named_texts.h"
#include "keybindings/scripting/scripting_arguments.h"
#include "platform/pasteboard.h"

#include <QApplication>

#include <functional>
#include <limits>

namespace qv {

using namespace scripting;

namespace {

// The same policy carries ranges through edits in fix() and in saveSelection(), so a register
// built in the middle of a run moves like one that was saved before it.
const RangeMutationPolicy SelectionPolicy = RangeMutation::Extend;

// Decides how a register is addressed: by position, one slot for a selection, while this holds,
// and as a whole otherwise.
bool isRunningOverSeveral(Editor& editor)
{
    return editor.performingMultipleSelectionsState().isRunningOverSeveralSelections();
}

// The sums are made on unsigned values because signed overflow is undefined in C++, while unsigned
// arithmetic wraps modulo 2^64. The largest qint64 plus 1 thus comes back as the smallest one.
qint64 wrapped(quint64 value)
{
    return qint64(value);
}

} // namespace

// ---- Named selections ----

void EditorScripting::fix(NamedSelection& selection) const
{
    // Brings a register up to the present text. The callers run it before they read stored ranges
    // or mix fresh ones in, since a register has a single historyIndex for all its ranges.
    const EditorHistory& history = m_editor.history();
    const Index now = history.historyIndex();
    // Only forward movement is mapped. A register stamped with the current index, or with a higher
    // one, keeps both its ranges and its index.
    if (selection.historyIndex >= now)
        return;
    if (history.isTextChanged(selection.historyIndex, now)) {
        QList<Range> mapped = history.mutatedRanges(selection.ranges, SelectionPolicy, selection.historyIndex, now);
        // An invalid range marks a discarded slot. The mark is put back after the mapping, so that
        // a discarded slot cannot return as a usable range. The double bound covers a mapped list
        // of another length.
        for (qsizetype i = 0; i < mapped.size() && i < selection.ranges.size(); ++i) {
            if (!selection.ranges[i].isValid())
                mapped[i] = Range::invalid();
        }
        selection.ranges = mapped;
        // After a text change the first range counts as the latest one, and restoreSelection()
        // hands on that index.
        selection.latestSelection = 0;
    }
    // Moving the stamp on, even when no text changed, keeps a later call from applying the same
    // edits twice.
    selection.historyIndex = now;
}

EditorScripting::NamedSelection EditorScripting::selectionSnapshot() const
{
    // Both indexes start out equal. fix() later advances historyIndex alone, so
    // originalHistoryIndex goes on telling when the register was made.
    NamedSelection snapshot;
    snapshot.historyIndex = snapshot.originalHistoryIndex = m_editor.history().historyIndex();
    snapshot.ranges = m_editor.selectedRanges();
    snapshot.movingEdges = m_editor.keyboardSelectionMovingEdges();
    snapshot.latestSelection = m_editor.latestSelection();
    return snapshot;
}

void EditorScripting::saveSelection(const QString& name)
{
    // Outside a run the register is replaced as a whole, including slots that an earlier run may
    // have filled.
    if (!isRunningOverSeveral(m_editor)) {
        m_selections.insert(name, selectionSnapshot());
        return;
    }
    // Inside a run the register has one slot for each position in the run's snapshot. The editor
    // shows only the selections of the current pass, and these belong at the slots from first
    // onwards.
    const EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
    const EditorHistory& history = m_editor.history();
    const Index first = state.selectionsRange.location;
    const QList<Range> current = m_editor.selectedRanges();
    const QList<int> currentEdges = m_editor.keyboardSelectionMovingEdges();
    auto it = m_selections.find(name);
    if (it == m_selections.end()) {
        // The run's snapshot: the passes done as they left their selections, the passes to come carried
        // through the edits made since the run began.
        NamedSelection made;
        // The ranges gathered below are already expressed in the present text, so the register is
        // stamped with the current index and fix() has nothing to map until the next edit.
        made.historyIndex = made.originalHistoryIndex = history.historyIndex();
        const QList<Range> snapshot = *state.selections;
        // The snapshot dates from the start of the run, so it is carried from there to now.
        // std::min keeps the starting index from lying above the current one.
        const QList<Range> later = history.mutatedRanges(snapshot, SelectionPolicy,
            std::min(m_runStartHistoryIndex, history.historyIndex()), history.historyIndex());
        // With first = 2 and four snapshot ranges, slots 0 and 1 come from newSelections, or from
        // the carried range where that list is too short, and slots 2 and 3 are carried ranges.
        // The last loop of the method then overwrites slot 2 onwards with what the editor has
        // selected now.
        for (qsizetype k = 0; k < snapshot.size(); ++k) {
            if (k < first)
                made.ranges.append(state.newSelections.value(k, later.value(k)));
            else
                made.ranges.append(later.value(k));
            // QList::value returns the default for a negative index, so slots before the current
            // pass get edge 0.
            made.movingEdges.append(state.movingEdges.value(k - first, 0));
        }
        it = m_selections.insert(name, made);
    } else {
        // The old slots must reach the present text before new ranges join them. Otherwise the
        // next fix() would move the fresh ranges through edits they already reflect.
        fix(*it);
    }
    NamedSelection& entry = *it;
    const QList<Range> snapshot = *state.selections;
    // A register saved outside the run may be shorter than the position reached. With one stored
    // range, first = 2 and one current selection, slots 1 and 2 are filled from the snapshot, and
    // slot 2 is then overwritten below. The list's size before the append is the position being
    // filled.
    while (entry.ranges.size() < first + current.size()) {
        entry.ranges.append(snapshot.value(entry.ranges.size(), Range(0, 0)));
        entry.movingEdges.append(0);
    }
    // Keeps the edges parallel to the ranges, because the loop below indexes both lists directly.
    while (entry.movingEdges.size() < entry.ranges.size())
        entry.movingEdges.append(0);
    // Writes only the slots of this pass, so what other passes stored stays in place.
    for (qsizetype k = 0; k < current.size(); ++k) {
        entry.ranges[first + k] = current[k];
        entry.movingEdges[first + k] = currentEdges.value(k, 0);
    }
}

void EditorScripting::restoreSelection(const QString& name)
{
    // An unknown name leaves the selection as it is, inside a run as well as outside.
    auto it = m_selections.find(name);
    if (it == m_selections.end())
        return;
    fix(*it);
    const NamedSelection& entry = *it;
    QList<Range> ranges;
    QList<int> edges;
    // A pass takes back only its own slots, skipping discarded ones and those past the end of the
    // register. Ranges and edges are appended together so that they stay matched after the skips.
    if (isRunningOverSeveral(m_editor)) {
        const Range positions = m_editor.performingMultipleSelectionsState().selectionsRange;
        for (Index k = positions.location; k < positions.end(); ++k) {
            if (entry.ranges.value(k, Range::invalid()).isValid()) {
                ranges.append(entry.ranges[k]);
                edges.append(entry.movingEdges.value(k, 0));
            }
        }
        // Inside a run a pass with no usable slot gets a caret at the start of the text. Outside a
        // run an empty result leaves the selection alone, by the return further down.
        if (ranges.isEmpty()) {
            ranges = { Range(0, 0) };
            edges = { 0 };
        }
    } else {
        for (qsizetype k = 0; k < entry.ranges.size(); ++k) {
            if (entry.ranges[k].isValid()) {
                ranges.append(entry.ranges[k]);
                edges.append(entry.movingEdges.value(k, 0));
            }
        }
    }
    const Index length = m_editor.textLength();
    // The location is clamped first because the limit for the length depends on it. In a text of
    // 10 units, (8, 5) becomes (8, 2) and (12, 3) becomes (10, 0).
    for (Range& r : ranges) {
        r.location = std::clamp<Index>(r.location, 0, length);
        r.length = std::clamp<Index>(r.length, 0, length - r.location);
    }
    if (ranges.isEmpty())
        return;
    // Equal ranges are not set again. The edges are set either way, since the same ranges may have
    // been saved with other moving edges.
    if (ranges != m_editor.selectedRanges())
        m_editor.setSelectedRanges(ranges);
    m_editor.setKeyboardSelectionMovingEdges(edges);
    // The stored index counts the whole register, so it is not used for a single pass. Outside a
    // run it is capped, because skipped invalid ranges can make the restored list shorter than the
    // saved one.
    if (!isRunningOverSeveral(m_editor))
        m_editor.setLatestSelection(std::min<Index>(entry.latestSelection, ranges.size() - 1));
}

QList<Range> EditorScripting::savedRangesForName(const QString& name)
{
    auto it = m_selections.find(name);
    if (it == m_selections.end())
        return {};
    // The stored entry itself is brought up to date here, not only the copy that is returned.
    fix(*it);
    QList<Range> ranges;
    if (isRunningOverSeveral(m_editor)) {
        const Range positions = m_editor.performingMultipleSelectionsState().selectionsRange;
        // A register too short for this pass offers its last range instead, so one saved range
        // serves the whole run. With one stored range the pass at position 2 receives that range,
        // while with three it receives the third.
        if (it->ranges.size() < positions.end()) {
            if (!it->ranges.isEmpty())
                ranges = { it->ranges.last() };
        } else {
            ranges = it->ranges.mid(positions.location, positions.length);
        }
    } else {
        ranges = it->ranges;
    }
    // Filtering comes after the slots are picked. Dropping invalid ranges earlier would shift the
    // later slots to wrong positions, whereas now a pass whose slot was discarded gets an empty
    // list.
    ranges.removeIf([](Range r) { return !r.isValid(); });
    // Only the returned copy is sorted. The register keeps its order, as a slot's position says
    // which selection it belongs to.
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.location < b.location; });
    return ranges;
}

Index EditorScripting::originalHistoryIndexOfSavedRangesForName(const QString& name) const
{
    // An unknown name answers 0. Saving again inside a run updates the existing register and keeps
    // this index, while a save outside a run starts a new one.
    const auto it = m_selections.constFind(name);
    return it == m_selections.constEnd() ? 0 : it->originalHistoryIndex;
}

void EditorScripting::clearSavedRanges(const QString& name)
{
    // Outside a run the name itself disappears. Inside one, the pass marks only its own slots
    // invalid, so the remaining slots keep their positions.
    if (!isRunningOverSeveral(m_editor)) {
        m_selections.remove(name);
        return;
    }
    auto it = m_selections.find(name);
    if (it == m_selections.end())
        return;
    // Brings the entry to the present text before its slots are marked. Later calls of fix()
    // preserve the marks.
    fix(*it);
    const Range positions = m_editor.performingMultipleSelectionsState().selectionsRange;
    for (Index k = positions.location; k < positions.end() && k < it->ranges.size(); ++k) {
        it->ranges[k] = Range::invalid();
        if (k < it->movingEdges.size())
            it->movingEdges[k] = 0;
    }
}

QVariant EditorScripting::performSelectionCommand(const QString& selector, const QVariantList& args, bool* handled)
{
    *handled = true;
    // A missing argument yields an invalid variant. The commands below that need a name then do
    // nothing but still count as handled, and only an unknown selector clears the flag.
    const std::optional<QString> name = stringName(args.value(0));
    if (selector == QLatin1String("saveSelectionWithName:")) {
        if (name)
            saveSelection(*name);
    } else if (selector == QLatin1String("restoreSelectionWithName:")) {
        if (name)
            restoreSelection(*name);
    } else if (selector == QLatin1String("swapSelectionWithName:")) {
        if (name) {
            // The key starts with a control character to keep it apart from ordinary names. Any
            // leftover is removed first, so that inside a run saveSelection() builds the register
            // anew instead of updating an old one.
            const QString swap = QStringLiteral("\x01swap");
            m_selections.remove(swap);
            saveSelection(swap);
            restoreSelection(*name);
            // The current selection was saved before the restore replaced it, and now it takes
            // over the name. If the name was unknown, the restore changed nothing and the command
            // amounts to a plain save.
            m_selections.insert(*name, m_selections.take(swap));
        }
    } else if (selector == QLatin1String("discardSelectionWithName:")) {
        if (name)
            clearSavedRanges(*name);
    } else if (selector == QLatin1String("selectToSelectionWithName:")) {
        const QList<Range> named = name ? savedRangesForName(*name) : QList<Range>();
        if (!named.isEmpty()) {
            const Index length = m_editor.textLength();
            QList<Range> ranges;
            const QList<Range> selected = m_editor.selectedRanges();
            for (qsizetype k = 0; k < selected.size(); ++k) {
                // Selections are paired with the saved ranges in text order, and surplus
                // selections use the last saved one. The union also covers the gap between the
                // two: (5, 2) with (10, 3) gives (5, 8).
                Range r = unionRange(selected[k], named.value(k, named.last()));
                r.location = std::clamp<Index>(r.location, 0, length);
                r.length = std::clamp<Index>(r.length, 0, length - r.location);
                ranges.append(r);
            }
            m_editor.setSelectedRangesAndSetMovingEdges(ranges);
        }
    } else if (selector == QLatin1String("unionSelectionWithName:")) {
        if (name) {
            if (!m_selections.contains(*name))
                saveSelection(*name);
            NamedSelection& entry = m_selections[*name];
            // The register must stand at the present text before the current ranges are appended,
            // as they share its one historyIndex.
            fix(entry);
            for (Range r : m_editor.selectedRanges()) {
                entry.ranges.append(r);
                entry.movingEdges.append(0);
            }
        }
    } else if (selector == QLatin1String("renameSelectionWithName:toName:")) {
        const std::optional<QString> to = stringName(args.value(1));
        // The rename passes through the editor's own selection: it is parked under a temporary
        // name, the source is restored and saved under the new name, and then the parked one
        // returns. The temporary register may be cleared only after that last restore. An empty
        // source leaves everything unchanged.
        if (name && to && !savedRangesForName(*name).isEmpty()) {
            const QString tmp = QStringLiteral("_tmp");
            saveSelection(tmp);
            restoreSelection(*name);
            saveSelection(*to);
            restoreSelection(tmp);
            clearSavedRanges(tmp);
            clearSavedRanges(*name);
        }
    } else {
        *handled = false;
    }
    return {};
}

// ---- Named texts ----

QString EditorScripting::text(const QVariant& name) const
{
    // Reads the slot that setText() writes: both derive the key with anyName() and the position
    // from selectionIndex().
    return NamedTexts::shared().string(anyName(name), selectionIndex());
}

void EditorScripting::setText(const QVariant& name, const QString& string)
{
    NamedTexts& texts = NamedTexts::shared();
    const QString key = anyName(name);
    // Outside a run the whole list is replaced by one string, which also drops the slots left by a
    // run.
    if (!isRunningOverSeveral(m_editor)) {
        texts.setStrings(key, { string });
        return;
    }
    QStringList strings = texts.strings(key);
    const qsizetype index = selectionIndex();
    // Empty strings pad the list up to this selection's position. With one stored string and index
    // 2, slots 1 and 2 are added and slot 2 is then written, so the slots of other selections stay
    // as they were.
    while (strings.size() <= index)
        strings.append(QString());
    strings[index] = string;
    texts.setStrings(key, strings);
}

QString EditorScripting::selectedPlainText() const
{
    // Several selections become one string with a newline between the pieces: "ab" and "c" give
    // "ab\nc".
    QStringList pieces;
    for (Range r : m_editor.selectedRanges())
        pieces.append(m_editor.textInRange(r));
    return pieces.join(u'\n');
}

void EditorScripting::pasteStrings(const QStringList& strings, bool select)
{
    if (strings.isEmpty())
        return;
    const QList<Range> selected = m_editor.selectedRanges();
    // Inside a run the editor holds only this pass's selections, so the position and the total
    // come from the run. The strings are thereby dealt out across all passes as they would be
    // across simultaneous selections.
    const qsizetype base = selectionIndex();
    const qsizetype total = isRunningOverSeveral(m_editor) ? m_editor.performingSelectionCount() : selected.size();
    QList<Range> after;
    Index shift = 0;
    m_editor.beginStorageEditing();
    for (qsizetype k = 0; k < selected.size(); ++k) {
        // Strings are reused in turn when there are fewer than selections: A and B over three
        // selections give A, B, A. Surplus strings all go to the last selection on lines of their
        // own, so A, B and C over two selections give A and "B\nC".
        QString string = strings.at((base + k) % strings.size());
        if (base + k == total - 1) {
            for (qsizetype j = total; j < strings.size(); ++j)
                string += u'\n' + strings.at(j);
        }
        // The selected ranges describe the text before the first change, so shift carries the
        // growth so far. With selections (0, 1) and (5, 2) and the string "abc", the first change
        // adds 2 and the second goes to (7, 2). This needs the ranges in ascending order.
        const Range target { selected[k].location + shift, selected[k].length };
        m_editor.performTextChangeInRange(target, string);
        // These positions are already final, because the changes that follow lie further on in the
        // text.
        after.append(select ? Range(target.location, string.size()) : Range(target.location + string.size(), 0));
        shift += string.size() - target.length;
    }
    m_editor.endStorageEditing();
    m_editor.setSelectedRanges(after);
}

QVariant EditorScripting::performTextCommand(const QString& selector, const QVariantList& args, bool* handled)
{
    *handled = true;
    const QVariant first = args.value(0);
    const std::optional<QString> name = stringName(first);
    NamedTexts& texts = NamedTexts::shared();
    auto replacementArgument = [](const QVariant& value) { return description(value); };
    auto namedString = [&]() { return text(first); };
    // Shared by the text tests. A missing name or comparison string answers false without running
    // the test.
    auto testText = [&](const std::function<bool(const QString& t, const QString& s)>& test) {
        const std::optional<QString> s = stringName(args.value(1));
        if (!name || !s)
            return answer(false);
        return answer(test(namedString(), *s));
    };

    if (selector == QLatin1String("copyWithName:") || selector == QLatin1String("cutWithName:")) {
        if (name) {
            // One joined string replaces the list under the name. Cutting reads the text first,
            // because the insertion after it changes the selection's contents.
            texts.setStrings(*name, { selectedPlainText() });
            if (selector == QLatin1String("cutWithName:"))
                m_editor.insertText(QString(), Range(NotFound, 0));
        }
    } else if (selector == QLatin1String("pasteWithName:") || selector == QLatin1String("pasteAndSelectWithName:")) {
        if (name)
            pasteStrings(texts.strings(*name), selector.startsWith(QLatin1String("pasteAnd")));
    } else if (selector == QLatin1String("setText:withName:")) {
        // Here the text comes first and the name second, the reverse of most commands below. Both
        // must be strings, or nothing is stored.
        const std::optional<QString> string = stringName(first);
        if (string && stringName(args.value(1)))
            setText(args.value(1), *string);
    } else if (selector == QLatin1String("swapCopiedTextWithName:")) {
        if (name) {
            // The selected text is read before the paste overwrites it. Pasting with selection
            // leaves the new text selected, so a second swap exchanges the two again. With an
            // empty list nothing is pasted, but the register still takes the selected text.
            const QString selected = selectedPlainText();
            pasteStrings(texts.strings(*name), true);
            texts.setStrings(*name, { selected });
        }
    } else if (selector == QLatin1String("copyTypedCharacterWithName:")) {
        if (name)
            setText(*name, typedCharacter());
    } else if (selector == QLatin1String("setTextWithNameFromClipboard:")) {
        setText(first, Pasteboard::generalPasteboard().stringForType(PasteboardTypeString));
    } else if (selector == QLatin1String("setTextWithNameToClipboard:")) {
        // The one way a named text leaves the process.
        const QStringList strings = texts.strings(anyName(first));
        Pasteboard& general = Pasteboard::generalPasteboard();
        general.clearContents();
        general.setString(strings.join(u'\n'));
    } else if (selector == QLatin1String("setTextWithName:fromTextWithName:")) {
        setText(first, text(args.value(1)));
    } else if (selector == QLatin1String("appendToTextWithName:text:")) {
        const std::optional<QString> addition = stringName(args.value(1));
        // An addition that is not a string counts as empty, so the text is written back unchanged.
        setText(first, namedString() + addition.value_or(QString()));
    } else if (selector == QLatin1String("appendToTextWithName:fromTextWithName:")) {
        setText(first, namedString() + text(args.value(1)));
    } else if (selector == QLatin1String("discardTextWithName:")) {
        // Discarding empties the slot and does not remove the name. The check on the name keeps an
        // unknown one from being created with an empty text.
        if (texts.contains(anyName(first)))
            setText(first, QString());
    } else if (selector == QLatin1String("replaceInTextWithName:fromNumber:toNumber:replacement:")
        || selector == QLatin1String("replaceInTextWithName:fromNumberWithName:toNumberWithName:replacement:")) {
        if (name) {
            // Only the variant with named numbers contains "WithName:to", as its
            // fromNumberWithName: is followed directly by toNumberWithName:. In the other one a
            // plain "fromNumber:" comes before "toNumber:".
            const bool named = selector.contains(QLatin1String("WithName:to"));
            const qint64 from = named ? number(args.value(1)) : integerValue(args.value(1));
            const qint64 to = named ? number(args.value(2)) : integerValue(args.value(2));
            const QString t = namedString();
            const quint64 length = quint64(t.size());
            // The comparison is unsigned, so a negative number counts as a very large one. An end
            // before the start gives span 0, which makes the command a pure insertion.
            const quint64 span = quint64(to) < quint64(from) ? 0 : quint64(to) - quint64(from);
            Range range;
            // In a text of 10 units, 4 to 20 has span 16 and is cut to (4, 6). A start of -1
            // exceeds the length and gives (10, 0), so the replacement is appended. The sum of
            // start and span cannot overflow, as it equals the larger of the two bounds.
            if (quint64(from) > length)
                range = { Index(length), 0 };
            else
                range = { Index(from), Index(std::min(quint64(from) + span, length) - quint64(from)) };
            QString changed = t;
            changed.replace(range.location, range.length, replacementArgument(args.value(3)));
            setText(first, changed);
        }
    } else if (selector == QLatin1String("testTextWithNameExists:")) {
        // A text exists here only if it is not empty, so a discarded slot answers false.
        return answer(!namedString().isEmpty());
    } else if (selector == QLatin1String("testTextWithName:equals:")) {
        return testText([](const QString& t, const QString& s) { return t == s; });
    } else if (selector == QLatin1String("testTextWithName:beginsWith:")) {
        // Qt treats the empty string as a prefix of any text. The explicit check makes an empty
        // comparison string answer false, as it also does for endsWith and contains.
        return testText([](const QString& t, const QString& s) { return !s.isEmpty() && t.startsWith(s); });
    } else if (selector == QLatin1String("testTextWithName:endsWith:")) {
        return testText([](const QString& t, const QString& s) { return !s.isEmpty() && t.endsWith(s); });
    } else if (selector == QLatin1String("testTextWithName:contains:")) {
        return testText([](const QString& t, const QString& s) { return !s.isEmpty() && t.contains(s); });
    } else if (selector == QLatin1String("testTextWithName:containsIgnoreCase:")) {
        return testText(
            [](const QString& t, const QString& s) { return !s.isEmpty() && t.contains(s, Qt::CaseInsensitive); });
    } else if (selector == QLatin1String("testTextWithName:matchesRegularExpression:")) {
        return testText([](const QString& t, const QString& s) { return rangeOfRegex(t, RegexPattern(s)).isValid(); });
    } else if (selector == QLatin1String("replaceInTextWithName:string:replacement:")) {
        const std::optional<QString> s = stringName(args.value(1));
        // The answer tells whether something was replaced. An empty search string is turned away
        // before the replacement is tried.
        if (!name || !s || s->isEmpty())
            return answer(false);
        const QString t = namedString();
        if (!t.contains(*s))
            return answer(false);
        setText(first, fastStringReplace(t, *s, replacementArgument(args.value(2))));
        return answer(true);
    } else if (selector == QLatin1String("replaceInTextWithName:regularExpression:replacement:")) {
        const std::optional<QString> pattern = stringName(args.value(1));
        if (!name || !pattern)
            return answer(false);
        const QString t = namedString();
        const QList<OnigResult> matches = matchesOfRegex(t, RegexPattern(*pattern));
        if (matches.isEmpty())
            return answer(false);
        // The matches hold positions in t, so the replacement has to work on that same string and
        // not on a second reading of the register.
        setText(first, stringByReplacingRegexMatches(t, matches, replacementArgument(args.value(2))));
        return answer(true);
    } else {
        *handled = false;
    }
    return {};
}

// ---- Named numbers ----

qint64 EditorScripting::number(const QVariant& name) const
{
    const std::optional<QString> key = stringName(name);
    if (!key)
        return 0;
    // Reading goes through value() at both levels, so an unknown name or an absent slot gives 0
    // and creates no entry. The test for existence depends on that.
    return m_numbers.value(*key).value(selectionIndex(), 0);
}

void EditorScripting::setNumber(const QVariant& name, qint64 value)
{
    const std::optional<QString> key = stringName(name);
    if (!key)
        return;
    QList<qint64>& values = m_numbers[*key];
    // Inside a run all positions of the current pass receive the value; outside one only slot 0
    // does. With position 2, one selection and an empty list, the list becomes 0, 0, value.
    const EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
    const qsizetype start = state.selections ? state.selectionsRange.location : 0;
    const qsizetype count = state.selections ? std::max<qsizetype>(state.selectionsRange.length, 1) : 1;
    while (values.size() < start + count)
        values.append(0);
    for (qsizetype k = start; k < start + count; ++k)
        values[k] = value;
}

QVariant EditorScripting::performNumberCommand(const QString& selector, const QVariantList& args, bool* handled)
{
    *handled = true;
    const QVariant name = args.value(0);
    const QVariant second = args.value(1);
    // The commands that save a start, end, length or moving edge use the first selection only.
    const Range firstRange = m_editor.selectedRanges().value(0);
    // Without a string as name the comparison is false whatever the relation. A name without a
    // stored number does take part, as 0.
    auto compare = [&](const std::function<bool(qint64, qint64)>& test, bool named) {
        if (!stringName(name))
            return answer(false);
        return answer(test(number(name), named ? number(second) : integerValue(second)));
    };
    // Reads this selection's number, applies the operator and stores the result under the same
    // name. An unset number starts from 0, so adding 5 to it stores 5.
    auto arithmetic = [&](char op, qint64 value, bool valid) {
        const qint64 v = number(name);
        qint64 result = 0;
        switch (op) {
        case '+':
            result = wrapped(quint64(v) + quint64(value));
            break;
        case '-':
            result = wrapped(quint64(v) - quint64(value));
            break;
        case '*':
            result = wrapped(quint64(v) * quint64(value));
            break;
        default:
            // Division by zero, or by an argument without an integer value, stores 0. The smallest
            // qint64 divided by -1 has no representable result and would be undefined, so the
            // number stays as it is.
            if (!valid || value == 0)
                result = 0;
            else if (v == std::numeric_limits<qint64>::min() && value == -1)
                result = v;
            else
                result = v / value;
        }
        setNumber(name, result);
    };

    // "addToNumberWithName:number:", "divideNumberWithName:otherNumberName:" and their like.
    static const std::pair<QLatin1String, char> operations[] = { { QLatin1String("addTo"), '+' },
        { QLatin1String("subtractFrom"), '-' }, { QLatin1String("multiply"), '*' }, { QLatin1String("divide"), '/' } };
    // Two endings are tried for a verb: "number:" takes a literal operand, "otherNumberName:"
    // reads it from another register.
    for (const auto& [verb, op] : operations) {
        const QString prefix = verb + QLatin1String("NumberWithName:");
        if (selector == prefix + QLatin1String("number:")) {
            arithmetic(op, integerValue(second), hasIntegerValue(second));
            return {};
        }
        if (selector == prefix + QLatin1String("otherNumberName:")) {
            arithmetic(op, number(second), true);
            return {};
        }
    }
    // "testNumberWithName:isLessThanNumber:", "testNumberWithName:isLessThanNumberWithName:" and their like.
    static const std::pair<QLatin1String, std::function<bool(qint64, qint64)>> comparisons[] = {
        { QLatin1String("isLessThan"), std::less<qint64>() },
        { QLatin1String("isLessThanOrEqualTo"), std::less_equal<qint64>() },
        { QLatin1String("isEqualTo"), std::equal_to<qint64>() },
        { QLatin1String("isGreaterThan"), std::greater<qint64>() },
        { QLatin1String("isGreaterThanOrEqualTo"), std::greater_equal<qint64>() },
    };
    // The whole selector is compared, so the entry "isLessThan" does not catch
    // "isLessThanOrEqualTo", although it is a prefix of it and comes first.
    for (const auto& [relation, test] : comparisons) {
        const QString prefix = QLatin1String("testNumberWithName:") + relation;
        if (selector == prefix + QLatin1String("Number:"))
            return compare(test, false);
        if (selector == prefix + QLatin1String("NumberWithName:"))
            return compare(test, true);
    }

    if (selector == QLatin1String("setNumber:withName:")) {
        // The value is the first argument here and the name the second, so the two variables swap
        // their roles.
        setNumber(second, integerValue(name));
    } else if (selector == QLatin1String("setNumberWithName:fromNumberWithName:")) {
        setNumber(name, number(second));
    } else if (selector == QLatin1String("setNumberWithName:fromTextWithName:")) {
        setNumber(name, integerValue(text(second)));
    } else if (selector == QLatin1String("saveSelectionStartToNumberWithName:")) {
        setNumber(name, firstRange.location);
    } else if (selector == QLatin1String("saveSelectionEndToNumberWithName:")) {
        setNumber(name, firstRange.end());
    } else if (selector == QLatin1String("saveSelectionLengthToNumberWithName:")) {
        setNumber(name, firstRange.length);
    } else if (selector == QLatin1String("saveSelectionMovingEdgeToNumberWithName:")) {
        const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
        // An edge of -1 means the start moves; any other value, or no edge at all, means the end.
        // For (4, 3) that stores 4 or 7.
        setNumber(name, !edges.isEmpty() && edges.first() == -1 ? firstRange.location : firstRange.end());
    } else if (selector == QLatin1String("setSelectionFromNumberWithName:toNumberWithName:")) {
        const qint64 a = number(name);
        const qint64 b = number(second);
        const Index length = m_editor.textLength();
        const qint64 m = std::min(a, b);
        // The unsigned comparison catches negative numbers together with those past the end, and
        // both put the caret at the end of the text. Otherwise the end is cut to the text: 3 and 8
        // in a text of 6 units select (3, 3).
        if (quint64(m) > quint64(length))
            m_editor.setSelectedRange(Range(length, 0));
        else
            m_editor.setSelectedRange(Range(m, std::max<qint64>(std::min<qint64>(b, length) - m, 0)));
    } else if (selector == QLatin1String("moveToLineOfNumberWithName:")) {
        // Lines count from 1 here and from 0 in the editor. Zero and negative numbers lead to the
        // first line, and 12 in a text of five lines leads to index 4, the last one.
        const qint64 line = std::max<qint64>(number(name), 1);
        const Index last = std::max<Index>(m_editor.numberOfLines() - 1, 0);
        const Index index = std::min<Index>(Index(line - 1), last);
        m_editor.setSelectedRange(Range(m_editor.lineLocationForLineIndex(index), 0));
    } else if (selector == QLatin1String("moveToColumnOfNumberWithName:")) {
        const qint64 column = std::max<qint64>(number(name), 0);
        const QString t = m_editor.text();
        // The edge is brought inside the text before it is used to look up the line.
        const Index edge = std::clamp<Index>(m_editor.latestSelectedRangeMovingEdge(), 0, t.size());
        Index start = 0;
        Index contentsEnd = 0;
        getLineStart(t, &start, nullptr, &contentsEnd, Range(edge, 0));
        Index i = start;
        // Columns count from 1, so 0 and 1 stay at the start of the line. An empty line must skip
        // the loop, whose body reads a character before it tests the bound.
        if (column > 1 && contentsEnd > start) {
            const qint64 tabWidth = std::max<qint64>(qint64(m_editor.tabMode().width), 1);
            qint64 col = 1;
            do {
                // A tab counts as a full tab width wherever it stands. With width 4 and a line
                // that starts with a tab, column 5 lands right after the tab, and so does column
                // 3, because the caret cannot stop inside it. A column past the end stops at
                // contentsEnd.
                col += t.at(i) == u'\t' ? tabWidth : 1;
                ++i;
            } while (col < column && i < contentsEnd);
        }
        m_editor.setSelectedRange(Range(i, 0));
    } else if (selector == QLatin1String("appendToNumberWithName:number:")) {
        if (second.isValid() && !second.isNull()) {
            const qint64 v = number(name);
            // The digits are joined as text and read back as a number: 12 with 3 gives 123. A
            // negative number is left unchanged.
            if (v >= 0)
                setNumber(name, integerValue(QString(QString::number(v) + description(second))));
        }
    } else if (selector == QLatin1String("discardNumberWithName:")) {
        if (const std::optional<QString> key = stringName(name))
            m_numbers.remove(*key);
    } else if (selector == QLatin1String("testNumberWithNameExists:")) {
        const std::optional<QString> key = stringName(name);
        // The name must exist and its list must reach this selection's slot. A slot that was only
        // filled with 0 to reach a later one counts as existing.
        return answer(key && m_numbers.contains(*key) && m_numbers.value(*key).size() > selectionIndex());
    } else {
        *handled = false;
    }
    return {};
}

} // namespace qv

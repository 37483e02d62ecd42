// Copy and paste that keep multiple selections: one clip per non-empty selection with its context,
// distributed over the selections again on paste; copying with colours, and drops.
#include "editor/editing/editor_indentation.h"
#include "editor/editing/editor_tab_mode.h"
#include "editor/support/editor_pasteboard_object.h"
#include "editor/view/editor.h"
#include "editor/view/editor_editing.h"
#include "editor/view/insertion_points.h"
#include "platform/pasteboard.h"
#include "platform/text/text_attributes.h"
#include "syntax/scoped_text_storage.h"

#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// The start of the line holding `location`: after the nearest line feed or carriage return before it.
Index startOfLineAt(const TextString& text, Index location)
{
    // In "ab\ncd" location 4 steps back once and gives 3, while location 3 stays where it is
    // because a line feed stands right before it.
    Index start = location;
    while (start > 0 && text.characterAtIndex(start - 1) != u'\n' && text.characterAtIndex(start - 1) != u'\r')
        --start;
    return start;
}

// Ranges mutated with the edits after a paste: carets shift, swallowed ones stay at the edit.
constexpr int PastedCaretsPolicy = 0x1114;

// The clip as HTML with its colours and font styles.
QString htmlForAttributedString(const AttributedString& text)
{
    QString html;
    // Each run of equal attributes becomes one escaped piece, wrapped in a span only when it has a
    // colour, bold or italic to carry.
    text.enumerateAttributes(
        { 0, text.length() }, AttributeEnumerationOption::None, [&](const Attributes& attributes, Range range, bool*) {
            const QString piece = text.string().substringWithRange(range).toHtmlEscaped();
            QStringList style;
            const QColor color = attributes.value(ForegroundColorAttributeName).value<QColor>();
            if (color.isValid())
                style.append(QStringLiteral("color:%1").arg(color.name()));
            const QColor background = attributes.value(BackgroundColorAttributeName).value<QColor>();
            if (background.isValid())
                style.append(QStringLiteral("background-color:%1").arg(background.name()));
            const QFont font = attributes.value(FontAttributeName).value<QFont>();
            if (font.bold())
                style.append(QStringLiteral("font-weight:bold"));
            if (font.italic())
                style.append(QStringLiteral("font-style:italic"));
            html += style.isEmpty() ? piece
                                    : QStringLiteral("<span style=\"%1\">%2</span>").arg(style.join(u';'), piece);
        });
    return html;
}

// A width of 0 stands for an unknown tab mode; reindentedPasteString tests for it and then leaves
// the clip's indentation unconverted.
EditorTabMode tabModeFromContext(const QVariantMap& context)
{
    const QVariantMap mode = context.value(EditorPasteboardTabModeKey).toMap();
    if (mode.isEmpty())
        return { false, 0 };
    // The clamp keeps a recorded mode apart from the unknown one: a width of 0 becomes 1, and 40
    // becomes 16.
    return { mode.value(QStringLiteral("usesSpaces")).toBool(),
        std::uint64_t(std::clamp<qint64>(mode.value(QStringLiteral("width")).toLongLong(), 1, 16)) };
}

QString leadingWhiteSpace(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && isIndentationWhiteSpace(line[n]))
        ++n;
    return line.left(n).toString();
}

} // namespace

QStringList Editor::writablePasteboardTypes() const
{
    return { PasteboardTypeString, PasteboardTypeHTML, EditorPasteboardMultipleTextSelectionType,
        EditorPasteboardType };
}

QStringList Editor::readablePasteboardTypes() const
{
    return { EditorPasteboardType, PasteboardTypeFileURL, PasteboardTypeString, PasteboardTypeHTML };
}

// Gives one map per non-empty selection. Carets add no entry, so positions in the result can
// differ from positions in selectedRanges().
QList<QVariantMap> Editor::editorContextInfoForWritingSelectionToPasteboard()
{
    QList<QVariantMap> result;
    if (!m_textStorage)
        return result;
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    for (Range range : selectedRanges()) {
        if (range.length == 0)
            continue;
        QVariantMap context;
        const Index l = range.location;
        // Only a clip of several lines needs this: when it starts inside the indentation, its
        // first line lacks the white space to its left while its later lines keep theirs. With
        // four spaces of indentation and a selection starting after two of them, those two are
        // stored; a start beyond the indentation stores nothing.
        if (textInRange(range).contains(u'\n')) {
            const Range indent = indentation.indentationRangeForLineStartingAtIndex(startOfLineAt(m_textStorage->string(), l));
            if (indent.length > 0 && l >= indent.location && l <= indent.end())
                context.insert(
                    EditorPasteboardMissingIndentationKey, textInRange({ indent.location, l - indent.location }));
        }
        // The deepest grammar scope at the start.
        const QString scopes = QString::fromUtf8(m_textStorage->scopeStringForKey(QStringLiteral("syntax"), l));
        const QStringList names = scopes.split(u' ', Qt::SkipEmptyParts);
        // The walk runs from the last name to the first and stops at the first hit: for "text.a
        // source.b string.c" it passes string.c and records source.b.
        for (auto it = names.crbegin(); it != names.crend(); ++it) {
            if (it->startsWith(QLatin1String("source")) || it->startsWith(QLatin1String("text"))) {
                context.insert(EditorPasteboardGrammarScopeKey, *it);
                break;
            }
        }
        context.insert(EditorPasteboardTabModeKey,
            QVariantMap { { QStringLiteral("usesSpaces"), m_tabMode.usesSpaces },
                { QStringLiteral("width"), qint64(m_tabMode.width) } });
        result.append(context);
    }
    return result;
}

// Only the general pasteboard gets editor clips; others go to TextView together with `types`,
// which is not consulted for the clips. Each non-empty selection becomes one numbered clip with
// its context, and the object is written once all of them are in.
bool Editor::writeSelectionToPasteboard(Pasteboard& pasteboard, const QStringList& types)
{
    if (&pasteboard != &Pasteboard::generalPasteboard() || !m_textStorage)
        return TextView::writeSelectionToPasteboard(pasteboard, types);
    // Within a run the clips of its selections gather on the clipboard; the run's first selection starts
    // afresh, so that clips of an older copy never come along.
    std::optional<EditorPasteboardObject> object;
    if (m_perSelectionState.isRunning() && performingSelectionIndex() > 0
        && EditorPasteboardObject::pasteboardHoldsEditorClips(pasteboard))
        object = EditorPasteboardObject::readFromPasteboard(pasteboard);
    // This covers a run's first selection, a call outside a run, and clips that could not be read
    // back.
    if (!object)
        object.emplace();
    // Counts the carets passed in this call, so that clip numbers have no gaps: with a caret
    // followed by two selections, performing indexes 1 and 2 become clips 0 and 1.
    qsizetype skipped = 0;
    performBlockPerSelectedRange(0, [&](const QList<Range>& ranges) {
        Index total = 0;
        for (Range r : ranges)
            total += r.length;
        if (total == 0) {
            ++skipped;
            return;
        }
        // The two lists run in parallel, cells[i] belonging to hidden range i. The walk below
        // needs the hidden ranges in ascending order, because `at` only moves forward.
        const RangeArray& hidden = m_hiddenRanges.ranges();
        const QList<PlaceholderCellPointer>& cells = m_hiddenRanges.cells();
        AttributedStringValue clip;
        const auto take = [&](Range piece) {
            if (piece.length > 0)
                clip.appendAttributedString(m_textStorage->attributedSubstringFromRange(piece, m_copyingWithColors));
        };
        for (Range r : ranges) {
            Index at = r.location;
            for (qsizetype i = 0; i < hidden.count() && at < r.end(); ++i) {
                const Range h = hidden.at(i);
                // Passes over hidden ranges that lie wholly before the part still to copy or
                // wholly after the selection.
                if (h.end() <= at || h.location >= r.end())
                    continue;
                // Visible text up to the hidden range. When that range began before `at`, the
                // difference is negative and becomes 0, which `take` ignores.
                take({ at, std::max<Index>(h.location - at, 0) });
                const Index pieceStart = std::max(h.location, at);
                const Index pieceEnd = std::min(h.end(), r.end());
                // A placeholder copies its whole token; other hidden text stays behind.
                if (pieceStart == h.location && i < cells.size() && cells[i])
                    take({ pieceStart, pieceEnd - pieceStart });
                // Continues behind the hidden part whether or not it was copied. For a selection 0
                // to 20 with plain hidden text 5 to 8, the clip gets 0 to 5 here and 8 to 20 after
                // the loop.
                at = pieceEnd;
            }
            take({ at, r.end() - at });
        }
        const QList<QVariantMap> contexts = editorContextInfoForWritingSelectionToPasteboard();
        const qsizetype index = performingSelectionIndex() - skipped;
        const QString string = clip.string().substringWithRange({ 0, clip.length() });
        object->setString(string, index, m_copyingWithColors ? htmlForAttributedString(clip) : QString());
        // value(0) yields an empty map when there is no context, where plain indexing would need
        // an entry to exist.
        object->setContextInfo(contexts.value(0), index);
    });
    // With nothing but carets the pasteboard is left untouched; clips gathered from earlier
    // selections of the run still get written.
    if (skipped > 0 && object->plainText().isEmpty())
        return false;
    return object->writeToPasteboard(pasteboard);
}

void Editor::copy(QObject*)
{
    const QList<Range> ranges = selectedRanges();
    if (std::any_of(ranges.begin(), ranges.end(), [](Range r) { return r.length > 0; }))
        writeSelectionToPasteboard(Pasteboard::generalPasteboard(), writablePasteboardTypes());
}

// Copies first, since the deletion removes the text the clips are made from. Without an editable
// view or a non-empty selection, neither the text nor the clipboard changes.
void Editor::cut(QObject* sender)
{
    const QList<Range> ranges = selectedRanges();
    if (!isEditable() || std::none_of(ranges.begin(), ranges.end(), [](Range r) { return r.length > 0; }))
        return;
    copy(sender);
    performBlockPerSelectedRange(0, [this](const QList<Range>& selection) {
        // Deleting from the last range to the first keeps the positions of the ranges still to
        // come valid.
        for (auto it = selection.crbegin(); it != selection.crend(); ++it) {
            if (it->length > 0)
                performTextChangeInRange(*it, QString());
        }
    });
}

void Editor::copyWithColors(QObject*)
{
    // writeSelectionToPasteboard reads this flag to add attributes and HTML to the clips; it is
    // reset right after so that a plain copy stays plain.
    m_copyingWithColors = true;
    writeSelectionToPasteboard(Pasteboard::generalPasteboard(), writablePasteboardTypes());
    m_copyingWithColors = false;
}

// Looks at what the pasteboard holds rather than at `type`. Editor clips are dealt out one per
// selection, and each selection ends up as a caret behind its pasted text.
bool Editor::readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type)
{
    if (!m_textStorage)
        return false;
    const std::optional<EditorPasteboardObject> object = EditorPasteboardObject::readFromPasteboard(pasteboard);
    if (!object)
        return false;
    if (!EditorPasteboardObject::pasteboardHoldsEditorClips(pasteboard)) {
        // Text from elsewhere is one clip, which typing replicates over the selections.
        insertText(object->stringAtIndex(0), { NotFound, 0 });
        return true;
    }
    Q_UNUSED(type);
    const qsizetype clips = object->count();
    performBlockPerSelectedRange(0, [&](const QList<Range>& ranges) {
        const qsizetype i = performingSelectionIndex();
        const qsizetype selections = std::max<qsizetype>(performingSelectionCount(), 1);
        QString s = object->stringAtIndex(object->repeatingIndexForIndex(i));
        QList<Index> extraCarets;
        // The last selection takes the clips left over, each on a new line. If its own clip is "b"
        // and "c" and "d" remain, it pastes "b\nc\nd" with extra carets at offsets 1 and 3, the
        // ends of "b" and "c".
        if (i == selections - 1) {
            for (qsizetype j = selections; j < clips; ++j) {
                extraCarets.append(s.size());
                s += QLatin1Char('\n') + object->stringAtIndex(j);
            }
        }
        const EditorTabMode clipMode = m_pasteAndPreserveFormatting
            ? EditorTabMode { false, 0 }
            : tabModeFromContext(object->contextInfoAtIndex(object->repeatingIndexForIndex(i)));
        // Remembered before the change, so that entry h is the paste itself and the entries from h
        // + 1 on are edits that followed it.
        const Index h = m_history.historyIndex();
        const Range target = ranges.value(0, selectedRange());
        if (m_preferences && m_preferences->autoIndentOnPaste() && !m_pasteAndPreserveFormatting) {
            s = reindentedPasteString(s, target.location, clipMode, &extraCarets);
        }
        performTextChangeInRange(target, s);
        // The recorded location is where the text really went in. When nothing was recorded there
        // is no entry h to read, so the target's own start serves.
        const Index changed = h < m_history.historyIndex() ? m_history.history()[std::size_t(h)]->changedRange.location
                                                           : target.location;
        QList<Range> carets;
        for (Index offset : std::as_const(extraCarets))
            carets.append({ changed + offset, 0 });
        // The extra carets are already placed within the pasted text, so they are carried through
        // the later edits only, starting at h + 1.
        carets = m_history.mutatedRanges(
            carets, RangeMutationPolicy::fromInt(PastedCaretsPolicy), h + 1, m_history.historyIndex());
        // The end of the last clip has no entry in extraCarets; with a single clip this is the
        // only caret.
        carets.append({ changed + s.size(), 0 });
        setSelectedRanges(carets);
    });
    return true;
}

// Fits a clip to the line it lands on: converts its indentation to the editor's tab mode, takes
// the first line's indentation off every line and puts the target line's in its place. `offsets`
// must not be null; its positions in `s` are replaced by the matching ones in the result.
QString Editor::reindentedPasteString(QString s, Index location, EditorTabMode clipMode, QList<Index>* offsets)
{
    const EditorTabMode own { m_tabMode.usesSpaces, std::max<quint64>(m_tabMode.width, 1) };
    // Offsets of the extra carets are kept as line numbers and line-end distances through the rewrite.
    QList<std::pair<qsizetype, qsizetype>> caretLines;
    for (Index offset : *offsets) {
        const qsizetype line = QStringView(s).left(offset).count(u'\n');
        const qsizetype lineEnd = s.indexOf(u'\n', offset);
        caretLines.append({ line, (lineEnd < 0 ? s.size() : lineEnd) - offset });
    }
    // Runs before `base` is measured, so that the clip's indentation is compared and removed in
    // the editor's own kind of white space. An unknown clip mode, with width 0, is left alone.
    if (clipMode.width > 0 && !(clipMode == own))
        convertIndentationInString(s, { 0, s.size() }, clipMode, own);
    QStringList lines = s.split(u'\n');
    const Index lineStart = m_textStorage ? startOfLineAt(m_textStorage->string(), location) : location;
    const QString beforeText = textInRange({ lineStart, location - lineStart });
    const QStringView before(beforeText);
    // Also true for an empty `before`, so a paste at the very start of a line counts as being at
    // the indentation.
    const bool atIndentation = std::all_of(before.begin(), before.end(), isIndentationWhiteSpace);
    const QString lineIndent = leadingWhiteSpace(before);
    const QString base = leadingWhiteSpace(lines.first());
    // Pasting "  if\n    x" behind four spaces has a base of two: the first line becomes "if", as
    // its indentation is already in the document, and the second loses two spaces and gains four,
    // ending with six. When code stands before the caret, the first line stays as it is.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (i == 0) {
            if (atIndentation)
                line = line.mid(base.size());
            continue;
        }
        // Lines of white space alone become empty, so the paste leaves no trailing blanks on them.
        if (line.trimmed().isEmpty()) {
            line.clear();
            continue;
        }
        // A line that does not begin with `base` loses all its leading white space and starts at
        // the target line's indentation.
        if (line.startsWith(base))
            line = line.mid(base.size());
        else
            line = line.mid(leadingWhiteSpace(line).size());
        line.prepend(lineIndent);
    }
    QString result = lines.join(u'\n');
    offsets->clear();
    // Line starts are summed from the rewritten lines, with 1 added for each line feed that
    // split() took out. The lower bound holds a caret at its line's start when the line lost more
    // than the caret's distance, as in a blank line that was cleared.
    for (const auto& [line, fromEnd] : caretLines) {
        qsizetype start = 0;
        for (qsizetype k = 0; k < line; ++k)
            start += lines[k].size() + 1;
        offsets->append(std::max<qsizetype>(start + lines[line].size() - fromEnd, start));
    }
    return result;
}

// Replacing the whole of a non-empty text keeps the clip's formatting and then adopts the tab mode
// guessed from the new text, whose length is read again after the paste. An empty document takes
// the ordinary road.
void Editor::paste(QObject* sender)
{
    const QList<Range> ranges = selectedRanges();
    const Index length = textLength();
    if (!ranges.isEmpty() && ranges.first().location == 0 && ranges.first().length == length && length > 0) {
        pasteAndPreserveFormatting(sender);
        setTabMode(guessTabModeInRange({ 0, textLength() }, false));
        return;
    }
    TextView::paste(sender);
}

void Editor::pasteAndPreserveFormatting(QObject* sender)
{
    // While this is set, readSelectionFromPasteboard neither converts nor reindents the clip. It
    // has to be cleared afterwards, or later pastes would skip that work too.
    m_pasteAndPreserveFormatting = true;
    TextView::paste(sender);
    m_pasteAndPreserveFormatting = false;
}

// Gives the clip for the selection being performed, or the first one outside a run. Text that did
// not come from an editor yields an empty string.
QString Editor::stringFromPasteboard(Pasteboard& pasteboard)
{
    if (!EditorPasteboardObject::pasteboardHoldsEditorClips(pasteboard))
        return {};
    const std::optional<EditorPasteboardObject> object = EditorPasteboardObject::readFromPasteboard(pasteboard);
    if (!object)
        return {};
    const qsizetype index = m_perSelectionState.isRunning() ? performingSelectionIndex() : 0;
    return object->stringAtIndex(object->repeatingIndexForIndex(index));
}

// With several selections being performed, the string joins the clips already on the pasteboard
// under its selection's number; otherwise it starts a new set.
bool Editor::writeString(const QString& string, Pasteboard& pasteboard)
{
    std::optional<EditorPasteboardObject> object;
    if (performingSelectionCount() > 1 && EditorPasteboardObject::pasteboardHoldsEditorClips(pasteboard))
        object = EditorPasteboardObject::readFromPasteboard(pasteboard);
    if (!object)
        object.emplace();
    performBlockPerSelectedRange(
        0, [&](const QList<Range>&) { object->setString(string, performingSelectionIndex()); });
    return object->writeToPasteboard(pasteboard);
}

// The range is noted on entry because by the time of the drop selectedRange() gives the place to
// land, no longer the text being dragged.
void Editor::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that starts here leaves with the selection it carries.
    if (event->source() == this)
        m_movingDraggedRange = selectedRange();
    TextView::dragEnterEvent(event);
}

void Editor::dropEvent(QDropEvent* event)
{
    // Taken and cleared in one step, so that a later drop cannot find this drag's range, however
    // this one ends.
    const std::optional<Range> dragged = std::exchange(m_movingDraggedRange, std::nullopt);
    // Only a move within this editor, with a range that still fits the text, is handled below;
    // copies and drags from elsewhere go to TextView.
    if (event->source() != this || event->dropAction() != Qt::MoveAction || !dragged || !m_textStorage
        || !isEditable() || dragged->end() > textLength()) {
        // An unchanged history index after the drop shows that no text change was recorded.
        const Index before = m_history.historyIndex();
        TextView::dropEvent(event);
        // Text refused here must not leave the view it was dragged from.
        if (event->isAccepted() && m_textStorage && m_history.historyIndex() == before)
            event->ignore();
        return;
    }
    const auto pasteboard = Pasteboard::withMimeData(event->mimeData());
    if (!prepareForDragOperation(DraggingInfo { pasteboard.get(), event->position() + QPointF(bandOrigin()) })) {
        event->ignore();
        return;
    }
    const Index caret = selectedRange().location;
    // Both edges count as the text's own place: for a range from 5 to 9, carets 5 through 9 just
    // select it again.
    if (caret >= dragged->location && caret <= dragged->end()) {
        setSelectedRange(*dragged);
        event->ignore();
        return;
    }
    ensureEditorEventGrouping();
    if (moveTextInRange(*dragged, caret))
        event->acceptProposedAction();
    else
        event->ignore();
}

// `to` must lie outside the range, which dropEvent checks beforehand, and counts in the text
// before the move. Returns false with the range selected again when the move fails.
bool Editor::moveTextInRange(Range range, Index to)
{
    // One change named after the drag: the text lands and leaves in one undo step, and when either half is
    // refused, the other is taken back, so nothing is lost.
    const QString moved = m_textStorage->string().substringWithRange(range);
    // Both halves are asked for before either is made: the road asks only once per edit.
    const QString none;
    if (!shouldChangeTextInRange(range, &none) || !shouldChangeTextInRange({ to, 0 }, &moved)) {
        setSelectedRange(range);
        return false;
    }
    const Index before = m_history.historyIndex();
    m_history.setHistoryName(QStringLiteral("Drag"));
    // Success is read from the history: a change that adds no entry counts as refused.
    const auto change = [this](Range r, const QString& s) {
        const Index h = m_history.historyIndex();
        performTextChangeInRange(r, s);
        return m_history.historyIndex() > h;
    };
    // The later place changes first, so that the earlier one keeps its position.
    const bool done = to > range.location ? change({ to, 0 }, moved) && change(range, QString())
                                          : change(range, QString()) && change({ to, 0 }, moved);
    if (!done) {
        // If the first half went through and the second did not, this takes the first back; if
        // neither was recorded there is nothing to restore.
        if (m_history.historyIndex() > before)
            m_history.restoreToHistoryIndex(before);
        setSelectedRange(range);
        return false;
    }
    // Moving "ab" in "abcdef" to 5 gives "cdeabf", and the selection starts at 5 - 2 = 3, as the
    // text left in front of it. Moving towards the start needs no correction.
    setSelectedRange({ to > range.location ? to - range.length : to, range.length });
    return true;
}

bool Editor::prepareForDragOperation(const DraggingInfo& info)
{
    const bool accepted = TextView::prepareForDragOperation(info);
    // The carets of the editor the drop lands in stay hidden while the dragged text lands.
    if (accepted && InsertionPointBlinker::shared().activeView() == this)
        m_insertionPointsSuppressed = true;
    return accepted;
}

} // namespace qv

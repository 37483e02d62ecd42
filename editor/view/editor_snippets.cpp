// Snippets: text with placeholders ("<#text#>", "<##>") and selection tokens ("<|text|>", "<||>"),
// inserted with its indentation fitted to the place where it lands.
#include "editor/editing/editor_indentation_commands.h"
#include "editor/history/editor_saved_ranges.h"
#include "editor/view/editor.h"
#include "editor/view/editor_editing.h"
#include "editor/view/editor_placeholder_cell.h"
#include "editor/view/snippet_fudging.h"
#include "foundation/string_lines.h"
#include "foundation/string_occurrences.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

// Each range carried over history steps in these methods uses this one policy, so the inserted
// text and the selections react alike to an edit at their edges.
const RangeMutationPolicy SnippetRangePolicy = RangeMutationPolicy::fromInt(0x1409);

// Line breaks do not count here, whereas isWhiteSpaceOnly takes whatever QChar::isSpace accepts.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Empty text counts as white space, and insertSnippet relies on this before it reads the first
// character of the snippet.
bool isWhiteSpaceOnly(const QString& text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

Range Editor::insertSnippet(const QString& snippet, Range replacementRange)
{
    // A tab width of 0 stands for an unknown tab mode and makes the full overload guess it from
    // the inserted text.
    return insertSnippet(snippet, replacementRange, TabMode { false, 0 }, true);
}

// The place is examined before the insertion and one of three fittings is chosen. Then the text
// goes in, its selection tokens are resolved, its indentation is converted to the editor's tab
// mode, and the fitting is applied. Returns an invalid range when there is no storage or the
// history shows no text change.
Range Editor::insertSnippet(const QString& snippet, Range replacementRange, TabMode tabModeOfSnippet, bool resolve)
{
    if (!m_textStorage)
        return Range::invalid();
    if (isWhiteSpaceOnly(snippet)) {
        performTextChangeInRange(replacementRange, snippet);
        return { replacementRange.location, snippet.size() };
    }

    enum class Fitting { ReindentIfLevelChanged, AutoIndent, Align };
    Range range = replacementRange;
    const Index location = range.location;
    const QString before = text();
    Index lineStart = 0;
    getLineStart(before, &lineStart, nullptr, nullptr, { std::clamp<Index>(location, 0, before.size()), 0 });
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    const Range leading = indentation.indentationRangeForLineStartingAtIndex(lineStart);
    // A caret right at the end of the indentation still counts as inside it. With four leading
    // spaces on a line starting at 0, location 4 gives false and location 5 gives true.
    const bool afterIndentation = location > leading.end();
    const bool singleLine = !hasLineBreak(snippet);
    Fitting fitting = Fitting::Align;
    Index levelBefore = 0;
    // One line of text, with no align level held, goes in like typed text. The level is read
    // before the insertion so that it can be compared afterwards. A snippet that starts with a
    // blank inside the indentation is left to the later branches.
    if (m_insertSnippetAlignIndentLevel == -1 && singleLine && (afterIndentation || !isBlank(snippet.front()))) {
        fitting = Fitting::ReindentIfLevelChanged;
        levelBefore = autoIndentLevelForLineStartingAtIndex(lineStart);
    } else if ((m_insertSnippetAlignIndentLevel != -1 || !singleLine) && afterIndentation) {
        fitting = Fitting::AutoIndent;
    } else if (host.deterministicIndentationAtIndex(location)) {
        fitting = Fitting::AutoIndent;
    } else {
        // -1 means that no align level is held. The level is then measured from the white space
        // before the caret, while a level already held is kept. The range grows back to the line
        // start: line start 10 and a replacement of 14 to 17 give location 10, length 7.
        if (m_insertSnippetAlignIndentLevel == -1)
            m_insertSnippetAlignIndentLevel = existingIndentLevelForLine(lineStart, location - lineStart);
        // The snippet replaces the line's leading white space before the caret.
        range = { lineStart, range.end() - lineStart };
    }

    // Groups the insertion and all the fitting edits; every way out below has to end the group.
    m_textStorage->beginEditing();
    const Index h1 = m_history.historyIndex();
    performTextChangeInRange(range, snippet);
    if (!m_history.isTextChanged(h1, m_history.historyIndex())) {
        m_textStorage->endEditing();
        return Range::invalid();
    }
    // From here on the snippet is followed by its range, which each later step has to shrink,
    // stretch or carry through the history.
    Range inserted { range.location, snippet.size() };
    QList<Range> resolvedSelections;
    if (resolve)
        inserted = resolveSelectionTokensInRange(inserted, &resolvedSelections);
    // The resolved selections are positions in the text as it stands at this index, so they are
    // carried forward from here after the fitting.
    const Index resolvedAt = m_history.historyIndex();
    const TabMode snippetMode = tabModeOfSnippet.width != 0 ? tabModeOfSnippet : guessTabModeInRange(inserted, true);
    // Carries a range from an earlier history index to the present one, and falls back to the
    // range as given when the history returns none.
    const auto mapped = [this](Range r, Index from) {
        return m_history.mutatedRanges({ r }, SnippetRangePolicy, from, m_history.historyIndex()).value(0, r);
    };
    const Index h2 = m_history.historyIndex();
    EditorIndentationCommands commands(host, indentation);
    // Conversion comes before the fittings so that they measure indentation in the editor's own
    // units. It can change the length of the snippet, hence the mapping from the index taken just
    // before it.
    commands.convertIndentationInRange(
        inserted, { snippetMode.usesSpaces, snippetMode.width }, { m_tabMode.usesSpaces, m_tabMode.width });
    inserted = mapped(inserted, h2);
    const Index h3 = m_history.historyIndex();

    switch (fitting) {
    case Fitting::ReindentIfLevelChanged:
        // The line is indented again if the snippet changed the level computed for it; otherwise
        // the user's own indentation stays.
        if (m_preferences && m_preferences->autoIndentWhileTyping()
            && autoIndentLevelForLineStartingAtIndex(lineStart) != levelBefore) {
            // The current history name is put back afterwards, so that just the re-indentation
            // runs under the name Auto-Indent.
            const QString name = m_history.historyName();
            m_history.setHistoryName(QStringLiteral("Auto-Indent"));
            autoIndentRange(inserted);
            m_history.setHistoryName(name);
        }
        break;
    case Fitting::AutoIndent: {
        autoIndentRange(inserted);
        inserted = mapped(inserted, h3);
        const QString now = text();
        // Looks at the line where the snippet ends, without its line break. If it holds nothing
        // but white space, as after a snippet ending in a line break, it is indented by the
        // command for empty lines.
        const Range lastLine = lineRangeForRange(now, { std::min<Index>(inserted.end(), now.size()), 0 });
        Index contentsEnd = lastLine.end();
        getLineStart(now, nullptr, nullptr, &contentsEnd, { lastLine.location, 0 });
        const Range contents { lastLine.location, contentsEnd - lastLine.location };
        if (isWhiteSpaceOnly(now.mid(contents.location, contents.length)))
            commands.autoIndentEmptyLinesInRange(contents);
        break;
    }
    case Fitting::Align:
        alignSnippet(inserted, lineStart, commands);
        break;
    }
    m_textStorage->endEditing();
    // Selected again now that the hidden ranges know the new text: while the storage was editing, the
    // selection was fitted to the placeholders of the old text.
    if (!resolvedSelections.isEmpty())
        setSelectedRanges(
            m_history.mutatedRanges(resolvedSelections, SnippetRangePolicy, resolvedAt, m_history.historyIndex()));
    return mapped(inserted, h3);
}

// Measures the indentation that is really there, not the one the grammar asks for. The length lets
// a caller stop at the caret; a negative one counts as 0, and a line without information gives
// level 0.
Index Editor::existingIndentLevelForLine(Index lineStart, Index length)
{
    EditorEditing host(*this);
    EditorIndentation indentation(host);
    const auto info = indentation.indentationInfo({ lineStart, std::max<Index>(0, length) }, false);
    const LineIndentation* line = info ? info->lineAt(lineStart) : nullptr;
    return line ? line->existingLevel : 0;
}

// Shifts the whole snippet by one amount, so its lines keep their relative indentation. With a
// held level of 2 and a first line at level 0 everything moves by 2; a first line at level 3 moves
// it by -1.
void Editor::alignSnippet(Range inserted, Index lineStart, EditorIndentationCommands& commands)
{
    const QString now = text();
    const Range line = lineRangeForRange(now, { std::min<Index>(lineStart, now.size()), 0 });
    const Index level = existingIndentLevelForLine(line.location, line.length);
    if (level != m_insertSnippetAlignIndentLevel) {
        const Index h = m_history.historyIndex();
        commands.shiftRange(inserted, m_insertSnippetAlignIndentLevel - level, true);
        inserted = m_history.mutatedRanges({ inserted }, SnippetRangePolicy, h, m_history.historyIndex()).value(0);
    }
    // Empty lines of the snippet take the indentation of their place.
    const QString shifted = text();
    const Index length = shifted.size();
    const QList<Range> selections = selectedRanges();
    bool caretAtIndentationEnd = false;
    Range caretLine;
    // Applies when the snippet is the whole text and there is a single caret. If that caret sits
    // at the end of some indentation, its line must be left out of the pass over empty lines.
    if (inserted == Range(0, length) && selections.size() == 1 && selections.first().length == 0) {
        const Index caret = selections.first().location;
        caretLine = lineRangeForRange(shifted, { caret, 0 });
        EditorEditing host(*this);
        const Range leading = EditorIndentation(host).indentationRangeForLineStartingAtIndex(caretLine.location);
        caretAtIndentationEnd = leading.length > 0 && leading.end() == caret;
    }
    if (caretAtIndentationEnd) {
        const Index h = m_history.historyIndex();
        // The lines after the caret line are handled first, then those before it, whose range is
        // carried through the history. The caret line is in neither range.
        commands.autoIndentEmptyLinesInRange({ caretLine.end(), length - caretLine.end() });
        const Range before
            = m_history.mutatedRanges({ Range(0, caretLine.location) }, SnippetRangePolicy, h, m_history.historyIndex())
                  .value(0);
        commands.autoIndentEmptyLinesInRange(before);
    } else {
        commands.autoIndentEmptyLinesInRange(lineRangeForRangePotentiallyIncludingNextLine(shifted, inserted));
    }
    const QString finalText = text();
    // After a final line break the last line has no characters and so belongs to no range of text;
    // an empty range at the end of the text gets it indented.
    if (inserted.end() >= finalText.size() && !finalText.isEmpty()
        && (finalText.back() == u'\n' || finalText.back() == u'\r'))
        autoIndentRange({ finalText.size(), 0 });
}

Range Editor::resolveSelectionTokensInRange(Range range)
{
    return resolveSelectionTokensInRange(range, nullptr);
}

// Removes the token marks, keeps the text between them and selects that text. Without any pair the
// selection and the output list stay untouched and the clamped range is returned.
Range Editor::resolveSelectionTokensInRange(Range range, QList<Range>* resolvedSelections)
{
    if (!m_textStorage)
        return range;
    QString view = text();
    const Index start = std::clamp<Index>(range.location, 0, view.size());
    const Range clamped { start, std::clamp<Index>(range.length, 0, view.size() - start) };
    // An empty placeholder reads as a caret token (same length, so positions agree).
    for (qsizetype at = view.indexOf(QLatin1String("<##>"), clamped.location); at >= 0 && at + 4 <= clamped.end();
         at = view.indexOf(QLatin1String("<##>"), at + 4))
        view.replace(at, 4, QStringLiteral("<||>"));
    const QList<Range> pairs = rangesOfTokenPairsWithStartToken(view, u"<|", u"|>", clamped, false);
    if (pairs.isEmpty())
        return clamped;
    QList<Range> selections;
    m_textStorage->beginEditing();
    // The pairs hold positions from before the edits, and each earlier pair has taken away four
    // characters. This needs them in ascending order. In "<|a|>-<||>" the pairs at 0 and 6 become
    // selections at 0, length 1, and at 2, length 0, in the text "a-".
    for (qsizetype k = 0; k < pairs.size(); ++k) {
        const Range pair = pairs[k];
        const QString inner = view.mid(pair.location + 2, pair.length - 4);
        const Index at = pair.location - 4 * k;
        performTextChangeInRange({ at, pair.length }, inner);
        selections.append({ at, inner.size() });
    }
    m_textStorage->endEditing();
    setSelectedRanges(selections);
    // Handed out because a caller with an open edit group has to set the selection again once that
    // group ends.
    if (resolvedSelections)
        *resolvedSelections = selections;
    return { clamped.location, clamped.length - 4 * pairs.size() };
}

// The reverse of resolving tokens, done on a copy. Going from the last selection to the first, and
// writing the end mark before the start mark, keeps the remaining positions valid. Selecting the
// "b" of "abc" gives "a<|b|>c".
QString Editor::stringByAddingSelectionTokens() const
{
    QString copy = text();
    const QList<Range> selections = selectedRanges();
    for (auto it = selections.crbegin(); it != selections.crend(); ++it) {
        if (it->length > 0) {
            copy.insert(it->end(), QStringLiteral("|>"));
            copy.insert(it->location, QStringLiteral("<|"));
        } else {
            copy.insert(it->location, QStringLiteral("<||>"));
        }
    }
    return copy;
}

void Editor::expandEditorPlaceholderCell(const EditorPlaceholderCell* cell)
{
    if (!cell || !m_textStorage)
        return;
    const QList<PlaceholderCellPointer>& cells = m_hiddenRanges.cells();
    Range hidden = Range::invalid();
    // The cell is looked up by identity, and its index gives the hidden range, as both lists run
    // in parallel. A cell that is no longer listed leaves the text alone.
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (cells[i].get() == cell)
            hidden = m_hiddenRanges.ranges().at(i);
    if (!hidden.isValid())
        return;
    const QString token = textInRange(hidden);
    // The insets cut off the marks around the content: "<#name#>" with insets of 2 and 2 gives
    // "name". The right inset is limited to what the left one leaves, so the length cannot become
    // negative.
    const Index left = std::clamp<Index>(cell->rangeInset().left, 0, hidden.length);
    const Index right = std::clamp<Index>(cell->rangeInset().right, 0, hidden.length - left);
    QString content = token.mid(left, hidden.length - left - right);
    // The controller receives the range by pointer as well, so an expansion may alter both the
    // content and the text it replaces.
    if (m_completionController) {
        if (const auto expanded = m_completionController->expandTemplate(content, &hidden, text()))
            content = *expanded;
    }
    setSelectedRange(hidden);
    EditorSavedRangesTable saved(m_history, *this);
    saved.saveSelection(QString());
    insertSnippet(content, hidden);
    // When the content brings placeholders of its own, the selection left by the insertion stands
    // instead of the saved one.
    if (!content.contains(QLatin1String("<#")))
        saved.restoreSelection(QString());
}

// Adjusts the length alone; the location stays. A range that reaches the end of the text is
// returned as it is, since no character follows it.
Range Editor::fudgeReplacementRange(Range range, const QString& replacement)
{
    if (!m_textStorage || !range.isValid())
        return range;
    const QString all = text();
    if (range.end() >= all.size())
        return range;
    CharacterSet words = CharacterSet::wordCharacterSet();
    if (m_grammarSupport)
        words = m_grammarSupport->wordAndVariableCharacterSetForLocation(range.end(), false);
    // The object replacement character U+FFFC counts as part of a word, whatever set the grammar
    // supplies for the end of the range.
    const auto isWord = [&words](QChar c) { return c == QChar(0xFFFC) || words.contains(c.unicode()); };
    return { range.location, fudgedReplacementLength(all, range, replacement, isWord) };
}

} // namespace qv

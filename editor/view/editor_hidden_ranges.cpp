// Hidden ranges (line filter, filter scope selector, placeholder tokens) and the fixed line height.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_placeholder_cell.h"
#include "editor/view/editor_typesetter.h"
#include "foundation/string_occurrences.h"
#include "platform/text/text_container.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <QFontMetricsF>

#include <algorithm>

namespace qv {

// ---- queries ----

EditorPlaceholderCell* Editor::hiddenRangesAttachmentCellAtCharacterIndex(Index index) const
{
    return m_hiddenRanges.attachmentCellAtCharacterIndex(index);
}

Range Editor::hiddenRangeEnclosingCharacterIndex(Index index, EditorPlaceholderCell** cell) const
{
    return m_hiddenRanges.enclosingCharacterIndex(index, m_textStorage ? m_textStorage->length() : 0, cell);
}

QList<HiddenTextRange> Editor::hiddenRangesForSelection() const
{
    QList<HiddenTextRange> hidden;
    hidden.reserve(m_hiddenRanges.count());
    const QList<PlaceholderCellPointer>& cells = m_hiddenRanges.cells();
    // The cell list may be shorter than the list of ranges; a range without a cell is reported
    // with false, as filtered text.
    for (qsizetype i = 0; i < m_hiddenRanges.count(); ++i)
        hidden.append({ m_hiddenRanges.ranges().at(i), i < cells.size() && cells.at(i) != nullptr });
    return hidden;
}

Range Editor::enclosingHiddenRange(Index index, bool* placeholder) const
{
    if (!m_textStorage || index < 0 || index >= m_textStorage->length())
        return Range::invalid();
    EditorPlaceholderCell* cell = nullptr;
    const Range range = hiddenRangeEnclosingCharacterIndex(index, &cell);
    if (placeholder)
        *placeholder = range.isValid() && cell;
    return range;
}

void Editor::hiddenRangesEnumerateAttachmentCellsInRange(
    Range range, bool reverse, const std::function<void(Index, EditorPlaceholderCell*, Range, bool&)>& fn) const
{
    m_hiddenRanges.enumerateAttachmentCellsInRange(range, m_textStorage ? m_textStorage->length() : 0, reverse, fn);
}

// ---- changes ----

void Editor::setLineFilter(const QString& filter)
{
    // QString compares a null and an empty string as equal, so the null state is compared as well:
    // going from null to empty counts as a change.
    if (filter == m_lineFilter && filter.isNull() == m_lineFilter.isNull())
        return;
    m_lineFilter = filter;
    filterChanged();
}

void Editor::setFilterScopeSelector(std::shared_ptr<const ScopeSelector> selector)
{
    // Selectors are compared by pointer, so an equal selector compiled a second time counts as a
    // change and recomputes the hidden ranges.
    if (selector == m_filterScopeSelector)
        return;
    m_filterScopeSelector = std::move(selector);
    filterChanged();
}

void Editor::setUnfilterableRanges(const QList<Range>& ranges)
{
    if (ranges == m_unfilterableRanges)
        return;
    m_unfilterableRanges = ranges;
    filterChanged();
}

// Sets all three parts before recomputing, so the text is filtered once and not against a mix of
// old and new settings.
void Editor::setLineFilter(
    const QString& filter, std::shared_ptr<const ScopeSelector> selector, const QList<Range>& unfilterableRanges)
{
    const bool changed
        = filter != m_lineFilter || selector != m_filterScopeSelector || unfilterableRanges != m_unfilterableRanges;
    m_lineFilter = filter;
    m_filterScopeSelector = std::move(selector);
    m_unfilterableRanges = unfilterableRanges;
    if (changed)
        filterChanged();
}

// A changed filter can hide or show any line, so the whole text is recomputed; the text itself
// stays the same, hence a length change of 0.
void Editor::filterChanged()
{
    if (m_textStorage)
        hiddenRangesInvalidateRange({ 0, m_textStorage->length() }, 0);
}

// Widens an edit to whole lines, since the line filter hides or shows a line as a unit. An edit
// that reaches exactly to the end of its last line takes in the next line too: in "foo\nbar\n",
// {0, 4} becomes {0, 8}.
Range Editor::hiddenRangesInvalidationRangeForEditedRange(Range range, Index)
{
    const ScopedTextStorageString& string = m_textStorage->string();
    Range lines = string.lineRangeForRange(range);
    if (range.end() == lines.end() && lines.end() < string.length())
        lines = unionRange(lines, string.lineRangeForRange({ lines.end(), 0 }));
    return lines;
}

// Computes what is hidden inside range in three steps: text failing the line filter or the scope
// selector, minus the unfilterable ranges, plus placeholder tokens. The two results run in
// parallel: cells[i] belongs to ranges[i] and is null for filtered text. range should cover whole
// lines, because the line filter tests the pieces of line it is given.
void Editor::getHiddenRanges(RangeArray* ranges, QList<PlaceholderCellPointer>* cells, Range range)
{
    RangeArray hidden;
    // The text of range only: positions below are relative to it.
    const QString text = m_textStorage->string().substringWithRange(range);
    const QStringView view(text);
    if (!m_lineFilter.isEmpty()) {
        // With the filter "foo" and range.location 10, the text "foo\nbar\nbaz\n" first hides bar
        // as {14, 4}; baz begins at 18, where that range ends, and extends it to {14, 8}.
        QList<Range> lines;
        qsizetype position = 0;
        while (position < view.size()) {
            qsizetype end = position;
            while (end < view.size() && view[end] != u'\n' && view[end] != u'\r')
                ++end;
            // The terminator belongs to its line, and \r\n is taken as one terminator of two
            // characters, so no empty line appears between them.
            if (end < view.size())
                end += (view[end] == u'\r' && end + 1 < view.size() && view[end + 1] == u'\n') ? 2 : 1;
            if (!view.mid(position, end - position).contains(m_lineFilter, Qt::CaseInsensitive)) {
                // Hidden lines that follow each other form one range.
                if (!lines.isEmpty() && lines.last().end() == range.location + position)
                    lines.last().length += end - position;
                else
                    lines.append({ range.location + position, end - position });
            }
            position = end;
        }
        hidden = RangeArray(std::move(lines));
    }
    if (m_filterScopeSelector && range.length > 0) {
        const std::optional<ScopeSelectorResult> result
            = m_textStorage->applyScopeSelector(*m_filterScopeSelector, range, range.location);
        // The selector says what stays visible, so its matches are inverted: a match {2, 3} in {0,
        // 10} hides {0, 2} and {5, 5}. Without a result the whole range is hidden.
        RangeArray unmatched = result ? RangeArray(result->ranges()).invertedRangeArrayInRange(range) : RangeArray();
        if (!result)
            unmatched = RangeArray { range };
        hidden = hidden.unionRanges(unmatched);
    }
    // Taken away after both filters, so these ranges stay visible whatever the filters say, and
    // before the placeholders are added, which can therefore still stand inside them.
    if (!m_unfilterableRanges.isEmpty())
        hidden = hidden.minusRanges(RangeArray(m_unfilterableRanges).validRangeArray(m_textStorage->length()));
    // Starts with a null cell for each filtered range; below, list and hiddenCells are inserted
    // into at the same index to stay parallel.
    QList<PlaceholderCellPointer> hiddenCells(hidden.count());
    QList<Range> list = hidden.ranges();
    const QList<Range> tokens = rangesOfTokenPairsWithStartToken(text, u"<#", u"#>", { 0, text.size() }, true);
    for (Range token : tokens) {
        token.location += range.location;
        // A token of length 4 has nothing between its markers and stays plain text. A token
        // overlapping anything hidden already, an earlier token included, is skipped, which keeps
        // the tokens from overlapping other hidden ranges.
        if (token.length == 4 || RangeArray(list).intersectsRange(token))
            continue;
        // Sorted by location; at equal locations the longer range first.
        const auto at = std::lower_bound(list.begin(), list.end(), token, [](Range a, Range b) {
            return a.location < b.location || (a.location == b.location && a.length > b.length);
        });
        const qsizetype index = at - list.begin();
        // The label is the text between the markers: <#name#> has length 8, so 4 characters are
        // taken from offset 2, giving name.
        auto cell = std::make_shared<EditorPlaceholderCell>(
            token.length >= 4 ? text.mid(token.location - range.location + 2, token.length - 4) : QString());
        cell->setRangeInset({ 2, 2 });
        list.insert(index, token);
        hiddenCells.insert(index, cell);
    }
    *ranges = RangeArray(std::move(list));
    *cells = std::move(hiddenCells);
}

// Recomputes the hidden ranges of the lines around range, merges them into m_hiddenRanges and has
// the ranges that update returns laid out again, now or, while m_deferHiddenRangesRelayout is set,
// later.
void Editor::hiddenRangesInvalidateRange(Range range, Index changeInLength)
{
    if (!m_textStorage)
        return;
    m_needsToRestoreScrollPosition = true;
    // The location is clamped first and the length against what is left after it: {8, 5} in a text
    // of 10 becomes {8, 2}.
    const Index length = m_textStorage->length();
    Range recomputed = hiddenRangesInvalidationRangeForEditedRange(
        { std::clamp<Index>(range.location, 0, length),
            std::clamp<Index>(range.length, 0, length - std::clamp<Index>(range.location, 0, length)) },
        changeInLength);
    const Index from = std::clamp<Index>(recomputed.location, 0, length);
    recomputed = { from, std::clamp<Index>(recomputed.end(), from, length) - from };
    // With nothing hidden and no filter, only a placeholder can hide text: lines without its opening marker
    // (as every typed key in plain text has) are done without being read back as UTF-16.
    if (m_hiddenRanges.isEmpty() && m_lineFilter.isEmpty() && !m_filterScopeSelector) {
        const ScopedTextStorageString& string = m_textStorage->string();
        static const UTF8String opening(QStringLiteral("<#"));
        if (!string.rangeOfUTF8String(opening, {}, string.UTF8RangeFromNSRange(recomputed)).isValid())
            return;
    }
    RangeArray ranges;
    QList<PlaceholderCellPointer> cells;
    getHiddenRanges(&ranges, &cells, recomputed);
    if (m_hiddenRanges.isEmpty() && ranges.isEmpty())
        return;
    const RangeArray relayout = m_hiddenRanges.update(recomputed, changeInLength, ranges, cells, length);
    if (relayout.isEmpty())
        return;
    if (m_deferHiddenRangesRelayout) {
        // The layout manager has not seen the edit yet: the glyphs are made again after it has.
        m_pendingHiddenRangesRelayout = m_pendingHiddenRangesRelayout.unionRanges(relayout);
        return;
    }
    relayoutHiddenRanges(relayout);
    if (!m_textStorage->isEditing())
        m_textStorage->invalidateParagraphStyleAttributeInRange(relayout.enclosingRange());
}

void Editor::relayoutHiddenRanges(const RangeArray& ranges)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm || !m_textStorage || lm->textStorage() != m_textStorage.get())
        return;
    // Newly hidden text collapses and newly shown text comes back when its glyphs are made again.
    const Index length = m_textStorage->length();
    // One character past each range is redone as well, as far as the text goes: in a text of 20,
    // {4, 3} invalidates {4, 4}, while {15, 5} stays {15, 5}.
    for (const Range r : ranges.coalesceRanges()) {
        if (r.location < length)
            lm->invalidateGlyphsForCharacterRange(
                { r.location, std::min(r.length + 1, length - r.location) }, 0, nullptr);
    }
}

// ---- layout settings ----

void Editor::applyLayoutPreference(const QString& name, const QVariant& value)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm)
        return;
    if (name == QLatin1String("showInvisibles"))
        lm->setShowInvisibles(value.toBool());
    else if (name == QLatin1String("invisiblesMode"))
        lm->setInvisiblesMode(value.toLongLong());
    else if (name == QLatin1String("invisibleCharacters"))
        lm->setInvisibleCharacters(value.toString());
    else if (name == QLatin1String("fontSmoothing"))
        lm->setSmoothsFonts(value.toBool());
    else if (name == QLatin1String("fontAntialiasing"))
        lm->setAntialiasesFonts(value.toBool());
    else if (name == QLatin1String("wrapLinesEnabled"))
        lm->setWrapLines(value.toBool());
}

// ---- line height ----

double Editor::effectiveLineHeightWithFont(const QFont& font, double preference, const LayoutManager* lm)
{
    // The multiplier is relative to h, so h cancels out when it is applied: lines come out at 2.11
    // times the x-height times the preference. For an x-height of 8, h of 16 and preference 1 the
    // result is 1.055, giving a line of 16.88 before rounding.
    const double xHeight = QFontMetricsF(font).tightBoundingRect(QStringLiteral("x")).height();
    const double h = lm ? lm->defaultLineHeightForFont(font) : QFontMetricsF(font).height();
    if (h == 0 || xHeight == 0)
        return preference;
    return preference * 2.11 * xHeight / h;
}

double Editor::effectiveLineHeight() const
{
    // Computed on first use and kept; 0 marks it as not computed, so a change of font or line
    // height preference takes effect once the member is back at 0.
    if (m_effectiveLineHeight == 0) {
        const double preference = m_preferences ? m_preferences->lineHeight() : 1.0;
        m_effectiveLineHeight = effectiveLineHeightWithFont(font(), preference > 0 ? preference : 1.0, layoutManager());
    }
    return m_effectiveLineHeight;
}

qreal Editor::lineHeightInPoints() const
{
    const LayoutManager* lm = layoutManager();
    const double h = lm ? lm->defaultLineHeightForFont(font()) : QFontMetricsF(font()).height();
    return roundedToHalfPoint(h * effectiveLineHeight());
}

// Gives lines the same height whatever fonts they contain, and centres the default baseline in it.
// With h 16, a multiplier of 1.25 and 6 of spacing below the last line of a paragraph, an incoming
// height of 22 is cut to 16, set to 20, and ends as 26, with the baseline 2 lower than the
// default.
bool Editor::layoutManagerShouldSetLineFragmentRect(
    LayoutManager* lm, QRectF* rect, QRectF* used, double* baseline, TextContainer*, Range glyphRange)
{
    const QFont f = font();
    const double m = effectiveLineHeight();
    const double h = lm->defaultLineHeightForFont(f);
    double spacing = 0;
    if (*baseline != -1000) {
        // Spacing is taken off first and added back unscaled at the end, so the multiplier applies
        // to the text alone. An incoming baseline of -1000 skips this step and the spacing stays
        // 0.
        spacing = lm->typesetter().currentParagraphStyle().paragraphSpacing;
        // The layout put the paragraph's spacing below its last line only.
        const Index end = glyphRange.end();
        const bool endsParagraph
            = end > 0 && m_textStorage && end <= m_textStorage->length() && (end == m_textStorage->length() || [&] {
                  const char16_t c = m_textStorage->string().characterAtIndex(end - 1);
                  return c == u'\n' || c == u'\r' || c == 0x2029;
              }());
        if (!endsParagraph || rect->height() < spacing)
            spacing = 0;
        rect->setHeight(rect->height() - spacing);
        used->setHeight(std::max(0.0, used->height() - spacing));
    }
    // A line whose height differs from h has its used height scaled in proportion to h; this needs
    // the incoming height of rect, so it comes before rect is set to m * h.
    if (rect->height() != h && rect->height() > 0)
        used->setHeight(used->height() * h / rect->height());
    rect->setHeight(m * h);
    used->setHeight(used->height() * m);
    *baseline = lm->defaultBaselineOffsetForFont(f) + (m * h - h) / 2;
    rect->setHeight(roundedToHalfPoint(rect->height()) + spacing);
    used->setHeight(roundedToHalfPoint(used->height()));
    // A line made only of hidden text (a filtered line at the end of the text) takes no room.
    if (glyphRange.length > 0 && !m_hiddenRanges.isEmpty()
        && m_hiddenRanges.ranges().rangeContainingRange(glyphRange).isValid()) {
        rect->setHeight(0);
        used->setHeight(0);
    }
    return true;
}

std::optional<bool> Editor::layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(LayoutManager*, Index)
{
    return !(m_preferences && m_preferences->breakLinesAtAnyCharacter());
}

// Decides how much room a control glyph takes. In a placeholder <#name#> the first character gets
// the frame of the whole cell and the other seven the hidden character width; a filtered character
// gets that width too, and a glyph outside hidden ranges gets an empty box.
std::optional<QRectF> Editor::layoutManagerBoundingBoxForControlGlyphAtIndex(
    LayoutManager*, Index, TextContainer*, QRectF proposed, QPointF position, Index characterIndex)
{
    if (!m_textStorage || characterIndex >= m_textStorage->length())
        return QRectF(position, QSizeF());
    EditorPlaceholderCell* cell = nullptr;
    const Range hidden = hiddenRangeEnclosingCharacterIndex(characterIndex, &cell);
    if (!hidden.isValid())
        return QRectF(position, QSizeF());
    if (cell && hidden.location == characterIndex)
        return cell->cellFrameForTextContainer(textContainer(), proposed, position, characterIndex);
    return QRectF(position, QSizeF(EditorTypesetter::HiddenCharacterWidth, proposed.height()));
}

std::optional<Attributes> Editor::layoutManagerShouldUseTemporaryAttributes(
    LayoutManager* lm, const Attributes& attributes, bool toScreen, Index characterIndex, Range* effectiveRange)
{
    if (!toScreen)
        return Attributes();
    if (lm != layoutManager())
        return attributes;
    // Highlights are applied on top of the annotated attributes, and effectiveRange goes through
    // both calls in turn.
    const Attributes annotated = annotationTemporaryAttributes(attributes, characterIndex, effectiveRange);
    return highlightedRangesTemporaryAttributes(annotated, characterIndex, effectiveRange);
}

} // namespace qv

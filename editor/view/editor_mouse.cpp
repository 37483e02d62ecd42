// The editor's clicks: modifier combinations that add or remove one of several selections, column
// selection by dragging, clicks on placeholders and find results, and the cursor over clickable areas.
#include "editor/view/editor.h"
#include "editor/view/editor_placeholder_cell.h"
#include "foundation/range_array.h"
#include "platform/event.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// Event flags and stored entries are both cut to these bits before they are compared, so a flag
// outside the mask can't spoil a match.
constexpr std::uint64_t ModifierMask = 0x1E0000;

} // namespace

// Within the mask the match is exact: an event that holds one modifier more than an entry does not
// match it. Entries that don't convert to a number are skipped, the first match wins, and the
// entry comes back as stored, with its bits outside the mask.
std::optional<std::uint64_t> Editor::matchingMultipleSelectionsMask(
    std::uint64_t modifierFlags, const QVariantList& masks)
{
    const std::uint64_t flags = modifierFlags & ModifierMask;
    for (const QVariant& mask : masks) {
        bool ok = false;
        const std::uint64_t entry = mask.toULongLong(&ok);
        if (ok && flags == (entry & ModifierMask))
            return entry;
    }
    return std::nullopt;
}

std::uint64_t Editor::columnSelectionModifierFlags()
{
    // Alt-drag moves windows under many window managers, so the combination is a setting.
    const QVariant value = UserDefaults::standard().objectForKey(QStringLiteral("ColumnSelectionModifierFlags"));
    bool ok = false;
    const std::uint64_t flags = value.toULongLong(&ok) & ModifierMask;
    // A missing or unreadable setting falls back to Option, and so does one without a bit in the
    // mask. Zero must not get through: mouseDown tests (flags & column) == column, which would
    // then hold for a click without modifiers.
    return ok && flags != 0 ? flags : EventModifier::Option;
}

void Editor::mouseMoved(const Event& event)
{
    const QPointF point = event.location() + QPointF(bandOrigin());
    for (const auto& clickable : std::as_const(m_editableHighlightedRangesClickableRects)) {
        if (clickable.second.contains(point)) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    // Leave the cursor alone while a column selection may start.
    if (!m_mouseDown && (QApplication::keyboardModifiers() & Qt::AltModifier))
        return;
    setCursor(Qt::IBeamCursor);
}

void Editor::mouseDown(const Event& original)
{
    // The flag is cleared as it is read, so it swallows one click and no more.
    const bool focusing = std::exchange(m_ignoreFocusingMouseDown, false);
    if (focusing || (m_ignoredMouseEvent != 0 && original.number() == m_ignoredMouseEvent)) {
        m_ignoredMouseEvent = 0;
        return;
    }
    if (!m_textStorage)
        return;
    ensureEditorEventGrouping();
    // From here on the click is open. A path that completes it must call finishClick(); the column
    // drag and the text view's own handling leave that to mouseReleaseEvent.
    m_mouseDown = true;
    setSelectionMouseDown(true);
    m_history.breakUndoCoalescing();
    const std::uint64_t flags = original.modifierFlags();
    Event event = original;
    const QVariantList masks = m_preferences ? m_preferences->multipleSelectionsEventMasks() : QVariantList();
    if (matchingMultipleSelectionsMask(flags, masks)) {
        // The modifiers have served their purpose, so the steps below get a plain click. The
        // column test further down reads the untouched flags instead.
        event = original.withModifierFlags(flags & ~ModifierMask);
        const QList<Range> current = selectedRanges();
        if (event.clickCount() <= 1) {
            const Index i = characterIndexForEditorPoint(event.location() + QPointF(bandOrigin()), true);
            const RangeArray results(m_textFinder->incrementalMatchRanges());
            // Find results are tried before the current selections, so the click toggles a whole
            // result. With {10,3} and {20,3} selected, a click in the result {20,3} leaves {10,3};
            // if {20,3} is the only selection it stays, so the list can't become empty.
            const Range result = results.rangeContainingRangeUnsorted({ i, 0 }, true);
            if (result.isValid()) {
                QList<Range> ranges = current;
                if (!ranges.contains(result))
                    ranges.append(result);
                else if (ranges.size() > 1)
                    ranges.removeOne(result);
                // The clicked result was appended at the end, wherever it lies in the text, so the
                // order by location has to be restored.
                std::sort(ranges.begin(), ranges.end(), [](Range x, Range y) { return x.location < y.location; });
                m_didDoFindSelectionChange = true;
                setSelectedRanges(ranges);
                finishClick();
                return;
            }
            const Range hit = RangeArray(current).rangeContainingRangeUnsorted({ i, 0 }, true);
            // A click in one of several selections removes that one. A sole selection is not
            // removed; the click then goes on as an additive one.
            if (hit.isValid() && current.size() > 1) {
                QList<Range> ranges = current;
                ranges.removeOne(hit);
                setSelectedRanges(ranges);
                finishClick();
                return;
            }
        }
        setAdditiveSelectedRanges(current);
    }
    if (selectEditorPlaceholderCellWithMouseEvent(event) || selectEditableHighlightedRangesWithMouseEvent(event)) {
        finishClick();
        return;
    }
    // A column is dragged with the column modifiers held, or with the middle button, which window managers
    // leave to the window (they take Alt-drag for moving windows).
    const std::uint64_t column = columnSelectionModifierFlags();
    // Further modifiers may be held along with the column ones, since Shift is read below as the
    // wish to include line breaks. Double clicks are left out.
    const bool columnDrag = event.clickCount() <= 1
        && ((event.type() == EventType::LeftMouseDown && (flags & column) == column)
            || event.type() == EventType::OtherMouseDown);
    if (columnDrag) {
        setFocus(Qt::MouseFocusReason);
        // The anchor is kept in text container coordinates. mouseMoveEvent converts the pointer in
        // the same way, so both corners of the column can be compared.
        m_columnAnchor = event.location() + QPointF(bandOrigin()) - textContainerOrigin();
        m_columnIncludesNewlines = flags & EventModifier::Shift;
        // Anchor and pointer coincide here, which gives a rectangle without size: the press alone
        // already places the caret.
        updateColumnSelection(*m_columnAnchor);
        return;
    }
    if (event.type() != EventType::LeftMouseDown) {
        finishClick();
        return;
    }
    TextView::mouseDown(event);
    const Range latest = latestSelectedRange();
    // The partner's flash waits until the click has been handled and shown; a later click or edit
    // (another selection) drops it.
    if (latest.length == 0 && latest.location > 0) {
        // Qt drops the call if the editor, given as context object, is destroyed first. The length
        // is compared again because the text may have become shorter by then.
        QTimer::singleShot(0, this, [this, latest] {
            if (latestSelectedRange() == latest && m_textStorage && latest.location <= m_textStorage->length())
                highlightClosingBracketForBracketAtIndex(latest.location - 1, false);
        });
    }
    // The drag goes on; the release ends the click.
}

// Ends what mouseDown began. With m_mouseDown cleared, the release that follows a click already
// completed in mouseDown does not end it a second time.
void Editor::finishClick()
{
    setAdditiveSelectedRanges(std::nullopt);
    setSelectionMouseDown(false);
    m_mouseDown = false;
    m_columnAnchor.reset();
    updateInsertionPointStateAndRestartTimer(true);
}

void Editor::mousePressEvent(QMouseEvent* qtEvent)
{
    if (qtEvent->button() == Qt::MiddleButton) {
        mouseDown(Event::fromQEvent(qtEvent, this));
        qtEvent->accept();
        return;
    }
    TextView::mousePressEvent(qtEvent);
}

void Editor::mouseMoveEvent(QMouseEvent* qtEvent)
{
    // While an anchor is set, moves belong to the column and don't reach the text view, which
    // would otherwise run a selection of its own.
    if (m_columnAnchor && (qtEvent->buttons() & (Qt::LeftButton | Qt::MiddleButton))) {
        updateColumnSelection(qtEvent->position() + QPointF(bandOrigin()) - textContainerOrigin());
        return;
    }
    if (qtEvent->buttons() == Qt::NoButton)
        mouseMoved(Event::fromQEvent(qtEvent, this));
    TextView::mouseMoveEvent(qtEvent);
}

void Editor::mouseReleaseEvent(QMouseEvent* qtEvent)
{
    if (m_columnAnchor && (qtEvent->button() == Qt::LeftButton || qtEvent->button() == Qt::MiddleButton)) {
        // The selection stands as the last drag left it; only the still-selecting state ends.
        setSelectedRanges(selectedRanges(), selectionAffinity(), false);
        setCursor(Qt::IBeamCursor);
        finishClick();
        return;
    }
    TextView::mouseReleaseEvent(qtEvent);
    if (m_mouseDown && qtEvent->button() == Qt::LeftButton)
        finishClick();
}

void Editor::updateColumnSelection(QPointF point)
{
    if (!m_columnAnchor || !m_textStorage)
        return;
    if (!m_additiveSelectedRanges)
        setCursor(Qt::CrossCursor);
    // The corners are sorted, so the drag may go in any direction: anchor (50,10) and pointer
    // (20,40) give a rectangle at (20,10), 30 wide and 30 high.
    const QPointF a = *m_columnAnchor;
    const QRectF rect(QPointF(std::min(a.x(), point.x()), std::min(a.y(), point.y())),
        QSizeF(std::abs(a.x() - point.x()), std::abs(a.y() - point.y())));
    QList<Range> ranges = columnRangesInRect(rect, m_columnIncludesNewlines);
    if (ranges.isEmpty())
        return;
    // Lines too short for the column yield only carets, which are dropped once another line yields
    // text: {4,3}, {12,0}, {15,3} become two ranges. If all are empty they stay, as one caret per
    // line.
    if (std::any_of(ranges.begin(), ranges.end(), [](Range r) { return r.length > 0; }))
        ranges.removeIf([](Range r) { return r.length == 0; });
    // A column over several lines replaces the earlier selections; a single range is still added
    // to them.
    if (m_additiveSelectedRanges && ranges.size() > 1)
        setAdditiveSelectedRanges(std::nullopt);
    setSelectedRanges(ranges, selectionAffinity(), true);
    // The container origin is added back because this lookup takes view coordinates, as in
    // mouseDown.
    const Index at = characterIndexForEditorPoint(point + textContainerOrigin(), true);
    const QList<Range> selected = selectedRanges();
    // The index must refer to the editor's own list, which may differ from the ranges passed in.
    // Both ends count as inside, so a caret can match too.
    for (qsizetype i = 0; i < selected.size(); ++i) {
        if (selected[i].location <= at && at <= selected[i].end()) {
            setLatestSelection(i);
            break;
        }
    }
}

QList<Range> Editor::columnRangesInRect(QRectF rect, bool includeNewlines)
{
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    QList<Range> ranges;
    if (!lm || !container || !m_textStorage)
        return ranges;
    const Index length = m_textStorage->length();
    // The band spans the full width, as the columns are worked out per line below. Its minimum
    // height lets a purely horizontal drag still find its line.
    const QRectF band(0, rect.top(), TextContainer::LargeDimension, std::max(rect.height(), 0.001));
    const Range glyphs = lm->glyphRangeForBoundingRect(band, container);
    // Fragments that merely touch the rectangle are left out. Without height, a boundary belongs
    // to the lower line: with fragments 0 to 20 and 20 to 40, y = 20 meets only the second.
    const auto meets = [&](QRectF fragment) {
        return rect.height() > 0 ? fragment.bottom() > rect.top() && fragment.top() < rect.bottom()
                                 : fragment.top() <= rect.top() && rect.top() < fragment.bottom();
    };
    lm->enumerateLineFragmentsForGlyphRange(
        glyphs, [&](QRectF fragmentRect, QRectF, TextContainer*, Range fragment, bool*) {
            if (!meets(fragmentRect))
                return;
            QVector<double> positions;
            QVector<Index> indexes;
            const Index n = lm->getLineFragmentInsertionPointsForCharacterAtIndex(
                std::min(fragment.location, std::max<Index>(length - 1, 0)), false, false, &positions, &indexes);
            if (n == 0) {
                ranges.append({ fragment.location, 0 });
                return;
            }
            // On a tie the earlier insertion point wins: with positions 0, 8 and 16, x = 12 gives
            // the one at 8.
            const auto nearest = [&](double x) {
                qsizetype best = 0;
                for (qsizetype i = 1; i < n; ++i) {
                    if (std::abs(positions[i] - x) < std::abs(positions[best] - x))
                        best = i;
                }
                return indexes[best];
            };
            const Index start = nearest(rect.left());
            Index end = std::max(nearest(rect.right()), start);
            const Index contentsEnd = indexes[n - 1];
            // A column reaching past the line's end takes its line break along when asked.
            if (includeNewlines && rect.right() > positions[n - 1] && contentsEnd < length) {
                const Range fragmentChars = lm->characterRangeForGlyphRange(fragment, nullptr);
                end = std::max(end, std::min(fragmentChars.end(), length));
            }
            ranges.append({ start, end - start });
        });
    // The empty line after a final line break has no glyphs, so the enumeration misses it. It gets
    // a caret unless the last range already reaches the end of the text.
    const QRectF extra = lm->extraLineFragmentRect();
    if (extra.height() > 0 && meets(extra) && (ranges.isEmpty() || ranges.last().end() < length))
        ranges.append({ length, 0 });
    return ranges;
}

bool Editor::selectEditorPlaceholderCellWithMouseEvent(const Event& event)
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage || m_hiddenRanges.isEmpty())
        return false;
    const QPointF point = event.location() + QPointF(bandOrigin()) - textContainerOrigin();
    bool handled = false;
    hiddenRangesEnumerateAttachmentCellsInRange(visibleRangeForDrawing(true), false,
        [&](Index characterIndex, EditorPlaceholderCell* cell, Range hidden, bool& stop) {
            if (!cell || !lm->boundingRectForGlyphRange({ characterIndex, 1 }, textContainer()).contains(point))
                return;
            stop = true;
            // A single click selects the hidden text but counts as handled only for the left
            // button, so a middle click can go on to start a column. A double click expands the
            // placeholder; higher counts are left to the caller.
            if (event.clickCount() <= 1) {
                setSelectedRange(hidden);
                handled = event.type() == EventType::LeftMouseDown;
            } else if (event.clickCount() == 2) {
                expandPlaceholderAtRange(hidden);
                handled = true;
            }
        });
    return handled;
}

} // namespace qv

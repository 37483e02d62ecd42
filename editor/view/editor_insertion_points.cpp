// The editor's own carets: one per visible selection, laid out once per event, blinking through the
// shared blinker while the editor has the focus.
#include "editor/view/editor.h"
#include "foundation/x_advancement.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QPainter>

#include <cmath>
#include <tuple>

namespace qv {

namespace {

// The two names are keys for the after-event queue: the update method looks up the restart name to
// see whether a restart is already waiting.
const QString UpdateWithRestart = QStringLiteral("updateInsertionPointStateAndRestartTimer:YES");
const QString UpdateWithoutRestart = QStringLiteral("updateInsertionPointStateAndRestartTimer:NO");

// Rounds the edges, not the width, and keeps at least one pixel of width. A caret from 10.6 to
// 10.9 rounds to 11 on both sides and would vanish, so it becomes 11 to 12.
QRectF alignedToPixels(QRectF r)
{
    const double left = std::round(r.left());
    const double top = std::round(r.top());
    return QRectF(left, top, std::max(1.0, std::round(r.right()) - left), std::round(r.bottom()) - top);
}

} // namespace

// Read-only editors have their own set of caret preferences, here and in the update below. Without
// preferences the style is a bar.
QString Editor::activeInsertionPointStyle() const
{
    if (!m_preferences)
        return QStringLiteral("bar");
    return isEditable() ? m_preferences->insertionPointStyle() : m_preferences->insertionPointStyleAlternate();
}

bool Editor::insertionPointIsVisuallyOnCharacter() const
{
    return InsertionPointStyle::named(activeInsertionPointStyle()).visuallyOnCharacter;
}

// Only queues the work, so several calls in one event need not each lay out the carets. A waiting
// restart covers a plain request, which is then not queued.
void Editor::updateInsertionPointStateAndRestartTimer(bool restart)
{
    if (m_tornDown)
        return;
    ensureEditorEventGrouping();
    const auto perform = [this](bool withReset) {
        // Tested when the block runs, not when it is queued, because the layout or a pass over
        // several selections may be under way by then.
        if (m_layoutManagerProcessingEdit || performingSelectionCount() >= 2)
            return;
        const bool focused = hasFocus();
        // The visible phase is also forced when no blink timer exists, or when focus has come back
        // to suppressed carets. The suppressed flag still holds the state of the last update here,
        // as the call itself clears it.
        updateInsertionPointsAndResetVisibility(
            withReset || !InsertionPointBlinker::shared().hasTimer() || (m_insertionPointsSuppressed && focused));
    };
    if (restart) {
        performBlockAfterEvent(UpdateWithoutRestart, EditorEventGroupingActivity::Display, {});
        performBlockAfterEvent(UpdateWithRestart, EditorEventGroupingActivity::Display, [perform] { perform(true); });
    } else if (!hasAfterEventBlockForName(UpdateWithRestart)) {
        performBlockAfterEvent(
            UpdateWithoutRestart, EditorEventGroupingActivity::Display, [perform] { perform(false); });
    }
}

void Editor::updateInsertionPointsAndResetVisibility(bool reset)
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage || !m_preferences)
        return;
    const QRectF before = m_insertionPoints->layers().isEmpty() ? QRectF() : m_insertionPoints->layers().first().frame;
    if (!hasFocus()) {
        // Carets already hidden need no paint: an editor in the background (another window, the other
        // side of a split) comes here at every key typed elsewhere.
        const bool shown = !m_insertionPointsSuppressed || !m_insertionPoints->layers().isEmpty()
            || m_insertionPoints->isVisible();
        // The test for shown carets has to come before these lines, which overwrite the state it
        // reads.
        m_insertionPointsSuppressed = true;
        m_insertionPoints->clear();
        m_insertionPoints->setVisible(false);
        InsertionPointBlinker::shared().deactivate(this);
        if (shown)
            setNeedsDisplay();
        return;
    }
    m_insertionPointsSuppressed = false;
    const bool editable = isEditable();
    InsertionPointStyle style = InsertionPointStyle::named(activeInsertionPointStyle());
    const bool blinks = editable ? m_preferences->blinkInsertionPoint() : m_preferences->blinkInsertionPointAlternate();
    const bool animates
        = editable ? m_preferences->animateInsertionPoint() : m_preferences->animateInsertionPointAlternate();
    // With equal opacities the caret looks the same in both phases, so it stays steady at its high
    // opacity.
    if (!blinks) {
        style.blinkDuration = 0;
        style.lowOpacity = style.highOpacity;
    }
    if (!animates)
        style.animationDuration = 0;
    const double characterWidth = style.visuallyOnCharacter ? xAdvancement(font()).width() : 1.0;
    const bool caretWithSelection = editable ? m_preferences->insertionPointVisibleWithSelection()
                                             : m_preferences->insertionPointVisibleWithSelectionAlternate();

    // Only the selections near the visible part (three times its size) get carets.
    QRectF extended = visibleRect();
    extended.adjust(-extended.width(), -extended.height(), extended.width(), extended.height());
    extended = extended.intersected(bounds());
    const QPointF origin = textContainerOrigin();
    // The search rectangle moves from view to container coordinates. The resulting range is
    // compared directly with character locations, so this code treats glyph and character indexes
    // as the same.
    const Range near = lm->glyphRangeForBoundingRect(extended.translated(-origin), textContainer());
    const Index length = m_textStorage->length();
    const QList<Range> selections = selectedRanges();
    const QList<int> edges = m_selection.movingEdges();
    const double padding = textContainer() ? textContainer()->lineFragmentPadding() : 0;

    QList<InsertionPointLayer> layers;
    for (qsizetype i = 0; i < selections.size(); ++i) {
        const Range s = selections[i];
        // Both comparisons let a touching selection through: with a near range of 100 to 150, a
        // caret at 150 is kept. A strict test would lose the caret at the end of the text.
        if (s.location == NotFound || s.location > near.end() || s.end() < near.location)
            continue;
        QRectF rect;
        if (s.length == 0) {
            rect = lm->boundingRectForGlyphRange({ s.location, 0 }, textContainer());
            // A location without a line height of its own borrows the position of the character
            // before it.
            if (rect.height() == 0 && s.location > 0)
                rect = lm->boundingRectForGlyphRange({ s.location - 1, 0 }, textContainer());
        } else {
            if (!caretWithSelection)
                continue;
            // The moving edge is -1 for the start, 1 for the end and 0 for none; a missing entry
            // also reads as 0. Without an edge a selection gets no caret, except that a style
            // drawn on the character still marks a single selected one.
            int edge = edges.value(i);
            if (edge == 0 && s.length == 1 && style.visuallyOnCharacter)
                edge = -1;
            if (edge == 0)
                continue;
            // For the selection 10 to 15, edge -1 measures character 10 and edge 1 measures
            // character 14, the last one inside.
            const Index character = edge == -1 ? s.location : s.end() - 1;
            rect = lm->boundingRectForGlyphRange({ character, 1 }, textContainer());
            if (edge == 1) {
                // A character without width, unless it is the last of the text, is stretched to
                // the right end of its line less the padding, so the caret behind it lands there.
                if (rect.width() == 0 && character + 1 < length)
                    rect.setRight(lm->lineFragmentRectForGlyphAtIndex(character, nullptr).right() - padding);
                // Moves to the far side of the last character. A style drawn on the character then
                // steps back by one width, to cover that character and not the next one.
                rect.translate(rect.width(), 0);
                if (style.visuallyOnCharacter)
                    rect.translate(-characterWidth, 0);
            }
        }
        // Layout gave no rectangle at all, so the caret takes one default line height at the top
        // left, inside the padding.
        if (rect.isNull() && rect.height() == 0)
            rect = QRectF(padding, 0, 0, lm->defaultLineHeightForFont(font()));
        rect.setWidth(characterWidth);
        if (style.name == QLatin1String("underline"))
            rect = QRectF(rect.x(), rect.bottom() - 1.0, characterWidth, 1.0);
        layers.append({ s, alignedToPixels(rect.translated(origin)), {} });
    }
    // Carets drawn where they were, as they were, need no paint: every edit comes here (a background
    // parse's colours landing far from the view too), and a paint of the caret is a paint of the window.
    const auto drawnAs = [this] {
        QList<QRectF> frames;
        for (const InsertionPointLayer& layer : m_insertionPoints->layers())
            frames.append(layer.visibleFrame);
        const InsertionPointStyle& s = m_insertionPoints->style();
        return std::tuple { frames, m_insertionPoints->opacity(), s.name, s.lowOpacity, s.highOpacity };
    };
    // Taken before setLayers replaces the layers. The tuple holds copies, so it still describes
    // the old drawing when compared below.
    const auto drawnBefore = drawnAs();
    m_insertionPoints->setLayers(std::move(layers), style);
    // Otherwise the visibility stays as the blinker left it, so a plain update does not disturb
    // the blink phase.
    if (!editable || reset)
        m_insertionPoints->setVisible(true);
    // Comes before the early return below, so the blinker gets the current duration and reset even
    // when nothing needs a paint. The callback reads the layers when it runs and so repaints the
    // carets of that moment.
    InsertionPointBlinker::shared().activate(this, m_insertionPoints.get(), style.blinkDuration, reset, [this] {
        for (const InsertionPointLayer& layer : m_insertionPoints->layers())
            setNeedsDisplayInRect(layer.frame, true);
    });
    if (drawnAs() == drawnBefore)
        return;
    if (!before.isNull())
        setNeedsDisplayInRect(before, true);
    for (const InsertionPointLayer& layer : m_insertionPoints->layers())
        setNeedsDisplayInRect(layer.frame, true);
}

void Editor::drawInsertionPoints(QPainter& painter, QRectF rect)
{
    // While the mouse drags out a selection the carets stay laid out but are not painted.
    if (!m_insertionPointsSuppressed && !(isSelectionMouseDown() && selectedRange().length > 0))
        m_insertionPoints->draw(painter, rect, insertionPointColor());
}

Index Editor::characterIndexForEditorPoint(QPointF point, bool forInsertionPoint)
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage)
        return 0;
    const QPointF inContainer = point - textContainerOrigin();
    double fraction = 0;
    Index index = lm->characterIndexForPoint(inContainer, textContainer(), &fraction);
    const Index length = m_textStorage->length();
    bool roundedUp = false;
    if (forInsertionPoint) {
        // From the middle of a character on, the insertion point goes behind it: a fraction of 0.6
        // on character 7 gives 8. A fraction of exactly 1 is left to the next case.
        if (fraction < 1.0 && fraction >= 0.5 && index < length) {
            ++index;
            roundedUp = true;
        } else if (fraction == 1.0 && index == length - 1) {
            // Beyond the last character the index becomes the text length, unless an extra empty
            // line follows and the point lies above it. The point then belongs to the line before,
            // and the index stays in front of the last character.
            const QRectF extra = lm->extraLineFragmentRect();
            if (extra.width() == 0 || inContainer.y() >= extra.top())
                index = length;
        }
    }
    // A unit that counts as one character (a soft-tab level, hidden text) is never split.
    const Index probe = roundedUp ? index - 1 : index;
    // The probe is the character under the point, before rounding, so the unit is found from where
    // the point really is.
    if (probe >= 0 && probe < length) {
        const Range unit = rangeOfComposedCharacterSequenceAtIndex(probe);
        if (unit.length > 1) {
            // For a unit from 4 to 8 the middle is 6: character 5 with fraction 0.7 gives 5.7 and
            // snaps to 4, character 6 with 0.2 gives 6.2 and snaps to 8.
            const double middle = unit.location + unit.length / 2.0;
            return middle > probe + fraction ? unit.location : unit.end();
        }
    }
    return index;
}

} // namespace qv

// The annotation layout: one view per line, holding the line's live annotations (lower type first, then
// in set order), placed at the right edge of the visible area on the line's first or last fragment.
// Requests outside a drawing pass only mark the line for redisplay; the drawing pass lays out what it
// draws. While a layout group is open nothing is laid out.
#include "editor/annotations/editor_annotation_state.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/margins/layout_manager_enumeration.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// std::round sends halves away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives
// -3.
double roundHalfAway(double value)
{
    return std::round(value);
}

// minX and maxX inwards, minY and maxY outwards, on the device's pixel grid.
QRectF backingAligned(QRectF rect, double scale)
{
    // At scale 2 a left edge of 10.3 becomes 10.5 and a right edge of 50.4 becomes 50, while a top
    // of 3.2 becomes 3 and a bottom of 17.2 becomes 17.5.
    const double left = std::ceil(rect.left() * scale) / scale;
    const double right = std::floor(rect.right() * scale) / scale;
    const double top = std::floor(rect.top() * scale) / scale;
    const double bottom = std::ceil(rect.bottom() * scale) / scale;
    // A rectangle narrower than a pixel can get its edges crossed: 10.1 to 10.4 at scale 1 gives
    // left 11 and right 10. Taking the larger makes the width zero instead of negative.
    return QRectF(QPointF(left, top), QPointF(std::max(left, right), bottom));
}

} // namespace

// Groups nest by counting, so every call needs its own endAnnotationLayoutGrouping; until the last
// one, layout requests that are not immediate are just recorded.
void Editor::beginAnnotationLayoutGrouping()
{
    ++annotationState().grouping;
}

bool Editor::isAnnotationLayoutGrouping() const
{
    return m_annotationState && m_annotationState->grouping > 0;
}

// An inner end lowers the count and nothing more. The outermost one removes the annotations
// waiting to go, then refreshes the lines recorded during the group and reports the marker change
// once. An end without a begin is ignored.
void Editor::endAnnotationLayoutGrouping()
{
    if (!m_annotationState || m_annotationState->grouping == 0)
        return;
    if (--m_annotationState->grouping > 0)
        return;
    if (!m_annotationState->holdsRemovals())
        m_annotationState->removeUnshownAnnotations();
    // Only the lines this group touched: lines waiting to be drawn were invalidated when they were
    // deferred, and going over all of them again at every group's end made a long answer's batches
    // cost the more the more came before them.
    const QSet<Index> touched = std::exchange(m_annotationState->groupLines, {});
    if (!touched.isEmpty() && m_textStorage) {
        QList<Index> lines = touched.values();
        std::sort(lines.begin(), lines.end());
        const Index count = numberOfLines();
        // The invalidations are bracketed as one edit of the storage, so they are handled together
        // rather than line by line.
        m_textStorage->beginEditing();
        for (const Index line : std::as_const(lines)) {
            // A line recorded earlier may be gone after an edit, and its range can't be looked up
            // then.
            if (line < count)
                m_textStorage->invalidateParagraphStyleAttributeInRange(lineRangeForLineIndex(line));
        }
        m_textStorage->endEditing();
        // The count is zero by now, so these requests take the normal path. Lines past the end are
        // passed on too: their layout is what removes a view left there.
        for (const Index line : std::as_const(lines))
            layoutAnnotationsForLineIndex(line, false, false, false);
    }
    annotationMarkersChanged();
}

// Holds nest like layout groups. While one is open, marker changes are remembered and the signal
// is not sent.
void Editor::beginHoldingAnnotationMarkers()
{
    ++annotationState().markerHolds;
}

void Editor::endHoldingAnnotationMarkers()
{
    // The zero test comes before the decrement, so an end without a begin can't make the count
    // negative.
    if (!m_annotationState || m_annotationState->markerHolds == 0 || --m_annotationState->markerHolds > 0)
        return;
    // The flag is cleared before the signal goes out, so a change made by a receiver counts as a
    // new one. Nothing is sent if no marker changed during the hold.
    if (std::exchange(m_annotationState->markersChanged, false))
        Q_EMIT annotationMarkersNeedUpdate();
}

void Editor::annotationMarkersChanged()
{
    if (m_annotationState && m_annotationState->markerHolds > 0) {
        m_annotationState->markersChanged = true;
        return;
    }
    Q_EMIT annotationMarkersNeedUpdate();
}

QMap<Index, EditorAnnotationView*> Editor::annotationViews() const
{
    return m_annotationState ? m_annotationState->views : QMap<Index, EditorAnnotationView*>();
}

// The lines still waiting for a drawing pass, sorted because the set has no order of its own.
QList<Index> Editor::annotationLayoutLines() const
{
    if (!m_annotationState)
        return {};
    QList<Index> lines = m_annotationState->layoutLines.values();
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Works in two stages. First it asks for a redraw of the line and of any highlight drawn earlier,
// and outside a drawing pass it stops there with the line recorded as waiting. In a drawing pass,
// or when layoutImmediately is set, it goes on to match the line's view with the annotations that
// now start on the line, then hands the view to layoutAnnotationView for placing. It may create
// the view, take annotations from other views, or remove the view.
void Editor::layoutAnnotationsForLineIndex(Index L, bool animate, bool layoutImmediately, bool scrolling)
{
    if (!m_annotationState || !m_textStorage)
        return;
    EditorAnnotationState& state = *m_annotationState;
    if (state.annotations.isEmpty() && state.views.isEmpty())
        return;
    // Records the request for a later pass. The time goes with an animated request so that the
    // later pass can tell whether the animation is still worth running; a repeated request
    // replaces the time.
    auto defer = [&] {
        // Universal time: the local one reads the time zone on every call.
        if (animate)
            state.animateLines.insert(L, QDateTime::currentDateTimeUtc());
        state.layoutLines.insert(L);
        // Kept apart from layoutLines so that the end of the group revisits just its own lines.
        if (state.grouping > 0)
            state.groupLines.insert(L);
    };
    // Inside a group not even a redraw is requested; endAnnotationLayoutGrouping repeats the
    // request for the line. An immediate layout goes through in spite of the group.
    if (!layoutImmediately && state.grouping > 0) {
        defer();
        return;
    }

    EditorAnnotationView* view = state.views.value(L);
    const Index lineCount = numberOfLines();
    LayoutManager* lm = layoutManager();
    if (L < lineCount && lm) {
        const Range lineRange = lineRangeForLineIndex(L);
        QRectF rect;
        // The empty line at the end of the text has no glyphs to enumerate, so its rectangle comes
        // from the extra line fragment.
        if (lineRange.length == 0 && lineRange.location == m_textStorage->length()) {
            rect = lm->extraLineFragmentRect();
        } else {
            const double fullWidth = textContainer() ? textContainer()->size().width() : 0;
            enumerateLineFragmentsForGlyphRange(*lm, lm->glyphRangeForCharacterRange(lineRange, nullptr), true,
                [&](QRectF fragment, QRectF, TextContainer*, Range, bool*) {
                    // A fragment of almost no width, as an empty line may have, would leave nearly
                    // nothing to redraw, so it is widened to the container.
                    if (fragment.width() <= 1)
                        fragment.setWidth(fullWidth);
                    rect = rect.isNull() ? fragment : rect.united(fragment);
                });
        }
        rect.translate(textContainerOrigin());
        // An area that the running pass is already going to draw needs no further request.
        if (!rect.isEmpty() && !(m_drawing && needsToDrawRect(rect)))
            setNeedsDisplayInRect(rect, true);
    }
    // The highlight may have been drawn where the line stood before, so its own rectangle is
    // redrawn too and then forgotten.
    if (view && !view->drawnLineRect().isNull() && !(m_drawing && needsToDrawRect(view->drawnLineRect()))) {
        setNeedsDisplayInRect(view->drawnLineRect(), true);
        view->setDrawnLineRect(QRectF());
    }
    if (!layoutImmediately && !m_drawing) {
        defer();
        return;
    }

    state.layoutLines.remove(L);
    std::optional<QDateTime> startDate;
    // An animated request still counts if it is younger than the animation. With a duration of 0.2
    // seconds, a request 100 ms old animates and passes on its start time; one 300 ms old no
    // longer turns animation on. Either way the entry is used up.
    if (const auto it = state.animateLines.find(L); it != state.animateLines.end()) {
        const QDateTime date = *it;
        state.animateLines.erase(it);
        if (date.msecsTo(QDateTime::currentDateTimeUtc())
            < EditorAnnotationView::animationDurationForEditor(*this) * 1000) {
            animate = true;
            startDate = date;
        }
    }

    QList<EditorAnnotationPtr> lineAnnotations;
    QList<EditorAnnotationPtr> removed;
    // The line no longer exists in the text, so neither does the place for its view.
    if (L >= lineCount) {
        if (view)
            removeAnnotationView(view);
        reallyRemoveAnnotations(removed);
        return;
    }

    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    const Range line = lineRangeForLineIndex(L);
    bool created = false;
    bool live = false;
    const EditorAnnotationSet& set = state.annotations;
    const QList<qsizetype> positions = set.positionsStartingIn(line.location, line.end(), length);
    // Lower type first, then position in the set. The insertion below searches with this order, so
    // the annotations in a view must stay sorted by it.
    auto orderBefore = [&](const EditorAnnotationPtr& a, const EditorAnnotationPtr& b) {
        if (a->type() != b->type())
            return int(a->type()) < int(b->type());
        return set.indexOf(a.get()) < set.indexOf(b.get());
    };
    for (const qsizetype position : positions) {
        const EditorAnnotationPtr annotation = set.list().at(position);
        const Range P = annotation->attributeRangeWithString(text);
        // An annotation belongs to the line its start lies on. For a line covering 10 to 15, one
        // starting at 14 belongs even if it runs on, and one at 15 goes to the next line. An empty
        // range counts only at the line's very start.
        const bool onLine
            = P.length == 0 ? P.location == line.location : (P.location >= line.location && P.location < line.end());
        if (!onLine)
            continue;
        lineAnnotations.append(annotation);
        if (annotation == state.highlightedLineAnnotation && m_viewManager && m_viewManager->rulerView())
            m_viewManager->rulerView()->update();
        // A marked annotation never causes a view to be made. Whether it goes at once or fades out
        // is decided after the loop, when it is known if the line has live ones.
        if (annotation->isMarkedForRemoval()) {
            removed.append(annotation);
            continue;
        }
        // The first live annotation makes the view. If the existing view was fading out, the fade
        // is called off and the annotations it was dismissing join those removed now.
        if (!view) {
            view = EditorAnnotationView::make(*this);
            view->setEditor(this);
            state.views.insert(L, view);
            created = true;
        } else if (!created && view->dismissingAnnotations()) {
            removed.append(*view->dismissingAnnotations());
            view->setDismissingAnnotations(std::nullopt);
        }
        // An annotation whose line has changed may still sit in its former line's view; it leaves
        // that one first, so that it is shown once.
        if (annotation->view() && annotation->view() != view)
            annotation->view()->removeAnnotation(annotation);
        if (annotation->view() != view) {
            const QList<EditorAnnotationPtr>& shown = view->annotations();
            const auto at = std::upper_bound(shown.begin(), shown.end(), annotation, orderBefore);
            view->insertAnnotation(annotation, at - shown.begin());
        }
        live = true;
    }

    if (view) {
        // A copy, because removing changes the view's own list. Marked annotations that start on
        // this line are in lineAnnotations, so they stay in the view for now and can fade with it.
        const QList<EditorAnnotationPtr> shown = view->annotations();
        for (const EditorAnnotationPtr& annotation : shown) {
            if (!lineAnnotations.contains(annotation))
                view->removeAnnotation(annotation);
        }
    }
    // With no view there is nothing to fade, so the marked annotations leave the set right away.
    if (!view) {
        reallyRemoveAnnotations(removed);
        return;
    }
    // This also overrides an animation picked up from animateLines above.
    if (m_history.hasChangedText())
        animate = false;
    // While live annotations remain, the view stays and the marked ones just drop out of it.
    // Without live ones they are kept in the view, which then leaves as a whole.
    if (live) {
        for (const EditorAnnotationPtr& annotation : std::as_const(removed))
            view->removeAnnotation(annotation);
        reallyRemoveAnnotations(removed);
    }
    if (view->annotations().isEmpty()) {
        removeAnnotationView(view);
        reallyRemoveAnnotations(removed);
        return;
    }
    layoutAnnotationView(view, L, animate, scrolling, created, live, removed, startDate);
}

// Computes in text container coordinates and adds the container's origin at the end. It measures
// the free room right of the text on the line's first and last fragment, chooses one, sizes the
// view to fit, then sets the frame directly or animates to it. With live false the same path moves
// the view out and its annotations are removed.
void Editor::layoutAnnotationView(EditorAnnotationView* view, Index L, bool animate, bool scrolling, bool created,
    bool live, const QList<EditorAnnotationPtr>& removed, std::optional<QDateTime> startDate)
{
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    if (!lm || !container)
        return;
    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    const Range line = lineRangeForLineIndex(L);
    const Index Cs = line.location;
    Index contentsEnd = line.end();
    // Trailing line separators are not contents: a line "ab\r\n" has a Cl of 2, and Cs + Cl is the
    // position of the CR.
    while (contentsEnd > Cs && TextString::isLineSeparator(text.characterAtIndex(contentsEnd - 1)))
        --contentsEnd;
    const Index Cl = contentsEnd - Cs;

    QRectF U0;
    Range F0 = Range::invalid();
    if (Cs < length) {
        Range fragment;
        U0 = lm->lineFragmentUsedRectForGlyphAtIndex(Cs, &fragment);
        F0 = fragment;
    } else {
        U0 = lm->extraLineFragmentUsedRect();
    }
    // The last fragment is looked up through the separator that ends the line, so a final line
    // without one uses its first fragment.
    const bool hasLast = Cs + Cl < length && F0 != Range { Cs, Cl };
    QRectF U1;
    if (hasLast)
        U1 = lm->lineFragmentUsedRectForGlyphAtIndex(Cs + Cl, nullptr);
    const double padding = container->lineFragmentPadding();
    // Where the text ends: one padding is taken off the right edge of the used rectangle, so one
    // from 0 to 205 with a padding of 5 gives 200.
    const double E0 = U0.x() - padding + U0.width();
    const double E1 = U1.x() - padding + U1.width();

    // Read before the new font size and fit can change it; the comparison further down needs the
    // state of the previous layout.
    const bool wasTruncated = view->isTruncated();
    view->setFontSize(roundHalfAway(0.85 * font().pointSizeF()));

    QRectF W = visibleRect();
    // Keeps the area from starting left of the view or, failing that, from reaching past its right
    // edge, since the annotation is aligned to that edge.
    if (W.x() < 0)
        W.moveLeft(0);
    else if (W.right() > frame().width())
        W.setWidth(std::max(0.0, frame().width() - W.x()));
    const QPointF origin = textContainerOrigin();
    const double R = W.x() + W.width() - origin.x();
    const double M = EditorAnnotationView::minimumWidthForEditor(*this);
    // The room is at least the minimum width, even where the text runs past the visible edge. With
    // R 800, E0 700 and a minimum of 200, A0 is 200 and not 100. S0 and S1 are the areas used to
    // compare the two places.
    const double A0 = std::max(M, R - E0);
    const double S0 = U0.height() * A0;
    const double A1 = std::max(M, R - E1);
    const double S1 = hasLast ? U1.height() * A1 : 0;

    struct Candidate {
        double x, y, width, height;
    };
    const Candidate first { E0, U0.y(), A0, U0.height() };
    const Candidate last { E1, U1.y(), A1, U1.height() };
    bool useLast = false;
    if (hasLast) {
        // The last fragment wins as soon as it has more than nine tenths of the first one's area:
        // against 4000, 3700 is enough and 3500 is not. Below that it is still chosen if some
        // annotation starts outside the first fragment.
        if (S1 > 0.9 * S0) {
            useLast = true;
        } else {
            const bool allInFirst = !F0.isValid() || F0.length == 0
                || std::all_of(view->annotations().begin(), view->annotations().end(),
                    [&](const EditorAnnotationPtr& a) { return F0.contains(a->range().location); });
            useLast = !allInFirst;
        }
    }
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // Besides returning the size, this sets the line height on the view and has it measure itself.
    auto fit = [&](const Candidate& candidate) {
        const double left = std::max(W.x(), candidate.x);
        // The part of the room scrolled out at the left doesn't count.
        const double width = candidate.width - (candidate.x < W.x() ? W.x() - candidate.x : 0);
        view->setLineHeight(candidate.height);
        // Leaves a gap after the text of a twentieth of the room, but at least the line height: at
        // height 18, a width of 400 gives 20 and a width of 300 gives 18.
        const double inset = std::max(roundHalfAway(0.05 * width), candidate.height);
        const QRectF free
            = backingAligned(QRectF(left + inset, candidate.y, std::max(0.0, width - inset), candidate.height), scale);
        return view->sizeWithMaxWidth(free.width(), !scrolling);
    };
    QSizeF size = fit(useLast ? last : first);
    if (!useLast && view->isTruncated() && hasLast && S0 < S1) {
        useLast = true;
        size = fit(last);
    }
    if (wasTruncated && view->isTruncated() && live)
        animate = false;
    const Candidate& chosen = useLast ? last : first;
    // A live view ends at the right edge; one that is leaving starts there, so it slides out of
    // sight while its opacity goes to zero. With R 800 and a width of 120 the left edges are 680
    // and 800, before the origin is added.
    const QRectF target((live ? R - size.width() : R) + origin.x(), chosen.y + origin.y(), size.width(), size.height());
    const double opacity = live ? 1.0 : 0.0;

    // A new view must not hide the caret: the selection is scrolled into view after this layout.
    if (m_preferences && !m_preferences->wrapLinesEnabled() && !scrolling && created) {
        // The band is far wider than any normal line, so a caret to the right of the annotation
        // counts as well.
        const QRectF band(target.x(), target.y(), 1000000.0, size.height());
        for (const Range selection : selectedRanges()) {
            // A selection of 1 to 49 units is tested by its last unit, so {100, 10} becomes {109,
            // 1}. An empty or longer one is tested whole.
            const Range probe = selection.length >= 1 && selection.length <= 49
                ? Range { selection.location + selection.length - 1, 1 }
                : selection;
            QRectF box = lm->boundingRectForGlyphRange(probe, container).translated(origin);
            // A caret's box can have no width, and QRectF reports no intersection for such a
            // rectangle.
            box.setWidth(std::max(box.width(), 0.01));
            if (box.intersects(band)) {
                // Queued, so that scrolling does not start in the middle of this layout. One
                // scroll is enough for all the selections.
                QMetaObject::invokeMethod(
                    this, [this] { scrollSelectionToVisible(); }, Qt::QueuedConnection);
                break;
            }
        }
    }

    QWidget* widget = view->widget();
    if (widget && (widget->parentWidget() != this || widget->isHidden())) {
        // Changing the parent hides a widget in Qt, so show() has to follow. Before that the view
        // is put almost entirely right of its target, from where it can slide in.
        if (widget->parentWidget() != this)
            widget->setParent(this);
        view->setFrame(QRectF(target.x() + size.width() - 1.0, target.y(), size.width(), size.height()));
        widget->show();
    }
    const QRectF current = view->frame();
    // Nothing to animate if the view is already in place or animation wasn't asked for; a change
    // of height is applied at once as well. A view already in motion is not still, so it is sent
    // on to the new target instead of jumping.
    const bool still
        = !view->isAnimatingPosition() && (!animate || current == target || current.height() != target.height());
    const bool animates = m_preferences && m_preferences->diagnosticsAnimate();
    if (still || view->isExpanded() || !animates) {
        // Without an animation there is no later moment to finish the removal, so the view and its
        // annotations go now.
        if (!live) {
            removeAnnotationView(view);
            reallyRemoveAnnotations(removed);
            return;
        }
        view->setFrame(target);
        // The line's paragraph style depends on the expanded frame. Comparing with the frame it
        // was last made for avoids invalidating the style again on every layout.
        if (view->isExpanded() && target != view->lastExpandedParagraphStyleFrame())
            m_textStorage->invalidateParagraphStyleAttributeInRange(lineRangeForLineIndex(L));
        return;
    }
    if (created)
        view->setAlphaValue(0.0);
    // The list marks the view as leaving: removeAnnotationView later removes these annotations
    // from the set, while a live annotation arriving on the line calls the fade off.
    if (!live)
        view->setDismissingAnnotations(view->annotations());
    view->animateFrame(target, opacity, scrolling, startDate);
}

// Covers the lines whose text lies in the rectangle, and also views of other lines whose frames
// still reach into it, which would otherwise be left at an outdated place.
void Editor::layoutAnnotationsInRect(QRectF rect, bool layoutImmediately, bool scrolling)
{
    if (!m_annotationState || !m_textStorage)
        return;
    EditorAnnotationState& state = *m_annotationState;
    if (state.annotations.isEmpty() && state.views.isEmpty())
        return;
    const Range range = rangeInRect(rect, true);
    if (!range.isValid())
        return;
    const Index lines = numberOfLines();
    const Index first = lineIndexForCharacterIndex(range.location);
    Index end = lineIndexForCharacterIndex(range.end(), Range { first, lines - first });
    if (end == first)
        end = first + 1;
    else if (end + 1 == lines)
        end += 1;
    else if (lineRangeForLineIndex(end).location < range.end())
        end += 1;
    // Collected first, because laying out a line can add or remove views and must not happen while
    // the map is being walked.
    QList<Index> outside;
    for (auto it = state.views.constBegin(); it != state.views.constEnd(); ++it) {
        if ((it.key() < first || it.key() >= end) && it.value()->frame().intersects(rect))
            outside.append(it.key());
    }
    for (const Index line : std::as_const(outside))
        layoutAnnotationsForLineIndex(line, false, layoutImmediately, scrolling);
    for (Index line = first; line < end; ++line)
        layoutAnnotationsForLineIndex(line, false, layoutImmediately, scrolling);
}

// The final step of a removal: the mark is cleared and the annotations leave the set in a single
// call. Views are not touched, so callers detach the annotations themselves.
void Editor::reallyRemoveAnnotations(const QList<EditorAnnotationPtr>& annotations)
{
    if (annotations.isEmpty() || !m_annotationState)
        return;
    QSet<const EditorAnnotation*> gone;
    for (const EditorAnnotationPtr& annotation : annotations) {
        gone.insert(annotation.get());
        annotation->setMarkedForRemoval(false);
    }
    m_annotationState->annotations.remove(gone);
}

// The view leaves the map first, so the lookups by line no longer find it. Then its highlight is
// redrawn, the annotations it was dismissing are removed for good, and the rest stay in the set
// without a view, ready for another layout. Null is ignored.
void Editor::removeAnnotationView(EditorAnnotationView* view)
{
    if (!view || !m_annotationState)
        return;
    EditorAnnotationState& state = *m_annotationState;
    for (auto it = state.views.begin(); it != state.views.end(); ++it) {
        if (it.value() == view) {
            state.views.erase(it);
            break;
        }
    }
    const QRectF drawn = view->drawnLineRect();
    if (!drawn.isNull()) {
        if (!(m_drawing && needsToDrawRect(drawn)))
            setNeedsDisplayInRect(drawn, true);
        view->setDrawnLineRect(QRectF());
    }
    if (view->dismissingAnnotations())
        reallyRemoveAnnotations(*view->dismissingAnnotations());
    for (const EditorAnnotationPtr& annotation : view->annotations()) {
        // An annotation already taken over by another view keeps that one.
        if (annotation->view() == view)
            annotation->setView(nullptr);
    }
    if (QWidget* widget = view->widget()) {
        widget->hide();
        // Detached from the editor and deleted from the event loop, since the call may come from
        // code that is still using the widget.
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

// Keeps at most one view expanded: expanding collapses the others through this same method, and as
// the collapsing branch has no such loop, the recursion ends after one level.
void Editor::toggleAnnotationViewExpanded(EditorAnnotationView* view)
{
    if (!view || !m_annotationState || !m_textStorage)
        return;
    EditorAnnotationState& state = *m_annotationState;
    const bool expanding = !view->isExpanded();
    if (!expanding) {
        view->setExpanded(false);
    } else {
        if (!view->canExpand())
            return;
        view->setExpanded(true);
        for (EditorAnnotationView* other : state.views.values()) {
            if (other != view && other->isExpanded())
                toggleAnnotationViewExpanded(other);
        }
    }
    // The span of the live annotations decides which lines get new paragraph styles. If they are
    // all marked for removal, nothing is laid out here.
    Range covered = Range::invalid();
    for (const EditorAnnotationPtr& annotation : view->annotations()) {
        if (annotation->isMarkedForRemoval())
            continue;
        const Range range = annotation->range();
        covered = covered.isValid() ? unionRange(covered, range) : range;
    }
    if (!covered.isValid())
        return;
    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    const Index start = std::min(covered.location, length);
    const Range lines = text.lineRangeForRange({ start, std::min(covered.length, length - start) });
    const Index line = state.views.key(view, -1);
    // Forced, so the view has its new frame before the paragraph styles of its lines are
    // invalidated.
    if (line >= 0)
        layoutAnnotationsForLineIndex(line, false, true, false);
    m_textStorage->invalidateParagraphStyleAttributeInRange(lines);
    if (!view->drawnLineRect().isNull())
        setNeedsDisplayInRect(view->drawnLineRect(), true);
    if (expanding) {
        // The view may be gone by the time the queued call runs. The guard turns null when its
        // widget is destroyed, and the flash is then skipped.
        QPointer<QWidget> guard = view->widget();
        QMetaObject::invokeMethod(
            this,
            [this, guard, view] {
                if (guard)
                    view->flash(this);
            },
            Qt::QueuedConnection);
    }
}

// Paints the highlight behind each line whose view has a valid colour, and records where, so that
// layout and removal can later ask for exactly that area to be redrawn.
void Editor::drawAnnotationLineHighlights(QPainter& painter, QRectF rect)
{
    if (!m_annotationState || m_annotationState->views.isEmpty() || !m_textStorage)
        return;
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    const Index lines = numberOfLines();
    for (auto it = m_annotationState->views.constBegin(); it != m_annotationState->views.constEnd(); ++it) {
        EditorAnnotationView* view = it.value();
        const QColor color = view->lineHighlightColor();
        if (!color.isValid() || it.key() >= lines)
            continue;
        const Range line = lineRangeForLineIndex(it.key());
        QRectF box;
        if (line.length == 0 && line.location == m_textStorage->length()) {
            box = lm->extraLineFragmentRect();
        } else {
            enumerateLineFragmentsForGlyphRange(*lm, lm->glyphRangeForCharacterRange(line, nullptr), true,
                [&](QRectF fragment, QRectF, TextContainer*, Range, bool*) {
                    box = box.isNull() ? fragment : box.united(fragment);
                });
        }
        if (box.isNull())
            continue;
        box.translate(textContainerOrigin());
        // Runs from the left edge to the right edge of the view, or further if the line itself is
        // wider.
        const QRectF highlight(0, box.y(), std::max(box.right(), bounds().width()), box.height());
        // Recorded before the test against the drawn rectangle, so it covers the whole line even
        // when this pass paints none of it.
        view->setDrawnLineRect(highlight);
        if (!highlight.intersects(rect))
            continue;
        QColor fill = color;
        // The two opacities multiply: a colour with alpha 0.5 at a highlight opacity of 0.4 is
        // painted at 0.2.
        fill.setAlphaF(float(color.alphaF() * std::clamp(view->lineHighlightOpacity(), 0.0, 1.0)));
        painter.fillRect(highlight, fill);
    }
}

} // namespace qv

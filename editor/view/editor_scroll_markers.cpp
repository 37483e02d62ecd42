// The marks beside the vertical scroller: find matches, or annotations, breakpoints and selections.
#include "editor/view/editor_scroll_markers.h"

#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/crash_report.h"
#include "platform/appearance.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QPointer>
#include <QtDebug>

#include <limits>

namespace qv {

namespace {

// Serves both as the longest list that is passed through whole and as the number of steps the text
// is divided into for longer ones.
constexpr qsizetype UnthinnedMarkerCount = 400;

} // namespace

// Returns indexes rather than ranges, so that callers can refer back to the full list. Items must
// come in ascending order of location: one that lies before the last kept item is dropped.
QList<qsizetype> thinnedScrollMarkerIndexes(const QList<Range>& items, Index textLength)
{
    QList<qsizetype> kept;
    if (items.size() <= UnthinnedMarkerCount) {
        kept.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            kept.append(i);
        return kept;
    }
    // For 40000 characters the step is 100, so items at 0, 60, 120 and 230 keep 0, 120 and 230.
    // Distance is measured from the last kept item, not from a fixed grid. A text shorter than 400
    // characters gives a step of 0, which drops nothing from an ordered list.
    const Index step = textLength / UnthinnedMarkerCount;
    // Starting below every location keeps the first item even when it lies before the first step.
    std::optional<Index> lastKept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Index location = items[i].location;
        if (lastKept && location - *lastKept < step)
            continue;
        kept.append(i);
        lastKept = location;
    }
    return kept;
}

// The first two types show the highlighted line's text when there is any and a fixed title
// otherwise. A type not listed gets a null title, but its marker is still made.
QString scrollMarkerTitleForAnnotationType(int type, const QString& highlightedLineText)
{
    switch (type) {
    case 1:
        return highlightedLineText.isEmpty() ? QStringLiteral("Debugger Error") : highlightedLineText;
    case 2:
        return highlightedLineText.isEmpty() ? QStringLiteral("Paused Execution") : highlightedLineText;
    case 3:
        return QStringLiteral("Runtime Error");
    case 4:
        return QStringLiteral("Runtime Warning");
    case 5:
        return QStringLiteral("Error");
    case 6:
        return QStringLiteral("Warning");
    case 7:
    case 8:
        return QStringLiteral("Notice");
    default:
        return {};
    }
}

// Gives the position as a fraction of the document's height: a line top of 300 with a container
// origin of 5 in a height of 1000 yields 0.305. A height of zero or less returns 0, which also
// avoids dividing by it. The result is not clamped to 1.
double Editor::scrollMarkerPositionForCharacterIndex(Index index, double documentHeight)
{
    LayoutManager* lm = layoutManager();
    if (!lm || documentHeight <= 0)
        return 0;
    double y = 0;
    const Index glyph = lm->glyphRangeForCharacterRange({ index, 0 }, nullptr).location;
    if (lm->isValidGlyphIndex(glyph)) {
        const QRectF fragment = lm->lineFragmentRectForGlyphAtIndex(glyph, nullptr, true);
        // Text not laid out yet is placed by its line number.
        y = fragment.isNull() ? double(lineIndexForCharacterIndex(index)) * lineHeightInPoints() : fragment.top();
    } else {
        // An index at the end of the text has no glyph. It sits on the extra line fragment if that
        // has a height, otherwise at the bottom of the used area.
        const QRectF extra = lm->extraLineFragmentRect();
        y = extra.height() > 0 ? extra.top() : lm->usedRectForTextContainer(textContainer()).bottom();
    }
    return (y + textContainerOrigin().y()) / documentHeight;
}

// A standard exception raised while building is logged and saved as a crash report, and the
// scroller then shows no markers at all rather than a partial list.
std::vector<ScrollMarker> Editor::markersForScrollMarkerView(ScrollMarkerView*)
{
    if (!m_preferences || !m_preferences->scrollMarkersEnabled() || !m_textStorage)
        return {};
    try {
        return buildScrollMarkers();
    } catch (const std::exception& e) {
        static const QString where = QStringLiteral("Editor::markersForScrollMarkerView");
        qWarning("Caught exception in %s: %s", qPrintable(where), e.what());
        CrashReport::saveCrashReportWithException(e, where);
        return {};
    }
}

// Works in one of two modes. Find matches, when there are any, replace everything else; otherwise
// the list holds annotations, then breakpoints, then selections.
std::vector<ScrollMarker> Editor::buildScrollMarkers()
{
    std::vector<ScrollMarker> markers;
    const double height = m_viewManager ? m_viewManager->documentSize().height() : bounds().height();
    const Index length = m_textStorage->length();
    const QList<Range> selections = selectedRanges();
    // The blocks run later, on a click, when the editor may be gone, so each one tests this
    // pointer first. They capture by value for the same reason, unlike the marker helper, which is
    // used only within this call.
    const QPointer<Editor> self(this);
    auto marker = [&](Index location, QColor color, const QString& title, std::function<void()> block) {
        ScrollMarker m;
        // A location beyond the end of the text is placed at its end.
        m.position = scrollMarkerPositionForCharacterIndex(std::min(location, length), height);
        m.color = color;
        m.title = title;
        m.block = std::move(block);
        return m;
    };

    const QList<Range> matches = m_textFinder ? m_textFinder->incrementalMatchRanges() : QList<Range> {};
    if (!matches.isEmpty()) {
        const bool dark = Appearance::darkMode(this);
        const QColor selectedColor = dark ? QColor::fromRgbF(0.7, 0.7, 0) : QColor::fromRgbF(0.7, 0.5, 0);
        const QColor otherColor = dark ? QColor::fromRgbF(0.7, 0.7, 0, 0.6) : QColor::fromRgbF(0.6, 0.6, 0);
        const QList<qsizetype> kept = thinnedScrollMarkerIndexes(matches, length);
        markers.reserve(kept.size());
        for (const qsizetype i : kept) {
            const Range match = matches[i];
            // A match has the selected colour only if some selection equals it in both location
            // and length; overlapping is not enough.
            markers.push_back(marker(match.location, selections.contains(match) ? selectedColor : otherColor,
                QStringLiteral("Find Result"), [self, match] {
                    if (!self)
                        return;
                    self->setDidDoFindSelectionChange(true);
                    self->jumpToRange(match, true, true, false);
                }));
        }
        return markers;
    }

    const QList<EditorMarkerAnnotation> annotations = scrollMarkerAnnotations();
    // Collected in a pass of its own because an annotation earlier in the list than the
    // highlighted line may need this text for its title.
    QString highlightedLineText;
    for (const EditorMarkerAnnotation& a : annotations)
        if (a.isHighlightedLine)
            highlightedLineText = a.plainText;
    for (const EditorMarkerAnnotation& a : annotations) {
        // An invalid colour is how an annotation opts out of having a marker.
        if (a.markedForRemoval || !a.scrollMarkerColor.isValid())
            continue;
        const Range range = a.range;
        // Jumping to the highlighted line only reveals it and leaves the selection alone.
        const bool select = !a.isHighlightedLine;
        ScrollMarker m = marker(range.location, a.scrollMarkerColor,
            scrollMarkerTitleForAnnotationType(a.type, highlightedLineText), [self, range, select] {
                if (self)
                    self->jumpToRange(range, select, false, true, false, true);
            });
        m.adjustsColor = false;
        markers.push_back(std::move(m));
    }

    const Index lineCount = numberOfLines();
    for (const EditorMarkerBreakpoint& b : scrollMarkerBreakpoints()) {
        if (b.lineNumber < 1 || b.lineNumber > lineCount)
            continue;
        const Range line = lineRangeForLineIndex(b.lineNumber - 1);
        // The marker sits at the line's start, but a click goes to the end of its contents, before
        // the line break.
        Index contentsEnd = line.location;
        m_textStorage->string().getLineStart(nullptr, nullptr, &contentsEnd, { line.location, 0 });
        const QColor color = b.color.value_or(QColor::fromRgbF(0.2, 0.3, 1.0));
        markers.push_back(marker(line.location, color, QStringLiteral("Breakpoint"), [self, contentsEnd] {
            if (self)
                self->jumpToRange({ contentsEnd, 0 }, false, true, false);
        }));
    }

    // A lone selection or caret gets no marker.
    if (selections.size() > 1) {
        const QColor color = QColor::fromRgbF(21 / 255.0, 143 / 255.0, 63 / 255.0);
        for (const qsizetype i : thinnedScrollMarkerIndexes(selections, length)) {
            const Range range = selections[i];
            // Captures the index instead of the range, so a click uses the selection as it is by
            // then, for instance after an edit has moved it. If there are now too few selections,
            // nothing happens. The index counts in the full list, not the thinned one.
            ScrollMarker m = marker(range.location, color, QStringLiteral("Selection"), [self, i] {
                if (!self || i >= self->selectedRanges().size())
                    return;
                self->setLatestSelection(i);
                const Range latest = self->selectedRanges().value(i);
                self->scrollRangeToCenterVertically(latest);
                self->showFindIndicatorForRange(latest);
            });
            m.adjustsColor = false;
            markers.push_back(std::move(m));
        }
    }
    return markers;
}

// Copies what the markers need into plain values, so buildScrollMarkers does not touch the
// annotation objects themselves.
QList<EditorMarkerAnnotation> Editor::scrollMarkerAnnotations() const
{
    QList<EditorMarkerAnnotation> items;
    const EditorAnnotationPtr highlighted = highlightedLineAnnotation();
    const QList<EditorAnnotationPtr> all = annotations();
    items.reserve(all.size());
    for (const EditorAnnotationPtr& annotation : all) {
        // Only the highlighted line's text titles a marker: copying every string cost a long answer more
        // than the markers did.
        const bool isHighlighted = annotation == highlighted;
        items.append({ annotation->range(), annotation->scrollMarkerColor(), int(annotation->type()),
            annotation->isMarkedForRemoval(), isHighlighted,
            isHighlighted ? annotation->string().string().toQString() : QString() });
    }
    return items;
}

QList<EditorMarkerBreakpoint> Editor::scrollMarkerBreakpoints() const
{
    QList<EditorMarkerBreakpoint> items;
    if (const std::optional<QList<Breakpoint>> list = breakpoints()) {
        // No colour is passed on, so buildScrollMarkers uses its default blue for these.
        for (const Breakpoint& breakpoint : *list)
            items.append({ Index(breakpoint.line), std::nullopt });
    }
    return items;
}

// To be called after the breakpoints have changed, since the scroll markers are rebuilt from the
// current list. Without a view manager only the editor itself is repainted.
void Editor::didChangeBreakpoints()
{
    update();
    if (EditorViewManager* manager = viewManager()) {
        // The gutter lays its markers out again before it draws.
        if (EditorRulerView* gutter = manager->rulerView())
            gutter->breakpointsDidChange();
        manager->updateScrollMarkers();
    }
}

} // namespace qv

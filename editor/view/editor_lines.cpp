// The editor's line table, brought up to date from the history at each query, and jumping to ranges.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>

namespace qv {

UTF8StringLineTableText Editor::lineText() const
{
    static const UTF8String empty;
    return UTF8StringLineTableText(m_textStorage ? m_textStorage->string().utf8String() : empty);
}

const LineTable& Editor::lines()
{
    const Index now = m_history.historyIndex();
    if (now == m_linesLastUpdatedHistoryIndex)
        return m_lines;
    Index delta = 0;
    const Range changed = m_history.accumulatedChangedRange(m_linesLastUpdatedHistoryIndex, now, &delta);
    // Recorded before the edit is applied, so that the lookups of applying it find nothing pending.
    m_linesLastUpdatedHistoryIndex = now;
    if (changed.isValid())
        m_lines.updateLinesForEdit(lineText(), changed, delta);
    return m_lines;
}

Index Editor::numberOfLines()
{
    return lines().numberOfLines();
}

Index Editor::lineLocationForLineIndex(Index lineIndex)
{
    return lines().lineLocation(lineIndex);
}

Range Editor::lineRangeForLineIndex(Index lineIndex)
{
    return lines().lineRange(lineText(), lineIndex);
}

Index Editor::lineIndexForCharacterIndex(Index characterIndex)
{
    const LineTable& table = lines();
    // The caret's line is asked for several times per key: the line answered last is tried before the search.
    if (m_lastFoundLineIndex < table.numberOfLines()) {
        const Range line = table.lineRange(lineText(), m_lastFoundLineIndex);
        if (characterIndex >= line.location && characterIndex - line.location < line.length)
            return m_lastFoundLineIndex;
    }
    m_lastFoundLineIndex = table.lineIndexForCharacterIndex(lineText(), characterIndex);
    return m_lastFoundLineIndex;
}

Index Editor::lineIndexForCharacterIndex(Index characterIndex, Range lineIndexes)
{
    const LineTable& table = lines();
    return table.lineIndexForCharacterIndex(lineText(), characterIndex, lineIndexes);
}

void Editor::jumpToRange(Range range, bool highlight, bool center, bool flashAnnotations)
{
    jumpToRange(range, true, highlight, center, false, flashAnnotations);
}

void Editor::jumpToRange(
    Range range, bool select, bool highlight, bool center, bool centerIfScrolled, bool flashAnnotations)
{
    const Index length = m_textStorage ? m_textStorage->length() : 0;
    const Index location = std::clamp<Index>(range.location, 0, length);
    const Range safe { location, std::clamp<Index>(range.length, 0, length - location) };
    NotificationCenter::defaultCenter().post(
        EditorWillJumpNotification, this, { { QStringLiteral("range"), QVariant::fromValue(safe) } });

    bool centre = center;
    if (centerIfScrolled && !centre) {
        const bool recent = m_lastVisibilityChangeDate.isValid()
            && m_lastVisibilityChangeDate.msecsTo(QDateTime::currentDateTime()) < 1000;
        centre = !isVisible() || recent;
    }
    const QPointF origin = visibleRect().topLeft();
    if (select) {
        setSelectedRange(safe);
        setFocus(Qt::OtherFocusReason);
        scrollSelectionToVisible();
    } else if (!centre) {
        scrollRangeToVisible(safe);
    }
    if (centre || (centerIfScrolled && visibleRect().topLeft() != origin))
        scrollRangeToCenterVertically(safe);
    if (highlight)
        showFindIndicatorForRange(safe);
    if (flashAnnotations) {
        const Index line = lineIndexForCharacterIndex(safe.location);
        // A line scrolled to just now has not been drawn: its annotations get their view at once.
        if (!annotationViews().contains(line))
            layoutAnnotationsForLineIndex(line, false, true, false);
        if (EditorAnnotationView* view = annotationViews().value(line))
            view->flash(this);
    }
}

} // namespace qv

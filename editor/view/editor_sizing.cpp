// The editor's size limits and deferred resizes, the room its text uses, and paragraph styles.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/x_advancement.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <cmath>

namespace qv {

void Editor::setMaxSize(QSizeF)
{
    TextView::setMaxSize(QSizeF(1e15, 1e15));
}

void Editor::setConstrainedFrameSize(QSizeF size)
{
    // The manager sets the width; the text sets the height.
    size.setWidth(frame().width());
    if (m_isLiveScrolling > 0 || !m_viewManager) {
        performBlockAfterEvent(
            QStringLiteral("setConstrainedFrameSize"), EditorEventGroupingActivity::SelectionAndState, {});
        TextView::setConstrainedFrameSize(size);
    } else {
        // Several size changes within one event collapse into one, made after the event's edits. The
        // width is the one the manager has given the frame by then: a window laid out meanwhile (a file
        // opened into a new window) has widened the frame since the text asked for its height.
        performBlockAfterEvent(QStringLiteral("setConstrainedFrameSize"), EditorEventGroupingActivity::SelectionAndState,
            [this, height = size.height()] { TextView::setConstrainedFrameSize(QSizeF(frame().width(), height)); });
        m_needsToRestoreScrollPosition = true;
    }
    restoreScrollPosition();
}

void Editor::setFrameSize(QSizeF size)
{
    if (size == frame().size())
        return;
    TextView::setFrameSize(size);
    if (m_viewManager)
        m_viewManager->updateViews();
}

QSizeF Editor::usageSize() const
{
    QSizeF size = bounds().size();
    if (!m_wrapsLines) {
        if (EditorLayoutManager* lm = editorLayoutManager())
            size.setWidth(lm->noWrapMaxX() + 2 * textContainerInset().width());
    }
    return size;
}

QSizeF Editor::realUsageSize()
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return {};
    const QPointF origin = textContainerOrigin();
    lm->ensureLayoutForBoundingRect(documentVisibleRectInEditor().translated(-origin), textContainer());
    const QRectF used = lm->usedRectForTextContainer(textContainer()).translated(origin);
    return QSizeF(used.right(), used.bottom());
}

double Editor::wrappedLineHeadIndent(QStringView leading, Index tabWidth, double level, double xAdvance)
{
    tabWidth = std::max<Index>(1, tabWidth);
    Index columns = 0;
    for (const QChar c : leading) {
        if (c == u' ')
            ++columns;
        else if (c == u'\t')
            columns = (columns / tabWidth + 1) * tabWidth;
        else
            break;
    }
    const double levels = double(columns / tabWidth);
    return std::min(600.0, std::max(0.0, levels + level) * double(tabWidth) * xAdvance);
}

void Editor::updateParagraphStyleAttributeInRange(ScopedTextStorage& storage, Range range, Range* invalidationRange)
{
    const TextString& string = storage.string();
    const Index length = storage.length();
    const Range clamped { std::clamp<Index>(range.location, 0, length),
        std::clamp<Index>(range.length, 0, length - std::clamp<Index>(range.location, 0, length)) };
    const bool indent = m_preferences && m_preferences->indentWrappedLines();
    const QFont font = m_preferences ? m_preferences->font() : this->font();
    const double xAdvance = xAdvancement(font).width();
    ParagraphStyle base;
    base.defaultTabInterval = double(m_tabMode.width) * xAdvance;
    if (!indent) {
        // Every paragraph has the same style: the range asked for is all there is to do, which keeps a key
        // in a very long line from reading the whole line to find its paragraph.
        if (invalidationRange) {
            *invalidationRange = clamped;
            return;
        }
        storage.setDefaultParagraphStyle(base);
        if (clamped.length > 0)
            storage.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(base), clamped);
        return;
    }
    Range paragraphs = string.paragraphRangeForRange(clamped);
    // A paragraph whose start is hidden joins the one before it on screen.
    while (paragraphs.location > 0 && !m_hiddenRanges.isEmpty()) {
        const Range hidden = m_hiddenRanges.enclosingCharacterIndex(paragraphs.location - 1, length);
        if (!hidden.isValid())
            break;
        const Range before = string.paragraphRangeForRange({ paragraphs.location - 1, 0 });
        paragraphs = unionRange(paragraphs, before);
    }
    if (invalidationRange) {
        *invalidationRange = paragraphs;
        return;
    }
    if (paragraphs.length == 0)
        return;
    storage.setDefaultParagraphStyle(base);
    const double level = m_preferences->indentWrappedLinesLevel();
    Index start = paragraphs.location;
    while (start < paragraphs.end()) {
        const Range paragraph = string.paragraphRangeForRange({ start, 0 });
        Index from = paragraph.location;
        // Hidden text before the indentation is skipped, unless a cell stands at its start.
        while (from < paragraph.end()) {
            EditorPlaceholderCell* cell = nullptr;
            const Range hidden = m_hiddenRanges.enclosingCharacterIndex(from, length, &cell);
            if (!hidden.isValid() || (cell && hidden.location == from))
                break;
            from = hidden.end();
        }
        const Index count = std::min<Index>(paragraph.end() - from, 256);
        const QString leading = count > 0 ? string.substringWithRange({ from, count }) : QString();
        ParagraphStyle style = base;
        style.headIndent = wrappedLineHeadIndent(leading, Index(m_tabMode.width), level, xAdvance);
        storage.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style), paragraph);
        if (paragraph.end() <= start)
            break;
        start = paragraph.end();
    }
}

} // namespace qv

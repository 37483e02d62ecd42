// Temporary attributes, display invalidation and drawing.

#include "platform/text/detail/shaped_paragraph.h"
#include "platform/text/layout_manager.h"
#include "platform/text/run_styles.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <optional>
#include <vector>

namespace qv {

using detail::LineFragment;
using detail::ShapedParagraph;

namespace {

QColor colorIn(const Attributes& attributes, const QString& name, const QColor& fallback = {})
{
    const auto it = attributes.constFind(name);
    if (it != attributes.constEnd() && it->canConvert<QColor>())
        return it->value<QColor>();
    return fallback;
}

// Rounds a rect outward to whole device pixels, so that adjacent selection rects meet.
QRectF alignedToPixels(QRectF rect)
{
    const double left = std::floor(rect.left()), top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

// Pieces of lines gathered by colour and drawn one colour at a time. Coloured code has hundreds of runs
// a screen in a few colours; each drawing call sets the pen and prepares the engine's glyphs anew.
class GlyphBatches {
public:
    // The glyphs, placed relative to origin, in the colour; the template gives the raw font (rawFont, its
    // own, read once) and flags.
    void add(const QColor& colour, const QGlyphRun& model, const QRawFont& rawFont, const quint32* indexes,
        const QPointF* positions, int count, QPointF origin)
    {
        // Colours that draw alike batch together.
        const quint64 ink = colour.rgba64();
        Batch* batch = nullptr;
        for (Batch& b : m_batches) {
            if (b.ink == ink && b.model.flags() == model.flags() && b.rawFont == rawFont) {
                batch = &b;
                break;
            }
        }
        if (!batch)
            batch = &m_batches.emplace_back(Batch { colour, ink, model, rawFont, {}, {} });
        batch->indexes.insert(batch->indexes.end(), indexes, indexes + count);
        for (int i = 0; i < count; ++i)
            batch->positions.push_back(positions[i] + origin);
    }
    // Draws what was gathered (in the order the colours came) and forgets it.
    void draw(QPainter& painter)
    {
        for (Batch& batch : m_batches) {
            painter.setPen(batch.colour);
            QGlyphRun glyphs = batch.model;
            glyphs.setRawData(batch.indexes.data(), batch.positions.data(), int(batch.indexes.size()));
            painter.drawGlyphRun(QPointF(), glyphs);
        }
        m_batches.clear();
    }

private:
    struct Batch {
        QColor colour;
        quint64 ink;
        QGlyphRun model;
        QRawFont rawFont;
        std::vector<quint32> indexes;
        std::vector<QPointF> positions;
    };
    std::vector<Batch> m_batches;
};

// The glyphs of a line whose characters have one glyph each (tabs none, in visual order as in logical
// order), asked of the line once and cut into the pieces that several colours draw.
class LineGlyphs {
public:
    LineGlyphs(const ShapedParagraph& shaped, const QTextLine& line, int start, int length)
        : m_shaped(shaped)
        , m_line(line)
        , m_start(start)
        , m_length(length)
    {
    }

    // Adds the glyphs of display characters d0 to d1 (on the line) to the batches; false when the line's
    // glyphs do not follow its characters one for one, or draw decorations along their run.
    bool gather(int d0, int d1, const QColor& colour, QPointF origin, GlyphBatches& batches)
    {
        if (!m_shaped.unshapedAscii || !prepare())
            return false;
        const int g0 = glyphIndex(d0), g1 = glyphIndex(d1);
        // The slice, cut where the font changes.
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            const int from = std::max(g0, m_fonts[i].start);
            const int to = std::min(g1, i + 1 < m_fonts.size() ? m_fonts[i + 1].start : int(m_indexes.size()));
            if (from < to)
                batches.add(colour, m_fonts[i].glyphs, m_fonts[i].rawFont, m_indexes.constData() + from,
                    m_positions.constData() + from, to - from, origin);
        }
        return true;
    }

private:
    bool prepare()
    {
        if (m_state != State::Unknown)
            return m_state == State::Ready;
        m_state = State::Unusable;
        // The line's glyphs in runs of one font (tabs split them too); consecutive runs of one font join.
        const QList<QGlyphRun> runs = m_line.glyphRuns(m_start, m_length);
        if (runs.isEmpty())
            return false;
        for (const QGlyphRun& run : runs) {
            // Underlines and the like are drawn along a run's glyphs, which batches would join across lines.
            if (run.overline() || run.underline() || run.strikeOut())
                return false;
            QRawFont rawFont = run.rawFont();
            if (m_fonts.empty() || rawFont != m_fonts.back().rawFont || run.flags() != m_fonts.back().glyphs.flags())
                m_fonts.push_back({ int(m_indexes.size()), run, std::move(rawFont) });
            m_indexes += run.glyphIndexes();
            m_positions += run.positions();
        }
        // Tabs make no glyphs; every other character exactly one.
        const QString text = m_shaped.layout.text();
        m_tabsBefore.assign(std::size_t(m_length) + 1, 0);
        for (int i = 0; i < m_length; ++i)
            m_tabsBefore[std::size_t(i) + 1]
                = m_tabsBefore[std::size_t(i)] + (text.at(m_start + i) == u'\t' ? 1 : 0);
        if (m_indexes.size() != m_length - m_tabsBefore.back())
            return false;
        m_state = State::Ready;
        return true;
    }
    int glyphIndex(int display) const
    {
        const int relative = std::clamp(display - m_start, 0, m_length);
        return relative - m_tabsBefore[std::size_t(relative)];
    }

    enum class State { Unknown, Ready, Unusable };
    const ShapedParagraph& m_shaped;
    const QTextLine& m_line;
    const int m_start, m_length; // the line's place in the display string
    State m_state = State::Unknown;
    // Where each font's glyphs start, and a run of them (for its raw font and flags).
    struct Font {
        int start;
        QGlyphRun glyphs;
        QRawFont rawFont;
    };
    std::vector<Font> m_fonts;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
    std::vector<int> m_tabsBefore;
};

} // namespace

// ---- temporary attributes ----

void LayoutManager::addTemporaryAttribute(const QString& name, const QVariant& value, Range range)
{
    addTemporaryAttributes({ { name, value } }, range);
}

void LayoutManager::addTemporaryAttributes(const Attributes& added, Range range)
{
    forgetDrawingRuns();
    range = glyphRangeForCharacterRange(range, nullptr);
    std::vector<std::pair<Range, Attributes>> runs;
    m_temporaryAttributes.forEach(range, [&](Range run, const Attributes& attributes) {
        Attributes merged = attributes;
        for (auto it = added.constBegin(); it != added.constEnd(); ++it)
            merged.insert(it.key(), it.value());
        runs.emplace_back(run, merged);
    });
    for (const auto& [run, attributes] : runs)
        m_temporaryAttributes.setValue(run, attributes);
    invalidateDisplayForCharacterRange(range);
}

void LayoutManager::setTemporaryAttributes(const Attributes& attributes, Range range)
{
    forgetDrawingRuns();
    range = glyphRangeForCharacterRange(range, nullptr);
    m_temporaryAttributes.setValue(range, attributes);
    invalidateDisplayForCharacterRange(range);
}

void LayoutManager::removeTemporaryAttribute(const QString& name, Range range)
{
    forgetDrawingRuns();
    range = glyphRangeForCharacterRange(range, nullptr);
    std::vector<std::pair<Range, Attributes>> runs;
    m_temporaryAttributes.forEach(range, [&](Range run, const Attributes& attributes) {
        if (attributes.contains(name)) {
            Attributes reduced = attributes;
            reduced.remove(name);
            runs.emplace_back(run, reduced);
        }
    });
    for (const auto& [run, attributes] : runs)
        m_temporaryAttributes.setValue(run, attributes);
    if (!runs.empty())
        invalidateDisplayForCharacterRange(range);
}

Attributes LayoutManager::temporaryAttributesAtCharacterIndex(Index index, Range* effective) const
{
    if (index < 0 || index >= m_temporaryAttributes.length()) {
        if (effective)
            *effective = { index, 0 };
        return {};
    }
    return m_temporaryAttributes.valueAt(index, effective);
}

QVariant LayoutManager::temporaryAttribute(const QString& name, Index index, Range* effective) const
{
    return temporaryAttributesAtCharacterIndex(index, effective).value(name);
}

// ---- display ----

void LayoutManager::invalidateDisplayForCharacterRange(Range range)
{
    TextView* view = firstTextView();
    if (!view || !m_textStorage)
        return;
    const Index length = numberOfGlyphs();
    double top = m_paragraphs.height();
    double bottom = top;
    if (!m_paragraphs.isEmpty() && range.location < length) {
        const Position first = m_paragraphs.findByIndex(range.location);
        const Position last = m_paragraphs.findByIndex(std::max(range.location, range.end() - 1));
        top = first.top;
        bottom = last.top + m_paragraphs.at(last).height;
    }
    if (range.end() >= length) {
        const QRectF extra = extraLineFragmentRect();
        bottom = std::max(bottom, extra.isNull() ? bottom : extra.bottom());
        // Text that got shorter leaves its old lines below: redraw to the bottom of the view.
        bottom = std::max(bottom, view->bounds().bottom() - view->textContainerOrigin().y());
    }
    const QPointF origin = view->textContainerOrigin();
    view->setNeedsDisplayInRect(
        QRectF(-origin.x(), top, view->bounds().width(), bottom - top).translated(origin), true);
}

// ---- drawing ----

LayoutManager::DrawingPasses::DrawingPasses(LayoutManager& layoutManager)
    : m_layoutManager(layoutManager)
{
    if (m_layoutManager.m_drawingPasses++ == 0)
        m_layoutManager.forgetDrawingRuns();
}

LayoutManager::DrawingPasses::~DrawingPasses()
{
    if (--m_layoutManager.m_drawingPasses == 0)
        m_layoutManager.forgetDrawingRuns();
}

Attributes LayoutManager::attributesForDrawingAtIndex(Index index, Range* effective, bool toScreen)
{
    const bool kept = toScreen && m_drawingPasses > 0;
    // The first pass walks the text forward, past every run kept; the next ones walk it again.
    if (kept && !m_drawingRuns.empty() && index < m_drawingRuns.back().run.end()) {
        const auto at = [&](std::size_t i) {
            m_drawingRunCursor = i;
            if (effective)
                *effective = m_drawingRuns[i].run;
            return m_drawingRuns[i].attributes;
        };
        for (std::size_t i = m_drawingRunCursor; i < std::min(m_drawingRunCursor + 2, m_drawingRuns.size()); ++i)
            if (m_drawingRuns[i].run.contains(index))
                return at(i);
        const auto after = std::upper_bound(m_drawingRuns.begin(), m_drawingRuns.end(), index,
            [](Index i, const DrawingRun& r) { return i < r.run.location; });
        if (after != m_drawingRuns.begin() && std::prev(after)->run.contains(index))
            return at(std::size_t(std::prev(after) - m_drawingRuns.begin()));
    }
    Range storageRun, temporaryRun;
    Attributes attributes = m_textStorage->attributesAtIndex(index, &storageRun);
    const Attributes& temporary = m_temporaryAttributes.valueAt(index, &temporaryRun);
    for (auto it = temporary.constBegin(); it != temporary.constEnd(); ++it)
        attributes.insert(it.key(), it.value());
    Range run = intersectionRange(storageRun, temporaryRun);
    if (m_delegate) {
        // The delegate narrows the run it is given; one that leaves it alone answers for the whole run,
        // so a line is drawn in as few pieces as its attributes allow.
        Range delegateRun = run.contains(index) ? run : Range { index, 1 };
        if (auto answer
            = m_delegate->layoutManagerShouldUseTemporaryAttributes(this, attributes, toScreen, index, &delegateRun)) {
            attributes = *answer;
            if (delegateRun.contains(index))
                run = intersectionRange(run, delegateRun);
            else
                run = { index, 1 };
        }
    }
    if (run.length <= 0)
        run = { index, 1 };
    if (effective)
        *effective = run;
    if (kept) {
        // Kept where it overlaps none kept before.
        if (m_drawingRuns.empty() || m_drawingRuns.back().run.end() <= run.location) {
            m_drawingRunCursor = m_drawingRuns.size();
            m_drawingRuns.push_back({ run, attributes });
        } else {
            const auto after = std::upper_bound(m_drawingRuns.begin(), m_drawingRuns.end(), run.location,
                [](Index i, const DrawingRun& r) { return i < r.run.location; });
            if ((after == m_drawingRuns.begin() || std::prev(after)->run.end() <= run.location)
                && after->run.location >= run.end())
                m_drawingRunCursor
                    = std::size_t(m_drawingRuns.insert(after, { run, attributes }) - m_drawingRuns.begin());
        }
    }
    return attributes;
}

void LayoutManager::drawBackgroundForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!m_textStorage)
        return;
    range = glyphRangeForCharacterRange(range, nullptr);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (Index position = range.location; position < range.end();) {
        Range run;
        const Attributes attributes = attributesForDrawingAtIndex(position, &run);
        const Index end = std::min(run.end(), range.end());
        const QColor background = colorIn(attributes, BackgroundColorAttributeName);
        if (background.isValid()) {
            for (const QRectF& rect :
                rectArrayForCharacterRange({ position, end - position }, Range::invalid(), m_container.get()))
                painter.fillRect(alignedToPixels(rect.translated(origin)), background);
        }
        position = end;
    }
    if (TextView* view = firstTextView()) {
        QColor color = colorIn(view->selectedTextAttributes(), BackgroundColorAttributeName,
            view->palette().color(QPalette::Active, QPalette::Highlight));
        if (!view->hasFocus())
            color = view->palette().color(QPalette::Inactive, QPalette::Highlight);
        for (const Range selected : view->selectedRangesForLayoutManager()) {
            const Range visible = intersectionRange(selected, { range.location, std::max<Index>(range.length, 1) });
            if (selected.length == 0 || visible.length == 0)
                continue;
            for (const QRectF& rect : rectArrayForCharacterRange(visible, selected, m_container.get()))
                painter.fillRect(alignedToPixels(rect.translated(origin)), color);
        }
    }
    painter.restore();
}

QList<QGlyphRun> LayoutManager::glyphRunsForCharacterRange(Range range)
{
    QList<QGlyphRun> runs;
    if (!m_textStorage || m_paragraphs.isEmpty() || range.length == 0)
        return runs;
    ensureLayoutForCharacterRange(range);
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && p.start < range.end();
         m_paragraphs.advance(p)) {
        const std::shared_ptr<ShapedParagraph> keep = shaped(p);
        if (!keep)
            continue;
        const Lines lines = linesOf(p);
        for (const LineFragment& fragment : *lines.fragments) {
            const Range part = intersectionRange(lines.glyphRange(fragment), range);
            if (part.length == 0)
                continue;
            const int d0 = keep->charToDisplay[std::size_t(part.location - p.start)];
            const int d1 = keep->charToDisplay[std::size_t(part.end() - p.start)];
            if (d1 > d0)
                runs += keep->layout.lineAt(fragment.line).glyphRuns(d0, d1 - d0);
        }
    }
    return runs;
}

namespace {

// The characters of a long line of one glyph per character that can show between left and right (the
// line's own x): a line of thousands of glyphs draws only those that meet the area being drawn.
Range visibleCharacters(
    ShapedParagraph& shaped, int lineNumber, Index paragraphStart, Range fragmentRange, double left, double right)
{
    constexpr int LongLine = 512;
    // Glyphs that overhang their advance (italics, wide fallback glyphs) may reach this many characters' worth.
    constexpr int Slack = 4;
    const QTextLine line = shaped.layout.lineAt(lineNumber);
    if (!shaped.unshapedAscii || line.textLength() < LongLine)
        return fragmentRange;
    const int lineStart = line.textStart(), lineEnd = lineStart + line.textLength();
    // An edge past either end of the line needs no walk over its glyphs (such a line runs left to right).
    const int from = left <= line.x()
        ? lineStart
        : std::max(lineStart, shaped.cursorAtX(lineNumber, left, QTextLine::CursorBetweenCharacters) - Slack);
    const int to = right >= line.x() + line.naturalTextWidth()
        ? lineEnd
        : std::min(lineEnd, shaped.cursorAtX(lineNumber, right, QTextLine::CursorBetweenCharacters) + Slack);
    if (to <= from)
        return { fragmentRange.location, 0 };
    const Index start = from == lineStart ? fragmentRange.location : paragraphStart + shaped.displayToChar[std::size_t(from)];
    const Index end = to == lineEnd ? fragmentRange.end() : paragraphStart + shaped.displayToChar[std::size_t(to)];
    return { start, std::max<Index>(0, end - start) };
}

} // namespace

void LayoutManager::drawGlyphsForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!m_textStorage || m_paragraphs.isEmpty())
        return;
    range = glyphRangeForCharacterRange(range, nullptr);
    if (range.length == 0)
        return;
    ensureLayoutForCharacterRange(range);
    painter.save();
    // Pieces of lines in one colour are drawn together; whatever else is drawn over glyphs (underlines,
    // cells) first draws the pieces gathered before it, so that it still lies over them.
    GlyphBatches batches;
    RunStyles& styles = runStyles();
    styles.trim();
    // What is being drawn: the painter's clip, else (Qt clips a paint event to its region itself) the view's
    // rects being drawn; nothing outside a paint of either.
    std::optional<QRectF> clip;
    if (painter.hasClipping())
        clip = painter.clipBoundingRect();
    else if (TextView* view = firstTextView()) {
        for (const QRectF& rect : view->getRectsBeingDrawn())
            clip = clip ? clip->united(rect) : rect;
    }
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && p.start < range.end();
         m_paragraphs.advance(p)) {
        // Held here: drawing cells may shape other paragraphs and push this one out of the cache.
        const std::shared_ptr<ShapedParagraph> keep = shaped(p);
        if (!keep)
            continue;
        const Lines lines = linesOf(p);
        const QPointF paragraphOrigin = origin + QPointF(0, p.top);
        for (const LineFragment& fragment : *lines.fragments) {
            const Range fragmentRange = lines.glyphRange(fragment);
            Range drawn = intersectionRange(fragmentRange, range);
            if (drawn.length == 0)
                continue;
            const QTextLine line = keep->layout.lineAt(fragment.line);
            const int lineStart = line.textStart(), lineEnd = lineStart + line.textLength();
            if (clip)
                drawn = intersectionRange(drawn, visibleCharacters(*keep, fragment.line, p.start, fragmentRange,
                                                      clip->left() - paragraphOrigin.x(), clip->right() - paragraphOrigin.x()));
            if (drawn.length == 0)
                continue;
            LineGlyphs lineGlyphs(*keep, line, lineStart, lineEnd - lineStart);
            for (Index position = drawn.location; position < drawn.end();) {
                Range run;
                const RunStyles::Style& style = styles.of(attributesForDrawingAtIndex(position, &run));
                // Copied: drawing a cell may draw text again and change the styles.
                const QColor colour = style.colour;
                const int underline = style.underline;
                const TextAttachmentPointer attachment = style.attachment;
                const Index end = std::min(run.end(), drawn.end());
                const int d0 = keep->charToDisplay[std::size_t(position - p.start)];
                const int d1 = keep->charToDisplay[std::size_t(end - p.start)];
                if (d1 > d0) {
                    // Pieces of a line of one glyph per character are slices of the line's glyphs, drawn
                    // in batches; other lines draw whole runs by themselves and parts by their glyph runs
                    // (asking for glyph runs resolves the fonts and builds a raw font at every call).
                    const bool wholeLine = d0 == lineStart && d1 == lineEnd;
                    if (!lineGlyphs.gather(d0, d1, colour, paragraphOrigin, batches)) {
                        painter.setPen(colour);
                        if (wholeLine)
                            line.draw(&painter, paragraphOrigin);
                        else
                            for (const QGlyphRun& glyphs : line.glyphRuns(d0, d1 - d0))
                                painter.drawGlyphRun(paragraphOrigin, glyphs);
                    }
                }
                if (underline != 0) {
                    batches.draw(painter);
                    drawUnderlineForGlyphRange(painter, { position, end - position }, underline,
                        fragment.rect.height() - fragment.baselineOffset, lines.absolute(fragment.rect), fragmentRange,
                        origin);
                }
                if (attachment && attachment->attachmentCell()) {
                    batches.draw(painter);
                    for (Index i = position; i < end; ++i) {
                        if (m_textStorage->string().characterAtIndex(i) != AttachmentCharacter)
                            continue;
                        // The cell's frame is relative to its place on the baseline, y up.
                        const QPointF position(
                            xForIndex(lines, fragment, i) - fragment.rect.x(), fragment.baselineOffset);
                        const QRectF relative = attachment->attachmentCell()->cellFrameForTextContainer(
                            m_container.get(), lines.absolute(fragment.rect), position, i);
                        const double baseline = p.top + fragment.rect.top() + fragment.baselineOffset;
                        const QRectF frame(fragment.rect.x() + position.x() + relative.x(),
                            baseline - relative.y() - relative.height(), relative.width(), relative.height());
                        showAttachmentCell(painter, attachment->attachmentCell(), frame.translated(origin), i);
                    }
                }
                position = end;
            }
        }
    }
    batches.draw(painter);
    painter.restore();
}

void LayoutManager::drawUnderlineForGlyphRange(QPainter& painter, Range range, int underlineType, double baselineOffset,
    QRectF fragmentRect, Range, QPointF origin)
{
    if (range.length == 0 || underlineType == UnderlineStyleNone)
        return;
    Range run;
    const Attributes attributes = attributesForDrawingAtIndex(range.location, &run);
    const QColor color = colorIn(
        attributes, UnderlineColorAttributeName, colorIn(attributes, ForegroundColorAttributeName, Qt::black));
    const QFontMetricsF metrics(fontIn(attributes));
    const QRectF box = boundingRectForGlyphRange(range, m_container.get());
    const double thickness = std::max(1.0, metrics.lineWidth()) * (underlineType == UnderlineStyleThick ? 2 : 1);
    const double y = fragmentRect.bottom() - baselineOffset + std::max(1.0, metrics.underlinePos());
    painter.fillRect(QRectF(box.left(), y, box.width(), thickness).translated(origin), color);
    if (underlineType == UnderlineStyleDouble)
        painter.fillRect(QRectF(box.left(), y + 2 * thickness, box.width(), thickness).translated(origin), color);
}

void LayoutManager::showAttachmentCell(QPainter& painter, TextAttachmentCell* cell, QRectF rect, Index characterIndex)
{
    if (cell)
        cell->drawWithFrame(painter, rect, firstTextView(), characterIndex, this);
}

} // namespace qv

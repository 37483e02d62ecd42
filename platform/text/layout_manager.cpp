// Objects and settings, glyphs, paragraphs and edits, layout, line fragments.

#include "platform/text/layout_manager.h"

#include "platform/large_buffer.h"
#include "platform/text/detail/shaped_paragraph.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {

using detail::LineFragment;
using detail::Paragraph;
using detail::ParagraphId;
using detail::ShapedParagraph;

LayoutManager::LayoutManager()
    : m_typesetter(std::make_unique<Typesetter>())
    , m_glyphKinds(OrdinaryGlyph)
{
    // The typesetter works through this back pointer; setTypesetter() sets it in the same way on a
    // replacement.
    m_typesetter->m_layoutManager = this;
    // One row of the default font is the estimated row height until setGlyphsPerLineEstimate()
    // gives another.
    m_offsetPerLine = defaultLineHeightForFont(defaultFont());
}

// The storage and the container both know this object, so each is told to let go before it is
// gone. The container itself is still owned here and is destroyed with the members, after this
// body.
LayoutManager::~LayoutManager()
{
    if (m_textStorage)
        m_textStorage->removeLayoutManager(this);
    if (m_container)
        m_container->setLayoutManager(nullptr);
}

QFont LayoutManager::defaultFont()
{
    return QGuiApplication::font();
}

// Falls back to the default font when the attribute is missing and also when its value does not
// convert to a QFont.
QFont LayoutManager::fontIn(const Attributes& attributes)
{
    const auto it = attributes.constFind(FontAttributeName);
    if (it != attributes.constEnd() && it->canConvert<QFont>())
        return it->value<QFont>();
    return defaultFont();
}

// ---- objects and settings ----

void LayoutManager::replaceTextStorage(TextStorage* storage)
{
    // m_textStorage is not assigned here: the change goes through the storages' own lists of
    // layout managers, and setTextStorage() is what stores the pointer and rebuilds. A null
    // storage only detaches the old one.
    if (storage == m_textStorage)
        return;
    if (m_textStorage)
        m_textStorage->removeLayoutManager(this);
    if (storage)
        storage->addLayoutManager(this);
}

// Stores the pointer and starts afresh. It does not register with the storage;
// replaceTextStorage() is the entry for that.
void LayoutManager::setTextStorage(TextStorage* storage)
{
    m_textStorage = storage;
    rebuildAll();
}

// Takes ownership, and holds one container at a time: a second call detaches the first and then
// destroys it in reset(). With null there is no container, and the text is laid out unwrapped, as
// wraps() and containerWidth() tell.
void LayoutManager::addTextContainer(TextContainer* container)
{
    if (m_container.get() == container)
        return;
    if (m_container)
        m_container->setLayoutManager(nullptr);
    m_container.reset(container);
    if (container)
        container->setLayoutManager(this);
    textContainerChangedGeometry(container);
}

// Gives the container up without destroying it; from here on the caller owns it. release() empties
// m_container first, so setLayoutManager(nullptr) runs when this object no longer holds it.
// Another container than the one held is ignored.
void LayoutManager::releaseTextContainer(TextContainer* container)
{
    if (m_container.get() != container)
        return;
    m_container.release()->setLayoutManager(nullptr);
}

QList<TextContainer*> LayoutManager::textContainers() const
{
    return m_container ? QList<TextContainer*> { m_container.get() } : QList<TextContainer*> {};
}

TextView* LayoutManager::firstTextView() const
{
    return m_container ? m_container->textView() : nullptr;
}

GlyphGenerator& LayoutManager::glyphGenerator() const
{
    return m_glyphGenerator ? *m_glyphGenerator : GlyphGenerator::sharedGlyphGenerator();
}

// Null goes back to the shared generator. The glyph kinds have a part in where paragraphs end, so
// the paragraphs are made again along with the glyphs.
void LayoutManager::setGlyphGenerator(GlyphGenerator* generator)
{
    m_glyphGenerator = generator;
    rebuildAll();
}

void LayoutManager::setTypesetter(std::unique_ptr<Typesetter> typesetter)
{
    m_typesetter = typesetter ? std::move(typesetter) : std::make_unique<Typesetter>();
    // Set before rebuildAll(), whose segmenting already asks the new typesetter what control
    // characters do.
    m_typesetter->m_layoutManager = this;
    rebuildAll();
}

bool LayoutManager::hasNonContiguousLayout() const
{
    return m_allowsNonContiguousLayout;
}

void LayoutManager::setUsesFontLeading(bool uses)
{
    if (uses == m_usesFontLeading)
        return;
    m_usesFontLeading = uses;
    // Leading is part of a row's height, so the whole text loses its layout. The paragraphs keep
    // their last heights as estimates until they are laid out again.
    invalidateLayoutForCharacterRange({ 0, numberOfGlyphs() }, nullptr);
}

void LayoutManager::setGlyphsPerLineEstimate(Index glyphsPerLine, double offsetPerLineEstimate)
{
    // At least 1, because estimatedHeight() divides by it.
    m_glyphsPerLine = std::max<Index>(1, glyphsPerLine);
    m_offsetPerLine = offsetPerLineEstimate;
    // New estimates above the band move the paragraphs in it, so its bounds no longer say what is
    // laid out.
    m_laidOutBand.forget();
    layoutChanged();
    // Paragraphs not laid out take the new estimate.
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p)) {
        // A laid-out paragraph keeps its measured height, which is better than an estimate.
        if (!m_paragraphs.at(p).laidOut)
            m_paragraphs.setHeight(p, estimatedHeight(m_paragraphs.at(p).length));
    }
}

double LayoutManager::defaultLineHeightForFont(const QFont& font) const
{
    const QFontMetricsF metrics(font);
    // A font with negative leading counts as having none, so that its rows are not squeezed below
    // ascent plus descent.
    return metrics.ascent() + metrics.descent() + (m_usesFontLeading ? std::max(0.0, metrics.leading()) : 0);
}

double LayoutManager::defaultBaselineOffsetForFont(const QFont& font) const
{
    return QFontMetricsF(font).ascent();
}

double LayoutManager::containerWidth() const
{
    return m_container ? m_container->size().width() : TextContainer::LargeDimension;
}

bool LayoutManager::wraps() const
{
    return m_container && m_container->wrapsLines();
}

double LayoutManager::estimatedHeight(Index length) const
{
    // Without wrapping a paragraph is one row, however long.
    if (!wraps())
        return m_offsetPerLine;
    // Rounded up to whole rows: 200 characters at 80 to a row give (200 + 79) / 80 = 3 rows. An
    // empty length still counts as one.
    return m_offsetPerLine * double(std::max<Index>(1, (length + m_glyphsPerLine - 1) / m_glyphsPerLine));
}

// ---- glyphs ----

Index LayoutManager::numberOfGlyphs() const
{
    return m_textStorage ? m_textStorage->length() : 0;
}

// An invalid index yields OrdinaryGlyph as well, so a caller that may pass one has to look at
// isValid.
Glyph LayoutManager::glyphAtIndex(Index glyphIndex, bool* isValid) const
{
    const bool valid = isValidGlyphIndex(glyphIndex);
    if (isValid)
        *isValid = valid;
    return valid ? m_glyphKinds.valueAt(glyphIndex) : OrdinaryGlyph;
}

bool LayoutManager::isNullGlyph(Index index) const
{
    // While the kinds are a single ordinary run, the answer is false for every index, without
    // looking the index up. This is the common case and segment() asks per character.
    return m_glyphKinds.runCount() > 1 || m_glyphKinds.valueAt(0) != OrdinaryGlyph
        ? m_glyphKinds.valueAt(index) == NullGlyph
        : false;
}

// The tests go from strongest to weakest: a hidden control character reports Null, not
// ControlCharacter. Unlike glyphAtIndex(), an invalid index throws.
GlyphProperty LayoutManager::propertyForGlyphAtIndex(Index glyphIndex) const
{
    if (!isValidGlyphIndex(glyphIndex))
        throw RangeException(glyphIndex, numberOfGlyphs());
    if (isNullGlyph(glyphIndex))
        return GlyphProperty::Null;
    const TextString& string = m_textStorage->string();
    if (Typesetter::isControlCharacter(string.characterAtIndex(glyphIndex)))
        return GlyphProperty::ControlCharacter;
    // A character that does not begin its composed sequence, such as a combining mark after its
    // letter, belongs to the base before it.
    if (string.rangeOfComposedCharacterSequenceAtIndex(glyphIndex).location != glyphIndex)
        return GlyphProperty::NonBaseCharacter;
    return GlyphProperty::None;
}

// Glyph and character indexes are the same, so mapping means clipping to the text. In a text of
// 10, { 8, 5 } gives { 8, 2 } and { 12, 3 } gives the empty { 10, 0 }.
Range LayoutManager::glyphRangeForCharacterRange(Range range, Range* actual) const
{
    const Index length = numberOfGlyphs();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Range result { start, std::clamp<Index>(range.end(), start, length) - start };
    if (actual)
        *actual = result;
    return result;
}

Range LayoutManager::characterRangeForGlyphRange(Range range, Range* actual) const
{
    return glyphRangeForCharacterRange(range, actual);
}

// Receives the generator's glyphs, cut into stretches of one kind so that each stretch costs one
// write. It goes by characterIndex alone, which equals the glyph index here.
void LayoutManager::insertGlyphs(const Glyph* glyphs, Index length, Index glyphIndex, Index characterIndex)
{
    Index i = 0;
    while (i < length) {
        Index j = i + 1;
        while (j < length && glyphs[j] == glyphs[i])
            ++j;
        const Range range { characterIndex + i, j - i };
        // This method never lengthens the kinds: rebuildAll() and resegment() bring them to the
        // new text's length before they generate. A stretch reaching past that length is left out
        // whole.
        if (range.end() <= m_glyphKinds.length()) {
            // A stretch that lies in a run of the same kind already is not written again. With the
            // default generator, that is the usual outcome after the kinds were filled with
            // ordinary glyphs.
            Range current;
            if (m_glyphKinds.valueAt(range.location, &current) != glyphs[i] || !current.contains(range))
                m_glyphKinds.setValue(range, glyphs[i]);
        }
        i = j;
    }
}

// Needs a text storage, as the reference is made from the pointer; rebuildAll() and
// invalidateGlyphsForCharacterRange() test for one before they generate glyphs.
const AttributedString& LayoutManager::attributedString() const
{
    return *m_textStorage;
}

// ---- paragraphs and edits ----

std::vector<Paragraph> LayoutManager::segment(Range range, bool* endsWithBreak)
{
    // Cuts the stored text of range into paragraphs with estimated heights, no layout and no ids,
    // leaving the table alone. Indexes below are relative to range.location unless it is added.
    // endsWithBreak comes back true when the last paragraph has its terminator, and also for an
    // empty range.
    std::vector<Paragraph> paragraphs;
    const TextString& string = m_textStorage->string();
    const Index n = range.length;
    // Room for lines of 16 characters on average, so that a whole file's million lines are not moved
    // again at each growth; what stays unused is address space that is never touched.
    paragraphs.reserve(std::size_t(n / 16 + 1));
    adviseHugePages(paragraphs.data(), qsizetype(paragraphs.capacity() * sizeof(Paragraph)));
    // Lets text without hidden glyphs skip the look-up of the glyph kind for each character.
    const bool anyNull = m_glyphKinds.runCount() > 1 || (n > 0 && m_glyphKinds.valueAt(0) == NullGlyph);
    Index paragraphStart = 0;
    // Makes a paragraph from paragraphStart to end and starts the next one there, so the
    // paragraphs follow one another without gaps and their lengths add up to the range.
    auto close = [&](Index end) {
        Paragraph paragraph;
        paragraph.length = quint32(end - paragraphStart);
        paragraph.height = estimatedHeight(paragraph.length);
        paragraphs.push_back(paragraph);
        paragraphStart = end;
    };
    // Read a chunk at a time (and one unit beyond it, for a CR LF across its end), never the whole text.
    constexpr Index Chunk = 64 * 1024;
    std::vector<char16_t> units(std::size_t(std::min(n, Chunk) + 1));
    for (Index chunkStart = 0; chunkStart < n; chunkStart += Chunk) {
        const Index chunkLength = std::min(Chunk, n - chunkStart);
        // For 100000 characters the first pass reads 65537 units for its 65536, and the second the
        // remaining 34464, with nothing beyond them to read.
        const Index read = std::min(chunkLength + 1, n - chunkStart);
        string.getCharacters(units.data(), { range.location + chunkStart, read });
        // Room for the chunk's paragraphs at once: output of many short lines otherwise grows the list
        // one element at a time, copying it and touching fresh pages again and again.
        const std::size_t expected = paragraphs.size()
            + std::size_t(std::count(units.begin(), units.begin() + chunkLength, u'\n'))
            + std::size_t(chunkLength / LongParagraphPartLength) + 2;
        // Growing to at least double keeps the number of moves small when one chunk after another
        // needs more room.
        if (expected > paragraphs.capacity())
            paragraphs.reserve(std::max(expected, 2 * paragraphs.capacity()));
        for (Index k = 0; k < chunkLength; ++k) {
            const Index i = chunkStart + k;
            if (i - paragraphStart >= LongParagraphPartLength) {
                // The cut may lie before i. What is between them has been scanned already and held
                // no break, so the scan goes on at i while the new part starts at the cut.
                // partEnd() takes and returns indexes of the whole text, hence the additions.
                close(partEnd(string, range.location + paragraphStart, range.location + i) - range.location);
                paragraphs.back().continues = true;
            }
            const char16_t c = units[std::size_t(k)];
            const bool null = anyNull && isNullGlyph(range.location + i);
            if (!null && !Typesetter::isControlCharacter(c))
                continue;
            // The typesetter decides whether the character ends a paragraph. It is asked about
            // null glyphs too, whatever their character.
            const ControlCharacterAction action = m_typesetter->actionForControlCharacterAtIndex(range.location + i);
            if (action != ControlCharacterAction::ParagraphBreak && action != ControlCharacterAction::ContainerBreak)
                continue;
            // CR LF is one terminator: the paragraph ends after the LF.
            if (c == u'\r' && k + 1 < read && units[std::size_t(k + 1)] == u'\n'
                && !(anyNull && isNullGlyph(range.location + i + 1)))
                continue;
            // A terminator belongs to the paragraph it ends.
            close(i + 1);
        }
    }
    *endsWithBreak = paragraphStart == n;
    // The rest after the last break is a paragraph without a terminator.
    if (paragraphStart < n)
        close(n);
    return paragraphs;
}

// Chooses where a part that begins at start is cut, at limit or up to 256 characters before it.
// Given a limit above start, the result is above start too, so no part is empty and segment()
// always moves forward.
Index LayoutManager::partEnd(const TextString& string, Index start, Index limit)
{
    // After a space within the last few hundred characters: rows then break where wrapping might.
    constexpr Index Reach = 256;
    const Index from = std::max(start, limit - Reach);
    std::array<char16_t, Reach + 1> units {};
    // The unit at limit is read as well, because joins() looks at the unit after the cut. The
    // limit must therefore lie inside the text, not at its end.
    string.getCharacters(units.data(), { from, limit + 1 - from });
    const auto at = [&](Index index) { return units[std::size_t(index - from)]; };
    // Searches backward for the last blank, which stays with the earlier part: with a space at
    // 4090 and a limit of 4096 the cut is at 4091.
    for (Index end = limit; end > from; --end) {
        if (end > start + 1 && (at(end - 1) == u' ' || at(end - 1) == u'\t'))
            return end;
    }
    // Else not inside a surrogate pair or a CR LF, nor before a combining mark.
    const auto joins = [](char16_t c) {
        const QChar::Category category = QChar::category(c);
        return QChar::isLowSurrogate(c) || category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing
            || category == QChar::Mark_SpacingCombining;
    };
    // Steps back while the cut would split something, but no further than the units read, so the
    // loop ends even in a long run of combining marks.
    Index end = limit;
    while (end > from + 1 && end > start + 1 && (joins(at(end)) || at(end - 1) == u'\r'))
        --end;
    return end;
}

// Widens range to whole table entries, whether they are laid out or not; it lays nothing out
// itself.
Range LayoutManager::laidOutParagraphRangeForRange(Range range) const
{
    if (m_paragraphs.isEmpty())
        return { 0, 0 };
    Position p = m_paragraphs.findByIndex(range.location);
    const Index start = p.start;
    // The last character of the range decides, not its end: with paragraphs of 10 and 5
    // characters, { 3, 7 } gives { 0, 10 } and leaves the second out.
    const Position last = m_paragraphs.findByIndex(std::max(range.location, range.end() - 1));
    return { start, last.start + m_paragraphs.at(last).length - start };
}

// Throws away what was derived from the text and makes it anew, without laying anything out. The
// order matters: the kinds get their length first, since insertGlyphs() leaves out what reaches
// beyond it, then the generator fills them, and then segment() reads them. Temporary attributes
// are lost.
void LayoutManager::rebuildAll()
{
    layoutChanged();
    m_paragraphs.clear();
    m_laidOutBand.forget();
    forgetShapes();
    m_widestUsedWidth = 0;
    m_glyphKinds = detail::RunArray<Glyph>(OrdinaryGlyph);
    m_temporaryAttributes = detail::RunArray<Attributes>();
    forgetDrawingRuns();
    const Index length = numberOfGlyphs();
    if (m_textStorage) {
        m_glyphKinds.replace({ 0, 0 }, length, OrdinaryGlyph);
        m_temporaryAttributes.replace({ 0, 0 }, length, Attributes());
        Index glyphIndex = 0, characterIndex = 0;
        glyphGenerator().generateGlyphsForGlyphStorage(*this, length, &glyphIndex, &characterIndex);
        bool endsWithBreak = true;
        m_paragraphs.replace(m_paragraphs.begin(), 0, segment({ 0, length }, &endsWithBreak));
        m_segmentedParagraphCount += quint64(m_paragraphs.count());
    }
    // After the paragraphs are in place, because the extra line is put at the table's height.
    updateExtraLineFragment();
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

// Replaces the paragraphs an edit touches by newly segmented ones. The storage already holds the
// new text, while oldRange and the table are still in the old indexes; until
// m_paragraphs.replace() below, positions read from the table are old ones.
void LayoutManager::resegment(Range oldRange, Index delta)
{
    layoutChanged();
    const Index oldLength = m_paragraphs.length();
    // The edited stretch takes its new length as ordinary glyphs, ready for the generator to write
    // over.
    m_glyphKinds.replace(oldRange, oldRange.length + delta, OrdinaryGlyph);
    // Take the paragraphs around the edit, one character wider on both sides to catch joins and CR LF.
    const Index from = std::max<Index>(0, oldRange.location - 1);
    // Deleting a break at index 5 gives from 4 and to 7, so the paragraph it ended and the one
    // starting at 6 are both taken and can join.
    const Index to = std::min(oldLength, oldRange.end() + 1);
    // In an empty table the begin position is the end position too: nothing is taken, and the new
    // paragraphs are simply inserted.
    Position first = m_paragraphs.isEmpty() ? m_paragraphs.begin() : m_paragraphs.findByIndex(from);
    Position p = first;
    qsizetype count = 0;
    Index oldEnd = first.start;
    double oldHeight = 0;
    bool lastTakenContinues = false;
    // Counts the paragraph at p among those to replace and steps to the next. The table is not
    // changed yet; what is needed of the old entries is noted here.
    auto take = [&] {
        const Paragraph& paragraph = m_paragraphs.at(p);
        lastTakenContinues = paragraph.continues;
        oldHeight += paragraph.height;
        // Only a laid-out paragraph has a shape: the many never laid out (the head of a long output let
        // go at once) are not looked up.
        if (paragraph.laidOut)
            dropShaped(paragraph.id);
        ++count;
        m_paragraphs.advance(p);
    };
    // The count test takes the first paragraph even if it does not start before to.
    while (!m_paragraphs.isEnd(p) && (p.start < to || count == 0)) {
        oldEnd = p.start + m_paragraphs.at(p).length;
        take();
    }
    // The end of the taken paragraphs in new indexes: when they ended at 20 and the edit added 3
    // characters, the new text to segment ends at 23.
    Index newEnd = std::max(oldEnd + delta, oldRange.end() + delta);
    // Glyphs are generated for the taken paragraphs from their beginning, not just for the edited
    // characters, and before segment() reads their kinds.
    Index glyphIndex = first.start, characterIndex = first.start;
    glyphGenerator().generateGlyphsForGlyphStorage(*this, newEnd - first.start, &glyphIndex, &characterIndex);
    bool endsWithBreak = true;
    std::vector<Paragraph> items = segment({ first.start, newEnd - first.start }, &endsWithBreak);
    // A removed break joins the last new paragraph with the one after it. A part of a long paragraph
    // already went on in the next entry: that one stays as it is.
    while (!endsWithBreak && !lastTakenContinues && !m_paragraphs.isEnd(p)) {
        // The edit did not reach this paragraph, so its old length still holds in the new text.
        newEnd += m_paragraphs.at(p).length;
        take();
        items = segment({ first.start, newEnd - first.start }, &endsWithBreak);
    }
    if (!endsWithBreak && !items.empty() && !m_paragraphs.isEnd(p))
        items.back().continues = true;
    // Typing within paragraphs keeps their number: their old heights are the best estimates, so
    // that the text below does not move (and redraw) until layout says otherwise. (The paragraphs
    // taken are still in the table.)
    const bool heightsKept = items.size() == std::size_t(count);
    if (heightsKept) {
        // Old and new paragraphs are paired by their order: the second new one takes the second
        // old one's height.
        Position old = first;
        for (Paragraph& item : items) {
            item.height = m_paragraphs.at(old).height;
            m_paragraphs.advance(old);
        }
    }
    // The laid-out band: an edit below it leaves it alone; one inside it that keeps the heights leaves a
    // hole to lay out at the next question; one above it that keeps the heights moves nothing in it (but
    // a hole it has now lies at other indexes).
    if (m_laidOutBand.known() && first.top < m_laidOutBand.bottom()) {
        // In the coordinates from before the replacement, which the band's top and bottom are in
        // as well.
        const double replacedBottom = first.top + oldHeight;
        const bool above = first.top < m_laidOutBand.top() && replacedBottom <= m_laidOutBand.top();
        // A band that has a hole already is forgotten instead of being given a second one.
        if (!heightsKept || m_laidOutBand.hole())
            m_laidOutBand.forget();
        else if (!above)
            m_laidOutBand.setHole({ first.start, newEnd - first.start });
    }
    // Counted here because the next line moves items away.
    m_segmentedParagraphCount += quint64(items.size());
    m_paragraphs.replace(first, count, std::move(items));
    // Tells processEditingForTextStorage() and invalidateGlyphsForCharacterRange() from where to
    // draw again.
    m_lastResegmentedStart = first.start;
}

// Follows an edit the storage has already made. newCharRange is in the new indexes and delta is
// the change in length. Changed characters are segmented again; a change of attributes alone
// leaves the paragraphs as they are and takes their layout away.
void LayoutManager::processEditingForTextStorage(
    TextStorage* storage, int editMask, Range newCharRange, Index delta, Range)
{
    if (storage != m_textStorage || !newCharRange.isValid())
        return;
    forgetDrawingRuns();
    layoutChanged();
    // Measured before the table changes, to see afterwards whether the text below the edit has
    // moved.
    const double oldHeight = usedRectForTextContainer(m_container.get()).height();
    Index firstChanged = newCharRange.location;
    Index changedEnd = newCharRange.end();
    if (editMask & TextStorage::EditedCharacters) {
        // Back to the old indexes: 2 characters replaced by 5 at index 10 arrive as { 10, 5 } with
        // delta 3, which gives { 10, 2 }.
        const Range oldRange { newCharRange.location, newCharRange.length - delta };
        // The new characters start without temporary attributes, while those of the text after
        // them move along with it.
        m_temporaryAttributes.replace(oldRange, newCharRange.length, Attributes());
        resegment(oldRange, delta);
        firstChanged = m_lastResegmentedStart;
    } else {
        Range actual;
        invalidateLayoutForCharacterRange(newCharRange, &actual);
        firstChanged = actual.location;
        changedEnd = actual.end();
    }
    updateExtraLineFragment();
    const double newHeight = usedRectForTextContainer(m_container.get()).height();
    // A different height moves what is below the edit, so the display goes from the first changed
    // paragraph to the text's end. Otherwise the touched paragraphs are enough.
    if (newHeight != oldHeight)
        invalidateDisplayForCharacterRange(
            { firstChanged, numberOfGlyphs() - std::min(firstChanged, numberOfGlyphs()) });
    else {
        const Index start = std::min(firstChanged, numberOfGlyphs());
        // The character after the edit moved too: a deletion at a line's start (whose resegmenting starts
        // at the line before) redraws its own line, not only the one before.
        const Index end = std::max(changedEnd, newCharRange.end() + 1);
        invalidateDisplayForCharacterRange(
            laidOutParagraphRangeForRange({ start, std::clamp<Index>(end, start, numberOfGlyphs()) - start }));
    }
    // The view hears of the edit last, when the paragraphs and the extra line already fit the new
    // text.
    if (TextView* view = firstTextView())
        view->layoutManagerDidProcessEditing(editMask, newCharRange, delta);
}

void LayoutManager::invalidateGlyphsForCharacterRange(Range range, Index changeInLength, Range* actual)
{
    if (!m_textStorage)
        return;
    // range is the stretch before the change, which has range.length + changeInLength characters
    // after it. A negative length counts as empty.
    const Range oldRange { range.location, std::max<Index>(0, range.length) };
    resegment(oldRange, changeInLength);
    updateExtraLineFragment();
    if (actual)
        *actual = laidOutParagraphRangeForRange(
            glyphRangeForCharacterRange({ range.location, range.length + changeInLength }, nullptr));
    invalidateDisplayForCharacterRange({ m_lastResegmentedStart, numberOfGlyphs() - m_lastResegmentedStart });
}

// Takes one paragraph's layout away. Its height stays as the estimate, so the text below does not
// jump, and its id stays too. The shape is set aside for takeUnlaidShape(), from which a new
// layout may reuse it.
void LayoutManager::unlayParagraph(const Position& position)
{
    layoutChanged();
    Paragraph& paragraph = m_paragraphs.at(position);
    // What it is laid out by may change where its rows break.
    if (paragraph.endsAtRow)
        paragraph.endsAtRow = 0;
    // The band promises that what lies in it is laid out, which this paragraph is about to break.
    if (m_laidOutBand.meets(position.top, position.top + paragraph.height))
        m_laidOutBand.forget();
    // One never laid out holds nothing: a whole large text is unlaid without writing to each paragraph.
    if (!paragraph.laidOut && !m_shapedIndex.contains(paragraph.id))
        return;
    m_paragraphs.clearLayout(position);
    if (const auto it = m_shaped.constFind(paragraph.id); it != m_shaped.constEnd()) {
        // Shares the shape before dropShaped() lets the cache's hold on it go. When more than
        // UnlaidShapesKept are waiting, the one set aside longest ago is given up.
        m_unlaidShapes.emplace_back(paragraph.id, *it);
        if (m_unlaidShapes.size() > UnlaidShapesKept)
            m_unlaidShapes.pop_front();
    }
    dropShaped(paragraph.id);
}

// Takes the layout of the paragraphs that meet range, at least one even when range is empty.
// actual receives the range of those whole paragraphs, which may begin before range and end after
// it.
void LayoutManager::invalidateLayoutForCharacterRange(Range range, Range* actual)
{
    if (m_paragraphs.isEmpty()) {
        if (actual)
            *actual = { 0, 0 };
        return;
    }
    Position p = m_paragraphs.findByIndex(range.location);
    const Index start = p.start;
    Index end = start;
    // While end equals start no paragraph has been passed yet, which lets the first one through
    // for an empty range.
    while (!m_paragraphs.isEnd(p) && (p.start < range.end() || end == start)) {
        unlayParagraph(p);
        end = p.start + m_paragraphs.at(p).length;
        m_paragraphs.advance(p);
    }
    if (actual)
        *actual = { start, end - start };
    invalidateDisplayForCharacterRange({ start, end - start });
}

// Another width or wrapping may break the rows elsewhere, so each layout goes. Unlike
// unlayParagraph(), this keeps neither the measured heights nor the shapes.
void LayoutManager::textContainerChangedGeometry(TextContainer*)
{
    m_widestUsedWidth = 0;
    m_laidOutBand.forget();
    layoutChanged();
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p)) {
        // Every paragraph is estimated again: one estimated while the container wrapped is one line now.
        m_paragraphs.setHeight(p, estimatedHeight(m_paragraphs.at(p).length));
        m_paragraphs.clearLayout(p);
        m_paragraphs.at(p).endsAtRow = 0;
    }
    forgetShapes();
    updateExtraLineFragment();
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

// One length per table entry: a long paragraph cut into parts appears as several.
QList<Index> LayoutManager::paragraphLengths() const
{
    QList<Index> lengths;
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p))
        lengths.append(m_paragraphs.at(p).length);
    return lengths;
}

// An empty text counts as laid out, as there is nothing to do for it.
bool LayoutManager::isParagraphLaidOut(Index index) const
{
    if (m_paragraphs.isEmpty())
        return true;
    return m_paragraphs.at(m_paragraphs.findByIndex(index)).laidOut;
}

// ---- layout ----

void LayoutManager::fillHoles()
{
    // Callers do this before they take a Position from the table, so that whatever the storage
    // does in answer cannot leave them with a stale one.
    if (m_textStorage)
        m_textStorage->layoutManagerWillFillHoles();
}

// Lays out the paragraph at position, with the earlier ones first when layout has to be
// contiguous. The caller's Position is not updated: its top, block and item may be out of date
// afterwards, so callers find the paragraph again by its index.
void LayoutManager::layoutParagraphAt(const Position& position)
{
    if (!m_allowsNonContiguousLayout) {
        // Contiguous layout: everything before the paragraph is laid out first.
        for (Position p = m_paragraphs.begin(); !m_paragraphs.isEnd(p) && p.start < position.start;) {
            if (!m_paragraphs.at(p).laidOut) {
                const Index start = p.start;
                m_typesetter->layoutCharactersInRange({ start, m_paragraphs.at(p).length }, this, NotFound);
                // Found again by index, since layout changes heights and may replace entries,
                // which leaves the old p stale.
                p = m_paragraphs.findByIndex(start);
            }
            m_paragraphs.advance(p);
        }
    }
    const Index start = position.start;
    const Position current = m_paragraphs.findByIndex(start);
    m_typesetter->layoutCharactersInRange({ start, m_paragraphs.at(current).length }, this, NotFound);
}

// Returns true when the part and the one after it were replaced in the table; positions taken
// earlier beyond the part's start are stale then. False means that nothing was changed.
bool LayoutManager::endPartAtItsLastRow(const Position& position)
{
    // A part is laid out alone, so its end, cut near a fixed length, would end a row short in the middle
    // of the paragraph and begin the next part's rows elsewhere than the paragraph's own layout does.
    // Its last row goes to the next part instead: the rows before it are those of the whole paragraph,
    // and the next part begins where its row does. (Once; a part laid out again from the same start
    // breaks its rows the same way.) The part keeps those rows and the shape they were made of, whose last
    // line no fragment shows: handing the row on lays nothing out again.
    const Paragraph part = m_paragraphs.at(position);
    if (!wraps() || !part.continues || part.endsAtRow || !part.laidOut || m_typesetEndsAtRow)
        return false;
    Position next = position;
    m_paragraphs.advance(next);
    // This refers into the table, and lastRow below into the same list, so both are read only
    // before replace() puts new entries there.
    const detail::LineFragments& fragments = m_paragraphs.fragments(position);
    if (m_paragraphs.isEnd(next) || !fragments || fragments->size() < 2)
        return false;
    const LineFragment& lastRow = fragments->back();
    // Relative to the part. With a part of 4000 characters whose last row begins at 3950 and 1000
    // characters following, the head keeps 3950 and the tail gets 1000 + 4000 - 3950 = 1050.
    const Index cut = lastRow.glyphRange.location;
    const Paragraph following = m_paragraphs.at(next);
    if (cut <= 0 || cut >= Index(part.length)
        || Index(following.length) + Index(part.length) - cut > Paragraph::MaxLength)
        return false;
    layoutChanged();
    const auto headFragments = std::make_shared<const std::vector<LineFragment>>(fragments->begin(), fragments->end() - 1);
    double headWidth = 0;
    for (const LineFragment& fragment : *headFragments)
        headWidth = std::max(headWidth, fragment.usedRect.right());
    // Held here while the cache drops it: the head is a new entry without an id, and gets the
    // shape back below under the id setLayout() gives it.
    std::shared_ptr<ShapedParagraph> shape = m_shaped.value(part.id);
    dropShaped(part.id);
    if (following.laidOut)
        dropShaped(following.id);
    m_laidOutBand.forget();
    Paragraph head;
    head.length = quint32(cut);
    // Fragment rects are relative to the part's top, so the top of the last row is the height of
    // the rows that stay.
    head.height = lastRow.rect.top();
    head.continues = 1;
    head.endsAtRow = 1;
    Paragraph tail;
    tail.length = quint32(Index(following.length) + Index(part.length) - cut);
    // An estimate until the tail is laid out: the height it had plus the row it takes over.
    tail.height = following.height + lastRow.rect.height();
    // The tail ends where the old following part ended, so it goes on exactly if that one did.
    tail.continues = following.continues;
    m_paragraphs.replace(position, 2, { head, tail });
    const Position headAt = m_paragraphs.findByIndex(position.start);
    // After a renumbering the cached shapes are under ids that may now belong to other paragraphs.
    // The head's own shape is stored after this, so it is not lost.
    if (m_paragraphs.setLayout(headAt, headFragments, headWidth) == detail::ParagraphTable::Ids::Renumbered)
        forgetShapes();
    if (shape)
        storeShaped(m_paragraphs.at(headAt).id, std::move(shape));
    const Index start = std::min(position.start, numberOfGlyphs());
    invalidateDisplayForCharacterRange({ start, numberOfGlyphs() - start });
    return true;
}

// Adds one row to the paragraph being typeset, whose position, baseline, contents end and line
// number must already be in the m_typeset members. Absolute values become relative to the
// paragraph: a row at y 130 in a paragraph whose top is 100 is kept at 30. The rows gather until
// finishParagraphLayout() takes them.
void LayoutManager::setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect)
{
    const Position& p = m_typesetPosition;
    LineFragment fragment;
    fragment.rect = fragmentRect.translated(0, -p.top);
    fragment.usedRect = usedRect.translated(0, -p.top);
    fragment.glyphRange = { glyphRange.location - p.start, glyphRange.length };
    fragment.baselineOffset = m_typesetBaseline;
    fragment.contentsEnd = m_typesetContentsEnd;
    fragment.line = m_typesetLine;
    m_typesetFragments.push_back(fragment);
}

// Makes the rows gathered by setLineFragmentRect() the layout of the paragraph at
// m_typesetPosition, replaces its estimated height by the measured one and caches the shape.
void LayoutManager::finishParagraphLayout(std::shared_ptr<ShapedParagraph> shaped, double height)
{
    layoutChanged();
    const double widest = m_widestUsedWidth;
    double width = 0;
    for (const LineFragment& fragment : m_typesetFragments)
        width = std::max(width, fragment.usedRect.right());
    // Does not shrink when a wide paragraph becomes narrower; rebuildAll() and
    // textContainerChangedGeometry() start it again from 0.
    m_widestUsedWidth = std::max(m_widestUsedWidth, width);
    auto fragments = std::make_shared<const std::vector<LineFragment>>(std::move(m_typesetFragments));
    m_typesetFragments.clear();
    // Ids run out after some billions of layouts: the shapes kept by the old ones go.
    if (m_paragraphs.setLayout(m_typesetPosition, std::move(fragments), width)
        == detail::ParagraphTable::Ids::Renumbered)
        forgetShapes();
    const Paragraph& paragraph = m_paragraphs.at(m_typesetPosition);
    // Without wrapping the used rect is as wide as the widest line laid out so far.
    const bool usedRectChanged = paragraph.height != height || (!wraps() && m_widestUsedWidth > widest);
    // Compared before setHeight(), because paragraph refers to the very entry whose height that
    // changes.
    const bool moves = paragraph.height != height;
    if (moves)
        m_laidOutBand.heightChangedAt(m_typesetPosition.top);
    m_paragraphs.setHeight(m_typesetPosition, height);
    // The id is there by now: setLayout() gives one to a paragraph laid out for the first time.
    storeShaped(paragraph.id, std::move(shaped));
    // A paragraph that took more or fewer rows than it had moves what follows it: that is drawn again where
    // it now stands (a view resized to its text repaints only the room it gained or lost).
    if (moves) {
        const Index start = std::min(m_typesetPosition.start, numberOfGlyphs());
        invalidateDisplayForCharacterRange({ start, numberOfGlyphs() - start });
    }
    if (usedRectChanged) {
        if (TextView* view = firstTextView())
            view->layoutManagerDidChangeUsedRect();
    }
    // ensureLaidOutBetween() compares this count to learn whether a pass laid out anything.
    ++m_paragraphLayoutCount;
}

// The containers are cleared together: they share the ids as keys, and m_shapedIndex holds
// iterators into m_shapedOrder that must not outlive its nodes.
void LayoutManager::forgetShapes()
{
    m_shaped.clear();
    m_shapedIndex.clear();
    m_shapedOrder.clear();
    m_unlaidShapes.clear();
}

// Caches a shape as the most recently used one. An older shape of the same id goes first, so that
// an id stands once in the order list. Beyond ShapedParagraphCacheSize the least recently used
// shapes go; their paragraphs stay laid out, and shaped() makes the shape again when it is needed.
void LayoutManager::storeShaped(ParagraphId id, std::shared_ptr<ShapedParagraph> shaped)
{
    layoutChanged();
    dropShaped(id);
    m_shapedOrder.push_front(id);
    m_shapedIndex.insert(id, m_shapedOrder.begin());
    m_shaped.insert(id, std::move(shaped));
    while (m_shapedOrder.size() > std::size_t(ShapedParagraphCacheSize)) {
        const ParagraphId oldest = m_shapedOrder.back();
        m_shapedOrder.pop_back();
        m_shapedIndex.remove(oldest);
        m_shaped.remove(oldest);
    }
}

// Hands over a shape that unlayParagraph() set aside and removes it from the list; null when there
// is none for id.
std::shared_ptr<ShapedParagraph> LayoutManager::takeUnlaidShape(ParagraphId id)
{
    for (auto it = m_unlaidShapes.begin(); it != m_unlaidShapes.end(); ++it) {
        if (it->first == id) {
            // Moved out first, since erasing the entry would destroy its hold on the shape.
            std::shared_ptr<ShapedParagraph> shaped = std::move(it->second);
            m_unlaidShapes.erase(it);
            return shaped;
        }
    }
    return nullptr;
}

// Does nothing for an id that is not cached, and then does not report a layout change either.
void LayoutManager::dropShaped(ParagraphId id)
{
    const auto it = m_shapedIndex.find(id);
    if (it == m_shapedIndex.end())
        return;
    layoutChanged();
    // The list node goes first, because the iterator that leads to it is in the index entry erased
    // next.
    m_shapedOrder.erase(*it);
    m_shapedIndex.erase(it);
    m_shaped.remove(id);
}

// The shape of the paragraph at position, typeset again if the cache no longer has it. Null when
// typesetting left none under the paragraph's id, so callers have to test for it.
std::shared_ptr<ShapedParagraph> LayoutManager::shaped(const Position& position)
{
    ParagraphId id = m_paragraphs.at(position).id;
    auto it = m_shapedIndex.find(id);
    if (it == m_shapedIndex.end()) {
        // Dropped from the cache (or never laid out, and given its id now): shape it again.
        m_typesetter->layoutCharactersInRange({ position.start, m_paragraphs.at(position).length }, this, NotFound);
        // Read again: a paragraph laid out for the first time had id 0 before the call.
        id = m_paragraphs.at(position).id;
        it = m_shapedIndex.find(id);
        if (it == m_shapedIndex.end())
            return nullptr;
    }
    // Moves the node to the front as the most recently used. splice() keeps iterators valid, so
    // m_shapedIndex needs no change.
    m_shapedOrder.splice(m_shapedOrder.begin(), m_shapedOrder, *it);
    return m_shaped.value(id);
}

// The paragraph holding index, laid out first unless withoutAdditionalLayout is set; then it may
// come back without fragments. The table must not be empty, as the paragraph found is read at
// once.
LayoutManager::Position LayoutManager::ensureParagraph(Index index, bool withoutAdditionalLayout)
{
    if (!withoutAdditionalLayout)
        fillHoles();
    Position p = m_paragraphs.findByIndex(index);
    if (!withoutAdditionalLayout && !m_paragraphs.at(p).laidOut) {
        layoutParagraphAt(p);
        // Found again, because layout can change the table under p.
        p = m_paragraphs.findByIndex(index);
    }
    return p;
}

// Lays out the paragraph at p together with the unlaid ones after it for which within holds. p
// comes back on the last paragraph of the run, not past it, since the callers' loops advance it
// themselves.
void LayoutManager::layOutRunAt(Position& p, const std::function<bool(const Position&)>& within)
{
    const Index start = p.start;
    if (!m_allowsNonContiguousLayout) {
        layoutParagraphAt(p);
        p = m_paragraphs.findByIndex(start);
    } else {
        // The paragraphs not laid out that follow go to the typesetter in one call, so that what it
        // asks of the storage (attributes, paragraph styles) is made for all of them at once.
        Index end = p.start + m_paragraphs.at(p).length;
        for (Position next = p;;) {
            m_paragraphs.advance(next);
            if (m_paragraphs.isEnd(next) || m_paragraphs.at(next).laidOut || !within(next))
                break;
            end = next.start + m_paragraphs.at(next).length;
        }
        m_typesetter->layoutCharactersInRange({ start, end - start }, this, NotFound);
        // The run's last character leads to its last paragraph: a run from 100 to 160 is looked up
        // at 159. The bounds keep the index inside the text and not before the run's start.
        p = m_paragraphs.findByIndex(std::max(start, std::min(end, m_paragraphs.length()) - 1));
    }
}

// Lays out the paragraphs between two ys and remembers the stretch in m_laidOutBand, so that
// asking for it again costs no walk over its paragraphs.
void LayoutManager::ensureLaidOutBetween(double top, double bottom)
{
    fillHoles();
    if (m_laidOutBand.covers(top, bottom)) {
        const std::optional<Range> hole = m_laidOutBand.hole();
        if (!hole || m_paragraphs.isEmpty())
            return;
        m_laidOutBand.clearHole();
        // Laid out with the heights it had, the hole moves nothing: the band stays whole. Only its part in
        // the band is laid out: one edit may reach far beyond it (an undo of a replace-all spans the text
        // from its first match to its last), and the paragraphs outside keep their estimated heights.
        const Position bandFirst = m_paragraphs.findByY(m_laidOutBand.top());
        const Position bandLast = m_paragraphs.findByY(m_laidOutBand.bottom());
        const Index bandEnd = bandLast.start + m_paragraphs.at(bandLast).length;
        const Range inBand = intersectionRange(*hole, { bandFirst.start, bandEnd - bandFirst.start });
        if (inBand.length > 0)
            ensureLayoutForCharacterRange(inBand);
        // Asked a second time, because a paragraph that came out with another height reports it to
        // the band through heightChangedAt().
        if (m_laidOutBand.covers(top, bottom))
            return;
    }
    bool complete = false;
    // The second pass is for heights that differ from their estimates: paragraphs estimated at 60
    // that come out at 20 bring text from below bottom into the stretch. If the second pass
    // changes the height again, the band is not recorded and the next call walks once more.
    for (int pass = 0; pass < 2 && !m_paragraphs.isEmpty(); ++pass) {
        const double heightBefore = m_paragraphs.height();
        const quint64 layoutsBefore = m_paragraphLayoutCount;
        Position p = m_paragraphs.findByY(top);
        bool first = true;
        // The first paragraph is laid out even when it does not begin above bottom, as when both
        // ys lie past the text's end and findByY() gives the last one.
        while (!m_paragraphs.isEnd(p) && (first || p.top < bottom)) {
            first = false;
            if (!m_paragraphs.at(p).laidOut)
                layOutRunAt(p, [bottom](const Position& next) { return next.top < bottom; });
            m_paragraphs.advance(p);
        }
        // Laid-out heights that differ from their estimates move what follows: look again.
        if (m_paragraphLayoutCount == layoutsBefore || m_paragraphs.height() == heightBefore) {
            complete = true;
            break;
        }
    }
    if (complete)
        m_laidOutBand.add(top, bottom);
}

// The row holding index, or the nearest one for an index outside the paragraph's rows. Empty when
// the paragraph has no fragments.
std::optional<LineFragment> LayoutManager::Lines::fragmentAt(Index index) const
{
    if (fragments->empty())
        return std::nullopt;
    const Index relative = index - position.start;
    // Finds the first row that starts after the index, then steps back one. With rows starting at
    // 0, 40 and 80, index 40 finds 80 and steps back to 40.
    auto it = std::upper_bound(fragments->begin(), fragments->end(), relative,
        [](Index value, const LineFragment& f) { return value < f.glyphRange.location; });
    if (it != fragments->begin())
        --it;
    return *it;
}

LayoutManager::Lines LayoutManager::linesOf(const Position& position) const
{
    // Stands in for the missing list of a paragraph that is not laid out, so that callers can loop
    // over the rows without a null test.
    static const detail::LineFragments none = std::make_shared<const std::vector<LineFragment>>();
    const detail::LineFragments& fragments = m_paragraphs.fragments(position);
    return { position, fragments ? fragments : none };
}

// An index at or past the text's end gives the lines of the last character. The text must not be
// empty: the upper bound would be -1, below the lower one, which std::clamp does not allow.
// fragmentForGlyph() returns before this for an empty table.
LayoutManager::Lines LayoutManager::linesAt(Index index, bool withoutAdditionalLayout)
{
    return linesOf(ensureParagraph(std::clamp<Index>(index, 0, numberOfGlyphs() - 1), withoutAdditionalLayout));
}

// The caret's x before the character at index on the given row, by way of the display string the
// row was shaped from. It is 0 when there is no shape.
double LayoutManager::xForIndex(const Lines& lines, const LineFragment& fragment, Index index)
{
    const std::shared_ptr<ShapedParagraph> s = shaped(lines.position);
    if (!s)
        return 0;
    // charToDisplay has one entry more than the paragraph has characters, so the place after the
    // last character is a valid index too.
    const Index relative = std::clamp<Index>(index - lines.start(), 0, Index(s->charToDisplay.size()) - 1);
    const int cursor = s->charToDisplay[std::size_t(relative)];
    // The row is part of the key: where a row wraps, one cursor is both the end of a row and the
    // start of the next, with a different x in each.
    for (const ShapedParagraph::CaretX& known : s->caretXs) {
        if (known.line == fragment.line && known.cursor == cursor)
            return known.x;
    }
    const double x = s->layout.lineAt(fragment.line).cursorToX(cursor);
    // The oldest remembered x is overwritten once the array is full.
    s->caretXs[s->nextCaretX] = { fragment.line, cursor, x };
    s->nextCaretX = (s->nextCaretX + 1) % s->caretXs.size();
    return x;
}

// Lays out the paragraph at range.location, even for an empty range, and the unlaid ones starting
// before the range's end, in runs that each go to the typesetter together where layout need not be
// contiguous.
void LayoutManager::ensureLayoutForCharacterRange(Range range)
{
    if (m_paragraphs.isEmpty())
        return;
    fillHoles();
    Position p = m_paragraphs.findByIndex(range.location);
    bool first = true;
    while (!m_paragraphs.isEnd(p) && (first || p.start < range.end())) {
        first = false;
        if (!m_paragraphs.at(p).laidOut)
            layOutRunAt(p, [end = range.end()](const Position& next) { return next.start < end; });
        m_paragraphs.advance(p);
    }
}

// Only the rect's top and bottom count, as a paragraph is laid out whole, whatever part of its
// width is wanted.
void LayoutManager::ensureLayoutForBoundingRect(QRectF rect, TextContainer*)
{
    ensureLaidOutBetween(rect.top(), rect.bottom());
}

void LayoutManager::ensureLayoutForTextContainer(TextContainer*)
{
    ensureLayoutForCharacterRange({ 0, numberOfGlyphs() });
}

// ---- line fragments ----

void LayoutManager::setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer*)
{
    // The rects are kept relative to the text's bottom, so a height changing above needs no update
    // here: a line set at y 500 under 500 of text is stored at 0, and read back at 620 once the
    // text is 620 high.
    const double bottom = m_paragraphs.height();
    m_extraRect = fragmentRect.isNull() ? QRectF() : fragmentRect.translated(0, -bottom);
    m_extraUsedRect = usedRect.isNull() ? QRectF() : usedRect.translated(0, -bottom);
}

// Decides whether there is an empty line after the last paragraph, where the caret can stand: "a"
// with a line break is one paragraph but shows two lines. An empty text has such a line as well.
void LayoutManager::updateExtraLineFragment()
{
    const Index length = numberOfGlyphs();
    bool needed = length == 0;
    if (!needed) {
        const char16_t last = m_textStorage->string().characterAtIndex(length - 1);
        // A hidden break opens no line, nor does a character whose action is something else than
        // ParagraphBreak.
        needed = Typesetter::isControlCharacter(last) && !isNullGlyph(length - 1)
            && m_typesetter->actionForControlCharacterAtIndex(length - 1) == ControlCharacterAction::ParagraphBreak;
    }
    if (!needed) {
        setExtraLineFragmentRect(QRectF(), QRectF(), nullptr);
        return;
    }
    // The line holds no character to take a font from, so it is as high as what would be typed
    // there: by the view's typing attributes, without a view by the last character's, and else by
    // the default font.
    QFont font = defaultFont();
    if (TextView* view = firstTextView())
        font = fontIn(view->typingAttributes());
    else if (length > 0)
        font = fontIn(m_textStorage->attributesAtIndex(length - 1, nullptr));
    const double height = defaultLineHeightForFont(font);
    const double padding = m_container ? m_container->lineFragmentPadding() : 0;
    const double y = m_paragraphs.height();
    setExtraLineFragmentRect(QRectF(0, y, containerWidth(), height), QRectF(padding, y, 1, height), m_container.get());
}

QRectF LayoutManager::extraLineFragmentRect() const
{
    return m_extraRect.isNull() ? QRectF() : m_extraRect.translated(0, m_paragraphs.height());
}

QRectF LayoutManager::extraLineFragmentUsedRect() const
{
    return m_extraUsedRect.isNull() ? QRectF() : m_extraUsedRect.translated(0, m_paragraphs.height());
}

TextContainer* LayoutManager::extraLineFragmentTextContainer() const
{
    return m_extraRect.isNull() ? nullptr : m_container.get();
}

QRectF LayoutManager::lineFragmentRectForGlyphAtIndex(Index glyphIndex, Range* effective, bool without)
{
    const std::optional<Hit> hit = fragmentForGlyph(glyphIndex, effective, without);
    return hit ? hit->lines.absolute(hit->fragment.rect) : QRectF();
}

QRectF LayoutManager::lineFragmentUsedRectForGlyphAtIndex(Index glyphIndex, Range* effective, bool without)
{
    const std::optional<Hit> hit = fragmentForGlyph(glyphIndex, effective, without);
    return hit ? hit->lines.absolute(hit->fragment.usedRect) : QRectF();
}

// The row of a glyph together with the lines of its paragraph, for the queries around it. It is
// empty for an empty text, and when without forbids layout and the paragraph has none.
std::optional<LayoutManager::Hit> LayoutManager::fragmentForGlyph(Index glyphIndex, Range* effective, bool without)
{
    if (m_paragraphs.isEmpty()) {
        if (effective)
            *effective = { 0, 0 };
        return std::nullopt;
    }
    const Lines lines = linesAt(glyphIndex, without);
    const std::optional<LineFragment> fragment = lines.fragmentAt(glyphIndex);
    if (effective) {
        // Not laid out (and not to be): the whole paragraph, so that walks advance.
        *effective
            = fragment ? lines.glyphRange(*fragment) : Range { lines.start(), m_paragraphs.at(lines.position).length };
    }
    if (!fragment)
        return std::nullopt;
    return Hit { lines, *fragment };
}

double LayoutManager::baselineOffsetForGlyphAtIndex(Index glyphIndex)
{
    // An empty text has no row to ask, so the default font answers.
    if (m_paragraphs.isEmpty())
        return defaultBaselineOffsetForFont(defaultFont());
    const std::optional<Hit> hit = fragmentForGlyph(glyphIndex, nullptr, false);
    return hit ? hit->fragment.baselineOffset : 0;
}

TextContainer* LayoutManager::textContainerForGlyphAtIndex(Index glyphIndex, Range* effective, bool)
{
    if (effective)
        *effective = { 0, numberOfGlyphs() };
    return m_container.get();
}

QPointF LayoutManager::locationForGlyphAtIndex(Index glyphIndex)
{
    const std::optional<Hit> hit = fragmentForGlyph(glyphIndex, nullptr, false);
    if (!hit)
        return {};
    // Relative to the row's rect: the x within the row, and as y the baseline's distance from the
    // row's top.
    return { xForIndex(hit->lines, hit->fragment, glyphIndex) - hit->fragment.rect.x(), hit->fragment.baselineOffset };
}

// Paragraphs not laid out count with their estimated heights, so the rect can change as layout
// goes on. The width is the container's when lines wrap, and else that of the widest row laid out
// so far, but no less than the padding of both sides.
QRectF LayoutManager::usedRectForTextContainer(TextContainer*)
{
    const double padding = m_container ? m_container->lineFragmentPadding() : 0;
    double width = wraps() ? containerWidth() : std::max(m_widestUsedWidth, 2 * padding);
    double height = m_paragraphs.height();
    if (!m_extraRect.isNull()) {
        height += m_extraRect.height();
        if (!wraps())
            width = std::max(width, extraLineFragmentUsedRect().right());
    }
    return QRectF(0, 0, width, height);
}

Range LayoutManager::glyphRangeForTextContainer(TextContainer* container)
{
    // One container holds every glyph: no layout is needed to know that.
    return container == m_container.get() ? Range { 0, numberOfGlyphs() } : Range { 0, 0 };
}

// Lays the range out, then hands its rows to fn in text order, with absolute rects, until fn sets
// stop.
void LayoutManager::enumerateLineFragmentsForGlyphRange(
    Range range, const std::function<void(QRectF, QRectF, TextContainer*, Range, bool*)>& fn)
{
    if (m_paragraphs.isEmpty())
        return;
    ensureLayoutForCharacterRange(range);
    bool stop = false;
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && !stop;
         m_paragraphs.advance(p)) {
        if (p.start >= range.end() && !(range.length == 0 && p.start == range.location))
            break;
        // fn may lay out and move later paragraphs: the walk goes on from this paragraph's end.
        const Lines lines = linesOf(p);
        const Index next = p.start + m_paragraphs.at(p).length;
        for (const LineFragment& fragment : *lines.fragments) {
            const Range glyphs = lines.glyphRange(fragment);
            if (glyphs.end() <= range.location || (glyphs.location >= range.end() && range.length > 0))
                continue;
            fn(lines.absolute(fragment.rect), lines.absolute(fragment.usedRect), m_container.get(), glyphs, &stop);
            if (stop)
                break;
        }
        // At the text's end findByIndex() would give the last paragraph again, and the walk would
        // not end.
        if (next >= m_paragraphs.length())
            break;
        p = m_paragraphs.findByIndex(next);
        // One step back, because the loop's own advance() then leads to the paragraph at next. At
        // the first paragraph retreat() would return false, but next is past it here.
        m_paragraphs.retreat(p);
    }
}

// Lays nothing out: paragraphs without a layout are passed over, so the rows handed to fn may have
// gaps between them.
void LayoutManager::enumerateLaidOutLineFragments(const std::function<void(QRectF, QRectF, Range, bool*)>& fn) const
{
    bool stop = false;
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p) && !stop; m_paragraphs.advance(p)) {
        const Paragraph& paragraph = m_paragraphs.at(p);
        if (!paragraph.laidOut || !m_paragraphs.fragments(p))
            continue;
        const Lines lines = linesOf(p);
        for (const LineFragment& fragment : *lines.fragments) {
            fn(lines.absolute(fragment.rect), lines.absolute(fragment.usedRect), lines.glyphRange(fragment), &stop);
            if (stop)
                break;
        }
    }
}

// False when no laid-out paragraph has a width. The table names the paragraph by its widths, and
// then its rows are compared by their right edge; of equal ones the first is taken. Either result
// pointer may be null.
bool LayoutManager::widestLaidOutLineFragment(QRectF* usedRect, Range* glyphRange) const
{
    const Position p = m_paragraphs.widest();
    if (m_paragraphs.isEnd(p))
        return false;
    const Lines lines = linesOf(p);
    const LineFragment* widest = nullptr;
    for (const LineFragment& fragment : *lines.fragments) {
        if (!widest || fragment.usedRect.right() > widest->usedRect.right())
            widest = &fragment;
    }
    if (!widest)
        return false;
    if (usedRect)
        *usedRect = lines.absolute(widest->usedRect);
    if (glyphRange)
        *glyphRange = lines.glyphRange(*widest);
    return true;
}

} // namespace qv

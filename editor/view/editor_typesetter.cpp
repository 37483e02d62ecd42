/*
 * Lays out editor text whose hidden ranges stay in the storage but take almost no room. The glyph
 * generator stores null glyphs for hidden characters, and the typesetter answers Whitespace for
 * those characters and then shrinks their boxes. The action lookup remembers the hidden range it
 * found, and the box method relies on that memory, so the action for a character has to be asked
 * for before its box. Both classes tell the layout manager which range they are working on.
 */
#include "editor/view/editor_typesetter.h"

#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/hidden_ranges.h"
#include "platform/text/text_storage.h"

#include <vector>

namespace qv {

void EditorGlyphGenerator::generateGlyphsForGlyphStorage(
    GlyphStorage& storage, Index desired, Index* glyphIndex, Index* characterIndex)
{
    const Index length = storage.attributedString().length();
    const Index start = std::min(*characterIndex, length);
    const Range range { start, std::min(*characterIndex + desired, length) - start };
    if (m_layoutManager)
        m_layoutManager->setProcessing(true, range);
    // Just the length of a piece is handed on; its place comes from the two shared indexes. Pieces
    // therefore have to be taken in text order, with both indexes moved past one piece before the
    // next.
    auto ordinary = [&](Range piece) {
        GlyphGenerator::sharedGlyphGenerator().generateGlyphsForGlyphStorage(
            storage, piece.length, glyphIndex, characterIndex);
    };
    if (!m_hiddenRanges || m_hiddenRanges->isEmpty() || range.length == 0) {
        ordinary(range);
    } else {
        Index position = range.location;
        const RangeArray& hidden = m_hiddenRanges->ranges();
        // With characters 0 to 9 wanted and {3, 4} hidden, this makes ordinary glyphs for 0 to 2,
        // four nulls for 3 to 6, and leaves 7 to 9 to the step after the loop.
        hidden.enumerateRangesInRange(range, RangeArray::Order::Forward, hidden.rangeOfObjectsInvolvingRange(range),
            [&](Range cut, Range, bool&) {
                if (cut.location > position)
                    ordinary({ position, cut.location - position });
                const std::vector<Glyph> nulls(std::size_t(cut.length), NullGlyph);
                storage.insertGlyphs(nulls.data(), cut.length, *glyphIndex, *characterIndex);
                *glyphIndex += cut.length;
                *characterIndex += cut.length;
                position = cut.end();
            });
        if (position < range.end())
            ordinary({ position, range.end() - position });
    }
    if (m_layoutManager)
        m_layoutManager->setProcessing(false, range);
}

const HiddenRanges* EditorTypesetter::hiddenRanges() const
{
    // A layout manager of another kind, or one without an editor, gives null, and the callers then
    // fall back on the base typesetter.
    auto* lm = dynamic_cast<EditorLayoutManager*>(layoutManager());
    Editor* editor = lm ? lm->editor() : nullptr;
    return editor ? &editor->hiddenRanges() : nullptr;
}

Range EditorTypesetter::layoutCharactersInRange(Range range, LayoutManager* layoutManager, Index maximum)
{
    m_hiddenRange = { NotFound, 0 };
    auto* lm = dynamic_cast<EditorLayoutManager*>(layoutManager);
    if (!lm)
        return Typesetter::layoutCharactersInRange(range, layoutManager, maximum);
    // The earlier flag is put back afterwards, so a layout nested in another does not end the
    // outer one's state. While the storage is processing an edit, the flag stays on.
    const bool wasPerforming = lm->isPerformingLayout();
    lm->setPerformingLayout(true);
    lm->setProcessing(true, range);
    const Range laidOut = Typesetter::layoutCharactersInRange(range, layoutManager, maximum);
    lm->setProcessing(false, range);
    if (!lm->isTextStorageProcessEditing())
        lm->setPerformingLayout(wasPerforming);
    return laidOut;
}

ControlCharacterAction EditorTypesetter::actionForControlCharacterAtIndex(Index index)
{
    const HiddenRanges* hidden = hiddenRanges();
    if (!hidden || hidden->isEmpty())
        return Typesetter::actionForControlCharacterAtIndex(index);
    // The cache holds while the hidden ranges stay as they were.
    if (m_hiddenRange.isValid() && m_hiddenRangeGeneration == hidden->generation() && m_hiddenRange.contains(index))
        return ControlCharacterAction::Whitespace;
    // The window holds indexes into the array of hidden ranges, not characters.
    const Range window = hidden->ranges().rangeOfObjectsInvolvingRange({ index, 1 });
    for (qsizetype i = window.location; i < window.end(); ++i) {
        if (hidden->ranges().at(i).contains(index)) {
            m_hiddenRange = hidden->ranges().at(i);
            m_hiddenRangeGeneration = hidden->generation();
            return ControlCharacterAction::Whitespace;
        }
    }
    return Typesetter::actionForControlCharacterAtIndex(index);
}

QRectF EditorTypesetter::boundingBoxForControlGlyphAtIndex(
    Index glyphIndex, TextContainer* container, QRectF proposed, QPointF position, Index index)
{
    const HiddenRanges* hidden = hiddenRanges();
    // The comparison with the start is strict: for a hidden range {10, 4}, characters 11 to 13 get
    // the tiny width, while 10 goes to the base class for its box.
    if (m_hiddenRange.isValid() && hidden && m_hiddenRangeGeneration == hidden->generation()
        && index > m_hiddenRange.location && index < m_hiddenRange.end())
        return QRectF(position, QSizeF(HiddenCharacterWidth, proposed.height()));
    return Typesetter::boundingBoxForControlGlyphAtIndex(glyphIndex, container, proposed, position, index);
}

} // namespace qv

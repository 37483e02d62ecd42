#pragma once

#include "platform/range.h"
#include "platform/text/text_attributes.h"

#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

namespace qv {

class LayoutManager;
class TextContainer;
struct AttributeRun;

namespace detail {
class RunShapes;
}

enum class ControlCharacterAction {
    ZeroAdvancement = 1, // no width, never drawn
    Whitespace = 2, // as wide as boundingBoxForControlGlyphAtIndex()
    HorizontalTab = 4,
    LineBreak = 8,
    ParagraphBreak = 16,
    ContainerBreak = 32,
};

// Lays out paragraphs into line fragments with QTextLayout. A layout manager owns one.
//
// Characters are shaped from a display string: ordinary glyphs are copied, a tab stays a tab, the
// units of a paragraph terminator become zero-width spaces, a line break becomes U+2028, a
// zero-advancement character is left out, and a Whitespace character or an attachment becomes one
// spacer whose advance is the width asked for.
class Typesetter {
public:
    Typesetter();
    virtual ~Typesetter();

    // Lays out the whole paragraphs meeting range and returns the character range laid out.
    virtual Range layoutCharactersInRange(
        Range range, LayoutManager* layoutManager, Index maximumNumberOfLineFragments);
    // Tab -> HorizontalTab; LF, CR, U+2029 -> ParagraphBreak; U+2028, U+0085, FF -> LineBreak;
    // other C0 controls, DEL and null glyphs -> ZeroAdvancement. Asked for every control character
    // and every null glyph.
    virtual ControlCharacterAction actionForControlCharacterAtIndex(Index characterIndex);
    // The box of a Whitespace control glyph; the default asks the layout manager's delegate, else 0 wide.
    virtual QRectF boundingBoxForControlGlyphAtIndex(Index glyphIndex, TextContainer* container,
        QRectF proposedLineFragment, QPointF glyphPosition, Index characterIndex);
    // Distance from the bottom of glyph's line fragment to its baseline.
    double baselineOffsetInLayoutManager(LayoutManager* layoutManager, Index glyphIndex) const;
    // The style of the paragraph being laid out (valid during layoutCharactersInRange()).
    const ParagraphStyle& currentParagraphStyle() const { return m_currentStyle; }
    LayoutManager* layoutManager() const { return m_layoutManager; }

    static bool isControlCharacter(char16_t c)
    {
        return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
    }

private:
    friend class LayoutManager;
    void layoutParagraph(Index start, Index length, double top);

    LayoutManager* m_layoutManager = nullptr;
    ParagraphStyle m_currentStyle;
    // Kept from paragraph to paragraph (and taken while a paragraph is laid out): what shapes the
    // storage's few shared attribute dictionaries, and the buffer a paragraph's runs are read into.
    std::unique_ptr<detail::RunShapes> m_runShapes;
    std::vector<AttributeRun> m_attributeRuns;
};

} // namespace qv

#pragma once

#include "platform/text/glyph_generator.h"
#include "platform/text/typesetter.h"

namespace qv {

class EditorLayoutManager;
class HiddenRanges;

// Makes one null glyph for every hidden character of its editor, so that typesetting treats hidden
// text as control characters.
class EditorGlyphGenerator : public GlyphGenerator {
public:
    const HiddenRanges* hiddenRanges() const { return m_hiddenRanges; }
    void setHiddenRanges(const HiddenRanges* ranges) { m_hiddenRanges = ranges; }
    EditorLayoutManager* layoutManager() const { return m_layoutManager; }
    void setLayoutManager(EditorLayoutManager* layoutManager) { m_layoutManager = layoutManager; }

    void generateGlyphsForGlyphStorage(
        GlyphStorage& storage, Index desiredNumberOfCharacters, Index* glyphIndex, Index* characterIndex) override;

private:
    const HiddenRanges* m_hiddenRanges = nullptr;
    EditorLayoutManager* m_layoutManager = nullptr;
};

// Gives hidden characters no width (the first character of a placeholder takes its cell's width) and
// publishes the ranges it lays out.
class EditorTypesetter : public Typesetter {
public:
    Range layoutCharactersInRange(
        Range range, LayoutManager* layoutManager, Index maximumNumberOfLineFragments) override;
    ControlCharacterAction actionForControlCharacterAtIndex(Index characterIndex) override;
    QRectF boundingBoxForControlGlyphAtIndex(Index glyphIndex, TextContainer* container, QRectF proposedLineFragment,
        QPointF glyphPosition, Index characterIndex) override;

    // The width a hidden character that shows nothing takes.
    static constexpr double HiddenCharacterWidth = 0.000001;

private:
    const HiddenRanges* hiddenRanges() const;
    Range m_hiddenRange { NotFound, 0 }; // the hidden range found last
    quint64 m_hiddenRangeGeneration = 0; // the hidden ranges' generation it was found in
};

} // namespace qv

#pragma once

#include "platform/range.h"

#include <cstdint>

namespace qv {

class AttributedString;

// A glyph is only a kind here: every UTF-16 unit has one glyph slot (glyph index = character index),
// and real font glyphs stay inside the shaper.
using Glyph = std::uint32_t;
inline constexpr Glyph OrdinaryGlyph = 0;
inline constexpr Glyph NullGlyph = 0xFFFFFFFF;

// Where generated glyphs go; the layout manager implements it.
class GlyphStorage {
public:
    virtual ~GlyphStorage() = default;
    virtual void insertGlyphs(const Glyph* glyphs, Index length, Index glyphIndex, Index characterIndex) = 0;
    virtual const AttributedString& attributedString() const = 0;
};

// Makes the glyph kinds of characters. The default makes ordinary glyphs; a subclass hides text by
// making null glyphs.
class GlyphGenerator {
public:
    virtual ~GlyphGenerator() = default;
    static GlyphGenerator& sharedGlyphGenerator();

    // Generates glyphs for desiredNumberOfCharacters characters from *characterIndex (clipped to the
    // text), advancing both indexes past what it generated.
    virtual void generateGlyphsForGlyphStorage(
        GlyphStorage& storage, Index desiredNumberOfCharacters, Index* glyphIndex, Index* characterIndex);
};

} // namespace qv

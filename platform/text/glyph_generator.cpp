/*
 * Fills a glyph storage with ordinary glyphs for a stretch of its text, clipped to the text's end,
 * and owns the one generator shared by users who set none of their own.
 */
#include "platform/text/glyph_generator.h"

#include "platform/text/attributed_string.h"

#include <vector>

namespace qv {

GlyphGenerator& GlyphGenerator::sharedGlyphGenerator()
{
    static GlyphGenerator generator;
    return generator;
}

void GlyphGenerator::generateGlyphsForGlyphStorage(
    GlyphStorage& storage, Index count, Index* glyphIndex, Index* characterIndex)
{
    const Index length = storage.attributedString().length();
    const Index start = std::min(*characterIndex, length);
    const Index n = std::min(start + count, length) - start;
    if (n <= 0)
        return;
    // Ordinary glyphs are the default kind: one insertion of a single run is enough.
    static const std::vector<Glyph> ordinary(4096, OrdinaryGlyph);
    Index done = 0;
    // A request for 10000 characters goes in as 4096, 4096 and 1808, both indexes moving on after
    // each insertion.
    while (done < n) {
        const Index chunk = std::min<Index>(n - done, Index(ordinary.size()));
        storage.insertGlyphs(ordinary.data(), chunk, *glyphIndex, *characterIndex);
        *glyphIndex += chunk;
        *characterIndex += chunk;
        done += chunk;
    }
}

} // namespace qv

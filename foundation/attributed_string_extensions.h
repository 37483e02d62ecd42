#pragma once

#include "foundation/string_search_options.h"
#include "platform/text/attributed_string.h"

#include <QFont>
#include <optional>

// Appending plain text to attributed text, the common ends of two attributed texts (characters and
// attributes both equal) and the conversion of rich text to the editor's fonts. Positions are UTF-16
// units; ranges outside a text throw RangeException.
namespace qv {

// A copy of `text` followed by `string` with `attributes`.
AttributedStringValue attributedStringByAppendingString(
    const AttributedString& text, const QString& string, const Attributes& attributes);
// A copy of `text` followed by `string` with the attributes of the last character of `text`, into which
// `extraAttributes` are merged (they win); for an empty `text`, `extraAttributes` alone.
AttributedStringValue attributedStringByAppendingStringExtraAttributes(
    const AttributedString& text, const QString& string, const Attributes& extraAttributes);

// The number of units at the starts (ends) of `range` of `text` and `otherRange` of `other` whose
// characters and attributes are equal. The characters are compared exactly (`options` has no effect);
// their common length alone is stored in `commonStringLength` when given.
Index lengthOfCommonPrefixWithAttributedString(const AttributedString& text, const AttributedString& other,
    StringSearchOptions options, Range range, Range otherRange, Index* commonStringLength = nullptr);
Index lengthOfCommonSuffixWithAttributedString(const AttributedString& text, const AttributedString& other,
    StringSearchOptions options, Range range, Range otherRange, Index* commonStringLength = nullptr);

// The fonts a text was last converted to. Kept by the owner of the text beside it, so that converting
// again to the same fonts costs nothing.
struct ConvertedFonts {
    QFont font;
    std::optional<QFont> fixedPitchFont;
    friend bool operator==(const ConvertedFonts&, const ConvertedFonts&) = default;
};

// Converts every font of `text` to `font`'s family and size, keeping fixed-pitch runs in a fixed-pitch
// family (`fixedPitchFont`'s, `font`'s when it is fixed-pitch, else the system's fixed font) and bold and
// italic runs bold and italic; `font`'s own bold and italic are added to every run. Where a run's size
// changes, its paragraph metrics, tab stops and attachment bounds scale with it. A run without a font
// counts as the system's UI font at 12 points. When `lastConverted` is given and already holds these
// fonts nothing happens; otherwise it is updated.
void convertToFont(MutableAttributedString& text, const QFont& font, const std::optional<QFont>& fixedPitchFont = {},
    ConvertedFonts* lastConverted = nullptr);

} // namespace qv

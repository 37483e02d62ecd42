/*
 * Copies attributed text with more text at its end, measures how far two attributed texts agree,
 * and moves rich text to another font. Measuring takes two passes: the characters are compared
 * first through small buffers, which gives an upper bound, and the attribute runs are then
 * compared only up to that bound. One routine serves both directions by counting positions from
 * the start or the end of a range. The font conversion collects the font runs first, then goes run
 * by run, scaling lengths by the ratio of new to old size and setting the new font.
 */
#include "foundation/attributed_string_extensions.h"

#include "platform/text/text_attachment.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace qv {

AttributedStringValue attributedStringByAppendingString(
    const AttributedString& text, const QString& string, const Attributes& attributes)
{
    AttributedStringValue result(text);
    result.appendAttributedString(AttributedStringValue(string, attributes));
    return result;
}

AttributedStringValue attributedStringByAppendingStringExtraAttributes(
    const AttributedString& text, const QString& string, const Attributes& extraAttributes)
{
    Attributes attributes;
    // An empty text has no last unit to read, so the attributes then start out empty.
    if (text.length() > 0)
        attributes = text.attributesAtIndex(text.length() - 1, nullptr);
    // Merged after the inherited attributes, because insert replaces the value of a key that is
    // already present.
    for (auto it = extraAttributes.cbegin(); it != extraAttributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    return attributedStringByAppendingString(text, string, attributes);
}

namespace {

// Reads a text's units in windows of 64, forwards or backwards, without copying the whole text.
class UnitReader {
public:
    UnitReader(const TextString& string, Range range, bool backwards)
        : m_string(string)
        , m_range(range)
        , m_backwards(backwards)
    {
    }

    // The unit k places from the range's start (or end).
    char16_t at(Index k)
    {
        // k must be below the range's length. The window length starts at 0, so the first call
        // fills the buffer; after that, a walk with rising k refills it once per 64 units.
        if (k < m_windowStart || k >= m_windowStart + m_windowLength) {
            m_windowStart = k;
            m_windowLength = std::min<Index>(Window, m_range.length - k);
            // Backwards, the window is the block ending k units before the range's end, still read
            // in text order: for location 0 and length 100, k = 0 loads units 36 to 99 and k = 64
            // loads units 0 to 35.
            const Index location = m_backwards ? m_range.end() - k - m_windowLength : m_range.location + k;
            m_string.getCharacters(m_buffer.data(), { location, m_windowLength });
        }
        const Index offset = k - m_windowStart;
        return m_buffer[size_t(m_backwards ? m_windowLength - 1 - offset : offset)];
    }

private:
    static constexpr Index Window = 64;
    // Held by reference, so the string must outlive the reader.
    const TextString& m_string;
    Range m_range;
    bool m_backwards;
    std::array<char16_t, Window> m_buffer {};
    Index m_windowStart = 0;
    Index m_windowLength = 0;
};

// Units are compared one at a time, so the result can fall between the two halves of a surrogate
// pair.
Index commonStringLength(
    const AttributedString& text, const AttributedString& other, Range range, Range otherRange, bool backwards)
{
    checkRange(range, text.length());
    checkRange(otherRange, other.length());
    UnitReader a(text.string(), range, backwards);
    UnitReader b(other.string(), otherRange, backwards);
    const Index n = std::min(range.length, otherRange.length);
    for (Index k = 0; k < n; ++k)
        if (a.at(k) != b.at(k))
            return k;
    return n;
}

// Walks the attribute runs of both texts from the starts (or ends) of the ranges while they agree.
Index commonAttributedLength(const AttributedString& text, const AttributedString& other, Range range, Range otherRange,
    bool backwards, Index* commonString)
{
    const Index t = commonStringLength(text, other, range, otherRange, backwards);
    // Stored before any attribute is looked at, so the caller gets it even when the attributes
    // differ at the first unit.
    if (commonString)
        *commonString = t;
    if (t == 0)
        return 0;
    // Positions counted from the range's start (or end) at which each side's current run stops.
    const auto fetch = [backwards](const AttributedString& s, Range r, Index k, Attributes& attributes) {
        // Backwards, with the range ending at 30 and a run starting at 25, the result is 5, and
        // the next unit read is 24. A run may reach outside the range, so the result can exceed
        // the range's length.
        Range effective;
        attributes = s.attributesAtIndex(backwards ? r.end() - 1 - k : r.location + k, &effective);
        return backwards ? r.end() - effective.location : effective.end() - r.location;
    };
    Attributes a;
    Attributes b;
    Index endA = fetch(text, range, 0, a);
    Index endB = fetch(other, otherRange, 0, b);
    Index k = 0;
    for (;;) {
        if (a != b)
            return k;
        // Neither side's attributes change before the nearer run end, so the walk can jump there.
        // With ends 5 and 9, k becomes 5, only the first side is fetched again, and its new run is
        // compared with the other side's current one.
        k = std::min(endA, endB);
        // Stopping here also keeps fetch inside both ranges, since t is at most the shorter
        // length.
        if (k >= t)
            return t;
        if (endA == k)
            endA = fetch(text, range, k, a);
        if (endB == k)
            endB = fetch(other, otherRange, k, b);
    }
}

} // namespace

Index lengthOfCommonPrefixWithAttributedString(const AttributedString& text, const AttributedString& other,
    StringSearchOptions, Range range, Range otherRange, Index* commonStringLength)
{
    return commonAttributedLength(text, other, range, otherRange, false, commonStringLength);
}

Index lengthOfCommonSuffixWithAttributedString(const AttributedString& text, const AttributedString& other,
    StringSearchOptions, Range range, Range otherRange, Index* commonStringLength)
{
    return commonAttributedLength(text, other, range, otherRange, true, commonStringLength);
}

// ===== Font conversion =====

namespace {

// QFontInfo describes the font the system actually matched, so the answer depends on the installed
// fonts and not on what the QFont asks for.
bool isFixedPitch(const QFont& font)
{
    return QFontInfo(font).fixedPitch();
}

QFont withFamily(QFont font, const QString& family)
{
    // Replaces the whole family list, so no fallback family of the old font stays behind.
    font.setFamilies({ family });
    return font;
}

// Works on its own copy and touches lengths only; with a ratio of 1.5 an indent of 20 becomes 30,
// and a metric of 0 stays 0.
ParagraphStyle scaled(ParagraphStyle style, double ratio)
{
    for (double* metric : { &style.headIndent, &style.firstLineHeadIndent, &style.tailIndent, &style.lineSpacing,
             &style.paragraphSpacing, &style.paragraphSpacingBefore, &style.maximumLineHeight, &style.minimumLineHeight,
             &style.defaultTabInterval })
        *metric *= ratio;
    for (double& stop : style.tabStops)
        stop *= ratio;
    return style;
}

void scaleParagraphsAndAttachments(MutableAttributedString& text, Range run, double ratio)
{
    // Gathered first and written back afterwards, so that the attribute being enumerated does not
    // change during the walk.
    std::vector<std::pair<Range, ParagraphStyle>> styles;
    text.enumerateAttribute(ParagraphStyleAttributeName, run,
        AttributeEnumerationOption::LongestEffectiveRangeNotRequired, [&](const QVariant& value, Range range, bool*) {
            if (value.canConvert<ParagraphStyle>())
                styles.emplace_back(range, scaled(value.value<ParagraphStyle>(), ratio));
        });
    for (const auto& [range, style] : styles)
        text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style), range);

    text.enumerateAttribute(AttachmentAttributeName, run, AttributeEnumerationOption::LongestEffectiveRangeNotRequired,
        [&](const QVariant& value, Range, bool*) {
            const auto attachment = value.value<TextAttachmentPointer>();
            if (!attachment)
                return;
            // The bounds are changed in the attachment object itself; no attribute is rewritten,
            // so no list is needed here.
            const QRectF b = attachment->bounds();
            attachment->setBounds({ b.x() * ratio, b.y() * ratio, b.width() * ratio, b.height() * ratio });
        });
}

} // namespace

void convertToFont(MutableAttributedString& text, const QFont& font, const std::optional<QFont>& fixedPitchFont,
    ConvertedFonts* lastConverted)
{
    const ConvertedFonts target { font, fixedPitchFont };
    if (lastConverted) {
        // Only the fonts are compared, not the text: content added since the last conversion is
        // skipped if the same record is passed again.
        if (*lastConverted == target)
            return;
        *lastConverted = target;
    }
    const bool fontIsFixed = isFixedPitch(font);
    const double size = font.pointSizeF();
    std::optional<QString> fixedFamily;
    if (fixedPitchFont)
        fixedFamily = fixedPitchFont->family();
    else if (fontIsFixed)
        fixedFamily = font.family();

    QFont defaultFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    defaultFont.setPointSizeF(12);

    // Collected before editing, because the loop below rewrites the very attribute that is
    // enumerated here.
    std::vector<std::pair<Range, QFont>> runs;
    text.enumerateAttribute(FontAttributeName, Range { 0, text.length() },
        AttributeEnumerationOption::LongestEffectiveRangeNotRequired, [&](const QVariant& value, Range range, bool*) {
            runs.emplace_back(range, value.canConvert<QFont>() ? value.value<QFont>() : defaultFont);
        });

    text.beginEditing();
    for (const auto& [range, runFont] : runs) {
        // A QFont sized in pixels reports a point size of -1, which could not serve as a divisor
        // here.
        const double runSize = runFont.pointSizeF() > 0 ? runFont.pointSizeF() : 12.0;
        // Going from 24 to 12 points gives 0.5, which halves the run's indents, tab stops and
        // attachment bounds.
        const double ratio = size / runSize;
        if (ratio != 1.0)
            scaleParagraphsAndAttachments(text, range, ratio);

        QFont converted;
        // A run whose pitch kind matches that of the target font takes the target's family; a
        // mismatched one takes the fixed family. Starting from the run's own font keeps its weight
        // and slant.
        if (isFixedPitch(runFont) == fontIsFixed) {
            converted = withFamily(runFont, font.family());
        } else {
            // Looked up at the first run that needs it and kept for later runs.
            if (!fixedFamily)
                fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
            converted = withFamily(runFont, *fixedFamily);
        }
        converted.setPointSizeF(size);
        // Bold and italic are only switched on, so a plain target font does not strip them from a
        // run.
        if (font.bold())
            converted.setBold(true);
        if (font.italic())
            converted.setItalic(true);
        text.addAttribute(FontAttributeName, converted, range);
    }
    text.endEditing();
}

} // namespace qv

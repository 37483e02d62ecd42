/*
 * Converts theme property values for display: colour notation to QColor and back, and a font style
 * text to a flag for one style word. Each converter checks the exact meta type first, so a value
 * of another type ends in a fixed fallback instead of an implicit conversion.
 */
#include "preferences/theme_value_transformers.h"

#include "foundation/color_extensions.h"

#include <QColor>

namespace qv {

QVariant ColorFromStringValueTransformer::transformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return ColorExtensions::colorWithHexString(value.toString());
}

QVariant ColorFromStringValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QColor)
        return {};
    return ColorExtensions::hexValue(value.value<QColor>());
}

QVariant FontStyleThemeValueTransformer::transformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return true;
    static const char* const words[] = { "bold", "italic", "underline" };
    // The mode indexes words, so the range check must precede the lookup. "bold italic" gives 1
    // for mode 0 and 0 for mode 2.
    if (m_mode < 0 || m_mode > 2)
        return 0;
    return value.toString().contains(QLatin1String(words[m_mode])) ? 1 : 0;
}

void FontStyleThemeValueTransformer::registerThemePaneTransformers()
{
    const char* const names[] = { "BoldFontStyleThemeValueTransformer", "ItalicFontStyleThemeValueTransformer",
        "UnderlineFontStyleThemeValueTransformer" };
    for (int mode = 0; mode < 3; ++mode)
        ValueTransformer::setValueTransformer(
            std::make_shared<FontStyleThemeValueTransformer>(mode), QLatin1String(names[mode]));
}

} // namespace qv

#pragma once

#include "platform/value_transformer.h"

namespace qv {

// Theme colour strings shown as colours: text gives the colour of its hexadecimal notation, a QColor
// gives its notation; anything else nothing.
class ColorFromStringValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// Whether a theme item's "fontStyle" text holds the word of the mode (0 "bold", 1 "italic", 2 "underline"):
// 1 or 0; a value that is not text gives true. Forward only.
class FontStyleThemeValueTransformer final : public ValueTransformer {
public:
    explicit FontStyleThemeValueTransformer(int mode)
        : m_mode(mode)
    {
    }
    int mode() const { return m_mode; }
    QVariant transformedValue(const QVariant& value) const override;

    // "BoldFontStyleThemeValueTransformer", "ItalicFontStyleThemeValueTransformer" and
    // "UnderlineFontStyleThemeValueTransformer" (the Themes pane registers them).
    static void registerThemePaneTransformers();

private:
    int m_mode;
};

} // namespace qv

#pragma once

#include "platform/value_transformer.h"

#include <QFont>

namespace qv {

// The editor font as the user default "Font" holds it: QFont::toString() text.
class FontFromDataValueTransformer final : public ValueTransformer {
public:
    // The system's fixed-pitch font at 13 points.
    static QFont defaultFont();
    // Text in QFont::toString() form gives that font; anything else (nothing, other values, text that
    // is not a font description) gives defaultFont(). The result holds a QFont.
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    // A QFont gives its toString() text; anything else an invalid QVariant.
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// "<family> - <size>" of the stored font; nothing for nothing.
class FontDescriptionFromDataValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// One attribute of the stored font, by mode: 0 the font, 1 its family, 2 its point size, 3 bold, 4 italic;
// nothing for other modes or nothing. Text that is not a font description throws std::invalid_argument.
class FontAttributeValueTransformer final : public ValueTransformer {
public:
    explicit FontAttributeValueTransformer(int mode = 0)
        : m_mode(mode)
    {
    }
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    QVariant transformedValue(const QVariant& value) const override;

private:
    int m_mode;
};

// A list shown as "a, b, c"; typed text split at "," with blank parts dropped.
class CommaSeparatedStringFromArrayValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// true gives "Default", anything else "".
class DefaultStringFromBooleanValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// true gives the palette's control text colour, anything else its disabled text colour (a QColor).
class DisabledColorForBoolValueTransformer final : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

namespace BindingValueTransformers {

// Registers "NSFontFromDataValueTransformer"; the program calls it before registering the defaults.
void registerFontTransformer();
// Registers "NSFontDescriptionFromDataValueTransformer", "NameFontAttributeValueTransformer" (mode 1),
// "DisabledColorForBoolValueTransformer" and "NSColorFromStringValueTransformer".
void registerLaunchTransformers();
// Registers "CommaSeparatedStringFromNSArrayValueTransformer" and "DefaultStringFromBooleanValueTransformer"
// (the Languages pane does when it is made).
void registerLanguagePaneTransformers();

} // namespace BindingValueTransformers
} // namespace qv

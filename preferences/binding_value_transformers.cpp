/*
 * Turns stored preference values into what controls show: font text into a font, a label or a
 * single attribute, lists into comma-separated text, and booleans into a word or a colour. Two of
 * the font transformers parse through one helper but differ on bad text: one falls back to a
 * default font, the other throws. The register functions put shared instances into the name
 * registry, where the font label looks up the font transformer at each call.
 */
#include "preferences/binding_value_transformers.h"

#include "preferences/theme_value_transformers.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

#include <stdexcept>

namespace qv {

namespace {

// The type is checked first because QVariant would convert numbers and other values to a string;
// only real QString text reaches the font parser.
std::optional<QFont> fontFromText(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    QFont font;
    if (!font.fromString(value.toString()))
        return std::nullopt;
    return font;
}

bool truth(const QVariant& value)
{
    return value.isValid() && value.toBool();
}

} // namespace

QFont FontFromDataValueTransformer::defaultFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    return font;
}

QVariant FontFromDataValueTransformer::transformedValue(const QVariant& value) const
{
    return QVariant::fromValue(fontFromText(value).value_or(defaultFont()));
}

QVariant FontFromDataValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QFont)
        return {};
    return value.value<QFont>().toString();
}

QVariant FontDescriptionFromDataValueTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid())
        return {};
    // Looked up by name, so that a transformer registered later under it decides the font shown.
    // With none registered, a local instance does the same work.
    auto transformer = ValueTransformer::valueTransformerForName(QStringLiteral("NSFontFromDataValueTransformer"));
    const QFont font = transformer ? transformer->transformedValue(value).value<QFont>()
                                   : FontFromDataValueTransformer().transformedValue(value).value<QFont>();
    // QFontInfo names the family the system matched, which can differ from the one asked for. The
    // size is rounded to a whole number, so 11.7 points shows as 12.
    return QStringLiteral("%1 - %2").arg(QFontInfo(font).family()).arg(font.pointSizeF(), 0, 'f', 0);
}

QVariant FontAttributeValueTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid())
        return {};
    const std::optional<QFont> font = fontFromText(value);
    // A valid value that is not a string, such as a number, ends up here too and throws.
    if (!font)
        throw std::invalid_argument("FontAttributeValueTransformer: the value is not a font description");
    switch (m_mode) {
    case 0:
        return QVariant::fromValue(*font);
    case 1:
        return font->family();
    case 2:
        return font->pointSizeF();
    case 3:
        return font->bold();
    case 4:
        return font->italic();
    default:
        return {};
    }
}

QVariant CommaSeparatedStringFromArrayValueTransformer::transformedValue(const QVariant& value) const
{
    // Both list types are accepted; a lone string, which toStringList() would turn into a one-item
    // list, gives nothing.
    if (value.metaType().id() != QMetaType::QVariantList && value.metaType().id() != QMetaType::QStringList)
        return {};
    return value.toStringList().join(QStringLiteral(", "));
}

QVariant CommaSeparatedStringFromArrayValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return {};
    QVariantList parts;
    // The text "a, ,b," splits into "a", " ", "b" and an empty part; trimming and dropping blanks
    // leaves a and b.
    for (const QString& part : value.toString().split(u',')) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

QVariant DefaultStringFromBooleanValueTransformer::transformedValue(const QVariant& value) const
{
    return truth(value) ? QStringLiteral("Default") : QString(QLatin1String(""));
}

QVariant DisabledColorForBoolValueTransformer::transformedValue(const QVariant& value) const
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(truth(value) ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

void BindingValueTransformers::registerFontTransformer()
{
    ValueTransformer::setValueTransformer(
        std::make_shared<FontFromDataValueTransformer>(), QStringLiteral("NSFontFromDataValueTransformer"));
}

void BindingValueTransformers::registerLaunchTransformers()
{
    ValueTransformer::setValueTransformer(std::make_shared<DisabledColorForBoolValueTransformer>(),
        QStringLiteral("DisabledColorForBoolValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<FontDescriptionFromDataValueTransformer>(),
        QStringLiteral("NSFontDescriptionFromDataValueTransformer"));
    ValueTransformer::setValueTransformer(
        std::make_shared<ColorFromStringValueTransformer>(), QStringLiteral("NSColorFromStringValueTransformer"));
    // The registry holds a pointer to const, so the mode has to be chosen here, at construction.
    ValueTransformer::setValueTransformer(
        std::make_shared<FontAttributeValueTransformer>(1), QStringLiteral("NameFontAttributeValueTransformer"));
}

void BindingValueTransformers::registerLanguagePaneTransformers()
{
    ValueTransformer::setValueTransformer(std::make_shared<CommaSeparatedStringFromArrayValueTransformer>(),
        QStringLiteral("CommaSeparatedStringFromNSArrayValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<DefaultStringFromBooleanValueTransformer>(),
        QStringLiteral("DefaultStringFromBooleanValueTransformer"));
}

} // namespace qv

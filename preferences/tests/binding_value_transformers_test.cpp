/*
 * Checks the converters between stored preference values and the values a control works with,
 * using hand-made input and comparing the results directly. Where a reverse conversion is tested,
 * it shows that a value survives the trip into storage and back. Unusable input is part of the
 * contract: depending on the converter it gives a default, an invalid QVariant or an exception.
 */
#include "preferences/binding_value_transformers.h"
#include "preferences/theme_value_transformers.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(BindingValueTransformers, FontsAreStoredAsTextWithADefault)
{
    FontFromDataValueTransformer fonts;
    const QFont fallback = FontFromDataValueTransformer::defaultFont();
    EXPECT_EQ(fallback.pointSizeF(), 13);
    // No value, a value of the wrong type and comma-separated text that is no font description
    // must all end in the same default font, so callers get a usable font.
    for (const QVariant& unreadable :
        { QVariant(), QVariant(42), QVariant(QStringLiteral("not,a,font,at,all,x,y,z,w,q,r,s,t,u,v,w,x,y")) })
        EXPECT_EQ(fonts.transformedValue(unreadable).value<QFont>(), fallback);
    const QVariant stored = fonts.reverseTransformedValue(QVariant::fromValue(fallback));
    EXPECT_EQ(fonts.transformedValue(stored).value<QFont>(), fallback);
    EXPECT_FALSE(fonts.reverseTransformedValue(QStringLiteral("x")).isValid());

    FontAttributeValueTransformer attribute(3);
    QFont bold = fallback;
    bold.setBold(true);
    EXPECT_EQ(attribute.transformedValue(fallback.toString()), QVariant(false));
    EXPECT_EQ(attribute.transformedValue(bold.toString()), QVariant(true));
    // The mode selects what is read from the same stored text: 3 gave the bold flag, 2 gives the
    // point size as a double. A number throws, while a missing value gives an invalid result.
    attribute.setMode(2);
    EXPECT_EQ(attribute.transformedValue(fallback.toString()), QVariant(13.0));
    EXPECT_THROW(attribute.transformedValue(7), std::invalid_argument);
    EXPECT_FALSE(attribute.transformedValue(QVariant()).isValid());

    EXPECT_TRUE(FontDescriptionFromDataValueTransformer().transformedValue(stored).toString().endsWith(" - 13"));
}

TEST(BindingValueTransformers, ListsLabelsAndColours)
{
    CommaSeparatedStringFromArrayValueTransformer list;
    // Pieces are trimmed and blank ones dropped, so four pieces give three entries.
    EXPECT_EQ(list.reverseTransformedValue(QStringLiteral("swift, , py ,js")), (QVariantList { "swift", "py", "js" }));
    EXPECT_EQ(list.transformedValue(QVariantList { "c", "h" }), "c, h");
    EXPECT_EQ(list.transformedValue(QVariantList()), "");
    EXPECT_FALSE(list.transformedValue(3).isValid());

    EXPECT_EQ(DefaultStringFromBooleanValueTransformer().transformedValue(QVariant()), "");
    EXPECT_EQ(DefaultStringFromBooleanValueTransformer().transformedValue(true), "Default");
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(DisabledColorForBoolValueTransformer().transformedValue(QVariant()).value<QColor>(),
        palette.color(QPalette::Disabled, QPalette::ButtonText));

    ColorFromStringValueTransformer colors;
    EXPECT_EQ(colors.transformedValue(QStringLiteral("#FF8000")).value<QColor>(), QColor(255, 128, 0));
    EXPECT_EQ(colors.reverseTransformedValue(QColor(255, 128, 0)), "#FF8000");
    EXPECT_FALSE(colors.transformedValue(5).isValid());

    FontStyleThemeValueTransformer italic(1);
    EXPECT_EQ(italic.transformedValue(QStringLiteral("bold italic")), QVariant(1));
    EXPECT_EQ(italic.transformedValue(QStringLiteral("bold")), QVariant(0));
    // A missing style counts as true, unlike a style text without italic, which gives 0.
    EXPECT_EQ(italic.transformedValue(QVariant()), QVariant(true));
}

} // namespace
} // namespace qv

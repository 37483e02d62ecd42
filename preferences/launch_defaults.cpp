/*
 * Turns the default font into its stored form and hands it, with the defaults gathered from the
 * item dictionaries, to the given store between two rounds of transformer registration.
 */
#include "preferences/launch_defaults.h"

#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/logical_expression_value_transformer.h"
#include "preferences/settings_item.h"

namespace qv {

void LaunchDefaults::registerPreferences(UserDefaults& defaults, const QVariantList& itemDictionaries)
{
    BindingValueTransformers::registerFontTransformer();
    // Uses a transformer object made on the spot, not one looked up by name.
    const QVariant font = FontFromDataValueTransformer().reverseTransformedValue(
        QVariant::fromValue(FontFromDataValueTransformer::defaultFont()));
    defaults.registerDefaults({ { QStringLiteral("Font"), font } });
    defaults.registerDefaults(SettingsItem::registeredDefaultsFromItems(itemDictionaries));
    BindingValueTransformers::registerLaunchTransformers();
    LogicalExpressionValueTransformer::installBindingHook();
}

} // namespace qv

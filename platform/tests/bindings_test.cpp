/*
 * Exercises key-path bindings between Qt objects and two controllers, then the palette-driven dark
 * mode. The binding tests follow one path both ways: a change in the model reaches the bound
 * property, and a change of the property goes back through the controller into the model. The
 * appearance test changes the application-wide palette, so it must put the old one back at its
 * end.
 */
#include "platform/appearance.h"
#include "platform/array_controller.h"
#include "platform/binding.h"
#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Bindings, WidgetFollowsUserDefaultAndWritesBack)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("UserDefaults.plist"));
    defaults.registerDefaults({ { "ShowInvisibles", true } });
    UserDefaultsController controller(defaults);
    QCheckBox box;
    Bindings::bind(&box, "checked", &controller, "values.ShowInvisibles");
    EXPECT_TRUE(box.isChecked());
    defaults.setBool(false, "ShowInvisibles");
    EXPECT_FALSE(box.isChecked());
    box.setChecked(true);
    EXPECT_TRUE(defaults.boolForKey("ShowInvisibles"));

    // The default is true here, so the negated box starts unchecked; checking it writes false,
    // which the plain box bound to the same key follows.
    QCheckBox inverted;
    Bindings::bind(&inverted, "checked", &controller, "values.ShowInvisibles", std::make_shared<NegateBooleanValueTransformer>());
    EXPECT_FALSE(inverted.isChecked());
    inverted.setChecked(true);
    EXPECT_FALSE(defaults.boolForKey("ShowInvisibles"));
    EXPECT_FALSE(box.isChecked());

    // The box still holds false from the step above, so a default going to true would show if the
    // binding were alive.
    Bindings::unbind(&box, "checked");
    EXPECT_FALSE(Bindings::infoForBinding(&box, "checked"));
    defaults.setBool(true, "ShowInvisibles");
    EXPECT_FALSE(box.isChecked());
}

TEST(Bindings, ArrayControllerArrangesAndEditsTheSelection)
{
    ArrayController list;
    list.setContent(
        { QVariantMap { { "name", "b" } }, QVariantMap { { "name", "a" } }, QVariantMap { { "name", "c" } } });
    list.setLessThan([](const QVariant& x, const QVariant& y) {
        return x.toMap()["name"].toString() < y.toMap()["name"].toString();
    });
    EXPECT_EQ(list.valueForKeyPath("arrangedObjects.name"), (QVariantList { "a", "b", "c" }));

    QObject label;
    Bindings::bind(&label, "text", &list, "selection.name");
    EXPECT_FALSE(label.property("text").isValid());
    list.setSelectionIndex(1);
    EXPECT_EQ(label.property("text"), "b");
    // Arranged index 1 is "b", but the edit must land in the first content item: sorting orders
    // the arranged view and leaves the content as b, a, c.
    label.setProperty("text", "B");
    EXPECT_EQ(list.content().first().toMap().value("name"), "B");
    list.setFilter([](const QVariant& x) { return x.toMap()["name"] != "a"; });
    EXPECT_EQ(list.valueForKeyPath("arrangedObjects.name"), (QVariantList { "B", "c" }));
    EXPECT_EQ(list.selectionIndexes(), QList<int> { 1 });
    // Only two objects pass the filter, so index 5 is out of range.
    EXPECT_THROW(list.removeObjectAtArrangedIndex(5), std::out_of_range);
}

TEST(Appearance, FollowsThePalette)
{
    const QPalette original = QApplication::palette();
    int changes = 0;
    ObserverToken token = Appearance::observeApplicationAppearance([&] { ++changes; });
    QApplication::setPalette(QPalette(QColor(20, 20, 20)));
    EXPECT_TRUE(Appearance::applicationDarkMode());
    QApplication::setPalette(QPalette(QColor(240, 240, 240)));
    EXPECT_FALSE(Appearance::applicationDarkMode());
    EXPECT_GE(changes, 2);
    QWidget widget;
    Appearance::setDarkMode(&widget, true);
    EXPECT_TRUE(Appearance::darkMode(&widget));
    Appearance::setDarkMode(&widget, false);
    EXPECT_FALSE(Appearance::darkMode(&widget));
    QApplication::setPalette(original);
}

} // namespace
} // namespace qv

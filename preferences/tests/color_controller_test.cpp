/*
 * Runs the theme controller on a temporary folder tree and a separate defaults store, then checks
 * the themes it holds, the files it writes and the theme names it stores. Tests put their files in
 * place first, because the controller loads themes while it is constructed; later changes on disk
 * are picked up through initializeColors(). Edits reach the disk with writeCurrentThemeNow(), a
 * change of theme or the end of the controller at the latest. Some tests run the event loop, since
 * merged notifications and palette changes arrive through it.
 */
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

using namespace ThemeDictionaries;

// Builds one theme entry. Passing {} as scope gives a null string and leaves the key out, which
// makes the entry unscoped; the first unscoped entry of a theme carries its global colours.
QVariantMap item(const QString& name, const QString& scope, const QVariantMap& settings)
{
    QVariantMap item { { "name", name }, { "settings", settings } };
    if (!scope.isNull())
        item.insert("scope", scope);
    return item;
}

// Passing an empty uuid leaves the key out, so a test can check that the controller supplies one.
QVariantMap theme(const QString& name, const QVariantList& items, const QString& uuid = QStringLiteral("U-1"))
{
    QVariantMap t { { "name", name }, { "settings", items } };
    if (!uuid.isEmpty())
        t.insert("uuid", uuid);
    return t;
}

// The temporary folder is declared before the defaults store because members are built in that
// order and the store's path comes from the folder. Each test constructs its own controller, after
// its files are written.
class ColorControllerTest : public ::testing::Test {
protected:
    ColorControllerTest()
        : defaults(dir.filePath("UserDefaults.plist"))
    {
        locations = { dir.filePath("support/Themes"), dir.filePath("shipped/Themes"),
            dir.filePath("shipped/Default.tmTheme"), dir.filePath("shipped/DefaultThemeItems.plist") };
        // Only the shipped folder is made here. The user's theme folder stays absent until a test
        // or the controller creates it, so a test that installs nothing sees a first start.
        QDir().mkpath(locations.bundledThemeDirectory);
        defaults.registerDefaults({ { "ColorTheme", "Dawn" }, { "UseSeparateColorThemes", false } });
    }

    // Puts a theme among the shipped ones, whereas install() puts it in the user's folder.
    // ASSERT_TRUE needs a void function, and its failure ends this helper, not the calling test.
    void ship(const QVariantMap& t, const QString& file)
    {
        ASSERT_TRUE(PropertyList::writeFile(t, locations.bundledThemeDirectory + "/" + file));
    }
    void install(const QVariantMap& t, const QString& file)
    {
        QDir().mkpath(locations.themeDirectory);
        ASSERT_TRUE(PropertyList::writeFile(t, locations.themeDirectory + "/" + file));
    }
    // A file that can't be read gives an empty map, so a check that a key is absent also passes
    // when the file is missing.
    QVariantMap read(const QString& file)
    {
        Result<QVariant> r = PropertyList::readFile(locations.themeDirectory + "/" + file);
        return r ? r->toMap() : QVariantMap();
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    ColorController::Locations locations;
};

TEST_F(ColorControllerTest, FirstStartCopiesShippedThemesAndSelectsColorTheme)
{
    ship(theme("Dusk", { item({}, {}, { { "background", "#000000" } }) }), "Dusk.tmTheme");
    ship(theme("Dawn", { item({}, {}, { { "background", "#FFFFFF" } }) }), "Dawn.tmTheme");
    ColorController controller(defaults, locations);
    EXPECT_TRUE(QFile::exists(locations.themeDirectory + "/Dusk.tmTheme"));
    // Both themes were copied; "Dawn" is current because the fixture registers it as the default
    // for "ColorTheme", not because of file order.
    EXPECT_EQ(controller.currentTheme().value("name"), "Dawn");
    EXPECT_EQ(controller.themeList().size(), 2);

    // With every file readable, a name that matches no theme is replaced by the first in the list,
    // and the stored default is rewritten to match.
    defaults.setObject("Missing", "ColorTheme");
    controller.initializeColors();
    EXPECT_EQ(defaults.stringForKey("ColorTheme"), controller.themeList().first());
}

// Damaged theme files are named with the reason and left as they are; while one exists the chosen themes
// are kept, and with nothing readable the shipped themes stand in.
TEST_F(ColorControllerTest, DamagedFilesAreReportedAndKeepTheChoiceOfTheme)
{
    ship(theme("Dawn", { item({}, {}, { { "background", "#FFFFFF" } }) }), "Dawn.tmTheme");
    const QByteArray cut = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>name";
    QDir().mkpath(locations.themeDirectory);
    // Writes raw bytes, since PropertyList would not produce a broken file. The QFile closes as
    // the lambda returns, so the content is on disk before the controller reads it.
    const auto damage = [&](const QString& file, const QByteArray& bytes) {
        QFile f(locations.themeDirectory + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    damage("Dusk.tmTheme", cut);
    // This one parses as a property list but its root is an array, so it fails for a different
    // reason than the truncated file and must get its own message.
    damage("List.tmTheme", "<plist version=\"1.0\"><array/></plist>");
    defaults.setObject("Dusk", "ColorTheme");
    defaults.setObject("Dusk", "ColorThemeDark");

    ColorController controller(defaults, locations);
    ASSERT_EQ(controller.unreadableThemes().size(), 2);
    EXPECT_TRUE(controller.unreadableThemes()[0].message.startsWith(locations.themeDirectory + "/Dusk.tmTheme"));
    EXPECT_TRUE(controller.unreadableThemes()[1].message.contains("does not hold a dictionary"));
    // "Dawn" comes from the shipped folder and is used in memory alone: it has no "filename" and,
    // as checked below, is not copied to the user's folder. The stored choice "Dusk" must survive,
    // or repairing that file would not bring the theme back.
    EXPECT_EQ(controller.themeList(), QStringList { "Dawn" });
    EXPECT_FALSE(controller.currentTheme().contains("filename")); // a stand-in: not written unless edited
    EXPECT_EQ(defaults.stringForKey("ColorTheme"), "Dusk");
    EXPECT_EQ(defaults.stringForKey("ColorThemeDark"), "Dusk");
    EXPECT_FALSE(QFile::exists(locations.themeDirectory + "/Dawn.tmTheme"));

    // Once repaired, the chosen theme is current again.
    install(theme("Dusk", { item({}, {}, { { "background", "#000000" } }) }), "Dusk.tmTheme");
    // The repaired file is found on this second load; "List.tmTheme" is still damaged, which
    // leaves one report.
    controller.initializeColors();
    EXPECT_TRUE(controller.unreadableThemes().size() == 1);
    EXPECT_EQ(controller.currentTheme().value("name"), "Dusk");
}

TEST_F(ColorControllerTest, FontStylesRoundTripAndUuidsAndNamesAreGiven)
{
    install(theme("Dawn",
                { item({}, {}, {}), item("K", "keyword", { { "fontStyle", "underline bold" } }),
                    item("S", "string", { { "fontStyle", "italic bold" } }) },
                QString()),
        "Dawn.tmTheme");
    install(QVariantMap { { "settings", QVariantList() } }, "Nameless.tmTheme");
    ColorController controller(defaults, locations);
    const QVariantList items = controller.currentTheme().value("settings").toList();
    const QVariantMap keyword = items[1].toMap().value("settings").toMap();
    // In memory the "fontStyle" text is split into one flag per style and the text itself is gone.
    // Writing joins the flags in a fixed order, so "underline bold" comes back as "bold
    // underline".
    EXPECT_EQ(keyword, (QVariantMap { { "bold", true }, { "underline", true } }));
    EXPECT_FALSE(controller.currentTheme().value("uuid").toString().isEmpty());
    EXPECT_TRUE(controller.themeList().contains("Untitled"));

    // The edit changes nothing itself; followed by the write, it puts the in-memory form on disk,
    // including the generated uuid. The "filename" key belongs to the loaded theme and must not be
    // saved.
    controller.editCurrentTheme([](ThemeDictionary&) {});
    controller.writeCurrentThemeNow();
    const QVariantList written = read("Dawn.tmTheme").value("settings").toList();
    EXPECT_EQ(written[1].toMap().value("settings").toMap().value("fontStyle"), "bold underline");
    EXPECT_EQ(written[2].toMap().value("settings").toMap().value("fontStyle"), "bold italic");
    EXPECT_EQ(read("Dawn.tmTheme").value("uuid"), controller.currentTheme().value("uuid"));
    EXPECT_FALSE(read("Dawn.tmTheme").contains("filename"));

    // An edit still waiting for its write is written before another theme becomes current.
    controller.editCurrentTheme([](ThemeDictionary& t) { t.insert("comment", "edited"); });
    controller.setTheme("Untitled");
    EXPECT_EQ(read("Dawn.tmTheme").value("comment"), "edited");
}

TEST_F(ColorControllerTest, DefaultItemsAreWrittenOnlyWhenEditedAndStayDeleted)
{
    ASSERT_TRUE(PropertyList::writeFile(QVariantList { item("Diff", "markup.inserted", { { "foreground", "#00FF00" } }),
                                            item("Link", "markup.link", { { "foreground", "#0000FF" } }) },
        locations.defaultItemsPath));
    install(theme("Dawn", { item({}, {}, {}) }), "Dawn.tmTheme");
    {
        ColorController controller(defaults, locations);
        // The theme file holds one item; the two default items are appended on loading, giving
        // three, with "Diff" at index 1 and "Link" at index 2.
        EXPECT_EQ(controller.currentTheme().value("settings").toList().size(), 3);
        controller.editCurrentTheme([](ThemeDictionary& t) {
            QVariantList items = t.value("settings").toList();
            QVariantMap diff = items[1].toMap();
            diff.insert("settings", QVariantMap { { "foreground", "#112233" } });
            items[1] = diff;
            t.insert("settings", items);
        });
        controller.writeCurrentThemeNow();
        QStringList names;
        for (const QVariant& i : read("Dawn.tmTheme").value("settings").toList())
            names.append(i.toMap().value("name").toString());
        EXPECT_EQ(names, (QStringList { "", "Diff" })); // the unedited "Link" is not written
        // Index 2 is the default item "Link", which was never in the theme file. Its removal must
        // therefore be remembered in some other way than by its absence, or the next controller
        // would add it again.
        controller.removeItemOfCurrentTheme(2);
    } // the edit is flushed when the controller ends
    ColorController again(defaults, locations);
    QStringList names;
    for (const QVariant& i : again.currentTheme().value("settings").toList())
        names.append(i.toMap().value("name").toString());
    EXPECT_EQ(names, (QStringList { "", "Diff" }));
}

TEST_F(ColorControllerTest, TenChangesGiveOneNotification)
{
    install(theme("Dawn", { item({}, {}, {}) }), "Dawn.tmTheme");
    ColorController controller(defaults, locations);
    // Lets any notification caused by construction pass before the observer is added, so the count
    // covers just the ten posts below.
    QTest::qWait(250);
    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, &controller, [&](const Notification&) { ++notifications; });
    // The posts are about 10 ms apart and the event loop runs between them, yet the change must
    // still be pending after the tenth: each post joins the waiting notification instead of
    // sending its own.
    for (int i = 0; i < 10; ++i) {
        controller.postNotification();
        QTest::qWait(10);
    }
    EXPECT_TRUE(controller.isPendingThemeChange());
    QElapsedTimer timer;
    timer.start();
    // Polls for up to two seconds instead of relying on an exact delay. The further 300 ms
    // afterwards would reveal a second notification.
    while (notifications == 0 && timer.elapsed() < 2000)
        QTest::qWait(20);
    QTest::qWait(300);
    EXPECT_EQ(notifications, 1);
}

TEST_F(ColorControllerTest, FailedWriteLosesNoFile)
{
    install(theme("Old", { item({}, {}, { { "background", "#102030" } }) }), "Old.tmTheme");
    ColorController controller(defaults, locations);
    // A directory with the target's name blocks the write. Renaming the theme to "New" moves its
    // file to "New.tmTheme", so the old file has to stay, and "filename" must keep naming it,
    // until the new one exists.
    QDir(locations.themeDirectory).mkdir("New.tmTheme"); // the new file cannot be put in place
    controller.editCurrentTheme([](ThemeDictionary& t) { t.insert("name", "New"); });
    controller.writeCurrentThemeNow();
    EXPECT_TRUE(QFile::exists(locations.themeDirectory + "/Old.tmTheme"));
    EXPECT_EQ(controller.currentTheme().value("filename"), "Old.tmTheme");

    QDir(locations.themeDirectory).rmdir("New.tmTheme");
    controller.writeCurrentThemeNow(); // still edited: written now, and only then the old file goes
    EXPECT_TRUE(QFile::exists(locations.themeDirectory + "/New.tmTheme"));
    EXPECT_FALSE(QFile::exists(locations.themeDirectory + "/Old.tmTheme"));
}

TEST_F(ColorControllerTest, UniqueNamesCountUpAndFileNamesCollide)
{
    install(theme("Dark", {}), "a.tmTheme");
    install(theme("dark 2", {}), "b.tmTheme");
    install(theme("A/B", {}), "c.tmTheme");
    ColorController controller(defaults, locations);
    // Names are compared without regard to case, so "dark 2" occupies "Dark 2" and the next free
    // number is 3. A name that already ends in a number counts on from it: "Dark 2" gives "Dark
    // 3", not "Dark 2 2".
    EXPECT_EQ(controller.uniqueName("Dark"), "Dark 3");
    EXPECT_EQ(controller.uniqueName("Dark 2"), "Dark 3");
    EXPECT_EQ(controller.uniqueName("Light"), "Light");
    // A slash can't be part of a file name and is stored as a colon. "A:B" would thus share a file
    // with "A/B", so it counts as taken although the two names differ.
    EXPECT_EQ(controller.uniqueName("A:B"), "A:B 2");
    EXPECT_EQ(controller.themePathForName("A/B"), locations.themeDirectory + "/A:B.tmTheme");
}

TEST_F(ColorControllerTest, LegacyThemeIsConvertedAndRewritten)
{
    QVariantList templateItems { item({}, {}, {}) };
    // Gives a template of 19 items: the unscoped one and 18 scoped ones, s1 to s18. Conversion
    // fills template items by position, so a shorter template would lack places; "ClassColor"
    // lands in item 14.
    for (int i = 1; i < 19; ++i)
        templateItems.append(item(QString::number(i), QStringLiteral("s%1").arg(i), {}));
    ASSERT_TRUE(PropertyList::writeFile(theme("Template", templateItems), locations.templatePath));
    install(QVariantMap { { "BackgroundColor", "#000000" }, { "TextColor", "#EEEEEE" }, { "ClassColor", "#AA0000" } },
        "Old.tmTheme");
    ColorController controller(defaults, locations);
    ASSERT_EQ(controller.themeList(), QStringList { "Old" });
    const QVariantList items = controller.currentTheme().value("settings").toList();
    // The old format supplies no caret colour here, so the text colour serves for it.
    EXPECT_EQ(items[0].toMap().value("settings").toMap().value("caret"), "#EEEEEE");
    EXPECT_EQ(items[14].toMap().value("settings").toMap().value("foreground"), "#AA0000");
    EXPECT_FALSE(isQVTheme(read("Old.tmTheme")));
}

// The global colours come from the first unscoped item wherever it stands, here index 1. Colours
// it lacks either fall back to the palette or stay invalid, depending on the colour.
TEST_F(ColorControllerTest, GlobalColoursFollowTheTable)
{
    install(theme("Dawn",
                { item("K", "keyword", { { "foreground", "#FF0000" } }),
                    item({}, {}, { { "background", "#20202080" }, { "selection", "#404040" } }),
                    item({}, {}, { { "foreground", "#00FF00" } }) }),
        "Dawn.tmTheme");
    install(theme("Bare", { item("K", "keyword", { { "foreground", "#FF0000" } }) }), "Bare.tmTheme");
    ColorController controller(defaults, locations);
    const QColor text = QGuiApplication::palette().color(QPalette::Text);
    // Alpha is the last byte of the text, so "#20202080" is about half transparent; the background
    // drops that and keeps the colour.
    EXPECT_EQ(controller.currentBackgroundColor(), QColor(0x20, 0x20, 0x20)); // made opaque
    EXPECT_TRUE(controller.isDarkTheme());
    EXPECT_EQ(controller.currentForegroundColor(), text); // a later unscoped item does not count
    EXPECT_EQ(controller.currentCaretColor(), text);
    QColor half = text;
    half.setAlphaF(text.alphaF() * 0.5f);
    // Without a colour of their own, invisibles take the text colour at half its alpha.
    EXPECT_EQ(controller.currentInvisiblesColor(), half);
    // The theme's "#404040" is opaque, but the selection must come out translucent.
    EXPECT_LT(controller.currentSelectionColor().alphaF(), 1.0);
    EXPECT_FALSE(controller.currentLineHighlightColor().isValid());

    // "Bare" has no unscoped item at all. The background is then invalid and the theme doesn't
    // count as dark; the caret still falls back to the palette's text colour, but the invisibles
    // do not.
    controller.setTheme("Bare");
    EXPECT_FALSE(controller.currentBackgroundColor().isValid());
    EXPECT_FALSE(controller.isDarkTheme());
    EXPECT_FALSE(controller.currentInvisiblesColor().isValid());
    EXPECT_EQ(controller.currentCaretColor(), text);
}

TEST_F(ColorControllerTest, BestRankedItemWinsAndLaterWinsTies)
{
    install(theme("Dawn",
                { item({}, {}, { { "foreground", "#FFFFFF" } }),
                    item("Deep", "string.quoted", { { "foreground", "#0000FF" }, { "fontStyle", "bold" } }),
                    item("S1", "string", { { "foreground", "#FF0000" }, { "fontStyle", "italic" } }),
                    item("S2", "string", { { "foreground", "#00FF00" }, { "fontStyle", "underline" } }),
                    item("Clear", "string", { { "foreground", "#12345600" } }),
                    item("Plain", "string.quoted.single", { { "fontStyle", "" } }) }),
        "Dawn.tmTheme");
    ColorController controller(defaults, locations);
    // The more specific item's font style replaces the general ones.
    const ScopeStyle quoted = controller.attributesForScopeString("source.c string.quoted", QFont());
    // "Deep" and the plain "string" items match here, and "string.quoted" is the more specific
    // selector. It therefore supplies both the blue and the bold, and the italic and underline of
    // S1 and S2 are not added.
    EXPECT_EQ(quoted.foreground, QColor(0, 0, 255));
    EXPECT_EQ(quoted.foregroundScopeSelector, "string.quoted");
    EXPECT_TRUE(quoted.font.bold());
    EXPECT_FALSE(quoted.font.italic());
    EXPECT_FALSE(quoted.underline);

    // An empty font style is a style too: plain.
    const ScopeStyle single = controller.attributesForScopeString("source.c string.quoted.single", QFont());
    // "Plain" ranks best but names no colour, so the blue still comes from "Deep". Colour and font
    // style are decided separately.
    EXPECT_EQ(single.foreground, QColor(0, 0, 255));
    EXPECT_FALSE(single.font.bold() || single.font.italic() || single.underline);

    // Equal ranks: the later colour (a transparent one lets the one below show), the styles united.
    const ScopeStyle plain = controller.attributesForScopeString("source.c string", QFont());
    // S1, S2 and "Clear" tie on "string". "Clear" lies on top but has alpha 00, so the green of S2
    // shows, hiding the red of S1.
    EXPECT_EQ(plain.foreground, QColor(0, 255, 0));
    EXPECT_EQ(plain.foregroundScopeSelector, "string");
    EXPECT_TRUE(plain.font.italic());
    EXPECT_TRUE(plain.underline);
    EXPECT_FALSE(plain.font.bold());

    const ScopeStyle none = controller.attributesForScopeString("source.c comment", QFont());
    // With no match, the global foreground is used and the selector stays empty, which tells a
    // fallback from a real match.
    EXPECT_EQ(none.foreground, QColor(255, 255, 255));
    EXPECT_TRUE(none.foregroundScopeSelector.isEmpty());
}

TEST_F(ColorControllerTest, SeparateThemesFollowTheAppearance)
{
    install(theme("Dawn", { item({}, {}, { { "background", "#FFFFFF" } }) }), "Dawn.tmTheme");
    install(theme("Dusk", { item({}, {}, { { "background", "#000000" } }) }), "Dusk.tmTheme");
    // Overrides the fixture's registered value for "UseSeparateColorThemes"; this has to come
    // before the controller picks its theme.
    defaults.registerDefaults(
        { { "UseSeparateColorThemes", true }, { "ColorThemeLight", "Dawn" }, { "ColorThemeDark", "Dusk" } });
    const QPalette original = QApplication::palette();
    // The test must begin in a light appearance. If the window colour's brightness is 0.5 or less,
    // a white palette replaces the system's.
    QApplication::setPalette(original.color(QPalette::Window).valueF() > 0.5 ? original : QPalette(Qt::white));
    ColorController controller(defaults, locations);
    EXPECT_EQ(controller.currentTheme().value("name"), "Dawn");

    QPalette dark(QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // The controller learns of the palette change through the event loop, so the switch to "Dusk"
    // is checked only after pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.currentTheme().value("name"), "Dusk");
    controller.setTheme("Dawn"); // chosen while dark: the dark theme
    EXPECT_EQ(defaults.stringForKey("ColorThemeDark"), "Dawn");
    // The palette is shared by the whole application and would otherwise leak into later tests.
    QApplication::setPalette(original);
}

TEST_F(ColorControllerTest, SnapshotIsReadableFromOtherThreads)
{
    install(theme("Dawn", { item({}, {}, {}), item("S", "string", { { "foreground", "#FF0000" } }) }), "Dawn.tmTheme");
    ColorController controller(defaults, locations);
    // The counter is atomic because the reader thread adds to it. The theme has two items, so each
    // complete enumeration adds 2; an odd total would mean that one saw a partial theme.
    std::atomic<int> seen = 0;
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i)
            controller.enumerateCurrentTheme([&](const QString&, const QVariantMap&, bool&) { ++seen; });
    });
    for (int i = 0; i < 200; ++i)
        controller.editCurrentTheme([](ThemeDictionary&) {});
    // The reader uses the controller and the counter by reference, so it must finish before the
    // total is checked and the controller goes away.
    reader.join();
    EXPECT_EQ(seen % 2, 0);
}

} // namespace
} // namespace qv

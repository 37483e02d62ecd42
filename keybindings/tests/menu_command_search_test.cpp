/*
 * Checks the search that offers main-menu commands by title, and what happens when a result is
 * chosen. The fixture builds a menu whose items all have a registered action on one target, so
 * whatever is missing from the results was left out for its state or its place. Results are
 * generated on a second thread, while choosing one performs the item later from the main event
 * loop.
 */
#include "keybindings/key_bindings.h"
#include "platform/action_registry.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

class MenuCommandSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        performed = 0;
        // The items' target implements their commands, so they validate.
        for (const char* selector :
            { "saveDocument:", "nothing:", "exportHTML:", "lookUp:", "openQuickly:", "selectTab:", "minimize:" })
            ActionRegistry::shared().registerAction(
                &QLabel::staticMetaObject, QString::fromLatin1(selector), [](QObject*, QObject*) { ++performed; });
        main.setTitle("MainMenu");
        QMenu* file = main.addMenu("File");
        save = add(file, "Save", "saveDocument:");
        save->setShortcut(QKeySequence("Ctrl+S"));
        add(file, "Disabled", "nothing:")->setEnabled(false);
        add(file->addMenu("Export"), "As HTML", "exportHTML:");
        // Neither command under this menu is expected in the results, whether directly in it or in
        // Services.
        QMenu* app = main.addMenu("Quorvel");
        add(app->addMenu("Services"), "Look Up", "lookUp:");
        add(app, "Open Quickly", "openQuickly:");
        QMenu* window = main.addMenu("Window");
        // The tagged item is left out of the results, while "Minimize" in the same menu is
        // offered.
        add(window, "x.py", "selectTab:")->setProperty("tag", 1);
        add(window, "Minimize", "minimize:");
        manager.menuPaths().setMainMenu(&main);
    }
    // The target is a QLabel, the class the actions are registered for, so each selector finds its
    // implementation.
    QAction* add(QMenu* menu, const char* title, const char* selector)
    {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        Responder::setItemAction(item, QString::fromLatin1(selector), &target);
        return item;
    }
    // The join ends the walk before results is returned, so the two threads do not touch the list
    // at once. The handler answers false once stopAfter results are in.
    QList<MenuCommandResult> generateOnAnotherThread(int stopAfter = 1000)
    {
        QList<MenuCommandResult> results;
        std::thread([&] {
            manager.menuCommandSearch().generate([&](const MenuCommandResult& result) {
                results.append(result);
                return results.size() < stopAfter;
            });
        }).join();
        return results;
    }

    QLabel target;
    static inline int performed = 0; // the registration outlives the fixture
    QTemporaryDir folder;
    KeyBindings manager { { folder.path(), folder.path() } };
    QMenu main;
    QAction* save = nullptr;
};

TEST_F(MenuCommandSearchTest, OffersEnabledCommandsWithPathAndShortcut)
{
    ASSERT_TRUE(manager.menuCommandSearch().validate());
    const QList<MenuCommandResult> results = generateOnAnotherThread();
    QStringList titles;
    for (const MenuCommandResult& result : results)
        titles.append(result.title);
    EXPECT_EQ(titles, (QStringList { "Save Ctrl+S", "As HTML", "Minimize" }));

    const MenuCommandResult& first = results.first();
    EXPECT_EQ(first.subtitle, "File");
    // Spans hold a start and a length: "Save" is 0 and 4, and " Ctrl+S" with its space is 4 and 7.
    // An item without a shortcut has no ranges.
    EXPECT_EQ(first.titleSearchRanges, (QList<MenuCommandResult::Span> { { 0, 4 } }));
    EXPECT_EQ(first.titleInfoRanges, (QList<MenuCommandResult::Span> { { 4, 7 } }));
    EXPECT_EQ(first.imageKind, "menuitem");
    EXPECT_EQ(results[1].subtitle, QString::fromUtf8("File ‣ Export"));
    EXPECT_TRUE(results[1].titleSearchRanges.isEmpty());

    EXPECT_EQ(generateOnAnotherThread(2).size(), 2); // the handler stops the walk

    // Choosing performs the item later, on the main thread.
    manager.menuCommandSearch().choose(first);
    EXPECT_EQ(performed, 0);
    // Bounded, so an item that is never performed fails the test instead of hanging it.
    for (int i = 0; i < 100 && !performed; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(performed, 1);
}

TEST_F(MenuCommandSearchTest, AnEmptyMenuOffersNothing)
{
    QMenu empty;
    empty.setTitle("MainMenu");
    manager.menuPaths().setMainMenu(&empty);
    EXPECT_FALSE(manager.menuCommandSearch().validate());
    EXPECT_TRUE(generateOnAnotherThread().isEmpty());
}

TEST_F(MenuCommandSearchTest, RegistersWithQuickNavigationWhenMade)
{
    QStringList registered;
    KeyBindings::setQuickNavRegistrar([&](QObject*, const QString& key, int options, MenuCommandSearch&) {
        registered.append(key + u' ' + QString::number(options));
    });
    QTemporaryDir other;
    KeyBindings second { { other.path(), other.path() } };
    // The registrar captures a local list, so it is removed before that list goes out of scope.
    // The fixture's own manager was made before it was set, which is why only one registration is
    // seen.
    KeyBindings::setQuickNavRegistrar({});
    EXPECT_EQ(registered, QStringList { "mainMenu 26" });
}

} // namespace
} // namespace qv

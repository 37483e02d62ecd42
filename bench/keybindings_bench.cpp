/*
 * Times path lookups and the gathering of command bindings over one large menu tree. The tree is
 * built once, on the first call to bigMenu(), and shared by the four benchmarks, so its
 * construction stays out of the timed loops. Two benchmarks find an item by path through the
 * manager's menu paths, one finds the same item through Qt alone, and the last gathers the
 * bindings of the active set.
 */
#include "bench/bench_application.h"
#include "keybindings/key_bindings.h"
#include "platform/responder.h"

#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace qv {
namespace {

// A main menu of 10 menus with 10 submenus of 10 items each: 1,000 commands, every tenth with a key.
struct BigMenu {
    BigMenu()
    {
        main.setTitle(QStringLiteral("MainMenu"));
        for (int m = 0; m < 10; ++m) {
            QMenu* menu = main.addMenu(QStringLiteral("Menu %1").arg(m));
            for (int s = 0; s < 10; ++s) {
                QMenu* sub = menu->addMenu(QStringLiteral("Sub %1").arg(s));
                for (int i = 0; i < 10; ++i) {
                    QAction* item = sub->addAction(QStringLiteral("Item %1 %2 %3").arg(m).arg(s).arg(i));
                    item->setObjectName(item->text());
                    Responder::setItemAction(item, QStringLiteral("command%1_%2_%3:").arg(m).arg(s).arg(i));
                    // The letter is 'A' + m + s, from A to S, so submenus share keys: Menu 0/Sub 3
                    // and Menu 3/Sub 0 both give Ctrl+Alt+D.
                    if (i == 0)
                        item->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(QChar(u'A' + m + s))));
                }
            }
        }
        manager.menuPaths().setMainMenu(&main);
        manager.menuPaths().ensureCompleteMainMenu(true);
    }
    QTemporaryDir folder;
    // Must stay below the folder: members are initialized in the order of declaration, and this
    // one reads the folder's path.
    KeyBindings manager { { folder.path(), folder.path() } };
    QMenu main;
};

BigMenu& bigMenu()
{
    // A QMenu needs the application to exist, so this comes before the static is initialized.
    bench::ensureApplication();
    static BigMenu menu;
    return menu;
}

void BM_MenuItemForExactPath(benchmark::State& state)
{
    BigMenu& menu = bigMenu();
    const QString path = QStringLiteral("MainMenu/Menu 9/Sub 9/Item 9 9 9");
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.manager.menuPaths().menuItemForPath(path, &menu.main));
}
BENCHMARK(BM_MenuItemForExactPath);

void BM_MenuItemForWildcardPath(benchmark::State& state)
{
    BigMenu& menu = bigMenu();
    // The * stands in the place of Sub 9, and the leading MainMenu is left out.
    const QString path = QStringLiteral("Menu 9/*/Item 9 9 9");
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.manager.menuPaths().menuItemForPath(path, &menu.main));
}
BENCHMARK(BM_MenuItemForWildcardPath);

// The same item found by Qt's object-name search, for comparison.
void BM_MenuItemByFindChild(benchmark::State& state)
{
    BigMenu& menu = bigMenu();
    const QString name = QStringLiteral("Item 9 9 9");
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.main.findChild<QAction*>(name));
}
BENCHMARK(BM_MenuItemByFindChild);

void BM_AllCommandBindingsOfTheMainMenu(benchmark::State& state)
{
    BigMenu& menu = bigMenu();
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.manager.allCommandBindingsWithActiveSet(menu.manager.activeSet()));
}
BENCHMARK(BM_AllCommandBindingsOfTheMainMenu)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv

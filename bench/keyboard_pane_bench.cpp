/*
 * Times the keyboard preferences pane over a large binding set: opening it, and filtering its
 * table. The set is written to a temporary folder as a property list, and a KeyBindings manager is
 * then pointed at that folder. The fixture is built once and both benchmarks use its manager, each
 * making its own controllers on it.
 */
#include "bench/bench_application.h"
#include "keybindings/ui/keyboard_preferences_view_controller.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace qv {
namespace {

// A shipped Default set of 3,000 bindings: 2,500 commands (every other one with a key) and 500
// compound commands.
struct ThreeThousandBindings {
    ThreeThousandBindings()
    {
        QVariantList bindings;
        for (int i = 0; i < 2500; ++i) {
            // An odd i has no key; an even one ends in its number, which keeps the strings
            // distinct: i = 28 gives "@~c28" (28 % 26 = 2) and the command "MainMenu/Menu
            // 4/Command 28".
            const QString key
                = i % 2 ? QString() : QStringLiteral("@~%1").arg(QChar(u'a' + i % 26)) + QString::number(i);
            bindings.append(QVariantMap { { "keyEquivalent", key },
                { "command", QStringLiteral("MainMenu/Menu %1/Command %2").arg(i % 12).arg(i) } });
        }
        for (int i = 0; i < 500; ++i)
            bindings.append(QVariantMap { { "title", QStringLiteral("Compound %1").arg(i) }, { "keyEquivalent", "" },
                { "compoundCommandCode", "[\"selectAll\"]" },
                { "compoundCommandArray", QVariantList { "selectAll" } } });
        const Result<void> written = PropertyList::writeFile(
            QVariantMap { { "title", "Default" }, { "readOnly", true }, { "keyBindings", bindings } },
            QDir(bundled.path()).filePath("Default.qvBindings"));
        if (!written)
            qFatal("%s", qPrintable(written.error().message));
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        // Made last, so that the set's file and the active-set value are in place when it is
        // constructed.
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
    }
    // Declared before the manager so that the folders outlive it: members are destroyed in reverse
    // order.
    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
};

ThreeThousandBindings& fixture()
{
    bench::ensureApplication();
    static ThreeThousandBindings bindings;
    return bindings;
}

// Opening the pane: its widgets and the rows of the menu-command tab, from a fresh binding index.
void BM_KeyboardPaneOpen(benchmark::State& state)
{
    ThreeThousandBindings& f = fixture();
    for (auto _ : state) {
        f.manager->invalidateIndex();
        // The controller is destroyed inside the loop, so its teardown is part of the measured
        // time.
        KeyboardPreferencesViewController controller(*f.manager);
        benchmark::DoNotOptimize(controller.view());
    }
    state.counters["rows"] = 2500;
}
BENCHMARK(BM_KeyboardPaneOpen)->Unit(benchmark::kMillisecond);

// Filtering as the user types "command 12": one refresh of the table per key press.
void BM_KeyboardPaneFilterPerKeyPress(benchmark::State& state)
{
    ThreeThousandBindings& f = fixture();
    KeyboardPreferencesViewController controller(*f.manager);
    controller.view();
    const QString typed = QStringLiteral("command 12");
    for (auto _ : state) {
        for (qsizetype n = 1; n <= typed.size(); ++n)
            controller.filterField()->setText(typed.left(n));
        // Clearing makes the next round's "c" a change again, as QLineEdit signals only real
        // changes. It is the extra 1 in the item count: 10 prefixes + 1 = 11.
        controller.filterField()->setText(QString());
    }
    state.SetItemsProcessed(state.iterations() * (typed.size() + 1));
}
BENCHMARK(BM_KeyboardPaneFilterPerKeyPress)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv

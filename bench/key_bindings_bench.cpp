// Key dispatch through the binding index against Qt's own shortcut map, rebuilding the index after a
// set change, and reopening a large menu whose items already show their bound keys.
#include "bench/bench_application.h"
#include "foundation/key_equivalent.h"
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "keybindings/menu_key_tracking.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QDial>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;

constexpr int BindingCount = 3000;

// Every distinct key of a few modifier combinations, Command-K left out (the measured key).
QStringList distinctKeys()
{
    QStringList keys;
    const QString characters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (const char* modifiers : { "@", "@~", "@^", "@$", "^", "~", "@~^", "^$" }) {
        for (QChar c : characters)
            keys << QString::fromLatin1(modifiers) + c;
        for (int f = 0; f < 20; ++f)
            keys << QString::fromLatin1(modifiers) + QChar(char16_t(0xF704 + f));
    }
    keys.removeAll(QStringLiteral("@k"));
    return keys;
}

// A set of 3,000 bindings as an editor ships them: every command listed, about one in five with a key
// of its own (about 450 keys); a global set of 20 compound commands.
struct Bindings {
    bool application = (bench::ensureApplication(), true); // before any widget
    QTemporaryDir folder;
    std::unique_ptr<KeyBindings> manager;
    QDial responder;
    int beeps = 0;

    Bindings()
    {
        KeyboardLayout::setCurrent(KeyboardLayout::us());
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        const QStringList keys = distinctKeys();
        QVariantList bindings { QVariantMap { { "keyEquivalent", "@k" }, { "command", "beep" } } };
        for (int i = 1; i < BindingCount; ++i) {
            QVariantMap binding { { "command", QStringLiteral("command%1").arg(i) } };
            if (i % 5 == 0 && i / 5 < keys.size())
                binding.insert("keyEquivalent", keys.at(i / 5));
            bindings << binding;
        }
        QVariantList global;
        for (int i = 0; i < 20; ++i)
            global << QVariantMap { { "title", QStringLiteral("Compound %1").arg(i) },
                { "compoundCommandArray", QVariantList { "command1", "command2" } } };
        QDir(folder.path()).mkpath("shipped");
        (void)PropertyList::writeFile(
            QVariantMap { { "title", "Default" }, { "readOnly", true }, { "keyBindings", bindings } },
            folder.filePath("shipped/Default.qvBindings"));
        (void)PropertyList::writeFile(
            QVariantMap { { "title", "_Global_" }, { "readOnly", true }, { "keyBindings", global } },
            folder.filePath("shipped/Global.qvBindings"));
        manager = std::make_unique<KeyBindings>(
            KeyBindings::Folders { folder.filePath("shipped"), folder.filePath("user") });
        manager->registry().registerSelector("beep", CommandOption::Bindable);
        CommandTable::shared().add(&QDial::staticMetaObject, "beep", 0, [this](QObject*, const QVariantList&) {
            ++beeps;
            return QVariant();
        });
    }
};

void BM_KeyDownThroughBindingIndex(benchmark::State& state)
{
    Bindings fixture;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
    const Event event = Event::fromQEvent(&press, &fixture.responder);
    fixture.manager->index();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.manager->handleKeyEvent(event));
    if (fixture.beeps != state.iterations())
        state.SkipWithError("the bound command did not run for every key");
}
BENCHMARK(BM_KeyDownThroughBindingIndex);

// The same key through Qt: a window with as many actions, one in five with a shortcut; a key click
// goes through the shortcut override, the shortcut map and the key press and release.
void BM_KeyDownThroughQShortcutMap(benchmark::State& state)
{
    bench::ensureApplication();
    QWidget window;
    const QStringList keys = distinctKeys();
    int fired = 0;
    for (int i = 0; i < BindingCount; ++i) {
        auto* action = new QAction(QStringLiteral("command%1").arg(i), &window);
        action->setShortcutContext(Qt::ApplicationShortcut);
        if (i == 0) {
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
            QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
        } else if (i % 5 == 0 && i / 5 < keys.size()) {
            action->setShortcut(KeyDisplayNames::keySequence(keys.at(i / 5)));
        }
        window.addAction(action);
    }
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        state.SkipWithError("the window did not become active");
    for (auto _ : state)
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    if (fired != state.iterations())
        state.SkipWithError("the shortcut did not fire for every key");
}
BENCHMARK(BM_KeyDownThroughQShortcutMap);

void BM_IndexRebuildAfterSetChange(benchmark::State& state)
{
    Bindings fixture;
    for (auto _ : state) {
        fixture.manager->invalidateIndex();
        benchmark::DoNotOptimize(&fixture.manager->index());
    }
}
BENCHMARK(BM_IndexRebuildAfterSetChange)->Unit(benchmark::kMillisecond);

// Counts the item changes a menu is told about.
class ChangeCounter : public QObject {
public:
    std::int64_t changes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ActionChanged)
            ++changes;
        return false;
    }
};

// Opening and closing a menu of about 450 items whose bindings keep the keys the items show.
void BM_ReopenLargeMenu(benchmark::State& state)
{
    Bindings fixture;
    QMenu main(QStringLiteral("MainMenu"));
    QMenu* menu = main.addMenu(QStringLiteral("Commands"));
    const QStringList keys = distinctKeys();
    for (int i = 5; i < BindingCount; i += 5) {
        if (i / 5 >= keys.size())
            break;
        QAction* item = menu->addAction(QStringLiteral("command%1").arg(i));
        item->setShortcut(KeyDisplayNames::keySequence(keys.at(i / 5)));
    }
    fixture.manager->menuPaths().setMainMenu(&main);
    MenuKeyTracking& tracking = fixture.manager->menuKeyTracking();
    ChangeCounter counter;
    menu->installEventFilter(&counter);
    for (auto _ : state) {
        tracking.menuDidBeginTracking(menu);
        tracking.menuDidEndTracking(menu);
    }
    state.counters["items"] = double(menu->actions().size());
    state.counters["ActionChanged"] = double(counter.changes);
}
BENCHMARK(BM_ReopenLargeMenu)->Unit(benchmark::kMillisecond);

} // namespace

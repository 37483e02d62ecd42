/*
 * Tests the manager that loads key binding sets from a bundled and a user folder, orders them,
 * picks the active one and keeps its title in the user defaults. The fixture writes property lists
 * into temporary folders and make builds a manager over them, so a test prepares files and title
 * first. Further tests cover the registry's option bits, the commands run around a change of set,
 * the copy made when a read-only set is edited, and the reporting of faulty entries. The last one
 * reads a bare registry from a second thread while it is being filled.
 */
#include "keybindings/key_bindings.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

QVariantMap keyed(const char* key, const char* command)
{
    return { { "keyEquivalent", QString::fromLatin1(key) }, { "command", QString::fromLatin1(command) } };
}

class KeyBindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stored title outlives a manager, so it is emptied here and in TearDown; otherwise
        // one test would choose the active set of the next.
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        write(bundled, "Default",
            { { "title", "Default" }, { "readOnly", true },
                { "keyBindings",
                    QVariantList { keyed("@s", "save"), keyed("@o", "open"), QVariantMap { { "title", "Load" } } } } });
        write(bundled, "Global", { { "title", "_Global_" }, { "readOnly", true }, { "keyBindings", QVariantList {} } });
        write(bundled, "Other",
            { { "title", "Other" }, { "readOnly", true }, { "keyBindings", QVariantList { keyed("^o", "open") } } });
    }
    void TearDown() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }

    static void write(const QTemporaryDir& dir, const char* name, const QVariantMap& contents)
    {
        // A failed ASSERT returns from this helper alone; the test that called it goes on.
        ASSERT_TRUE(PropertyList::writeFile(contents, dir.filePath(QString::fromLatin1(name) + ".qvBindings")));
    }
    std::unique_ptr<KeyBindings> make()
    {
        return std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
    }
    static QStringList titles(const KeyBindings& manager)
    {
        QStringList list;
        for (const auto& set : manager.sets())
            list.append(set->title() + (set->readOnly() ? " ro" : ""));
        return list;
    }

    QTemporaryDir bundled;
    QTemporaryDir user;
};

TEST_F(KeyBindingsTest, SetsAreOrderedAndUserClashesRenamed)
{
    write(user, "Mine", { { "title", "Mine" } });
    write(user, "Global", { { "title", "_Global_" } });
    write(user, "Default", { { "title", "Default" } });
    UserDefaults::standard().setObject(QStringLiteral("Default"), KeyBindings::ActiveSetDefaultsKey);
    auto manager = make();
    QStringList list = titles(*manager);
    // Three shipped and three user sets. The first four places are fixed; the user's Default and
    // Mine follow, and their order is left open.
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list.mid(0, 3), (QStringList { "_Global_ ro", "_Global_", "Default ro" }));
    EXPECT_TRUE(list.contains("Default (Customized)")) << list.join(", ").toStdString();
    EXPECT_EQ(list.indexOf("Other ro"), 3) << list.join(", ").toStdString();
    // The renamed user set was the active title's clash: it becomes active.
    EXPECT_EQ(manager->activeSet()->title(), "Default (Customized)");
    EXPECT_EQ(manager->globalSet()->title(), "_Global_");
    EXPECT_FALSE(manager->globalSet()->readOnly());
}

TEST_F(KeyBindingsTest, ActiveSetFallsBackToDefaultAndShippedSetsGainDefaultCommands)
{
    auto manager = make();
    EXPECT_EQ(manager->activeSet()->title(), "Default");
    EXPECT_EQ(manager->defaultSet(), manager->activeSet());

    manager.reset();
    // No set has this title, so the manager takes Default and stores that title back.
    UserDefaults::standard().setObject(QStringLiteral("Gone"), KeyBindings::ActiveSetDefaultsKey);
    manager = make();
    EXPECT_EQ(manager->activeSet()->title(), "Default");
    EXPECT_EQ(UserDefaults::standard().stringForKey(KeyBindings::ActiveSetDefaultsKey), "Default");

    // "Other" binds open itself; save and the command-less Load come from Default, at the front.
    const auto& bindings = manager->setWithTitle("Other")->keyBindings();
    ASSERT_EQ(bindings.size(), 3);
    EXPECT_EQ(bindings[0]->command(), "save");
    EXPECT_EQ(bindings[0]->defaultKeyEquivalent(), "@s");
    EXPECT_EQ(bindings[1]->title(), "Load");
    EXPECT_EQ(bindings[2]->keyEquivalent(), "^o");
    EXPECT_FALSE(manager->globalSet()->filePath().isEmpty()); // the user's copy of the global set
}

TEST_F(KeyBindingsTest, RegistryOptionsAndNames)
{
    auto manager = make();
    CommandRegistry& registry = manager->registry();
    registry.registerSelector("moveUp:", CommandOption::Bindable);
    registry.registerSelector("moveUp:", CommandOption::TakesArguments);
    // Bits accumulate: Registered 1, Bindable 8 and TakesArguments 2 make 11. Passing true as the
    // third argument replaces what was there, leaving 1 and 2, which is 3.
    EXPECT_EQ(registry.optionsForCommand("moveUp:"), 11u);
    registry.registerSelector("moveUp:", CommandOption::TakesArguments, true);
    EXPECT_EQ(registry.optionsForCommand("moveUp:"), 3u);
    EXPECT_EQ(registry.optionsForCommand("exit"), 1u);
    EXPECT_EQ(registry.optionsForCommand("selectMenuItem:"), 7u);
    EXPECT_EQ(registry.optionsForCommand("never:"), 0u);

    registry.registerSelector("selectAll:", CommandOption::Bindable);
    registry.registerSelector("copy:", CommandOption::Bindable);
    EXPECT_EQ(registry.bindableCommandNames(), (QStringList { "copy", "selectAll" }));
    // moveUp: is no longer bindable and keeps its colon as a name, while the bindable selectAll
    // maps back to the selector with the colon.
    EXPECT_EQ(registry.commandNameForSelector("moveUp:"), "moveUp:");
    EXPECT_EQ(registry.selectorForCommandName("selectAll"), "selectAll:");
    EXPECT_EQ(registry.selectorForCommandName("exit"), "exit");

    const CommandProtocol base { "Base", { "a:", "b" } };
    const CommandProtocol derived { "Derived", { "c:" }, { &base } };
    // Registering a protocol takes in the one it extends, so b of Base gets 9, Registered with
    // Bindable, as c: does.
    registry.registerProtocol(derived, CommandOption::Bindable);
    EXPECT_EQ(registry.optionsForCommand("b"), 9u);
    EXPECT_EQ(registry.optionsForCommand("c:"), 9u);
}

TEST_F(KeyBindingsTest, LoadAndUnloadCommandsRunOncePerResponderAndAroundSetChanges)
{
    auto manager = make();
    QStringList log;
    // The runner notes which set is active at the moment it is called, so the log shows on which
    // side of a change a command ran.
    manager->setCompoundCommandRunner(
        [&](const QString& title, QObject*) { log.append(manager->activeSet()->title() + ':' + title); });
    QObject editor;
    NotificationCenter::defaultCenter().post(
        KeyBindings::FirstResponderDidChangeNotification, &editor, { { "firstResponder", true } });
    // The same responder is announced a second time, now by a direct call, yet Load and load have
    // run once.
    manager->firstResponderDidChange(&editor, true);
    EXPECT_EQ(log, (QStringList { "Default:Load", "Default:load" }));

    log.clear();
    manager->setActiveKeyBindings("Default");
    EXPECT_TRUE(log.isEmpty());
    manager->setActiveKeyBindings("Other");
    // Unloading happens while Default is still active, loading after Other has become so; the
    // capitalised and the lower-case title are asked for in turn.
    EXPECT_EQ(log, (QStringList { "Default:Unload", "Default:unload", "Other:Load", "Other:load" }));
    EXPECT_EQ(UserDefaults::standard().stringForKey(KeyBindings::ActiveSetDefaultsKey), "Other");
}

TEST_F(KeyBindingsTest, EditingAReadOnlySetWorksOnAnActiveCopy)
{
    auto manager = make();
    // Announcing the change replaces the read-only active set by a customized copy, so activeSet
    // has to be asked again afterwards; the Default set itself stays.
    manager->willChangeSet(manager->activeSet());
    EXPECT_EQ(manager->activeSet()->title(), "Default (Customized)");
    EXPECT_FALSE(manager->activeSet()->readOnly());
    EXPECT_EQ(manager->defaultSet()->title(), "Default");
    // The copy is written into the user's folder, never next to the process.
    manager->didChangeSet(manager->activeSet());
    manager->activeSet()->writePendingChanges();
    EXPECT_EQ(QFileInfo(manager->activeSet()->filePath()).absolutePath(), QDir(user.path()).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(user.filePath("Default (Customized).qvBindings")));
}

// Entries that cannot work are told in the log once each, with the file, whether they are read at
// start or found again later; sound entries say nothing.
TEST_F(KeyBindingsTest, FaultyEntriesAreLoggedOnceWithTheirFile)
{
    const QString sequence = QStringLiteral("^x\uF8F0^s");
    // The first six entries are faulty: three bad key strings, two compound commands of the wrong
    // type and an entry that is no dictionary. The other five are sound, among them a bare @, a
    // keyless Load and the sequence above.
    write(user, "Mine",
        { { "title", "Mine" },
            { "keyBindings",
                QVariantList { keyed("@@@@", "save"), keyed("$$a", "save"), keyed("@ab", "save"),
                    QVariantMap { { "keyEquivalent", "@j" }, { "compoundCommandArray", "insertText:" } },
                    QVariantMap { { "keyEquivalent", "@k" }, { "compoundCommandDictionary", QVariantList {} } },
                    QString("not a dictionary"), keyed("@$s", "save"), keyed("@", "save"),
                    QVariantMap { { "keyEquivalent", sequence }, { "command", "open" } },
                    QVariantMap { { "title", "Load" } },
                    QVariantMap { { "keyEquivalent", "@l" }, { "compoundCommandArray", QVariantList { "save" } } } } } });
    // Static because the handler is a plain function pointer and its lambda cannot capture;
    // cleared since it outlives a run of the test.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
              if (message.startsWith("Key binding set"))
                  logged.append(message);
          });
    auto manager = make();
    KeyBindingSet* mine = manager->setWithTitle("Mine");
    // Checking the set again counts the same six without logging them twice. A missing set gives
    // -1 instead of a failed ASSERT, which would return before the message handler below is
    // restored.
    const int counted = mine ? manager->reportProblemsOfSet(*mine, mine->filePath(), false) : -1;
    qInstallMessageHandler(previous);
    ASSERT_EQ(counted, 6);
    ASSERT_EQ(logged.size(), 6) << logged.join("\n").toStdString();
    for (const QString& line : std::as_const(logged))
        EXPECT_TRUE(line.contains("Mine.qvBindings")) << line.toStdString();
    EXPECT_TRUE(logged[0].contains("entry 1") && logged[0].contains("\"@@@@\"")) << logged[0].toStdString();
    EXPECT_TRUE(logged[5].contains("entry 6")) << logged[5].toStdString();

    // A command nothing registered is judged once commands are asked about.
    KeyBinding unknown(keyed("@u", "noSuchCommand"));
    EXPECT_FALSE(manager->problemOfBinding(unknown, true).isEmpty());
    EXPECT_TRUE(manager->problemOfBinding(unknown, false).isEmpty());
    manager->registry().registerSelector("noSuchCommand", CommandOption::Bindable);
    EXPECT_TRUE(manager->problemOfBinding(unknown, true).isEmpty());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(CommandRegistryTest, ReadersOnAnotherThreadDuringRegistration)
{
    CommandRegistry registry;
    std::atomic<bool> done = false;
    // The reader drops its results: the point is that names can be listed and looked up while
    // registerSelector changes the registry.
    std::thread reader([&] {
        while (!done) {
            (void)registry.bindableCommandNames();
            (void)registry.selectorForCommandName(QStringLiteral("command7"));
            (void)registry.allCommandNames();
        }
    });
    for (int i = 0; i < 2000; ++i)
        registry.registerSelector(QStringLiteral("command%1:").arg(i), CommandOption::Bindable);
    // Must be set before join, since the reader loops until it is; join would not return.
    done = true;
    reader.join();
    // No registration is lost, and a bare registry has no bindable names of its own.
    EXPECT_EQ(registry.bindableCommandNames().size(), 2000);
}

} // namespace
} // namespace qv

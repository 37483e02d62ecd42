/*
 * Feeds key events and JSON command lists to a real KeyBindings manager and checks which commands
 * ran, in what order, and what came back. The fixture writes a Default set to a temporary folder,
 * builds the manager on it, and replaces the key source, error presenter and choice menu with
 * recorders, so no test waits for a user. The test commands are registered for QDial and append to
 * a global log, and the responder is itself a QDial so that they apply to it. Lists go in directly
 * through run(), keys through press(), which needs an earlier make().
 */
#include "foundation/key_equivalent.h"
#include "keybindings/compound_command_interpreter.h"
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QCoreApplication>
#include <QDial>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace qv {
namespace {

using namespace CompoundCommandResult;

// What the test commands did, in order.
QStringList g_log;
// Lowered by the "countdown" command, which answers true while the lowered value is above 0. Set
// to 2, it answers true once and then false.
int g_countdown = 0;

// The responder compound commands run for (QDial keys its commands in the command table).
struct Scripted : QDial, KeyBindingsCustomResponder {
    // Counts how often the manager announced a command list, whatever the list then did.
    int listStarts = 0;
    // Left empty, the responder has no say and the list runs normally, which all tests but the
    // override test rely on.
    std::optional<int> overrideResult; // answered instead of running, after running when 1
    void keyBindingsWillExecuteCommandList(const QVariantList&) override { ++listStarts; }
    std::optional<int> keyBindingsOverrideCommands(
        const QVariantList&, const std::function<int()>& perform, const std::function<void()>&) override
    {
        // An empty optional does not equal 1, so the list is performed here only for an explicit
        // 1. The result of perform is dropped; the scripted value is the answer.
        if (overrideResult == 1)
            perform();
        return overrideResult;
    }
};

// The command table is shared by the whole process while SetUp runs for each test, so the static
// flag keeps the commands from being added twice.
void registerCommands()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CommandTable& table = CommandTable::shared();
    const QMetaObject* cls = &QDial::staticMetaObject;
    // A missing argument is logged as an empty string, because value(0) past the end gives an
    // invalid QVariant. The invalid QVariant returned here means the command has no result to
    // judge the list by.
    table.add(cls, "log:", 1, [](QObject*, const QVariantList& args) {
        g_log.append(args.value(0).toString());
        return QVariant();
    });
    // Lets a list script its own success or failure and leaves a trace of it: "test:" with 0 logs
    // "t0" and answers 0, which stops the list it stands in.
    table.add(cls, "test:", 1, [](QObject*, const QVariantList& args) {
        g_log.append("t" + args.value(0).toString());
        return args.value(0);
    });
    // Hands back its argument in whatever type the JSON gave it, so a case can answer a number, a
    // command name or a whole list.
    table.add(cls, "answer:", 1, [](QObject*, const QVariantList& args) { return args.value(0); });
    table.add(cls, "countdown", 0, [](QObject*, const QVariantList&) { return QVariant(--g_countdown > 0); });
    table.add(cls, "beep", 0, [](QObject*, const QVariantList&) {
        g_log.append("beep");
        return QVariant();
    });
    // These two answer without needing an argument, so they can be bound to a key as lone
    // commands, which "test:" cannot.
    table.add(cls, "zero", 0, [](QObject*, const QVariantList&) { return QVariant(0); });
    table.add(cls, "one", 0, [](QObject*, const QVariantList&) { return QVariant(1); });
}

// Malformed text is reported with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The caller then gets an invalid QVariant, which run() turns into an empty list.
QVariant json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.toVariant();
}

// Builds the map for one binding with a single payload field. An untitled binding gets no "title"
// entry at all rather than an empty one.
QVariantMap binding(const QString& key, const char* field, const QVariant& value, const QString& title = {})
{
    QVariantMap map { { "keyEquivalent", key }, { QString::fromLatin1(field), value } };
    if (!title.isEmpty())
        map.insert("title", title);
    return map;
}

// Owns the manager under test together with everything its callbacks write to. The callbacks
// capture the fixture, so a test scripts them by setting keyPresses or choose before the run and
// reads errors or shownChoices after it.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerCommands();
        g_log.clear();
        // The layout is process-wide state. Fixing it to the US one makes key strings such as "@k"
        // independent of the machine, and TearDown gives the choice back.
        KeyboardLayout::setCurrent(KeyboardLayout::us());
        // An invalid value is stored before and after each test, so that an active set saved by
        // one test does not carry over into the next.
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
    }
    void TearDown() override
    {
        KeyboardLayout::setCurrent(nullptr);
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
    }

    // A manager whose Default set holds these bindings.
    KeyBindings& make(const QVariantList& bindings = {})
    {
        // A test may call make() several times. The old manager goes before its file is rewritten,
        // so a reference returned by an earlier call is dangling after this line.
        manager.reset();
        // The set must be on disk before the manager is constructed, because the folders are all
        // that the constructor is given.
        EXPECT_TRUE(PropertyList::writeFile(
            QVariantMap { { "title", "Default" }, { "readOnly", true }, { "keyBindings", bindings } },
            bundled.filePath("Default.qvBindings")));
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
        // Each wait for a key takes one entry from the front. With none left, the empty list
        // stands for a wait that ended without a key press.
        manager->setKeyStepSource([this] { return keyPresses.isEmpty() ? QStringList() : keyPresses.takeFirst(); });
        manager->setErrorPresenter([this](const QString& message, const QString&) { errors.append(message); });
        // Records every item as its shortcut and text, such as "1 Alpha", before triggering the
        // one whose shortcut equals choose. Recording first means that shownChoices is complete
        // whatever the triggered item does.
        manager->setChoiceMenuPresenter([this](QMenu& menu) {
            shownChoices.clear();
            for (QAction* item : menu.actions())
                shownChoices.append(item->shortcut().toString() + ' ' + item->text());
            for (QAction* item : menu.actions()) {
                if (item->shortcut() == QKeySequence(choose)) {
                    item->trigger();
                    break;
                }
            }
        });
        // Unlike the command table, the registry is reached through the manager, so the selectors
        // are declared again for each new one. The options matter to the tests: "log:" takes
        // arguments and therefore does nothing as a lone command, while "beep" is bindable.
        CommandRegistry& registry = manager->registry();
        using namespace CommandOption;
        registry.registerSelector("log:", TakesArguments);
        registry.registerSelector("test:", TakesArguments | ReturnsResult);
        registry.registerSelector("answer:", TakesArguments | ReturnsResult);
        registry.registerSelector("countdown", ReturnsResult);
        registry.registerSelector("beep", Bindable);
        registry.registerSelector("zero", ReturnsResult | Bindable);
        registry.registerSelector("one", ReturnsResult | Bindable);
        return *manager;
    }

    // Runs a list without any key or binding being involved. A test whose list names another
    // compound command must call make() first, since the manager made here has no bindings.
    int run(const char* list)
    {
        if (!manager)
            make();
        return manager->performCompoundCommands(json(list).toList(), nullptr, &responder, false);
    }

    // Presses a key with Ctrl (Command) held on the responder; answers whether a binding took it.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // Qt's codes for letter keys equal the upper-case characters, so Key_K gives the text "k".
        // With Ctrl held it matches bindings written as "@k".
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(QChar(key).toLower()));
        responses.clear();
        // The observer is tied to this local token. The return expression is evaluated before
        // locals are destroyed, so notifications posted while the key is handled still reach
        // responses.
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            KeyBindings::DidHandleKeyEventNotification, nullptr, [this](const Notification& notification) {
                responses.append(notification.userInfo.value("response").toInt());
            });
        return manager->handleKeyEvent(Event::fromQEvent(&event, &responder));
    }

    // The folders are declared before the manager, so they are destroyed after it and its files
    // exist for as long as it does.
    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
    Scripted responder;
    // Each inner list is one key press, given in all the spellings it may be matched by, for
    // example "^z" and "z".
    QList<QStringList> keyPresses;
    QStringList errors;
    QList<int> responses;
    QStringList shownChoices;
    QString choose;
};

// Each case pins the final result and the exact commands that ran. A zero result ends its own
// list: in the fourth case the nested list logs "t0" and skips "x", yet the outer list goes on to
// "y" and ends Positive.
TEST_F(ScriptTest, InterpreterResults)
{
    make({ QVariantMap { { "title", "Sub" }, { "compoundCommandArray", json(R"(["log:", "s"])") } } });
    struct Case {
        const char* list;
        int result;
        const char* log;
        // With 2, the nested list logs "a", counts to 1 and calls itself; the second pass logs
        // "a", counts to 0 and stops, and the outer list logs "end". With 3 and an argument of -1,
        // the list around the nested one is repeated, giving three times "a".
        int countdown = 0;
    };
    // "or:" runs its whole list even after a success, hence "t0 t1 t0 x", while "and:" stops at
    // the first zero. "break:" with 0, 1 or a word leaves one list, "2" leaves two, and -1 leaves
    // none. A string or list answered by a command is run in turn, unknown commands stop the list,
    // and entries that are neither commands nor lists are skipped.
    const Case cases[] = {
        { "[]", Negative, "" },
        { R"(["log:", "a", "log:", "b"])", Positive, "a b" },
        { R"(["test:", 0, "log:", "x"])", Negative, "t0" },
        { R"([["test:", 0, "log:", "x"], "log:", "y"])", Positive, "t0 y" },
        { R"(["negate:", ["test:", 1], "log:", "x"])", Negative, "t1" },
        { R"(["negate:", ["test:", 0], "log:", "x"])", Positive, "t0 x" },
        { R"(["or:", ["test:", 0, "test:", 1, "test:", 0], "log:", "x"])", Positive, "t0 t1 t0 x" },
        { R"(["or:", ["test:", 0, "test:", 0], "log:", "x"])", Negative, "t0 t0" },
        { R"(["and:", ["test:", 0, "log:", "no"], "log:", "x"])", Negative, "t0" },
        { R"([["break:", 0, "log:", "no"], "log:", "y"])", Positive, "y" },
        { R"([["break:", 1, "log:", "no"], "log:", "y"])", Positive, "y" },
        { R"([["break:", "many", "log:", "no"], "log:", "y"])", Positive, "y" },
        { R"([[["break:", "2", "log:", "no"], "log:", "no"], "log:", "y"])", Positive, "y" },
        { R"([["break:", -1, "log:", "x"]])", Positive, "x" },
        { R"([["fail:", 1, "log:", "no"], "log:", "y"])", Positive, "y" },
        { R"([["exit", "log:", "no"], "log:", "no"])", Positive, "" },
        { R"([["log:", "a", "countdown", "callEnclosingCommandList:", 1], "log:", "end"])", Positive, "a a end", 2 },
        { R"(["log:", "a", ["countdown", "callEnclosingCommandList:", -1]])", Positive, "a a a", 3 },
        { R"(["callCompoundCommand:", "Sub", "log:", "x"])", Positive, "s x" },
        { R"(["callCompoundCommand:"])", ErrorResult, "" },
        { R"(["callCompoundCommand:", "Nothing"])", ErrorResult, "" },
        { R"(["negate:", "not a list"])", ErrorResult, "" },
        { R"(["answer:", "beep"])", Positive, "beep" },
        { R"(["answer:", ["log:", "from a result"]])", Positive, "from a result" },
        { R"(["answer:", 0, "log:", "no"])", Negative, "" },
        { R"(["log:", "a", "unknownCommand", "log:", "no"])", Negative, "a" },
        { R"([3, {}, true, "log:", "a"])", Positive, "a" },
    };
    // Both globals are set again for each case, because the log and the counter still hold what
    // the previous list left in them.
    for (const Case& c : cases) {
        g_log.clear();
        g_countdown = c.countdown;
        EXPECT_EQ(run(c.list), c.result) << c.list;
        EXPECT_EQ(g_log.join(' '), QString::fromLatin1(c.log)) << c.list;
    }
}

// The commands of an included list run as part of the list that includes it, so the responder
// hears of one start although commands from two lists ran.
TEST_F(ScriptTest, IncludeAtTheStartAnnouncesTheListOnce)
{
    make({ QVariantMap { { "title", "Sub" }, { "compoundCommandArray", json(R"(["log:", "s"])") } } });
    responder.listStarts = 0;
    EXPECT_EQ(run(R"(["includeCompoundCommand:", "Sub", "log:", "x"])"), Positive);
    EXPECT_EQ(g_log, (QStringList { "s", "x" }));
    EXPECT_EQ(responder.listStarts, 1);
}

TEST_F(ScriptTest, RunawayListsEndAsErrors)
{
    // The two bindings run away in different ways. "Loop" nests a new call in each call, while
    // "Grow" has itself as its first entry, so every expansion leaves another include to expand.
    make({ QVariantMap { { "title", "Loop" }, { "compoundCommandArray", json(R"(["callCompoundCommand:", "Loop"])") } },
        QVariantMap { { "title", "Grow" },
            { "compoundCommandArray", json(R"(["includeCompoundCommand:", "Grow", "log:", "x"])") } } });
    EXPECT_EQ(run(R"(["callCompoundCommand:", "Loop"])"), ErrorResult);
    g_log.clear();
    EXPECT_EQ(run(R"(["log:", "a", "callEnclosingCommandList:", 1])"), ErrorResult);
    // Every nested run logs "a" once before calling its list again, so the size of the log is the
    // depth reached when the interpreter gave up.
    EXPECT_EQ(g_log.size(), CompoundCommandInterpreter::MaxDepth);
    EXPECT_EQ(run(R"(["includeCompoundCommand:", "Grow"])"), ErrorResult);
    // The same recursion with nothing in front of it, so the call is the very first entry of its
    // list.
    EXPECT_EQ(run(R"(["callEnclosingCommandList:", 1])"), ErrorResult);
}

TEST_F(ScriptTest, KeySteps)
{
    make();
    // A key with no entry and no "any" entry ends the run as handled, and nothing else runs.
    keyPresses = { { "@q" } };
    // The dictionary only knows "@k" and the press is "@q", so even the "log:" that follows the
    // dictionary is skipped.
    EXPECT_EQ(run(R"([{"@k": ["log:", "k"]}, "log:", "after"])"), Positive);
    EXPECT_TRUE(g_log.isEmpty());
    EXPECT_TRUE(keyPresses.isEmpty()); // the press was taken
    // The wait ending without a key press does the same.
    EXPECT_EQ(run(R"([{"@k": ["log:", "k"]}, "log:", "after"])"), Positive);
    EXPECT_TRUE(g_log.isEmpty());

    // The first press matches by its second spelling, "z", as the dictionary has no "^z". The
    // nested dictionary then takes "b", and after its list succeeds the outer list continues with
    // "after".
    keyPresses = { { "^z", "z" }, { "b" } };
    EXPECT_EQ(run(R"([{"z": {"b": ["log:", "zb"]}}, "log:", "after"])"), Positive);
    EXPECT_EQ(g_log, (QStringList { "zb", "after" }));

    g_log.clear();
    // "x" has no entry of its own, so the "any" entry takes it.
    keyPresses = { { "x" } };
    EXPECT_EQ(run(R"([{"a": ["log:", "a"], "any": ["log:", "any"]}])"), Positive);
    EXPECT_EQ(g_log, QStringList { "any" });
}

// Takes a real key event through the choice among all bindings on a key. Each case gets a fresh
// manager, while the menu and its counters are shared by all of them.
TEST_F(ScriptTest, DispatchTable)
{
    QMenu main("MainMenu");
    QMenu* file = main.addMenu("File");
    // Reached by the path "File/Disabled". It must never be triggered, which disabledRuns checks
    // after each case.
    QAction* disabled = file->addAction("Disabled");
    disabled->setEnabled(false);
    int disabledRuns = 0;
    QObject::connect(disabled, &QAction::triggered, [&] { ++disabledRuns; });
    QAction* open = file->addAction("Open");
    int openRuns = 0;
    QObject::connect(open, &QAction::triggered, [&] { ++openRuns; });

    struct Case {
        const char* name;
        QVariantList bindings;
        Qt::Key key;
        bool handled;
        const char* log;
    };
    const QVariant list = json(R"(["log:", "list"])");
    // A menu item wins over compounds on the same key even when it is disabled, so in that case
    // nothing runs and the key is declined. Compounds alone are tried in order until one succeeds:
    // the first logs "t0" and fails, the next logs "list" and takes the key. A compound that ends
    // in an error still counts as handled, so the key goes no further.
    const Case cases[] = {
        { "no binding", {}, Qt::Key_K, false, "" },
        { "disabled menu item before a compound",
            { binding("@k", "command", "File/Disabled"), binding("@k", "compoundCommandArray", list) }, Qt::Key_K,
            false, "" },
        { "lone command taking arguments", { binding("@k", "command", "log:") }, Qt::Key_K, false, "" },
        { "test answering 0", { binding("@k", "command", "zero") }, Qt::Key_K, false, "" },
        { "test answering 1", { binding("@k", "command", "one") }, Qt::Key_K, true, "" },
        { "failing compound lets the next run",
            { binding("@k", "compoundCommandArray", json(R"(["test:", 0])")),
                binding("@k", "compoundCommandArray", list) },
            Qt::Key_K, true, "t0 list" },
        { "only failing compounds", { binding("@k", "compoundCommandArray", json(R"(["test:", 0])")) }, Qt::Key_K,
            false, "t0" },
        { "same command twice runs once", { binding("@k", "command", "beep"), binding("@k", "command", "beep") },
            Qt::Key_K, true, "beep" },
        { "compound and menu item: only the menu item",
            { binding("@k", "compoundCommandArray", list), binding("@k", "command", "File/Open") }, Qt::Key_K, true,
            "" },
        { "error in a compound is handled", { binding("@k", "compoundCommandArray", json(R"(["or:", 5])"), "Broken") },
            Qt::Key_K, true, "" },
        { "disabled binding",
            { QVariantMap { { "keyEquivalent", "@k" }, { "command", "beep" }, { "disabled", true } } }, Qt::Key_K,
            false, "" },
    };
    for (const Case& c : cases) {
        // This reference hides the fixture's pointer of the same name inside the loop. The menu
        // has to be set each time because make() has just built a new manager.
        KeyBindings& manager = make(c.bindings);
        manager.menuPaths().setMainMenu(&main);
        g_log.clear();
        // Cleared after make(), so that only errors raised by the key press are compared.
        errors.clear();
        openRuns = 0;
        EXPECT_EQ(press(c.key), c.handled) << c.name;
        // Exactly one notification is posted per key press, with 1 when a binding took the key and
        // 2 when none did.
        EXPECT_EQ(responses, QList<int> { c.handled ? 1 : 2 }) << c.name;
        EXPECT_EQ(g_log.join(' '), QString::fromLatin1(c.log)) << c.name;
        EXPECT_EQ(disabledRuns, 0) << c.name;
        EXPECT_TRUE(shownChoices.isEmpty()) << c.name;
        // The extra checks are picked by the start of the case's name, so renaming a case without
        // changing these strings drops its check silently.
        if (QByteArray(c.name).startsWith("compound and menu"))
            EXPECT_EQ(openRuns, 1);
        if (QByteArray(c.name).startsWith("error"))
            EXPECT_EQ(errors, QStringList { "An error occurred when performing the key binding command \"Broken\"." });
    }

    // A mouse press is no key-down: nothing runs and nothing is posted.
    make({ binding("@k", "command", "beep") });
    // A mouse event cannot go through press(), so it is handed to the manager directly.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, {});
    responses.clear();
    EXPECT_FALSE(manager->handleKeyEvent(Event::fromQEvent(&click, &responder)));
    EXPECT_TRUE(responses.isEmpty());
}

// Checks the index entries that are derived from a binding rather than written in it, and then
// that key presses find them.
TEST_F(ScriptTest, SequencesAndDictionaryEntriesAreIndexed)
{
    const QString sep { QChar(KeyDisplayNames::SequenceSeparator) };
    // Three shapes: a two-step sequence, a dictionary without a key of its own, and a dictionary
    // under a key that expects two more steps.
    KeyBindings& manager = make({ binding("^x" + sep + "^s", "command", "File/Save"),
        QVariantMap { { "title", "Keys" },
            { "compoundCommandDictionary", json(R"({"any": ["log:", "any"], "@k": ["log:", "k"]})") } },
        binding("@j", "compoundCommandDictionary", json(R"({"a": {"b": ["log:", "ab"]}})")) });

    const BindingIndex& index = manager.index();
    // The sequence is also indexed under its first step, as an untitled binding whose dictionary
    // maps the remaining "^s" to the menu item. That is how pressing "^x" alone can start it.
    const QList<KeyBindingPtr> first = index.bindingsForKey("^x");
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0]->title().isEmpty());
    EXPECT_EQ(first[0]->compoundCommandDictionary(),
        (QVariantMap { { "^s", QVariantList { "selectMenuItem:", "File/Save" } } }));
    ASSERT_EQ(index.bindingsForKey("^x" + sep + "^s").size(), 1);
    EXPECT_EQ(index.bindingsForKey("^x" + sep + "^s")[0]->command(), "File/Save");
    // The "any" entry of the keyless dictionary gets an index entry of its own, which leads back
    // to the dictionary's binding as its parent.
    ASSERT_EQ(index.bindingsForKey(QString(QChar(BindingIndex::AnyKey))).size(), 1);
    EXPECT_EQ(index.bindingsForKey(QString(QChar(BindingIndex::AnyKey)))[0]->parentCompoundBinding()->title(), "Keys");

    // Any key runs the "any" entry after the key's own bindings had their turn.
    EXPECT_TRUE(press(Qt::Key_L));
    EXPECT_EQ(g_log, QStringList { "any" });
    g_log.clear();
    // The key's own entry succeeds, so the "any" entry is not run after it.
    EXPECT_TRUE(press(Qt::Key_K));
    EXPECT_EQ(g_log, QStringList { "k" });

    // {A: {B: list}} under K runs after K, A and B.
    g_log.clear();
    // Only the two later steps are queued, since K itself arrives as the key event.
    keyPresses = { { "a" }, { "b" } };
    EXPECT_TRUE(press(Qt::Key_J));
    EXPECT_EQ(g_log, QStringList { "ab" });
    // "@k" is bound only through a dictionary entry that runs a list, so no command name is
    // reported for it.
    EXPECT_EQ(manager.boundCommandNamesForKeyEquivalent("@k"), QStringList {});
}

// The index puts a "noop" on the default key "@k" when the binding has moved to "@j". Pressing the
// old key is therefore answered with 1 and runs nothing, instead of falling through to whatever
// else would use it.
TEST_F(ScriptTest, ACommandMovedOffItsDefaultKeyLeavesTheKeyTaken)
{
    KeyBindings& manager
        = make({ QVariantMap { { "keyEquivalent", "@j" }, { "defaultKeyEquivalent", "@k" }, { "command", "beep" } } });
    const QList<KeyBindingPtr> onOldKey = manager.index().bindingsForKey("@k");
    ASSERT_EQ(onOldKey.size(), 1);
    EXPECT_EQ(onOldKey[0]->command(), "noop");
    EXPECT_TRUE(press(Qt::Key_K));
    EXPECT_EQ(responses, QList<int> { 1 });
    EXPECT_TRUE(g_log.isEmpty());
    EXPECT_TRUE(press(Qt::Key_J));
    EXPECT_EQ(g_log, QStringList { "beep" });
    EXPECT_EQ(manager.boundCommandNamesForKeyEquivalent("@j"), QStringList { "beep" });
}

TEST_F(ScriptTest, ConflictsNarrowOrOfferAChoice)
{
    make();
    // These bindings are built directly and handed to the conflict step, so neither the index nor
    // a key event takes part.
    auto made = [](const QVariantMap& map) { return std::make_shared<KeyBinding>(map); };
    const KeyBindingPtr noop = made(binding("@k", "command", "noop"));
    const KeyBindingPtr menuItem = made(binding("@k", "command", "File/Open"));
    const KeyBindingPtr compound1 = made(binding("@k", "compoundCommandArray", json(R"(["log:", "1"])")));
    const KeyBindingPtr compound2 = made(binding("@k", "compoundCommandArray", json(R"(["log:", "2"])")));
    const KeyBindingPtr empty = made({ { "keyEquivalent", "@k" } });

    // The list is narrowed in place, and false tells the caller that it still has to run what
    // remains. The "noop" gives way to the real command.
    QList<KeyBindingPtr> candidates { noop, menuItem };
    EXPECT_FALSE(manager->handleConflictingBindings(candidates));
    EXPECT_EQ(candidates, QList<KeyBindingPtr> { menuItem });
    candidates = { compound1, empty, compound2 };
    EXPECT_FALSE(manager->handleConflictingBindings(candidates));
    // The binding without any command is dropped and both compounds stay in their order, because
    // compounds can be tried one after the other. The comparison is by pointer, so the survivors
    // must be the same objects.
    EXPECT_EQ(candidates, (QList<KeyBindingPtr> { compound1, compound2 }));

    // Three single-item bindings: a numbered choice, main-menu items first in menu order.
    QMenu main("MainMenu");
    QMenu* file = main.addMenu("File");
    QAction* alpha = file->addAction("Alpha");
    QAction* beta = file->addAction("Beta");
    int alphaRuns = 0, betaRuns = 0;
    QObject::connect(alpha, &QAction::triggered, [&] { ++alphaRuns; });
    QObject::connect(beta, &QAction::triggered, [&] { ++betaRuns; });
    // The bindings are listed in the reverse of the expected order. The compound consists of
    // nothing but one menu selection, so it counts as a single item and appears as "Alpha".
    make({ binding("@k", "command", "beep"), binding("@k", "command", "File/Beta"),
        binding("@k", "compoundCommandArray", QVariantList { "selectMenuItem:", "File/Alpha" }) });
    manager->menuPaths().setMainMenu(&main);
    choose = "2";
    EXPECT_TRUE(press(Qt::Key_K));
    EXPECT_EQ(shownChoices, (QStringList { "1 Alpha", "2 Beta", "3 beep" }));
    EXPECT_EQ(betaRuns, 1);
    EXPECT_EQ(alphaRuns, 0);
    EXPECT_TRUE(g_log.isEmpty());
    // The same manager offers the same menu again; only the scripted answer differs, which now
    // reaches the command that is not in the menu.
    choose = "3";
    EXPECT_TRUE(press(Qt::Key_K));
    EXPECT_EQ(g_log, QStringList { "beep" });
}

TEST_F(ScriptTest, ResponderOverridesRunningCompoundCommands)
{
    make();
    // With 0 the responder answers without performing the list, so the run is Negative and the log
    // stays empty.
    responder.overrideResult = 0;
    EXPECT_EQ(run(R"(["log:", "a"])"), Negative);
    EXPECT_TRUE(g_log.isEmpty());
    // With 1 the responder performs the list itself before answering, and "a" appearing once shows
    // that the manager does not run it again.
    responder.overrideResult = 1;
    EXPECT_EQ(run(R"(["log:", "a"])"), Positive);
    EXPECT_EQ(g_log, QStringList { "a" });
    responder.overrideResult.reset();
}

TEST_F(ScriptTest, ChoiceMenuNumbersTenItemsAndTellsAlikeTitlesApart)
{
    QMenu main("MainMenu");
    main.addMenu("File")->addAction("Close");
    main.addMenu("Edit")->addAction("Close");
    // Edit comes first here but second in the main menu, so the expected order can only come from
    // the menu.
    QVariantList bindings { binding("@k", "command", "Edit/Close"), binding("@k", "command", "File/Close") };
    // The names sort as text, so c10 and c11 come before c2. Together with the two menu items
    // there are 13 bindings for ten numbers, which leaves c7, c8 and c9 out.
    for (int i = 1; i <= 11; ++i)
        bindings << binding("@k", "command", QStringLiteral("c%1").arg(i));
    make(bindings).menuPaths().setMainMenu(&main);
    // Picks c5. No such command was registered, yet the press counts as handled because a choice
    // was offered.
    choose = "9";
    EXPECT_TRUE(press(Qt::Key_K));
    // The two "Close" items carry their menu's name to tell them apart, and the tenth item is
    // numbered 0 so that one digit key is enough for each.
    EXPECT_EQ(shownChoices,
        (QStringList { "1 File \u2023 Close", "2 Edit \u2023 Close", "3 c1", "4 c10", "5 c11", "6 c2", "7 c3", "8 c4",
            "9 c5", "0 c6" }));
}

TEST_F(ScriptTest, InstalledBindingsComeBeforeShortcutsAndLeaveDeclinedKeysToTheMenu)
{
    QMenu main("MainMenu");
    QAction* open = main.addMenu("File")->addAction("Open");
    // The same key as the binding "@k", so the binding and the shortcut compete for it.
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    int openRuns = 0;
    QObject::connect(open, &QAction::triggered, [&] { ++openRuns; });
    make({ binding("@k", "compoundCommandArray", json(R"(["test:", 0])")) }).menuPaths().setMainMenu(&main);
    manager->installInApplication();

    // Qt sends ShortcutOverride before it tries shortcuts, and accepting it makes the key arrive
    // as a normal press instead. Events start out accepted, so ignore() is needed for the check to
    // show that the filter accepted it.
    QKeyEvent overrideBound(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier, "k");
    overrideBound.ignore();
    QCoreApplication::sendEvent(&responder, &overrideBound);
    EXPECT_TRUE(overrideBound.isAccepted());
    // No binding uses this key, so the event must stay ignored and leave the key to Qt's
    // shortcuts.
    QKeyEvent overrideFree(QEvent::ShortcutOverride, Qt::Key_Y, Qt::ControlModifier, "y");
    overrideFree.ignore();
    QCoreApplication::sendEvent(&responder, &overrideFree);
    EXPECT_FALSE(overrideFree.isAccepted());

    // The binding declines the key; the menu item with that key runs instead of the key going on.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, "k");
    // Counts how often the funnel falls through to plain delivery. The comma expression in the
    // handler adds one and then answers true.
    int delivered = 0;
    EventFunnel::shared().sendEvent(&responder, &press, [&](QObject*, QEvent*) { return ++delivered, true; });
    EXPECT_EQ(g_log, QStringList { "t0" });
    EXPECT_EQ(openRuns, 1);
    EXPECT_EQ(delivered, 0);
    manager.reset(); // unhooks the funnel
    // The same event now goes straight to delivery, which shows that the destroyed manager left no
    // handler behind.
    EventFunnel::shared().sendEvent(&responder, &press, [&](QObject*, QEvent*) { return ++delivered, true; });
    EXPECT_EQ(delivered, 1);
}

} // namespace
} // namespace qv

/*
 * Checks where the PATH of a run comes from and which variables a run receives. RunHelper asks a
 * login shell for its PATH; the tests give it shells whose home holds a profile they wrote, with
 * sleeps, extra output or an early exit, and compare what the main thread and another thread are
 * told. The environment test then combines the login PATH, the user's variables, the language's
 * folders and the file's path. Login shell, held PATH and user defaults are shared by the whole
 * process, so the tests set them first and take their changes back at the end.
 */
#include "platform/notification_center.h"
#include "platform/observer_token.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_environment.h"
#include "run/run_helper.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

// Writes both profile files because the shells differ: a bash login shell reads .bash_profile and
// then skips .profile, while dash reads only .profile. The result names the home folder by path,
// so the QTemporaryDir has to stay alive as long as the shell is in use.
LoginShell shellWithProfile(const QTemporaryDir& home, const char* program, const QByteArray& profile)
{
    for (const char* name : { "/.profile", "/.bash_profile" }) {
        QFile file(home.path() + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write(profile);
    }
    return { QString::fromLatin1(program), home.path() };
}

TEST(RunHelperTest, ProbeReadsTheLoginShellsPathWithoutItsChatter)
{
    for (const char* program : { "/bin/bash", "/usr/bin/dash" }) {
        SCOPED_TRACE(program);
        QTemporaryDir home;
        // The profile prints text before and after setting PATH, so the probe has to pick the
        // value out of other output. It also appends /usr/bin, which is normally on the PATH
        // already.
        const LoginShell shell = shellWithProfile(
            home, program, "echo banner-text; PATH=\"/opt/x:$PATH:/usr/bin\"; export PATH; echo more-banner\n");
        const std::optional<QString> path = RunHelper::determinePathVariable(shell);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(path->startsWith(QStringLiteral("/opt/x:"))) << path->toStdString();
        EXPECT_FALSE(path->contains(QStringLiteral("banner")));
        // Counts /usr/bin in the middle of the list and at its end; the sum must be 1. With an
        // inherited /usr/bin:/bin the shell's value is /opt/x:/usr/bin:/bin:/usr/bin, and once the
        // repeat is removed the sum is 1 + 0.
        EXPECT_EQ(path->count(QStringLiteral("/usr/bin:")) + path->endsWith(QStringLiteral("/usr/bin")), 1);
    }
}

// The PATH of another thread, asked while the main thread goes on; with the milliseconds it waited.
std::pair<QString, qint64> pathAskedOffTheMainThread()
{
    std::pair<QString, qint64> answer;
    std::atomic<bool> answered { false };
    // The thread writes the answer and its waiting time first and raises the flag last, so a
    // raised flag means that both are complete.
    std::thread asking([&answer, &answered] {
        QElapsedTimer timer;
        timer.start();
        answer.first = RunHelper::automaticallyDeterminedPathVariable();
        answer.second = timer.elapsed();
        answered = true;
    });
    // The main thread serves its events meanwhile, as it would in the program.
    while (!waitUntil([&answered] { return answered.load(); }, 100))
        ;
    // The captured variables live in this function, so the thread must have ended before it
    // returns.
    asking.join();
    return answer;
}

// A slow profile holds up no request of the main thread: it goes on with the program's own PATH, another
// thread waits for the shell's answer, and work queued for the PATH runs once the shell has answered (or
// given up), with the change announced.
TEST(RunHelperTest, TheMainThreadNeverWaitsForTheLoginShell)
{
    struct Case {
        const char* name;
        QByteArray profile;
        bool answers;
    };
    // The slow profile answers after about a second. The hanging one sleeps longer than the probe
    // is allowed to take, so the probe gives up and the program's own PATH remains.
    const Case cases[] = {
        { "slow", "sleep 1; PATH=/opt/probed:$PATH; export PATH\n", true },
        { "hanging", "sleep 20\n", false },
    };
    UserDefaults::standard().setBool(true, QStringLiteral("AutomaticallyDeterminePATH"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        RunHelper::setLoginShell(shellWithProfile(home, "/bin/bash", c.profile));
        // Drops whatever PATH an earlier case or test left behind, so that this case starts with
        // nothing known.
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
        QCoreApplication::processEvents(); // the refresh's own announcement
        int changes = 0;
        const ObserverToken observer = NotificationCenter::defaultCenter().addObserver(
            RunHelper::PathVariableDidChangeNotification, nullptr, [&changes](const Notification&) { ++changes; });

        QElapsedTimer timer;
        timer.start();
        // Starts the probe and returns without its result, so the main thread is still given the
        // program's own PATH on the next line.
        RunHelper::determinePathVariableInBackground();
        EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), qEnvironmentVariable("PATH"));
        std::optional<qint64> knownAfter;
        // Queued work is tied to an object. This one outlives the wait, so its work has to run.
        QObject guard;
        RunHelper::whenPathVariableIsKnown(&guard, [&] { knownAfter = timer.elapsed(); });
        // This object is destroyed while the probe is still running, and its queued work must then
        // never run.
        auto dropped = std::make_unique<QObject>();
        bool droppedRan = false;
        RunHelper::whenPathVariableIsKnown(dropped.get(), [&droppedRan] { droppedRan = true; });
        dropped.reset();
        // Nothing waited for the probe (its profile sleeps): the variable is still the program's own.
        EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), qEnvironmentVariable("PATH"));
        EXPECT_FALSE(knownAfter);

        // The other thread has to wait for the probe, so in the slow case it already returns the
        // shell's PATH.
        const auto [offMain, waited] = pathAskedOffTheMainThread();
        if (c.answers) {
            EXPECT_TRUE(offMain.startsWith(QStringLiteral("/opt/probed:"))) << offMain.toStdString();
            // The limit is half of the profile's one-second sleep, because part of that sleep has
            // passed before the thread starts its own timer.
            EXPECT_GE(waited, 500);
        } else {
            EXPECT_EQ(offMain, qEnvironmentVariable("PATH"));
            // Measured from before the probe began, not from when the thread asked, since the time
            // limit covers the whole probe.
            EXPECT_GE(timer.elapsed(), RunHelper::ProbeTimeoutMilliseconds);
        }
        // Both the queued work and the announcement may arrive a little after the other thread's
        // answer, so events are served until they do. The count must be exactly 1, so the change
        // is announced once for each probe, even one that gave up.
        ASSERT_TRUE(waitUntil([&] { return knownAfter.has_value() && changes == 1; }, 30000));
        EXPECT_GE(*knownAfter, 500);
        EXPECT_FALSE(droppedRan);
        // From now on the main thread gets the same value as the other thread; in the hanging case
        // that is still the program's own PATH.
        EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), offMain);

        // Settled: work runs at once, and no new probe starts until a refresh.
        bool ranAtOnce = false;
        RunHelper::whenPathVariableIsKnown(&guard, [&ranAtOnce] { ranAtOnce = true; });
        EXPECT_TRUE(ranAtOnce);
    }
    // Puts the login shell and the setting back, then refreshes so that no /opt/probed path is
    // held for later tests.
    RunHelper::setLoginShell(std::nullopt);
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
}

TEST(RunHelperTest, AFailedProbeIsNotRepeatedUntilRefresh)
{
    QTemporaryDir home;
    // The profile ends the shell before it can report a PATH, so the probe fails quickly instead
    // of running into its time limit.
    RunHelper::setLoginShell(shellWithProfile(home, "/usr/bin/dash", "exit 3\n"));
    UserDefaults::standard().setBool(true, QStringLiteral("AutomaticallyDeterminePATH"));
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    const QString fallback = pathAskedOffTheMainThread().first;
    EXPECT_EQ(fallback, qEnvironmentVariable("PATH"));

    // A shell that would answer takes the place of the failing one, so a second probe would show
    // itself by a PATH starting with /opt/y.
    QTemporaryDir working;
    RunHelper::setLoginShell(shellWithProfile(working, "/usr/bin/dash", "PATH=/opt/y:$PATH\n"));
    // Asked again without a refresh: the fallback, not the working shell's probe.
    EXPECT_EQ(pathAskedOffTheMainThread().first, fallback);
    RunHelper::refreshAutomaticallyDeterminedPathVariable();
    EXPECT_TRUE(pathAskedOffTheMainThread().first.startsWith(QStringLiteral("/opt/y:")));

    // Turning the setting off forgets the held PATH and uses the typed one.
    UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
    // With the setting off and nothing typed the result is empty, and neither the probed /opt/y
    // path nor the program's own PATH is used.
    EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), QString());
    UserDefaults::standard().setObject(QStringLiteral("/typed/bin"), QStringLiteral("PATH"));
    EXPECT_EQ(RunHelper::automaticallyDeterminedPathVariable(), QStringLiteral("/typed/bin"));
    UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
    UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
    RunHelper::setLoginShell(std::nullopt);
}

TEST(RunHelperTest, RemovesDuplicatePathEntries)
{
    EXPECT_EQ(
        RunHelper::pathByRemovingDuplicates(QStringLiteral("/usr/bin:/bin:/usr/bin")), QStringLiteral("/usr/bin:/bin"));
    // Empty entries are treated like any other: the parts are /a, empty, /b, empty and /a, the
    // last two repeat earlier ones, and joining the first three gives "/a::/b".
    EXPECT_EQ(RunHelper::pathByRemovingDuplicates(QStringLiteral("/a::/b::/a")), QStringLiteral("/a::/b"));
}

// Gives fixed folders, so the test can expect exact values without any language being installed.
class FakeLanguage : public RunLanguage {
public:
    QString languageDirectory() const override { return QStringLiteral("/lang/C"); }
    QString scriptDirectory() const override { return QStringLiteral("/lang/C/Scripts"); }
};

TEST(RunEnvironmentTest, VariablesOfARun)
{
    UserDefaults& defaults = UserDefaults::standard();
    // With automatic detection off, the typed PATH serves as the login PATH and no shell is
    // started.
    defaults.setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
    defaults.setObject(QStringLiteral("/login/bin"), QStringLiteral("PATH"));
    // The user's PATH entry is added to the login PATH instead of replacing it, and a true value
    // reaches the environment as "1".
    defaults.setObject(
        QVariantMap { { QStringLiteral("PATH"), QStringLiteral("/opt/bin") }, { QStringLiteral("MY_FLAG"), true } },
        QStringLiteral("Environment"));
    defaults.setBool(true, QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory"));
    defaults.setObject(QVariantMap { { QStringLiteral("lldb"), true } }, QStringLiteral("DebuggerVariablesShowAll"));

    const FakeLanguage language;
    RunEnvironment::Environment environment = RunEnvironment::environmentForLanguage(&language);
    // The order decides which program wins: the login folders come first, then the user's, then
    // the program's own tools.
    EXPECT_EQ(environment.value(QStringLiteral("PATH")),
        QStringLiteral("/login/bin:/opt/bin:") + RunEnvironment::developerFolder() + QStringLiteral("/bin"));
    EXPECT_EQ(environment.value(QStringLiteral("MY_FLAG")), QStringLiteral("1"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_SCRIPTS_DIR")), QStringLiteral("/lang/C/Scripts"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_LANGUAGE_DIR")), QStringLiteral("/lang/C"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_TMPDIR")), *Paths::privateTemporaryFolder());
    EXPECT_FALSE(environment.value(QStringLiteral("QV_VERSION")).isEmpty());
    // Without a language the folder variables are absent altogether, not set to empty text.
    EXPECT_FALSE(RunEnvironment::environmentForLanguage(nullptr).contains(QStringLiteral("QV_SCRIPTS_DIR")));

    // Changes the given environment in place, so each later call replaces the file variables of
    // the one before.
    RunEnvironment::updateEnvironmentForFilePath(environment, QStringLiteral("/home/a/x.c"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_FILE")), QStringLiteral("/home/a/x.c"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_FILENAME")), QStringLiteral("x.c"));
    EXPECT_EQ(environment.value(QStringLiteral("filename")), QStringLiteral("x.c"));
    EXPECT_EQ(environment.value(QStringLiteral("PWD")), QStringLiteral("/home/a"));
    // The suggested output is the file name without its extension, in the private temporary folder
    // while the setting is on and beside the source file once it is off.
    EXPECT_EQ(environment.value(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE")),
        *Paths::privateTemporaryFolder() + QStringLiteral("/x"));
    defaults.setBool(false, QStringLiteral("WriteCompilerOutputFilesToTemporaryDirectory"));
    RunEnvironment::updateEnvironmentForFilePath(environment, QStringLiteral("/home/a/x.c"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE")), QStringLiteral("/home/a/x"));
    // A name that begins with "-" reaches the commands as a path in the file's folder, never an option.
    RunEnvironment::updateEnvironmentForFilePath(environment, QStringLiteral("/home/a/-c print(1)#.py"));
    EXPECT_EQ(environment.value(QStringLiteral("filename")), QStringLiteral("./-c print(1)#.py"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_FILENAME")), environment.value(QStringLiteral("filename")));
    // The output path needs no "./" because it begins with the folder; only the last extension,
    // .py, is removed.
    EXPECT_EQ(environment.value(QStringLiteral("QV_SUGGESTED_OUTPUT_FILE")), QStringLiteral("/home/a/-c print(1)#"));

    // The show-all setting is a map keyed by debugger name, and only lldb is set in it. The
    // settings that were never stored come out as "0".
    RunEnvironment::addDebuggerVariables(environment, QStringLiteral("lldb"), QStringLiteral("/dbg/lldb"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_ALL")), QStringLiteral("1"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_TYPES")), QStringLiteral("0"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_DEBUGGER_VARIABLES_SORT_MODE")), QStringLiteral("0"));
    EXPECT_EQ(environment.value(QStringLiteral("QV_DEBUGGING")), QStringLiteral("1"));

    // Without a login PATH only our own tools are on it.
    defaults.removeObjectForKey(QStringLiteral("PATH"));
    EXPECT_EQ(RunEnvironment::environmentForLanguage(nullptr).value(QStringLiteral("PATH")),
        RunEnvironment::developerFolder() + QStringLiteral("/bin"));

    // PATH was already removed above; these are the other keys this test stored.
    for (const char* key : { "AutomaticallyDeterminePATH", "Environment",
             "WriteCompilerOutputFilesToTemporaryDirectory", "DebuggerVariablesShowAll" })
        defaults.removeObjectForKey(QLatin1String(key));
}

} // namespace
} // namespace qv

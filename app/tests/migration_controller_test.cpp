/*
 * Simulates launches of the program and checks which migration steps run, which previous build
 * they see and what is stored afterwards. launch() builds a recording controller over the
 * fixture's defaults and calls migrate(); the defaults outlive each controller, so calling
 * launch() again plays the next start. State passes between launches through the keys
 * BundleVersion and MigrationSteps. The later tests use the real controller, partly behind an
 * AppDelegate, with damaged or older settings files.
 */
#include "app/app_delegate.h"
#include "app/migration_files.h"
#include "app/tests/migration_fixture.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>

#include <stdexcept>

namespace qv {
namespace {

// Records which steps ran, with the previous build each one saw; the named steps throw.
class RecordingMigration : public MigrationController {
public:
    using MigrationController::MigrationController;
    // The short names recorded by these overrides are private to this class. The stored record
    // uses others, such as "migrateThemes" or "migrateLanguagesWithForcedUpdateDictionary:".
    void migrateFromQuorvel1() override { step("version1"); }
    void migrateThemes() override { step("themes"); }
    void migrateTabMode() override { step("tabMode"); }
    void migrateLanguagesWithForcedUpdateDictionary(const ForcedUpdates&) override { step("languages"); }
    void migrateDebuggers() override { step("debuggers"); }
    void migrateCompletionScripts() override { step("completion"); }
    void migrateGlobalDocs() override { step("globalDocs"); }
    void migrateDefaults() override { step("defaults"); }

    QStringList ran;
    QList<qint64> seenPrevious;
    QStringList throwing;

private:
    // The name is recorded before the throw, so a failing step still appears in ran. That is how
    // the tests see that a step was tried.
    void step(const char* name)
    {
        ran.append(QString::fromLatin1(name));
        seenPrevious.append(previousBuild());
        if (throwing.contains(QString::fromLatin1(name)))
            throw std::runtime_error("step failed");
    }
};

// The order counts, since ran is compared as a list. The version 1 step is left out because it is
// expected only for very old stored builds.
const QStringList AllSteps { "themes", "tabMode", "languages", "debuggers", "completion", "globalDocs", "defaults" };

struct MigrationDriverTest : MigrationFixture {
    // The throwing names have to be in place before migrate() runs. The controller is returned so
    // that the caller can look at what it recorded.
    RecordingMigration launch(qint64 current, const QStringList& throwing = {})
    {
        RecordingMigration migration(defaults, locations(), current);
        migration.throwing = throwing;
        migration.migrate();
        return migration;
    }
};

TEST_F(MigrationDriverTest, StoredBuildsDecideWhichStepsRun)
{
    struct Case {
        const char* name;
        QVariant bundleVersion; // null: not stored
        QVariant oldKey; // "LanguagesBundleVersion"
        // Separates a first start from old data without a stored build. Both see previous build 0
        // and run all steps, but firstLaunch is expected to be true only when there is no language
        // folder.
        bool languageFolder;
        qint64 current;
        QStringList steps;
        qint64 previousSeen;
        // The higher of the stored and the running build: 80000 stays when 70000 is launched,
        // while 50000 under the old key becomes 70000 under the new one.
        qint64 storedAfter;
        bool firstLaunch;
    };
    // A previous build of 500 puts the version 1 step ahead of the others. If the running build is
    // 500 as well, that step runs alone.
    const QStringList withVersion1 = QStringList { "version1" } + AllSteps;
    for (const Case& c : {
             Case { "first start", {}, {}, false, 70000, AllSteps, 0, 70000, true },
             Case { "same build", 70000, {}, true, 70000, {}, 70000, 70000, false },
             Case { "downgrade keeps the higher build", 80000, {}, true, 70000, {}, 80000, 80000, false },
             Case { "data without a stored build", {}, {}, true, 70000, AllSteps, 0, 70000, false },
             Case { "only the old key", {}, 50000, true, 70000, AllSteps, 50000, 70000, false },
             Case { "version 1 first", 500, {}, true, 70000, withVersion1, 500, 70000, false },
             Case { "version 1 when the builds are equal", 500, {}, true, 500, { "version1" }, 500, 500, false },
         }) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the folder and the three keys left by the case before
        // would otherwise decide the next result.
        QDir(support()).removeRecursively();
        for (const char* key : { "BundleVersion", "LanguagesBundleVersion", "MigrationSteps" })
            defaults.removeObjectForKey(QString::fromLatin1(key));
        // A null variant leaves the key out altogether, which is not the same as storing 0.
        if (c.bundleVersion.isValid())
            defaults.setObject(c.bundleVersion, QStringLiteral("BundleVersion"));
        if (c.oldKey.isValid())
            defaults.setObject(c.oldKey, QStringLiteral("LanguagesBundleVersion"));
        if (c.languageFolder)
            QDir().mkpath(support() + QStringLiteral("/Languages"));

        RecordingMigration migration = launch(c.current);
        EXPECT_EQ(migration.ran, c.steps);
        for (const qint64 seen : migration.seenPrevious)
            EXPECT_EQ(seen, c.previousSeen);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("BundleVersion")), c.storedAfter);
        // The old key and the progress record have to be gone in every case, also where no step
        // had to run.
        EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("LanguagesBundleVersion")));
        EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("MigrationSteps")));
        EXPECT_EQ(migration.firstLaunch(), c.firstLaunch);

        // A second call in the same process does nothing.
        const qsizetype ran = migration.ran.size();
        migration.migrate();
        EXPECT_EQ(migration.ran.size(), ran);
    }
}

TEST_F(MigrationDriverTest, AFailedStepIsLoggedTheOthersRunAndItIsRetriedOnceAtTheNextLaunch)
{
    defaults.setInteger(40000, QStringLiteral("BundleVersion"));
    QDir().mkpath(support() + QStringLiteral("/Languages"));

    // The list is complete although tabMode threw, so one failure does not keep the later steps
    // from running.
    EXPECT_EQ(launch(70000, { "tabMode" }).ran, AllSteps);
    // The running build is stored despite the failure. From here on only the MigrationSteps record
    // knows that a step is still open.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("BundleVersion")), 70000);

    // The next launch of the same build tries the failed step again, from the build the run started at.
    RecordingMigration second = launch(70000, { "tabMode" });
    EXPECT_EQ(second.ran, QStringList { "tabMode" });
    // BundleVersion already says 70000, so 40000 can only come from the record. A retried step
    // needs it to convert from the right starting point.
    EXPECT_EQ(second.seenPrevious, QList<qint64> { 40000 });

    // Failed twice: not tried again, and the record is gone.
    EXPECT_TRUE(launch(70000, { "tabMode" }).ran.isEmpty());
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("MigrationSteps")));
    // Nothing would throw this time, yet the step stays closed after its two failures.
    EXPECT_TRUE(launch(70000).ran.isEmpty());
}

TEST_F(MigrationDriverTest, ARetryThatSucceedsEndsTheRecord)
{
    defaults.setInteger(40000, QStringLiteral("BundleVersion"));
    launch(70000, { "globalDocs", "defaults" });
    // Just the two failed steps run again, in their usual order.
    EXPECT_EQ(launch(70000).ran, (QStringList { "globalDocs", "defaults" }));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("MigrationSteps")));
    EXPECT_TRUE(launch(70000).ran.isEmpty());
}

TEST_F(MigrationDriverTest, ALaunchThatEndedHalfWayResumesAfterTheLastFinishedStep)
{
    // What a launch leaves on disk when the process ends inside the language step.
    defaults.setInteger(40000, QStringLiteral("BundleVersion"));
    // The record names the build being migrated to, the build it started from, the finished steps
    // and the number of tries per step. The language step has one try but is not among the
    // finished ones, so the resumed run starts with it and skips themes and tabMode.
    defaults.setObject(QVariantMap { { "build", 70000 }, { "previousBuild", 40000 },
                           { "done", QStringList { "migrateThemes", "migrateTabMode" } },
                           { "attempts", QVariantMap { { "migrateLanguagesWithForcedUpdateDictionary:", 1 } } } },
        QStringLiteral("MigrationSteps"));

    RecordingMigration resumed = launch(70000);
    EXPECT_EQ(resumed.ran, (QStringList { "languages", "debuggers", "completion", "globalDocs", "defaults" }));
    EXPECT_EQ(resumed.seenPrevious.first(), 40000);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("BundleVersion")), 70000);
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("MigrationSteps")));
}

TEST_F(MigrationDriverTest, TheStoredProgressSurvivesIntoTheFile)
{
    defaults.setInteger(40000, QStringLiteral("BundleVersion"));
    launch(70000, { "debuggers" });
    // A second object on the same path reads the file itself, so this proves that the record was
    // written to disk and not just kept in memory.
    UserDefaults reread(defaults.storagePath());
    EXPECT_EQ(reread.integerForKey(QStringLiteral("BundleVersion")), 70000);
    EXPECT_EQ(reread.dictionaryForKey(QStringLiteral("MigrationSteps"))
                  .value(QStringLiteral("attempts"))
                  .toMap()
                  .value(QStringLiteral("migrateDebuggers")),
        1);
}

TEST_F(MigrationDriverTest, TheLaunchMigratesOnceAndOpensTheWelcomeDocumentOnlyAtTheFirstStart)
{
    // The order of the passes matters: the second is a later launch only because the first has
    // stored the build and made the language folder at its end.
    for (const bool first : { true, false }) {
        SCOPED_TRACE(first);
        MigrationController migration(defaults, locations(), 70000);
        AppDelegate delegate(defaults);
        delegate.setDefaultsFile(QStringLiteral(QV_APP_TEST_DATA "/Defaults.plist"));
        // The delegate needs its defaults file, migration and opener before
        // applicationWillFinishLaunching(), which starts the migration.
        delegate.setMigration(&migration);
        int welcomes = 0;
        delegate.setWelcomeDocumentOpener([&welcomes](const QVariantMap&) { ++welcomes; });
        delegate.applicationWillFinishLaunching();
        migration.migrate(); // as the language store would: nothing more happens
        delegate.openWelcomeDocumentWhenNoWindow();
        EXPECT_EQ(welcomes, first ? 1 : 0);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("BundleVersion")), 70000);
        // The program's store makes the language folder after the first start.
        QDir().mkpath(support() + QStringLiteral("/Languages"));
    }
}

// A settings file that cannot be read is no older data: the real steps leave every language as it is,
// the running build is stored, and the user hears once that the settings were reset.
TEST_F(MigrationDriverTest, ADamagedSettingsFileChangesNothingAndIsToldOnce)
{
    const QString language = support() + QStringLiteral("/Languages/Python.qvLanguage/Language.plist");
    writePlist(language,
        { { QStringLiteral("uuid"), QStringLiteral("31392064-DD21-4114-9BEB-7FA18B503CD8") },
            { QStringLiteral("TabWidth"), 2 }, { QStringLiteral("SoftTabs"), true },
            { QStringLiteral("RunCommand"), QStringLiteral("python3 \"$filename\"") } });
    // The bytes of every file are kept, so the comparison after the launch would show any
    // rewritten, added or removed file.
    const QMap<QString, QByteArray> before = tree(support());
    const QString settings = root.filePath(QStringLiteral("damaged/UserDefaults.plist"));
    // The text breaks off inside a key element, so it cannot be parsed as a property list.
    write(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Bundle");

    UserDefaults damaged(settings);
    EXPECT_TRUE(damaged.wasReset());
    MigrationController migration(damaged, locations(), 70000);
    AppDelegate delegate(damaged);
    delegate.setDefaultsFile(QStringLiteral(QV_APP_TEST_DATA "/Defaults.plist"));
    delegate.setMigration(&migration);
    QList<AppDelegate::Alert> alerts;
    // Collects the alerts instead of showing them, which lets the test count them and read their
    // text.
    delegate.setAlertPresenter([&alerts](const AppDelegate::Alert& alert) {
        alerts.append(alert);
        return 0;
    });
    int welcomes = 0;
    delegate.setWelcomeDocumentOpener([&welcomes](const QVariantMap&) { ++welcomes; });
    delegate.applicationWillFinishLaunching();
    delegate.openWelcomeDocumentWhenNoWindow();
    // The alert may arrive only after the launch call has returned, so the test waits for it. The
    // extra round of events that follows gives a second alert the chance to show up before they
    // are counted.
    EXPECT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 2000));
    QCoreApplication::processEvents();

    EXPECT_EQ(tree(support()), before);
    // Losing the stored build must not look like a first start, or the user would get the welcome
    // document again.
    EXPECT_FALSE(migration.firstLaunch());
    EXPECT_EQ(welcomes, 0);
    EXPECT_EQ(damaged.integerForKey(QStringLiteral("BundleVersion")), 70000);
    ASSERT_EQ(alerts.size(), 1);
    // The unreadable file is kept next to the new one with ".corrupt" added, and the alert tells
    // the user where it is.
    EXPECT_TRUE(alerts.first().informativeText.contains(settings + QStringLiteral(".corrupt")));
    EXPECT_TRUE(exists(settings + QStringLiteral(".corrupt")));

    // The next launch reads the new file: nothing to tell, nothing to migrate.
    UserDefaults next(settings);
    EXPECT_FALSE(next.wasReset());
    EXPECT_EQ(next.integerForKey(QStringLiteral("BundleVersion")), 70000);
}

// Older settings in the binary or the text form can hold strings that XML cannot carry (a colour code in
// a prompt); migrating them keeps those values and stores the running build.
TEST_F(MigrationDriverTest, ValuesThatXmlCannotCarrySurviveTheMigration)
{
    // XML 1.0 does not allow the escape character 0x1B, so an XML property list cannot hold this
    // string.
    const QString colour = QStringLiteral("\x1b[32m$ \x1b[0m");
    const QString settings = root.filePath(QStringLiteral("older/UserDefaults.plist"));
    const Result<QByteArray> binary = PropertyList::toBinary(QVariantMap {
        { QStringLiteral("BundleVersion"), qint64(60000) }, { QStringLiteral("PromptColour"), colour } });
    ASSERT_TRUE(binary);
    write(settings, *binary);
    {
        // The block ends the life of these defaults before the file is opened again, so the checks
        // below see what reached the disk.
        UserDefaults older(settings);
        ASSERT_FALSE(older.wasReset());
        MigrationController migration(older, locations(), 70000);
        migration.migrate();
    }
    UserDefaults next(settings);
    EXPECT_EQ(next.integerForKey(QStringLiteral("BundleVersion")), 70000);
    EXPECT_EQ(next.stringForKey(QStringLiteral("PromptColour")), colour);

    // A dictionary read from the text form is staged and committed with its value.
    const QString language = support() + QStringLiteral("/Languages/Old.qvLanguage/Language.plist");
    // The doubled backslash puts the four characters \001 into the file, an octal escape that the
    // text form reads as the single character 1.
    write(language, "{ Name = \"a\\001b\"; }");
    const std::optional<QVariantMap> plist = MigrationFiles::readDictionary(language);
    ASSERT_TRUE(plist);
    // An octal escape ends after three digits, so the b stays a letter of its own; written as
    // \x01b it would become part of the number.
    ASSERT_EQ(plist->value(QStringLiteral("Name")).toString(), QStringLiteral("a\001b"));
    {
        MigrationFiles::StagedChanges changes;
        ASSERT_TRUE(changes.stageDictionary(*plist, language));
        changes.commit();
    }
    EXPECT_EQ(readPlist(language), *plist);
    // Hidden files are listed too, so a temporary file left over from staging would be noticed.
    EXPECT_EQ(QDir(QFileInfo(language).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { "Language.plist" });
}

TEST(MigrationControllerTest, TheRunningBuildIsAboveEveryBuildWhoseDataIsConverted)
{
    // The shell defaults test in the step tests has this same boundary: it expects a conversion
    // when running 61186 and none when running 61185.
    EXPECT_GT(MigrationController::bundleBuild(), 61186);
}

} // namespace
} // namespace qv

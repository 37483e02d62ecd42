#include "app/app_delegate.h"
#include "app/document_windows.h"
#include "app/file_type_associations.h"
#include "app/migration.h"
#include "app/tests/scoped_data_home.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "platform/value_transformer.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

// Does no migration; it counts the calls and notes whether the support folder existed at that
// moment, which shows what ran before it.
class FakeMigration : public Migration {
public:
    void migrate() override
    {
        ++migrations;
        supportFolderAtMigration = QFileInfo::exists(AppDelegate::supportDirectory());
    }
    bool supportFolderAtMigration = false;
    bool firstLaunch() const override { return first; }
    int migrations = 0;
    bool first = false;
};

struct LaunchFixture : ::testing::Test {
    // Runs the start sequence in its required order and hands the delegate over. The callbacks
    // write into the fixture, so the delegate must not outlive it; the results remain readable
    // after the delegate is gone.
    std::unique_ptr<AppDelegate> launch()
    {
        auto delegate = std::make_unique<AppDelegate>(defaults);
        delegate->setDefaultsFile(QStringLiteral(QV_APP_TEST_DATA "/Defaults.plist"));
        delegate->setMigration(&migration);
        delegate->setWelcomeDocumentOpener([this](const QVariantMap& reference) { welcome.append(reference); });
        delegate->setAlertPresenter([this](const AppDelegate::Alert& alert) {
            alerts.append(alert.message);
            // The answer is an index into the alert's buttons, so 0 picks the first.
            return 0;
        });
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // What the start opens: no file or window here.
        delegate->openWelcomeDocumentWhenNoWindow();
        return delegate;
    }
    QTemporaryDir folder;
    // Must be declared after the folder, whose path it uses while being constructed.
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    FakeMigration migration;
    QList<QVariantMap> welcome;
    QStringList alerts;
};

TEST_F(LaunchFixture, RegistersTheSettingsItemsUnderTheLastComponentAndHeadersOnlyThroughTheirChildren)
{
    const auto delegate = launch();
    EXPECT_EQ(delegate->defaults().size(), 3);
    // Registered defaults are a layer beneath the user's values: "TabWidth" reads 4 here, yet
    // hasUserValue() is false for it further down.
    const QVariantMap registered = defaults.registeredDefaults();
    EXPECT_EQ(registered.value(QStringLiteral("TabWidth")), 4);
    EXPECT_EQ(registered.value(QStringLiteral("ShowsInvisibles")), true);
    // "section" is a header: it groups other items and has no value of its own to register.
    EXPECT_FALSE(registered.contains(QStringLiteral("section")));
    EXPECT_TRUE(registered.contains(QStringLiteral("Font")));
    EXPECT_EQ(migration.migrations, 1);
    // Registered defaults are not the user's: nothing but the launch's own keys was stored.
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("TabWidth")));
    // Asking to save when quitting means windows are not kept.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows")));
}

TEST_F(LaunchFixture, RegistersTheFortyIntegerTransformers)
{
    const auto delegate = launch();
    struct Case {
        const char* name;
        int value;
        bool expected;
    };
    // The name holds the rule: a plain number tests for equality, GT for greater than, and a
    // leading N negates. NGT2 is therefore true for 2 and false for 3, and N0 is true for
    // everything but 0.
    for (const Case& c : { Case { "IntegerEqualityValueTransformerNGT2", 3, false },
             Case { "IntegerEqualityValueTransformerNGT2", 2, true },
             Case { "IntegerEqualityValueTransformerN0", 0, false },
             Case { "IntegerEqualityValueTransformerN0", 5, true },
             Case { "IntegerEqualityValueTransformerGT9", 10, true },
             Case { "IntegerEqualityValueTransformer7", 7, true } }) {
        // The lookup goes through a static function, so the launch must have registered the
        // transformers for the whole process.
        const auto transformer = ValueTransformer::valueTransformerForName(QString::fromLatin1(c.name));
        ASSERT_TRUE(transformer) << c.name;
        EXPECT_EQ(transformer->transformedValue(c.value).toBool(), c.expected) << c.name << " " << c.value;
    }
}

// The one window that counts as a document window.
class OneDocumentWindow : public DocumentWindows {
public:
    bool isDocumentWindow(const QWidget* window) const override { return window == &documentWindow; }
    QWidget documentWindow;
};

TEST_F(LaunchFixture, CountsLaunchesAndSchedulesTheDefaultEditorPromptFromTheThirdOn)
{
    int prompts = 0;
    for (int launchNumber = 1; launchNumber <= 3; ++launchNumber) {
        // Declared before the delegate that points to it, so it is destroyed after it; the
        // delegate is also told to let go of it at the end of the loop body.
        OneDocumentWindow windows;
        auto delegate = std::make_unique<AppDelegate>(defaults);
        delegate->setDocumentWindows(&windows);
        delegate->setDefaultsFile(QStringLiteral(QV_APP_TEST_DATA "/Defaults.plist"));
        delegate->setDefaultEditorPrompt([&prompts] { ++prompts; });
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("launches")), launchNumber);
        EXPECT_EQ(delegate->defaultEditorPromptScheduled(), launchNumber == 3) << launchNumber;
        if (launchNumber == 3) {
            // Not before a document window has shown, and 1.2 s after it.
            waitUntil([] { return false; }, 1500);
            EXPECT_EQ(prompts, 0);
            windows.documentWindow.show();
            QElapsedTimer shown;
            shown.start();
            EXPECT_TRUE(waitUntil([&] { return prompts > 0; }));
            // Leaves 100 ms for a timer that fires early; Qt's coarse timers may be off by 5
            // percent, which is 60 ms of 1.2 s.
            EXPECT_GE(shown.elapsed(), 1100);
            EXPECT_EQ(prompts, 1);
        }
        delegate->setDocumentWindows(nullptr);
    }
    // An answer given once (yes or no) is never asked again.
    defaults.setBool(false, QStringLiteral("SetAsDefaultEditor"));
    // This is the fourth launch, so the count alone would schedule the prompt. The stored value is
    // false, which shows that having an answer matters, not which one.
    EXPECT_FALSE(launch()->defaultEditorPromptScheduled());
}

// The prompt is offered once: after it showed, whatever the answer, later starts do not ask again;
// only "Set as Default Editor" writes "SetAsDefaultEditor".
TEST_F(LaunchFixture, TheDefaultEditorPromptIsShownAtMostOnce)
{
    // Puts the count past the third launch, so that only the earlier showing can keep the prompt
    // away.
    defaults.setInteger(5, QStringLiteral("launches"));
    int prompts = 0;
    auto delegate = std::make_unique<AppDelegate>(defaults);
    delegate->setFileTypePresenter([&](FileTypeAssociations&, bool prompt) {
        EXPECT_TRUE(prompt);
        ++prompts;
        return AppDelegate::FileTypeAnswer {}; // "Don't Set", the box not ticked
    });
    delegate->editFileTypeAssociations(true);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("SetAsDefaultEditor")));
    // The presenter must not be reached a second time, although no answer was stored.
    delegate->editFileTypeAssociations(true);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(launch()->defaultEditorPromptScheduled());
}

TEST_F(LaunchFixture, OpensTheWelcomeDocumentOnlyAtTheVeryFirstStart)
{
    // The returned delegate is destroyed at once; the recorded references live on in the fixture.
    launch();
    EXPECT_TRUE(welcome.isEmpty());
    migration.first = true;
    launch();
    // Stops the test here if nothing was opened, since first() on an empty list is not allowed.
    ASSERT_EQ(welcome.size(), 1);
    // The shipped shell language: the welcome script opens coloured as one.
    const Result<QVariant> shell = PropertyList::readFile(
        Paths::sharedSupportFolder() + QStringLiteral("/Languages/Bash.qvLanguage/Language.plist"));
    ASSERT_TRUE(shell);
    EXPECT_EQ(welcome.first().value(QStringLiteral("uuid")), shell->toMap().value(QStringLiteral("uuid")).toString());
    EXPECT_EQ(welcome.first().value(QStringLiteral("Template")),
        QStringLiteral("#!/bin/bash\n\necho \"Welcome to Quorvel!\"<##>\n"));
}

TEST_F(LaunchFixture, ChangingAskToSaveAwayFromTheLaunchValueAsksForARestart)
{
    const auto delegate = launch();
    defaults.setBool(false, QStringLiteral("AskToSaveWhenQuitting"));
    // The alert comes a moment after the change and not within setBool(), so the test has to wait
    // for it. The delegate is kept in a variable because it must still be alive then.
    EXPECT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList { QStringLiteral("App restart required before this change takes effect.") });
    // Back to the launch value: nothing to restart for.
    defaults.setBool(true, QStringLiteral("AskToSaveWhenQuitting"));
    // The alert would come 0.1 s later; half a second shows none came.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(LaunchFixture, AResetHappensBeforeTheLaunchReadsTheSupportFolderOrTheSettings)
{
    const ScopedDataHome home; // the reset trashes the support folder
    // The support folder has to exist beforehand, or its absence later would say nothing about the
    // reset.
    ASSERT_TRUE(QDir().mkpath(AppDelegate::supportDirectory() + QStringLiteral("/KeyBindings")));
    defaults.setInteger(7, QStringLiteral("launches"));
    // Five starts without a normal exit, the last one two seconds ago, are what makes this launch
    // offer the reset.
    defaults.setInteger(5, QStringLiteral("LaunchesWithoutNormalExit"));
    defaults.setObject(QDateTime::currentDateTimeUtc().addSecs(-2), QStringLiteral("LastLaunchDate"));
    // Starts as true, so the check fails if the installer is never called and not only if it runs
    // too early.
    bool supportFolderAtKeyBindings = true;
    AppDelegate delegate(defaults);
    delegate.setDefaultsFile(QStringLiteral(QV_APP_TEST_DATA "/Defaults.plist"));
    delegate.setMigration(&migration);
    delegate.setKeyBindingsInstaller(
        [&] { supportFolderAtKeyBindings = QFileInfo::exists(AppDelegate::supportDirectory()); });
    QStringList shown;
    delegate.launch([&](const AppDelegate::Alert& alert) {
        shown = alert.buttons;
        // Answers with the position of "Reset", here 1, so the test does not depend on the order
        // of the buttons.
        return int(alert.buttons.indexOf(QStringLiteral("Reset")));
    });
    EXPECT_EQ(shown, QStringList({ QStringLiteral("Don't Reset"), QStringLiteral("Reset") }));
    // The count has to be checked too: the flag tested next is false from the start and would pass
    // without a migration.
    EXPECT_EQ(migration.migrations, 1);
    EXPECT_FALSE(migration.supportFolderAtMigration);
    EXPECT_FALSE(supportFolderAtKeyBindings);
    // The settings were emptied first: this launch counts as the first one of the new settings.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("launches")), 1);
    // This counter outlives the emptied settings and goes from 5 to 6, while the launch count
    // falls from 7 to 1.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("LaunchesWithoutNormalExit")), 6);
}

} // namespace
} // namespace qv

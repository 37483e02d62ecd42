/*
 * Runs single migration steps on controllers whose builds are set by hand and checks what happens
 * to the user's files and defaults. The file tests put shipped files below shared() and the user's
 * below support(), call one step and compare whole folders, so that unexpected files are noticed
 * as well. The two tests with case tables reuse one fixture and therefore set up the state anew
 * for each case.
 */
#include "app/tests/migration_fixture.h"

namespace qv {
namespace {

struct MigrationStepsTest : MigrationFixture { };

TEST_F(MigrationStepsTest, ShippedDebuggersReplaceTheUsersCopiesAndUserBundlesStay)
{
    write(shared() + QStringLiteral("/Debuggers/Gdb.qvDebugger/debugger.sh"), "new");
    // A loose file among the shipped bundles; the comparison below expects it not to be copied.
    write(shared() + QStringLiteral("/Debuggers/README"), "not a bundle");
    write(support() + QStringLiteral("/Debuggers/Gdb.qvDebugger/debugger.sh"), "edited");
    // Present only in the user's copy. It has to disappear, because the bundle is replaced as a
    // whole and not merged file by file.
    write(support() + QStringLiteral("/Debuggers/Gdb.qvDebugger/extra"), "gone with the old bundle");
    write(support() + QStringLiteral("/Debuggers/Mine.qvDebugger/debugger.sh"), "mine");

    controller(50000).migrateDebuggers();
    EXPECT_EQ(tree(support() + QStringLiteral("/Debuggers")),
        (QMap<QString, QByteArray> {
            { "Gdb.qvDebugger/debugger.sh", "new" }, { "Mine.qvDebugger/debugger.sh", "mine" } }));
}

TEST_F(MigrationStepsTest, CompletionScriptsAreReplacedAndTheUsersOwnFilesStay)
{
    write(shared() + QStringLiteral("/Completion/python.py"), "new");
    write(support() + QStringLiteral("/Completion/python.py"), "old");
    write(support() + QStringLiteral("/Completion/mine.py"), "mine");
    controller(50000).migrateCompletionScripts();
    // Here the replacement goes by file: python.py takes the shipped bytes while mine.py, which
    // has no shipped counterpart, is left in place.
    EXPECT_EQ(tree(support() + QStringLiteral("/Completion")),
        (QMap<QString, QByteArray> { { "mine.py", "mine" }, { "python.py", "new" } }));

    // Without a user folder nothing is made.
    QDir(support() + QStringLiteral("/Completion")).removeRecursively();
    controller(50000).migrateCompletionScripts();
    // The shipped python.py is still there, so this shows that the step only updates an existing
    // user folder.
    EXPECT_FALSE(exists(support() + QStringLiteral("/Completion")));
}

TEST_F(MigrationStepsTest, GlobalDocsAreMergedThreeWaysAndThePristineCopyEqualsTheShippedOne)
{
    const QString shipped = shared() + QStringLiteral("/GlobalDocs");
    const QString pristine = support() + QStringLiteral("/.DefaultGlobalDocs");
    const QString user = support() + QStringLiteral("/GlobalDocs");
    // Pristine copy and user folder start out equal. Whatever differs between them afterwards
    // counts as the user's own change.
    for (const QString& base : { pristine, user }) {
        write(base + QStringLiteral("/A/edited.html"), "v1");
        write(base + QStringLiteral("/A/unedited.html"), "v1");
        write(base + QStringLiteral("/A/same.html"), "v1");
        write(base + QStringLiteral("/A/sub/page.html"), "v1");
    }
    // Now edited.html differs from the pristine "v1". As the shipped file changes to "v2" too,
    // this is the conflict, and the user's text is expected to win.
    write(user + QStringLiteral("/A/edited.html"), "user");
    write(user + QStringLiteral("/A/mine.html"), "mine");
    write(shipped + QStringLiteral("/A/edited.html"), "v2");
    write(shipped + QStringLiteral("/A/unedited.html"), "v2");
    write(shipped + QStringLiteral("/A/same.html"), "v1");
    write(shipped + QStringLiteral("/A/sub/page.html"), "v2");
    write(shipped + QStringLiteral("/B/new.html"), "new"); // a source the user lacks
    // Known only to the pristine copy and no longer shipped, so it has to vanish there and must
    // not turn up in the user's folder.
    write(pristine + QStringLiteral("/Gone/old.html"), "old");

    controller(50000).migrateGlobalDocs();
    // unedited.html and sub/page.html still had the pristine "v1" and move to "v2"; mine.html is
    // unknown to both other sides and stays.
    EXPECT_EQ(tree(user),
        (QMap<QString, QByteArray> { { "A/edited.html", "user" }, { "A/mine.html", "mine" }, { "A/same.html", "v1" },
            { "A/sub/page.html", "v2" }, { "A/unedited.html", "v2" }, { "B/new.html", "new" } }));
    // The pristine copy is the base of the next merge. If it lagged behind the shipped files,
    // untouched pages would later look as if the user had edited them.
    EXPECT_EQ(tree(pristine), tree(shipped));

    // Nothing left to merge: the pristine copy is refreshed all the same.
    write(shipped + QStringLiteral("/A/same.html"), "v3");
    controller(60000).migrateGlobalDocs();
    EXPECT_EQ(tree(pristine), tree(shipped));
}

TEST_F(MigrationStepsTest, TabModeConversion)
{
    struct Lang {
        QVariant width; // null: not stored
        bool soft;
    };
    struct Case {
        const char* name;
        QList<Lang> languages;
        qint64 previous;
        QVariant defaultWidth; // null: untouched
        bool defaultSoft;
        // Tells whether the CustomTabMode key is expected in each language's file; its value is
        // not compared.
        QList<bool> custom; // per language after the step
    };
    const Lang two { 2, true };
    const Lang four { 4, false };
    for (const Case& c :
        {
            // In the first case three languages share width 2 with soft tabs, and that mode
            // becomes the stored default. In the second only one language differs from width 4
            // with hard tabs, so the defaults stay unset and that language alone is marked. A
            // missing width counts as 0, which differs from 4 but never becomes the default. In
            // the last case three agree again, yet previous build 6715 is too new for the step to
            // do anything.
            Case { "three agree", { two, two, four, two, four }, 6000, 2, true, { false, false, false, false, false } },
            Case { "one deviates", { two, four, four }, 6000, {}, false, { true, false, false } },
            Case { "two deviate differently", { two, { 8, false }, four }, 6000, {}, false, { true, true, false } },
            Case { "no width counts as 0", { { {}, false }, four }, 6000, {}, false, { true, false } },
            Case { "width 0 is no default", { { {}, false }, { {}, false } }, 6000, {}, false, { true, true } },
            Case { "later builds", { two, two, two }, 6715, {}, false, { false, false, false } },
        }) {
        SCOPED_TRACE(c.name);
        // Removes the languages and defaults of the case before, which would otherwise be counted
        // along with the new ones.
        QDir(support()).removeRecursively();
        defaults.removeObjectForKey(QStringLiteral("DefaultTabModeWidth"));
        defaults.removeObjectForKey(QStringLiteral("DefaultTabModeSoftTabs"));
        for (int i = 0; i < c.languages.size(); ++i) {
            QVariantMap plist { { "Name", QStringLiteral("L%1").arg(i) }, { "SoftTabs", c.languages[i].soft } };
            // A null width leaves TabWidth out of the file, so the step has to cope with the
            // missing key.
            if (c.languages[i].width.isValid())
                plist.insert(QStringLiteral("TabWidth"), c.languages[i].width);
            writePlist(support() + QStringLiteral("/Languages/L%1.qvLanguage/Language.plist").arg(i), plist);
        }
        // A language that chose its mode already is left alone.
        writePlist(support() + QStringLiteral("/Languages/Set.qvLanguage/Language.plist"),
            { { "CustomTabMode", false }, { "TabWidth", 3 } });

        controller(c.previous).migrateTabMode();
        // Compares presence first: an untouched default must have no stored value, whatever
        // integerForKey() would answer for it.
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("DefaultTabModeWidth")).isValid(), c.defaultWidth.isValid());
        if (c.defaultWidth.isValid()) {
            EXPECT_EQ(defaults.integerForKey(QStringLiteral("DefaultTabModeWidth")), c.defaultWidth.toLongLong());
            EXPECT_EQ(defaults.boolForKey(QStringLiteral("DefaultTabModeSoftTabs")), c.defaultSoft);
        }
        for (int i = 0; i < c.custom.size(); ++i) {
            const QVariantMap plist
                = readPlist(support() + QStringLiteral("/Languages/L%1.qvLanguage/Language.plist").arg(i));
            EXPECT_EQ(plist.contains(QStringLiteral("CustomTabMode")), c.custom[i]) << i;
        }
        // Its width of 3 matches no other language, so the step would have reason to mark it. The
        // stored false has to stay because the key was already there.
        EXPECT_EQ(
            readPlist(support() + QStringLiteral("/Languages/Set.qvLanguage/Language.plist")).value("CustomTabMode"),
            false);
    }
}

TEST_F(MigrationStepsTest, ShellDefaultsLoseOnlyTheOldDefaultPath)
{
    const QString oldPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    struct Case {
        const char* name;
        QVariant environment;
        qint64 previous;
        qint64 current;
        QVariant expected;
        bool loginShellRemoved;
    };
    const QVariantMap withOld { { "PATH", oldPath }, { "LANG", "C" } };
    // Contains the old default as its tail, so only a comparison of the whole value keeps this
    // PATH from being removed.
    const QVariantMap withOther { { "PATH", QString("/opt/bin:" + oldPath) } };
    // Holds the old default too, but as a list of name and value pairs; the step is expected to
    // leave that form as it is.
    const QVariantList listForm { QVariantMap { { "name", "PATH" }, { "value", oldPath } } };
    // The builds mark both edges: from 61184 to 61186 the step converts, while a previous build of
    // 61185 or a running build of 61185 leaves everything alone. In the first case PATH goes and
    // LANG stays.
    for (const Case& c : {
             Case { "old default", withOld, 61184, 61186, QVariantMap { { "LANG", "C" } }, true },
             Case { "another PATH", withOther, 61000, 70000, withOther, true },
             Case { "list form", listForm, 61000, 70000, listForm, true },
             Case { "stored by a later build", withOld, 61185, 70000, withOld, false },
             Case { "running an earlier build", withOld, 61000, 61185, withOld, false },
         }) {
        SCOPED_TRACE(c.name);
        // Both keys are written for every case, since the step may have changed or removed them in
        // the one before.
        defaults.setObject(c.environment, QStringLiteral("Environment"));
        defaults.setBool(true, QStringLiteral("RunAsLoginShell"));
        controller(c.previous, c.current).migrateDefaults();
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("Environment")), c.expected);
        // This key depends on the builds alone: it is removed in the first three cases, even in
        // the two where the environment stays unchanged.
        EXPECT_EQ(defaults.hasUserValue(QStringLiteral("RunAsLoginShell")), !c.loginShellRemoved);
    }
}

} // namespace
} // namespace qv

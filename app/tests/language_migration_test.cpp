/*
 * Runs the migration of language folders on real folders and checks what is left in them. Three
 * trees take part: the languages shipped last time (.DefaultLanguages in the support folder), the
 * user's own (Languages beside it) and those shipped now (Languages in the shared folder). A test
 * lays these out, calls migrate() and reads the user's tree back. Last time against now gives the
 * shipped change; last time against the user's copy gives the user's edit. Tests that loop over
 * cases delete the support and shared folders first, since one fixture serves the whole loop.
 */
#include "app/tests/migration_fixture.h"

#include <QDateTime>
#include <QTimeZone>

namespace qv {
namespace {

const QString RubyUuid = QStringLiteral("5A1E0000-0000-4000-8000-0000000000A1");
const QString GoUuid = QStringLiteral("5A1E0000-0000-4000-8000-0000000000A2");

using Files = QMap<QString, QByteArray>;

struct LanguageMigrationTest : MigrationFixture {
    // The name includes the extension. An empty name gives the Languages folder itself with a
    // trailing slash, so a folder name can be appended directly; pristine() and shipped() work the
    // same way.
    QString user(const QString& folder = QStringLiteral("Ruby.qvLanguage")) const
    {
        return support() + QStringLiteral("/Languages/") + folder;
    }
    QString pristine(const QString& folder = QStringLiteral("Ruby.qvLanguage")) const
    {
        return support() + QStringLiteral("/.DefaultLanguages/") + folder;
    }
    QString shipped(const QString& folder = QStringLiteral("Ruby.qvLanguage")) const
    {
        return shared() + QStringLiteral("/Languages/") + folder;
    }
    // Deletes nothing: files already in the folder and not listed here stay. After
    // rubyEverywhere(), a call with a new plist alone leaves the scripts at "v1", which several
    // tests build on.
    static void language(const QString& path, const QVariantMap& plist, const Files& files = {})
    {
        writePlist(path + QStringLiteral("/Language.plist"), plist);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(path + QLatin1Char('/') + it.key(), it.value());
    }
    static QVariantMap plistOf(const QString& folder) { return readPlist(folder + QStringLiteral("/Language.plist")); }
    // The same language shipped last time, kept by the user and shipped now.
    void rubyEverywhere(const QVariantMap& plist = base, const Files& files = baseFiles)
    {
        for (const QString& path : { pristine(), user(), shipped() })
            language(path, plist, files);
    }
    // The default build, 50000, is past the one at which the older Python is renamed and before
    // the forced entry at 60000, so a test that passes no build meets neither by accident.
    void migrate(qint64 previous = 50000, const MigrationController::ForcedUpdates& table = {})
    {
        controller(previous).migrateLanguagesWithForcedUpdateDictionary(table);
    }
    // Gives the whole sorted list, so that one comparison notices a leftover or additional folder
    // as well as a missing one.
    QStringList userFolders() const
    {
        return QDir(support() + QStringLiteral("/Languages")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // "Dropped" is here so that later shipped plists can leave it out. "source.ruby" is a grammar
    // name that the migration's renaming leaves alone, so it does not disturb the other checks.
    inline static const QVariantMap base { { "Name", "Ruby" }, { "uuid", RubyUuid }, { "RunCommand", "ruby $file" },
        { "Grammar", "source.ruby" }, { "Dropped", "x" } };
    // A script and a page, because an edit to each ends differently when the shipped copy changed
    // too: an edited compile script sets the language aside, an edited page is just kept.
    inline static const Files baseFiles { { "Scripts/compile.sh", "v1" }, { "Docs/Ref/index.html", "d1" } };
};

TEST_F(LanguageMigrationTest, AnUntouchedLanguageTakesEveryShippedChangeAndFollowsItsNewName)
{
    rubyEverywhere();
    QVariantMap now = base;
    now.insert({ { "Name", "Ruby 3" }, { "RunCommand", "ruby3 $file" }, { "Added", true } });
    now.remove("Dropped");
    // language() would leave old files lying there, so the folder is removed first and the new
    // shipped copy holds exactly what is listed below.
    QDir(shipped()).removeRecursively();
    language(shipped(), now,
        { { "Scripts/compile.sh", "v2" }, { "Scripts/new.sh", "new" }, { "Docs/Ref/index.html", "d2" },
            { "Docs/Ref/new.html", "new" }, { "README", "readme" } });

    migrate();
    // The folder follows the "Name" value: "Ruby" became "Ruby 3", so Ruby.qvLanguage must be gone
    // and not stand beside the new folder.
    EXPECT_EQ(userFolders(), QStringList { "Ruby 3.qvLanguage" });
    EXPECT_EQ(plistOf(user(QStringLiteral("Ruby 3.qvLanguage"))), now);
    // The plist was compared above as parsed values, because a merged plist may be written with
    // other bytes than the shipped one. It is taken out of both maps and the remaining files are
    // compared byte for byte.
    Files expected = tree(shipped());
    expected.remove("Language.plist");
    Files got = tree(user(QStringLiteral("Ruby 3.qvLanguage")));
    got.remove("Language.plist");
    EXPECT_EQ(got, expected);
    // The pristine tree must end up equal to the shipped one, plists included, since it is the
    // base from which the next migration tells the user's edits from shipped changes.
    EXPECT_EQ(tree(support() + QStringLiteral("/.DefaultLanguages")), tree(shared() + QStringLiteral("/Languages")));
}

TEST_F(LanguageMigrationTest, BothSidesChangedTheRunCommand)
{
    struct Case {
        const char* name;
        qint64 previous;
        MigrationController::ForcedUpdates table;
        bool backupInTheWay;
        bool replaced;
    };
    // Maps a build to language uuids and the settings forced in that build. The entry counts only
    // when the update crosses the build: coming from 50000 it applies, coming from 60000 it does
    // not.
    const MigrationController::ForcedUpdates forced { { 60000, { { RubyUuid, { "RunCommand" } } } } };
    for (const Case& c : {
             Case { "no forced entry", 50000, {}, false, false },
             Case { "a forced entry for a crossed build", 50000, forced, false, true },
             Case { "a forced entry for a build not crossed", 60000, forced, false, false },
             Case { "the backup name is taken", 50000, forced, true, false },
         }) {
        SCOPED_TRACE(c.name);
        QDir(support()).removeRecursively();
        QDir(shared()).removeRecursively();
        rubyEverywhere();
        QVariantMap mine = base;
        mine.insert("RunCommand", "my ruby");
        // Only the plist is rewritten, so the user's compile.sh stays at the "v1" shipped last
        // time. It is an unedited script beside an edited command, which lets the checks below see
        // whether the two are kept together.
        language(user(), mine);
        QVariantMap now = base;
        now.insert("RunCommand", "ruby --new");
        language(shipped(), now, { { "Scripts/compile.sh", "v2" } });
        // A folder that already has the backup's name means the user's version could not be put
        // aside, so the forced replacement must not happen and the user's command has to survive.
        if (c.backupInTheWay)
            language(user(QStringLiteral("Ruby (Customized).qvLanguage")), { { "Name", "Other" } });

        migrate(c.previous, c.table);
        if (c.replaced) {
            const QVariantMap backup = plistOf(user(QStringLiteral("Ruby (Customized).qvLanguage")));
            EXPECT_EQ(backup.value("Name"), "Ruby (Customized)");
            EXPECT_EQ(backup.value("RunCommand"), "my ruby");
            // The backup needs a uuid of its own: with the old one, two folders would claim to be
            // the same language and a later migration could not tell which to update.
            EXPECT_NE(backup.value("uuid"), RubyUuid);
            EXPECT_EQ(tree(user()), tree(shipped()));
        } else {
            // The user's command stays, and so does the script that goes with it.
            EXPECT_EQ(plistOf(user()).value("RunCommand"), "my ruby");
            EXPECT_EQ(read(user() + QStringLiteral("/Scripts/compile.sh")), "v1");
            // With no replacement there must be no backup either; the folder exists only in the
            // case that created it beforehand.
            EXPECT_EQ(exists(user(QStringLiteral("Ruby (Customized).qvLanguage"))), c.backupInTheWay);
        }
    }
}

TEST_F(LanguageMigrationTest, AnEditedCompileScriptThatChangedSetsTheLanguageAside)
{
    rubyEverywhere();
    // Both sides moved away from "v1", the user to "mine" and the shipped copy to "v2". No forced
    // entry is needed here: a conflict in the compile script is enough to set the user's version
    // aside.
    write(user() + QStringLiteral("/Scripts/compile.sh"), "mine");
    write(shipped() + QStringLiteral("/Scripts/compile.sh"), "v2");
    migrate();
    // The list is sorted by character, and the space after "Ruby" comes before the full stop, so
    // the customized folder is first.
    EXPECT_EQ(userFolders(), (QStringList { "Ruby (Customized).qvLanguage", "Ruby.qvLanguage" }));
    EXPECT_EQ(
        read(user(QStringLiteral("Ruby (Customized).qvLanguage")) + QStringLiteral("/Scripts/compile.sh")), "mine");
    EXPECT_EQ(read(user() + QStringLiteral("/Scripts/compile.sh")), "v2");
}

TEST_F(LanguageMigrationTest, ADeletedLanguageStaysDeleted)
{
    rubyEverywhere();
    QDir(user()).removeRecursively();
    // Another language keeps the user's folder from being empty, so the missing Ruby folder reads
    // as one language the user deleted. That the pristine tree still has Ruby tells this apart
    // from a language new in this build.
    language(user(QStringLiteral("Other.qvLanguage")), { { "Name", "Other" } });
    // Gives the migration a pending change for Ruby, which must still not bring the folder back.
    write(shipped() + QStringLiteral("/Scripts/compile.sh"), "v2");
    migrate();
    EXPECT_EQ(userFolders(), QStringList { "Other.qvLanguage" });
}

TEST_F(LanguageMigrationTest, ALanguageNewInThisBuildFindsAFreeFolder)
{
    struct Case {
        const char* name;
        QStringList taken; // folders of the user's with another uuid
        bool sameUuidThere;
        QString installedAs; // empty: not installed
    };
    for (const Case& c : {
             // The cases walk through the fallbacks in order: the plain folder name, then the name
             // with " (New)", then the uuid as folder name, and after that no installation at all.
             // The second case is apart from these: the uuid is present already.
             Case { "free", {}, false, "Go.qvLanguage" },
             Case { "installed already", {}, true, "" },
             Case { "folder taken", { "Go.qvLanguage" }, false, "Go (New).qvLanguage" },
             Case { "new name taken too", { "Go.qvLanguage", "Go (New).qvLanguage" }, false, GoUuid + ".qvLanguage" },
             Case { "every name taken", { "Go.qvLanguage", "Go (New).qvLanguage", GoUuid + ".qvLanguage" }, false, "" },
         }) {
        SCOPED_TRACE(c.name);
        QDir(support()).removeRecursively();
        QDir(shared()).removeRecursively();
        // Fills the pristine tree, without which nothing would be merged or installed. Go is put
        // only in the shipped tree, and its absence from the pristine one is what makes it new.
        rubyEverywhere();
        language(shipped(QStringLiteral("Go.qvLanguage")), { { "Name", "Go" }, { "uuid", GoUuid } },
            { { "Scripts/compile.sh", "go" } });
        // The uuids differ from Go's and from each other, so these folders collide with the new
        // language by name and not by identity.
        for (const QString& folder : c.taken)
            language(user(folder), { { "Name", "Mine" }, { "uuid", QString("mine-" + folder) } });
        // The user has given the language another name, so it must be recognized by its uuid.
        // Installing it again would leave two folders with one uuid.
        if (c.sameUuidThere)
            language(user(QStringLiteral("Go.qvLanguage")), { { "Name", "My Go" }, { "uuid", GoUuid } });
        const Files before = tree(support() + QStringLiteral("/Languages"));

        migrate();
        Files after = tree(support() + QStringLiteral("/Languages"));
        if (c.installedAs.isEmpty()) {
            EXPECT_EQ(after, before);
            continue;
        }
        const QString folder = user(c.installedAs);
        EXPECT_EQ(read(folder + QStringLiteral("/Scripts/compile.sh")), "go");
        // The name gets " (New)" as soon as the plain folder is taken, even when the folder itself
        // is named after the uuid.
        EXPECT_EQ(plistOf(folder).value("Name"), c.taken.isEmpty() ? "Go" : "Go (New)");
        // The user's earlier files must come through unchanged. Going over the files from before
        // leaves the newly installed ones out of the comparison.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(LanguageMigrationTest, SettingsMergeKeyByKey)
{
    // Both keys were shipped last time and are missing from the plist shipped now. They differ in
    // what the user did: "Kept" was left alone and goes, "Edited" was changed and stays.
    QVariantMap last = base;
    last.insert({ { "Kept", "shipped" }, { "Edited", "shipped" } });
    rubyEverywhere(last);
    QVariantMap mine = last;
    // The user's "none" differs from the shipped "source.ruby", so the merge keeps it as an edit;
    // the renaming of old grammars then turns it into "text.plain".
    mine.insert({ { "Edited", "mine" }, { "OnlyMine", 1 }, { "Grammar", "none" } });
    language(user(), mine);
    QVariantMap now = base;
    now.remove("Dropped");
    language(shipped(), now);

    migrate();
    // "Dropped" and "Kept" went with the shipped language; the user's edit and own key stay.
    EXPECT_EQ(plistOf(user()),
        (QVariantMap { { "Name", "Ruby" }, { "uuid", RubyUuid }, { "RunCommand", "ruby $file" },
            { "Grammar", "text.plain" }, { "Edited", "mine" }, { "OnlyMine", 1 } }));
}

TEST_F(LanguageMigrationTest, WithoutPristineLanguagesNothingIsMergedButGrammarsAreRenamedAndThePristineFolderIsMade)
{
    // A pristine folder that is missing and one that is empty must behave alike.
    for (const bool emptyFolder : { false, true }) {
        SCOPED_TRACE(emptyFolder);
        QDir(support()).removeRecursively();
        QDir(shared()).removeRecursively();
        language(user(), { { "Name", "Ruby" }, { "uuid", RubyUuid }, { "Grammar", "none" }, { "RunCommand", "old" } });
        // This language has no uuid and is not shipped, so a uuid found in its plist afterwards
        // can only have come from the migration.
        language(user(QStringLiteral("PHP.qvLanguage")), { { "Name", "PHP" }, { "Grammar", "source.php" } });
        language(shipped(), { { "Name", "Ruby" }, { "uuid", RubyUuid }, { "RunCommand", "new" } });
        if (emptyFolder)
            QDir().mkpath(pristine(QString()));

        migrate();
        EXPECT_EQ(plistOf(user()).value("Grammar"), "text.plain");
        // With no copy from last time, "old" could be the user's edit or an earlier default, so
        // the shipped "new" must not overwrite it.
        EXPECT_EQ(plistOf(user()).value("RunCommand"), "old");
        // A uuid given in memory is written only with a grammar rewrite.
        EXPECT_EQ(plistOf(user(QStringLiteral("PHP.qvLanguage"))).value("Grammar"), "text.html.php");
        EXPECT_TRUE(plistOf(user(QStringLiteral("PHP.qvLanguage"))).contains("uuid"));
        // The pristine tree is filled even though nothing was merged, so the next migration has a
        // base to compare with.
        EXPECT_EQ(
            tree(support() + QStringLiteral("/.DefaultLanguages")), tree(shared() + QStringLiteral("/Languages")));
    }
}

TEST_F(LanguageMigrationTest, AMovedLanguageIsUpdatedInPlace)
{
    rubyEverywhere();
    // Only the folder is renamed; the plist keeps its name and uuid. The language therefore has to
    // be found by what its plist says, not by where it lies.
    QDir().rename(user(), user(QStringLiteral("My Ruby.qvLanguage")));
    QVariantMap now = base;
    now.insert("RunCommand", "ruby --new");
    language(shipped(), now, { { "Docs/Ref/index.html", "d2" } });
    migrate();
    // The shipped name did not change, so the folder is neither renamed back nor joined by a
    // second Ruby.qvLanguage.
    EXPECT_EQ(userFolders(), QStringList { "My Ruby.qvLanguage" });
    EXPECT_EQ(plistOf(user(QStringLiteral("My Ruby.qvLanguage"))).value("RunCommand"), "ruby --new");
    EXPECT_EQ(read(user(QStringLiteral("My Ruby.qvLanguage")) + QStringLiteral("/Docs/Ref/index.html")), "d2");
}

TEST_F(LanguageMigrationTest, TheUsersFilesAreComparedAsBytesMergedInsideSubFoldersAndKeptWhenACopyFails)
{
    // A name so long that no temporary sibling of it can be made: its replacement cannot be copied.
    const QString longName = QStringLiteral("Scripts/") + QString(250, QLatin1Char('h'));
    // The literal is split because E is a hex digit and would be read as part of the escape before
    // it. The length of 8 is given because the bytes contain a zero, at which the constructor
    // would otherwise stop.
    const QByteArray binary("\x7f"
                            "ELF\xff\xfe\x00\x01",
        8);
    Files last = baseFiles;
    last.insert({ { "Scripts/helper", binary }, { "Scripts/lib/edited.sh", "v1" }, { "Scripts/lib/plain.sh", "v1" },
        { longName, "v1" } });
    rubyEverywhere(base, last);
    // The user's copy and the shipped one differ from the old one only after the zero byte, and
    // the bytes are not valid UTF-8. A comparison as C strings or as decoded text could miss the
    // edit.
    write(user() + QStringLiteral("/Scripts/helper"), QByteArray(binary).append("\xff mine"));
    write(user() + QStringLiteral("/Scripts/lib/edited.sh"), "mine");
    for (const QString& file : { QStringLiteral("Scripts/helper"), QStringLiteral("Scripts/lib/edited.sh"),
             QStringLiteral("Scripts/lib/plain.sh"), longName, QStringLiteral("Scripts/compile.sh") })
        write(shipped() + QLatin1Char('/') + file,
            file == QLatin1String("Scripts/helper") ? QByteArray(binary).append("\xff v2") : "v2");

    migrate();
    // Both sides changed the helper and the user's wins without the language being set aside,
    // unlike an edited compile.sh.
    EXPECT_EQ(read(user() + QStringLiteral("/Scripts/helper")), QByteArray(binary).append("\xff mine"));
    EXPECT_EQ(read(user() + QStringLiteral("/Scripts/lib/edited.sh")), "mine");
    EXPECT_EQ(read(user() + QStringLiteral("/Scripts/lib/plain.sh")), "v2");
    // The name of 250 characters fits the usual limit of 255 bytes, but leaves too little room for
    // a temporary suffix. The failed copy must leave the old content whole, and the other files
    // still get their update.
    EXPECT_EQ(read(user() + QLatin1Char('/') + longName), "v1");
    EXPECT_EQ(read(user() + QStringLiteral("/Scripts/compile.sh")), "v2");
    EXPECT_EQ(userFolders(), QStringList { "Ruby.qvLanguage" });
}

// Nothing is judged by size or time stamps: a change that keeps a file's size and its modification time is
// found on the shipped side and on the user's.
TEST_F(LanguageMigrationTest, AChangeThatKeepsTheSizeAndTheTimeIsFound)
{
    struct Case {
        const char* name;
        Files shippedFiles;
        QVariantMap shippedPlist;
        Files userFiles;
        Files expected; // in the user's Ruby folder afterwards
        QString runCommand; // the user's afterwards
        bool setAside;
    };
    QVariantMap newCommand = base;
    // "$fil2" is as long as "$file", so the plist keeps its size; the file contents in the cases
    // are likewise two bytes each.
    newCommand.insert("RunCommand", "ruby $fil2");
    for (const Case& c : {
             Case { "a shipped script", { { "Scripts/compile.sh", "v2" } }, base, {},
                 { { "Scripts/compile.sh", "v2" } }, "ruby $file", false },
             Case { "a shipped setting", {}, newCommand, {}, { { "Scripts/compile.sh", "v1" } }, "ruby $fil2", false },
             Case { "a shipped page", { { "Docs/Ref/index.html", "d2" } }, base, {},
                 { { "Docs/Ref/index.html", "d2" } }, "ruby $file", false },
             Case { "the user's page", { { "Docs/Ref/index.html", "d2" } }, base, { { "Docs/Ref/index.html", "u1" } },
                 { { "Docs/Ref/index.html", "u1" } }, "ruby $file", false },
             Case { "the user's script", { { "Scripts/compile.sh", "v2" } }, base, { { "Scripts/compile.sh", "u1" } },
                 { { "Scripts/compile.sh", "v2" } }, "ruby $file", true },
         }) {
        SCOPED_TRACE(c.name);
        QDir(support()).removeRecursively();
        QDir(shared()).removeRecursively();
        rubyEverywhere();
        language(shipped(), c.shippedPlist, c.shippedFiles);
        for (auto it = c.userFiles.cbegin(); it != c.userFiles.cend(); ++it)
            write(user() + QLatin1Char('/') + it.key(), it.value());
        // Guards the premise of the test: if the plists differed in size, a comparison by size
        // would find the change too and the case would prove nothing.
        ASSERT_EQ(QFileInfo(shipped() + QStringLiteral("/Language.plist")).size(),
            QFileInfo(pristine() + QStringLiteral("/Language.plist")).size());
        // Every file of the three copies gets one modification time.
        const QDateTime time(QDate(2020, 1, 1), QTime(12, 0), QTimeZone::utc());
        for (const QString& folder : { pristine(), user(), shipped() }) {
            for (const QString& file : tree(folder).keys()) {
                QFile item(folder + QLatin1Char('/') + file);
                // The file must be open for its time to be set. ReadWrite keeps the content,
                // whereas WriteOnly alone would empty it.
                ASSERT_TRUE(
                    item.open(QIODevice::ReadWrite) && item.setFileTime(time, QFileDevice::FileModificationTime));
            }
        }

        migrate();
        const Files after = tree(user());
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(plistOf(user()).value("RunCommand"), c.runCommand);
        // Only the edited compile script sets the language aside: Ruby.qvLanguage then has the
        // shipped "v2" and the customized folder the user's "u1". The edited page stays where it
        // is.
        EXPECT_EQ(exists(user(QStringLiteral("Ruby (Customized).qvLanguage"))), c.setAside);
        if (c.setAside)
            EXPECT_EQ(
                read(user(QStringLiteral("Ruby (Customized).qvLanguage")) + QStringLiteral("/Scripts/compile.sh")),
                "u1");
    }
}

TEST_F(LanguageMigrationTest, TheOlderOfTwoPythonsBecomesPython2OnceTheNewerTakesTheName)
{
    const QString python2 = QStringLiteral("449F8083-10A9-446C-9482-F14F7C1A9464");
    const QString python3 = QStringLiteral("3CB7EE93-841D-41F6-96EE-4C8E8C6927E4");
    const QVariantMap older { { "Name", "Python" }, { "uuid", python2 }, { "RunCommand", "python $file" } };
    const QVariantMap newer { { "Name", "Python 3" }, { "uuid", python3 }, { "RunCommand", "python3 $file" } };
    // The two builds lie on either side of the limit: coming from 46955 the older language becomes
    // "Python 2", coming from 46956 it stays "Python".
    for (const qint64 previous : { 46955, 46956 }) {
        SCOPED_TRACE(previous);
        QDir(support()).removeRecursively();
        QDir(shared()).removeRecursively();
        for (const QString& path : { pristine(QString()), user(QString()), shipped(QString()) }) {
            language(path + QStringLiteral("Python2.qvLanguage"), older);
            language(path + QStringLiteral("Python3.qvLanguage"), newer);
        }
        // Both change in this build: the older one's merged settings are written as well as its new name.
        QVariantMap olderNow = older;
        olderNow.insert("Added", true);
        QVariantMap newerNow = newer;
        newerNow.insert("Name", "Python");
        language(shipped(QStringLiteral("Python2.qvLanguage")), olderNow);
        language(shipped(QStringLiteral("Python3.qvLanguage")), newerNow);

        migrate(previous);
        // The older language is looked up under its old folder name in both runs: its new name
        // does not move the folder.
        const QVariantMap olderAfter = plistOf(user(QStringLiteral("Python2.qvLanguage")));
        EXPECT_EQ(olderAfter.value("Name"), previous <= 46955 ? "Python 2" : "Python");
        EXPECT_EQ(olderAfter.value("Added"), true);
        // The newer one does move, from Python3.qvLanguage to Python.qvLanguage. That name is free
        // because the older language, though called "Python", lies in Python2.qvLanguage.
        EXPECT_EQ(plistOf(user(QStringLiteral("Python.qvLanguage"))).value("uuid"), python3);
    }
}

TEST_F(LanguageMigrationTest, ANameFromDataNamesOneFolderInsideTheLanguageFolder)
{
    rubyEverywhere();
    QVariantMap now = base;
    now.insert("Name", "../../Escaped/Ruby");
    language(shipped(), now);
    migrate();
    // Each slash becomes a colon, giving "..:..:Escaped:Ruby", and the leading dots are dropped,
    // giving ":..:Escaped:Ruby". The result is a single folder name that cannot climb out of the
    // Languages folder.
    EXPECT_EQ(userFolders(), QStringList { ":..:Escaped:Ruby.qvLanguage" });
    EXPECT_FALSE(exists(root.filePath(QStringLiteral("Escaped"))));
}

TEST_F(LanguageMigrationTest, WithoutALanguageFolderNothingHappens)
{
    // Only the shipped tree exists. Without a Languages folder of the user's, not even the
    // pristine copy may be made, so the support folder must not appear.
    language(shipped(), base);
    migrate();
    EXPECT_FALSE(exists(support()));
}

} // namespace
} // namespace qv

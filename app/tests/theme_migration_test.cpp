/*
 * Runs migrateThemes() over folders of shipped and user themes and compares the property lists
 * that result. A test writes shipped themes below shared() and user themes below support(),
 * migrates with a given previous version, and reads the user folder back. A shipped theme is
 * either merged into the user theme it matches, installed as a new file, or left out when the
 * match is ambiguous. Old stores get further rewriting of scopes and of the default theme, which
 * is why the version passed to controller() matters.
 */
#include "app/tests/migration_fixture.h"

#include <QCryptographicHash>

namespace qv {
namespace {

const QString ShippedUuid = QStringLiteral("0F5A0000-0000-4000-8000-0000000000AA");

// Builds one entry of a theme's settings list. An empty name or scope leaves the key out
// altogether, so the entry looks like one that never had it.
QVariantMap item(const QString& name, const QString& scope)
{
    QVariantMap entry { { "settings", QVariantMap { { "foreground", "#112233" } } } };
    if (!name.isEmpty())
        entry.insert(QStringLiteral("name"), name);
    if (!scope.isEmpty())
        entry.insert(QStringLiteral("scope"), scope);
    return entry;
}

// Adds theme paths and a small shipped theme to the migration fixture. User themes live in
// support(), shipped ones in shared(), and a test must keep the two apart to see what was merged
// and what was installed.
struct ThemeMigrationTest : MigrationFixture {
    QString themes() const { return support() + QStringLiteral("/Themes"); }
    QString userTheme(const QString& file) const { return themes() + QLatin1Char('/') + file; }
    // The shipped theme "Foo": a global item and two scope items.
    void shipFoo()
    {
        writePlist(shared() + QStringLiteral("/Themes/Foo.tmTheme"),
            { { "name", "Foo" }, { "uuid", ShippedUuid },
                { "settings",
                    QVariantList { QVariantMap { { "settings", QVariantMap { { "background", "#000000" } } } },
                        item("Comment", "comment"), item("String", "string") } } });
    }
    // Lists the entry names in order; an entry without a name, such as the global item, shows up
    // as an empty string and so still holds its place.
    static QStringList names(const QVariantMap& theme)
    {
        QStringList names;
        for (const QVariant& entry : theme.value(QStringLiteral("settings")).toList())
            names.append(entry.toMap().value(QStringLiteral("name")).toString());
        return names;
    }
};

TEST_F(ThemeMigrationTest, AnUntouchedOldShippedThemeGoesAndAThemeEditedByOneByteIsMerged)
{
    const QByteArray old = read(QStringLiteral(QV_APP_TEST_DATA "/old_themes/Quorvel Dark.tmTheme"));
    // The first half of the test relies on this: a file counts as untouched when its MD5, in
    // lower-case hex, is among the known digests. Should the test data change, this stops the test
    // before the later checks mislead.
    ASSERT_TRUE(MigrationController::shippedThemeDigests().contains(
        QString::fromLatin1(QCryptographicHash::hash(old, QCryptographicHash::Md5).toHex())));
    QByteArray shipped = old;
    // The added uuid makes the shipped bytes differ from the old ones, so the comparison after
    // migration can tell a replaced file from one that was left alone.
    shipped.replace("<string>Quorvel Dark</string>",
        QByteArray(
            "<string>Quorvel Dark</string>\n\t<key>uuid</key>\n\t<string>" + ShippedUuid.toLatin1() + "</string>"));
    write(shared() + QStringLiteral("/Themes/Quorvel Dark.tmTheme"), shipped);

    // Untouched: removed, and the shipped theme installed in its place.
    write(userTheme(QStringLiteral("Quorvel Dark.tmTheme")), old);
    // 50000 lies above 46955, the last version that gets the old-store rewriting, so here the
    // outcome depends on matching and merging alone.
    controller(50000).migrateThemes();
    EXPECT_EQ(read(userTheme(QStringLiteral("Quorvel Dark.tmTheme"))), shipped);

    // One byte edited: kept (the edit stays) and merged.
    QByteArray edited = old;
    edited.replace("#1E2127", "#1E2128");
    // Guards against a colour that no longer occurs in the test data: replace() would then change
    // nothing, and the theme would be removed as untouched instead of merged.
    ASSERT_NE(edited, old);
    write(userTheme(QStringLiteral("Quorvel Dark.tmTheme")), edited);
    controller(50000).migrateThemes();
    const QVariantMap merged = readPlist(userTheme(QStringLiteral("Quorvel Dark.tmTheme")));
    EXPECT_EQ(merged.value("name").toString(), "Quorvel Dark");
    EXPECT_TRUE(read(userTheme(QStringLiteral("Quorvel Dark.tmTheme"))).contains("#1E2128"));
    // The merge happens in the user's own file; a second file would mean that the shipped theme
    // had been installed beside it.
    EXPECT_EQ(QDir(themes()).entryList(QDir::Files).size(), 1);
}

TEST_F(ThemeMigrationTest, MatchingByNameFileNameUuidAndBaseName)
{
    shipFoo();
    struct Case {
        const char* name;
        QMap<QString, QVariantMap> user; // file → theme; an empty theme is written as garbage bytes
        QString mergedFile; // the user theme that becomes "Foo"; empty: none
        QStringList installedAs; // files that hold the shipped theme afterwards
    };
    // Its name differs from "Foo" and it has no uuid, so the base name of its file is the one
    // thing that can tie it to the shipped theme.
    const QVariantMap noUuid { { "name", "Old Foo" }, { "settings", QVariantList { item("Mine", "mine") } } };
    const QVariantMap ownUuid { { "name", "Other" }, { "uuid", "mine" }, { "settings", QVariantList {} } };
    const QVariantMap sameUuidA { { "name", "A" }, { "uuid", ShippedUuid } };
    const QVariantMap sameUuidB { { "name", "B" }, { "uuid", ShippedUuid } };
    // A match by name, file name or a uuid held by one theme leads to a merge. Two themes sharing
    // the uuid are ambiguous: neither changes and nothing is installed. Foo.plist matches by base
    // name when it lacks a uuid; with its own uuid it stays, and Foo is installed as a new file.
    // If an unreadable Foo.tmTheme holds that name, the uuid goes into the new file's name.
    for (const Case& c : {
             Case { "same name", { { "x.tmTheme", { { "name", "Foo" }, { "uuid", "other" } } } }, "x.tmTheme", {} },
             Case { "same file name", { { "Foo.tmTheme", ownUuid } }, "Foo.tmTheme", {} },
             Case { "one theme with the uuid", { { "a.tmTheme", sameUuidA } }, "a.tmTheme", {} },
             Case { "two themes with the uuid", { { "a.tmTheme", sameUuidA }, { "b.tmTheme", sameUuidB } }, "", {} },
             Case { "base name without uuid", { { "Foo.plist", noUuid } }, "Foo.plist", {} },
             Case { "base name with a uuid", { { "Foo.plist", ownUuid } }, "", { "Foo.tmTheme" } },
             Case { "installed beside a file that does not parse", { { "Foo.plist", ownUuid }, { "Foo.tmTheme", {} } },
                 "", { "Foo-" + ShippedUuid + ".tmTheme" } },
             Case { "nothing matches", {}, "", { "Foo.tmTheme" } },
         }) {
        SCOPED_TRACE(c.name);
        QDir(themes()).removeRecursively();
        // The folder has to exist even for the case without user themes, since migration does
        // nothing when it is missing.
        QDir().mkpath(themes());
        for (auto it = c.user.cbegin(); it != c.user.cend(); ++it) {
            if (it.value().isEmpty())
                write(userTheme(it.key()), "not a property list");
            else
                writePlist(userTheme(it.key()), it.value());
        }
        controller(50000).migrateThemes();

        for (auto it = c.user.cbegin(); it != c.user.cend(); ++it) {
            const QVariantMap now = readPlist(userTheme(it.key()));
            if (it.key() == c.mergedFile) {
                EXPECT_EQ(now.value("name"), "Foo");
                // A merge keeps a uuid the user's theme already has, such as "mine" in
                // Foo.tmTheme, and fills in the shipped one where there was none.
                EXPECT_EQ(now.value("uuid"), it.value().contains("uuid") ? it.value().value("uuid") : ShippedUuid);
                EXPECT_TRUE(names(now).contains("Comment"));
            } else if (it.value().isEmpty()) {
                EXPECT_EQ(read(userTheme(it.key())), "not a property list");
            } else {
                EXPECT_EQ(now, it.value()) << it.key().toStdString();
            }
        }
        // Comparing the whole listing also catches stray files: the user's files must all still be
        // there, joined by the installed ones and no others.
        QStringList expectedFiles = c.user.keys() + c.installedAs;
        expectedFiles.sort();
        EXPECT_EQ(QDir(themes()).entryList(QDir::Files, QDir::Name), expectedFiles);
        for (const QString& installed : c.installedAs)
            EXPECT_EQ(read(userTheme(installed)), read(shared() + QStringLiteral("/Themes/Foo.tmTheme")));
    }
}

TEST_F(ThemeMigrationTest, MissingItemsAreInsertedAtTheirShippedPlace)
{
    shipFoo();
    // The user's theme has "Comment" under another scope and a global item of its own.
    writePlist(userTheme(QStringLiteral("Foo.tmTheme")),
        { { "name", "Foo" }, { "uuid", ShippedUuid },
            { "settings",
                QVariantList { QVariantMap { { "settings", QVariantMap { { "background", "#FFFFFF" } } } },
                    item("Comment", "comment.line") } } });
    controller(50000).migrateThemes();
    const QVariantMap merged = readPlist(userTheme(QStringLiteral("Foo.tmTheme")));
    // "Comment" is matched by name although its scope differs, so no second one appears, and the
    // user's global item stands for the shipped one. "String" is the one item missing and lands
    // after "Comment", as in the shipped theme.
    EXPECT_EQ(names(merged), (QStringList { "", "Comment", "String" }));
    EXPECT_EQ(merged.value("settings").toList().at(1).toMap().value("scope"), "comment.line");
}

TEST_F(ThemeMigrationTest, ConsoleScopesAndTheFormerDefaultThemeOnlyForOldStores)
{
    shipFoo();
    const QVariantList settings { item("Info", "meta.quorvel.console-informative"),
        item("Error", "meta.quorvel.console-error, console.error"), item("Prompt", "meta.quorvel.debugger-prompt") };
    // The two sides of the limit: 46955 is the last version treated as old, 46956 the first that
    // is not.
    for (const qint64 previous : { qint64(46955), qint64(46956) }) {
        SCOPED_TRACE(previous);
        const bool old = previous <= 46955;
        QDir(themes()).removeRecursively();
        writePlist(userTheme(QStringLiteral("Foo.tmTheme")),
            { { "name", "Foo" }, { "uuid", ShippedUuid }, { "settings", settings } });
        writePlist(
            userTheme(QStringLiteral("Quorvel.tmTheme")), { { "name", "Quorvel" }, { "settings", QVariantList {} } });
        // Set again in each round because the migration of an old store removes it.
        defaults.setObject(QStringLiteral("Quorvel 2"), QStringLiteral("ColorTheme"));

        controller(previous).migrateThemes();
        QStringList scopes;
        for (const QVariant& entry : readPlist(userTheme(QStringLiteral("Foo.tmTheme"))).value("settings").toList()) {
            // Merging also brings in the shipped global, "Comment" and "String" items, which are
            // skipped here to leave the three entries under test.
            if (!QStringList { "Info", "Error", "Prompt" }.contains(entry.toMap().value("name").toString()))
                continue;
            scopes.append(entry.toMap().value("scope").toString());
        }
        if (old) {
            // New scopes are put in front of the existing ones. "Error" already lists
            // console.error and stays as it is, so a scope is not added twice.
            EXPECT_EQ(scopes,
                (QStringList { "console.warning, console.notice, console.debugger, meta.quorvel.console-informative",
                    "meta.quorvel.console-error, console.error", "console.prompt, meta.quorvel.debugger-prompt" }));
        } else {
            EXPECT_EQ(scopes,
                (QStringList { "meta.quorvel.console-informative", "meta.quorvel.console-error, console.error",
                    "meta.quorvel.debugger-prompt" }));
        }
        EXPECT_EQ(exists(userTheme(QStringLiteral("Old Quorvel.tmTheme"))), old);
        EXPECT_EQ(exists(userTheme(QStringLiteral("Quorvel.tmTheme"))), !old);
        EXPECT_EQ(defaults.hasUserValue(QStringLiteral("ColorTheme")), !old);
    }
}

TEST_F(ThemeMigrationTest, WithoutAThemeFolderNothingHappens)
{
    shipFoo();
    defaults.setObject(QStringLiteral("Quorvel 2"), QStringLiteral("ColorTheme"));
    // 100 is old enough for the ColorTheme step, yet the value survives: the missing folder ends
    // the migration before that step too.
    controller(100).migrateThemes();
    EXPECT_FALSE(exists(themes()));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("ColorTheme")), "Quorvel 2");
}

} // namespace
} // namespace qv

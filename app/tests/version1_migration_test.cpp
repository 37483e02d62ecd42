/*
 * Checks how migrateFromQuorvel1 turns the old language store, one Languages.plist plus a script
 * folder for each ID, into one folder per language. SetUp lays the shipped files under shared(), a
 * test then puts old data under support() and into the defaults, and migrate() works on both. The
 * results are read back from disk and from the defaults, so all data has to be in place before
 * migrate() is called. Besides a full conversion, the tests cover a partial failure, a control
 * character and a store that is already converted.
 */
#include "app/tests/migration_fixture.h"

namespace qv {
namespace {

struct Version1MigrationTest : MigrationFixture {
    QString languages() const { return support() + QStringLiteral("/Languages"); }
    // Takes the name as it stands on disk: for the language "a/b" the caller passes "a:b", since a
    // slash cannot be part of a file name.
    QString converted(const QString& name) const
    {
        return languages() + QLatin1Char('/') + name + QStringLiteral(".qvLanguage");
    }
    // Default.qvLanguage is what new languages are filled from: its TabWidth, grammar, template
    // list and compile.sh turn up in the results where the old entry brings nothing usable of its
    // own.
    void SetUp() override
    {
        const QVariantList templates { QVariantMap { { "Name", "Default File" }, { "Template", "<##>" } } };
        writePlist(shared() + QStringLiteral("/Default.qvLanguage/Language.plist"),
            { { "Name", "Default" }, { "Grammar", "text.plain" }, { "Templates", templates }, { "TabWidth", 4 } });
        write(shared() + QStringLiteral("/Default.qvLanguage/Scripts/compile.sh"), "# the template's script\n");
        for (const char* shippedName : { "Python", "Bash" })
            writePlist(
                shared() + QStringLiteral("/Languages/%1.qvLanguage/Language.plist").arg(QLatin1String(shippedName)),
                { { "Name", QString::fromLatin1(shippedName) } });
        writePlist(shared() + QStringLiteral("/Themes/Shipped.tmTheme"), { { "name", "Shipped" } });
    }
    void migrate() { controller(500).migrateFromQuorvel1(); }
};

TEST_F(Version1MigrationTest, EveryLanguageBecomesAFolderAndTheOldStoreGoes)
{
    writePlist(languages() + QStringLiteral("/Languages.plist"), {});
    // The old store is an array at its top level, so it is written over the empty dictionary just
    // put at the same path.
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantList {
            QVariantMap { { "Name", "Comments" }, { "ID", 1 } },
            QVariantMap { { "Name", "Args" }, { "ID", 2 }, { "FileExtension", "x" },
                { "CodeTemplate", "int main() { %@ }" }, { "SyntaxMode", "C" }, { "RunCommand", "./run" },
                { "OutputEncoding", 5 }, { "CompilerFlags", "-O2" } },
            QVariantMap { { "Name", "Python" }, { "ID", 3 } },
            QVariantMap { { "Name", "a/b" }, { "ID", 4 }, { "SyntaxMode", "Unknown" } },
        },
        languages() + QStringLiteral("/Languages.plist")));
    // Nothing in this script is a command, so the template's compile.sh is expected to win over
    // it.
    write(languages() + QStringLiteral("/1/compile.sh"), "# only comments\n\n   enc[UTF-8]\n  # Arguments: $1\n");
    // Covers each positional argument: $1 and ${1} become the file name variable, $2 the encoding,
    // $3 the remaining arguments and $4 the temporary folder. $10 must stay whole and not be read
    // as $1 followed by a zero.
    write(languages() + QStringLiteral("/2/compile.sh"), "# Arguments:\ncc $1 ${1} $10 $2 $3 $4 -o out\n");
    write(languages() + QStringLiteral("/3/compile.sh"), "python $1\n");
    write(languages() + QStringLiteral("/4/compile.sh"), "run $1\n");
    for (const char* key : { "CurrentLanguageTag", "inputString", "argumentsString" })
        defaults.setObject(QStringLiteral("old"), QString::fromLatin1(key));

    migrate();
    // The full listing also proves that Languages.plist and the folders 1 to 4 are gone. Bash had
    // no old entry and comes from the shipped languages; "a:b" sorts last because lower case
    // follows upper case.
    EXPECT_EQ(QDir(languages()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {
            "Args.qvLanguage", "Bash.qvLanguage", "Comments.qvLanguage", "Python.qvLanguage", "a:b.qvLanguage" }));

    EXPECT_EQ(read(converted("Comments") + QStringLiteral("/Scripts/compile.sh")), "# the template's script\n");
    EXPECT_EQ(read(converted("Args") + QStringLiteral("/Scripts/compile.sh")),
        "# Environment:\ncc $QV_FILENAME ${QV_FILENAME} $10 $QV_ENCODING ${@:1} $QV_TMPDIR -o out\n");
    EXPECT_EQ(read(converted("a:b") + QStringLiteral("/Scripts/compile.sh")), "run $QV_FILENAME\n");
    EXPECT_TRUE(QFileInfo(converted("Args") + QStringLiteral("/Scripts/compile.sh")).isExecutable());

    const QVariantMap args = readPlist(converted("Args") + QStringLiteral("/Language.plist"));
    // The whole map is compared, so a stray or lost key fails too. "C" becomes the grammar
    // source.c, the single extension becomes a list, and "%@" in the code template becomes the
    // placeholder "<##>".
    EXPECT_EQ(args,
        (QVariantMap { { "Name", "Args" }, { "Grammar", "source.c" }, { "TabWidth", 4 }, { "CompilerScript", false },
            { "CompilerFlags", "-O2" }, { "FileExtensions", QVariantList { "x" } }, { "OutputEncoding", 5 },
            { "RunCommand", "./run" },
            { "Templates",
                QVariantList {
                    QVariantMap { { "Name", "Args File" }, { "Template", "int main() { <##> }" }, { "Default", true },
                        { "NameOnCreation", false }, { "Extension", "x" }, { "TemplateModified", true } } } } }));
    // The fallbacks: an unknown SyntaxMode gives the plain text grammar, a missing encoding gives
    // 4, and without a CodeTemplate the default template keeps its name.
    const QVariantMap plain = readPlist(converted("a:b") + QStringLiteral("/Language.plist"));
    EXPECT_EQ(plain.value("Name"), "a/b");
    EXPECT_EQ(plain.value("Grammar"), "text.plain");
    EXPECT_EQ(plain.value("OutputEncoding"), 4);
    EXPECT_EQ(plain.value("FileExtensions"), QVariantList {});
    EXPECT_EQ(plain.value("Templates").toList().first().toMap().value("Name"), "Default File");
    // The shipped language takes the place of the old one of its name.
    EXPECT_EQ(readPlist(converted("Python") + QStringLiteral("/Language.plist")).value("Name"), "Python");

    EXPECT_EQ(tree(support() + QStringLiteral("/.DefaultLanguages")), tree(shared() + QStringLiteral("/Languages")));
    for (const char* key : { "CurrentLanguageTag", "inputString", "argumentsString" })
        EXPECT_FALSE(defaults.hasUserValue(QString::fromLatin1(key)));
}

TEST_F(Version1MigrationTest, AFailedWriteKeepsTheOldFolderAndTheOldStore)
{
    // A name too long for a folder: that language's folder cannot be made.
    const QString longName(300, u'x');
    // With its extension the folder name would have 311 characters, above the usual limit of 255
    // for one path component. The second entry is valid and shows that one failure does not stop
    // the rest.
    write(languages() + QStringLiteral("/Languages.plist"),
        "( { Name = " + longName.toLatin1() + "; ID = 7; }, { Name = Fine; ID = 8; } )");
    write(languages() + QStringLiteral("/7/compile.sh"), "make $1\n");
    write(languages() + QStringLiteral("/8/compile.sh"), "make $1\n");

    migrate();
    // The script of the failed language exists nowhere else, so its folder and the list naming it
    // must survive, while folder 8 goes once Fine is converted.
    EXPECT_EQ(read(languages() + QStringLiteral("/7/compile.sh")), "make $1\n");
    EXPECT_FALSE(exists(converted(longName)));
    EXPECT_TRUE(exists(languages() + QStringLiteral("/Languages.plist")));
    EXPECT_TRUE(exists(converted("Fine") + QStringLiteral("/Language.plist")));
    EXPECT_FALSE(exists(languages() + QStringLiteral("/8")));
}

TEST_F(Version1MigrationTest, AControlCharacterOfTheOldTextFormIsKept)
{
    // The old text form can carry a control character, which no XML property list can.
    write(languages() + QStringLiteral("/Languages.plist"), "( { Name = Bell; ID = 7; RunCommand = \"bell\\a\"; } )");
    migrate();
    // The file holds a backslash and an "a", which parsing turns into character 7; that character
    // has to come back from the new Language.plist.
    EXPECT_EQ(readPlist(converted("Bell") + QStringLiteral("/Language.plist")).value("RunCommand").toString(),
        QStringLiteral("bell\a"));
    EXPECT_FALSE(exists(languages() + QStringLiteral("/Languages.plist")));
}

TEST_F(Version1MigrationTest, AConvertedFolderIsLeftAloneButThemesAndThePristineCopyAreStillHandled)
{
    writePlist(languages() + QStringLiteral("/Languages.plist"), {});
    // One converted folder is enough to leave the languages alone: the old list stays and Python
    // is not installed.
    writePlist(converted("Mine") + QStringLiteral("/Language.plist"), { { "Name", "Mine" } });
    const QString themes = support() + QStringLiteral("/Themes");
    for (const char* legacy : { "Mine", "Classic", "Shipped" })
        write(themes + QStringLiteral("/%1.qvtheme").arg(QLatin1String(legacy)), "legacy");
    defaults.setObject(QStringLiteral("Classic"), QStringLiteral("ColorTheme"));

    migrate();
    EXPECT_TRUE(exists(languages() + QStringLiteral("/Languages.plist")));
    EXPECT_FALSE(exists(converted("Python")));
    // Only Mine gets a copy with the extension "_qvtheme"; Classic and Shipped get none. The
    // legacy files themselves all stay.
    EXPECT_EQ(QDir(themes).entryList(QDir::Files, QDir::Name),
        (QStringList { "Classic.qvtheme", "Mine._qvtheme", "Mine.qvtheme", "Shipped.qvtheme" }));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("ColorTheme")), "Mac Classic");
    EXPECT_TRUE(exists(support() + QStringLiteral("/.DefaultLanguages/Python.qvLanguage")));

    // With a TextMate theme there already, no legacy copies are made.
    QDir(themes).removeRecursively();
    write(themes + QStringLiteral("/Mine.qvtheme"), "legacy");
    write(themes + QStringLiteral("/Other.tmTheme"), "theme");
    migrate();
    EXPECT_EQ(QDir(themes).entryList(QDir::Files, QDir::Name), (QStringList { "Mine.qvtheme", "Other.tmTheme" }));
}

} // namespace
} // namespace qv

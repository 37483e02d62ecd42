// The languages, grammars, themes and defaults the program ships (resources/ and the converted grammars
// in the build's copy of it).

#include "foundation/utf8_string.h"
#include "languages/language_controller.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Root of the paths to languages, grammars, themes and defaults in the tests below.
QString resources()
{
    return Paths::sharedSupportFolder();
}

// A file that cannot be read becomes an empty map, so it shows up below as missing keys. The same
// happens when the root of the file is a list, which is why the grammar support list is read
// without this helper.
QVariantMap readDictionary(const QString& path)
{
    auto read = PropertyList::readFile(path);
    return read ? read->toMap() : QVariantMap();
}

// The shipped languages, loaded by a store of their own.
class ShippedLanguages : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, also for the suites derived from this class. They
    // share the static pointers: each suite fills them anew after the one before it has deleted
    // its objects.
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir;
        s_defaults = new UserDefaults(s_root->path() + QStringLiteral("/defaults.plist"));
        // The support folder lies in the temporary root and nothing here puts a language into it,
        // so the languages under test come from the resources.
        s_store = new LanguageController(
            LanguageFolders { s_root->path() + QStringLiteral("/support"), resources() }, *s_defaults);
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the store was built on the defaults, and the defaults file
        // lies in the folder that the QTemporaryDir removes when it is deleted.
        delete s_store;
        delete s_defaults;
        delete s_root;
    }
    static LanguageRef language(const QString& name)
    {
        for (const LanguageRef& language : s_store->languages()) {
            if (language->name() == name)
                return language;
        }
        // Null for an unknown name; the tests assert the result before they use it.
        return nullptr;
    }

    static inline QTemporaryDir* s_root = nullptr;
    static inline UserDefaults* s_defaults = nullptr;
    static inline LanguageController* s_store = nullptr;
};

TEST_F(ShippedLanguages, LoadWithOwnUUIDsExtensionsTemplatesAndGrammars)
{
    // Must be in the order names.sort() gives, which compares case-sensitively: "JSON" stands
    // before "Java" because 'S' sorts before 'a', and "PHP" before "Perl". A newly shipped
    // language has to be added at its place in that order.
    const QStringList expected { "Bash", "C", "C++", "CSS", "Diff", "Go", "HTML", "JSON", "Java", "JavaScript", "Lua",
        "Makefile", "Markdown", "PHP", "Perl", "Plain Text", "Python", "Ruby", "Rust", "SQL", "TOML", "TypeScript",
        "XML", "YAML" };
    QStringList names;
    QSet<QString> uuids;
    QHash<QString, QString> extensionOwners;
    // Maps a grammar's scope name to a dictionary whose "filename" is relative to the Grammars
    // folder.
    const QVariantMap grammarIndex = readDictionary(resources() + QStringLiteral("/Grammars.plist"));
    for (const LanguageRef& language : s_store->languages()) {
        SCOPED_TRACE(language->name().toStdString());
        names << language->name();
        EXPECT_TRUE(isCanonicalUUID(language->uuid()));
        // Two languages with one UUID could not be told apart by the lookup from extension to UUID
        // below.
        EXPECT_FALSE(uuids.contains(language->uuid()));
        uuids.insert(language->uuid());
        EXPECT_TRUE(language->isEnabled());
        EXPECT_FALSE(language->arrayValue(LanguageKey::Templates).isEmpty());
        // Fatal, because without extensions the loop below would have nothing to check and would
        // pass.
        ASSERT_FALSE(language->fileExtensions().isEmpty());
        for (const QString& extension : language->fileExtensions()) {
            // An extension may belong to one language only. The map remembers the owner, so a
            // second language that claims it fails here, and the store must also lead the
            // extension back to this same language.
            EXPECT_FALSE(extensionOwners.contains(extension)) << extension.toStdString();
            extensionOwners.insert(extension, language->name());
            EXPECT_EQ(s_store->languageUUIDForFileExtension(extension), language->uuid());
        }
        // Plain text is exempt from the need for a converted grammar file.
        if (language->grammar() != QStringLiteral("text.plain")) {
            const QString file = grammarIndex.value(language->grammar()).toMap().value("filename").toString();
            EXPECT_FALSE(file.isEmpty()) << "no converted grammar for " << language->grammar().toStdString();
            // With an empty file name this would be the path of the Grammars folder itself, which
            // exists, so the check for an empty name above is needed as well.
            EXPECT_TRUE(QFile::exists(resources() + QStringLiteral("/Grammars/") + file));
            // The collection's grammars come with their licences; the program's own (PHP's page) are its code.
            const bool own = QFile::exists(
                QDir::cleanPath(QStringLiteral(QV_TEST_DATA_DIR "/../../../resources/Grammars/") + file));
            // A grammar found in the source tree's own resources needs no licence file. Any other
            // must have one beside it: "x.plist" goes with "x.LICENSE.txt". The name is copied
            // first because replace() changes the string in place.
            EXPECT_TRUE(own
                || QFile::exists(
                    resources() + QStringLiteral("/Grammars/") + QString(file).replace(".plist", ".LICENSE.txt")));
        }
    }
    // Sorted so that the comparison does not depend on the order in which the store lists its
    // languages.
    names.sort();
    EXPECT_EQ(names, expected);
}

// The name of a shipped language and the file in the samples folder that belongs to it.
struct RunCase {
    const char* language;
    const char* sample;
};

// GoogleTest finds this through the namespace of RunCase and prints the language in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.language;
}

// Both parameterised suites below use these rows. A sample therefore has to read a number from
// standard input and print its double in the exact form the run test expects, and also contain a
// keyword, a string, a comment and a number for the grammar test.
const RunCase runCases[] = {
    { "C", "sample.c" },
    { "C++", "sample.cpp" },
    { "Python", "sample.py" },
    { "JavaScript", "sample.js" },
    { "TypeScript", "sample.ts" },
    { "Java", "sample.java" },
    { "Go", "sample.go" },
    { "Rust", "sample.rs" },
    { "Ruby", "sample.rb" },
    { "Perl", "sample.pl" },
    { "PHP", "sample.php" },
    { "Bash", "sample.sh" },
    { "Lua", "sample.lua" },
};

// The base already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShippedLanguageRuns : public ShippedLanguages, public ::testing::WithParamInterface<RunCase> { };

// Runs the sample as the runner does: the compile script (when the language has one) prints the
// compiler variable as its last line, then the quoted run command runs under a shell with the file's
// variables in the environment and the input on standard input.
TEST_P(ShippedLanguageRuns, RunsTheSampleWithInput)
{
    const LanguageRef lang = language(QString::fromLatin1(GetParam().language));
    ASSERT_TRUE(lang);
    ASSERT_TRUE(LanguageController::canRunLanguage(lang));
    QTemporaryDir folder;
    const QString file = QString::fromLatin1(GetParam().sample);
    // The sample is run from a copy, so what compiling and running leave beside it goes away with
    // the temporary folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QV_TEST_DATA_DIR "/samples/") + file, folder.filePath(file)));
    // The private temporary folder, as the program gives it: the compile scripts refuse any other.
    QDir().mkpath(folder.filePath("tmp"));
    // Access for the owner alone (mode 0700), whatever the umask left when the folder was made.
    QFile::setPermissions(folder.filePath("tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Starts from the environment of the test process, so that PATH still leads to the compilers
    // and interpreters.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("filename", file);
    environment.insert("QV_FILENAME", file);
    environment.insert("QV_FILE", folder.filePath(file));
    // Cuts at the first dot: "sample.cpp" suggests "sample", beside the source.
    environment.insert("QV_SUGGESTED_OUTPUT_FILE", folder.filePath(file.section('.', 0, 0)));
    environment.insert("QV_TMPDIR", folder.filePath("tmp"));
    environment.insert("QV_LANGUAGE_DIR", s_store->languageDirectoryForLanguage(lang));
    environment.insert("QV_SCRIPTS_DIR", s_store->scriptDirectoryForLanguage(lang));
    environment.insert("QV_DEVELOPER_DIR", Paths::sharedSupportFolder() + QStringLiteral("/Developer"));
    // Hides a variable of this name inherited from the outside. For a language with a compile
    // script the value is replaced below, before the run command starts.
    environment.insert("compiler", QString());

    // Captures the environment by reference, so the compiler value inserted after the first call
    // reaches the second one.
    const auto run = [&](const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.start(QStringLiteral("/bin/bash"), arguments);
        process.write(input);
        // Gives the program its end of input once the text is written; one that reads to the end
        // would otherwise wait until the timeout.
        process.closeWriteChannel();
        // Waits up to two minutes. False also covers a shell that did not start.
        const bool finished = process.waitForFinished(120000);
        struct Outcome {
            bool ok;
            QString output;
            QString errors;
        };
        // The exit code means something only after a normal exit, so a run counts as good when it
        // finished in time, did not crash and returned 0.
        return Outcome { finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
    };

    if (lang->boolValue(LanguageKey::CompilerScript)) {
        const auto compiled = run({ s_store->compileScriptPathForLanguage(lang) }, {});
        ASSERT_TRUE(compiled.ok) << compiled.output.toStdString() << compiled.errors.toStdString();
        // Trimmed before the split, or the final newline would make the last line empty:
        // "note\n/t/sample\n" gives "/t/sample". Even empty output splits into one empty item, so
        // last() has something to return.
        const QStringList lines = compiled.output.trimmed().split('\n');
        environment.insert("compiler", lines.last().trimmed());
    }
    const auto ran = run({ "-c", LanguageController::quotedRunCommand(lang->runCommand()) }, "42\n");
    EXPECT_TRUE(ran.ok) << ran.errors.toStdString();
    // The whole output has to match, newline included, so a stray line on standard output fails
    // the test. The errors are printed because they usually tell why.
    EXPECT_EQ(ran.output, QStringLiteral("42 * 2 = 84\n")) << ran.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    , ShippedLanguageRuns, ::testing::ValuesIn(runCases), [](const ::testing::TestParamInfo<RunCase>& info) {
        // Test names may hold only letters, digits and underscores, and must differ from each
        // other: "C++" becomes "Cpp", which stays apart from "C".
        QString name = QString::fromLatin1(info.param.language);
        return name.replace("++", "pp").toStdString();
    });

// Every scope name a grammar gives (rule names, content names, capture names), without the "$" forms.
void collectScopeNames(const QVariant& value, QSet<QString>& names)
{
    // Walks the grammar recursively: lists item by item, dictionaries key by key. Plain values end
    // the walk and add nothing.
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            collectScopeNames(item, names);
        return;
    }
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The type check matters, since a repository may hold a rule that is itself called "name".
        // Its value is a dictionary, so it takes the else branch and is searched like any other
        // rule.
        if ((it.key() == QStringLiteral("name") || it.key() == QStringLiteral("contentName"))
            && it.value().typeId() == QMetaType::QString) {
            // One string can give several scopes, divided by spaces. "meta.tag entity.$1" adds
            // only "meta.tag", because "$1" is filled in from the matched text and names no fixed
            // scope.
            for (const QString& name : it.value().toString().split(' ', Qt::SkipEmptyParts)) {
                if (!name.contains('$'))
                    names.insert(name);
            }
        } else {
            collectScopeNames(it.value(), names);
        }
    }
}

// Starts from the three parts that hold rules and not from the root, whose own "name" is the
// grammar's display name and would be taken for a scope. A grammar without one of these keys adds
// nothing for it.
QSet<QString> grammarScopeNames(const QString& file)
{
    const QVariantMap grammar = readDictionary(resources() + QStringLiteral("/Grammars/") + file);
    QSet<QString> names;
    for (const char* key : { "patterns", "repository", "injections" })
        collectScopeNames(grammar.value(QLatin1String(key)), names);
    return names;
}

// A suite of its own over the same rows. It inherits the store and the parameter, but not the
// tests registered for its base.
class ShippedGrammars : public ShippedLanguageRuns { };

// The sample, parsed with the shipped grammar, gives keywords, strings, comments and numbers scopes of
// their own.
TEST_P(ShippedGrammars, TokenizeKeywordsStringsCommentsAndNumbersInTheSample)
{
    const LanguageRef lang = language(QString::fromLatin1(GetParam().language));
    ASSERT_TRUE(lang);
    GrammarController controller(
        { resources() + QStringLiteral("/Grammars"), resources() + QStringLiteral("/Grammars.plist"), QString(),
            resources() + QStringLiteral("/GrammarSupport"), resources() + QStringLiteral("/GrammarSupport.plist") });
    const GrammarPtr grammar = controller.grammarWithName(lang->grammar(), true, true);
    ASSERT_TRUE(grammar) << lang->grammar().toStdString();

    QFile sample(QStringLiteral(QV_TEST_DATA_DIR "/samples/") + QString::fromLatin1(GetParam().sample));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const std::unique_ptr<Scopes> scopes
        = controller.parseString(UTF8String(QString::fromUtf8(sample.readAll())), grammar);
    ASSERT_TRUE(scopes);
    // A set, since the same scope name comes back at many places in a sample.
    QSet<QString> names;
    for (const auto& scope : scopes->scopes())
        names.insert(scope->name()->text());

    // Grammars give longer names, such as "constant.numeric.decimal.cpp", so a family is compared
    // as a scope prefix and not for equality.
    for (const char* family : { "keyword", "string", "comment", "constant.numeric" }) {
        // The collection's Perl grammar leaves numbers unscoped.
        if (lang->name() == QStringLiteral("Perl") && qstrcmp(family, "constant.numeric") == 0)
            continue;
        const bool found = std::any_of(names.cbegin(), names.cend(),
            [&](const QString& name) { return Scope::scopeNameMatchesScopePrefix(name, QString::fromLatin1(family)); });
        EXPECT_TRUE(found) << family << " in " << GetParam().sample;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ShippedGrammars, ::testing::ValuesIn(runCases), [](const ::testing::TestParamInfo<RunCase>& info) {
        QString name = QString::fromLatin1(info.param.language);
        return name.replace("++", "pp").toStdString();
    });

// The conventional scope families; grammar-private names outside them ("fenced_code", "case-clause")
// mark structure and take the text colour. "meta", "source" and "text" mark regions, not tokens.
const QStringList coloredFamilies { "comment", "constant", "entity", "invalid", "keyword", "markup", "punctuation",
    "storage", "string", "support", "variable" };

TEST(ShippedThemes, ColourEveryScopeFamilyTheGrammarsUse)
{
    QSet<QString> families;
    for (const QString& file : QDir(resources() + QStringLiteral("/Grammars")).entryList({ "*.plist" })) {
        for (const QString& name : grammarScopeNames(file)) {
            // The part before the first dot: "keyword.control.c" counts for "keyword".
            const QString family = name.section('.', 0, 0);
            if (coloredFamilies.contains(family))
                families.insert(family);
        }
    }
    // Keeps the theme checks below from passing with nothing to look for, as they would if no
    // grammar could be read. One of the eleven families may be absent.
    EXPECT_GE(families.size(), 10);

    const QStringList themes = QDir(resources() + QStringLiteral("/Themes")).entryList({ "*.tmTheme" });
    // entryList() sorts by name, so the order is fixed; an added theme has to be entered here too.
    EXPECT_EQ(themes, (QStringList { "Quorvel Dark.tmTheme", "Quorvel Light.tmTheme" }));
    // The path leads from the Themes folder up to the default theme in the resources root, which
    // has to meet the same demands.
    for (const QString& file : themes + QStringList { "../Default.tmTheme" }) {
        SCOPED_TRACE(file.toStdString());
        const QVariantMap theme = readDictionary(resources() + QStringLiteral("/Themes/") + file);
        const QVariantList items = theme.value("settings").toList();
        // Fatal, because items.first() below needs an item to return.
        ASSERT_GE(items.size(), 19);
        EXPECT_TRUE(isCanonicalUUID(theme.value("uuid").toString()));
        // In this theme format the first item carries the colours of the whole view and not those
        // of a scope.
        const QVariantMap global = items.first().toMap().value("settings").toMap();
        for (const char* key : { "background", "foreground", "caret", "invisibles", "lineHighlight", "selection" })
            EXPECT_TRUE(global.value(QLatin1String(key)).toString().startsWith('#')) << key;
        // Each family needs at least one item that both sets a style and selects the family as a
        // whole.
        for (const QString& family : families) {
            const bool colored = std::any_of(items.cbegin(), items.cend(), [&](const QVariant& item) {
                const QVariantMap map = item.toMap();
                const QVariantMap settings = map.value("settings").toMap();
                // An item that sets only a background does not count as colouring the text.
                if (!settings.contains("foreground") && !settings.contains("fontStyle"))
                    return false;
                const QByteArray selector = map.value("scope").toString().toUtf8();
                // An invented child such as "keyword.x" stands for the names of the family at
                // large. A selector for "keyword" covers it, one for "keyword.control" alone does
                // not.
                const QByteArray scope = (family + QStringLiteral(".x")).toUtf8();
                // Commas divide alternatives, as in "comment, string", and one fitting alternative
                // is enough.
                for (const QByteArray& part : selector.split(',')) {
                    const QByteArray trimmed = part.trimmed();
                    if (trimmed == family.toUtf8()
                        || Scope::scopeStringMatchesSelector(std::string_view(scope.constData(), scope.size()),
                            std::string_view(trimmed.constData(), trimmed.size())))
                        return true;
                }
                return false;
            });
            EXPECT_TRUE(colored) << family.toStdString();
        }
    }
}

TEST(ShippedDefaults, RegisterEveryKeyTheLanguagesAndThemesRead)
{
    // The file holds groups, each a list of items. The loops flatten them into one map from
    // setting to default value, against which the keys are then checked.
    const QVariantMap defaults = readDictionary(resources() + QStringLiteral("/Defaults.plist"));
    QVariantMap registered;
    for (const QVariant& group : defaults) {
        for (const QVariant& item : group.toList()) {
            const QVariantMap map = item.toMap();
            const QString identifier = map.value("identifier").toString();
            ASSERT_FALSE(identifier.isEmpty());
            // Buttons, labels and headers stand for no setting and are not registered.
            if (QStringList { "button", "label", "header" }.contains(map.value("type").toString()))
                continue;
            // The value must be written out even when it is false or zero, because only its
            // presence shows that a default was given.
            ASSERT_TRUE(map.contains("value")) << identifier.toStdString();
            // The setting is the part after the last slash: "a/b/ColorTheme" registers
            // "ColorTheme", and an identifier without a slash stays whole. If two items end alike,
            // the later one wins.
            registered.insert(identifier.section('/', -1), map.value("value"));
        }
    }
    for (const char* key :
        { "SetAsDefaultEditor", "DefaultTabModeSoftTabs", "DefaultTabModeWidth", "ColorTheme", "ColorThemeLight",
            "ColorThemeDark", "UseSeparateColorThemes", "MatchAppearanceToTheme", "GroupLanguages" })
        EXPECT_TRUE(registered.contains(QLatin1String(key))) << key;
    // toInt() gives 0 for a missing or non-numeric value, so this covers those cases too.
    EXPECT_GT(registered.value("DefaultTabModeWidth").toInt(), 0);
    for (const char* key : { "ColorTheme", "ColorThemeLight", "ColorThemeDark" }) {
        const QString name = registered.value(QLatin1String(key)).toString();
        // Settings store the theme's name without the extension, so renaming a theme file means
        // changing its default as well.
        EXPECT_TRUE(QFile::exists(resources() + QStringLiteral("/Themes/") + name + QStringLiteral(".tmTheme"))) << key;
    }
}

TEST(ShippedGrammarSupport, EntriesServeShippedGrammars)
{
    const QVariantMap index = readDictionary(resources() + QStringLiteral("/Grammars.plist"));
    // The root of this file is a list, so it is read directly; readDictionary() would turn it into
    // an empty map.
    auto support = PropertyList::readFile(resources() + QStringLiteral("/GrammarSupport.plist"));
    ASSERT_TRUE(support);
    // An empty list would let the loop below pass without a check.
    ASSERT_FALSE(support->toList().isEmpty());
    EXPECT_TRUE(index.contains("indentation.default")) << "the indentation every source region gets";
    for (const QVariant& item : support->toList()) {
        const QVariantMap entry = item.toMap();
        ASSERT_FALSE(entry.value("grammars").toStringList().isEmpty());
        // Entries refer to grammars by scope name, and each name has to be a key of the index.
        for (const QString& grammar : entry.value("grammars").toStringList())
            EXPECT_TRUE(index.contains(grammar)) << grammar.toStdString();
        // The remaining keys are optional, and are checked only where an entry has them.
        if (entry.contains("indentationGrammar"))
            EXPECT_TRUE(index.contains(entry.value("indentationGrammar").toString()));
        if (entry.contains("comments")) {
            const QVariantMap comments = entry.value("comments").toMap();
            // Commenting needs a line marker, or a block pair with exactly an opening and a
            // closing marker.
            EXPECT_TRUE(comments.contains("line") || comments.value("block").toList().size() == 2);
        }
    }
}

// A registry over the shipped grammars alone, as the program has it (no user grammars).
GrammarController::Folders shippedGrammarFolders()
{
    return { resources() + QStringLiteral("/Grammars"), resources() + QStringLiteral("/Grammars.plist"), QString(),
        resources() + QStringLiteral("/GrammarSupport"), resources() + QStringLiteral("/GrammarSupport.plist") };
}

// The names of the scopes that cover [start, end) of the text, innermost last.
QStringList scopesCovering(const Scopes& scopes, Index start, Index end)
{
    QStringList names;
    // A scope counts when it holds the whole stretch, and both bounds may coincide: a scope at 10
    // of length 1 covers [10, 11). One that covers only part of the stretch is left out.
    for (const auto& scope : scopes.scopes())
        if (scope->range().location <= start && scope->range().end() >= end)
            names << scope->name()->text();
    return names;
}

// The collection's injection grammars ship with the grammars that include them: the body of a C++
// macro is coloured by the macro grammar the C++ grammar includes.
TEST(ShippedGrammarFiles, CppMacroBodiesAreColoured)
{
    GrammarController controller(shippedGrammarFolders());
    const GrammarPtr cpp = controller.grammarWithName(QStringLiteral("source.cpp"), true);
    ASSERT_TRUE(cpp);
    // The digit stands at offset 10: "#define" fills 0 to 6, "X" is at 8, and the spaces are at 7
    // and 9.
    const auto scopes = controller.parseString(UTF8String(QStringLiteral("#define X 1\n")), cpp);
    EXPECT_TRUE(scopesCovering(*scopes, 10, 11).contains(QStringLiteral("constant.numeric.decimal.cpp")))
        << scopesCovering(*scopes, 10, 11).join(" ").toStdString();
    // Hidden from the grammar menus: it is no choice of its own.
    EXPECT_FALSE(controller.grammarList().values().contains(QStringLiteral("source.cpp.embedded.macro")));
}

// Files are matched by name and extension with the collection's grammars, also the second file of a
// type (once its grammar is loaded) and files whose grammar file names no types of its own.
TEST(ShippedGrammarFiles, FileNamesFindTheirGrammars)
{
    // One controller serves all the rows, so grammars loaded for earlier rows are still there for
    // later ones.
    GrammarController controller(shippedGrammarFolders());
    QTemporaryDir folder;
    // The order matters: "y.rs" comes after "x.rs" and "b.tsx" after "a.tsx", so the second of
    // each pair is looked up when its grammar has been loaded.
    const std::pair<const char*, const char*> cases[] = {
        { "x.rs", "source.rust" },
        { "x.go", "source.go" },
        { "y.rs", "source.rust" },
        { "Makefile", "source.makefile" },
        { "GNUmakefile", "source.makefile" },
        { ".bashrc", "source.shell" },
        { ".zshrc", "source.shell" },
        { "Gemfile", "source.ruby" },
        { "Rakefile", "source.ruby" },
        { "Dockerfile", "source.dockerfile" },
        { "a.tsx", "source.tsx" },
        { "b.tsx", "source.tsx" },
        { "a.jsonc", "source.json.comments" },
        { "a.scss", "source.css.scss" },
        { "a.less", "source.css.less" },
        { "a.dart", "source.dart" },
        { "a.cs", "source.cs" },
        { "a.cpp", "source.cpp" },
        { "a.hpp", "source.cpp" },
        { "a.c", "source.c" },
        { "a.h", "source.c" },
        { "a.py", "source.python" },
        { "CMakeLists.txt", "source.cmake" },
        { "COMMIT_EDITMSG", "text.git-commit" },
        { "a.md", "text.html.markdown" },
    };
    for (const auto& [name, scopeName] : cases) {
        // The files stay empty, so the grammar has to be found by the name and not by a first
        // line.
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        const GrammarPtr grammar = controller.grammarForFileAtPath(file.fileName());
        ASSERT_TRUE(grammar) << name;
        EXPECT_EQ(grammar->scopeName(), QString::fromLatin1(scopeName)) << name;
    }
}

} // namespace
} // namespace qv

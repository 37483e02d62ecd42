/*
 * Checks how a language controller picks languages by file extension, grammar or past use, and how
 * it forms names and run commands. Most fixture tests install a few plists, load them through a
 * new controller and query it, while the static helpers are called directly. Quoted run commands
 * are compared as text first and then handed to a real shell.
 */
#include "languages/language_controller.h"
#include "languages/tests/language_test_support.h"

#include <QProcess>

namespace qv::test {
namespace {

class LanguageLookups : public LanguageFixture {
protected:
    // Languages A..D, all claiming "py", with the given use data.
    std::unique_ptr<LanguageController> controllerWith(const QList<QVariantMap>& languages)
    {
        // The running number keeps the folders apart even when names differ only in case, as
        // "Alpha" and "alpha" do below.
        int n = 0;
        for (const QVariantMap& plist : languages)
            installLanguage(QStringLiteral("L%1.qvLanguage").arg(n++), plist);
        return makeController();
    }
};

TEST_F(LanguageLookups, FileExtensionsIgnoreCaseAndOnlyEnabledLanguagesCount)
{
    auto controller = controllerWith({
        { { "Name", "Python" }, { "uuid", UuidA }, { "Enabled", true },
            { "FileExtensions", QStringList { "py", "pyw" } } },
        { { "Name", "Off" }, { "uuid", UuidB }, { "Enabled", false }, { "FileExtensions", QStringList { "off" } } },
    });
    EXPECT_EQ(controller->languageUUIDForFileExtension("PY"), UuidA);
    EXPECT_EQ(controller->languageUUIDForFileExtension("pyw"), UuidA);
    // The extension is listed, but its language is disabled, so the answer is empty, just as for
    // an unknown one.
    EXPECT_EQ(controller->languageUUIDForFileExtension("off"), QString());
    EXPECT_EQ(controller->languageUUIDForFileExtension(""), QString());
}

TEST_F(LanguageLookups, PriorityFollowsLastUseThenEnabledUseCountAndRunCommand)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        QVariantMap a;
        QVariantMap b;
        QString first;
    };
    // Each row puts one rule to the test. In the first, A was used just now and still wins over
    // the 200 uses of B. In the last, a command of a single blank is enough, although
    // canRunLanguage does not accept white space.
    const QList<Case> cases {
        { "recent use beats many uses", { { "LastUsed", now } }, { { "UseCount", 200 } }, UuidA },
        { "the more recent use wins", { { "LastUsed", now.addDays(-1) } }, { { "LastUsed", now } }, UuidB },
        { "enabled beats disabled", { { "Enabled", false }, { "UseCount", 9 } }, { { "Enabled", true } }, UuidB },
        { "greater use count", { { "UseCount", 1 } }, { { "UseCount", 200 } }, UuidB },
        { "a run command", {}, { { "RunCommand", " " } }, UuidB },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QVariantMap a = row.a;
        QVariantMap b = row.b;
        a.insert("Name", "A");
        a.insert("uuid", UuidA);
        b.insert("Name", "B");
        b.insert("uuid", UuidB);
        // Emptied for each row, so that only its own two languages are loaded.
        QDir(m_folders.languageDirectory()).removeRecursively();
        LanguageController controller(m_folders, *m_defaults);
        installLanguage("A.qvLanguage", a);
        installLanguage("B.qvLanguage", b);
        controller.initializeLanguages();
        // Both orders are asked and must give the same winner, which rules out an answer that
        // merely follows the position in the list.
        QStringList uuids { UuidA, UuidB };
        EXPECT_EQ(controller.guessWantedLanguageUUID(uuids), row.first);
        QStringList reversed { UuidB, UuidA };
        EXPECT_EQ(controller.guessWantedLanguageUUID(reversed), row.first);
    }
}

TEST_F(LanguageLookups, GrammarNamesMatchAsScopeSelectors)
{
    auto controller = controllerWith({
        { { "Name", "HTML" }, { "uuid", UuidA }, { "Enabled", true }, { "Grammar", "text.html.basic" } },
        { { "Name", "JSON" }, { "uuid", UuidB }, { "Enabled", true }, { "Grammar", "source.json" } },
        { { "Name", "Python" }, { "uuid", UuidC }, { "Enabled", true }, { "Grammar", "source.python" } },
        { { "Name", "Off" }, { "uuid", UuidD }, { "Enabled", false }, { "Grammar", "source.python" } },
    });
    EXPECT_EQ(controller->languageUUIDForGrammarName("text.html.basic"), UuidA);
    // The last part differs from the stored "text.html.basic", yet HTML is still found.
    EXPECT_EQ(controller->languageUUIDForGrammarName("text.html.php"), UuidA);
    EXPECT_EQ(controller->languageUUIDForGrammarName("source.json"), UuidB);
    // Parts between dots are compared whole, so "source.js" must not match "source.json" although
    // it is a prefix of it.
    EXPECT_EQ(controller->languageUUIDForGrammarName("source.js"), QString());
    // The more specific name falls back to "source.python". Two languages have that grammar, but
    // the disabled one is left out.
    EXPECT_EQ(controller->languageUUIDsForGrammarName("source.python.django"), QStringList { UuidC });
    EXPECT_TRUE(controller->languageUUIDsForGrammarName("").isEmpty());
}

TEST_F(LanguageLookups, OrdersAndCounts)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto controller = controllerWith({
        { { "Name", "beta" }, { "uuid", UuidA }, { "UseCount", 3 } },
        { { "Name", "Alpha" }, { "uuid", UuidB }, { "UseCount", 7 }, { "LastUsed", now.addDays(-2) } },
        { { "Name", "alpha" }, { "uuid", UuidC }, { "UseCount", 7 }, { "LastUsed", now } },
    });
    QStringList names;
    for (const LanguageRef& language : controller->sortedLanguages())
        names << language->name();
    EXPECT_EQ(names, (QStringList { "Alpha", "alpha", "beta" }));
    names.clear();
    for (const LanguageRef& language : controller->sortedLanguagesByMostRecent())
        names << language->name();
    // "alpha" was used now and "Alpha" two days ago; "beta" has no LastUsed and comes last.
    EXPECT_EQ(names, (QStringList { "alpha", "Alpha", "beta" }));
    EXPECT_EQ(controller->mostUsedLanguage()->uuid(), UuidB) << "ties go to the earlier language";

    // A language with a use count of 0 does not qualify, so there is no most used one and the
    // result is null.
    for (const LanguageRef& language : controller->languages())
        language->setValue(LanguageKey::UseCount, 0);
    EXPECT_EQ(controller->mostUsedLanguage(), nullptr);
}

TEST_F(LanguageLookups, CanRunNeedsARunCommandOrACompileScript)
{
    const auto language = [](QVariantMap values) { return std::make_shared<LanguageDefinition>(values); };
    EXPECT_FALSE(LanguageController::canRunLanguage(nullptr));
    EXPECT_FALSE(LanguageController::canRunLanguage(language({ { "RunCommand", "  \n" } })));
    // The CompilerScript flag makes up for a run command that is only white space.
    EXPECT_TRUE(LanguageController::canRunLanguage(language({ { "RunCommand", "  \n" }, { "CompilerScript", true } })));
    EXPECT_TRUE(LanguageController::canRunLanguage(language({ { "RunCommand", "ruby $filename" } })));
}

TEST_F(LanguageLookups, UniqueNamesAndGroupNames)
{
    auto controller = controllerWith({
        { { "Name", "Untitled" } },
        { { "Name", "Untitled 2" } },
        { { "Name", "foo 7" } },
    });
    // Names are compared without regard to case: "untitled" and "untitled 2" are taken, so 3 is
    // the first free number.
    EXPECT_EQ(controller->uniqueName("untitled"), QStringLiteral("untitled 3"));
    // The number at the end is dropped before counting starts at 2, so the result is "Foo 2" and
    // not "Foo 8".
    EXPECT_EQ(controller->uniqueName("Foo 7"), QStringLiteral("Foo 2"));
    EXPECT_EQ(controller->uniqueName("Fresh"), QStringLiteral("Fresh"));
    // A language passed as second argument does not compete with itself and may keep its name.
    EXPECT_EQ(controller->uniqueName("Untitled", languageNamed(*controller, "Untitled")), QStringLiteral("Untitled"));

    struct Case {
        const char* name;
        const char* group;
        const char* self;
    };
    // A version in parentheses becomes the short name, while one after a blank only shapes the
    // group and the full name stays. Empty parentheses fall back to the group name, and outer
    // blanks are trimmed.
    for (const Case& row :
        { Case { "C", "C", "C" }, Case { "Python (3.8)", "Python", "3.8" }, Case { "Ruby 2.7", "Ruby", "Ruby 2.7" },
            Case { "Foo ()", "Foo", "Foo" }, Case { "  Lua  ", "Lua", "Lua" } }) {
        SCOPED_TRACE(row.name);
        const auto names
            = LanguageController::groupName(std::make_shared<LanguageDefinition>(QVariantMap { { "Name", row.name } }));
        EXPECT_EQ(names.group, QString::fromLatin1(row.group));
        EXPECT_EQ(names.self, QString::fromLatin1(row.self));
    }
}

TEST(QuotedRunCommand, WrapsVariablesOutsideQuotedSpans)
{
    struct Case {
        const char* command;
        const char* quoted;
    };
    // Variables already inside single or double quotes are left alone. In "$filenames" only the
    // known name is wrapped and the "s" stays outside. A quote left open is closed at the end of
    // the command.
    for (const Case& row : {
             Case { "python $filename", "python \"$filename\"" },
             Case { "\"$compiler\" $filename", "\"$compiler\" \"$filename\"" },
             Case { "cc $filenames", "cc \"$filename\"s" },
             Case { "echo \"open $filename", "echo \"open $filename\"" },
             Case { "sh -c 'cat $filename' $filename", "sh -c 'cat $filename' \"$filename\"" },
             Case { "echo 'open $filename", "echo 'open $filename'" },
             Case { "$filename$filename", "\"$filename\"\"$filename\"" },
             Case { "ls", "ls" },
         }) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(
            LanguageController::quotedRunCommand(QString::fromLatin1(row.command)), QString::fromLatin1(row.quoted));
    }
    EXPECT_TRUE(LanguageController::quotedRunCommand(QString()).isNull());
}

TEST(QuotedRunCommand, AwkwardFileNamesReachTheProgramAsOneArgumentEach)
{
    // The shell's printf repeats its format for each argument, so a name split in two would show
    // up as an extra pair of angle brackets.
    const QString command = LanguageController::quotedRunCommand(QStringLiteral("printf '<%s>' $compiler $filename"));
    for (const QString& name : { QStringLiteral("with blank.py"), QStringLiteral("quote\"s'.py"),
             QStringLiteral("$(touch pwned).py"), QStringLiteral("new\nline.py"), QStringLiteral("*.py") }) {
        SCOPED_TRACE(name.toStdString());
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The name travels in the environment and is not part of the command text. The shell
        // therefore does not parse "$(touch pwned)" as a command, and the double quotes keep the
        // expanded value from being split or matched as a pattern.
        environment.insert("filename", QStringLiteral("/tmp/") + name);
        environment.insert("compiler", QStringLiteral("my cc"));
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", { "-c", command });
        ASSERT_TRUE(shell.waitForFinished(60000));
        // For "with blank.py" the whole output is "<my cc></tmp/with blank.py>", two arguments in
        // all.
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()),
            QStringLiteral("<my cc></tmp/") + name + QLatin1Char('>'));
    }
}

} // namespace
} // namespace qv::test

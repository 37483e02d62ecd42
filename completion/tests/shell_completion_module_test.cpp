/*
 * Checks shell completion from the parsed text to the finished entries. Most tests go through
 * complete(), which parses the text, finds the command at its end and hands both to
 * dynamicCompletions(), as an editor would with the caret there. Others call the steps on their
 * own: the command target, the decoding of $'…' strings, the options read from a manual page and
 * the list of names from bash. The manual page reader, the names provider and the cached names are
 * shared by the whole process, so the fixture sets or clears them around each test.
 */
#include "completion/modules/shell_completion_module.h"

#include "completion/controller/completion_controller.h"
#include "completion/controller/man_page_controller.h"
#include "completion/support/ansi_c_string.h"
#include "completion/support/man_page_reader.h"
#include "completion/tests/completion_modules_test_support.h"
#include "foundation/shell_task.h"

#include <QDir>
#include <QTemporaryDir>

namespace qv::test {
namespace {

class ShellCompletionModuleTest : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        ManPageController::setShared(&ManPageReader::shared());
        ShellCompletionModule::clearBashNames();
    }
    void TearDown() override
    {
        ManPageController::setShared(nullptr);
        // A test's provider may hold a reference to a local variable of that test, so it must not
        // stay set once the test has ended.
        ShellCompletionModule::setBashNamesProvider(nullptr);
        ShellCompletionModule::clearBashNames();
        ShippedGrammarScopes::TearDown();
    }

    std::optional<QString> target(const QString& text) { return ShellCompletionModule::commandTarget(text.size(), *parsed(text, "source.shell")); }

    // The candidates at the end of the text (the word before the caret being the completion range).
    std::optional<CompletionEntryList> complete(const QString& text)
    {
        // Walks back over letters, digits and underscores only. For "echo ${MY" the range is the
        // two characters "MY", while after "$", "-" or "/" it is empty.
        qsizetype start = text.size();
        while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'_'))
            --start;
        const auto scopes = parsed(text, "source.shell");
        const std::optional<QString> found = ShellCompletionModule::commandTarget(text.size(), *scopes);
        return module.dynamicCompletions(Range(start, text.size() - start), *scopes, {}, found, context);
    }
    // Both string and insertion must match, since one name can be offered in several forms, such
    // as "XVAR" with "=" to assign it. A null and an empty QString compare equal, so the default
    // finds entries without an insertion.
    static CompletionPtr find(const std::optional<CompletionEntryList>& entries, const QString& string, const QString& insertion = {})
    {
        for (const CompletionPtr& item : items(entries))
            if (item->string == string && item->insertion == insertion)
                return item;
        return nullptr;
    }

    ShellCompletionModule module;
    CompletionContext context;
};

TEST_F(ShellCompletionModuleTest, TheTargetIsTheCommandWhoseArgumentsAreTyped)
{
    // Assignments before the command are skipped, and quotes, backslashes and escapes are
    // resolved, so $'g\x69t' is git. There is no target while the command name itself is being
    // typed ("git" without a blank), after assignments alone, in a comment or in an open string.
    const QList<std::pair<QString, std::optional<QString>>> cases {
        { "FOO=1 git com", QStringLiteral("git") },
        { "git ", QStringLiteral("git") },
        { "ls | gr", std::nullopt },
        { "ls -l | grep -", QStringLiteral("grep") },
        { "if true; then ls ", QStringLiteral("ls") },
        { "X=1 ", std::nullopt },
        { "echo $(grep ", QStringLiteral("grep") },
        { "$'g\\x69t' com", QStringLiteral("git") },
        { "\"git\" com", QStringLiteral("git") },
        { "g\\it com", QStringLiteral("git") },
        { "# git com", std::nullopt },
        { "echo \"git com", std::nullopt },
        { "git", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(target(text), expected) << qPrintable(text);
}

TEST_F(ShellCompletionModuleTest, DollarQuotedStringsDecodeAsBashPrintsThem)
{
    // Bash is the reference here, so no expected text is written down. The odd cases matter: an
    // octal escape takes at most three digits, so \0101 is \010 followed by "1", and \0 ends the
    // string, so x\0y gives just "x".
    const QStringList escapes { "a\\tb", "\\a\\b\\e\\E\\f\\n\\r\\v", "\\\\ \\' \\\" \\?", "\\101\\0101\\7", "\\x41\\x4a\\xZ",
        "\\u00e9\\u263a", "\\U0001F600", "\\cA\\c?\\ca\\c[", "\\q\\z", "caf\\xc3\\xa9", "x\\0y" };
    for (const QString& escape : escapes) {
        QString expected;
        ShellTask::Environment environment { { "LC_ALL", "C.UTF-8" }, { "PATH", "/usr/bin:/bin" } };
        ShellTask::executeTask("/bin/bash", { "-c", QStringLiteral("printf %s $'%1'").arg(escape) }, environment, {}, nullptr,
            10, ShellTask::Option::RawOutput, [&](const ShellTaskResult& result) { expected = QString::fromUtf8(result.outputData); });
        EXPECT_EQ(decodeAnsiCString(escape), expected) << qPrintable(escape);
    }
}

TEST_F(ShellCompletionModuleTest, NothingInAComment)
{
    // The result is no list at all, which is different from an empty one.
    EXPECT_FALSE(complete("X=1\n# echo $"));
}

TEST_F(ShellCompletionModuleTest, OnlyPathsInsideSingleQuotes)
{
    // The folder holds a single entry, so the whole list can be compared. The variable X is there
    // to show up if names were offered inside the quotes.
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("sub");
    const auto entries = complete(QStringLiteral("X=1\nls '%1/").arg(folder.path()));
    ASSERT_TRUE(entries);
    EXPECT_EQ(strings(entries), QStringList { "sub" });
}

TEST_F(ShellCompletionModuleTest, BareNamesRightAfterABraceOnly)
{
    auto entries = complete("MYVAR=1\necho ${");
    EXPECT_TRUE(find(entries, "MYVAR"));
    EXPECT_FALSE(find(entries, "$MYVAR"));
    EXPECT_FALSE(find(entries, "ls", " "));
    EXPECT_TRUE(find(complete("MYVAR=1\necho ${MY"), "MYVAR"));
    // After ":-" a default value is typed, no longer a name, so neither form of the variable fits.
    entries = complete("MYVAR=1\necho ${MYVAR:-");
    EXPECT_FALSE(find(entries, "MYVAR"));
    EXPECT_FALSE(find(entries, "$MYVAR"));
}

TEST_F(ShellCompletionModuleTest, AssignmentsAtALineStartAndOptionsAfterACommand)
{
    auto entries = complete("XVAR=1\n");
    EXPECT_TRUE(find(entries, "XVAR", "="));
    EXPECT_TRUE(find(entries, "$XVAR"));
    EXPECT_TRUE(find(entries, "ls", " ")) << "commands at the start of a command";
    EXPECT_FALSE(find(entries, ">"));

    entries = complete("XVAR=1\necho ");
    EXPECT_FALSE(find(entries, "XVAR", "="));
    EXPECT_TRUE(find(entries, "$XVAR"));
    EXPECT_TRUE(find(entries, ">"));
    EXPECT_FALSE(find(entries, "ls", " ")) << "no commands after a command";
    // This entry comes from the manual page of echo, the command found as target, and its type
    // names that command.
    const CompletionPtr option = find(entries, "-n");
    ASSERT_TRUE(option) << qPrintable(strings(entries).join(u' '));
    EXPECT_EQ(option->kind, QStringLiteral("command option"));
    EXPECT_EQ(option->type, QStringLiteral("echo"));
    EXPECT_GE(option->priority, 0);

    // A bash variable carries its place in bash's page; the document's own use does not.
    EXPECT_EQ(find(entries, "$HOME")->extraData.value("manpage").toString(), QStringLiteral("bash /^\\s*HOME(\\s+|$)/"));
}

TEST_F(ShellCompletionModuleTest, AVariableTypedAtTheCaretIsNotOfferedFromItself)
{
    const auto entries = complete("echo $ONLYHERE");
    EXPECT_FALSE(find(entries, "$ONLYHERE"));
}

TEST_F(ShellCompletionModuleTest, OptionsOfALongPageNeverGetANegativePriority)
{
    // The option starts at 40001, so far down the page that a priority falling with the position
    // must stop at 0. The empty range added below must not become an option, hence the list of
    // one.
    QString text = QString(40000, u'x') + QStringLiteral("\n-z");
    AttributedStringValue page(text);
    page.addAttribute(ManPageReader::OptionAttributeName, true, Range(text.size() - 2, 2));
    page.addAttribute(ManPageReader::OptionAttributeName, true, Range(0, 0));
    // The ranges cut out "-a", "--all=<n>", "-b FILE" and "--color[=WHEN]". For example, the
    // second starts at 4 and is 9 long.
    AttributedStringValue early(QStringLiteral("-a, --all=<n>\n-b FILE\n--color[=WHEN]"));
    early.addAttribute(ManPageReader::OptionAttributeName, true, Range(0, 2));
    early.addAttribute(ManPageReader::OptionAttributeName, true, Range(4, 9));
    early.addAttribute(ManPageReader::OptionAttributeName, true, Range(14, 7));
    early.addAttribute(ManPageReader::OptionAttributeName, true, Range(22, 14));
    const CompletionList late = ShellCompletionModule::optionsOfPage(page, "Tool");
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late.first()->priority, 0);
    // The command name is put in lower case for the type.
    EXPECT_EQ(late.first()->type, QStringLiteral("tool"));
    const CompletionList options = ShellCompletionModule::optionsOfPage(early, "tool");
    ASSERT_EQ(options.size(), 4);
    // The argument becomes a placeholder. A "=" outside brackets stays in the string, a blank
    // moves into the insertion, and an optional part in brackets goes into the placeholder whole.
    EXPECT_EQ(options.at(1)->string, QStringLiteral("--all="));
    EXPECT_EQ(options.at(1)->insertion, QStringLiteral("<#<n>#>"));
    EXPECT_EQ(options.at(2)->string, QStringLiteral("-b"));
    EXPECT_EQ(options.at(2)->insertion, QStringLiteral(" <#<FILE>#>"));
    EXPECT_EQ(options.at(3)->string, QStringLiteral("--color"));
    EXPECT_EQ(options.at(3)->insertion, QStringLiteral("<#[=WHEN]#>"));
    EXPECT_GT(options.at(0)->priority, options.at(3)->priority);
}

TEST_F(ShellCompletionModuleTest, BashNamesAreReadLenientlyAndCachedFailuresToo)
{
    int runs = 0;
    ShellCompletionModule::setBashNamesProvider([&runs]() -> std::optional<QByteArray> {
        ++runs;
        // The second line is not valid UTF-8 and is dropped alone, without losing the lines around
        // it. BASH_VERSION is not among these lines, yet the names must contain it.
        return QByteArray("completion:command:good\ncompletion:command:bad\xff\xfename\ncompletion:command:caf\xc3\xa9\n");
    });
    const QString names = ShellCompletionModule::bashNames();
    EXPECT_TRUE(names.contains("completion:command:good\n"));
    EXPECT_TRUE(names.contains(QStringLiteral("completion:command:caf\u00e9\n")));
    EXPECT_FALSE(names.contains("bad"));
    EXPECT_TRUE(names.contains("completion:variable:BASH_VERSION\n"));
    ShellCompletionModule::bashNames();
    EXPECT_EQ(runs, 1);

    ShellCompletionModule::clearBashNames();
    ShellCompletionModule::setBashNamesProvider([&runs]() -> std::optional<QByteArray> {
        ++runs;
        return std::nullopt;
    });
    EXPECT_TRUE(ShellCompletionModule::bashNames().isEmpty());
    EXPECT_TRUE(ShellCompletionModule::bashNames().isEmpty());
    // One run for the first provider and one for the second: the empty result of the failure is
    // cached like a good one.
    EXPECT_EQ(runs, 2) << "a failure is not retried at once";
    // Without bash's names there is no target.
    CompletionTargetState state;
    CompletionController controller;
    // The same text and caret give git as the command target, so the missing names alone make the
    // difference. They are still the cached failure from above.
    EXPECT_FALSE(module.completionTarget(4, *parsed("git ", "source.shell"), controller, state, context));
}

} // namespace
} // namespace qv::test

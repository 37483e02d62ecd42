/*
 * Checks the way from a command name to a formatted help text: which program is run, under which
 * key the result is cached, and how the raw output becomes attributed text with its options
 * marked. The first tests call commandForPage(), cacheKey() and format() directly and start no
 * process; their sample pages are put together from terminal overstrikes. The later ones go
 * through manPage() on the fixture's reader and use commandCount() to tell a cached answer from a
 * new run. Some of these run the programs of the machine, while the test with threads sets a
 * runner of its own.
 */
#include "completion/support/man_page_reader.h"

#include "platform/text/text_attributes.h"

#include <QFont>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv {
namespace {

// Collects the text of each stretch marked as an option, in page order. A stretch counts as one
// option even when its looks change inside it, so --color[=WHEN] comes out whole, while the
// unmarked comma between -a and --all keeps those two apart.
QStringList optionsOf(const AttributedStringValue& page)
{
    QStringList options;
    page.enumerateAttribute(ManPageReader::OptionAttributeName, Range(0, page.length()), AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool*) {
            // An invalid QVariant converts to false too, so a stretch without the attribute is
            // passed over.
            if (value.toBool())
                options.append(page.qString().mid(range.location, range.length));
        });
    return options;
}

// Bold by terminal overstrike: each character printed twice with a backspace between.
QString bold(const QString& text)
{
    QString result;
    for (QChar c : text)
        result += QString(c) + u'\b' + c;
    return result;
}

// Underline by terminal overstrike: an underscore, a backspace, then the character itself. The
// formatter has to keep the character and drop the underscore, so WHEN must not come out as a row
// of underscores.
QString underlined(const QString& text)
{
    QString result;
    for (QChar c : text)
        result += QStringLiteral("_\b") + c;
    return result;
}

class ManPageReaderTest : public ::testing::Test {
protected:
    // Starts with an empty cache, so that the command counts reflect what the test itself asked
    // for.
    void SetUp() override { reader.clearCache(); }
    ManPageReader reader;
};

// The name follows "--", so man takes it as a page and not as an option. Shell builtins are
// answered by bash's help instead. A name or section that starts with a dash, or an empty name,
// yields no command at all.
TEST_F(ManPageReaderTest, CommandsRunManWithArgumentsOrBashHelp)
{
    struct Case {
        QString name;
        std::optional<QString> section;
        // Null where the name or section is refused and no command may be built.
        std::optional<QString> program;
        QStringList arguments;
    };
    // The bash script text is the same for each builtin: the word bash after it fills $0 and the
    // names arrive through "$@", so no name becomes part of the script. Both "[" and "[[" ask for
    // the help of test and of "[" together. A name with quotes and semicolons stays one single
    // argument.
    const QList<Case> cases {
        { "ls", std::nullopt, "/usr/bin/man", { "--", "ls" } },
        { "LS", QStringLiteral("1"), "/usr/bin/man", { "-S", "1", "--", "ls" } },
        { "printf", QStringLiteral("2:3"), "/usr/bin/man", { "-S", "2:3", "--", "printf" } },
        { "cd", std::nullopt, "/bin/bash", { "-c", "help -- \"$@\"", "bash", "cd" } },
        { "[", std::nullopt, "/bin/bash", { "-c", "help -- \"$@\"", "bash", "test", "[" } },
        { "[[", std::nullopt, "/bin/bash", { "-c", "help -- \"$@\"", "bash", "test", "[" } },
        { "x'; rm -rf ~; '", std::nullopt, "/usr/bin/man", { "--", "x'; rm -rf ~; '" } },
        { "-K", std::nullopt, std::nullopt, {} },
        { "--html=x", std::nullopt, std::nullopt, {} },
        { "", std::nullopt, std::nullopt, {} },
        { "ls", QStringLiteral("-a"), std::nullopt, {} },
    };
    for (const Case& c : cases) {
        const auto command = ManPageReader::commandForPage(c.name, c.section);
        // Has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(command.has_value(), c.program.has_value()) << qPrintable(c.name);
        if (!command)
            continue;
        EXPECT_EQ(command->program, *c.program) << qPrintable(c.name);
        EXPECT_EQ(command->arguments, c.arguments) << qPrintable(c.name);
    }
}

// The key lowers the name and adds the section after a space, so LS in section 1 is stored under
// "ls 1". The command itself keeps the spelling it was given.
TEST_F(ManPageReaderTest, CacheKeysIgnoreCaseAndKeepTheSection)
{
    EXPECT_EQ(ManPageReader::cacheKey("LS", std::nullopt), ManPageReader::cacheKey("ls", std::nullopt));
    EXPECT_NE(ManPageReader::cacheKey("ls", QStringLiteral("1")), ManPageReader::cacheKey("ls", std::nullopt));
    EXPECT_EQ(ManPageReader::cacheKey("ls", QStringLiteral("1")), QStringLiteral("ls 1"));
}

TEST_F(ManPageReaderTest, FormattingRemovesTheNameHeadingWithWhatPrecedesItAndMarksOptions)
{
    // Laid out as man prints it: a header line, bold headings at the margin, indented text,
    // options with deeper descriptions, and a footer line. The header and footer have to go, and
    // the -x in the prose is there as a trap for the option scan.
    const QString output = QStringLiteral("\n") + QStringLiteral("LS(1)            User Commands            LS(1)\n\n")
        + bold("NAME") + QStringLiteral("\n       ls - list directory contents\n\n") + bold("SYNOPSIS")
        + QStringLiteral("\n       ls [") + underlined("OPTION") + QStringLiteral("]...\n\n") + bold("DESCRIPTION")
        + QStringLiteral("\n       List information about the FILEs, see -x here.\n\n       ") + bold("-a") + QStringLiteral(", ")
        + bold("--all") + QStringLiteral("\n              do not ignore entries starting with .\n\n       ")
        + bold("--color") + QStringLiteral("[=") + underlined("WHEN") + QStringLiteral("]\n              colorize the output\n\n       ")
        + bold("-w") + QStringLiteral(", ") + bold("--width") + QStringLiteral("=") + underlined("COLS")
        + QStringLiteral("\n              set output width\n\n")
        + bold("SEE ALSO") + QStringLiteral("\n       dir(1)\n\nGNU coreutils 9.1        September 2022        LS(1)\n");
    const AttributedStringValue page
        = ManPageReader::format(output, ManPageReader::OutputKind::ManPage, "ls", ManPageReader::shippedOptionPattern());
    const QString text = page.qString();
    // The check is for capitals, so it would also catch a heading that was kept without being
    // turned into title case.
    EXPECT_FALSE(text.contains(QStringLiteral("NAME"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("User Commands"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("September 2022"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(u'\b'));
    // The heading NAME goes with everything before it; the section's own line stays.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ls - list directory contents\nSynopsis\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nDescription\n"))) << qPrintable(text);
    // A heading of several words gets a capital on each word.
    EXPECT_TRUE(text.contains(QStringLiteral("\nSee Also\n"))) << qPrintable(text);
    // Options begin their lines, or follow another option; "-x" inside the prose is not one.
    EXPECT_EQ(optionsOf(page), (QStringList { "-a", "--all", "--color[=WHEN]", "-w", "--width=COLS" }));

    const qsizetype all = text.indexOf(QStringLiteral("--all"));
    // Bold is expected twice for the same character: as the reader's own attribute and in the
    // font.
    const Attributes attributes = page.attributesAtIndex(all, nullptr);
    EXPECT_TRUE(attributes.value(ManPageReader::BoldAttributeName).toBool());
    EXPECT_TRUE(attributes.value(FontAttributeName).value<QFont>().bold());
    const qsizetype when = text.indexOf(QStringLiteral("WHEN"));
    EXPECT_EQ(page.attributesAtIndex(when, nullptr).value(UnderlineStyleAttributeName).toInt(), int(UnderlineStyleSingle));
    // The description of an option sits one level deeper than the option.
    const qsizetype description = text.indexOf(QStringLiteral("do not ignore"));
    // Only the order of the two levels is checked, not their values, so the numbering can change
    // without touching this test.
    EXPECT_GT(page.attributesAtIndex(description, nullptr).value(ManPageReader::LevelAttributeName).toInt(),
        page.attributesAtIndex(all, nullptr).value(ManPageReader::LevelAttributeName).toInt());
}

// With an OPTIONS section present, only that section is searched. Both -q and -z start their lines
// and would look like options elsewhere; in the test above, which has no such section, the options
// under DESCRIPTION are found.
TEST_F(ManPageReaderTest, AnOptionsSectionLimitsTheOptionScan)
{
    const QString output = bold("NAME") + QStringLiteral("\n       tool - does things\n\n") + bold("DESCRIPTION")
        + QStringLiteral("\n       -q quiet mode, as in\n\n") + bold("OPTIONS") + QStringLiteral("\n       ") + bold("-v")
        + QStringLiteral("\n              verbose\n\n") + bold("EXAMPLES") + QStringLiteral("\n       -z example\n");
    const AttributedStringValue page
        = ManPageReader::format(output, ManPageReader::OutputKind::ManPage, "tool", ManPageReader::shippedOptionPattern());
    EXPECT_EQ(optionsOf(page), QStringList { "-v" }) << qPrintable(page.qString());
}

// Uses the programs of the machine, so it checks for phrases and single options instead of whole
// pages.
TEST_F(ManPageReaderTest, RealManPagesAndBashHelp)
{
    const std::optional<AttributedStringValue> ls = reader.manPage("ls", std::nullopt);
    // A machine without manual pages is no failure, and the skip also passes over the bash checks
    // below.
    if (!ls)
        GTEST_SKIP() << "no manual page of ls here";
    const QStringList options = optionsOf(*ls);
    EXPECT_TRUE(options.contains(QStringLiteral("-a")) && options.contains(QStringLiteral("--all"))) << qPrintable(options.join(u' '));
    EXPECT_FALSE(ls->qString().contains(u'\b'));
    EXPECT_FALSE(ls->qString().startsWith(QStringLiteral("NAME")));
    EXPECT_EQ(reader.commandCount(), 1);
    // "LS" is the same entry; section 1 is another.
    EXPECT_TRUE(reader.manPage("LS", std::nullopt));
    EXPECT_EQ(reader.commandCount(), 1);
    EXPECT_TRUE(reader.manPage("ls", QStringLiteral("1")));
    EXPECT_EQ(reader.commandCount(), 2);

    const std::optional<AttributedStringValue> cd = reader.manPage("cd", std::nullopt);
    ASSERT_TRUE(cd);
    EXPECT_TRUE(cd->qString().startsWith(QStringLiteral("cd [-L"))) << qPrintable(cd->qString().left(80));
    EXPECT_TRUE(cd->qString().contains(QStringLiteral("Change the shell working directory")));
    // The request for "[" asks bash for two topics at once, so the answer has to hold the text of
    // test as well as the usage line of "[" itself.
    const std::optional<AttributedStringValue> bracket = reader.manPage("[", std::nullopt);
    ASSERT_TRUE(bracket);
    EXPECT_TRUE(bracket->qString().contains(QStringLiteral("Evaluate conditional expression"))) << qPrintable(bracket->qString());
    EXPECT_TRUE(bracket->qString().contains(QStringLiteral("[ arg... ]"))) << qPrintable(bracket->qString());
    // echo's help marks its options.
    const std::optional<AttributedStringValue> echo = reader.manPage("echo", std::nullopt);
    ASSERT_TRUE(echo);
    EXPECT_TRUE(optionsOf(*echo).contains(QStringLiteral("-n"))) << qPrintable(optionsOf(*echo).join(u' '));
}

// Counts are taken relative to the start. The first request for a missing page costs one run, the
// second none, because the failure is remembered like a page. A refused name never gets as far as
// a run.
TEST_F(ManPageReaderTest, MissingAndRefusedPagesAnswerNullAndRunNothingTwice)
{
    const int before = reader.commandCount();
    EXPECT_FALSE(reader.manPage("no-such-command-qv", std::nullopt));
    EXPECT_EQ(reader.commandCount(), before + 1);
    EXPECT_FALSE(reader.manPage("no-such-command-qv", std::nullopt));
    EXPECT_EQ(reader.commandCount(), before + 1) << "a failure is cached";
    EXPECT_FALSE(reader.manPage("-K", std::nullopt));
    EXPECT_EQ(reader.commandCount(), before + 1) << "an option-like name runs nothing";
}

TEST_F(ManPageReaderTest, ConcurrentRequestsShareTheCache)
{
    // Set before the threads start, and the lambda holds no state, so several threads can call it
    // at once. The fixed text keeps the test free of processes.
    reader.setRunner([](const ManPageReader::Command&) {
        return std::optional<QByteArray>(QByteArrayLiteral("NAME\n       x - y\n\nDESCRIPTION\n       text\n"));
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            // The thread number shifts the start, so the threads ask for the same five pages in a
            // different order. Each thread asks for each page ten times.
            for (int i = 0; i < 50; ++i)
                EXPECT_TRUE(reader.manPage(QStringLiteral("page%1").arg((t + i) % 5), std::nullopt));
        });
    // All threads must be done before the count is read.
    for (std::thread& thread : threads)
        thread.join();
    // Five pages need at least five runs. Threads that miss the same page at the same moment may
    // each run the command, but a thread finds the page cached when it asks again, so eight
    // threads make at most 40 runs out of 400 requests.
    EXPECT_GE(reader.commandCount(), 5);
    EXPECT_LE(reader.commandCount(), 5 * 8);
}

} // namespace
} // namespace qv

// Shell scripts in the assembled program: commands, options from the manual pages, variables and paths come
// from bash and man-db, and the description pane shows the styled page.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_panel_window.h"

#include <QFile>

namespace qv::e2e {
namespace {

using CompletionShellE2E = CompletionPanelE2ETest;

// The name, the kind and the manual text of one command are checked in turn. The page arrives
// after the row is selected, so the description is polled and not read at once.
TEST_F(CompletionShellE2E, ACommandIsOfferedWithItsManualPage)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/man")))
        GTEST_SKIP() << "man-db is not installed";
    openAtEnd(QStringLiteral("list.sh"), "#!/bin/bash\nls");
    const QStringList shown = requestRows();
    ASSERT_TRUE(shown.contains(QStringLiteral("ls"))) << qPrintable(shown.join(u' '));
    ASSERT_TRUE(selectRow(QStringLiteral("ls")));
    EXPECT_EQ(panel()->selectedCompletion()->kind, QStringLiteral("command"));
    ASSERT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("list directory contents")); }, 15000))
        << qPrintable(panel()->descriptionText().left(200));
    // Manual pages mark bold by printing a character, a backspace and the character again; a
    // backspace left in the text would mean that this was not converted.
    EXPECT_FALSE(panel()->descriptionText().contains(u'\b')) << "the overstrike became bold";
    // The page's first heading is dropped, so the pane doesn't open with the word NAME.
    EXPECT_FALSE(panel()->descriptionText().startsWith(QStringLiteral("NAME")));
}

TEST_F(CompletionShellE2E, AfterEchoTheVariablesRedirectionAndEchosOptions)
{
    // The trailing space matters: the word being completed is empty and echo is already the
    // command, so arguments are offered instead of commands.
    openAtEnd(QStringLiteral("vars.sh"), "#!/bin/bash\nMYCOUNT=1\necho ");
    const QStringList shown = requestRows();
    EXPECT_TRUE(shown.contains(QStringLiteral("$MYCOUNT"))) << qPrintable(shown.join(u' '));
    EXPECT_TRUE(shown.contains(QStringLiteral(">")));
    EXPECT_TRUE(shown.contains(QStringLiteral("-n"))) << qPrintable(shown.join(u' '));
    EXPECT_FALSE(shown.contains(QStringLiteral("ls"))) << "no commands after a command";
    ASSERT_TRUE(selectRow(QStringLiteral("-n")));
    EXPECT_EQ(panel()->selectedCompletion()->kind, QStringLiteral("command option"));
    // For an option, the type holds the command it belongs to.
    EXPECT_EQ(panel()->selectedCompletion()->type, QStringLiteral("echo"));
    ASSERT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("newline")); }, 30000))
        << qPrintable(panel()->descriptionText().left(300));

    // Accepting the option writes it after the command.
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return text().endsWith(QStringLiteral("echo -n")); })) << qPrintable(text());
}

TEST_F(CompletionShellE2E, ALineStartOffersAssignmentsAndCommandsAndACommentNothing)
{
    // The last line is a partial name at the start of a command, where both a new assignment and a
    // use of the variable are possible.
    openAtEnd(QStringLiteral("start.sh"), "#!/bin/bash\nMYCOUNT=1\necho $MYCOUNT\nMYC");
    QStringList shown = requestRows();
    ASSERT_TRUE(shown.contains(QStringLiteral("MYCOUNT"))) << qPrintable(shown.join(u' '));
    // The rows show only the strings, so the full candidates are needed to see what each one
    // inserts.
    const CompletionList offered = controller().completions();
    bool assignment = false;
    QStringList seen;
    for (const CompletionPtr& c : offered) {
        // The same name can occur more than once, for example as a plain word of the document, so
        // one candidate that inserts "=" is enough.
        assignment = assignment || (c->string == QLatin1String("MYCOUNT") && c->insertion == QLatin1String("="));
        // Collected only for the failure message.
        if (c->string.contains(QLatin1String("MYC")))
            seen.append(c->string + u'|' + c->insertion + u'|' + c->kind);
    }
    EXPECT_TRUE(assignment) << "the name is offered for an assignment: " << qPrintable(seen.join(u' '));
    EXPECT_TRUE(shown.contains(QStringLiteral("$MYCOUNT"))) << qPrintable(shown.join(u' '));
    press(QStringLiteral("Escape"));

    // In a comment the shell offers nothing (the document's words still come).
    type(QStringLiteral("\n# MYC"));
    // Typing may already have opened the panel by itself; it is closed so that the rows below come
    // from a new request.
    if (panel()->isVisible())
        press(QStringLiteral("Escape"));
    shown = requestRows();
    // The name with its dollar sign is the one to test, since plain MYCOUNT may still come from
    // the document's words.
    EXPECT_FALSE(shown.contains(QStringLiteral("$MYCOUNT"))) << qPrintable(shown.join(u' '));
    for (const CompletionPtr& c : controller().completions())
        EXPECT_NE(c->kind, QStringLiteral("command")) << qPrintable(c->string);
}

TEST_F(CompletionShellE2E, AnAssignmentBeforeTheCommandLeavesItsOptions)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/man")))
        GTEST_SKIP() << "man-db is not installed";
    // FOO=1 is the first word of the line but not the command; the options have to be those of ls.
    openAtEnd(QStringLiteral("env.sh"), "#!/bin/bash\nFOO=1 ls ");
    const QStringList shown = requestRows();
    ASSERT_TRUE(shown.contains(QStringLiteral("--all"))) << qPrintable(shown.join(u' '));
    const CompletionPtr all = find(controller().completions(), QStringLiteral("--all"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->type, QStringLiteral("ls"));
    EXPECT_EQ(all->kind, QStringLiteral("command option"));
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// Dashes belong to the word being completed: a partly typed option finds the command's options.
TEST_F(CompletionShellE2E, APartlyTypedLongOptionListsTheCommandsOptions)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/man")))
        GTEST_SKIP() << "man-db is not installed";
    struct Case {
        const char* typed;
        QStringList first;
    };
    // An empty list of first rows means that only the leading dash of each row is checked. For "ls
    // --co" the two options that start with it must come first, in this order.
    const Case cases[] = {
        { "ls --co", { QStringLiteral("--color"), QStringLiteral("--context") } },
        { "ls -", {} },
    };
    for (const Case& c : cases) {
        openAtEnd(QStringLiteral("options.sh"), QByteArray("#!/bin/bash\n") + c.typed);
        const QStringList shown = requestRows();
        ASSERT_FALSE(shown.isEmpty()) << c.typed;
        for (const QString& row : shown) {
            // If the dash were not part of the word, plain words and commands could show up among
            // the rows.
            EXPECT_TRUE(row.startsWith(u'-')) << c.typed << ": " << qPrintable(row);
            EXPECT_FALSE(row.startsWith(QLatin1String("git"))) << c.typed;
        }
        if (!c.first.isEmpty())
            EXPECT_EQ(shown.mid(0, c.first.size()), c.first) << c.typed << ": " << qPrintable(shown.join(u' '));
        // Both cases use the same file name, so the session is ended and the window closed before
        // the next text is written and opened.
        controller().setMode(CompletionModeIdle);
        program().closeAllWindows();
    }
}

} // namespace
} // namespace qv::e2e

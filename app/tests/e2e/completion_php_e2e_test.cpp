// PHP completion in the assembled program: the document's functions with their parameter templates and
// its variables, and the PHP files beside the document inside the path of a require.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_panel_window.h"

namespace qv::e2e {
namespace {

using CompletionPHPE2E = CompletionPanelE2ETest;

// Two completions run in one document, first a function accepted with Return, then a variable on a
// new line.
TEST_F(CompletionPHPE2E, FunctionsWithTheirTemplatesAndVariables)
{
    openAtEnd(QStringLiteral("page.php"),
        "<?php\nfunction format_total($amount, $currency = 'EUR') { return $amount; }\n$total_sum = 3;\n");
    type(QStringLiteral("format_t"));
    const QStringList offered = requestAfterTyping();
    ASSERT_TRUE(offered.contains(QStringLiteral("format_total"))) << offered.join(u' ').toStdString();
    ASSERT_TRUE(selectRow(QStringLiteral("format_total")));
    ASSERT_EQ(panel()->selectedCompletion()->kind, QStringLiteral("function"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("format_total(")); })) << text().toStdString();
    // The definition in the source has no square brackets, so this text can only come from the
    // inserted template, which marks a parameter with a default as optional.
    EXPECT_TRUE(text().contains(QStringLiteral("$amount [, $currency = 'EUR' ]"))) << text().toStdString();

    // Ending the session and moving the caret to the end lets Return break the line there, so that
    // $tot starts a word of its own.
    controller().setMode(CompletionModeIdle);
    editor().setSelectedRanges({ Range(text().size(), 0) });
    press(QStringLiteral("Return"));
    type(QStringLiteral("$tot"));
    const QStringList variables = requestAfterTyping();
    EXPECT_TRUE(variables.contains(QStringLiteral("$total_sum"))) << variables.join(u' ').toStdString();
}

TEST_F(CompletionPHPE2E, ARequirePathOffersOnlyPhpFiles)
{
    // Both files sit in site/lib, and the typed lib/ is relative to site, the folder of index.php.
    writeFile(QStringLiteral("site/lib/db.php"), "<?php\n");
    writeFile(QStringLiteral("site/lib/readme.txt"), "");
    openAtEnd(QStringLiteral("site/index.php"), "<?php\nrequire_once 'lib/");
    const QStringList offered = requestAfterTyping();
    // Comparing the whole list also proves that readme.txt is left out.
    EXPECT_EQ(offered, QStringList { QStringLiteral("db.php") });
}

} // namespace
} // namespace qv::e2e

// JavaScript completion in the assembled program: typing in a real .js file asks a tern server under node,
// and its candidates appear in the completion panel; a function inserts its parameter template.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/modules/tern_completion_module.h"
#include "completion/panel/completion_panel_window.h"

namespace qv::e2e {
namespace {

// Checks candidates that depend on inferring a type, since the receivers are arrays known only
// from their initial value or a literal. Both tests type a partial member name after the dot and
// look for the full one among the offered names; the first also inserts its choice.
class CompletionJavaScriptE2E : public CompletionPanelE2ETest {
protected:
    // The check comes before the base set-up, so a skipped test never starts it; GoogleTest then
    // leaves out the test body too.
    void SetUp() override
    {
        if (TernCompletionModule::ternScript().isEmpty())
            GTEST_SKIP() << "the build installed no tern";
        CompletionPanelE2ETest::SetUp();
    }
};

TEST_F(CompletionJavaScriptE2E, ArrayMembersFromTernAndAFunctionTemplate)
{
    openAtEnd(QStringLiteral("app.js"), "var list = [];\n");
    type(QStringLiteral("list.pu"));
    const QStringList offered = requestAfterTyping(20000);
    ASSERT_TRUE(offered.contains(QStringLiteral("push"))) << offered.join(u' ').toStdString();
    ASSERT_TRUE(selectRow(QStringLiteral("push")));
    EXPECT_EQ(panel()->selectedCompletion()->kind, QStringLiteral("function"));
    press(QStringLiteral("Return"));
    // The whole "list.push(" shows that the typed "pu" was replaced, not added to, which would
    // give "list.pupush(".
    EXPECT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("list.push(")); })) << text().toStdString();

    controller().setMode(CompletionModeIdle);
    editor().setSelectedRanges({ Range(text().size(), 0) });
    press(QStringLiteral("Return"));
    type(QStringLiteral("[].m"));
    const QStringList members = requestAfterTyping(20000);
    EXPECT_TRUE(members.contains(QStringLiteral("map"))) << members.join(u' ').toStdString();
}

TEST_F(CompletionJavaScriptE2E, TheScriptOfAnHtmlPage)
{
    // The script element stays open, so the caret at the end of the text is still inside it.
    openAtEnd(QStringLiteral("page.html"), "<html><body>\n<p>text</p>\n<script>\nvar names = [];\n");
    type(QStringLiteral("names.fil"));
    const QStringList offered = requestAfterTyping(20000);
    EXPECT_TRUE(offered.contains(QStringLiteral("filter"))) << offered.join(u' ').toStdString();
}

} // namespace
} // namespace qv::e2e

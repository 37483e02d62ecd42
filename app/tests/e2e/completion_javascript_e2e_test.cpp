// JavaScript completion in the assembled program: typing in a real .js file asks a tern server under node,
// and its candidates appear in the completion panel; a function inserts its parameter template.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/modules/tern_completion_module.h"
#include "completion/panel/completion_panel_window.h"
#include "platform/user_defaults.h"

namespace qv::e2e {
namespace {

class CompletionJavaScriptE2E : public CompletionE2ETest {
protected:
    void SetUp() override
    {
        if (TernCompletionModule::ternScript().isEmpty())
            GTEST_SKIP() << "the build installed no tern";
        UserDefaults::standard().setBool(false, QStringLiteral("AnimateCompletionPanel"));
    }
    void TearDown() override
    {
        if (panel()->isVisible())
            controller().setMode(CompletionModeIdle);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AnimateCompletionPanel"));
        CompletionE2ETest::TearDown();
    }
    static CompletionPanelWindow* panel() { return dynamic_cast<CompletionPanelWindow*>(&CompletionPanel::shared()); }
    QStringList request()
    {
        generationEnded(15000);
        processEvents(100);
        controller().setMode(CompletionModeIdle);
        processEvents(100);
        press(QStringLiteral("Ctrl+Space"));
        waitUntil([&] { return !controller().displayedCompletions().elements().isEmpty() && panel()->isVisible(); }, 20000);
        generationEnded(20000);
        return strings(controller().displayedCompletions().elements());
    }
};

TEST_F(CompletionJavaScriptE2E, ArrayMembersFromTernAndAFunctionTemplate)
{
    openAtEnd(QStringLiteral("app.js"), "var list = [];\n");
    type(QStringLiteral("list.pu"));
    const QStringList offered = request();
    ASSERT_TRUE(offered.contains(QStringLiteral("push"))) << offered.join(u' ').toStdString();
    for (int row = 0; row < panel()->rowCount() && panel()->selectedCompletion()->string != QLatin1String("push"); ++row)
        press(QStringLiteral("Down"));
    ASSERT_EQ(panel()->selectedCompletion()->string, QStringLiteral("push"));
    EXPECT_EQ(panel()->selectedCompletion()->kind, QStringLiteral("function"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("list.push(")); })) << text().toStdString();

    controller().setMode(CompletionModeIdle);
    editor().setSelectedRanges({ Range(text().size(), 0) });
    press(QStringLiteral("Return"));
    type(QStringLiteral("[].m"));
    const QStringList members = request();
    EXPECT_TRUE(members.contains(QStringLiteral("map"))) << members.join(u' ').toStdString();
}

TEST_F(CompletionJavaScriptE2E, TheScriptOfAnHtmlPage)
{
    openAtEnd(QStringLiteral("page.html"), "<html><body>\n<p>text</p>\n<script>\nvar names = [];\n");
    type(QStringLiteral("names.fil"));
    const QStringList offered = request();
    EXPECT_TRUE(offered.contains(QStringLiteral("filter"))) << offered.join(u' ').toStdString();
}

} // namespace
} // namespace qv::e2e

/*
 * Checks what a completion controller reports about a candidate beyond its text: whether
 * documentation can be looked up, which description gets computed, and which module errors are
 * shown. A shared fixture connects the controller to a fake delegate, panel and man page source,
 * and to a clock the tests can move. Some tests pass a hand-built candidate straight to the
 * controller; others first run a completion pass through typed(), which waits until it has
 * finished. The fake man page source answers inside the call, so a result can be checked on the
 * next line.
 */
#include "completion/controller/man_page_controller.h"
#include "completion/tests/completion_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

// Serves pages from a map and calls the handler before returning, with nullopt for a name it does
// not hold. The second argument is ignored, so the answer depends on the name alone.
class FakeManPages : public ManPageController {
public:
    void getManPage(const QString& name, const std::optional<QString>&, Handler handler) override
    {
        asked.append(name);
        if (pages.contains(name))
            handler(AttributedStringValue(pages.value(name)));
        else
            handler(std::nullopt);
    }
    QHash<QString, QString> pages;
    QStringList asked;
};

class CompletionDocsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory hands out the fixture's own module, so setting module->error in a test
        // reaches the object the controller works with.
        CompletionModuleRegistry::shared().registerClass(QStringLiteral("ListCompletionModule"), [this] { return module; });
        UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().setInteger(1, QStringLiteral("CodeCompletionWordLength"));
        CompletionPanel::setShared(&panel);
        ManPageController::setShared(&manPages);
        // Reads now at each call, so assigning to it in a test moves the clock without waiting.
        CompletionController::setCurrentDateForErrors([this] { return now; });
        delegate.grammarSupport = { { "completionModules", QStringList { "list" } } };
        controller.setDelegate(&delegate);
    }
    void TearDown() override
    {
        // Runs while the shared panel and man page source are still installed. Those two and the
        // clock callback refer to members of this fixture, so they must be detached before it is
        // destroyed.
        controller.clearCompletions();
        CompletionPanel::setShared(nullptr);
        ManPageController::setShared(nullptr);
        CompletionController::setCurrentDateForErrors({});
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CompletionsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CodeCompletionWordLength"));
    }
    // Runs one completion pass with the caret at the given index (a range of length 0) and waits
    // up to five seconds for it. The delegate gets the same text first, so both sides agree on the
    // document. With request set, the mode changes before the pass starts.
    void typed(const QString& text, Index at, bool request = false)
    {
        delegate.setText(text);
        if (request)
            controller.setMode(CompletionModeRequested);
        controller.completeWithString(text, Range(at, 0));
        ASSERT_TRUE(waitUntil([&] { return !controller.isGeneratingCompletions(); }, 5000));
    }

    std::shared_ptr<ListModule> module = std::make_shared<ListModule>();
    FakeCompletionDelegate delegate { QString() };
    FakeCompletionPanel panel;
    FakeManPages manPages;
    // Declared after the delegate, panel and man pages: members are destroyed in reverse order, so
    // the controller goes while they still exist.
    CompletionController controller;
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
};

TEST_F(CompletionDocsTest, DocumentationAvailability)
{
    struct Case {
        const char* name;
        std::function<void(Completion&)> set;
        bool available;
        // Separate from available: a candidate of kind "module" can be looked up, but not
        // automatically.
        bool autolookup;
    };
    // The rows also fix which rule wins. A null docsURL or docsSuppressed turns lookup off even
    // for a function, and a dynamic method needs a docsURL although a static one does not.
    const QList<Case> cases {
        { "null docsURL, even for a function",
            [](Completion& c) {
                c.kind = QStringLiteral("function");
                c.extraData.insert("docsURL", QVariant::fromValue(nullptr));
            },
            false, false },
        { "a docsURL", [](Completion& c) { c.extraData.insert("docsURL", QStringLiteral("https://example.org/x")); }, true, true },
        { "a dynamic docsURL", [](Completion& c) { c.dynamic = true; c.extraData.insert("docsURL", QStringLiteral("x")); }, true, true },
        { "dynamic without docsURL", [](Completion& c) { c.dynamic = true; c.kind = QStringLiteral("method"); }, false, false },
        { "static method", [](Completion& c) { c.kind = QStringLiteral("method"); }, true, true },
        { "keyword", [](Completion& c) { c.kind = QStringLiteral("keyword"); }, false, false },
        { "CSS class", [](Completion& c) { c.kind = QStringLiteral("CSS class"); }, false, false },
        { "another kind", [](Completion& c) { c.kind = QStringLiteral("module"); }, true, false },
        { "no kind", {}, true, false },
        { "suppressed", [](Completion& c) { c.docsSuppressed = true; c.kind = QStringLiteral("function"); }, false, false },
    };
    for (const Case& c : cases) {
        Completion candidate;
        candidate.string = QStringLiteral("x");
        if (c.set)
            c.set(candidate);
        // Starts as true, so a row expecting false passes only if the call really writes to it.
        bool autolookup = true;
        EXPECT_EQ(controller.docsLookupAvailableForCompletion(candidate, &autolookup), c.available) << c.name;
        EXPECT_EQ(autolookup, c.autolookup) << c.name;
    }
}

TEST_F(CompletionDocsTest, AManPageAnchorMarksTheDescriptionRange)
{
    typed(QStringLiteral("ls"), 2, true);
    manPages.pages.insert(QStringLiteral("ls"), QStringLiteral("NAME\n  ls - list\nOPTIONS\n  -a  all\n"));
    // Builds a candidate whose manpage value is a page name, optionally followed by an anchor, and
    // counts the handler calls. The candidate is returned because the description and its range
    // are stored on it.
    const auto describe = [&](const QString& manpage, int* calls) {
        CompletionPtr c = Completion::withString(QStringLiteral("ls"));
        c->extraData.insert("manpage", manpage);
        EXPECT_TRUE(controller.shouldProvideDynamicDescriptionForCompletion(*c));
        controller.dynamicDescriptionForCompletion(c, [calls](const QVariant&) { ++*calls; });
        return c;
    };
    int calls = 0;
    CompletionPtr pattern = describe(QStringLiteral("ls /^OPTIONS$/"), &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pattern->extraData.value("descriptionRange").value<Range>(), Range(17, 7)) << "the line, not the word in the text";
    EXPECT_TRUE(pattern->dynamicDescription);
    EXPECT_EQ(pattern->description.value<AttributedStringValue>().qString(), manPages.pages.value("ls"));

    calls = 0;
    // Without slashes the anchor is plain text. The line after OPTIONS starts at 25, and two
    // spaces of indent put "-a" at 27.
    CompletionPtr text = describe(QStringLiteral("ls -a"), &calls);
    EXPECT_EQ(text->extraData.value("descriptionRange").value<Range>(), Range(27, 2));

    calls = 0;
    CompletionPtr missing = describe(QStringLiteral("ls /^SEE ALSO$/"), &calls);
    EXPECT_EQ(calls, 0) << "an anchor not found leaves the handler uncalled";
    EXPECT_FALSE(missing->description.isValid());

    calls = 0;
    describe(QStringLiteral("nosuchpage"), &calls);
    EXPECT_EQ(calls, 1) << "no page: the handler hears nothing found";
}

TEST_F(CompletionDocsTest, ASnippetDescriptionIsItsTextUnlessItHasOne)
{
    typed(QStringLiteral("fo"), 2, true);
    CompletionPtr snippet = Completion::withString(QStringLiteral("for"));
    snippet->kind = QStringLiteral("snippet");
    // The expected description joins the candidate's string and this insertion, with each
    // placeholder reduced to the text between its marks.
    snippet->insertion = QStringLiteral(" <#item#> in <#items#>:");
    ASSERT_TRUE(controller.shouldProvideDynamicDescriptionForCompletion(*snippet));
    QVariant described;
    controller.dynamicDescriptionForCompletion(snippet, [&](const QVariant& d) { described = d; });
    EXPECT_EQ(described.value<AttributedStringValue>().qString(), QStringLiteral("for item in items:"));

    // The first call left a computed description behind, so both fields are set by hand to stand
    // for a snippet that brings its own.
    snippet->dynamicDescription = false;
    snippet->description = QStringLiteral("Loop over items");
    EXPECT_FALSE(controller.shouldProvideDynamicDescriptionForCompletion(*snippet));
}

TEST_F(CompletionDocsTest, IgnoreHidesAPersistentErrorAndAnotherRangeShowsItOnlyAfterFiveMinutes)
{
    module->error = CompletionError { QStringLiteral("The tool is missing"), QString(), {}, true };
    typed(QStringLiteral("x = "), 4);
    EXPECT_TRUE(panel.visible) << "with no candidates, a persistent error opens the panel by itself";
    EXPECT_EQ(controller.mode(), CompletionModePanelShown);
    QList<CompletionError> errors = controller.completionErrorsIncludingSuppressed(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().identifier, QStringLiteral("ListCompletionModule"));
    // The module's error names no such action, so Ignore comes from the controller.
    ASSERT_EQ(errors.first().actions.size(), 1);
    EXPECT_EQ(errors.first().actions.first().title, QStringLiteral("Ignore"));

    controller.clearCompletions();
    // Cleared by hand, so the check below sees only what the second pass does to the panel.
    panel.visible = false;
    typed(QStringLiteral("x = 1 + "), 8);
    EXPECT_FALSE(controller.hasPersistentCompletionErrorsToPresent());
    EXPECT_FALSE(panel.visible) << "another range within five minutes";
    // Just past the 300 seconds. Nothing is typed in between, so the clock alone makes the error
    // presentable again.
    now = now.addSecs(301);
    EXPECT_TRUE(controller.hasPersistentCompletionErrorsToPresent());

    controller.completionErrorsIncludingSuppressed(false).first().actions.first().block();
    EXPECT_FALSE(controller.hasPersistentCompletionErrorsToPresent()) << "ignored for the rest of the process";
    EXPECT_TRUE(controller.completionErrorsIncludingSuppressed(false).isEmpty());
    EXPECT_EQ(controller.completionErrorsIncludingSuppressed(true).size(), 1);
    // The set is static and outlives this controller; left filled, it would keep hiding this
    // module's errors in later tests.
    CompletionController::ignoredErrorIdentifiers().clear();
}

} // namespace
} // namespace qv

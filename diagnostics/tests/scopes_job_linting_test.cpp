#include "diagnostics/scopes_job_linting.h"
#include "diagnostics/tests/lint_test_support.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/wait_until.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace qv {
namespace {

// Serves the event loop a little longer, for answers that should not come.
void settle()
{
    waitUntil([] { return false; }, 100);
}

// A job whose first run waits on its thread until released, so that the test can cancel it meanwhile.
struct HeldJob {
    std::atomic<int> runs = 0;
    std::atomic<bool> released = false;
    std::optional<QVariant> answer;
    int answers = 0;

    void start(LintableDocument& document)
    {
        lintInScopesJob(
            document,
            [this](const ImmutableScopedTextStorage& snapshot) {
                const int run = ++runs;
                while (!released)
                    QThread::msleep(1);
                return QVariantList { run, snapshotText(snapshot) };
            },
            [this](const QVariant& output) {
                ++answers;
                answer = output;
            });
    }
};

TEST(ScopesJobLinting, AJobCancelledWithoutAnEditRunsAgain)
{
    test::FakeDocument document(QStringLiteral("doc"));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("[1, 2]\n"));
    ScopedTextStorage& storage = *document.realEditor->scopedTextStorage();

    // Scopes invalidated without a change of text: the lint is not lost, it runs again.
    HeldJob kept;
    kept.start(document);
    ASSERT_TRUE(waitUntil([&] { return kept.runs == 1; }));
    storage.invalidateScopesInRange(Range(0, storage.length()), 0, nullptr);
    kept.released = true;
    ASSERT_TRUE(waitUntil([&] { return kept.answers > 0; }));
    settle();
    EXPECT_EQ(kept.answers, 1);
    EXPECT_EQ(kept.runs, 2);
    EXPECT_EQ(kept.answer->toList(), (QVariantList { 2, QStringLiteral("[1, 2]\n") }));

    // An edit: the text read is gone, the job answers with nothing and does not run again (the edit
    // brings a pass of its own).
    HeldJob edited;
    edited.start(document);
    ASSERT_TRUE(waitUntil([&] { return edited.runs == 1; }));
    storage.replaceCharactersInRange(Range(0, 0), QStringLiteral(" "));
    edited.released = true;
    ASSERT_TRUE(waitUntil([&] { return edited.answers > 0; }));
    settle();
    EXPECT_EQ(edited.answers, 1);
    EXPECT_EQ(edited.runs, 1);
    EXPECT_EQ(edited.answer->toList(), QVariantList());
}

TEST(ScopesJobLinting, ABodyThatThrowsAnswersOnceWithNothing)
{
    test::FakeDocument document(QStringLiteral("doc"));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("text\n"));
    std::atomic<int> runs = 0;
    int answers = 0;
    std::optional<QVariant> answer;
    lintInScopesJob(
        document,
        [&](const ImmutableScopedTextStorage&) -> QVariantList {
            ++runs;
            throw std::runtime_error("broken linter");
        },
        [&](const QVariant& output) {
            ++answers;
            answer = output;
        });
    ASSERT_TRUE(waitUntil([&] { return answers > 0; }));
    settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer->toList(), QVariantList());
}

} // namespace
} // namespace qv

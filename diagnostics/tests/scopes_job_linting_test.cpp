#include "diagnostics/json_linter.h"
#include "diagnostics/scopes_job_linting.h"
#include "diagnostics/tests/lint_test_support.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/wait_until.h"

#include <QRandomGenerator>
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

// A job reads the text as it was when the job started, however the user types meanwhile: valid JSON, read
// by the JSON linter's parse while blanks are typed after its commas (which keeps it valid) and the text
// is read on the main thread, is never found broken. (A job that a key cancels answers with nothing.)
TEST(ScopesJobLinting, ValidJSONIsNeverFoundBrokenWhileKeysAreTyped)
{
    test::FakeDocument document(QStringLiteral("doc"));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    QString json = QStringLiteral("[\n");
    for (int i = 0; i < 2000; ++i)
        json += QStringLiteral("  {\"name\": \"entry\", \"values\": [1, 2, 4.5, true, null], \"text\": \"w\u00f6rds \U0001F600\"},\n");
    json += QStringLiteral("  {}\n]\n");
    document.realEditor->setString(json);
    ScopedTextStorage& storage = *document.realEditor->scopedTextStorage();
    QRandomGenerator random(105);
    QStringList found;
    for (int round = 0; round < 60; ++round) {
        bool answered = false;
        lintInScopesJob(
            document,
            [](const ImmutableScopedTextStorage& snapshot) -> QVariantList {
                const QString text = snapshotText(snapshot);
                const auto record = JSONLinter::recordForFragment(text, Range(0, text.size()), false);
                return record && !isCurrentThreadCancelled() ? QVariantList { *record } : QVariantList();
            },
            [&](const QVariant& output) {
                answered = true;
                for (const QVariant& record : output.toList())
                    found.append(record.toMap().value(QStringLiteral("message")).toString());
            });
        // The job starts from the event loop; then keys come while it reads.
        QCoreApplication::processEvents();
        for (int key = 0; key < 3; ++key) {
            QThread::usleep(random.bounded(3000));
            const QString text = storage.string().substringWithRange(Range(0, storage.length()));
            Index comma = text.indexOf(QLatin1Char(','), random.bounded(int(text.size())));
            if (comma < 0)
                comma = text.indexOf(QLatin1Char(','));
            storage.replaceCharactersInRange(Range(comma + 1, 0), QStringLiteral(" "));
        }
        ASSERT_TRUE(waitUntil([&] { return answered; }));
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace qv

/*
 * Checks when a search's progress indicator appears and which label and fraction it reports. The
 * callback records what would be shown, while the tests feed updates and let real time pass in the
 * event loop.
 */
#include "find/project/pane/search_progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Shown {
    bool show;
    double value;
    QString label;
};

class SearchProgressTest : public ::testing::Test {
protected:
    // Declared before progress so that it is destroyed after it, since the callback appends to
    // this list.
    QList<Shown> shown;
    SearchProgress progress { [this](bool show, double value, const QString& label) { shown.append({ show, value, label }); } };

    // Keeps processing events while it waits; a plain sleep would hold up delayed work on this
    // thread.
    void run(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QTest::qWait(10);
    }
};

TEST_F(SearchProgressTest, AShortSearchNeverShowsTheIndicator)
{
    progress.update(-1, QStringLiteral("Searching..."), false);
    run(300);
    progress.update(-1, QString(), true);
    // Waits on after the end, to catch an indicator that appears late.
    run(700);
    for (const Shown& s : shown)
        EXPECT_FALSE(s.show);
}

TEST_F(SearchProgressTest, ALongSearchShowsTheIndicatorThenItsLabel)
{
    progress.update(0.25, QStringLiteral("Searching in src..."), false);
    run(1700);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().show);
    EXPECT_EQ(shown.first().value, -1) << "the indicator alone first";
    EXPECT_EQ(shown.last().label, QStringLiteral("Searching in src..."));
    EXPECT_EQ(shown.last().value, 0.25);
    progress.update(-1, QString(), true);
    // No waiting in between: the final update hides the indicator at once.
    EXPECT_FALSE(shown.last().show);
    EXPECT_FALSE(progress.isRunning());
}

TEST_F(SearchProgressTest, LabelsAndFractions)
{
    progress.update(0.5, QStringLiteral("Searching in a..."), false);
    // An empty label in a running search falls back to the general one.
    progress.update(-1, QString(), false);
    EXPECT_EQ(progress.label(), QStringLiteral("Searching..."));
    // 0.3 is below the 0.5 already reached, so the value stays at 0.5 until 0.7 arrives.
    progress.update(0.3, QStringLiteral("Searching in b..."), false);
    EXPECT_EQ(progress.value(), 0.5) << "the fraction never goes back";
    progress.update(0.7, QStringLiteral("Searching in b..."), false);
    EXPECT_EQ(progress.value(), 0.7);

    progress.saveLabel();
    progress.update(-1, QStringLiteral("Processing 12 matches..."), false);
    progress.restoreLabel();
    EXPECT_EQ(progress.label(), QStringLiteral("Searching in b..."));
    // The first restore used up the saved label, so a second one leaves the current label alone.
    progress.restoreLabel();
    EXPECT_EQ(progress.label(), QStringLiteral("Searching in b...")) << "nothing saved: nothing changes";
}

} // namespace
} // namespace qv

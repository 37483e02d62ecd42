/*
 * Runs real QVariantAnimations and checks the handler and progress value that AnimationCompletion
 * attaches to them. The first test drives one animation to its natural end and cuts another short,
 * collecting the handler's flags in vectors. The second needs no event loop: it places the current
 * time by hand and compares plain and eased progress.
 */
#include "foundation/animation_completion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AnimationCompletion, ReportsFinishedOnceAndStoppedEarly)
{
    QVariantAnimation ran;
    ran.setDuration(30);
    ran.setStartValue(0.0);
    ran.setEndValue(1.0);
    std::vector<bool> calls;
    AnimationCompletion::setCompletionHandler(&ran, [&](bool finished) { calls.push_back(finished); });
    ran.start();
    QElapsedTimer t;
    t.start();
    // The animation advances only while events are processed; the 5000 ms limit keeps one that
    // never finishes from hanging the test.
    while (ran.state() != QAbstractAnimation::Stopped && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ran.start();
    ran.stop(); // a second stop must not call the handler again
    EXPECT_EQ(calls, std::vector<bool>{true});
    // start() put the current time back to 0, so progress is 0 although the first run finished.
    EXPECT_DOUBLE_EQ(AnimationCompletion::progress(&ran), 0.0);

    QVariantAnimation stopped;
    stopped.setDuration(10000);
    std::vector<bool> early;
    AnimationCompletion::setCompletionHandler(&stopped, [&](bool finished) { early.push_back(finished); });
    AnimationCompletion::setCompletionHandler(&stopped, [&](bool finished) { early.push_back(!finished); });
    stopped.start();
    stopped.stop();
    EXPECT_EQ(early, std::vector<bool>{true}); // only the replacing handler ran, with "not finished"
}

TEST(AnimationCompletion, ProgressFollowsTheTimingCurve)
{
    QVariantAnimation a;
    a.setDuration(1000);
    a.setCurrentTime(500);
    EXPECT_DOUBLE_EQ(AnimationCompletion::progress(&a), 0.5);
    const TimingFunction ease = TimingFunction::easeInEaseOut();
    // The curve is symmetric about its midpoint, so half the time still gives 0.5; the table's
    // 0.25 and 0.75 entries show the easing.
    EXPECT_NEAR(AnimationCompletion::progress(&a, &ease), 0.5, 1e-6);
    a.setCurrentTime(1000);
    EXPECT_NEAR(AnimationCompletion::progress(&a, &ease), 1.0, 1e-6);

    struct Case {
        double x;
        double y;
    };
    // Reference values of the ease-in-ease-out curve.
    for (const Case c : {Case{0, 0}, Case{0.25, 0.1291}, Case{0.75, 0.8709}, Case{1, 1}})
        EXPECT_NEAR(ease.valueForX(c.x), c.y, 1e-3) << c.x;
    EXPECT_NEAR(TimingFunction::linear().valueForX(0.3), 0.3, 1e-6);
}

} // namespace
} // namespace qv

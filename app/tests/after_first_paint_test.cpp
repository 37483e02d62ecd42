#include "app/after_first_paint.h"
#include "testsupport/wait_until.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AfterFirstPaint, WorkWaitsForTheFirstPaintRunsInOrderAndLaterWorkRunsAtOnce)
{
    QStringList ran;
    runAfterFirstPaint([&ran] { ran.append(QStringLiteral("a")); }, 60000);
    runAfterFirstPaint([&ran] { ran.append(QStringLiteral("b")); }, 60000);
    // Nothing has painted: the work waits.
    EXPECT_FALSE(waitUntil([&] { return !ran.isEmpty(); }, 200));

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));

    // Once the program has painted, work no longer waits for another paint.
    window.hide();
    runAfterFirstPaint([&ran] { ran.append(QStringLiteral("c")); }, 60000);
    EXPECT_TRUE(waitUntil([&] { return ran.size() == 3; }));
}

} // namespace
} // namespace qv

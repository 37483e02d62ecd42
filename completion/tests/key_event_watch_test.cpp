#include "completion/editor/key_event_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// In a loop that never waits for events (keys sent one right after another's handling, as a fast typist's
// are on a loaded machine), work deferred until idle runs only once the keys have paused, not between two
// of them; and it does run once they have.
TEST(KeyEventWatch, WorkForIdleWaitsForAPauseInTheKeysOfALoopThatNeverWaits)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KeyEventWatch& watch = KeyEventWatch::shared();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> keys;
    qint64 ranAt = -1;
    const auto key = [&] {
        QTest::sendKeyEvent(QTest::Press, window.windowHandle(), Qt::Key_A, QStringLiteral("a"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window.windowHandle(), Qt::Key_A, QStringLiteral("a"), Qt::NoModifier);
        keys.push_back(clock.elapsed());
    };
    key();
    QObject context;
    watch.whenIdle(&context, [&] { ranAt = clock.elapsed(); });
    // Keys every few milliseconds for a while, the events handled between them without waiting.
    while (clock.elapsed() < 400) {
        key();
        const qint64 sent = clock.elapsed();
        while (clock.elapsed() - sent < 10)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    const qint64 lastKey = keys.back();
    while (ranAt < 0 && clock.elapsed() < lastKey + 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ASSERT_GE(ranAt, 0) << "the work never ran after the keys stopped";
    // However late the loop got round to it, the keys before it had paused for the while it waits.
    qint64 before = 0;
    for (const qint64 at : keys)
        if (at <= ranAt)
            before = at;
    EXPECT_GE(ranAt - before, 45) << "ran " << ranAt - before << " ms after a key";
}

} // namespace
} // namespace qv

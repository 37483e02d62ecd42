/*
 * Holds work back until a paint event passes the application-wide event filter or the fallback
 * timer fires, whichever comes first. One shared watch collects the pieces in order; when it
 * finishes, even by timeout, it marks the program as painted, and later callers post their work
 * straight to the event loop.
 */
#include "app/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace qv {

namespace {

class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(int fallbackMilliseconds)
        : QObject(QCoreApplication::instance())
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(fallbackMilliseconds, this, [this] { finish(); });
    }

    void add(std::function<void()> work) { m_work.push_back(std::move(work)); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the paint has been delivered, not inside it.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(
                this, [this] { finish(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

    static QPointer<FirstPaintWatch>& current()
    {
        static QPointer<FirstPaintWatch> watch;
        return watch;
    }
    static bool& painted()
    {
        static bool painted = false;
        return painted;
    }

private:
    void finish()
    {
        // Several paints can each queue a call before the first one runs, and the timer adds
        // another; only the first call finds this watch current.
        if (current() != this)
            return;
        current() = nullptr;
        painted() = true;
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        // The list is moved out and painted() is already true, so work that calls
        // runAfterFirstPaint() again cannot change the list being walked.
        for (const std::function<void()>& work : std::exchange(m_work, {}))
            work();
    }

    std::vector<std::function<void()>> m_work;
};

} // namespace

void runAfterFirstPaint(std::function<void()> work, int fallbackMilliseconds)
{
    if (FirstPaintWatch::painted()) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
        return;
    }
    QPointer<FirstPaintWatch>& watch = FirstPaintWatch::current();
    // Later callers join the existing watch, so the first caller's fallback time holds for all of
    // them.
    if (!watch)
        watch = new FirstPaintWatch(fallbackMilliseconds);
    watch->add(std::move(work));
}

} // namespace qv

/*
 * Gathers progress reports and passes them to a display callback at the pace of a timer. update()
 * stores the newest label and the highest value and starts the timer on the first report; tick()
 * decides from the time passed how much to show. A finishing report clears the state and hides the
 * display at once.
 */
#include "find/project/pane/search_progress.h"

#include <QMetaObject>

namespace qv {

SearchProgress::SearchProgress(Display display, QObject* parent)
    : QObject(parent)
    , m_display(std::move(display))
{
}

void SearchProgress::update(double value, const QString& label, bool finished)
{
    QMutexLocker locker(&m_lock);
    if (finished) {
        // Ticks carry the counter they were created under, so one still queued from a finished
        // search does nothing even when a new timer is running.
        ++m_finishedCounter;
        m_label.clear();
        m_value = -1;
        delete m_timer;
        m_timer = nullptr;
        m_saveStack.clear();
        locker.unlock();
        m_display(false, -1, QString());
        return;
    }
    if (m_timer && value == m_value && label == m_label)
        return;
    m_label = !m_label.isEmpty() && label.isEmpty() ? QStringLiteral("Searching...") : label;
    if (value > m_value)
        m_value = value;
    if (!m_timer) {
        m_started.invalidate();
        m_timer = new QTimer(this);
        m_timer->setInterval(TimerInterval);
        const quint64 counter = m_finishedCounter;
        connect(m_timer, &QTimer::timeout, this, [this, counter] { tick(counter); });
        m_timer->start();
        // This early tick only starts the clock. Later ones at about 500 and 1000 ms show the
        // indicator alone, and the one at 1500 ms adds value and label.
        QMetaObject::invokeMethod(this, [this, counter] { tick(counter); }, Qt::QueuedConnection);
    }
}

void SearchProgress::tick(quint64 finishedCounter)
{
    QMutexLocker locker(&m_lock);
    if (!m_timer || finishedCounter != m_finishedCounter)
        return;
    if (!m_started.isValid())
        m_started.start();
    const qint64 elapsed = m_started.elapsed();
    if (elapsed < TimerInterval * 9 / 10)
        return;
    if (elapsed <= TimerInterval * 21 / 10) {
        locker.unlock();
        m_display(true, -1, QString());
        return;
    }
    const double value = m_value;
    const QString label = m_label;
    locker.unlock();
    m_display(true, value, label);
}

// Goes through tick(), so its time limits apply here too.
void SearchProgress::fireNow()
{
    QMutexLocker locker(&m_lock);
    if (!m_timer)
        return;
    const quint64 counter = m_finishedCounter;
    locker.unlock();
    tick(counter);
}

void SearchProgress::saveLabel()
{
    QMutexLocker locker(&m_lock);
    m_saveStack.append(m_label);
}

void SearchProgress::restoreLabel()
{
    QMutexLocker locker(&m_lock);
    if (m_saveStack.isEmpty())
        return;
    const QString label = m_saveStack.takeLast();
    // The stored value is at least -1, so passing -1 leaves the fraction alone. The nested call
    // locks again, which needs the recursive mutex.
    if (label != m_label)
        update(-1, label, false);
}

double SearchProgress::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

QString SearchProgress::label() const
{
    QMutexLocker locker(&m_lock);
    return m_label;
}

bool SearchProgress::isRunning() const
{
    QMutexLocker locker(&m_lock);
    return m_timer != nullptr;
}

} // namespace qv

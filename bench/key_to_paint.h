#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace qv::bench {

// A key as the user gives it: the event is posted to the top-level window, which hands it to its focus
// widget, and the time runs until a paint of `painted` that shows it: one that comes after the key
// changed the text and whose region covers the caret's row (or any paint after the change, when the view
// no longer shows the caret's row). Two ends are kept: the end of the event loop's turn that painted it
// (what timeKey() answers: work the turn ran after the paint counts too), and the end of the paint
// itself, once the window's paint and flush are done (paintEndMs(): the first other event the
// application delivers after the paint, or the end of the turn when none comes).
class KeyToPaint : public QObject {
public:
    // textLength answers the text's length; caretRow the caret's row in `painted`'s coordinates.
    KeyToPaint(QWidget* focus, QWidget* painted, std::function<qsizetype()> textLength, std::function<QRect()> caretRow)
        : m_focus(focus)
        , m_painted(painted)
        , m_textLength(std::move(textLength))
        , m_caretRow(std::move(caretRow))
    {
        // The application's filter sees the key, the paints and whatever the loop delivers after them.
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Posts the key and serves the event loop until a paint shows it or `timeoutMs` pass; answers the
    // milliseconds from posting to that paint, or a negative number when none came in time.
    double type(std::unique_ptr<QKeyEvent> key, int timeoutMs = 5000)
    {
        QKeyEvent* posted = key.release();
        return timeKey([&] { QCoreApplication::postEvent(m_focus->window()->windowHandle(), posted); }, timeoutMs);
    }

    // The same for a key that `deliver` hands to the window system (QTest::sendKeyEvent): the time runs
    // from the call, the key's own handling included, to the end of the paint that shows it.
    double timeKey(const std::function<void()>& deliver, int timeoutMs = 5000)
    {
        m_focus->setFocus();
        m_lengthBefore = m_textLength();
        m_delivered = false;
        m_shown = false;
        m_paintEndNs = -1;
        m_timer.start();
        deliver();
        while (!m_shown && m_timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!m_shown) {
            m_paintEndMs = -1;
            return -1;
        }
        const qint64 turnEndNs = m_timer.nsecsElapsed();
        m_paintEndMs = double(m_paintEndNs >= 0 ? m_paintEndNs : turnEndNs) / 1e6;
        return double(turnEndNs) / 1e6;
    }

    // For the last key timed: the milliseconds to the end of the paint that showed it, or a negative
    // number when none came in time.
    double paintEndMs() const { return m_paintEndMs; }

    // Whether the last key reached the focus widget through the window.
    bool delivered() const { return m_delivered; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window paints its widgets and flushes them in one go: the next event of any other kind
        // comes after that.
        if (m_shown && m_paintEndNs < 0 && event->type() != QEvent::Paint)
            m_paintEndNs = m_timer.nsecsElapsed();
        if (watched == m_focus && event->type() == QEvent::KeyPress)
            m_delivered = true;
        if (watched == m_painted && event->type() == QEvent::Paint && m_delivered && !m_shown
            && m_textLength() != m_lengthBefore) {
            // A caret the view no longer shows (the view moved away from it) cannot be waited for: the
            // first paint after the change is what the user sees of the key.
            const QRect row = m_caretRow();
            m_shown = !row.intersects(m_painted->rect()) || static_cast<QPaintEvent*>(event)->region().intersects(row);
        }
        return false;
    }

private:
    QWidget* m_focus;
    QWidget* m_painted;
    std::function<qsizetype()> m_textLength;
    std::function<QRect()> m_caretRow;
    qsizetype m_lengthBefore = 0;
    bool m_delivered = false;
    bool m_shown = false;
    QElapsedTimer m_timer;
    qint64 m_paintEndNs = -1;
    double m_paintEndMs = -1;
};

} // namespace qv::bench

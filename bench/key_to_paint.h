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
// no longer shows the caret's row).
class KeyToPaint : public QObject {
public:
    // textLength answers the text's length; caretRow the caret's row in `painted`'s coordinates.
    KeyToPaint(QWidget* focus, QWidget* painted, std::function<qsizetype()> textLength, std::function<QRect()> caretRow)
        : m_focus(focus)
        , m_painted(painted)
        , m_textLength(std::move(textLength))
        , m_caretRow(std::move(caretRow))
    {
        m_focus->installEventFilter(this);
        if (m_painted != m_focus)
            m_painted->installEventFilter(this);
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
        QElapsedTimer timer;
        timer.start();
        deliver();
        while (!m_shown && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return m_shown ? double(timer.nsecsElapsed()) / 1e6 : -1;
    }

    // Whether the last key reached the focus widget through the window.
    bool delivered() const { return m_delivered; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
};

} // namespace qv::bench

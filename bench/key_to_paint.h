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
// changed the text and whose region covers the caret's row.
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
        m_focus->setFocus();
        m_lengthBefore = m_textLength();
        m_delivered = false;
        m_shown = false;
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::postEvent(m_focus->window()->windowHandle(), key.release());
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
            && m_textLength() != m_lengthBefore)
            m_shown = static_cast<QPaintEvent*>(event)->region().intersects(m_caretRow());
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

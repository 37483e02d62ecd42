/*
 * Times how long ago the application last got a key, mouse press, wheel turn or input-method
 * event: one event filter on the application object restarts a timer that callers read.
 */
#include "platform/input_pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

namespace qv {

namespace {

class InputPause : public QObject {
public:
    static InputPause& shared()
    {
        // Goes null when the application object, its parent, is destroyed, so a later application
        // object gets a new watcher.
        static QPointer<InputPause> watcher;
        if (!watcher) {
            watcher = new InputPause(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watcher);
        }
        return *watcher;
    }

    qint64 millisecondsSinceInput() const { return m_sinceInput.elapsed(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            m_sinceInput.restart();
            break;
        default:
            break;
        }
        // Lets the event go on to its receiver.
        return false;
    }

private:
    explicit InputPause(QObject* parent)
        : QObject(parent)
    {
        m_sinceInput.start();
    }

    QElapsedTimer m_sinceInput;
};

} // namespace

qint64 millisecondsSinceInput()
{
    return InputPause::shared().millisecondsSinceInput();
}

} // namespace qv

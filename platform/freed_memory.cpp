#include "platform/freed_memory.h"

#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

namespace {

// Long enough for the work that asked to settle (the next pieces of a parse, the attributes after an
// invalidation), short next to a person's pause.
constexpr int Delay = 500;

std::atomic<bool> pending { false };

// The time since the application last saw a person's input. The allocator holds its heap's lock while it
// gives pages back, for tens of milliseconds after a large file, and a key typed meanwhile waits for it:
// the pages go back only once the input has paused.
class InputPause : public QObject {
public:
    // Main thread, with an application object.
    static InputPause& shared()
    {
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

#if defined(__GLIBC__)
// Main thread: trims once the input has paused for Delay.
void trimAfterAPause()
{
    const qint64 since = InputPause::shared().millisecondsSinceInput();
    if (since < Delay) {
        QTimer::singleShot(int(Delay - since), QCoreApplication::instance(), trimAfterAPause);
        return;
    }
    // Cleared first: what is freed while the trim runs asks for another.
    pending = false;
    startOnThreadPool(*QThreadPool::globalInstance(), [] { malloc_trim(0); });
}
#endif

} // namespace

void returnFreedMemorySoon()
{
#if defined(__GLIBC__)
    if (!QCoreApplication::instance() || pending.exchange(true))
        return;
    runOnMainThread([] {
        InputPause::shared();
        QTimer::singleShot(Delay, QCoreApplication::instance(), trimAfterAPause);
    });
#endif
}

} // namespace qv

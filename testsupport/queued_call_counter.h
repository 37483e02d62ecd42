#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace qv::test {

// Counts the queued calls the event loop delivers while it lives (each one woke the loop).
class QueuedCallCounter : public QObject {
public:
    QueuedCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        calls += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
    int calls = 0;
};

} // namespace qv::test

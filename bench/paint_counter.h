#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace qv::bench {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    // Runs the event loop until the widget has painted again (or nothing more happens).
    void waitForPaint()
    {
        const int before = paints;
        for (int i = 0; i < 200 && paints == before; ++i)
            QCoreApplication::processEvents();
    }
    int paints = 0;
};

} // namespace qv::bench

#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace qv {

class DebugController;

// The debugger's controls in the console's toolbar: run or pause, step over, step in and step out, and a
// two-segment view control that shows or hides the stack and variables (segment 0) and the console text
// (segment 1). The controller enables them and sets their looks. Main thread.
class DebuggerBar : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerBar(DebugController& controller, QWidget* parent = nullptr);

    QToolButton* runPauseButton() const { return m_runPause; }
    QToolButton* stepOverButton() const { return m_stepOver; }
    QToolButton* stepInButton() const { return m_stepIn; }
    QToolButton* stepOutButton() const { return m_stepOut; }
    // Segment 0 or 1 of the view control; a checked segment shows its view.
    QToolButton* viewControlSegment(int segment) const { return segment == 0 ? m_left : m_right; }

private:
    QToolButton* addButton(const QString& image, const QString& tooltip, const QString& name);

    QPointer<DebugController> m_controller;
    QToolButton* m_runPause = nullptr;
    QToolButton* m_stepOver = nullptr;
    QToolButton* m_stepIn = nullptr;
    QToolButton* m_stepOut = nullptr;
    QToolButton* m_left = nullptr;
    QToolButton* m_right = nullptr;
};

} // namespace qv

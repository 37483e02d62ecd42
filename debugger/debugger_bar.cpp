/*
 * Builds the row of debugger controls and passes clicks on to the controller. The constructor lays
 * out four step buttons made by addButton() and then a pair of checkable segments; each click
 * handler makes one call on the controller and changes nothing else in the bar. The step buttons
 * start out disabled and the segments checked, so the bar relies on code outside it, working
 * through the accessors, to bring the buttons into line with the state of the program.
 */
#include "debugger/debugger_bar.h"

#include "controls/drawn_image.h"
#include "debugger/debug_controller.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace qv {

DebuggerBar::DebuggerBar(DebugController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
{
    setObjectName(QStringLiteral("debuggerBar"));
    // Passing `this` installs the row as the widget's layout. It has to exist before the first
    // addButton() call, which adds to layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_runPause = addButton(QStringLiteral("DebuggerBarRun"), QStringLiteral("Continue Execution"),
        QStringLiteral("debuggerRunPauseButton"));
    m_stepOver = addButton(QStringLiteral("DebuggerBarStepOver"), QStringLiteral("Step Over"),
        QStringLiteral("debuggerStepOverButton"));
    m_stepIn = addButton(QStringLiteral("DebuggerBarStepIn"), QStringLiteral("Step In"), QStringLiteral("debuggerStepInButton"));
    m_stepOut
        = addButton(QStringLiteral("DebuggerBarStepOut"), QStringLiteral("Step Out"), QStringLiteral("debuggerStepOutButton"));
    // m_controller is a QPointer, so a click that comes after the controller is gone does nothing.
    connect(m_runPause, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->debuggerRunPause();
    });
    connect(m_stepOver, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->stepOver();
    });
    connect(m_stepIn, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->stepIn();
    });
    connect(m_stepOut, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->stepOut();
    });

    // Two segments side by side, each on while its view shows.
    auto* control = new QWidget(this);
    control->setObjectName(QStringLiteral("debuggerViewControl"));
    auto* segments = new QHBoxLayout(control);
    segments->setContentsMargins(6, 0, 0, 0);
    segments->setSpacing(0);
    for (int segment : { 0, 1 }) {
        auto* button = new QToolButton(control);
        button->setObjectName(segment == 0 ? QStringLiteral("debuggerViewControlLeft") : QStringLiteral("debuggerViewControlRight"));
        button->setCheckable(true);
        button->setChecked(true);
        button->setAutoRaise(true);
        // A checkable button flips its state before clicked is emitted, so the controller already
        // finds the new checked state of the segment.
        connect(button, &QToolButton::clicked, this, [this, segment] {
            if (m_controller)
                m_controller->debuggerViewControlClicked(segment);
        });
        segments->addWidget(button);
        (segment == 0 ? m_left : m_right) = button;
    }
    row->addWidget(control);
}

QToolButton* DebuggerBar::addButton(const QString& image, const QString& tooltip, const QString& name)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    if (const auto drawn = imageNamed(image))
        button->setIcon(drawn->icon());
    // Stays disabled until someone enables it through the accessors.
    button->setEnabled(false);
    layout()->addWidget(button);
    return button;
}

} // namespace qv

// The pane's run, pause and step buttons, its view control, and what shows the console and the log.
#include "debugger/debug_controller.h"

#include "controls/drawn_image.h"
#include "debugger/debugger_bar.h"
#include "debugger/debugger_hover.h"
#include "run/console.h"
#include "run/console_split_view.h"
#include "run/runner.h"

#include <QToolButton>

namespace qv {

namespace {

// Sets the debugger bar's buttons from the paused state and shows or hides the two sides of the
// console's split view. The split is reached by a cast that gives null when the runner has no
// console or one of another kind, so callers test it, as they test m_bar. Enabling goes through
// setRunPauseEnabled and setStepEnabled, and validateDebuggerAction reads the buttons back, so
// that actions and buttons agree.
ConsoleSplitView* splitViewOf(Runner& runner)
{
    auto* console = dynamic_cast<Console*>(runner.console());
    return console ? console->splitView() : nullptr;
}

} // namespace

DebuggerBar* DebugController::bar() const
{
    // A QPointer, so this turns null by itself once the bar is destroyed.
    return m_bar;
}

void DebugController::updateButtonsIsPaused(bool paused)
{
    if (paused) {
        setRunPauseEnabled(true);
        setStepEnabled(true);
    } else {
        // The running look can only turn this control off, and only after the launch; before it,
        // the control keeps its state.
        if (m_didLaunch && !canDoUserPause())
            setRunPauseEnabled(false);
        setStepEnabled(false);
    }
    if (!m_bar)
        return;
    QToolButton* button = m_bar->runPauseButton();
    button->setToolTip(paused ? QStringLiteral("Continue Execution") : QStringLiteral("Pause Execution"));
    if (const auto image = imageNamed(paused ? QStringLiteral("DebuggerBarRun") : QStringLiteral("DebuggerBarPause")))
        button->setIcon(image->icon());
}

void DebugController::setStepEnabled(bool enabled)
{
    if (!m_bar)
        return;
    for (QToolButton* button : { m_bar->stepOverButton(), m_bar->stepInButton(), m_bar->stepOutButton() })
        button->setEnabled(enabled);
}

void DebugController::setRunPauseEnabled(bool enabled)
{
    // Enabling is a request: it is refused while the interface looks running and the program
    // cannot be paused. m_userInterfacePaused must therefore be set before the paused look is
    // asked for, or the continue button could stay off.
    if (enabled && !m_userInterfacePaused && !canDoUserPause())
        enabled = false;
    if (m_bar)
        m_bar->runPauseButton()->setEnabled(enabled);
}

bool DebugController::validateDebuggerAction(const QString& action) const
{
    if (!m_promptProcess)
        return false;
    if (m_bar) {
        if (action == QLatin1String("debuggerRunPause:"))
            return m_bar->runPauseButton()->isEnabled();
        // Every action other than run/pause is answered by the step-over button, which can stand
        // for all three because setStepEnabled switches them together.
        return m_bar->stepOverButton()->isEnabled();
    }
    // Without a bar the same answer comes from the state: continuing needs the paused look,
    // pausing needs a launched program that can be paused.
    if (action == QLatin1String("debuggerRunPause:"))
        return m_userInterfacePaused || (m_didLaunch && canDoUserPause());
    return m_userInterfacePaused;
}

void DebugController::debuggerViewControlClicked(int segment)
{
    ConsoleSplitView* split = splitViewOf(m_runner);
    if (!split)
        return;
    if (segment == 0) {
        // Read before anything changes, since both the suppression and the new state derive from
        // it. A visible view clicked while paused gets suppressed and collapsed; a collapsed one
        // gets neither.
        const bool collapsed = split->isDebuggerViewCollapsed();
        // Hidden while paused, it stays hidden at the next stops; hidden while running, it comes back.
        split->setDebuggerViewSuppressed(!collapsed && m_userInterfacePaused);
        split->setConsoleViewSuppressed(false);
        split->setDebuggerViewCollapsed(!collapsed);
    } else {
        const bool collapsed = split->isConsoleViewCollapsed();
        // Unlike the stack and variables, hiding the console text suppresses it whether the
        // program is paused or running.
        split->setConsoleViewSuppressed(!collapsed);
        split->setDebuggerViewSuppressed(false);
        split->setConsoleViewCollapsed(!collapsed);
    }
    // The segments say what the split shows, whatever it refused.
    setLeftViewControlSegmentOn(!split->isDebuggerViewCollapsed());
    setRightViewControlSegmentOn(!split->isConsoleViewCollapsed());
}

void DebugController::setLeftViewControlSegmentOn(bool on)
{
    if (!m_bar)
        return;
    QToolButton* segment = m_bar->viewControlSegment(0);
    segment->setChecked(on);
    segment->setToolTip(on ? QStringLiteral("Hide Stack and Variables") : QStringLiteral("Show Stack and Variables"));
}

void DebugController::setRightViewControlSegmentOn(bool on)
{
    if (!m_bar)
        return;
    QToolButton* segment = m_bar->viewControlSegment(1);
    segment->setChecked(on);
    segment->setToolTip(on ? QStringLiteral("Hide Console Text") : QStringLiteral("Show Console Text"));
}

void DebugController::updateViewControlImages()
{
    ConsoleSplitView* split = splitViewOf(m_runner);
    if (!m_bar || !split)
        return;
    // A vertical divider puts the two sides left and right; otherwise they lie top and bottom, and
    // the segment images follow.
    const bool sideBySide = split->isVertical();
    const QString names[2] = { sideBySide ? QStringLiteral("YTViewControlSmallLeft") : QStringLiteral("YTViewControlSmallTop"),
        sideBySide ? QStringLiteral("YTViewControlSmallRight") : QStringLiteral("YTViewControlSmallBottom") };
    for (int segment : { 0, 1 }) {
        QToolButton* button = m_bar->viewControlSegment(segment);
        // Set even when no image of that name is found, so the property always tells which one was
        // wanted.
        button->setProperty("imageName", names[segment]);
        if (const auto image = imageNamed(names[segment]))
            button->setIcon(image->icon());
    }
}

void DebugController::showConsoleArea()
{
    if (!m_documents)
        return;
    // The other file's console is used only while that file is still open; an empty path stands
    // for the debugged document.
    if (!m_alternateFile.isEmpty() && m_documents->isFileOpen(m_alternateFile))
        m_documents->showConsole(m_alternateFile);
    else
        m_documents->showConsole(QString());
}

void DebugController::showConsoleText()
{
    showConsoleArea();
    if (ConsoleSplitView* split = splitViewOf(m_runner)) {
        split->setConsoleViewSuppressed(false);
        split->setConsoleViewCollapsed(false);
    }
}

void DebugController::showVariablesView()
{
    showConsoleArea();
    if (ConsoleSplitView* split = splitViewOf(m_runner)) {
        // Without lifting the suppression, a view the user hid while paused would stay hidden at
        // the next stops.
        split->setDebuggerViewSuppressed(false);
        split->setDebuggerViewCollapsed(false);
    }
}

void DebugController::showDebuggerLog()
{
    // Cleared first, so that the log does not follow the program's earlier output.
    if (RunnerConsole* console = m_runner.console())
        console->clear();
    // Goes to the debugged document even when an alternate file is open, unlike showConsoleArea.
    if (m_documents)
        m_documents->showConsole(QString());
    DebuggerLog& log = m_script->log();
    // The explanation is written into the log itself, so the text read below includes it.
    if (log.text().isEmpty())
        log.append(m_didLaunch ? QStringLiteral("Debugger Log: No data received from debugger process.")
                               : QStringLiteral("Debugger Log: Debugger failed to launch."));
    appendToConsole(log.text(), QStringLiteral("console.debugger.log.user-requested"));
}

RunnerConsole* DebugController::runnerConsole() const
{
    return m_runner.console();
}

void DebugController::toggleHoverVariables()
{
    DebuggerHover::toggleEnabled();
    m_hover->clearHover();
}

// Bypasses the command queue: the text enters no history, raises no awaiting count and has no
// answer handler. Without a debugger process it is dropped.
void DebugController::sendInput(const QString& text)
{
    if (m_promptProcess)
        m_promptProcess->sendDirectInputChars(text);
}

} // namespace qv

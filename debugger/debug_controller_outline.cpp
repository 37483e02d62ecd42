// What the pane's outlines ask of the controller: how deep listings go for the expanded containers, the
// brief wait for members the user expands, the actions on a variable and following frames by document.
#include "debugger/debug_controller.h"

#include "debugger/debugger_variable_actions.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/runner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace qv {

namespace {

// Serves the outlines of variables and frames. Expanded containers determine how deep the next
// variables listing must go, and variablesWillUserExpand waits briefly for the members that are
// still missing. Actions on a variable ask the script for a debugger command and enter it in the
// console. The display toggles keep user defaults, the script's environment and the cached
// variables command in step, while selectStackFrameForFile makes the selected frame follow the
// document in front.
const QString IndexKey = QStringLiteral("index");
const QString FileKey = QStringLiteral("file");

// Both parts are filled in one arg call, so a percent sign in the first is not taken for a
// placeholder. With "print" the scope ends in "print.debugger." and the debugger's name.
QString generatedScope(const QString& action, const QString& debugger)
{
    return QStringLiteral("console.command.generated.sent.%1.debugger.%2").arg(action, debugger);
}

} // namespace

// Counts the levels of the deepest container that is really visible. For "a", "a/b" and "c/d" the
// result is 2: "a/b" has its parent expanded, but "c" is missing, so "c/d" does not count. An
// empty set gives 0.
quint64 DebugController::depthNeeded(const QSet<QString>& expanded)
{
    quint64 deepest = 0;
    for (const QString& identifier : expanded) {
        quint64 levels = 1;
        QString prefix = identifier;
        bool reachable = true;
        // Cuts one path part per round: "a/b/c" checks "a/b", then "a", and reaches 3 levels. A
        // slash at position 0 ends the loop, so no empty prefix is looked up.
        for (qsizetype slash = prefix.lastIndexOf(QLatin1Char('/')); slash > 0; slash = prefix.lastIndexOf(QLatin1Char('/'))) {
            prefix.truncate(slash);
            // Inside a collapsed container: its members are not shown, whatever their own state.
            if (!expanded.contains(prefix)) {
                reachable = false;
                break;
            }
            ++levels;
        }
        if (reachable)
            deepest = std::max(deepest, levels);
    }
    return deepest;
}

// Fetches members just before a container opens. It acts only if the sole child is a placeholder
// and the new depth exceeds the one already requested.
void DebugController::variablesWillUserExpand(const DebuggerVariable& container)
{
    const DebuggerVariables& members = container.children();
    if (members.size() != 1)
        return;
    // The container is added to a copy, so the depth can be worked out as if it were already
    // expanded.
    QSet<QString> withContainer = m_expandedVariables;
    withContainer.insert(container.identifier);
    const quint64 depth = depthNeeded(withContainer);
    if (depth <= m_activeVariablesDepth || !members.first()->isPlaceholder())
        return;
    requestVariablesUpdateWithDepth(depth);
    // setJSONVariables sets this when it takes a reply; clearing it keeps an earlier reply from
    // ending the wait.
    m_variablesDidUpdateForExpansion = false;
    // Bounded: the debugger's output is taken directly, without running the event loop.
    QElapsedTimer waited;
    waited.start();
    int sleep = 10;
    // Pauses double from 10 ms to 20, 40 and so on, each cut to the time left. The wait also ends
    // if the prompt process goes away; members that come later arrive as a normal update.
    while (!m_variablesDidUpdateForExpansion && waited.elapsed() < ExpansionWaitMs && m_promptProcess) {
        QThread::msleep(std::min<qint64>(sleep, ExpansionWaitMs - waited.elapsed()));
        sleep *= 2;
        m_promptProcess->flush();
    }
}

void DebugController::printVariable(const DebuggerVariables& path)
{
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto* console = dynamic_cast<Console*>(m_runner.console());
    const QString command = m_script->run(variableActionArguments(QStringLiteral("print"), path)).value_or(QString()).trimmed();
    if (!console)
        return;
    // If the script has no print command, the value already held is written to the console as
    // text.
    if (!command.isEmpty())
        console->enterDebuggerCommand(command, { generatedScope(QStringLiteral("print"), debugger()) });
    else
        console->appendString(plainTextValueOfVariable(*path.last()),
            { QStringLiteral("console.debugger.variable-description.debugger.") + debugger() }, true);
}

// Asks the script for a "set" command with an empty value just to see whether it offers one; the
// command is not sent.
bool DebugController::canSetVariable(const DebuggerVariables& path)
{
    return !path.isEmpty()
        && !m_script->run(variableActionArguments(QStringLiteral("set"), path, QString())).value_or(QString()).trimmed().isEmpty();
}

void DebugController::setVariableValue(const DebuggerVariables& path, const QString& text)
{
    if (path.isEmpty())
        return;
    // The last element of the path is the variable itself. Empty text for a container also counts
    // as no edit.
    const DebuggerVariable& variable = *path.last();
    // An edit that changed nothing sends nothing.
    if ((variable.value == DebuggerVariable::Value(text)) || (text.isEmpty() && variable.isContainer())
        || text == variable.editString)
        return;
    const QString command
        = m_script->run(variableActionArguments(QStringLiteral("set"), path, text)).value_or(QString()).trimmed();
    auto* console = dynamic_cast<Console*>(m_runner.console());
    if (command.isEmpty() || !console) {
        QApplication::beep();
        return;
    }
    console->enterDebuggerCommand(command, { generatedScope(QStringLiteral("set"), debugger()) });
}

// An empty result means there is nothing to watch or the script offers no command; watchVariable
// then beeps.
QString DebugController::watchCommand(const DebuggerVariables& path)
{
    return path.isEmpty() ? QString()
                          : m_script->run(variableActionArguments(QStringLiteral("watch"), path)).value_or(QString()).trimmed();
}

void DebugController::watchVariable(const DebuggerVariables& path)
{
    const QString command = watchCommand(path);
    auto* console = dynamic_cast<Console*>(m_runner.console());
    if (command.isEmpty() || !console) {
        QApplication::beep();
        return;
    }
    console->enterDebuggerCommand(command, { generatedScope(QStringLiteral("watch"), debugger()) });
}

namespace {

// Stores a per-debugger flag in the dictionary default and the script's environment entry.
void storeDebuggerFlag(DebuggerScript& script, const QString& debugger, const QString& key, const QString& variable, bool on)
{
    // Without a debugger name there is no key to store under, so only the environment changes.
    if (!debugger.isEmpty()) {
        // The whole dictionary is read, changed and written back, which keeps the flags of other
        // debuggers.
        QVariantMap perDebugger = UserDefaults::standard().objectForKey(key).toMap();
        perDebugger.insert(debugger, on);
        UserDefaults::standard().setObject(perDebugger, key);
    }
    // The environment is replaced as a whole, so the other entries are copied first; if there was
    // none, it starts empty.
    DebuggerScript::Environment environment = script.environment().value_or(DebuggerScript::Environment());
    environment.insert(variable, on ? QStringLiteral("1") : QStringLiteral("0"));
    script.setEnvironment(environment);
}

} // namespace

void DebugController::toggleShowTypes()
{
    m_variablesDisplayTypes = !m_variablesDisplayTypes;
    // The cached command was made under the old environment. Clearing it makes the next request
    // run the script again even at the same depth.
    m_variablesCommand.clear();
    storeDebuggerFlag(*m_script, debugger(), QStringLiteral("DebuggerVariablesDisplayTypes"),
        QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_TYPES"), m_variablesDisplayTypes);
    // Types come with every listing: only their display changes.
    Q_EMIT variablesDisplayChanged();
}

void DebugController::toggleShowAllVariables()
{
    m_variablesShowAll = !m_variablesShowAll;
    m_variablesCommand.clear();
    storeDebuggerFlag(*m_script, debugger(), QStringLiteral("DebuggerVariablesShowAll"),
        QStringLiteral("QV_DEBUGGER_VARIABLES_SHOW_ALL"), m_variablesShowAll);
    // Comes after the flag is stored, so the script builds its command with the new setting.
    requestVariablesUpdate();
}

void DebugController::setVariablesSortMode(int mode)
{
    // Must come before sorting, because sortVariablesArray reads the mode from the defaults.
    UserDefaults::standard().setInteger(mode, QStringLiteral("DebuggerVariablesSortMode"));
    sortVariablesArray();
    Q_EMIT variablesChanged(DebuggerVariablesChange { true, {} });
    DebuggerScript::Environment environment = m_script->environment().value_or(DebuggerScript::Environment());
    environment.insert(QStringLiteral("QV_DEBUGGER_VARIABLES_SORT_MODE"), QString::number(mode));
    m_script->setEnvironment(environment);
}

void DebugController::toggleDisplayVariables()
{
    m_dontDisplayVariables = !m_dontDisplayVariables;
    // Hiding empties the list at once, and requestVariablesUpdateWithDepth sends nothing while the
    // flag is set. Showing again asks for a fresh listing, but only during a pause.
    if (m_dontDisplayVariables) {
        m_variables.clear();
        m_activeVariablesDepth = 0;
        Q_EMIT variablesChanged(DebuggerVariablesChange { true, {} });
    } else if (m_paused) {
        requestVariablesUpdate();
    }
}

void DebugController::showCurrentFrameDocument()
{
    if (!m_lastLocation || !m_documents)
        return;
    // The document of the current frame is preferred while paused; otherwise the one marked by
    // substituteFrame is used. An empty string is a valid value and means the debugged document.
    const std::optional<QString> document
        = m_paused && m_lastLocation->document ? m_lastLocation->document : m_lastLocation->highlightedLineDocument;
    if (document)
        m_documents->showHighlightedLine(*document);
}

std::optional<DebuggerFrame> DebugController::stackFrameForFile(const QString& filePath) const
{
    for (const DebuggerStackThread& thread : m_stack) {
        for (const DebuggerFrame& frame : thread.frames) {
            const QString file = frame.value(FileKey).toString();
            // Frames without a file are skipped, so the first match in stack order has a real
            // path.
            if (!file.isEmpty() && filePathFromDebuggerIsEqualToPath(file, filePath))
                return frame;
        }
    }
    return std::nullopt;
}

void DebugController::selectStackFrameForFile(const std::optional<QString>& filePath)
{
    // Does nothing while setLocations is marking documents, while the program runs, or while
    // another frame selection is under way.
    if (m_disableStackSwitching || !m_paused || m_selectingFrameForFile)
        return;
    // No value means the debugged file, which may itself have no path yet.
    const QString path = filePath.value_or(m_filePath);
    if (path.isEmpty())
        return;
    for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
        for (const DebuggerFrame& frame : thread.frames) {
            // A selected frame that is already in this file stays selected. If frames 0 and 3
            // share the file and 3 is selected, the search below would jump to 0.
            if (frame.value(IndexKey).toInteger(-2) == m_selectedFrameIndex
                && filePathFromDebuggerIsEqualToPath(frame.value(FileKey).toString(), path))
                return;
        }
    }
    const std::optional<DebuggerFrame> frame = stackFrameForFile(path);
    if (!frame)
        return;
    // Selecting the frame shows its document, which must not select again.
    m_selectingFrameForFile = true;
    const bool selected = selectStackFrame(*frame);
    m_selectingFrameForFile = false;
    if (selected) {
        // The list shows the choice at once, without waiting for the debugger's next answer.
        m_selectedFrameIndex = frame->value(IndexKey).toInteger(-1);
        Q_EMIT stackChanged();
    }
}

} // namespace qv

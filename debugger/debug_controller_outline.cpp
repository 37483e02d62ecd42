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

const QString IndexKey = QStringLiteral("index");
const QString FileKey = QStringLiteral("file");

QString generatedScope(const QString& action, const QString& debugger)
{
    return QStringLiteral("console.command.generated.sent.%1.debugger.%2").arg(action, debugger);
}

} // namespace

quint64 DebugController::depthNeeded(const QSet<QString>& expanded)
{
    quint64 deepest = 0;
    for (const QString& identifier : expanded) {
        quint64 levels = 1;
        QString prefix = identifier;
        bool reachable = true;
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

bool DebugController::variablesDisplayTypes() const
{
    const QVariantMap perDebugger
        = UserDefaults::standard().objectForKey(QStringLiteral("DebuggerVariablesDisplayTypes")).toMap();
    return perDebugger.value(debugger(), true).toBool();
}

void DebugController::variablesWillUserExpand(const DebuggerVariable& container)
{
    const DebuggerVariables& members = container.children();
    if (members.size() != 1)
        return;
    QSet<QString> withContainer = m_expandedVariables;
    withContainer.insert(container.identifier);
    const quint64 depth = depthNeeded(withContainer);
    if (depth <= m_activeVariablesDepth || !members.first()->isPlaceholder())
        return;
    requestVariablesUpdateWithDepth(depth);
    m_variablesDidUpdateForExpansion = false;
    // Bounded: the debugger's output is taken directly, without running the event loop.
    QElapsedTimer waited;
    waited.start();
    int sleep = 10;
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
    if (!command.isEmpty())
        console->enterDebuggerCommand(command, { generatedScope(QStringLiteral("print"), debugger()) });
    else
        console->appendString(plainTextValueOfVariable(*path.last()),
            { QStringLiteral("console.debugger.variable-description.debugger.") + debugger() }, true);
}

bool DebugController::canSetVariable(const DebuggerVariables& path)
{
    return !path.isEmpty()
        && !m_script->run(variableActionArguments(QStringLiteral("set"), path, QString())).value_or(QString()).trimmed().isEmpty();
}

void DebugController::setVariableValue(const DebuggerVariables& path, const QString& text)
{
    if (path.isEmpty())
        return;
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

void DebugController::showCurrentFrameDocument()
{
    if (!m_lastLocation || !m_documents)
        return;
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
            if (!file.isEmpty() && filePathFromDebuggerIsEqualToPath(file, filePath))
                return frame;
        }
    }
    return std::nullopt;
}

void DebugController::selectStackFrameForFile(const std::optional<QString>& filePath)
{
    if (m_disableStackSwitching || !m_paused || m_selectingFrameForFile)
        return;
    const QString path = filePath.value_or(m_filePath);
    if (path.isEmpty())
        return;
    for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
        for (const DebuggerFrame& frame : thread.frames) {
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
        m_selectedFrameIndex = frame->value(IndexKey).toInteger(-1);
        Q_EMIT stackChanged();
    }
}

} // namespace qv

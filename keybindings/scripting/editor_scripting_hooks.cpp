// How a bound command list runs in an editor: once per selection, as one editing batch, with a history
// marker at the start of every list so that a failing list is rolled back, and with debug stepping.

#include "editor/view/editor.h"
#include "keybindings/compound_command_interpreter.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMessageBox>
#include <QPushButton>

namespace qv {

namespace {

const QString DeferredEndEditingBlock = QStringLiteral("compoundCommandDeferredTextStorageEndEditing");
const QString DebugOffBlock = QStringLiteral("scriptingDebugOff");

int defaultDebugAlert(QWidget* window, const QString& message, const QString& informativeText)
{
    QMessageBox box(window);
    box.setText(message);
    box.setInformativeText(informativeText);
    QPushButton* next = box.addButton(QObject::tr("Next"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QObject::tr("Stop"), QMessageBox::RejectRole);
    box.addButton(QObject::tr("Debug Off"), QMessageBox::DestructiveRole);
    box.setDefaultButton(next);
    box.exec();
    if (box.clickedButton() == next)
        return EditorScripting::DebugNext;
    if (box.clickedButton() == stop)
        return EditorScripting::DebugStop;
    return EditorScripting::DebugOff;
}

} // namespace

std::optional<int> EditorScripting::keyBindingsOverrideCommands(
    const QVariantList& list, const std::function<int()>& perform, const std::function<void()>& sendEventNormally)
{
    using namespace CompoundCommandResult;
    // Switched off, every bound list fails and the key is handled normally. A setting without a
    // registered default counts as on.
    if (m_editor.preferences()) {
        const QVariant enabled = m_editor.preferences()->preference(QStringLiteral("compoundCommandsEnabled"));
        if (enabled.isValid() && !enabled.toBool())
            return Negative;
    }
    const bool deferredPending = m_deferredEndEditing;
    if (!deferredPending)
        m_editor.beginStorageEditing();
    const Index startCount = m_editor.history().historyIndex();
    const Index startUserIndex = m_editor.history().userHistoryIndex();
    m_preHistoryIndex = startCount;
    m_runStartHistoryIndex = startCount;
    m_performingCompoundCommand = true;

    int result = Negative;
    bool first = true;
    m_editor.performBlockPerSelectedRange(0, [&](const QList<Range>&) {
        const int f = perform();
        if (first) {
            first = false;
            result = f;
            if (f == Negative)
                m_editor.performingMultipleSelectionsState().stopped = true;
        } else if (result == Positive && f == Negative) {
            sendEventNormally();
        }
    });

    m_performingCompoundCommand = false;
    m_preHistoryIndex = NotFound;
    m_stateStack.clear();
    if (!deferredPending) {
        // Rolling a failed list back appends the reverse changes to the history, which only grows; a
        // failed run has taken back everything, so its batch closes at once.
        if (result != Negative && m_editor.history().historyIndex() > startCount) {
            m_deferredEndEditing = true;
            // The batch closes when the key is reported handled, at the latest when the event ends.
            m_editor.ensureEditorEventGrouping();
            m_editor.performBlockAfterEvent(DeferredEndEditingBlock, EditorEventGroupingActivity::SelectionAndState,
                [this] { keyBindingsDidHandleKeyEvent(CompoundCommandResult::Positive); });
        } else {
            m_editor.endStorageEditing();
        }
        // The markers of the lists (and a failed list's changes with their reversal) leave the text as it
        // was: nothing to undo and nothing for the document to count as an edit.
        m_editor.history().discardUnchangingItemsSince(startUserIndex);
    }
    if (m_debug) {
        m_debug = false;
        m_editor.update();
    }
    (void)list;
    return result;
}

void EditorScripting::keyBindingsWillExecuteCommandList(const QVariantList&)
{
    const Index before = m_editor.history().historyIndex();
    m_stateStack.append(before);
    m_editor.history().addMarker();
    if (m_preHistoryIndex == before)
        m_preHistoryIndex = m_editor.history().historyIndex();
}

void EditorScripting::keyBindingsDidExecuteCommandList(const QVariantList&, int response)
{
    if (response == CompoundCommandResult::Negative && !m_stateStack.isEmpty()) {
        const Index before = m_editor.history().historyIndex();
        m_editor.history().restoreToHistoryIndex(m_stateStack.last());
        if (m_preHistoryIndex == before)
            m_preHistoryIndex = m_editor.history().historyIndex();
    }
    if (!m_stateStack.isEmpty())
        m_stateStack.removeLast();
}

void EditorScripting::keyBindingsDidHandleKeyEvent(int response)
{
    if (!m_deferredEndEditing || response != CompoundCommandResult::Positive)
        return;
    m_deferredEndEditing = false;
    m_editor.endStorageEditing();
}

void EditorScripting::keyBindingsOverrideInvocation(CommandInvocation& invocation, bool* stop)
{
    if (!m_debug) {
        invocation.invoke();
        return;
    }
    showDebugAlert(invocation, stop);
}

void EditorScripting::showDebugAlert(CommandInvocation& invocation, bool* stop)
{
    const CommandRegistry& registry = manager() ? manager()->registry() : KeyBindings::shared().registry();
    const unsigned options = registry.optionsForCommand(invocation.selector);
    bool ran = false;
    if (options & CommandOption::ReturnsResult) {
        invocation.invoke();
        ran = true;
    }
    const QString message = registry.commandNameForSelector(invocation.selector);
    QString informative;
    if (options & CommandOption::TakesArguments) {
        const qsizetype count = invocation.selector.count(u':');
        if (count > 0) {
            QJsonArray array;
            for (qsizetype i = 0; i < count; ++i)
                array.append(QJsonValue::fromVariant(invocation.arguments.value(i)));
            QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
            if (json.startsWith(u'[') && json.endsWith(u']'))
                json = json.mid(1, json.size() - 2);
            informative = QStringLiteral("Arguments: %1").arg(json);
        }
    }
    if (options & CommandOption::ReturnsResult) {
        const QVariant& result = invocation.result;
        const QString shown = result.typeId() == QMetaType::Bool
            ? (result.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
            : result.toString();
        informative += QStringLiteral("\nResult: %1").arg(shown);
    }
    m_editor.updateInsertionPointsAndResetVisibility(true);
    m_editor.update();
    const int answer = debugAlertHook() ? debugAlertHook()(message, informative)
                                        : defaultDebugAlert(m_editor.window(), message, informative);
    if (answer == DebugOff) {
        m_debug = false;
        m_debugOff = true;
        m_editor.ensureEditorEventGrouping();
        m_editor.performBlockAfterEvent(
            DebugOffBlock, EditorEventGroupingActivity::SelectionAndState, [this] { m_debugOff = false; });
    } else if (answer == DebugStop) {
        *stop = true;
        return;
    }
    if (!ran)
        invocation.invoke();
}

} // namespace qv

/*
 * Answers for the document's menu items and carries out the encoding, grammar, console, print and
 * debugger actions behind them. Validation sorts an item by its numeric tag first, then by its
 * action name, and leaves what remains to the action registry. Editor, console and runner can each
 * be absent, so the actions check for what they need again instead of relying on validation. An
 * encoding change runs from the menu's number through EncodingChange, and perhaps a question to
 * the user, to a text replacement whose undo step carries the encoding with it.
 */
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_language_services.h"
#include "documents/document_linter.h"
#include "documents/encoding_change.h"
#include "languages/grammar_menu.h"
#include "languages/language_definition.h"
#include "platform/action_registry.h"
#include "platform/responder.h"
#include "run/console.h"
#include "run/runner.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace qv {

namespace {

// Zero and a missing property both count as "no tag": an item with "qvTag" 0 and "tag" 5 gives 5,
// and one with neither gives 0, which sends validateMenuItem on to the action name.
int menuTagOf(const QAction* item)
{
    for (const char* name : { "qvTag", "tag" }) {
        if (const int tag = item->property(name).toInt(); tag != 0)
            return tag;
    }
    return 0;
}

// The selection again after the whole text was replaced: a place beyond the end becomes the end, a
// length that runs past it is cut there.
RangeArray clampedSelection(const RangeArray& selection, Index length)
{
    // With a length of 10, {4, 20} becomes {4, 6} and {15, 3} becomes {10, 0}.
    QList<Range> ranges;
    for (const Range& range : selection.ranges()) {
        const Index location = std::min(range.location, length);
        ranges.append({ location, std::min(range.length, length - location) });
    }
    // No ranges at all become a caret at the start, so the result holds at least one range.
    if (ranges.isEmpty())
        ranges.append({ 0, 0 });
    return RangeArray(ranges);
}

bool isDebuggerAction(const QString& action)
{
    return action == QLatin1String("debuggerRunPause:") || action == QLatin1String("debuggerStepOver:")
        || action == QLatin1String("debuggerStepIn:") || action == QLatin1String("debuggerStepOut:");
}

} // namespace

// Null while there is no console, so callers must check the result.
Console* Document::consoleIfMade() const
{
    return m_console.data();
}

// Depends on the current language alone, so a language change can turn the Debug and breakpoint
// items on or off.
bool Document::keepsBreakpoints() const
{
    return detail::languageServices().hasDebuggerScript(m_currentLanguageUUID);
}

// Returns whether the item is enabled and, on the way, sets its text, check mark or visibility. A
// tag with a case below settles the answer there; the action names further down are reached by the
// other items.
bool Document::validateMenuItem(QAction* item)
{
    const QString action = Responder::itemAction(item);
    switch (menuTagOf(item)) {
    case RunTag: {
        Document* parent = m_parentRunDocument;
        // A parent that cannot run counts as no parent, and Run then falls back to this document.
        const bool parentRuns = parent && parent->isRunEnabled();
        if (action == QLatin1String("runThisDocument:")) {
            // Without a parent that runs, Run runs this document: its own item stays out of sight (the
            // alternate of Run).
            item->setText(tr("Run"));
            item->setVisible(parentRuns);
            return isRunEnabled();
        }
        if (parentRuns) {
            item->setText(tr("Run Again") + QStringLiteral(" \"") + parent->fullDisplayName() + QLatin1Char('"'));
            return true;
        }
        // The text is set again because the item may still say "Run Again" from an earlier
        // validation.
        item->setText(tr("Run"));
        return isRunEnabled();
    }
    case StopTag:
        return isStopEnabled();
    case DebugTag:
        return isRunEnabled() && keepsBreakpoints();
    case PlainRunTag:
        return isRunEnabled();
    case BuildTag: {
        // One item serves two purposes: it compiles when the language has a compiler script, and
        // otherwise offers diagnostics, which need a linter that can lint this document.
        if (detail::languageServices().languageValue(m_currentLanguageUUID, LanguageKey::CompilerScript).toBool()) {
            item->setText(tr("Compile"));
            return true;
        }
        item->setText(tr("Run Diagnostics"));
        DocumentLinter* linter = Document::linter();
        return linter && linter->canLintDocument(*this);
    }
    default:
        break;
    }
    if (action == QLatin1String("showInputSheet:") || action == QLatin1String("lookUpSymbolInDocs:"))
        return true;
    if (action == QLatin1String("encodingMenuItemClicked:")) {
        item->setCheckable(true);
        // The test of m_encoding comes first because an unknown number gives an empty optional,
        // which would equal a missing encoding and check the item.
        item->setChecked(m_encoding && TextEncoding::numberedEncoding(item->data().toULongLong()) == m_encoding);
        return true;
    }
    if (action == QLatin1String("syntaxMenuItemClicked:")) {
        item->setCheckable(true);
        item->setChecked(m_editor && item->data().toString() == m_editor->grammar());
        return true;
    }
    if (action == QLatin1String("consolePositionMenuItemClicked:")) {
        item->setCheckable(true);
        // Reads "qvTag" directly, so that position 0 is compared as a value; menuTagOf would pass
        // over a zero.
        item->setChecked(item->property("qvTag").toInt() == m_consolePosition);
        return true;
    }
    if (action == QLatin1String("toggleBreakpoint:"))
        return m_editor && keepsBreakpoints();
    if (action == QLatin1String("clearBreakpoints:"))
        return m_editor && keepsBreakpoints() && !m_editor->breakpoints().isEmpty();
    if (action == QLatin1String("clearConsole:")) {
        // clearConsole forwards to the mirrored document, so that document's console decides here
        // too. Before it has a console, its stored console type answers instead.
        const Document* owner = m_mirroredConsoleDocument ? m_mirroredConsoleDocument.data() : this;
        return owner->m_console ? owner->m_console->consoleType() <= ConsoleTypeText
                                : owner->m_consoleType == ConsoleTypeText;
    }
    if (isDebuggerAction(action)) {
        // The debugger items need a console and a run that is both under way and being debugged.
        if (!m_runner || !m_runner->isRunning() || !m_runner->isDebugging() || !m_console)
            return false;
        const ConsoleDebugController* debugger = m_console->debugController();
        if (debugger && action == QLatin1String("debuggerRunPause:"))
            item->setText(debugger->isUserInterfacePaused() ? QStringLiteral("Continue Execution") : QStringLiteral("Pause Execution"));
        return debugger && debugger->validateDebuggerAction(action);
    }
    return ActionRegistry::shared().validate(this, action);
}

// ---- Encodings

void Document::encodingMenuItemClicked(quint64 encodingNumber)
{
    // An unknown number and the encoding already in use both leave the document alone.
    const std::optional<TextEncoding> chosen = TextEncoding::numberedEncoding(encodingNumber);
    if (!chosen || (m_encoding && *m_encoding == *chosen))
        return;
    if (!m_editor)
        return;
    const QString text = m_editor->string();
    // Empty text has nothing to convert, so the encoding is set without a question or an undo
    // step.
    if (text.isEmpty()) {
        setEncoding(chosen);
        return;
    }
    // A document without an encoding is compared as if it were UTF-8.
    const TextEncoding current = m_encoding.value_or(TextEncoding::utf8());
    const EncodingChange change = EncodingChange::make(text, current, *chosen);
    switch (change.outcome(text)) {
    case EncodingChange::Outcome::CannotApply:
        showEncodingCouldNotBeApplied();
        return;
    case EncodingChange::Outcome::SetEncoding:
        setEncoding(chosen);
        return;
    case EncodingChange::Outcome::Ask:
        break;
    }
    // A button that yields no text ends the change here, before encoding, text or history are
    // touched.
    const std::optional<QString> replacement = change.textForButton(askHowToApplyEncoding(change.buttons()));
    if (!replacement)
        return;
    // Encoding and selection are both taken before the change: the undo block needs the first, and
    // replacing the whole text would disturb the second.
    const std::optional<TextEncoding> old = m_encoding;
    const RangeArray selection = m_editor->selectedRanges();
    setEncoding(chosen);
    // Keeps the replacement apart from typing just before it, so that the block added below
    // belongs to this change alone.
    m_editor->breakUndoCoalescing();
    m_editor->performTextChange({ 0, Index(text.size()) }, *replacement);
    m_editor->setSelectedRanges(clampedSelection(selection, replacement->size()));
    // Undo and redo bring the encoding of their text with them, before the text comes back so that it
    // fits.
    QPointer<Document> self(this);
    // The block gets true for redo and false for undo. The QPointer becomes null when the document
    // is destroyed, so a history item that lives longer does nothing.
    m_editor->addBlockToLastHistoryItem([self, old, chosen](bool redo) {
        if (self)
            self->setEncoding(redo ? chosen : old);
    });
}

// Blocks until the box closes and returns an index into the given list, which must not be empty
// because its first entry becomes the default button.
int Document::askHowToApplyEncoding(const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Question, tr("File Encoding"), tr("File Encoding"), QMessageBox::NoButton,
        windowForSheet());
    box.setInformativeText(tr("How would you like to apply the new encoding?"));
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        added.append(box.addButton(buttons.at(i),
            i == 0 ? QMessageBox::AcceptRole : (i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole)));
    box.setDefaultButton(static_cast<QPushButton*>(added.first()));
    box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    // When no added button was clicked, the answer is 1, the place of the button with the reject
    // role.
    const qsizetype index = added.indexOf(box.clickedButton());
    return index < 0 ? 1 : int(index);
}

void Document::showEncodingCouldNotBeApplied()
{
    QMessageBox box(QMessageBox::Warning, tr("File Encoding"), tr("The file encoding could not be applied."),
        QMessageBox::Ok, windowForSheet());
    box.setInformativeText(tr("Your document cannot be represented in the chosen file encoding."));
    box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

// ---- Grammars

void Document::chooseGrammarFile()
{
    const QString chosen = GrammarMenu::askForGrammarFile(windowForSheet());
    if (chosen.isEmpty())
        return;
    // One choice can give several files. A failure shows its message and the loop goes on; after
    // several successes the editor has the grammar of the last one.
    for (const QString& file : GrammarMenu::grammarFilesToImport(chosen)) {
        if (const QString scopeName = detail::languageServices().importGrammarFile(file); !scopeName.isEmpty()) {
            if (m_editor)
                m_editor->setGrammar(scopeName);
            continue;
        }
        QMessageBox box(
            QMessageBox::Warning, QString(), GrammarMenu::importFailureMessage(file), QMessageBox::Ok, windowForSheet());
        box.setInformativeText(GrammarMenu::importFailureDetails());
        box.setWindowModality(windowForSheet() ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
    }
}

// ---- Console, printing, debugger

void Document::clearConsole(bool fromMenuItem)
{
    if (m_mirroredConsoleDocument) {
        m_mirroredConsoleDocument->clearConsole(fromMenuItem);
        return;
    }
    Console& pane = console();
    // Console types above text are left as they are. The beep is kept for the menu, so that a call
    // from code stays silent.
    if (pane.consoleType() <= ConsoleTypeText)
        pane.clear();
    else if (fromMenuItem)
        QApplication::beep();
}

void Document::printDocument()
{
    // A focused text view of the console prints itself; otherwise the editor is printed.
    ActionRegistry& registry = ActionRegistry::shared();
    const QString print = QStringLiteral("print:");
    QWidget* focus = Responder::firstResponder();
    Console* pane = m_console.data();
    // The focus may be the console or a widget inside it, and must itself respond to "print:";
    // otherwise the editor is printed.
    if (pane && focus && (focus == pane || pane->isAncestorOf(focus)) && registry.respondsToSelector(focus, print)) {
        registry.perform(focus, print, nullptr);
        return;
    }
    if (!m_editor || !m_editor->print())
        QApplication::beep();
}

// Names other than the four below are ignored. The session is checked again because it may have
// ended since the menu was validated.
void Document::debuggerAction(const QString& action)
{
    if (!m_console || !m_runner || !m_runner->isDebugging())
        return;
    if (action == QLatin1String("debuggerRunPause:"))
        m_console->debuggerRunPause();
    else if (action == QLatin1String("debuggerStepOver:"))
        m_console->debuggerStepOver();
    else if (action == QLatin1String("debuggerStepIn:"))
        m_console->debuggerStepIn();
    else if (action == QLatin1String("debuggerStepOut:"))
        m_console->debuggerStepOut();
}

} // namespace qv

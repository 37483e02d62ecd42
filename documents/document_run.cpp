/*
 * Takes a document from a run request to a running program and back. A run goes to the parent run
 * document if that one can run; otherwise runWithTag checks the settings, may hold the run for a
 * lint pass, and starts the Runner. The Runner gets the saved path, language, command and input
 * from its delegate and reports progress and the end through it, while the console reaches the
 * document through a link of its own. Runner and console are made on first use and make each
 * other. The processing flag and the lint wait token are the state that run, stop and the
 * callbacks share.
 */
#include "documents/detail/document_bar_items.h"
#include "documents/detail/document_context.h"
#include "documents/detail/document_run_links.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/document_language_services.h"
#include "documents/document_linter.h"
#include "documents/document_runner_save.h"
#include "documents/run_status_text.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/runner.h"
#include "run/runner_console_link.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cfloat>

namespace qv {

namespace {

// The longest a run is held for its lint pass; after that runWithTag goes on without the pass's
// result.
constexpr int LintWaitMs = 2000;
// The quiet time before a live run. Edits restart it, so typing with gaps under half a second
// starts no run until the typing pauses.
constexpr int LiveConsoleDelayMs = 500;
// Has to equal the name the editor posts under, since observers are matched by this string;
// another spelling would compile and receive nothing.
const QString EditorTextChangedNotification = QStringLiteral("EditorDidChangeTextNotification");

// Counts up from 1, so a token is never 0, the value removeLinterWait stores for "no wait", and a
// late timer or notification of an earlier wait cannot match the current one. The counter is plain
// shared state, so calls belong on one thread.
quint64 nextLinterWaitToken()
{
    static quint64 token = 0;
    return ++token;
}

// Read from the defaults at each call, so a changed preference counts from the next stop or edit.
bool hideConsoleAutomatically()
{
    return UserDefaults::standard().boolForKey(QStringLiteral("HideConsoleAutomatically"));
}

} // namespace

// ---- The runner's questions

namespace detail {

// Answers through completion, where an empty path means there is nothing to run. The question is
// needed only for a locked document with unsaved edits, whose text cannot go into its own file; a
// locked document without edits goes straight on, like an unlocked one.
void DocumentRunnerDelegate::saveForRunner(
    Runner& runner, bool stealth, std::function<void(const QString& path)> completion)
{
    if (m_document.isLocked() && m_document.isDocumentEdited()) {
        // A live console run never asks: it ends as stopped.
        if (stealth || !m_document.askToRunLockedCopy()) {
            completion(QString());
            return;
        }
    }
    saveDocumentForRunner(m_document, runner, stealth, completion);
}

std::optional<RunnerLanguage> DocumentRunnerDelegate::languageForRunner(Runner&)
{
    return languageServices().runnerLanguage(m_document.currentLanguageUUID());
}

// A document without a runner language counts as having no compiler script.
bool DocumentRunnerDelegate::shouldUseCompilerScriptForRunner(Runner& runner)
{
    const std::optional<RunnerLanguage> language = languageForRunner(runner);
    return language && language->compilerScript;
}

QString DocumentRunnerDelegate::compilerFlagsForRunner(Runner&)
{
    return m_document.additionalCompileFlags();
}

QString DocumentRunnerDelegate::runCommandForRunner(Runner&)
{
    return m_document.runCommand();
}

QString DocumentRunnerDelegate::argumentsForRunner(Runner&)
{
    return m_document.runArguments();
}

// No value and an empty string differ: no value means the run is set to take no input, an empty
// string that input is wanted and happens to be empty.
std::optional<QString> DocumentRunnerDelegate::inputStringForRunner(Runner&)
{
    if (!m_document.shouldRunWithInput())
        return std::nullopt;
    return m_document.inputString();
}

// Clears the console before the program writes to it if diagnostics of this document were read
// from it. With no diagnostics, or only those of other documents, the earlier text stays readable
// above the program's output.
void DocumentRunnerDelegate::runnerWillExecuteRunCommand(Runner& runner)
{
    const QString identifier = m_document.identifier();
    const AnnotationRecords& records = m_document.diagnosticsFromConsole();
    // A record without a document identifier counts as this document's own.
    const bool own = std::any_of(records.begin(), records.end(),
        [&](const AnnotationRecord& record) { return record.document.isEmpty() || record.document == identifier; });
    if (own && runner.console())
        runner.console()->clear();
    m_document.setConsoleVisible(true, true);
}

// A debugged run gets a fixed size, whatever the console's width, so output lines under 1000
// characters are not wrapped to the visible columns.
void DocumentRunnerDelegate::runnerWillUseTerminalSize(Runner& runner, int& columns, int& rows)
{
    if (runner.isDebugging()) {
        columns = 1000;
        rows = 20;
        return;
    }
    m_document.console().getCurrentTerminalWidth(&columns, &rows);
}

void DocumentRunnerDelegate::runnerWillUseEnvironment(Runner& runner, Process::Environment& environment)
{
    // A program run from a private copy of the unsaved text starts in the file's own folder, as it would
    // from the file, so that what it opens by a relative name is found; the copy is named in full. The
    // compile step stays beside the copy, where its scripts look for the file by its name.
    const QString file = m_document.filePath();
    // The paths are tested for emptiness first because Qt leaves the comparison of empty QFileInfo
    // objects undefined. The comparison is by file, so two spellings of one path count as the same
    // file.
    const QString copy = runner.filePath();
    if (file.isEmpty() || copy.isEmpty() || QFileInfo(copy) == QFileInfo(file))
        return;
    // The copy's folder links to the file's neighbours; the file's folder also leads the search paths of
    // headers and modules, so that what is found from there (a header named by a path that climbs out of
    // the folder) is found as it would be from the file.
    const QString folder = QFileInfo(file).absolutePath();
    // With the file in /home/a and CPATH holding /opt/inc, the result is /home/a:/opt/inc. An
    // unset variable becomes the folder alone, because a trailing colon would add an empty entry,
    // which CPATH reads as the current directory.
    for (const char* name : { "CPATH", "PYTHONPATH", "PERL5LIB", "RUBYLIB", "NODE_PATH" }) {
        const QString variable = QString::fromLatin1(name);
        const QString rest = environment.value(variable);
        environment.insert(variable, rest.isEmpty() ? folder : folder + QLatin1Char(':') + rest);
    }
    // The compile step gets the search paths above but keeps its own folder and file name.
    if (runner.isCompiling())
        return;
    environment.insert(QStringLiteral("PWD"), folder);
    environment.insert(QStringLiteral("filename"), copy);
    environment.insert(QStringLiteral("QV_FILENAME"), copy);
}

void DocumentRunnerDelegate::runnerDidFinishRunning(Runner&, int status, const QString&)
{
    m_document.runnerDidFinishRunning(status);
}

// Without a linter nothing would interpret the output, so it is not asked for.
bool DocumentRunnerDelegate::wantsConsoleOutput() const
{
    return Document::linter() != nullptr;
}

// Hands a chunk of output to the linter. What the linter finds comes back later as a notification
// to lintControllerDidLintDocument.
void DocumentRunnerDelegate::runnerDidProduceConsoleOutput(Runner& runner, const std::shared_ptr<ConsoleInfo>& info)
{
    DocumentLinter* linter = Document::linter();
    // The handler has to be called when no linter takes the chunk, or whoever waits for the
    // editing to be done would wait on.
    if (!linter || !info || !info->console) {
        if (info && info->doneEditingHandler)
            info->doneEditingHandler();
        return;
    }
    // The console's text stays where it is: the linter reads what it needs of it, and nothing at all of a
    // console past its limit, so that a chunk of output costs what the chunk costs.
    linter->interpretOutput(QString(), DocumentLinter::ConsoleTextLinterUUID, m_document, runner.filePath(), info);
}

bool DocumentRunnerDelegate::hasBreakpoints()
{
    return m_document.editor() && !m_document.editor()->breakpoints().isEmpty();
}

void DocumentRunnerDelegate::clearBreakpoints()
{
    if (m_document.editor())
        m_document.editor()->setBreakpoints({});
}

void DocumentRunnerDelegate::showRunProgress(const QString& text)
{
    m_document.startLoadingWithString(text);
}

// A missing sample is passed on as FLT_MAX and -1, the pair displayCPUUsage takes as the order to
// hide both figures.
void DocumentRunnerDelegate::displayStatistics(const std::optional<RunStatisticsSample>& sample)
{
    if (sample)
        m_document.displayCPUUsage(sample->cpu, sample->memory);
    else
        m_document.displayCPUUsage(FLT_MAX, -1);
}

void DocumentRunnerDelegate::displayRunTime(double cpuSeconds, std::uint64_t maxMemory)
{
    m_document.displayRunTime(cpuSeconds, maxMemory);
}

bool DocumentRunnerDelegate::isStopEnabled()
{
    return m_document.isStopEnabled();
}

// Asking makes the mirrored document's runner if it has none yet; null means no console is
// mirrored.
Runner* DocumentRunnerDelegate::mirroredConsoleRunner()
{
    Document* mirrored = m_document.mirroredConsoleDocument();
    return mirrored ? &mirrored->runner() : nullptr;
}

int DocumentConsoleLink::consolePosition() const
{
    return int(m_document.consolePosition());
}

bool DocumentConsoleLink::isConsoleTypeSwitchable() const
{
    return m_document.consoleTypeSwitchable();
}

bool DocumentConsoleLink::isReopeningWindows() const
{
    return DocumentController::isReopeningWindows();
}

bool DocumentConsoleLink::liveConsole() const
{
    return m_document.liveConsole();
}

void DocumentConsoleLink::setLiveConsole(bool on)
{
    m_document.setLiveConsole(on);
}

QVariant DocumentConsoleLink::languageSetting(const QString& key) const
{
    return languageServices().languageValue(m_document.currentLanguageUUID(), key);
}

void DocumentConsoleLink::updateSplitViewAutosaveName()
{
    m_document.updateSplitViewAutosaveName();
}

void DocumentConsoleLink::setConsolePosition(int position)
{
    m_document.consolePositionMenuItemClicked(position);
}

QString DocumentConsoleLink::grammar() const
{
    return m_document.editor() ? m_document.editor()->grammar() : QString();
}

void DocumentConsoleLink::setGrammar(const QString& grammarName)
{
    if (m_document.editor())
        m_document.editor()->setGrammar(grammarName);
}

void DocumentConsoleLink::toggleConsole()
{
    m_document.toggleConsole();
}

QString DocumentConsoleLink::identifier() const
{
    return m_document.identifier();
}

QString DocumentConsoleLink::filePath() const
{
    return m_document.filePath();
}

QString DocumentConsoleLink::fullDisplayName() const
{
    return m_document.fullDisplayName();
}

QString DocumentConsoleLink::editorText() const
{
    return m_document.editor() ? m_document.editor()->string() : QString();
}

// The path is captured by reference and returned at once, so savedURLStealth has to call its
// completion before it returns. A failed save gives an empty string.
QString DocumentConsoleLink::savedPathStealth(bool stealth)
{
    QString saved;
    m_document.savedURLStealth(stealth, false, [&saved](Result<QString> path) {
        if (path)
            saved = *path;
    });
    return saved;
}

void DocumentConsoleLink::run()
{
    m_document.run();
}

namespace {

ConsoleOpenDocument consoleOpenDocument(const Document& document)
{
    // The values are matched by position, so their order has to follow that of
    // ConsoleOpenDocument.
    return { document.identifier(), document.fullDisplayName(), document.filePath(), document.extension() };
}

} // namespace

QList<ConsoleOpenDocument> DocumentConsoleLink::openDocuments() const
{
    QList<ConsoleOpenDocument> documents;
    for (const Document* document : detail::openDocuments())
        documents.append(consoleOpenDocument(*document));
    return documents;
}

// No value means that no open document has this identifier; an open document without an editor
// gives an empty string instead.
std::optional<QString> DocumentConsoleLink::textOfOpenDocument(const QString& identifier) const
{
    for (const Document* document : detail::openDocuments())
        if (document->identifier() == identifier)
            return document->editor() ? document->editor()->string() : QString();
    return std::nullopt;
}

} // namespace detail

// ---- Runner and console

Runner& Document::runner()
{
    // m_runner is set before console() is called below. console() calls runner() in turn, and that
    // inner call must find the runner already there, or the two would create each other without
    // end.
    if (!m_runner) {
        m_runnerDelegate = std::make_unique<detail::DocumentRunnerDelegate>(*this);
        m_runner = std::make_unique<Runner>();
        m_runner->setDelegate(m_runnerDelegate.get());
        m_runner->setConsole(&console());
        // The link needs the finished runner, and m_console exists by now because console() was
        // called on the line before.
        m_runnerConsoleLink = std::make_unique<RunnerConsoleLink>(*m_runner);
        m_console->setRunner(m_runnerConsoleLink.get());
    }
    return *m_runner;
}

// Unlike console(), this never creates a console, so callers have to expect null.
Console* Document::existingConsole() const
{
    return m_console;
}

Console& Document::console()
{
    // Whichever of console() and runner() is called first, both exist and are linked when it
    // returns. As in runner(), the member is assigned before the other side is asked for.
    if (!m_console) {
        m_consoleLink = std::make_unique<detail::DocumentConsoleLink>(*this);
        m_console = new Console();
        m_console->setDocument(m_consoleLink.get());
        m_console->setConsoleType(int(m_consoleType));
        if (m_editor)
            m_console->setGrammar(m_editor->grammar());
        // The console is the context object of these connections, so they end with it and the
        // handlers never meet a deleted console.
        connect(this, &Document::clearConsoleRequested, m_console, [this] { m_console->clear(); });
        connect(this, &DocumentBase::willClose, m_console, [this] { m_console->documentWillClose(); });
        connect(this, &Document::consoleSettingsChanged, m_console, [this] {
            m_console->setConsoleType(int(m_consoleType));
            m_console->consoleTypeSwitchableChanged();
            m_console->liveConsoleChanged();
        });
        // Called for its effect: it creates the runner and connects it to this console.
        runner();
    }
    return *m_console;
}

void Document::observeEditor()
{
    if (!m_editor)
        return;
    // Both observers are bound to this editor as sender, so the changes and lint passes of other
    // documents do not arrive here.
    const void* sender = m_editor->notificationSender();
    QPointer<Document> self(this);
    m_editorObserver = NotificationCenter::defaultCenter().addObserver(
        EditorTextChangedNotification, sender, [self](const Notification&) {
            if (self)
                self->editorDidChangeText();
        });
    m_consoleLintObserver = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, sender, [self](const Notification& notification) {
            if (self)
                self->lintControllerDidLintDocument(notification.userInfo);
        });
}

// ---- Enablement

bool Document::isRunEnabled() const
{
    // A command of nothing but spaces counts as no command.
    return !m_runCommand.trimmed().isEmpty();
}

// A run can be stopped before its program exists, while it waits for the linter, and also when it
// belongs to the mirrored document.
bool Document::isStopEnabled() const
{
    return m_processing || (m_mirroredConsoleDocument && m_mirroredConsoleDocument->isProcessing())
        || isWaitingForLinter();
}

// Emits only on a real change, so repeated calls during a run do not make the interface update
// again.
void Document::setProcessing(bool processing)
{
    if (processing == m_processing)
        return;
    m_processing = processing;
    Q_EMIT runStateChanged();
}

// ---- Run

void Document::run(int tag)
{
    // This document is saved first, so that the parent's run sees its latest text. The parent then
    // decides in its own run, which may pass the request on to a parent of its own. It may be gone
    // by the time the save completes, hence the guarded pointer.
    if (Document* parent = m_parentRunDocument; parent && parent->isRunEnabled()) {
        QPointer<Document> guardedParent(parent);
        savedURLStealth(false, true, [guardedParent, tag](const Result<QString>&) {
            if (!guardedParent)
                return;
            guardedParent->showWindows();
            guardedParent->run(tag);
        });
        return;
    }
    runWithTag(tag, false);
}

// Forgets the parent for good, not just for this run; later calls of run stay with this document
// too.
void Document::runThisDocument(int tag)
{
    m_parentRunDocument.clear();
    run(tag);
}

// A run that waits for a lint pass comes through here twice: first to start the wait, then with
// recursive set to start the runner. The flag keeps the second call from asking for another pass.
void Document::runWithTag(int tag, bool recursive)
{
    if (!isRunEnabled()) {
        // A wait for a lint pass that comes back to a document that can no longer run ends here, and says
        // why, instead of leaving the spinner turning.
        if (recursive || isWaitingForLinter()) {
            removeLinterWait();
            const RunStatusText::Outcome outcome = RunStatusText::outcomeForStatus(int(RunStatus::InvalidRunCommand));
            finishLoadingWithStatus(outcome.itemStatus, outcome.text, {});
        }
        return;
    }
    // Run settings that came with the file run only once the user has seen them.
    if (hasUnconfirmedRunSettings()) {
        // The question comes before setProcessing, so a refused first call leaves the run state as
        // it was. An accepted one is remembered and not asked again when the lint wait calls back.
        if (!confirmRunSettingsFromFile())
            return;
        confirmRunSettings();
    }
    // Processing lasts through the lint wait as well; finishLoadingWithStatus ends it.
    setProcessing(true);

    DocumentLinter* linter = Document::linter();
    if (!isWaitingForLinter() && !recursive && linter && m_editor && linter->lintDocumentForRunning(*this)) {
        // The old run is stopped before the new text is set, so the spinner and "Preparing Run..."
        // are what stays on show during the wait.
        console().clear();
        runner().stop();
        startLoadingWithString(tr("Preparing Run..."));
        // The notification and the timer race for this token. The first to arrive takes it away
        // through removeLinterWait, and the other then finds no match and does nothing.
        const quint64 token = nextLinterWaitToken();
        m_waitingForLinterToken = token;
        // Kept for the notification's path; the timer carries its own copy of the tag.
        m_pendingRunTag = tag;
        QPointer<Document> self(this);
        m_linterWaitObserver
            = NotificationCenter::defaultCenter().addObserver(DocumentLinter::DidLintDocumentNotification,
                m_editor->notificationSender(), [self, token](const Notification& notification) {
                    if (self)
                        self->lintPassBeforeRunDidEnd(token, notification.userInfo);
                });
        // A coarse timer may fire up to 5 % early; the wait is two seconds at least.
        QTimer::singleShot(LintWaitMs, Qt::PreciseTimer, this, [this, token, tag] {
            if (m_waitingForLinterToken == token)
                runWithTag(tag, true);
        });
        return;
    }
    // Still waiting here means the time ran out with the pass unfinished, so the run starts
    // without applying fixes. When the pass has ended, lintPassBeforeRunDidEnd has already removed
    // the wait and the fixes are applied.
    if (isWaitingForLinter())
        removeLinterWait();
    else
        applyEditorAutoFixes();
    runner().run(tag);
}

// Ends the wait on both sides: the observer is dropped, and a timer still pending compares its
// token with 0 and does nothing.
void Document::removeLinterWait()
{
    m_linterWaitObserver = ObserverToken();
    m_waitingForLinterToken = 0;
}

// Annotations marked for removal are passed over, since their fix would act on a finding that is
// on its way out.
void Document::applyEditorAutoFixes()
{
    DocumentLinter* linter = Document::linter();
    if (!linter)
        return;
    for (const std::shared_ptr<RunAnnotation>& annotation : linter->editorAnnotations(*this)) {
        if (annotation && !annotation->isMarkedForRemoval())
            annotation->applyAutomaticFix();
    }
}

// Returns how many fixes were really applied, which the caller compares with the number of issues.
unsigned Document::applyAutoFixesWithAnnotations(const AnnotationRecords& records)
{
    unsigned fixed = 0;
    for (const AnnotationRecord& record : records) {
        if (record.annotation && record.annotation->applyAutomaticFix())
            ++fixed;
    }
    return fixed;
}

// Decides whether the held run goes on. It does when the pass found nothing new, when fixes dealt
// with the new issues, when the console is visible, or when a file was reported as not found;
// otherwise the run is refused and the issues are shown.
void Document::lintPassBeforeRunDidEnd(quint64 token, const QVariantMap& userInfo)
{
    if (token == 0 || token != m_waitingForLinterToken)
        return;
    removeLinterWait();
    const int tag = m_pendingRunTag;
    const AnnotationRecords newIssues = userInfo.value(QStringLiteral("newIssues")).value<AnnotationRecords>();
    if (newIssues.isEmpty()) {
        runWithTag(tag, true);
        return;
    }
    // With three new issues and two fixed, 2 is not 3, so a hidden console leaves the run to the
    // test below; with three fixed it starts at once.
    const unsigned fixed = applyAutoFixesWithAnnotations(newIssues);
    if (fixed == unsigned(newIssues.size()) || isConsoleVisible()) {
        runWithTag(tag, true);
        return;
    }
    DocumentLinter* linter = Document::linter();
    AnnotationRecords list = linter ? linter->annotationsListForDocument(*this) : AnnotationRecords();
    // Looks through the document's whole list, not just the new issues, and matches the message
    // text, so it depends on the wording of the tool.
    const bool missingFile = std::any_of(list.begin(), list.end(), [](const AnnotationRecord& record) {
        return record.annotation && record.annotation->string().contains(QLatin1String("file not found"));
    });
    if (missingFile) {
        runWithTag(tag, true);
        return;
    }
    refuseRunWithIssues(newIssues);
}

// Ends the held run as an error without starting the runner.
void Document::refuseRunWithIssues(const AnnotationRecords& newIssues)
{
    DocumentLinter* linter = Document::linter();
    AnnotationRecords list = linter ? linter->annotationsListForDocument(*this) : AnnotationRecords();
    // The linter may have nothing listed by now; the issues that stopped the run are then shown
    // themselves.
    if (list.isEmpty())
        list = newIssues;
    startLoadingWithString(tr("Preparing Run..."));
    // Moves the new issues to the front and keeps the order within both groups: A, B, C with C new
    // becomes C, A, B. Records are matched by annotation pointer.
    std::stable_partition(list.begin(), list.end(), [&newIssues](const AnnotationRecord& record) {
        return std::any_of(newIssues.begin(), newIssues.end(),
            [&record](const AnnotationRecord& issue) { return issue.annotation == record.annotation; });
    });
    // Also ends the processing state that runWithTag set, so the document can run again.
    finishLoadingWithStatus(RunStatusText::Error, tr("Error"), list);
}

bool Document::confirmRunSettingsFromFile()
{
    QMessageBox box(QMessageBox::Warning, tr("Run Settings From the File"),
        tr("This file brings its own run settings. Run it with them?"), QMessageBox::NoButton,
        m_editor && m_editor->widget() ? m_editor->widget()->window() : nullptr);
    QStringList details;
    if (m_didChangeRunCommand)
        details.append(tr("Run command: %1").arg(m_runCommand));
    if (m_didChangeCompileFlags)
        details.append(tr("Compiler flags: %1").arg(m_additionalCompileFlags));
    // Long input is cut to its first 500 characters to keep the box to a readable size.
    if (shouldRunWithInput())
        details.append(tr("Input: %1").arg(m_inputString.left(500)));
    box.setInformativeText(details.join(QLatin1Char('\n')));
    QPushButton* runButton = box.addButton(tr("Run"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return out of habit does not run the file's settings.
    box.setDefaultButton(qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel)));
    box.exec();
    // Closing the box by other means is not a click on Run, so it counts as a refusal.
    return box.clickedButton() == runButton;
}

bool Document::askToRunLockedCopy()
{
    QMessageBox box(QMessageBox::Warning, QString(),
        tr("The document cannot be saved because it is locked. The document will be copied to a temporary folder "
           "for running."),
        QMessageBox::Ok | QMessageBox::Cancel, m_editor && m_editor->widget() ? m_editor->widget()->window() : nullptr);
    return box.exec() == QMessageBox::Ok;
}

// ---- Stop, compile

void Document::stop()
{
    // During the wait the runner usually has no program whose end it could report, so the end is
    // reported here directly; otherwise the spinner would go on. The wait is removed first, so
    // that its timer cannot start the run after all.
    if (isWaitingForLinter()) {
        removeLinterWait();
        if (runner().isRunning())
            runner().stopRunningWithStatus(int(RunStatus::Stopped));
        else
            runnerDidFinishRunning(int(RunStatus::Stopped));
    }
    runner().stop();
    // A console the user opened stays open; the preference concerns one that appeared by itself.
    if (m_consoleBecameVisibleAutomatically && hideConsoleAutomatically())
        setConsoleVisible(false, false);
}

// Compiles without running if the language has a compiler script, else asks the linter for
// diagnostics, and beeps if neither can be done. It calls runWithTag directly, so the parent run
// document is not involved.
void Document::build()
{
    const std::optional<RunnerLanguage> language = detail::languageServices().runnerLanguage(m_currentLanguageUUID);
    if (language && language->compilerScript) {
        runWithTag(Runner::CompileOnlyMode, false);
        return;
    }
    DocumentLinter* linter = Document::linter();
    if (!linter || !linter->runDiagnostics(*this))
        QApplication::beep();
}

// ---- Parent run document and mirroring

QList<Document*> Document::associatedDocuments() const
{
    // Closed documents leave null pointers in the list; they are passed over here and not removed.
    QList<Document*> documents;
    for (const QPointer<Document>& document : m_associatedDocuments) {
        if (document)
            documents.append(document);
    }
    return documents;
}

// Null and documents already registered are ignored, so a document appears once however often it
// is linked.
void Document::registerAssociatedDocument(Document* document)
{
    if (document && !associatedDocuments().contains(document))
        m_associatedDocuments.append(document);
}

// A document starts to show another one's console and run status, or with null goes back to its
// own. Ending it leaves the parent run document set, so run still goes there.
void Document::setMirroredConsoleDocument(Document* document)
{
    // A document that was its own parent would make run call itself again and again.
    if (document == this)
        return;
    if (document) {
        m_parentRunDocument = document;
        document->registerAssociatedDocument(this);
        // The display is copied once, when mirroring starts. This document's own console is hidden
        // while the link is still unset, and the link is set before the mirrored console is shown.
        if (!m_mirroredConsoleDocument) {
            if (isConsoleVisible())
                setConsoleVisible(false, false);
            m_mirroredConsoleDocument = document;
            if (document->consolePosition() != m_consolePosition)
                setConsolePosition(document->consolePosition());
            showConsoleAutomatically();
            // The run's own items follow the mirrored document's; the editor's items stay this document's.
            const EditorBarItem* theirs[] = { document->m_runStatusItem.data(), document->m_exitStatusItem.data(),
                document->m_infoItem1.data(), document->m_infoItem2.data() };
            EditorBarItem* ours[] = { m_runStatusItem.data(), m_exitStatusItem.data(), m_infoItem1.data(),
                m_infoItem2.data() };
            // The two arrays pair up by index, so their order must stay the same. Items missing on
            // either side are skipped.
            for (std::size_t i = 0; i < std::size(ours); ++i) {
                if (!theirs[i] || !ours[i])
                    continue;
                auto* theirStatus = qobject_cast<const detail::DocumentBarStatusItem*>(theirs[i]);
                auto* ourStatus = qobject_cast<detail::DocumentBarStatusItem*>(ours[i]);
                if (theirStatus && ourStatus)
                    ourStatus->setStatus(theirStatus->status());
                auto* theirLabel = qobject_cast<const LabelEditorBarItem*>(theirs[i]);
                auto* ourLabel = qobject_cast<LabelEditorBarItem*>(ours[i]);
                if (theirLabel && ourLabel)
                    ourLabel->setString(theirLabel->string());
                ours[i]->setHidden(theirs[i]->isHidden());
            }
            // Sets the text again, now with the "via" suffix, which needs the link set above; the
            // loop copied the plain text.
            runStatusBarItem()->setString(
                statusStringWithMirroredConsoleDocumentForString(itemString(document->runStatusItem())));
        }
    } else if (m_mirroredConsoleDocument) {
        // The console is hidden while the link is still there, then the link is cleared.
        setConsoleVisible(false, false);
        m_mirroredConsoleDocument.clear();
        for (EditorBarItem* item :
            { m_runStatusItem.data(), m_exitStatusItem.data(), m_infoItem1.data(), m_infoItem2.data() }) {
            if (item)
                item->setHidden(true);
        }
    }
    Q_EMIT runStateChanged();
}

// ---- Live console and edits

void Document::setLiveConsole(bool on)
{
    m_liveConsole = on;
    if (m_console)
        m_console->liveConsoleChanged();
    // Switching it on with the console in view runs at once instead of waiting for the next edit.
    if (on && isConsoleVisible())
        performLiveConsoleRun();
}

void Document::editorDidChangeText()
{
    // Stopped first, so an edit after live mode was switched off or the console hidden also
    // cancels a run still pending.
    if (m_liveConsoleTimer)
        m_liveConsoleTimer->stop();
    if (m_liveConsole) {
        if (isConsoleVisible()) {
            if (!m_liveConsoleTimer) {
                m_liveConsoleTimer = new QTimer(this);
                m_liveConsoleTimer->setSingleShot(true);
                m_liveConsoleTimer->setInterval(LiveConsoleDelayMs);
                connect(m_liveConsoleTimer, &QTimer::timeout, this, &Document::performLiveConsoleRun);
            }
            m_liveConsoleTimer->start();
        }
    } else if (!m_processing && !m_mirroredConsoleDocument && hideConsoleAutomatically()
        && m_consoleBecameVisibleAutomatically) {
        // An idle document hides a console that appeared by itself as soon as the user goes back
        // to editing.
        setConsoleVisible(false, false);
        return;
    }
    // The flag is set when the status shows diagnostics, which an edit makes out of date. In live
    // mode the status stays until the next run replaces it.
    if (m_clearStatusOnEdit && !m_liveConsole) {
        setStatus(RunStatusText::None, QString());
        for (EditorBarItem* item : { m_exitStatusItem.data(), m_infoItem1.data(), m_infoItem2.data() }) {
            if (item)
                item->setHidden(true);
        }
        // setStatus resets the flag only for a document without a mirrored console, so it is reset
        // here for both cases.
        m_clearStatusOnEdit = false;
    }
}

void Document::performLiveConsoleRun()
{
    // A live run never puts a question to the user: where a normal run would ask about a locked
    // document or the file's settings, this one simply does not start.
    if (!m_liveConsole || !isConsoleVisible() || runner().isRunning() || !isRunEnabled()
        || (isLocked() && isDocumentEdited()) || hasUnconfirmedRunSettings())
        return;
    QPointer<Document> self(this);
    // Put off to the next turn of the event loop, so the caller finishes first. A run may have
    // started in between, hence the second test.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->runner().isRunning())
            return;
        // Has to be set before run, so that the run is known as a live one from its first step.
        self->runner().setLiveConsoleRun(true);
        self->runner().run(Runner::RunWithoutDebuggerMode);
    });
}

} // namespace qv

/*
 * Shows the progress and result of a run in the document's bar items and, when the program is in
 * the background, as a desktop notification. startLoadingWithString begins a step, diagnostics
 * from the console gather in m_diagnosticsFromConsole meanwhile, and runnerDidFinishRunning turns
 * the status and those records into the final text, icon and click action. The two info items are
 * shared: they hold CPU and memory during a run and run time and peak memory after it. The guards
 * on the processing state keep the two uses apart.
 */
#include "controls/url_opening.h"
#include "documents/detail/document_bar_items.h"
#include "documents/detail/document_context.h"
#include "documents/document.h"
#include "documents/document_window_registry.h"
#include "documents/run_status_text.h"
#include "platform/desktop_notifications.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/run_command.h"
#include "run/run_helper.h"
#include "run/runner.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QSet>

#include <cfloat>

namespace qv {

namespace {

// Hooks shared by all documents of the process. An empty function means the built-in behaviour:
// the desktop's notifications and Qt's application state.
struct StatusContext {
    std::function<void(const DesktopNotification&)> notificationSink;
    std::function<bool()> applicationActive;
};

StatusContext& statusContext()
{
    static StatusContext context;
    return context;
}

void setItemString(EditorBarItem* item, const QString& text)
{
    if (auto* label = qobject_cast<LabelEditorBarItem*>(item))
        label->setString(text);
}

// Null items are allowed, because a document may lack some of its bar items.
void hide(std::initializer_list<EditorBarItem*> items)
{
    for (EditorBarItem* item : items) {
        if (item)
            item->setHidden(true);
    }
}

// The text is set before the item appears, so an old text is not seen for a moment.
void show(EditorBarItem* item, const QString& text)
{
    if (!item)
        return;
    setItemString(item, text);
    item->setHidden(false);
}

// Diagnostics links come from tool output: only the program's own links and files open without a
// question, and only web links ever reach the desktop.
void openDiagnosticsUrl(const QUrl& url)
{
    const RunStatusText::UrlHandling handling = RunStatusText::urlHandling(url);
    if (handling == RunStatusText::UrlHandling::Inside) {
        if (!UrlOpening::openUrlLocally(url))
            QApplication::beep();
        return;
    }
    const bool web = handling == RunStatusText::UrlHandling::AskThenDesktop;
    QMessageBox box(QMessageBox::Question, QString(),
        web ? QObject::tr("Open this link in the web browser?")
            : QObject::tr("This link is of a kind the program does not open."),
        web ? QMessageBox::Open | QMessageBox::Cancel : QMessageBox::Ok);
    box.setInformativeText(url.toDisplayString());
    // The second test keeps links of other kinds from the desktop whatever the box returns; their
    // box has just an OK button and serves to inform.
    if (box.exec() == QMessageBox::Open && web)
        openUrl(url);
}

} // namespace

void Document::setNotificationSink(std::function<void(const DesktopNotification&)> sink)
{
    statusContext().notificationSink = std::move(sink);
}

void Document::setApplicationActiveProvider(std::function<bool()> provider)
{
    statusContext().applicationActive = std::move(provider);
}

// Null when the item is missing or of another class, so callers have to test the result.
detail::DocumentBarStatusItem* Document::runStatusBarItem() const
{
    return qobject_cast<detail::DocumentBarStatusItem*>(m_runStatusItem.data());
}

QString Document::itemString(const EditorBarItem* item)
{
    const auto* label = qobject_cast<const LabelEditorBarItem*>(item);
    return label ? label->string() : QString();
}

// ---- Steps and the end of a run

void Document::startLoadingWithString(const QString& text)
{
    const QString shown = statusStringWithMirroredConsoleDocumentForString(text);
    // Takes away the figures and exit status of the previous step, which would otherwise stand
    // beside the new text.
    hide({ m_infoItem1, m_infoItem2, m_exitStatusItem });
    if (auto* item = runStatusBarItem()) {
        item->setString(shown);
        item->setStatus(RunStatusText::Spinning);
        item->setActionBlock({});
        item->setHidden(false);
    }
    setProcessing(true);
    // Progress messages come through here too, so a new step drops the diagnostics read during the
    // one before.
    m_diagnosticsFromConsole.clear();
    Q_EMIT runStateChanged();
}

// Shows the outcome, follows up a compile, and only then forgets the diagnostics. An outcome that
// is not to be shown returns at once and leaves the processing state and the diagnostics
// untouched.
void Document::runnerDidFinishRunning(int status)
{
    const RunStatusText::Outcome outcome = RunStatusText::outcomeForStatus(status);
    if (!outcome.shown)
        return;
    // May come before finishLoadingWithStatus because that hides the info items but not the exit
    // status.
    if (outcome.exitStatus)
        displayExitStatus(*outcome.exitStatus);
    finishLoadingWithStatus(outcome.itemStatus, outcome.text, m_diagnosticsFromConsole);
    if (outcome.compileFollowUp)
        compileFollowUp(status);
    // Cleared after compileFollowUp, which still walks the records.
    m_diagnosticsFromConsole.clear();
    Q_EMIT runStateChanged();
    // A python the shell could not find gets its advice, without holding up the run's end.
    if (status != 0 && m_console) {
        // The advice is worked out from the command, the status and the console's text. The box is
        // opened without waiting for an answer and deletes itself when closed.
        if (const std::optional<PythonAdvice> advice
            = RunHelper::adviceForFailedRun(m_runCommand, status, m_console->text())) {
            QWidget* window = m_editor && m_editor->widget() ? m_editor->widget()->window() : nullptr;
            auto* box = new QMessageBox(QMessageBox::Information, QString(), advice->message, QMessageBox::Ok, window);
            box->setInformativeText(advice->informativeText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }
}

// Leads the user to what stopped a compile: to an annotation in the editor if the diagnostics
// belong to this document, or else to the console. An empty console has nothing to show, so
// nothing happens.
void Document::compileFollowUp(int status)
{
    if (!m_console || m_console->length() == 0)
        return;
    if (status != int(RunStatus::CompileFailed) || m_diagnosticsFromConsole.isEmpty()) {
        showConsoleAutomatically();
        return;
    }
    // Points into m_diagnosticsFromConsole, so that list must not change before the end of this
    // method.
    const AnnotationRecord* lowest = nullptr;
    int lowestType = 100000;
    bool otherDocument = false;
    QList<std::shared_ptr<RunAnnotation>> walked;
    for (const AnnotationRecord& record : m_diagnosticsFromConsole) {
        if (record.document != m_identifier) {
            otherDocument = true;
            break;
        }
        walked.append(record.annotation);
        // The strict comparison keeps the first of equal types: for types 7, 3, 3 the second
        // record is chosen. Its type is below 6, so the console is not brought up.
        if (record.type() < lowestType) {
            lowestType = record.type();
            lowest = &record;
        }
    }
    if (otherDocument || !lowest || lowestType >= 6)
        showConsoleAutomatically();
    // A live run happens while the user types, so it does not pull attention to an annotation.
    if (lowest && lowest->annotation && !(m_runner && m_runner->isLiveConsoleRun())) {
        lowest->annotation->callAttention();
        for (const std::shared_ptr<RunAnnotation>& annotation : walked) {
            if (annotation && annotation != lowest->annotation)
                annotation->flash();
        }
    }
}

void Document::finishLoadingWithStatus(int itemStatus, const QString& text, const AnnotationRecords& records)
{
    // The bar item comes first, because the notification at the end takes its picture from it.
    updateRunStatusItem(itemStatus, text, records);
    // Run time and memory therefore have to be displayed after this call, or they would be hidden
    // again.
    hide({ m_infoItem1, m_infoItem2 });
    setProcessing(false);
    Q_EMIT runStateChanged();
    if (QWidget* view = m_editor ? m_editor->widget() : nullptr; view && view->isVisible())
        view->setFocus(Qt::OtherFocusReason);
    if (itemStatus != RunStatusText::Warning && !text.isEmpty())
        deliverUserNotificationWithTitle(text);
}

// Sets text, icon and click action from the records that still hold. Without any, the given text
// and status are used; with some, their summary takes the place of both.
void Document::updateRunStatusItem(int itemStatus, const QString& text, const AnnotationRecords& givenRecords)
{
    detail::DocumentBarStatusItem* item = runStatusBarItem();
    if (!item)
        return;
    item->setActionBlock({});
    // A console diagnostic whose console text has changed since no longer counts.
    AnnotationRecords records;
    const qsizetype consoleLength = m_console ? m_console->length() : 0;
    for (const AnnotationRecord& record : givenRecords) {
        if (record.consoleSubstring && record.consoleRange) {
            const Range range = *record.consoleRange;
            // The range is cut to the present text. A record of 20 characters at 90 in a console
            // now 100 long yields the 10 from 90 to 100, which differ from the recorded ones, so
            // the record is dropped.
            const qsizetype start = std::clamp<qsizetype>(range.location, 0, consoleLength);
            const qsizetype end = std::clamp<qsizetype>(range.location + range.length, start, consoleLength);
            if ((m_console ? m_console->substring(Range(start, end - start)) : QString()) != *record.consoleSubstring)
                continue;
        }
        records.append(record);
    }
    QPointer<Document> self(this);
    // Called with checking set, an action only tells whether it is available; otherwise it acts.
    // The guarded pointer covers a bar item that outlives its document.
    const auto showConsoleAction = [self](bool checking) {
        if (!self)
            return false;
        const bool hasText = self->m_console && self->m_console->length() > 0;
        if (checking)
            return hasText;
        self->showConsoleAutomatically();
        return true;
    };
    if (records.isEmpty()) {
        // A status without diagnostics does not go out of date with an edit, so it stays.
        m_clearStatusOnEdit = false;
        item->setString(text);
        item->setHidden(false);
        if (itemStatus != RunStatusText::None)
            item->setStatus(itemStatus);
        if (itemStatus == RunStatusText::Error && consoleLength > 0)
            item->setActionBlock(showConsoleAction);
        return;
    }
    const RunStatusText::Summary summary = RunStatusText::summarize(records, m_identifier);
    // The diagnostics' own severity wins; the run's status counts when the summary gives none.
    const int status = summary.itemStatus != RunStatusText::None ? summary.itemStatus : itemStatus;
    if (summary.firstOwnError >= 0 && records[summary.firstOwnError].annotation)
        records[summary.firstOwnError].annotation->callAttention();
    // Makes editorDidChangeText clear the status at the next edit.
    m_clearStatusOnEdit = true;
    item->setString(summary.text);
    item->setHidden(false);
    if (status != RunStatusText::None)
        item->setStatus(status);
    // value() gives an empty record for an index out of range, so a summary without a primary
    // record ends up with no annotation and no valid link.
    const AnnotationRecord primary = records.value(summary.primary);
    const bool consoleLinked
        = primary.annotation && (primary.annotation->lintType() == 2 || primary.annotation->lintType() == 3);
    if (primary.url.isValid()) {
        const std::shared_ptr<RunAnnotation> annotation = primary.annotation;
        const QUrl url = primary.url;
        item->setActionBlock([self, annotation, url, consoleLinked](bool checking) {
            if (!self)
                return false;
            if (checking) {
                // The click is offered while it can still lead somewhere: to a hidden console that
                // has text, or to an annotation still in the editor.
                if (consoleLinked && !self->isConsoleVisible() && self->m_console && self->m_console->length() > 0)
                    return true;
                return annotation && annotation->isInEditor();
            }
            openDiagnosticsUrl(url);
            if (consoleLinked)
                self->showConsoleAutomatically();
            return true;
        });
    } else if (status == RunStatusText::Error && consoleLength > 0) {
        item->setActionBlock(showConsoleAction);
    }
}

// Sets the status outside a run's own steps and leaves the processing state alone. The status None
// hides the item and ignores the text.
void Document::setStatus(int itemStatus, const QString& text)
{
    QString shown = text;
    if (m_mirroredConsoleDocument)
        shown = statusStringWithMirroredConsoleDocumentForString(text);
    else
        m_clearStatusOnEdit = false;
    detail::DocumentBarStatusItem* item = runStatusBarItem();
    if (!item)
        return;
    if (itemStatus != RunStatusText::None) {
        item->setString(shown);
        item->setStatus(itemStatus);
        item->setHidden(false);
        if (itemStatus == RunStatusText::Paused)
            deliverUserNotificationWithTitle(shown);
    } else {
        item->setHidden(true);
        item->setStatus(RunStatusText::None);
        item->setString(QString());
    }
}

// Turns "Error" into "Error (via main.c)" when main.c is the mirrored document. Callers must pass
// the plain text, or the suffix would appear twice.
QString Document::statusStringWithMirroredConsoleDocumentForString(const QString& text) const
{
    if (!m_mirroredConsoleDocument)
        return text;
    return text + tr(" (via %1)").arg(m_mirroredConsoleDocument->fullDisplayName());
}

// ---- Exit status, time, memory, CPU

void Document::displayExitStatus(qint64 status)
{
    if (status <= 0)
        hide({ m_exitStatusItem });
    else
        show(m_exitStatusItem, RunStatusText::exitStatusText(status));
}

// The two values are independent: -1 seconds and 0 bytes each mean unknown and hide their own
// item. With -1 and 2048 the time disappears and the memory is shown.
void Document::displayRunTime(double seconds, quint64 maxMemory)
{
    if (seconds == -1)
        hide({ m_infoItem1 });
    if (maxMemory == 0)
        hide({ m_infoItem2 });
    if (seconds != -1)
        show(m_infoItem1, RunStatusText::runTimeText(seconds));
    if (maxMemory > 0)
        show(m_infoItem2, RunStatusText::memoryText(tr("Peak Memory"), double(maxMemory)));
}

void Document::displayCPUUsage(double load, qint64 memory)
{
    // A sample that arrives after the end of a run is dropped, so it cannot overwrite the run time
    // in the same items. A mirroring document has no run of its own and accepts samples at any
    // time.
    if (!m_processing && !m_mirroredConsoleDocument)
        return;
    if (load >= FLT_MAX || memory < 0) {
        hide({ m_infoItem1, m_infoItem2 });
        return;
    }
    show(m_infoItem1, RunStatusText::cpuText(load));
    show(m_infoItem2, RunStatusText::memoryText(tr("Memory"), double(memory)));
}

// ---- Notifications

void Document::deliverUserNotificationWithTitle(const QString& title)
{
    const StatusContext& context = statusContext();
    const bool active = context.applicationActive ? context.applicationActive()
                                                  : QGuiApplication::applicationState() == Qt::ApplicationActive;
    // No notification while the user is in the program, after a live run, which would bring one at
    // nearly every pause in typing, or when the preference is off.
    if (active || (m_runner && m_runner->lastRunWasLiveConsoleRun())
        || !UserDefaults::standard().boolForKey(QStringLiteral("UserNotificationsEnabled")))
        return;
    DesktopNotification notification;
    notification.title = title;
    notification.subtitle = fullDisplayName();
    notification.documentIdentifier = m_identifier;
    if (detail::DocumentBarStatusItem* item = runStatusBarItem()) {
        const QImage badge = item->image();
        if (!badge.isNull()) {
            QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Centres the icon at half the size of the picture: 128 of margin, 256 of icon and 128
            // of margin make 512.
            painter.drawImage(QRectF(128, 128, 256, 256), badge);
            // Painting has to end before the image is handed on to the notification.
            painter.end();
            notification.image = image;
        }
    }
    if (context.notificationSink)
        context.notificationSink(notification);
    else
        DesktopNotifications::deliver(notification);
}

// ---- Diagnostics from the run's output

void Document::lintControllerDidLintDocument(const QVariantMap& userInfo)
{
    // Ordinary lint passes arrive under the same notification; those without console information
    // are not part of a run's output.
    if (!userInfo.contains(QStringLiteral("consoleInfo")))
        return;
    const AnnotationRecords annotations = userInfo.value(QStringLiteral("annotations")).value<AnnotationRecords>();
    if (annotations.isEmpty())
        return;
    // Output comes in chunks, so records add up over a step and are shown together by
    // runnerDidFinishRunning.
    m_diagnosticsFromConsole.append(annotations);
    // Records that come in after the run's end have no later moment to be shown, so they go to the
    // bar at once. The status None leaves the icon to their summary.
    if (!m_processing)
        updateRunStatusItem(RunStatusText::None, QString(), annotations);
}

} // namespace qv

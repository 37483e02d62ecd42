/*
 * Connects the lint controller to the program and answers its lookups. The constructor ties the
 * timer and the notifications to the controller's handlers. Editors and documents become lintable
 * documents through the resolver, so until one is set none is found. Open documents, the reopening
 * state and the settings each come from a replaceable source with a program-wide fallback.
 * Documents are remembered by lint identifier through weak pointers, so a lookup can give null at
 * any time.
 */
#include "diagnostics/lint_controller.h"

#include "diagnostics/record_reading.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "editor/view/editor.h"
#include "foundation/string_transforms.h"
#include "languages/language_notifications.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QThread>

namespace qv {

namespace {

const QString DidFinishReopeningWindowsNotification
    = QStringLiteral("DocumentControllerDidFinishReopeningWindowsNotification");

} // namespace

LintController& LintController::shared()
{
    // Lives as long as the program: editors and documents report to it until the very end.
    static LintController* controller = new LintController;
    return *controller;
}

LintController::LintController(QObject* parent)
    : QObject(parent)
{
    // Long answers are read ahead by a few workers each, which the main thread takes from as it goes.
    m_recordReaders.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // Each start gives one timeout, so a repeated check needs a new start.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LintController::timerFired);
    // Messages are cleaned with the English dictionary: it loads before the first.
    loadEnglishWordsInBackground();
    // The handlers capture this, so their tokens are kept in a member and last no longer than the
    // controller.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto editorHandler = [this](const Notification& notification) { editorNotification(notification); };
    m_observers.push_back(center.addObserver(EditorDidChangeSelectionNotification, nullptr, editorHandler));
    m_observers.push_back(center.addObserver(EditorDidChangeTextNotification, nullptr, editorHandler));
    m_observers.push_back(center.addObserver(EditorDidFinishInstantiatingNotification, nullptr, editorHandler));
    m_observers.push_back(center.addObserver(LanguageLintersDidChangeNotification, nullptr,
        [this](const Notification& notification) { lintersDidChange(notification); }));
    m_observers.push_back(center.addObserver(DidFinishReopeningWindowsNotification, nullptr,
        [this](const Notification&) { documentControllerDidFinishReopeningWindows(); }));
    m_observers.push_back(center.addObserver(Document::WillBecomeActiveNotification, nullptr,
        [this](const Notification& notification) { documentWillBecomeActive(notification.sender); }));
}

// Cancels first, so that the wait is for readers already told to stop. Readers that are gone no
// longer lock and are skipped. The wait ends before any member is destroyed, as a reader's wake
// may still use them.
LintController::~LintController()
{
    for (const std::weak_ptr<RecordReader>& reading : m_readers) {
        if (const std::shared_ptr<RecordReader> reader = reading.lock())
            reader->cancel();
    }
    m_recordReaders.waitForDone();
}

LintableDocument* LintController::lintableForSender(const void* sender) const
{
    return sender && m_resolver ? m_resolver(sender) : nullptr;
}

// Goes through the editor's notification sender, so that a document and its editor's notifications
// resolve to the same lintable document. Without an editor the answer is null.
LintableDocument* LintController::lintableForDocument(Document& document) const
{
    return document.editor() ? lintableForSender(document.editor()->notificationSender()) : nullptr;
}

void LintController::setOpenDocumentsProvider(std::function<QList<LintableDocument*>()> provider)
{
    m_openDocuments = std::move(provider);
}

void LintController::setReopeningWindowsProvider(std::function<bool()> provider)
{
    m_reopeningWindows = std::move(provider);
}

QList<LintableDocument*> LintController::openDocuments() const
{
    if (m_openDocuments)
        return m_openDocuments();
    QList<LintableDocument*> documents;
    // Documents that do not resolve are left out, so the list holds no null from this path.
    for (Document* document : Document::liveDocuments()) {
        if (LintableDocument* lintable = lintableForDocument(*document))
            documents.append(lintable);
    }
    return documents;
}

void LintController::registerBuiltinLinter(int type, BuiltinLinter linter)
{
    // A second linter registered for the same type replaces the first.
    m_builtinLinters[type] = std::move(linter);
}

UserDefaults& LintController::defaults() const
{
    // The replacement is a plain pointer the controller does not own; it must outlive its use here
    // or be reset to null.
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

bool LintController::isReopeningWindows() const
{
    return m_reopeningWindows ? m_reopeningWindows() : DocumentController::isReopeningWindows();
}

QVariantList LintController::lintInfoArrayForLanguage(const LanguageDefinition* language) const
{
    // The qualifier is needed: the member of the same name hides the free function, which takes
    // the table as well.
    return qv::lintInfoArrayForLanguage(language, m_builtinLinters);
}

bool LintController::canLintDocument(LintableDocument* document) const
{
    if (!document)
        return false;
    const LanguageRef language = document->currentLanguage();
    return !lintInfoArrayForLanguage(language.get()).isEmpty();
}

void LintController::rememberDocument(LintableDocument* document, const QString& identifier)
{
    // An unknown identifier gets a null slot first, which the assignment then fills. A destroyed
    // document leaves its entry in the table with a null pointer.
    QPointer<LintableDocument>& slot = m_documentForIdentifier[identifier];
    if (slot != document)
        slot = document;
}

LintableDocument* LintController::documentForIdentifier(const QString& identifier) const
{
    // An identifier never seen and one whose document is gone both give null, and asking adds no
    // entry.
    return m_documentForIdentifier.value(identifier);
}

qsizetype LintController::runningLinterCount(const QString& identifier) const
{
    // Reads the set in place, where value() would copy it.
    const auto found = m_runningLinters.constFind(identifier);
    return found == m_runningLinters.cend() ? 0 : qsizetype(found->size());
}

} // namespace qv

/*
 * Finds the word at the caret, has modules gather candidates for it on a background thread, and
 * brings the lists back to the main thread to be shown and inserted. A request either continues
 * the word already gathered for or stops that work and starts a new job from a snapshot of the
 * scopes. A job carries a number, and a delivered list is taken only while that number is the
 * current one, so late answers from cancelled threads do no harm. Mode, range, candidates and job
 * number change together; clearCompletions resets them all.
 */
#include "completion/controller/completion_controller.h"

#include "completion/controller/completion_job.h"
#include "completion/controller/completion_ranking.h"
#include "completion/modules/completion_module_registry.h"
#include "foundation/crash_report.h"
#include "foundation/string_words.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/text/text_string.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_protocol.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace qv {

namespace {

// One look-up shared by all controllers. Being local to the function, it is built at the first
// call, whatever the order in which other statics are set up.
CompletionController::OpenDocumentScopes& openDocumentScopesHook()
{
    static CompletionController::OpenDocumentScopes hook;
    return hook;
}

bool isOneOf(int mode, std::initializer_list<int> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Applies a cleaned list once no nested event loop or pop-up menu runs.
void applyWhenAllowed(QPointer<CompletionController> controller, CompletionList list, quint32 job, bool finished)
{
    // The controller can be destroyed while the list waits in the event queue or between two
    // tries; the pointer is null then and the list is dropped.
    if (!controller)
        return;
    if (!CompletionController::mayApplyDeliveredResults()) {
        // Tries again every 20 ms. The controller is the timer's context, so its destruction ends
        // the tries, and the job number travels along, so a list that went stale while waiting is
        // still refused.
        QTimer::singleShot(20, controller, [controller, list = std::move(list), job, finished]() mutable {
            applyWhenAllowed(controller, std::move(list), job, finished);
        });
        return;
    }
    controller->applyDeliveredCompletions(std::move(list), job, finished);
}

} // namespace

// Gathering threads hold this cache too, hence the lock. The shared pointer keeps the scopes alive
// for the caller even if another thread removes the entry right after; an unknown path gives null.
std::shared_ptr<const ScopesProtocol> IncludedScopesCache::scopes(const QString& path) const
{
    std::lock_guard lock(m_lock);
    return m_scopes.value(path);
}

void IncludedScopesCache::insert(const QString& path, std::shared_ptr<const ScopesProtocol> scopes)
{
    std::lock_guard lock(m_lock);
    m_scopes.insert(path, std::move(scopes));
}

void IncludedScopesCache::remove(const QString& path)
{
    std::lock_guard lock(m_lock);
    m_scopes.remove(path);
}

// Acts only while the panel's mode is still set. When setMode calls it, the new mode is already
// stored, so this does not call back into setMode.
void CompletionPanel::hideCompletionPanel(CompletionController& controller)
{
    if (controller.mode() == CompletionModePanelShown)
        controller.setMode(CompletionModeIdle);
}

namespace {
CompletionPanel*& installedPanel()
{
    static CompletionPanel* panel = nullptr;
    return panel;
}
} // namespace

// Until a panel is installed the plain base object answers, so callers need no null check.
CompletionPanel& CompletionPanel::shared()
{
    static CompletionPanel standIn;
    return installedPanel() ? *installedPanel() : standIn;
}

void CompletionPanel::setShared(CompletionPanel* panel)
{
    installedPanel() = panel;
}

CompletionController::CompletionController(QObject* parent)
    : QObject(parent)
    , m_guard(this)
    , m_cachedScopes(std::make_shared<IncludedScopesCache>())
{
    ignoredErrorIdentifiers();
    // Ranks worked out under the old setting must not outlive it, so each held candidate goes back
    // to 0.
    m_fuzzyObserver = UserDefaults::standard().observe(QStringLiteral("CodeCompletionFuzzy"), [this](const QVariant&) {
        for (const CompletionPtr& candidate : std::as_const(m_completions))
            candidate->rank = 0;
    });
}

CompletionController::~CompletionController()
{
    // All threads are told to stop before the first destructor waits for one, so they wind down
    // side by side and not one after another.
    if (m_completionThread)
        m_completionThread->cancel();
    for (const auto& thread : m_retiredThreads)
        thread->cancel();
    // The threads' destructors wait until the running module calls return.
}

QSet<QString>& CompletionController::ignoredErrorIdentifiers()
{
    static QSet<QString> identifiers;
    return identifiers;
}

void CompletionController::setOpenDocumentScopes(OpenDocumentScopes lookup)
{
    openDocumentScopesHook() = std::move(lookup);
}

const CompletionController::OpenDocumentScopes& CompletionController::openDocumentScopes()
{
    return openDocumentScopesHook();
}

// Level 1 is the application's own event loop; a higher one means that something such as a modal
// dialog runs a loop inside it. Without a QApplication there can be no pop-up widget, so just the
// loop level counts.
bool CompletionController::mayApplyDeliveredResults()
{
    if (QThread::currentThread()->loopLevel() > 1)
        return false;
    return !qobject_cast<QApplication*>(QCoreApplication::instance()) || !QApplication::activePopupWidget();
}

// A range beyond the text is cut to it before widening: in a string of 10, location 8 with length
// 5 becomes 8 to 10, and location 12 becomes an empty range at 10.
Range CompletionController::completionRangeWithString(const QString& string, Range range, const CharacterSet& charset)
{
    const Index length = string.size();
    Index location = std::clamp<Index>(range.location, 0, length);
    Index end = std::clamp<Index>(range.location + range.length, location, length);
    return expandRange(string, Range(location, end - location), charset, Range(0, length));
}

Range CompletionController::completionRangeWithString(const TextString& string, Range range, const CharacterSet& charset)
{
    const Index length = string.length();
    const Index location = std::clamp<Index>(range.location, 0, length);
    const Index end = std::clamp<Index>(range.location + range.length, location, length);
    // Words are short: a window around the range is read, and widened only while the word reaches its edge
    // (a cut surrogate pair counts as reaching it).
    for (Index reach = 256;; reach *= 4) {
        // With a bare caret at 1000 in a text of 5000, the first window is 744 to 1256; if the
        // word reaches its edge, the next reach of 1024 gives 0 to 2024.
        const Index from = std::max<Index>(0, location - reach);
        const Index to = std::min<Index>(length, end + reach);
        const QString window = string.substringWithRange(Range(from, to - from));
        // The range is moved into the window's positions for the widening, and moved back after
        // it.
        Range widened = expandRange(window, Range(location - from, end - location), charset, Range(0, window.size()));
        widened.location += from;
        // The text's own start and end do not count as edges, so the loop ends at the latest when
        // the window holds the whole text.
        const bool atStart = from > 0 && widened.location <= from + 1;
        const bool atEnd = to < length && widened.location + widened.length >= to - 1;
        if (!atStart && !atEnd)
            return widened;
    }
}

void CompletionController::completeWithString(const QString& string, Range range)
{
    completeWithString(QStringTextString(string), range);
}

// A module is made once for this controller and then reused. A failed creation is not remembered,
// so the registry is asked again next time.
CompletionModulePtr CompletionController::completionModuleWithIdentifier(const QString& identifier)
{
    if (CompletionModulePtr cached = m_completionModules.value(identifier))
        return cached;
    CompletionModulePtr module = CompletionModuleRegistry::shared().createModule(identifier);
    if (module)
        m_completionModules.insert(identifier, module);
    return module;
}

// False for an empty list as well. Such a choice does not open completions while typing; the user
// has to ask for them.
bool CompletionController::isWordOnly() const
{
    return m_modules.size() == 1 && m_modules.first()->identifier() == QLatin1String("word");
}

// Collects identifiers in a fixed order: the default module, the grammar's single module, its
// list, then the script module. This order is kept in the result and is the order in which modules
// are later asked. An identifier named twice counts once, and one the registry cannot make is left
// out.
QList<CompletionController::ModuleChoice> CompletionController::modulesForGrammarSupport(const QVariantMap& support)
{
    QStringList identifiers { QStringLiteral("default") };
    const auto add = [&](const QString& identifier) {
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    };
    add(support.value(QStringLiteral("completionModule")).toString());
    for (const QVariant& identifier : support.value(QStringLiteral("completionModules")).toList())
        add(identifier.toString());
    if (support.contains(QStringLiteral("completionScript")))
        add(QStringLiteral("script"));

    const CompletionEntryList entries
        = CompletionEntry::sharedEntriesForGrammarSupport(support.value(QStringLiteral("completions")).toList());

    QList<ModuleChoice> chosen;
    bool anyEntries = false;
    for (const QString& identifier : std::as_const(identifiers)) {
        CompletionModulePtr module = completionModuleWithIdentifier(identifier);
        if (!module)
            continue;
        CompletionContextData data;
        // An entry goes to each module it names, so one entry may reach several.
        for (const CompletionEntryPtr& entry : std::as_const(entries))
            if (entry->completionModules().contains(identifier))
                data.completions.append(entry);
        anyEntries = anyEntries || !data.completions.isEmpty();
        chosen.append(ModuleChoice { std::move(module), std::move(data) });
    }
    // A grammar that adds nothing leaves one module without entries. With the preference on, the
    // word module takes its place, which is the case isWordOnly looks for.
    if (chosen.size() == 1 && !anyEntries && UserDefaults::standard().boolForKey(QStringLiteral("WordCompletionsEnabled"))) {
        if (CompletionModulePtr word = completionModuleWithIdentifier(QStringLiteral("word")))
            chosen.first().module = std::move(word);
    }
    return chosen;
}

// New contexts are made for each choice and the old ones are not emptied, because a job still
// winding down holds those through its own copy of the map. The keys are bare pointers, kept valid
// by the modules in m_modules.
void CompletionController::chooseModules(Index location)
{
    const QVariantMap support = m_delegate ? m_delegate->grammarSupportForCompletion(location) : QVariantMap();
    m_modules.clear();
    m_contexts.clear();
    for (ModuleChoice& choice : modulesForGrammarSupport(support)) {
        if (choice.module->identifier() == QLatin1String("script"))
            choice.module->setScript(support.value(QStringLiteral("completionScript")).toString());
        m_modules.append(choice.module);
        m_contexts.insert(choice.module.get(), std::make_shared<CompletionContext>(std::move(choice.data)));
    }
}

// Makes the same choice as chooseModules but leaves the current modules and contexts alone, so it
// can be asked in the middle of a gathering.
bool CompletionController::offersDocumentWords(Index location)
{
    if (!m_delegate || !UserDefaults::standard().boolForKey(QStringLiteral("WordCompletionsEnabled")))
        return false;
    const QList<ModuleChoice> chosen = modulesForGrammarSupport(m_delegate->grammarSupportForCompletion(location));
    return std::any_of(chosen.begin(), chosen.end(), [](const ModuleChoice& choice) { return choice.module->offersDocumentWords(); });
}

// Works in this order: find the word, see whether it continues the current one, choose modules if
// not, ask the preferences and the delegate, then reuse the list or start a new job. A return
// before the last step starts no job.
void CompletionController::completeWithString(const TextString& string, Range range)
{
    if (!m_delegate)
        return;
    // The characters of a word where the caret is: asked of the grammar, which answers for a bare caret by
    // parsing a copy with a letter typed there, so asked once a request.
    const bool charsetAskedNow = m_completionRange.location == NotFound;
    if (charsetAskedNow)
        m_charset = m_delegate->completionCharset(range.location);
    // The same word continues what was gathered for it, or is still being gathered; a word whose gathering
    // stopped before its first list is gathered again.
    const bool gathered = m_completionsAreForRange || isGeneratingCompletions();
    Range candidate = completionRangeWithString(string, range, m_charset);
    // Typing on from "pri" to "prin" changes the length but not the start, so the start alone
    // tells whether it is the same word.
    bool continuation = gathered && candidate.location == m_completionRange.location;
    if (!continuation) {
        // The stored characters belong to the former word, and another grammar may rule at the new
        // place. They are asked for again and the comparison is repeated, as the word may now
        // begin where the old one did.
        if (!charsetAskedNow) {
            m_charset = m_delegate->completionCharset(range.location);
            candidate = completionRangeWithString(string, range, m_charset);
            continuation = gathered && candidate.location == m_completionRange.location;
        }
        if (!continuation)
            chooseModules(range.location);
    }

    // In these modes the user wants an answer, which outweighs both the switched-off preference
    // and a choice of words alone.
    const bool asked = isOneOf(m_mode, { CompletionModePanelShown, CompletionModeRequested, CompletionModeDocsLookup });
    if (!UserDefaults::standard().boolForKey(QStringLiteral("CompletionsEnabled")) && !asked)
        return;
    if (isWordOnly() && !asked)
        return;

    // The candidate range is put in place just for the call, so a delegate that looks at the
    // controller sees the range it is asked about. The old one comes back because the steps below
    // compare with it. No answer means go on; an explicit false ends the completion.
    if (m_mode != CompletionModeDocsLookup) {
        const Range previous = m_completionRange;
        m_completionRange = candidate;
        const std::optional<bool> allowed = m_delegate->shouldCompleteWithCompletionRange(candidate);
        m_completionRange = previous;
        if (allowed && !*allowed) {
            stopGeneratingCompletions();
            setMode(CompletionModeIdle);
            m_completionRange = Range::invalid();
            return;
        }
    }

    if (continuation) {
        // A list the user closed stays closed for as long as the same word goes on.
        if (m_mode == CompletionModeSuppressed)
            return;
        m_generationAnswersRequest = false;
        m_completionRange = candidate;
        // A partial or complete list can be shown at once. If no list has come yet there is
        // nothing to show, and the range just stored is in place when the first one arrives.
        if (m_completionsAreUnfinished || !isGeneratingCompletions())
            completeWithCurrentCompletions();
        return;
    }

    // If just a partial list had come, this also clears the candidates, the range and the mode, so
    // the next test finds nothing to carry over.
    stopGeneratingCompletions();
    CompletionList intermediate;
    if (m_mode == CompletionModePanelShown && m_completionRange.location != NotFound) {
        const Index oldStart = m_completionRange.location;
        const Index newStart = candidate.location;
        const QString between
            = oldStart < newStart ? string.substringWithRange(Range(oldStart, newStart - oldStart)) : QString();
        for (const CompletionPtr& completion : std::as_const(m_completions)) {
            bool keep;
            if (oldStart < newStart) {
                // With the start moving from 10 to 13 over "ab.", a candidate stays if it holds
                // "a", "b" and "." somewhere; their order is not looked at.
                keep = std::all_of(between.begin(), between.end(),
                    [&](QChar c) { return completion->string.contains(c, Qt::CaseSensitive); });
            } else {
                // A candidate may reach back before the word by its extra length. With an old
                // start of 10 and an extra of 4, it stays for a new start of 6 or later.
                const Index extra = completion->extraCompletionRangeLength;
                keep = oldStart >= extra && newStart >= oldStart - extra;
            }
            if (keep) {
                // The gathering thread gets copies: the shown ones stay the main thread's.
                CompletionPtr kept = completion->copy();
                // The extra length was measured from the old start and no longer holds, so it has
                // to be worked out again.
                kept->needsExtraCompletionRangeCalculation = true;
                intermediate.append(std::move(kept));
            }
        }
    }
    // With nothing to carry over the panel closes until new results come. A request keeps its
    // mode, because startGenerating reads it to decide whether an answer is owed.
    if (intermediate.isEmpty() && !isOneOf(m_mode, { CompletionModeRequested, CompletionModeDocsLookup }))
        setMode(CompletionModeIdle);
    m_completionRange = candidate;
    startGenerating(std::move(intermediate));
}

// Gives the document's own path or, without one, a made-up name; no file is created here. The
// delegate's address tells unsaved documents apart, and the innermost root grammar gives the
// ending, so an extension "py" ends the name in ".py".
QString CompletionController::temporaryFilePath()
{
    if (const std::optional<QString> path = m_delegate->filePathForCompletion(); path && !path->isEmpty())
        return *path;
    QString name = QStringLiteral("QuorvelCompletionTempFile_0x%1").arg(quintptr(m_delegate), 0, 16);
    if (const ScopesProtocol* live = m_delegate->liveScopesForCompletion()) {
        const QList<const ScopeName*> roots = live->rootScopeGrammarNamesForKey(QStringLiteral("syntax"), m_completionRange);
        if (!roots.isEmpty() && roots.last()) {
            const QString extension = GrammarController::sharedInstance().fileExtensionForGrammarName(roots.last()->text());
            if (!extension.isEmpty())
                name += u'.' + extension;
        }
    }
    return name;
}

void CompletionController::startGenerating(CompletionList intermediate)
{
    // Until the first delivery the held candidates belong to another range and must not pass as
    // gathered for this one.
    m_completionsAreForRange = false;
    m_completionRangeOffsetForScopes = 0;
    std::shared_ptr<const ScopesProtocol> snapshot
        = m_delegate->scopesSnapshotForCompletion(m_completionRange, &m_completionRangeOffsetForScopes);
    if (!snapshot) {
        // Nothing to gather from: a request still ends in an answer ("No Completions").
        if (m_mode == CompletionModeRequested) {
            m_completions.clear();
            completeWithCurrentCompletions();
        }
        return;
    }
    // Zero means that no job runs, so it is drawn again.
    quint32 job = 0;
    while (job == 0)
        job = QRandomGenerator::global()->generate();
    m_completionJobIdentifier = job;
    m_hidePanelIfNeededAfterUsingIntermediateCompletions = !intermediate.isEmpty();
    m_generationAnswersRequest = m_mode == CompletionModeRequested;

    CompletionJobInput input;
    input.filePath = temporaryFilePath();
    // The document is asked for at most once, and just when there is a module to tell. No answer
    // and a null document both reach the module as null.
    std::optional<QObject*> document;
    bool askedDocument = false;
    for (const CompletionModulePtr& module : std::as_const(m_modules)) {
        if (!askedDocument) {
            document = m_delegate->documentForCompletion();
            askedDocument = true;
        }
        // The values are collected before the thread starts, so the job is handed them and not the
        // document.
        const std::optional<QVariantMap> values = module->contextForCompletion(document.value_or(nullptr));
        if (!values)
            continue;
        CompletionContext& context = *m_contexts.value(module.get());
        std::lock_guard lock(context);
        for (auto it = values->begin(); it != values->end(); ++it)
            context.object().values.insert(it.key(), it.value());
    }

    input.scopes = std::move(snapshot);
    input.job = job;
    // The snapshot may begin elsewhere than the live text. With an offset of -400, a range at 500
    // goes to the job as 100, while m_completionRange stays in live positions.
    input.completionRange
        = Range(m_completionRange.location + m_completionRangeOffsetForScopes, m_completionRange.length);
    input.modules = m_modules;
    input.charset = m_charset;
    input.contexts = m_contexts;
    input.intermediateCompletions = std::move(intermediate);
    input.cachedScopes = m_cachedScopes;
    // Read once here, so a changed limit takes effect with the next job.
    input.schedule.moduleLimit = moduleTimeLimit();
    input.controller = this;
    input.controllerGuard = this;
    // The delivery runs on the gathering thread and may outlive the controller, so it holds a
    // pointer that turns null and not "this".
    QPointer<CompletionController> guard(this);
    input.deliver = [guard, job](CompletionList list, const CompletionDelivery& delivery, bool mayCancel) {
        dispatchCompletions(guard, std::move(list), job, delivery, mayCancel);
    };
    reapRetiredThreads();
    // A job that ended by itself leaves its thread here, to be destroyed by this assignment. One
    // stopped early was moved to the retired threads before, so the main thread does not wait for
    // its modules here.
    m_completionThread = std::make_unique<BackgroundThread>(
        QStringLiteral("Completion"), [input = std::move(input)]() mutable { runCompletionJob(std::move(input)); });
}

namespace {
// Zero stands for no override. The value is atomic, so it can be set and read from different
// threads.
std::atomic<std::chrono::milliseconds::rep>& moduleLimitOverride()
{
    static std::atomic<std::chrono::milliseconds::rep> limit { 0 };
    return limit;
}
} // namespace

// An override of zero or less falls back to the schedule's own limit.
std::chrono::milliseconds CompletionController::moduleTimeLimit()
{
    const auto set = moduleLimitOverride().load();
    return set > 0 ? std::chrono::milliseconds(set) : CompletionDeliverySchedule().moduleLimit;
}

void CompletionController::setModuleTimeLimit(std::chrono::milliseconds limit)
{
    moduleLimitOverride() = limit.count();
}

// Destroying a thread waits for it, so the running ones stay in the list until a later call finds
// them finished.
void CompletionController::reapRetiredThreads()
{
    std::erase_if(m_retiredThreads, [](const std::unique_ptr<BackgroundThread>& thread) { return thread->isFinished(); });
}

void CompletionController::stopGeneratingCompletions()
{
    if (!isGeneratingCompletions())
        return;
    if (m_completionThread) {
        // Cancelling only asks the thread to stop. It is set aside and not destroyed, as a module
        // call under way would block the main thread until it returned.
        m_completionThread->cancel();
        m_retiredThreads.push_back(std::move(m_completionThread));
    }
    reapRetiredThreads();
    // From here on a list still on its way is refused by its number.
    m_completionJobIdentifier = 0;
    if (m_completionsAreUnfinished) {
        // Cleared first, because clearCompletions calls this method again.
        m_completionsAreUnfinished = false;
        clearCompletions();
    }
    Q_EMIT didStopGeneratingCompletions();
}

void CompletionController::clearCompletions()
{
    stopGeneratingCompletions();
    setMode(CompletionModeIdle);
    // With no current word, the next request asks for the characters of a word afresh.
    m_completionRange = Range::invalid();
    m_completions.clear();
    m_displayedCompletions.clear();
    m_currentPerfectCompletion.reset();
    m_completionsAreUnfinished = false;
    m_completionsAreForRange = false;
    m_lastDisplayedCompletionsCount = 0;
    m_generationAnswersRequest = false;
}

void CompletionController::setMode(int mode)
{
    if (mode == m_mode)
        return;
    if (m_mode == CompletionModeDocsLookup && m_delegate) {
        // Leaving a documentation look-up tells the delegate that no results will come.
        m_delegate->didGenerateRequestedResults(std::nullopt);
        // True only if the delegate changed the mode during the call above.
        if (m_mode == CompletionModePanelShown)
            CompletionPanel::shared().hideCompletionPanel(*this);
    }
    if (m_mode == CompletionModePanelShown) {
        // The panel sets the mode back to idle; the new mode is stored after it.
        m_mode = mode;
        CompletionPanel::shared().hideCompletionPanel(*this);
    }
    if (mode != CompletionModePanelShown)
        m_lastDisplayedCompletionsCount = 0;
    m_mode = mode;
}

QList<CompletionError> CompletionController::completionErrorsIncludingSuppressed(bool includingSuppressed) const
{
    if (includingSuppressed)
        return m_completionErrors;
    QList<CompletionError> errors;
    for (const CompletionError& error : m_completionErrors)
        if (!ignoredErrorIdentifiers().contains(error.identifier))
            errors.append(error);
    return errors;
}

bool CompletionController::selectNextCompletion()
{
    return CompletionPanel::shared().selectNextCompletion();
}

bool CompletionController::selectPreviousCompletion()
{
    return CompletionPanel::shared().selectPreviousCompletion();
}

// Inserts the panel's selected candidate and does nothing without one. The panel closes before the
// text changes; then the candidate's string, insertion and range are settled, offered to the
// modules for adjustment and handed to the delegate, and import statements come last.
void CompletionController::insertCompletion()
{
    CompletionPanel& panel = CompletionPanel::shared();
    const CompletionPtr candidate = m_mode == CompletionModePanelShown ? panel.selectedCompletion() : nullptr;
    if (!candidate || !m_delegate)
        return;
    // Holds through the whole insertion and is put back on each way out; meanwhile
    // mayHavePerfectButUninsertedCompletion answers false.
    const QScopedValueRollback inserting(m_insertingCompletion, true);
    // Copied, since the calls below can change the controller's range before it is used.
    const Range completionRange = m_completionRange;
    bool autolookup = false;
    if (m_delegate->supportsDocumentationLookup() && docsLookupAvailableForCompletion(*candidate, &autolookup) && autolookup)
        m_delegate->performDocumentationLookup(candidate, completionRange, true);
    setMode(CompletionModeIdle);

    // The range may no longer fit the live text. In that case nothing is inserted, and just the
    // gathering is stopped.
    const ScopesProtocol* scopes = m_delegate->liveScopesForCompletion();
    if (scopes && completionRange.location != NotFound
        && completionRange.location + completionRange.length <= scopes->string().length()) {
        QString string = candidate->stringForInsertion.isEmpty() ? candidate->string : candidate->stringForInsertion;
        std::optional<QString> insertion;
        if (!candidate->insertion.isEmpty())
            insertion = candidate->insertion;
        const QString scope = hitScope(*scopes, completionRange);
        if (!scope.isEmpty())
            registerHitForCompletion(hitKey(*candidate), scope, candidate->dynamic);

        Index extra = candidate->extraCompletionRangeLength;
        if (candidate->needsExtraCompletionRangeCalculation) {
            Index lineStart = 0;
            scopes->string().getLineStart(&lineStart, nullptr, nullptr, Range(completionRange.location, 0));
            // The line is cut at the end of the word and the range counted from the line's start:
            // with a line at 100 and a word at 108 of length 2, the text is 100 to 110 and the
            // range starts at 8.
            const QString line = scopes->string().substringWithRange(
                Range(lineStart, completionRange.location + completionRange.length - lineStart));
            extra = extraCompletionLength(*candidate, line, 0,
                Range(completionRange.location - lineStart, completionRange.length), m_charset);
        }
        Range replacement = completionRange;
        // An extra of 4 turns a range at 108 of length 2 into one at 104 of length 6. An extra
        // that would reach before the start of the text is dropped.
        if (extra > 0 && extra <= replacement.location) {
            replacement.location -= extra;
            replacement.length += extra;
        } else {
            extra = 0;
        }
        if (candidate->insertionOnly) {
            string = candidate->insertion;
            insertion.reset();
        }
        // Each module sees what the one before it settled. It works on copies, so a refusal or an
        // exception leaves no half-changed values behind.
        for (const CompletionModulePtr& module : std::as_const(m_modules)) {
            QString adjustedString = string;
            QString adjustedInsertion = insertion.value_or(QString());
            Range adjustedRange = replacement;
            try {
                if (!module->willInsertCompletion(*candidate, &adjustedString, &adjustedInsertion, &adjustedRange, *scopes, extra))
                    continue;
            } catch (const std::exception& e) {
                qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2")
                                                       .arg(QStringLiteral("willInsertCompletion"), QString::fromUtf8(e.what()));
                CrashReport::saveCrashReportWithException(e, QStringLiteral("-[CompletionController insertCompletion:]"));
                continue;
            }
            string = adjustedString;
            // An insertion that was absent and comes back empty stays absent; one that was there
            // and was emptied stays as an empty string.
            insertion = adjustedInsertion.isEmpty() && !insertion ? std::nullopt : std::optional<QString>(adjustedInsertion);
            replacement = adjustedRange;
        }
        m_delegate->insertCompletionString(string, insertion, replacement, extra);
        // The delegate is tested again, because the insertion just made can have led to its
        // removal.
        if (m_delegate && m_delegate->supportsImportStatements()
            && UserDefaults::standard().boolForKey(QStringLiteral("AutomaticallyInsertImportStatements"))) {
            // Where the string now stands: the final replacement's start, the inserted string's length.
            const Range completed(replacement.location, string.size());
            for (const CompletionModulePtr& module : std::as_const(m_modules)) {
                // Fetched anew for each module, since the insertion and an earlier import
                // statement have changed the text.
                const ScopesProtocol* fresh = m_delegate ? m_delegate->liveScopesForCompletion() : nullptr;
                if (!fresh)
                    break;
                Range insertionRange = Range::invalid();
                const std::optional<QString> statement
                    = module->importStatementForCompletion(*candidate, *fresh, &insertionRange, completed, true);
                if (statement && insertionRange.location != NotFound)
                    m_delegate->insertImportStatement(*statement, insertionRange);
            }
        }
    }
    stopGeneratingCompletions();
}

// The caret must be bare and stand right at the end of the word: for a range at 10 of length 5,
// that is 15.
bool CompletionController::mayHavePerfectButUninsertedCompletion(Range selectedRange) const
{
    return !m_insertingCompletion && selectedRange.length == 0 && m_currentPerfectCompletion
        && m_completionRange.location != NotFound
        && selectedRange.location == m_completionRange.location + m_completionRange.length;
}

CompletionPtr CompletionController::perfectButUninsertedCompletion(
    Range selectedRange, const TextString& text, Range* completedRange) const
{
    if (!mayHavePerfectButUninsertedCompletion(selectedRange))
        return nullptr;
    // The stored range can be older than the text, so the word is measured again and has to come
    // out the same.
    if (completionRangeWithString(text, selectedRange, m_charset) != m_completionRange)
        return nullptr;
    if (completedRange) {
        // The extra part is cut at the start of the text: an extra of 4 for a word at 3 gives a
        // range that starts at 0.
        const Index extra = std::min<Index>(m_currentPerfectCompletion->extraCompletionRangeLength, m_completionRange.location);
        *completedRange = Range(m_completionRange.location - extra, m_completionRange.length + extra);
    }
    return m_currentPerfectCompletion;
}

// For a candidate whose string already stands in the text. The text is compared first, as it may
// have changed since the range was taken. The answer tells whether an import statement went in;
// the documentation look-up can run either way.
bool CompletionController::validateAndInsertImportStatement(const CompletionPtr& candidate, Range completedRange, const ScopesProtocol& scopes)
{
    if (!candidate)
        return false;
    const Completion& completion = *candidate;
    const TextString& text = scopes.string();
    const Index length = text.length();
    if (completedRange.location == NotFound || completedRange.location + completedRange.length > length
        || completedRange.location + completion.string.size() > length
        || text.substringWithRange(Range(completedRange.location, completion.string.size())) != completion.string)
        return false;
    // The insertion has to follow the word, judged by its first character: for "print" with the
    // insertion "(", the text "print(" passes and "print " does not.
    if (!completion.insertion.isEmpty()) {
        const Index after = completedRange.location + completedRange.length;
        if (after >= length || text.characterAtIndex(after) != completion.insertion.front())
            return false;
    }
    bool inserted = false;
    if (m_delegate && m_delegate->supportsImportStatements()) {
        // The first module with a statement and a place for it ends the search, whereas
        // insertCompletion lets each module add one.
        for (const CompletionModulePtr& module : std::as_const(m_modules)) {
            Range insertionRange = Range::invalid();
            std::optional<QString> statement
                = module->importStatementForCompletion(completion, scopes, &insertionRange, completedRange, false);
            if (!statement || insertionRange.location == NotFound)
                continue;
            // The marks go and the text between them stays: "import <#name#>" becomes "import
            // name".
            statement->remove(QStringLiteral("#>"));
            statement->remove(QStringLiteral("<#"));
            m_delegate->insertImportStatement(*statement, insertionRange);
            inserted = true;
            break;
        }
    }
    bool autolookup = false;
    if (m_delegate && m_delegate->supportsDocumentationLookup() && docsLookupAvailableForCompletion(completion, &autolookup)
        && autolookup)
        m_delegate->performDocumentationLookup(candidate, completedRange, true);
    return inserted;
}

// Runs on the main thread, once or more for a job. Each list replaces the one before it, and the
// last one frees the job number, so nothing more is taken from that job.
void CompletionController::applyDeliveredCompletions(CompletionList completions, quint32 job, bool finished)
{
    if (job == 0 || job != m_completionJobIdentifier)
        return;
    m_completions = std::move(completions);
    m_completionsAreForRange = true;
    if (finished) {
        m_completionJobIdentifier = 0;
        m_completionsAreUnfinished = false;
        collectCompletionErrors();
    } else {
        m_completionsAreUnfinished = true;
        m_completionErrors.clear();
    }
    CompletionPanel& panel = CompletionPanel::shared();
    // A selection on the first row is not remembered, so just a choice further down the list is
    // there for the update to use.
    if (panel.isVisible() && panel.selectedCompletionRow() != 0)
        m_selectedCompletionBeforeUpdate = panel.selectedCompletion();
    // Put off to a later turn of the event loop, so that receivers find this list already applied.
    if (finished)
        QTimer::singleShot(0, this, [this] { Q_EMIT didStopGeneratingCompletions(); });
    Q_EMIT completionsChanged();
    // A documentation look-up wants the whole list; a list the user closed stays closed when a slow module
    // answers after all.
    if ((m_mode == CompletionModeDocsLookup && !finished) || m_mode == CompletionModeSuppressed)
        return;
    completeWithCurrentCompletions();
}

// Called on the gathering thread, where the list is cleaned before the main thread gets it. If
// cleaning reports failure, nothing is delivered. Without mayCancel no cancel test is handed over,
// so the cleaning runs to its end even on a cancelled thread.
void dispatchCompletions(const QPointer<CompletionController>& controller, CompletionList completions, quint32 job,
    const CompletionDelivery& delivery, bool mayCancel)
{
    const std::function<bool()> cancelled = mayCancel ? std::function<bool()>(isCurrentThreadCancelled) : nullptr;
    if (!cleanDeliveredCompletions(completions, delivery, cancelled))
        return;
    // Copied out, because the delivery is a reference that may be gone when the main thread gets
    // to the list.
    const bool finished = delivery.finished;
    runOnMainThread([controller, completions = std::move(completions), job, finished]() mutable {
        applyWhenAllowed(controller, std::move(completions), job, finished);
    });
}

} // namespace qv

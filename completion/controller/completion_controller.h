#pragma once

#include "completion/controller/completion_controller_delegate.h"
#include "completion/controller/completion_panel.h"
#include "completion/items/completion.h"
#include "completion/items/completion_error.h"
#include "completion/modules/completion_module.h"
#include "foundation/character_set.h"
#include "foundation/fuzzy_matcher.h"
#include "foundation/incremental_sort_array.h"
#include "platform/observer_token.h"
#include "platform/range.h"
#include "platform/text/text_string.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class BackgroundThread;
class ScopesProtocol;
struct CompletionJobInput;

// The values of CompletionController::mode().
enum CompletionMode : int {
    CompletionModeIdle = 0,        // nothing shown; automatic completion may start
    CompletionModePanelShown = 1,  // the panel shows a list
    CompletionModeSuppressed = 2,  // the completion command hid the panel; typing at the same start does nothing
    CompletionModeRequested = 3,   // explicit completion request
    CompletionModeDocsLookup = 4,  // candidates go to the delegate for a documentation look-up
};

// Files named by documents (included files) parsed once per controller, by path.
class IncludedScopesCache {
public:
    std::shared_ptr<const ScopesProtocol> scopes(const QString& path) const;
    void insert(const QString& path, std::shared_ptr<const ScopesProtocol> scopes);
    void remove(const QString& path);

private:
    mutable std::mutex m_lock;
    QHash<QString, std::shared_ptr<const ScopesProtocol>> m_scopes;
};

// One per editor that offers completion: works out the completion range and the modules that serve it,
// starts a "Completion" thread per new range, and keeps the candidates the thread delivers. Main thread,
// apart from the gathering (completion_job.cpp) and the cleaning of delivered lists (completion_merge.cpp).
class CompletionController : public QObject {
    Q_OBJECT
public:
    explicit CompletionController(QObject* parent = nullptr);
    ~CompletionController() override;

    CompletionControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(CompletionControllerDelegate* delegate) { m_delegate = delegate; }

    // The entry point, after typing and on explicit requests: the view's text and the range of the
    // selection used for completion. Only the text around the range is read.
    void completeWithString(const TextString& string, Range range);
    void completeWithString(const QString& string, Range range);
    // The range clipped to the text, widened over the adjoining characters of the set. The TextString form
    // reads the text around the range only.
    static Range completionRangeWithString(const QString& string, Range range, const CharacterSet& charset);
    static Range completionRangeWithString(const TextString& string, Range range, const CharacterSet& charset);

    Range currentCompletionRange() const { return m_completionRange; }
    const CharacterSet& currentCompletionCharset() const { return m_charset; }
    int mode() const { return m_mode; }
    void setMode(int mode);

    // The module for an identifier, cached per controller; null (logged on every attempt) when none exists.
    CompletionModulePtr completionModuleWithIdentifier(const QString& identifier);
    // The modules serving the current range.
    const QList<CompletionModulePtr>& modules() const { return m_modules; }
    // Whether a request at `location` would offer the document's words (read from its word index).
    bool offersDocumentWords(Index location);

    bool isGeneratingCompletions() const { return m_completionJobIdentifier != 0; }
    quint32 completionJobIdentifier() const { return m_completionJobIdentifier; }
    void stopGeneratingCompletions();
    void clearCompletions();

    // Every candidate of the current generation, partial or final, unfiltered.
    const CompletionList& completions() const { return m_completions; }
    bool completionsAreUnfinished() const { return m_completionsAreUnfinished; }
    QList<CompletionError> completionErrorsIncludingSuppressed(bool includingSuppressed) const;

    // The panel's selection; false when the panel hid itself instead.
    bool selectNextCompletion();
    bool selectPreviousCompletion();

    // Accepts the panel's selected candidate (mode 1 only): ends the completion, records the hit, lets
    // the modules adjust the text and has the delegate insert it; with "AutomaticallyInsertImportStatements"
    // on, every module's import statement for it follows, in module order.
    void insertCompletion();
    bool isInsertingCompletion() const { return m_insertingCompletion; }
    // The candidate typed out in full without being accepted, when the empty selection stands right at the
    // end of the current completion range; `completedRange` receives that range widened by the
    // candidate's extra characters. Null while inserting or otherwise.
    CompletionPtr perfectButUninsertedCompletion(Range selectedRange, const TextString& text, Range* completedRange) const;
    CompletionPtr perfectButUninsertedCompletion(Range selectedRange, const QString& text, Range* completedRange) const
    {
        return perfectButUninsertedCompletion(selectedRange, QStringTextString(text), completedRange);
    }
    // What perfectButUninsertedCompletion() asks before it reads the text: a caller that must make the text
    // first asks this.
    bool mayHavePerfectButUninsertedCompletion(Range selectedRange) const;
    // Its import statement, once the text at the completed range still begins with the candidate and (for
    // a candidate with an insertion) the user typed the insertion's first character after it: the first
    // module's statement, placeholder marks removed. True when one was inserted.
    bool validateAndInsertImportStatement(const CompletionPtr& candidate, Range completedRange, const ScopesProtocol& scopes);

    // Filters and ranks the current candidates against the typed word, sorts the best ones, decides
    // whether the panel may open by itself and hands the list on: in documentation mode to the delegate,
    // otherwise to the panel.
    void completeWithCurrentCompletions();
    // The list the last pass handed on, its first rows sorted; the panel extends the sorted part as it
    // shows rows.
    const IncrementalSortArray<CompletionPtr>& displayedCompletions() const { return m_displayedCompletions; }
    void incrementalSortToIndex(Index index) { m_displayedCompletions.incrementalSortToIndex(index); }
    // The first candidate of the last pass that matched the typed word exactly.
    const CompletionPtr& currentPerfectCompletion() const { return m_currentPerfectCompletion; }
    Index completionRangeOffsetForScopes() const { return m_completionRangeOffsetForScopes; }
    // Matcher options 2 (typed characters in order) when "CodeCompletionFuzzyEnforceCharacterOrder" is on.
    static FuzzySearchOptions fuzzySearchOptions();

    // -- Hits --

    // The later of the process-wide hit and this controller's local hit of the key in the scope; invalid
    // when hits are off or there is none.
    QDateTime hitForCompletion(const QString& key, const QString& scope) const;
    // Records now as the key's last use: a local hit (dynamic candidates) stays with this controller,
    // any other goes to the saved hits.
    void registerHitForCompletion(const QString& key, const QString& scope, bool localDocument);
    // The key hits are kept under: the string, or the target, a space and the string.
    static QString hitKey(const Completion& completion);
    // The name of the first scope "source|text" finds over the range of the scopes, or empty.
    static QString hitScope(const ScopesProtocol& scopes, Range range);

    // -- Documentation, descriptions and errors --

    // Whether documentation can be looked up for the candidate; *wantsAutolookup whether that should
    // happen by itself.
    bool docsLookupAvailableForCompletion(const Completion& completion, bool* wantsAutolookup = nullptr) const;
    // The panel's documentation button.
    void openCompletionInDocs(const CompletionPtr& completion);
    // Whether the panel should ask for a description of the candidate.
    bool shouldProvideDynamicDescriptionForCompletion(const Completion& completion);
    // Fetches the candidate's description (a man page, a coloured snippet, a module's answer); the handler
    // may run later, on the main thread, and is not called when nothing is found for a man-page anchor.
    void dynamicDescriptionForCompletion(const CompletionPtr& completion, std::function<void(const QVariant&)> handler);
    // Whether a persistent module error may open the panel now.
    bool hasPersistentCompletionErrorsToPresent() const;
    void didPresentPersistentCompletionErrors();

    // The main-thread step of a delivery (completion_merge.cpp cleaned the list on the delivering thread):
    // dropped unless `job` is the current job.
    void applyDeliveredCompletions(CompletionList completions, quint32 job, bool finished);

    // Files named by documents, parsed once per controller.
    IncludedScopesCache& cachedScopes() { return *m_cachedScopes; }
    const std::shared_ptr<IncludedScopesCache>& sharedCachedScopes() const { return m_cachedScopes; }

    // -- Process-wide hooks --

    // The snapshot of an open document's text showing the file, when its root grammar includes `grammar`;
    // null when no open document shows the file. Main thread.
    using OpenDocumentScopes
        = std::function<std::shared_ptr<const ScopesProtocol>(const QString& path, const QString& grammar)>;
    static void setOpenDocumentScopes(OpenDocumentScopes lookup);
    static const OpenDocumentScopes& openDocumentScopes();
    // Whether delivered lists may be applied now: not while a nested event loop or a pop-up menu runs.
    static bool mayApplyDeliveredResults();
    // The process-wide error state: identifiers of ignored errors, and when each error was last presented.
    static QSet<QString>& ignoredErrorIdentifiers();
    static QHash<QString, QDateTime>& persistentErrorPresentationDates();
    // The clock of error presentation (replaceable in tests).
    static void setCurrentDateForErrors(std::function<QDateTime()> now);
    // How long a generation waits for a module before it gives the module up and names its tool as timed
    // out (30 s; tests shorten it; zero puts the default back).
    static std::chrono::milliseconds moduleTimeLimit();
    static void setModuleTimeLimit(std::chrono::milliseconds limit);

Q_SIGNALS:
    // A delivered list became the controller's candidates.
    void completionsChanged();
    void didStopGeneratingCompletions();

private:
    struct Retired;
    bool isWordOnly() const;
    // The modules a language's grammar support names, each with the static entries meant for it; the
    // document's words alone where that leaves only the default module with no entries.
    struct ModuleChoice {
        CompletionModulePtr module;
        CompletionContextData data;
    };
    QList<ModuleChoice> modulesForGrammarSupport(const QVariantMap& support);
    void chooseModules(Index location);
    void startGenerating(CompletionList intermediate);
    QString temporaryFilePath();
    void reapRetiredThreads();
    void rankAndShowCurrentCompletions();
    void collectCompletionErrors();

    QPointer<QObject> m_guard;
    int m_mode = CompletionModeIdle;
    CharacterSet m_charset;
    QHash<QString, CompletionModulePtr> m_completionModules;
    QList<CompletionModulePtr> m_modules;
    QHash<CompletionModule*, CompletionContextPtr> m_contexts;
    Range m_completionRange = Range::invalid();
    Index m_completionRangeOffsetForScopes = 0;
    CompletionList m_completions;
    bool m_completionsAreUnfinished = false;
    // The completions at hand were gathered for the word of m_completionRange: a gathering stopped before
    // its first list leaves those of an earlier word.
    bool m_completionsAreForRange = false;
    std::unique_ptr<BackgroundThread> m_completionThread;
    std::vector<std::unique_ptr<BackgroundThread>> m_retiredThreads;
    quint32 m_completionJobIdentifier = 0;
    std::shared_ptr<IncludedScopesCache> m_cachedScopes;
    CompletionPtr m_selectedCompletionBeforeUpdate;
    bool m_hidePanelIfNeededAfterUsingIntermediateCompletions = false;
    // The generation answers the user's request: its later lists are answered as the first was, also once
    // the panel shows (an empty one says so instead of closing the panel). Typing on ends that.
    bool m_generationAnswersRequest = false;
    bool m_insertingCompletion = false;
    int m_lastDisplayedCompletionsCount = 0;
    QList<CompletionError> m_completionErrors;
    Index m_persistentCompletionErrorsLastPresentedCompletionRangeLocation = NotFound;
    IncrementalSortArray<CompletionPtr> m_displayedCompletions;
    CompletionPtr m_currentPerfectCompletion;
    QHash<QString, QHash<QString, QDateTime>> m_localDocumentHits;
    CompletionControllerDelegate* m_delegate = nullptr;
    ObserverToken m_fuzzyObserver;
};

} // namespace qv

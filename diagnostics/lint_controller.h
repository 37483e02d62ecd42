#pragma once

#include "diagnostics/annotation_entry.h"
#include "diagnostics/lint_info.h"
#include "diagnostics/linter.h"
#include "documents/document_linter.h"
#include "platform/observer_token.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qv {

class AnnotationDuplicates;
class RecordReader;
struct AnnotationPlace;
struct NoteReading;
struct RecordReading;
class IgnorePatterns;
struct LintInterpretation;
class UserDefaults;
struct Notification;

// Decides when documents are linted, runs the lint passes, and turns the linters' answers into
// annotations in the documents' editors. One in the program (shared()); tests make their own. Every
// table is keyed by a document's lint identifier, and documents are held weakly. Main thread only: the
// notifications it follows are posted there, its timer runs there, and linters answer there.
class LintController : public QObject, public DocumentLinter {
    Q_OBJECT
public:
    // Entries of one interpreted lint info and the linter's raw output (invalid: none).
    using PassHandler = std::function<void(const AnnotationEntries& entries, const QVariant& output)>;
    // Finds the lintable document of a notification's sender (an editor); null for none.
    using LintableResolver = std::function<LintableDocument*(const void* sender)>;
    // Makes the linter of a command lint info ("Command" trimmed) or of a compile-script lint info (its
    // compile flags); null when none can be made. Compile flags are data from the document and the
    // language: the linter hands them to the script as an argument or an environment value, never as
    // part of shell text.
    using RunnerLinterFactory = std::function<std::shared_ptr<Linter>(const LintInfo& info, const QString& key)>;
    // The one Clang linter of a file path (or of a lint identifier for a document without path).
    using ClangLinterProvider = std::function<std::shared_ptr<Linter>(const QString& path)>;
    // The output parser script of a lint info of the language (a file in the language's folder); empty
    // when it has none.
    using ParserScriptLocator = std::function<QString(const LanguageRef& language, const QString& lintUUID)>;

    static inline const QString WhileTypingKey = QStringLiteral("DiagnosticsWhileTyping");
    static inline const QString DelayKey = QStringLiteral("DiagnosticsDelay");
    static inline const QString IgnoredDiagnosticsKey = QStringLiteral("IgnoredDiagnostics");
    static inline const QString DefaultOutputRegex
        = QStringLiteral("^(?<file>[^\\s].*?):(?<line>\\d+):(?<column>\\d+)?:? (?<message>.*)$");

    // The program's controller, made on first use.
    static LintController& shared();

    // Observes the editor, document and language notifications on the default center.
    explicit LintController(QObject* parent = nullptr);
    ~LintController() override;

    // ---- What the controller works with (lint_controller.cpp)

    void setLintableResolver(LintableResolver resolver) { m_resolver = std::move(resolver); }
    LintableDocument* lintableForSender(const void* sender) const;
    LintableDocument* lintableForDocument(Document& document) const;
    // The documents of the document windows (after windows reopen); documents of every window by default.
    void setOpenDocumentsProvider(std::function<QList<LintableDocument*>()> provider);
    // Whether restored windows are being reopened (the document controller's answer by default).
    void setReopeningWindowsProvider(std::function<bool()> provider);
    // Where "DiagnosticsWhileTyping", "DiagnosticsDelay" and "IgnoredDiagnostics" are read (the standard
    // defaults unless replaced).
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }
    void setBuiltinLinters(BuiltinLinterTable table) { m_builtinLinters = std::move(table); }
    void registerBuiltinLinter(int type, BuiltinLinter linter);
    const BuiltinLinterTable& builtinLinters() const { return m_builtinLinters; }
    void setCommandLinterFactory(RunnerLinterFactory factory) { m_commandLinterFactory = std::move(factory); }
    void setCompileScriptLinterFactory(RunnerLinterFactory factory) { m_compileLinterFactory = std::move(factory); }
    void setClangLinterProvider(ClangLinterProvider provider) { m_clangLinterProvider = std::move(provider); }
    // The language controller's parser scripts unless replaced.
    void setParserScriptLocator(ParserScriptLocator locator) { m_parserScriptLocator = std::move(locator); }

    QVariantList lintInfoArrayForLanguage(const LanguageDefinition* language) const;
    // Not null, and its language has lint infos (built-in entries count).
    bool canLintDocument(LintableDocument* document) const;

    // ---- When documents are linted (lint_scheduling.cpp)

    // modes 1, every lint info.
    void lintDocument(LintableDocument* document);
    void lintDocument(LintableDocument* document, const QString& lintUUID, unsigned modes, PassHandler handler = {});
    // After the current event: lints the document when it is still queued.
    void lintDocumentIfNeeded(LintableDocument* document);
    // Starts the pass of a run when the document was edited since its last typing pass; true when the
    // run must wait for it: a running linter has a lint info that runs on run and holds a run back.
    bool lintDocumentForRunning(LintableDocument* document);
    void startOrResetTimer();
    // Restarts the timer only while it runs.
    void resetValidTimer();
    void timerFired();
    bool isTimerActive() const { return m_timer.isActive(); }
    int timerInterval() const { return m_timer.interval(); }

    // ---- The lint pass (lint_pass.cpp)

    // One pass: lintUUID empty for every applicable lint info, modes the update bits lint infos must
    // share (0: all), isExplicitLint when the user asked. The handler hears once per interpreted lint info
    // or dropped linter, and exactly once with nothing when the pass ends early or starts no linter.
    void lintDocument(LintableDocument* document, const QString& lintUUID, unsigned modes, bool isExplicitLint,
        PassHandler handler);
    // Withdraws lint infos from the document's running linters; linters left with none are cancelled.
    // Without a uuid, the withdrawn uuids run at the document's next pass.
    void cancelLintersForDocument(LintableDocument* document, const QString& lintUUID, unsigned modes);
    QString compilerFlagsForLintInfo(const LintInfo& info, LintableDocument* document) const;
    void gotOutput(const QVariant& output, const std::shared_ptr<Linter>& linter, const PassHandler& handler);

    // ---- Results (lint_results.cpp)

    // Reads one linter answer for a lint info of the document and applies the document's results once no
    // linter of it runs any more (then posts LintControllerDidLintDocumentNotification).
    AnnotationEntries interpretOutput(const QVariant& output, const QString& lintUUID, LintableDocument* document,
        const QString& lintedFilePath, bool addImmediately = false, bool clearExisting = true);
    // The same for run output in the console (`console`, with the console's whole text as `output` and
    // the new part as its range): the console is coloured and linked where the records say, and its
    // doneEditingHandler is called once the text is read (also when it is not read at all: a cleared or
    // oversized console, or one without text storage).
    AnnotationEntries interpretOutput(const QVariant& output, const QString& lintUUID, LintableDocument* document,
        const QString& lintedFilePath, const std::shared_ptr<ConsoleInfo>& console, bool addImmediately,
        bool clearExisting);
    // Console text longer than this is not read: a runaway program cannot stall the window here.
    static constexpr Index MaxConsoleTextLength = 100000;
    // Makes a built-in lint info (or a new one) an entry of the language's own list and answers it with
    // its new uuid; the language controller's unless replaced.
    using BuiltinEntryMaker = std::function<QVariantMap(const QVariantMap& entry, const LanguageRef& language)>;
    void setBuiltinEntryMaker(BuiltinEntryMaker maker) { m_builtinEntryMaker = std::move(maker); }
    // Keeps only the waiting entries of console lint infos.
    void invalidateNewAnnotationsForDocument(LintableDocument* document);
    void removeAddedAnnotationsForDocument(LintableDocument* document);
    // Without a document: in every document. Entries marked doNotRemove stay.
    void removeAddedAnnotationsForDocument(
        LintableDocument* document, const QString& lintUUID, std::optional<Range> consoleRange);
    void unregisterDocument(LintableDocument* document);
    // The editor removed the annotation: its entry goes.
    void forgetAnnotation(const EditorAnnotationPtr& annotation);

    // ---- Output parser scripts (lint_parser_script.cpp)

    // How long a parser script may take; after that it is ended, its lint info keeps its earlier results,
    // and a lint the user asked for shows a configuration message.
    static constexpr int ParserScriptTimeLimitMs = 10000;
    void setParserScriptTimeLimit(int milliseconds) { m_parserScriptTimeLimit = milliseconds; }
    // Starts the script on the text (only `parseRange` of it when that is not all of it), its answer to be
    // read later for the lint info; until then the script stands in the document's running linters. False
    // when it could not be started.
    bool runScriptWithPath(const QString& scriptPath, const QString& output, Range parseRange, const LintInfo& info,
        LintableDocument* document, const QString& lintedFilePath, const std::shared_ptr<ConsoleInfo>& console = nullptr);

    // ---- Locating results (lint_locating.cpp)

    // The open document a result's file names (empty: the source itself; a relative path matches a saved
    // document whose path ends with it, or an untitled one of that name; a copy made to lint an untitled
    // document matches it by name); null when none. Then `pathOfUnopenedDocument`, when given, receives
    // the absolute path of the existing file it names (relative ones against the linted file's folder).
    // `copyFolders`, when given, keeps the folders of such copies between the calls of one answer: each
    // document's is made sure of on disk, which is too slow to repeat for each of thousands of records.
    LintableDocument* documentForFilePath(const QString& filePath, LintableDocument* source,
        const QString& sourceFilePath, QString* pathOfUnopenedDocument, std::optional<QStringList>* copyFolders = nullptr);
    // Gives the annotation its range in the document (from the record's location in the document's
    // encoding, or the one the record names; narrowed by a caret line of the record's console text), its
    // exclusion ranges and its fixes as actions. `prepared` is what the document's text gave them when
    // it was read ahead in a copy of that text.
    void setRangeForAnnotation(const EditorAnnotationPtr& annotation, LintableDocument* document,
        const QVariantMap& location, const QVariantList& fixes, const QVariantMap& record,
        const AnnotationPlace* prepared = nullptr);
    // Equal messages whose ranges meet (an empty range counting as one character).
    static bool annotationIsDuplicateOfAnnotation(const EditorAnnotation& a, const EditorAnnotation& b);
    // The "quorvel:" link to the diagnostic's place: the annotation's character range in a result document,
    // else the location's range, offset or line and column ("@" when they count bytes).
    // `encodedPaths`, when given, keeps the documents' and files' encoded paths between calls.
    static QUrl buildURLForFile(const QString& filePath, const QVariantMap& location, LintableDocument* resultDocument,
        Range annotationRange, QHash<QString, QString>* encodedPaths = nullptr);
    // The same for a place in a document, by the path it was saved to (empty: by its display name). Any
    // thread.
    static QUrl linkToDocumentPlace(const QString& savedFilePath, const QString& displayName, Range range,
        QHash<QString, QString>* encodedPaths = nullptr);

    // ---- State, for the menus and tests
    QSet<QString> documentsToLint() const { return m_documentsToLint; }
    bool requiresEditOrRunForFirstLint(const QString& identifier) const
    {
        return m_documentsRequiringEditOrRunForFirstLint.contains(identifier);
    }
    qsizetype runningLinterCount(const QString& identifier) const;
    QSet<QString> deferredLintUUIDs(const QString& identifier) const { return m_deferredLintUUIDs.value(identifier); }
    AnnotationEntries addedAnnotations(const QString& identifier) const { return m_addedAnnotations.value(identifier); }
    AnnotationEntries newAnnotations(const QString& identifier) const { return m_newAnnotations.value(identifier); }
    QHash<QString, AnnotationEntries> unopenedDocumentAnnotations() const { return m_unopenedDocumentAnnotations; }
    void addUnopenedDocumentAnnotations(const QString& path, const AnnotationEntries& entries);
    // The document known under a lint identifier (null when none or gone), and the identifiers that have
    // annotations.
    LintableDocument* knownDocument(const QString& identifier) const { return documentForIdentifier(identifier); }
    QStringList annotatedDocumentIdentifiers() const { return m_addedAnnotations.keys(); }
    // Where the controller's settings (the global ignore list among them) are kept.
    UserDefaults& userDefaults() const { return defaults(); }

    // ---- DocumentLinter: what documents ask (lint_document_linter.cpp)
    // Run output is read by the console's lint infos; until those are read here, the console is only
    // told that its text is free again.
    void removeAddedAnnotations(Document& document) override;
    void lintDocument(Document& document) override;
    bool lintDocumentForRunning(Document& document) override;
    AnnotationRecords annotationsListForDocument(Document& document) override;
    void interpretOutput(const QString& text, const QString& linterUUID, Document& document, const QString& filePath,
        const std::shared_ptr<ConsoleInfo>& info) override;
    QList<std::shared_ptr<RunAnnotation>> editorAnnotations(Document& document) override;
    bool canLintDocument(Document& document) override;
    bool runDiagnostics(Document& document) override;

private:
    // Shows in the document whether linters of it run: at once when none does any more, after a moment
    // when some do (a quick built-in linter does not make the bar flicker).
    void updateLintingShown(const QString& identifier);
    static constexpr int LintingShownDelayMs = 300;
    using LinterSet = std::set<std::shared_ptr<Linter>>;

    UserDefaults& defaults() const;
    QList<LintableDocument*> openDocuments() const;
    // The records of one lint info's answer; starts its parser script instead when it has one (then
    // `scriptStarted` is set).
    QVariantList recordsForOutput(const QVariant& output, const LintInfo& info, LintableDocument* document,
        const QString& lintedFilePath, Range range, QList<Range>& claimed, const std::shared_ptr<ConsoleInfo>& console,
        bool* scriptStarted);
    // interpretOutput in three steps, so that a long answer can be read in slices: the steps before the
    // records (null when the output is not read at all), the records (until the deadline, when given:
    // false when records are left), and the steps after them (applying, the did-lint notification).
    std::unique_ptr<LintInterpretation> beginInterpretation(const QVariant& output, const QString& lintUUID,
        LintableDocument* document, const QString& lintedFilePath, const std::shared_ptr<ConsoleInfo>& console,
        bool addImmediately, bool clearExisting);
    bool interpretRecords(LintInterpretation& call, const QDeadlineTimer* deadline);
    AnnotationEntries finishInterpretation(LintInterpretation& call);
    // The steps after the records, in three: taking the waiting entries (when no linter of the document
    // runs any more), adding them to their editors (until the deadline, when given: false when some are
    // left), and the did-lint notification.
    void beginApplying(LintInterpretation& call);
    bool applyWaiting(LintInterpretation& call, const QDeadlineTimer* deadline);
    AnnotationEntries endInterpretation(LintInterpretation& call);
    // An edit, a new pass or the document's annotations going withdraws what is still being applied.
    bool applyingWithdrawn(const LintInterpretation& call) const;
    void withdrawApplying(const QString& identifier);
    // Ends the layout groups and console editing of a reading that will not be finished.
    void abandonInterpretation(LintInterpretation* call);
    // A linter's answer long enough to be read in slices (gotOutput), and the slices.
    struct SlicedAnswer;
    bool readsAnswerInSlices(const QVariant& output) const;
    void startSlicedAnswer(const QVariant& output, const std::shared_ptr<Linter>& linter, const QString& identifier,
        const PassHandler& handler);
    void continueSlicedAnswer(const std::shared_ptr<SlicedAnswer>& answer);
    // The entries of a target document (or of a file that is not open) a new annotation may duplicate.
    AnnotationDuplicates& duplicateCandidates(LintInterpretation& call, const QString& key, bool isDocument);
    // One record of an interpretation (interpretOutput's own steps); may make a built-in `info` real.
    void interpretRecord(const QVariantList& records, qsizetype index, RecordReading&& reading, LintInfo& info,
        QString& uuid, LintableDocument* document, const QString& lintedFilePath, ConsoleInfo* console,
        const QString& outputText, LintInterpretation& call, QVariantList& infos);
    // A note's "Show" buttons; the note becomes an annotation of its own when pressed.
    void addNoteActions(const EditorAnnotationPtr& annotation, const QList<NoteReading>& notes, const QString& file,
        LintableDocument* target, LintableDocument* document, const QString& uuid, const QString& lintedFilePath,
        std::optional<Range> consoleRange);
    void showNote(const QString& identifier, QVariantMap note, const QString& lintUUID, const QString& lintedFilePath,
        std::optional<Range> consoleRange);
    QVariantMap makeBuiltinEntryReal(const QVariantMap& builtin, const LanguageRef& language);
    void parserScriptTimedOut(
        const QString& identifier, const std::shared_ptr<Linter>& linter, const LintInfo& info, const QString& lintedFilePath);
    bool isReopeningWindows() const;
    void editorNotification(const Notification& notification);
    void lintersDidChange(const Notification& notification);
    void documentControllerDidFinishReopeningWindows();
    void documentWillBecomeActive(const void* sender);
    void rememberDocument(LintableDocument* document, const QString& identifier);
    LintableDocument* documentForIdentifier(const QString& identifier) const;
    void placeUnopenedAnnotations(LintableDocument* document, const QString& identifier);
    void startLinter(const std::shared_ptr<Linter>& linter, LintableDocument* document, const QString& identifier,
        const PassHandler& handler);
    void removeEntries(const QString& identifier, const QString& lintUUID, std::optional<Range> consoleRange);
    // Lets go of the doNotRemove marks of a document's entries (every document's when `identifier` is
    // empty), of one lint uuid or of all: a mark spares an entry only until its pass ends.
    void releaseConfirmedEntries(const QString& identifier, const QString& lintUUID);
    // The entry as documents see it; the same object for the same entry every time.
    static AnnotationRecord recordForEntry(const AnnotationEntryPtr& entry, Editor* editor);
    void postDidLint(LintableDocument* document, const AnnotationEntries& results, const AnnotationEntries& newIssues,
        const std::shared_ptr<ConsoleInfo>& console = nullptr);
    // Run output read while a linter of its document ran: its entries wait for that pass, and the
    // document hears of them as run output when they are added (or not at all once its console is cleared).
    struct WaitingConsoleResults {
        AnnotationEntries entries;
        std::shared_ptr<ConsoleInfo> console;
    };
    void postWaitingConsoleResults(LintableDocument* document, const QString& identifier);
    void dropWaitingConsoleResults(const QString& identifier, std::optional<Range> replaced);

    QTimer m_timer;
    LintableResolver m_resolver;
    std::function<QList<LintableDocument*>()> m_openDocuments;
    std::function<bool()> m_reopeningWindows;
    UserDefaults* m_defaults = nullptr;
    BuiltinLinterTable m_builtinLinters;
    RunnerLinterFactory m_commandLinterFactory;
    RunnerLinterFactory m_compileLinterFactory;
    ClangLinterProvider m_clangLinterProvider;
    ParserScriptLocator m_parserScriptLocator;
    BuiltinEntryMaker m_builtinEntryMaker;
    QSet<QString> m_explicitPasses; // documents whose latest pass the user asked for
    int m_parserScriptTimeLimit = ParserScriptTimeLimitMs;

    QHash<QString, QPointer<LintableDocument>> m_documentForIdentifier;
    QHash<QString, AnnotationEntries> m_addedAnnotations;
    QHash<QString, AnnotationEntries> m_newAnnotations;
    QHash<QString, AnnotationEntries> m_unopenedDocumentAnnotations; // by file path
    QHash<QString, LinterSet> m_runningLinters;
    QHash<QString, QSet<QString>> m_deferredLintUUIDs;
    QSet<QString> m_documentsToLint;
    QSet<QString> m_documentsRequiringEditOrRunForFirstLint;
    QHash<const void*, QString> m_documentIdentifierForRunner;
    std::vector<ObserverToken> m_observers;
    // Grows whenever an entry list changes other than through the interpretation that is reading, whose
    // duplicate candidates are then made again.
    quint64 m_entryListsGeneration = 0;
    QHash<QString, quint64> m_withdrawals; // by document identifier, counted by withdrawApplying
    QHash<QString, std::vector<WaitingConsoleResults>> m_waitingConsoleResults; // by document identifier
    // Console output comes in pieces, and a message of several lines (a traceback) can be cut between two:
    // the unmatched lines at the end of a piece are read again with the next one. By document identifier
    // and lint info: where the next piece's reading starts, and where the piece read ended.
    struct ConsoleCarry {
        Index from = 0;
        Index end = 0;
    };
    QHash<QString, ConsoleCarry> m_consoleCarries;
    static constexpr Index ConsoleCarryLimit = 8192;
    Range consoleParseRange(const QString& key, Range range) const;
    void carryConsoleTail(const QString& key, Range parsed, const QVariantList& records, const QString& text);
    void dropEntriesReadAgain(const QString& identifier, const QVariantList& records, Index pieceStart);

    bool m_removingOwnAnnotations = false; // the editor's removal reports are the controller's own

    // Where long answers' records are read ahead, and those readings, stopped and waited for when the
    // controller goes (their wakes call on it).
    QThreadPool m_recordReaders;
    std::vector<std::weak_ptr<RecordReader>> m_readers;
    std::set<std::shared_ptr<SlicedAnswer>> m_answersWaitingForReaders; // kept until their reader's wake
};

} // namespace qv

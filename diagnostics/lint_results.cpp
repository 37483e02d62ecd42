/*
 * Turns what a linter or a run printed into annotations and keeps them in lists by document. An
 * answer passes through beginInterpretation, interpretRecords, beginApplying, applyWaiting and
 * endInterpretation, and a LintInterpretation holds its state between them; interpretOutput runs
 * these in one go, a SlicedAnswer from the event loop in short slices. Entries wait in
 * m_newAnnotations and move to m_addedAnnotations once no linter of the document runs, or at once
 * if asked. Entries for files that are not open stay in m_unopenedDocumentAnnotations.
 * m_entryListsGeneration tells cached duplicate candidates that the lists changed, and
 * m_withdrawals tells an applying under way to stop.
 */
#include "diagnostics/lint_controller.h"

#include "diagnostics/annotation_duplicates.h"
#include "diagnostics/check_style_parser.h"
#include "diagnostics/console_highlight.h"
#include "diagnostics/ignore_patterns.h"
#include "diagnostics/editor_run_annotation.h"
#include "diagnostics/location_range.h"
#include "diagnostics/message_cleaning.h"
#include "diagnostics/record_reading.h"
#include "diagnostics/regex_output.h"
#include "diagnostics/unix_style_output.h"
#include "languages/language_controller.h"
#include "editor/view/editor.h"
#include "syntax/scoped_text_storage.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

// The place in the output a record's match took; none for a record read otherwise.
std::optional<Range> matchedRange(const QVariantMap& record)
{
    // The type is compared before the value is taken, because value<Range>() on a variant of
    // another type gives a default Range, which would pass for a real match.
    const QVariant matched = record.value(QStringLiteral("matchedRange"));
    return matched.userType() == qMetaTypeId<Range>() ? std::optional(matched.value<Range>()) : std::nullopt;
}

bool samePath(const QString& a, const QString& b)
{
    // Two empty paths are not the same file, or entries without a file would match documents
    // without one. The cleaning works on the text alone, so /a/./b.c equals /a/b.c, but a symbolic
    // link and its target differ here.
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The editor to change, unless it is going away.
Editor* liveEditor(LintableDocument* document)
{
    Editor* editor = document ? document->editor() : nullptr;
    // Null means that nothing can be drawn; callers still keep their lists up to date without an
    // editor.
    return editor && !editor->isTornDown() ? editor : nullptr;
}

// Each severity has an option bit of its own, so a warning counts with WarningsStopRun set
// whatever the bit for errors says. A type other than these three, such as Configuration, does not
// count.
bool isEligibleNewIssue(const LintInfo& info, int type)
{
    const unsigned options = lintInfoOptions(info);
    return ((options & LintOption::ErrorsStopRun) && type == int(EditorAnnotationType::Error))
        || ((options & LintOption::WarningsStopRun) && type == int(EditorAnnotationType::Warning))
        || ((options & LintOption::NoticesStopRun) && type == int(EditorAnnotationType::Notice));
}

} // namespace

// The run annotation is made on first demand and kept in the entry, so later notifications about
// the entry share one object. interpretRecord resets it when a newer annotation takes the entry
// over; otherwise the record would go on describing the old message.
AnnotationRecord LintController::recordForEntry(const AnnotationEntryPtr& entry, Editor* editor)
{
    if (!entry->runAnnotation)
        entry->runAnnotation = std::make_shared<EditorRunAnnotation>(entry->annotation, editor);
    AnnotationRecord record;
    record.annotation = entry->runAnnotation;
    // An entry for a file that is not open has no document and gives an empty string here.
    record.document = entry->document.value_or(QString());
    record.url = entry->url;
    record.consoleSubstring = entry->consoleSubstring;
    record.consoleRange = entry->consoleRange;
    return record;
}

AnnotationEntries LintController::interpretOutput(const QVariant& output, const QString& lintUUID,
    LintableDocument* document, const QString& lintedFilePath, bool addImmediately, bool clearExisting)
{
    return interpretOutput(output, lintUUID, document, lintedFilePath, nullptr, addImmediately, clearExisting);
}

// What one interpretation keeps while it reads its records. A linter's long answer is read a slice at a
// time (SlicedAnswer), so all of it lives here between the slices.
struct LintInterpretation {
    // What was handed over.
    QVariant output;
    QString outputText; // the output when it is text
    // A guarded pointer, because the document can be destroyed between two slices; it then reads
    // as null and interpretRecords reads no further.
    QPointer<LintableDocument> document;
    QString identifier;
    QString lintedFilePath;
    std::shared_ptr<ConsoleInfo> console;
    bool addImmediately = false;
    bool clearExisting = true;
    // What the steps before the records found.
    QVariantList infos; // of the document's language
    // At most one lint info for a linter's answer; for run output, those of a console type that
    // beginInterpretation left in.
    QList<LintInfo> chosen;
    // Set while an editing block is open on that text. beginApplying closes the block and clears
    // the pointer, so the block is not closed a second time.
    ScopedTextStorage* storage = nullptr; // the console's, edited while the records are read
    // Limits which old entries go: with a value here, removeEntries spares entries that came from
    // other console text.
    std::optional<Range> consoleEditRange;
    QString consoleText; // the console's text, when the output is run output
    // Where the reading stands: the lint info and its records.
    qsizetype chosenIndex = 0;
    // Keeps a slice that resumes from parsing the output again and starting over at the first
    // record.
    bool infoStarted = false;
    LintInfo info;
    QString uuid;
    QVariantList records;
    // The first record not interpreted yet. A slice that stops leaves it in place, and the next
    // one goes on from there.
    qsizetype recordIndex = 0;
    RecordReadingContext reading;
    // A long answer's records are read ahead on a worker (the wake continues the reading on the main
    // thread once a record it waited for is read); what they say of places holds while the document's
    // text is the one the worker read.
    std::function<void()> wakeReading;
    std::shared_ptr<RecordReader> reader;
    // Tells continueSlicedAnswer why interpretRecords returned false: when set, the reader will
    // wake the answer; when clear, time ran out and a timer has to continue it.
    bool waitingForReader = false;
    // The document's withdrawal count when the reader was given the text. Once the count has moved
    // on, the places it read are not used.
    quint64 readerWithdrawals = 0;

    // Handed to m_unopenedDocumentAnnotations in endInterpretation, so an abandoned reading leaves
    // nothing there.
    QHash<QString, AnnotationEntries> unopened; // by file path
    QList<Range> claimed; // output ranges earlier lint infos read
    AnnotationEntries results;
    AnnotationEntries confirmed; // old entries this call marked doNotRemove
    // A linter's later records that name one of these files are dropped without looking for the
    // file again.
    QSet<QString> missingFiles;
    // The ignore lists of other documents than the linted one, by their text: compiled once per answer.
    QHash<QString, IgnorePatterns> ignoreLists;
    // The reference points into the hash and may not outlive the next insertion, so use it at
    // once, as interpretRecord does.
    IgnorePatterns& ignoreListOf(const QString& text)
    {
        auto found = ignoreLists.find(text);
        if (found == ignoreLists.end())
            found = ignoreLists.insert(text, IgnorePatterns(QStringList { text }));
        return *found;
    }
    // Unset means the folders were not looked for yet, as distinct from an empty list, which is
    // already an answer.
    std::optional<QStringList> copyFolders; // where copies of unsaved documents are, found once
    QHash<QString, QString> encodedPaths; // of the links' documents and files
    // Where lint uuids sort among the lint infos of `infos` (the list they were found in).
    QHash<QString, qsizetype> ranks;
    const void* ranksOf = nullptr;
    // Gives the position of a lint uuid in the list, searching the list once per uuid. An unknown
    // uuid gets the list's size, for example 3 in a list of three, so its entries sort last. The
    // cached ranks belong to the list at one data address; when infos is replaced by a list with
    // other data, they are thrown away.
    qsizetype rank(const QVariantList& among, const QString& uuid)
    {
        if (ranksOf != among.constData()) {
            ranks.clear();
            ranksOf = among.constData();
        }
        auto found = ranks.constFind(uuid);
        if (found == ranks.cend()) {
            const auto at = std::find_if(among.cbegin(), among.cend(),
                [&uuid](const QVariant& info) { return lintInfoUUID(info.toMap()) == uuid; });
            found = ranks.insert(uuid, at - among.cbegin());
        }
        return *found;
    }
    QSet<Editor*> grouped; // editors in an annotation layout group opened by this call
    // A parser script took the output and the console with it, so beginApplying does not call
    // doneEditingHandler.
    bool scriptStarted = false;
    bool highlighted = false;
    // The waiting entries being applied, by target in the order they were taken, and how far that got.
    bool applyStarted = false;
    // Settled once in beginApplying. endInterpretation goes by it to decide whether the pass is
    // over and the notification is due, even if linters start or end between the slices.
    bool stillRunning = false;
    // Already taken out of m_newAnnotations, so entries that arrive between slices gather in fresh
    // lists and do not disturb the indexes below.
    QList<std::pair<QString, AnnotationEntries>> applying;
    qsizetype applyingTarget = 0;
    qsizetype applyingEntry = 0;
    AnnotationEntries newIssues;
    quint64 withdrawals = 0; // the document's count of withdrawals when the applying started

    // The duplicate candidates of each target ("D" and its identifier, or "F" and a file path), made
    // when first needed and kept while the controller's lists change only through this call.
    QHash<QString, AnnotationDuplicates> duplicates;
    quint64 duplicatesGeneration = 0;
    // Entries found in a list are numbered from 0, so counting new ones from 2147483648 puts them
    // behind those of the same lint info, while still fitting in the 32 bits that waitingOrder
    // leaves for the sequence.
    std::uint64_t sequence = std::uint64_t(1) << 31; // orders entries this call adds after those it found

    // Opens one layout group per editor, however often it is asked, so that endGroups can end each
    // exactly once. The set holds plain pointers, so endGroups has to run before control goes back
    // to the event loop, where an editor could go away.
    void group(Editor* editor)
    {
        if (editor && !grouped.contains(editor)) {
            grouped.insert(editor);
            editor->beginAnnotationLayoutGrouping();
        }
    }
    void endGroups()
    {
        for (Editor* editor : std::as_const(grouped))
            editor->endAnnotationLayoutGrouping();
        grouped.clear();
    }
    // Covers a reading dropped halfway: held markers are let go and the worker is told to stop.
    // Layout groups and the console's editing block are not closed here, so endGroups and
    // endEditing must have run before.
    ~LintInterpretation()
    {
        releaseMarkers();
        if (reader)
            reader->cancel();
    }
    // Editors whose scroll markers wait for the applying to end, across the slices of a long answer.
    QList<QPointer<Editor>> holding;
    // Unlike a layout group, the hold lasts from slice to slice, which is why the editors are kept
    // by guarded pointers. Each is asked to hold once, to match the single release.
    void holdMarkers(Editor* editor)
    {
        if (editor && !holding.contains(editor)) {
            holding.append(editor);
            editor->beginHoldingAnnotationMarkers();
        }
    }
    void releaseMarkers()
    {
        // The list is emptied before the editors are called, so a second release, such as the
        // destructor's after endInterpretation, does nothing.
        for (const QPointer<Editor>& editor : std::exchange(holding, {})) {
            if (editor)
                editor->endHoldingAnnotationMarkers();
        }
    }
};

// A linter's long answer, read a slice of at most SliceMilliseconds at a time so that the window goes on
// serving its events. The linter stays in its document's running set until the last lint info's records
// are read; an edit or a new pass that withdraws it ends the reading.
struct LintController::SlicedAnswer {
    // Weak, so that a slice still to come does not keep a withdrawn linter alive; failing to lock
    // it is one of the signs that the answer is no longer wanted.
    std::weak_ptr<Linter> linter;
    QString identifier;
    QVariant output;
    // Called after each lint info with its entries and the output, and with no entries and an
    // empty variant when the answer is withdrawn.
    PassHandler handler;
    QString lintedFilePath;
    QStringList uuids; // the lint infos to read, in the linter's order
    qsizetype uuidIndex = 0;
    // Null between two lint infos. Its applyStarted flag tells continueSlicedAnswer whether to
    // read records or to apply entries.
    std::unique_ptr<LintInterpretation> call;
    bool applyingLast = false; // the call being applied reads the linter's last lint info
};

namespace {

// Whole maps are compared, not just the uuids: a lint info is built in when no entry of the
// language's own list equals it in every key. Without a language the answer is false, so nothing
// is made real.
bool isBuiltinEntry(const LintInfo& info, const LanguageDefinition* language)
{
    if (!language)
        return false;
    const QVariantList own = language->arrayValue(QStringLiteral("Diagnostics"));
    return std::none_of(own.cbegin(), own.cend(), [&info](const QVariant& entry) { return entry.toMap() == info; });
}

// The gap is what the union covers beyond both lengths. Ranges at 10 and 40, each 5 long, have a
// union of 35 and so a gap of 25. Overlapping ranges give a negative number and pass.
bool rangesWithinGap(Range a, Range b, Index gap)
{
    const Range both = unionRange(a, b);
    return both.length - a.length - b.length <= gap;
}

// Candidates found in the lists come in the lists' order: waiting entries by lint info and then as
// listed, then the shown ones as listed.
constexpr std::uint64_t ShownOrder = std::uint64_t(1) << 62;
// The rank fills the high bits and the sequence the low 32, so the rank decides first: rank 2 with
// sequence 5 gives 8589934597, ahead of everything of rank 3. A sequence of 2^32 or more would
// spill into the rank, and a rank of 2^30 would reach ShownOrder.
std::uint64_t waitingOrder(qsizetype rank, std::uint64_t sequence)
{
    return (std::uint64_t(rank) << 32) | sequence;
}

// Used for two decisions: a list answer with more records than this is read in slices, and a lint
// info's records beyond this number are read ahead by workers. Exactly 256 records cause neither.
constexpr qsizetype SlicedAnswerRecords = 256;
// The deadline is looked at between records and between entries, so a single slow one can still
// run past it.
constexpr int SliceMilliseconds = 8;
// Counted over all targets of one applyWaiting call, and heeded only when that call has a
// deadline.
constexpr qsizetype AppliedBatchEntries = 300;

} // namespace

// A maker that was set takes the place of the shared controller. Callers must go on with the entry
// returned and fetch the language's lint infos again, as the old map and list no longer describe
// the language.
QVariantMap LintController::makeBuiltinEntryReal(const QVariantMap& builtin, const LanguageRef& language)
{
    if (m_builtinEntryMaker)
        return m_builtinEntryMaker(builtin, language);
    return LanguageController::shared().addDiagnosticEntryForBuiltinDiagnostic(builtin, language);
}

// Runs all steps before it returns. No deadline is given and wakeReading is not set, so
// interpretRecords neither runs out of time nor waits for a worker, and its result needs no check.
AnnotationEntries LintController::interpretOutput(const QVariant& output, const QString& lintUUID,
    LintableDocument* document, const QString& lintedFilePath, const std::shared_ptr<ConsoleInfo>& console,
    bool addImmediately, bool clearExisting)
{
    std::unique_ptr<LintInterpretation> call
        = beginInterpretation(output, lintUUID, document, lintedFilePath, console, addImmediately, clearExisting);
    if (!call)
        return {};
    interpretRecords(*call, nullptr);
    return finishInterpretation(*call);
}

// Chooses the lint infos that read the output and prepares the console. Wherever this returns
// null, doneEditingHandler has been called already; once it returns a call, that duty passes to
// beginApplying or to a parser script. The document needs an identifier, since the entry lists are
// keyed by it.
std::unique_ptr<LintInterpretation> LintController::beginInterpretation(const QVariant& output, const QString& lintUUID,
    LintableDocument* document, const QString& lintedFilePath, const std::shared_ptr<ConsoleInfo>& console,
    bool addImmediately, bool clearExisting)
{
    // The console waits for its hand-over to be taken back, whatever happens here.
    const auto doneWithConsole = [&console] {
        if (console && console->doneEditingHandler)
            console->doneEditingHandler();
    };
    if (!document) {
        doneWithConsole();
        return nullptr;
    }
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty()) {
        doneWithConsole();
        return nullptr;
    }
    rememberDocument(document, identifier);
    // Lifts the mark that placeUnopenedAnnotations sets, now that output for the document itself
    // has come in.
    m_documentsRequiringEditOrRunForFirstLint.remove(identifier);
    const LanguageRef language = document->currentLanguage();
    QVariantList infos = lintInfoArrayForLanguage(language.get());

    QList<LintInfo> chosen;
    if (lintUUID == ConsoleTextLintUUID) {
        for (const QVariant& value : std::as_const(infos)) {
            if (isConsoleLintType(lintInfoType(value.toMap())))
                chosen.append(value.toMap());
        }
        const bool someManual = std::any_of(chosen.cbegin(), chosen.cend(),
            [](const LintInfo& info) { return info.value(LintInfoKey::UpdateMode).toLongLong() == 4; });
        // One lint info with update mode 4 takes itself out and the entry with ConsoleTextLintUUID
        // as well. From console text with mode 1, A with mode 4 and B with mode 1, only B stays;
        // without B nothing would read the output, and the call ends here.
        if (someManual) {
            chosen.removeIf([](const LintInfo& info) {
                return lintInfoUUID(info) == ConsoleTextLintUUID || info.value(LintInfoKey::UpdateMode).toLongLong() == 4;
            });
            if (chosen.isEmpty()) {
                doneWithConsole();
                return nullptr;
            }
        }
    } else {
        const auto found = std::find_if(infos.cbegin(), infos.cend(),
            [&lintUUID](const QVariant& info) { return lintInfoUUID(info.toMap()) == lintUUID; });
        // An unknown uuid leaves chosen empty. No records are read then, but the later steps still
        // run, so waiting entries are applied and the end of the pass is posted.
        if (found != infos.cend()) {
            LintInfo info = found->toMap();
            // A built-in lint info becomes an entry of the language once it has something to
            // report. The list of lint infos is fetched again because ranks are looked up in it by
            // the uuid of the new entry.
            if (output.typeId() == QMetaType::QVariantList && !output.toList().isEmpty() && language
                && isBuiltinEntry(info, language.get())) {
                info = makeBuiltinEntryReal(info, language);
                infos = lintInfoArrayForLanguage(language.get());
            }
            chosen.append(info);
        }
    }

    auto call = std::make_unique<LintInterpretation>();
    // The console's text and where this hand-over edited it.
    if (console) {
        // The edited range less the change in length is how much old text was replaced. An edit of
        // length 12 with delta 12 only added text and gives 0; length 5 with delta -3 replaced 8
        // characters. The result is kept from going below 0.
        call->consoleEditRange
            = Range(console->editedRange.location, std::max<Index>(0, console->editedRange.length - console->delta));
        if (!console->console) {
            // The console was cleared: what its text gave goes.
            dropWaitingConsoleResults(identifier, std::nullopt);
            // The removal goes lint info by lint info, so results that linters gave for the
            // document stay.
            for (const LintInfo& info : std::as_const(chosen))
                removeAddedAnnotationsForDocument(document, lintInfoUUID(info), call->consoleEditRange);
            chosen.clear();
        } else {
            ScopedTextStorage* storage = console->console->textStorage();
            // The length is asked first: a console past the limit is not copied at all.
            if (!storage || storage->length() > MaxConsoleTextLength) {
                doneWithConsole();
                return nullptr;
            }
            // Text that was only added gives an empty range, and then no waiting result has lost
            // the text it came from.
            if (!call->consoleEditRange->isEmpty())
                dropWaitingConsoleResults(identifier, call->consoleEditRange);
            call->storage = storage;
            call->consoleText = storage->string().toQString();
            // From here on the call has to reach beginApplying or abandonInterpretation, which
            // close this editing block.
            storage->beginEditing();
        }
    }
    call->output = output;
    call->outputText = output.typeId() == QMetaType::QString ? output.toString() : QString();
    call->document = document;
    call->identifier = identifier;
    call->lintedFilePath = lintedFilePath;
    call->console = console;
    call->addImmediately = addImmediately;
    call->clearExisting = clearExisting;
    call->infos = infos;
    call->chosen = chosen;
    call->duplicatesGeneration = m_entryListsGeneration;
    return call;
}

// Reads the records of the chosen lint infos, going on from where the call stands. False means
// that time ran out or that a record is not read ahead yet, and the same call is to be passed in
// again. True means that all are read or that the document is gone, so callers that care must
// check the document themselves.
bool LintController::interpretRecords(LintInterpretation& call, const QDeadlineTimer* deadline)
{
    LintableDocument* document = call.document;
    const std::shared_ptr<ConsoleInfo>& console = call.console;
    for (; document && call.chosenIndex < call.chosen.size(); ++call.chosenIndex, call.infoStarted = false) {
        if (!call.infoStarted) {
            call.infoStarted = true;
            call.info = call.chosen.at(call.chosenIndex);
            call.uuid = lintInfoUUID(call.info);
            call.records.clear();
            call.recordIndex = 0;
            // Run output is read just in the piece handed over, while a linter's text is read from
            // start to end.
            const Range parseRange = console ? console->range : Range(0, call.outputText.size());
            const QString carryKey = call.identifier + u'\n' + call.uuid;
            // A parser script gets its piece as it came; for the other modes the unread tail of
            // the piece before is put in front.
            const bool carries = console && lintInfoOutputMode(call.info) != LintOutputMode::Script;
            // Output that is neither text nor a list (a linter that failed) reads as no records: the lint
            // info's old results go and the pass still ends with the document's other results.
            if (call.output.typeId() == QMetaType::QVariantList) {
                call.records = call.output.toList();
            } else if (call.output.typeId() == QMetaType::QString && !call.outputText.isEmpty()) {
                // An empty piece starts no script. Going on to the next lint info also skips the
                // clearing below, so the old results stay.
                if (console && lintInfoOutputMode(call.info) == LintOutputMode::Script && parseRange.length == 0)
                    continue;
                bool started = false;
                const Range readRange = carries ? consoleParseRange(carryKey, parseRange) : parseRange;
                call.records = recordsForOutput(
                    call.output, call.info, document, call.lintedFilePath, readRange, call.claimed, console, &started);
                if (carries) {
                    carryConsoleTail(carryKey, readRange, call.records, call.outputText);
                    // Only a range widened by a carried tail can give matches in text that was
                    // read before.
                    if (readRange.location < parseRange.location)
                        dropEntriesReadAgain(call.identifier, call.records, parseRange.location);
                }
                // The records of a started script are not here yet. Without this jump the lint
                // info would look as if it had found nothing, and its old results would be
                // cleared.
                if (started) {
                    call.scriptStarted = true;
                    continue;
                }
            }
            const LanguageRef language = document->currentLanguage();
            call.reading = RecordReadingContext { call.info, language ? std::optional(language->uuid()) : std::nullopt,
                console != nullptr, console && console->runtime,
                IgnorePatterns(
                    QStringList { defaults().stringForKey(IgnoredDiagnosticsKey), document->ignoredDiagnostics() }) };
            // wakeReading is set for sliced answers alone, so a reading done in one go does not
            // start a worker that it would have to wait for.
            if (call.wakeReading && call.records.size() > SlicedAnswerRecords) {
                call.readerWithdrawals = m_withdrawals.value(call.identifier);
                // The worker gets a snapshot of the text and the paths, as the document itself
                // must stay with the main thread and may change meanwhile.
                LintedText text { document->utf8SnapshotForLinting(), document->lengthForLinting(), document->textEncoding(),
                    document->savedFilePath(), document->fullDisplayName() };
                call.reader
                    = RecordReader::start(m_recordReaders, m_recordReaders.maxThreadCount(), call.records, call.reading, std::move(text), call.wakeReading);
                // Readers that are gone are swept out whenever one is added, so the list does not
                // grow with each long answer.
                std::erase_if(m_readers, [](const std::weak_ptr<RecordReader>& reader) { return reader.expired(); });
                m_readers.push_back(call.reader);
            }
        }
        // Places read ahead hold while the text is the one read: an edit withdraws the reading too.
        const bool placesHold = call.reader && m_withdrawals.value(call.identifier) == call.readerWithdrawals
            && call.reader->text().holdsFor(*document);
        for (; call.recordIndex < call.records.size(); ++call.recordIndex) {
            // Tested before the record is taken, so the index still points at an unused record
            // when the next slice resumes.
            if (deadline && deadline->hasExpired())
                return false;
            std::optional<RecordReading> reading;
            if (call.reader) {
                reading = call.reader->take(call.recordIndex);
                if (!reading) {
                    call.waitingForReader = true;
                    return false;
                }
                // After an edit the message still holds but the positions do not. With these
                // reset, interpretRecord and addNoteActions work out places and links again from
                // the document's present text.
                if (!placesHold) {
                    reading->place.reset();
                    reading->link.reset();
                    for (NoteReading& note : reading->notes)
                        note.range.reset();
                }
            } else {
                reading = readRecord(call.records.at(call.recordIndex), call.reading);
            }
            // The lint info, its uuid and the list are passed by reference: a record that turns a
            // built-in entry into a real one changes them for the records after it, and for the
            // clearing below.
            interpretRecord(call.records, call.recordIndex, std::move(*reading), call.info, call.uuid, document,
                call.lintedFilePath, console.get(), call.outputText, call, call.infos);
        }
        // The reader knows this lint info's records only; the next lint info starts its own if it
        // has enough of them.
        call.reader.reset();

        if (call.clearExisting) {
            const AnnotationEntries pending = m_newAnnotations.value(call.identifier);
            const bool foundSome = std::any_of(pending.cbegin(), pending.cend(),
                [&call](const AnnotationEntryPtr& e) { return e->lintUUID == call.uuid; });
            // With new entries waiting, the old ones stay visible until applyWaiting swaps them,
            // so the editor does not show a gap. With none waiting, nothing will trigger that swap
            // and the old ones have to go now.
            if (!foundSome)
                removeEntries(call.identifier, call.uuid, call.consoleEditRange);
        }
    }
    return true;
}

AnnotationEntries LintController::finishInterpretation(LintInterpretation& call)
{
    beginApplying(call);
    applyWaiting(call, nullptr);
    return endInterpretation(call);
}

// Gives the console back and decides whether waiting entries go in now. While another linter of
// the document runs, and the caller did not ask for immediate adding, they are left for the last
// linter of the pass to apply.
void LintController::beginApplying(LintInterpretation& call)
{
    const QString& identifier = call.identifier;
    const std::shared_ptr<ConsoleInfo>& console = call.console;
    call.applyStarted = true;
    call.withdrawals = m_withdrawals.value(identifier);
    // The editing block is closed before the handler below hands the console back.
    if (call.storage)
        call.storage->endEditing();
    call.storage = nullptr;
    if (console && !call.scriptStarted && console->doneEditingHandler)
        console->doneEditingHandler();
    if (m_newAnnotations.value(identifier).isEmpty())
        m_newAnnotations.remove(identifier);

    ++m_entryListsGeneration;
    // A linter whose answer is being read must have left the running set before this count, as
    // continueSlicedAnswer sees to; otherwise the pass would not be recognised as over.
    call.stillRunning = runningLinterCount(identifier) > 0;
    if (call.stillRunning && !call.addImmediately)
        return;
    // The lists of all documents are taken, not just this one's, because linters and runs also
    // report on other open files.
    const QStringList waitingDocuments = m_newAnnotations.keys();
    for (const QString& target : waitingDocuments) {
        AnnotationEntries entries = m_newAnnotations.take(target);
        // showNote passes false, so a note the user opens is not reported as a new issue.
        if (call.clearExisting) {
            for (const AnnotationEntryPtr& entry : std::as_const(entries)) {
                if (entry->isNewIssue)
                    call.newIssues.append(entry);
            }
        }
        call.applying.append({ target, std::move(entries) });
    }
}

// Moves the taken entries into the editors and m_addedAnnotations, going on from where the call
// stands. False means that a batch ended with entries left, and the same call is to be passed in
// again after the event loop had its turn.
bool LintController::applyWaiting(LintInterpretation& call, const QDeadlineTimer* deadline)
{
    qsizetype batch = 0;
    for (; call.applyingTarget < call.applying.size(); ++call.applyingTarget, call.applyingEntry = 0) {
        const auto& [target, entries] = call.applying.at(call.applyingTarget);
        // Looked up again in each slice, as the target may have closed since the last one.
        Editor* editor = liveEditor(documentForIdentifier(target));
        call.holdMarkers(editor);
        call.group(editor);
        // At index 0 none of this target's new entries is in yet, so removing by lint info cannot
        // take them away again. Entries marked doNotRemove survive it.
        if (call.applyingEntry == 0 && call.clearExisting) {
            QStringList uuids;
            for (const AnnotationEntryPtr& entry : entries) {
                if (!uuids.contains(entry->lintUUID))
                    uuids.append(entry->lintUUID);
            }
            for (const QString& uuid : std::as_const(uuids))
                removeEntries(target, uuid, call.consoleEditRange);
        }
        // The editor lays out what a batch added when its layout group ends, so a batch is bounded by
        // its count as well as by the time its adding took.
        const qsizetype from = call.applyingEntry;
        for (; call.applyingEntry < entries.size(); ++call.applyingEntry, ++batch) {
            // Requiring one entry in the batch guarantees progress even if the deadline has passed
            // already. A target with 700 entries takes at least three slices: 300, 300 and 100.
            if (deadline && batch > 0 && (batch >= AppliedBatchEntries || deadline->hasExpired()))
                break;
            if (editor) {
                const AnnotationEntryPtr& entry = entries.at(call.applyingEntry);
                editor->addAnnotation(entry->annotation, entry->annotation->range());
            }
        }
        if (call.applyingEntry > from || entries.isEmpty()) {
            ++m_entryListsGeneration;
            // Filed in step with what the editor received, so that an applying withdrawn halfway
            // leaves the list and the editor in agreement. Without an editor the entries are still
            // listed.
            m_addedAnnotations[target].append(entries.mid(from, call.applyingEntry - from));
        }
        if (call.applyingEntry < entries.size())
            return false;
    }
    return true;
}

// The last step. It hands over the results for files that are not open, closes what was held open
// in the editors, and posts the notification if the pass is over.
AnnotationEntries LintController::endInterpretation(LintInterpretation& call)
{
    LintableDocument* document = call.document;
    const QString& identifier = call.identifier;
    for (auto it = call.unopened.cbegin(); it != call.unopened.cend(); ++it)
        m_unopenedDocumentAnnotations[it.key()].append(it.value());
    ++m_entryListsGeneration;
    call.endGroups();
    call.releaseMarkers();
    forgetLocationPositions();
    // These entries are still waiting for the running linters, so they are noted with their
    // console, and postWaitingConsoleResults can announce them when the pass ends.
    if (call.stillRunning && call.console && !call.addImmediately && !call.results.isEmpty())
        m_waitingConsoleResults[identifier].push_back({ call.results, call.console });
    // A call made while a linter runs posts nothing, even if it added its entries at once.
    if (!call.stillRunning && document) {
        // The marks had to survive the removals in applyWaiting. From here on the entries can be
        // removed like others, so that the next pass can clear them if it does not find them
        // again.
        releaseConfirmedEntries(identifier, QString());
        postDidLint(document, call.results, call.newIssues, call.console);
        postWaitingConsoleResults(document, identifier);
    }
    return call.results;
}

void LintController::postWaitingConsoleResults(LintableDocument* document, const QString& identifier)
{
    // Run output read while a linter of the document ran waited for that pass and was added with it: the
    // document hears of it now, as run output, or its run would never count the errors it marked.
    const std::vector<WaitingConsoleResults> waiting = m_waitingConsoleResults.take(identifier);
    // The shown entries of each document, collected on first need, so that a long list is not
    // searched once for every result.
    QHash<QString, QSet<const AnnotationEntry*>> added;
    for (const WaitingConsoleResults& results : waiting) {
        AnnotationEntries shown;
        for (const AnnotationEntryPtr& entry : results.entries) {
            // Entries for files that are not open are kept as they are read; the others count once added.
            if (entry->document) {
                auto found = added.find(*entry->document);
                if (found == added.end()) {
                    QSet<const AnnotationEntry*> entries;
                    for (const AnnotationEntryPtr& existing : m_addedAnnotations.value(*entry->document))
                        entries.insert(existing.get());
                    found = added.insert(*entry->document, entries);
                }
                // An entry that is not among the shown ones was dropped on its way, and announcing
                // it would count an error that nobody can see.
                if (!found->contains(entry.get()))
                    continue;
            }
            shown.append(entry);
        }
        if (!shown.isEmpty())
            postDidLint(document, shown, {}, results.console);
    }
}

// Without a range, all waiting run results of the document go; with one, only those whose console
// text it touches. Results that have no console range stay in that case.
void LintController::dropWaitingConsoleResults(const QString& identifier, std::optional<Range> replaced)
{
    // What console text that was cleared or replaced gave, and still waits, is not added later either.
    const auto waiting = m_waitingConsoleResults.find(identifier);
    if (waiting == m_waitingConsoleResults.end())
        return;
    ++m_entryListsGeneration;
    for (WaitingConsoleResults& results : *waiting) {
        results.entries.removeIf([&](const AnnotationEntryPtr& entry) {
            if (replaced && !(entry->consoleRange && entry->consoleRange->intersects(*replaced)))
                return false;
            // The same entry also waits in the list of the document it is for. It has to leave
            // both, or the end of the pass would still add it to the editor.
            const auto list = m_newAnnotations.find(entry->document.value_or(identifier));
            if (list != m_newAnnotations.end()) {
                list->removeAll(entry);
                if (list->isEmpty())
                    m_newAnnotations.erase(list);
            }
            return true;
        });
    }
    std::erase_if(*waiting, [](const WaitingConsoleResults& results) { return results.entries.isEmpty(); });
    if (waiting->empty())
        m_waitingConsoleResults.erase(waiting);
}

// Each withdrawal raises the document's count. An applying that started at 3 stops when it finds
// 4, while one started afterwards takes 4 as its own and goes on.
bool LintController::applyingWithdrawn(const LintInterpretation& call) const
{
    return !call.document || m_withdrawals.value(call.identifier) != call.withdrawals;
}

void LintController::withdrawApplying(const QString& identifier)
{
    ++m_withdrawals[identifier];
}

// A list of 256 records is read in one go and one of 257 in slices. Text is read in one go however
// long it is.
bool LintController::readsAnswerInSlices(const QVariant& output) const
{
    return output.typeId() == QMetaType::QVariantList && output.toList().size() > SlicedAnswerRecords;
}

// Gathers what the slices need and returns before any record is read; the handler is called later,
// from the event loop.
void LintController::startSlicedAnswer(
    const QVariant& output, const std::shared_ptr<Linter>& linter, const QString& identifier, const PassHandler& handler)
{
    auto answer = std::make_shared<SlicedAnswer>();
    answer->linter = linter;
    answer->identifier = identifier;
    answer->output = output;
    answer->handler = handler;
    // Left empty for other linters, which turns off interpretRecord's own comparison with the
    // linted file.
    answer->lintedFilePath = linter->isRunnerLinter() ? linter->filePath() : QString();
    // The order is fixed here. Later slices compare these with the linter's current lint infos and
    // pass over those withdrawn in the meantime.
    for (const QVariant& info : linter->lintInfo())
        answer->uuids.append(lintInfoUUID(info.toMap()));
    QTimer::singleShot(0, this, [self = QPointer<LintController>(this), answer] {
        if (self)
            self->continueSlicedAnswer(answer);
    });
}

// Runs one slice. Each turn of the loop either applies entries or reads records, and the slice
// ends with a timer set for the next one, with the answer parked until its reader wakes it, or
// with the answer finished. Events are served between slices, so the linter, the running set and
// the document are looked up afresh, not carried over.
void LintController::continueSlicedAnswer(const std::shared_ptr<SlicedAnswer>& answer)
{
    QDeadlineTimer deadline(SliceMilliseconds, Qt::PreciseTimer);
    const auto continueLater = [this, answer] {
        // Ending the groups lets the editors lay out what this slice added, and no group stays
        // open while events are served.
        answer->call->endGroups();
        QTimer::singleShot(0, this, [self = QPointer<LintController>(this), answer] {
            if (self)
                self->continueSlicedAnswer(answer);
        });
    };
    // One lint info's reading ends: true when it was the linter's last.
    const auto endLintInfo = [this, &answer](const AnnotationEntries& entries, bool last) {
        // The call is gone before the handler runs, so the next turn starts a new one for the next
        // lint info.
        answer->call.reset();
        ++answer->uuidIndex;
        if (last)
            updateLintingShown(answer->identifier);
        if (answer->handler)
            answer->handler(entries, answer->output);
        return last;
    };
    for (;;) {
        if (answer->call && answer->call->applyStarted) {
            // Its records are read; what they found goes into the editors a batch at a time, until an
            // edit or a new pass withdraws the rest.
            LintInterpretation& call = *answer->call;
            if (applyingWithdrawn(call)) {
                abandonInterpretation(&call);
                // The handler hears of a withdrawn answer too, with no entries and an empty
                // output.
                if (answer->handler)
                    answer->handler({}, QVariant());
                return;
            }
            if (!applyWaiting(call, &deadline))
                return continueLater();
            // A copy of the results, because endLintInfo destroys the call before it passes them
            // on.
            const AnnotationEntries entries = endInterpretation(call);
            if (endLintInfo(entries, answer->applyingLast))
                return;
            continue;
        }
        const std::shared_ptr<Linter> linter = answer->linter.lock();
        const auto running = m_runningLinters.find(answer->identifier);
        LintableDocument* document = documentForIdentifier(answer->identifier);
        QStringList current;
        if (linter) {
            for (const QVariant& info : linter->lintInfo())
                current.append(lintInfoUUID(info.toMap()));
        }
        if (!linter || running == m_runningLinters.end() || !running->count(linter) || !document) {
            // Withdrawn (an edit, a new pass, the document gone): what was read is not wanted.
            abandonInterpretation(answer->call.get());
            if (answer->handler)
                answer->handler({}, QVariant());
            return;
        }
        // This one lint info was withdrawn while the linter kept others. Without the reset, its
        // half-read state would be continued under the next lint info's uuid.
        if (answer->call && !current.contains(answer->uuids.at(answer->uuidIndex))) {
            abandonInterpretation(answer->call.get());
            answer->call.reset();
            ++answer->uuidIndex;
        }
        while (answer->uuidIndex < answer->uuids.size() && !current.contains(answer->uuids.at(answer->uuidIndex)))
            ++answer->uuidIndex;
        if (answer->uuidIndex >= answer->uuids.size()) {
            // Every lint info it had was withdrawn, yet the linter stayed: it ends as an empty answer does.
            running->erase(linter);
            if (running->empty())
                m_runningLinters.erase(running);
            updateLintingShown(answer->identifier);
            if (answer->handler)
                answer->handler({}, QVariant());
            return;
        }
        const QString uuid = answer->uuids.at(answer->uuidIndex);
        if (!answer->call) {
            answer->call = beginInterpretation(answer->output, uuid, document, answer->lintedFilePath, nullptr, false, true);
            // No interpretation comes back for a document without an identifier. The empty one put
            // in its place has no document, so both the reading and the applying are passed over
            // and the lint info ends with no entries.
            if (!answer->call)
                answer->call = std::make_unique<LintInterpretation>();
            // The worker's wake continues the reading once the record it waits for is read.
            // (The controller waits for its workers as it goes, so it is there for the wake to call on.)
            answer->call->wakeReading = [this, weak = std::weak_ptr<SlicedAnswer>(answer)] {
                // The queued call brings the work back to the controller's thread. The answer is
                // captured weakly, because it owns the call that owns this function; a strong
                // pointer would keep the circle alive.
                QMetaObject::invokeMethod(this, [this, weak] {
                    if (const std::shared_ptr<SlicedAnswer> answer = weak.lock()) {
                        // The locked pointer keeps the answer alive after the set lets go of it.
                        m_answersWaitingForReaders.erase(answer);
                        continueSlicedAnswer(answer);
                    }
                }, Qt::QueuedConnection);
            };
        }
        if (answer->call->document && !interpretRecords(*answer->call, &deadline)) {
            // The flag is cleared as it is read, so that the next stop is judged by its own
            // reason.
            if (!std::exchange(answer->call->waitingForReader, false))
                return continueLater();
            answer->call->endGroups();
            // No timer holds the answer while it waits, so the set has to; otherwise the wake's
            // weak pointer would find it gone.
            m_answersWaitingForReaders.insert(answer);
            return;
        }
        // Withdrawn lint infos do not count: with a, b and c to read and c withdrawn, b is the
        // last.
        const bool last = std::none_of(answer->uuids.cbegin() + answer->uuidIndex + 1, answer->uuids.cend(),
            [&current](const QString& later) { return current.contains(later); });
        if (last) {
            // The linter leaves the running set before beginApplying counts it, so that the last
            // answer of a pass gets applied and posted. Until then its membership is what marks
            // the answer as wanted.
            running->erase(linter);
            if (running->empty())
                m_runningLinters.erase(running);
        }
        if (answer->call->document) {
            beginApplying(*answer->call);
            answer->applyingLast = last;
            continue;
        }
        if (endLintInfo({}, last))
            return;
    }
}

// Closes what a reading holds open: the console's editing block, the worker, layout groups and
// markers. Entries already put into an editor stay there. Null is accepted, for an answer that is
// between two lint infos.
void LintController::abandonInterpretation(LintInterpretation* call)
{
    if (!call)
        return;
    // Still set only if beginApplying has not run, so the block is closed once.
    if (call->storage)
        call->storage->endEditing();
    if (call->reader)
        call->reader->cancel();
    call->endGroups();
    call->releaseMarkers();
    // Old entries this reading confirmed are not kept past their pass's end for it.
    for (const AnnotationEntryPtr& entry : std::as_const(call->confirmed))
        entry->doNotRemove = false;
}

// Makes an entry from one read record: it finds the console place and the target document, applies
// the target's settings, places the annotation, highlights the console, then looks for duplicates
// and files the entry. Where a linter's record is unwanted the method returns; run output is
// marked suppressed instead and goes on as far as the highlighting. It may replace info, uuid and
// infos for the records that follow.
void LintController::interpretRecord(const QVariantList& records, qsizetype index, RecordReading&& reading,
    LintInfo& info, QString& uuid, LintableDocument* document, const QString& lintedFilePath, ConsoleInfo* console,
    const QString& outputText, LintInterpretation& call, QVariantList& infos)
{
    if (reading.dropped)
        return;
    QVariantMap& record = reading.record;
    const QString identifier = document->lintIdentifier();
    const LanguageRef language = document->currentLanguage();
    const QString& consoleText = call.consoleText;
    bool suppressed = false;

    QString file = reading.file;
    const QString& message = reading.message;
    const CleanedMessage& cleaned = reading.cleaned;
    if (call.missingFiles.contains(file) || cleaned.message.isEmpty() || reading.ignored) {
        if (!console)
            return;
        suppressed = true;
    }
    int type = reading.givenType;
    QVariantMap& details = reading.details;
    const QVariantMap& location = reading.location;

    // Where the record sits in the console.
    std::optional<Range> consoleRange = matchedRange(record);
    if (!consoleRange && record.value(QStringLiteral("matchedLocations")).typeId() == QMetaType::QVariantList && console) {
        for (const QVariant& element : record.value(QStringLiteral("matchedLocations")).toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            const Range range = rangeFromLocation(
                element.toMap().value(QStringLiteral("location")).toMap(), consoleText, TextEncoding::utf8());
            // Several locations make one range from the first to the last: 10 to 20 and 50 to 60
            // give 10 to 60.
            consoleRange = consoleRange ? unionRange(*consoleRange, range) : range;
        }
    }

    // The caret line under an echo of the source narrows the place: it is looked for in the text this
    // record's output runs on to, up to the next record's.
    const QString searchText = !outputText.isEmpty() ? outputText : record.value(QStringLiteral("interpretedString")).toString();
    if (consoleRange && !searchText.isEmpty() && location.value(QStringLiteral("range")).userType() != qMetaTypeId<Range>()) {
        Index stop = searchText.size();
        if (index + 1 < records.size()) {
            // With this match at 40 to 70 and the next starting at 120, the text from 40 to 120 is
            // searched. A next match that begins before this one ends sets no limit, and the
            // search text then runs to the end of the output.
            const std::optional<Range> following = matchedRange(records.at(index + 1).toMap());
            if (following && following->location >= consoleRange->end())
                stop = following->location;
        }
        if (consoleRange->location >= 0 && consoleRange->location < stop)
            record.insert(QStringLiteral("rangeSearchString"),
                searchText.mid(consoleRange->location, stop - consoleRange->location));
    }

    QString unopenedPath;
    LintableDocument* target = nullptr;
    // Without a document() the linted path is tried first: an empty file, the same path after
    // cleaning, or the bare file name all mean this document. With /x/a.c linted, both a.c and
    // /x/./a.c match.
    if (document->document()) {
        target = documentForFilePath(file, document, lintedFilePath, &unopenedPath, &call.copyFolders);
    } else if (file.isEmpty()
        || (!lintedFilePath.isEmpty()
            && (QDir::cleanPath(file) == QDir::cleanPath(lintedFilePath) || file == QFileInfo(lintedFilePath).fileName()))) {
        target = document;
    } else {
        target = documentForFilePath(file, document, lintedFilePath, &unopenedPath, &call.copyFolders);
    }
    // There are three outcomes: an open document, the path of a file that is not open, or neither,
    // which counts as missing.
    const bool missing = !target && unopenedPath.isEmpty();
    if (missing) {
        call.missingFiles.insert(file);
        // Run output still shows where the program said it went wrong.
        if (!console)
            return;
        suppressed = true;
    } else if (!target) {
        // The resolved path is the key under which the entry is filed and its duplicates are
        // sought.
        file = unopenedPath;
    }

    bool settingsChecked = false;
    if (console) {
        const QStringList disabled = document->disabledDiagnosticsUUIDs();
        // An asterisk in the list turns off every lint info. With the matter settled here, the
        // target's own settings are not consulted below.
        if (disabled.contains(uuid) || disabled.contains(QStringLiteral("*"))) {
            suppressed = true;
            settingsChecked = true;
        }
    }
    // A result found in another open document obeys that document's settings as well. Messages
    // about configuration are exempt.
    if (!settingsChecked && type != int(EditorAnnotationType::Configuration) && target && target != document) {
        const QStringList disabled = target->disabledDiagnosticsUUIDs();
        if (disabled.contains(uuid) || disabled.contains(QStringLiteral("*"))
            || call.ignoreListOf(target->ignoredDiagnostics()).matchesAny({ message })) {
            if (!console)
                return;
            suppressed = true;
        }
    }
    // The first message that will be shown turns the built-in console entry into a real one.
    // Suppressed messages do not, so a run whose messages are all ignored leaves the language as
    // it was.
    if (!settingsChecked && !suppressed && uuid == ConsoleTextLintUUID && language && isBuiltinEntry(info, language.get())) {
        info = makeBuiltinEntryReal(info, language);
        uuid = lintInfoUUID(info);
        infos = lintInfoArrayForLanguage(language.get());
        // The annotation carries its lint info along, and later checks read the type from there,
        // so it has to be the new entry.
        details.insert(EditorAnnotation::LintInfoKey, info);
    }
    if (console && console->compile && language && !language->boolValue(QStringLiteral("DiagnosticsDontUseBuiltins"))) {
        const QVariantList own = language->arrayValue(QStringLiteral("Diagnostics"));
        const bool hasCompiler = std::any_of(own.cbegin(), own.cend(), [](const QVariant& entry) {
            const int entryType = lintInfoType(entry.toMap());
            return entryType == LintType::CompileScript || entryType == LintType::Clang;
        });
        // After the entry is made the list is fetched again, so that ranks are taken from the list
        // that includes it.
        if (!hasCompiler) {
            makeBuiltinEntryReal({ { LintInfoKey::Name, QStringLiteral("Compile Script") }, { LintInfoKey::UpdateMode, 1 },
                                     { LintInfoKey::Options, 4 } },
                language);
            infos = lintInfoArrayForLanguage(language.get());
        }
    }

    // Up to here the type was the one given with the record; from here on it is the one the
    // reading settled on.
    type = reading.type;

    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(cleaned.message, EditorAnnotationType(type));
    if (console)
        annotation->setPersistence(type == 3 || type == 4 ? EditorAnnotationPersistence::RemovedByAnyEdit
                                                          : EditorAnnotationPersistence::RemovedWhenLineTouched);
    annotation->setUserInfo(details);
    const QVariantList fixes = record.value(QStringLiteral("fixes")).toList();

    // Stays true without a target: the place cannot be worked out until the file opens, and that
    // is no reason to drop the entry.
    bool placed = true;
    if (target) {
        if (type == int(EditorAnnotationType::Configuration)) {
            // A word about the linter's set-up: once, where the user is working, gone at the next edit.
            annotation->setPersistence(EditorAnnotationPersistence::RemovedByAnyEdit);
            // If the same message is shown already, the old entry is marked to survive the removal
            // when the pass is applied, and no second one is made.
            const AnnotationEntries shownHere = m_addedAnnotations.value(target->lintIdentifier());
            const auto same = std::find_if(shownHere.cbegin(), shownHere.cend(), [&](const AnnotationEntryPtr& old) {
                return old->lintUUID == uuid && old->annotation->type() == EditorAnnotationType::Configuration
                    && old->annotation->plainString() == cleaned.message;
            });
            if (same != shownHere.cend()) {
                (*same)->doNotRemove = true;
                return;
            }
            setRangeForAnnotation(annotation, target, {}, fixes, record);
            const QString targetText = target->stringForLinting();
            Editor* targetEditor = liveEditor(target);
            // Clamped, as the selection may lie beyond the end of the text being linted.
            const Index selection
                = std::clamp<Index>(targetEditor ? targetEditor->selectedRange().location : 0, 0, targetText.size());
            // Goes to the start of the selection's line. In "ab\ncd" with the selection at 4, the
            // newline is at 2 and the range starts at 3; with no newline before it, -1 + 1 gives
            // 0. Zero is handled apart, because lastIndexOf takes a start of -1 as the last
            // character and would search from the end.
            annotation->setRange(Range(selection == 0 ? 0 : targetText.lastIndexOf(QLatin1Char('\n'), selection - 1) + 1, 0));
        } else {
            // A place read ahead was worked out in the linted document's text, so it means nothing
            // in another target.
            setRangeForAnnotation(annotation, target, location, fixes, record,
                target == document && reading.place ? &*reading.place : nullptr);
        }
        placed = annotation->range().isValid();
    }

    // Comes after the placing, because a note's visibility depends on its distance from the
    // annotation.
    addNoteActions(annotation, reading.notes, file, target, document, uuid, lintedFilePath, consoleRange);

    // The link read ahead belongs to the place read ahead, so it is used only if the annotation
    // ended up at exactly that range.
    const bool linkRead = target == document && reading.link && annotation->range() == reading.place->range;
    const QUrl url = missing ? QUrl()
        : linkRead           ? *reading.link
                             : buildURLForFile(file, location, target, target ? annotation->range() : Range::invalid(), &call.encodedPaths);
    if (console && (consoleRange || record.contains(QStringLiteral("matchedLocations")))) {
        if (ScopedTextStorage* storage = console->console ? console->console->textStorage() : nullptr) {
            if (highlightConsoleWithRecord(*storage, consoleText, record, url))
                call.highlighted = true;
        }
    }

    // Tested after the highlighting, so that run output that is suppressed or cannot be placed
    // still gets its colour and link in the console.
    if (suppressed || lintInfoType(info) == LintType::ConsoleHighlight || !placed)
        return;
    auto entry = std::make_shared<AnnotationEntry>();
    entry->annotation = annotation;
    entry->owningDocument = identifier;
    entry->lintUUID = uuid;
    entry->url = url;
    if (console) {
        entry->consoleRange = consoleRange.value_or(Range(0, 0));
        // The range is stored as matched, while the copied text is cut to what the console holds.
        // Run output without a place gets an empty range at 0.
        const Range clamped = consoleRange ? intersectionRange(*consoleRange, Range(0, consoleText.size())) : Range(0, 0);
        entry->consoleSubstring = consoleText.mid(clamped.location, std::max<Index>(0, clamped.length));
    }
    const QString targetIdentifier = target ? target->lintIdentifier() : QString();
    if (target) {
        rememberDocument(target, targetIdentifier);
        entry->document = targetIdentifier;
    } else {
        // The place needs the file's text, so what was reported is kept until
        // placeUnopenedAnnotations can work it out.
        entry->location = location;
        entry->fixes = fixes;
    }
    // Results in other documents do not count as new issues of this one.
    entry->isNewIssue = target == document && isEligibleNewIssue(info, type);

    // An equal message at the same place: the newer one takes the old one's place, or the old stays.
    // Candidates are found by message and place: a pass adds thousands of entries one by one.
    const qsizetype rank = target ? call.rank(infos, uuid) : 0;
    AnnotationDuplicates& candidates = duplicateCandidates(call, target ? targetIdentifier : file, target != nullptr);
    if (const AnnotationEntryPtr old = candidates.firstDuplicateOf(*annotation)) {
        Editor* editor = target ? liveEditor(target) : nullptr;
        const qsizetype at = editor ? editor->indexOfAnnotation(old->annotation) : -1;
        // Index -1 means the old annotation is not in the editor, as with an entry that still
        // waits. That entry stays as it is and the new record is dropped.
        if (target && editor && at < 0)
            return;
        const int oldType = lintInfoType(old->annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap());
        // The newer one wins over its own lint info's earlier message, over run output, and over a
        // message without actions when it has some. Otherwise the old entry stays and is reported
        // as this record's result.
        const bool replace = old->lintUUID == uuid || isConsoleLintType(oldType)
            || (!old->annotation->hasActions() && annotation->hasActions());
        if (replace) {
            const EditorAnnotationPtr previous = old->annotation;
            const Range before = previous->range();
            // The entry object stays and its annotation is exchanged, so lists that share the
            // entry see the new one. The run annotation is reset because it was made from the old
            // one.
            old->annotation = annotation;
            old->runAnnotation.reset();
            old->lintUUID = uuid;
            if (console)
                old->consoleRange = entry->consoleRange;
            // Without this mark, applying the pass would remove the entry along with the lint
            // info's old results.
            old->doNotRemove = true;
            call.confirmed.append(old);
            if (editor && at >= 0) {
                call.holdMarkers(editor);
                call.group(editor);
                // While this is set, forgetAnnotation ignores what the editor reports, so the
                // entry is not thrown out of the lists for an exchange made here.
                const QScopedValueRollback<bool> own(m_removingOwnAnnotations, true);
                editor->replaceAnnotation(previous, annotation, annotation->range());
            }
            // Candidates are found by place, so the index has to learn which range the entry had
            // before.
            candidates.moved(old, before);
            call.results.append(old);
        } else {
            call.results.append(old);
        }
        return;
    }

    if (target) {
        // Waiting entries stay grouped by lint info, in the language's order.
        AnnotationEntries& waiting = m_newAnnotations[targetIdentifier];
        const auto rankOf = [&](const AnnotationEntryPtr& e) { return call.rank(infos, e->lintUUID); };
        // Records mostly arrive in order, so the plain append is tried first. Otherwise a new
        // entry of rank 1 goes into ranks 0, 0, 2 just before the 2; upper_bound places it behind
        // equal ranks, which keeps each lint info's entries in the order they were read.
        if (waiting.isEmpty() || rankOf(waiting.constLast()) <= rank)
            waiting.append(entry);
        else
            waiting.insert(std::upper_bound(waiting.begin(), waiting.end(), rank,
                               [&](qsizetype r, const AnnotationEntryPtr& e) { return r < rankOf(e); }),
                entry);
        // The index is told of the entry directly, so the generation need not be raised and the
        // index need not be rebuilt for each record.
        candidates.add(entry, waitingOrder(rank, call.sequence++));
    } else {
        call.unopened[file].append(entry);
        candidates.add(entry, call.sequence++);
    }
    call.results.append(entry);
}

// Returns the index of possible duplicates for one target, built from the lists on first need. A
// generation other than the remembered one means the lists were changed elsewhere, and all indexes
// are dropped. The prefix keeps an identifier and a file path with the same text apart. The
// reference lasts until another target's index is inserted.
AnnotationDuplicates& LintController::duplicateCandidates(LintInterpretation& call, const QString& key, bool isDocument)
{
    if (call.duplicatesGeneration != m_entryListsGeneration) {
        call.duplicates.clear();
        call.duplicatesGeneration = m_entryListsGeneration;
    }
    const QString name = (isDocument ? QStringLiteral("D") : QStringLiteral("F")) + key;
    auto found = call.duplicates.find(name);
    if (found != call.duplicates.end())
        return *found;
    AnnotationDuplicates candidates(&LintController::annotationIsDuplicateOfAnnotation);
    const auto addList = [&candidates](const AnnotationEntries* list, const auto& order) {
        if (!list)
            return;
        for (qsizetype i = 0; i < list->size(); ++i)
            candidates.add(list->at(i), order(list->at(i), std::uint64_t(i)));
    };
    const auto listIn = [](const QHash<QString, AnnotationEntries>& table, const QString& name) {
        const auto at = table.constFind(name);
        return at == table.cend() ? nullptr : &*at;
    };
    if (isDocument) {
        const QVariantList& infos = call.infos;
        // The order numbers repeat the lists' own order, so firstDuplicateOf prefers waiting
        // entries, by lint info, to shown ones.
        addList(listIn(m_newAnnotations, key), [&call, &infos](const AnnotationEntryPtr& entry, std::uint64_t i) {
            return waitingOrder(call.rank(infos, entry->lintUUID), i);
        });
        addList(listIn(m_addedAnnotations, key), [](const AnnotationEntryPtr&, std::uint64_t i) { return ShownOrder + i; });
    } else {
        addList(listIn(call.unopened, key), [](const AnnotationEntryPtr&, std::uint64_t i) { return i; });
        std::uint64_t path = 0;
        for (auto it = m_unopenedDocumentAnnotations.cbegin(); it != m_unopenedDocumentAnnotations.cend(); ++it) {
            // Paths are stored as they were reported, so several keys can name one file and the
            // comparison uses their cleaned form.
            if (QDir::cleanPath(it.key()) != QDir::cleanPath(key))
                continue;
            // Each matching path gets a block of 2^40 numbers above ShownOrder: the first starts
            // 2^40 above it, the second 2^41, so entries of two paths do not mix.
            const std::uint64_t base = ShownOrder + (++path << 40);
            addList(&*it, [base](const AnnotationEntryPtr&, std::uint64_t i) { return base + i; });
        }
    }
    return *call.duplicates.insert(name, std::move(candidates));
}

// Gives the annotation a Show action for each note. Its visibility is 1 when the note lies in
// another file or more than 1000 characters away, and 2 otherwise, including when there is no
// editor to measure in.
void LintController::addNoteActions(const EditorAnnotationPtr& annotation, const QList<NoteReading>& notes,
    const QString& file, LintableDocument* target, LintableDocument* document, const QString& uuid,
    const QString& lintedFilePath, std::optional<Range> consoleRange)
{
    for (const NoteReading& reading : notes) {
        const QVariantMap& note = reading.note;
        qint64 visibility = 2;
        if (!reading.file.isEmpty() && reading.file != file) {
            visibility = 1;
        } else if (target && liveEditor(target)) {
            Range noteRange;
            // A range read ahead belongs to the linted document's text. For another target it is
            // worked out from that document's text, with a ready-made range cut to the text's
            // length.
            if (reading.range && target == document) {
                noteRange = *reading.range;
            } else {
                const QVariantMap noteLocation = note.value(QStringLiteral("location")).toMap();
                const QString text = target->stringForLinting();
                noteRange = noteLocation.value(QStringLiteral("range")).userType() == qMetaTypeId<Range>()
                    ? intersectionRange(noteLocation.value(QStringLiteral("range")).value<Range>(), Range(0, text.size()))
                    : rangeFromLocation(noteLocation, text, target->textEncoding());
            }
            visibility = rangesWithinGap(noteRange, annotation->range(), 1000) ? 2 : 1;
        }
        // The action may be chosen long after this call, so it captures the identifier and a
        // guarded controller, not the document's pointer.
        const QString identifier = document->lintIdentifier();
        QPointer<LintController> self(this);
        annotation->addAction(EditorAnnotationActionType::Show, QStringLiteral("Show"), reading.message, QImage(),
            std::nullopt, Range(0, 0), visibility, [self, identifier, note, uuid, lintedFilePath, consoleRange] {
                if (self)
                    self->showNote(identifier, note, uuid, lintedFilePath, consoleRange);
            });
    }
}

// Sends the note through the usual interpretation as a list of one record. Immediate adding puts
// it in even while a linter runs, and turning clearing off keeps the lint info's other messages in
// place.
void LintController::showNote(const QString& identifier, QVariantMap note, const QString& lintUUID,
    const QString& lintedFilePath, std::optional<Range> consoleRange)
{
    LintableDocument* document = documentForIdentifier(identifier);
    if (!document)
        return;
    if (!note.contains(QStringLiteral("type")))
        note.insert(QStringLiteral("type"), int(EditorAnnotationType::Notice));
    const AnnotationEntries entries
        = interpretOutput(QVariantList { note }, lintUUID, document, lintedFilePath, nullptr, true, false);
    for (const AnnotationEntryPtr& entry : entries) {
        entry->isChild = true;
        // The note takes over the console range of the message it belongs to, so both go when that
        // console text is replaced.
        if (consoleRange)
            entry->consoleRange = consoleRange;
        entry->annotation->setPersistence(EditorAnnotationPersistence::RemovedByAnyEdit);
    }
    if (!entries.isEmpty()) {
        if (Editor* editor = liveEditor(documentForIdentifier(entries.first()->document.value_or(identifier))))
            editor->jumpToAnnotation(entries.first()->annotation);
    }
}

// Widens a piece of run output to include the tail left from the piece before, so that a message
// split between two pieces can match. With a carry from 120 to 150 and a piece from 150 to 200,
// the range read is 120 to 200. A piece that does not start exactly where the carry ended is read
// as it is.
Range LintController::consoleParseRange(const QString& key, Range range) const
{
    // Only a piece that follows the one read before carries its tail; the console was cleared or edited
    // otherwise.
    const auto carry = m_consoleCarries.constFind(key);
    if (carry == m_consoleCarries.cend() || carry->end != range.location || carry->from >= range.location)
        return range;
    return Range(carry->from, range.end() - carry->from);
}

void LintController::dropEntriesReadAgain(const QString& identifier, const QVariantList& records, Index pieceStart)
{
    // A message that reaches back into the piece before takes the place of what other lint infos read in
    // its lines there, as it would have claimed them had it come in one piece.
    QList<Range> reread;
    for (const QVariant& record : records) {
        const std::optional<Range> range = matchedRange(record.toMap());
        // Only the part before the new piece was read earlier: a match from 130 to 170 with the
        // piece starting at 150 gives 130 to 150.
        if (range && range->location < pieceStart)
            reread.append(Range(range->location, pieceStart - range->location));
    }
    if (reread.isEmpty())
        return;
    const auto readAgain = [&](const AnnotationEntryPtr& entry) {
        // Entries in any target can qualify, but only those that came from this document's output,
        // as console positions of other documents' runs mean different text.
        return entry->owningDocument == identifier && entry->consoleRange
            && std::any_of(reread.cbegin(), reread.cend(), [&](Range r) { return entry->consoleRange->intersects(r); });
    };
    ++m_entryListsGeneration;
    for (auto list = m_newAnnotations.begin(); list != m_newAnnotations.end();) {
        list->removeIf(readAgain);
        list = list->isEmpty() ? m_newAnnotations.erase(list) : std::next(list);
    }
    const QStringList targets = m_addedAnnotations.keys();
    for (const QString& target : targets) {
        AnnotationEntries& entries = m_addedAnnotations[target];
        AnnotationEntries removed;
        entries.removeIf([&](const AnnotationEntryPtr& entry) {
            if (!readAgain(entry))
                return false;
            removed.append(entry);
            return true;
        });
        // The list's reference is dead after this, which is why the removed entries were gathered
        // separately for the editor.
        if (entries.isEmpty())
            m_addedAnnotations.remove(target);
        if (Editor* editor = removed.isEmpty() ? nullptr : liveEditor(documentForIdentifier(target))) {
            const QScopedValueRollback<bool> own(m_removingOwnAnnotations, true);
            for (const AnnotationEntryPtr& entry : std::as_const(removed))
                editor->removeAnnotation(entry->annotation);
        }
    }
}

// Notes which end of the text just read is to be read again with the next piece. If 0 to 100 was
// read, the last match ends at 40 and the next newline is at 45, the tail starts at 46. If no
// newline follows the match, the tail is empty.
void LintController::carryConsoleTail(const QString& key, Range parsed, const QVariantList& records, const QString& text)
{
    // The tail starts at a line's start after the last match (the rest of a matched line starts no
    // message), and is at most the limit long.
    Index from = parsed.location;
    for (const QVariant& record : records) {
        if (const std::optional<Range> range = matchedRange(record.toMap()))
            from = std::max(from, range->end());
    }
    // Keeps the tail within the limit when no match lies near the end, so that a long run without
    // messages does not read ever more text again.
    from = std::max(from, parsed.end() - ConsoleCarryLimit);
    const Index end = std::min<Index>(parsed.end(), text.size());
    while (from > parsed.location && from < end && text.at(from - 1) != u'\n')
        ++from;
    // The end is kept as the position where the next piece has to begin for the tail to count.
    m_consoleCarries.insert(key, { std::min(from, end), parsed.end() });
}

// Reads the output in the way the lint info asks for. Matches in Unix style and regex output are
// added to claimed for the lint infos that follow. An unknown mode gives no records, and script
// mode gives none either but reports through scriptStarted whether the script runs.
QVariantList LintController::recordsForOutput(const QVariant& output, const LintInfo& info, LintableDocument* document,
    const QString& lintedFilePath, Range whole, QList<Range>& claimed, const std::shared_ptr<ConsoleInfo>& console,
    bool* scriptStarted)
{
    if (output.typeId() == QMetaType::QVariantList)
        return output.toList();
    if (output.typeId() != QMetaType::QString || output.toString().isEmpty())
        return {};
    const QString text = output.toString();
    // Cut to the text that is there: a range from 60 to 100 in a text of 80 characters becomes 60
    // to 80.
    whole = intersectionRange(whole, Range(0, text.size()));
    QVariantList records;
    switch (lintInfoOutputMode(info)) {
    case LintOutputMode::UnixStyle:
        records = parseUnixStyleTextOutput(text, whole, claimed);
        break;
    case LintOutputMode::Regex: {
        QString pattern = info.value(LintInfoKey::OutputRegex).toString();
        if (pattern.isEmpty())
            pattern = DefaultOutputRegex;
        records = parseTextOutput(text, whole, pattern, claimed, info.value(LintInfoKey::Name).toString());
        break;
    }
    case LintOutputMode::Script: {
        // A locator that was set decides the script's path in place of the shared controller.
        const QString script = m_parserScriptLocator
            ? m_parserScriptLocator(document->currentLanguage(), lintInfoUUID(info))
            : LanguageController::shared().diagnosticsScriptPathForLanguage(
                document->currentLanguage(), lintInfoUUID(info), true);
        *scriptStarted = runScriptWithPath(script, text, whole, info, document, lintedFilePath, console);
        return {};
    }
    case LintOutputMode::CheckStyle:
        // Reads the whole text, whatever the range asked for, and returns before the claiming
        // below.
        return CheckStyleParser().parseOutput(text);
    default:
        return {};
    }
    for (const QVariant& record : std::as_const(records)) {
        if (const std::optional<Range> range = matchedRange(record.toMap()))
            claimed.append(*range);
    }
    return records;
}

// Tells listeners the results of a pass or run. The newIssues and consoleInfo keys are there only
// when there is something to put in them, so a listener has to test for them.
void LintController::postDidLint(LintableDocument* document, const AnnotationEntries& results,
    const AnnotationEntries& newIssues, const std::shared_ptr<ConsoleInfo>& console)
{
    AnnotationRecords annotations;
    for (const AnnotationEntryPtr& entry : results)
        annotations.append(recordForEntry(entry, liveEditor(document)));
    QVariantMap userInfo { { QStringLiteral("annotations"), QVariant::fromValue(annotations) } };
    if (!newIssues.isEmpty()) {
        AnnotationRecords issues;
        // These can belong to other documents, so the editor is looked up for each entry.
        for (const AnnotationEntryPtr& entry : newIssues)
            issues.append(recordForEntry(entry, liveEditor(documentForIdentifier(entry->document.value_or(QString())))));
        userInfo.insert(QStringLiteral("newIssues"), QVariant::fromValue(issues));
    }
    if (console)
        userInfo.insert(QStringLiteral("consoleInfo"), QVariant::fromValue(console));
    NotificationCenter::defaultCenter().post(DidLintDocumentNotification, document->notificationSender(), userInfo);
}

void LintController::invalidateNewAnnotationsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    // Comes before the early return: an applying under way has already taken its entries out of
    // the waiting list, so an empty list does not mean there is nothing to stop.
    withdrawApplying(document->lintIdentifier());
    const auto found = m_newAnnotations.find(document->lintIdentifier());
    if (found == m_newAnnotations.end())
        return;
    ++m_entryListsGeneration;
    // Run output stays, because a new linter pass would not bring it back.
    found->removeIf([](const AnnotationEntryPtr& entry) {
        return !isConsoleLintType(
            lintInfoType(entry->annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap()));
    });
    if (found->isEmpty())
        m_newAnnotations.erase(found);
}

// Takes a document's shown entries out of the list and then out of its editor. An empty uuid
// matches every lint info, and entries marked doNotRemove stay in any case.
void LintController::removeEntries(const QString& identifier, const QString& lintUUID, std::optional<Range> consoleRange)
{
    const auto found = m_addedAnnotations.find(identifier);
    if (found == m_addedAnnotations.end())
        return;
    ++m_entryListsGeneration;
    AnnotationEntries removed;
    found->removeIf([&](const AnnotationEntryPtr& entry) {
        if (entry->doNotRemove)
            return false;
        if (!lintUUID.isEmpty() && entry->lintUUID != lintUUID)
            return false;
        // Under a console filter an entry of other console text stays, unless it is empty and sits at the
        // filter's very end; an entry of no console text is not protected.
        if (consoleRange && entry->consoleRange && !entry->consoleRange->intersects(*consoleRange)
            && !(entry->consoleRange->isEmpty() && entry->consoleRange->location == consoleRange->end()))
            return false;
        removed.append(entry);
        return true;
    });
    if (found->isEmpty())
        m_addedAnnotations.erase(found);
    if (Editor* editor = liveEditor(documentForIdentifier(identifier))) {
        const QScopedValueRollback<bool> own(m_removingOwnAnnotations, true);
        for (const AnnotationEntryPtr& entry : removed)
            editor->removeAnnotation(entry->annotation);
    }
}

// Takes back the doNotRemove marks. An empty identifier stands for all documents and an empty uuid
// for all lint infos.
void LintController::releaseConfirmedEntries(const QString& identifier, const QString& lintUUID)
{
    const auto release = [&lintUUID](const AnnotationEntryPtr& entry) {
        if (lintUUID.isEmpty() || entry->lintUUID == lintUUID)
            entry->doNotRemove = false;
    };
    if (!identifier.isEmpty()) {
        const AnnotationEntries entries = m_addedAnnotations.value(identifier);
        std::for_each(entries.cbegin(), entries.cend(), release);
    } else {
        for (const AnnotationEntries& entries : std::as_const(m_addedAnnotations))
            std::for_each(entries.cbegin(), entries.cend(), release);
    }
    for (const AnnotationEntries& entries : std::as_const(m_unopenedDocumentAnnotations)) {
        for (const AnnotationEntryPtr& entry : entries) {
            // These lists are keyed by file path, so the document is recognised as the owner whose
            // pass found the entry.
            if (identifier.isEmpty() || entry->owningDocument == identifier)
                release(entry);
        }
    }
}

// Clears everything shown in the document, including entries marked doNotRemove, which the
// overload with filters spares.
void LintController::removeAddedAnnotationsForDocument(LintableDocument* document)
{
    if (!document)
        return;
    const QString identifier = document->lintIdentifier();
    // Otherwise an applying in slices would go on adding its remaining entries after the clearing.
    withdrawApplying(identifier);
    const AnnotationEntries entries = m_addedAnnotations.take(identifier);
    ++m_entryListsGeneration;
    if (Editor* editor = liveEditor(document)) {
        const QScopedValueRollback<bool> own(m_removingOwnAnnotations, true);
        editor->beginAnnotationLayoutGrouping();
        for (const AnnotationEntryPtr& entry : entries)
            editor->removeAnnotation(entry->annotation);
        editor->endAnnotationLayoutGrouping();
    }
}

// Without a document the filters apply to all of them. Unlike the overload above, this one does
// not stop an applying under way.
void LintController::removeAddedAnnotationsForDocument(
    LintableDocument* document, const QString& lintUUID, std::optional<Range> consoleRange)
{
    if (document) {
        removeEntries(document->lintIdentifier(), lintUUID, consoleRange);
    } else {
        const QStringList identifiers = m_addedAnnotations.keys();
        for (const QString& identifier : identifiers)
            removeEntries(identifier, lintUUID, consoleRange);
    }
    // Results waiting for files that are not open go by the same filters.
    ++m_entryListsGeneration;
    const QString owner = document ? document->lintIdentifier() : QString();
    for (auto it = m_unopenedDocumentAnnotations.begin(); it != m_unopenedDocumentAnnotations.end();) {
        it->removeIf([&](const AnnotationEntryPtr& entry) {
            // An entry goes if it passes every filter that was given; one that has no console
            // range is not protected by the console filter.
            return !entry->doNotRemove && (owner.isEmpty() || entry->owningDocument == owner)
                && (lintUUID.isEmpty() || entry->lintUUID == lintUUID)
                && (!entry->consoleRange || !consoleRange || entry->consoleRange->intersects(*consoleRange));
        });
        it = it->isEmpty() ? m_unopenedDocumentAnnotations.erase(it) : std::next(it);
    }
}

// For annotations that left an editor without the controller's doing. The lists would otherwise go
// on holding them and would take a new message for a duplicate of something no longer shown.
void LintController::forgetAnnotation(const EditorAnnotationPtr& annotation)
{
    // What the controller removes itself has left its lists already.
    if (m_removingOwnAnnotations)
        return;
    ++m_entryListsGeneration;
    for (auto it = m_addedAnnotations.begin(); it != m_addedAnnotations.end();) {
        it->removeIf([&annotation](const AnnotationEntryPtr& entry) { return entry->annotation == annotation; });
        it = it->isEmpty() ? m_addedAnnotations.erase(it) : std::next(it);
    }
}

void LintController::unregisterDocument(LintableDocument* document)
{
    if (!document)
        return;
    const QString identifier = document->lintIdentifier();
    if (identifier.isEmpty())
        return;
    const QString path = document->filePath();
    // Copied first, because the removal on the next line empties the list.
    AnnotationEntries others = m_addedAnnotations.value(identifier);
    removeAddedAnnotationsForDocument(document);
    // What other documents' passes found in this file comes back when the file opens again.
    others.removeIf([&identifier](const AnnotationEntryPtr& entry) { return entry->owningDocument == identifier; });
    if (!path.isEmpty() && !others.isEmpty()) {
        // Without a document the entries count as belonging to a file that is not open. They have
        // no location left to work out, so they come back at the range their annotation has now.
        for (const AnnotationEntryPtr& entry : others)
            entry->document.reset();
        m_unopenedDocumentAnnotations.insert(path, others);
    }
    m_deferredLintUUIDs.remove(identifier);
    m_waitingConsoleResults.remove(identifier);
    m_documentForIdentifier.remove(identifier);
    ++m_entryListsGeneration;
}

// The path is stored as given; placeUnopenedAnnotations does the comparing when a document opens.
void LintController::addUnopenedDocumentAnnotations(const QString& path, const AnnotationEntries& entries)
{
    ++m_entryListsGeneration;
    m_unopenedDocumentAnnotations[path].append(entries);
}

// Moves results kept for the document's file into its list and editor. A document that already has
// a list of shown entries is left alone.
void LintController::placeUnopenedAnnotations(LintableDocument* document, const QString& identifier)
{
    if (m_addedAnnotations.contains(identifier))
        return;
    const QString path = document->filePath();
    if (path.isEmpty())
        return;
    ++m_entryListsGeneration;
    Editor* editor = liveEditor(document);
    if (editor)
        editor->beginAnnotationLayoutGrouping();
    AnnotationEntries placed;
    // A copy of the keys, since the loop takes lists out of the table.
    const QStringList paths = m_unopenedDocumentAnnotations.keys();
    for (const QString& stored : paths) {
        // The second comparison finds files reached through symbolic links. canonicalFilePath
        // gives an empty string for a file that does not exist, and samePath refuses empty
        // strings, so two missing files do not match.
        if (!samePath(stored, path) && !samePath(QFileInfo(stored).canonicalFilePath(), QFileInfo(path).canonicalFilePath()))
            continue;
        const AnnotationEntries entries = m_unopenedDocumentAnnotations.take(stored);
        for (const AnnotationEntryPtr& entry : entries) {
            // An empty location means the place was worked out before. It is cleared after use, so
            // reopening the file keeps the annotation's range instead of going back to the
            // reported line.
            if (!entry->location.isEmpty()) {
                setRangeForAnnotation(entry->annotation, document, entry->location, entry->fixes, {});
                entry->location.clear();
                entry->fixes.clear();
            }
            // An entry that found no valid place is not drawn but is still listed with the
            // document.
            if (editor && entry->annotation->range().isValid())
                editor->addAnnotation(entry->annotation, entry->annotation->range());
            m_documentsRequiringEditOrRunForFirstLint.insert(identifier);
            entry->document = identifier;
            placed.append(entry);
        }
    }
    if (editor)
        editor->endAnnotationLayoutGrouping();
    // No empty list is stored, because the test at the top would take it for a document that has
    // its entries and would refuse results that arrive later.
    if (!placed.isEmpty())
        m_addedAnnotations[identifier].append(placed);
}

} // namespace qv

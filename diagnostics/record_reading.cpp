/*
 * Turns the raw records of a linter's answer into readings on pool threads and hands them to the
 * thread that applies them. Workers claim runs of records from an atomic counter, fill slots of a
 * vector sized beforehand, and publish a finished run by setting its flag. take() looks at that
 * flag and, if it is not set, leaves the run's number behind so that the worker finishing it calls
 * the wake. The converted text is shared by the workers, while the ignore lists, the location
 * lookup and the path cache belong to one worker each.
 */
#include "diagnostics/record_reading.h"

#include "diagnostics/lint_controller.h"
#include "editor/annotations/editor_annotation.h"

#include <QDir>
#include <QThreadPool>
#include <QUrl>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

namespace {

// An absolute nice value, not an increment: a second reader on the same pool thread leaves it at
// 5.
constexpr int ReaderNiceness = 5;

} // namespace

QString standardizedFile(const QString& file)
{
    if (file.startsWith(QLatin1String("file:")))
        return QUrl(file).toLocalFile();
    return file.isEmpty() ? file : QDir::cleanPath(file);
}

// Places read ahead are worked out against this length and links are built from these names, so a
// change in one of them makes the readings stale.
bool LintedText::holdsFor(LintableDocument& document) const
{
    return document.lengthForLinting() == length && document.savedFilePath() == savedFilePath
        && document.fullDisplayName() == displayName;
}

// The context is not const because matching can change its ignore lists. A reading returned early
// as dropped has no file, location, details or notes filled in.
RecordReading readRecord(const QVariant& value, RecordReadingContext& context)
{
    RecordReading reading;
    reading.record = value.toMap();
    const QVariantMap& record = reading.record;
    reading.message = record.value(QStringLiteral("message")).toString().trimmed();
    // A message that was nothing but its code or tag says nothing either.
    reading.cleaned = cleanDiagnosticMessage(reading.message);
    reading.givenType = record.contains(QStringLiteral("type")) ? record.value(QStringLiteral("type")).toInt()
        : context.console && context.runtime                    ? int(EditorAnnotationType::RuntimeError)
                                                                : int(EditorAnnotationType::Error);
    reading.recordMessageID = record.value(QStringLiteral("messageID")).toString();
    if (reading.cleaned.message.isEmpty() && !context.console) {
        reading.dropped = true;
        return reading;
    }
    // Configuration records cannot be ignored. In the console an ignored record is still read to
    // the end, only marked.
    reading.ignored = reading.givenType != int(EditorAnnotationType::Configuration)
        && context.ignore.matchesAny({ reading.message, reading.recordMessageID });
    if (reading.ignored && !context.console) {
        reading.dropped = true;
        return reading;
    }
    reading.file = standardizedFile(record.value(QStringLiteral("file")).toString());
    reading.location = record.value(QStringLiteral("location")).toMap();

    reading.type = reading.givenType;
    // Only types 5 and 0 give way to the severity tag: a given 5 with a tag of 6 becomes 6, while
    // a given 7 stays 7.
    if (reading.cleaned.tagType != 0 && (reading.type == 5 || reading.type == 0))
        reading.type = reading.cleaned.tagType;
    QVariantMap& details = reading.details;
    details.insert(EditorAnnotation::LintInfoKey, context.info);
    details.insert(EditorAnnotation::OriginalMessageKey, reading.message);
    if (context.languageUUID)
        details.insert(QStringLiteral("language"), *context.languageUUID);
    // The record's own id wins over a code cleaned off its message.
    const QString messageID = reading.recordMessageID.isEmpty() ? reading.cleaned.code : reading.recordMessageID;
    if (!messageID.isEmpty())
        details.insert(EditorAnnotation::MessageIDKey, messageID);
    const MessageIdentity identity
        = messageIdentity(reading.message, reading.location.value(QStringLiteral("code")).toString(), !messageID.isEmpty());
    // Without an id the message's pattern is stored instead, so the details hold one or the other
    // and not both.
    if (messageID.isEmpty()) {
        details.insert(EditorAnnotation::MessagePatternKey, identity.pattern);
        if (identity.patternIsEscapedMessage)
            details.insert(QStringLiteral("messagePatternIsEscapedOriginalMessage"), true);
    }
    if (!identity.code.isEmpty())
        details.insert(EditorAnnotation::CodeKey, identity.code);

    for (const QVariant& child : record.value(QStringLiteral("children")).toList()) {
        NoteReading note;
        note.note = child.toMap();
        const QString message = note.note.value(QStringLiteral("message")).toString().trimmed();
        if (message.isEmpty())
            continue;
        note.file = standardizedFile(note.note.value(QStringLiteral("file")).toString());
        note.message = cleanDiagnosticMessage(message).message;
        reading.notes.append(std::move(note));
    }
    return reading;
}

// Rounds the runs up and starts no more workers than there are runs: 130 records make 3 runs, so 8
// allowed workers become 3, and an empty list starts none. Each job holds a shared pointer, which
// keeps the reader alive until its last worker returns.
std::shared_ptr<RecordReader> RecordReader::start(QThreadPool& pool, int workers, QVariantList records,
    RecordReadingContext context, LintedText text, std::function<void()> wake)
{
    auto reader = std::make_shared<RecordReader>(std::move(records), std::move(context), std::move(text), std::move(wake));
    const qsizetype runs = (reader->m_records.size() + RunLength - 1) / RunLength;
    for (qsizetype worker = 0; worker < std::min<qsizetype>(workers, runs); ++worker) {
        pool.start([reader] { reader->run(); });
    }
    return reader;
}

// The sizes come from m_records because the parameter is already moved from; this relies on
// m_records being declared before the members sized by it. With a slot for each record from the
// start, the vector never reallocates under the workers.
RecordReader::RecordReader(QVariantList records, RecordReadingContext context, LintedText text, std::function<void()> wake)
    : m_records(std::move(records))
    , m_context(std::move(context))
    , m_text(std::move(text))
    , m_wake(std::move(wake))
    , m_readings(size_t(m_records.size()))
    , m_runsRead(std::make_unique<std::atomic<bool>[]>(size_t((m_records.size() + RunLength - 1) / RunLength)))
{
}

RecordReader::~RecordReader() = default;

std::optional<RecordReading> RecordReader::take(qsizetype index)
{
    const qsizetype run = index / RunLength;
    // The acquire pairs with the release in run(), so a set flag means the slot's contents are
    // visible here without the lock.
    if (m_runsRead[size_t(run)].load(std::memory_order_acquire))
        return std::move(m_readings[size_t(index)]);
    std::lock_guard guard(m_lock);
    // Looked at again under the lock: a worker may have published the run since the first look,
    // found nobody waiting and so called no wake. Without this second look the caller could wait
    // for a wake that never comes.
    if (m_runsRead[size_t(run)].load(std::memory_order_acquire))
        return std::move(m_readings[size_t(index)]);
    m_waitingRun = run;
    return std::nullopt;
}

const QString& RecordReader::convertedText()
{
    // The snapshot is read on one thread, once.
    std::call_once(m_converted, [this] { m_convertedText = m_text.snapshot.text().toQString(); });
    return m_convertedText;
}

void RecordReader::run()
{
    // The reading yields to the window it reads for: on a busy machine the main thread, which takes the
    // readings as they come, keeps its turns.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), ReaderNiceness);
    RecordReadingContext context = m_context;
    std::optional<LocationText> located;
    QHash<QString, QString> encodedPaths;
    const qsizetype runs = (m_records.size() + RunLength - 1) / RunLength;
    // The atomic increment gives each run to exactly one worker. With 130 records, run 2 covers
    // indexes 128 and 129, as the end is cut to the list's size.
    for (qsizetype run = m_nextRun++; run < runs; run = m_nextRun++) {
        const qsizetype end = std::min(m_records.size(), (run + 1) * RunLength);
        for (qsizetype index = run * RunLength; index < end; ++index) {
            // Leaving here keeps the run unpublished, so take() goes on returning nothing for it.
            if (m_cancelled.load(std::memory_order_relaxed))
                return;
            read(index, context, located, encodedPaths);
        }
        bool wake = false;
        {
            // The flag is set under the same lock as take()'s second look, so either take() sees
            // the flag or this worker sees the waiting run.
            std::lock_guard guard(m_lock);
            m_runsRead[size_t(run)].store(true, std::memory_order_release);
            wake = m_waitingRun == run;
            if (wake)
                m_waitingRun = -1;
        }
        // Called after the lock is released, so the callback can call take() without deadlocking.
        if (wake && m_wake)
            m_wake();
    }
}

void RecordReader::read(qsizetype index, RecordReadingContext& context, std::optional<LocationText>& located,
    QHash<QString, QString>& encodedPaths)
{
    RecordReading reading = readRecord(m_records.at(index), context);
    if (!reading.dropped) {
        // The lookup is built on first use and kept for this worker's later records.
        const PlaceText text = [&]() -> LocationText& {
            if (!located)
                located.emplace(convertedText());
            return *located;
        };
        // A caret line to look for, or a place at the caret, is found where the record is applied.
        const QVariantMap& record = reading.record;
        if (reading.givenType != int(EditorAnnotationType::Configuration) && !record.contains(QStringLiteral("matchedRange"))
            && !record.contains(QStringLiteral("rangeSearchString"))) {
            reading.place = annotationPlace(reading.location, record.value(QStringLiteral("fixes")).toList(), record,
                reading.cleaned.message, encodingOfRecord(record, m_text.encoding), m_text.length, text);
            reading.link
                = LintController::linkToDocumentPlace(m_text.savedFilePath, m_text.displayName, reading.place->range, &encodedPaths);
        }
        for (NoteReading& note : reading.notes) {
            // A note that names another file is skipped, as its place would refer to a text this
            // reader does not hold.
            if (!note.file.isEmpty() && note.file != reading.file)
                continue;
            const QVariantMap location = note.note.value(QStringLiteral("location")).toMap();
            // A ready-made range is only clipped to the text: with a length of 100, 20 characters
            // from 90 become 10. Any other location needs the converted text.
            const QVariant given = location.value(QStringLiteral("range"));
            note.range = given.userType() == qMetaTypeId<Range>()
                ? intersectionRange(given.value<Range>(), Range(0, m_text.length))
                : text().rangeOf(location, m_text.encoding);
        }
    }
    m_readings[size_t(index)] = std::move(reading);
}

} // namespace qv

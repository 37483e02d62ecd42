#pragma once

#include "diagnostics/annotation_place.h"
#include "diagnostics/ignore_patterns.h"
#include "diagnostics/lint_info.h"
#include "diagnostics/message_cleaning.h"
#include "foundation/text_encoding.h"
#include "foundation/utf8_string_snapshot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThreadPool;

namespace qv {

class LintableDocument;

// A record's file as a path: a "file:" URL's path, any other text cleaned.
QString standardizedFile(const QString& file);

// A note of a record, read as its record is.
struct NoteReading {
    QVariantMap note;
    QString file; // standardized; empty when it names none
    QString message; // cleaned
    std::optional<Range> range; // its place in the linted document's text, when read ahead
};

// What one record of an answer says before it meets the open documents: its file, its message cleaned
// and the message's identity, its type, whether the ignore lists drop it, the annotation's details,
// its notes and, when the answer is read ahead, its place in the text the linter read. None of it needs
// the documents or the editors, so a long answer is read on a worker (RecordReader) while the main
// thread applies what is already read.
struct RecordReading {
    QVariantMap record;
    QVariantMap location;
    QString file;
    QString message; // trimmed, as the linter gave it
    CleanedMessage cleaned;
    QString recordMessageID;
    int givenType = 0; // the record's, or the default
    int type = 0; // after the message's severity tag
    bool ignored = false; // by the ignore lists
    // Nothing for the main thread to do beyond dropping it (its file is not needed either): without a
    // console such a record says nothing.
    bool dropped = false;
    QVariantMap details;
    QList<NoteReading> notes;
    std::optional<AnnotationPlace> place;
    std::optional<QUrl> link; // of the place, in the linted document
};

// What every record of one lint info is read with.
struct RecordReadingContext {
    LintInfo info;
    std::optional<QString> languageUUID;
    bool console = false;
    bool runtime = false; // the console's run output is a runtime one
    IgnorePatterns ignore;
};

RecordReading readRecord(const QVariant& value, RecordReadingContext& context);

// The linted document's text as a linter read it, for reading places ahead: converted on the reading
// thread when a location first needs it.
struct LintedText {
    UTF8StringSnapshot snapshot;
    Index length = 0;
    TextEncoding encoding = TextEncoding::utf8();
    // What the document's links name it by.
    QString savedFilePath;
    QString displayName;

    // The document is still as the linter read it.
    bool holdsFor(LintableDocument& document) const;
};

// Reads the records of one long answer on workers, a run of records at a time in order, while the main
// thread takes each reading as it is ready. Cancelled (or dropped by the main thread) the workers stop
// at their next record. Each worker has its own copy of the ignore lists, so a pattern Oniguruma gives
// up on is dropped for the rest of that worker's run.
class RecordReader {
public:
    static constexpr qsizetype RunLength = 64;
    // `wake` is called on a worker when a reading the main thread asked for in vain is ready.
    static std::shared_ptr<RecordReader> start(QThreadPool& pool, int workers, QVariantList records,
        RecordReadingContext context, LintedText text, std::function<void()> wake);
    RecordReader(QVariantList records, RecordReadingContext context, LintedText text, std::function<void()> wake);
    ~RecordReader();

    // Main thread: the reading of record `index` (each is taken once), or none yet; then the wake follows
    // once it is ready.
    std::optional<RecordReading> take(qsizetype index);
    void cancel() { m_cancelled = true; }
    const LintedText& text() const { return m_text; }

private:
    void run();
    void read(qsizetype index, RecordReadingContext& context, std::optional<LocationText>& located,
        QHash<QString, QString>& encodedPaths);
    const QString& convertedText();

    const QVariantList m_records;
    const RecordReadingContext m_context;
    const LintedText m_text;
    const std::function<void()> m_wake;
    std::vector<RecordReading> m_readings;
    std::unique_ptr<std::atomic<bool>[]> m_runsRead;
    std::atomic<qsizetype> m_nextRun { 0 };
    std::atomic<bool> m_cancelled { false };
    std::mutex m_lock;
    qsizetype m_waitingRun = -1;
    std::once_flag m_converted;
    QString m_convertedText;
};

} // namespace qv

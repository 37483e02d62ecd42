#pragma once

#include "find/project/open_document_snapshot.h"
#include "find/project/project_search_batch.h"
#include "find/project/project_search_byte_matcher.h"
#include "find/project/project_search_prefilter.h"
#include "foundation/text_encoding.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSemaphore>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QThreadPool;

namespace qv {

// What a file's type says about searching its contents.
enum class ProjectFileKind {
    None, // no type known: no contents unless binary files are searched
    Text,
    Binary, // PDF, archives, disk images, audio and video
    Other, // searched when detection reads it as text
};

// The kinds of the file extensions met so far, the last one apart.
struct ProjectFileKinds {
    QHash<QString, ProjectFileKind> byExtension;
    QString lastExtension;
    ProjectFileKind lastKind = ProjectFileKind::None;
};

// The filters of one search, parsed from the pane's settings when it starts.
struct ProjectSearchFilters {
    QSet<QString> fileExtensions;
    QSet<QString> excludedFileExtensions;
    QSet<QString> excludedDirectories;

    // "txt, .HTML" gives {"txt", "html"}: pieces split at commas, trimmed of blanks and full stops,
    // lower-cased.
    static QSet<QString> parseExtensions(const QString& setting);
    // Pieces split at commas and trimmed of blanks; case kept.
    static QSet<QString> parseDirectories(const QString& setting);
};

struct ProjectSearchGatherSettings {
    int mode = 3;
    QList<QUrl> roots;
    bool subfolders = true;
    bool hiddenFiles = false;
    bool binaryFiles = false;
    ProjectSearchFilters filters;
    qint64 batchLimit = 16'000'000;
    qint64 fileSizeLimit = 100'000'000;
    // A batch is handed over at the latest this long after it started (half of it in names-only searches).
    int batchMilliseconds = 2000;
    std::shared_ptr<const OpenDocumentSnapshot> openDocuments;
    TextEncoding defaultEncoding = TextEncoding::utf8();
    // Rules files out before they are decoded; none for a search without a literal text.
    std::optional<ProjectSearchPrefilter> prefilter;
    // Matches the files that decode as UTF-8 as they are read; none for a search it cannot do.
    std::shared_ptr<const ProjectSearchByteMatcher> byteMatcher;
};

// The search thread's work: walks the roots, decides the entries, reads them in parallel and hands the
// batches over. Everything it tells the engine goes through the callbacks, from the search thread.
class ProjectSearchGatherer {
public:
    struct Callbacks {
        std::function<void(const QString& label, double value)> progress;
        // Hands a batch to the engine; the semaphore is released once it has been matched (or the search
        // stops). The next batch is handed over only after that.
        std::function<std::shared_ptr<ProjectSearchBatchSignal>(std::shared_ptr<ProjectSearchBatch> batch, bool final)>
            handOver;
        std::function<QString(const QString& path)> displayName;
    };

    ProjectSearchGatherer(ProjectSearchGatherSettings settings, Callbacks callbacks, QThreadPool& pool, std::stop_token stop);

    void run();

    // The physical memory / 32, at most 16,000,000 bytes.
    static qint64 defaultBatchLimit();

private:
    void handle(const QString& path, const QString& rootPath, const struct WalkedItem& item);
    void handOver(bool final);
    // Hands the sealed batch over when its files are read and the previous batch is matched; with
    // `block`, waits for both.
    void deliverSealed(bool block);
    bool waitForMatching(bool block);
    void startReading(SearchFile& file);
    // Moves the entries behind the file that crosses the batch limit from the sealed batch to the front
    // of the batch being walked.
    void splitSealedAtLimit();
    void flushReading();
    void startBatch();
    void updateFraction(const QString& path);

    ProjectSearchGatherSettings m_settings;
    Callbacks m_callbacks;
    QThreadPool& m_pool;
    std::stop_token m_stop;
    bool m_names;
    bool m_contents;

    std::shared_ptr<ProjectSearchBatch> m_batch;
    // A batch whose walk has ended, waiting for its reading tasks or for the batch before it to be matched.
    std::shared_ptr<ProjectSearchBatch> m_sealed;
    bool m_sealedFinal = false;
    bool m_sealedRead = false;
    int m_itemsSinceDeliveryCheck = 0;
    // Released when the batch handed over last has been matched.
    std::shared_ptr<ProjectSearchBatchSignal> m_matching;
    qint64 m_batchBytes = 0;
    qint64 m_batchStartMs = 0;
    QSet<QString> m_seen;
    // The pre-count's paths, each marked once the walk has met it; kept whole until the search ends, as
    // freeing each path on the way would hold up the walk.
    QHash<QString, bool> m_preCount;
    qsizetype m_preCountSize = 0;
    qsizetype m_preCounted = 0;
    double m_fraction = -1;
    ProjectFileKinds m_kinds;
    QElapsedTimer m_lastProgress;
    // Entries of the batch waiting to be handed to a reading task.
    std::vector<SearchFile*> m_unread;
    qint64 m_unreadBytes = 0;
    // One for each entry whose file the walk has not looked at that may be handed to the reading tasks
    // before they have looked at it: the walk keeps only so far ahead of them.
    std::shared_ptr<QSemaphore> m_sizingCredits;
};

} // namespace qv

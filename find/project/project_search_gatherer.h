#pragma once

#include "find/project/open_document_snapshot.h"
#include "find/project/project_search_batch.h"
#include "find/project/project_search_byte_matcher.h"
#include "find/project/project_search_prefilter.h"
#include "foundation/text_encoding.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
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

// The search thread's work: walks the roots on several threads, each of which lists folders, decides
// their entries, reads and matches them, and hands the batches over in the walk's order. Everything it
// tells the engine goes through the callbacks, from the search thread.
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
    struct Prepared;

    // On any of the walk's threads: the entries of a run of walked items, read and matched, those without
    // text dropped. `root`: the items are a root itself, whose kind is not looked at; else `tree` opens
    // their folder.
    std::unique_ptr<Prepared> prepare(
        std::span<const struct WalkedItem> items, bool root, const class FolderTreeRoot* tree = nullptr) const;
    // On the search thread, in the walk's order: adds what was made of the items to the batch, handing
    // batches over at their limits.
    void take(const QString& rootPath, std::span<const struct WalkedItem> items, std::unique_ptr<Prepared> prepared);
    void handOver(bool final);
    // Hands the sealed batch over once the previous batch is matched; with `block`, waits for it.
    void deliverSealed(bool block);
    bool waitForMatching(bool block);
    void startBatch();
    // On the pre-count's thread.
    QHash<QString, bool> countAhead(const struct FolderWalkOptions& options) const;
    // Waits for the pre-count, then marks what was met before it was ready.
    void takePreCount();
    void updateFraction(const QString& path);
    void markPreCounted(const QString& path);

    ProjectSearchGatherSettings m_settings;
    Callbacks m_callbacks;
    QThreadPool& m_pool;
    std::stop_token m_stop;
    bool m_names;
    bool m_contents;

    std::shared_ptr<ProjectSearchBatch> m_batch;
    // A batch whose walk has ended, waiting for the batch before it to be matched.
    std::shared_ptr<ProjectSearchBatch> m_sealed;
    bool m_sealedFinal = false;
    qsizetype m_sealedEntries = 0;
    QString m_sealedFirstPath;
    // Released when the batch handed over last has been matched.
    std::shared_ptr<ProjectSearchBatchSignal> m_matching;
    // The file sizes of the batch's contents entries, those dropped included.
    qint64 m_batchBytes = 0;
    bool m_batchFull = false;
    qint64 m_batchStartMs = 0;
    // The entries made for the batch, those dropped included, and the first one's path.
    qsizetype m_batchEntries = 0;
    QString m_batchFirstPath;
    QSet<QString> m_seen;
    // The pre-count's paths, each marked once the walk has met it; kept whole until the search ends, as
    // freeing each path on the way would hold up the walk.
    QHash<QString, bool> m_preCount;
    qsizetype m_preCountSize = 0;
    qsizetype m_preCounted = 0;
    double m_fraction = -1;
    QElapsedTimer m_lastProgress;
    // Made by m_preCountThread; the paths met meanwhile wait in m_metBeforePreCount.
    QHash<QString, bool> m_preCountMade;
    std::atomic<bool> m_preCountReady = false;
    QStringList m_metBeforePreCount;
    // Last: it ends (its walk sees the stop) before what it reads goes.
    std::jthread m_preCountThread;
};

} // namespace qv

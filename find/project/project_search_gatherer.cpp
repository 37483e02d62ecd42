#include "find/project/project_search_gatherer.h"

#include "find/project/project_file_reader.h"
#include "find/project/project_search_urls.h"
#include "find/project/folder_walker.h"

#include "platform/file_name_encoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

namespace {


ProjectFileKind kindOfName(const QString& name)
{
    static const QStringList binaryKinds { QStringLiteral("application/pdf"), QStringLiteral("application/zip"),
        QStringLiteral("application/x-tar"), QStringLiteral("application/gzip"), QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"), QStringLiteral("application/x-xz"), QStringLiteral("application/zstd"),
        QStringLiteral("application/x-7z-compressed"), QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-rar"), QStringLiteral("application/x-archive"), QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-compress"), QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-cd-image"), QStringLiteral("application/x-apple-diskimage"),
        QStringLiteral("application/x-raw-disk-image"), QStringLiteral("application/x-bplist") };
    QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(name);
    if (types.isEmpty())
        return ProjectFileKind::Other;
    const QMimeType& type = types.first();
    if (!type.isValid())
        return ProjectFileKind::None;
    if (type.inherits(QStringLiteral("text/plain")))
        return ProjectFileKind::Text;
    const QString typeName = type.name();
    if (typeName.startsWith(QLatin1String("audio/")) || typeName.startsWith(QLatin1String("video/")))
        return ProjectFileKind::Binary;
    for (const QString& kind : binaryKinds) {
        if (type.inherits(kind))
            return ProjectFileKind::Binary;
    }
    return ProjectFileKind::Other;
}

// The kind by the name's type. Names that end in the same extension are of one kind (the database's
// patterns that look at more of a name, like "*.tar.gz" or "CMakeLists.txt", agree with their
// extension's kind), so the kind is looked up once per extension. A name without an extension is left
// to detection: the patterns for such names ("Makefile", "README") are all of text.
ProjectFileKind kindOfFile(const QString& name, ProjectFileKinds& kinds)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return ProjectFileKind::Other;
    // Files of one folder mostly share their extension: the last one is looked at without a copy.
    const QStringView extension = QStringView(name).sliced(dot);
    if (extension == kinds.lastExtension)
        return kinds.lastKind;
    kinds.lastExtension = extension.toString();
    const auto known = kinds.byExtension.constFind(kinds.lastExtension);
    if (known != kinds.byExtension.cend()) {
        kinds.lastKind = *known;
        return *known;
    }
    // The walk's threads share what they looked up, and keep it from one search to the next: the type
    // database answers one thread at a time.
    static std::shared_mutex sharedLock;
    static QHash<QString, ProjectFileKind> shared;
    std::optional<ProjectFileKind> kind;
    {
        const std::shared_lock locker(sharedLock);
        const auto found = shared.constFind(kinds.lastExtension);
        if (found != shared.cend())
            kind = *found;
    }
    if (!kind) {
        kind = kindOfName(name);
        const std::unique_lock locker(sharedLock);
        shared.insert(kinds.lastExtension, *kind);
    }
    kinds.lastKind = *kind;
    kinds.byExtension.insert(kinds.lastExtension, kinds.lastKind);
    return kinds.lastKind;
}

// Whether a file's or folder's name may hold a match. The prefilter and the byte matcher rule most names
// out, which then never reach the matching of the batch (thousands of names, matched one after the other,
// would hold up its end); a name they cannot judge as the text matcher would (one that is not whole
// UTF-16, or that begins with what decoding takes for a byte-order mark) is kept for the text matcher.
bool nameMayMatch(const QString& name, const ProjectSearchPrefilter* prefilter, const ProjectSearchByteMatcher* matcher,
    std::stop_token stop)
{
    if ((!prefilter && !matcher) || name.startsWith(QChar(0xFEFF)) || !QStringView(name).isValidUtf16())
        return true;
    const QByteArray bytes = name.toUtf8();
    if (prefilter && !prefilter->mayMatch(bytes))
        return false;
    if (!matcher)
        return true;
    const std::optional<SearchFileMatches> found = matcher->match(bytes, std::move(stop));
    return !found || !found->ranges.isEmpty();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString pathOf(const QUrl& url)
{
    return URLByRemovingTrailingSlashes(url).toLocalFile();
}

} // namespace

QSet<QString> ProjectSearchFilters::parseExtensions(const QString& setting)
{
    QSet<QString> result;
    for (QString piece : setting.split(QLatin1Char(','))) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        const auto trimmed = [](QChar c) {
            return c == u'\n' || c == u'\r' || c == u'\t' || c == u' ' || c == u'.';
        };
        while (start < end && trimmed(piece.at(start)))
            ++start;
        while (end > start && trimmed(piece.at(end - 1)))
            --end;
        piece = piece.mid(start, end - start).toLower();
        if (!piece.isEmpty())
            result.insert(piece);
    }
    return result;
}

QSet<QString> ProjectSearchFilters::parseDirectories(const QString& setting)
{
    QSet<QString> result;
    for (const QString& piece : setting.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            result.insert(trimmed);
    }
    return result;
}

qint64 ProjectSearchGatherer::defaultBatchLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 16'000'000;
    return qMin<qint64>(qint64(pages) * pageSize / 32, 16'000'000);
}

// What a thread of the walk made of a run of walked items: the entries kept, in the walk's order, each
// with the sizes of the files dropped before it.
struct ProjectSearchGatherer::Prepared : PreparedItems {
    struct Entry {
        SearchFile file;
        qint64 droppedBytesBefore = 0;
        qsizetype droppedBefore = 0;
    };
    std::vector<Entry> kept;
    qint64 droppedBytesAfter = 0;
    qsizetype droppedAfter = 0;
    // The first entry's path, dropped or kept.
    QString firstPath;
    qint64 held = 0;

    qint64 heldBytes() const override { return held; }
};

namespace {

// Reads the contents entry's file as the search reads it: matched as it is read when it can be, else
// its text. Not looked at by the walk (size -1): the opened file tells its size and identity. `folderFd`:
// the file's folder, open, where the file is opened by its name; -1 for its path.
void readEntry(SearchFile& file, const QString& name, int folderFd, const ProjectSearchGatherSettings& settings,
    const std::stop_token& stop)
{
    const qint64 limit = settings.fileSizeLimit;
    const ProjectSearchPrefilter* prefilter = settings.prefilter ? &*settings.prefilter : nullptr;
    const ProjectSearchByteMatcher* matcher = settings.byteMatcher.get();
    int fd = -1;
    const bool sized = file.size >= 0;
    if (!sized) {
        qint64 size = -1;
        fd = folderFd >= 0 ? ProjectFileReader::openForSearchAt(folderFd, name, limit, size, file.identity)
                           : ProjectFileReader::openForSearch(file.path, limit, size, file.identity);
        if (fd < 0 && size < 0) {
            // Unreadable, or no longer a regular file; an unreadable file may be open in a document.
            const WalkedItem item = FolderWalker::itemAtPath(file.path);
            if (item.isRegularFile && !item.isSymlink) {
                size = item.size;
                file.identity = item.identity;
            }
        }
        // As the walk would: no entry for a file that is not a regular file or is too large.
        file.size = size >= 0 && size <= limit ? size : 0;
        if (size < 0 || size > limit)
            return;
    }
    ProjectFileReader::SearchRead read;
    if (const OpenDocumentText* open = settings.openDocuments->find(file.path, file.identity)) {
        if (fd >= 0)
            close(fd);
        read.text = ProjectFileText { open->text, open->encoding };
    } else if (fd >= 0) {
        read = ProjectFileReader::readOpenedForSearch(fd, file.size, settings.defaultEncoding, limit, file.checkIfText,
            prefilter, matcher, stop);
    } else if (sized && folderFd >= 0) {
        fd = openat(folderFd, encodeFileName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            read = ProjectFileReader::readOpenedForSearch(fd, file.size, settings.defaultEncoding, limit,
                file.checkIfText, prefilter, matcher, stop);
    } else if (sized) {
        read = ProjectFileReader::readForSearch(file.path, settings.defaultEncoding, limit, file.checkIfText, prefilter,
            matcher, stop, file.size);
    }
    if (read.text) {
        file.searchString = std::move(read.text->text);
        file.usedEncoding = read.text->encoding;
    } else if (read.matches) {
        file.matches = std::make_unique<SearchFileMatches>(std::move(*read.matches));
        file.usedEncoding = TextEncoding::utf8().stringEncodingNumber();
    }
}

// What an entry kept for matching holds, about.
qint64 heldBytesOf(const SearchFile& file)
{
    qint64 bytes = sizeof(SearchFile) + file.path.size() * 2;
    if (file.searchString)
        bytes += file.searchString->size() * 2;
    if (file.matches)
        bytes += file.matches->text.utf8Length() + file.matches->ranges.size() * 64;
    return bytes;
}

} // namespace

ProjectSearchGatherer::ProjectSearchGatherer(
    ProjectSearchGatherSettings settings, Callbacks callbacks, QThreadPool& pool, std::stop_token stop)
    : m_settings(std::move(settings))
    , m_callbacks(std::move(callbacks))
    , m_pool(pool)
    , m_stop(std::move(stop))
    , m_names(m_settings.mode & 2)
    , m_contents(m_settings.mode & 1)
{
}

void ProjectSearchGatherer::startBatch()
{
    m_batch = std::make_shared<ProjectSearchBatch>();
    m_batchBytes = 0;
    m_batchFull = false;
    m_batchStartMs = nowMs();
    m_batchEntries = 0;
    m_batchFirstPath.clear();
}

void ProjectSearchGatherer::run()
{
    m_callbacks.progress(QStringLiteral("Searching..."), -1);
    startBatch();
    // The type database loads on its first question, which would otherwise hold up the walk at its
    // first file: it loads meanwhile.
    if (m_contents && !m_settings.binaryFiles)
        m_pool.start([] { QMimeDatabase().mimeTypesForFileName(QStringLiteral("a.txt")); });

    FolderWalkOptions walkOptions;
    walkOptions.subfolders = m_settings.subfolders;
    walkOptions.hiddenFiles = m_settings.hiddenFiles;
    walkOptions.excludedDirectories = m_settings.filters.excludedDirectories;
    // The walk's threads list the folders and read and match their files, each a share of them, in
    // runs of a few files, so that a folder's large files are shared among the threads. A regular file's
    // size and identity are looked at by the thread that opens it.
    walkOptions.listAhead = true;
    walkOptions.regularFileDetails = false;
    walkOptions.listingThreads = qMax(1, QThread::idealThreadCount() - 2);
    walkOptions.itemsPerPiece = 16;
    walkOptions.preparedBytesAhead = m_settings.batchLimit;

    // The pre-count for the progress fraction, at most 1,000 items, unsorted, is made by a thread of its
    // own while the walk begins; what the walk meets before it is ready waits for it.
    FolderWalkOptions countOptions = walkOptions;
    countOptions.sorted = false;
    countOptions.fileDetails = false;
    countOptions.listAhead = false;
    m_preCountThread = std::jthread([this, countOptions] {
        m_preCountMade = countAhead(countOptions);
        m_preCountReady.store(true, std::memory_order_release);
    });

    for (const QUrl& root : std::as_const(m_settings.roots)) {
        if (m_stop.stop_requested())
            return;
        const QString rootPath = pathOf(root);
        const WalkedItem rootItem = FolderWalker::itemAtPath(rootPath);
        const bool excluded = rootItem.isDirectory && m_settings.filters.excludedDirectories.contains(rootItem.name);
        if (excluded)
            continue;
        const std::span<const WalkedItem> rootSpan(&rootItem, 1);
        take(rootPath, rootSpan, prepare(rootSpan, true));
        if (rootItem.isDirectory) {
            const FolderTreeRoot tree(rootPath);
            FolderWalker::walkPrepared(
                rootPath, walkOptions,
                [this, &tree](std::span<const WalkedItem> items) -> std::unique_ptr<PreparedItems> {
                    return prepare(items, false, &tree);
                },
                [&](std::span<const WalkedItem> items, std::unique_ptr<PreparedItems> prepared) {
                    if (m_stop.stop_requested())
                        return false;
                    take(rootPath, items, std::unique_ptr<Prepared>(static_cast<Prepared*>(prepared.release())));
                    return !m_stop.stop_requested();
                });
        }
    }
    if (m_stop.stop_requested())
        return;

    takePreCount();
    // A batch sealed at its limit with no entry after it is the last.
    if (m_sealed && m_batchEntries == 0) {
        m_batch = std::move(m_sealed);
        m_batchEntries = m_sealedEntries;
        m_batchFirstPath = m_sealedFirstPath;
    }
    qsizetype n = m_batchEntries;
    if (m_names && m_contents && n >= 2)
        n /= 2;
    if (n == 1)
        m_callbacks.progress(QStringLiteral("Searching in %1...").arg(m_callbacks.displayName(m_batchFirstPath)), m_fraction);
    else
        m_callbacks.progress(QStringLiteral("Searching %1 files...").arg(n), m_fraction);
    handOver(true);
}

QHash<QString, bool> ProjectSearchGatherer::countAhead(const FolderWalkOptions& options) const
{
    QHash<QString, bool> preCount;
    for (const QUrl& root : std::as_const(m_settings.roots))
        preCount.insert(pathOf(root), false);
    for (const QUrl& root : std::as_const(m_settings.roots)) {
        if (preCount.size() > 999 || m_stop.stop_requested())
            break;
        const QString rootPath = pathOf(root);
        if (FolderWalker::itemAtPath(rootPath).isDirectory) {
            FolderWalker::walk(rootPath, options, [&](const WalkedItem& item) {
                preCount.insert(item.path, false);
                return preCount.size() < 1000 && !m_stop.stop_requested();
            });
        }
    }
    return preCount;
}

void ProjectSearchGatherer::takePreCount()
{
    if (!m_preCountThread.joinable())
        return;
    m_preCountThread.join();
    m_preCount = std::move(m_preCountMade);
    m_preCountSize = m_preCount.size();
    for (const QString& path : std::exchange(m_metBeforePreCount, {}))
        markPreCounted(path);
}

void ProjectSearchGatherer::updateFraction(const QString& path)
{
    if (m_preCountThread.joinable()) {
        if (!m_preCountReady.load(std::memory_order_acquire)) {
            m_metBeforePreCount.append(path);
            return;
        }
        takePreCount();
    }
    markPreCounted(path);
}

void ProjectSearchGatherer::markPreCounted(const QString& path)
{
    if (m_preCountSize == 0 || m_preCounted == m_preCountSize)
        return;
    const auto counted = m_preCount.find(path);
    if (counted == m_preCount.end() || *counted)
        return;
    *counted = true;
    ++m_preCounted;
    const double done = double(m_preCounted) / double(m_preCountSize);
    if (done > 0)
        m_fraction = m_preCountSize == 1000 ? done * 0.9 : done;
}

std::unique_ptr<ProjectSearchGatherer::Prepared> ProjectSearchGatherer::prepare(
    std::span<const WalkedItem> items, bool root, const FolderTreeRoot* tree) const
{
    auto prepared = std::make_unique<Prepared>();
    // Files of one folder mostly share their extension; each thread keeps the kinds it looked up.
    static thread_local ProjectFileKinds kinds;
    const ProjectSearchPrefilter* prefilter = m_settings.prefilter ? &*m_settings.prefilter : nullptr;
    const ProjectSearchByteMatcher* matcher = m_settings.byteMatcher.get();
    qint64 droppedBytes = 0;
    qsizetype dropped = 0;
    // An entry gets its URL once read (a name entry once matched), and only when it has text: most are
    // dropped.
    const auto finish = [&](SearchFile&& file) {
        if (prepared->firstPath.isNull())
            prepared->firstPath = file.path;
        if (!file.hasText()) {
            droppedBytes += file.searchMode == ProjectSearchModeContents ? qMax<qint64>(file.size, 0) : 0;
            ++dropped;
            return;
        }
        file.URL = QUrl::fromLocalFile(file.path);
        prepared->held += heldBytesOf(file);
        prepared->kept.push_back(Prepared::Entry { std::move(file), droppedBytes, dropped });
        droppedBytes = 0;
        dropped = 0;
    };
    const auto addNameEntry = [&](const WalkedItem& item) {
        SearchFile file;
        file.path = item.path;
        file.identity = item.identity;
        file.searchMode = ProjectSearchModeNames;
        const QString name = item.name.isEmpty() ? item.path.section(QLatin1Char('/'), -1) : item.name;
        if (nameMayMatch(name, prefilter, matcher, m_stop))
            file.searchString = name;
        finish(std::move(file));
    };
    // The items of a run are of one folder, opened once for them all. A folder swapped for a link since
    // it was listed is not read through the link: its files' contents are left out.
    int folderFd = -1;
    bool folderOpened = false;
    bool folderLeftTheTree = false;
    const auto openFolder = [&](const WalkedItem& item) {
        folderOpened = true;
        if (root || !item.path.endsWith(item.name) || item.path.size() <= item.name.size())
            return;
        const QString folder = item.path.left(item.path.size() - item.name.size() - 1);
        const QString path = folder.isEmpty() ? QStringLiteral("/") : folder;
        folderFd = tree ? tree->openFolder(path)
                        : open(encodeFileName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        folderLeftTheTree = folderFd < 0 && (errno == ELOOP || errno == EXDEV || errno == ENOTDIR);
    };
    const ProjectSearchFilters& filters = m_settings.filters;
    for (const WalkedItem& item : items) {
        if (m_stop.stop_requested())
            break;
        if (item.isDirectory) {
            if (m_names)
                addNameEntry(item);
            continue;
        }
        if (!filters.fileExtensions.isEmpty() || !filters.excludedFileExtensions.isEmpty()) {
            const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
            const QString extension = dot < 0 ? QString() : item.name.mid(dot + 1).toLower();
            if (!filters.fileExtensions.isEmpty() && !filters.fileExtensions.contains(extension))
                continue;
            if (filters.excludedFileExtensions.contains(extension))
                continue;
        }
        if (m_names)
            addNameEntry(item);
        // FIFOs, sockets, devices and links to folders have no contents to search, and are never opened.
        if (!m_contents || !item.isRegularFile)
            continue;
        bool checkIfText = false;
        if (!m_settings.binaryFiles && !root) {
            switch (kindOfFile(item.name, kinds)) {
            case ProjectFileKind::None:
            case ProjectFileKind::Binary:
                continue;
            case ProjectFileKind::Text:
                break;
            case ProjectFileKind::Other:
                checkIfText = true;
                break;
            }
        }
        if (item.size > m_settings.fileSizeLimit)
            continue;
        SearchFile file;
        file.path = item.path;
        file.identity = item.identity;
        file.checkIfText = checkIfText;
        file.size = item.size;
        if (!folderOpened)
            openFolder(item);
        if (folderLeftTheTree)
            continue;
        readEntry(file, item.name, folderFd, m_settings, m_stop);
        finish(std::move(file));
    }
    if (folderFd >= 0)
        close(folderFd);
    prepared->droppedBytesAfter = droppedBytes;
    prepared->droppedAfter = dropped;
    return prepared;
}

void ProjectSearchGatherer::take(const QString& rootPath, std::span<const WalkedItem> items, std::unique_ptr<Prepared> prepared)
{
    if (m_stop.stop_requested())
        return;
    // A batch sealed at its limit goes as soon as the one before it is matched.
    if (m_sealed)
        deliverSealed(false);
    // Only roots that overlap can bring an item twice: one walk meets each item once.
    QSet<QString> repeated;
    for (const WalkedItem& item : items) {
        updateFraction(item.path);
        if (m_settings.roots.size() > 1) {
            if (m_seen.contains(item.path))
                repeated.insert(item.path);
            else
                m_seen.insert(item.path);
        }
    }

    // One label per file would be far more than a pane shows: at most ten a second.
    if (!items.empty() && (!m_lastProgress.isValid() || m_lastProgress.elapsed() >= 100)) {
        m_lastProgress.start();
        const WalkedItem& item = items.back();
        const QString& path = item.path;
        const QString rootPrefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
        const QString relative = path != rootPath && path.startsWith(rootPrefix) ? path.mid(rootPrefix.size()) : item.name;
        m_callbacks.progress(relative.isEmpty() ? QStringLiteral("Searching...")
                                                : QStringLiteral("Searching in %1...").arg(shownFileName(relative)),
            m_fraction);
    }

    const qint64 limit = m_settings.batchLimit;
    // The batch ends with the file that crosses its limit, kept or dropped; the next batch starts with
    // the entry after it.
    const auto count = [&](qsizetype entries, qint64 bytes, const QString& path) {
        if (entries == 0)
            return;
        if (m_batchEntries == 0)
            m_batchFirstPath = path;
        m_batchEntries += entries;
        m_batchBytes += bytes;
        m_batchFull = m_batchFull || m_batchBytes > limit;
    };
    bool first = true;
    for (Prepared::Entry& entry : prepared->kept) {
        count(entry.droppedBefore, entry.droppedBytesBefore, first ? prepared->firstPath : entry.file.path);
        first = false;
        if (m_batchFull)
            handOver(false);
        if (!repeated.isEmpty() && repeated.contains(entry.file.path))
            continue;
        const bool contents = entry.file.searchMode == ProjectSearchModeContents;
        const qint64 size = contents ? qMax<qint64>(entry.file.size, 0) : 0;
        const QString path = entry.file.path;
        m_batch->files.push_back(std::move(entry.file));
        count(1, size, path);
    }
    if (m_batchFull && prepared->droppedAfter > 0)
        handOver(false);
    count(prepared->droppedAfter, prepared->droppedBytesAfter, first ? prepared->firstPath : QString());
    const qint64 elapsed = nowMs() - m_batchStartMs;
    if (m_batchFull || elapsed > (m_contents ? m_settings.batchMilliseconds : m_settings.batchMilliseconds / 2))
        handOver(false);
}

void ProjectSearchGatherer::handOver(bool final)
{
    if (m_stop.stop_requested())
        return;
    // The batch goes once the previous batch is matched; the walk goes on meanwhile. Only one batch
    // waits so.
    deliverSealed(true);
    m_sealed = std::move(m_batch);
    m_sealedFinal = final;
    m_sealedEntries = m_batchEntries;
    m_sealedFirstPath = m_batchFirstPath;
    if (!final) {
        startBatch();
        return;
    }
    deliverSealed(true);
    waitForMatching(true);
}

bool ProjectSearchGatherer::waitForMatching(bool block)
{
    if (!m_matching)
        return true;
    if (block) {
        // Woken when the batch has been matched, by the next hand-over or a stop; a stop is also seen
        // here in case the engine went away before it could wake us.
        while (!m_matching->waitFor(std::chrono::milliseconds(50))) {
            if (m_stop.stop_requested())
                return false;
        }
    } else if (!m_matching->isReleased()) {
        return false;
    }
    m_matching.reset();
    return true;
}

void ProjectSearchGatherer::deliverSealed(bool block)
{
    if (!m_sealed || m_stop.stop_requested())
        return;
    if (!waitForMatching(block) || m_stop.stop_requested())
        return;
    std::shared_ptr<ProjectSearchBatch> batch = std::move(m_sealed);
    // Entries without text were dropped as they were read: the join only places the others.
    batch->join();
    m_matching = m_callbacks.handOver(std::move(batch), m_sealedFinal);
}

} // namespace qv

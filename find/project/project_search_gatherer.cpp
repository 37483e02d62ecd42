#include "find/project/project_search_gatherer.h"

#include "find/project/project_file_reader.h"
#include "find/project/project_search_urls.h"
#include "find/project/folder_walker.h"

#include <QDateTime>
#include <QDir>
#include <QMimeDatabase>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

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
    kinds.lastKind = kindOfName(name);
    kinds.byExtension.insert(kinds.lastExtension, kinds.lastKind);
    return kinds.lastKind;
}

// How many files the walk may hand to the reading tasks before they have looked at them: the text they
// hold beyond a batch's limit until it is handed over. Enough for a queue of tasks behind the one each
// pool thread runs: with one task a thread, threads that ended theirs waited for the walk, which waited
// for the tasks to end.
constexpr int UnsizedFilesAhead = 2048;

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

ProjectSearchGatherer::ProjectSearchGatherer(
    ProjectSearchGatherSettings settings, Callbacks callbacks, QThreadPool& pool, std::stop_token stop)
    : m_settings(std::move(settings))
    , m_callbacks(std::move(callbacks))
    , m_pool(pool)
    , m_stop(std::move(stop))
    , m_names(m_settings.mode & 2)
    , m_contents(m_settings.mode & 1)
    , m_sizingCredits(std::make_shared<QSemaphore>(UnsizedFilesAhead))
{
}

void ProjectSearchGatherer::startBatch()
{
    m_batch = std::make_shared<ProjectSearchBatch>();
    m_batchBytes = 0;
    m_batchStartMs = nowMs();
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
    // A regular file's size and identity are looked at by the reading task that opens it, off the walk.
    walkOptions.regularFileDetails = false;
    // The walk hands out all the work: listing the folders meanwhile keeps it from holding up the pool.
    walkOptions.listAhead = true;

    // The pre-count for the progress fraction: at most 1,000 items, unsorted.
    for (const QUrl& root : std::as_const(m_settings.roots))
        m_preCount.insert(pathOf(root), false);
    FolderWalkOptions countOptions = walkOptions;
    countOptions.sorted = false;
    countOptions.fileDetails = false;
    countOptions.listAhead = false;
    for (const QUrl& root : std::as_const(m_settings.roots)) {
        if (m_preCount.size() > 999 || m_stop.stop_requested())
            break;
        const QString rootPath = pathOf(root);
        if (FolderWalker::itemAtPath(rootPath).isDirectory) {
            FolderWalker::walk(rootPath, countOptions, [&](const WalkedItem& item) {
                m_preCount.insert(item.path, false);
                return m_preCount.size() < 1000 && !m_stop.stop_requested();
            });
        }
    }
    m_preCountSize = m_preCount.size();

    for (const QUrl& root : std::as_const(m_settings.roots)) {
        if (m_stop.stop_requested())
            return;
        const QString rootPath = pathOf(root);
        const WalkedItem rootItem = FolderWalker::itemAtPath(rootPath);
        const bool excluded = rootItem.isDirectory && m_settings.filters.excludedDirectories.contains(rootItem.name);
        if (excluded)
            continue;
        handle(rootPath, rootPath, rootItem);
        if (rootItem.isDirectory) {
            FolderWalker::walk(rootPath, walkOptions, [&](const WalkedItem& item) {
                if (m_stop.stop_requested())
                    return false;
                handle(item.path, rootPath, item);
                return !m_stop.stop_requested();
            });
        }
    }
    if (m_stop.stop_requested())
        return;

    qsizetype n = qsizetype(m_batch->files.size());
    if (m_names && m_contents && n >= 2)
        n /= 2;
    if (n == 1)
        m_callbacks.progress(QStringLiteral("Searching in %1...").arg(m_callbacks.displayName(m_batch->files.front().path)),
            m_fraction);
    else
        m_callbacks.progress(QStringLiteral("Searching %1 files...").arg(n), m_fraction);
    handOver(true);
}

void ProjectSearchGatherer::updateFraction(const QString& path)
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

void ProjectSearchGatherer::handle(const QString& path, const QString& rootPath, const WalkedItem& item)
{
    if (m_stop.stop_requested())
        return;
    // A look whether the sealed batch can go, every few items.
    if (m_sealed && ++m_itemsSinceDeliveryCheck >= 16) {
        m_itemsSinceDeliveryCheck = 0;
        deliverSealed(false);
    }
    updateFraction(path);
    // Only roots that overlap can bring an item twice: one walk meets each item once.
    if (m_settings.roots.size() > 1) {
        if (m_seen.contains(path))
            return;
        m_seen.insert(path);
    }

    // One label per file would be far more than a pane shows: at most ten a second.
    if (!m_lastProgress.isValid() || m_lastProgress.elapsed() >= 100) {
        m_lastProgress.start();
        const QString rootPrefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
        const QString relative = path != rootPath && path.startsWith(rootPrefix) ? path.mid(rootPrefix.size()) : item.name;
        m_callbacks.progress(relative.isEmpty() ? QStringLiteral("Searching...")
                                                : QStringLiteral("Searching in %1...").arg(relative),
            m_fraction);
    }

    // An entry gets its URL once read (a name entry once matched), and only when it has text: most are
    // dropped.
    const auto addEntry = [&](int mode) -> SearchFile& {
        SearchFile& file = m_batch->files.emplace_back();
        file.path = path;
        file.identity = item.identity;
        file.searchMode = mode;
        if (mode == ProjectSearchModeNames)
            file.searchString = item.name.isEmpty() ? path.section(QLatin1Char('/'), -1) : item.name;
        return file;
    };
    // A name entry goes to the reading tasks too, which drop it unless it may match.
    const auto addNameEntry = [&] {
        startReading(addEntry(ProjectSearchModeNames));
    };

    if (item.isDirectory) {
        if (m_names)
            addNameEntry();
        return;
    }

    const ProjectSearchFilters& filters = m_settings.filters;
    if (!filters.fileExtensions.isEmpty() || !filters.excludedFileExtensions.isEmpty()) {
        const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : item.name.mid(dot + 1).toLower();
        if (!filters.fileExtensions.isEmpty() && !filters.fileExtensions.contains(extension))
            return;
        if (filters.excludedFileExtensions.contains(extension))
            return;
    }
    if (m_names)
        addNameEntry();
    if (!m_contents) {
        if (nowMs() - m_batchStartMs > m_settings.batchMilliseconds / 2) {
            handOver(false);
        }
        return;
    }

    // FIFOs, sockets, devices and links to folders have no contents to search, and are never opened.
    if (!item.isRegularFile)
        return;
    bool checkIfText = false;
    if (!m_settings.binaryFiles && path != rootPath) {
        switch (kindOfFile(item.name, m_kinds)) {
        case ProjectFileKind::None:
        case ProjectFileKind::Binary:
            return;
        case ProjectFileKind::Text:
            break;
        case ProjectFileKind::Other:
            checkIfText = true;
            break;
        }
    }
    if (item.size > m_settings.fileSizeLimit)
        return;
    SearchFile& entry = addEntry(ProjectSearchModeContents);
    entry.checkIfText = checkIfText;
    entry.size = item.size;
    startReading(entry);
    // A file of unknown size (-1) counts once its reading task has looked at it; the sealed batch is cut
    // back to the file that crosses the limit when it is read (splitSealedAtLimit).
    m_batchBytes += qMax<qint64>(item.size, 0);
    if (m_batchBytes + m_batch->sizedBytes.load(std::memory_order_relaxed) > m_settings.batchLimit
        || nowMs() - m_batchStartMs > m_settings.batchMilliseconds) {
        handOver(false);
    }
}

void ProjectSearchGatherer::startReading(SearchFile& file)
{
    if (file.size < 0 && !m_sizingCredits->tryAcquire()) {
        flushReading();
        while (!m_sizingCredits->tryAcquire(1, 50)) {
            if (m_stop.stop_requested())
                return;
        }
    }
    // Read while the walk goes on, a few files to a task; the batch (and so each entry) lives as long as
    // the task.
    m_unread.push_back(&file);
    m_unreadBytes += qMax<qint64>(file.size, 0);
    if (m_unread.size() >= 32 || m_unreadBytes >= 256 * 1024)
        flushReading();
}

void ProjectSearchGatherer::splitSealedAtLimit()
{
    std::deque<SearchFile>& files = m_sealed->files;
    qint64 bytes = 0;
    std::size_t end = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].searchMode != ProjectSearchModeContents)
            continue;
        bytes += qMax<qint64>(files[i].size, 0);
        if (bytes > m_settings.batchLimit) {
            end = i + 1;
            break;
        }
    }
    if (end == files.size())
        return;
    if (!m_batch)
        startBatch();
    // Pushing to the front leaves the walked batch's entries where its reading tasks write them.
    while (files.size() > end) {
        SearchFile& last = files.back();
        if (last.searchMode == ProjectSearchModeContents)
            m_batchBytes += qMax<qint64>(last.size, 0);
        m_batch->files.push_front(std::move(last));
        files.pop_back();
    }
    m_sealedFinal = false;
}

void ProjectSearchGatherer::flushReading()
{
    if (m_unread.empty())
        return;
    ++m_batch->readingTasks;
    m_pool.start([batch = m_batch, files = std::move(m_unread), documents = m_settings.openDocuments,
                     encoding = m_settings.defaultEncoding, limit = m_settings.fileSizeLimit, stop = m_stop,
                     prefilter = m_settings.prefilter, matcher = m_settings.byteMatcher, credits = m_sizingCredits] {
        const ProjectSearchPrefilter* filter = prefilter ? &*prefilter : nullptr;
        const quint64 utf8 = TextEncoding::utf8().stringEncodingNumber();
        const int unsized = int(std::count_if(files.begin(), files.end(), [](const SearchFile* file) { return file->size < 0; }));
        for (SearchFile* file : files) {
            if (stop.stop_requested())
                break;
            if (file->searchMode == ProjectSearchModeNames) {
                if (nameMayMatch(*file->searchString, filter, matcher.get(), stop))
                    file->URL = QUrl::fromLocalFile(file->path);
                else
                    file->searchString.reset();
                continue;
            }
            int fd = -1;
            const bool sized = file->size >= 0;
            if (!sized) {
                // Not looked at by the walk: the opened file tells its size and identity.
                qint64 size = -1;
                fd = ProjectFileReader::openForSearch(file->path, limit, size, file->identity);
                if (fd < 0 && size < 0) {
                    // Unreadable, or no longer a regular file; an unreadable file may be open in a document.
                    const WalkedItem item = FolderWalker::itemAtPath(file->path);
                    if (item.isRegularFile && !item.isSymlink) {
                        size = item.size;
                        file->identity = item.identity;
                    }
                }
                // As the walk would: no entry for a file that is not a regular file or is too large.
                file->size = size >= 0 && size <= limit ? size : 0;
                batch->sizedBytes.fetch_add(file->size, std::memory_order_relaxed);
                if (size < 0 || size > limit)
                    continue;
            }
            ProjectFileReader::SearchRead read;
            if (const OpenDocumentText* open = documents->find(file->path, file->identity)) {
                if (fd >= 0)
                    close(fd);
                read.text = ProjectFileText { open->text, open->encoding };
            } else if (fd >= 0) {
                read = ProjectFileReader::readOpenedForSearch(fd, file->size, encoding, limit, file->checkIfText,
                    filter, matcher.get(), stop);
            } else if (sized) {
                read = ProjectFileReader::readForSearch(file->path, encoding, limit, file->checkIfText, filter,
                    matcher.get(), stop, file->size);
            }
            if (read.text) {
                file->searchString = std::move(read.text->text);
                file->usedEncoding = read.text->encoding;
            } else if (read.matches) {
                file->matches = std::make_unique<SearchFileMatches>(std::move(*read.matches));
                file->usedEncoding = utf8;
            }
            if (file->hasText())
                file->URL = QUrl::fromLocalFile(file->path);
        }
        if (unsized > 0)
            credits->release(unsized);
        batch->tasksDone->release();
    });
    m_unread.clear();
    m_unreadBytes = 0;
}

void ProjectSearchGatherer::handOver(bool final)
{
    if (m_stop.stop_requested())
        return;
    flushReading();
    // The batch is handed over once its files are read and the previous batch is matched; the walk goes
    // on meanwhile. Only one batch waits so.
    deliverSealed(true);
    m_sealed = std::move(m_batch);
    m_sealedFinal = final;
    m_sealedRead = false;
    if (!final) {
        // Started before the sealed batch can be cut back, which puts what it cut off in front of this one.
        startBatch();
        deliverSealed(false);
        return;
    }
    // What the last batch's limit cut off goes over after it, as many batches as it takes, the last final.
    while (true) {
        deliverSealed(true);
        if (m_stop.stop_requested() || !m_batch)
            break;
        m_sealed = std::move(m_batch);
        m_sealedFinal = true;
        m_sealedRead = false;
    }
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
    if (!m_sealedRead) {
        const int tasks = int(m_sealed->readingTasks);
        if (block) {
            while (!m_sealed->tasksDone->tryAcquire(tasks, 50)) {
                if (m_stop.stop_requested())
                    return;
            }
        } else if (!m_sealed->tasksDone->tryAcquire(tasks)) {
            return;
        }
        m_sealedRead = true;
        splitSealedAtLimit();
    }
    if (!waitForMatching(block) || m_stop.stop_requested())
        return;
    std::shared_ptr<ProjectSearchBatch> batch = std::move(m_sealed);
    // Most entries are dropped. Their paths come from the pool's threads, and freeing them here would
    // wait for those threads.
    auto dropped = std::make_shared<std::deque<SearchFile>>(batch->join());
    if (!dropped->empty())
        m_pool.start([dropped] { dropped->clear(); });
    m_matching = m_callbacks.handOver(std::move(batch), m_sealedFinal);
}

} // namespace qv

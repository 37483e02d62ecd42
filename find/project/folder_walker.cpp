#include "find/project/folder_walker.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

using Identity = std::pair<dev_t, ino_t>;

void fill(WalkedItem& item, const struct stat& lst, int folderFd, const char* name)
{
    item.isSymlink = S_ISLNK(lst.st_mode);
    item.isDirectory = S_ISDIR(lst.st_mode);
    if (S_ISREG(lst.st_mode)) {
        item.isRegularFile = true;
        item.size = lst.st_size;
        item.identity = { quint64(lst.st_dev), quint64(lst.st_ino) };
    } else if (item.isSymlink) {
        struct stat target;
        const int result = folderFd >= 0 ? fstatat(folderFd, name, &target, 0) : stat(name, &target);
        if (result == 0 && S_ISREG(target.st_mode)) {
            item.isRegularFile = true;
            item.size = target.st_size;
            item.identity = { quint64(target.st_dev), quint64(target.st_ino) };
        }
    }
}

bool lessByName(const WalkedItem& a, const WalkedItem& b)
{
    const int order = a.name.compare(b.name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.name < b.name;
}

// One folder's children as a listing thread found them.
struct Listing {
    QString path;
    // Under the walk's lock: a listing thread or the walk's own thread took it, and it is listed.
    bool taken = false;
    bool listed = false;
    bool readable = false;
    Identity identity {};
    std::vector<WalkedItem> items;
};

void list(Listing& listing, const FolderWalkOptions& options)
{
    // O_DIRECTORY | O_NOFOLLOW: never a FIFO or a link swapped in since the folder was listed.
    const int fd = open(QFile::encodeName(listing.path).constData(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat self;
    if (fstat(fd, &self) != 0) {
        close(fd);
        return;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    listing.identity = { self.st_dev, self.st_ino };
    listing.readable = true;
    const QString prefix = listing.path.endsWith(QLatin1Char('/')) ? listing.path : listing.path + QLatin1Char('/');
    while (const dirent* entry = readdir(dir)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (!options.hiddenFiles && raw[0] == '.')
            continue;
        WalkedItem item;
        // A folder needs no stat: the listing tells it, and nothing else of it is asked.
        if (entry->d_type == DT_DIR) {
            item.isDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN || options.fileDetails) {
            struct stat lst;
            if (fstatat(fd, raw, &lst, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            fill(item, lst, fd, raw);
        } else {
            item.isSymlink = entry->d_type == DT_LNK;
        }
        item.name = QFile::decodeName(raw);
        if (item.isDirectory && options.excludedDirectories.contains(item.name))
            continue;
        item.path = prefix + item.name;
        listing.items.push_back(std::move(item));
    }
    closedir(dir);
    if (options.sorted)
        std::sort(listing.items.begin(), listing.items.end(), lessByName);
}

// Folders are listed (opened, read, their files looked at, sorted) by a few threads ahead of the one
// that hands the items over, which takes the listings in the walk's own order: the order and the set of
// folders entered are those of a walk on one thread. Listing ahead is bounded, so that a wide tree does
// not sit in memory a level at a time.
class ParallelWalk {
public:
    ParallelWalk(const FolderWalkOptions& options)
        : m_options(options)
    {
    }

    ~ParallelWalk()
    {
        {
            std::lock_guard lock(m_lock);
            m_ended = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void run(const QString& folder, const FolderWalker::Handler& handler)
    {
        std::set<Identity> entered;
        m_pending.push_back(std::make_shared<Listing>());
        m_pending.back()->path = folder;
        while (!m_pending.empty()) {
            std::shared_ptr<Listing> current = std::move(m_pending.front());
            m_pending.pop_front();
            bool listHere = true;
            if (m_submitted > 0) {
                --m_submitted;
                submit();
                // A folder no listing thread has taken yet is listed here rather than waited for: on a
                // busy machine a thread may be long in getting a processor.
                std::unique_lock lock(m_lock);
                listHere = !current->taken;
                current->taken = true;
                if (!listHere) {
                    m_waiting = true;
                    m_done.wait(lock, [&] { return current->listed; });
                    m_waiting = false;
                }
            }
            if (listHere)
                list(*current, m_options);
            if (!current->readable || !entered.insert(current->identity).second)
                continue;
            for (WalkedItem& item : current->items) {
                if (!handler(item))
                    return;
                if (item.isDirectory && m_options.subfolders) {
                    m_pending.push_back(std::make_shared<Listing>());
                    m_pending.back()->path = std::move(item.path);
                    submit();
                }
            }
        }
    }

private:
    static constexpr std::size_t ListedAhead = 64;

    // Hands the next pending folders to the listing threads, up to the bound.
    void submit()
    {
        if (m_submitted >= m_pending.size() || m_submitted >= ListedAhead)
            return;
        bool idle = false;
        {
            std::lock_guard lock(m_lock);
            while (m_submitted < m_pending.size() && m_submitted < ListedAhead)
                m_queue.push_back(m_pending[m_submitted++]);
            idle = m_idle > 0;
        }
        if (m_threads.empty()) {
            const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1u, MaxThreads);
            for (unsigned i = 0; i < count; ++i)
                m_threads.emplace_back([this] { work(); });
        }
        // Waking a thread costs a switch: only a waiting one is woken, one folder at a time.
        if (idle)
            m_work.notify_one();
    }

    void work()
    {
        std::unique_lock lock(m_lock);
        while (true) {
            ++m_idle;
            m_work.wait(lock, [&] { return m_ended || !m_queue.empty(); });
            --m_idle;
            if (m_ended)
                return;
            // The folder furthest ahead: the walk's thread lists the nearest ones itself, and a listing
            // thread that is slow to get a processor then seldom holds up the walk.
            std::shared_ptr<Listing> listing = std::move(m_queue.back());
            m_queue.pop_back();
            if (listing->taken)
                continue;
            listing->taken = true;
            lock.unlock();
            list(*listing, m_options);
            lock.lock();
            listing->listed = true;
            if (m_waiting)
                m_done.notify_one();
        }
    }

    static constexpr unsigned MaxThreads = 4;

    const FolderWalkOptions& m_options;
    // The walk's thread alone: folders in walk order, the first `m_submitted` of them handed to the
    // listing threads.
    std::deque<std::shared_ptr<Listing>> m_pending;
    std::size_t m_submitted = 0;
    std::vector<std::thread> m_threads;

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Listing>> m_queue;
    bool m_ended = false;
    bool m_waiting = false; // the walk's thread waits for a listing
    int m_idle = 0; // listing threads waiting for work
};

} // namespace

WalkedItem FolderWalker::itemAtPath(const QString& path)
{
    WalkedItem item;
    item.path = path;
    item.name = path.section(QLatin1Char('/'), -1);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat lst;
    if (lstat(encoded.constData(), &lst) == 0)
        fill(item, lst, -1, encoded.constData());
    return item;
}

void FolderWalker::walk(const QString& folder, const FolderWalkOptions& options, const Handler& handler)
{
    ParallelWalk walk(options);
    walk.run(folder, handler);
}

} // namespace qv

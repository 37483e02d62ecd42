#include "find/project/folder_walker.h"

#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <set>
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

// Calls `visit(name, type)` for each entry of the open folder, read straight into `buffer`, which serves
// every folder of a walk (opendir would allocate one for each).
template<typename Visit>
void listFolder(int fd, std::vector<char>& buffer, const Visit& visit)
{
    while (true) {
        const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            visit(entry->d_name, entry->d_type);
        }
    }
}

bool lessByName(const WalkedItem& a, const WalkedItem& b)
{
    const int order = a.name.compare(b.name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.name < b.name;
}

// One folder of a walk, listed by the walking thread when its turn comes or ahead of it by a task of the
// listing pool, whichever takes it first.
struct FolderListing {
    enum State { Waiting, Taken, Listed };

    explicit FolderListing(QString path)
        : path(std::move(path))
    {
    }

    const QString path;
    std::atomic<int> state = Waiting;
    // Set once listed: whether the folder could be opened, its identity and its items.
    bool opened = false;
    Identity identity {};
    std::vector<WalkedItem> items;

    // Whether the caller gets to list the folder (no one else has taken it).
    bool take()
    {
        int waiting = Waiting;
        return state.compare_exchange_strong(waiting, Taken);
    }
    void list(const FolderWalkOptions& options);
    void waitUntilListed() const
    {
        for (int now = state.load(); now != Listed; now = state.load())
            state.wait(now);
    }
};

void FolderListing::list(const FolderWalkOptions& options)
{
    // One buffer per thread serves every folder it lists (opendir would allocate one for each).
    static thread_local std::vector<char> listing(64 * 1024);
    // O_DIRECTORY | O_NOFOLLOW: never a FIFO or a link swapped in since the folder was listed.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat self;
    if (fd >= 0 && fstat(fd, &self) == 0) {
        opened = true;
        identity = { self.st_dev, self.st_ino };
        const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        listFolder(fd, listing, [&](const char* raw, unsigned char type) {
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
                return;
            if (!options.hiddenFiles && raw[0] == '.')
                return;
            WalkedItem item;
            // A folder needs no stat: the listing tells it, and nothing else of it is asked.
            if (type == DT_DIR) {
                item.isDirectory = true;
            } else if (type == DT_REG && options.fileDetails && !options.regularFileDetails) {
                item.isRegularFile = true;
                item.size = -1;
            } else if (type == DT_UNKNOWN || options.fileDetails) {
                struct stat lst;
                if (fstatat(fd, raw, &lst, AT_SYMLINK_NOFOLLOW) != 0)
                    return;
                fill(item, lst, fd, raw);
            } else {
                item.isSymlink = type == DT_LNK;
            }
            item.name = QFile::decodeName(raw);
            item.path = prefix + item.name;
            if (item.isDirectory && options.excludedDirectories.contains(item.name))
                return;
            items.push_back(std::move(item));
        });
        if (options.sorted)
            std::sort(items.begin(), items.end(), lessByName);
    }
    if (fd >= 0)
        close(fd);
    state.store(Listed);
    state.notify_all();
}

// How many of the folders waiting to be walked are listed ahead of the walk at most, and how many one
// task lists.
constexpr std::size_t FoldersListedAhead = 64;
constexpr std::size_t FoldersPerListingTask = 4;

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
    // The listing tasks keep their own copy of the options: a walk that ends early does not wait for
    // them.
    const auto listingOptions = options.listingPool ? std::make_shared<const FolderWalkOptions>(options) : nullptr;
    std::set<Identity> entered;
    std::deque<std::shared_ptr<FolderListing>> pending { std::make_shared<FolderListing>(folder) };
    // The first `listedAhead` of the pending folders have been handed to the listing pool.
    std::size_t listedAhead = 0;
    // Walked folders whose items the next listing task frees: their memory comes from the pool's
    // threads, and freeing it here would wait for them.
    std::vector<std::shared_ptr<FolderListing>> walked;
    const auto listAhead = [&] {
        if (!listingOptions)
            return;
        // A few folders to a task: each task started costs the walk a wake-up of a pool thread.
        const std::size_t end = std::min(pending.size(), FoldersListedAhead);
        // With the window full, a task waits for room for a whole group.
        while (listedAhead < end && (end < FoldersListedAhead || end - listedAhead >= FoldersPerListingTask)) {
            const std::size_t count = std::min(end - listedAhead, FoldersPerListingTask);
            std::vector<std::shared_ptr<FolderListing>> listings(pending.begin() + qsizetype(listedAhead),
                pending.begin() + qsizetype(listedAhead + count));
            listedAhead += count;
            options.listingPool->start([listings = std::move(listings), walked = std::exchange(walked, {}), listingOptions] {
                for (const std::shared_ptr<FolderListing>& listing : listings) {
                    if (listing->take())
                        listing->list(*listingOptions);
                }
            }, options.listingPriority);
        }
    };
    // Folders handed to the pool but not listed yet when the walk ends are not listed at all.
    const auto dropPending = [&] {
        for (const std::shared_ptr<FolderListing>& listing : pending)
            listing->take();
    };
    while (!pending.empty()) {
        std::shared_ptr<FolderListing> current = std::move(pending.front());
        pending.pop_front();
        if (listedAhead > 0)
            --listedAhead;
        if (current->take())
            current->list(options);
        else
            current->waitUntilListed();
        if (!current->opened || !entered.insert(current->identity).second)
            continue;
        for (WalkedItem& item : current->items) {
            if (!handler(item)) {
                dropPending();
                return;
            }
            if (item.isDirectory && options.subfolders)
                pending.push_back(std::make_shared<FolderListing>(std::move(item.path)));
        }
        if (listingOptions)
            walked.push_back(std::move(current));
        listAhead();
    }
}

} // namespace qv

#include "find/project/folder_walker.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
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

// One folder of a walk, listed.
struct FolderListing {
    QString path;
    bool opened = false; // could be opened and looked at
    Identity identity {};
    std::vector<WalkedItem> items;
};

FolderListing listFolderAt(QString path, const FolderWalkOptions& options)
{
    // One buffer per thread serves every folder it lists (opendir would allocate one for each).
    static thread_local std::vector<char> buffer(64 * 1024);
    FolderListing listing;
    listing.path = std::move(path);
    // O_DIRECTORY | O_NOFOLLOW: never a FIFO or a link swapped in since the folder was listed.
    const int fd = open(QFile::encodeName(listing.path).constData(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return listing;
    struct stat self;
    if (fstat(fd, &self) == 0) {
        listing.opened = true;
        listing.identity = { self.st_dev, self.st_ino };
        const QString& folder = listing.path;
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        listFolder(fd, buffer, [&](const char* raw, unsigned char type) {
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
            listing.items.push_back(std::move(item));
        });
        if (options.sorted)
            std::sort(listing.items.begin(), listing.items.end(), lessByName);
    }
    close(fd);
    return listing;
}

// The folders of a walk in its order, listed: breadth first, each folder entered once.
class FolderOrder {
public:
    FolderOrder(const QString& folder, const FolderWalkOptions& options)
        : m_options(options)
        , m_pending { folder }
    {
    }

    // The next folder to walk; none once all are.
    std::optional<FolderListing> next()
    {
        while (!m_pending.empty()) {
            FolderListing listing = listFolderAt(std::move(m_pending.front()), m_options);
            m_pending.pop_front();
            if (!listing.opened || !m_entered.insert(listing.identity).second)
                continue;
            if (m_options.subfolders) {
                for (const WalkedItem& item : listing.items) {
                    if (item.isDirectory)
                        m_pending.push_back(item.path);
                }
            }
            return listing;
        }
        return std::nullopt;
    }

private:
    const FolderWalkOptions& m_options;
    std::set<Identity> m_entered;
    std::deque<QString> m_pending;
};

// How many listed folders wait for the walk at most when they are listed ahead of it.
constexpr std::size_t FoldersListedAhead = 64;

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
    if (!options.listAhead) {
        FolderOrder order(folder, options);
        while (const std::optional<FolderListing> listing = order.next()) {
            for (const WalkedItem& item : listing->items) {
                if (!handler(item))
                    return;
            }
        }
        return;
    }

    // The lister hands the listed folders over in order, and frees those walked: it made them, and its
    // own memory is freed fastest by itself.
    struct Queue {
        std::mutex lock;
        std::condition_variable_any changed;
        std::deque<FolderListing> listed;
        std::vector<FolderListing> walked;
        bool ended = false;
    } queue;
    // Stopped and joined when the walk ends, also when the handler ends it.
    const std::jthread lister([&](std::stop_token stop) {
        FolderOrder order(folder, options);
        while (!stop.stop_requested()) {
            std::optional<FolderListing> listing = order.next();
            std::vector<FolderListing> walked;
            {
                std::unique_lock locker(queue.lock);
                if (!queue.changed.wait(locker, stop, [&] { return queue.listed.size() < FoldersListedAhead; }))
                    return;
                walked.swap(queue.walked);
                if (listing)
                    queue.listed.push_back(std::move(*listing));
                else
                    queue.ended = true;
            }
            queue.changed.notify_all();
            if (!listing)
                return;
        }
    });
    while (true) {
        FolderListing listing;
        {
            std::unique_lock locker(queue.lock);
            queue.changed.wait(locker, [&] { return !queue.listed.empty() || queue.ended; });
            if (queue.listed.empty())
                return;
            listing = std::move(queue.listed.front());
            queue.listed.pop_front();
        }
        queue.changed.notify_all();
        for (const WalkedItem& item : listing.items) {
            if (!handler(item))
                return;
        }
        const std::lock_guard locker(queue.lock);
        queue.walked.push_back(std::move(listing));
    }
}

} // namespace qv

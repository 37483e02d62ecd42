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
constexpr int FoldersListedAhead = 128;

// How many threads list folders ahead of the walk: listing is mostly the kernel's work on each folder,
// which several threads do side by side.
int listingThreadCount()
{
    return int(std::clamp(std::thread::hardware_concurrency() / 4, 1U, 4U));
}

// Folders listed ahead of the walk by several threads, taken by the walk in its own order. Each listed
// folder queues its subfolders for listing at once, before the walk has come to it; the walk alone
// decides which folders count (the first of an identity in its order) and drops what was listed below
// one that does not.
class FoldersListedAheadOfTheWalk {
public:
    FoldersListedAheadOfTheWalk(const QString& folder, const FolderWalkOptions& options)
        : m_options(options)
    {
        const auto root = std::make_shared<Node>();
        root->path = folder;
        m_order.push_back(root);
        m_work.push_back(root);
        const int threads = listingThreadCount();
        for (int i = 0; i < threads; ++i)
            m_listers.emplace_back([this] { list(); });
    }

    ~FoldersListedAheadOfTheWalk()
    {
        {
            const std::lock_guard locker(m_lock);
            m_stopping = true;
        }
        m_workChanged.notify_all();
        for (std::thread& lister : m_listers)
            lister.join();
    }

    // The next folder in the walk's order; none once all are.
    std::optional<FolderListing> next()
    {
        while (!m_order.empty()) {
            const std::shared_ptr<Node> node = std::move(m_order.front());
            m_order.pop_front();
            {
                std::unique_lock locker(m_lock);
                if (node->state == Node::Queued) {
                    // No lister has come to it yet: the walk lists it itself rather than wait.
                    node->state = Node::Listing;
                    locker.unlock();
                    listNode(*node);
                } else {
                    m_listed.wait(locker, [&] { return node->state == Node::Listed; });
                    // A lister held back by the limit may go on.
                    if (m_ahead-- == FoldersListedAhead) {
                        locker.unlock();
                        m_workChanged.notify_one();
                    }
                }
            }
            FolderListing& listing = node->listing;
            const bool counts = listing.opened && m_entered.insert(listing.identity).second;
            if (!counts) {
                const std::lock_guard locker(m_lock);
                for (const std::shared_ptr<Node>& child : node->children)
                    drop(*child);
                continue;
            }
            for (std::shared_ptr<Node>& child : node->children)
                m_order.push_back(std::move(child));
            return std::move(listing);
        }
        return std::nullopt;
    }

    // A listing the walk is done with, freed by a lister: its memory is freed fastest by the thread that
    // made it.
    void walked(FolderListing listing)
    {
        bool wake;
        {
            const std::lock_guard locker(m_lock);
            m_walked.push_back(std::move(listing));
            wake = m_walked.size() >= 16;
        }
        if (wake)
            m_workChanged.notify_one();
    }

private:
    struct Node {
        enum State { Queued, Listing, Listed, Dropped } state = Queued;
        bool dropped = false; // while being listed
        QString path;
        FolderListing listing;
        std::vector<std::shared_ptr<Node>> children;
    };

    void list()
    {
        std::vector<FolderListing> walked;
        while (true) {
            std::shared_ptr<Node> node;
            {
                std::unique_lock locker(m_lock);
                walked.swap(m_walked);
                if (walked.empty()) {
                    m_workChanged.wait(locker, [&] {
                        return m_stopping || !m_walked.empty() || (!m_work.empty() && m_ahead < FoldersListedAhead);
                    });
                    if (m_stopping)
                        return;
                    walked.swap(m_walked);
                }
                if (!m_work.empty() && m_ahead < FoldersListedAhead) {
                    node = std::move(m_work.front());
                    m_work.pop_front();
                    if (node->state == Node::Queued) {
                        node->state = Node::Listing;
                        ++m_ahead;
                    } else {
                        node.reset(); // taken by the walk, or dropped
                    }
                }
            }
            walked.clear();
            if (node)
                listNode(*node);
        }
    }

    // Lists the node's folder and queues its subfolders.
    void listNode(Node& node)
    {
        FolderListing listing = listFolderAt(node.path, m_options);
        std::vector<std::shared_ptr<Node>> children;
        if (listing.opened && m_options.subfolders) {
            for (const WalkedItem& item : listing.items) {
                if (item.isDirectory) {
                    auto child = std::make_shared<Node>();
                    child->path = item.path;
                    children.push_back(std::move(child));
                }
            }
        }
        bool moreWork = false;
        {
            const std::lock_guard locker(m_lock);
            node.listing = std::move(listing);
            node.children = std::move(children);
            if (node.dropped) {
                node.state = Node::Dropped;
                --m_ahead;
                for (const std::shared_ptr<Node>& child : node.children)
                    drop(*child);
            } else {
                node.state = Node::Listed;
                m_work.insert(m_work.end(), node.children.begin(), node.children.end());
                moreWork = !node.children.empty();
            }
        }
        m_listed.notify_one();
        if (moreWork)
            m_workChanged.notify_all();
    }

    // Gives up a folder the walk will not enter, and what was listed below it. Under the lock.
    void drop(Node& node)
    {
        switch (node.state) {
        case Node::Queued:
            node.state = Node::Dropped;
            break;
        case Node::Listing:
            node.dropped = true;
            break;
        case Node::Listed:
            node.state = Node::Dropped;
            --m_ahead;
            for (const std::shared_ptr<Node>& child : node.children)
                drop(*child);
            node.children.clear();
            break;
        case Node::Dropped:
            break;
        }
    }

    const FolderWalkOptions& m_options;
    // The walk's own: the folders in its order whose turn has not come, and the identities entered.
    std::deque<std::shared_ptr<Node>> m_order;
    std::set<Identity> m_entered;

    std::mutex m_lock;
    std::condition_variable m_listed; // for the walk, waiting for a folder to be listed
    std::condition_variable m_workChanged; // for the listers
    bool m_stopping = false;
    std::deque<std::shared_ptr<Node>> m_work; // to be listed
    int m_ahead = 0; // listed or being listed by the listers, not yet taken by the walk
    std::vector<FolderListing> m_walked;
    std::vector<std::thread> m_listers;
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

    FoldersListedAheadOfTheWalk order(folder, options);
    while (std::optional<FolderListing> listing = order.next()) {
        for (const WalkedItem& item : listing->items) {
            if (!handler(item))
                return;
        }
        order.walked(std::move(*listing));
    }
}

} // namespace qv

#include "find/project/folder_walker.h"

#include "platform/file_name_encoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

FolderListing listFolderAt(QString path, const FolderWalkOptions& options, const FolderTreeRoot& root)
{
    // One buffer per thread serves every folder it lists (opendir would allocate one for each).
    static thread_local std::vector<char> buffer(64 * 1024);
    FolderListing listing;
    listing.path = std::move(path);
    const int fd = root.openFolder(listing.path);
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
            item.name = decodeFileName(raw);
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

// Never a FIFO, nor a link swapped in for a folder since its folder was listed.
constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Set once the kernel turned down opening a path beneath a folder without following links (openat2,
// Linux 5.6), as an older kernel or a sandbox does.
std::atomic<bool> openBeneathRefused = false;

} // namespace

FolderTreeRoot::FolderTreeRoot(const QString& path)
    : m_path(path)
    , m_prefix(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'))
    , m_fd(open(encodeFileName(path).constData(), FolderOpenFlags))
{
}

FolderTreeRoot::~FolderTreeRoot()
{
    if (m_fd >= 0)
        close(m_fd);
}

int FolderTreeRoot::openFolder(const QString& path) const
{
    if (m_fd < 0)
        return -1;
    if (path == m_path)
        return openat(m_fd, ".", FolderOpenFlags);
    if (!path.startsWith(m_prefix) || openBeneathRefused.load(std::memory_order_relaxed))
        return open(encodeFileName(path).constData(), FolderOpenFlags);
    const QByteArray relative = encodeFileName(path.mid(m_prefix.size()));
    open_how how {};
    how.flags = FolderOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const int fd = int(syscall(SYS_openat2, m_fd, relative.constData(), &how, sizeof how));
        if (fd >= 0)
            return fd;
        // EAGAIN: a rename elsewhere raced the lookup, which may be tried again.
        if ((errno == EAGAIN && attempt < 8) || errno == EINTR)
            continue;
        // A kernel or a sandbox without the call (or without these flags): paths as before.
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG)
            return -1;
        openBeneathRefused = true;
        return open(encodeFileName(path).constData(), FolderOpenFlags);
    }
}

namespace {

// The folders of a walk in its order, listed: breadth first, each folder entered once.
class FolderOrder {
public:
    FolderOrder(const QString& folder, const FolderWalkOptions& options)
        : m_options(options)
        , m_root(folder)
        , m_pending { folder }
    {
    }

    // The next folder to walk; none once all are.
    std::optional<FolderListing> next()
    {
        while (!m_pending.empty()) {
            FolderListing listing = listFolderAt(std::move(m_pending.front()), m_options, m_root);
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
    const FolderTreeRoot m_root;
    std::set<Identity> m_entered;
    std::deque<QString> m_pending;
};

// How many listed folders wait for the walk at most when they are listed ahead of it.
constexpr int FoldersListedAhead = 1024;

// How many threads list folders ahead of the walk: listing is mostly the kernel's work on each folder,
// which several threads do side by side.
int listingThreadCount(const FolderWalkOptions& options)
{
    if (options.listingThreads > 0)
        return options.listingThreads;
    return int(std::clamp(std::thread::hardware_concurrency() / 4, 1U, 4U));
}

// A run of a listed folder's items, prepared by a listing thread or by the walk.
struct Piece {
    enum State { Queued, Preparing, Prepared } state = Queued;
    std::size_t first = 0;
    std::size_t end = 0;
    std::unique_ptr<PreparedItems> prepared;
    qint64 bytes = 0; // held by `prepared`, counted ahead of the walk
};

// A folder of the walk: queued, being listed, listed, or dropped (below a folder the walk does not
// enter, or entered already by its identity).
struct Node {
    enum State { Queued, Listing, Listed, Dropped } state = Queued;
    bool dropped = false; // while being listed
    QString path;
    FolderListing listing;
    std::vector<std::shared_ptr<Node>> children;
    std::vector<Piece> pieces; // for a prepared walk, made when listed
};

// Folders listed ahead of the walk by several threads, taken by the walk in its own order. Each listed
// folder queues its subfolders for listing at once, before the walk has come to it; the walk alone
// decides which folders count (the first of an identity in its order) and drops what was listed below
// one that does not. For a prepared walk the threads also prepare the listed folders' items, a piece at
// a time, which the walk takes in its order: what the threads prepared ahead of the walk holds at most
// about `preparedBytesAhead`.
class FoldersListedAheadOfTheWalk {
public:
    FoldersListedAheadOfTheWalk(const QString& folder, const FolderWalkOptions& options, const FolderWalker::Prepare* prepare)
        : m_options(options)
        , m_prepare(prepare)
        , m_root(folder)
    {
        const auto root = std::make_shared<Node>();
        root->path = folder;
        m_order.push_back(root);
        m_listWork.push_back(root);
        const int threads = listingThreadCount(options);
        for (int i = 0; i < threads; ++i)
            m_listers.emplace_back([this] { work(); });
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

    // The next folder in the walk's order, listed; none once all are.
    std::shared_ptr<Node> next()
    {
        while (!m_order.empty()) {
            std::shared_ptr<Node> node = std::move(m_order.front());
            m_order.pop_front();
            {
                std::unique_lock locker(m_lock);
                if (node->state == Node::Queued) {
                    // No lister has come to it yet: the walk lists it itself rather than wait.
                    node->state = Node::Listing;
                    locker.unlock();
                    listNode(node);
                } else {
                    waitForTheListers(locker, [&] { return node->state == Node::Listed; });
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
                {
                    const std::lock_guard locker(m_lock);
                    dropBelow(*node);
                }
                m_workChanged.notify_all();
                continue;
            }
            for (std::shared_ptr<Node>& child : node->children)
                m_order.push_back(std::move(child));
            return node;
        }
        return nullptr;
    }

    // What was made of the node's piece: taken as a lister left it, or prepared here when none has come
    // to it yet.
    std::unique_ptr<PreparedItems> takePiece(Node& node, std::size_t index)
    {
        Piece& piece = node.pieces[index];
        std::unique_lock locker(m_lock);
        if (piece.state == Piece::Queued) {
            piece.state = Piece::Preparing;
            locker.unlock();
            return (*m_prepare)(itemsOf(node, piece));
        }
        waitForTheListers(locker, [&] { return piece.state == Piece::Prepared; });
        const bool wasHeldBack = m_preparedBytes > m_options.preparedBytesAhead;
        m_preparedBytes -= piece.bytes;
        std::unique_ptr<PreparedItems> prepared = std::move(piece.prepared);
        locker.unlock();
        if (wasHeldBack && m_preparedBytes <= m_options.preparedBytesAhead)
            m_workChanged.notify_all();
        return prepared;
    }

    static std::span<const WalkedItem> itemsOf(const Node& node, const Piece& piece)
    {
        return std::span<const WalkedItem>(node.listing.items).subspan(piece.first, piece.end - piece.first);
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
    struct PieceWork {
        std::shared_ptr<Node> node;
        std::size_t index = 0;
    };

    bool canPrepare() const { return !m_pieceWork.empty() && m_preparedBytes <= m_options.preparedBytesAhead; }
    bool canList() const { return !m_listWork.empty() && m_ahead < FoldersListedAhead; }

    void work()
    {
        std::vector<FolderListing> walked;
        while (true) {
            std::shared_ptr<Node> node;
            PieceWork piece;
            {
                std::unique_lock locker(m_lock);
                walked.swap(m_walked);
                if (walked.empty()) {
                    ++m_idleListers;
                    m_workChanged.wait(locker, [&] { return m_stopping || !m_walked.empty() || canPrepare() || canList(); });
                    --m_idleListers;
                    if (m_stopping)
                        return;
                    walked.swap(m_walked);
                }
                // The pieces of folders listed go first: the walk comes to them before the folders queued.
                if (canPrepare()) {
                    piece = std::move(m_pieceWork.front());
                    m_pieceWork.pop_front();
                    Piece& queued = piece.node->pieces[piece.index];
                    if (piece.node->state == Node::Listed && queued.state == Piece::Queued)
                        queued.state = Piece::Preparing;
                    else
                        piece.node.reset(); // taken by the walk, or dropped
                } else if (canList()) {
                    node = std::move(m_listWork.front());
                    m_listWork.pop_front();
                    if (node->state == Node::Queued) {
                        node->state = Node::Listing;
                        ++m_ahead;
                    } else {
                        node.reset(); // taken by the walk, or dropped
                    }
                }
            }
            walked.clear();
            if (piece.node)
                preparePiece(piece);
            else if (node)
                listNode(node);
        }
    }

    void preparePiece(const PieceWork& work)
    {
        Node& node = *work.node;
        Piece& piece = node.pieces[work.index];
        std::unique_ptr<PreparedItems> prepared = (*m_prepare)(itemsOf(node, piece));
        const qint64 bytes = prepared ? prepared->heldBytes() : 0;
        {
            const std::lock_guard locker(m_lock);
            if (node.state != Node::Dropped) {
                piece.prepared = std::move(prepared);
                piece.bytes = bytes;
                m_preparedBytes += bytes;
            }
            piece.state = Piece::Prepared;
            if (!m_walkWaits)
                return;
        }
        m_listed.notify_one();
    }

    // Lists the node's folder and queues its subfolders, and its pieces for a prepared walk.
    void listNode(const std::shared_ptr<Node>& shared)
    {
        Node& node = *shared;
        FolderListing listing = listFolderAt(node.path, m_options, m_root);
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
        std::vector<Piece> pieces;
        if (m_prepare) {
            const std::size_t size = listing.items.size();
            const std::size_t step = std::size_t(qMax(1, m_options.itemsPerPiece));
            for (std::size_t first = 0; first < size; first += step) {
                Piece& piece = pieces.emplace_back();
                piece.first = first;
                piece.end = qMin(size, first + step);
            }
        }
        int wake = 0;
        bool walkWaits;
        {
            const std::lock_guard locker(m_lock);
            node.listing = std::move(listing);
            node.children = std::move(children);
            node.pieces = std::move(pieces);
            if (node.dropped) {
                node.state = Node::Dropped;
                --m_ahead;
                for (const std::shared_ptr<Node>& child : node.children)
                    drop(*child);
            } else {
                node.state = Node::Listed;
                // The walk needs the node's pieces before the folders below it.
                for (std::size_t i = 0; i < node.pieces.size(); ++i)
                    m_pieceWork.push_back(PieceWork { shared, i });
                m_listWork.insert(m_listWork.end(), node.children.begin(), node.children.end());
                // As many idle listers as there is new work for: waking them all for each folder would
                // cost each of them a turn of the scheduler for nothing.
                wake = int(qMin<std::size_t>(node.children.size() + node.pieces.size(), std::size_t(m_idleListers)));
            }
            walkWaits = m_walkWaits;
        }
        if (walkWaits)
            m_listed.notify_one();
        for (int i = 0; i < wake; ++i)
            m_workChanged.notify_one();
    }

    // The walk's wait for what a lister is doing. Under the lock.
    template<typename Predicate>
    void waitForTheListers(std::unique_lock<std::mutex>& locker, Predicate done)
    {
        m_walkWaits = true;
        m_listed.wait(locker, done);
        m_walkWaits = false;
    }

    // Gives up what was listed below a folder the walk does not enter, and what its pieces hold. Under
    // the lock.
    void dropBelow(Node& node)
    {
        for (const std::shared_ptr<Node>& child : node.children)
            drop(*child);
        for (Piece& piece : node.pieces) {
            m_preparedBytes -= piece.bytes;
            piece.bytes = 0;
            piece.prepared.reset();
        }
        node.state = Node::Dropped;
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
            --m_ahead;
            dropBelow(node);
            node.children.clear();
            break;
        case Node::Dropped:
            break;
        }
    }

    const FolderWalkOptions& m_options;
    const FolderWalker::Prepare* m_prepare;
    const FolderTreeRoot m_root;
    // The walk's own: the folders in its order whose turn has not come, and the identities entered.
    std::deque<std::shared_ptr<Node>> m_order;
    std::set<Identity> m_entered;

    std::mutex m_lock;
    std::condition_variable m_listed; // for the walk, waiting for a folder to be listed or a piece prepared
    std::condition_variable m_workChanged; // for the listers
    bool m_stopping = false;
    std::deque<std::shared_ptr<Node>> m_listWork; // to be listed
    std::deque<PieceWork> m_pieceWork; // to be prepared
    int m_ahead = 0; // listed or being listed by the listers, not yet taken by the walk
    int m_idleListers = 0; // waiting for work
    bool m_walkWaits = false; // for a folder to be listed or a piece prepared
    qint64 m_preparedBytes = 0; // held by pieces the listers prepared, not yet taken by the walk
    std::vector<FolderListing> m_walked;
    std::vector<std::thread> m_listers;
};

} // namespace

WalkedItem FolderWalker::itemAtPath(const QString& path)
{
    WalkedItem item;
    item.path = path;
    item.name = path.section(QLatin1Char('/'), -1);
    const QByteArray encoded = encodeFileName(path);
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

    FoldersListedAheadOfTheWalk order(folder, options, nullptr);
    while (const std::shared_ptr<Node> node = order.next()) {
        for (const WalkedItem& item : node->listing.items) {
            if (!handler(item))
                return;
        }
        order.walked(std::move(node->listing));
    }
}

void FolderWalker::walkPrepared(
    const QString& folder, const FolderWalkOptions& options, const Prepare& prepare, const PreparedHandler& handler)
{
    FoldersListedAheadOfTheWalk order(folder, options, &prepare);
    while (const std::shared_ptr<Node> node = order.next()) {
        for (std::size_t i = 0; i < node->pieces.size(); ++i) {
            std::unique_ptr<PreparedItems> prepared = order.takePiece(*node, i);
            if (!handler(FoldersListedAheadOfTheWalk::itemsOf(*node, node->pieces[i]), std::move(prepared)))
                return;
        }
        order.walked(std::move(node->listing));
    }
}

} // namespace qv

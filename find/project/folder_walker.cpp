#include "find/project/folder_walker.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <deque>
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
    std::set<Identity> entered;
    std::deque<QString> pending { folder };
    std::vector<WalkedItem> items; // one folder's, its capacity kept from folder to folder
    std::vector<char> listing(64 * 1024);
    while (!pending.empty()) {
        const QString current = std::move(pending.front());
        pending.pop_front();
        // O_DIRECTORY | O_NOFOLLOW: never a FIFO or a link swapped in since the folder was listed.
        const int fd = open(QFile::encodeName(current).constData(),
            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat self;
        if (fstat(fd, &self) != 0 || !entered.insert({ self.st_dev, self.st_ino }).second) {
            close(fd);
            continue;
        }
        items.clear();
        const QString prefix = current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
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
        close(fd);
        if (options.sorted)
            std::sort(items.begin(), items.end(), lessByName);
        for (WalkedItem& item : items) {
            if (!handler(item))
                return;
            if (item.isDirectory && options.subfolders)
                pending.push_back(std::move(item.path));
        }
    }
}

} // namespace qv

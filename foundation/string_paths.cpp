/*
 * Works on path strings in three ways: splits and compares them by component, resolves links on
 * the disk, and replaces "$(NAME)" placeholders by folders. A placeholder's name is normalized,
 * looked up in placeholderTable for a folder kind, and turned into a path by folderPath, with
 * searchFolder behind it. An empty string means "no folder" along that route and leaves the
 * placeholder as written. Two tables are shared between threads, the found folders and the
 * resolved texts, each behind its own mutex that is released before the disk is searched. The URL
 * functions at the end look at the text alone.
 */
#include "foundation/string_paths.h"

#include "foundation/string_occurrences.h"
#include "platform/file_name_encoding.h"
#include "platform/paths.h"

#include <QCache>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace qv {

QStringList pathComponents(const QString& path)
{
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components << part;
    // The size test keeps "/" itself at one component; without it the root would be counted as
    // both the leading and the trailing slash.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    return components;
}

namespace {

// Joins the output of pathComponents back into a path. The first component is taken as it is, so
// "/" starts an absolute path, while a later "/" (the mark of a trailing slash) adds nothing: "/",
// "a", "/" gives "/a".
QString appendingPathComponent(const QString& path, const QString& component)
{
    if (path.isEmpty())
        return component;
    if (component == QLatin1String("/"))
        return path;
    // The root already ends with the separator, so "/" and "a" join to "/a" and not "//a".
    return path.endsWith(QLatin1Char('/')) ? QString(path + component) : QString(path + QLatin1Char('/') + component);
}

// Device and inode together name a file; an inode number alone is unique only within one file
// system. stat follows symbolic links, so a link has the identity of its target. The outputs are
// written only on success.
bool fileIdentity(const QString& path, dev_t* device, ino_t* inode)
{
    struct stat info;
    if (path.isEmpty() || ::stat(encodeFileName(path).constData(), &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

} // namespace

QString stringByReallyResolvingSymlinksInPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString cleaned = QDir::cleanPath(path);
    // A relative path is only cleaned; its links are not resolved.
    if (!cleaned.startsWith(QLatin1Char('/')))
        return cleaned;
    // The longest part that exists is made canonical; the rest cannot hold links and is kept as written.
    qsizetype split = cleaned.size();
    // Shortens the head by one component per turn until realpath accepts it. For "/a/b/c" with
    // only "/a" on the disk, the heads are "/a/b/c", "/a/b" and "/a", and "b/c" is then appended
    // to the canonical form of "/a".
    for (;;) {
        const QString head = cleaned.left(split);
        // With a null buffer realpath allocates the result, which must go back through free.
        if (char* resolved = ::realpath(encodeFileName(head).constData(), nullptr)) {
            const QString canonical = decodeFileName(resolved);
            std::free(resolved);
            QString rest = cleaned.mid(split);
            // The rest starts with "/" except when the head was the root; dropping it leaves the
            // separator to appendingPathComponent.
            if (rest.startsWith(QLatin1Char('/')))
                rest.remove(0, 1);
            return rest.isEmpty() ? canonical : appendingPathComponent(canonical, rest);
        }
        if (split <= 1)
            break;
        // The lower bound of 1 makes "/" the last head tried, instead of an empty string.
        split = std::max<qsizetype>(1, cleaned.lastIndexOf(QLatin1Char('/'), split - 1));
    }
    return cleaned;
}

bool isEqualToPath(const QString& path, const QString& other)
{
    // Only a null string is refused here; an empty one that is not null goes on to the
    // comparisons.
    if (other.isNull())
        return false;
    if (path == other)
        return true;
    dev_t device1, device2;
    ino_t inode1, inode2;
    // When both paths can be read, the identity decides alone, so two hard links to one file are
    // equal although their names differ. The strings are compared only when at least one path has
    // no identity.
    if (fileIdentity(path, &device1, &inode1) && fileIdentity(other, &device2, &inode2))
        return device1 == device2 && inode1 == inode2;
    return stringByReallyResolvingSymlinksInPath(path) == stringByReallyResolvingSymlinksInPath(other);
}

// Compares text only and never reads the disk, so links, "." and ".." are not resolved; callers
// that need this must resolve both paths first.
bool isSubPathOfPath(const QString& path, const QString& parent)
{
    QString p = parent;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    // An empty parent has to be refused explicitly, as every string starts with the empty one.
    if (p.isEmpty() || !path.startsWith(p))
        return false;
    // The prefix must end at a component border: the root ends with its own slash, equal sizes
    // mean the same path, and otherwise a slash must follow. For "/ab" in "/a" the next unit is
    // "b", so the answer is no. The size test also keeps the index inside the string.
    return p.endsWith(QLatin1Char('/')) || path.size() == p.size() || path[p.size()] == u'/';
}

QString commonPathWithPath(const QString& path, const QString& other)
{
    const QStringList a = pathComponents(path);
    const QStringList b = pathComponents(other);
    QString common;
    for (qsizetype i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        common = appendingPathComponent(common, a[i]);
    return common;
}

int distanceFromPath(const QString& path, const QString& other)
{
    const QStringList a = pathComponents(path);
    const QStringList b = pathComponents(other);
    qsizetype shared = 0;
    while (shared < a.size() && shared < b.size() && a[shared] == b[shared])
        ++shared;
    // Components outside the shared lead are steps: "/a/b/c" has 4, "/a/d" has 3 and they share 2,
    // so 4 + 3 - 4 = 3, two up and one down.
    return int(a.size() + b.size() - 2 * shared);
}

// ===== Directory placeholders =====

namespace {

enum class Folder {
    None, // a folder kind this system does not have: the placeholder stays
    Desktop,
    Documents,
    Downloads,
    Music,
    Pictures,
    Movies,
    PublicShare,
    Caches,
    DataHome,
    Home,
    Trash,
    Temporary,
    PrivateTemporary,
    SharedDeveloper,
};

// Keys must be in the form that normalizedPlaceholderName produces, lower case and without "_", or
// they can never be found. "tmpdir" and "tempdir" need entries of their own because only "_dir"
// with its underscore is cut off. An entry with Folder::None has the same effect as a missing
// name.
const QHash<QString, Folder>& placeholderTable()
{
    static const QHash<QString, Folder> table {
        { QStringLiteral("application"), Folder::None },
        { QStringLiteral("applications"), Folder::None },
        { QStringLiteral("demoapplication"), Folder::None },
        { QStringLiteral("developerapplication"), Folder::None },
        { QStringLiteral("adminapplication"), Folder::None },
        { QStringLiteral("library"), Folder::DataHome },
        { QStringLiteral("developer"), Folder::None },
        { QStringLiteral("user"), Folder::Home },
        { QStringLiteral("home"), Folder::Home },
        { QStringLiteral("documentation"), Folder::None },
        { QStringLiteral("document"), Folder::Documents },
        { QStringLiteral("coreservice"), Folder::None },
        { QStringLiteral("autosavedinformation"), Folder::None },
        { QStringLiteral("autosaveinformation"), Folder::None },
        { QStringLiteral("desktop"), Folder::Desktop },
        { QStringLiteral("caches"), Folder::Caches },
        { QStringLiteral("applicationsupport"), Folder::DataHome },
        { QStringLiteral("downloads"), Folder::Downloads },
        { QStringLiteral("inputmethods"), Folder::None },
        { QStringLiteral("movies"), Folder::Movies },
        { QStringLiteral("music"), Folder::Music },
        { QStringLiteral("pictures"), Folder::Pictures },
        { QStringLiteral("printerdescription"), Folder::None },
        { QStringLiteral("sharedpublic"), Folder::PublicShare },
        { QStringLiteral("preferencepanes"), Folder::None },
        { QStringLiteral("applicationscripts"), Folder::None },
        { QStringLiteral("itemreplacement"), Folder::None },
        { QStringLiteral("allapplications"), Folder::None },
        { QStringLiteral("alllibraries"), Folder::None },
        { QStringLiteral("trash"), Folder::Trash },
        { QStringLiteral("tmp"), Folder::Temporary },
        { QStringLiteral("temp"), Folder::Temporary },
        { QStringLiteral("temporary"), Folder::Temporary },
        { QStringLiteral("tempdir"), Folder::Temporary },
        { QStringLiteral("tmpdir"), Folder::Temporary },
        { QStringLiteral("qvtmpdir"), Folder::PrivateTemporary },
        { QStringLiteral("qvdeveloper"), Folder::SharedDeveloper },
    };
    return table;
}

// A user folder as xdg-user-dir finds it: from $XDG_CONFIG_HOME/user-dirs.dirs, else the home folder
// ($HOME/Desktop for the desktop), so that placeholders agree with the desktop's own tools.
QString xdgUserDir(QLatin1StringView name)
{
    const QString home = QDir::homePath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = home + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    QString value;
    const QString key = QStringLiteral("XDG_%1_DIR=").arg(name);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The file is read to its end, so the last line for the key wins. Lines that do not start
        // with the key, comments among them, are skipped.
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.startsWith(key))
                continue;
            value = line.mid(key.size());
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            // The quotes must be gone before this test. With the home folder /home/me,
            // "$HOME/Music" in quotes becomes /home/me/Music.
            if (value.startsWith(QLatin1String("$HOME")))
                value.replace(0, 5, home);
        }
    }
    if (!value.isEmpty())
        return value;
    return name == QLatin1String("DESKTOP") ? home + QStringLiteral("/Desktop") : home;
}

// Looks the folder up anew at each call; folderPath adds the memory. An empty result means that
// there is no such folder.
QString searchFolder(Folder folder)
{
    const auto standard
        = [](QStandardPaths::StandardLocation location) { return QStandardPaths::writableLocation(location); };
    switch (folder) {
    case Folder::None:
        return {};
    case Folder::Desktop:
        return xdgUserDir(QLatin1StringView("DESKTOP"));
    case Folder::Documents:
        return xdgUserDir(QLatin1StringView("DOCUMENTS"));
    case Folder::Downloads:
        return xdgUserDir(QLatin1StringView("DOWNLOAD"));
    case Folder::Music:
        return xdgUserDir(QLatin1StringView("MUSIC"));
    case Folder::Pictures:
        return xdgUserDir(QLatin1StringView("PICTURES"));
    case Folder::Movies:
        return xdgUserDir(QLatin1StringView("VIDEOS"));
    case Folder::PublicShare:
        return xdgUserDir(QLatin1StringView("PUBLICSHARE"));
    case Folder::Caches:
        return standard(QStandardPaths::GenericCacheLocation);
    case Folder::DataHome:
        return standard(QStandardPaths::GenericDataLocation);
    case Folder::Home:
        return standard(QStandardPaths::HomeLocation);
    case Folder::Trash: {
        const QString data = standard(QStandardPaths::GenericDataLocation);
        // Without the test an empty data folder would turn into the absolute path "/Trash/files".
        return data.isEmpty() ? QString() : data + QStringLiteral("/Trash/files");
    }
    case Folder::Temporary:
        return QDir::tempPath();
    case Folder::PrivateTemporary: {
        const Result<QString> folder = Paths::privateTemporaryFolder();
        return folder ? *folder : QString();
    }
    case Folder::SharedDeveloper:
        return Paths::sharedSupportFolder() + QStringLiteral("/Developer");
    }
    return {};
}

// Standard folders are searched once per process; the temporary folders are fixed paths, and the private
// one is checked again each time, as its owner and mode must be.
QString folderPath(Folder folder)
{
    if (folder == Folder::Temporary || folder == Folder::PrivateTemporary || folder == Folder::SharedDeveloper)
        return searchFolder(folder);
    static QMutex mutex;
    // Holds only paths that were found, so an empty result is searched again at the next call.
    static QHash<Folder, QString> found;
    {
        QMutexLocker locker(&mutex);
        if (const auto it = found.constFind(folder); it != found.cend())
            return *it;
    }
    // Two threads may both get here for the same folder; each searches, and the later insert
    // replaces the earlier one.
    const QString path = searchFolder(folder); // outside the lock: it may touch the disk
    if (!path.isEmpty()) {
        QMutexLocker locker(&mutex);
        found.insert(folder, path);
    }
    return path;
}

QString normalizedPlaceholderName(QStringView name)
{
    QString normalized = name.toString().toLower();
    // The cut must come before the underscores are removed, or "_dir" could no longer be
    // recognized. "HOME_DIR" gives "home", "QV_TMPDIR" has no "_dir" and gives "qvtmpdir".
    if (const qsizetype dir = normalized.lastIndexOf(QLatin1String("_dir")); dir >= 0)
        normalized.truncate(dir);
    normalized.remove(QLatin1Char('_'));
    return normalized;
}

QString collapsingSeparators(const QString& path)
{
    QString result;
    result.reserve(path.size());
    // Each unit is compared with the end of the output, not with the input, so a run of slashes of
    // any length shrinks to one.
    for (QChar c : path)
        if (!(c == u'/' && result.endsWith(QLatin1Char('/'))))
            result += c;
    return result;
}

// Each entry has QCache's default cost of 1, so at most 2000 texts are kept and the least recently
// used go first. A lookup also changes that order, so reading needs the mutex as well.
struct ResolvedCache {
    QMutex mutex;
    QCache<QString, QString> results { 2000 };
};

ResolvedCache& resolvedCache()
{
    static ResolvedCache cache;
    return cache;
}

} // namespace

QString pathByResolvingDirectoryPlaceholders(const QString& path)
{
    ResolvedCache& cache = resolvedCache();
    {
        QMutexLocker locker(&cache.mutex);
        // The string is copied while the lock is held, since an insert by another thread may
        // delete the cached object.
        if (const QString* cached = cache.results.object(path))
            return *cached;
    }
    const QList<Range> pairs = rangesOfTokenPairsWithStartToken(path, u"$(", u")", Range { 0, path.size() }, false);
    QString result = path;
    bool replaced = false;
    // Replaces from the last pair to the first, so the locations of the pairs still to come stay
    // valid in `result` although each replacement changes its length.
    for (auto it = pairs.crbegin(); it != pairs.crend(); ++it) {
        // Takes the name out of the pair, less two units for "$(" and one for ")". "$(HOME)" at 0
        // has length 7, so the name is the 4 units from position 2.
        const QStringView name = QStringView(path).mid(it->location + 2, it->length - 3);
        const auto entry = placeholderTable().constFind(normalizedPlaceholderName(name));
        if (entry == placeholderTable().cend())
            continue;
        const QString folder = folderPath(*entry);
        if (folder.isEmpty())
            continue;
        result.replace(it->location, it->length, folder);
        replaced = true;
    }
    // Only a text that had a replacement is collapsed, so a text without known placeholders keeps
    // its doubled slashes.
    if (replaced)
        result = collapsingSeparators(result);
    QMutexLocker locker(&cache.mutex);
    // The cache takes ownership of the new string and deletes an older one under the same key.
    cache.results.insert(path, new QString(result));
    return result;
}

std::optional<QString> urlScheme(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return std::nullopt;
    // RFC 3986: a letter, then letters, digits, "+", "-" or ".".
    const auto ascii = [](QChar c, bool first) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        return letter || (!first && ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.'));
    };
    // One bad character refuses the whole prefix: "HTTP:x" gives "http", but "1a:x" gives nullopt
    // for its leading digit.
    for (qsizetype i = 0; i < colon; ++i)
        if (!ascii(text[i], i == 0))
            return std::nullopt;
    return text.left(colon).toLower();
}

QString stringByAddingMissingURLScheme(const QString& text)
{
    // In "example.com/a:b" the slash before the colon rules out a scheme, so the prefix is added;
    // "mailto:x" comes back as it is.
    return urlScheme(text) ? text : QStringLiteral("https://") + text;
}

} // namespace qv

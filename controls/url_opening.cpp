/*
 * Decides whether a URL is opened inside the program or by the desktop, and finds document icons
 * by extension. A URL is first offered to the installed opener if it belongs here; otherwise, or
 * when the opener declines, it goes to the desktop after a check on local files. The opener and
 * the lookup are replaceable functions kept in static storage without a lock. The icon side keeps
 * its cache, setting and language lookup in one state behind a mutex, and reads the setting on
 * first use.
 */
#include "controls/url_opening.h"

#include "controls/thumbs.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QObject>
#include <QProcess>

namespace qv {

namespace {

// Empty until setLocalOpener() is called, so callers test it before the call; calling an empty
// std::function throws.
UrlOpening::LocalOpener& localOpener()
{
    static UrlOpening::LocalOpener opener;
    return opener;
}

// Blocks the calling thread for up to 2 seconds, plus half a second after a kill. A timeout or a
// program that cannot be started gives an empty string, which matches no desktop id.
QString queryDefaultApplication(const QString& mimeType)
{
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), mimeType });
    if (!process.waitForFinished(2000)) {
        process.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        process.waitForFinished(500);
        return {};
    }
    // The output ends in a newline, which would defeat the exact comparison with the desktop id.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

UrlOpening::DefaultApplicationLookup& defaultApplicationLookup()
{
    static UrlOpening::DefaultApplicationLookup lookup = queryDefaultApplication;
    return lookup;
}

// Set while openUrlLocally() runs, so that an opener that calls openUrl() in turn does not enter
// itself through it again.
bool localOpeningRuns = false;

// Takes the program's own URLs that code hands to QDesktopServices directly.
class SchemeReceiver : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Goes straight to the opener without belongsHere(), since the handler is registered for the
    // program's own scheme alone.
    void open(const QUrl& url)
    {
        if (localOpener())
            localOpener()(url);
    }
};

// The scheme test comes first because it is cheap, while the default lookup starts a process.
bool belongsHere(const QUrl& url)
{
    if (url.scheme() == ApplicationUrlScheme)
        return true;
    const QMimeDatabase mimes;
    const bool isFile = url.isLocalFile();
    const QString path = isFile ? url.toLocalFile() : QString();
    // A web address is looked up as "x-scheme-handler/https", a local file by its own MIME type.
    const QString mimeType
        = isFile ? mimes.mimeTypeForFile(path).name() : QStringLiteral("x-scheme-handler/") + url.scheme();
    if (defaultApplicationLookup() && defaultApplicationLookup()(mimeType) == ApplicationDesktopId)
        return true;
    if (!isFile)
        return false;
    // QFileInfo follows symbolic links all the way.
    const QFileInfo info(path);
    // Folders and text files stay here even when another program is the desktop's default for
    // them. Types derived from text/plain count too.
    return info.isDir() || mimes.mimeTypeForFile(info).inherits(QStringLiteral("text/plain"));
}

// Bundled icons.
struct IconState {
    QMutex mutex;
    QHash<QString, QIcon> cache;
    bool enabled = false;
    // Not owned. Null also means that the setting has not been read yet.
    UserDefaults* defaults = nullptr;
    ObserverToken observer;
    BundledIcons::LanguageLookup languageLookup;
};

IconState& iconState()
{
    static IconState state;
    return state;
}

} // namespace

void UrlOpening::setLocalOpener(LocalOpener opener)
{
    localOpener() = std::move(opener);
}
void UrlOpening::setDefaultApplicationLookup(DefaultApplicationLookup lookup)
{
    defaultApplicationLookup() = std::move(lookup);
}

void UrlOpening::installSchemeHandler()
{
    static SchemeReceiver* receiver = nullptr;
    if (receiver)
        return;
    receiver = new SchemeReceiver;
    // The slot is found by its name at run time, so renaming open() must be matched here. The
    // receiver is never deleted, as the registration keeps pointing to it.
    QDesktopServices::setUrlHandler(ApplicationUrlScheme, receiver, "open");
}

bool UrlOpening::openUrlLocally(const QUrl& url)
{
    if (localOpeningRuns || !url.isValid())
        return false;
    localOpeningRuns = true;
    bool opened = false;
    try {
        if (belongsHere(url) && localOpener())
            opened = localOpener()(url);
    } catch (...) {
        // Without this reset, one throwing opener would make every later call answer false.
        localOpeningRuns = false;
        throw;
    }
    localOpeningRuns = false;
    return opened;
}

bool openUrl(const QUrl& url)
{
    if (UrlOpening::openUrlLocally(url))
        return true;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        // Folders normally carry the execute permission as well, so isFile() keeps them out of
        // this test.
        if ((info.isFile() && info.isExecutable()) || info.suffix() == QLatin1String("desktop")) {
            qCWarning(QuorvelLog) << "Not handing" << url.toString() << "to the desktop: it could run it";
            return false;
        }
    }
    return QDesktopServices::openUrl(url);
}

void BundledIcons::setLanguageLookup(LanguageLookup lookup)
{
    QMutexLocker lock(&iconState().mutex);
    iconState().languageLookup = std::move(lookup);
}

void BundledIcons::setUserDefaults(UserDefaults* defaults)
{
    IconState& state = iconState();
    UserDefaults& source = defaults ? *defaults : UserDefaults::standard();
    QMutexLocker lock(&state.mutex);
    state.defaults = &source;
    state.enabled = source.boolForKey(CustomIconsEnabledKey);
    // The handler takes the mutex that is held here, and QMutex is not recursive, so observe()
    // must not call it before returning.
    state.observer = source.observe(CustomIconsEnabledKey, [](const QVariant& value) {
        QMutexLocker lock(&iconState().mutex);
        iconState().enabled = value.toBool();
    });
}

QIcon BundledIcons::bundledIconForExtension(const QString& extension)
{
    IconState& state = iconState();
    QMutexLocker lock(&state.mutex);
    if (!state.defaults) {
        // setUserDefaults() locks the same mutex itself, so it has to be released around the call.
        lock.unlock();
        setUserDefaults(nullptr);
        lock.relock();
    }
    if (!state.enabled || extension.isEmpty())
        return {};
    if (const auto it = state.cache.constFind(extension); it != state.cache.constEnd())
        return *it;
    QIcon icon;
    const QDir icons(Paths::sharedSupportFolder() + QStringLiteral("/DocumentIcons"));
    for (const QString& suffix : { QStringLiteral(".svg"), QStringLiteral(".png") }) {
        if (icon.isNull() && QFileInfo::exists(icons.filePath(extension + suffix)))
            icon = QIcon(icons.filePath(extension + suffix));
    }
    // The path is only a carrier for the extension. The lookup runs with the mutex held and must
    // not call back into BundledIcons.
    if (icon.isNull() && isMainThread() && state.languageLookup && state.languageLookup(extension))
        icon = Thumbs::iconForUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/file.") + extension));
    // Misses are not stored: a call from another thread skips the language lookup, and a later one
    // on the main thread must still be able to find an icon.
    if (!icon.isNull())
        state.cache.insert(extension, icon);
    return icon;
}

QIcon BundledIcons::iconForFile(const QString& path, bool preferBundledIcon)
{
    const QFileInfo info(path);
    if (preferBundledIcon && !info.isDir()) {
        const QIcon icon = bundledIconForExtension(info.suffix());
        if (!icon.isNull())
            return icon;
    }
    return QFileIconProvider().icon(info);
}

} // namespace qv

#include "url_opening.moc"

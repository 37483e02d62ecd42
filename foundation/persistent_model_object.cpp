/*
 * Keeps each object's dictionary form in its own property list file and delays writes so that a
 * burst of changes costs one write. A reported change goes through synchronize(), which arms a
 * timer and application hooks; whichever fires first runs synchronizeNow(), which writes m_path
 * and then removes the paths queued by renames. Renames go through setFilePath(), which checks a
 * candidate name against both the folder's entries and a process-wide map of claimed paths, and
 * numbers it if taken. That map must follow m_path: binding, detaching and destruction each update
 * it through claim().
 */
#include "foundation/persistent_model_object.h"

#include "foundation/string_transforms.h"
#include "platform/log.h"
#include "platform/property_list.h"
#include "platform/trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSet>

namespace qv {

namespace {

// In milliseconds and shared by all objects. It is read when a write is scheduled, so a timer
// already running keeps its old delay.
int s_writeDelay = 3000;

// Files bound to live objects, so that two objects never take the same free name before either
// has written its file.
QHash<QString, const PersistentModelObject*>& claims()
{
    // The pointers are only compared for identity, never followed.
    static QHash<QString, const PersistentModelObject*> map;
    return map;
}

// Makes the path absolute, so relative and absolute spellings of one path share a claim. The file
// need not exist yet.
QString claimKey(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The longest file name Linux file systems take, in bytes.
constexpr qsizetype MaxFileNameBytes = 255;

// The base name cut on a character boundary so that it and its extension fit in one file name.
QString fittingBaseName(const QString& base, const QString& extension)
{
    // The extension and its dot are paid for first: "plist" takes 6 bytes and leaves 249 for the
    // base.
    const qsizetype room = MaxFileNameBytes - (extension.isEmpty() ? 0 : extension.toUtf8().size() + 1);
    qsizetype bytes = 0;
    qsizetype end = 0;
    for (const char32_t c : QStringView(base).toUcs4()) {
        // The limit counts UTF-8 bytes while left() counts UTF-16 units, so both are tracked. With
        // 249 bytes of room, 62 characters of 4 bytes each take 248; the 63rd would reach 252, so
        // the cut falls at unit 124.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes > room)
            break;
        end += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    return base.left(end);
}

// Joined by hand: QDir::filePath takes a name that starts with ":" for a resource path.
QString pathInFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

QString withExtension(const QString& base, const QString& extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

Result<QVariantMap> readDictionary(const QString& path)
{
    Result<QVariant> value = PropertyList::readFile(path);
    if (!value)
        return value.error();
    if (value->metaType().id() != QMetaType::QVariantMap)
        return Error { PropertyList::ErrorDomain, PropertyList::Malformed,
            path + QStringLiteral(": the root is not a dictionary") };
    return value->toMap();
}

} // namespace

QString PersistentModelObject::fileNameComponent(const QString& name)
{
    QString component;
    for (QChar c : name) {
        if (c == QLatin1Char('/'))
            component += QLatin1Char(':');
        else if (c.category() != QChar::Other_Control)
            component += c;
    }
    // Dots are stripped after control characters are gone, so a control character in front cannot
    // shield them. Spaces are trimmed only for the emptiness test; a name with other characters
    // keeps its outer spaces.
    qsizetype dots = 0;
    while (dots < component.size() && component[dots] == QLatin1Char('.'))
        ++dots;
    component.remove(0, dots);
    return component.trimmed().isEmpty() ? QString() : component;
}

PersistentModelObject::PersistentModelObject()
{
    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] { synchronizeNow(); });
}

PersistentModelObject::~PersistentModelObject()
{
    // A running timer means an unwritten change. After writePendingChanges() the timer is stopped,
    // so nothing is written here.
    if (m_writeTimer.isActive())
        synchronizeNow();
    // Without this the map would keep a dangling pointer and the name would stay taken.
    claim({});
}

void PersistentModelObject::writePendingChanges()
{
    if (!m_writeTimer.isActive())
        return;
    synchronizeNow();
    m_writeTimer.stop();
}

void PersistentModelObject::setWriteDelay(int milliseconds)
{
    s_writeDelay = milliseconds;
}

QStringList PersistentModelObject::filesOfDirectory(const QString& folder, const QString& extension)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // suffix() is the part after the last dot, so "a.b.plist" matches "plist".
        if (extension.isEmpty() || entry.suffix().compare(extension, Qt::CaseInsensitive) == 0)
            paths << entry.filePath();
    }
    return paths;
}

bool PersistentModelObject::loadFromFile(const QString& path)
{
    Result<QVariantMap> dictionary = readDictionary(path);
    if (!dictionary) {
        qCWarning(QuorvelLog, "%s", qPrintable(dictionary.error().message));
        return false;
    }
    // On a first load m_path is still empty and m_watching false, so a change reported while the
    // dictionary is applied neither renames the file nor schedules a write.
    setDictionaryRepresentation(*dictionary);
    m_path = path;
    claim(path);
    m_watching = true;
    return true;
}

bool PersistentModelObject::readFromOtherFile(const QString& path)
{
    Result<QVariantMap> dictionary = readDictionary(path);
    if (!dictionary)
        return false;
    // m_path and m_watching stay as they are, so a change reported here on a loaded object is
    // scheduled for its own file.
    setDictionaryRepresentation(*dictionary);
    return true;
}

// Drops the object's earlier claim before adding the new one, so an object holds at most one. An
// empty path only releases.
void PersistentModelObject::claim(const QString& path)
{
    auto& map = claims();
    for (auto it = map.begin(); it != map.end();) {
        if (it.value() == this)
            it = map.erase(it);
        else
            ++it;
    }
    if (!path.isEmpty())
        map.insert(claimKey(path), this);
}

void PersistentModelObject::setFilePath(const QString& requested)
{
    if (requested == m_path)
        return;
    if (requested.isEmpty()) {
        // The old path is not queued in m_pathsToDelete, which is why the file stays on disk.
        m_path.clear();
        claim({});
        synchronize();
        return;
    }
    const QFileInfo info(requested);
    const QString folder = info.absolutePath();
    const QString claimedBy = claimKey(requested);
    // Another object may have taken the name without having written its file yet, so looking at
    // the disk alone is not enough.
    const bool takenByOther = claims().contains(claimedBy) && claims().value(claimedBy) != this;
    if (!info.exists() && !takenByOther) {
        // Queued rather than removed: until the new file is written, the old one is the only copy
        // on disk.
        if (!m_path.isEmpty())
            m_pathsToDelete << m_path;
        m_path = requested;
        claim(requested);
        synchronize();
        return;
    }
    QDir dir(folder);
    if (!dir.exists()) {
        qCWarning(QuorvelLog, "PersistentModelObject error: cannot list %s", qPrintable(folder));
        return;
    }
    // Base names in use under this extension, from the disk and from other objects' claims.
    // Directories count too, since they also occupy a name.
    QSet<QString> used;
    const QString extension = info.suffix();
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.suffix().compare(extension, Qt::CaseInsensitive) == 0)
            used.insert(entry.completeBaseName());
    for (auto it = claims().cbegin(); it != claims().cend(); ++it) {
        const QFileInfo claimed(it.key());
        if (it.value() != this && claimed.absolutePath() == folder
            && claimed.suffix().compare(extension, Qt::CaseInsensitive) == 0)
            used.insert(claimed.completeBaseName());
    }
    // The number makes the name longer: a base at the limit is cut further until the numbered name fits.
    QString base = info.completeBaseName();
    QString name;
    // With room for 249 bytes, a 249-letter base numbered " 2" has 251 and is cut by 2; the next
    // round's numbered name has 249 and fits. Numbering is repeated each round because the shorter
    // base may meet other used names.
    for (;;) {
        name = uniqueNumberedStringWithUsedStrings(base, [&used](const QString& n) { return used.contains(n); });
        const QString fitting = fittingBaseName(name, extension);
        if (fitting == name || base.isEmpty())
            break;
        base.chop(name.size() - fitting.size());
        // The chop counts UTF-16 units and may split a surrogate pair; the half left behind is
        // dropped.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    // Runs the checks again with the chosen name: a free one is bound and scheduled, one equal to
    // m_path changes nothing.
    setFilePath(pathInFolder(folder, withExtension(name, extension)));
}

void PersistentModelObject::setPreferredFilenameKey(const QString& key)
{
    if (!m_preferredFilenameKey.isEmpty() && key == m_preferredFilenameKey)
        return;
    m_preferredFilenameKey = key;
    if (!key.isEmpty())
        renameToPreferredFilename();
}

void PersistentModelObject::renameToPreferredFilename()
{
    if (m_path.isEmpty() || m_preferredFilenameKey.isEmpty())
        return;
    // The name is read from the dictionary form, so the key must appear there; a missing value
    // gives an empty name and no rename.
    const QString name = fileNameComponent(dictionaryRepresentation().value(m_preferredFilenameKey).toString());
    if (name.isEmpty())
        return;
    const QFileInfo current(m_path);
    const QString suffix = current.suffix();
    setFilePath(pathInFolder(current.absolutePath(), withExtension(fittingBaseName(name, suffix), suffix)));
}

void PersistentModelObject::propertyDidChange(const QString& key)
{
    if (!m_preferredFilenameKey.isEmpty() && key == m_preferredFilenameKey) {
        renameToPreferredFilename();
        return;
    }
    if (m_watching)
        synchronize();
}

void PersistentModelObject::scheduleOnApplicationEvents(bool on)
{
    // Old connections go first, so repeated calls to synchronize() do not stack up handlers.
    for (const QMetaObject::Connection& c : m_applicationConnections)
        disconnect(c);
    m_applicationConnections.clear();
    if (!on)
        return;
    // An application without a GUI has no activation state and gets only the quit hook.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_applicationConnections << connect(
            gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    synchronizeNow();
            });
    }
    if (QCoreApplication::instance())
        m_applicationConnections << connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { synchronizeNow(); });
}

void PersistentModelObject::synchronize()
{
    if (m_path.isEmpty() && m_pathsToDelete.isEmpty())
        return;
    scheduleOnApplicationEvents(true);
    // Starting a running timer restarts it: with a 3000 ms delay, changes at 0 s and 2 s lead to
    // one write at 5 s.
    m_writeTimer.start(s_writeDelay);
}

bool PersistentModelObject::synchronizeNow()
{
    // This write covers whatever was scheduled, so the hooks and the timer are dropped before it.
    scheduleOnApplicationEvents(false);
    m_writeTimer.stop();
    if (m_path.isEmpty())
        return false;
    Result<void> written = PropertyList::writeFile(dictionaryRepresentation(), m_path);
    if (!written) {
        // The folder may not exist yet; it is created only after a failed write, which is then
        // tried once more.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        written = PropertyList::writeFile(dictionaryRepresentation(), m_path);
    }
    if (!written) {
        qCWarning(QuorvelLog, "Could not write %s: %s", qPrintable(m_path), qPrintable(written.error().message));
        // Keep the application hooks so that the next deactivation or quit tries again.
        scheduleOnApplicationEvents(true);
        return false;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    // Reached only once the new file is written; a failed write keeps the list for the next
    // attempt. An object renamed from A to B and back to A before its first write has both paths
    // listed, and the test against m_path spares A.
    for (const QString& old : std::as_const(m_pathsToDelete)) {
        // Only files of the object's own folder are removed, whatever the list holds.
        if (old != m_path && QFileInfo(old).absolutePath() == folder)
            QFile::remove(old);
    }
    m_pathsToDelete.clear();
    return true;
}

void PersistentModelObject::moveToTrash()
{
    if (m_path.isEmpty())
        return;
    // Brings the file up to date before it is trashed and stops the timer.
    synchronizeNow();
    // The qualification is needed because the member of the same name hides the free function. If
    // trashing fails, the object is still detached and the file stays where it is.
    if (Result<QString> trashed = qv::moveToTrash(m_path); !trashed)
        qCWarning(QuorvelLog, "%s", qPrintable(trashed.error().message));
    m_path.clear();
    claim({});
}

} // namespace qv

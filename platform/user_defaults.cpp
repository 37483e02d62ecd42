/*
 * Holds the settings in two maps, registered defaults and user values, and answers reads from the
 * user map first. A change is stored under m_mutex, marks the user map dirty and starts a timer;
 * when that fires, synchronize() copies the map and writes the copy to the property list. Change
 * signals go out after the mutex is released. The instance behind standard() is also written when
 * the application quits.
 */
#include "platform/user_defaults.h"

#include "platform/call_stack.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/property_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace qv {

using PropertyList::isNumber;

namespace {

// How long changes gather before they are written together.
constexpr int WriteDelayMs = 200;

// Values read back from the file come as qint64 and double; stored values take that shape at once, so a
// value reads the same before and after a restart.
QVariant normalized(const QVariant& v)
{
    // An int 5 becomes a qint64 5, which setObject() then finds equal in type to a 5 loaded from
    // the file. Only the outer value is converted; the elements of a list or map keep their types.
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
        return v.toLongLong();
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
        return qint64(v.toULongLong());
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QStringList:
        return v.toList();
    default:
        return v;
    }
}

// Set once by standard(): a post routine is a plain function with no argument to carry the object
// in.
UserDefaults* g_standard = nullptr;

// Connected to aboutToQuit and also run as a post routine, which picks up changes made in between;
// with nothing pending the second call returns at once.
void writeStandardOnExit()
{
    if (g_standard)
        (void)g_standard->synchronize();
}

} // namespace

UserDefaults::UserDefaults(const QString& storagePath, QObject* parent)
    : QObject(parent)
    , m_storagePath(storagePath)
{
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteDelayMs);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        if (auto written = synchronize(); !written)
            qCWarning(QuorvelLog).noquote() << "Cannot save settings:" << written.error().message;
    });
    load();
}

UserDefaults::~UserDefaults()
{
    // The timer goes with the object, so changes still waiting for it are written here.
    if (auto written = synchronize(); !written)
        qCWarning(QuorvelLog).noquote() << "Cannot save settings:" << written.error().message;
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance = [] {
        // Kept alive to the very end so that late readers still find it; written when the application ends.
        auto* defaults = new UserDefaults(Paths::configFolder() + QStringLiteral("/UserDefaults.plist"));
        g_standard = defaults;
        qAddPostRoutine(writeStandardOnExit);
        // The first caller may be a worker thread that soon ends. The application's thread has the
        // event loop the write timer needs, and the timer, a child of the object, moves along.
        if (auto* app = QCoreApplication::instance()) {
            defaults->moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, defaults, &writeStandardOnExit);
        }
        return defaults;
    }();
    return *instance;
}

QString UserDefaults::storagePath() const
{
    return m_storagePath;
}

// Runs inside the constructor, before another thread can know the object, and so takes no lock. A
// missing file is the normal first start: no values, not a reset, and still writable.
void UserDefaults::load()
{
    if (!QFileInfo::exists(m_storagePath))
        return;
    auto read = PropertyList::readFile(m_storagePath);
    if (read && read->typeId() == QMetaType::QVariantMap) {
        m_values = read->toMap();
        return;
    }
    m_reset = true;
    if (!read && read.error().code == PropertyList::ReadFailed) {
        // Unreadable but perhaps intact: leave it alone rather than replace it.
        qCWarning(QuorvelLog).noquote() << "Cannot read settings, changes will not be saved:" << read.error().message;
        // Stays false for the life of the object: synchronize() then returns before it touches the
        // file, and changes live in memory only.
        m_writable = false;
        return;
    }
    // A file that parses but holds, say, a list at its root carries no error message, so the
    // reason is made up here.
    const QString reason = read ? QStringLiteral("%1: not a dictionary").arg(m_storagePath) : read.error().message;
    const QString aside = m_storagePath + QStringLiteral(".corrupt");
    // QFile::rename() does not replace an existing file, so an earlier damaged copy has to go
    // first.
    QFile::remove(aside);
    if (QFile::rename(m_storagePath, aside)) {
        qCWarning(QuorvelLog).noquote() << "Settings file is damaged, moved to" << aside << "-" << reason;
    } else {
        qCWarning(QuorvelLog).noquote()
            << "Settings file is damaged and cannot be moved aside, changes will not be saved -" << reason;
        m_writable = false;
    }
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            if (!PropertyList::isPropertyListValue(*it))
                throw Traced<std::invalid_argument>(
                    "UserDefaults: default for \"" + it.key().toStdString() + "\" has no property-list form");
            const QVariant value = normalized(*it);
            const QVariant old = m_registered.value(it.key());
            m_registered.insert(it.key(), value);
            // A user value hides the default, so the effective value changes only for keys the
            // user has not set: a default going from 1 to 2 is announced, unless the user has a
            // value of their own.
            if (!m_values.contains(it.key()) && old != value)
                changed << it.key();
        }
    }
    emitChanges(changed);
}

QVariantMap UserDefaults::registeredDefaults() const
{
    QMutexLocker lock(&m_mutex);
    return m_registered;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Booleans are left out: a stored true gives a null string, while the number 12 gives "12".
    if (isNumber(v) && v.typeId() != QMetaType::Bool)
        return v.toString();
    return QString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (isNumber(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // " YES " and "2" are true; "on" and "0.5" are false, as neither parses as an integer and
        // toLongLong() then gives 0.
        return s == u"yes" || s == u"true" || s.toLongLong() != 0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // The cast cuts towards zero, where QVariant::toLongLong() would round: 2.7 gives 2, not 3.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble());
    if (isNumber(v))
        return v.toLongLong();
    // Read through a double so that "2.7" gives 2 and "1e3" gives 1000; text that is no number
    // gives 0.
    if (v.typeId() == QMetaType::QString)
        return qint64(v.toString().trimmed().toDouble());
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return 0;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QStringList strings;
    for (const QVariant& item : arrayForKey(key)) {
        // One element of another type empties the whole answer: a list of "a" and 1 gives no
        // strings, not just "a".
        if (item.typeId() != QMetaType::QString)
            return {};
        strings << item.toString();
    }
    return strings;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool UserDefaults::hasUserValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    QVariantMap all = m_registered;
    // Inserting a map overwrites equal keys, so this order lets the user's values win.
    all.insert(m_values);
    return all;
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (!PropertyList::isPropertyListValue(value))
        throw Traced<std::invalid_argument>("UserDefaults: value for \"" + key.toStdString() + "\" of type "
            + value.typeName() + " has no property-list form");
    const QVariant stored = normalized(value);
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.constFind(key);
        const QVariant old = it != m_values.constEnd() ? *it : m_registered.value(key);
        // The type is compared too, because QVariant's == converts between number types: a double
        // 1.0 set over an integer 1 is equal but must still be stored.
        if (it != m_values.constEnd() && *it == stored && it->typeId() == stored.typeId())
            return;
        // Compared with the effective value from before. With a default of 5 and no user value,
        // setting 5 is stored and written, so a later default will not show through, but it is not
        // announced.
        changed = old != stored || old.typeId() != stored.typeId();
        m_values.insert(key, stored);
        m_dirty = true;
    }
    scheduleWrite();
    if (changed)
        emitChanges({ key });
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        if (it == m_values.end())
            return;
        const QVariant registered = m_registered.value(key);
        // Without a registered default this compares with an invalid QVariant, so the removal
        // counts as a change.
        changed = *it != registered || it->typeId() != registered.typeId();
        m_values.erase(it);
        m_dirty = true;
    }
    scheduleWrite();
    if (changed)
        emitChanges({ key });
}

ObserverToken UserDefaults::observe(const QString& key, std::function<void(const QVariant&)> callback)
{
    // No context object is given, so the callback runs directly on the emitting thread; with one,
    // changes made on other threads would be queued.
    const QMetaObject::Connection connection = connect(
        this, &UserDefaults::valueChanged, [this, key, callback = std::move(callback)](const QString& changed) {
            // Each observer is woken for every key and filters here. The value is read afresh, so
            // it may already be newer than the change that caused the signal.
            if (changed == key)
                callback(objectForKey(key));
        });
    return ObserverToken([connection] { QObject::disconnect(connection); });
}

Result<void> UserDefaults::synchronize()
{
    // Held for the whole write, so an older copy cannot land on top of a newer one. It is taken
    // before m_mutex, which is held just for the copying, so readers do not wait for the disk.
    QMutexLocker writeLock(&m_writeMutex);
    QVariantMap values;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty || !m_writable)
            return {};
        values = m_values;
        // Cleared before the write: a change that arrives while the file is being written sets it
        // again and is not lost.
        m_dirty = false;
    }
    // The settings hold find texts, recent paths and the run's variables (where tokens live): only the
    // user may read them, also from a file an earlier version left readable.
    const QString folder = QFileInfo(m_storagePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // Parent folders get the default permissions; the settings folder alone is made for the
        // owner only.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    auto written = PropertyList::writeFile(values, m_storagePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written) {
        QMutexLocker lock(&m_mutex);
        // Pending again, but the timer is not restarted: the next change, synchronize() call or
        // exit tries again.
        m_dirty = true;
    }
    return written;
}

void UserDefaults::scheduleWrite()
{
    // A QTimer may be started only from its own thread, so other threads post the start. Starting
    // it again restarts the wait: changes at 0, 150 and 300 ms give one write at about 500 ms.
    if (QThread::currentThread() == thread())
        m_writeTimer.start();
    else
        QMetaObject::invokeMethod(
            this, [this] { m_writeTimer.start(); }, Qt::QueuedConnection);
}

// Call without m_mutex held: directly connected slots may read or set values, and the mutex is not
// recursive, so they would deadlock.
void UserDefaults::emitChanges(const QStringList& keys)
{
    for (const QString& key : keys)
        Q_EMIT valueChanged(key);
}

} // namespace qv

// Its meta-object code in this object, not in the library's one moc object: a program that reads defaults
// links none of the library's windows.
#include "moc_user_defaults.cpp"

/*
 * Keeps a table of last-use dates by scope and key in memory and mirrors it to a property list
 * file. The constructor loads the file, then watches the setting that turns the store on or off.
 * Registering a hit changes the table at once and starts a delayed save. The save builds the XML
 * on the main thread and hands finished bytes to a pool thread, so the table itself is never
 * shared. One counter ties this together: a save carries the number it was scheduled with and
 * gives up once the counter has moved on.
 */
#include "completion/hits/completion_hits.h"

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

namespace qv {

namespace {

const QString EnabledKey = QStringLiteral("CodeCompletionHitsEnabled");

// Writes hits files off the main thread, at the lowest priority.
QThreadPool& writerPool()
{
    // A single thread makes writes run one after another, so two saves never write the file at the
    // same time. The pool is never deleted.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("Completion hits"));
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowestPriority);
        return p;
    }();
    return *pool;
}

bool isEnabledNow()
{
    // A setting that was never stored counts as on, which is why validity is tested before the
    // value.
    const QVariant value = UserDefaults::standard().objectForKey(EnabledKey);
    return !value.isValid() || value.toBool();
}

} // namespace

CompletionHits& CompletionHits::shared()
{
    static CompletionHits* hits = new CompletionHits(
        QDir(Paths::supportFolderPath()).filePath(QStringLiteral("Completion/CompletionHits.plist")));
    return *hits;
}

CompletionHits::CompletionHits(QString filePath, std::chrono::milliseconds saveDelay, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_saveDelay(saveDelay)
{
    load();
    m_enabled = isEnabledNow();
    // The setting is read again instead of using the value passed in, so that an unset value still
    // means on. The guard is tested on the main thread, because the store may be gone by the time
    // the call arrives.
    m_enabledObserver = UserDefaults::standard().observe(EnabledKey, [guard = QPointer<CompletionHits>(this)](const QVariant&) {
        const bool enabled = isEnabledNow();
        runOnMainThread([guard, enabled] {
            if (guard)
                guard->enabledChanged(enabled);
        });
    });
}

CompletionHits::~CompletionHits() = default;

CompletionHitTable CompletionHits::tableFromPropertyList(const QVariant& root)
{
    CompletionHitTable table;
    if (root.typeId() != QMetaType::QVariantMap)
        return table;
    const QVariantMap scopes = root.toMap();
    for (auto scope = scopes.begin(); scope != scopes.end(); ++scope) {
        if (scope.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap keys = scope.value().toMap();
        QHash<QString, QDateTime> dates;
        for (auto key = keys.begin(); key != keys.end(); ++key)
            if (key.value().typeId() == QMetaType::QDateTime && key.value().toDateTime().isValid())
                dates.insert(key.key(), key.value().toDateTime());
        table.insert(scope.key(), dates);
    }
    return table;
}

QVariantMap CompletionHits::propertyListFromTable(const CompletionHitTable& table)
{
    QVariantMap root;
    for (auto scope = table.begin(); scope != table.end(); ++scope) {
        QVariantMap keys;
        for (auto key = scope.value().begin(); key != scope.value().end(); ++key)
            keys.insert(key.key(), key.value().toUTC());
        root.insert(scope.key(), keys);
    }
    return root;
}

void CompletionHits::load()
{
    if (!QFileInfo(m_filePath).isFile())
        return;
    const Result<QVariant> root = PropertyList::readFile(m_filePath);
    if (root)
        m_hits = tableFromPropertyList(*root);
}

void CompletionHits::enabledChanged(bool enabled)
{
    // Only the change from on to off forgets anything; a repeated notification with the same value
    // changes nothing.
    if (m_enabled && !enabled) {
        m_hits.clear();
        // A save still waiting must not write the forgotten hits back.
        ++*m_saveCounter;
        QFile::remove(m_filePath);
    }
    m_enabled = enabled;
}

QDateTime CompletionHits::hit(const QString& scope, const QString& key) const
{
    if (!m_enabled)
        return {};
    // Looking up with value() gives an invalid date for an unknown scope or key and adds no entry
    // to the table.
    return m_hits.value(scope).value(key);
}

QHash<QString, QDateTime> CompletionHits::hitsInScope(const QString& scope) const
{
    return m_enabled ? m_hits.value(scope) : QHash<QString, QDateTime>();
}

void CompletionHits::registerHit(const QString& scope, const QString& key, const QDateTime& date)
{
    if (!m_enabled)
        return;
    m_hits[scope].insert(key, date.isValid() ? date.toUTC() : QDateTime::currentDateTimeUtc());
    const qint64 counter = ++*m_saveCounter;
    // Earlier timers are not cancelled; they find a newer counter and do nothing. With a delay of
    // 3 s, hits at 0 s and 1 s get numbers 1 and 2: the timer at 3 s compares 1 with 2 and
    // returns, the one at 4 s saves both.
    QTimer::singleShot(m_saveDelay, Qt::PreciseTimer, this, [this, counter] { saveIfCurrent(counter); });
}

void CompletionHits::saveIfCurrent(qint64 counter)
{
    if (*m_saveCounter != counter)
        return; // a later hit saves
    const Result<QByteArray> data = PropertyList::toXml(propertyListFromTable(m_hits));
    if (!data)
        return;
    QPointer<CompletionHits> guard(this);
    startOnThreadPool(writerPool(), [guard, path = m_filePath, bytes = *data, counterRef = m_saveCounter, counter] {
        // Checked again because a new hit or switching off may have come while the job was queued.
        // The job shares ownership of the counter, so this read is valid even after the store is
        // destroyed.
        if (*counterRef != counter)
            return;
        // The folder is the completion scripts' one; it may not exist yet in a fresh support folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The bytes go to a temporary file that replaces the old one on commit, so a failed write
        // leaves the previous file in place and saved() is not emitted.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return;
        runOnMainThread([guard] {
            if (guard)
                Q_EMIT guard->saved();
        });
    });
}

} // namespace qv

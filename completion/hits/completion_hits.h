#pragma once

#include "platform/observer_token.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace qv {

// Hit scope -> hit key -> date of last use.
using CompletionHitTable = QHash<QString, QHash<QString, QDateTime>>;

// The dates on which candidates were last chosen, per language scope and candidate key: the store of
// static candidates that outlives the process, saved as an XML property list. Hits are kept and read only
// while "CodeCompletionHitsEnabled" is on; turning it off forgets them and deletes the file. Main thread,
// apart from the file write, which runs on a pool thread with its own copy of the bytes.
class CompletionHits : public QObject {
    Q_OBJECT
public:
    // The process-wide store on "Completion/CompletionHits.plist" in the support folder, loaded on first use.
    static CompletionHits& shared();

    // A store on its own file (loaded at once), saving `saveDelay` after the last of a burst of hits.
    explicit CompletionHits(QString filePath, std::chrono::milliseconds saveDelay = std::chrono::seconds(3),
        QObject* parent = nullptr);
    ~CompletionHits() override;

    const QString& filePath() const { return m_filePath; }
    bool isEnabled() const { return m_enabled; }

    // The date a key was last chosen in the scope; invalid when hits are off or it never was.
    QDateTime hit(const QString& scope, const QString& key) const;
    // Every hit of the scope (empty when hits are off): a copy that other threads may read.
    QHash<QString, QDateTime> hitsInScope(const QString& scope) const;
    // Records the date (now when none is given) as the last use and schedules a save; nothing while hits
    // are off.
    void registerHit(const QString& scope, const QString& key, const QDateTime& date = {});

    // The table a hits file holds: entries whose key is not text or whose value is not a dictionary
    // (of dates) are dropped one by one; anything but a dictionary root gives an empty table.
    static CompletionHitTable tableFromPropertyList(const QVariant& root);
    static QVariantMap propertyListFromTable(const CompletionHitTable& table);

Q_SIGNALS:
    // A save wrote the file (on the main thread, after the write).
    void saved();

private:
    void load();
    void enabledChanged(bool enabled);
    void saveIfCurrent(qint64 counter);

    QString m_filePath;
    std::chrono::milliseconds m_saveDelay;
    CompletionHitTable m_hits;
    bool m_enabled = true;
    std::shared_ptr<std::atomic<qint64>> m_saveCounter = std::make_shared<std::atomic<qint64>>(0);
    ObserverToken m_enabledObserver;
};

} // namespace qv

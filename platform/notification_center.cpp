/*
 * Matches posted notifications against a list of observers and calls those that fit. The list
 * lives in a registry apart from the center: tokens and queued posts hold it weakly, so either may
 * outlive the center and then does nothing. Registering, removing and matching take the registry's
 * mutex, while callbacks run without it.
 */
#include "platform/notification_center.h"

#include "platform/main_thread.h"

#include <QMutex>

#include <atomic>
#include <vector>

namespace qv {

namespace {

struct Observer {
    quint64 id = 0;
    QString name;
    const void* sender = nullptr;
    NotificationCenter::Callback callback;
    // Cleared under the registry's mutex but read without it during a post, hence atomic.
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const
    {
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.sender);
    }
};

} // namespace

struct NotificationCenter::Registry {
    QMutex mutex; // guards observers and nextId
    std::vector<std::shared_ptr<Observer>> observers;
    quint64 nextId = 1;

    void remove(quint64 id)
    {
        QMutexLocker lock(&mutex);
        for (auto it = observers.begin(); it != observers.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->active.store(false);
                observers.erase(it);
                return;
            }
        }
    }

    void post(const Notification& notification)
    {
        // Call outside the lock on a snapshot, so observers can change the registry while being called.
        std::vector<std::shared_ptr<Observer>> matching;
        {
            // The shared pointers keep a callback alive while it runs, even when it removes its
            // own observer. An observer added by a callback misses the notification being
            // delivered.
            QMutexLocker lock(&mutex);
            for (const auto& observer : observers) {
                if (observer->matches(notification))
                    matching.push_back(observer);
            }
        }
        for (const auto& observer : matching) {
            // If A and B both match and A removes B, B is still in the snapshot; this check skips
            // it.
            if (observer->active.load())
                observer->callback(notification);
        }
    }
};

NotificationCenter::NotificationCenter() : m_registry(std::make_shared<Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Callback callback)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->callback = std::move(callback);
    {
        QMutexLocker lock(&m_registry->mutex);
        observer->id = m_registry->nextId++;
        m_registry->observers.push_back(observer);
    }
    return ObserverToken([weak = std::weak_ptr<Registry>(m_registry), id = observer->id] {
        if (auto registry = weak.lock())
            registry->remove(id);
    });
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    m_registry->post(notification);
}

void NotificationCenter::postOnMainThread(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    // The name and user info travel as copies. The sender stays a bare address, which is enough
    // for matches(), as it only compares it.
    runOnMainThread([weak = std::weak_ptr<Registry>(m_registry), n = Notification{name, sender, userInfo}] {
        if (auto registry = weak.lock())
            registry->post(n);
    });
}

} // namespace qv

#pragma once

#include "platform/observer_token.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace qv {

// A named event: who sent it (compared by address only, never dereferenced) and what it carries.
struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// Delivers named notifications to whoever observes them.
//
// Observers register for a name, a sender, both or neither (an empty name and a null sender match
// everything) and are called in the order they registered. post() calls them on the posting thread
// before it returns. An observer may add or remove observers (itself included) and post while it is being
// called; an observer removed during a post is not called after its removal. Removal from another thread
// does not wait for a call that is already running on the posting thread.
//
// A sender is identified by the pointer given: post and observe with the same pointer (for a QObject,
// the QObject* itself). Thread-safe.
class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The program's center, created on first use.
    static NotificationCenter& defaultCenter();

    // The observer stays registered as long as the token; the token may outlive the center.
    ObserverToken addObserver(const QString& name, const void* sender, Callback callback);

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    // Posts from the main thread's event loop, later; returns at once. For posting from background threads.
    void postOnMainThread(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Registry;
    std::shared_ptr<Registry> m_registry;
};

} // namespace qv
